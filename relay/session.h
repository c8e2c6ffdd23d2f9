// One client's session: its own connection to the POP3 server and the
// dialogue relayed command by command.
#pragma once

#include "net/net.h"

// Everything one session holds: its buffers and the state of its reading.
struct Session;

// A session's memory, used for one session after another; null when there
// is not enough memory.
Session* newSession();

// Serves the client on insock with session until its dialogue ends or a
// connection fails; closes the server connection it opens, never insock.
void relaySession(Session* session, NetSocket insock);
