#include "mime/base64_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mime/base64.h"
#include "mime/relayed_lines_test.h"

namespace {

struct GroupsCase {
    const char* text;
    std::size_t groups;
    const char* decoded;
};

// Only whole groups of alphabet characters decode at once; a group with
// padding or any other character is left to the reader, a character at a time.
const GroupsCase GROUPS_CASES[] = {
    {"PGlt", 1, "<im"},  {"PGltZz4=", 1, "<im"}, {"PGltZz4+", 2, "<img>\x3e"},
    {"PGl*tZz4", 0, ""}, {"PGltZz", 1, "<im"},   {"", 0, ""},
};

TEST(Base64LinesTest, DecodesTheWholeGroupsAtTheFront) {
    for (const GroupsCase& c : GROUPS_CASES) {
        std::string text = c.text;
        unsigned char out[BASE64_RUN_ROOM];
        std::size_t groups = decodeWholeGroups(text.data(), text.size(), out);
        EXPECT_EQ(groups, c.groups) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), 3 * groups),
                  std::string(c.decoded))
            << c.text;
    }
}

TEST(Base64LinesTest, DecodesAtMostARunOfGroups) {
    std::string text(4 * (BASE64_RUN_GROUPS + 3), 'A');
    unsigned char out[BASE64_RUN_ROOM];
    EXPECT_EQ(decodeWholeGroups(text.data(), text.size(), out), BASE64_RUN_GROUPS);
}

// Whole groups are decoded two at a time: on random text, with a character
// outside the alphabet now and then, they decode as group by group.
TEST(Base64LinesTest, PairsOfGroupsDecodeAsOneGroupAtATime) {
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char others[] = "=*. \r-_\x80";
    std::mt19937 random(31);
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % (4 * BASE64_RUN_GROUPS + 40), 'A');
        for (char& c : text) {
            c = random() % 97 == 0 ? others[random() % (sizeof others - 1)]
                                   : alphabet[random() % (sizeof alphabet - 1)];
        }
        std::string expected;
        std::size_t groups = 0;
        for (; groups < BASE64_RUN_GROUPS && 4 * groups + 4 <= text.size(); ++groups) {
            const char* chars = text.data() + 4 * groups;
            if (base64Value(static_cast<unsigned char>(chars[0])) < 0 ||
                base64Value(static_cast<unsigned char>(chars[1])) < 0 ||
                base64Value(static_cast<unsigned char>(chars[2])) < 0 ||
                base64Value(static_cast<unsigned char>(chars[3])) < 0) {
                break;
            }
            unsigned char bytes[3];
            decodeBase64Group(chars, 4, bytes);
            expected.append(reinterpret_cast<const char*>(bytes), 3);
        }
        unsigned char out[BASE64_RUN_ROOM];
        ASSERT_EQ(decodeWholeGroups(text.data(), text.size(), out), groups) << text;
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(out), 3 * groups), expected) << text;
    }
}

const std::vector<std::string> HTML_BASE64 = {
    "Content-Type: text/html",
    "Content-Transfer-Encoding: base64",
    "",
};

// "x<img src=a><script>x", as one line.
const char TAGS[] = "eDxpbWcgc3JjPWE+PHNjcmlwdD54";

// A client decodes groups across line ends and skips what is no alphabet
// character: wherever the text is cut into lines, and wherever a stray
// character stands, the same characters are defused as in one line.
TEST(Base64LinesTest, GroupsAcrossLinesAreDefusedAsInOneLine) {
    std::vector<std::string> whole = relay(join(HTML_BASE64, {TAGS}), false);
    ASSERT_EQ(whole.size(), 4u);
    ASSERT_NE(whole[3], TAGS);
    std::string text = TAGS;
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
        for (const char* stray : {"", "*", " "}) {
            std::vector<std::string> lines = {text.substr(0, cut), stray + text.substr(cut)};
            std::vector<std::string> after = relay(join(HTML_BASE64, lines), false);
            ASSERT_EQ(after.size(), 5u);
            std::string joined = after[3] + after[4].substr(std::string(stray).size());
            EXPECT_EQ(joined, whole[3]) << "cut at " << cut << " before \"" << stray << "\"";
            EXPECT_EQ(after[4].substr(0, std::string(stray).size()), stray);
        }
    }
}

// Base64 HTML cut into lines mostly alike, as mail is written, now and then
// one shorter, longer or with a stray character, in a part of a multipart
// or alone: read several lines at once where they stand, it is defused and
// held exactly as a line at a time.
TEST(Base64LinesTest, LinesAlikeReadAtOnceAsOneAtATime) {
    const char* const pieces[] = {
        "<img src=a.gif>",
        "<p>",
        "text ",
        "\n",
        "<script>x</script>",
        "<svg/onload=a()>",
        "<a href=x.js>",
        "<style>a{background:url(x)}</style>",
        "<div style=\"color:red\">",
        "Content-Type: application/x; name=a.exe\n",
        "begin 644 a.exe\n",
        "&lt;",
        "\xc3\xa9",
        "<iframe",
        " src=x>",
        "<!--",
        "-->",
        "<i",
        "mg ",
        "<<",
        "\"",
    };
    const std::vector<std::string> partHeader = {"Content-Type: text/html",
                                                 "Content-Transfer-Encoding: base64", ""};
    std::mt19937 random(41);
    for (int n = 0; n < 1500; ++n) {
        bool multipart = random() % 3 == 0;
        std::vector<std::string> lines;
        if (multipart) {
            lines = {"Content-Type: multipart/mixed; boundary=b", "", "--b"};
        }
        for (int part = 0; part < (multipart ? 2 : 1); ++part) {
            lines.insert(lines.end(), partHeader.begin(), partHeader.end());
            std::string html;
            for (std::size_t count = random() % 200; count-- > 0;) {
                html += pieces[random() % (sizeof pieces / sizeof pieces[0])];
            }
            std::string text = base64Of(html);
            std::size_t width = random() % 5 == 0 ? 1 + random() % 90 : 4 * (1 + random() % 40);
            for (std::size_t at = 0; at < text.size();) {
                std::size_t length = random() % 20 == 0 ? 1 + random() % (2 * width) : width;
                std::string line = text.substr(at, length);
                at += length;
                if (random() % 25 == 0) {
                    line.insert(random() % (line.size() + 1), 1, "* -"[random() % 3]);
                }
                lines.push_back(line);
            }
            if (multipart) {
                lines.push_back(part == 0 ? "--b" : "--b--");
            }
        }
        uint32_t seed = static_cast<uint32_t>(random());
        std::mt19937 blocks(seed);
        ASSERT_EQ(relayInBlocks(lines, &blocks), relayEachAlone(lines)) << "message " << n;
    }
}

// A group begun waits for its last characters while its first are held; where
// they can wait no longer, the group is broken so that clients begin their
// next group where the relay does, and never decode the one it lost.
TEST(Base64LinesTest, AGroupThatWaitsTooLongIsBroken) {
    std::vector<std::string> lines = join(HTML_BASE64, {"x", "PG"});
    std::string junk(76, '*');
    std::size_t junkLines = MIME_HOLD_SIZE / junk.size() + 1;
    lines.insert(lines.end(), junkLines, junk);
    lines.push_back("ltZz4=");
    std::vector<std::string> after = relay(lines, false);
    ASSERT_EQ(after.size(), lines.size());
    EXPECT_EQ(after[4], "**");
    EXPECT_EQ(after.back(), "ltZz4=");
}

}  // namespace
