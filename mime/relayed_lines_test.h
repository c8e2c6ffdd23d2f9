// Test helpers: lines relayed through one MessageDefuser, as the session
// gives them, and what the client then receives.
#pragma once

#include <string>
#include <vector>

#include "mime/message_defuser.h"

// Session-sized: kept off the stack.
inline MessageDefuser defuser;

// Passes on what is ready into out; returns how many lines that was.
inline std::size_t passReady(std::string* out) {
    const char* bytes;
    std::size_t count = mimeReady(&defuser, &bytes);
    std::size_t lines = 0;
    for (std::size_t i = 0; i < count; ++i) {
        lines += bytes[i] == '\n';
    }
    out->append(bytes, count);
    mimeRelease(&defuser, count);
    return lines;
}

inline void take(const std::string& line, std::string* out) {
    std::string bytes = (line[0] == '.' ? "." : "") + line + "\r\n";
    while (!mimeTakeLine(&defuser, bytes.data(), bytes.size(), false)) {
        passReady(out);
    }
}

// The lines as the client receives them, each given alone, read where it
// stands (inPlace) or taken into the held lines; held gets, per line, how
// many lines were still held after it.
inline std::vector<std::string> relay(const std::vector<std::string>& lines, bool inPlace,
                                      std::vector<std::size_t>* held = nullptr) {
    startMessageDefuser(&defuser);
    std::string out;
    std::size_t given = 0;
    std::size_t passed = 0;
    for (const std::string& line : lines) {
        ++given;
        std::string bytes = line + "\r\n";
        std::size_t taken = 0;
        std::size_t through = 0;
        if (inPlace && line[0] != '.') {
            through = mimePassThrough(&defuser, &bytes[0], bytes.size(), &taken);
            out += bytes.substr(0, through);
            passed += through > 0;
        }
        if (taken == 0) {
            take(line, &out);
        }
        passed += passReady(&out);
        if (held != nullptr) {
            held->push_back(given - passed);
        }
    }
    mimeFinish(&defuser);
    passReady(&out);
    std::vector<std::string> result;
    for (std::size_t at = 0, end; (end = out.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string line = out.substr(at, end - at);
        result.push_back(line[0] == '.' ? line.substr(1) : line);
    }
    return result;
}

// The pieces as the session gives them (a piece without its line end is
// continued by the next; a line's first piece may begin with the server's
// stuffing), through one defuser: all of it as sent on.
inline std::string relayPieces(const std::vector<std::string>& pieces) {
    startMessageDefuser(&defuser);
    std::string out;
    bool continues = false;
    for (const std::string& piece : pieces) {
        while (!mimeTakeLine(&defuser, piece.data(), piece.size(), continues)) {
            passReady(&out);
        }
        continues = piece.back() != '\n';
        passReady(&out);
    }
    mimeFinish(&defuser);
    passReady(&out);
    return out;
}

inline const std::vector<std::string> HTML_QP = {
    "Content-Type: text/html",
    "Content-Transfer-Encoding: quoted-printable",
    "",
};

inline std::vector<std::string> join(std::vector<std::string> head,
                                     const std::vector<std::string>& rest) {
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
}

struct DefuseCase {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
};
