// A plain byte-by-byte statement of how the relay frames lines and relays a
// dialogue, for the fuzz targets to hold the real reader and session against.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "relay/command_table.h"

struct ReferenceLine {
    std::string text;  // CRs dropped, the first size - 1 characters; may hold a NUL
    bool longer;       // the line had more characters
};

// Whole lines only: an LF ends one, CRs are dropped, the first size - 1
// characters kept; an unfinished last line is dropped.
inline std::vector<ReferenceLine> referenceSplit(const std::string& bytes, std::size_t size) {
    std::vector<ReferenceLine> lines;
    ReferenceLine current = {"", false};
    for (char byte : bytes) {
        if (byte == '\n') {
            lines.push_back(current);
            current = {"", false};
        } else if (byte != '\r') {
            if (current.text.size() < size - 1) {
                current.text += byte;
            } else {
                current.longer = true;
            }
        }
    }
    return lines;
}

// What a line reads as: everything up to its first NUL.
inline std::string visibleText(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

// What a client must hear of a whole dialogue, byte for byte: the server's
// bytes as they come for each command let through (its status line, and for
// a multi-line answer everything up to and including the line "." CR LF,
// or as far as the server's bytes go), the refusal for each other command.
// defusable marks the bytes of RETR and TOP bodies, where defusing may write.
struct ExpectedDialogue {
    std::string heard;
    std::vector<bool> defusable;
};

inline ExpectedDialogue expectedDialogue(const std::string& clientWords,
                                         const std::string& serverWords, std::size_t size,
                                         const std::string& refusal) {
    ExpectedDialogue expected;
    std::size_t next = 0;
    // Passes the server's next line on, LF included; false when it was cut off.
    auto passServerLine = [&](bool defusable, std::string* text) {
        std::size_t lf = serverWords.find('\n', next);
        std::size_t end = lf == std::string::npos ? serverWords.size() : lf + 1;
        std::string line = serverWords.substr(next, end - next);
        expected.heard += line;
        expected.defusable.insert(expected.defusable.end(), line.size(), defusable);
        next = end;
        if (text != nullptr) {
            *text = referenceSplit(line, size).empty() ? "" : referenceSplit(line, size)[0].text;
        }
        return lf != std::string::npos;
    };
    if (next == serverWords.size() || !passServerLine(false, nullptr)) {
        return expected;
    }
    for (const ReferenceLine& command : referenceSplit(clientWords, size)) {
        int responseClass =
            command.longer ? CMD_UNKNOWN : classifyCommand(visibleText(command.text).c_str());
        if (responseClass == CMD_UNKNOWN) {
            expected.heard += refusal;
            expected.defusable.insert(expected.defusable.end(), refusal.size(), false);
            continue;
        }
        std::string status;
        if (next == serverWords.size() || !passServerLine(false, &status)) {
            return expected;
        }
        bool multiLine = responseClass == RESP_MULTI_FILTERED || responseClass == RESP_MULTI;
        status = visibleText(status);
        if (!multiLine || status.compare(0, 4, "-ERR") == 0 || status == ".") {
            continue;
        }
        bool filtered = responseClass == RESP_MULTI_FILTERED;
        for (;;) {
            if (serverWords.compare(next, 3, ".\r\n") == 0) {
                passServerLine(false, nullptr);
                break;
            }
            if (next == serverWords.size() || !passServerLine(filtered, nullptr)) {
                return expected;
            }
        }
    }
    return expected;
}
