// The character classes that header fields and transfer encodings are read by.
#pragma once

#include <cstddef>
#include <cstring>

// A blank that separates words and may follow a soft line break.
inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The position after the blanks at or after from.
inline std::size_t skipBlanks(const char* text, std::size_t length, std::size_t from) {
    while (from < length && isBlank(text[from])) {
        ++from;
    }
    return from;
}

// The position of the first c at or after from, or length.
inline std::size_t findFrom(const char* line, std::size_t length, std::size_t from, char c) {
    const void* found = std::memchr(line + from, c, length - from);
    return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - line)
                            : length;
}

// The letter in lower case; only A to Z change, as in header field names.
inline char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// The letter in upper case; only a to z change.
inline char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

// True for an ASCII letter or digit.
inline bool isAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The value of a hex digit of either case, or -1.
inline int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}
