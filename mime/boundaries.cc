/*
 * Compares lines beginning with "--" against an open multipart's boundaries in two ways.
 * isDelimiterLine accepts only the boundary in its exact letters, then an optional closing "--",
 * then blanks. holdsAnyBoundary accepts the boundary in any letter case, followed by anything.
 */
#include "mime/boundaries.h"

#include <cstring>

#include "mime/characters.h"

bool onlyBlanks(const char* line, std::size_t length, std::size_t from) {
    return skipBlanks(line, length, from) == length;
}

bool holdsBoundary(const char* line, std::size_t length, const char* boundary, std::size_t n,
                   bool exactly) {
    if (length < 2 + n) {
        return false;
    }
    if (exactly) {
        return std::memcmp(line + 2, boundary, n) == 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (lowerAscii(line[2 + i]) != lowerAscii(boundary[i])) {
            return false;
        }
    }
    return true;
}

bool isDelimiterLine(const OpenMultipart& multipart, const char* line, std::size_t length,
                     bool* closing) {
    for (std::size_t b = 0; b < multipart.count; ++b) {
        std::size_t n = multipart.lengths[b];
        if (!holdsBoundary(line, length, multipart.boundaries[b], n, true)) {
            continue;
        }
        // With "b0=", i is 5. "--b0=-- " closes, but "--b0=-" is too short for "--" and its "-" is
        // no blank, so the next boundary is tried.
        std::size_t i = 2 + n;
        *closing = length >= i + 2 && line[i] == '-' && line[i + 1] == '-';
        if (onlyBlanks(line, length, *closing ? i + 2 : i)) {
            return true;
        }
    }
    return false;
}

bool holdsAnyBoundary(const OpenMultipart& multipart, const char* line, std::size_t length) {
    for (std::size_t b = 0; b < multipart.count; ++b) {
        if (holdsBoundary(line, length, multipart.boundaries[b], multipart.lengths[b], false)) {
            return true;
        }
    }
    return false;
}
