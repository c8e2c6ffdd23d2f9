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

// What waiting for a connection to have something to receive came to.
enum ConnectionWait {
    WAIT_READABLE,    // a receive finds data, or the peer's close or failure
    WAIT_TIMED_OUT,   // nothing came in the time given
    WAIT_OTHER_LEFT,  // the other connection's peer closed or failed, and nothing came after
    WAIT_FAILED,      // the wait itself failed; the sockets layer's last error says why
};

// Waits until connection has something to receive, at most seconds, while
// watching other unless it is null. Bytes that arrive on other are left
// for their turn and end its watch; its peer's close or failure shortens
// the wait to at most graceSeconds, so that a peer that only closed its
// sending side still gets an answer that comes at once.
ConnectionWait connectionWait(NetConnection* connection, NetConnection* other, int seconds,
                              int graceSeconds);
