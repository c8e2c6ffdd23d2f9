#include "filter/filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "filter/reference_filter.h"

namespace {

std::string filtered(std::string line) {
    filterLine(&line[0]);
    return line;
}

struct LineCase {
    const char* before;
    const char* after;
};

const LineCase LINE_CASES[] = {
    {"<IMG SRC=cid:logo>", "<_MG SRC=cid:logo>"},
    {"<script src=a>", "<_cript src=a>"},
    {"</SCRIPT>", "<_SCRIPT>"},
    {"<frameset rows=50%,50%>", "<_rameset rows=50%,50%>"},
    {"</frameset>", "<_frameset>"},
    {"<iframe src=x></iframe>", "<_frame src=x><_iframe>"},
    {"<img a><img b>", "<_mg a><_mg b>"},
    {"<Object data=x>", "<_bject data=x>"},
    {"<bgsound src=a.wav>", "<_gsound src=a.wav>"},
    {"<applet code=x.class></applet>", "<_pplet code=x.class><_applet>"},
    {"<link rel=x><embed src=y></embed></object></frame>",
     "<_ink rel=x><_mbed src=y><_embed><_object><_frame>"},
    {"< script>", "< script>"},
    {"<imgx>", "<_mgx>"},
    {"Content-Type: application/octet-stream; name=setup.exe",
     "Content-Type: application/octet-stream; name=setup_exe"},
    {"Content-Disposition: attachment; filename=Report.pdf.exe",
     "Content-Disposition: attachment; filename=Report.pdf_exe"},
    {"name=a.exe b.exe", "name=a_exe b_exe"},
    {"see setup.exe; name=readme.txt", "see setup.exe; name=readme.txt"},
    {"Subject: setup.exe", "Subject: setup.exe"},
    {"name=data.json", "name=data.json"},
    {"name=notes.command", "name=notes.command"},
    {"name=setup.exe", "name=setup_exe"},
    {"name=setup.exe.", "name=setup_exe."},
    {"name=\"setup.exe \"", "name=\"setup_exe \""},
    {"name=notes.cmd.txt", "name=notes_cmd.txt"},
    {"name=x.js", "name=x_js"},
    {"name=report.jsp", "name=report.jsp"},
    {"<a href=\"?name=alice.compton\">", "<a href=\"?name=alice.compton\">"},
    {"name=x.command", "name=x.command"},
    {"name=a.exe_b.exe9.exe-", "name=a_exe_b.exe9_exe-"},
    {"username=bob.bat", "username=bob_bat"},
    {"NAME=x.Exe.exe", "NAME=x_Exe_exe"},
    {"name=x.exe.exe..exe", "name=x_exe_exe._exe"},
    {"name=a.txt; filename=b.exe", "name=a.txt; filename=b_exe"},
    {"name=a.com.scr.pif.lnk.dll.cpl.bat.cmd.js.vbs",
     "name=a_com_scr_pif_lnk_dll_cpl_bat_cmd_js_vbs"},
    {"name = a.exe", "name = a.exe"},
    {"name=.exe", "name=_exe"},
    {"</script >", "</script >"},
    {"</bgsound>", "</bgsound>"},
    {"..<img>", "..<_mg>"},
    {"name=caf\xe9.exe", "name=caf\xe9_exe"},
    {"<\xe9mg> <IMG\xe9", "<\xe9mg> <_MG\xe9"},
    {".", "."},
    {"", ""},
    {"<", "<"},
    {"name=", "name="},
    {"filename*=utf-8''setup.exe", "filename*=utf-8''setup_exe"},
    {"filename*0*=utf-8''Rechnung%20M%C3%A4rz.pdf.exe",
     "filename*0*=utf-8''Rechnung%20M%C3%A4rz.pdf_exe"},
    {" filename*1*=nal.pdf.exe", " filename*1*=nal.pdf_exe"},
    {"name*0=\"setup\"; name*1=\".exe\"", "name*0=\"setup\"; name*1=\"_exe\""},
    {"NAME*=x.Exe.exe", "NAME*=x_Exe_exe"},
    {"see a.exe; filename*=b.exe", "see a.exe; filename*=b_exe"},
    {"name*12*=a.js", "name*12*=a_js"},
    {"name*x=a.exe", "name*x=a.exe"},
    {"name* =a.exe", "name* =a.exe"},
    {"name**=a.exe", "name**=a_exe"},
    {"name0=a.exe", "name0=a.exe"},
    {"name*0*1=a.exe", "name*0*1=a.exe"},
    {"a.exe name*x=b.exe filename*=c.exe", "a.exe name*x=b.exe filename*=c_exe"},
};

TEST(FilterLine, DefusesExactlyTheListedCharacters) {
    for (const LineCase& c : LINE_CASES) {
        EXPECT_EQ(filtered(c.before), c.after) << "line: " << c.before;
    }
}

// Bytes as they arrive: a line end is an LF alone, and CR and NUL are
// ordinary bytes that no pattern holds.
TEST(FilterLines, EndAnAnchoredLineOnlyAtAnLf) {
    const char before[] = "name=a.txt\rx.exe\0<img>\nx.exe <img\r\n";
    const char after[] = "name=a.txt\rx_exe\0<_mg>\nx.exe <_mg\r\n";
    std::string text(before, sizeof before - 1);
    filterLines(&text[0], text.size());
    EXPECT_EQ(text, std::string(after, sizeof after - 1));
}

// Lines built from the fragments that matter, so that random draws hit
// patterns, near misses and overlaps often.
std::string randomLine(std::mt19937& random) {
    static const char* const FRAGMENTS[] = {
        "<",       "</",     ">",     "name=",  "NAME=", "Name",   "=",     ".",    "..",
        "exe",     ".ExE",   ".js",   "json",   "img",   "IFRAME", "frame", "set",  "script",
        "bgsound", "object", "embed", "applet", "link",  ".com",   ".scr",  ".pif", ".lnk",
        ".dll",    ".cpl",   ".bat",  ".cmd",   ".vbs",  " ",      "a",     "\xe9", "\x80",
        "_",       "file",   "\t",    "*",      "0",     "12",     "name*",
    };
    std::uniform_int_distribution<int> pieceCount(0, 40);
    const std::size_t fragments = sizeof FRAGMENTS / sizeof FRAGMENTS[0];
    std::uniform_int_distribution<std::size_t> pick(0, fragments);
    std::string line;
    for (int n = pieceCount(random); n > 0 && line.size() < 1900; --n) {
        // Now and then a stretch with neither "<" nor "=", longer than the
        // bytes judged at once, and at times than those passed before a search.
        std::size_t fragment = pick(random);
        line += fragment == fragments ? std::string(17 + random() % 300, 'x') : FRAGMENTS[fragment];
    }
    return line;
}

TEST(FilterLine, EqualsThePatternByPatternSearchOnRandomLines) {
    std::mt19937 random(20261211);
    for (int i = 0; i < 200000; ++i) {
        std::string line = randomLine(random);
        std::string expected = line;
        referenceFilterLine(&expected[0]);
        ASSERT_EQ(filtered(line), expected) << "line: " << line;
    }
}

TEST(FilterLines, EqualsFilterLineOnEachOfTheLines) {
    std::mt19937 random(11);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        std::string expected;
        for (int n = random() % 6; n > 0; --n) {
            std::string line = randomLine(random);
            const char* end = random() % 2 ? "\r\n" : "\n";
            text += line + end;
            expected += filtered(line) + end;
        }
        filterLines(&text[0], text.size());
        ASSERT_EQ(text, expected);
    }
}

// Feeds text to filterText as if it arrived in random runs: each call gets
// the bytes not yet settled plus the next run, as the relay does.
std::string filteredInRuns(std::string text, std::mt19937& random) {
    LineFilterState state;
    startLineFilter(&state);
    std::size_t settled = 0;
    std::size_t arrived = 0;
    while (settled < text.size()) {
        arrived += std::min<std::size_t>(text.size() - arrived, 1 + random() % 9);
        bool final = arrived == text.size();
        std::size_t count = filterText(&state, &text[settled], arrived - settled, final);
        EXPECT_TRUE(final ? count == arrived - settled : count <= arrived - settled);
        settled += count;
    }
    return text;
}

TEST(FilterText, InRunsEqualsTheWholeTextFilteredAtOnce) {
    std::mt19937 random(2026);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = random() % 4; n >= 0; --n) {
            text += randomLine(random) + (random() % 2 ? "\r\n" : "\n");
        }
        text += randomLine(random);
        std::string whole = text;
        filterLines(&whole[0], whole.size());
        ASSERT_EQ(filteredInRuns(text, random), whole) << "text: " << text;
    }
}

// Patterns and anchors that straddle the points where a long line is cut.
TEST(FilterText, FindsPatternsAcrossTheRunsOfALongLine) {
    std::mt19937 random(5);
    const std::string middles[] = {
        "name*", "0000000000000000000000*=", "x.exe", "<iframe", "</frameset>", ".js", ".jsp"};
    for (int i = 0; i < 2000; ++i) {
        std::string line(random() % 5000, 'a');
        for (int n = random() % 6; n > 0; --n) {
            line.insert(random() % (line.size() + 1), middles[random() % 7]);
        }
        std::string whole = line;
        filterLine(&whole[0]);
        ASSERT_EQ(filteredInRuns(line, random), whole) << "line: " << line;
    }
}

TEST(FilterLine, KeepsLengthAndFirstCharacterAndIsIdempotent) {
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::string line = randomLine(random);
        std::string once = filtered(line);
        ASSERT_EQ(once.size(), line.size());
        for (std::size_t k = 0; k < line.size(); ++k) {
            ASSERT_TRUE(once[k] == line[k] || (k > 0 && once[k] == '_')) << "line: " << line;
        }
        ASSERT_EQ(filtered(once), once) << "line: " << line;
    }
}

TEST(FilterText, KeepsEachTagWriteWithTheByteItOverwrote) {
    static TagWrites writes;
    LineFilterState state;
    startLineFilter(&state);
    state.tagWrites = &writes;
    std::string text = "a <Img> <p> x.exe\n</IFRAME> <scr";
    EXPECT_EQ(filterText(&state, &text[0], text.size(), false), text.size() - 4);
    EXPECT_EQ(text, "a <_mg> <p> x.exe\n<_IFRAME> <scr");
    ASSERT_EQ(writes.count, 2u);
    EXPECT_EQ(writes.at[0], &text[3]);
    EXPECT_EQ(writes.was[0], 'I');
    EXPECT_EQ(writes.at[1], &text[19]);
    EXPECT_EQ(writes.was[1], '/');
    // Each call keeps its own.
    filterText(&state, &text[text.size() - 4], 4, true);
    EXPECT_EQ(writes.count, 0u);
}

// Random lines with tags searched for from a random place on: the same bytes
// as the whole search with the tag writes before that place taken back, and
// the same tag writes from it on.
TEST(FilterText, SearchesTagsOnlyFromWhereItIsTold) {
    static TagWrites writes;
    std::mt19937 random(31);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = random() % 4; n >= 0; --n) {
            text += randomLine(random) + "\r\n";
        }
        std::size_t tagsFrom = random() % (text.size() + 1);
        LineFilterState state;
        startLineFilter(&state);
        state.tagWrites = &writes;
        std::string expected = text;
        filterText(&state, &expected[0], expected.size(), true);
        std::vector<std::size_t> expectedWrites;
        for (std::size_t k = 0; k < writes.count; ++k) {
            std::size_t at = static_cast<std::size_t>(writes.at[k] - &expected[0]);
            if (at <= tagsFrom) {
                expected[at] = writes.was[k];
            } else {
                expectedWrites.push_back(at);
            }
        }
        startLineFilter(&state);
        state.tagWrites = &writes;
        filterTextTagsFrom(&state, &text[0], text.size(), true, tagsFrom);
        ASSERT_EQ(text, expected) << "tags from " << tagsFrom;
        std::vector<std::size_t> found;
        for (std::size_t k = 0; k < writes.count; ++k) {
            found.push_back(static_cast<std::size_t>(writes.at[k] - &text[0]));
        }
        ASSERT_EQ(found, expectedWrites) << "tags from " << tagsFrom;
    }
}

}  // namespace
