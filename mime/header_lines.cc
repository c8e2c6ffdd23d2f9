#include "mime/header_lines.h"

#include "mime/characters.h"

namespace {

bool isNameChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 33 && u <= 126 && c != ':';
}

}  // namespace

bool isStrictFieldStart(const char* line, std::size_t length, bool endsLine) {
    for (std::size_t i = 0; i < length; ++i) {
        if (line[i] == ':') {
            return i > 0;
        }
        if (!isNameChar(line[i])) {
            return false;
        }
    }
    return !endsLine && length > 0;
}

bool isBlankLine(const char* line, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (!isBlank(line[i])) {
            return false;
        }
    }
    return true;
}

bool makeUnknownField(char* line, std::size_t length) {
    if (length < 2) {
        return false;
    }
    std::size_t colon = 1;
    while (colon < length && line[colon] != ':') {
        ++colon;
    }
    if (colon == length) {
        colon = length - 1;
        line[colon] = ':';
    }
    line[0] = 'X';
    for (std::size_t i = 1; i < colon; ++i) {
        if (!isNameChar(line[i])) {
            line[i] = '-';
        }
    }
    return true;
}

bool breakLineBreaks(char* line, std::size_t length) {
    bool found = false;
    for (std::size_t i = 0; i < length; ++i) {
        if (line[i] == '\r' || line[i] == '\0') {
            line[i] = '_';
            found = true;
        }
    }
    return found;
}
