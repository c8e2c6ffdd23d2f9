// Finds, in the decoded text of an HTML part fed one character at a time,
// every name that makes a browser engine load something or run script
// without the reader acting, and defuses the character after its first
// letter where it is encoded: <img becomes <i_g, url( u_l(, onerror=
// o_error=. The name stays a name the engine does not know, so the page
// still renders and no markup turns into text.
//
// Names are read as an engine tokenizes them: any letter case; character
// references (&#106;, &colon;) and CSS escapes (\72, \r) decoded wherever
// they appear, since an attribute value or a style sheet may hold them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mime/char_ref.h"
#include "mime/held_bytes.h"

// The names looked for are at most this long.
const std::size_t HTML_NAME_SIZE = 24;

// The longest named character reference decoded, without "&" and ";".
const std::size_t HTML_REFERENCE_NAME_SIZE = 8;

// Where a character reference being read stands.
enum ReferenceState {
    REF_NONE,
    REF_AMPERSAND,   // "&"
    REF_HASH,        // "&#"
    REF_HEX,         // "&#x"
    REF_DIGITS,      // "&#" and decimal digits
    REF_HEX_DIGITS,  // "&#x" and hex digits
    REF_NAMED,       // "&" and letters or digits
};

// Where a CSS escape being read stands.
enum EscapeState { ESCAPE_NONE, ESCAPE_BACKSLASH, ESCAPE_HEX };

// A decoded character with where it is encoded.
struct HtmlChar {
    unsigned char c;
    CharRef ref;
};

struct HtmlScanner {
    // A character reference: "&" seen, then "#", "x", digits or letters.
    int reference;  // a ReferenceState
    HtmlChar referenceText[HTML_REFERENCE_NAME_SIZE + 2];
    std::size_t referenceLength;
    uint32_t referenceValue;
    CharRef referenceLast;  // its last digit: breaking it breaks the reference
    // A CSS escape: "\" seen, then hex digits.
    int escape;  // an EscapeState
    HtmlChar escapeStart;
    uint32_t escapeValue;
    std::size_t escapeDigits;
    CharRef escapeLast;
    // The word being read, a run of letters, digits and "-".
    std::size_t wordLength;
    uint64_t viable;      // the names it still begins, one bit each
    uint64_t attribute;   // the attribute names it begins with (a longer word is one too)
    uint64_t whole;       // the names it is, once it has ended
    CharRef target;       // its second character, the one to defuse
    bool dead;            // defused already, or it can become no name
    bool awaitingEquals;  // an attribute name, blanks after it: an "=" makes it one
    bool defuseNext;      // a word given up before its target arrived
    unsigned char last;   // the two characters before the word, or the last two
    unsigned char beforeLast;
};

// Scans with nothing open.
void startHtmlScanner(HtmlScanner* scanner);

// True when nothing is open, so no character so far can still cause a write.
bool htmlIdle(const HtmlScanner* scanner);

// htmlChar for a character that may begin or continue a name, or decode,
// or when something is open.
void htmlCharSlowly(HtmlScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref);

// Takes the next decoded character; a hit is defused in held at once.
inline void htmlChar(HtmlScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref) {
    // Most characters continue a word that can be no name, or only end one
    // and stand before the next: decided here, in line.
    bool quiet = scanner->reference == REF_NONE && scanner->escape == ESCAPE_NONE &&
                 !scanner->awaitingEquals && !scanner->defuseNext &&
                 (scanner->wordLength == 0 || scanner->dead);
    if (quiet) {
        bool wordChar =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (wordChar && scanner->wordLength > 0) {
            return;
        }
        if (!wordChar && c != '&' && c != '\\') {
            scanner->wordLength = 0;
            scanner->dead = false;
            scanner->beforeLast = scanner->last;
            scanner->last = c;
            return;
        }
    }
    htmlCharSlowly(scanner, held, c, ref);
}

// htmlChar on text[from] to text[to - 1], character i written where
// runRef(place, i) says.
void htmlRun(HtmlScanner* scanner, HeldBytes* held, const char* text, std::size_t from,
             std::size_t to, RunPlace place);

// The decoded text breaks here (a part ends): nothing continues across.
void htmlBreak(HtmlScanner* scanner, HeldBytes* held);

// The first stream offset a later character may still cause a write to, or
// UINT64_MAX.
uint64_t htmlPinnedFrom(const HtmlScanner* scanner);

// Settles whatever is open as if it were a hit, so that nothing escapes when
// its bytes can be held no longer: a reference or an escape is broken, and a
// word that may still become a name is defused now or, when its target has
// not arrived yet, at the next character.
void htmlGiveUp(HtmlScanner* scanner, HeldBytes* held);
