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

// Executable extensions, upper case; a hit after the anchor, with no ASCII
// letter or digit right after it, has its full stop overwritten.
extern const char* const EXTENSION_PATTERNS[];
extern const std::size_t EXTENSION_PATTERN_COUNT;

// The tag writes that one call keeps, at most: past them a write stays.
const std::size_t TAG_WRITES_KEPT = 4096;

// Where the last call wrote for a tag pattern, in order, and the byte it
// overwrote: a reader that defuses those tags its own way can put it back.
struct TagWrites {
    char* at[TAG_WRITES_KEPT];
    char was[TAG_WRITES_KEPT];
    std::size_t count;
};

// Where the filter stands inside a line that reaches it in several calls.
struct LineFilterState {
    bool anchored;         // the line's first anchor has passed: extensions count
    int anchorProgress;    // how much of an anchor the line's bytes so far end in
    TagWrites* tagWrites;  // null, or where each call keeps its tag writes
};

// Sets state to a line's start, keeping no tag writes.
void startLineFilter(LineFilterState* state);

// Filters text, lines ending in LF (CR and NUL are ordinary bytes), the first
// one continuing the line of state, the last perhaps unfinished: overwrites
// with '_' the character after the "<" of every tag pattern and, after the
// "=" of a line's first anchor, the full stop of every extension pattern;
// letter case aside, length kept. Bytes whose fate depends on bytes still to
// come are left for the next call: returns the count of bytes at the front
// that are settled, all of them when final (nothing follows), and unless
// final sets state to that point. A line's first character is never changed.
// The tag writes are kept in state's tagWrites, if any.
std::size_t filterText(LineFilterState* state, char* text, std::size_t length, bool final);

// filterText, but tag patterns are searched for only from text[tagsFrom] on:
// the lines before it are read by a reader that defuses tags its own way
// and would take those writes back. Extension patterns are searched for in all.
std::size_t filterTextTagsFrom(LineFilterState* state, char* text, std::size_t length, bool final,
                               std::size_t tagsFrom);

// filterText on one whole line, up to its NUL.
void filterLine(char* line);

// filterText on whole lines, each ending in LF.
void filterLines(char* text, std::size_t length);
