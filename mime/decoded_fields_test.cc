#include "mime/decoded_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/decoded_text_test.h"
#include "mime/relayed_lines_test.h"

namespace {

DecodedFieldScanner scanner;

void takeField(unsigned char c, const CharRef& ref) {
    decodedFieldsTake(&scanner, &heldText, c, ref);
}

struct FieldCase {
    const char* name;
    const char* decoded;
    const char* relayed;
};

// What an unpacker reads as a part's header: a Content-* line, letter case
// aside, and every line after it up to an empty one, whatever the line ends.
// There it decodes RFC 2231 and RFC 2047 names: each "*" and the "=" of each
// "=?" are broken, so that it decodes none.
const FieldCase FIELD_CASES[] = {
    {"a Content-Type line", "Content-Type: application/x; name=setup.exe\r\n",
     "Content-Type: application/x; name=setup_exe\r\n"},
    {"letter case aside", "cONTENT-dISPOSITION: attachment; filename=A.EXE\n",
     "cONTENT-dISPOSITION: attachment; filename=A_EXE\n"},
    {"any Content-* field, unended", "Content-Location: a.js", "Content-Location: a_js"},
    {"the name on a folded line", "Content-Type: x;\r\n\tname=a.exe\r\n",
     "Content-Type: x;\r\n\tname=a_exe\r\n"},
    {"a field after it", "Content-Type: x\r\nX-Name: a.exe\r\n\r\n",
     "Content-Type: x\r\nX-Name: a_exe\r\n\r\n"},
    {"a field after it, LF ends", "content-type: x\nname: a.exe\n",
     "content-type: x\nname: a_exe\n"},
    {"after text", "text\nContent-Type: x; name=a.bat\n", "text\nContent-Type: x; name=a_bat\n"},
    {"ended by an empty line", "Content-Type: x\r\n\r\nname=a.exe\r\n",
     "Content-Type: x\r\n\r\nname=a.exe\r\n"},
    {"ended by an empty line, LF ends", "Content-Type: x\n\nname=a.exe\n",
     "Content-Type: x\n\nname=a.exe\n"},
    {"a second header after the first", "Content-Type: x\n\nContent-Type: y; name=b.exe\n",
     "Content-Type: x\n\nContent-Type: y; name=b_exe\n"},
    {"not at a line's start", "x Content-Type: y; name=a.exe\n", "x Content-Type: y; name=a.exe\n"},
    {"no Content-* field", "Contents: a.exe\nContent: b.exe\n",
     "Contents: a.exe\nContent: b.exe\n"},
    {"RFC 2231 pieces", "Content-Disposition: a; filename*0=\"a.e\"; filename*1=\"xe\"\n",
     "Content-Disposition: a; filename_0=\"a.e\"; filename_1=\"xe\"\n"},
    {"an RFC 2231 value on a folded line", "Content-Type: x;\r\n name*=utf-8''a%2Eexe\r\n",
     "Content-Type: x;\r\n name_=utf-8''a%2Eexe\r\n"},
    {"encoded words", "Content-Type: x; name==?utf-8?Q?a=2Eexe?=\nX: =?x?B?c2V0dXAuZXhl?=\n",
     "Content-Type: x; name=_?utf-8?Q?a=2Eexe?=\nX: _?x?B?c2V0dXAuZXhl?=\n"},
    {"no word's start", "Content-Type: x; a=b; c= ?\n", "Content-Type: x; a=b; c= ?\n"},
    {"a star and a word's start in the body", "Content-Type: x\n\na*=?x?Q?b?=\n",
     "Content-Type: x\n\na*=?x?Q?b?=\n"},
    {"an extension cut by a line end", "Content-Type: x; name=a.e\nxe\n",
     "Content-Type: x; name=a.e\nxe\n"},
};

TEST(DecodedFieldsTest, DefusesNamesInWhatReadsAsAPartsHeader) {
    for (const FieldCase& c : FIELD_CASES) {
        holdText(c.decoded);
        decodedFieldsStart(&scanner);
        for (const DecodedChar& ch : literalChars(c.decoded)) {
            takeField(ch.c, ch.ref);
        }
        EXPECT_EQ(heldString(), c.relayed) << c.name;
    }
}

// A field whose name is quoted-printable or base64, cut anywhere with what
// is not pinned passed on, is written as if it came whole; at its end
// nothing stays pinned.
TEST(DecodedFieldsTest, ANameCutAnywhereIsDefused) {
    const struct {
        const char* relayed;
        std::vector<DecodedChar> chars;
        const char* whole;
    } cases[] = {
        {"Content-Type: x;%0A name=a%2Eexe%0A%0A",
         percentChars("Content-Type: x;%0A name=a%2Eexe%0A%0A"),
         "Content-Type: x;%0A name=a%5Fexe%0A%0A"},
        // "content-id: a.exe\r\n"
        {"Y29udGVudC1pZDogYS5leGUNCg==", base64Chars("Y29udGVudC1pZDogYS5leGUNCg=="),
         "Y29udGVudC1pZDogYV9leGUNCg=="},
        // "content-id: =?x?Q?a?=\r\n"
        {"Y29udGVudC1pZDogPT94P1E/YT89DQo=", base64Chars("Y29udGVudC1pZDogPT94P1E/YT89DQo="),
         "Y29udGVudC1pZDogXz94P1E/YT89DQo="},
    };
    for (const auto& c : cases) {
        for (std::size_t cut = 0; cut < c.chars.size(); ++cut) {
            decodedFieldsStart(&scanner);
            std::string out = passOnCut(c.relayed, c.chars, cut, takeField,
                                        [] { return decodedFieldsHeldFrom(&scanner); });
            EXPECT_EQ(out, c.whole) << c.relayed << " cut before " << cut;
            EXPECT_EQ(decodedFieldsHeldFrom(&scanner), HELD_NONE) << c.relayed;
        }
    }
}

// The empty line that ends the header ends a name begun in it: the body
// after it is no field, and nothing of the header stays pinned.
TEST(DecodedFieldsTest, AnEmptyLineEndsTheNamesOfTheHeader) {
    const struct {
        const char* decoded;
        uint64_t pinned;
    } cases[] = {
        {"Content-Description: see a.", 26},
        {"Content-Description: see a.\n", 26},
        {"Content-Description: see a.\n\n", HELD_NONE},
        {"Content-Description: see a.\n\nexe\n", HELD_NONE},
        {"Content-Description: see a.\r\n\r\n", HELD_NONE},
        {"Content-Type: x\n name=a.ex\n\n", HELD_NONE},
    };
    for (const auto& c : cases) {
        holdText(c.decoded);
        decodedFieldsStart(&scanner);
        for (const DecodedChar& ch : literalChars(c.decoded)) {
            takeField(ch.c, ch.ref);
        }
        EXPECT_EQ(decodedFieldsHeldFrom(&scanner), c.pinned) << c.decoded;
        EXPECT_EQ(heldString(), c.decoded) << c.decoded;
    }
}

// So a base64 text part's lines go on once the header in its decoded text
// has ended: "Content-Description: see   a.\n", "\nsome text.\n", "more text.\n".
TEST(DecodedFieldsTest, APartsLinesGoOnOnceTheHeaderInItEnds) {
    for (bool inPlace : {false, true}) {
        std::vector<std::size_t> held;
        relay({"Content-Transfer-Encoding: base64", "", "Q29udGVudC1EZXNjcmlwdGlvbjogc2VlICAgYS4K",
               "CnNvbWUgdGV4dC4K", "bW9yZSB0ZXh0Lgo="},
              inPlace, &held);
        EXPECT_EQ(held, (std::vector<std::size_t>{1, 0, 1, 0, 0}));
    }
}

// Given up with a name begun, or a "=" that may begin a word, it breaks them
// as if they went on.
TEST(DecodedFieldsTest, GivingUpDefusesAnOpenNameOrWord) {
    const struct {
        const char* before;
        uint64_t pinned;
        const char* after;
        const char* relayed;
    } cases[] = {
        {"Content-Type: x; name=a.ex", 23, "e\r\n", "Content-Type: x; name=a_exe\r\n"},
        {"Content-Type: x; name=", 21, "?\r\n", "Content-Type: x; name_?\r\n"},
        {"Content-Type: x; name=a", HELD_NONE, "\r\n", "Content-Type: x; name=a\r\n"},
    };
    for (const auto& c : cases) {
        std::string before = c.before;
        std::string relayed = before + c.after;
        holdText(relayed);
        decodedFieldsStart(&scanner);
        std::vector<DecodedChar> chars = literalChars(relayed);
        for (std::size_t i = 0; i < chars.size(); ++i) {
            if (i == before.size()) {
                EXPECT_EQ(decodedFieldsHeldFrom(&scanner), c.pinned) << c.before;
                decodedFieldsGiveUp(&scanner, &heldText);
            }
            takeField(chars[i].c, chars[i].ref);
        }
        EXPECT_EQ(heldString(), c.relayed) << c.before;
    }
}

}  // namespace
