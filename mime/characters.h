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

// The length of a line's text: without its LF and a CR before it.
inline std::size_t textLength(const char* line, std::size_t length) {
    if (length > 0 && line[length - 1] == '\n') {
        --length;
        if (length > 0 && line[length - 1] == '\r') {
            --length;
        }
    }
    return length;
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

// Each byte's value as a hex digit of either case, or -1.
struct HexDigitTable {
    signed char value[256];
};

constexpr HexDigitTable hexDigitTable() {
    HexDigitTable table = {};
    for (int c = 0; c < 256; ++c) {
        table.value[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                         : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                         : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                                                : -1;
    }
    return table;
}

// A look-up rather than compares: escapes mix digits and letters at random,
// which a branch per class would guess wrong about half the time.
inline constexpr HexDigitTable HEX_DIGITS = hexDigitTable();

// The value of a hex digit of either case, or -1.
inline int hexValue(unsigned char c) {
    return HEX_DIGITS.value[c];
}
