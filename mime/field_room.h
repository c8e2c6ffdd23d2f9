// The room one header field is read in: the field unfolded, the parameters
// gathered from it, a value spelled out and one unquoted. Too large for a
// thread's stack, it is part of the session's MIME reading, fixed in size,
// and what reads a field is handed it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mime/char_ref.h"
#include "mime/mime_limits.h"
#include "mime/parameters.h"

// The header field being read, unfolded as a client unfolds it.
struct UnfoldedField {
    char text[MIME_FIELD_SIZE];
    uint64_t at[MIME_FIELD_SIZE];  // each character's stream offset
    std::size_t length;
};

// An RFC 2231 value as its characters, each with where it is encoded.
struct Spelled {
    char text[MIME_FIELD_SIZE];
    uint64_t index[MIME_FIELD_SIZE];  // 0, 1, 2...: what the words decoder refers to
    CharRef refs[MIME_FIELD_SIZE];
    std::size_t length;
};

struct FieldRoom {
    UnfoldedField field;
    Parameter gathered[MIME_NAME_PARAMETERS];
    Spelled spelled;
    Unquoted unquoted;  // a parameter's value as it is decoded
};
