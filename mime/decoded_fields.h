// Content-* fields inside a body's decoded text: an unpacker that reads the
// decoded text of a part as a message of its own finds part headers there,
// and the names in them, which the strict reading takes as text.
#pragma once

#include <algorithm>
#include <cstdint>

#include "mime/held_bytes.h"
#include "mime/pattern_scanner.h"

// Where in a decoded line the text is.
enum DecodedFieldState {
    DECODED_LINE_START,  // matching "content-" at the start of a line, letter case aside
    DECODED_FIELD,       // in a Content-* line, or a continuation of one, to its end
    DECODED_FOLD,   // at the start of a line after a Content-* line, in what reads as its header
    DECODED_OTHER,  // no such line: nothing until the line ends
};

struct DecodedFieldScanner {
    int state;             // a DecodedFieldState
    int matched;           // characters of "content-" matched so far
    PatternScanner names;  // the extensions in the field's text
    bool afterEquals;      // the field's last character was a "=", which a "?" makes a word's start
    CharRef equals;        // where that "=" is encoded
};

// Starts at the beginning of a line, outside any field.
void decodedFieldsStart(DecodedFieldScanner* scanner);

// Takes the next decoded character; an LF starts a new line. An executable
// extension anywhere in a Content-* line, or in the lines after it up to an
// empty line (what an unpacker reads as that part's header), has its full
// stop defused in held. The unpacker also decodes names there that no search
// of the text finds, so what makes one is broken as it comes: every "*"
// (RFC 2231 pieces, charsets and percent escapes) and the "=" of every "=?"
// (an RFC 2047 word) are written as "_".
void decodedFieldsTake(DecodedFieldScanner* scanner, HeldBytes* held, unsigned char c,
                       const CharRef& ref);

// True when nothing but an LF can matter until the line ends.
inline bool decodedFieldsIdle(const DecodedFieldScanner* scanner) {
    return scanner->state == DECODED_OTHER;
}

// See scanHeldFrom and scanGiveUp.
inline uint64_t decodedFieldsHeldFrom(const DecodedFieldScanner* scanner) {
    uint64_t names = scanHeldFrom(&scanner->names);
    return scanner->afterEquals ? std::min(names, scanner->equals.at[0]) : names;
}
void decodedFieldsGiveUp(DecodedFieldScanner* scanner, HeldBytes* held);
