// The charset labels the relay decodes: each exactly as the IANA registry
// names it or an alias that real mail carries, letter case aside. A label
// outside this table is one the relay cannot read exactly, so --mime makes
// it unreadable to every parser, which then reads the text in its default
// charset, as the relay does.
#pragma once

#include <cstddef>

#include "mime/ascii_view.h"
#include "mime/multibyte_reader.h"

// How text in a known charset shows ASCII.
struct CharsetReading {
    bool hidesAscii;  // UTF-7, UTF-16, UTF-32 and stateful 7-bit ones: read through an AsciiView
    // How its bytes make characters beyond ASCII: the switches of a stateful
    // charset (an AsciiEscapes), or the pairs of a multi-byte one (a
    // PairRules, whose values follow them).
    int escapes;
};

// The AsciiEscapes of a charset's reading, ESCAPES_NONE for a multi-byte one.
inline int asciiEscapesOf(int escapes) {
    return escapes < PAIRS_SHIFT_JIS ? escapes : ESCAPES_NONE;
}

// The PairRules of a charset's reading, PAIRS_NONE for any but a multi-byte one.
inline int pairRulesOf(int escapes) {
    return escapes >= PAIRS_SHIFT_JIS ? escapes : PAIRS_NONE;
}

// Reads a label (blanks around it allowed, an RFC 2231 "*language" after it
// when withLanguage): false when the relay does not decode it.
bool readCharsetLabel(const char* label, std::size_t length, bool withLanguage,
                      CharsetReading* reading);
