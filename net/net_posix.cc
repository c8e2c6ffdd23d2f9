// The sockets layer's calls that differ on POSIX systems.
#include <cerrno>

#include "net/native.h"

int netStart() {
    return 1;
}

NetSocket netStreamSocket() {
    return socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
}

int netReuseListenAddress(NetSocket sock) {
    return setIntOption(sock, SOL_SOCKET, SO_REUSEADDR, 1);
}

NetSocket netAccept(NetSocket listener) {
    return accept(toNative(listener), nullptr, nullptr);
}

int netLimitInactivity(NetSocket sock, int idleSeconds) {
    timeval limit = {idleSeconds, 0};
    int failed = 0;
    failed |= setsockopt(toNative(sock), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) < 0;
    failed |= setsockopt(toNative(sock), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) < 0;
    failed |= setIntOption(sock, SOL_SOCKET, SO_KEEPALIVE, 1) < 0;
    failed |= setIntOption(sock, IPPROTO_TCP, TCP_KEEPIDLE, KEEPALIVE_IDLE_SECONDS) < 0;
    failed |= setIntOption(sock, IPPROTO_TCP, TCP_KEEPINTVL, KEEPALIVE_INTERVAL_SECONDS) < 0;
    failed |= setIntOption(sock, IPPROTO_TCP, TCP_KEEPCNT, KEEPALIVE_PROBES) < 0;
    return failed ? -1 : 0;
}

// A receive that reached the inactivity limit fails with EAGAIN, which is
// not retried: only a signal's interruption is.
long netRecv(NetSocket sock, char* buffer, std::size_t size) {
    ssize_t got;
    do {
        got = recv(toNative(sock), buffer, size, 0);
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

long netSend(NetSocket sock, const char* data, std::size_t size) {
    ssize_t sent;
    // MSG_NOSIGNAL: a peer that has gone must fail the send, not kill the process.
    do {
        sent = send(toNative(sock), data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return static_cast<long>(sent);
}

void netClose(NetSocket sock) {
    close(toNative(sock));
}
