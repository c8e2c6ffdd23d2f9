// TLS as a client on a connected socket, the server's certificate always
// verified: behind one interface with an OpenSSL and an SChannel implementation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/net.h"

// One TLS session's state, the platform's own.
struct TlsSession;

// The server the certificate must be issued to: a DNS name or an IPv4 address.
struct TlsPeer {
    const char* name;  // the DNS name as given; null when the server is an address
    uint32_t address;  // the IPv4 address in network byte order, when name is null
};

// How a handshake ended; each but TLS_UP ends the session.
enum TlsOutcome {
    TLS_UP,                // the session is up and the certificate verified
    TLS_HANDSHAKE_FAILED,  // no TLS 1.2 or later, a broken peer, or no answer in time
    TLS_UNTRUSTED,         // the chain leads to no trust anchor, or is broken
    TLS_EXPIRED,           // a certificate of the chain has expired
    TLS_NOT_YET_VALID,     // a certificate of the chain is not valid yet
    TLS_WRONG_NAME,        // the certificate is issued to another name or address
    TLS_NO_ANCHORS,        // the trust anchors could not be loaded
};

// How a handshake waits for each of the server's messages: at most seconds,
// watching the socket other as netWaitWatching does.
struct TlsWatch {
    NetSocket other;
    int seconds;
    int graceSeconds;
    NetWait ended;  // how the last wait ended, set by tlsStart
};

// Room for the TLS library's or the system's own words on a failure.
const std::size_t TLS_REASON_SIZE = 160;

// Runs the client handshake on sock (TLS 1.2 at least) and verifies the
// server's certificate: its chain against the anchors in the PEM file caFile,
// or the system's when caFile is null, and its name or address against peer.
// Each wait for the server is as watch says; one that ends otherwise than
// with bytes fails the handshake, watch->ended saying how.
// TLS_UP with *session set, or why not (the socket stays open either way),
// with reason (TLS_REASON_SIZE bytes) holding the library's or the system's
// own words on it, or "" when they have none.
TlsOutcome tlsStart(NetSocket sock, const TlsPeer* peer, const char* caFile, TlsSession** session,
                    char* reason, TlsWatch* watch);

// The count of certificates in the PEM file caFile that a handshake would
// trust as anchors; 0 when it cannot be read or holds none.
int tlsCountAnchors(const char* caFile);

// Receives up to size bytes of data: their count, 0 when the peer closed,
// negative on failure (including the socket's inactivity limit), with the
// sockets layer's last error saying why (a protocol error for broken TLS).
long tlsRecv(TlsSession* session, char* buffer, std::size_t size);

// True when the session holds received bytes not yet returned, so that a
// receive may have data although the socket has nothing to read.
bool tlsHasBuffered(const TlsSession* session);

// Sends up to size bytes of data: their count, negative on failure, with
// the sockets layer's last error saying why, as for tlsRecv.
long tlsSend(TlsSession* session, const char* data, std::size_t size);

// Tells the peer that the session ends, without waiting for its answer, and
// frees the session; the socket stays open.
void tlsEnd(TlsSession* session);
