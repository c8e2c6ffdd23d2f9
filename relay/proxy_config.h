// The process-wide configuration: written once at start-up, read afterwards.
#pragma once

#include <cstdint>

#include "net/net.h"

struct ProxyConfig {
    NetAddress remoteAddr;  // the POP3 server, network byte order
    uint32_t localAddr;     // address to listen on, host byte order; 0 is every interface
    uint16_t localPort;     // port to listen on, host byte order
    bool mimeDefusing;      // --mime: RETR bodies are also defused through MIME
    bool quiet;             // --quiet: the dialogue is left out of the trace
};

extern ProxyConfig proxyConfig;
