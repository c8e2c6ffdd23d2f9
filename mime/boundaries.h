// The multipart boundaries a body's lines are checked against, and the
// lines that are, or resemble, their delimiters.
#pragma once

#include <cstddef>

#include "mime/mime_limits.h"

// A multipart whose boundaries the lines are checked against.
struct OpenMultipart {
    char boundaries[MIME_BOUNDARIES][LINE_BUFFER_SIZE];
    std::size_t lengths[MIME_BOUNDARIES];
    std::size_t count;
    bool digest;  // parts without a Content-Type are messages
};

// True when the line, after a boundary, ends a delimiter: nothing but blanks.
bool onlyBlanks(const char* line, std::size_t length, std::size_t from);

// True when the line holds boundary after its "--", in exactly these
// letters, or else in other letter case.
bool holdsBoundary(const char* line, std::size_t length, const char* boundary, std::size_t n,
                   bool exactly);

// True when the line, which begins with "--", is a delimiter of multipart as
// RFC 2046 writes one: one of its boundaries in exactly its letters, "--"
// for the last (*closing is then set), then blanks only.
bool isDelimiterLine(const OpenMultipart& multipart, const char* line, std::size_t length,
                     bool* closing);

// True when the line, which begins with "--", holds one of multipart's
// boundaries after it in any letter case: a line that some parser might
// take for its delimiter.
bool holdsAnyBoundary(const OpenMultipart& multipart, const char* line, std::size_t length);
