#include "frontend/listener.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "console/console.h"
#include "frontend/workers.h"
#include "relay/limits.h"
#include "relay/session.h"

namespace {

// What the console adds to a failed bind or listen, by the kind of failure;
// each takes the address and port.
const char* const LISTEN_ADVICE[] = {
    "",
    " (is another relay or server on %u.%u.%u.%u:%u?)",
    " (is %u.%u.%u.%u an address of this machine?)",
    " (is another program on %u.%u.%u.%u:%u? on Linux a port below 1024 needs root)",
    "",
    "",
    "",
};
static_assert(sizeof LISTEN_ADVICE / sizeof *LISTEN_ADVICE == NET_ERROR_TIMED_OUT + 1,
              "advice for each kind of failure");

// Prints "failed err: " with the system's words and the advice for them.
void printListenFailure(const char* failed, uint32_t address, uint16_t port) {
    NetError error;
    netLastError(&error);
    const unsigned OCTET = 0xff;
    char advice[NET_ERROR_TEXT_SIZE];
    std::snprintf(advice, sizeof advice, LISTEN_ADVICE[error.kind], address >> 24,
                  address >> 16 & OCTET, address >> 8 & OCTET, address & OCTET, port);
    std::printf("%s err: %s%s\n", failed, error.text, advice);
}

// The sessions served since start, for their console lines' numbers.
std::atomic<unsigned> sessionsServed{0};

// One of the threads that serve clients: its own session memory.
struct Worker {
    NetSocket listener;
    Session* session;
    bool numbered;  // its console lines carry the session's number
};

// Serves the clients worker accepts, one after another, for ever. Threads
// waiting in accept on one listener each take the next client; while all
// are in sessions, clients wait in the listener's backlog.
void serveClients(void* served) {
    Worker* worker = static_cast<Worker*>(served);
    for (;;) {
        consoleNumberLines(0);
        NetSocket insock = netAccept(worker->listener);
        if (insock < 0) {
            NetError error;
            netLastError(&error);
            consoleLine("accept() err: %s\n", error.text);
            continue;
        }
        if (worker->numbered) {
            consoleNumberLines(++sessionsServed);
        }
        consoleLine("New Connection\n");
        relaySession(worker->session, insock);
        netClose(insock);
    }
}

}  // namespace

NetSocket serverSocket(uint32_t address, uint16_t port) {
    NetSocket sock = netStreamSocket();
    if (sock < 0) {
        printListenFailure("socket()", address, port);
        return -1;
    }
    NetAddress endpoint = {netHostToNetLong(address), netHostToNetShort(port)};
    // A restart right after a session must bind again at once.
    netReuseListenAddress(sock);
    bool listening = false;
    if (netBind(sock, &endpoint) < 0) {
        printListenFailure("bind()", address, port);
    } else if (netListen(sock, LISTEN_BACKLOG) < 0) {
        printListenFailure("listen()", address, port);
    } else {
        listening = true;
    }
    if (!listening) {
        netClose(sock);
        return -1;
    }
    return sock;
}

void acceptClients(NetSocket listener, int clients) {
    int workers = clients > 0 ? clients : 1;
    Worker* started = new (std::nothrow) Worker[workers];
    if (started == nullptr) {
        std::printf("Not enough memory for %d sessions\n", workers);
        return;
    }
    for (int i = 0; i < workers; ++i) {
        started[i] = {listener, newSession(), clients > 0};
        if (started[i].session == nullptr) {
            std::printf("Not enough memory for %d sessions\n", workers);
            return;
        }
    }
    // The last worker is this thread.
    for (int i = 0; i + 1 < workers; ++i) {
        if (!startWorker(serveClients, &started[i])) {
            std::printf("Cannot start a thread for each of %d sessions\n", workers);
            return;
        }
    }
    serveClients(&started[workers - 1]);
}
