#include "filter/reference_filter.h"

#include <cstring>

#include "filter/filter.h"

namespace {

const int SHADOW_SIZE = 2048;

// The position right after the shadow line's first anchor, or -1: each
// occurrence of ANCHOR_NAME in turn, followed by "=" or by "*", digits, an
// optional "*" and "=".
int firstAnchorEnd(const char* shadow) {
    for (const char* name = shadow; (name = std::strstr(name, ANCHOR_NAME)); ++name) {
        const char* after = name + std::strlen(ANCHOR_NAME);
        if (*after == '*') {
            ++after;
            while (*after >= '0' && *after <= '9') {
                ++after;
            }
            if (*after == '*') {
                ++after;
            }
        }
        if (*after == '=') {
            return static_cast<int>(after + 1 - shadow);
        }
    }
    return -1;
}

}  // namespace

void neutraliseTag(char* line, char* shadow, const char* pattern) {
    for (char* hit; (hit = std::strstr(shadow, pattern));) {
        int k = static_cast<int>(hit - shadow);
        shadow[k + 1] = '_';
        line[k + 1] = '_';
    }
}

void neutraliseExtension(char* line, char* shadow, int from, const char* extension) {
    for (char* hit = shadow + from; (hit = std::strstr(hit, extension)); ++hit) {
        // Only where no letter or digit follows; the shadow is upper case.
        char after = hit[std::strlen(extension)];
        if ((after >= 'A' && after <= 'Z') || (after >= '0' && after <= '9')) {
            continue;
        }
        int k = static_cast<int>(hit - shadow);
        shadow[k] = '_';
        line[k] = '_';
    }
}

void referenceFilterLine(char* line) {
    char shadow[SHADOW_SIZE];
    int length = 0;
    for (; line[length] != '\0' && length < SHADOW_SIZE - 1; ++length) {
        char c = line[length];
        shadow[length] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    shadow[length] = '\0';
    for (std::size_t i = 0; i < TAG_PATTERN_COUNT; ++i) {
        neutraliseTag(line, shadow, TAG_PATTERNS[i]);
    }
    int from = firstAnchorEnd(shadow);
    if (from < 0) {
        return;
    }
    for (std::size_t i = 0; i < EXTENSION_PATTERN_COUNT; ++i) {
        neutraliseExtension(line, shadow, from, EXTENSION_PATTERNS[i]);
    }
}
