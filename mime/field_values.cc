#include "mime/field_values.h"

#include <cstring>

#include "mime/characters.h"

namespace {

// The five transfer encodings of RFC 2045, the only names read as one.
const struct {
    const char* name;
    int encoding;
} ENCODINGS[] = {
    {"7bit", ENCODING_RAW},      {"8bit", ENCODING_RAW},
    {"binary", ENCODING_RAW},    {"quoted-printable", ENCODING_QP},
    {"base64", ENCODING_BASE64},
};

// The position after the token at from.
std::size_t skipToken(const char* text, std::size_t length, std::size_t from) {
    while (from < length && isTokenChar(text[from])) {
        ++from;
    }
    return from;
}

// RFC 2046: the characters a boundary may hold.
bool isBoundaryChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != '\0' && std::strchr("'()+_,-./:=? ", c) != nullptr);
}

}  // namespace

bool isTokenChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 && std::strchr("()<>@,;:\\\"/[]?=", c) == nullptr;
}

bool strictType(const char* text, std::size_t length, char* word) {
    std::size_t from = skipBlanks(text, length, 0);
    std::size_t slash = skipToken(text, length, from);
    if (slash == from || slash == length || text[slash] != '/') {
        return false;
    }
    std::size_t end = skipToken(text, length, slash + 1);
    std::size_t after = skipBlanks(text, length, end);
    if (end == slash + 1 || (after < length && text[after] != ';') || end - from >= TYPE_SIZE) {
        return false;
    }
    for (std::size_t i = from; i < end; ++i) {
        word[i - from] = lowerAscii(text[i]);
    }
    word[end - from] = '\0';
    return true;
}

int strictEncoding(const char* text, std::size_t length) {
    std::size_t from = skipBlanks(text, length, 0);
    std::size_t end = skipToken(text, length, from);
    if (skipBlanks(text, length, end) != length) {
        return -1;
    }
    for (const auto& known : ENCODINGS) {
        std::size_t n = std::strlen(known.name);
        std::size_t i = 0;
        while (i < n && from + i < end && lowerAscii(text[from + i]) == known.name[i]) {
            ++i;
        }
        if (i == n && from + n == end) {
            return known.encoding;
        }
    }
    return -1;
}

bool strictBoundary(const char* text, const Parameter& parameter, std::size_t* from,
                    std::size_t* to) {
    std::size_t first = parameter.valueFrom;
    std::size_t end = parameter.valueTo;
    bool quoted = end - first >= 2 && text[first] == '"' && text[end - 1] == '"';
    if (quoted) {
        ++first;
        --end;
    }
    if (end == first || end - first > BOUNDARY_SIZE || text[end - 1] == ' ') {
        return false;
    }
    for (std::size_t i = first; i < end; ++i) {
        bool word = text[i] == '=' && i + 1 < end && text[i + 1] == '?';
        if (!isBoundaryChar(text[i]) || word || (!quoted && !isTokenChar(text[i]))) {
            return false;
        }
    }
    *from = first;
    *to = end;
    return true;
}
