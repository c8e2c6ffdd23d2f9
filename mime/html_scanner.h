// Reads the decoded text of an HTML part as an engine tokenizes it (the
// WHATWG HTML standard's tokenizer states, CSS Syntax Level 3 inside
// <style> and style attributes), fed a character at a time or in runs, and
// defuses, where each is encoded, every name that is not on the lists of
// html_allow_lists.h: an element inside its name (<img becomes <i_g), an
// attribute inside its name (onerror= o_error=), a CSS function or at-rule
// inside its name (url( u_l(, @import @i_port), a link's script scheme
// (javascript: j_vascript:). <script>, <iframe>, <video> and <audio> turn
// into <style>, so that their content stays hidden, and is read as the
// style sheet it has become. Text outside markup is never written to;
// comments, and text that no engine shows, are read as markup as well.
//
// Character references are decoded only in attribute values, where they
// can make a name; CSS escapes only in CSS, after the references.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mime/char_ref.h"
#include "mime/char_references.h"
#include "mime/css_reader.h"
#include "mime/held_bytes.h"
#include "mime/html_allow_lists.h"
#include "mime/multibyte_reader.h"
#include "mime/stage.h"

// Attribute names are matched up to this length; a longer one is on no
// list and is defused at once (data- and aria- names are far shorter).
const std::size_t HTML_ATTRIBUTE_NAME_SIZE = 48;

// A link's scheme is matched up to this length; a longer run of scheme
// characters is defused at once, as a ":" may still make it a scheme.
const std::size_t HTML_SCHEME_SIZE = 48;

// The name characters a write may go to: "style" and blanks over the
// longest element renamed.
const std::size_t HTML_RENAME_SIZE = 6;

// A tag being read, with its attributes and their values.
struct TagReader {
    int state;       // where in the tag the tokenizer stands
    bool mayRename;  // an element whose content must stay hidden may become <style>
    bool endTag;
    std::size_t nameLength;
    char name[HTML_ELEMENT_NAME_SIZE];
    CharRef nameRefs[HTML_RENAME_SIZE];
    bool nameDone;     // judged already
    ElementRule rule;  // the element's, once its name has ended
    bool renamed;      // its name became "style"
    // The attribute being read.
    std::size_t attributeLength;
    char attribute[HTML_ATTRIBUTE_NAME_SIZE];
    CharRef attributeFirst;
    CharRef attributeSecond;
    bool attributeDone;
    int valueKind;  // what its value is read as: nothing, a style sheet, a link
    ReferenceReader references;
    CssReader css;
    // A link's scheme being read.
    int scheme;
    std::size_t schemeLength;
    char schemeName[HTML_SCHEME_SIZE];
    CharRef schemeFirst;
    CharRef schemeSecond;
};

struct HtmlScanner {
    int state;  // the tokenizer's state outside tags
    TagReader tag;
    // The text of an element read to its end tag.
    int text;  // an ElementText
    char textName[HTML_ELEMENT_NAME_SIZE];
    std::size_t textNameLength;
    bool renamed;  // a <style> that was another element, whose end tag is renamed too
    char renamedFrom[HTML_RENAME_SIZE];
    std::size_t renamedLength;
    int endMatch;  // how far an end tag has been read: nothing, "<", "</" and its name
    std::size_t endLength;
    char endName[HTML_ELEMENT_NAME_SIZE];
    CharRef endRefs[HTML_RENAME_SIZE];
    CssReader css;  // the style sheet of a <style>
    // Text no engine shows (comments, style sheets) read as markup too, as
    // some engines read comments and a misplaced <style> is no style sheet.
    bool hiddenOn;
    TagReader hidden;
    // The text's bytes paired as its charset pairs them, outside the data
    // state (where only a "<" matters, and no pair holds one).
    MultiByteReader pairs;
};

// Reads from the start of a part, in the data state, each byte a character.
void htmlStart(HtmlScanner* scanner);

// From now on, pairs the bytes of the text as a multi-byte charset does (a PairRules).
void pairHtmlBytes(HtmlScanner* scanner, int rules);

// htmlTake for a character that the data state does not pass over.
void htmlTakeSlowly(HtmlScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref);

// The tokenizer's data state, where every character but "<" is passed over.
const int HTML_DATA_STATE = 0;

// Takes the next decoded character; a hit is defused in held at once.
inline void htmlTake(HtmlScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref) {
    if (scanner->state == HTML_DATA_STATE && c != '<') {
        return;
    }
    htmlTakeSlowly(scanner, held, c, ref);
}

// htmlTake on text[from] to text[to - 1], character i written where
// runRef(place, i) says; text[0] on is readable, which searches a block
// at a time may read before from.
void htmlTakeRun(HtmlScanner* scanner, HeldBytes* held, const char* text, std::size_t from,
                 std::size_t to, const RunPlace& place);

// The decoded text breaks here (a part ends): nothing continues across.
void htmlEnd(HtmlScanner* scanner, HeldBytes* held);

// The first stream offset a later character may still cause a write to, or
// HELD_NONE.
uint64_t htmlHeldFrom(const HtmlScanner* scanner);

// Settles whatever is open as if it were a hit, so that nothing escapes when
// its bytes can be held no longer: an open name is defused, an open
// reference or escape broken, and an end tag that would be renamed is
// left as it stands (the element then reads on as a style sheet).
void htmlGiveUp(HtmlScanner* scanner, HeldBytes* held);
