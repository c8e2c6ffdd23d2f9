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

// Reads the whole lines at the front of lines (length bytes at stream offset
// at, each line with its line end) that are alike, while no group is begun:
// each of the first one's length and line end, its text whole groups of
// alphabet characters, at most BASE64_RUN_GROUPS groups in all. Their text
// is decoded and scanned as one run, as line by line it would be in runs of
// a line each. Returns the count of bytes read: 0 when no line is.
std::size_t base64TakeLines(BodyReader* reader, const char* lines, std::size_t length, uint64_t at);
