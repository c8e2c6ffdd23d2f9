// The process-wide configuration: written once at start-up, read afterwards.
#pragma once

#include <cstdint>

#include "net/net.h"

// How the connection to the server is carried.
enum ServerSecurity {
    SERVER_PLAIN,     // plain text throughout
    SERVER_TLS,       // --tls: TLS from the first byte
    SERVER_STARTTLS,  // --starttls: plain text until the server's +OK to STLS, then TLS
};

struct ProxyConfig {
    NetAddress remoteAddr;  // the POP3 server, network byte order
    uint32_t localAddr;     // address to listen on, host byte order; 0 is every interface
    uint16_t localPort;     // port to listen on, host byte order
    bool mimeDefusing;      // --mime: RETR and TOP bodies are also defused through MIME
    bool quiet;             // --quiet: the dialogue is left out of the trace
    ServerSecurity security;
    const char* caFile;      // --ca-file: PEM trust anchors in place of the system's; or null
    const char* remoteName;  // the remote host as given when a DNS name; null for an address
    int clients;             // --clients: sessions at once; 0 without it, one at a time
};

extern ProxyConfig proxyConfig;
