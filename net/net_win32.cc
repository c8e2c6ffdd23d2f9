// The sockets layer's calls that differ on Windows Sockets.
#include "net/native.h"

// Declares the keepalive settings; it needs the Winsock headers above.
#include <mstcpip.h>

namespace {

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
