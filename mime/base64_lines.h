// Base64 body text read a line, or a piece of a long one, at a time into a
// body's reading: whole groups in bulk, the rest a character at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mime/body_reader.h"

// Base64 groups decoded at once into a buffer of this many, before the
// decoded run is scanned: a small buffer that still makes runs long.
const std::size_t BASE64_RUN_GROUPS = 256;

// Room for a run's decoded bytes, and one byte after them that the
// decoding may write.
const std::size_t BASE64_RUN_ROOM = 3 * BASE64_RUN_GROUPS + 1;

// Decodes the whole groups of alphabet characters at the front of text, at
// most BASE64_RUN_GROUPS of them, into out, which has BASE64_RUN_ROOM bytes:
// returns their count.
std::size_t decodeWholeGroups(const char* text, std::size_t length, unsigned char* out);

// Reads a line of base64 text, or a piece of one, at stream offset at; a
// group may go on over the next lines.
void base64TakeLine(BodyReader* reader, const char* line, std::size_t length, uint64_t at);
