// Reading from one connection through a read-ahead buffer: whole lines, or
// the received bytes as they stand.
#pragma once

#include <cstddef>

#include "net/connection.h"
#include "relay/limits.h"
#include "relay/line_writer.h"

// Why a reader has ended.
enum ReadEnd {
    READ_GOING,       // it has not
    READ_CLOSED,      // the peer closed the connection
    READ_FAILED,      // the receive, or the wait for it, failed: error says why
    READ_TIMED_OUT,   // nothing came within waitSeconds
    READ_OTHER_LEFT,  // the watched connection's peer left while this one was silent
};

struct LineReader {
    NetConnection* connection;      // the session's, read through whatever is beneath
    NetConnection* watched;         // the session's other connection, or null
    int waitSeconds;                // the longest wait for bytes; 0: no wait but the socket's
    char pending[READ_AHEAD_SIZE];  // received bytes not yet read
    std::size_t start;              // first unread byte in pending
    std::size_t end;                // one past the last received byte
    ReadEnd ended;                  // READ_GOING until the reader ends
    NetError error;                 // with READ_FAILED, the system's words
};

// Prepares reader to read from connection, with no wait but the socket's own.
void startLineReader(LineReader* reader, NetConnection* connection);

// Makes every receive wait at most seconds, while watching other as
// connectionWait does (with LEFT_PEER_GRACE_SECONDS).
void watchWhileReading(LineReader* reader, NetConnection* other, int seconds);

// Prints the one console line that says why reader ended, with peer the
// name of its peer and other that of the watched one; nothing when it
// has not ended or its peer closed, which only the caller can judge.
void reportReadEnd(const LineReader* reader, const char* peer, const char* other);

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
// passed there as it is taken.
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
// reader ended (ended says why).
bool receiveMore(LineReader* reader);

// Which lines that begin with "." end a run of whole lines.
enum DotLineStop {
    STOP_AT_DOT_LINES,  // every one
    STOP_AT_END_LINE,   // only "." CR LF, the end of a multi-line response
};

// The count of bytes at the front of bytes that are whole lines, each ending
// in an LF within maxLine bytes, up to the first line that ends the run by rule.
std::size_t plainLinesLength(const char* bytes, std::size_t length, std::size_t maxLine,
                             DotLineStop rule);
