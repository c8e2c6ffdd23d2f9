// A style sheet, or a style attribute's value, read as CSS Syntax Level 3
// tokenizes it, one decoded character at a time: a function not on the
// list of harmless ones (url( among them), and an at-rule not on the list
// of those that load nothing (@import, @font-face), is defused inside its
// name where it is encoded. Escapes are read as CSS reads them: up to six
// hex digits and one white space after them, CR LF counting as one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mime/char_ref.h"
#include "mime/held_bytes.h"
#include "mime/stage.h"

// Names are matched up to this length; past it a name is on no list, and
// is defused at once, as it may still become a function.
const std::size_t CSS_NAME_SIZE = 48;

struct CssReader {
    int state;             // where the tokenizer stands: text, a comment, a string
    unsigned char quote;   // the string's quote
    bool afterCr;          // a CR was read as a line end: an LF right after it is dropped
    int escape;            // where an escape being read stands
    uint32_t escapeValue;  // its hex digits' value so far
    std::size_t escapeDigits;
    CharRef escapeStart;  // its backslash
    CharRef escapeLast;   // its last character
    // The name being read, in lower case: an ident, or an at-rule's name.
    int nameKind;
    std::size_t nameLength;
    char name[CSS_NAME_SIZE];
    CharRef nameFirst;
    CharRef nameSecond;
    bool nameDone;         // defused already, or past its length
    unsigned char before;  // the character before the name, or the last one
};

// Reads from the start of a style sheet.
void cssStart(CssReader* reader);

// Takes the next decoded character; a hit is defused in held at once.
void cssTake(CssReader* reader, HeldBytes* held, unsigned char c, const CharRef& ref);

// The style sheet ends here: nothing continues across.
void cssEnd(CssReader* reader, HeldBytes* held);

// True when reading the length characters of text, and then the end of
// the style sheet, writes nothing: none of them can begin or end a
// function, an at-rule or an escape, and no name grows past CSS_NAME_SIZE.
// The reader is left as it was: the caller ends the sheet after them.
bool cssSettledBy(const CssReader* reader, const unsigned char* text, std::size_t length);

// The first stream offset a later character may still cause a write to, or HELD_NONE.
uint64_t cssHeldFrom(const CssReader* reader);

// Settles whatever is open as if it were a hit: an open escape is broken
// and an open name defused.
void cssGiveUp(CssReader* reader, HeldBytes* held);
