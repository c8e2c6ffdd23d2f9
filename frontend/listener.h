// The listening socket and the loop that serves its clients.
#pragma once

#include <cstdint>

#include "net/net.h"

// A socket listening on address and port, both in host byte order; -1 after
// printing what failed, why, and what to check.
NetSocket serverSocket(uint32_t address, uint16_t port);

// Accepts clients for ever, closing each client's connection after its
// session. With clients 0, one session at a time, its console lines as
// they are; else up to clients sessions at once, each in a thread of its
// own and each console line numbered by its session. Returns only when the
// sessions' memory or threads could not be had, after saying so.
void acceptClients(NetSocket listener, int clients);
