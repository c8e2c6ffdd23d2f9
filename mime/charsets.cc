#include "mime/charsets.h"

#include <cstring>

#include "mime/characters.h"

namespace {

// Charsets whose ASCII characters are their own bytes, and whose other bytes
// decode to no ASCII character: the relay reads their text as it stands.
// (In EUC-JP no byte after a lead is ever ASCII: an ASCII byte reads as ASCII.)
const char* const ASCII_CHARSETS[] = {
    "us-ascii",     "ascii",          "utf-8",        "utf8",         "iso-8859-1",
    "iso-8859-2",   "iso-8859-3",     "iso-8859-4",   "iso-8859-5",   "iso-8859-6",
    "iso-8859-7",   "iso-8859-8",     "iso-8859-8-i", "iso-8859-9",   "iso-8859-10",
    "iso-8859-11",  "iso-8859-13",    "iso-8859-14",  "iso-8859-15",  "iso-8859-16",
    "latin1",       "windows-1250",   "windows-1251", "windows-1252", "windows-1253",
    "windows-1254", "windows-1255",   "windows-1256", "windows-1257", "windows-1258",
    "windows-874",  "cp1250",         "cp1251",       "cp1252",       "koi8-r",
    "koi8-u",       "euc-jp",         "tis-620",      "cp866",        "ibm866",
    "macintosh",    "x-mac-cyrillic",
};

// Multi-byte charsets one of whose bytes after a lead may be an ASCII
// byte, and how they pair them; an engine decodes GB 2312 as GBK, and GBK
// as GB18030, and EUC-KR with the Windows extension. Shift_JIS goes by
// every label the WHATWG Encoding standard gives it.
const struct {
    const char* label;
    int pairs;
} PAIRED_CHARSETS[] = {
    {"shift_jis", PAIRS_SHIFT_JIS},
    {"shift-jis", PAIRS_SHIFT_JIS},
    {"sjis", PAIRS_SHIFT_JIS},
    {"x-sjis", PAIRS_SHIFT_JIS},
    {"ms932", PAIRS_SHIFT_JIS},
    {"ms_kanji", PAIRS_SHIFT_JIS},
    {"windows-31j", PAIRS_SHIFT_JIS},
    {"csshiftjis", PAIRS_SHIFT_JIS},
    {"big5", PAIRS_BIG5},
    {"big5-hkscs", PAIRS_BIG5},
    {"gb2312", PAIRS_GB18030},
    {"gbk", PAIRS_GB18030},
    {"gb18030", PAIRS_GB18030},
    {"euc-kr", PAIRS_EUC_KR},
    {"ks_c_5601-1987", PAIRS_EUC_KR},
};

// Charsets whose ASCII characters are written otherwise, and how.
const struct {
    const char* label;
    int escapes;
} ASCII_HIDING_CHARSETS[] = {
    {"utf-7", ESCAPES_NONE},
    {"utf-16", ESCAPES_NONE},
    {"utf-16le", ESCAPES_NONE},
    {"utf-16be", ESCAPES_NONE},
    {"utf-32", ESCAPES_NONE},
    {"utf-32le", ESCAPES_NONE},
    {"utf-32be", ESCAPES_NONE},
    {"iso-2022-jp", ESCAPES_ISO2022},
    {"iso-2022-kr", ESCAPES_ISO2022_SHIFTS},
    {"iso-2022-cn", ESCAPES_ISO2022_SHIFTS},
    {"hz-gb-2312", ESCAPES_HZ},
};

bool labelIs(const char* label, std::size_t length, const char* name) {
    if (std::strlen(name) != length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (lowerAscii(label[i]) != name[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool readCharsetLabel(const char* label, std::size_t length, bool withLanguage,
                      CharsetReading* reading) {
    std::size_t from = 0;
    while (from < length && isBlank(label[from])) {
        ++from;
    }
    while (length > from && isBlank(label[length - 1])) {
        --length;
    }
    if (withLanguage) {
        const void* star = std::memchr(label + from, '*', length - from);
        if (star != nullptr) {
            length = static_cast<std::size_t>(static_cast<const char*>(star) - label);
        }
    }
    label += from;
    length -= from;
    reading->hidesAscii = false;
    reading->escapes = ESCAPES_NONE;
    for (const char* name : ASCII_CHARSETS) {
        if (labelIs(label, length, name)) {
            return true;
        }
    }
    for (const auto& paired : PAIRED_CHARSETS) {
        if (labelIs(label, length, paired.label)) {
            reading->escapes = paired.pairs;
            return true;
        }
    }
    for (const auto& hiding : ASCII_HIDING_CHARSETS) {
        if (labelIs(label, length, hiding.label)) {
            reading->hidesAscii = true;
            reading->escapes = hiding.escapes;
            return true;
        }
    }
    return false;
}
