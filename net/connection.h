// A connection as the relay reads and writes it: a socket, in plain text or
// through TLS, whatever is beneath.
#pragma once

#include <cstddef>

#include "net/net.h"
#include "net/tls.h"

struct NetConnection {
    NetSocket sock;
    TlsSession* tls;  // null while the connection is in plain text
};

// Receives like netRecv: the count, 0 when the peer closed, negative on failure.
long connectionRecv(NetConnection* connection, char* buffer, std::size_t size);

// Sends like netSend: the count, negative on failure.
long connectionSend(NetConnection* connection, const char* data, std::size_t size);

// Waits as netWaitWatching does until connection has something to receive,
// data TLS already holds included, while watching other unless it is null.
NetWait connectionWait(NetConnection* connection, NetConnection* other, int seconds,
                       int graceSeconds);
