#include "mime/base64_lines.h"

#include <algorithm>
#include <cstring>

#include "mime/base64.h"
#include "mime/characters.h"

namespace {

// Writes the three bytes that a group's 24 bits hold, and may write any
// byte after them: on a little-endian machine (every x86 target) in one
// store, the bytes in the order they are read.
inline void putGroupBytes(uint32_t bits, unsigned char* out) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t ordered = __builtin_bswap32(bits << 8);
    std::memcpy(out, &ordered, sizeof ordered);
#else
    out[0] = static_cast<unsigned char>(bits >> 16);
    out[1] = static_cast<unsigned char>(bits >> 8);
    out[2] = static_cast<unsigned char>(bits);
#endif
}

// True when the line ends of length bytes (an LF, or a CR and an LF) at a
// and b are the same: compared here, as a call costs more than their bytes.
inline bool sameLineEnd(const char* a, const char* b, std::size_t length) {
    return a[0] == b[0] && (length < 2 || a[1] == b[1]);
}

}  // namespace

std::size_t decodeWholeGroups(const char* text, std::size_t length, unsigned char* out) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    std::size_t most = std::min(BASE64_RUN_GROUPS, length / 4);
    std::size_t groups = 0;
    // Two groups judged at once: one test of both for a character outside
    // the alphabet, which real text almost never holds.
    for (; groups + 2 <= most; groups += 2) {
        uint32_t first = base64GroupBits(in + 4 * groups);
        uint32_t second = base64GroupBits(in + 4 * groups + 4);
        if (((first | second) & BASE64_NOT_ALPHABET) != 0) {
            break;
        }
        putGroupBytes(first, out + 3 * groups);
        putGroupBytes(second, out + 3 * groups + 3);
    }
    for (; groups < most; ++groups) {
        uint32_t bits = base64GroupBits(in + 4 * groups);
        if ((bits & BASE64_NOT_ALPHABET) != 0) {
            break;
        }
        putGroupBytes(bits, out + 3 * groups);
    }
    return groups;
}

void base64TakeLine(BodyReader* reader, const char* line, std::size_t length, uint64_t at) {
    unsigned char decoded[BASE64_RUN_ROOM];
    unsigned char bytes[3];
    CharRef group;
    for (std::size_t i = 0; i < length;) {
        // Whole groups of alphabet characters at the start of a group
        // decode at once, and their text is scanned as a run.
        if (reader->base64.quadPos == 0) {
            std::size_t groups = decodeWholeGroups(line + i, length - i, decoded);
            if (groups > 0) {
                scanRun(reader, reinterpret_cast<const char*>(decoded), 3 * groups,
                        RunPlace{at + i, SOURCE_BASE64, nullptr, 0});
                i += 4 * groups;
                continue;
            }
        }
        int count =
            base64Take(&reader->base64, static_cast<unsigned char>(line[i]), at + i, bytes, &group);
        scanGroup(reader, bytes, count, group);
        ++i;
    }
}

std::size_t base64TakeLines(BodyReader* reader, const char* lines, std::size_t length,
                            uint64_t at) {
    const char* firstEnd = static_cast<const char*>(std::memchr(lines, '\n', length));
    if (reader->base64.quadPos != 0 || firstEnd == nullptr) {
        return 0;
    }
    std::size_t stride = static_cast<std::size_t>(firstEnd - lines) + 1;
    std::size_t text = textLength(lines, stride);
    std::size_t lineGroups = text / 4;
    if (text == 0 || text % 4 != 0 || lineGroups > BASE64_RUN_GROUPS) {
        return 0;
    }
    unsigned char decoded[BASE64_RUN_ROOM];
    std::size_t taken = 0;
    std::size_t groups = 0;
    // A line whose text is alphabet characters only and whose end is the
    // first line's holds no other line end.
    while (taken + stride <= length && groups + lineGroups <= BASE64_RUN_GROUPS) {
        const char* line = lines + taken;
        if (!sameLineEnd(line + text, lines + text, stride - text) ||
            decodeWholeGroups(line, text, decoded + 3 * groups) != lineGroups) {
            break;
        }
        groups += lineGroups;
        taken += stride;
    }
    if (taken > 0) {
        scanRun(reader, reinterpret_cast<const char*>(decoded), 3 * groups,
                RunPlace{at, SOURCE_BASE64, nullptr, 0, lineGroups, stride});
    }
    return taken;
}
