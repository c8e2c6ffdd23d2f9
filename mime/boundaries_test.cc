#include "mime/boundaries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct LineCase {
    const char* line;
    bool delimiter;
    bool closing;
    bool holds;  // some parser might take it for a delimiter
};

// Only "--", the boundary in its own letters, "--" for the last, and blanks
// are a delimiter; the boundary in other letter case or with more after it
// is one to some parser.
const LineCase LINE_CASES[] = {
    {"--b0=", true, false, true},     {"--b0=--", true, true, true},
    {"--b0= \t", true, false, true},  {"--b0=-- ", true, true, true},
    {"--B0=", false, false, true},    {"--b0=x", false, false, true},
    {"--b0=--x", false, false, true}, {"--b0=\r", false, false, true},
    {"--b0=-", false, false, true},   {"--b0", false, false, false},
    {"--c0=", false, false, false},   {"--", false, false, false},
};

TEST(BoundariesTest, TellsDelimitersFromLinesThatResembleThem) {
    OpenMultipart multipart = {};
    std::strcpy(multipart.boundaries[0], "b0=");
    multipart.lengths[0] = 3;
    multipart.count = 1;
    for (const LineCase& c : LINE_CASES) {
        std::string line = c.line;
        bool closing = false;
        EXPECT_EQ(isDelimiterLine(multipart, line.data(), line.size(), &closing), c.delimiter)
            << c.line;
        if (c.delimiter) {
            EXPECT_EQ(closing, c.closing) << c.line;
        }
        EXPECT_EQ(holdsAnyBoundary(multipart, line.data(), line.size()), c.holds) << c.line;
    }
}

TEST(BoundariesTest, AMultipartWithNoBoundaryHasNoDelimiter) {
    OpenMultipart multipart = {};
    bool closing = false;
    EXPECT_FALSE(isDelimiterLine(multipart, "--", 2, &closing));
    EXPECT_FALSE(holdsAnyBoundary(multipart, "--", 2));
}

}  // namespace
