// Text in which an escape character and two hex digits stand for a byte:
// "=XX" in RFC 2047 Q words, "%XX" in RFC 2231 values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mime/char_ref.h"

// Passes the characters of text[from, to), each at its stream offset in at,
// to sink: escape and two hex digits as the byte they stand for, "_" as a
// blank when underscoreIsBlank, anything else as it is.
void decodeHexEscapes(const char* text, const uint64_t* at, std::size_t from, std::size_t to,
                      char escape, bool underscoreIsBlank, CharSink sink);
