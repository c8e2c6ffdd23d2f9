#include "mime/header_fields.h"

#include <algorithm>
#include <cstring>

#include "mime/ascii_view.h"
#include "mime/characters.h"
#include "mime/charsets.h"
#include "mime/encoded_words.h"
#include "mime/extension_rule.h"
#include "mime/field_values.h"
#include "mime/parameters.h"

namespace {

// What a field name is broken into: "X" for its first letter, so that no
// parser knows it; "x" likewise for a parameter's name.
const char BROKEN_FIELD = 'X';
const char BROKEN_PARAMETER = 'x';
// What a comment's parentheses are broken into: text, like the rest of it.
const char BROKEN_COMMENT = '_';

const struct {
    const char* name;
    int kind;
} FIELDS[] = {
    {"content-type", FIELD_CONTENT_TYPE},
    {"content-disposition", FIELD_DISPOSITION},
    {"content-transfer-encoding", FIELD_ENCODING},
};

// The kind of a field whose line is a strict field start.
int fieldKindOf(const char* line, std::size_t length) {
    for (const auto& known : FIELDS) {
        std::size_t n = std::strlen(known.name);
        if (length <= n || line[n] != ':') {
            continue;
        }
        std::size_t i = 0;
        while (i < n && lowerAscii(line[i]) == known.name[i]) {
            ++i;
        }
        if (i == n) {
            return known.kind;
        }
    }
    return FIELD_NAMES;
}

// Collects decoded characters into a buffer of LINE_BUFFER_SIZE.
struct Collected {
    char* text;
    std::size_t length;
    bool overflow;
};

void collectChar(void* context, unsigned char c, const CharRef&) {
    Collected* collected = static_cast<Collected*>(context);
    if (collected->length + 1 >= LINE_BUFFER_SIZE) {
        collected->overflow = true;
        return;
    }
    collected->text[collected->length++] = static_cast<char>(c);
}

// The entity type of a strict "type/subtype".
int entityTypeOf(const char* word) {
    if (std::strcmp(word, "text/html") == 0) {
        return TYPE_HTML;
    }
    if (std::strncmp(word, "multipart/", 10) == 0) {
        return TYPE_MULTIPART;
    }
    if (std::strncmp(word, "message/", 8) == 0) {
        return TYPE_MESSAGE;
    }
    return std::strncmp(word, "text/", 5) == 0 ? TYPE_TEXT : TYPE_OTHER;
}

void scanNameChar(void* context, unsigned char c, const CharRef& ref) {
    MessageDefuser* defuser = static_cast<MessageDefuser*>(context);
    scanTake(&defuser->names, &defuser->held, c, ref);
}

// The parameters named name, stable-sorted by piece number: a client joins the
// pieces in that order, and a name without a number reads as the first. From
// is where the search starts (see nextParameter).
std::size_t gatherParameters(const char* text, std::size_t length, const char* name,
                             Parameter* found, std::size_t from = 0) {
    std::size_t count = 0;
    std::size_t position = from;
    Parameter parameter;
    while (count < MIME_NAME_PARAMETERS && nextParameter(text, length, &position, &parameter)) {
        if (!parameterIs(text, parameter, name)) {
            continue;
        }
        std::size_t at = count++;
        long section = parameter.section < 0 ? 0 : parameter.section;
        while (at > 0 && (found[at - 1].section < 0 ? 0 : found[at - 1].section) > section) {
            found[at] = found[at - 1];
            --at;
        }
        found[at] = parameter;
    }
    return count;
}

void takeNameChar(void* context, unsigned char c, const CharRef& ref) {
    asciiViewTake(static_cast<AsciiView*>(context), c, ref);
}

bool isPiece(const Parameter& parameter) {
    return parameter.section >= 0 || parameter.extended;
}

void spellChar(void* context, unsigned char c, const CharRef& ref) {
    Spelled* out = static_cast<Spelled*>(context);
    if (out->length < MIME_FIELD_SIZE) {
        out->text[out->length] = static_cast<char>(c);
        out->index[out->length] = out->length;
        out->refs[out->length] = ref;
        ++out->length;
    }
}

// Words decoded from spelled characters into a name: the characters, and
// the context of the name's sink.
struct SpelledWords {
    const Spelled* spelled;
    void* name;
};

// A character the words decoder made of spelled characters, referred to
// where they are encoded: by their own offsets where all are literal, else
// by the first one's own encoding, which defusing then breaks.
void takeSpelledWordChar(void* context, unsigned char c, const CharRef& inner) {
    const SpelledWords* words = static_cast<const SpelledWords*>(context);
    CharRef ref = inner;
    for (int i = 0; i < inner.count; ++i) {
        const CharRef& under = words->spelled->refs[inner.at[i]];
        if (under.source != SOURCE_LITERAL) {
            ref = words->spelled->refs[inner.at[0]];
            break;
        }
        ref.at[i] = under.at[0];
    }
    takeNameChar(words->name, c, ref);
}

// Breaks each "=?" that RFC 2231 pieces spell and that begins no encoded
// word the relay decodes, in a charset it decodes: some parsers decode words
// once the pieces are joined, and leniently.
void breakLooseSpelledWords(MessageDefuser* defuser) {
    FieldRoom* fieldRoom = &defuser->fieldRoom;
    for (std::size_t i = 0; i + 1 < fieldRoom->spelled.length; ++i) {
        if (fieldRoom->spelled.text[i] != '=' || fieldRoom->spelled.text[i + 1] != '?') {
            continue;
        }
        std::size_t charsetTo = 0;
        std::size_t end =
            encodedWordAt(fieldRoom->spelled.text, i, fieldRoom->spelled.length, &charsetTo);
        CharsetReading reading;
        if (end != 0 &&
            readCharsetLabel(fieldRoom->spelled.text + i + 2, charsetTo - i - 2, true, &reading)) {
            i = end - 1;
            continue;
        }
        defuseChar(&defuser->held, fieldRoom->spelled.refs[i]);
        fieldRoom->spelled.text[i] = '_';
    }
}

// Watches decoded text for a "=?" whose "=" decoding made: a parser that
// decodes words again reads a word there.
struct WordStartWatch {
    HeldBytes* held;
    bool afterEquals;  // the last character was a "="
    CharRef equals;    // where it is encoded
};

// Defuses the "=" of each "=?" that decoding made, so that no word begins there.
void watchWordStart(void* context, unsigned char c, const CharRef& ref) {
    WordStartWatch* watch = static_cast<WordStartWatch*>(context);
    if (c == '?' && watch->afterEquals && watch->equals.source != SOURCE_LITERAL) {
        defuseChar(watch->held, watch->equals);
    }
    watch->afterEquals = c == '=';
    watch->equals = ref;
}

// Passes every character but blanks on to the sink context points at.
void takeNonBlank(void* context, unsigned char c, const CharRef& ref) {
    const CharSink* sink = static_cast<const CharSink*>(context);
    if (!isBlank(static_cast<char>(c))) {
        sink->take(sink->context, c, ref);
    }
}

// Decodes a name into the names scanner, in whatever charset, through decode.
template <typename Decode>
void scanName(MessageDefuser* defuser, Decode decode) {
    AsciiView name;
    scanStart(&defuser->names, &EXTENSION_SET);
    asciiViewStart(&name, CharSink{scanNameChar, defuser});
    decode(CharSink{takeNameChar, &name});
    asciiViewEnd(&name);
    scanEnd(&defuser->names);
}

// Defuses every executable extension of the name and filename parameters,
// in whatever charset, under each reading a parser makes of them: each plain
// one alone, with RFC 2047 words decoded and as written (text inside a
// word's own text is a name to a parser that decodes no words), each with
// its blanks and without (some parsers drop those a fold leaves); the RFC
// 2231 pieces joined; and those
// again with words decoded inside them, as some parsers do once the pieces
// are percent-decoded.
void defuseNames(MessageDefuser* defuser, const char* text, const uint64_t* at,
                 std::size_t length) {
    FieldRoom* fieldRoom = &defuser->fieldRoom;
    static const char* const NAME_PARAMETERS[] = {"name", "filename"};
    for (const char* parameter : NAME_PARAMETERS) {
        // Some parsers take a name from any field, and from any place in it.
        std::size_t count =
            gatherParameters(text, length, parameter, fieldRoom->gathered, UNTYPED_START);
        fieldRoom->spelled.length = 0;
        bool firstPiece = true;
        for (std::size_t i = 0; i < count; ++i) {
            if (!isPiece(fieldRoom->gathered[i])) {
                for (bool words : {true, false}) {
                    for (bool blanks : {true, false}) {
                        scanName(defuser, [&](CharSink sink) {
                            CharSink nonBlank = {takeNonBlank, &sink};
                            decodeParameterValue(text, at, fieldRoom->gathered[i], true, words,
                                                 &fieldRoom->unquoted, blanks ? sink : nonBlank);
                        });
                    }
                }
                continue;
            }
            decodeParameterValue(text, at, fieldRoom->gathered[i], firstPiece, false,
                                 &fieldRoom->unquoted, CharSink{spellChar, &fieldRoom->spelled});
            firstPiece = false;
        }
        breakLooseSpelledWords(defuser);
        if (fieldRoom->spelled.length > 0) {
            scanName(defuser, [&](CharSink sink) {
                for (std::size_t i = 0; i < fieldRoom->spelled.length; ++i) {
                    sink.take(sink.context, static_cast<unsigned char>(fieldRoom->spelled.text[i]),
                              fieldRoom->spelled.refs[i]);
                }
            });
            scanName(defuser, [&](CharSink sink) {
                SpelledWords words = {&fieldRoom->spelled, sink.context};
                decodeWords(fieldRoom->spelled.text, fieldRoom->spelled.index,
                            fieldRoom->spelled.length, CharSink{takeSpelledWordChar, &words});
            });
        }
    }
}

// The gathered parameters first to last decoded as one value into out
// (LINE_BUFFER_SIZE bytes), trailing blanks dropped: its length, or -1 when
// it does not fit.
long joinParameters(FieldRoom* fieldRoom, const char* text, const uint64_t* at, std::size_t first,
                    std::size_t last, char* out) {
    Collected collected = {out, 0, false};
    CharSink sink = {collectChar, &collected};
    for (std::size_t i = first; i < last; ++i) {
        decodeParameterValue(text, at, fieldRoom->gathered[i], i == first, false,
                             &fieldRoom->unquoted, sink);
    }
    while (collected.length > 0 && isBlank(collected.text[collected.length - 1])) {
        --collected.length;
    }
    return collected.overflow ? -1 : static_cast<long>(collected.length);
}

// Overwrites character i of the unfolded field, where it is relayed too.
void overwriteFieldChar(MessageDefuser* defuser, std::size_t i, char c) {
    FieldRoom* fieldRoom = &defuser->fieldRoom;
    fieldRoom->field.text[i] = c;
    char* place = heldByte(&defuser->held, fieldRoom->field.at[i]);
    if (place != nullptr) {
        *place = c;
    }
}

// Breaks the open field's name, so that every parser reads it as a field it
// does not know.
void breakField(MessageDefuser* defuser) {
    char* first = heldByte(&defuser->held, defuser->fieldFrom);
    if (first != nullptr) {
        *first = BROKEN_FIELD;
    }
}

// Breaks the parentheses outside quoted strings in a Content-* field's
// value: a comment there reads as nothing to some parsers, which join what
// stands around it (`setup.(x)exe`, a piece `filename*1=(x)exe`), and as
// text to the others and the relay; broken, it is text to every one.
// Returns whether a quote is left open at the value's end.
bool breakComments(MessageDefuser* defuser, std::size_t valueFrom) {
    const FieldRoom* fieldRoom = &defuser->fieldRoom;
    const char* text = fieldRoom->field.text;
    bool quoted = false;
    for (std::size_t i = valueFrom; i < fieldRoom->field.length; ++i) {
        char c = text[i];
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == '(' || c == ')')) {
            overwriteFieldChar(defuser, i, BROKEN_COMMENT);
        }
    }
    return quoted;
}

// True when a parameter's value is written as one value: a quoted string,
// quoted pairs inside it, or text without quotes or backslashes.
bool isOneValue(const char* text, const Parameter& parameter) {
    std::size_t from = parameter.valueFrom;
    std::size_t to = parameter.valueTo;
    bool quoted = from < to && text[from] == '"';
    for (std::size_t i = quoted ? from + 1 : from; i < to; ++i) {
        if (quoted && text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return quoted && i + 1 == to;
        } else if (text[i] == '\\') {
            return false;
        }
    }
    return !quoted;
}

// Breaks the name of each name or filename parameter whose value is not
// one value (`set"up.e"xe`, `setup."exe"`, `setup.\exe`): parsers join its
// pieces or resolve its backslashes each their own way. Broken, it names
// nothing for any parser.
void breakLooseNames(MessageDefuser* defuser, std::size_t valueFrom) {
    const FieldRoom* fieldRoom = &defuser->fieldRoom;
    const char* text = fieldRoom->field.text + valueFrom;
    std::size_t position = UNTYPED_START;
    Parameter parameter;
    while (nextParameter(text, fieldRoom->field.length - valueFrom, &position, &parameter)) {
        if ((parameterIs(text, parameter, "name") || parameterIs(text, parameter, "filename")) &&
            !isOneValue(text, parameter)) {
            overwriteFieldChar(defuser, valueFrom + parameter.nameFrom, BROKEN_PARAMETER);
        }
    }
}

// Breaks a ";" that ends a Content-* field's value, which begins no
// parameter: an unpacker reads the next header line as one continuing the
// field after it. A blank, it ends nothing for any parser.
void breakTrailingSemicolon(MessageDefuser* defuser, std::size_t valueFrom) {
    const FieldRoom* fieldRoom = &defuser->fieldRoom;
    std::size_t end = fieldRoom->field.length;
    while (end > valueFrom && isBlank(fieldRoom->field.text[end - 1])) {
        --end;
    }
    if (end > valueFrom && fieldRoom->field.text[end - 1] == ';') {
        overwriteFieldChar(defuser, end - 1, ' ');
    }
}

// Breaks each "=" that only comments, and blanks beside them, part from a
// "?": a parser that drops comments first reads an encoded word's start
// there. One pass, comments nested and with quoted pairs as RFC 5322 writes
// them.
void breakCommentedWordStarts(MessageDefuser* defuser, std::size_t valueFrom) {
    FieldRoom* fieldRoom = &defuser->fieldRoom;
    const char* text = fieldRoom->field.text;
    std::size_t length = fieldRoom->field.length;
    std::size_t depth = 0;
    std::size_t equals = length;  // an "=" that blanks and comments only have followed
    bool commented = false;       // a comment stood after it
    for (std::size_t i = valueFrom; i < length; ++i) {
        char c = text[i];
        if (depth > 0) {
            if (c == '\\') {
                ++i;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            }
            continue;
        }
        if (c == '(') {
            depth = 1;
            commented = equals < length;
            continue;
        }
        if (isBlank(c)) {
            continue;
        }
        if (c == '?' && commented) {
            overwriteFieldChar(defuser, equals, '_');
        }
        equals = c == '=' ? i : length;
        commented = false;
    }
}

// Breaks each "=?" in the field's value that begins no encoded word the
// relay decodes, in a charset it decodes, or a base64 word that decodes to a
// name once its letter case is folded: then no parser decodes it either. An
// "=" before a quoted pair of "?" is one too once a parser resolves the pair.
void breakLooseWords(MessageDefuser* defuser, std::size_t valueFrom) {
    FieldRoom* fieldRoom = &defuser->fieldRoom;
    breakCommentedWordStarts(defuser, valueFrom);
    const char* text = fieldRoom->field.text;
    std::size_t length = fieldRoom->field.length;
    for (std::size_t i = valueFrom; i + 1 < length;) {
        if (text[i] == '=' && text[i + 1] == '\\' && i + 2 < length && text[i + 2] == '?') {
            overwriteFieldChar(defuser, i, '_');
            i += 3;
            continue;
        }
        if (text[i] != '=' || text[i + 1] != '?') {
            ++i;
            continue;
        }
        std::size_t charsetTo = 0;
        std::size_t end =
            encodedWordAt(fieldRoom->field.text, i, fieldRoom->field.length, &charsetTo);
        CharsetReading reading;
        if (end != 0 &&
            readCharsetLabel(fieldRoom->field.text + i + 2, charsetTo - i - 2, true, &reading) &&
            !foldedWordHidesName(fieldRoom->field.text, i, fieldRoom->field.length)) {
            i = end;
            continue;
        }
        overwriteFieldChar(defuser, i, '_');
        i += 2;
    }
}

// The count of the parameters named name in the value.
std::size_t countParameters(const char* text, std::size_t length, const char* name) {
    std::size_t count = 0;
    std::size_t position = 0;
    Parameter parameter;
    while (nextParameter(text, length, &position, &parameter)) {
        count += parameterIs(text, parameter, name) ? 1 : 0;
    }
    return count;
}

// Keeps the parameter named name, which gives the structure, in the form it
// is first given in, plain or in RFC 2231 pieces, and breaks the others: a
// plain one given again, a piece given twice or after a missing one, and
// every one of the other form. False when there are more than the relay reads.
bool keepFirstForm(MessageDefuser* defuser, std::size_t valueFrom, const char* name) {
    FieldRoom* fieldRoom = &defuser->fieldRoom;
    const char* text = fieldRoom->field.text + valueFrom;
    std::size_t length = fieldRoom->field.length - valueFrom;
    std::size_t count = countParameters(text, length, name);
    if (count > MIME_NAME_PARAMETERS) {
        return false;
    }
    std::size_t position = 0;
    Parameter first;
    while (count > 0 && nextParameter(text, length, &position, &first) &&
           !parameterIs(text, first, name)) {
    }
    gatherParameters(text, length, name, fieldRoom->gathered);
    bool pieces = count > 0 && isPiece(first);
    long nextSection = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Parameter& parameter = fieldRoom->gathered[i];
        long section = parameter.section < 0 ? 0 : parameter.section;
        bool kept = isPiece(parameter) == pieces && section == nextSection;
        if (kept) {
            ++nextSection;
        } else {
            overwriteFieldChar(defuser, valueFrom + parameter.nameFrom, BROKEN_PARAMETER);
        }
    }
    return true;
}

// Keeps the RFC 2231 pieces of the name parameter named name that stand in
// order, from the first on, and breaks the others (given twice, out of
// order, after a missing one), so that every parser that joins pieces joins
// the same ones. Plain ones stay: the extension rule reads each. False when
// there are more than the relay reads.
bool keepPiecesInOrder(MessageDefuser* defuser, std::size_t valueFrom, const char* name) {
    FieldRoom* fieldRoom = &defuser->fieldRoom;
    const char* text = fieldRoom->field.text + valueFrom;
    std::size_t length = fieldRoom->field.length - valueFrom;
    if (countParameters(text, length, name) > MIME_NAME_PARAMETERS) {
        return false;
    }
    std::size_t position = 0;
    Parameter parameter;
    long nextSection = 0;
    while (nextParameter(text, length, &position, &parameter)) {
        if (!parameterIs(text, parameter, name) || !isPiece(parameter)) {
            continue;
        }
        long section = parameter.section < 0 ? 0 : parameter.section;
        if (section == nextSection) {
            ++nextSection;
        } else {
            overwriteFieldChar(defuser, valueFrom + parameter.nameFrom, BROKEN_PARAMETER);
        }
    }
    return true;
}

// Keeps the pieces of both name parameters in order; false past the limit.
bool keepNames(MessageDefuser* defuser, std::size_t valueFrom) {
    return keepPiecesInOrder(defuser, valueFrom, "name") &&
           keepPiecesInOrder(defuser, valueFrom, "filename");
}

// Reads the charset parameter: a plain one with a label the relay decodes
// sets how the text shows ASCII; any other is broken, and the text is then
// read in the default charset, by every parser as by the relay.
void readCharset(MessageDefuser* defuser, std::size_t valueFrom) {
    FieldRoom* fieldRoom = &defuser->fieldRoom;
    const char* text = fieldRoom->field.text + valueFrom;
    const uint64_t* at = fieldRoom->field.at + valueFrom;
    std::size_t length = fieldRoom->field.length - valueFrom;
    std::size_t count = gatherParameters(text, length, "charset", fieldRoom->gathered);
    for (std::size_t i = 0; i < count; ++i) {
        char label[LINE_BUFFER_SIZE];
        long read = isPiece(fieldRoom->gathered[i])
                        ? -1
                        : joinParameters(fieldRoom, text, at, i, i + 1, label);
        CharsetReading reading;
        if (read < 0 || !readCharsetLabel(label, static_cast<std::size_t>(read), false, &reading)) {
            overwriteFieldChar(defuser, valueFrom + fieldRoom->gathered[i].nameFrom,
                               BROKEN_PARAMETER);
            continue;
        }
        defuser->entity.hidesAscii = reading.hidesAscii;
        defuser->entity.escapes = reading.escapes;
    }
}

// Reads the boundary, one plain parameter as RFC 2046 writes it (see
// strictBoundary); false when it is missing or written otherwise.
bool readBoundary(EntityHeader* entity, const char* text, std::size_t length) {
    std::size_t position = 0;
    Parameter parameter;
    while (nextParameter(text, length, &position, &parameter)) {
        if (!parameterIs(text, parameter, "boundary")) {
            continue;
        }
        std::size_t from = 0;
        std::size_t to = 0;
        if (isPiece(parameter) || !strictBoundary(text, parameter, &from, &to)) {
            return false;
        }
        std::memcpy(entity->boundaries[0], text + from, to - from);
        entity->boundaryLengths[0] = to - from;
        entity->boundaryCount = 1;
        return true;
    }
    return false;
}

// Reads a Content-Type field strictly, its charset, boundary and forms of
// names kept to one each; false when the field is to be broken: a type
// written otherwise, more name pieces than are read, a multipart past the
// nesting or without a boundary as RFC 2046 writes one.
bool readContentType(MessageDefuser* defuser, std::size_t valueFrom) {
    FieldRoom* fieldRoom = &defuser->fieldRoom;
    EntityHeader* entity = &defuser->entity;
    const char* value = fieldRoom->field.text + valueFrom;
    std::size_t valueLength = fieldRoom->field.length - valueFrom;
    char word[TYPE_SIZE];
    if (!strictType(value, valueLength, word)) {
        return false;
    }
    int type = entityTypeOf(word);
    if (type == TYPE_MULTIPART && defuser->depth == MIME_NESTING) {
        return false;
    }
    if (!keepFirstForm(defuser, valueFrom, "boundary") ||
        !keepFirstForm(defuser, valueFrom, "charset") || !keepNames(defuser, valueFrom)) {
        return false;
    }
    if (type == TYPE_MULTIPART && !readBoundary(entity, value, valueLength)) {
        return false;
    }
    readCharset(defuser, valueFrom);
    entity->type = type;
    entity->digest = std::strcmp(word, "multipart/digest") == 0;
    return true;
}

// Copies the field's lines, from its first character to the current line,
// into field, without CRs, line ends and stuffing dots.
void unfoldField(MessageDefuser* defuser) {
    FieldRoom* fieldRoom = &defuser->fieldRoom;
    fieldRoom->field.length = 0;
    uint64_t at = defuser->fieldFrom;
    uint64_t end = defuser->lineFrom;
    while (at < end && fieldRoom->field.length < MIME_FIELD_SIZE) {
        char c = *heldByte(&defuser->held, at);
        ++at;
        if (c == '\r') {
            continue;
        }
        if (c == '\n') {
            // The next line's stuffing dot, if any.
            if (at < end && *heldByte(&defuser->held, at) == '.') {
                ++at;
            }
            continue;
        }
        fieldRoom->field.text[fieldRoom->field.length] = c;
        fieldRoom->field.at[fieldRoom->field.length] = at - 1;
        ++fieldRoom->field.length;
    }
}

}  // namespace

// True when the line begins with "Content-", letter case aside.
bool isContentField(const char* line, std::size_t length) {
    std::size_t n = std::strlen(CONTENT_PREFIX);
    std::size_t i = 0;
    while (i < n && i < length && lowerAscii(line[i]) == CONTENT_PREFIX[i]) {
        ++i;
    }
    return i == n;
}

// The field cannot be read exactly (past a limit, or written otherwise):
// it is broken so that no parser reads it. Its first line is still held: an
// open field keeps it so until it is read or given up (see pinnedFrom).
void giveUpField(MessageDefuser* defuser) {
    breakField(defuser);
    defuser->fieldKind = FIELD_OTHER;
}

// Reads the field that has ended, if it matters: in every Content-* field
// encoded words the relay does not decode are broken and names defused; a
// structure field is read strictly, and broken where it is written otherwise.
void closeField(MessageDefuser* defuser) {
    FieldRoom* fieldRoom = &defuser->fieldRoom;
    if (!defuser->fieldOpen) {
        return;
    }
    defuser->fieldOpen = false;
    if (defuser->fieldKind == FIELD_OTHER) {
        return;
    }
    EntityHeader* entity = &defuser->entity;
    if (defuser->fieldLength > MIME_FIELD_SIZE) {
        giveUpField(defuser);
        return;
    }
    unfoldField(defuser);
    const char* colon =
        static_cast<const char*>(std::memchr(fieldRoom->field.text, ':', fieldRoom->field.length));
    if (colon == nullptr && defuser->fieldKind != FIELD_NAMES) {
        // A first piece of a long line that was all name, and no colon came.
        giveUpField(defuser);
        return;
    }
    // A field whose colon a preamble lost is read whole for names.
    std::size_t valueFrom =
        colon != nullptr ? static_cast<std::size_t>(colon - fieldRoom->field.text) + 1 : 0;
    const char* value = fieldRoom->field.text + valueFrom;
    std::size_t valueLength = fieldRoom->field.length - valueFrom;
    // A quote never closed hides the parameters after it from the relay,
    // and from some parsers but not from others: no reading is exact.
    bool strict = true;
    if (defuser->fieldIsContent) {
        strict = !breakComments(defuser, valueFrom);
        breakTrailingSemicolon(defuser, valueFrom);
        breakLooseNames(defuser, valueFrom);
    }
    breakLooseWords(defuser, valueFrom);
    // Given up, the field reads as if the part had none, to the relay as to the parsers.
    if (strict && defuser->fieldKind == FIELD_ENCODING) {
        int encoding = strictEncoding(value, valueLength);
        strict = encoding >= 0;
        entity->encoding = strict ? encoding : ENCODING_RAW;
    } else if (strict && defuser->fieldKind == FIELD_CONTENT_TYPE) {
        strict = readContentType(defuser, valueFrom);
    } else if (strict && defuser->fieldKind == FIELD_DISPOSITION) {
        strict = keepNames(defuser, valueFrom);
    }
    defuseNames(defuser, value, fieldRoom->field.at + valueFrom, valueLength);
    if (defuser->fieldIsContent) {
        // Parsers that read parameters their own way (comments, quotes,
        // blanks a fold leaves dropped) may find a name anywhere in a
        // Content-* field's value.
        WordStartWatch watch = {&defuser->held, false, {}};
        decodeWords(value, fieldRoom->field.at + valueFrom, valueLength,
                    CharSink{watchWordStart, &watch});
        for (bool blanks : {true, false}) {
            scanName(defuser, [&](CharSink sink) {
                CharSink nonBlank = {takeNonBlank, &sink};
                decodeWords(value, fieldRoom->field.at + valueFrom, valueLength,
                            blanks ? sink : nonBlank);
            });
        }
    }
    if (!strict) {
        giveUpField(defuser);
    }
}

// A field begins; of the three that give the structure, only the first of
// each kind counts, and one given again is broken into an unknown field
// (whose names are still defused).
void openField(MessageDefuser* defuser, const char* line, std::size_t length, uint64_t at) {
    defuser->fieldOpen = true;
    defuser->fieldIsContent = isContentField(line, length);
    defuser->fieldKind = fieldKindOf(line, length);
    defuser->fieldFrom = at;
    defuser->fieldLength = length;
    int kind = defuser->fieldKind;
    if (kind == FIELD_CONTENT_TYPE || kind == FIELD_DISPOSITION || kind == FIELD_ENCODING) {
        unsigned bit = 1u << kind;
        if ((defuser->entity.fieldsSeen & bit) != 0) {
            breakField(defuser);
            defuser->fieldKind = FIELD_NAMES;
        }
        defuser->entity.fieldsSeen |= bit;
    }
}

// A continuation line, or piece, of the open field: past the size read, the
// field is given up while its first line is still held.
void continueField(MessageDefuser* defuser, std::size_t length) {
    defuser->fieldLength += length;
    if (defuser->fieldOpen && defuser->fieldKind != FIELD_OTHER &&
        defuser->fieldLength > MIME_FIELD_SIZE) {
        giveUpField(defuser);
    }
}

void openBodyField(MessageDefuser* defuser, std::size_t length, uint64_t at) {
    defuser->fieldOpen = true;
    defuser->fieldIsContent = true;
    defuser->fieldKind = FIELD_NAMES;
    defuser->fieldFrom = at;
    defuser->fieldLength = length;
}

void breakOpenField(MessageDefuser* defuser) {
    if (!defuser->fieldOpen || defuser->fieldKind == FIELD_OTHER) {
        return;
    }
    breakField(defuser);
    defuser->fieldKind = FIELD_NAMES;
}
