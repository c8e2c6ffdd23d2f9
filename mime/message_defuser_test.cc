#include "mime/message_defuser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mime/relayed_lines_test.h"

namespace {

const DefuseCase DEFUSE_CASES[] = {
    {"a tag across a soft line break", join(HTML_QP, {"<im=", "g src=3Dx>", "<=", "=", "script>"}),
     join(HTML_QP, {"<i_=", "g s_c=3Dx>", "<=", "=", "style >"})},
    {"letters and the opening written as =XX",
     join(HTML_QP, {"=3Cimg> <=69frame> =3C=2Fscript=3E =3c=62gsound"}),
     join(HTML_QP, {"=3Ci_g> <=73tyle > =3C=2Fs_ript=3E =3c=62_sound"})},
    {"a base64 group that spans two lines",
     {"Content-Type: text/html", "Content-Transfer-Encoding: BASE64", "", "PGl", "tZz4="},
     {"Content-Type: text/html", "Content-Transfer-Encoding: BASE64", "", "PGl", "fZz4="}},
    {"names at each byte of a group, past decoded line ends, with a group cut and a stray byte",
     {"Content-Type: text/html", "Content-Transfer-Encoding: base64", "",
      "eDxpbWc+Cjxzdmcvb25sb2FkPWEoKT4KPGVtYmVkPg==", "eDxpbWc+Cj*xzdm",
      "cvb25sb2FkPWEoKT4KPGVtYmVkPg=="},
     {"Content-Type: text/html", "Content-Transfer-Encoding: base64", "",
      "eDxpX2c+CjxzX2cvb19sb2FkPWEoKT4KPGVfYmVkPg==", "eDxpX2c+Cj*xzX2",
      "cvb19sb2FkPWEoKT4KPGVfYmVkPg=="}},
    {"a text/plain part keeps its encoded tags; a begin line loses its extension",
     {"Content-Transfer-Encoding: quoted-printable", "", "=3Cimg>", "begin 644 a=2Ejs", ".begin"},
     {"Content-Transfer-Encoding: quoted-printable", "", "=3Cimg>", "begin 644 a=5Fjs", ".begin"}},
    {"a part header in decoded text runs to its empty line, a line of one byte in it too",
     {"Content-Transfer-Encoding: quoted-printable", "",
      "hi=0D=0AContent-Type: x;=0D=0Ay=0D=0A name=3Da=2Ejs=0D=0AX-A: b=2Ejs=0D=0A=0D=0Ac=2Ejs"},
     {"Content-Transfer-Encoding: quoted-printable", "",
      "hi=0D=0AContent-Type: x;=0D=0Ay=0D=0A name=3Da=5Fjs=0D=0AX-A: b=5Fjs=0D=0A=0D=0Ac=2Ejs"}},
    {"parts end at their boundary; attachments are not read",
     {"Content-Type: multipart/mixed; boundary=\"b\"", "", "--b", "Content-Type: text/html",
      "Content-Transfer-Encoding: base64", "", "PGk=", "--b ", "Content-Type: image/png",
      "Content-Transfer-Encoding: base64", "", "PGltZz4=", "--b--", "PGltZz4="},
     {"Content-Type: multipart/mixed; boundary=\"b\"", "", "--b", "Content-Type: text/html",
      "Content-Transfer-Encoding: base64", "", "PGk=", "--b ", "Content-Type: image/png",
      "Content-Transfer-Encoding: base64", "", "PGltZz4=", "--b--", "PGltZz4="}},
    {"UTF-7 hides a tag in a run across a soft line break, undone at its \"+\"",
     {"Content-Type: text/html; charset=utf-7", "Content-Transfer-Encoding: quoted-printable", "",
      "x+ADwAZQ=", "-mbed>", "+AGk-"},
     {"Content-Type: text/html; charset=utf-7", "Content-Transfer-Encoding: quoted-printable", "",
      "x+ADwAZQ=", "-_bed>", "+AGk-"}},
    {"UTF-7 hides a whole tag in a run over lines: its \"+\" waits until the run ends",
     {"Content-Type: text/html; charset=utf-7", "Content-Transfer-Encoding: quoted-printable", "",
      "x+ADwAaQ=", "BtAGc-"},
     {"Content-Type: text/html; charset=utf-7", "Content-Transfer-Encoding: quoted-printable", "",
      "x_ADwAaQ=", "BtAGc-"}},
    {"a one-byte line in a header becomes a field without a name: the lines after it stay fields",
     {"Content-Type: text/html", "Content-Transfer-Encoding: quoted-printable", "x", "=3Cimg>: 1",
      "", "=3Cimg>"},
     {"Content-Type: text/html", "Content-Transfer-Encoding: quoted-printable", ":", "=3Cimg>: 1",
      "", "=3Ci_g>"}},
    {"a line some parser may take for a delimiter is broken, and the part read on",
     {"Content-Type: multipart/mixed; boundary=b", "", "--b", "Content-Type: text/html",
      "Content-Transfer-Encoding: quoted-printable", "", "--b x", "", "=3Cimg>", "--bb", "",
      "=3Cimg>", "--B", "", "=3Cimg>", "--b", "", "=3Cimg>"},
     {"Content-Type: multipart/mixed; boundary=b", "", "--b", "Content-Type: text/html",
      "Content-Transfer-Encoding: quoted-printable", "", "--_ x", "", "=3Ci_g>", "--_b", "",
      "=3Ci_g>", "--_", "", "=3Ci_g>", "--b", "", "=3Cimg>"}},
    {"a line of blanks in a field ends it as a field without a name, whose names are defused",
     {"Content-Type: text/html;", " ", " name=a.exe", "Content-Transfer-Encoding: quoted-printable",
      "", "=3Cimg>"},
     {"Content-Type: text/html ", ":", " name=a_exe", "Content-Transfer-Encoding: quoted-printable",
      "", "=3Ci_g>"}},
    {"a lone \"=\" in quoted-printable is broken: some decoder drops or joins it",
     {"Content-Type: text/html", "Content-Transfer-Encoding: quoted-printable", "", "<=script>",
      "</s==0D", "cript>"},
     {"Content-Type: text/html", "Content-Transfer-Encoding: quoted-printable", "", "<_script>",
      "</__=0D", "c_ipt>"}},
    {"a continuation with no field before it becomes an unknown field",
     {"Content-Type: multipart/mixed; boundary=b", "", "--b", " \rContent-Type: text/html", "",
      "<p>", "--b--"},
     {"Content-Type: multipart/mixed; boundary=b", "", "--b", "X_Content-Type: text/html", "",
      "<p>", "--b--"}},
    {"a one-byte line inside a field: words in the field without a name it becomes are decoded",
     {"Content-Type: application/x;", "x", " name=\"=?utf-8?Q?a=2Eexe?=\"", "", "y"},
     {"Content-Type: application/x ", ":", " name=\"=?utf-8?Q?a=5Fexe?=\"", "", "y"}},
    {"a line of blanks ends no header: the body begins at the empty line, for every parser",
     {"Content-Type: text/html; charset=utf-7", " \t ", "+ADw-img: x", "", "+ADw-img>"},
     {"Content-Type: text/html; charset=utf-7", ":\t ", "+ADw-img: x", "", "+ADw-i_g>"}},
    {"a preamble is no part: its colons are broken",
     {"Content-Type: multipart/mixed; boundary=b", "", "Content-Type: text/html", "", "<p>a: b</p>",
      "--b", "", "text", "--b--"},
     {"Content-Type: multipart/mixed; boundary=b", "", "Content-Type_ text/html", "", "<p>a_ b</p>",
      "--b", "", "text", "--b--"}},
    {"a Content-* field in decoded quoted-printable text, folded or not, loses its extensions",
     {"Content-Transfer-Encoding: quoted-printable", "", "hi=0D=0ACONTENT-type: x; name=3Da=2Eexe",
      "content-type: x;", " name=3Da=2Eexe", "", " b=2Eexe", "x-content-type: b=2Eexe"},
     {"Content-Transfer-Encoding: quoted-printable", "", "hi=0D=0ACONTENT-type: x; name=3Da=5Fexe",
      "content-type: x;", " name=3Da=5Fexe", "", " b=2Eexe", "x-content-type: b=2Eexe"}},
    {"a Content-* field in decoded base64 text loses its extensions",
     {"Content-Transfer-Encoding: base64", "", "aGkNCkNvbnRlbnQtVHlwZTogeDsgbmFtZT1hLmV4ZQ0K"},
     {"Content-Transfer-Encoding: base64", "", "aGkNCkNvbnRlbnQtVHlwZTogeDsgbmFtZT1hX2V4ZQ0K"}},
    {"a base64 word whose left-over bits are not zero is no word: broken",
     {"Content-Type: application/x; name==?utf-8?B?YS5leGV=?=", "", "x"},
     {"Content-Type: application/x; name=_?utf-8?B?YS5leGV_?=", "", "x"}},
    {"a name whose extension a fold cuts, in an RFC 2231 value: read with the blank dropped",
     {"Content-Disposition: a; filename*=utf-8''a.ex", "\te", "", "x"},
     {"Content-Disposition: a; filename*=utf-8''a_ex", "\te", "", "x"}},
    {"a \"=?\" that decoding a word makes is broken where its \"=\" is encoded",
     {"Content-Disposition: a; filename=\"=?utf-8?Q?=3D=3Fx?= =?utf-8?B?PT8=?=\"", "", "x"},
     {"Content-Disposition: a; filename=\"=?utf-8?Q?=5F=3Fx?= =?utf-8?B?Xz8=?=\"", "", "x"}},
    {"a part whose header is empty: what follows up to an empty line loses its colons",
     {"Content-Type: multipart/mixed; boundary=b", "", "--b", "", "Content-Type: text/html", "",
      "a: b", "--b", "Content-Type: text/plain", "", "a: b", "--b--"},
     {"Content-Type: multipart/mixed; boundary=b", "", "--b", "", "Content-Type_ text/html", "",
      "a: b", "--b", "Content-Type: text/plain", "", "a: b", "--b--"}},
    {"a base64 word that decodes to a name with its letters folded to lower case is broken",
     {"Content-Type: application/x; name==?utf-8?B?ZI5qcw==?=", "", "x"},
     {"Content-Type: application/x; name=_?utf-8?B?ZI5qcw=_?=", "", "x"}},
    {"a stuffed line is read without its stuffing dot", join(HTML_QP, {"..=3Cimg>"}),
     join(HTML_QP, {"..=3Ci_g>"})},
};

TEST(MessageDefuser, DefusesWhatOnlyDecodingShows) {
    for (bool inPlace : {false, true}) {
        for (const DefuseCase& c : DEFUSE_CASES) {
            EXPECT_EQ(relay(c.before, inPlace), c.after) << c.name << (inPlace ? " in place" : "");
        }
    }
}

TEST(MessageDefuser, HoldsALineOnlyWhileALaterOneMayChangeIt) {
    for (bool inPlace : {false, true}) {
        std::vector<std::size_t> held;
        relay(join(HTML_QP, {"a <i=", "x", "<s=", "c=", "=", "Subject: y", "<im=", "=", "g>"}),
              inPlace, &held);
        EXPECT_EQ(held, (std::vector<std::size_t>{1, 1, 0, 1, 0, 1, 2, 3, 0, 1, 2, 0}));
        // Every field waits for its end: some parser reads a name in any of them.
        held.clear();
        relay({"Subject: x", "Content-Type: text/html;", " name=a", " .exe", "Subject: y", ""},
              inPlace, &held);
        EXPECT_EQ(held, (std::vector<std::size_t>{1, 1, 2, 3, 1, 0}));
    }
}

TEST(MessageDefuser, GivesUpWhatItCanHoldNoLongerWithoutLettingItThrough) {
    std::vector<std::string> lines = join(HTML_QP, {"<i=", "m="});
    while (lines.size() * 3 < 2 * MIME_HOLD_SIZE) {
        lines.push_back("=");
    }
    lines.push_back("g>");
    std::vector<std::string> got = relay(lines, false);
    ASSERT_EQ(got.size(), lines.size());
    EXPECT_EQ(got[4], "_=");
    lines[4] = got[4];
    EXPECT_EQ(got, lines);

    // A base64 group begun before the held bytes run out is broken where it
    // stands, so that every decoder goes on from the next character as the
    // relay does: the tag after it is still defused.
    lines = {"Content-Type: text/html", "Content-Transfer-Encoding: base64", "", "PHA+PG"};
    while (lines.size() * 1000 < 2 * MIME_HOLD_SIZE) {
        lines.push_back(std::string(998, '*'));
    }
    lines.push_back("PGltZz4=");
    got = relay(lines, false);
    lines[3] = "PHA+**";
    lines.back() = "PGlfZz4=";
    EXPECT_EQ(got, lines);

    // A header field past the size it is read to is broken, so that no
    // parser reads it either: its part is plain text.
    lines = {"Content-Type: text/html; x=\""};
    while (lines.size() * 1000 < 2 * MIME_HOLD_SIZE) {
        lines.push_back(" " + std::string(998, 'x'));
    }
    lines.insert(lines.end(),
                 {" \"; name=a.exe", "Content-Transfer-Encoding: base64", "", "PGltZz4="});
    got = relay(lines, true);
    lines[0][0] = 'X';
    EXPECT_EQ(got, lines);
}

// The lines before, whole, then line in two pieces cut after its first cut
// bytes, as the relay gives a line too long to wait for, then the lines
// after, whole; all of it as sent on.
std::string relayInPieces(const std::vector<std::string>& before, const std::string& line,
                          std::size_t cut, const std::vector<std::string>& after) {
    std::vector<std::string> pieces;
    for (const std::string& whole : before) {
        pieces.push_back((whole[0] == '.' ? "." : "") + whole + "\r\n");
    }
    pieces.push_back(line.substr(0, cut));
    pieces.push_back(line.substr(cut) + "\r\n");
    for (const std::string& whole : after) {
        pieces.push_back((whole[0] == '.' ? "." : "") + whole + "\r\n");
    }
    return relayPieces(pieces);
}

std::string crlfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

TEST(MessageDefuser, ReadsALongLineGivenInPiecesAsOneLine) {
    // The relay's first piece is long, so a field's name that is read stands
    // whole in it: there the cuts start after the colon.
    const std::string longName = "X-" + std::string(60, 'x') + ": y";
    const struct {
        std::vector<std::string> before;
        std::string line;
        std::vector<std::string> after;
        std::vector<std::string> expected;  // of line and after
        std::size_t firstCut;
    } cases[] = {
        {HTML_QP, "a =3Cimg =3C=69frame> <=", {}, {"a =3Ci_g =5F=5Fframe> <="}, 1},
        {{"Subject: x"},
         "Content-Type: text/html; name=\"=?utf-8?Q?a=2Eexe?=\"",
         {},
         {"Content-Type: text/html; name=\"=?utf-8?Q?a=5Fexe?=\""},
         13},
        // However long a field's name, the header goes on after it.
        {{"Subject: x"},
         longName,
         join(HTML_QP, {"=3Cimg>"}),
         join(join({longName}, HTML_QP), {"=3Ci_g>"}),
         1},
    };
    for (const auto& c : cases) {
        std::string expected = crlfLines(c.before) + crlfLines(c.expected);
        for (std::size_t cut = c.firstCut; cut < c.line.size(); ++cut) {
            EXPECT_EQ(relayInPieces(c.before, c.line, cut, c.after), expected)
                << c.line << " cut at " << cut;
        }
    }
}

TEST(MessageDefuser, ReadsLinesWhereTheyStandUntilOneMustWait) {
    startMessageDefuser(&defuser);
    std::string out;
    for (const char* line : {"Content-Type: multipart/mixed; boundary=b", "", "--b", ""}) {
        take(line, &out);
        passReady(&out);
    }
    std::size_t taken;
    std::string plain = "a\r\nbegin\r\n-a\r\n--b\r\n" + std::string(HTML_QP[0]) + "\r\nx\r\n";
    EXPECT_EQ(mimePassThrough(&defuser, &plain[0], plain.size(), &taken), 19u);
    EXPECT_EQ(taken, 44u);
    take(HTML_QP[1], &out);
    take(HTML_QP[2], &out);
    passReady(&out);
    // Lines of body text are read several at once: a tag that ends among
    // them is defused where it stands, and one still open waits.
    std::string html = "=3Cimg>\r\n<sc=\r\nript>\r\n<i=\r\n";
    EXPECT_EQ(mimePassThrough(&defuser, &html[0], html.size(), &taken), 22u);
    EXPECT_EQ(taken, 27u);
    EXPECT_EQ(html.substr(0, 22), "=3Ci_g>\r\n<st=\r\nyle >\r\n");
    std::string rest = "mg>\r\n";
    EXPECT_EQ(mimePassThrough(&defuser, &rest[0], rest.size(), &taken), 0u);
    EXPECT_EQ(taken, 0u);
}

// The escape that stands for c in quoted-printable text.
std::string qpEscape(unsigned char c) {
    const char hex[] = "0123456789ABCDEF";
    return std::string("=") + hex[c >> 4] + hex[c & 15];
}

// Quoted-printable as writers write it, with what a stranger adds: a soft
// line break at a random column, now and then inside an escape, and a lone
// "=" that is no escape.
std::vector<std::string> quotedPrintableLines(const std::string& text, std::mt19937* random) {
    std::vector<std::string> lines(1);
    std::size_t width = 4 + (*random)() % 80;
    for (unsigned char c : text) {
        if (c == '\n' && (*random)() % 4 != 0) {
            lines.emplace_back();
            continue;
        }
        std::string piece(1, static_cast<char>(c));
        if (c == '=' || c >= 0x80 || c == '\n' || (*random)() % 40 == 0) {
            piece = qpEscape(c);
        }
        if ((*random)() % 60 == 0) {
            piece += "=";
        }
        std::string& line = lines.back();
        if (line.size() + piece.size() > width) {
            std::size_t cut = (*random)() % 10 == 0 ? (*random)() % piece.size() : 0;
            line += piece.substr(0, cut) + "=";
            lines.push_back(piece.substr(cut));
            continue;
        }
        line += piece;
    }
    return lines;
}

// Bodies in every reading, parts of a multipart or alone, with delimiters,
// Content-* lines, stuffed lines and lines of blanks among their text: read
// several lines at once where they stand, they are defused and held exactly
// as a line at a time.
TEST(MessageDefuser, BodyLinesReadAtOnceAsOneAtATime) {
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
        "\nContent-Type: application/x; name=a.exe\n",
        "\nbegin 644 a.exe\n",
        "&lt;",
        "\xc3\xa9",
        "<iframe",
        " src=x>",
        "<!--",
        "-->",
        "<i",
        "mg ",
        "=",
        "\n.",
        "\n--b",
        "\n-",
        "\n \n",
        "\ncontent",
        "\r",
    };
    const char* const types[] = {"text/html", "text/plain", "text/html; charset=utf-7"};
    const char* const encodings[] = {"8bit", "quoted-printable", "base64"};
    std::mt19937 random(43);
    for (int n = 0; n < 1500; ++n) {
        bool multipart = random() % 2 == 0;
        std::vector<std::string> lines;
        if (multipart) {
            lines = {"Content-Type: multipart/mixed; boundary=b", "", "--b"};
        }
        for (int part = 0; part < (multipart ? 3 : 1); ++part) {
            std::string encoding = encodings[random() % 3];
            lines.push_back(std::string("Content-Type: ") + types[random() % 3]);
            lines.push_back("Content-Transfer-Encoding: " + encoding);
            lines.push_back("");
            std::string text;
            // Now and then a long text with no line end, whose runs of
            // joined quoted-printable lines fill up and go on in the next.
            bool oneLine = n % 10 == 0;
            for (std::size_t count = random() % (oneLine ? 600 : 120); count-- > 0;) {
                const char* piece = pieces[random() % (sizeof pieces / sizeof pieces[0])];
                if (!oneLine || std::strchr(piece, '\n') == nullptr) {
                    text += piece;
                }
            }
            std::vector<std::string> body;
            if (encoding == "quoted-printable") {
                body = quotedPrintableLines(text, &random);
            } else if (encoding == "base64") {
                std::string encoded = base64Of(text);
                for (std::size_t at = 0; at < encoded.size(); at += 76) {
                    body.push_back(encoded.substr(at, 76));
                }
            } else {
                for (std::size_t at = 0, end; at <= text.size(); at = end + 1) {
                    end = std::min(text.find('\n', at), text.size());
                    body.push_back(text.substr(at, end - at));
                }
            }
            lines.insert(lines.end(), body.begin(), body.end());
            if (multipart) {
                lines.push_back(part < 2 ? "--b" : "--b--");
            }
        }
        uint32_t seed = static_cast<uint32_t>(random());
        std::mt19937 blocks(seed);
        ASSERT_EQ(relayInBlocks(lines, &blocks), relayEachAlone(lines)) << "message " << n;
    }
}

// Quoted-printable HTML whose soft line breaks join hundreds of lines, some
// of them no more than an escape or a lone "=": read several lines at once,
// its runs fill up by characters or by soft line breaks and go on in the
// next, and it is defused exactly as a line at a time.
TEST(MessageDefuser, JoinedQuotedPrintableLinesReadAsOneAtATime) {
    // No "c", "-" or ".", which a line may begin with only when taken alone;
    // a line end now and then, where nothing is left to hold.
    std::string html;
    for (int n = 1; n <= 100; ++n) {
        html += "<img alt=a_gif><p>te=xt &lt;<iframe title=x><a href=x_js>\xc3\xa9<svg/onload=a()>";
        html += n % 30 == 0 ? "\n" : "";
    }
    for (std::size_t width : {2, 3, 9, 76}) {
        std::vector<std::string> lines = {"Content-Type: text/html",
                                          "Content-Transfer-Encoding: quoted-printable", ""};
        std::string line;
        for (unsigned char c : html) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
                continue;
            }
            std::string piece(1, static_cast<char>(c));
            if (c == '=' || c >= 0x80) {
                piece = qpEscape(c);
            }
            if (!line.empty() && line.size() + piece.size() >= width) {
                lines.push_back(line + "=");
                line.clear();
            }
            line += piece;
        }
        lines.push_back(line);
        std::string alone = relayEachAlone(lines);
        EXPECT_EQ(relayInBlocks(lines, nullptr), alone) << "width " << width;
    }
}

// The line filter's tag writes in each block of lines: those in HTML text
// are taken back and the tags defused in their names instead, line after
// line, whether a line is read where it stands or taken, past lines of a
// plain part whose writes stay, into a block with more writes than the last.
TEST(MessageDefuser, TakesBackTheLineFiltersTagWritesInHtmlOnly) {
    const struct {
        const char* part;
        const char* line;
        const char* relayed;
        int lines;
    } blocks[] = {
        {"--b\r\n\r\n", "<img> <script>\r\n", "<_mg> <_cript>\r\n", 20},
        {"--b\r\nContent-Type: text/html\r\n\r\n", "<p><img src=x> <embed>\r\n",
         "<p><i_g s_c=x> <e_bed>\r\n", 10},
        {"", "<img><img>\r\n", "<i_g><i_g>\r\n", 20},
    };
    startMessageDefuser(&defuser);
    std::string out;
    for (const char* line : {"Content-Type: multipart/mixed; boundary=b", ""}) {
        take(line, &out);
    }
    passReady(&out);
    out.clear();
    static TagWrites writes;
    mimeUndoTagWrites(&defuser, &writes);
    std::string expected;
    for (const auto& b : blocks) {
        std::string block = b.part;
        expected += b.part;
        for (int i = 0; i < b.lines; ++i) {
            block += b.line;
            expected += b.relayed;
        }
        writes.count = 0;
        LineFilterState state;
        startLineFilter(&state);
        state.tagWrites = &writes;
        filterText(&state, &block[0], block.size(), true);
        ASSERT_EQ(writes.count, 2u * b.lines);
        for (std::size_t at = 0; at < block.size();) {
            std::size_t end = block.find('\n', at) + 1;
            std::size_t taken = 0;
            if (at % 3 == 0) {
                std::size_t through = mimePassThrough(&defuser, &block[at], end - at, &taken);
                out += block.substr(at, through);
            }
            if (taken == 0) {
                ASSERT_TRUE(mimeTakeLine(&defuser, &block[at], end - at, false));
            }
            passReady(&out);
            at = end;
        }
    }
    EXPECT_EQ(out, expected);
}

// A message relayed in blocks of whole lines, as a session does: each block
// through the line filter, tags searched for from tagsFrom's count on (all
// of them unless skipping), then read by the MIME reading where it stands,
// or taken; a line that begins with "." is given alone, stuffing and all.
std::string relayFiltered(const std::vector<std::string>& lines, bool skipping,
                          std::mt19937* random) {
    static TagWrites writes;
    startMessageDefuser(&defuser);
    mimeUndoTagWrites(&defuser, &writes);
    LineFilterState state;
    startLineFilter(&state);
    state.tagWrites = &writes;
    std::string out;
    for (std::size_t next = 0; next < lines.size();) {
        std::size_t count = 1 + (*random)() % 6;
        std::string block;
        for (; next < lines.size() && count-- > 0; ++next) {
            if (lines[next][0] == '.' && !block.empty()) {
                break;
            }
            block += lines[next] + "\r\n";
            if (lines[next][0] == '.') {
                ++next;
                break;
            }
        }
        std::size_t tagsFrom =
            skipping ? mimeTagFreeLength(&defuser, block.data(), block.size(), false) : 0;
        filterTextTagsFrom(&state, &block[0], block.size(), false, tagsFrom);
        for (std::size_t at = 0; at < block.size();) {
            std::size_t end = block.find('\n', at) + 1;
            std::size_t taken = 0;
            if (block[0] != '.') {
                std::size_t through = mimePassThrough(&defuser, &block[at], end - at, &taken);
                out += block.substr(at, through);
            }
            if (taken == 0) {
                while (!mimeTakeLine(&defuser, &block[at], end - at, false)) {
                    passReady(&out);
                }
            }
            passReady(&out);
            at = end;
        }
    }
    mimeFinish(&defuser);
    passReady(&out);
    return out;
}

// Random messages, multipart or HTML alone, of HTML, plain and encoded
// parts, delimiters, stuffed
// lines and lines like delimiters and fields, in random blocks: the line
// filter skipping the tags that the MIME reading would take back changes
// no byte the client gets.
TEST(MessageDefuser, SkippingTagsInHtmlTextChangesNoByte) {
    const char* const pieces[] = {
        "<img src=a.gif>",
        "<SCRIPT>",
        "</script>",
        "<iframe",
        "name=a.exe",
        "x.js",
        "text ",
        "<",
        "=",
        "=3Cimg",
        "-",
        ".",
        "--b",
        "--c",
        " ",
        "a",
        "<p>",
        "<a href=x>",
    };
    const char* const lineStarts[] = {
        "",
        "--b",
        "--b--",
        "--c",
        "--bx",
        ".",
        "..",
        "-",
        "Content-Type: text/html",
        "Content-Type: multipart/alternative; boundary=c",
        "Content-Transfer-Encoding: quoted-printable",
        "Content-Transfer-Encoding: base64",
        "Content-Type: text/plain",
        "Content-Type: message/rfc822",
    };
    const std::size_t pieceCount = sizeof pieces / sizeof pieces[0];
    const std::size_t startCount = sizeof lineStarts / sizeof lineStarts[0];
    std::mt19937 random(31);
    for (int n = 0; n < 3000; ++n) {
        std::vector<std::string> lines = {"Content-Type: multipart/mixed; boundary=b", "", "--b",
                                          "Content-Type: text/html", ""};
        if (random() % 3 == 0) {
            lines = {"Content-Type: text/html", lineStarts[random() % startCount], ""};
        }
        for (std::size_t count = random() % 40; count-- > 0;) {
            std::string line = random() % 3 == 0 ? lineStarts[random() % startCount] : "";
            for (std::size_t k = random() % 6; k-- > 0;) {
                line += pieces[random() % pieceCount];
            }
            lines.push_back(line);
        }
        uint32_t seed = static_cast<uint32_t>(random());
        std::mt19937 blocks(seed);
        std::string careful = relayFiltered(lines, false, &blocks);
        blocks.seed(seed);
        std::string skipping = relayFiltered(lines, true, &blocks);
        ASSERT_EQ(skipping, careful) << "message " << n;
    }
}

}  // namespace
