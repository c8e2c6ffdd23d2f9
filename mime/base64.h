// Base64 as mail clients decode it: characters outside the alphabet are
// skipped, and padding ends a group early.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mime/char_ref.h"
#include "mime/held_bytes.h"
#include "mime/stage.h"

// Each byte's value as a base64 alphabet character, or -1.
extern const signed char BASE64_VALUES[256];

// The value of a base64 alphabet character, or -1.
inline int base64Value(unsigned char c) {
    return BASE64_VALUES[c];
}

// A group's bits with this one set hold a character outside the alphabet.
const uint32_t BASE64_NOT_ALPHABET = 1u << 24;

// Each byte's value as a base64 alphabet character at each place of a
// group, where the group's 24 bits hold it; BASE64_NOT_ALPHABET for others.
struct Base64PlacedValues {
    uint32_t at[4][256];
};
extern const Base64PlacedValues BASE64_PLACED;

// The 24 bits that four characters decode to, with BASE64_NOT_ALPHABET set
// where one of them is outside the alphabet: a table read per character.
inline uint32_t base64GroupBits(const unsigned char chars[4]) {
    return BASE64_PLACED.at[0][chars[0]] | BASE64_PLACED.at[1][chars[1]] |
           BASE64_PLACED.at[2][chars[2]] | BASE64_PLACED.at[3][chars[3]];
}

// Encodes bytes (as many as count - 1 for a group of count characters, 2 to
// 4) into count alphabet characters.
void encodeBase64Group(const unsigned char bytes[3], int count, char out[4]);

// Decodes count alphabet characters (2 to 4) into count - 1 bytes.
void decodeBase64Group(const char chars[4], int count, unsigned char bytes[3]);

// True when text is base64 as RFC 4648 writes it canonically: whole groups
// of alphabet characters, "=" only to pad the last, and the bits that padding
// leaves over zero. Any other text decodes differently from one decoder to
// the next.
bool isCanonicalBase64(const char* text, std::size_t length);

// Collects the characters of one group and where they stand.
struct Base64Reader {
    uint64_t at[4];
    char chars[4];
    int quadPos;  // alphabet characters collected
    int pads;     // "=" seen since the group began
};

// Forgets any group begun.
void base64Start(Base64Reader* reader);

// Takes one character at stream offset at. When it completes a group,
// returns the decoded byte count (1 to 3), with the bytes in out and the
// group's place in group (byteIndex 0); else returns 0.
int base64Take(Base64Reader* reader, unsigned char c, uint64_t at, unsigned char out[3],
               CharRef* group);

// Ends the text: a group of two or three characters left over decodes as
// if padded, as clients decode it; returns its byte count like base64Take.
int base64End(Base64Reader* reader, unsigned char out[3], CharRef* group);

// The stream offset of the first character of a group begun, or HELD_NONE.
inline uint64_t base64HeldFrom(const Base64Reader* reader) {
    return reader->quadPos > 0 ? reader->at[0] : HELD_NONE;
}

// A group begun can wait no longer: its characters are overwritten with one
// that every decoder skips, so that clients, like the relay from here on,
// begin a group with the next alphabet character.
void base64GiveUp(Base64Reader* reader, HeldBytes* held);
