#include "relay/session.h"

#include <cstring>
#include <new>

#include "console/console.h"
#include "filter/filter.h"
#include "mime/message_defuser.h"
#include "relay/command_table.h"
#include "relay/line_reader.h"
#include "relay/line_writer.h"
#include "relay/proxy_config.h"
#include "relay/server_link.h"
#include "relay/trace.h"

namespace {

// A receive or send on either connection that makes no progress this long
// fails, so that no silent or stalled peer holds the relay from every later
// client. Ten minutes by default: the least inactivity time-out a POP3 server
// may have (RFC 1939), so no client a server would still serve is cut off.
// The build sets it (CMake cache variable VOSSMAREL_IDLE_SECONDS).
const int IDLE_SECONDS = VOSSMAREL_IDLE_SECONDS;

const char REFUSED_COMMAND[] = "-ERR I don't understand this command !!!";

// The peers, as the console names them.
const char CLIENT[] = "client";
const char SERVER[] = "server";

}  // namespace

// Everything one session holds.
struct Session {
    char line[LINE_BUFFER_SIZE];  // the one line buffer, shared by both directions
    LineReader fromClient;
    LineReader fromServer;
    LineWriter toClient;
    LineWriter toServer;
    MessageDefuser mime;  // with --mime, follows the RETR body being relayed
    TagWrites tagWrites;  // with --mime, the line filter's, for the MIME reading to take back
};

namespace {

// How a body's lines are relayed.
enum BodyMode {
    BODY_AS_IS,         // unchanged
    BODY_FILTERED,      // through the line filter
    BODY_THROUGH_MIME,  // through the line filter, then defused through MIME
};

bool isErrorStatus(const char* status) {
    return std::strncmp(status, "-ERR", 4) == 0;
}

// The line that ends a multi-line response, as the server sends it.
const char BODY_END[] = ".\r\n";
const std::size_t BODY_END_LENGTH = sizeof BODY_END - 1;

// Where the relaying of one body stands.
struct BodyRelay {
    BodyMode mode;
    LineFilterState filter;  // inside the line being passed on
    bool midLine;            // the unread bytes continue a line partly passed on
};

// Passes on the held bytes of the MIME reading that no later byte can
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

// Relays one line, or a piece of one, through the MIME reading. False when
// the client connection failed.
bool relayThroughMime(Session* session, const char* bytes, std::size_t length, bool continues) {
    // What does not fit beside the held bytes fits once they are passed on.
    while (!mimeTakeLine(&session->mime, bytes, length, continues)) {
        if (!passReady(session)) {
            return false;
        }
    }
    return passReady(session);
}

// Whole lines through the MIME reading: read where they stand while it holds
// none, else one at a time after the held ones.
bool passLinesThroughMime(Session* session, char* lines, std::size_t length) {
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
        if (!relayThroughMime(session, lines, lineLength, false)) {
            return false;
        }
        lines += lineLength;
        length -= lineLength;
    }
    return true;
}

// Defuses and passes on the front of bytes: whole lines, the rest of a
// line, or a piece of a long one; final when nothing follows them. Returns
// the count passed on, which stops where a pattern may still continue into
// bytes to come, or -1 when the client connection failed.
long passSegment(Session* session, BodyRelay* body, char* bytes, std::size_t length, bool final) {
    std::size_t settled = length;
    if (body->mode != BODY_AS_IS) {
        // Tags the MIME reading would defuse its own way need no search.
        std::size_t tagsFrom = body->mode == BODY_THROUGH_MIME
                                   ? mimeTagFreeLength(&session->mime, bytes, length, body->midLine)
                                   : 0;
        settled = filterTextTagsFrom(&body->filter, bytes, length, final, tagsFrom);
    }
    bool relayed;
    if (body->mode != BODY_THROUGH_MIME) {
        relayed = passLines(&session->toClient, bytes, settled) >= 0;
    } else if (!body->midLine && settled == length && bytes[0] != '.' &&
               bytes[length - 1] == '\n') {
        relayed = passLinesThroughMime(session, bytes, length);
    } else {
        relayed = settled == 0 || relayThroughMime(session, bytes, settled, body->midLine);
    }
    body->midLine = settled > 0 ? bytes[settled - 1] != '\n' : body->midLine;
    return relayed ? static_cast<long>(settled) : -1;
}

// Says why the server's connection ended where a status line or a body's
// next bytes were due; after what means names the message cut short.
void reportServerEnd(const LineReader* fromServer, const char* after) {
    if (fromServer->ended == READ_CLOSED) {
        consoleLine("Session ended: the server closed the connection%s\n", after);
    } else {
        reportReadEnd(fromServer, SERVER, CLIENT);
    }
}

// The server's connection ended inside the body: the bytes that arrived go
// on exactly as they are, nothing added. Always false: the session ends.
bool passCutOffBody(Session* session, BodyRelay* body) {
    reportServerEnd(&session->fromServer, " in the middle of a message");
    char* bytes;
    std::size_t length = unreadBytes(&session->fromServer, &bytes);
    if (length > 0 && passSegment(session, body, bytes, length, true) < 0) {
        return false;
    }
    if (body->mode == BODY_THROUGH_MIME) {
        mimeFinish(&session->mime);
        passReady(session);
    }
    flushLines(&session->toClient);
    return false;
}

// Relays body bytes up to and including the line "." CR LF, each byte as the
// server sent it but for the defusing writes. Everything received is passed
// on before waiting for more, but for a line that has only begun (it goes on
// whole once its end arrives) and what the MIME reading holds while a later
// line may still change it. False when a connection failed or ended.
bool relayBody(Session* session, BodyMode mode) {
    if (mode == BODY_THROUGH_MIME) {
        startMessageDefuser(&session->mime);
    }
    BodyRelay body = {mode, {}, false};
    startLineFilter(&body.filter);
    if (mode == BODY_THROUGH_MIME) {
        body.filter.tagWrites = &session->tagWrites;
        mimeUndoTagWrites(&session->mime, &session->tagWrites);
    }
    // The MIME reading takes each line that begins with "." on its own; the
    // line filter takes them in runs with the rest, up to the end line.
    DotLineStop runsStop = mode == BODY_THROUGH_MIME ? STOP_AT_DOT_LINES : STOP_AT_END_LINE;
    for (;;) {
        char* bytes;
        std::size_t length = unreadBytes(&session->fromServer, &bytes);
        std::size_t lines =
            body.midLine ? 0 : plainLinesLength(bytes, length, LINE_PIECE_SIZE, runsStop);
        if (!body.midLine && lines == 0 && length >= BODY_END_LENGTH &&
            std::memcmp(bytes, BODY_END, BODY_END_LENGTH) == 0) {
            consumeBytes(&session->fromServer, BODY_END_LENGTH);
            if (mode == BODY_THROUGH_MIME) {
                mimeFinish(&session->mime);
                if (!passReady(session)) {
                    return false;
                }
            }
            return passLines(&session->toClient, BODY_END, BODY_END_LENGTH) >= 0;
        }
        std::size_t window = length < LINE_PIECE_SIZE ? length : LINE_PIECE_SIZE;
        const char* lineEnd =
            lines > 0 ? nullptr : static_cast<const char*>(std::memchr(bytes, '\n', window));
        // Whole lines; else the next line, or what is left of one; else a
        // piece of a line too long to wait for.
        std::size_t segment = lines > 0            ? lines
                              : lineEnd != nullptr ? static_cast<std::size_t>(lineEnd - bytes) + 1
                              : length >= LINE_PIECE_SIZE ? LINE_PIECE_SIZE
                                                          : 0;
        if (segment > 0) {
            long passed = passSegment(session, &body, bytes, segment, false);
            if (passed < 0) {
                return false;
            }
            consumeBytes(&session->fromServer, static_cast<std::size_t>(passed));
            if (passed > 0) {
                continue;
            }
        }
        if (flushLines(&session->toClient) < 0) {
            return false;
        }
        if (!receiveMore(&session->fromServer)) {
            return passCutOffBody(session, &body);
        }
    }
}

// Forwards one permitted command and relays its whole response. False when a
// connection failed.
bool relayCommand(Session* session, int responseClass) {
    if (sendLine(&session->toServer, session->line) < 0) {
        return false;
    }
    bool longer;
    LineRead status = readLine(&session->fromServer, session->line, LINE_BUFFER_SIZE, &longer,
                               &session->toClient);
    if (status != LINE_WHOLE) {
        // What arrived of a status line still reaches the client, as it came.
        flushLines(&session->toClient);
        if (status != LINE_UNSENT) {
            reportServerEnd(&session->fromServer, "");
        }
        return false;
    }
    traceLine("Rx ", session->line);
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

// The dialogue on a greeted server connection, from the greeting queued for
// the client to the end.
void relayDialogue(Session* session) {
    if (flushLines(&session->toClient) < 0) {
        return;
    }
    bool longer;
    for (;;) {
        // A line reaches the server only once it is whole: one cut off by
        // the end of the client's connection is dropped, never completed.
        if (recvLine(&session->fromClient, session->line, LINE_BUFFER_SIZE, &longer) == nullptr) {
            reportReadEnd(&session->fromClient, CLIENT, SERVER);
            // The server leaving ends the session, not the client.
            if (session->fromClient.ended != READ_OTHER_LEFT) {
                consoleLine("Bye bye\n");
            }
            return;
        }
        traceLine("Tx: ", session->line);
        // No command is that long: one is refused whole rather than sent in part.
        int responseClass = longer ? CMD_UNKNOWN : classifyCommand(session->line);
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

namespace {

// Says why a send to peer failed, if one did: its inactivity limit, or the
// system's words.
void reportSendFailure(const LineWriter* writer, const char* peer) {
    if (!writer->failed) {
        return;
    }
    if (writer->error.kind == NET_ERROR_TIMED_OUT) {
        consoleLine("Error in send(): the %s took nothing for %d seconds\n", peer, IDLE_SECONDS);
    } else {
        consoleLine("Error in send() to the %s: %s\n", peer, writer->error.text);
    }
}

}  // namespace

Session* newSession() {
    return new (std::nothrow) Session;
}

void relaySession(Session* session, NetSocket insock) {
    std::memset(session->line, 0, sizeof session->line);
    NetConnection client = {insock, nullptr};
    startLineReader(&session->fromClient, &client);
    startLineWriter(&session->toClient, &client);
    netNoDelay(insock);
    netLimitInactivity(insock, IDLE_SECONDS);
    NetConnection server;
    // Ready to tell a failed send even when no server connection is made.
    startLineWriter(&session->toServer, &server);
    if (openServerLink(&server, &session->fromServer, &session->toServer, &session->toClient,
                       session->line, IDLE_SECONDS)) {
        // The server leaving while the relay waits for a command ends the
        // session too, as the client leaving does while it waits for the server.
        watchWhileReading(&session->fromClient, &server, IDLE_SECONDS);
        relayDialogue(session);
    }
    reportSendFailure(&session->toServer, SERVER);
    reportSendFailure(&session->toClient, CLIENT);
    closeServerLink(&server);
}
