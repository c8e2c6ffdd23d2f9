#include "mime/uu_begin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/decoded_text_test.h"
#include "mime/relayed_lines_test.h"

namespace {

UuBeginScanner scanner;

void takeBegin(unsigned char c, const CharRef& ref) {
    uuBeginTake(&scanner, &heldText, c, ref);
}

struct BeginCase {
    const char* decoded;
    const char* relayed;
};

// A begin line is "begin", blanks or tabs, a mode, blanks or tabs, and a
// name to the line's end, whatever its line end; the name has every
// extension in it defused. Unpackers also take "begin" in any letter case,
// any ASCII blank or a CR for a blank, any mode that holds a digit, and the
// mode as part of the name, and drop CRs from the name. A line that is no
// begin line to any has no name. At a line's end nothing stays pinned.
const BeginCase BEGIN_CASES[] = {
    {"begin 644 setup.exe\r\n", "begin 644 setup_exe\r\n"},
    {"begin 644 setup.exe\n", "begin 644 setup_exe\n"},
    {"begin 644 setup.exe", "begin 644 setup_exe"},
    {"begin\t0755\tSETUP.EXE\n", "begin\t0755\tSETUP_EXE\n"},
    {"begin \t 7 \t my setup.com.js\n", "begin \t 7 \t my setup_com_js\n"},
    {"begin 644 .exe\n", "begin 644 _exe\n"},
    {"text\nbegin 644 a.exe\nbegin 600 b.scr\n", "text\nbegin 644 a_exe\nbegin 600 b_scr\n"},
    {"begin 644 a.txt\r\nbegin 644 a.exe\r\n", "begin 644 a.txt\r\nbegin 644 a_exe\r\n"},
    {"BEGIN 644 a.exe\n", "BEGIN 644 a_exe\n"},
    {"bEgIn\t644 a.exe\n", "bEgIn\t644 a_exe\n"},
    {"begin 9 a.exe\n", "begin 9 a_exe\n"},
    {"begin 6a4 a.exe\n", "begin 6a4 a_exe\n"},
    {"begin -644 a.exe\n", "begin -644 a_exe\n"},
    {"begin 7777777 a.exe\n", "begin 7777777 a_exe\n"},
    {"begin\r644 a.exe\n", "begin\r644 a_exe\n"},
    {"begin 644\ra.exe\n", "begin 644\ra_exe\n"},
    {"begin 644 a.\rexe\n", "begin 644 a_\rexe\n"},
    {"begin 644 a.\r\rex\re\r\n", "begin 644 a_\r\rex\re\r\n"},
    {"begin 644 a.e\nxe\n", "begin 644 a.e\nxe\n"},
    {"begin 644 a.e\r\nxe\n", "begin 644 a.e\r\nxe\n"},
    {"begin644 a.exe\n", "begin644 a.exe\n"},
    {"begin 644a.exe\n", "begin 644a_exe\n"},
    {"begin 7setup.exe\n", "begin 7setup_exe\n"},
    {"begin 7.exe\vx\n", "begin 7_exe\vx\n"},
    {"begin 7\va.exe\n", "begin 7\va_exe\n"},
    {"begin\f644\fa.exe\n", "begin\f644\fa_exe\n"},
    {"begin x a.exe\n", "begin x a.exe\n"},
    {"Begin by running a.exe\n", "Begin by running a.exe\n"},
    {"begin-base64 644 a.exe\n", "begin-base64 644 a.exe\n"},
    {" begin 644 a.exe\n", " begin 644 a.exe\n"},
    {"xbegin 644 a.exe\n", "xbegin 644 a.exe\n"},
    {"a begin 644 a.exe\n", "a begin 644 a.exe\n"},
};

TEST(UuBeginTest, DefusesTheNameOnABeginLineOnly) {
    for (const BeginCase& c : BEGIN_CASES) {
        holdText(c.decoded);
        uuBeginStart(&scanner);
        for (const DecodedChar& ch : literalChars(c.decoded)) {
            takeBegin(ch.c, ch.ref);
        }
        EXPECT_EQ(heldString(), c.relayed) << c.decoded;
        if (heldString().back() == '\n') {
            EXPECT_EQ(uuBeginHeldFrom(&scanner), HELD_NONE) << c.decoded;
        }
    }
}

// A begin line whose name is quoted-printable or base64 in a text part, cut
// anywhere with what is not pinned passed on, is written as if it came
// whole; at its line end nothing stays pinned.
TEST(UuBeginTest, ANameCutAnywhereIsDefused) {
    const struct {
        const char* relayed;
        std::vector<DecodedChar> chars;
        const char* whole;
    } cases[] = {
        {"begin 644 a%2Eex%65\n", percentChars("begin 644 a%2Eex%65\n"), "begin 644 a%5Fex%65\n"},
        // "begin 644 a.exe\n"
        {"YmVnaW4gNjQ0IGEuZXhlCg==", base64Chars("YmVnaW4gNjQ0IGEuZXhlCg=="),
         "YmVnaW4gNjQ0IGFfZXhlCg=="},
    };
    for (const auto& c : cases) {
        for (std::size_t cut = 0; cut < c.chars.size(); ++cut) {
            uuBeginStart(&scanner);
            std::string out = passOnCut(c.relayed, c.chars, cut, takeBegin,
                                        [] { return uuBeginHeldFrom(&scanner); });
            EXPECT_EQ(out, c.whole) << c.relayed << " cut before " << cut;
            EXPECT_EQ(uuBeginHeldFrom(&scanner), HELD_NONE) << c.relayed;
        }
    }
}

// In a message, every text body is read for begin lines, however its
// "begin" is written, and a line cut into pieces with it.
TEST(UuBeginTest, EveryBeginLineInATextBodyIsRead) {
    for (bool inPlace : {false, true}) {
        EXPECT_EQ(relay({"Content-Type: text/plain", "", "BEGIN 644 a.exe", "begin\r644 b.js", "x"},
                        inPlace),
                  (std::vector<std::string>{"Content-Type: text/plain", "", "BEGIN 644 a_exe",
                                            "begin\r644 b_js", "x"}));
    }
    const std::string line = "Begin 644 setup.e\rxe";
    for (std::size_t cut = 1; cut < line.size(); ++cut) {
        EXPECT_EQ(
            relayPieces({"Subject: x\r\n", "\r\n", line.substr(0, cut), line.substr(cut) + "\r\n"}),
            "Subject: x\r\n\r\nBegin 644 setup_e\rxe\r\n")
            << "cut at " << cut;
    }
}

// Given up with a name's extension begun, the full stop is defused; a new
// line after it is read afresh.
TEST(UuBeginTest, GivingUpDefusesAnOpenName) {
    const std::string relayed = "begin 644 a.e\nbegin 644 b.exe\n";
    holdText(relayed);
    uuBeginStart(&scanner);
    std::vector<DecodedChar> chars = literalChars(relayed);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (i == 13) {
            EXPECT_EQ(uuBeginHeldFrom(&scanner), 11u);
            uuBeginGiveUp(&scanner, &heldText);
        }
        takeBegin(chars[i].c, chars[i].ref);
    }
    EXPECT_EQ(heldString(), "begin 644 a_e\nbegin 644 b_exe\n");
}

}  // namespace
