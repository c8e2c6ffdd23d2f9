#include "relay/line_reader.h"

#include <cstdio>
#include <cstring>

void startLineReader(LineReader* reader, NetConnection* connection) {
    reader->connection = connection;
    reader->start = 0;
    reader->end = 0;
    reader->ended = false;
}

std::size_t unreadBytes(LineReader* reader, char** bytes) {
    *bytes = reader->pending + reader->start;
    return reader->end - reader->start;
}

void consumeBytes(LineReader* reader, std::size_t count) {
    reader->start += count;
}

bool receiveMore(LineReader* reader) {
    std::size_t unread = reader->end - reader->start;
    if (reader->ended || unread == sizeof reader->pending) {
        return false;
    }
    std::memmove(reader->pending, reader->pending + reader->start, unread);
    reader->start = 0;
    reader->end = unread;
    long got = connectionRecv(reader->connection, reader->pending + unread,
                              sizeof reader->pending - unread);
    if (got <= 0) {
        if (got < 0) {
            std::printf("Error in recvLine()\n");
        }
        reader->ended = true;
        return false;
    }
    reader->end += static_cast<std::size_t>(got);
    return true;
}

LineRead readLine(LineReader* reader, char* buffer, std::size_t size, bool* longer,
                  LineWriter* copyTo) {
    std::size_t count = 0;
    bool any = false;
    *longer = false;
    for (;;) {
        char* from;
        std::size_t length = unreadBytes(reader, &from);
        if (length == 0) {
            if (!receiveMore(reader)) {
                buffer[count] = '\0';
                return any ? LINE_CUT_OFF : LINE_NONE;
            }
            continue;
        }
        any = true;
        const char* lf = static_cast<const char*>(std::memchr(from, '\n', length));
        std::size_t taken = lf != nullptr ? static_cast<std::size_t>(lf - from) + 1 : length;
        std::size_t characters = lf != nullptr ? taken - 1 : taken;
        for (std::size_t i = 0; i < characters; ++i) {
            if (from[i] == '\r') {
                continue;
            }
            if (count < size - 1) {
                buffer[count++] = from[i];
            } else {
                *longer = true;
            }
        }
        consumeBytes(reader, taken);
        if (copyTo != nullptr && passLines(copyTo, from, taken) < 0) {
            buffer[count] = '\0';
            return LINE_UNSENT;
        }
        if (lf != nullptr) {
            buffer[count] = '\0';
            return LINE_WHOLE;
        }
    }
}

char* recvLine(LineReader* reader, char* buffer, std::size_t size, bool* longer) {
    return readLine(reader, buffer, size, longer, nullptr) == LINE_WHOLE ? buffer : nullptr;
}

std::size_t plainLinesLength(const char* bytes, std::size_t length, std::size_t maxLine) {
    const char* next = bytes;
    const char* stop = bytes + length;
    while (next < stop && *next != '.') {
        std::size_t window = static_cast<std::size_t>(stop - next);
        const char* lf =
            static_cast<const char*>(std::memchr(next, '\n', window < maxLine ? window : maxLine));
        if (lf == nullptr) {
            break;
        }
        next = lf + 1;
    }
    return static_cast<std::size_t>(next - bytes);
}
