#include "mime/base64_lines.h"

#include "mime/base64.h"

std::size_t decodeWholeGroups(const char* text, std::size_t length, unsigned char* out) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    std::size_t groups = 0;
    for (; groups < BASE64_RUN_GROUPS && 4 * groups + 4 <= length; ++groups) {
        uint32_t bits = base64GroupBits(in + 4 * groups);
        if ((bits & BASE64_NOT_ALPHABET) != 0) {
            break;
        }
        out[3 * groups] = static_cast<unsigned char>(bits >> 16);
        out[3 * groups + 1] = static_cast<unsigned char>(bits >> 8);
        out[3 * groups + 2] = static_cast<unsigned char>(bits);
    }
    return groups;
}

void base64TakeLine(BodyReader* reader, const char* line, std::size_t length, uint64_t at) {
    unsigned char decoded[3 * BASE64_RUN_GROUPS];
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
