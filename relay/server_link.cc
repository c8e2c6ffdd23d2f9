#include "relay/server_link.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "relay/proxy_config.h"

namespace {

// The longest wait for the server's greeting, and for each message of its
// TLS handshake: a server answers these at once, and one that does not
// greet is most often a TLS port reached without --tls, which waits for
// the relay to speak first. Half a minute leaves room for a slow server and
// ends the wait before most clients give up.
const int GREETING_SECONDS = 30;

// What the console adds to a failed connect, by the kind of failure.
const char* const CONNECT_ADVICE[] = {
    "",
    "",
    "",
    "",
    " (is the server's port right?)",
    " (is the server's address right, and is it up?)",
    " (is the server's address right, and is it up?)",
};
static_assert(sizeof CONNECT_ADVICE / sizeof *CONNECT_ADVICE == NET_ERROR_TIMED_OUT + 1,
              "advice for each kind of failure");

// A greeting that is not POP3, by its first bytes, as the console names it.
struct ForeignGreeting {
    const char* start;
    const char* name;
};
const char TLS_BYTES[] = "TLS bytes (a TLS port needs --tls)";
const ForeignGreeting FOREIGN_GREETINGS[] = {
    {"HTTP/", "an HTTP answer (is the port a web server's?)"},
    {"\x15\x03", TLS_BYTES},  // a TLS alert
    {"\x16\x03", TLS_BYTES},  // a TLS handshake
};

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
    consoleLine("TLS %s%s%s\n", reason, detail[0] != '\0' ? ": " : "", detail);
    char refusal[LINE_BUFFER_SIZE];
    std::snprintf(refusal, sizeof refusal, "-ERR TLS %s", reason);
    sendLine(toClient, refusal);
    return false;
}

// Runs the handshake on server's socket, verifying the certificate against
// the remote host as given, waiting for each of the server's messages as
// for its greeting: the client leaving meanwhile ends the session.
bool startTls(NetConnection* server, LineWriter* toClient, int waitSeconds) {
    TlsPeer peer = {proxyConfig.remoteName, proxyConfig.remoteAddr.address};
    TlsWatch watch = {toClient->connection->sock, waitSeconds, LEFT_PEER_GRACE_SECONDS,
                      NET_WAIT_READABLE};
    char reason[TLS_REASON_SIZE];
    TlsOutcome outcome =
        tlsStart(server->sock, &peer, proxyConfig.caFile, &server->tls, reason, &watch);
    if (outcome != TLS_UP && watch.ended == NET_WAIT_OTHER_LEFT) {
        consoleLine("Session ended: the client left\n");
        return false;
    }
    if (outcome != TLS_UP) {
        return refuseTls(toClient, TLS_FAILURES[outcome], reason);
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

// Tells the console and the client why no connection to the server was
// made, after the call named failed; false.
bool refuseConnection(LineWriter* toClient, const char* failed) {
    NetError error;
    netLastError(&error);
    consoleLine("%s err: %s%s\n", failed, error.text, CONNECT_ADVICE[error.kind]);
    char refusal[LINE_BUFFER_SIZE];
    std::snprintf(refusal, sizeof refusal, "-ERR Cannot connect to the server: %s", error.text);
    sendLine(toClient, refusal);
    return false;
}

// Names on the console a greeting (what arrived of it) that is not POP3.
void nameForeignGreeting(const char* greeting) {
    if (std::strncmp(greeting, "+OK", 3) == 0 || std::strncmp(greeting, "-ERR", 4) == 0) {
        return;
    }
    const char* name = "neither +OK nor -ERR";
    for (const ForeignGreeting& foreign : FOREIGN_GREETINGS) {
        if (std::strncmp(greeting, foreign.start, std::strlen(foreign.start)) == 0) {
            name = foreign.name;
        }
    }
    consoleLine("The server's greeting is not POP3: %s\n", name);
}

// Tells the console, and when nothing arrived the client, why the greeting
// did not arrive whole.
void reportNoGreeting(const LineReader* fromServer, LineRead greeting, LineWriter* toClient) {
    if (fromServer->ended == READ_TIMED_OUT && greeting == LINE_NONE) {
        consoleLine(
            "outsock rx error: the server sent no greeting in %d seconds (a TLS port, "
            "such as 995, needs --tls)\n",
            fromServer->waitSeconds);
        char refusal[LINE_BUFFER_SIZE];
        std::snprintf(refusal, sizeof refusal, "-ERR The server sent no greeting in %d seconds",
                      fromServer->waitSeconds);
        sendLine(toClient, refusal);
    } else if (fromServer->ended == READ_CLOSED) {
        consoleLine("outsock rx error: the server closed the connection\n");
    } else if (fromServer->ended == READ_TIMED_OUT) {
        consoleLine("outsock rx error: the server's greeting did not end in %d seconds\n",
                    fromServer->waitSeconds);
    } else if (fromServer->ended == READ_FAILED) {
        consoleLine("outsock rx error: %s\n", fromServer->error.text);
    } else {
        reportReadEnd(fromServer, "server", "client");
    }
}

}  // namespace

bool openServerLink(NetConnection* server, LineReader* fromServer, LineWriter* toServer,
                    LineWriter* toClient, char* line, int idleSeconds) {
    server->sock = netStreamSocket();
    server->tls = nullptr;
    if (server->sock < 0) {
        return refuseConnection(toClient, "socket()");
    }
    if (netConnect(server->sock, &proxyConfig.remoteAddr) < 0) {
        return refuseConnection(toClient, "connect()");
    }
    netNoDelay(server->sock);
    netLimitInactivity(server->sock, idleSeconds);
    startLineReader(fromServer, server);
    // The client leaving ends the wait for the greeting too.
    int greetingSeconds = GREETING_SECONDS < idleSeconds ? GREETING_SECONDS : idleSeconds;
    watchWhileReading(fromServer, toClient->connection, greetingSeconds);
    startLineWriter(toServer, server);
    if (proxyConfig.security == SERVER_TLS && !startTls(server, toClient, greetingSeconds)) {
        return false;
    }
    // The greeting goes on as it came; with STLS only once TLS is up, and
    // then as its text, since nothing of it may pass before.
    bool starttls = proxyConfig.security == SERVER_STARTTLS;
    bool longer;
    LineRead greeting =
        readLine(fromServer, line, LINE_BUFFER_SIZE, &longer, starttls ? nullptr : toClient);
    if (greeting != LINE_NONE) {
        nameForeignGreeting(line);
    }
    if (greeting != LINE_WHOLE) {
        flushLines(toClient);
        if (greeting != LINE_UNSENT) {
            reportNoGreeting(fromServer, greeting, toClient);
        }
        return false;
    }
    watchWhileReading(fromServer, toClient->connection, idleSeconds);
    if (starttls) {
        return requestTls(fromServer, toServer, toClient) &&
               startTls(server, toClient, greetingSeconds) && queueLine(toClient, "", line) >= 0;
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
