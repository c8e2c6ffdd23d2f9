#include "mime/charsets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Charsets, OnlyLabelsOfTheTableAreReadAndEachAsItShowsAscii) {
    const struct {
        const char* label;
        bool known;
        bool hidesAscii;
        int escapes;
    } CASES[] = {
        {"utf-8", true, false, ESCAPES_NONE},
        {" UTF-8 ", true, false, ESCAPES_NONE},
        {"Windows-1251", true, false, ESCAPES_NONE},
        {"utf-16le", true, true, ESCAPES_NONE},
        {"UTF-7", true, true, ESCAPES_NONE},
        {"ISO-2022-JP", true, true, ESCAPES_ISO2022},
        {"hz-gb-2312", true, true, ESCAPES_HZ},
        {"Shift_JIS", true, false, PAIRS_SHIFT_JIS},
        {"x-sjis", true, false, PAIRS_SHIFT_JIS},
        {"Windows-31J", true, false, PAIRS_SHIFT_JIS},
        {"MS_Kanji", true, false, PAIRS_SHIFT_JIS},
        {"csShiftJIS", true, false, PAIRS_SHIFT_JIS},
        {"big5-hkscs", true, false, PAIRS_BIG5},
        {"gb2312", true, false, PAIRS_GB18030},
        {"ks_c_5601-1987", true, false, PAIRS_EUC_KR},
        {"euc-jp", true, false, ESCAPES_NONE},
        // Spellings that some decoder still takes, and labels the relay does not decode.
        {"utf.16le", false, false, ESCAPES_NONE},
        {"utf_16le", false, false, ESCAPES_NONE},
        {"utf 8", false, false, ESCAPES_NONE},
        {"UNICODELITTLE", false, false, ESCAPES_NONE},
        {"csUnicode", false, false, ESCAPES_NONE},
        {"cp037", false, false, ESCAPES_NONE},
        {"ebcdic-cp-us", false, false, ESCAPES_NONE},
        {"utf-16le//", false, false, ESCAPES_NONE},
        {"", false, false, ESCAPES_NONE},
        {"utf-8*en", false, false, ESCAPES_NONE},
        {"cp932", false, false, ESCAPES_NONE},
        {"shift_jis-2004", false, false, ESCAPES_NONE},
    };
    for (const auto& c : CASES) {
        CharsetReading reading;
        std::string label = c.label;
        EXPECT_EQ(readCharsetLabel(label.data(), label.size(), false, &reading), c.known)
            << c.label;
        if (c.known) {
            EXPECT_EQ(reading.hidesAscii, c.hidesAscii) << c.label;
            EXPECT_EQ(reading.escapes, c.escapes) << c.label;
        }
    }
}

TEST(Charsets, AnEncodedWordsLabelMayNameItsLanguage) {
    CharsetReading reading;
    EXPECT_TRUE(readCharsetLabel("utf-16le*en", 11, true, &reading));
    EXPECT_TRUE(reading.hidesAscii);
    EXPECT_FALSE(readCharsetLabel("cp037*en", 8, true, &reading));
}

}  // namespace
