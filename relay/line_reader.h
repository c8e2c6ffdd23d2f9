// Reading from one connection through a read-ahead buffer: whole lines, or
// the received bytes as they stand.
#pragma once

#include <cstddef>

#include "net/connection.h"
#include "relay/limits.h"
#include "relay/line_writer.h"

struct LineReader {
    NetConnection* connection;      // the session's, read through whatever is beneath
    char pending[READ_AHEAD_SIZE];  // received bytes not yet read
    std::size_t start;              // first unread byte in pending
    std::size_t end;                // one past the last received byte
    bool ended;                     // the peer closed or the receive failed
};

// Prepares reader to read from connection.
void startLineReader(LineReader* reader, NetConnection* connection);

// What reading one line came to.
enum LineRead {
    LINE_WHOLE,    // its LF arrived
    LINE_CUT_OFF,  // the connection ended inside it
    LINE_NONE,     // the connection ended before it
    LINE_UNSENT,   // copying it failed
};

// Reads the next line up to and including its LF: its first size - 1
// characters, CRs dropped, into buffer, NUL-terminated, with *longer set
// when it had more. With copyTo, every byte of the line as received is also
// passed there as it is taken. Prints "Error in recvLine()\n" on a receive
// error.
LineRead readLine(LineReader* reader, char* buffer, std::size_t size, bool* longer,
                  LineWriter* copyTo);

// readLine without a copy: buffer when the line is whole, else null (a line
// cut off by the end of the connection is dropped).
char* recvLine(LineReader* reader, char* buffer, std::size_t size, bool* longer);

// The received bytes not yet read: their count, with *bytes pointing at them
// until the next receive.
std::size_t unreadBytes(LineReader* reader, char** bytes);

// Marks the first count unread bytes as read.
void consumeBytes(LineReader* reader, std::size_t count);

// Receives more after the unread bytes, which move to the front of the
// buffer. False when the buffer is full of unread bytes, or when the
// connection ended (after printing "Error in recvLine()\n" on a receive
// error).
bool receiveMore(LineReader* reader);

// The count of bytes at the front of bytes that are whole lines, each ending
// in an LF within maxLine bytes and none beginning with ".".
std::size_t plainLinesLength(const char* bytes, std::size_t length, std::size_t maxLine);
