#include "mime/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Everything the reader decodes from text, padding-free leftovers included.
std::string decodeAll(const std::string& text) {
    Base64Reader reader;
    base64Start(&reader);
    std::string decoded;
    unsigned char bytes[3];
    CharRef group;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        int count = i < text.size()
                        ? base64Take(&reader, static_cast<unsigned char>(text[i]), i, bytes, &group)
                        : base64End(&reader, bytes, &group);
        decoded.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    }
    return decoded;
}

struct DecodeCase {
    const char* text;
    const char* decoded;
};

// As mail clients decode: characters outside the alphabet skipped, padding
// ending a group early, a group left without padding decoded all the same.
const DecodeCase DECODE_CASES[] = {
    {"PGltZz4=", "<img>"},
    {"PGlt\r\nZz4=", "<img>"},
    {"PG!ltZ.w", "<img"},
    {"P G l t Z w = =", "<img"},
    {"PGltZw", "<img"},
    {"PGltZ", "<im"},
    {"PGltZw=x=", "<img\x0c"},
    {"PA==PGk=", "<<i"},
    {"=PA==", "<"},
    {"", ""},
};

TEST(Base64Reader, DecodesAsMailClientsDo) {
    for (const DecodeCase& c : DECODE_CASES) {
        EXPECT_EQ(decodeAll(c.text), c.decoded) << c.text;
    }
}

TEST(Base64Reader, GivesEachGroupTheOffsetsOfItsCharacters) {
    Base64Reader reader;
    base64Start(&reader);
    unsigned char bytes[3];
    CharRef group;
    const std::string text = "PG!l\ntZw==";
    int count = 0;
    for (std::size_t i = 0; i < text.size() && count == 0; ++i) {
        count = base64Take(&reader, static_cast<unsigned char>(text[i]), 100 + i, bytes, &group);
    }
    ASSERT_EQ(count, 3);
    EXPECT_EQ(group.count, 4);
    EXPECT_EQ(group.at[0], 100u);
    EXPECT_EQ(group.at[1], 101u);
    EXPECT_EQ(group.at[2], 103u);
    EXPECT_EQ(group.at[3], 105u);
}

struct CanonicalCase {
    const char* text;
    bool canonical;
};

const CanonicalCase CANONICAL_CASES[] = {
    {"", true},           {"LmV4ZQ==", true},      {"LmV4ZS4=", true},
    {"LmV4ZS5q", true},   {"LmV4ZR==", false},  // four bits left over that are not zero
    {"LmV4ZS5=", false},                        // two bits left over that are not zero
    {"LmV4ZQ", false},                          // no padding
    {"LmV4 ZQ==", false}, {"LmV4ZQ=", false},      {"LmV=ZQ==", false},
    {"LmV4Z===", false},  {"LmV4ZQ==LmV4", false},
};

TEST(Base64Text, IsCanonicalOnlyAsRfc4648WritesIt) {
    for (const CanonicalCase& c : CANONICAL_CASES) {
        EXPECT_EQ(isCanonicalBase64(c.text, std::strlen(c.text)), c.canonical) << c.text;
    }
}

TEST(Base64Group, EncodesBackWhatItDecodesForEveryLength) {
    const char* const groups[] = {"PGlt", "Zz4", "Zw", "////", "AAAA"};
    for (const char* text : groups) {
        int count = static_cast<int>(std::string(text).size());
        unsigned char bytes[3];
        decodeBase64Group(text, count, bytes);
        char again[4];
        encodeBase64Group(bytes, count, again);
        EXPECT_EQ(std::string(again, static_cast<std::size_t>(count)), text);
    }
}

// The table read for a whole group agrees with each character's own value,
// for every byte at every place of the group.
TEST(Base64Group, BitsOfAGroupAreItsCharactersValues) {
    for (int place = 0; place < 4; ++place) {
        for (int c = 0; c < 256; ++c) {
            unsigned char chars[4] = {'B', 'B', 'B', 'B'};
            chars[place] = static_cast<unsigned char>(c);
            uint32_t bits = base64GroupBits(chars);
            int value = base64Value(static_cast<unsigned char>(c));
            if (value < 0) {
                EXPECT_NE(bits & BASE64_NOT_ALPHABET, 0u) << c;
                continue;
            }
            uint32_t others = 0x041041 & ~(0x3Fu << (18 - 6 * place));
            EXPECT_EQ(bits, others | static_cast<uint32_t>(value) << (18 - 6 * place)) << c;
        }
    }
}

}  // namespace
