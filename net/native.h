// The platform's own socket headers and handle type, for the layer's
// implementation files only.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using NativeSocket = SOCKET;
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
using NativeSocket = int;
#endif

#include "net/net.h"

#ifdef _WIN32
// Writes into text the system's words for a Windows error or status code,
// on one line without its closing full stop: their length, 0 (and text
// empty) when it has none.
std::size_t systemWords(unsigned long code, char* text, std::size_t size);
#endif

inline NativeSocket toNative(NetSocket sock) {
    return static_cast<NativeSocket>(sock);
}

// Keepalive on session sockets: a peer that vanished without a FIN or RST
// (powered off, its network gone) is noticed after about two minutes of
// silence (60 s + 6 x 10 s), even while the dialogue is idle.
// The first probe after a minute without traffic: a small packet a minute costs nothing.
const int KEEPALIVE_IDLE_SECONDS = 60;
// Then one probe every ten seconds.
const int KEEPALIVE_INTERVAL_SECONDS = 10;
// The sixth unanswered probe ends the connection, so that a lost packet or two does not.
const int KEEPALIVE_PROBES = 6;

// Sets a socket option that takes an integer; negative on failure.
int setIntOption(NetSocket sock, int level, int name, int value);
