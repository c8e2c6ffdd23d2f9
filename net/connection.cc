#include "net/connection.h"

#include <chrono>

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

ConnectionWait connectionWait(NetConnection* connection, NetConnection* other, int seconds,
                              int graceSeconds) {
    using Clock = std::chrono::steady_clock;
    // Data TLS already holds is never announced by the socket.
    if (connection->tls != nullptr && tlsHasBuffered(connection->tls)) {
        return WAIT_READABLE;
    }
    NetSocket watched = other != nullptr ? other->sock : -1;
    bool otherLeft = false;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return otherLeft ? WAIT_OTHER_LEFT : WAIT_TIMED_OUT;
        }
        NetReadable readable;
        int ready =
            netWaitReadable(connection->sock, watched, static_cast<long>(left.count()), &readable);
        if (ready < 0) {
            return WAIT_FAILED;
        }
        if (ready == 0) {
            continue;
        }
        if (readable.first) {
            return WAIT_READABLE;
        }
        // The other peer having sent more is not its leaving.
        if (netPeek(watched) <= 0) {
            otherLeft = true;
            Clock::time_point grace = Clock::now() + std::chrono::seconds(graceSeconds);
            deadline = grace < deadline ? grace : deadline;
        }
        watched = -1;
    }
}
