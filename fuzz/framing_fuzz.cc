// Random bytes sent in random chunks through a real socket pair: the whole
// lines read must equal a plain split of the bytes, with nothing lost or
// reordered, however long a line and however the bytes arrive.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/reference_framing.h"
#include "relay/line_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first byte picks the line size, the second the chunk sizes.
    size_t lineSize = data[0] % 2 == 0 ? LINE_BUFFER_SIZE : 2 + data[0] % 16;
    unsigned chunkSeed = data[1];
    std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        std::abort();
    }
    std::thread writer([&] {
        size_t sent = 0;
        unsigned state = chunkSeed;
        while (sent < bytes.size()) {
            state = state * 1103515245u + 12345u;
            size_t chunk = 1 + (state >> 16) % 64;
            if (chunk > bytes.size() - sent) {
                chunk = bytes.size() - sent;
            }
            if (write(ends[1], bytes.data() + sent, chunk) != static_cast<ssize_t>(chunk)) {
                std::abort();
            }
            sent += chunk;
        }
        close(ends[1]);
    });

    static LineReader reader;
    NetConnection connection = {ends[0], nullptr};
    startLineReader(&reader, &connection);
    std::vector<char> buffer(lineSize);
    std::vector<ReferenceLine> lines;
    bool longer;
    while (recvLine(&reader, buffer.data(), lineSize, &longer) != nullptr) {
        lines.push_back({std::string(buffer.data()), longer});
    }
    writer.join();
    close(ends[0]);

    std::vector<ReferenceLine> expected = referenceSplit(bytes, lineSize);
    if (lines.size() != expected.size()) {
        std::abort();
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        // A NUL is stored like any byte, and the line reads as ending there.
        if (lines[i].text != visibleText(expected[i].text) ||
            lines[i].longer != expected[i].longer) {
            std::abort();
        }
    }
    return 0;
}
