// The message line filter: defuses, in place, HTML elements that load or run
// content and attachment names with an executable extension.
#pragma once

#include <cstddef>

// Opening and closing forms of the elements to defuse, upper case; a hit has
// the character after its "<" overwritten.
extern const char* const TAG_PATTERNS[];
extern const std::size_t TAG_PATTERN_COUNT;

// The parameter name after which attachment names are checked, upper case.
// It anchors as NAME followed by "=", or in the extended parameter form of
// RFC 2231: NAME, "*", decimal digits (none or more), an optional "*", "=".
extern const char ANCHOR_NAME[];

// Executable extensions, upper case; a hit after the anchor has its full stop overwritten.
extern const char* const EXTENSION_PATTERNS[];
extern const std::size_t EXTENSION_PATTERN_COUNT;

// Overwrites with '_' the character after the "<" of every tag pattern and,
// after the "=" of the line's first anchor of either form, the full stop of
// every extension pattern; letter case aside, length kept. line is
// NUL-terminated.
void filterLine(char* line);

// filterLine for each of the whole lines in text: each ends in CR LF and
// holds no other CR and no NUL.
void filterLines(char* text, std::size_t length);
