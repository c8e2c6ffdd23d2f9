// Header text with RFC 2047 encoded words (=?charset?B?...?= and
// =?charset?Q?...?=) decoded as mail clients decode them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mime/char_ref.h"

// Passes the characters of text (length bytes, each at its stream offset in
// at) to sink, encoded words decoded, and the blanks between two encoded
// words dropped. Anything that is no well-formed word passes as it is.
void decodeWords(const char* text, const uint64_t* at, std::size_t length, CharSink sink);
