#include "mime/pattern_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/decoded_text_test.h"
#include "mime/extension_rule.h"

namespace {

// Tags whose second character is the one defused: the scanner's only set
// whose target is not a hit's first character.
const char* const TAGS[] = {"<SCRIPT", "<STYLE"};
PatternTable tagTable;
const PatternSet TAG_SET = {TAGS, 2, 1, &tagTable};

PatternScanner scanner;

std::string scanned(const PatternSet* set, const std::string& relayed,
                    const std::vector<DecodedChar>& chars) {
    holdText(relayed);
    scanStart(&scanner, set);
    for (const DecodedChar& c : chars) {
        scanTake(&scanner, &heldText, c.c, c.ref);
    }
    return heldString();
}

struct ScanCase {
    const char* decoded;
    const char* relayed;
};

// Letter case aside; a hit that overlaps where another would begin; a
// candidate that breaks off and the next beginning inside it.
const ScanCase EXTENSION_CASES[] = {
    {"setup.exe", "setup_exe"}, {"SETUP.EXE", "SETUP_EXE"}, {"a.ExE", "a_ExE"},
    {"a.vbs", "a_vbs"},         {"a.js", "a_js"},           {"a.exe.com", "a_exe_com"},
    {"..exe", "._exe"},         {".ex.exe", ".ex_exe"},     {".vb.js", ".vb_js"},
    {"a.ex e", "a.ex e"},       {"a.ex", "a.ex"},           {"a.e\xc5\xe5", "a.e\xc5\xe5"},
    {"a._exe", "a._exe"},
};

TEST(PatternScannerTest, DefusesEachExtensionLetterCaseAside) {
    for (const ScanCase& c : EXTENSION_CASES) {
        EXPECT_EQ(scanned(&EXTENSION_SET, c.decoded, literalChars(c.decoded)), c.relayed)
            << c.decoded;
    }
}

TEST(PatternScannerTest, DefusesTheTargetWhereverItIsEncoded) {
    const ScanCase percentCases[] = {
        {"a%2Eexe", "a%5Fexe"}, {"a%2e%45%58%45", "a%5F%45%58%45"}, {"a%2E%2Eexe", "a%2E%5Fexe"}};
    for (const ScanCase& c : percentCases) {
        EXPECT_EQ(scanned(&EXTENSION_SET, c.decoded, percentChars(c.decoded)), c.relayed)
            << c.decoded;
    }
    // "setup.exe", then "a.js" with the full stop first in its group.
    const ScanCase base64Cases[] = {{"c2V0dXAuZXhl", "c2V0dXBfZXhl"}, {"YS5qcw==", "YV9qcw=="}};
    for (const ScanCase& c : base64Cases) {
        EXPECT_EQ(scanned(&EXTENSION_SET, c.decoded, base64Chars(c.decoded)), c.relayed)
            << c.decoded;
    }
    EXPECT_EQ(scanned(&TAG_SET, "%3Cscript>", percentChars("%3Cscript>")), "%3C_cript>");
}

// The bytes of an open candidate wait until it is decided: cut at every
// place, with whatever is no longer pinned passed on, the text is written
// as if it came whole; and once decided, nothing stays pinned.
TEST(PatternScannerTest, AHitCutAnywhereIsDefusedAndThenPinsNothing) {
    struct CutCase {
        const char* relayed;
        std::vector<DecodedChar> chars;
        const char* whole;
    };
    const CutCase cases[] = {
        {"..a.ex.exe!", literalChars("..a.ex.exe!"), "..a.ex_exe!"},
        {"x%2e%65x%45", percentChars("x%2e%65x%45"), "x%5F%65x%45"},
        {"eHguZXhlIQ==", base64Chars("eHguZXhlIQ=="), "eHhfZXhlIQ=="},
    };
    for (const CutCase& c : cases) {
        for (std::size_t cut = 0; cut < c.chars.size(); ++cut) {
            scanStart(&scanner, &EXTENSION_SET);
            std::string out = passOnCut(
                c.relayed, c.chars, cut,
                [](unsigned char ch, const CharRef& ref) {
                    scanTake(&scanner, &heldText, ch, ref);
                },
                [] { return scanHeldFrom(&scanner); });
            EXPECT_EQ(out, c.whole) << c.relayed << " cut before " << cut;
            EXPECT_EQ(scanHeldFrom(&scanner), HELD_NONE) << c.relayed;
        }
    }
}

struct PinCase {
    const char* decoded;
    uint64_t pinned;
};

// The candidate's first character is pinned, even when the text before it
// began another.
const PinCase PIN_CASES[] = {
    {"ab", HELD_NONE},     {"ab.", 2},           {"ab.ex", 2},  {"a..ex", 2},
    {"ab.exe", HELD_NONE}, {"a.ex ", HELD_NONE}, {"a.exe.", 5},
};

TEST(PatternScannerTest, PinsTheOpenCandidatesFirstCharacter) {
    for (const PinCase& c : PIN_CASES) {
        scanned(&EXTENSION_SET, c.decoded, literalChars(c.decoded));
        EXPECT_EQ(scanHeldFrom(&scanner), c.pinned) << c.decoded;
    }
}

struct SettleCase {
    const char* name;
    const PatternSet* set;
    const char* before;  // taken before the candidate is settled
    const char* steps;   // then, in order: "!" gives up, "|" ends the text
    const char* after;   // taken after
    const char* relayed;
};

// Giving up fails closed: the open candidate is taken for a hit, its target
// defused where it stands or, when it has not arrived, as the character
// after, unless that is a line end. Ending the text drops the candidate:
// nothing continues it.
const SettleCase SETTLE_CASES[] = {
    {"a full stop open", &EXTENSION_SET, "a.", "!", "exe", "a_exe"},
    {"a hit but one character", &EXTENSION_SET, "a.ex", "!", "e", "a_exe"},
    {"nothing open", &EXTENSION_SET, "ab", "!", ".txt", "ab.txt"},
    {"given up twice", &EXTENSION_SET, "a.e", "!!", "xe", "a_exe"},
    {"the target yet to come", &TAG_SET, "a<", "!", "script>", "a<_cript>"},
    {"the target past a line end", &TAG_SET, "a<", "!", "\r\nscript", "a<\r\nscript"},
    {"a hit's start ended", &EXTENSION_SET, "a.ex", "|", "e", "a.exe"},
    {"a target due, then the text ended", &TAG_SET, "a<", "!|", "sx", "a<sx"},
};

TEST(PatternScannerTest, GivingUpDefusesTheOpenCandidateAndEndingDropsIt) {
    for (const SettleCase& c : SETTLE_CASES) {
        std::string before = c.before;
        std::string relayed = before + c.after;
        std::vector<DecodedChar> chars = literalChars(relayed);
        holdText(relayed);
        scanStart(&scanner, c.set);
        for (std::size_t i = 0; i < chars.size(); ++i) {
            for (const char* step = c.steps; i == before.size() && *step != '\0'; ++step) {
                if (*step == '!') {
                    scanGiveUp(&scanner, &heldText);
                } else {
                    scanEnd(&scanner);
                }
            }
            scanTake(&scanner, &heldText, chars[i].c, chars[i].ref);
        }
        EXPECT_EQ(heldString(), c.relayed) << c.name;
    }
}

}  // namespace
