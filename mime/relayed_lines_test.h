// Test helpers: lines relayed through one MessageDefuser, as the session
// gives them, and what the client then receives.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mime/base64.h"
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

// A line that does not fit beside the held bytes makes them all ready: once
// they are passed on, it fits, or the reading would stall the session.
inline void take(const std::string& line, std::string* out) {
    std::string bytes = (line[0] == '.' ? "." : "") + line + "\r\n";
    if (!mimeTakeLine(&defuser, bytes.data(), bytes.size(), false)) {
        passReady(out);
        bool fits = mimeTakeLine(&defuser, bytes.data(), bytes.size(), false);
        EXPECT_TRUE(fits) << "a line that fits beside nothing held";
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

// The lines, each taken alone after the held ones: what the client receives.
inline std::string relayEachAlone(const std::vector<std::string>& lines) {
    startMessageDefuser(&defuser);
    std::string out;
    for (const std::string& line : lines) {
        take(line, &out);
        passReady(&out);
    }
    mimeFinish(&defuser);
    passReady(&out);
    return out;
}

// The lines as the session relays a block of whole lines, blocks of random
// size (or, without random, as many lines as there are): read where they
// stand, several at once, until one must wait, which is taken alone.
inline std::string relayInBlocks(const std::vector<std::string>& lines, std::mt19937* random) {
    startMessageDefuser(&defuser);
    std::string out;
    for (std::size_t next = 0; next < lines.size();) {
        // A line that begins with "." is given alone, stuffed, as the session gives it.
        if (lines[next][0] == '.') {
            take(lines[next++], &out);
            passReady(&out);
            continue;
        }
        std::string block;
        for (std::size_t count = random != nullptr ? 1 + (*random)() % 40 : lines.size();
             next < lines.size() && lines[next][0] != '.' && count-- > 0; ++next) {
            block += lines[next] + "\r\n";
        }
        for (std::size_t at = 0; at < block.size();) {
            std::size_t taken;
            std::size_t through = mimePassThrough(&defuser, &block[at], block.size() - at, &taken);
            out += block.substr(at, through);
            at += taken;
            if (taken == through && at < block.size()) {
                std::size_t end = block.find('\n', at) + 1;
                while (!mimeTakeLine(&defuser, &block[at], end - at, false)) {
                    passReady(&out);
                }
                at = end;
            }
            passReady(&out);
        }
    }
    mimeFinish(&defuser);
    passReady(&out);
    return out;
}

// Text in base64 as RFC 4648 writes it.
inline std::string base64Of(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        unsigned char bytes[3] = {0, 0, 0};
        std::size_t count = std::min<std::size_t>(3, text.size() - i);
        text.copy(reinterpret_cast<char*>(bytes), count, i);
        char chars[4];
        encodeBase64Group(bytes, static_cast<int>(count) + 1, chars);
        out.append(chars, count + 1);
        out.append(3 - count, '=');
    }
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
