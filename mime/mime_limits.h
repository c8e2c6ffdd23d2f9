// The fixed sizes of the reading behind --mime, with their reasons.
#pragma once

#include <cstddef>

#include "filter/line_limits.h"

// The bytes of lines held back while a header field or an encoded pattern
// may still continue on the next line; room for the longest header field
// read, and the session's memory stays flat.
const std::size_t MIME_HOLD_SIZE = 64 * 1024;

// An unfolded header field is read for names and boundaries up to this size;
// real ones are a few hundred bytes, and a longer one gets the line filter
// only.
const std::size_t MIME_FIELD_SIZE = 32 * 1024;

// Multiparts followed inside one another; real mail nests three or four
// deep, and a deeper one is relayed with the line filter only.
const std::size_t MIME_NESTING = 32;

// The boundaries one multipart is followed with: the one its Content-Type
// gives as RFC 2046 writes it (a field that gives it otherwise is broken).
const std::size_t MIME_BOUNDARIES = 1;

// Name and filename parameters, pieces included, read in one header field;
// real ones have one or a few dozen pieces.
const std::size_t MIME_NAME_PARAMETERS = 256;

static_assert(LINE_PIECE_SIZE <= MIME_HOLD_SIZE,
              "a piece of a long line fits among the held bytes");
