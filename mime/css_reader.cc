#include "mime/css_reader.h"

#include "filter/byte_block.h"
#include "mime/characters.h"
#include "mime/html_allow_lists.h"

namespace {

enum CssState {
    CSS_TEXT,
    CSS_SLASH,          // "/": a comment may open
    CSS_COMMENT,        // inside "/*"
    CSS_COMMENT_STAR,   // inside a comment, after "*"
    CSS_STRING,         // inside quotes
    CSS_STRING_ESCAPE,  // inside quotes, after "\"
    CSS_STRING_HEX,     // inside quotes, in a hex escape
};

enum EscapeState { ESCAPE_NONE, ESCAPE_BACKSLASH, ESCAPE_HEX };

// What a name is by the character before it.
enum NameKind {
    NAME_NONE,
    NAME_PLAIN,    // an ident: a function when "(" follows
    NAME_AT_RULE,  // after "@"
    NAME_HASH,     // after "#": neither
};

// A CSS escape has at most six hex digits.
const std::size_t ESCAPE_DIGITS = 6;

inline bool isNameChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c >= 0x80;
}

inline bool isWhiteSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

uint64_t atMost(uint64_t pinned, const CharRef& ref) {
    for (int i = 0; i < ref.count; ++i) {
        pinned = ref.at[i] < pinned ? ref.at[i] : pinned;
    }
    return pinned;
}

inline bool isAsciiAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Writes into the name where it breaks it: its second character, or its
// first where the second is no letter or digit, or none where neither is
// (a "-" is never written: another reading of the same bytes may take it
// for a delimiter line's).
void defuseName(CssReader* reader, HeldBytes* held) {
    if (reader->nameLength > 1 && isAsciiAlphanumeric(reader->name[1])) {
        defuseChar(held, reader->nameSecond);
    } else if (isAsciiAlphanumeric(reader->name[0])) {
        defuseChar(held, reader->nameFirst);
    }
    reader->nameDone = true;
}

void addNameChar(CssReader* reader, HeldBytes* held, char c, const CharRef& ref) {
    if (reader->nameKind == NAME_NONE) {
        reader->nameKind = reader->before == '@'   ? NAME_AT_RULE
                           : reader->before == '#' ? NAME_HASH
                                                   : NAME_PLAIN;
        reader->nameLength = 0;
        reader->nameDone = reader->nameKind == NAME_HASH;
        reader->nameFirst = ref;
    }
    if (reader->nameLength == 1) {
        reader->nameSecond = ref;
    }
    if (!reader->nameDone && reader->nameLength == CSS_NAME_SIZE) {
        // On no list, and it may yet become a function.
        defuseName(reader, held);
    }
    if (reader->nameLength < CSS_NAME_SIZE) {
        reader->name[reader->nameLength] = lowerAscii(c);
    }
    ++reader->nameLength;
}

// The name ends before c, which is no part of it.
void endName(CssReader* reader, HeldBytes* held, unsigned char c) {
    if (reader->nameKind != NAME_NONE && !reader->nameDone) {
        if (reader->nameKind == NAME_AT_RULE && !atRuleAllowed(reader->name, reader->nameLength)) {
            defuseName(reader, held);
        }
        if (reader->nameKind == NAME_PLAIN && c == '(' &&
            !cssFunctionAllowed(reader->name, reader->nameLength)) {
            defuseName(reader, held);
        }
    }
    reader->nameKind = NAME_NONE;
}

// What an escape writes, as far as names go: every escaped character is
// part of the name, but only letters, digits and "-" can match one.
char escapedChar(uint32_t value) {
    bool plain = value < 0x80 && isNameChar(static_cast<unsigned char>(value)) && value != '_';
    return plain ? static_cast<char>(value) : UNLISTED_CHAR;
}

// A character outside comments and strings, escapes already read.
void textChar(CssReader* reader, HeldBytes* held, unsigned char c, const CharRef& ref) {
    if (isNameChar(c)) {
        addNameChar(reader, held, c < 0x80 && c != '_' ? static_cast<char>(c) : UNLISTED_CHAR, ref);
        return;
    }
    if (c == '\\') {
        // An escape continues or begins a name; it is judged on the next character.
        reader->escape = ESCAPE_BACKSLASH;
        reader->escapeStart = ref;
        return;
    }
    endName(reader, held, c);
    if (c == '/') {
        reader->state = CSS_SLASH;
    } else if (c == '"' || c == '\'') {
        reader->state = CSS_STRING;
        reader->quote = c;
    }
    reader->before = c;
}

// The escape being read ends before c.
void endEscape(CssReader* reader, HeldBytes* held) {
    reader->escape = ESCAPE_NONE;
    uint32_t value = reader->escapeValue;
    if (value == 0 || value >= 0x110000 || (value >= 0xD800 && value <= 0xDFFF)) {
        value = 0xFFFD;
    }
    addNameChar(reader, held, escapedChar(value), reader->escapeLast);
}

// A character of a string, after CR LF handling: a line end ends it, as the quote does.
void stringChar(CssReader* reader, unsigned char c) {
    if (c == '\\') {
        reader->state = CSS_STRING_ESCAPE;
    } else if (c == reader->quote || c == '\n') {
        reader->state = CSS_TEXT;
        reader->before = c;
    }
}

// A character after CR LF handling, escapes read here.
void preprocessedChar(CssReader* reader, HeldBytes* held, unsigned char c, const CharRef& ref) {
    switch (reader->state) {
        case CSS_SLASH:
            reader->state = CSS_TEXT;
            if (c == '*') {
                reader->state = CSS_COMMENT;
                return;
            }
            break;
        case CSS_COMMENT:
            reader->state = c == '*' ? CSS_COMMENT_STAR : CSS_COMMENT;
            return;
        case CSS_COMMENT_STAR:
            reader->state = c == '/' ? CSS_TEXT : c == '*' ? CSS_COMMENT_STAR : CSS_COMMENT;
            if (reader->state == CSS_TEXT) {
                // A comment stands between tokens: nothing joins across it.
                reader->before = ' ';
            }
            return;
        case CSS_STRING_HEX:
            // Up to six hex digits, and one white space after them, are the escape's.
            if (hexValue(c) >= 0 && reader->escapeDigits < ESCAPE_DIGITS) {
                ++reader->escapeDigits;
                return;
            }
            reader->state = CSS_STRING;
            if (isWhiteSpace(c)) {
                return;
            }
            stringChar(reader, c);
            return;
        case CSS_STRING:
            stringChar(reader, c);
            return;
        case CSS_STRING_ESCAPE:
            // A hex escape, an escaped character, or a line continued.
            reader->state = hexValue(c) >= 0 ? CSS_STRING_HEX : CSS_STRING;
            reader->escapeDigits = 1;
            return;
        default:
            break;
    }
    if (reader->escape == ESCAPE_BACKSLASH) {
        if (c == '\n') {
            // No escape: the backslash stands alone.
            reader->escape = ESCAPE_NONE;
            endName(reader, held, '\\');
            reader->before = '\\';
        } else if (hexValue(c) >= 0) {
            reader->escape = ESCAPE_HEX;
            reader->escapeValue = static_cast<uint32_t>(hexValue(c));
            reader->escapeDigits = 1;
            reader->escapeLast = ref;
            return;
        } else {
            reader->escape = ESCAPE_NONE;
            addNameChar(reader, held, escapedChar(c), ref);
            return;
        }
    } else if (reader->escape == ESCAPE_HEX) {
        if (hexValue(c) >= 0 && reader->escapeDigits < ESCAPE_DIGITS) {
            reader->escapeValue = reader->escapeValue * 16 + static_cast<uint32_t>(hexValue(c));
            ++reader->escapeDigits;
            reader->escapeLast = ref;
            return;
        }
        endEscape(reader, held);
        // One white space after the digits belongs to the escape.
        if (isWhiteSpace(c)) {
            return;
        }
    }
    textChar(reader, held, c, ref);
}

}  // namespace

void cssStart(CssReader* reader) {
    reader->state = CSS_TEXT;
    reader->afterCr = false;
    reader->escape = ESCAPE_NONE;
    reader->nameKind = NAME_NONE;
    reader->nameLength = 0;
    reader->before = ' ';
}

void cssTake(CssReader* reader, HeldBytes* held, unsigned char c, const CharRef& ref) {
    // CSS reads CR LF, CR and form feed as one line end.
    bool afterCr = reader->afterCr;
    reader->afterCr = c == '\r';
    if (c == '\n' && afterCr) {
        return;
    }
    if (c == '\r' || c == '\f') {
        c = '\n';
    } else if (c == 0) {
        c = UNLISTED_CHAR;
    }
    preprocessedChar(reader, held, c, ref);
}

void cssEnd(CssReader* reader, HeldBytes* held) {
    if (reader->escape == ESCAPE_HEX) {
        endEscape(reader, held);
    } else if (reader->escape == ESCAPE_BACKSLASH) {
        // A backslash at the end reads as U+FFFD, part of the name.
        reader->escape = ESCAPE_NONE;
        addNameChar(reader, held, UNLISTED_CHAR, reader->escapeStart);
    }
    endName(reader, held, ' ');
    cssStart(reader);
}

// What each byte is to cssSettledBy: a name's character (NUL, which reads
// as one, included), one that may begin a function, an at-rule or an
// escape, or neither.
enum SettleClass : uint8_t { SETTLE_OTHER, SETTLE_NAME, SETTLE_STOP };

struct SettleTable {
    uint8_t of[256];
};

constexpr SettleTable settleTable() {
    SettleTable table = {};
    for (int c = 0; c < 256; ++c) {
        bool name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c >= 0x80 || c == 0;
        table.of[c] = name ? SETTLE_NAME : SETTLE_OTHER;
    }
    for (unsigned char c : {'(', '@', '\\'}) {
        table.of[c] = SETTLE_STOP;
    }
    return table;
}

constexpr SettleTable SETTLE = settleTable();

bool cssSettledBy(const CssReader* reader, const unsigned char* text, std::size_t length) {
    bool nameOpen = reader->nameKind != NAME_NONE && !reader->nameDone;
    if (reader->escape != ESCAPE_NONE || reader->before == '@' ||
        (nameOpen && reader->nameKind == NAME_AT_RULE)) {
        return false;
    }
    // Name characters in a row, from the open name's on; NUL reads as one.
    std::size_t run = nameOpen ? reader->nameLength : 0;
    if (run + length < CSS_NAME_SIZE) {
        // No run can grow to the limit: only the stops matter, looked for a block at a time.
        const char* chars = reinterpret_cast<const char*>(text);
        std::size_t i = 0;
        for (; i + BLOCK_SIZE <= length; i += BLOCK_SIZE) {
            ByteBlock block = loadBlock(chars + i);
            if ((equalBits(block, '(') | equalBits(block, '@') | equalBits(block, '\\')) != 0) {
                return false;
            }
        }
        for (; i < length; ++i) {
            if (SETTLE.of[text[i]] == SETTLE_STOP) {
                return false;
            }
        }
        return true;
    }
    for (std::size_t i = 0; i < length; ++i) {
        uint8_t kind = SETTLE.of[text[i]];
        if (kind == SETTLE_STOP) {
            return false;
        }
        run = kind == SETTLE_NAME ? run + 1 : 0;
        if (run >= CSS_NAME_SIZE) {
            return false;
        }
    }
    return true;
}

uint64_t cssHeldFrom(const CssReader* reader) {
    uint64_t pinned = HELD_NONE;
    if (reader->escape != ESCAPE_NONE) {
        pinned = atMost(pinned, reader->escapeStart);
    }
    if (reader->nameKind != NAME_NONE && !reader->nameDone) {
        pinned = atMost(pinned, reader->nameFirst);
    }
    return pinned;
}

void cssGiveUp(CssReader* reader, HeldBytes* held) {
    if (reader->escape != ESCAPE_NONE) {
        defuseChar(held, reader->escapeStart);
        reader->escape = ESCAPE_NONE;
        addNameChar(reader, held, '_', reader->escapeStart);
    }
    if (reader->nameKind != NAME_NONE && !reader->nameDone) {
        defuseName(reader, held);
    }
}
