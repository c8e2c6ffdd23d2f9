// Test helpers: decoded text as a stage takes it, one character at a time
// with where it is encoded in the relayed bytes, and those bytes as they go
// on once the stage has written into them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mime/base64.h"
#include "mime/char_ref.h"
#include "mime/char_references.h"
#include "mime/held_bytes.h"
#include "mime/hex_escapes.h"
#include "mime/stage.h"

// Session-sized: kept off the stack.
inline HeldBytes heldText;

// Holds relayed from stream offset 0, and nothing else.
inline void holdText(const std::string& relayed) {
    startHeldBytes(&heldText);
    ASSERT_TRUE(holdLine(&heldText, relayed.data(), relayed.size()));
}

// The held bytes as they stand.
inline std::string heldString() {
    return std::string(heldText.bytes, heldText.used);
}

// The characters of relayed, each byte one, at offsets from 0.
inline std::vector<DecodedChar> literalChars(const std::string& relayed) {
    std::vector<DecodedChar> chars;
    for (std::size_t i = 0; i < relayed.size(); ++i) {
        chars.push_back({static_cast<unsigned char>(relayed[i]), literalRef(i)});
    }
    return chars;
}

// The characters of relayed with its "%XX" escapes decoded.
inline std::vector<DecodedChar> percentChars(const std::string& relayed) {
    std::vector<uint64_t> at(relayed.size());
    for (std::size_t i = 0; i < at.size(); ++i) {
        at[i] = i;
    }
    std::vector<DecodedChar> chars;
    auto collect = [](void* context, unsigned char c, const CharRef& ref) {
        static_cast<std::vector<DecodedChar>*>(context)->push_back({c, ref});
    };
    decodeHexEscapes(relayed.data(), at.data(), 0, relayed.size(), '%', false,
                     CharSink{collect, &chars});
    return chars;
}

// The characters of relayed read as base64, its groups decoded.
inline std::vector<DecodedChar> base64Chars(const std::string& relayed) {
    std::vector<DecodedChar> chars;
    Base64Reader reader;
    base64Start(&reader);
    unsigned char bytes[3];
    CharRef group;
    for (std::size_t i = 0; i <= relayed.size(); ++i) {
        int count = i < relayed.size() ? base64Take(&reader, static_cast<unsigned char>(relayed[i]),
                                                    i, bytes, &group)
                                       : base64End(&reader, bytes, &group);
        for (int k = 0; k < count; ++k) {
            group.byteIndex = static_cast<uint8_t>(k);
            chars.push_back({bytes[k], group});
        }
    }
    return chars;
}

// Holds relayed and gives its characters to take; before character cut, it
// passes on what heldFrom no longer pins, as a reading does once it has
// read past it. Returns all that went on, the rest passed at the end.
template <typename Take, typename HeldFrom>
std::string passOnCut(const std::string& relayed, const std::vector<DecodedChar>& chars,
                      std::size_t cut, Take take, HeldFrom heldFrom) {
    holdText(relayed);
    std::string out;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (i == cut) {
            uint64_t readTo = std::min(heldFrom(), chars[i].ref.at[0]);
            std::size_t ready = heldBefore(&heldText, readTo);
            out.append(heldText.bytes, ready);
            releaseHeld(&heldText, ready);
        }
        take(chars[i].c, chars[i].ref);
    }
    return out + heldString();
}
