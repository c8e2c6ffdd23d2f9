/*
 * Decodes and encodes base64 the way mail clients read it, and collects a streamed body's
 * characters into groups. base64Take feeds one character at a time into a Base64Reader, skipping
 * characters outside the alphabet and letting "=" close a group of two or three. completeGroup
 * decodes a finished group and records its characters' stream offsets in a CharRef. base64End
 * flushes a group left at the end of the text, while base64GiveUp overwrites a pending group's
 * held characters instead.
 */
#include "mime/base64.h"

// Indexed by the byte itself; -1 marks every byte outside the alphabet, which callers test as "<
// 0".
const signed char BASE64_VALUES[256] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 62, -1, -1, -1, 63,
    52, 53, 54, 55, 56, 57, 58, 59, 60, 61, -1, -1, -1, -1, -1, -1, -1, 0,  1,  2,  3,  4,  5,  6,
    7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, -1, -1, -1, -1, -1,
    -1, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
    49, 50, 51, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};

namespace {

// Stores each byte's value already shifted to its place in the group's 24 bits, so ORing four
// lookups gives the whole group; for example, value 1 becomes 1 << 18 at place 0 and stays 1 at
// place 3.
constexpr Base64PlacedValues placedValues() {
    Base64PlacedValues placed = {};
    for (int c = 0; c < 256; ++c) {
        for (int place = 0; place < 4; ++place) {
            // Every byte starts flagged as outside the alphabet, so any such byte in a group sets
            // bit 24 of the OR.
            placed.at[place][c] = BASE64_NOT_ALPHABET;
        }
    }
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint32_t value = 0; value < 64; ++value) {
        unsigned char c = static_cast<unsigned char>(alphabet[value]);
        for (int place = 0; place < 4; ++place) {
            placed.at[place][c] = value << (18 - 6 * place);
        }
    }
    return placed;
}

const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Written over the characters of a group given up: in neither this alphabet
// nor the URL-safe one, and no padding, so every decoder that reads on skips
// it; and no ".", which at a line's start would read as the server's stuffing.
const char BASE64_SKIPPED = '*';

// Completes the group with its quadPos characters (2 to 4).
int completeGroup(Base64Reader* reader, unsigned char out[3], CharRef* group) {
    // Returns count - 1 bytes: three characters carry 18 bits, which is enough for two whole
    // bytes.
    int count = reader->quadPos;
    decodeBase64Group(reader->chars, count, out);
    group->source = SOURCE_BASE64;
    group->count = static_cast<uint8_t>(count);
    group->byteIndex = 0;
    for (int i = 0; i < 4; ++i) {
        // Unused slots are zeroed so the CharRef holds no offsets left from an earlier group.
        group->at[i] = i < count ? reader->at[i] : 0;
    }
    // Clearing both counters makes the next alphabet character start a new group.
    reader->quadPos = 0;
    reader->pads = 0;
    return count - 1;
}

}  // namespace

const Base64PlacedValues BASE64_PLACED = placedValues();

bool isCanonicalBase64(const char* text, std::size_t length) {
    if (length % 4 != 0) {
        return false;
    }
    std::size_t pads = 0;
    // At most two "=" count as padding; a third one stays in the body, where the alphabet check
    // rejects it.
    while (pads < 2 && pads < length && text[length - 1 - pads] == '=') {
        ++pads;
    }
    for (std::size_t i = 0; i < length - pads; ++i) {
        if (base64Value(static_cast<unsigned char>(text[i])) < 0) {
            return false;
        }
    }
    if (pads == 0) {
        return true;
    }
    // One pad leaves two bits of the last character over, two pads four.
    int leftOver = pads == 1 ? 0x3 : 0xF;
    std::size_t last = length - pads - 1;
    return last % 4 != 0 && (base64Value(static_cast<unsigned char>(text[last])) & leftOver) == 0;
}

void encodeBase64Group(const unsigned char bytes[3], int count, char out[4]) {
    uint32_t bits = static_cast<uint32_t>(bytes[0]) << 16;
    if (count > 2) {
        bits |= static_cast<uint32_t>(bytes[1]) << 8;
    }
    if (count > 3) {
        bits |= bytes[2];
    }
    // Only count characters are written, and the bits past the count - 1 bytes are zero, which is
    // what canonical padding needs.
    for (int i = 0; i < count; ++i) {
        out[i] = ALPHABET[(bits >> (18 - 6 * i)) & 63];
    }
}

void decodeBase64Group(const char chars[4], int count, unsigned char bytes[3]) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        // Missing and invalid characters count as zero, so all three bytes are always written,
        // though callers use only count - 1 of them.
        int value = i < count ? base64Value(static_cast<unsigned char>(chars[i])) : 0;
        bits = (bits << 6) | static_cast<uint32_t>(value < 0 ? 0 : value);
    }
    bytes[0] = static_cast<unsigned char>(bits >> 16);
    bytes[1] = static_cast<unsigned char>(bits >> 8);
    bytes[2] = static_cast<unsigned char>(bits);
}

void base64Start(Base64Reader* reader) {
    reader->quadPos = 0;
    reader->pads = 0;
}

int base64Take(Base64Reader* reader, unsigned char c, uint64_t at, unsigned char out[3],
               CharRef* group) {
    if (c == '=') {
        // Padding completes a group of two or three characters once it is
        // long enough; a lone "=" elsewhere is skipped, as clients do.
        if (reader->quadPos >= 2 && reader->quadPos + ++reader->pads >= 4) {
            return completeGroup(reader, out, group);
        }
        return 0;
    }
    if (base64Value(c) < 0) {
        return 0;
    }
    reader->at[reader->quadPos] = at;
    reader->chars[reader->quadPos] = static_cast<char>(c);
    if (++reader->quadPos == 4) {
        return completeGroup(reader, out, group);
    }
    return 0;
}

int base64End(Base64Reader* reader, unsigned char out[3], CharRef* group) {
    // One character holds only six bits, less than a byte, so it is dropped.
    if (reader->quadPos < 2) {
        base64Start(reader);
        return 0;
    }
    return completeGroup(reader, out, group);
}

void base64GiveUp(Base64Reader* reader, HeldBytes* held) {
    for (int k = 0; k < reader->quadPos; ++k) {
        // Where heldByte returns null, nothing is written for that offset.
        char* c = heldByte(held, reader->at[k]);
        if (c != nullptr) {
            *c = BASE64_SKIPPED;
        }
    }
    base64Start(reader);
}
