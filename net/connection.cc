#include "net/connection.h"

long connectionRecv(NetConnection* connection, char* buffer, std::size_t size) {
    if (connection->tls != nullptr) {
        return tlsRecv(connection->tls, buffer, size);
    }
    return netRecv(connection->sock, buffer, size);
}

long connectionSend(NetConnection* connection, const char* data, std::size_t size) {
    if (connection->tls != nullptr) {
        return tlsSend(connection->tls, data, size);
    }
    return netSend(connection->sock, data, size);
}

NetWait connectionWait(NetConnection* connection, NetConnection* other, int seconds,
                       int graceSeconds) {
    // Data TLS already holds is never announced by the socket.
    if (connection->tls != nullptr && tlsHasBuffered(connection->tls)) {
        return NET_WAIT_READABLE;
    }
    return netWaitWatching(connection->sock, other != nullptr ? other->sock : -1, seconds,
                           graceSeconds);
}
