#include "mime/html_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Kept off the stack for its size.
HeldBytes held;

// Holds text and scans every character of it as itself, one at a time,
// its bytes paired by rules.
void scanEach(HtmlScanner* scanner, const std::string& text, int rules = PAIRS_NONE) {
    startHeldBytes(&held);
    holdLine(&held, text.data(), text.size());
    htmlStart(scanner);
    pairHtmlBytes(scanner, rules);
    for (std::size_t i = 0; i < text.size(); ++i) {
        htmlTake(scanner, &held, static_cast<unsigned char>(text[i]), literalRef(i));
    }
}

// The text as it stands once every character has been scanned as itself.
std::string scanned(const std::string& text, int rules = PAIRS_NONE) {
    HtmlScanner scanner;
    scanEach(&scanner, text, rules);
    htmlEnd(&scanner, &held);
    return std::string(held.bytes, held.used);
}

const struct {
    const char* text;
    const char* defused;
} CASES[] = {
    // Elements not on the list, opening and closing, any case; listed ones stay.
    {"<img src=x>", "<i_g s_c=x>"},
    {"<IMG\nSRC=x>", "<I_G\nS_C=x>"},
    {"<p><b>a</b><imgx><i>i</i></p>", "<p><b>a</b><i_gx><i>i</i></p>"},
    {"<svg><image href=x></svg>", "<s_g><i_age h_ef=x></s_g>"},
    {"<video poster=p><source src=s></video>x", "<style p_ster=p><s_urce s_c=s></style>x"},
    {"<meta http-equiv=refresh><base href=x><form action=y>",
     "<m_ta h_tp-equiv=refresh><b_se h_ef=x><f_rm a_tion=y>"},
    // A ":" is never written to: the first letter is, then.
    {"<v:fill src=x><o:p></o:p>", "<_:fill s_c=x><_:p></_:p>"},
    // Attributes not on the list, wherever a tokenizer starts one.
    {"<body onload=\"a()\" background=x>", "<body o_load=\"a()\" b_ckground=x>"},
    {"<p/onclick=a><p\ttitle=\"x\"onmouseover  =  b>",
     "<p/o_click=a><p\ttitle=\"x\"o_mouseover  =  b>"},
    {"<p data-onload=x class=on id=y on>", "<p data-onload=x class=on id=y o_>"},
    {"<p title=\"a onclick=x\" x=\\a onload=y>", "<p title=\"a onclick=x\" _=\\a o_load=y>"},
    {"<img src=x/onerror=a>", "<i_g s_c=x/onerror=a>"},
    // Style sheets and style attributes: functions and at-rules not on the list.
    {"<div style=\"background:url(x);color:rgb(1,2,3)\">",
     "<div style=\"background:u_l(x);color:rgb(1,2,3)\">"},
    {"<style>a{b:URL('x')} @import 'y'; @media print{c{d:e}}</style>",
     "<style>a{b:U_L('x')} @i_port 'y'; @media print{c{d:e}}</style>"},
    {"<style>b{c:u\\72l(x) d:\\75 rl(y) e:u\\rl(z) f:u\\72\r\nl(w)}</style>",
     "<style>b{c:u\\7_l(x) d:\\75 _l(y) e:u\\_l(z) f:u\\7_\r\nl(w)}</style>"},
    {"<p style=\"b:u&#114;l(x);c:u\\72&#32;l(y)\">",
     "<p style=\"b:u&#11_;l(x);c:u\\7_&#32;l(y)\">"},
    {"<style>a{content:\"url(x)\"} /* url(y) */ b{c:ur/**/l(z)}</style>",
     "<style>a{content:\"url(x)\"} /* url(y) */ b{c:ur/**/_(z)}</style>"},
    {"<style>@\\69mport 'x'; p::before{content:\"</p>\"}</style><p>url(a)</p>",
     "<style>@\\69_port 'x'; p::before{content:\"</p>\"}</style><p>url(a)</p>"},
    // Links keep their href, unless its scheme runs something.
    {"<a href=\"https://x/?on=1&img=2\">javascript: new URL(</a>",
     "<a href=\"https://x/?on=1&img=2\">javascript: new URL(</a>"},
    {"<a href=\" java\tscript:a()\">", "<a href=\" j_va\tscript:a()\">"},
    {"<a href=\"&#106;avascript&colon;a()\">", "<a href=\"&#106;_vascript&colon;a()\">"},
    {"<a href='j&#97;vascript:a'><area href=data:x>",
     "<a href='j&#9_;vascript:a'><area href=d_ta:x>"},
    {"<a href=\"java&Tab;script:a\">", "<a href=\"j_va&Tab;script:a\">"},
    {"<a href=\"mailto:x@y\">", "<a href=\"mailto:x@y\">"},
    // Script and frames become style sheets, their content hidden and read as CSS.
    {"<script src=x>a=\"</style>\";url(y)</script>z",
     "<style  s_c=x>a=\"</s_yle>\";u_l(y)</style >z"},
    {"<SCRIPT>x</SCRIPT ><iframe src=a></iframe>", "<style >x</style  ><style  s_c=a></style >"},
    // Text outside markup, comments and text elements are not markup.
    {"&lt;img src=x&gt; a < b <!DOCTYPE x>", "&lt;img src=x&gt; a < b <!DOCTYPE x>"},
    // Comments are read as markup too, as a word processor's engine reads them.
    {"<!--[if mso]><v:fill src=x /><table background=y><![endif]--><img>",
     "<!--[if mso]><_:fill s_c=x /><table b_ckground=y><![endif]--><i_g>"},
    {"<!--<script>--><p>a</p><?x <img>", "<!--<s_ript>--><p>a</p><?x <i_g>"},
    {"<title><img></title><textarea><img></textarea><xmp><img></xmp><img>",
     "<title><img></title><textarea><img></textarea><xmp><img></xmp><i_g>"},
    {"<!--x--!><img><!--><img><?x><img>", "<!--x--!><i_g><!--><i_g><?x><i_g>"},
    {"<plaintext><img>", "<plaintext><img>"},
};

TEST(HtmlScannerTest, DefusesEachNameOffTheListsInsideIt) {
    for (const auto& c : CASES) {
        EXPECT_EQ(scanned(c.text), c.defused) << c.text;
    }
}

// The text as it stands once scanned in runs of random length, below longest.
std::string scannedInRuns(const std::string& text, std::size_t longest, std::mt19937& random,
                          int rules = PAIRS_NONE) {
    startHeldBytes(&held);
    holdLine(&held, text.data(), text.size());
    HtmlScanner scanner;
    htmlStart(&scanner);
    pairHtmlBytes(&scanner, rules);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t run = std::min<std::size_t>(text.size() - at, random() % longest);
        htmlTakeRun(&scanner, &held, text.data(), at, at + run,
                    RunPlace{0, SOURCE_LITERAL, nullptr, 0});
        if (run == 0) {
            htmlTake(&scanner, &held, static_cast<unsigned char>(text[at]), literalRef(at));
            run = 1;
        }
        at += run;
    }
    htmlEnd(&scanner, &held);
    return std::string(held.bytes, held.used);
}

TEST(HtmlScannerTest, RunsReadAsCharactersOneByOne) {
    const char* const pieces[] = {
        "<", "</", "img", "svg", " ", "on", "error", "=", "\\", "72", "url", "(", "&#", "106", ";",
        "java", "\t", "script", ":", "@", "import", "x", "\"", "'", "/", "-", "style", "a", "href",
        "<!--", "-->", ">", "title", "p", "&", "colon", "\n", "*", "quiet text",
        // A name longer than every list's, and a style attribute's value.
        "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", "padding:8px;font-family:Arial"};
    std::mt19937 random(23);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = random() % 40; n >= 0; --n) {
            text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        }
        ASSERT_EQ(scannedInRuns(text, 12, random), scanned(text)) << text;
    }
}

// Kept off the stack for its size: the bytes that characters one by one write.
HeldBytes heldByChars;

// One of the strings, picked at random.
template <std::size_t N>
std::string anyOf(const char* const (&strings)[N], std::mt19937& random) {
    return strings[random() % N];
}

// Random HTML made of tags with attributes and values, between bits of text.
std::string randomHtml(std::mt19937& random) {
    const char* const LONG_NAME = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz";
    const char* const texts[] = {"quiet text ", "a < b", "&amp;", "\n", "<!-- x -->", "<!x>", ""};
    const char* const elements[] = {"p",     "img",    "a", "style",  "script",
                                    "title", "IFRAME", "x", LONG_NAME};
    const char* const attributes[] = {"style",  "href", "onerror", "title",
                                      "data-x", "SRC",  "x",       LONG_NAME};
    const char* const values[] = {"padding:8px;",
                                  "font-family:Arial",
                                  "url(",
                                  "x)",
                                  "@import ",
                                  "\\72",
                                  "&#106;",
                                  "java",
                                  "script:",
                                  "<",
                                  LONG_NAME,
                                  " ",
                                  "\n",
                                  "\"",
                                  "'",
                                  "/*",
                                  "*/",
                                  "&",
                                  "(",
                                  "@"};
    const char* const quotes[] = {"\"", "'", ""};
    // "=" where a name is due begins one; "/" before ">" closes the tag.
    const char* const blanks[] = {" ", "\n", "  ", "/", " =", "/ "};
    std::string html;
    for (int n = random() % 8; n >= 0; --n) {
        html += anyOf(texts, random);
        html += random() % 4 == 0 ? "</" : "<";
        html += anyOf(elements, random);
        // At times more names to defuse than one tag read whole keeps.
        for (int a = random() % 4 == 0 ? random() % 12 : random() % 4; a > 0; --a) {
            html += anyOf(blanks, random) + anyOf(attributes, random);
            if (random() % 4 != 0) {
                std::string quote = anyOf(quotes, random);
                html += "=" + quote;
                for (int v = random() % 5; v > 0; --v) {
                    html += anyOf(values, random);
                }
                html += quote;
            }
        }
        html += random() % 5 == 0 ? "" : ">";
    }
    return html;
}

TEST(HtmlScannerTest, RunsHoldBytesAsLongAsCharactersOneByOne) {
    std::mt19937 random(41);
    for (int i = 0; i < 20000; ++i) {
        std::string text = randomHtml(random);
        startHeldBytes(&held);
        holdLine(&held, text.data(), text.size());
        startHeldBytes(&heldByChars);
        holdLine(&heldByChars, text.data(), text.size());
        HtmlScanner byRuns;
        HtmlScanner byChars;
        htmlStart(&byRuns);
        htmlStart(&byChars);
        for (std::size_t at = 0; at < text.size();) {
            // Short runs cut names and values, long ones hold them whole.
            std::size_t longest = random() % 2 == 0 ? 16 : 200;
            std::size_t run = std::min<std::size_t>(text.size() - at, 1 + random() % longest);
            htmlTakeRun(&byRuns, &held, text.data(), at, at + run,
                        RunPlace{0, SOURCE_LITERAL, nullptr, 0});
            for (std::size_t k = at; k < at + run; ++k) {
                htmlTake(&byChars, &heldByChars, static_cast<unsigned char>(text[k]),
                         literalRef(k));
            }
            at += run;
            ASSERT_EQ(htmlHeldFrom(&byRuns), htmlHeldFrom(&byChars)) << text << " at " << at;
        }
        htmlEnd(&byRuns, &held);
        htmlEnd(&byChars, &heldByChars);
        ASSERT_EQ(std::string(held.bytes, held.used),
                  std::string(heldByChars.bytes, heldByChars.used))
            << text;
    }
}

TEST(HtmlScannerTest, PairedBytesReadAsTheirCharsetPairsThem) {
    const struct {
        int rules;
        const char* text;
        const char* defused;
    } cases[] = {
        // A "\" after a lead escapes nothing: the string ends at the quote.
        {PAIRS_SHIFT_JIS, "<style>p{content:'\x83\\';b:url(x)}</style>",
         "<style>p{content:'\x83\\';b:u_l(x)}</style>"},
        {PAIRS_BIG5, "<p style=\"content:'\xb3\\';b:url(x)\">",
         "<p style=\"content:'\xb3\\';b:u_l(x)\">"},
        // One after a lead it makes no character with is read again, and
        // escapes the next "\".
        {PAIRS_SHIFT_JIS, "<style>p{content:'\x85\\\\';b:url(x)}</style>",
         "<style>p{content:'\x85\\\\';b:u_l(x)}</style>"},
        // A letter after a lead is no letter, and never written to; one after
        // a lead it makes no character with is.
        {PAIRS_SHIFT_JIS,
         "<p \x81onerror=x \x81"
         "ab=y>",
         "<p \x81o_error=x \x81"
         "a_=y>"},
        {PAIRS_EUC_KR, "<p \x81onerror=x \xc7onerror=y>", "<p \x81o_error=x \xc7_nerror=y>"},
        {PAIRS_GB18030, "<p style=\"b:\x81\x30\x81\x30url(x);c:\x81\x35<\">",
         "<p style=\"b:\x81\x30\x81\x30_rl(x);c:\x81\x35_\">"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scanned(c.text, c.rules), c.defused) << c.text;
    }
    // Runs read paired bytes as one character at a time does.
    const char* const pieces[] = {"<",     "</",   "img", " ",      "on",  "error", "=", "\\",
                                  "\x81",  "\x85", "5",   "\x83\\", "url", "(",     "'", "\"",
                                  "style", ">",    "p",   "<!--",   "-->", "x"};
    std::mt19937 random(37);
    for (int rules : {PAIRS_SHIFT_JIS, PAIRS_GB18030}) {
        for (int i = 0; i < 5000; ++i) {
            std::string text;
            for (int n = random() % 30; n >= 0; --n) {
                text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
            }
            ASSERT_EQ(scannedInRuns(text, 12, random, rules), scanned(text, rules)) << text;
        }
    }
}

// The text with every third character written as "=XX", held, and scanned
// in runs of random length below longest, or one character at a time
// where longest is 0: each character's place worked out by runRef.
std::string scannedEncoded(const std::string& text, std::size_t longest, std::mt19937& random) {
    std::string encoded;
    std::vector<std::size_t> at;  // where each character's encoding begins
    std::vector<uint16_t> escapes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        at.push_back(encoded.size());
        if (i % 3 == 0) {
            const char* digits = "0123456789ABCDEF";
            unsigned char c = static_cast<unsigned char>(text[i]);
            encoded += {'=', digits[c >> 4], digits[c & 15]};
            escapes.push_back(static_cast<uint16_t>(i));
        } else {
            encoded += text[i];
        }
    }
    startHeldBytes(&held);
    holdLine(&held, encoded.data(), encoded.size());
    HtmlScanner scanner;
    htmlStart(&scanner);
    RunPlace whole = {0, SOURCE_LITERAL, escapes.data(), escapes.size()};
    for (std::size_t from = 0; from < text.size();) {
        std::size_t run = longest == 0 ? 1 : 1 + random() % longest;
        std::size_t to = std::min(text.size(), from + run);
        if (longest == 0) {
            htmlTake(&scanner, &held, static_cast<unsigned char>(text[from]), runRef(whole, from));
        } else {
            // A run's places count from its own first character.
            std::vector<uint16_t> own;
            for (uint16_t e : escapes) {
                if (e >= from && e < to) {
                    own.push_back(static_cast<uint16_t>(e - from));
                }
            }
            htmlTakeRun(&scanner, &held, text.data() + from, 0, to - from,
                        RunPlace{at[from], SOURCE_LITERAL, own.data(), own.size()});
        }
        from = to;
    }
    htmlEnd(&scanner, &held);
    return std::string(held.bytes, held.used);
}

TEST(HtmlScannerTest, RunsWriteWhereEscapedCharactersStand) {
    const char* const pieces[] = {"<",     "</", "img",  " ", "on",   "=",   "\\72",   "url",
                                  "(",     "&#", "114",  ";", "java", ":",   "\"",     "'",
                                  "style", "a",  "href", ">", "<!--", "-->", "script", "p"};
    std::mt19937 random(31);
    for (int i = 0; i < 5000; ++i) {
        std::string text;
        for (int n = random() % 30; n >= 0; --n) {
            text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        }
        ASSERT_EQ(scannedEncoded(text, 16, random), scannedEncoded(text, 0, random)) << text;
    }
    for (int i = 0; i < 5000; ++i) {
        std::string text = randomHtml(random);
        ASSERT_EQ(scannedEncoded(text, 40, random), scannedEncoded(text, 0, random)) << text;
    }
}

TEST(HtmlScannerTest, NothingStaysPinnedOnceGivenUp) {
    const struct {
        const char* text;
        uint64_t pinned;
        const char* settled;
    } cases[] = {
        {"<a onerror", 3, "<a o_error"},
        {"<p style='x:ur", 12, "<p style='x:u_"},
        {"<ifr", 1, "<i_r"},
        {"<a href='jav", 9, "<a href='j_v"},
        {"<p style='&#1", 10, "<p style='_#1"},
    };
    for (const auto& c : cases) {
        HtmlScanner scanner;
        scanEach(&scanner, c.text);
        EXPECT_EQ(htmlHeldFrom(&scanner), c.pinned) << c.text;
        htmlGiveUp(&scanner, &held);
        EXPECT_EQ(htmlHeldFrom(&scanner), HELD_NONE) << c.text;
        EXPECT_EQ(std::string(held.bytes, held.used), c.settled);
    }
}

}  // namespace
