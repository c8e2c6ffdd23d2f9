// Header lines as RFC 5322 writes them, and the overwrites that make a line
// that is no field read the same way by every parser: as an unknown field.
#pragma once

#include <cstddef>

// True when the line (without its line end) begins a field: a name of
// printable ASCII other than ":", right before a ":". The first piece of a
// long line (!endsLine) that is all name so far may still be one.
bool isStrictFieldStart(const char* line, std::size_t length, bool endsLine);

// True when the line is blanks only.
bool isBlankLine(const char* line, std::size_t length);

// Overwrites a line that is no field, and no continuation with text in it,
// into a field that no parser knows ("X", the name's other bytes, "-" for
// each byte a name cannot hold, ":"): false when it is one byte long, which
// no field fits in.
bool makeUnknownField(char* line, std::size_t length);

// Overwrites each bare CR and NUL in a header line with "_": some parsers
// end a line at such a byte, others read on, or drop it (a blank would be
// dropped by some inside a name). True when there was one.
bool breakLineBreaks(char* line, std::size_t length);
