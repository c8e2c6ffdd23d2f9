// The sockets layer's calls that differ on Windows Sockets.
#include "net/native.h"

// Declares the keepalive settings; it needs the Winsock headers above.
#include <mstcpip.h>

#include <cstdio>
#include <cstring>

namespace {

// The errors whose advice differs, and those the relay meets most, by their
// Winsock codes, with words for when the system has none (wine has few).
struct KnownError {
    int code;
    NetErrorKind kind;
    const char* words;
};
const KnownError KNOWN_ERRORS[] = {
    {WSAEADDRINUSE, NET_ERROR_ADDRESS_IN_USE, "Address already in use"},
    {WSAEADDRNOTAVAIL, NET_ERROR_ADDRESS_NOT_HERE, "Address not available"},
    {WSAEACCES, NET_ERROR_NOT_PERMITTED, "Permission denied"},
    {WSAECONNREFUSED, NET_ERROR_REFUSED, "Connection refused"},
    {WSAENETUNREACH, NET_ERROR_UNREACHABLE, "Network is unreachable"},
    {WSAEHOSTUNREACH, NET_ERROR_UNREACHABLE, "No route to host"},
    {WSAETIMEDOUT, NET_ERROR_TIMED_OUT, "Connection timed out"},
    {WSAEWOULDBLOCK, NET_ERROR_TIMED_OUT, "Resource temporarily unavailable"},
    {WSAECONNRESET, NET_ERROR_OTHER, "Connection reset by peer"},
    {WSAECONNABORTED, NET_ERROR_OTHER, "Connection aborted"},
    {WSAEMFILE, NET_ERROR_OTHER, "Too many open sockets"},
    {WSAHOST_NOT_FOUND, NET_ERROR_OTHER, "Unknown host"},
    {WSATRY_AGAIN, NET_ERROR_OTHER, "Host name lookup failure"},
    {WSANO_DATA, NET_ERROR_OTHER, "No address associated with name"},
};

}  // namespace

std::size_t systemWords(unsigned long code, char* text, std::size_t size) {
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
        nullptr, static_cast<DWORD>(code), 0, text, static_cast<DWORD>(size), nullptr);
    while (length > 0 && std::strchr(" .\r\n", text[length - 1]) != nullptr) {
        --length;
    }
    text[length] = '\0';
    return length;
}

namespace {

// The system's words for code, on one line without its closing full stop;
// when it has none, the table's words, else the code's number.
void describe(int code, NetError* error) {
    const KnownError* known = nullptr;
    for (const KnownError& candidate : KNOWN_ERRORS) {
        known = candidate.code == code ? &candidate : known;
    }
    error->kind = known != nullptr ? known->kind : NET_ERROR_OTHER;
    std::size_t length =
        systemWords(static_cast<unsigned long>(code), error->text, sizeof error->text);
    if (length == 0 && known != nullptr) {
        std::snprintf(error->text, sizeof error->text, "%s", known->words);
    } else if (length == 0) {
        std::snprintf(error->text, sizeof error->text, "error %d", code);
    }
}

// Winsock handles are unsigned with INVALID_SOCKET as failure; the layer's
// handles are signed with every negative value as failure.
NetSocket fromNative(SOCKET native) {
    return native == INVALID_SOCKET ? -1 : static_cast<NetSocket>(native);
}

}  // namespace

int netStart() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 0), &data) == 0 ? 1 : 0;
}

NetSocket netStreamSocket() {
    return fromNative(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
}

// SO_REUSEADDR on Windows would let another program bind the same port.
int netReuseListenAddress(NetSocket sock) {
    return setIntOption(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
}

NetSocket netAccept(NetSocket listener) {
    return fromNative(accept(toNative(listener), nullptr, nullptr));
}

// Windows takes the time-outs in milliseconds, and keepalive's times in one
// call; it sends its own fixed number of probes (ten).
int netLimitInactivity(NetSocket sock, int idleSeconds) {
    const DWORD MILLISECONDS_PER_SECOND = 1000;
    DWORD limit = static_cast<DWORD>(idleSeconds) * MILLISECONDS_PER_SECOND;
    const char* limitBytes = reinterpret_cast<const char*>(&limit);
    int failed = 0;
    failed |= setsockopt(toNative(sock), SOL_SOCKET, SO_RCVTIMEO, limitBytes, sizeof limit) != 0;
    failed |= setsockopt(toNative(sock), SOL_SOCKET, SO_SNDTIMEO, limitBytes, sizeof limit) != 0;
    tcp_keepalive keepalive;
    keepalive.onoff = 1;
    keepalive.keepalivetime = KEEPALIVE_IDLE_SECONDS * MILLISECONDS_PER_SECOND;
    keepalive.keepaliveinterval = KEEPALIVE_INTERVAL_SECONDS * MILLISECONDS_PER_SECOND;
    DWORD returned = 0;
    failed |= WSAIoctl(toNative(sock), SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0,
                       &returned, nullptr, nullptr) != 0;
    return failed ? -1 : 0;
}

long netRecv(NetSocket sock, char* buffer, std::size_t size) {
    return recv(toNative(sock), buffer, static_cast<int>(size), 0);
}

long netSend(NetSocket sock, const char* data, std::size_t size) {
    return send(toNative(sock), data, static_cast<int>(size), 0);
}

void netClose(NetSocket sock) {
    closesocket(toNative(sock));
}

int netWaitReadable(NetSocket first, NetSocket second, long milliseconds, NetReadable* readable) {
    const long MILLISECONDS_PER_SECOND = 1000;
    const long MICROSECONDS_PER_MILLISECOND = 1000;
    fd_set watched;
    FD_ZERO(&watched);
    FD_SET(toNative(first), &watched);
    if (second >= 0) {
        FD_SET(toNative(second), &watched);
    }
    timeval limit = {milliseconds / MILLISECONDS_PER_SECOND,
                     milliseconds % MILLISECONDS_PER_SECOND * MICROSECONDS_PER_MILLISECOND};
    // The first argument is ignored by Winsock.
    int ready = select(0, &watched, nullptr, nullptr, &limit);
    if (ready <= 0) {
        return ready == SOCKET_ERROR ? -1 : 0;
    }
    readable->first = FD_ISSET(toNative(first), &watched) != 0;
    readable->second = second >= 0 && FD_ISSET(toNative(second), &watched) != 0;
    return 1;
}

// Called when select found the socket readable, so the peek returns at once.
int netPeek(NetSocket sock) {
    char byte;
    int got = recv(toNative(sock), &byte, 1, MSG_PEEK);
    return got > 0 ? 1 : got;
}

void netLastError(NetError* error) {
    describe(WSAGetLastError(), error);
}

void netLookupError(NetError* error) {
    describe(WSAGetLastError(), error);
}
