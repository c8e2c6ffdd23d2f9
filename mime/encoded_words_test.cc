#include "mime/encoded_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/decoded_text_test.h"
#include "mime/extension_rule.h"
#include "mime/pattern_scanner.h"

namespace {

std::vector<uint64_t> offsetsOf(const std::string& text) {
    std::vector<uint64_t> at(text.size());
    for (std::size_t i = 0; i < at.size(); ++i) {
        at[i] = i;
    }
    return at;
}

std::string decoded(const std::string& text) {
    std::string out;
    auto collect = [](void* context, unsigned char c, const CharRef&) {
        static_cast<std::string*>(context)->push_back(static_cast<char>(c));
    };
    decodeWords(text.data(), offsetsOf(text).data(), text.size(), CharSink{collect, &out});
    return out;
}

struct WordCase {
    const char* text;
    const char* decoded;
};

// Either encoding letter in either case; blanks dropped only between two
// words; anything that is no well-formed word, with base64 that is not
// canonical among them, passes as it is written.
const WordCase WORD_CASES[] = {
    {"=?utf-8?Q?setup=2Eexe?=", "setup.exe"},
    {"=?UTF-8?q?a_b=3f?=", "a b?"},
    {"=?utf-8?B?c2V0dXAuZXhl?=", "setup.exe"},
    {"=?utf-8?b?YQ==?=", "a"},
    {"a =?x?Q?b?= c", "a b c"},
    {" \t=?x?Q?a?=", " \ta"},
    {"=?x?Q?a?= \t =?x?Q?b?=", "ab"},
    {"=?x?Q?a?==?x?Q?b?=", "ab"},
    {"=?x?Q?a?= - =?x?Q?b?=", "a - b"},
    {"=?x y?Q?a?= =?x?Q?b?=", "=?x y?Q?a?= b"},
    {"=?utf 8?Q?a.exe?=", "=?utf 8?Q?a.exe?="},
    {"=??Q?a.exe?=", "=??Q?a.exe?="},
    {"=?x?X?a.exe?=", "=?x?X?a.exe?="},
    {"=?x?Q?a. exe?=", "=?x?Q?a. exe?="},
    {"=?x?Q?a.exe", "=?x?Q?a.exe"},
    {"=?x?Q?a.exe?", "=?x?Q?a.exe?"},
    {"=?x?B?YQ?=", "=?x?B?YQ?="},
    {"=?x?B?YR==?=", "=?x?B?YR==?="},
    {"=?x?B?Y*Q=?=", "=?x?B?Y*Q=?="},
    {"=?x?B?YQ==YQ==?=", "=?x?B?YQ==YQ==?="},
};

TEST(EncodedWordsTest, DecodesOnlyWellFormedWords) {
    for (const WordCase& c : WORD_CASES) {
        EXPECT_EQ(decoded(c.text), c.decoded) << c.text;
    }
}

PatternScanner names;

void scanName(void*, unsigned char c, const CharRef& ref) {
    scanTake(&names, &heldText, c, ref);
}

// Each decoded character says where it is written, so that a name found in
// the decoded text is defused in the word, and beside it.
TEST(EncodedWordsTest, ANameDecodedIsDefusedWhereItIsWritten) {
    const WordCase cases[] = {
        {"=?utf-8?Q?setup=2Eexe?=", "=?utf-8?Q?setup=5Fexe?="},
        {"=?utf-8?Q?setup.exe?=", "=?utf-8?Q?setup_exe?="},
        {"=?utf-8?B?c2V0dXAuZXhl?=", "=?utf-8?B?c2V0dXBfZXhl?="},
        {"=?x?Q?setup?= =?x?Q?=2Eexe?=", "=?x?Q?setup?= =?x?Q?=5Fexe?="},
        {"=?x?Q?a?= b.exe", "=?x?Q?a?= b_exe"},
    };
    for (const WordCase& c : cases) {
        std::string text = c.text;
        holdText(text);
        scanStart(&names, &EXTENSION_SET);
        decodeWords(text.data(), offsetsOf(text).data(), text.size(), CharSink{scanName, nullptr});
        EXPECT_EQ(heldString(), c.decoded) << c.text;
    }
}

TEST(EncodedWordsTest, FindsAWordsEndAndItsCharsetLabel) {
    const struct {
        const char* text;
        std::size_t start;
        std::size_t end;  // 0: no word
        std::size_t charsetTo;
    } cases[] = {
        {"=?utf-8?Q?a?=", 0, 13, 7},
        {"x =?gbk*zh?b?YQ==?= y", 2, 19, 10},
        {"=?utf 8?Q?a?=", 0, 0, 0},
        {"=?x?B?YQ?=", 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::size_t charsetTo = 0;
        std::string text = c.text;
        EXPECT_EQ(encodedWordAt(text.data(), c.start, text.size(), &charsetTo), c.end) << c.text;
        if (c.end != 0) {
            EXPECT_EQ(charsetTo, c.charsetTo) << c.text;
        }
    }
}

// A parser that folds a value's letter case decodes other bytes from a
// base64 word: a word that then decodes to a name, or to more than can be
// checked, hides one.
TEST(EncodedWordsTest, AWordHidesANameWhenItsLettersAreFolded) {
    const struct {
        std::string text;
        bool hides;
    } cases[] = {
        {"=?x?B?ei5jB20=?=", true},       // lower: "z.com"
        {"=?x?B?YS5FWeU=?=", true},       // upper: "a.EXE"
        {"=?x?B?c2V0dXAudHh0?=", false},  // "setup.txt" either way
        {"=?x?Q?ei5jB20=?=", false},      // no base64
        {"=?x?B?ei5jB20?=", false},       // no word
        {"=?x?B?" + std::string(4 * 341, 'Q') + "?=", false},
        {"=?x?B?" + std::string(4 * 342, 'Q') + "?=", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(foldedWordHidesName(c.text.data(), 0, c.text.size()), c.hides)
            << c.text.substr(0, 24);
    }
}

}  // namespace
