// The parameters of a Content-Type or Content-Disposition field, in every
// form mail clients read: token, quoted string, RFC 2231 pieces with charset
// and percent-encoding, RFC 2047 words inside a value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mime/char_ref.h"
#include "mime/mime_limits.h"

struct Parameter {
    std::size_t nameFrom;  // the name, without any "*" part
    std::size_t nameLength;
    long section;           // the piece number, -1 when there is none
    bool extended;          // a "*" before "=": charset and percent-encoding
    std::size_t valueFrom;  // the value as written, quotes included
    std::size_t valueTo;
};

// The characters of a value with its quotes removed, quoted pairs resolved:
// the room a value is decoded in, too large for a stack, owned by the caller.
struct Unquoted {
    char text[MIME_FIELD_SIZE];
    uint64_t at[MIME_FIELD_SIZE];
    std::size_t length;
};

// Where *position starts for a value whose text before its first ";" may be
// a parameter too, in place of 0, where it is the type.
const std::size_t UNTYPED_START = SIZE_MAX;

// Finds the next parameter of an unfolded field value (the text after the
// colon) at or after *position, which starts at 0 or UNTYPED_START, and
// moves *position past it; false when there is none. From 0 the type before
// the first ";" is no parameter.
bool nextParameter(const char* text, std::size_t length, std::size_t* position, Parameter* found);

// True when the parameter's name is name (lower case), letter case aside.
bool parameterIs(const char* text, const Parameter& parameter, const char* name);

// Passes the characters the value decodes to to sink: quotes removed and
// quoted pairs resolved; for an extended value, %XX decoded, after the
// charset and language when firstPiece; else, when words, RFC 2047 words
// decoded. at holds each character's stream offset; value is the room the
// value is unquoted in.
void decodeParameterValue(const char* text, const uint64_t* at, const Parameter& parameter,
                          bool firstPiece, bool words, Unquoted* value, CharSink sink);
