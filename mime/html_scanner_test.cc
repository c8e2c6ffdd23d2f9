#include "mime/html_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Kept off the stack for its size.
HeldBytes held;

// Holds text and scans every character of it as itself, one at a time.
void scanEach(HtmlScanner* scanner, const std::string& text) {
    startHeldBytes(&held);
    holdLine(&held, text.data(), text.size());
    startHtmlScanner(scanner);
    for (std::size_t i = 0; i < text.size(); ++i) {
        htmlChar(scanner, &held, static_cast<unsigned char>(text[i]), literalRef(i));
    }
}

// What quiet text leaves of the scanner: the word and what stands before it.
std::string wordState(const HtmlScanner& scanner) {
    return std::to_string(scanner.wordLength) + (scanner.dead ? " dead " : " live ") +
           std::to_string(scanner.last) + " " + std::to_string(scanner.beforeLast);
}

// The text as it stands once every character has been scanned as itself,
// and the word state before the end.
std::string scanned(const std::string& text, std::string* state = nullptr) {
    HtmlScanner scanner;
    scanEach(&scanner, text);
    if (state != nullptr) {
        *state = wordState(scanner);
    }
    htmlBreak(&scanner, &held);
    return std::string(held.bytes, held.used);
}

const struct {
    const char* text;
    const char* defused;
} CASES[] = {
    // Elements, opening and closing, any case, however the name ends.
    {"<img src=x>", "<i_g src=x>"},
    {"<IMG\nSRC=x>", "<I_G\nSRC=x>"},
    {"</iframe><iframe/src=y>", "</i_rame><i_rame/src=y>"},
    {"<svg><image href=x></svg>", "<s_g><i_age href=x></s_g>"},
    {"<imgx> <p>img</p> a<b", "<i_gx> <p>img</p> a<b"},
    {"<video poster=p><source src=s>", "<v_deo p_ster=p><s_urce src=s>"},
    {"<meta http-equiv=refresh><base href=x><form action=y>",
     "<m_ta http-equiv=refresh><b_se href=x><f_rm action=y>"},
    // Event handlers and loading attributes, after blanks, "/" or a quote.
    {"<body onload=\"a()\" background=x>", "<body o_load=\"a()\" b_ckground=x>"},
    {"<p/onclick=a><p\ttitle=\"x\"onmouseover  =  b>",
     "<p/o_click=a><p\ttitle=\"x\"o_mouseover  =  b>"},
    {"<td BACKGROUND = 'x'>", "<td B_CKGROUND = 'x'>"},
    {"<p data-onload=x on=y one two>", "<p data-onload=x on=y one two>"},
    {"<p one onclick=x two\nonblur=y>", "<p one o_click=x two\no_blur=y>"},
    // CSS functions and at-rules, escapes and references in them.
    {"<div style=\"background:url(x)\">", "<div style=\"background:u_l(x)\">"},
    {"a{b:URL('x')} @import 'y'; @IMPORT url(z)", "a{b:U_L('x')} @i_port 'y'; @I_PORT u_l(z)"},
    {"x:image-set('a' 1x);y:-webkit-image-set(b)", "x:i_age-set('a' 1x);y:-_ebkit-image-set(b)"},
    {"b:u\\72l(x) c:\\75 rl(y) d:u\\rl(z)", "b:u\\7_l(x) c:\\75 _l(y) d:u\\_l(z)"},
    {"style=\"b:u&#114;l(x)\" c:u&#x72;l(y)", "style=\"b:u&#11_;l(x)\" c:u&#x7_;l(y)"},
    {"u&#92;72l(x)", "u&#92;7_l(x)"},
    {"a url (x) curl(y) url/**/(z) u\\28(", "a url (x) curl(y) url/**/(z) u\\28("},
    // Script URLs, however written.
    {"<a href=\"javascript:a()\">", "<a href=\"j_vascript:a()\">"},
    {"<a href=\"&#106;avascript&colon;a()\">", "<a href=\"&#106;_vascript&colon;a()\">"},
    {"<a href='j&#97;vascript:a'>", "<a href='j&#9_;vascript:a'>"},
    {"<a href=\"java\tscr\nipt:a()\">", "<a href=\"j_va\tscr\nipt:a()\">"},
    {"<a href=\"&#0000106avascript:a()\">", "<a href=\"&#0000106_vascript:a()\">"},
    {"<a href='VBScript:a'>", "<a href='V_Script:a'>"},
    // Text and ordinary markup stay.
    {"<a href=\"http://x/?on=1&img=2\">Java script: one two</a>",
     "<a href=\"http://x/?on=1&img=2\">Java script: one two</a>"},
    {"&lt;img src=x&gt; \\<p> &amp;#106;", "&lt;img src=x&gt; \\<p> &amp;#106;"},
    {"\\<svg>&<img>", "\\<s_g>&<i_g>"},
};

TEST(HtmlScannerTest, DefusesEachNameAfterItsFirstLetter) {
    for (const auto& c : CASES) {
        EXPECT_EQ(scanned(c.text), c.defused) << c.text;
    }
}

// The text as it stands once scanned in runs of random length, below
// longest, and the word state before the end.
std::string scannedInRuns(const std::string& text, std::size_t longest, std::mt19937& random,
                          std::string* state) {
    startHeldBytes(&held);
    holdLine(&held, text.data(), text.size());
    HtmlScanner scanner;
    startHtmlScanner(&scanner);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t run = std::min<std::size_t>(text.size() - at, random() % longest);
        htmlRun(&scanner, &held, text.data(), at, at + run,
                RunPlace{0, SOURCE_LITERAL, nullptr, 0});
        if (run == 0) {
            htmlChar(&scanner, &held, static_cast<unsigned char>(text[at]), literalRef(at));
            run = 1;
        }
        at += run;
    }
    *state = wordState(scanner);
    htmlBreak(&scanner, &held);
    return std::string(held.bytes, held.used);
}

TEST(HtmlScannerTest, RunsReadAsCharactersOneByOne) {
    const char* const pieces[] = {
        "<", "</", "img", "svg", " ",    "on",    "error",  "=", "\\",    "72",     "url",
        "(", "&#", "106", ";",   "java", "\t",    "script", ":", "@",     "import", "background",
        "x", "\"", "'",   "/",   "-",    "image", "-set",   "&", "colon", "\n"};
    // Short runs, and runs over several blocks of quiet text, where words
    // that can be no name and runs of blanks put names and "&" at every
    // place in a block.
    const struct {
        int pieces;
        std::size_t longest;
    } shapes[] = {{12, 12}, {60, 90}};
    const char* const quiet[] = {"td", "zz", "a", "Q9", "  ", "quietly", "."};
    std::mt19937 random(23);
    for (const auto& shape : shapes) {
        for (int i = 0; i < 20000; ++i) {
            std::string text;
            for (int n = random() % shape.pieces; n >= 0; --n) {
                text += shape.longest > 12 && random() % 2 == 0
                            ? quiet[random() % (sizeof quiet / sizeof quiet[0])]
                            : pieces[random() % (sizeof pieces / sizeof pieces[0])];
            }
            std::string inRuns;
            std::string oneByOne;
            ASSERT_EQ(scannedInRuns(text, shape.longest, random, &inRuns), scanned(text, &oneByOne))
                << text;
            ASSERT_EQ(inRuns, oneByOne) << text;
        }
    }
}

TEST(HtmlScannerTest, NothingStaysPinnedOnceGivenUp) {
    HtmlScanner scanner;
    scanEach(&scanner, "<a onerror   ");
    EXPECT_EQ(htmlPinnedFrom(&scanner), 4u);
    htmlGiveUp(&scanner, &held);
    EXPECT_EQ(htmlPinnedFrom(&scanner), UINT64_MAX);
    EXPECT_EQ(std::string(held.bytes, held.used), "<a o_error   ");
}

}  // namespace
