#include "relay/line_reader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "relay/read_until_closed_test_util.h"

namespace {

// A connected pair: the reader reads one end, the test writes the other.
struct SocketPair {
    int reading;
    int writing;
    NetConnection connection;  // the reading end, as the reader sees it
    SocketPair() {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        reading = ends[0];
        writing = ends[1];
        connection = {reading, nullptr};
    }
    ~SocketPair() {
        close(reading);
        if (writing >= 0) {
            close(writing);
        }
    }
    void write(const std::string& bytes) {
        ASSERT_EQ(::write(writing, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void closeWriting() {
        close(writing);
        writing = -1;
    }
};

struct Line {
    std::string text;
    bool longer;
    bool operator==(const Line& other) const {
        return text == other.text && longer == other.longer;
    }
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << '"' << line.text << '"' << (line.longer ? " (longer)" : "");
}

// Every line recvLine returns for bytes that are followed by the peer closing.
std::vector<Line> readAll(const std::string& bytes, std::size_t size) {
    SocketPair pair;
    pair.write(bytes);
    pair.closeWriting();
    static LineReader reader;
    startLineReader(&reader, &pair.connection);
    std::vector<Line> lines;
    std::vector<char> buffer(size);
    bool longer;
    while (recvLine(&reader, buffer.data(), size, &longer) != nullptr) {
        lines.push_back({std::string(buffer.data()), longer});
    }
    return lines;
}

struct FramingCase {
    const char* name;
    std::string bytes;
    std::size_t size;
    std::vector<Line> lines;
};

const FramingCase FRAMING_CASES[] = {
    {"CR before CR LF", "abc\r\r\n", 2048, {{"abc", false}}},
    {"CR inside the line", "a\rbc\n", 2048, {{"abc", false}}},
    {"LF alone ends a line", "a\nb\n", 2048, {{"a", false}, {"b", false}}},
    {"empty lines", "\r\n\n", 2048, {{"", false}, {"", false}}},
    {"pipelined commands",
     "USER a\r\nPASS b\r\nSTAT\r\n",
     2048,
     {{"USER a", false}, {"PASS b", false}, {"STAT", false}}},
    {"an unfinished last line is dropped", "+OK\r\nhalf", 2048, {{"+OK", false}}},
    {"nothing at all", "", 2048, {}},
    {"only CRs", "\r\r", 2048, {}},
    {"a longer line is one line, cut short", "abcdefg\r\nx\r\n", 4, {{"abc", true}, {"x", false}}},
    {"an exact fit is not longer", "abc\r\n\r\n", 4, {{"abc", false}, {"", false}}},
    {"CRs do not count", "a\rb\rc\r\r\n", 4, {{"abc", false}}},
};

TEST(RecvLine, ReadsWholeLinesOnly) {
    for (const FramingCase& c : FRAMING_CASES) {
        EXPECT_EQ(readAll(c.bytes, c.size), c.lines) << c.name;
    }
}

TEST(RecvLine, ReadsALineLongerThanTheReadAheadToItsEnd) {
    std::string longLine(3 * READ_AHEAD_SIZE, 'x');
    EXPECT_EQ(
        readAll(longLine + "\r\nSTAT\r\n", LINE_BUFFER_SIZE),
        (std::vector<Line>{{longLine.substr(0, LINE_BUFFER_SIZE - 1), true}, {"STAT", false}}));
}

TEST(RecvLine, StoresNulLikeAnyByte) {
    SocketPair pair;
    pair.write(std::string("a\0b\r\nc\n", 7));
    static LineReader reader;
    startLineReader(&reader, &pair.connection);
    char buffer[16];
    bool longer;
    ASSERT_NE(recvLine(&reader, buffer, sizeof buffer, &longer), nullptr);
    EXPECT_EQ(std::string(buffer, 4), std::string("a\0b\0", 4));
    ASSERT_NE(recvLine(&reader, buffer, sizeof buffer, &longer), nullptr);
    EXPECT_STREQ(buffer, "c");
}

struct CopyCase {
    std::string bytes;  // of the line, then NEXT\r\n unless the connection ends
    bool ended;
    LineRead result;
    bool longer;
};

TEST(ReadLine, CopiesEveryByteOfTheLineAsReceived) {
    const CopyCase cases[] = {
        {"+OK a\rb\r\r\n", false, LINE_WHOLE, false},
        {"+OK\n", false, LINE_WHOLE, false},
        {std::string(5000, 's') + "\r\n", false, LINE_WHOLE, true},
        {"+OK cut", true, LINE_CUT_OFF, false},
    };
    for (const CopyCase& c : cases) {
        SocketPair server;
        SocketPair client;
        server.write(c.ended ? c.bytes : c.bytes + "NEXT\r\n");
        if (c.ended) {
            server.closeWriting();
        }
        static LineReader reader;
        static LineWriter writer;
        startLineReader(&reader, &server.connection);
        NetConnection clientEnd = {client.writing, nullptr};
        startLineWriter(&writer, &clientEnd);
        char buffer[LINE_BUFFER_SIZE];
        bool longer;
        EXPECT_EQ(readLine(&reader, buffer, sizeof buffer, &longer, &writer), c.result);
        EXPECT_EQ(longer, c.longer);
        ASSERT_EQ(flushLines(&writer), 0);
        client.closeWriting();
        EXPECT_EQ(readUntilClosed(client.reading), c.bytes);
    }
}

TEST(ReadLine, TellsAConnectionEndedBeforeALine) {
    SocketPair pair;
    pair.closeWriting();
    static LineReader reader;
    startLineReader(&reader, &pair.connection);
    char buffer[16];
    bool longer;
    EXPECT_EQ(readLine(&reader, buffer, sizeof buffer, &longer, nullptr), LINE_NONE);
}

struct PlainCase {
    const char* name;
    std::string bytes;
    std::size_t maxLine;
    DotLineStop rule;
    std::size_t expected;
};

const PlainCase PLAIN_CASES[] = {
    {"whole lines of every kind", std::string("a\r\nb\n\r\nc\rd\0\r\r\nrest", 18), 100,
     STOP_AT_DOT_LINES, 14},
    {"stops at a line that begins with a dot", "a\r\n..b\r\nc\r\n", 100, STOP_AT_DOT_LINES, 3},
    {"stops at a line longer than maxLine", "ab\r\nabcd\r\n", 4, STOP_AT_DOT_LINES, 4},
    {"a line of exactly maxLine", "abc\nx", 4, STOP_AT_DOT_LINES, 4},
    {"nothing whole", "abc", 100, STOP_AT_DOT_LINES, 0},
    {"passes dot lines up to the end line", "a\r\n..b\r\n.\n.\r\nc\r\n", 100, STOP_AT_END_LINE, 10},
    {"a dot line first", ".x\r\n.\r\n", 100, STOP_AT_END_LINE, 4},
    {"the end line first", ".\r\nx\r\n", 100, STOP_AT_END_LINE, 0},
    {"an end line not yet whole", "a\n.\r", 100, STOP_AT_END_LINE, 2},
};

TEST(PlainLinesLength, CountsTheWholeLinesThatPassAsTheyStand) {
    for (const PlainCase& c : PLAIN_CASES) {
        EXPECT_EQ(plainLinesLength(c.bytes.data(), c.bytes.size(), c.maxLine, c.rule), c.expected)
            << c.name;
    }
}

// The whole lines at the front that pass by rule, judged one line at a time.
std::size_t plainLinesOneByOne(const std::string& bytes, std::size_t maxLine, DotLineStop rule) {
    std::size_t lineStart = 0;
    while (lineStart < bytes.size()) {
        std::size_t lineEnd = bytes.find('\n', lineStart);
        if (lineEnd == std::string::npos || lineEnd - lineStart >= maxLine) {
            break;
        }
        std::string line = bytes.substr(lineStart, lineEnd + 1 - lineStart);
        if (line[0] == '.' && (rule == STOP_AT_DOT_LINES || line == ".\r\n")) {
            break;
        }
        lineStart = lineEnd + 1;
    }
    return lineStart;
}

// Lines of random lengths around the blocks the scan reads at once, some
// beginning with a dot, some longer than maxLine.
TEST(PlainLinesLength, EqualsTheLineByLineCountOnRandomLines) {
    std::mt19937 random(1939);
    const char FILLERS[] = "aaaaaaaaaaaaaaaa.\r\n\0\xff";
    for (int i = 0; i < 50000; ++i) {
        std::string bytes;
        for (int n = random() % 12; n > 0; --n) {
            bytes += random() % 8 == 0 ? "." : random() % 8 == 0 ? ".\r\n" : "";
            for (int k = random() % 70; k > 0; --k) {
                bytes += FILLERS[random() % (sizeof FILLERS - 1)];
            }
            bytes += random() % 4 == 0 ? "" : "\r\n";
        }
        std::size_t maxLine = 1 + random() % 100;
        for (DotLineStop rule : {STOP_AT_DOT_LINES, STOP_AT_END_LINE}) {
            ASSERT_EQ(plainLinesLength(bytes.data(), bytes.size(), maxLine, rule),
                      plainLinesOneByOne(bytes, maxLine, rule))
                << "rule " << rule << " max " << maxLine << " bytes: " << bytes;
        }
    }
}

TEST(ReceiveMore, KeepsUnreadBytesAndStopsWhenFullOrEnded) {
    SocketPair pair;
    static LineReader reader;
    startLineReader(&reader, &pair.connection);
    pair.write("abc");
    ASSERT_TRUE(receiveMore(&reader));
    consumeBytes(&reader, 1);
    pair.write("de");
    ASSERT_TRUE(receiveMore(&reader));
    char* bytes;
    ASSERT_EQ(unreadBytes(&reader, &bytes), 4u);
    EXPECT_EQ(std::string(bytes, 4), "bcde");
    pair.write(std::string(READ_AHEAD_SIZE, 'x'));
    while (receiveMore(&reader)) {
    }
    EXPECT_EQ(unreadBytes(&reader, &bytes), READ_AHEAD_SIZE);
    EXPECT_EQ(reader.ended, READ_GOING);
    consumeBytes(&reader, READ_AHEAD_SIZE);
    pair.closeWriting();
    EXPECT_TRUE(receiveMore(&reader));
    EXPECT_FALSE(receiveMore(&reader));
    EXPECT_EQ(reader.ended, READ_CLOSED);
}

}  // namespace
