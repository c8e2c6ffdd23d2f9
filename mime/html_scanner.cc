// Three readers in a row, each passing characters on to the next: character
// references, then CSS escapes, then words. A word is checked against the
// names with one bit per name, as the tag patterns are.
#include "mime/html_scanner.h"

#include <algorithm>
#include <cstring>

#include "filter/byte_block.h"
#include "mime/characters.h"

namespace {

// What makes a name count, by what stands around it.
enum NameKind {
    KIND_ELEMENT,    // right after "<" or "</": a tag, however it goes on
    KIND_AT_RULE,    // right after "@", however it goes on
    KIND_ATTRIBUTE,  // after a blank, "/" or a quote, however it goes on, then blanks and "="
    KIND_FUNCTION,   // the whole word, then "("
    KIND_SCHEME,     // the whole word, then ":"
    KIND_COUNT,
};

// Every name that makes an engine load or run something with no act of the
// reader's, lower case; a hit has its second character defused.
const struct {
    const char* name;
    int kind;
} NAMES[] = {
    // The elements of the tag patterns.
    {"iframe", KIND_ELEMENT},
    {"frame", KIND_ELEMENT},
    {"img", KIND_ELEMENT},
    {"link", KIND_ELEMENT},
    {"script", KIND_ELEMENT},
    {"embed", KIND_ELEMENT},
    {"object", KIND_ELEMENT},
    {"applet", KIND_ELEMENT},
    {"bgsound", KIND_ELEMENT},
    // The parser reads <image> as <img>.
    {"image", KIND_ELEMENT},
    // Media and their sources and posters.
    {"video", KIND_ELEMENT},
    {"audio", KIND_ELEMENT},
    {"source", KIND_ELEMENT},
    {"track", KIND_ELEMENT},
    {"input", KIND_ELEMENT},
    // Refreshes, re-targeted URLs, forms that submit themselves.
    {"meta", KIND_ELEMENT},
    {"base", KIND_ELEMENT},
    {"form", KIND_ELEMENT},
    {"isindex", KIND_ELEMENT},
    // Other documents and other languages' elements inside the page.
    {"portal", KIND_ELEMENT},
    {"fencedframe", KIND_ELEMENT},
    {"svg", KIND_ELEMENT},
    {"math", KIND_ELEMENT},
    {"import", KIND_AT_RULE},
    // Event handlers, and attributes that load on the elements that remain.
    {"on", KIND_ATTRIBUTE},
    {"background", KIND_ATTRIBUTE},
    {"formaction", KIND_ATTRIBUTE},
    {"poster", KIND_ATTRIBUTE},
    {"url", KIND_FUNCTION},
    {"image-set", KIND_FUNCTION},
    {"-webkit-image-set", KIND_FUNCTION},
    {"image", KIND_FUNCTION},
    {"cross-fade", KIND_FUNCTION},
    {"-webkit-cross-fade", KIND_FUNCTION},
    {"javascript", KIND_SCHEME},
    {"vbscript", KIND_SCHEME},
};
const std::size_t NAME_COUNT = sizeof NAMES / sizeof NAMES[0];
static_assert(NAME_COUNT <= 64, "one bit per name");

// An attribute name is an event handler's only with a letter after "on".
const std::size_t ATTRIBUTE_MIN_LENGTH = 3;

// What a decoded character that can begin or continue no name reads as.
const unsigned char NEUTRAL = 0x80;

inline bool isAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

inline bool isWordChar(unsigned char c) {
    return isAsciiLetter(c) || isDigit(c) || c == '-';
}

// HTML's white space, with CR, which its input stream turns into LF.
inline bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// URL parsers drop these anywhere in a URL.
inline bool isUrlDropped(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

// Whether an attribute name may begin right after c.
inline bool opensAttribute(unsigned char c) {
    return isSpace(c) || c == '/' || c == '"' || c == '\'';
}

// Which names have a character at a position, either letter case; which
// end at a length; which are of a kind.
struct NameTable {
    uint64_t byChar[HTML_NAME_SIZE][256];
    uint64_t endAt[HTML_NAME_SIZE + 1];
    uint64_t ofKind[KIND_COUNT];
    uint64_t allowedAfter[256];  // the names a word may be right after a character
};

NameTable table;

void buildTable() {
    for (std::size_t i = 0; i < NAME_COUNT; ++i) {
        const char* name = NAMES[i].name;
        std::size_t k = 0;
        for (; name[k] != '\0'; ++k) {
            unsigned char c = static_cast<unsigned char>(name[k]);
            table.byChar[k][c] |= uint64_t{1} << i;
            if (c >= 'a' && c <= 'z') {
                table.byChar[k][c - ('a' - 'A')] |= uint64_t{1} << i;
            }
        }
        table.endAt[k] |= uint64_t{1} << i;
        table.ofKind[NAMES[i].kind] |= uint64_t{1} << i;
    }
    for (int c = 0; c < 256; ++c) {
        uint64_t allowed = table.ofKind[KIND_FUNCTION] | table.ofKind[KIND_SCHEME];
        allowed |= c == '<' ? table.ofKind[KIND_ELEMENT] : 0;
        allowed |= c == '@' ? table.ofKind[KIND_AT_RULE] : 0;
        allowed |= opensAttribute(static_cast<unsigned char>(c)) ? table.ofKind[KIND_ATTRIBUTE] : 0;
        table.allowedAfter[c] = allowed;
    }
}

// Built before main, while one thread runs: sessions running at once only read it.
struct TableBuilder {
    TableBuilder() { buildTable(); }
} tableBuilder;

// Named character references that write a character a name can use.
const struct {
    const char* name;
    unsigned char c;
} NAMED_REFERENCES[] = {
    {"Tab", '\t'}, {"NewLine", '\n'}, {"colon", ':'}, {"lpar", '('}, {"bsol", '\\'},
};

inline bool hasDigits(int state) {
    return state == REF_DIGITS || state == REF_HEX_DIGITS;
}

// Code points past Unicode's: a longer reference reads no differently.
const uint32_t CODE_POINT_CAP = 0x110000;

// A CSS hex escape has at most six digits.
const std::size_t ESCAPE_DIGITS = 6;

uint64_t atMost(uint64_t pinned, const CharRef& ref) {
    for (int i = 0; i < ref.count; ++i) {
        if (ref.at[i] < pinned) {
            pinned = ref.at[i];
        }
    }
    return pinned;
}

// The word's target may still be written to.
bool wordPinned(const HtmlScanner* scanner) {
    return scanner->awaitingEquals || (scanner->wordLength >= 2 && !scanner->dead);
}

// The names a word may be, by the two characters before it.
inline uint64_t allowedAfter(unsigned char last, unsigned char beforeLast) {
    bool endTag = last == '/' && beforeLast == '<';
    return table.allowedAfter[last] | (endTag ? table.ofKind[KIND_ELEMENT] : 0);
}

void beginWord(HtmlScanner* scanner, unsigned char c) {
    scanner->viable = table.byChar[0][c] & allowedAfter(scanner->last, scanner->beforeLast);
    scanner->attribute = 0;
    scanner->wordLength = 1;
    scanner->dead = scanner->viable == 0;
}

// The names a word still begins once its character at is c.
inline uint64_t viableAfter(uint64_t viable, std::size_t at, unsigned char c) {
    return at < HTML_NAME_SIZE ? viable & table.byChar[at][c] : 0;
}

// The names among viable that are length long.
inline uint64_t namesOfLength(uint64_t viable, std::size_t length) {
    return length <= HTML_NAME_SIZE ? viable & table.endAt[length] : 0;
}

// Names that count as soon as the word has them whole, whatever follows.
inline uint64_t countAtOnce() {
    return table.ofKind[KIND_ELEMENT] | table.ofKind[KIND_AT_RULE];
}

// A word that is one of whole, ended by c, calls a function or names a scheme.
inline bool endsAsCall(uint64_t whole, unsigned char c) {
    return (c == '(' && (whole & table.ofKind[KIND_FUNCTION]) != 0) ||
           (c == ':' && (whole & table.ofKind[KIND_SCHEME]) != 0);
}

// A word that began with attribute names, ended by c, is an attribute name.
inline bool endsAsAttribute(uint64_t attribute, std::size_t length, unsigned char c) {
    return attribute != 0 && length >= ATTRIBUTE_MIN_LENGTH && (c == '=' || isSpace(c));
}

// A scheme name goes on past a character that URL parsers drop.
inline bool goesOnPast(uint64_t viable, unsigned char c) {
    return isUrlDropped(c) && (viable & table.ofKind[KIND_SCHEME]) != 0;
}

void extendWord(HtmlScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref) {
    std::size_t at = scanner->wordLength++;
    if (at == 1) {
        scanner->target = ref;
    }
    if (scanner->dead) {
        return;
    }
    scanner->viable = viableAfter(scanner->viable, at, c);
    uint64_t ended = namesOfLength(scanner->viable, scanner->wordLength);
    if ((ended & countAtOnce()) != 0) {
        defuseChar(held, scanner->target);
        scanner->dead = true;
        return;
    }
    scanner->attribute |= ended & table.ofKind[KIND_ATTRIBUTE];
    scanner->dead = scanner->viable == 0 && scanner->attribute == 0;
}

// The word ends with c, which is no part of it.
void endWord(HtmlScanner* scanner, HeldBytes* held, unsigned char c) {
    if (!scanner->dead) {
        if (endsAsCall(namesOfLength(scanner->viable, scanner->wordLength), c)) {
            defuseChar(held, scanner->target);
        }
        if (endsAsAttribute(scanner->attribute, scanner->wordLength, c)) {
            if (c == '=') {
                defuseChar(held, scanner->target);
            } else {
                scanner->awaitingEquals = true;
            }
        }
    }
    scanner->wordLength = 0;
    scanner->dead = false;
}

// The word reader: takes each character as the engine finally reads it.
void wordChar(HtmlScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref) {
    if (scanner->defuseNext) {
        scanner->defuseNext = false;
        if (isWordChar(c)) {
            defuseChar(held, ref);
            c = '_';
        }
    }
    if (scanner->awaitingEquals && !isSpace(c)) {
        scanner->awaitingEquals = false;
        if (c == '=') {
            defuseChar(held, scanner->target);
        }
    }
    if (scanner->wordLength > 0) {
        if (isWordChar(c)) {
            extendWord(scanner, held, c, ref);
            return;
        }
        if (!scanner->dead && goesOnPast(scanner->viable, c)) {
            return;
        }
        endWord(scanner, held, c);
    } else if (isWordChar(c)) {
        beginWord(scanner, c);
    }
    scanner->beforeLast = scanner->last;
    scanner->last = c;
}

// What a CSS escape writes, as far as names go.
unsigned char escapedChar(uint32_t value) {
    return value < 128 && isWordChar(static_cast<unsigned char>(value))
               ? static_cast<unsigned char>(value)
               : NEUTRAL;
}

// The CSS escape reader.
void escapeChar(HtmlScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref) {
    if (scanner->escape == ESCAPE_BACKSLASH) {
        scanner->escape = ESCAPE_NONE;
        if (hexValue(c) >= 0) {
            scanner->escape = ESCAPE_HEX;
            scanner->escapeValue = static_cast<uint32_t>(hexValue(c));
            scanner->escapeDigits = 1;
            scanner->escapeLast = ref;
            return;
        }
        if (isWordChar(c)) {
            wordChar(scanner, held, c, ref);
            return;
        }
        // Nothing else escaped matters to a name: the backslash stands alone.
        wordChar(scanner, held, '\\', scanner->escapeStart.ref);
    } else if (scanner->escape == ESCAPE_HEX) {
        if (hexValue(c) >= 0 && scanner->escapeDigits < ESCAPE_DIGITS) {
            scanner->escapeValue = scanner->escapeValue * 16 + static_cast<uint32_t>(hexValue(c));
            ++scanner->escapeDigits;
            scanner->escapeLast = ref;
            return;
        }
        scanner->escape = ESCAPE_NONE;
        wordChar(scanner, held, escapedChar(scanner->escapeValue), scanner->escapeLast);
        // One white space after the digits belongs to the escape.
        if (isSpace(c)) {
            return;
        }
    }
    if (c == '\\') {
        scanner->escape = ESCAPE_BACKSLASH;
        scanner->escapeStart = {c, ref};
        return;
    }
    wordChar(scanner, held, c, ref);
}

// What a character reference writes, as far as names go: never a character
// that would end or begin markup, which a reference never does.
unsigned char referencedChar(uint32_t value) {
    if (value >= 128) {
        return NEUTRAL;
    }
    unsigned char c = static_cast<unsigned char>(value);
    return isWordChar(c) || isUrlDropped(c) || c == '(' || c == ':' || c == '\\' ? c : NEUTRAL;
}

// Passes on the characters of a reference that turned out to be none.
void flushReference(HtmlScanner* scanner, HeldBytes* held) {
    for (std::size_t i = 0; i < scanner->referenceLength; ++i) {
        escapeChar(scanner, held, scanner->referenceText[i].c, scanner->referenceText[i].ref);
    }
    scanner->reference = REF_NONE;
}

unsigned char namedReference(const HtmlScanner* scanner) {
    std::size_t length = scanner->referenceLength - 1;
    for (const auto& known : NAMED_REFERENCES) {
        if (std::strlen(known.name) != length) {
            continue;
        }
        std::size_t i = 0;
        while (i < length && scanner->referenceText[1 + i].c == known.name[i]) {
            ++i;
        }
        if (i == length) {
            return known.c;
        }
    }
    return 0;
}

void pushReference(HtmlScanner* scanner, unsigned char c, const CharRef& ref, int state) {
    scanner->referenceText[scanner->referenceLength++] = {c, ref};
    scanner->reference = state;
}

// The character reference reader; true when it took c.
bool takeReference(HtmlScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref) {
    const std::size_t room = sizeof scanner->referenceText / sizeof scanner->referenceText[0];
    switch (scanner->reference) {
        case REF_AMPERSAND:
            if (c == '#') {
                pushReference(scanner, c, ref, REF_HASH);
                return true;
            }
            if (isAsciiLetter(c)) {
                pushReference(scanner, c, ref, REF_NAMED);
                return true;
            }
            break;
        case REF_HASH:
            if (c == 'x' || c == 'X') {
                pushReference(scanner, c, ref, REF_HEX);
                return true;
            }
            if (isDigit(c)) {
                scanner->referenceValue = c - '0';
                scanner->referenceLast = ref;
                scanner->reference = REF_DIGITS;
                return true;
            }
            break;
        case REF_HEX:
            if (hexValue(c) >= 0) {
                scanner->referenceValue = static_cast<uint32_t>(hexValue(c));
                scanner->referenceLast = ref;
                scanner->reference = REF_HEX_DIGITS;
                return true;
            }
            break;
        case REF_DIGITS:
        case REF_HEX_DIGITS: {
            uint32_t base = scanner->reference == REF_HEX_DIGITS ? 16 : 10;
            int digit = base == 16 ? hexValue(c) : isDigit(c) ? c - '0' : -1;
            if (digit >= 0) {
                uint32_t value = scanner->referenceValue * base + static_cast<uint32_t>(digit);
                scanner->referenceValue = value < CODE_POINT_CAP ? value : CODE_POINT_CAP;
                scanner->referenceLast = ref;
                return true;
            }
            break;
        }
        case REF_NAMED:
            if ((isAsciiLetter(c) || isDigit(c)) && scanner->referenceLength < room) {
                pushReference(scanner, c, ref, REF_NAMED);
                return true;
            }
            if (c == ';') {
                unsigned char named = namedReference(scanner);
                if (named != 0) {
                    scanner->reference = REF_NONE;
                    escapeChar(scanner, held, named, scanner->referenceText[1].ref);
                    return true;
                }
            }
            break;
        default:
            break;
    }
    return false;
}

// Nothing is open and any word is dead: a character can only end it, or
// begin the next word.
inline bool runIsQuiet(const HtmlScanner* scanner) {
    return scanner->reference == REF_NONE && scanner->escape == ESCAPE_NONE &&
           !scanner->awaitingEquals && !scanner->defuseNext &&
           (scanner->wordLength == 0 || scanner->dead);
}

// What quiet text changes of the scanner, held in locals while a run is read.
struct QuietState {
    std::size_t wordLength;
    bool dead;
    unsigned char last;
    unsigned char beforeLast;
};

// The bytes of a block that begin or continue a word, and those that may
// begin a reference or an escape.
struct QuietBits {
    uint32_t word;
    uint32_t special;
};

inline QuietBits quietBits(ByteBlock block) {
    uint32_t letters = rangeBits(orBlock(block, 0x20), 'a', 'z');
    uint32_t word = letters | rangeBits(block, '0', '9') | equalBits(block, '-');
    return {word, equalBits(block, '&') | equalBits(block, '\\')};
}

// The names the word starting at block[p] may become, given what stands
// before it: the bytes before p in the block, state before them.
inline uint64_t namesAllowed(const QuietState& state, const unsigned char* block, std::size_t p) {
    unsigned char last = p > 0 ? block[p - 1] : state.last;
    // A word byte two back cannot be "<", and neither is the word's first
    // letter that the scanner would have there.
    unsigned char beforeLast = p > 1 ? block[p - 2] : p == 1 ? state.last : state.beforeLast;
    return table.byChar[0][block[p]] & allowedAfter(last, beforeLast);
}

// Whether the word at bytes[from], which may still be one of viable, can
// be no name before it ends, or ends before to as none, with no write and
// nothing left open: *length gets the length the scanner keeps for it once
// it can be no name, or 0 when it ends first.
bool wordStaysQuiet(const unsigned char* bytes, std::size_t from, std::size_t to, uint64_t viable,
                    std::size_t* length) {
    uint64_t attribute = 0;
    std::size_t at = 1;
    for (; from + at < to && isWordChar(bytes[from + at]); ++at) {
        viable = viableAfter(viable, at, bytes[from + at]);
        uint64_t ended = namesOfLength(viable, at + 1);
        if ((ended & countAtOnce()) != 0) {
            return false;
        }
        attribute |= ended & table.ofKind[KIND_ATTRIBUTE];
        if (viable == 0 && attribute == 0) {
            *length = at + 1;
            return true;
        }
    }
    if (from + at == to) {
        return false;
    }
    unsigned char c = bytes[from + at];
    *length = 0;
    return c != '&' && c != '\\' && !endsAsCall(namesOfLength(viable, at), c) &&
           !endsAsAttribute(attribute, at, c) && !goesOnPast(viable, c);
}

// Moves the state past the first count bytes of a block, none of which
// stops a quiet run: a byte that is no word byte, and a word's first,
// stand before the next word; the rest continue a word. The scanner keeps
// quietLength for a word that starts at quietAt, 1 for any other.
inline void passQuiet(QuietState* state, const unsigned char* block, uint32_t word, uint32_t starts,
                      std::size_t count, std::size_t quietAt, std::size_t quietLength) {
    if (count == 0) {
        return;
    }
    uint32_t passed = (uint32_t{1} << count) - 1;
    uint32_t stands = (~word | starts) & passed;
    if (stands != 0) {
        std::size_t lastAt = highestBit(stands);
        uint32_t rest = stands & ~(uint32_t{1} << lastAt);
        state->beforeLast = rest != 0 ? block[highestBit(rest)] : state->last;
        state->last = block[lastAt];
    }
    if ((word >> (count - 1) & 1) == 0) {
        state->wordLength = 0;
        state->dead = false;
    } else if ((starts & passed) != 0) {
        state->wordLength = highestBit(starts & passed) == quietAt ? quietLength : 1;
        state->dead = true;
    }
}

// Reads quiet text from bytes[i] on, a block at a time, with the scanner's
// state in locals: returns where a character must be read on its own (a
// word that may become a name, "&" or "\\"), or to.
std::size_t quietRun(HtmlScanner* scanner, const unsigned char* bytes, std::size_t i,
                     std::size_t to) {
    QuietState state = {scanner->wordLength, scanner->dead, scanner->last, scanner->beforeLast};
    while (i < to) {
        std::size_t count = std::min(BLOCK_SIZE, to - i);
        // The last bytes are copied to a whole block, so that none past to is read.
        unsigned char tail[BLOCK_SIZE] = {};
        const unsigned char* block = bytes + i;
        if (count < BLOCK_SIZE) {
            std::memcpy(tail, block, count);
            block = tail;
        }
        QuietBits bits = quietBits(loadBlock(reinterpret_cast<const char*>(block)));
        uint32_t inRun = (uint32_t{1} << count) - 1;
        uint32_t word = bits.word & inRun;
        uint32_t special = bits.special & inRun;
        uint32_t starts = word & ~(word << 1 | (state.wordLength > 0 ? 1u : 0u));
        std::size_t stop = special != 0 ? lowestBit(special) : count;
        // A word that may become a name is read here when it can be seen
        // to end, or to become no name, quietly.
        std::size_t quietAt = BLOCK_SIZE;
        std::size_t quietLength = 0;
        for (uint32_t left = starts & ((uint32_t{1} << stop) - 1); left != 0; left &= left - 1) {
            std::size_t p = lowestBit(left);
            uint64_t viable = namesAllowed(state, block, p);
            if (viable == 0) {
                continue;
            }
            std::size_t length = 0;
            if (!wordStaysQuiet(bytes, i + p, to, viable, &length)) {
                stop = p;
                break;
            }
            // A word that ends as none stands like any other until it ends.
            quietAt = p;
            quietLength = length > 0 ? length : 1;
        }
        passQuiet(&state, block, word, starts, stop, quietAt, quietLength);
        i += stop;
        if (stop < count) {
            break;
        }
    }
    scanner->wordLength = state.wordLength;
    scanner->dead = state.dead;
    scanner->last = state.last;
    scanner->beforeLast = state.beforeLast;
    return i;
}

}  // namespace

void startHtmlScanner(HtmlScanner* scanner) {
    scanner->reference = REF_NONE;
    scanner->referenceLength = 0;
    scanner->escape = ESCAPE_NONE;
    scanner->wordLength = 0;
    scanner->dead = false;
    scanner->awaitingEquals = false;
    scanner->defuseNext = false;
    scanner->last = '\n';
    scanner->beforeLast = '\n';
}

bool htmlIdle(const HtmlScanner* scanner) {
    return scanner->reference == REF_NONE && scanner->escape == ESCAPE_NONE && !wordPinned(scanner);
}

void htmlCharSlowly(HtmlScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref) {
    if (scanner->reference != REF_NONE) {
        if (takeReference(scanner, held, c, ref)) {
            return;
        }
        if (hasDigits(scanner->reference)) {
            // A reference of digits ends at whatever is no digit; ";" is its own.
            scanner->reference = REF_NONE;
            escapeChar(scanner, held, referencedChar(scanner->referenceValue),
                       scanner->referenceLast);
            if (c == ';') {
                return;
            }
        } else {
            flushReference(scanner, held);
        }
    }
    if (c == '&') {
        scanner->referenceLength = 0;
        pushReference(scanner, c, ref, REF_AMPERSAND);
        return;
    }
    escapeChar(scanner, held, c, ref);
}

void htmlRun(HtmlScanner* scanner, HeldBytes* held, const char* text, std::size_t from,
             std::size_t to, RunPlace place) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = from; i < to;) {
        if (runIsQuiet(scanner)) {
            i = quietRun(scanner, bytes, i, to);
            if (i == to) {
                break;
            }
        }
        unsigned char c = bytes[i];
        if (scanner->reference != REF_NONE || scanner->escape != ESCAPE_NONE || c == '&' ||
            c == '\\') {
            htmlCharSlowly(scanner, held, c, runRef(place, i));
        } else {
            wordChar(scanner, held, c, runRef(place, i));
        }
        ++i;
    }
}

void htmlBreak(HtmlScanner* scanner, HeldBytes* held) {
    // Whatever is open ends as before a character that continues nothing.
    htmlChar(scanner, held, NEUTRAL, literalRef(UINT64_MAX));
    startHtmlScanner(scanner);
}

uint64_t htmlPinnedFrom(const HtmlScanner* scanner) {
    uint64_t pinned = UINT64_MAX;
    if (scanner->reference != REF_NONE) {
        for (std::size_t i = 0; i < scanner->referenceLength; ++i) {
            pinned = atMost(pinned, scanner->referenceText[i].ref);
        }
    }
    if (scanner->escape != ESCAPE_NONE) {
        pinned = atMost(pinned, scanner->escapeStart.ref);
    }
    if (wordPinned(scanner)) {
        pinned = atMost(pinned, scanner->target);
    }
    return pinned;
}

void htmlGiveUp(HtmlScanner* scanner, HeldBytes* held) {
    if (scanner->reference != REF_NONE) {
        defuseChar(held, scanner->referenceText[0].ref);
        scanner->referenceText[0].c = '_';
        // The digits read are not kept: the broken "&" stands for them.
        if (hasDigits(scanner->reference)) {
            scanner->referenceLength = 1;
        }
        flushReference(scanner, held);
    }
    if (scanner->escape != ESCAPE_NONE) {
        defuseChar(held, scanner->escapeStart.ref);
        scanner->escape = ESCAPE_NONE;
        wordChar(scanner, held, '_', scanner->escapeStart.ref);
    }
    if (wordPinned(scanner)) {
        defuseChar(held, scanner->target);
        scanner->awaitingEquals = false;
        scanner->dead = true;
    } else if (scanner->wordLength == 1 && !scanner->dead) {
        scanner->defuseNext = true;
        scanner->dead = true;
    }
}
