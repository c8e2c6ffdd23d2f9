#include "relay/server_link.h"

#include <cstdio>
#include <cstring>

#include "relay/proxy_config.h"

namespace {

const char SERVER_NOT_FOUND[] = "-ERR Server not found";

// Why TLS did not come up, by TlsOutcome, for the console and the client.
const char* const TLS_FAILURES[] = {
    "",
    "handshake failed",
    "certificate untrusted",
    "certificate expired",
    "certificate not yet valid",
    "certificate for another name",
    "trust anchors not loaded",
};
static_assert(sizeof TLS_FAILURES / sizeof *TLS_FAILURES == TLS_NO_ANCHORS + 1,
              "one reason for each outcome");

const char STLS_REFUSED[] = "refused by the server";

// Tells the console "TLS", reason and any detail, and the client one "-ERR"
// line with reason; false.
bool refuseTls(LineWriter* toClient, const char* reason, const char* detail) {
    std::printf("TLS %s%s%s\n", reason, detail[0] != '\0' ? ": " : "", detail);
    char refusal[LINE_BUFFER_SIZE];
    std::snprintf(refusal, sizeof refusal, "-ERR TLS %s", reason);
    sendLine(toClient, refusal);
    return false;
}

// Runs the handshake on server's socket, verifying the certificate against
// the remote host as given.
bool startTls(NetConnection* server, LineWriter* toClient) {
    TlsPeer peer = {proxyConfig.remoteName, proxyConfig.remoteAddr.address};
    TlsOutcome outcome = tlsStart(server->sock, &peer, proxyConfig.caFile, &server->tls);
    if (outcome != TLS_UP) {
        return refuseTls(toClient, TLS_FAILURES[outcome], "");
    }
    return true;
}

// Asks a greeted server for TLS with STLS; true on its "+OK" alone.
bool requestTls(LineReader* fromServer, LineWriter* toServer, LineWriter* toClient) {
    char reply[LINE_BUFFER_SIZE];
    bool longer;
    if (sendLine(toServer, "STLS") < 0 ||
        recvLine(fromServer, reply, sizeof reply, &longer) == nullptr) {
        return refuseTls(toClient, STLS_REFUSED, "no answer to STLS");
    }
    if (std::strncmp(reply, "+OK", 3) != 0) {
        return refuseTls(toClient, STLS_REFUSED, reply);
    }
    // The handshake's first byte is the relay's, so plain text already here
    // was put in by someone on the way and must not pass as protected.
    if (fromServer->start != fromServer->end) {
        return refuseTls(toClient, TLS_FAILURES[TLS_HANDSHAKE_FAILED],
                         "plain text after the +OK to STLS");
    }
    return true;
}

}  // namespace

bool openServerLink(NetConnection* server, LineReader* fromServer, LineWriter* toServer,
                    LineWriter* toClient, char* line, int idleSeconds) {
    server->sock = netStreamSocket();
    server->tls = nullptr;
    if (server->sock < 0) {
        std::printf("socket() err\n");
        sendLine(toClient, SERVER_NOT_FOUND);
        return false;
    }
    if (netConnect(server->sock, &proxyConfig.remoteAddr) < 0) {
        std::printf("connect() err\n");
        sendLine(toClient, SERVER_NOT_FOUND);
        return false;
    }
    netNoDelay(server->sock);
    netLimitInactivity(server->sock, idleSeconds);
    startLineReader(fromServer, server);
    startLineWriter(toServer, server);
    if (proxyConfig.security == SERVER_TLS && !startTls(server, toClient)) {
        return false;
    }
    // The greeting goes on as it came; with STLS only once TLS is up, and
    // then as its text, since nothing of it may pass before.
    bool starttls = proxyConfig.security == SERVER_STARTTLS;
    bool longer;
    LineRead greeting =
        readLine(fromServer, line, LINE_BUFFER_SIZE, &longer, starttls ? nullptr : toClient);
    if (greeting != LINE_WHOLE) {
        flushLines(toClient);
        if (greeting != LINE_UNSENT) {
            std::printf("outsock rx error");
        }
        return false;
    }
    if (starttls) {
        return requestTls(fromServer, toServer, toClient) && startTls(server, toClient) &&
               queueLine(toClient, "", line) >= 0;
    }
    return true;
}

void closeServerLink(NetConnection* server) {
    if (server->tls != nullptr) {
        tlsEnd(server->tls);
        server->tls = nullptr;
    }
    if (server->sock >= 0) {
        netClose(server->sock);
    }
}
