// Writing CR LF framed lines to one connection, gathered into few sends.
#pragma once

#include <cstddef>

#include "net/connection.h"
#include "relay/limits.h"

struct LineWriter {
    NetConnection* connection;    // the session's, whatever is beneath
    char batch[SEND_BATCH_SIZE];  // lines queued and not yet sent
    std::size_t used;
    bool failed;     // a send failed
    NetError error;  // when failed, the system's words on it
};

// Prepares writer to send lines to connection.
void startLineWriter(LineWriter* writer, NetConnection* connection);

// Queues prefix and text as one line with CR LF, sending what is queued
// first when the batch is full. Negative when that send failed.
int queueLine(LineWriter* writer, const char* prefix, const char* text);

// Sends everything queued, continuing short sends. Negative on failure.
int flushLines(LineWriter* writer);

// Queues text as one line and sends it at once. Negative on failure.
int sendLine(LineWriter* writer, const char* text);

// Passes on bytes as they stand, after what is queued:
// copied into the batch when they fit beside queued lines or are less than
// half a batch, else sent from where they stand once the batch is out.
// Negative on failure.
int passLines(LineWriter* writer, const char* lines, std::size_t length);
