// The charset labels the relay decodes: each exactly as the IANA registry
// names it or an alias that real mail carries, letter case aside. A label
// outside this table is one the relay cannot read exactly, so --mime makes
// it unreadable to every parser, which then reads the text in its default
// charset, as the relay does.
#pragma once

#include <cstddef>

#include "mime/ascii_view.h"

// How text in a known charset shows ASCII.
struct CharsetReading {
    bool hidesAscii;  // UTF-7, UTF-16, UTF-32 and stateful 7-bit ones: read through an AsciiView
    int escapes;      // the switches of a stateful charset, an AsciiEscapes
};

// Reads a label (blanks around it allowed, an RFC 2231 "*language" after it
// when withLanguage): false when the relay does not decode it.
bool readCharsetLabel(const char* label, std::size_t length, bool withLanguage,
                      CharsetReading* reading);
