#include "mime/ascii_view.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Read {
    std::string text;
    std::string from;  // per character, the offset of the byte it is written at, and a blank
};

void collect(void* context, unsigned char c, const CharRef& ref) {
    Read* read = static_cast<Read*>(context);
    read->text += static_cast<char>(c);
    read->from += std::to_string(ref.at[0]) + " ";
}

Read readText(const std::string& bytes, int escapes = ESCAPES_NONE) {
    Read read;
    AsciiView view;
    asciiViewStart(&view, CharSink{collect, &read});
    dropAsciiEscapes(&view, escapes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        asciiViewTake(&view, static_cast<unsigned char>(bytes[i]), literalRef(i));
    }
    asciiViewEnd(&view);
    return read;
}

struct ViewCase {
    std::string bytes;
    const char* text;
    const char* from;
};

const ViewCase VIEW_CASES[] = {
    {"a.exe", "a.exe", "0 1 2 3 4 "},
    {std::string("a\0.\0e\0", 6), "a.e", "0 2 4 "},
    {std::string("\0\0\0.", 4), ".", "3 "},
    {std::string("\xff\xfe"
                 "b\0\xff\0",
                 6),
     "b\xff", "2 4 "},
    {std::string("\0\0\xfe\xff\0\0\0<", 8), "<", "7 "},
    {"x+AC4-exe", "x.exe", "0 1 6 7 8 "},
    {"x+AC4AZQB4-e", "x.exe", "0 1 1 1 11 "},
    {"a+-b", "a+b", "0 1 3 "},
    {"a+.b", "a+.b", "0 1 2 3 "},
    {"C+notes.exe", "C\x80.exe", "0 1 7 8 9 10 "},
    {"end+", "end+", "0 1 2 3 "},
};

TEST(AsciiView, ReadsTextAsItsCharsetShowsIt) {
    for (const ViewCase& c : VIEW_CASES) {
        Read read = readText(c.bytes);
        EXPECT_EQ(read.text, c.text) << c.bytes;
        EXPECT_EQ(read.from, c.from) << c.bytes;
    }
}

struct EscapesCase {
    int escapes;
    std::string bytes;
    const char* text;
    const char* from;
};

const EscapesCase ESCAPES_CASES[] = {
    {ESCAPES_ISO2022, "<scr\x1b(Bipt>", "<script>", "0 1 2 3 7 8 9 10 "},
    {ESCAPES_ISO2022_SHIFTS,
     "a\x1b$)Cb\x0e\x0f"
     "c",
     "abc", "0 5 8 "},
    // What a switch selects: a two-byte set or katakana, no ASCII at all;
    // JIS X 0201 Roman, ASCII but for "\\" and "~"; SO in ISO-2022-KR.
    {ESCAPES_ISO2022, "\x1b$B%\\\x1b(B'", "\x80\x80'", "3 4 8 "},
    {ESCAPES_ISO2022, "\x1b(I1\\\x1b(J\\a~\x1b(B\\",
     "\x80\x80\x80"
     "a\x80\\",
     "3 4 8 9 10 14 "},
    {ESCAPES_ISO2022_SHIFTS, "\\\x0e\\\x0f\\", "\\\x80\\", "0 2 4 "},
    // An escape sequence the decoder does not know, or cut short: an error
    // character, and what follows ESC is text.
    {ESCAPES_ISO2022, "a\x1b(\nb", "a\x80(\nb", "0 1 2 3 4 "},
    {ESCAPES_ISO2022, "'\x1b(';", "'\x80(';", "0 1 2 3 4 "},
    {ESCAPES_ISO2022, "\x1b$(", "\x80$(", "0 1 2 "},
    // A second escape sequence straight after one, and SO in ISO-2022-JP,
    // are error characters.
    {ESCAPES_ISO2022, "\\\x1b(B\x1b(B'\x0e", "\\\x80'\x80", "0 4 7 8 "},
    {ESCAPES_HZ, "<scr~{~}ipt>", "<script>", "0 1 2 3 8 9 10 11 "},
    {ESCAPES_HZ, "a~~b~\nc~x~", "a~bc~x~", "0 1 3 6 7 8 9 "},
    // Without a stateful charset the switches are text.
    {ESCAPES_NONE, "<scr~{~}ipt>", "<scr~{~}ipt>", "0 1 2 3 4 5 6 7 8 9 10 11 "},
};

TEST(AsciiView, DropsTheSwitchesOfStatefulCharsets) {
    for (const EscapesCase& c : ESCAPES_CASES) {
        Read read = readText(c.bytes, c.escapes);
        EXPECT_EQ(read.text, c.text) << c.bytes;
        EXPECT_EQ(read.from, c.from) << c.bytes;
    }
}

}  // namespace
