#include "mime/field_values.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FieldValues, ATypeIsTwoTokensAroundASlash) {
    const struct {
        const char* value;
        const char* type;  // null: written otherwise
    } CASES[] = {
        {" text/html", "text/html"},
        {" Text/HTML ; charset=utf-8", "text/html"},
        {"multipart/mixed;boundary=b", "multipart/mixed"},
        {" (x)text/html", nullptr},
        {" text/html (x)", nullptr},
        {" text / html", nullptr},
        {" text/html/x", nullptr},
        {" =?us-ascii?Q?text/html?=", nullptr},
        {" \"text/html\"", nullptr},
        {" text", nullptr},
        {" text/", nullptr},
        {"", nullptr},
    };
    for (const auto& c : CASES) {
        std::string value = c.value;
        char word[TYPE_SIZE];
        bool strict = strictType(value.data(), value.size(), word);
        EXPECT_EQ(strict, c.type != nullptr) << c.value;
        if (strict && c.type != nullptr) {
            EXPECT_STREQ(word, c.type);
        }
    }
}

TEST(FieldValues, ATransferEncodingIsOneOfTheFiveNames) {
    const struct {
        const char* value;
        int encoding;
    } CASES[] = {
        {" base64", ENCODING_BASE64},
        {" Quoted-Printable ", ENCODING_QP},
        {"7BIT", ENCODING_RAW},
        {" binary", ENCODING_RAW},
        {" x-base64", -1},
        {" \"base64\"", -1},
        {" base64 (x)", -1},
        {" base64; x=y", -1},
        {" qprint", -1},
        {" ba se64", -1},
        {"", -1},
    };
    for (const auto& c : CASES) {
        std::string value = c.value;
        EXPECT_EQ(strictEncoding(value.data(), value.size()), c.encoding) << c.value;
    }
}

TEST(FieldValues, ABoundaryIsOneToSeventyBoundaryCharacters) {
    const struct {
        const char* value;
        const char* boundary;  // null: written otherwise
    } CASES[] = {
        {"; boundary=b1_x", "b1_x"},
        {"; boundary=\"==_mime part: 1\"", "==_mime part: 1"},
        {"; boundary=\"\"", nullptr},
        {"; boundary=\"a\\b\"", nullptr},
        {"; boundary=\"=?us-ascii?Q?b?=\"", nullptr},
        {"; boundary=\"b \"", nullptr},
        {"; boundary=b%1", nullptr},
        {"; boundary=\"b\xe9\"", nullptr},
    };
    for (const auto& c : CASES) {
        std::string value = c.value;
        std::size_t position = 0;
        Parameter parameter;
        ASSERT_TRUE(nextParameter(value.data(), value.size(), &position, &parameter));
        std::size_t from = 0;
        std::size_t to = 0;
        bool strict = strictBoundary(value.data(), parameter, &from, &to);
        EXPECT_EQ(strict, c.boundary != nullptr) << c.value;
        if (strict && c.boundary != nullptr) {
            EXPECT_EQ(value.substr(from, to - from), c.boundary);
        }
    }
    std::string tooLong = "; boundary=" + std::string(71, 'b');
    std::size_t position = 0;
    Parameter parameter;
    ASSERT_TRUE(nextParameter(tooLong.data(), tooLong.size(), &position, &parameter));
    std::size_t from = 0;
    std::size_t to = 0;
    EXPECT_FALSE(strictBoundary(tooLong.data(), parameter, &from, &to));
}

}  // namespace
