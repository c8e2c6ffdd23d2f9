// The session's connection to the POP3 server: connected, carried in TLS as
// configured, and greeted.
#pragma once

#include "net/connection.h"
#include "relay/line_reader.h"
#include "relay/line_writer.h"

// Connects server to the configured POP3 server with the inactivity limit
// idleSeconds, starts TLS as configured (verifying the certificate), and
// reads the server's greeting, its text into line (LINE_BUFFER_SIZE bytes)
// and the greeting queued on toClient; fromServer and toServer work on server
// from then on, fromServer watching the client. Reads nothing from the
// client. False when the session cannot go on, after a console line and
// one "-ERR" line to the client (or what arrived of a greeting cut off;
// nothing when the server closed without a byte).
bool openServerLink(NetConnection* server, LineReader* fromServer, LineWriter* toServer,
                    LineWriter* toClient, char* line, int idleSeconds);

// Ends TLS on server when it is up and closes its socket when it has one.
void closeServerLink(NetConnection* server);
