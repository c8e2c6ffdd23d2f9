// What an HTML part may keep as it is: the elements, attributes, CSS
// functions, at-rules and link schemes known to load and run nothing. Every
// other name is defused, so that a name an engine learns later is defused
// too.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest element name on the lists; a longer one is on none.
const std::size_t HTML_ELEMENT_NAME_SIZE = 10;

// How an element's content is tokenized once its start tag has been read.
enum ElementText {
    TEXT_MARKUP,     // the data state
    TEXT_RCDATA,     // text with references, up to its end tag
    TEXT_RAWTEXT,    // text, up to its end tag
    TEXT_STYLE,      // a style sheet, up to its end tag
    TEXT_PLAINTEXT,  // text to the end of the part
};

struct ElementRule {
    bool allowed;    // loads and runs nothing
    int text;        // an ElementText
    bool renamed;    // defused by becoming <style>, so that its content stays hidden
    bool linkHref;   // href is a link that waits for a click
    bool hidesText;  // its text is not shown
};

// What a character of a name reads as where no listed name can hold it
// (past ASCII, say): the name is then on no list. The HTML and CSS readers
// share it, as they share the lists.
const char UNLISTED_CHAR = '\x80';

// The characters of a name that its key holds.
const std::size_t NAME_KEY_SIZE = 8;

// The key the lists find a name of length characters by: its first
// NAME_KEY_SIZE characters, the first in the lowest byte, zero past its end.
constexpr uint64_t nameKey(const char* name, std::size_t length) {
    uint64_t key = 0;
    for (std::size_t i = 0; i < length && i < NAME_KEY_SIZE; ++i) {
        key |= uint64_t{static_cast<unsigned char>(name[i])} << 8 * i;
    }
    return key;
}

// The rule for an element named name (lower case, length bytes).
ElementRule elementRule(const char* name, std::size_t length);

// elementRule, where key is nameKey(name, length), as a reader that packs
// the name as it copies it has it at hand.
ElementRule elementRule(const char* name, std::size_t length, uint64_t key);

// True when the attribute name (lower case) loads and runs nothing on any
// element, href on a link element aside.
bool attributeAllowed(const char* name, std::size_t length);

// attributeAllowed, where key is nameKey(name, length).
bool attributeAllowed(const char* name, std::size_t length, uint64_t key);

// True when the CSS function name (lower case) loads nothing.
bool cssFunctionAllowed(const char* name, std::size_t length);

// True when the CSS at-rule name (lower case, without "@") loads nothing.
bool atRuleAllowed(const char* name, std::size_t length);

// True when a link with this URL scheme (lower case) opens a page or a
// mail program, and runs nothing.
bool schemeAllowed(const char* name, std::size_t length);

// True when every list is sorted by name, so that none holds a name twice.
bool allowListsSorted();

// True when each list's search finds every name on it.
bool allowListsFindTheirNames();
