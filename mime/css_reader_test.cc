#include "mime/css_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

HeldBytes held;

// The style sheet as it stands once read character by character.
std::string read(const std::string& css) {
    startHeldBytes(&held);
    holdLine(&held, css.data(), css.size());
    CssReader reader;
    cssStart(&reader);
    for (std::size_t i = 0; i < css.size(); ++i) {
        cssTake(&reader, &held, static_cast<unsigned char>(css[i]), literalRef(i));
    }
    cssEnd(&reader, &held);
    return std::string(held.bytes, held.used);
}

const struct {
    const char* css;
    const char* defused;
} CASES[] = {
    // Functions off the list, in any case, however they are escaped.
    {"a{b:url(x);c:URL( 'y' );d:image-set('z' 1x)}",
     "a{b:u_l(x);c:U_L( 'y' );d:i_age-set('z' 1x)}"},
    {"b:u\\72l(x) c:\\75 rl(y) d:u\\rl(z) e:\\000075rl(w)",
     "b:u\\7_l(x) c:\\75 _l(y) d:u\\_l(z) e:\\000075_l(w)"},
    // One white space ends a hex escape, CR LF counting as one; a second ends the name.
    {"a:u\\72\r\nl(x) b:u\\72\r\n l(y)", "a:u\\7_\r\nl(x) b:u\\72\r\n _(y)"},
    {"a:u\\72\tl(x) b:\\-webkit-image-set(y)", "a:u\\7_\tl(x) b:\\-_ebkit-image-set(y)"},
    // What is no function: a blank before "(", an escaped "(", a string, a comment, a hash.
    {"a:url (x) b:u\\28 c:\"url(x)\" d:'a\\'url(b)' /* url(y) */ #url(z)",
     "a:url (x) b:u\\28 c:\"url(x)\" d:'a\\'url(b)' /* url(y) */ #url(z)"},
    // A hex escape in a string takes up to six digits and one white space,
    // CR LF counting as one: the line end it takes ends no string.
    {"a:'\\8A31\r';b:url(x) c:'\\8A31\r\n';d:url(y)",
     "a:'\\8A31\r';b:u_l(x) c:'\\8A31\r\n';d:u_l(y)"},
    // A seventh digit, or a second white space, is the string's own: the line end ends it.
    {"a:'\\0000411\r';url(x)' b:'\\41 \n';url(y)'", "a:'\\0000411\r';url(x)' b:'\\41 \n';url(y)'"},
    // A comment between letters splits the name; a line ends a string.
    {"a:ur/**/l(x) b:\"x\nurl(y)", "a:ur/**/_(x) b:\"x\nu_l(y)"},
    // The functions that only compute a value stay.
    {"a{color:rgb(1 2 3);width:calc(var(--x) + 1px);background:linear-gradient(red,blue)}",
     "a{color:rgb(1 2 3);width:calc(var(--x) + 1px);background:linear-gradient(red,blue)}"},
    {"p:not(.a):nth-child(2n+1)::before{transform:translate(1px)}",
     "p:not(.a):nth-child(2n+1)::before{transform:translate(1px)}"},
    // At-rules that load are defused, those that group rules stay.
    {"@import 'x'; @IMPORT url(y); @font-face{src:local(a)} @media print{}",
     "@i_port 'x'; @I_PORT u_l(y); @f_nt-face{src:local(a)} @media print{}"},
    {"@\\69mport 'x'; @media(min-width:1px){}", "@\\69_port 'x'; @media(min-width:1px){}"},
    // A backslash before a line end escapes nothing: the name ends there.
    {"a:u\\\nrl(x)", "a:u\\\nr_(x)"},
};

TEST(CssReaderTest, DefusesFunctionsAndAtRulesOffTheLists) {
    for (const auto& c : CASES) {
        EXPECT_EQ(read(c.css), c.defused) << c.css;
    }
}

TEST(CssReaderTest, ANameTooLongForTheListsIsDefusedAtOnce) {
    std::string name(CSS_NAME_SIZE + 1, 'a');
    CssReader reader;
    startHeldBytes(&held);
    holdLine(&held, name.data(), name.size());
    cssStart(&reader);
    for (std::size_t i = 0; i < name.size(); ++i) {
        cssTake(&reader, &held, 'a', literalRef(i));
        EXPECT_EQ(cssHeldFrom(&reader), i < CSS_NAME_SIZE ? 0 : HELD_NONE) << i;
    }
    EXPECT_EQ(std::string(held.bytes, held.used), "a_" + std::string(CSS_NAME_SIZE - 1, 'a'));
}

}  // namespace
