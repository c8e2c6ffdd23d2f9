// The tokenizer's states outside tags take one character each; a tag's
// states are a TagReader's, which judges a tag's name and each attribute's
// when they end and passes a value's characters through the reference
// reader to the CSS reader or the scheme reader. Text that no engine shows
// is read by a second TagReader as markup as well.
#include "mime/html_scanner.h"

#include <algorithm>
#include <cstring>

#include "filter/byte_block.h"
#include "mime/characters.h"

namespace {

// Where the tokenizer stands outside tags.
enum HtmlState {
    HTML_DATA = HTML_DATA_STATE,
    HTML_IN_TAG,              // the TagReader reads
    HTML_MARKUP_DECLARATION,  // "<!"
    HTML_MARKUP_DASH,         // "<!-"
    HTML_BOGUS_COMMENT,
    HTML_COMMENT_START,
    HTML_COMMENT_START_DASH,
    HTML_COMMENT,
    HTML_COMMENT_END_DASH,
    HTML_COMMENT_END,
    HTML_COMMENT_END_BANG,
    HTML_TEXT,  // an element's text up to its end tag
    HTML_PLAINTEXT,
};

// Where a TagReader stands.
enum TagState {
    TAG_OUTSIDE,   // in no tag
    TAG_OPEN,      // "<"
    TAG_END_OPEN,  // "</"
    TAG_NAME,
    TAG_BEFORE_ATTRIBUTE_NAME,
    TAG_ATTRIBUTE_NAME,
    TAG_AFTER_ATTRIBUTE_NAME,
    TAG_BEFORE_VALUE,
    TAG_VALUE_DOUBLE,
    TAG_VALUE_SINGLE,
    TAG_VALUE_UNQUOTED,
    TAG_AFTER_VALUE,
    TAG_SELF_CLOSING,
    // The tag has ended; the tokenizer goes on as they say.
    TAG_EMITTED,
    TAG_MARKUP,  // "<!"
    TAG_BOGUS,   // "<?", or "</" and no letter
    TAG_NONE,    // "<" and no tag: the character after it is read again outside
};

// What an attribute's value is read as.
enum ValueKind { VALUE_NONE, VALUE_STYLE, VALUE_LINK };

// Where a link's scheme being read stands.
enum SchemeState { SCHEME_LEADING, SCHEME_NAME, SCHEME_DONE };

// How far an end tag in an element's text has been read.
enum EndMatch { END_NONE, END_LESS_THAN, END_NAME };

const ElementRule NO_RULE = {false, TEXT_MARKUP, false, false, false};

inline bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Where HTML's spaces from bytes[i] on end, or to.
inline std::size_t skipSpaces(const unsigned char* bytes, std::size_t i, std::size_t to) {
    while (i < to && isSpace(bytes[i])) {
        ++i;
    }
    return i;
}

// Where an unquoted value that goes on at bytes[i] stops: at the blank or
// ">" that ends it, at a "<" in it, which is written over, or at to.
inline std::size_t unquotedValueStop(const unsigned char* bytes, std::size_t i, std::size_t to) {
    while (i < to && !isSpace(bytes[i]) && bytes[i] != '>' && bytes[i] != '<') {
        ++i;
    }
    return i;
}

inline bool isAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool isAsciiAlphanumeric(unsigned char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9');
}

// A name's character in lower case, or UNLISTED_CHAR past ASCII.
inline char nameChar(unsigned char c) {
    return c < 0x80 && c != 0 ? lowerAscii(static_cast<char>(c)) : UNLISTED_CHAR;
}

// Where the first byte equal to a or b stands from bytes[i] on, or to:
// a block at a time, as the distances in markup are most often short; the
// bytes before i are part of the same text, and a block may take them in.
inline std::size_t findEither(const unsigned char* bytes, std::size_t i, std::size_t to, char a,
                              char b) {
    for (; i + BLOCK_SIZE <= to; i += BLOCK_SIZE) {
        ByteBlock block = loadBlock(reinterpret_cast<const char*>(bytes + i));
        uint32_t bits = equalBits(block, a) | equalBits(block, b);
        if (bits != 0) {
            return i + lowestBit(bits);
        }
    }
    if (i < to && to >= BLOCK_SIZE) {
        // The block that ends at to, its bytes before i dropped.
        ByteBlock block = loadBlock(reinterpret_cast<const char*>(bytes + to - BLOCK_SIZE));
        uint32_t bits = (equalBits(block, a) | equalBits(block, b)) >> (i + BLOCK_SIZE - to);
        return bits != 0 ? i + lowestBit(bits) : to;
    }
    while (i < to && bytes[i] != static_cast<unsigned char>(a) &&
           bytes[i] != static_cast<unsigned char>(b)) {
        ++i;
    }
    return i;
}

// Where the first byte equal to c stands from bytes[i] on, or to: its
// first block (or the last, taking in bytes before i, as findEither does)
// looked at here, the rest, where text runs long, searched.
inline std::size_t findByte(const unsigned char* bytes, std::size_t i, std::size_t to, char c) {
    if (i + BLOCK_SIZE <= to) {
        uint32_t bits = equalBits(loadBlock(reinterpret_cast<const char*>(bytes + i)), c);
        if (bits != 0) {
            return i + lowestBit(bits);
        }
        i += BLOCK_SIZE;
    } else if (i < to && to >= BLOCK_SIZE) {
        uint32_t bits =
            equalBits(loadBlock(reinterpret_cast<const char*>(bytes + to - BLOCK_SIZE)), c) >>
            (i + BLOCK_SIZE - to);
        return bits != 0 ? i + lowestBit(bits) : to;
    }
    const void* found = std::memchr(bytes + i, c, to - i);
    return found == nullptr
               ? to
               : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes);
}

inline void keepRef(CharRef* refs, std::size_t at, const CharRef& ref) {
    if (at < HTML_RENAME_SIZE) {
        refs[at] = ref;
    }
}

uint64_t atMost(uint64_t pinned, const CharRef& ref) {
    for (int i = 0; i < ref.count; ++i) {
        pinned = ref.at[i] < pinned ? ref.at[i] : pinned;
    }
    return pinned;
}

// Names are short, and compared here rather than by a call.
inline bool sameName(const char* a, std::size_t aLength, const char* b, std::size_t bLength) {
    if (aLength != bLength) {
        return false;
    }
    for (std::size_t i = 0; i < aLength; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Where a name's write goes, given its first characters as read: 1 for
// its second character, 0 for its first where the second is no letter or
// digit, or -1 where neither is (no such name means anything to an
// engine). A ":" or "-" is never written: another reading of the same
// bytes may take them for a header field's or a delimiter line's.
int nameWriteAt(const char* name, std::size_t length) {
    if (length > 1 && isAsciiAlphanumeric(static_cast<unsigned char>(name[1]))) {
        return 1;
    }
    return isAsciiAlphanumeric(static_cast<unsigned char>(name[0])) ? 0 : -1;
}

// Writes the name's write, first and second being where its first two characters stand.
void defuseName(HeldBytes* held, const char* name, std::size_t length, const CharRef& first,
                const CharRef& second) {
    int at = nameWriteAt(name, length);
    if (at >= 0) {
        defuseChar(held, at == 1 ? second : first);
    }
}

// Writes "style" and blanks over a name of length characters at refs.
bool renameToStyle(HeldBytes* held, const CharRef* refs, std::size_t length) {
    const char chars[HTML_RENAME_SIZE] = {'s', 't', 'y', 'l', 'e', ' '};
    return length <= HTML_RENAME_SIZE && writeChars(held, refs, chars, length);
}

// URL parsers drop these anywhere in a URL.
inline bool isUrlDropped(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

inline bool isSchemeChar(unsigned char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme of a link's URL, read as URL parsers read it: blanks and
// controls before it skipped, tabs and line ends anywhere dropped.
void schemeChar(TagReader* tag, HeldBytes* held, unsigned char c, const CharRef& ref) {
    if (tag->scheme == SCHEME_DONE || isUrlDropped(c)) {
        return;
    }
    if (tag->scheme == SCHEME_LEADING) {
        if (c <= ' ') {
            return;
        }
        tag->scheme = isAsciiLetter(c) ? SCHEME_NAME : SCHEME_DONE;
        tag->schemeLength = 0;
        tag->schemeFirst = ref;
    }
    bool schemeLetter = isSchemeChar(c);
    if (schemeLetter && tag->schemeLength < HTML_SCHEME_SIZE) {
        if (tag->schemeLength == 1) {
            tag->schemeSecond = ref;
        }
        tag->schemeName[tag->schemeLength++] = lowerAscii(static_cast<char>(c));
        return;
    }
    // Past the length a ":" may still come: on no list, defused now.
    if (schemeLetter || (c == ':' && !schemeAllowed(tag->schemeName, tag->schemeLength))) {
        defuseName(held, tag->schemeName, tag->schemeLength, tag->schemeFirst, tag->schemeSecond);
    }
    tag->scheme = SCHEME_DONE;
}

void valueChars(TagReader* tag, HeldBytes* held, const DecodedChar* decoded, std::size_t count) {
    for (std::size_t i = 0; i < count && tag->valueKind != VALUE_NONE; ++i) {
        if (tag->valueKind == VALUE_STYLE) {
            cssTake(&tag->css, held, decoded[i].c, decoded[i].ref);
        } else {
            schemeChar(tag, held, decoded[i].c, decoded[i].ref);
            // Once the scheme is judged, nothing else in a link matters.
            if (tag->scheme == SCHEME_DONE) {
                tag->valueKind = VALUE_NONE;
            }
        }
    }
}

// A "<" inside a name or an attribute's value begins no tag for an engine
// that tokenizes as the standard says; it is written over all the same, so
// that no reading that starts a tag there (one that does not follow quoting,
// a filter down the line) finds one.
void breakLessThan(HeldBytes* held, unsigned char c, const CharRef& ref) {
    if (c == '<') {
        defuseChar(held, ref);
    }
}

// A character of an attribute's value as written, references decoded.
void rawValueChar(TagReader* tag, HeldBytes* held, unsigned char c, const CharRef& ref) {
    breakLessThan(held, c, ref);
    if (tag->valueKind == VALUE_NONE) {
        return;
    }
    if (tag->references.state == REF_NONE && c != '&') {
        DecodedChar plain = {c, ref};
        valueChars(tag, held, &plain, 1);
        return;
    }
    DecodedChar decoded[REFERENCE_OUTPUT_SIZE];
    valueChars(tag, held, decoded, referenceTake(&tag->references, c, ref, decoded));
}

void startValue(TagReader* tag) {
    referenceStart(&tag->references);
    cssStart(&tag->css);
    tag->scheme = SCHEME_LEADING;
}

void endValue(TagReader* tag, HeldBytes* held) {
    if (tag->valueKind == VALUE_NONE) {
        return;
    }
    DecodedChar decoded[REFERENCE_OUTPUT_SIZE];
    valueChars(tag, held, decoded, referenceEnd(&tag->references, decoded));
    cssEnd(&tag->css, held);
    tag->scheme = SCHEME_DONE;
    tag->valueKind = VALUE_NONE;
}

// The tag's name has ended: an element not on the list is defused, or
// renamed where its content must stay hidden.
void applyTagRule(TagReader* tag, HeldBytes* held, const ElementRule& rule) {
    tag->nameDone = true;
    tag->rule = rule;
    if (rule.allowed) {
        return;
    }
    if (tag->rule.renamed && tag->mayRename && !tag->endTag &&
        renameToStyle(held, tag->nameRefs, tag->nameLength)) {
        tag->renamed = true;
        return;
    }
    defuseName(held, tag->name, tag->nameLength, tag->nameRefs[0], tag->nameRefs[1]);
    tag->rule = NO_RULE;
}

void judgeTagName(TagReader* tag, HeldBytes* held) {
    if (!tag->nameDone) {
        applyTagRule(tag, held, elementRule(tag->name, tag->nameLength));
    }
}

void startTagName(TagReader* tag, bool endTag) {
    tag->endTag = endTag;
    tag->nameLength = 0;
    tag->nameDone = false;
    tag->renamed = false;
    tag->rule = NO_RULE;
    tag->valueKind = VALUE_NONE;
    tag->state = TAG_NAME;
}

void tagNameChar(TagReader* tag, HeldBytes* held, unsigned char c, const CharRef& ref) {
    breakLessThan(held, c, ref);
    std::size_t at = tag->nameLength++;
    keepRef(tag->nameRefs, at, ref);
    if (tag->nameDone) {
        return;
    }
    if (at == HTML_ELEMENT_NAME_SIZE) {
        // Longer than every listed name.
        defuseName(held, tag->name, tag->nameLength, tag->nameRefs[0], tag->nameRefs[1]);
        tag->nameDone = true;
        return;
    }
    tag->name[at] = nameChar(c);
}

void startAttribute(TagReader* tag) {
    tag->attributeLength = 0;
    tag->attributeDone = false;
    tag->valueKind = VALUE_NONE;
    tag->state = TAG_ATTRIBUTE_NAME;
}

// What an attribute's name (as the tag's rule has it, linkHref) makes of
// it: how its value is read (a ValueKind), or -1 when the name is to be defused.
int attributeRuleOf(const char* name, std::size_t length, uint64_t key, bool linkHref) {
    // A key holds a name this short whole.
    if (length == 5 && key == nameKey("style", 5)) {
        return VALUE_STYLE;
    }
    if (length == 4 && key == nameKey("href", 4) && linkHref) {
        return VALUE_LINK;
    }
    return attributeAllowed(name, length, key) ? VALUE_NONE : -1;
}

int attributeRule(const TagReader* tag) {
    return attributeRuleOf(tag->attribute, tag->attributeLength,
                           nameKey(tag->attribute, tag->attributeLength), tag->rule.linkHref);
}

void applyAttributeRule(TagReader* tag, HeldBytes* held, int rule) {
    tag->attributeDone = true;
    if (rule < 0) {
        defuseName(held, tag->attribute, tag->attributeLength, tag->attributeFirst,
                   tag->attributeSecond);
    } else {
        tag->valueKind = rule;
    }
}

// The attribute's name has ended: one not on the list is defused.
void judgeAttributeName(TagReader* tag, HeldBytes* held) {
    if (!tag->attributeDone) {
        applyAttributeRule(tag, held, attributeRule(tag));
    }
}

void attributeNameChar(TagReader* tag, HeldBytes* held, unsigned char c, const CharRef& ref) {
    breakLessThan(held, c, ref);
    std::size_t at = tag->attributeLength++;
    if (at == 0) {
        tag->attributeFirst = ref;
    } else if (at == 1) {
        tag->attributeSecond = ref;
    }
    if (tag->attributeDone) {
        return;
    }
    if (at == HTML_ATTRIBUTE_NAME_SIZE) {
        // Longer than every listed name.
        defuseName(held, tag->attribute, tag->attributeLength, tag->attributeFirst,
                   tag->attributeSecond);
        tag->attributeDone = true;
        return;
    }
    tag->attribute[at] = nameChar(c);
}

// The next character of a tag, from its "<" on.
void tagChar(TagReader* tag, HeldBytes* held, unsigned char c, const CharRef& ref) {
    switch (tag->state) {
        case TAG_OPEN:
            if (isAsciiLetter(c)) {
                startTagName(tag, false);
                tagNameChar(tag, held, c, ref);
            } else {
                tag->state = c == '/'   ? TAG_END_OPEN
                             : c == '!' ? TAG_MARKUP
                             : c == '?' ? TAG_BOGUS
                                        : TAG_NONE;
            }
            return;
        case TAG_END_OPEN:
            if (isAsciiLetter(c)) {
                startTagName(tag, true);
                tagNameChar(tag, held, c, ref);
            } else {
                tag->state = c == '>' ? TAG_OUTSIDE : TAG_BOGUS;
            }
            return;
        case TAG_NAME:
            if (isSpace(c) || c == '/' || c == '>') {
                judgeTagName(tag, held);
                tag->state = c == '/'   ? TAG_SELF_CLOSING
                             : c == '>' ? TAG_EMITTED
                                        : TAG_BEFORE_ATTRIBUTE_NAME;
                return;
            }
            tagNameChar(tag, held, c, ref);
            return;
        case TAG_BEFORE_ATTRIBUTE_NAME:
            if (isSpace(c)) {
                return;
            }
            if (c == '/' || c == '>') {
                tag->state = TAG_AFTER_ATTRIBUTE_NAME;
                tagChar(tag, held, c, ref);
                return;
            }
            startAttribute(tag);
            attributeNameChar(tag, held, c, ref);
            return;
        case TAG_ATTRIBUTE_NAME:
            if (isSpace(c) || c == '/' || c == '>' || c == '=') {
                judgeAttributeName(tag, held);
                tag->state = c == '=' ? TAG_BEFORE_VALUE : TAG_AFTER_ATTRIBUTE_NAME;
                if (c != '=') {
                    tagChar(tag, held, c, ref);
                }
                return;
            }
            attributeNameChar(tag, held, c, ref);
            return;
        case TAG_AFTER_ATTRIBUTE_NAME:
            if (isSpace(c)) {
                return;
            }
            if (c == '/' || c == '=' || c == '>') {
                tag->state = c == '/'   ? TAG_SELF_CLOSING
                             : c == '=' ? TAG_BEFORE_VALUE
                                        : TAG_EMITTED;
                return;
            }
            startAttribute(tag);
            attributeNameChar(tag, held, c, ref);
            return;
        case TAG_BEFORE_VALUE:
            if (isSpace(c)) {
                return;
            }
            startValue(tag);
            if (c == '"' || c == '\'') {
                tag->state = c == '"' ? TAG_VALUE_DOUBLE : TAG_VALUE_SINGLE;
            } else if (c == '>') {
                tag->valueKind = VALUE_NONE;
                tag->state = TAG_EMITTED;
            } else {
                tag->state = TAG_VALUE_UNQUOTED;
                rawValueChar(tag, held, c, ref);
            }
            return;
        case TAG_VALUE_DOUBLE:
        case TAG_VALUE_SINGLE:
            if (c == (tag->state == TAG_VALUE_DOUBLE ? '"' : '\'')) {
                endValue(tag, held);
                tag->state = TAG_AFTER_VALUE;
                return;
            }
            rawValueChar(tag, held, c, ref);
            return;
        case TAG_VALUE_UNQUOTED:
            if (isSpace(c) || c == '>') {
                endValue(tag, held);
                tag->state = c == '>' ? TAG_EMITTED : TAG_BEFORE_ATTRIBUTE_NAME;
                return;
            }
            rawValueChar(tag, held, c, ref);
            return;
        case TAG_AFTER_VALUE:
        case TAG_SELF_CLOSING:
            if (c == '>') {
                tag->state = TAG_EMITTED;
                return;
            }
            if (c == '/' && tag->state == TAG_AFTER_VALUE) {
                tag->state = TAG_SELF_CLOSING;
                return;
            }
            tag->state = TAG_BEFORE_ATTRIBUTE_NAME;
            tagChar(tag, held, c, ref);
            return;
        default:
            return;
    }
}

void startTagReader(TagReader* tag, bool mayRename) {
    tag->state = TAG_OUTSIDE;
    tag->mayRename = mayRename;
    tag->nameDone = true;
    tag->attributeDone = true;
    tag->renamed = false;
    tag->valueKind = VALUE_NONE;
    tag->scheme = SCHEME_DONE;
    referenceStart(&tag->references);
    cssStart(&tag->css);
}

uint64_t tagHeldFrom(const TagReader* tag) {
    uint64_t pinned = HELD_NONE;
    if (tag->state == TAG_NAME && !tag->nameDone) {
        pinned = atMost(pinned, tag->nameRefs[0]);
    }
    if (tag->state == TAG_ATTRIBUTE_NAME && !tag->attributeDone) {
        pinned = atMost(pinned, tag->attributeFirst);
    }
    if (tag->valueKind != VALUE_NONE) {
        pinned = std::min(pinned, referenceHeldFrom(&tag->references));
        pinned = std::min(pinned, cssHeldFrom(&tag->css));
        if (tag->scheme == SCHEME_NAME) {
            pinned = atMost(pinned, tag->schemeFirst);
        }
    }
    return pinned;
}

void tagGiveUp(TagReader* tag, HeldBytes* held) {
    if (tag->state == TAG_NAME && !tag->nameDone) {
        defuseName(held, tag->name, tag->nameLength, tag->nameRefs[0], tag->nameRefs[1]);
        tag->nameDone = true;
    }
    if (tag->state == TAG_ATTRIBUTE_NAME && !tag->attributeDone) {
        defuseName(held, tag->attribute, tag->attributeLength, tag->attributeFirst,
                   tag->attributeSecond);
        tag->attributeDone = true;
    }
    if (tag->valueKind != VALUE_NONE) {
        DecodedChar decoded[REFERENCE_OUTPUT_SIZE];
        valueChars(tag, held, decoded, referenceGiveUp(&tag->references, held, decoded));
        cssGiveUp(&tag->css, held);
        if (tag->scheme == SCHEME_NAME) {
            defuseName(held, tag->schemeName, tag->schemeLength, tag->schemeFirst,
                       tag->schemeSecond);
            tag->scheme = SCHEME_DONE;
        }
    }
}

// Hidden text read as markup: every tag, declarations and text modes aside.
void hiddenChar(HtmlScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref) {
    TagReader* tag = &scanner->hidden;
    if (tag->state != TAG_OUTSIDE) {
        tagChar(tag, held, c, ref);
        if (tag->state < TAG_EMITTED) {
            return;
        }
        tag->state = TAG_OUTSIDE;
    }
    if (c == '<') {
        tag->state = TAG_OPEN;
    }
}

void startHidden(HtmlScanner* scanner) {
    scanner->hiddenOn = true;
    startTagReader(&scanner->hidden, false);
}

void endHidden(HtmlScanner* scanner, HeldBytes* held) {
    endValue(&scanner->hidden, held);
    scanner->hiddenOn = false;
    startTagReader(&scanner->hidden, false);
}

// The tag has been emitted: a start tag of an element with text of its own
// switches to reading that text.
void emitTag(HtmlScanner* scanner) {
    scanner->state = HTML_DATA;
    const TagReader* tag = &scanner->tag;
    if (tag->endTag || tag->rule.text == TEXT_MARKUP) {
        return;
    }
    if (tag->rule.text == TEXT_PLAINTEXT) {
        scanner->state = HTML_PLAINTEXT;
        return;
    }
    scanner->state = HTML_TEXT;
    scanner->text = tag->rule.text;
    scanner->renamed = tag->renamed;
    std::memcpy(scanner->textName, tag->name, tag->nameLength);
    scanner->textNameLength = tag->nameLength;
    if (tag->renamed) {
        std::memcpy(scanner->renamedFrom, tag->name, tag->nameLength);
        scanner->renamedLength = tag->nameLength;
        std::memcpy(scanner->textName, "style", 5);
        scanner->textNameLength = 5;
    }
    scanner->endMatch = END_NONE;
    if (scanner->text == TEXT_STYLE) {
        cssStart(&scanner->css);
    }
    if (tag->rule.hidesText) {
        startHidden(scanner);
    }
}

// A character inside a tag of the tokenizer's own.
void inTagChar(HtmlScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref) {
    TagReader* tag = &scanner->tag;
    tagChar(tag, held, c, ref);
    switch (tag->state) {
        case TAG_EMITTED:
            tag->state = TAG_OUTSIDE;
            emitTag(scanner);
            break;
        case TAG_OUTSIDE:
            scanner->state = HTML_DATA;
            break;
        case TAG_NONE:
            tag->state = TAG_OUTSIDE;
            scanner->state = c == '<' ? HTML_IN_TAG : HTML_DATA;
            tag->state = c == '<' ? TAG_OPEN : TAG_OUTSIDE;
            break;
        case TAG_MARKUP:
        case TAG_BOGUS:
            scanner->state =
                tag->state == TAG_MARKUP ? HTML_MARKUP_DECLARATION : HTML_BOGUS_COMMENT;
            tag->state = TAG_OUTSIDE;
            startHidden(scanner);
            break;
        default:
            break;
    }
}

// An end tag's name in an element's text has ended with c: the element
// ends when it is the element's own (a renamed one's old name is renamed
// too); true when it did.
bool endTextAt(HtmlScanner* scanner, HeldBytes* held, unsigned char c) {
    if (!(isSpace(c) || c == '/' || c == '>')) {
        return false;
    }
    const char* name = scanner->endName;
    std::size_t length = scanner->endLength;
    if (scanner->renamed && sameName(name, length, scanner->renamedFrom, scanner->renamedLength)) {
        if (!renameToStyle(held, scanner->endRefs, length)) {
            return false;
        }
    } else if (!sameName(name, length, scanner->textName, scanner->textNameLength)) {
        return false;
    } else if (scanner->renamed) {
        // The old element's text went on past a </style>: it still does.
        defuseName(held, name, length, scanner->endRefs[0], scanner->endRefs[1]);
        return false;
    }
    if (scanner->text == TEXT_STYLE) {
        cssEnd(&scanner->css, held);
    }
    // The hidden reading saw "</" and a name, which it must not judge.
    scanner->hidden.state = TAG_OUTSIDE;
    endHidden(scanner, held);
    TagReader* tag = &scanner->tag;
    startTagName(tag, true);
    tag->nameDone = true;
    tag->rule = ElementRule{true, TEXT_MARKUP, false, false, false};
    scanner->state = HTML_IN_TAG;
    return true;
}

// A character of an element's text: its end tag is looked for, a style
// sheet read, and hidden text read as markup.
void textChar(HtmlScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref) {
    if (scanner->text == TEXT_STYLE) {
        cssTake(&scanner->css, held, c, ref);
    }
    if (scanner->endMatch == END_NAME) {
        if (isAsciiLetter(c) && scanner->endLength < HTML_ELEMENT_NAME_SIZE) {
            keepRef(scanner->endRefs, scanner->endLength, ref);
            scanner->endName[scanner->endLength++] = lowerAscii(static_cast<char>(c));
        } else {
            scanner->endMatch = END_NONE;
            if (endTextAt(scanner, held, c)) {
                // The end tag's name has ended: what follows is its own.
                inTagChar(scanner, held, c, ref);
                return;
            }
        }
    } else if (scanner->endMatch == END_LESS_THAN) {
        scanner->endMatch = c == '/' ? END_NAME : END_NONE;
        scanner->endLength = 0;
    }
    if (c == '<') {
        scanner->endMatch = END_LESS_THAN;
    }
    if (scanner->hiddenOn) {
        hiddenChar(scanner, held, c, ref);
    }
}

// A character of a comment or a declaration, from the one after "<!" on.
void commentChar(HtmlScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref) {
    int next = HTML_COMMENT;
    switch (scanner->state) {
        case HTML_MARKUP_DECLARATION:
            // DOCTYPE and CDATA outside foreign content end at ">" as bogus comments do.
            next = c == '-' ? HTML_MARKUP_DASH : c == '>' ? HTML_DATA : HTML_BOGUS_COMMENT;
            break;
        case HTML_MARKUP_DASH:
            next = c == '-' ? HTML_COMMENT_START : c == '>' ? HTML_DATA : HTML_BOGUS_COMMENT;
            break;
        case HTML_BOGUS_COMMENT:
            next = c == '>' ? HTML_DATA : HTML_BOGUS_COMMENT;
            break;
        case HTML_COMMENT_START:
            next = c == '-' ? HTML_COMMENT_START_DASH : c == '>' ? HTML_DATA : HTML_COMMENT;
            break;
        case HTML_COMMENT_START_DASH:
            next = c == '-' ? HTML_COMMENT_END : c == '>' ? HTML_DATA : HTML_COMMENT;
            break;
        case HTML_COMMENT:
            next = c == '-' ? HTML_COMMENT_END_DASH : HTML_COMMENT;
            break;
        case HTML_COMMENT_END_DASH:
            next = c == '-' ? HTML_COMMENT_END : HTML_COMMENT;
            break;
        case HTML_COMMENT_END:
            next = c == '>'   ? HTML_DATA
                   : c == '!' ? HTML_COMMENT_END_BANG
                   : c == '-' ? HTML_COMMENT_END
                              : HTML_COMMENT;
            break;
        case HTML_COMMENT_END_BANG:
            next = c == '-' ? HTML_COMMENT_END_DASH : c == '>' ? HTML_DATA : HTML_COMMENT;
            break;
        default:
            break;
    }
    scanner->state = next;
    // The ">" that ends a comment also ends a name read inside it.
    hiddenChar(scanner, held, c, ref);
    if (next == HTML_DATA) {
        endHidden(scanner, held);
    }
}

// Where the next character that can change anything stands from bytes[i]
// on, in a state that passes text over: to when there is none.
std::size_t passText(const HtmlScanner* scanner, const unsigned char* bytes, std::size_t i,
                     std::size_t to) {
    int wanted = -1;
    if (scanner->state == HTML_DATA) {
        wanted = '<';
    } else if (scanner->state == HTML_TEXT && !scanner->hiddenOn && scanner->text != TEXT_STYLE &&
               scanner->endMatch == END_NONE) {
        wanted = '<';
    } else if (scanner->state == HTML_PLAINTEXT) {
        return to;
    } else if (scanner->state == HTML_IN_TAG && scanner->tag.valueKind == VALUE_NONE) {
        // A value read for nothing is passed over to its end, or to a "<"
        // in it, which is written over.
        int state = scanner->tag.state;
        if (state == TAG_VALUE_DOUBLE || state == TAG_VALUE_SINGLE) {
            return findEither(bytes, i, to, state == TAG_VALUE_DOUBLE ? '"' : '\'', '<');
        } else if (state == TAG_VALUE_UNQUOTED) {
            return unquotedValueStop(bytes, i, to);
        } else if (state == TAG_BEFORE_ATTRIBUTE_NAME || state == TAG_AFTER_ATTRIBUTE_NAME ||
                   state == TAG_BEFORE_VALUE) {
            return skipSpaces(bytes, i, to);
        }
    }
    if (wanted < 0) {
        return i;
    }
    return findByte(bytes, i, to, static_cast<char>(wanted));
}

// Where the characters of a run stand, found as the run is read in order:
// the escapes and gaps before the current character counted as it moves on.
struct RunCursor {
    const RunPlace* place;  // the caller's, for as long as the run is read
    std::size_t escapesBefore;
    std::size_t gapsBefore;
};

// runRef(place, i), for an i past the last one asked for.
inline CharRef refAt(RunCursor* cursor, std::size_t i) {
    const RunPlace& place = *cursor->place;
    if (place.source != SOURCE_LITERAL || (place.escapeCount == 0 && place.gapCount == 0)) {
        return runRef(place, i);
    }
    std::size_t before = cursor->escapesBefore;
    while (before < place.escapeCount && place.escapes[before] < i) {
        ++before;
    }
    cursor->escapesBefore = before;
    std::size_t gaps = cursor->gapsBefore;
    while (gaps < place.gapCount && place.gaps[gaps].from <= i) {
        ++gaps;
    }
    cursor->gapsBefore = gaps;
    return literalRunRef(place, i, before, gaps > 0 ? place.gaps[gaps - 1].shift : 0);
}

// What a byte is to a tag's name or an attribute's read in bulk.
enum NameByteClass : uint8_t {
    NAME_GOES_ON = 0,
    NAME_ENDS_ATTRIBUTE = 1,  // "=": ends an attribute's name, goes on a tag's
    NAME_ENDS = 2,            // a blank, "/" or ">": ends either
    NAME_INTERRUPTED = 4,     // "<" or NUL: tagChar must see it
    NAME_SEPARATES = 8,       // a blank or "/": parts attributes
};

// The NameByteClass of each byte, and the character it is in a name.
struct NameByteTable {
    uint8_t of[256];
    char lower[256];
};

constexpr NameByteTable nameByteTable() {
    NameByteTable table = {};
    for (unsigned c = 0; c < 256; ++c) {
        table.lower[c] = c < 0x80 && c != 0 ? static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c)
                                            : UNLISTED_CHAR;
    }
    for (unsigned char c : {' ', '\t', '\n', '\r', '\f', '/'}) {
        table.of[c] = NAME_ENDS | NAME_SEPARATES;
    }
    table.of[static_cast<unsigned char>('>')] = NAME_ENDS;
    table.of[static_cast<unsigned char>('=')] = NAME_ENDS_ATTRIBUTE;
    table.of[static_cast<unsigned char>('<')] = NAME_INTERRUPTED;
    table.of[0] = NAME_INTERRUPTED;
    return table;
}

constexpr NameByteTable NAME_BYTES = nameByteTable();

// What stops a tag's name in bulk, and an attribute's.
const uint8_t TAG_NAME_STOPS = NAME_ENDS | NAME_INTERRUPTED;
const uint8_t ATTRIBUTE_NAME_STOPS = TAG_NAME_STOPS | NAME_ENDS_ATTRIBUTE;

// A name copied: where it stopped, and the key of the characters copied.
struct CopiedName {
    std::size_t end;
    uint64_t key;
};

// Copies the name that goes on at bytes[i] to name, its characters as
// nameChar gives them, up to a byte of a class in stops, limit characters,
// or to. The key is packed as the characters are copied, so that the lists
// need not read them back.
inline CopiedName copyName(const unsigned char* bytes, std::size_t i, std::size_t to,
                           std::size_t limit, uint8_t stops, char* name) {
    std::size_t last = std::min(to, i + limit);
    uint64_t key = 0;
    unsigned shift = 0;
    for (; i < last && (NAME_BYTES.of[bytes[i]] & stops) == 0; ++i) {
        char c = NAME_BYTES.lower[bytes[i]];
        *name++ = c;
        // Past NAME_KEY_SIZE characters the shift runs out of the word.
        key |= shift < 64 ? uint64_t{static_cast<unsigned char>(c)} << shift : 0;
        shift += 8;
    }
    return {i, key};
}

// Whether bytes[at] ends a name read up to it: a byte of a class in stops
// that is no "<" or NUL.
inline bool endsNameAt(const unsigned char* bytes, std::size_t at, std::size_t to, uint8_t stops) {
    return at < to && (NAME_BYTES.of[bytes[at]] & stops & ~NAME_INTERRUPTED) != 0;
}

// Whether the text of a style attribute's value from bytes[from] to
// bytes[to - 1], read on from where css stands, writes nothing up to the
// value's end: no reference, no "<", nothing the CSS reader writes for.
bool styleIsInert(const CssReader* css, const unsigned char* bytes, std::size_t from,
                  std::size_t to) {
    return findEither(bytes, from, to, '&', '<') == to &&
           cssSettledBy(css, bytes + from, to - from);
}

// Whether a ">" now ends the tag with nothing else to do: no name or
// value is open.
inline bool endsAtGreaterThan(const TagReader* tag) {
    switch (tag->state) {
        case TAG_NAME:
            return tag->nameDone;
        case TAG_ATTRIBUTE_NAME:
            return tag->attributeDone;
        case TAG_BEFORE_ATTRIBUTE_NAME:
        case TAG_AFTER_ATTRIBUTE_NAME:
        case TAG_AFTER_VALUE:
        case TAG_SELF_CLOSING:
            return true;
        default:
            return false;
    }
}

// What a link's value tells of its scheme where nothing in it is dropped or decoded.
enum LinkScheme { LINK_UNJUDGED, LINK_HARMLESS, LINK_DEFUSED };

// Judges the scheme of a link whose value is bytes[from] to bytes[to - 1]
// as schemeChar would: LINK_UNJUDGED where something in it is dropped or
// decoded, or it ends before its scheme does; else whether the scheme,
// lower case in scheme from bytes[*start] on (*length characters), is to
// be defused.
LinkScheme linkScheme(const unsigned char* bytes, std::size_t from, std::size_t to, char* scheme,
                      std::size_t* start, std::size_t* length) {
    std::size_t i = from;
    while (i < to && bytes[i] <= ' ' && !isUrlDropped(bytes[i])) {
        ++i;
    }
    *start = i;
    while (i < to && i - *start <= HTML_SCHEME_SIZE && isSchemeChar(bytes[i])) {
        ++i;
    }
    if (i == to || i - *start > HTML_SCHEME_SIZE || isUrlDropped(bytes[i]) || bytes[i] == '&') {
        return LINK_UNJUDGED;
    }
    *length = i - *start;
    for (std::size_t k = 0; k < *length; ++k) {
        scheme[k] = lowerAscii(static_cast<char>(bytes[*start + k]));
    }
    return *length > 0 && isAsciiLetter(bytes[*start]) && bytes[i] == ':' &&
                   !schemeAllowed(scheme, *length)
               ? LINK_DEFUSED
               : LINK_HARMLESS;
}

// Judges the scheme of a link whose value is bytes[from] to bytes[to - 1]
// as schemeChar would, where nothing in it is dropped or decoded: false,
// judging nothing, where something is.
bool judgeLinkInBulk(TagReader* tag, HeldBytes* held, const unsigned char* bytes, std::size_t from,
                     std::size_t to, RunCursor* cursor) {
    std::size_t start;
    std::size_t length;
    LinkScheme judged = linkScheme(bytes, from, to, tag->schemeName, &start, &length);
    if (judged == LINK_UNJUDGED) {
        return false;
    }
    if (judged == LINK_DEFUSED) {
        CharRef first = refAt(cursor, start);
        CharRef second = length > 1 ? refAt(cursor, start + 1) : first;
        defuseName(held, tag->schemeName, length, first, second);
    }
    tag->valueKind = VALUE_NONE;
    return true;
}

// Keeps the places of the tag name's characters first on, read from
// bytes[from] on, that a write may go to.
void keepTagNameRefs(TagReader* tag, std::size_t first, std::size_t from, RunCursor* cursor) {
    for (std::size_t at = first; at < tag->nameLength && at < HTML_RENAME_SIZE; ++at) {
        tag->nameRefs[at] = refAt(cursor, from + (at - first));
    }
}

// The same for an attribute's name, whose first two characters a write may go to.
void keepAttributeRefs(TagReader* tag, std::size_t first, std::size_t from, RunCursor* cursor) {
    if (first == 0 && tag->attributeLength > 0) {
        tag->attributeFirst = refAt(cursor, from);
    }
    if (first <= 1 && tag->attributeLength > 1) {
        tag->attributeSecond = refAt(cursor, from + 1 - first);
    }
}

// Reads what it can of the tag from bytes[i] on at once, as tagChar would
// a character at a time: names, blanks, "=", a quoted value read for
// nothing and the rest of a style attribute's value that writes nothing;
// places are worked out only for a name that is written to or goes on past
// the run. Returns where tagChar must go on.
std::size_t readTagInBulk(TagReader* tag, HeldBytes* held, const unsigned char* bytes,
                          std::size_t i, std::size_t to, RunCursor* cursor) {
    while (i < to) {
        unsigned char c = bytes[i];
        switch (tag->state) {
            case TAG_OPEN:
            case TAG_END_OPEN:
                if (c == '/' && tag->state == TAG_OPEN) {
                    tag->state = TAG_END_OPEN;
                    ++i;
                    continue;
                }
                if (!isAsciiLetter(c)) {
                    return i;
                }
                startTagName(tag, tag->state == TAG_END_OPEN);
                [[fallthrough]];
            case TAG_NAME: {
                if (tag->nameDone) {
                    return i;
                }
                std::size_t first = tag->nameLength;
                std::size_t end = copyName(bytes, i, to, HTML_ELEMENT_NAME_SIZE - first,
                                           TAG_NAME_STOPS, tag->name + first)
                                      .end;
                tag->nameLength = first + (end - i);
                bool ended = endsNameAt(bytes, end, to, TAG_NAME_STOPS);
                if (!ended) {
                    keepTagNameRefs(tag, first, i, cursor);
                    return end;
                }
                ElementRule rule = elementRule(tag->name, tag->nameLength);
                if (!rule.allowed) {
                    keepTagNameRefs(tag, first, i, cursor);
                }
                applyTagRule(tag, held, rule);
                if (!isSpace(bytes[end])) {
                    // "/" and ">" are tagChar's.
                    return end;
                }
                tag->state = TAG_BEFORE_ATTRIBUTE_NAME;
                i = end + 1;
                continue;
            }
            case TAG_BEFORE_ATTRIBUTE_NAME:
            case TAG_AFTER_VALUE:
                if (isSpace(c)) {
                    tag->state = TAG_BEFORE_ATTRIBUTE_NAME;
                    ++i;
                    continue;
                }
                // "=" here begins a name, which tagChar reads.
                if (tag->state != TAG_BEFORE_ATTRIBUTE_NAME ||
                    (NAME_BYTES.of[c] & ATTRIBUTE_NAME_STOPS) != 0) {
                    return i;
                }
                startAttribute(tag);
                [[fallthrough]];
            case TAG_ATTRIBUTE_NAME: {
                if (tag->attributeDone) {
                    return i;
                }
                std::size_t first = tag->attributeLength;
                std::size_t end = copyName(bytes, i, to, HTML_ATTRIBUTE_NAME_SIZE - first,
                                           ATTRIBUTE_NAME_STOPS, tag->attribute + first)
                                      .end;
                tag->attributeLength = first + (end - i);
                bool ended = endsNameAt(bytes, end, to, ATTRIBUTE_NAME_STOPS);
                if (!ended) {
                    keepAttributeRefs(tag, first, i, cursor);
                    return end;
                }
                int rule = attributeRule(tag);
                if (rule < 0) {
                    keepAttributeRefs(tag, first, i, cursor);
                }
                applyAttributeRule(tag, held, rule);
                i = end;
                if (bytes[i] != '=') {
                    return i;
                }
                tag->state = TAG_BEFORE_VALUE;
                ++i;
                continue;
            }
            case TAG_BEFORE_VALUE: {
                if (isSpace(c)) {
                    ++i;
                    continue;
                }
                if (c != '"' && c != '\'') {
                    return i;
                }
                // As tagChar does at the quote.
                startValue(tag);
                // Its closing quote, with no "<" before it.
                std::size_t end = findEither(bytes, i + 1, to, static_cast<char>(c), '<');
                if (end < to && bytes[end] != '<' &&
                    (tag->valueKind != VALUE_STYLE || styleIsInert(&tag->css, bytes, i + 1, end)) &&
                    (tag->valueKind != VALUE_LINK ||
                     judgeLinkInBulk(tag, held, bytes, i + 1, end, cursor))) {
                    // The value ends with nothing in it to read.
                    tag->valueKind = VALUE_NONE;
                    tag->state = TAG_AFTER_VALUE;
                    i = end + 1;
                    continue;
                }
                // Else it is read from its first character on.
                tag->state = c == '"' ? TAG_VALUE_DOUBLE : TAG_VALUE_SINGLE;
                ++i;
                continue;
            }
            case TAG_VALUE_DOUBLE:
            case TAG_VALUE_SINGLE: {
                char quote = tag->state == TAG_VALUE_DOUBLE ? '"' : '\'';
                if (tag->valueKind == VALUE_NONE && c == quote) {
                    // The end of a value read for nothing that began in an earlier run.
                    tag->state = TAG_AFTER_VALUE;
                    ++i;
                    continue;
                }
                if (tag->valueKind == VALUE_NONE || tag->references.state != REF_NONE) {
                    return i;
                }
                // The rest of a style attribute's value, once nothing in it writes.
                std::size_t end =
                    tag->valueKind == VALUE_STYLE ? findByte(bytes, i, to, quote) : to;
                if (end < to && styleIsInert(&tag->css, bytes, i, end)) {
                    endValue(tag, held);
                    tag->state = TAG_AFTER_VALUE;
                    i = end + 1;
                    continue;
                }
                // Else its characters are read as tagChar would pass them,
                // up to one that tagChar must see, or the end of a link's
                // scheme, past which passText goes on.
                while (i < to && bytes[i] != quote && bytes[i] != '&' && bytes[i] != '<' &&
                       tag->valueKind != VALUE_NONE) {
                    DecodedChar plain = {bytes[i], refAt(cursor, i)};
                    valueChars(tag, held, &plain, 1);
                    ++i;
                }
                return i;
            }
            default:
                return i;
        }
    }
    return i;
}

// The most names one tag read whole may defuse; a tag with more is read
// by the TagReader.
const std::size_t WHOLE_TAG_WRITES = 8;

// The writes a tag read whole makes once it has been read to its end.
struct WholeTagWrites {
    std::size_t at[WHOLE_TAG_WRITES];  // the characters written to, in order
    std::size_t count;
};

// Keeps the write that defuses the name of length characters read from
// bytes[from] on, as defuseName would make it; false when there is no room.
bool defuseLater(WholeTagWrites* writes, const char* name, std::size_t length, std::size_t from) {
    int at = nameWriteAt(name, length);
    if (at < 0) {
        return true;
    }
    if (writes->count == WHOLE_TAG_WRITES) {
        return false;
    }
    writes->at[writes->count++] = from + static_cast<std::size_t>(at);
    return true;
}

// Where the value that starts at bytes[i] (after "=" and blanks) ends,
// read as an attribute's value whose name makes it a kind, or to where it
// is not of the plain kind readWholeTag reads; writes a link's scheme
// defusing to writes.
std::size_t wholeValueEnd(const unsigned char* bytes, std::size_t i, std::size_t to, int kind,
                          WholeTagWrites* writes) {
    static const CssReader started = [] {
        CssReader css;
        cssStart(&css);
        return css;
    }();
    unsigned char quote = bytes[i];
    if (quote != '"' && quote != '\'') {
        if (kind != VALUE_NONE) {
            return to;
        }
        // Unquoted, it ends at a blank or ">"; a "<" in it is written over.
        i = unquotedValueStop(bytes, i, to);
        return i < to && bytes[i] == '<' ? to : i;
    }
    std::size_t end = findEither(bytes, i + 1, to, static_cast<char>(quote), '<');
    if (end == to || bytes[end] == '<') {
        return to;
    }
    if (kind == VALUE_STYLE && !styleIsInert(&started, bytes, i + 1, end)) {
        return to;
    }
    if (kind == VALUE_LINK) {
        char scheme[HTML_SCHEME_SIZE];
        std::size_t start;
        std::size_t length;
        LinkScheme judged = linkScheme(bytes, i + 1, end, scheme, &start, &length);
        if (judged == LINK_UNJUDGED ||
            (judged == LINK_DEFUSED && !defuseLater(writes, scheme, length, start))) {
            return to;
        }
    }
    return end + 1;
}

// Reads at once the tag whose "<" is bytes[i], where the whole of it
// stands in the run and is of the plain kind most markup is: an end tag or
// a start tag read as markup, names within the lists' lengths, values with
// no "<", a style attribute's value that writes nothing and a link whose
// scheme its bytes tell. Returns where it ended, past its ">", its writes
// made; or i, nothing done, where the TagReader must read it.
std::size_t readWholeTag(HeldBytes* held, const unsigned char* bytes, std::size_t i, std::size_t to,
                         RunCursor* cursor) {
    // Only the count: the places are written before they are read.
    WholeTagWrites writes;
    writes.count = 0;
    std::size_t k = i + 1;
    bool endTag = k < to && bytes[k] == '/';
    k += endTag ? 1 : 0;
    if (k == to || !isAsciiLetter(bytes[k])) {
        return i;
    }
    char name[HTML_ATTRIBUTE_NAME_SIZE];
    CopiedName copied = copyName(bytes, k, to, HTML_ELEMENT_NAME_SIZE, TAG_NAME_STOPS, name);
    std::size_t end = copied.end;
    if (!endsNameAt(bytes, end, to, TAG_NAME_STOPS)) {
        return i;
    }
    ElementRule rule = elementRule(name, end - k, copied.key);
    if (rule.allowed ? !endTag && rule.text != TEXT_MARKUP
                     : (rule.renamed && !endTag) || !defuseLater(&writes, name, end - k, k)) {
        return i;
    }
    bool linkHref = rule.allowed && rule.linkHref;
    k = end;
    for (;;) {
        // Blanks and "/" part attributes alike: a tag closed by "/>" reads as any other.
        while (k < to && (NAME_BYTES.of[bytes[k]] & NAME_SEPARATES) != 0) {
            ++k;
        }
        if (k == to || bytes[k] == '=') {
            return i;
        }
        if (bytes[k] == '>') {
            break;
        }
        copied = copyName(bytes, k, to, HTML_ATTRIBUTE_NAME_SIZE, ATTRIBUTE_NAME_STOPS, name);
        end = copied.end;
        if (!endsNameAt(bytes, end, to, ATTRIBUTE_NAME_STOPS)) {
            return i;
        }
        int kind = attributeRuleOf(name, end - k, copied.key, linkHref);
        if (kind < 0 && !defuseLater(&writes, name, end - k, k)) {
            return i;
        }
        k = skipSpaces(bytes, end, to);
        if (k == to || bytes[k] != '=') {
            continue;
        }
        k = skipSpaces(bytes, k + 1, to);
        if (k < to && bytes[k] != '>') {
            k = wholeValueEnd(bytes, k, to, kind < 0 ? VALUE_NONE : kind, &writes);
        }
    }
    for (std::size_t w = 0; w < writes.count; ++w) {
        defuseChar(held, refAt(cursor, writes.at[w]));
    }
    return k + 1;
}

}  // namespace

void htmlStart(HtmlScanner* scanner) {
    scanner->state = HTML_DATA;
    startTagReader(&scanner->tag, true);
    scanner->renamed = false;
    scanner->endMatch = END_NONE;
    cssStart(&scanner->css);
    scanner->hiddenOn = false;
    startTagReader(&scanner->hidden, false);
    pairHtmlBytes(scanner, PAIRS_NONE);
}

namespace {

// Reads a character, after the bytes have been paired.
void readChar(HtmlScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref) {
    switch (scanner->state) {
        case HTML_DATA:
            if (c == '<') {
                scanner->state = HTML_IN_TAG;
                scanner->tag.state = TAG_OPEN;
            }
            return;
        case HTML_IN_TAG:
            inTagChar(scanner, held, c, ref);
            return;
        case HTML_TEXT:
            textChar(scanner, held, c, ref);
            return;
        case HTML_PLAINTEXT:
            return;
        default:
            commentChar(scanner, held, c, ref);
            return;
    }
}

void readPairedChars(HtmlScanner* scanner, HeldBytes* held, const PairedChar* chars, int count) {
    for (int k = 0; k < count; ++k) {
        readChar(scanner, held, chars[k].c, chars[k].ref);
    }
}

// htmlTakeRun on bytes that are each a character of their own.
void runAsItStands(HtmlScanner* scanner, HeldBytes* held, const unsigned char* bytes,
                   std::size_t from, std::size_t to, RunCursor* cursor) {
    for (std::size_t i = from; i < to; ++i) {
        i = passText(scanner, bytes, i, to);
        if (i == to) {
            break;
        }
        if (scanner->state == HTML_DATA) {
            // passText stopped at a "<"; a run that ends inside the tag
            // leaves it to the TagReader.
            std::size_t end = readWholeTag(held, bytes, i, to, cursor);
            if (end > i) {
                i = end - 1;
                continue;
            }
            scanner->state = HTML_IN_TAG;
            scanner->tag.state = TAG_OPEN;
            continue;
        }
        if (scanner->state == HTML_IN_TAG) {
            i = readTagInBulk(&scanner->tag, held, bytes, i, to, cursor);
            if (i == to) {
                break;
            }
            if (bytes[i] == '>' && endsAtGreaterThan(&scanner->tag)) {
                scanner->tag.state = TAG_OUTSIDE;
                emitTag(scanner);
                continue;
            }
        }
        htmlTakeSlowly(scanner, held, bytes[i], refAt(cursor, i));
    }
}

// htmlTakeRun for paired bytes: where no character is open, ASCII bytes are
// each a character and are read as they stand, text in the data state
// passed over to its next "<" (which no pair holds); every other byte goes
// through the pairs.
void pairedRun(HtmlScanner* scanner, HeldBytes* held, const unsigned char* bytes, std::size_t from,
               std::size_t to, RunCursor* cursor) {
    for (std::size_t i = from; i < to; ++i) {
        if (multiByteIdle(&scanner->pairs)) {
            if (scanner->state == HTML_DATA) {
                const void* found = std::memchr(bytes + i, '<', to - i);
                if (found == nullptr) {
                    return;
                }
                i = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes);
            }
            std::size_t ascii = i;
            while (ascii < to && bytes[ascii] < 0x80) {
                ++ascii;
            }
            runAsItStands(scanner, held, bytes, i, ascii, cursor);
            if (ascii == to) {
                return;
            }
            i = ascii;
        }
        htmlTakeSlowly(scanner, held, bytes[i], refAt(cursor, i));
    }
}

}  // namespace

void pairHtmlBytes(HtmlScanner* scanner, int rules) {
    multiByteStart(&scanner->pairs, rules);
}

void htmlTakeSlowly(HtmlScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref) {
    if (scanner->pairs.rules == PAIRS_NONE) {
        readChar(scanner, held, c, ref);
        return;
    }
    PairedChar chars[MULTIBYTE_OUT_SIZE];
    readPairedChars(scanner, held, chars, multiByteTake(&scanner->pairs, c, ref, chars));
}

void htmlTakeRun(HtmlScanner* scanner, HeldBytes* held, const char* text, std::size_t from,
                 std::size_t to, const RunPlace& place) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    RunCursor cursor = {&place, 0, 0};
    if (scanner->pairs.rules != PAIRS_NONE) {
        pairedRun(scanner, held, bytes, from, to, &cursor);
        return;
    }
    runAsItStands(scanner, held, bytes, from, to, &cursor);
}

void htmlEnd(HtmlScanner* scanner, HeldBytes* held) {
    // A tag cut off by the part's end is never emitted; a value or a style
    // sheet ends as it stands, and an open character is dropped.
    int rules = scanner->pairs.rules;
    multiByteEnd(&scanner->pairs);
    endValue(&scanner->tag, held);
    if (scanner->state == HTML_TEXT && scanner->text == TEXT_STYLE) {
        cssEnd(&scanner->css, held);
    }
    endHidden(scanner, held);
    htmlStart(scanner);
    pairHtmlBytes(scanner, rules);
}

uint64_t htmlHeldFrom(const HtmlScanner* scanner) {
    // Between tags nothing is open: most lines end there.
    if (scanner->state == HTML_DATA && !scanner->hiddenOn && multiByteIdle(&scanner->pairs) &&
        scanner->tag.valueKind == VALUE_NONE) {
        return HELD_NONE;
    }
    uint64_t pinned = std::min(tagHeldFrom(&scanner->tag), multiByteHeldFrom(&scanner->pairs));
    if (scanner->hiddenOn) {
        pinned = std::min(pinned, tagHeldFrom(&scanner->hidden));
    }
    if (scanner->state == HTML_TEXT) {
        if (scanner->text == TEXT_STYLE) {
            pinned = std::min(pinned, cssHeldFrom(&scanner->css));
        }
        if (scanner->renamed && scanner->endMatch == END_NAME && scanner->endLength > 0) {
            pinned = atMost(pinned, scanner->endRefs[0]);
        }
    }
    return pinned;
}

void htmlGiveUp(HtmlScanner* scanner, HeldBytes* held) {
    PairedChar chars[MULTIBYTE_PENDING_SIZE];
    readPairedChars(scanner, held, chars, multiByteGiveUp(&scanner->pairs, chars));
    tagGiveUp(&scanner->tag, held);
    if (scanner->hiddenOn) {
        tagGiveUp(&scanner->hidden, held);
    }
    if (scanner->state == HTML_TEXT) {
        if (scanner->text == TEXT_STYLE) {
            cssGiveUp(&scanner->css, held);
        }
        if (scanner->renamed && scanner->endMatch == END_NAME) {
            scanner->endMatch = END_NONE;
        }
    }
}
