#include "relay/line_reader.h"

#include <cstring>

#include "console/console.h"
#include "filter/byte_block.h"

void startLineReader(LineReader* reader, NetConnection* connection) {
    reader->connection = connection;
    reader->watched = nullptr;
    reader->waitSeconds = 0;
    reader->start = 0;
    reader->end = 0;
    reader->ended = READ_GOING;
}

void watchWhileReading(LineReader* reader, NetConnection* other, int seconds) {
    reader->watched = other;
    reader->waitSeconds = seconds;
}

void reportReadEnd(const LineReader* reader, const char* peer, const char* other) {
    switch (reader->ended) {
        case READ_FAILED:
            consoleLine("Error in recvLine(): %s\n", reader->error.text);
            break;
        case READ_TIMED_OUT:
            consoleLine("Error in recvLine(): the %s sent nothing for %d seconds\n", peer,
                        reader->waitSeconds);
            break;
        case READ_OTHER_LEFT:
            consoleLine("Session ended: the %s left\n", other);
            break;
        case READ_GOING:
        case READ_CLOSED:
            break;
    }
}

namespace {

// Waits for bytes as the reader was told to; false when it ended instead.
bool awaitBytes(LineReader* reader) {
    if (reader->waitSeconds == 0) {
        return true;
    }
    NetWait wait = connectionWait(reader->connection, reader->watched, reader->waitSeconds,
                                  LEFT_PEER_GRACE_SECONDS);
    if (wait == NET_WAIT_FAILED) {
        netLastError(&reader->error);
    }
    // By NetWait.
    const ReadEnd ENDS[] = {READ_GOING, READ_TIMED_OUT, READ_OTHER_LEFT, READ_FAILED};
    reader->ended = ENDS[wait];
    return wait == NET_WAIT_READABLE;
}

}  // namespace

std::size_t unreadBytes(LineReader* reader, char** bytes) {
    *bytes = reader->pending + reader->start;
    return reader->end - reader->start;
}

void consumeBytes(LineReader* reader, std::size_t count) {
    reader->start += count;
}

bool receiveMore(LineReader* reader) {
    std::size_t unread = reader->end - reader->start;
    if (reader->ended != READ_GOING || unread == sizeof reader->pending) {
        return false;
    }
    std::memmove(reader->pending, reader->pending + reader->start, unread);
    reader->start = 0;
    reader->end = unread;
    if (!awaitBytes(reader)) {
        return false;
    }
    long got = connectionRecv(reader->connection, reader->pending + unread,
                              sizeof reader->pending - unread);
    if (got <= 0) {
        reader->ended = got < 0 ? READ_FAILED : READ_CLOSED;
        if (got < 0) {
            netLastError(&reader->error);
        }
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

namespace {

// Whether the line at line, which begins with ".", ends a run of whole
// lines by rule; so does one whose bytes before stop cannot yet tell.
bool endsRun(const char* line, const char* stop, DotLineStop rule) {
    if (rule == STOP_AT_DOT_LINES) {
        return true;
    }
    std::size_t left = static_cast<std::size_t>(stop - line);
    return (left < 2 || line[1] == '\r') && (left < 3 || line[2] == '\n');
}

// Bits of the bytes from at that are a "." right after an LF; the byte
// before at is read too.
inline uint32_t lineStartDots(const char* at) {
    return pairBits(loadBlock(at), '.', loadBlock(at - 1), '\n');
}

// The first line start in bytes[1, length) that ends a run by rule, or the
// end. Full stops that begin a line are rare: each block is asked at once
// which of its full stops follow an LF, so that the many inside prose's
// lines cost no branch at all.
const char* firstDotLine(const char* bytes, std::size_t length, DotLineStop rule) {
    const char* stop = bytes + length;
    const char* at = bytes + 1;
    for (; stop - at >= static_cast<std::ptrdiff_t>(2 * BLOCK_SIZE); at += 2 * BLOCK_SIZE) {
        uint32_t dots = lineStartDots(at) | lineStartDots(at + BLOCK_SIZE) << BLOCK_SIZE;
        for (; dots != 0; dots &= dots - 1) {
            const char* line = at + lowestBit(dots);
            if (endsRun(line, stop, rule)) {
                return line;
            }
        }
    }
    for (; at < stop; ++at) {
        if (*at == '.' && at[-1] == '\n' && endsRun(at, stop, rule)) {
            return at;
        }
    }
    return stop;
}

// The last LF among the count bytes at from, or null; searched backwards,
// as the last lands near the end but for a line longer than the bytes.
const char* lastLineEnd(const char* from, std::size_t count) {
    const char* at = from + count;
    for (; static_cast<std::size_t>(at - from) >= BLOCK_SIZE; at -= BLOCK_SIZE) {
        uint32_t ends = equalBits(loadBlock(at - BLOCK_SIZE), '\n');
        if (ends != 0) {
            return at - BLOCK_SIZE + highestBit(ends);
        }
    }
    while (at > from) {
        if (*--at == '\n') {
            return at;
        }
    }
    return nullptr;
}

}  // namespace

// No search per line: one pass finds the first line that ends the run, and
// the whole lines before it are the bytes up to the last LF, but for a line
// of maxLine bytes or more, which each step of at most maxLine bytes finds.
std::size_t plainLinesLength(const char* bytes, std::size_t length, std::size_t maxLine,
                             DotLineStop rule) {
    if (length == 0 || (*bytes == '.' && endsRun(bytes, bytes + length, rule))) {
        return 0;
    }
    const char* stop = firstDotLine(bytes, length, rule);
    const char* lineStart = bytes;
    while (lineStart < stop) {
        std::size_t left = static_cast<std::size_t>(stop - lineStart);
        const char* lineEnd = lastLineEnd(lineStart, left < maxLine ? left : maxLine);
        if (lineEnd == nullptr) {
            break;
        }
        lineStart = lineEnd + 1;
    }
    return static_cast<std::size_t>(lineStart - bytes);
}
