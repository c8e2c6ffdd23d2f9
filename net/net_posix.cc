// The sockets layer's calls that differ on POSIX systems.
#include <poll.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "net/native.h"

namespace {

// The errors whose advice differs, by their errno values.
struct ErrorKindOf {
    int code;
    NetErrorKind kind;
};
const ErrorKindOf ERROR_KINDS[] = {
    {EADDRINUSE, NET_ERROR_ADDRESS_IN_USE}, {EADDRNOTAVAIL, NET_ERROR_ADDRESS_NOT_HERE},
    {EACCES, NET_ERROR_NOT_PERMITTED},      {ECONNREFUSED, NET_ERROR_REFUSED},
    {ENETUNREACH, NET_ERROR_UNREACHABLE},   {EHOSTUNREACH, NET_ERROR_UNREACHABLE},
    {ETIMEDOUT, NET_ERROR_UNREACHABLE},     {EAGAIN, NET_ERROR_TIMED_OUT},
    {EWOULDBLOCK, NET_ERROR_TIMED_OUT},
};

NetErrorKind kindOf(int code) {
    for (const ErrorKindOf& known : ERROR_KINDS) {
        if (known.code == code) {
            return known.kind;
        }
    }
    return NET_ERROR_OTHER;
}

}  // namespace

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

int netWaitReadable(NetSocket first, NetSocket second, long milliseconds, NetReadable* readable) {
    pollfd watched[2] = {{toNative(first), POLLIN, 0}, {toNative(second), POLLIN, 0}};
    nfds_t count = second >= 0 ? 2 : 1;
    int limit = milliseconds < INT_MAX ? static_cast<int>(milliseconds) : INT_MAX;
    int ready = poll(watched, count, limit);
    // A signal's interruption is no failure: the caller waits on for what is left.
    if (ready < 0 && errno == EINTR) {
        return 0;
    }
    if (ready <= 0) {
        return ready;
    }
    readable->first = watched[0].revents != 0;
    readable->second = count == 2 && watched[1].revents != 0;
    return 1;
}

int netPeek(NetSocket sock) {
    char byte;
    ssize_t got = recv(toNative(sock), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return 1;
    }
    return got > 0 ? 1 : static_cast<int>(got);
}

void netLastError(NetError* error) {
    int code = errno;
    error->kind = kindOf(code);
    char words[NET_ERROR_TEXT_SIZE];
    // The GNU strerror_r: the words may be a constant string of its own.
    std::snprintf(error->text, sizeof error->text, "%s", strerror_r(code, words, sizeof words));
}

void netLookupError(NetError* error) {
    error->kind = NET_ERROR_OTHER;
    std::snprintf(error->text, sizeof error->text, "%s", hstrerror(h_errno));
}
