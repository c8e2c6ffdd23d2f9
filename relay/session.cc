#include "relay/session.h"

#include <cstdio>
#include <cstring>

#include "filter/filter.h"
#include "mime/message_defuser.h"
#include "relay/command_table.h"
#include "relay/line_reader.h"
#include "relay/line_writer.h"
#include "relay/proxy_config.h"
#include "relay/server_link.h"

namespace {

// A receive or send on either connection that makes no progress this long
// fails, so that no silent or stalled peer holds the relay from every later
// client. Ten minutes by default: the least inactivity time-out a POP3 server
// may have (RFC 1939), so no client a server would still serve is cut off.
// The build sets it (CMake cache variable VOSSMAREL_IDLE_SECONDS).
const int IDLE_SECONDS = VOSSMAREL_IDLE_SECONDS;

const char REFUSED_COMMAND[] = "-ERR I don't understand this command !!!";

// Everything one session holds.
struct Session {
    char line[LINE_BUFFER_SIZE];  // the one line buffer, shared by both directions
    LineReader fromClient;
    LineReader fromServer;
    LineWriter toClient;
    LineWriter toServer;
    MessageDefuser mime;  // with --mime, follows the RETR body being relayed
};

// How a body's lines are relayed.
enum BodyMode {
    BODY_AS_IS,         // unchanged
    BODY_FILTERED,      // through the line filter
    BODY_THROUGH_MIME,  // through the line filter, then defused through MIME
};

bool isErrorStatus(const char* status) {
    return std::strncmp(status, "-ERR", 4) == 0;
}

// The terminating "." line: its first byte as received is the ".", so neither
// a piece of a longer line nor a line that reads "." only once a CR is dropped
// is one.
bool endsBody(const Session* session) {
    const LineReader& reader = session->fromServer;
    return !reader.continued && reader.startsWithDot && std::strcmp(session->line, ".") == 0;
}

// A line that starts with "." only after the server's stuffing: a piece of a
// longer line, or a line whose "." followed a dropped CR.
bool needsStuffing(const Session* session) {
    const LineReader& reader = session->fromServer;
    return session->line[0] == '.' && (reader.continued || !reader.startsWithDot);
}

// Passes on the held bytes of the MIME reading that no later line can
// change. False when the client connection failed.
bool passReady(Session* session) {
    const char* bytes;
    std::size_t count = mimeReady(&session->mime, &bytes);
    if (count == 0) {
        return true;
    }
    int result = passLines(&session->toClient, bytes, count);
    mimeRelease(&session->mime, count);
    return result >= 0;
}

// Relays one line through the MIME reading. False when the client connection failed.
bool relayThroughMime(Session* session, const char* prefix, const char* text, std::size_t length) {
    // A line that does not fit beside the held ones fits once they are passed on.
    while (!mimeTakeLine(&session->mime, prefix, text, length)) {
        if (!passReady(session)) {
            return false;
        }
    }
    return passReady(session);
}

// Plain lines through the MIME reading: read where they stand while it holds
// none, else one at a time after the held ones.
bool passPlainLinesThroughMime(Session* session, char* lines, std::size_t length) {
    while (length > 0) {
        std::size_t taken;
        std::size_t through = mimePassThrough(&session->mime, lines, length, &taken);
        if (through > 0 && passLines(&session->toClient, lines, through) < 0) {
            return false;
        }
        lines += taken;
        length -= taken;
        if (taken > through || length == 0) {
            continue;
        }
        const char* lineEnd = static_cast<const char*>(std::memchr(lines, '\n', length)) + 1;
        std::size_t lineLength = static_cast<std::size_t>(lineEnd - lines);
        if (!relayThroughMime(session, "", lines, lineLength - 2)) {
            return false;
        }
        lines += lineLength;
        length -= lineLength;
    }
    return true;
}

// Passes on the whole lines already received that framing leaves as they
// are, filtered in place, straight from the read-ahead buffer. False when
// the client connection failed.
bool passPlainLines(Session* session, BodyMode mode) {
    std::size_t length;
    char* lines = takePlainLines(&session->fromServer, LINE_BUFFER_SIZE, &length);
    if (length == 0) {
        return true;
    }
    if (mode != BODY_AS_IS) {
        filterLines(lines, length);
    }
    if (mode == BODY_THROUGH_MIME) {
        return passPlainLinesThroughMime(session, lines, length);
    }
    return passLines(&session->toClient, lines, length) >= 0;
}

// What relaying one line as framing makes it came to.
enum LineOutcome { LINE_PASSED, BODY_ENDED, CONNECTION_FAILED };

LineOutcome relayFramedLine(Session* session, BodyMode mode) {
    bool throughMime = mode == BODY_THROUGH_MIME;
    if (recvLine(&session->fromServer, session->line, LINE_BUFFER_SIZE) == nullptr) {
        // The lines that did arrive still reach the client.
        if (throughMime) {
            mimeFinish(&session->mime);
            passReady(session);
        }
        flushLines(&session->toClient);
        return CONNECTION_FAILED;
    }
    if (mode != BODY_AS_IS) {
        filterLine(session->line);
    }
    bool ended = endsBody(session);
    if (throughMime && ended) {
        mimeFinish(&session->mime);
        if (!passReady(session)) {
            return CONNECTION_FAILED;
        }
    }
    // Stuffed so that the client neither takes it for the end nor drops its ".".
    const char* prefix = needsStuffing(session) ? "." : "";
    bool relayed =
        throughMime && !ended
            ? relayThroughMime(session, prefix, session->line, std::strlen(session->line))
            : queueLine(&session->toClient, prefix, session->line) >= 0;
    if (!relayed) {
        return CONNECTION_FAILED;
    }
    return ended ? BODY_ENDED : LINE_PASSED;
}

// Relays body lines up to and including the "." line. Everything received is
// sent before waiting for more, so no line is held back, but for what the
// MIME reading holds while a later line may still change it. False when a
// connection failed.
bool relayBody(Session* session, BodyMode mode) {
    if (mode == BODY_THROUGH_MIME) {
        startMessageDefuser(&session->mime);
    }
    for (;;) {
        if (!passPlainLines(session, mode)) {
            return false;
        }
        if (!lineBuffered(&session->fromServer, LINE_BUFFER_SIZE)) {
            if (flushLines(&session->toClient) < 0) {
                return false;
            }
            // A line that has only begun is received whole, so that it can pass as it is.
            if (receiveMore(&session->fromServer, LINE_BUFFER_SIZE)) {
                continue;
            }
        }
        LineOutcome outcome = relayFramedLine(session, mode);
        if (outcome != LINE_PASSED) {
            return outcome == BODY_ENDED;
        }
    }
}

// Forwards one permitted command and relays its whole response. False when a
// connection failed.
bool relayCommand(Session* session, int responseClass) {
    if (sendLine(&session->toServer, session->line) < 0 ||
        recvLine(&session->fromServer, session->line, LINE_BUFFER_SIZE) == nullptr ||
        queueLine(&session->toClient, "", session->line) < 0) {
        return false;
    }
    std::printf("Rx %s\r\n", session->line);
    bool multiLine = responseClass == RESP_MULTI_FILTERED || responseClass == RESP_MULTI;
    // A status line that reads "." announces no body, as a client reads it too.
    bool bodyFollows =
        multiLine && !isErrorStatus(session->line) && std::strcmp(session->line, ".") != 0;
    BodyMode mode = responseClass != RESP_MULTI_FILTERED ? BODY_AS_IS
                    : proxyConfig.mimeDefusing           ? BODY_THROUGH_MIME
                                                         : BODY_FILTERED;
    if (bodyFollows && !relayBody(session, mode)) {
        return false;
    }
    return flushLines(&session->toClient) >= 0;
}

// The dialogue on a greeted server connection, from the greeting in line to the end.
void relayDialogue(Session* session) {
    if (sendLine(&session->toClient, session->line) < 0) {
        return;
    }
    for (;;) {
        if (recvLine(&session->fromClient, session->line, LINE_BUFFER_SIZE) == nullptr) {
            std::printf("Bye bye\n");
            return;
        }
        std::printf("Tx: %s\r\n", session->line);
        int responseClass = classifyCommand(session->line);
        if (responseClass == CMD_UNKNOWN) {
            if (sendLine(&session->toClient, REFUSED_COMMAND) < 0) {
                return;
            }
        } else if (!relayCommand(session, responseClass)) {
            return;
        }
    }
}

}  // namespace

void relaySession(NetSocket insock) {
    // Sessions run one at a time; a quarter megabyte is better kept off the stack.
    static Session session;
    std::memset(session.line, 0, sizeof session.line);
    NetConnection client = {insock, nullptr};
    startLineReader(&session.fromClient, &client);
    startLineWriter(&session.toClient, &client);
    netNoDelay(insock);
    netLimitInactivity(insock, IDLE_SECONDS);
    NetConnection server;
    if (openServerLink(&server, &session.fromServer, &session.toServer, &session.toClient,
                       session.line, IDLE_SECONDS)) {
        relayDialogue(&session);
    }
    closeServerLink(&server);
}
