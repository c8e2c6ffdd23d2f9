// The tokenizer's states outside tags take one character each; a tag's
// states are a TagReader's, which judges a tag's name and each attribute's
// when they end and passes a value's characters through the reference
// reader to the CSS reader or the scheme reader. Text that no engine shows
// is read by a second TagReader as markup as well.
#include "mime/html_scanner.h"

#include <algorithm>
#include <cstring>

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

// What a character that can be part of no listed name reads as.
const char NEUTRAL = '\x80';

const ElementRule NO_RULE = {false, TEXT_MARKUP, false, false, false};

inline bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

inline bool isAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool isAsciiAlphanumeric(unsigned char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9');
}

// A name's character in lower case, or NEUTRAL past ASCII.
inline char nameChar(unsigned char c) {
    return c < 0x80 && c != 0 ? lowerAscii(static_cast<char>(c)) : NEUTRAL;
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

bool sameName(const char* a, std::size_t aLength, const char* b, std::size_t bLength) {
    return aLength == bLength && std::memcmp(a, b, aLength) == 0;
}

// A name's write, given its first characters as read: its second
// character, or its first where the second is no letter or digit, or none
// where neither is (no such name means anything to an engine). A ":" or
// "-" is never written: another reading of the same bytes may take them
// for a header field's or a delimiter line's.
void defuseName(HeldBytes* held, const char* name, std::size_t length, const CharRef& first,
                const CharRef& second) {
    if (length > 1 && isAsciiAlphanumeric(static_cast<unsigned char>(name[1]))) {
        defuseChar(held, second);
    } else if (isAsciiAlphanumeric(static_cast<unsigned char>(name[0]))) {
        defuseChar(held, first);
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
            cssChar(&tag->css, held, decoded[i].c, decoded[i].ref);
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
    valueChars(tag, held, decoded, referenceChar(&tag->references, c, ref, decoded));
}

void startValue(TagReader* tag) {
    startReferences(&tag->references);
    startCss(&tag->css);
    tag->scheme = SCHEME_LEADING;
}

void endValue(TagReader* tag, HeldBytes* held) {
    if (tag->valueKind == VALUE_NONE) {
        return;
    }
    DecodedChar decoded[REFERENCE_OUTPUT_SIZE];
    valueChars(tag, held, decoded, endReferences(&tag->references, decoded));
    endCss(&tag->css, held);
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

// What the attribute's name makes of it: how its value is read (a
// ValueKind), or -1 when the name is to be defused.
int attributeRule(const TagReader* tag) {
    const char* name = tag->attribute;
    std::size_t length = tag->attributeLength;
    if (sameName(name, length, "style", 5)) {
        return VALUE_STYLE;
    }
    if (sameName(name, length, "href", 4) && tag->rule.linkHref) {
        return VALUE_LINK;
    }
    return attributeAllowed(name, length) ? VALUE_NONE : -1;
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
    startReferences(&tag->references);
    startCss(&tag->css);
}

uint64_t tagPinnedFrom(const TagReader* tag) {
    uint64_t pinned = UINT64_MAX;
    if (tag->state == TAG_NAME && !tag->nameDone) {
        pinned = atMost(pinned, tag->nameRefs[0]);
    }
    if (tag->state == TAG_ATTRIBUTE_NAME && !tag->attributeDone) {
        pinned = atMost(pinned, tag->attributeFirst);
    }
    if (tag->valueKind != VALUE_NONE) {
        pinned = std::min(pinned, referencePinnedFrom(&tag->references));
        pinned = std::min(pinned, cssPinnedFrom(&tag->css));
        if (tag->scheme == SCHEME_NAME) {
            pinned = atMost(pinned, tag->schemeFirst);
        }
    }
    return pinned;
}

void giveUpTag(TagReader* tag, HeldBytes* held) {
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
        valueChars(tag, held, decoded, giveUpReference(&tag->references, held, decoded));
        giveUpCss(&tag->css, held);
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
        startCss(&scanner->css);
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
        endCss(&scanner->css, held);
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
        cssChar(&scanner->css, held, c, ref);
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
            const void* quote =
                std::memchr(bytes + i, state == TAG_VALUE_DOUBLE ? '"' : '\'', to - i);
            std::size_t end =
                quote == nullptr
                    ? to
                    : static_cast<std::size_t>(static_cast<const unsigned char*>(quote) - bytes);
            const void* less = std::memchr(bytes + i, '<', end - i);
            return less == nullptr
                       ? end
                       : static_cast<std::size_t>(static_cast<const unsigned char*>(less) - bytes);
        } else if (state == TAG_VALUE_UNQUOTED) {
            while (i < to && !isSpace(bytes[i]) && bytes[i] != '>' && bytes[i] != '<') {
                ++i;
            }
            return i;
        } else if (state == TAG_BEFORE_ATTRIBUTE_NAME || state == TAG_AFTER_ATTRIBUTE_NAME ||
                   state == TAG_BEFORE_VALUE) {
            while (i < to && isSpace(bytes[i])) {
                ++i;
            }
            return i;
        }
    }
    if (wanted < 0) {
        return i;
    }
    const void* found = std::memchr(bytes + i, wanted, to - i);
    return found == nullptr
               ? to
               : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes);
}

// Where the characters of a run stand, found as the run is read in order:
// the escapes before the current character counted as it moves on.
struct RunCursor {
    RunPlace place;
    std::size_t escapesBefore;
};

// runRef(place, i), for an i past the last one asked for.
inline CharRef refAt(RunCursor* cursor, std::size_t i) {
    const RunPlace& place = cursor->place;
    if (place.source != SOURCE_LITERAL || place.escapeCount == 0) {
        return runRef(place, i);
    }
    std::size_t before = cursor->escapesBefore;
    while (before < place.escapeCount && place.escapes[before] < i) {
        ++before;
    }
    cursor->escapesBefore = before;
    uint64_t at = place.at + i + 2 * before;
    if (before < place.escapeCount && place.escapes[before] == i) {
        return hexRef(at + 1, at + 2);
    }
    return literalRef(at);
}

// Whether c goes on a tag's name with nothing to judge: no character that
// ends it, and none that is written at once.
inline bool continuesTagName(unsigned char c) {
    return !isSpace(c) && c != '/' && c != '>' && c != '<' && c != 0;
}

// The same for an attribute's name, which "=" also ends.
inline bool continuesAttributeName(unsigned char c) {
    return continuesTagName(c) && c != '=';
}

// The end of the name that starts at bytes[i]: where the character that
// ends it stands (a blank, "/", ">", or "=" where endsAtEquals), or to
// when the name is longer than limit, goes on past the run, or holds a
// character that tagChar must see.
template <typename GoesOn>
std::size_t nameEnd(const unsigned char* bytes, std::size_t i, std::size_t to, std::size_t limit,
                    GoesOn goesOn) {
    std::size_t end = i;
    while (end < to && end - i <= limit && goesOn(bytes[end])) {
        ++end;
    }
    if (end == to || end - i > limit) {
        return to;
    }
    unsigned char c = bytes[end];
    return isSpace(c) || c == '/' || c == '>' || c == '=' ? end : to;
}

// Whether a style attribute's value can hold no function and no at-rule:
// it has no "(", "@" or "&" (a reference could write either).
bool styleIsInert(const unsigned char* from, const unsigned char* to) {
    for (const unsigned char* p = from; p < to; ++p) {
        if (*p == '(' || *p == '@' || *p == '&') {
            return false;
        }
    }
    return true;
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

// Judges the scheme of a link whose value is bytes[from] to bytes[to - 1]
// as schemeChar would, where nothing in it is dropped or decoded: false,
// judging nothing, where something is.
bool judgeLinkInBulk(TagReader* tag, HeldBytes* held, const unsigned char* bytes, std::size_t from,
                     std::size_t to, RunCursor* cursor) {
    std::size_t i = from;
    while (i < to && bytes[i] <= ' ' && !isUrlDropped(bytes[i])) {
        ++i;
    }
    std::size_t start = i;
    while (i < to && i - start <= HTML_SCHEME_SIZE && isSchemeChar(bytes[i])) {
        ++i;
    }
    if (i == to || i - start > HTML_SCHEME_SIZE || isUrlDropped(bytes[i]) || bytes[i] == '&') {
        return false;
    }
    std::size_t length = i - start;
    for (std::size_t k = 0; k < length; ++k) {
        tag->schemeName[k] = lowerAscii(static_cast<char>(bytes[start + k]));
    }
    if (length > 0 && isAsciiLetter(bytes[start]) && bytes[i] == ':' &&
        !schemeAllowed(tag->schemeName, length)) {
        CharRef first = refAt(cursor, start);
        CharRef second = length > 1 ? refAt(cursor, start + 1) : first;
        defuseName(held, tag->schemeName, length, first, second);
    }
    tag->valueKind = VALUE_NONE;
    return true;
}

// Reads what it can of the tag from bytes[i] on at once, as tagChar would
// a character at a time: a name that ends inside the run, blanks, "=", and
// a quoted value read for nothing; places are worked out only for a name
// that is written to. Returns where tagChar must go on.
std::size_t readTagInBulk(TagReader* tag, HeldBytes* held, const unsigned char* bytes,
                          std::size_t i, std::size_t to, RunCursor* cursor) {
    while (i < to) {
        unsigned char c = bytes[i];
        switch (tag->state) {
            case TAG_OPEN:
            case TAG_END_OPEN: {
                std::size_t end = nameEnd(bytes, i, to, HTML_ELEMENT_NAME_SIZE, continuesTagName);
                if (!isAsciiLetter(c) || end == to) {
                    return i;
                }
                startTagName(tag, tag->state == TAG_END_OPEN);
                tag->nameLength = end - i;
                for (std::size_t k = 0; k < tag->nameLength; ++k) {
                    tag->name[k] = nameChar(bytes[i + k]);
                }
                ElementRule rule = elementRule(tag->name, tag->nameLength);
                for (std::size_t k = 0;
                     !rule.allowed && k < tag->nameLength && k < HTML_RENAME_SIZE; ++k) {
                    tag->nameRefs[k] = refAt(cursor, i + k);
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
            case TAG_AFTER_VALUE: {
                if (isSpace(c)) {
                    tag->state = TAG_BEFORE_ATTRIBUTE_NAME;
                    ++i;
                    continue;
                }
                std::size_t end =
                    nameEnd(bytes, i, to, HTML_ATTRIBUTE_NAME_SIZE, continuesAttributeName);
                if (tag->state != TAG_BEFORE_ATTRIBUTE_NAME || c == '=' || end == to || end == i) {
                    return i;
                }
                startAttribute(tag);
                tag->attributeLength = end - i;
                for (std::size_t k = 0; k < tag->attributeLength; ++k) {
                    tag->attribute[k] = nameChar(bytes[i + k]);
                }
                int rule = attributeRule(tag);
                if (rule < 0) {
                    tag->attributeFirst = refAt(cursor, i);
                    if (tag->attributeLength > 1) {
                        tag->attributeSecond = refAt(cursor, i + 1);
                    }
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
                const void* close = std::memchr(bytes + i + 1, c, to - i - 1);
                if (close == nullptr) {
                    return i;
                }
                const unsigned char* end = static_cast<const unsigned char*>(close);
                if (std::memchr(bytes + i + 1, '<',
                                static_cast<std::size_t>(end - bytes) - i - 1) != nullptr ||
                    (tag->valueKind == VALUE_STYLE && !styleIsInert(bytes + i + 1, end)) ||
                    (tag->valueKind == VALUE_LINK &&
                     !judgeLinkInBulk(tag, held, bytes, i + 1, end - bytes, cursor))) {
                    return i;
                }
                // The value ends with nothing in it to read.
                tag->valueKind = VALUE_NONE;
                tag->state = TAG_AFTER_VALUE;
                i = static_cast<std::size_t>(end - bytes) + 1;
                continue;
            }
            default:
                return i;
        }
    }
    return i;
}

}  // namespace

void startHtmlScanner(HtmlScanner* scanner) {
    scanner->state = HTML_DATA;
    startTagReader(&scanner->tag, true);
    scanner->renamed = false;
    scanner->endMatch = END_NONE;
    startCss(&scanner->css);
    scanner->hiddenOn = false;
    startTagReader(&scanner->hidden, false);
    pairHtmlBytes(scanner, PAIRS_NONE);
}

bool htmlIdle(const HtmlScanner* scanner) {
    return htmlPinnedFrom(scanner) == UINT64_MAX;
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

// htmlRun on bytes that are each a character of their own.
void runAsItStands(HtmlScanner* scanner, HeldBytes* held, const unsigned char* bytes,
                   std::size_t from, std::size_t to, RunCursor* cursor) {
    for (std::size_t i = from; i < to; ++i) {
        i = passText(scanner, bytes, i, to);
        if (i == to) {
            break;
        }
        if (scanner->state == HTML_DATA) {
            // passText stopped at a "<".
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
        htmlCharSlowly(scanner, held, bytes[i], refAt(cursor, i));
    }
}

// htmlRun for paired bytes: where no character is open, ASCII bytes are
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
        htmlCharSlowly(scanner, held, bytes[i], refAt(cursor, i));
    }
}

}  // namespace

void pairHtmlBytes(HtmlScanner* scanner, int rules) {
    startMultiByte(&scanner->pairs, rules);
}

void htmlCharSlowly(HtmlScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref) {
    if (scanner->pairs.rules == PAIRS_NONE) {
        readChar(scanner, held, c, ref);
        return;
    }
    PairedChar chars[MULTIBYTE_OUT_SIZE];
    readPairedChars(scanner, held, chars, multiByteTake(&scanner->pairs, c, ref, chars));
}

void htmlRun(HtmlScanner* scanner, HeldBytes* held, const char* text, std::size_t from,
             std::size_t to, RunPlace place) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    RunCursor cursor = {place, 0};
    if (scanner->pairs.rules != PAIRS_NONE) {
        pairedRun(scanner, held, bytes, from, to, &cursor);
        return;
    }
    runAsItStands(scanner, held, bytes, from, to, &cursor);
}

void htmlBreak(HtmlScanner* scanner, HeldBytes* held) {
    // A tag cut off by the part's end is never emitted; a value or a style
    // sheet ends as it stands, and an open character is dropped.
    int rules = scanner->pairs.rules;
    multiByteBreak(&scanner->pairs);
    endValue(&scanner->tag, held);
    if (scanner->state == HTML_TEXT && scanner->text == TEXT_STYLE) {
        endCss(&scanner->css, held);
    }
    endHidden(scanner, held);
    startHtmlScanner(scanner);
    pairHtmlBytes(scanner, rules);
}

uint64_t htmlPinnedFrom(const HtmlScanner* scanner) {
    uint64_t pinned = std::min(tagPinnedFrom(&scanner->tag), multiByteHeldFrom(&scanner->pairs));
    if (scanner->hiddenOn) {
        pinned = std::min(pinned, tagPinnedFrom(&scanner->hidden));
    }
    if (scanner->state == HTML_TEXT) {
        if (scanner->text == TEXT_STYLE) {
            pinned = std::min(pinned, cssPinnedFrom(&scanner->css));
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
    giveUpTag(&scanner->tag, held);
    if (scanner->hiddenOn) {
        giveUpTag(&scanner->hidden, held);
    }
    if (scanner->state == HTML_TEXT) {
        if (scanner->text == TEXT_STYLE) {
            giveUpCss(&scanner->css, held);
        }
        if (scanner->renamed && scanner->endMatch == END_NAME) {
            scanner->endMatch = END_NONE;
        }
    }
}
