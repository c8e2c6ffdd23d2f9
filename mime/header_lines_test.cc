#include "mime/header_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HeaderLines, AFieldIsANameOfPrintableAsciiRightBeforeItsColon) {
    const struct {
        const char* line;
        bool field;
    } CASES[] = {
        {"Content-Type: text/html", true},
        {"X-A:", true},
        {"Content-Type : text/html", false},
        {"Content-Type", false},
        {": no name", false},
        {" folded: text", false},
        {"X-\xe9t\xe9: 1", false},
        {"From alice@example.net Sun Dec 13", false},
        {"", false},
    };
    for (const auto& c : CASES) {
        std::string line = c.line;
        EXPECT_EQ(isStrictFieldStart(line.data(), line.size(), true), c.field) << c.line;
    }
    EXPECT_TRUE(isStrictFieldStart("Content-Type", 12, false));
    EXPECT_FALSE(isStrictFieldStart("Content Type", 12, false));
}

TEST(HeaderLines, ALineThatIsNoFieldBecomesAnUnknownFieldOfTheSameSize) {
    const struct {
        const char* line;
        const char* unknown;
    } CASES[] = {
        {"Content-Type : text/html", "Xontent-Type-: text/html"},
        {"Content-Transfer-Encoding", "Xontent-Transfer-Encodin:"},
        {"no colon here", "Xo-colon-her:"},
        {"  ", "X:"},
        {"X-\xe9t\xe9: 1", "X--t-: 1"},
        {": value", "X-valu:"},
    };
    for (const auto& c : CASES) {
        std::string line = c.line;
        ASSERT_TRUE(makeUnknownField(&line[0], line.size())) << c.line;
        EXPECT_EQ(line, c.unknown);
        EXPECT_TRUE(isStrictFieldStart(line.data(), line.size(), true)) << line;
    }
    std::string one = "x";
    EXPECT_FALSE(makeUnknownField(&one[0], one.size()));
}

TEST(HeaderLines, BareCarriageReturnsAndNulsAreBroken) {
    const char BYTES[] = "Subject: a\rContent-Type: text/html\0x";
    std::string line(BYTES, sizeof BYTES - 1);
    EXPECT_TRUE(breakLineBreaks(&line[0], line.size()));
    EXPECT_EQ(line, "Subject: a_Content-Type: text/html_x");
    EXPECT_FALSE(breakLineBreaks(&line[0], line.size()));
}

}  // namespace
