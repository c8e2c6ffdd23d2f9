// Random lines through the filter: it must equal the pattern-by-pattern
// search, keep the length and the first character, write only '_', and
// change nothing more when run again. The same bytes as received, filtered
// whole or in runs, must equal filterLine on each line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filter/filter.h"
#include "filter/reference_filter.h"
#include "filter/line_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char line[LINE_BUFFER_SIZE];
    size_t length = size < sizeof line - 1 ? size : sizeof line - 1;
    std::memcpy(line, data, length);
    line[length] = '\0';
    // One line: up to its NUL or LF.
    length = std::strcspn(line, "\n");
    line[length] = '\0';
    char original[LINE_BUFFER_SIZE];
    std::memcpy(original, line, length + 1);
    char expected[LINE_BUFFER_SIZE];
    std::memcpy(expected, line, length + 1);

    filterLine(line);
    referenceFilterLine(expected);
    if (std::memcmp(line, expected, length + 1) != 0) {
        std::abort();
    }
    for (size_t i = 0; i < length; ++i) {
        if (line[i] != original[i] && (i == 0 || line[i] != '_')) {
            std::abort();
        }
    }
    char again[LINE_BUFFER_SIZE];
    std::memcpy(again, line, length + 1);
    filterLine(again);
    if (std::memcmp(again, line, length + 1) != 0) {
        std::abort();
    }

    // The input as received bytes, all at once and in runs as the relay gets
    // them; and each of its lines alone, where it holds no NUL.
    std::string whole(reinterpret_cast<const char*>(data), size);
    LineFilterState state;
    startLineFilter(&state);
    filterText(&state, &whole[0], whole.size(), true);

    std::string runs(reinterpret_cast<const char*>(data), size);
    startLineFilter(&state);
    unsigned seed = static_cast<unsigned>(size);
    for (size_t settled = 0, arrived = 0; settled < runs.size();) {
        seed = seed * 1103515245u + 12345u;
        arrived += 1 + (seed >> 16) % 64;
        arrived = arrived < runs.size() ? arrived : runs.size();
        bool final = arrived == runs.size();
        size_t count = filterText(&state, &runs[settled], arrived - settled, final);
        if (count > arrived - settled || (final && count != arrived - settled)) {
            std::abort();
        }
        settled += count;
    }
    if (runs != whole) {
        std::abort();
    }

    for (size_t at = 0; at < whole.size();) {
        size_t lf = whole.find('\n', at);
        size_t end = lf == std::string::npos ? whole.size() : lf;
        std::string alone(reinterpret_cast<const char*>(data) + at, end - at);
        if (alone.find('\0') == std::string::npos) {
            filterLine(&alone[0]);
            if (alone != whole.substr(at, end - at)) {
                std::abort();
            }
        }
        at = end + 1;
    }
    return 0;
}
