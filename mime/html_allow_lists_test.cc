/*
 * Checks the allow lists through their public lookups: that each list is sorted and finds its own
 * names, that listed names are kept, and that near misses are not. Near misses are prefixes,
 * extensions and one changed character, including changes past a key's eight characters.
 */
#include "mime/html_allow_lists.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Only the rule's allowed flag is looked at; renamed and linkHref are checked on their own further
// down.
bool element(const char* name) {
    return elementRule(name, std::strlen(name)).allowed;
}

bool attribute(const char* name) {
    return attributeAllowed(name, std::strlen(name));
}

TEST(HtmlAllowListsTest, ListsAreSortedAndFindEachOfTheirNames) {
    EXPECT_TRUE(allowListsSorted());
    EXPECT_TRUE(allowListsFindTheirNames());
}

TEST(HtmlAllowListsTest, KeepsWhatLoadsNothingAndNothingElse) {
    for (const char* name : {"a", "wbr", "xmp", "table", "style", "title", "h1"}) {
        EXPECT_TRUE(element(name)) << name;
    }
    // Names that a listed one begins, or that begin it, past a key's eight
    // characters as well as within them.
    for (const char* name : {"img", "script", "svg", "math", "select", "v:fill", "", "tablex",
                             "tabl", "zzz", "0", "blockquotx", "blockquot", "blockquotes"}) {
        EXPECT_FALSE(element(name)) << name;
    }
    for (const char* name : {"abbr", "xmlns", "class", "data-x", "aria-label", "style"}) {
        EXPECT_TRUE(attribute(name)) << name;
    }
    for (const char* name : {"src", "onerror", "on", "data-", "aria", "background", "href",
                             "xlink:href", "srcset", "zzz", "a"}) {
        EXPECT_FALSE(attribute(name)) << name;
    }
    EXPECT_TRUE(elementRule("script", 6).renamed);
    EXPECT_TRUE(elementRule("a", 1).linkHref);
    EXPECT_TRUE(cssFunctionAllowed("rgb", 3));
    EXPECT_FALSE(cssFunctionAllowed("url", 3));
    // "rg" begins a listed name. The two 25-character names differ from the listed one only past
    // NAME_KEY_SIZE: by one changed character, or by one extra at the end.
    EXPECT_FALSE(cssFunctionAllowed("rg", 2));
    EXPECT_TRUE(cssFunctionAllowed("repeating-linear-gradient", 25));
    EXPECT_FALSE(cssFunctionAllowed("repeating-lineal-gradient", 25));
    EXPECT_FALSE(cssFunctionAllowed("repeating-linear-gradients", 26));
    EXPECT_TRUE(atRuleAllowed("media", 5));
    EXPECT_FALSE(atRuleAllowed("import", 6));
    EXPECT_TRUE(schemeAllowed("https", 5));
    EXPECT_FALSE(schemeAllowed("javascript", 10));
}

}  // namespace
