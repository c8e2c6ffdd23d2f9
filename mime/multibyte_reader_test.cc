#include "mime/multibyte_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The characters passed on: each ASCII one as itself and any other as
// "#", each followed by the offset of the byte it stands at.
void record(std::string* text, const PairedChar* chars, int count) {
    for (int k = 0; k < count; ++k) {
        *text += chars[k].c < 0x80 ? static_cast<char>(chars[k].c) : '#';
        *text += std::to_string(chars[k].ref.at[0]);
    }
}

void take(MultiByteReader* reader, unsigned char c, uint64_t at, std::string* text) {
    PairedChar chars[MULTIBYTE_OUT_SIZE];
    record(text, chars, multiByteTake(reader, c, literalRef(at), chars));
}

std::string readAll(int rules, const std::string& bytes) {
    std::string text;
    MultiByteReader reader;
    multiByteStart(&reader, rules);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        take(&reader, static_cast<unsigned char>(bytes[i]), i, &text);
    }
    PairedChar chars[MULTIBYTE_PENDING_SIZE];
    record(&text, chars, multiByteGiveUp(&reader, chars));
    return text;
}

TEST(MultiByteReader, PairsBytesAsEnginesDecodeThem) {
    const struct {
        int rules;
        const char* bytes;
        const char* passed;
    } CASES[] = {
        // A "\" or a letter after a lead is one character with it.
        {PAIRS_SHIFT_JIS, "\x83\\75rl(", "#07253r4l5(6"},
        {PAIRS_SHIFT_JIS, "a\x81onload", "a0#1n3l4o5a6d7"},
        // An ASCII byte that makes no character with the lead before it
        // (row 9 of JIS X 0208 is empty) is read again as ASCII.
        {PAIRS_SHIFT_JIS, "\x85\\75", "#0\\17253"},
        {PAIRS_SHIFT_JIS, "\x81 x", "#0 1x2"},
        // Half-width katakana and bytes that lead nothing stand alone.
        {PAIRS_SHIFT_JIS, "\xb1\\\xfd\\", "#0\\1#2\\3"},
        // A byte outside ASCII after a lead always pairs with it.
        {PAIRS_SHIFT_JIS, "\x81\xff\\", "#0\\2"},
        {PAIRS_BIG5, "\xa4\\u", "#0u2"},
        // Leads 0x81 to 0x86 pair with no ASCII byte.
        {PAIRS_BIG5, "\x81\\u\x86@", "#0\\1u2#3@4"},
        {PAIRS_BIG5, "\x80\\\xff\\", "#0\\1#2\\3"},
        {PAIRS_GB18030, "\x81@\xfe~\x81\x7f",
         "#0#2#4\x7f"
         "5"},
        // GB18030's four bytes are one character; a digit read for one is
        // read again as ASCII when the character does not complete.
        {PAIRS_GB18030, "\x81\x30\x81\x30x", "#0x4"},
        {PAIRS_GB18030, "\x81\x35<", "#051<2"},
        {PAIRS_GB18030, "\x81\x35\x81<", "#051#2<3"},
        {PAIRS_GB18030, "\x81\x35\x81\\", "#051#2"},
        {PAIRS_GB18030, "\x81\x35\x81\x35\\", "#0\\4"},
        {PAIRS_GB18030, "\x80\\", "#0\\1"},
        // EUC-KR: letters pair with leads below 0xC7 only, no other ASCII byte.
        {PAIRS_EUC_KR, "\x81s\x81\\\xc7s", "#0#2\\3#4s5"},
        {PAIRS_EUC_KR, "\xb0\xa1x", "#0x2"},
        // A character still open is passed on as its bytes read alone.
        {PAIRS_GB18030, "a\x81\x35", "a0#152"},
        {PAIRS_NONE, "\x81\\", "#0\\1"},
    };
    for (const auto& c : CASES) {
        EXPECT_EQ(readAll(c.rules, c.bytes), c.passed) << c.bytes;
    }
}

TEST(MultiByteReader, HoldsFromTheFirstByteOfAnOpenCharacter) {
    MultiByteReader reader;
    std::string text;
    multiByteStart(&reader, PAIRS_GB18030);
    take(&reader, 'a', 10, &text);
    EXPECT_EQ(multiByteHeldFrom(&reader), HELD_NONE);
    take(&reader, 0x81, 11, &text);
    take(&reader, '5', 12, &text);
    EXPECT_EQ(multiByteHeldFrom(&reader), 11u);
    take(&reader, 0x81, 13, &text);
    take(&reader, '5', 14, &text);
    EXPECT_TRUE(multiByteIdle(&reader));
    EXPECT_EQ(text, "a10#11");
}

}  // namespace
