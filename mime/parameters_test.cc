/*
 * Runs nextParameter over whole field values and rebuilds each parameter it finds as a name, piece
 * and "*" string followed by its decoded value, so one expected list checks both parsing and
 * decoding. Each byte's offset is its index, and decoded characters also record where they came
 * from.
 */
#include "mime/parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Decoded {
    std::string text;
    std::string sources;  // per character: l literal, h hex, b base64
};

void collect(void* context, unsigned char c, const CharRef& ref) {
    Decoded* decoded = static_cast<Decoded*>(context);
    decoded->text += static_cast<char>(c);
    // Any source other than literal or hex is written as b.
    decoded->sources += ref.source == SOURCE_LITERAL ? 'l' : ref.source == SOURCE_HEX ? 'h' : 'b';
}

// Too large for the stack.
Unquoted unquoted;

// Each parameter of value as "name[*section][*]=decoded".
std::vector<std::string> parameters(const std::string& value, Decoded* last = nullptr) {
    std::vector<uint64_t> at(value.size());
    for (std::size_t i = 0; i < at.size(); ++i) {
        at[i] = i;
    }
    std::vector<std::string> found;
    std::size_t position = 0;
    Parameter parameter;
    while (nextParameter(value.data(), value.size(), &position, &parameter)) {
        Decoded decoded;
        CharSink sink = {collect, &decoded};
        // Only an unnumbered value or piece 0 counts as a first piece and has its
        // charset'language' prefix removed.
        decodeParameterValue(value.data(), at.data(), parameter, parameter.section <= 0, true,
                             &unquoted, sink);
        std::string name = value.substr(parameter.nameFrom, parameter.nameLength);
        // The piece number is shown only when one was read, and "*=" only for an extended value.
        if (parameter.section >= 0) {
            name += "*" + std::to_string(parameter.section);
        }
        found.push_back(name + (parameter.extended ? "*=" : "=") + decoded.text);
        if (last != nullptr) {
            *last = decoded;
        }
    }
    return found;
}

struct ParameterCase {
    const char* value;
    std::vector<std::string> found;
};

// A malformed %2 passes through as written, names keep their letter case, an encoded word holding
// a blank stays undecoded, and bad names, a bare name or a type alone yield nothing.
const ParameterCase PARAMETER_CASES[] = {
    {"attachment; filename=setup.exe", {"filename=setup.exe"}},
    {"attachment; filename=\"a\\\"b;c.exe\"; size=3", {"filename=a\"b;c.exe", "size=3"}},
    {"attachment;filename = \"x.exe\" ", {"filename=x.exe"}},
    {"attachment; filename=tok en.exe", {"filename=tok en.exe"}},
    {"attachment; filename*=utf-8''a%2Eexe", {"filename*=a.exe"}},
    {"attachment; filename*=\"utf-8'en'a%2eb\"", {"filename*=a.b"}},
    {"attachment; filename*0*=utf-8''se%2; filename*1*=tup",
     {"filename*0*=se%2", "filename*1*=tup"}},
    {"attachment; filename*1=\"b.exe\"; FILENAME*0=a", {"filename*1=b.exe", "FILENAME*0=a"}},
    {"x; name=\"=?utf-8?Q?a=2Eb_c?=\"", {"name=a.b c"}},
    {"x; name=\"=?utf-8?B?YS5i?= \t=?utf-8?B?Yw==?=\"", {"name=a.bc"}},
    {"x; name=\"x =?utf-8?q?y?= z\"", {"name=x y z"}},
    {"x; name=\"=?utf-8?Q?a b?=\"", {"name==?utf-8?Q?a b?="}},
    {"x; name*x=a.exe; =b; name*0x=c; *=d", {}},
    {"x; name", {}},
    {"text/html", {}},
    {";name=a", {"name=a"}},
};

TEST(Parameters, ReadEachFormAClientDecodes) {
    for (const ParameterCase& c : PARAMETER_CASES) {
        EXPECT_EQ(parameters(c.value), c.found) << c.value;
    }
}

TEST(Parameters, TellWhereEachDecodedCharacterIsWritten) {
    Decoded decoded;
    parameters("x; name*=''a%2E", &decoded);
    // The "a" is literal and the "." comes from %2E; the empty charset'language' prefix is
    // dropped.
    EXPECT_EQ(decoded.sources, "lh");
    parameters("x; name=\"=?utf-8?Q?a=2E.?=\"", &decoded);
    EXPECT_EQ(decoded.sources, "lhl");
    parameters("x; name=\"=?utf-8?B?YS5i?=\"", &decoded);
    EXPECT_EQ(decoded.sources, "bbb");
}

}  // namespace
