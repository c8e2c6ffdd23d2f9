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

Read readText(const std::string& bytes) {
    Read read;
    AsciiView view;
    startAsciiView(&view, CharSink{collect, &read});
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        asciiViewChar(&view, static_cast<unsigned char>(bytes[i]), literalRef(i));
    }
    endAsciiView(&view);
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

}  // namespace
