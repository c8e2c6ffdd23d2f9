#include "mime/char_references.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An attribute's value as CSS or a URL parser reads it, a character past
// ASCII as "?", and after a "|" the offset each character is broken at.
std::string decode(const std::string& value) {
    ReferenceReader reader;
    referenceStart(&reader);
    std::string text;
    std::string at;
    DecodedChar out[REFERENCE_OUTPUT_SIZE];
    for (std::size_t i = 0; i <= value.size(); ++i) {
        std::size_t count =
            i < value.size()
                ? referenceTake(&reader, static_cast<unsigned char>(value[i]), literalRef(i), out)
                : referenceEnd(&reader, out);
        for (std::size_t k = 0; k < count; ++k) {
            text += out[k].c == NON_ASCII ? '?' : static_cast<char>(out[k].c);
            at += std::to_string(out[k].ref.at[0]) + " ";
        }
    }
    return text + "|" + at;
}

const struct {
    const char* value;
    const char* decoded;
} CASES[] = {
    // Numeric references, with or without ";", broken at their last digit.
    {"&#106;a&#x6A;", "jaj|4 6 11 "},
    {"&#0000106x&#X6a", "jxj|8 9 14 "},
    {"&#xD800;&#233;&#0;&#", "???&#|6 12 16 18 19 "},
    // Named ones with ";" from the standard's table, broken at their name's first letter.
    {"&colon;&Tab;&lpar;&fjlig;", ":\t(fj|1 8 13 19 19 "},
    // Without ";" only the legacy names, and not before "=" or a letter or digit.
    {"&lt &ampx &amp=&quot", "< &ampx &amp=\"|1 3 4 5 6 7 8 9 10 11 12 13 14 16 "},
    {"&colon &nbsp; &", "&colon &nbsp; &|0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 "},
};

TEST(CharReferencesTest, DecodesAsAnEngineDoesInAnAttributeValue) {
    for (const auto& c : CASES) {
        EXPECT_EQ(decode(c.value), c.decoded) << c.value;
    }
}

}  // namespace
