// The fixed sizes of the relay, with their reasons; those of lines and of
// the MIME reading are shared with the code below it.
#pragma once

#include <cstddef>

#include "filter/line_limits.h"
#include "mime/mime_limits.h"

// Bytes taken from a socket per receive; large enough that a multi-megabyte
// body costs few system calls, small enough to keep a session's memory flat.
const std::size_t READ_AHEAD_SIZE = 64 * 1024;

// Bytes of relayed lines gathered into one send; the same reasoning as above.
const std::size_t SEND_BATCH_SIZE = 64 * 1024;

// Clients waiting while one session runs; more are refused by the system.
const int LISTEN_BACKLOG = 5;

// How long a wait goes on once the session's other peer has closed: a
// client that closed only its sending side after its last command (scripts
// do) still gets an answer the server gives at once, and one that has gone
// frees its session within seconds.
const int LEFT_PEER_GRACE_SECONDS = 3;
