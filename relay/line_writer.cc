#include "relay/line_writer.h"

#include <cstring>

void startLineWriter(LineWriter* writer, NetConnection* connection) {
    writer->connection = connection;
    writer->used = 0;
    writer->failed = false;
}

int queueLine(LineWriter* writer, const char* prefix, const char* text) {
    std::size_t prefixLength = std::strlen(prefix);
    std::size_t textLength = std::strlen(text);
    std::size_t needed = prefixLength + textLength + 2;
    if (writer->used + needed > sizeof writer->batch && flushLines(writer) < 0) {
        return -1;
    }
    // Relayed lines are far shorter than a batch; anything else is refused, not overrun.
    if (needed > sizeof writer->batch) {
        return -1;
    }
    char* out = writer->batch + writer->used;
    std::memcpy(out, prefix, prefixLength);
    std::memcpy(out + prefixLength, text, textLength);
    std::memcpy(out + prefixLength + textLength, "\r\n", 2);
    writer->used += needed;
    return 0;
}

namespace {

// Sends all of data, continuing short sends. Negative on failure, with
// the writer's error set.
int sendAll(LineWriter* writer, const char* data, std::size_t length) {
    std::size_t sent = 0;
    while (sent < length) {
        long result = connectionSend(writer->connection, data + sent, length - sent);
        if (result <= 0) {
            netLastError(&writer->error);
            writer->failed = true;
            return -1;
        }
        sent += static_cast<std::size_t>(result);
    }
    return 0;
}

}  // namespace

int flushLines(LineWriter* writer) {
    if (sendAll(writer, writer->batch, writer->used) < 0) {
        return -1;
    }
    writer->used = 0;
    return 0;
}

int passLines(LineWriter* writer, const char* lines, std::size_t length) {
    // A short run joins the batch to go out with others in one send; a long
    // one, alone, is sent from where it stands without a copy.
    bool shortRun = length < sizeof writer->batch / 2;
    if ((writer->used > 0 || shortRun) && writer->used + length <= sizeof writer->batch) {
        std::memcpy(writer->batch + writer->used, lines, length);
        writer->used += length;
        return 0;
    }
    if (flushLines(writer) < 0) {
        return -1;
    }
    if (shortRun) {
        std::memcpy(writer->batch, lines, length);
        writer->used = length;
        return 0;
    }
    return sendAll(writer, lines, length);
}

int sendLine(LineWriter* writer, const char* text) {
    if (queueLine(writer, "", text) < 0) {
        return -1;
    }
    return flushLines(writer);
}
