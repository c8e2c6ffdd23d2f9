// The sockets layer: the few TCP/IPv4 operations the relay needs, behind one
// interface with a POSIX and a Winsock implementation.
#pragma once

#include <cstddef>
#include <cstdint>

// A socket handle; a negative value means failure, on every platform.
using NetSocket = std::intptr_t;

// An IPv4 endpoint, address and port both in network byte order.
struct NetAddress {
    uint32_t address;
    uint16_t port;
};

// Starts the sockets layer; 1 when it started, 0 when not.
int netStart();

// Creates a TCP stream socket for IPv4; negative on failure.
NetSocket netStreamSocket();

// Lets a restarted listener bind its address at once without letting another
// program take it over; negative on failure.
int netReuseListenAddress(NetSocket sock);

// Binds to an endpoint; negative on failure.
int netBind(NetSocket sock, const NetAddress* endpoint);

// Puts a bound socket to listening; negative on failure.
int netListen(NetSocket sock, int backlog);

// Waits for the next client, asking for no peer address; negative on failure.
NetSocket netAccept(NetSocket listener);

// Connects to an endpoint; negative on failure.
int netConnect(NetSocket sock, const NetAddress* endpoint);

// Sends each small write at once instead of waiting to coalesce; negative on failure.
int netNoDelay(NetSocket sock);

// Makes a receive or send on a session socket that makes no progress for
// idleSeconds fail, and probes an idle peer so that one that vanished is
// noticed; negative when an option could not be set (the socket works on).
int netLimitInactivity(NetSocket sock, int idleSeconds);

// Receives up to size bytes: their count, 0 when the peer closed, negative on failure.
long netRecv(NetSocket sock, char* buffer, std::size_t size);

// Sends up to size bytes: their count, negative on failure, also when the
// peer has gone; never ends the process.
long netSend(NetSocket sock, const char* data, std::size_t size);

// Closes a socket.
void netClose(NetSocket sock);

// Which of the sockets a wait watched have something to read: bytes, or
// their peer's close or failure.
struct NetReadable {
    bool first;
    bool second;
};

// Waits until first, or second unless it is negative, has something to
// read, at most milliseconds: 1 with *readable set, 0 when nothing came
// (the time passed, or a signal cut the wait short), negative on failure.
int netWaitReadable(NetSocket first, NetSocket second, long milliseconds, NetReadable* readable);

// What waiting for a socket to have something to read came to.
enum NetWait {
    NET_WAIT_READABLE,    // a receive finds data, or the peer's close or failure
    NET_WAIT_TIMED_OUT,   // nothing came in the time given
    NET_WAIT_OTHER_LEFT,  // the watched socket's peer closed or failed, and nothing came after
    NET_WAIT_FAILED,      // the wait itself failed; the last error says why
};

// Waits until sock has something to read, at most seconds, while watching
// other unless it is negative. Bytes that arrive on other are left for
// their turn and end its watch; its peer's close or failure shortens the
// wait to at most graceSeconds, so that a peer that only closed its sending
// side still gets an answer that comes at once.
NetWait netWaitWatching(NetSocket sock, NetSocket other, int seconds, int graceSeconds);

// Looks at the next byte of a socket that has something to read, without
// taking it: 1 when a byte is there, 0 when the peer closed, negative on
// failure (such as a reset).
int netPeek(NetSocket sock);

// Room for the system's own words on one failure.
const std::size_t NET_ERROR_TEXT_SIZE = 160;

// The failures whose advice differs: what the user should check.
enum NetErrorKind {
    NET_ERROR_OTHER,
    NET_ERROR_ADDRESS_IN_USE,    // another program has the address and port
    NET_ERROR_ADDRESS_NOT_HERE,  // the address is none of this machine's
    NET_ERROR_NOT_PERMITTED,     // the port needs rights the relay lacks
    NET_ERROR_REFUSED,           // nothing listens on the server's port
    NET_ERROR_UNREACHABLE,       // no way to the server, or no answer from it
    NET_ERROR_TIMED_OUT,         // a receive or send made no progress within its limit
};

// A failure of the sockets layer as the system reported it.
struct NetError {
    NetErrorKind kind;
    char text[NET_ERROR_TEXT_SIZE];  // the system's own words, one line
};

// Fills error from the last failure of a sockets call on this thread; call
// it at once after the failure, before another call can replace it.
void netLastError(NetError* error);

// Fills error from the last failure of netResolveName on this thread.
void netLookupError(NetError* error);

// Converts dotted IPv4 text to an address in network byte order; negative
// when the text is no valid dotted address.
int netParseDotted(const char* text, uint32_t* address);

// Resolves a host name to its first IPv4 address, in network byte order;
// negative when the name is not found.
int netResolveName(const char* name, uint32_t* address);

// Byte order conversions between host and network order.
uint16_t netHostToNetShort(uint16_t value);
uint32_t netHostToNetLong(uint32_t value);
uint32_t netNetToHostLong(uint32_t value);
