#include "mime/quoted_printable.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filter/byte_block.h"
#include "mime/relayed_lines_test.h"

namespace {

struct RunCase {
    const char* line;
    bool endsLine;
    const char* decoded;
    int stop;
    std::vector<uint16_t> escapes;  // the decoded characters that escapes wrote
};

// Escapes of either case decode, blanks after a soft line break still make
// one, and an "=" that the end of a piece may have cut waits for the next.
const RunCase RUN_CASES[] = {
    {"a=3Db", true, "a=b", QP_DECODED, {1}},
    {"=3c=3E", true, "<>", QP_DECODED, {0, 1}},
    {"abc=", true, "abc", QP_SOFT_BREAK, {}},
    {"abc= \t", true, "abc", QP_SOFT_BREAK, {}},
    {"abc=", false, "abc", QP_CUT, {}},
    {"abc=4", false, "abc", QP_CUT, {}},
    {"abc=4", true, "abc=4", QP_DECODED, {}},
    {"a=zz=", true, "a=zz", QP_SOFT_BREAK, {}},
    {"abc=4x", false, "abc=4x", QP_DECODED, {}},
    {"abc= x", true, "abc= x", QP_DECODED, {}},
    // Past a block of plain bytes, where the "=" is found a block at a time.
    {"0123456789abcdefgh=41=42", true, "0123456789abcdefghAB", QP_DECODED, {18, 19}},
};

TEST(QuotedPrintableTest, DecodesARunAndSaysWhatStoppedIt) {
    for (const RunCase& c : RUN_CASES) {
        std::string line = c.line;
        std::size_t i = 0;
        unsigned char decoded[QP_RUN_SIZE + BLOCK_SIZE];
        uint16_t escapes[QP_RUN_SIZE];
        std::size_t escapeCount = 0;
        int stop = -1;
        std::size_t count = decodeQpRun(line.data(), line.size(), &i, c.endsLine, nullptr, decoded,
                                        0, escapes, &escapeCount, &stop);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded), count), c.decoded) << c.line;
        EXPECT_EQ(stop, c.stop) << c.line;
        EXPECT_EQ(std::vector<uint16_t>(escapes, escapes + escapeCount), c.escapes) << c.line;
    }
}

// decodeQpRun a character at a time, up to a run's size: each "=" judged by
// qpEscapeAt, the places of those that are no escape kept in lone.
std::string decodedByteByByte(const std::string& line, bool endsLine,
                              std::vector<uint16_t>* escapes, std::vector<std::size_t>* lone,
                              std::size_t* end, int* stop) {
    std::string decoded;
    std::size_t at = 0;
    *stop = QP_DECODED;
    while (at < line.size() && decoded.size() < QP_RUN_SIZE) {
        unsigned char c = static_cast<unsigned char>(line[at]);
        int kind = c == '=' ? qpEscapeAt(line.data(), line.size(), at, endsLine, &c) : QP_LITERAL;
        if (kind == QP_SOFT_BREAK || kind == QP_CUT) {
            *stop = kind;
            break;
        }
        if (kind == QP_DECODED) {
            escapes->push_back(static_cast<uint16_t>(decoded.size()));
        } else if (c == '=') {
            lone->push_back(at);
        }
        decoded += static_cast<char>(c);
        at += kind == QP_DECODED ? 3 : 1;
    }
    *end = at;
    return decoded;
}

// Lines of every length to 200, and some past a run's size, random escapes,
// lone "=" and blanks among plain bytes and stretches of them, decoded a
// block at a time as a byte at a time; and so again with the lone "="
// broken, in the line itself, as a body's reading does.
TEST(QuotedPrintableTest, ARunDecodesAsByteByByte) {
    const char* const pieces[] = {"a",
                                  "b",
                                  "=",
                                  "=41",
                                  "=c3=A9",
                                  " ",
                                  "\t",
                                  "4",
                                  "=\t",
                                  "=4",
                                  "plain text with no escape in it at all, "};
    std::mt19937 random(7);
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        std::size_t length = n % 50 == 0 ? QP_RUN_SIZE + random() % 200 : random() % 201;
        while (line.size() < length) {
            line += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        }
        bool endsLine = random() % 2 == 0;
        std::vector<uint16_t> expectedEscapes;
        std::vector<std::size_t> lone;
        std::size_t expectedEnd = 0;
        int expectedStop = -1;
        std::string expected =
            decodedByteByByte(line, endsLine, &expectedEscapes, &lone, &expectedEnd, &expectedStop);
        unsigned char decoded[QP_RUN_SIZE + BLOCK_SIZE];
        uint16_t escapes[QP_RUN_SIZE];
        std::size_t escapeCount = 0;
        int stop = -1;
        std::size_t i = 0;
        std::size_t count = decodeQpRun(line.data(), line.size(), &i, endsLine, nullptr, decoded, 0,
                                        escapes, &escapeCount, &stop);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(decoded), count), expected) << line;
        ASSERT_EQ(std::vector<uint16_t>(escapes, escapes + escapeCount), expectedEscapes) << line;
        ASSERT_EQ(i, expectedEnd) << line;
        ASSERT_EQ(stop, expectedStop) << line;

        std::string broken = line;
        std::string expectedBrokenDecoded = expected;
        std::string expectedBroken = line;
        for (std::size_t at : lone) {
            expectedBroken[at] = '_';
        }
        for (std::size_t d = 0, e = 0; d < expectedBrokenDecoded.size(); ++d) {
            bool escaped = e < expectedEscapes.size() && expectedEscapes[e] == d;
            e += escaped ? 1 : 0;
            if (!escaped && expectedBrokenDecoded[d] == '=') {
                expectedBrokenDecoded[d] = '_';
            }
        }
        i = 0;
        count = decodeQpRun(broken.data(), broken.size(), &i, endsLine, &broken[0], decoded, 0,
                            escapes, &escapeCount, &stop);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(decoded), count), expectedBrokenDecoded)
            << line;
        ASSERT_EQ(broken, expectedBroken) << line;
        ASSERT_EQ(i, expectedEnd) << line;
    }
}

TEST(QuotedPrintableTest, ARunEndsAtItsSizeAndTheNextGoesOn) {
    // Longer than a run by more than a stretch judged at once.
    std::string line(QP_RUN_SIZE + 100, 'x');
    line[QP_RUN_SIZE + 80] = '=';
    line.replace(QP_RUN_SIZE + 81, 2, "3C");
    unsigned char decoded[QP_RUN_SIZE + BLOCK_SIZE];
    uint16_t escapes[QP_RUN_SIZE];
    std::size_t escapeCount = 0;
    int stop = -1;
    std::size_t i = 0;
    EXPECT_EQ(decodeQpRun(line.data(), line.size(), &i, true, nullptr, decoded, 0, escapes,
                          &escapeCount, &stop),
              QP_RUN_SIZE);
    EXPECT_EQ(i, QP_RUN_SIZE);
    EXPECT_EQ(decodeQpRun(line.data(), line.size(), &i, true, nullptr, decoded, 0, escapes,
                          &escapeCount, &stop),
              98u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded), 98),
              std::string(80, 'x') + "<" + std::string(17, 'x'));
    EXPECT_EQ(i, line.size());
}

// The pieces of a quoted-printable text part's body, relayed: the body as sent on.
std::string relayQpPieces(const std::vector<std::string>& body) {
    std::vector<std::string> pieces = {"Content-Transfer-Encoding: quoted-printable\r\n", "\r\n"};
    pieces.insert(pieces.end(), body.begin(), body.end());
    std::string out = relayPieces(pieces);
    return out.substr(out.find("\r\n\r\n") + 4);
}

// Begin lines whose names hide or show an extension through escapes and
// lone "=" signs, which some decoders drop or join with what follows.
const char* const ESCAPED_LINES[] = {
    "begin 644 a=2Eexe", "begin 644 a.e=78e",    "begin 644 a.e=xe",
    "begin 644 a.e=7xe", "begin 644 a.=\t=65xe", "begin 644 a.exe=3D",
};

// A long line comes in pieces, and a piece may end inside an escape: the
// next piece finishes it, and writes may land in the piece before. Wherever
// the cut falls, the line is read and written as if it came whole.
TEST(QuotedPrintableTest, ALineCutIntoPiecesReadsAsAWholeOne) {
    for (const char* line : ESCAPED_LINES) {
        std::string text = line;
        std::string whole = relayQpPieces({text + "\r\n"});
        EXPECT_NE(whole, text + "\r\n") << line;
        for (std::size_t cut = 1; cut < text.size(); ++cut) {
            EXPECT_EQ(relayQpPieces({text.substr(0, cut), text.substr(cut) + "\r\n"}), whole)
                << line << " cut at " << cut;
        }
        for (std::size_t cut = 1; cut + 1 < text.size(); ++cut) {
            EXPECT_EQ(relayQpPieces({text.substr(0, cut), text.substr(cut, 1),
                                     text.substr(cut + 1) + "\r\n"}),
                      whole)
                << line << " cut at " << cut << " and after";
        }
    }
}

// A lone "=" is broken wherever it stands in a line of any length, the
// last block of a line (which may overlap the one before) included; one
// before the line's end is a soft line break, and stays.
TEST(QuotedPrintableTest, ALoneEqualsSignIsBrokenWhereverItStands) {
    for (std::size_t length = 2; length <= 40; ++length) {
        for (std::size_t at = 0; at + 1 < length; ++at) {
            std::string line(length, 'x');
            line[at] = '=';
            line[length - 1] = '=';
            std::string broken = line;
            broken[at] = '_';
            EXPECT_EQ(relayQpPieces({line + "\r\n"}), broken + "\r\n") << line;
        }
    }
}

struct PieceCase {
    const char* name;
    std::vector<std::string> pieces;
    const char* relayed;
};

// An "=" that ends a piece is a soft line break when only blanks follow it
// before the line's end, in the next piece.
const PieceCase PIECE_CASES[] = {
    {"a soft line break", {"begin 644 a.e=", "\r\n", "xe\r\n"}, "begin 644 a_e=\r\nxe\r\n"},
    {"a soft line break and blanks",
     {"begin 644 a.e=", " \t\r\n", "xe\r\n"},
     "begin 644 a_e= \t\r\nxe\r\n"},
    {"an escape, then the line's end", {"begin 644 a.e=", "78", "e\r\n"}, "begin 644 a_e=78e\r\n"},
};

TEST(QuotedPrintableTest, AnEqualsSignAtAPiecesEndMayBreakTheLine) {
    for (const PieceCase& c : PIECE_CASES) {
        EXPECT_EQ(relayQpPieces(c.pieces), c.relayed) << c.name;
    }
}

}  // namespace
