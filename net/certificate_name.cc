#include "net/certificate_name.h"

#include <cstring>

namespace {

char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal ignoring ASCII case, with only printable ASCII on either side.
bool sameLabels(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (a[i] <= ' ' || a[i] > '~' || lowered(a[i]) != lowered(b[i])) {
            return false;
        }
    }
    return true;
}

// The length without one trailing dot: "example.net." names example.net.
std::size_t withoutRootDot(const char* name, std::size_t length) {
    return length > 0 && name[length - 1] == '.' ? length - 1 : length;
}

}  // namespace

bool certificateNameMatches(const char* pattern, std::size_t length, const char* host) {
    if (std::memchr(pattern, '\0', length) != nullptr) {
        return false;
    }
    length = withoutRootDot(pattern, length);
    std::size_t hostLength = withoutRootDot(host, std::strlen(host));
    if (length == 0 || hostLength == 0) {
        return false;
    }
    if (pattern[0] != '*') {
        return std::memchr(pattern, '*', length) == nullptr && length == hostLength &&
               sameLabels(pattern, host, length);
    }
    // "*.net" would name every host under a top-level domain.
    const char* suffix = pattern + 1;
    std::size_t suffixLength = length - 1;
    if (suffixLength < 4 || suffix[0] != '.' ||
        std::memchr(suffix + 1, '.', suffixLength - 1) == nullptr ||
        std::memchr(suffix, '*', suffixLength) != nullptr) {
        return false;
    }
    const char* firstDot = static_cast<const char*>(std::memchr(host, '.', hostLength));
    return firstDot != nullptr && firstDot != host &&
           static_cast<std::size_t>(host + hostLength - firstDot) == suffixLength &&
           sameLabels(suffix, firstDot, suffixLength);
}

bool certificateAddressMatches(const unsigned char* entry, std::size_t length, uint32_t address) {
    return length == sizeof address && std::memcmp(entry, &address, sizeof address) == 0;
}
