#include "mime/message_defuser.h"

#include <algorithm>
#include <cstring>

#include "filter/byte_block.h"
#include "mime/ascii_view.h"
#include "mime/characters.h"
#include "mime/charsets.h"
#include "mime/field_values.h"
#include "mime/header_fields.h"
#include "mime/header_lines.h"

namespace {

// How a body's lines are read.
enum BodyReading {
    BODY_OPAQUE,    // past the limits: the line filter only
    BODY_RAW,       // as it stands: begin lines
    BODY_PREAMBLE,  // a multipart's preamble: begin lines, and no ":" (see breakPreambleFields)
    BODY_VIEWED,    // as it stands, every byte: HTML, or text in a charset that hides ASCII
    BODY_QP,        // quoted-printable text
    BODY_BASE64,    // base64 text
};

// Then a blank or a tab.
const char BEGIN_LINE[] = "begin";

bool startsWith(const char* text, std::size_t length, const char* prefix) {
    std::size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(text, prefix, n) == 0;
}

void startEntity(EntityHeader* entity, int defaultType) {
    entity->defaultType = defaultType;
    entity->types = 0;
    entity->encodings = 0;
    entity->unreadable = false;
    entity->digest = false;
    entity->hidesAscii = false;
    entity->escapes = ESCAPES_NONE;
    entity->endedEarly = false;
    entity->multipartOpen = false;
    entity->boundaryCount = 0;
    entity->fieldsSeen = 0;
    entity->anyLine = false;
}

// True when the readers of whole lines (begin lines, Content-* fields) wait
// for a line end: until then only HTML needs the characters.
bool lineReadersIdle(const BodyReader* reader) {
    return uuBeginIdle(&reader->begin) && decodedFieldsIdle(&reader->fields);
}

// Searches a body's decoded text, as ASCII.
void scanViewed(BodyReader* reader, unsigned char c, const CharRef& ref) {
    if (reader->type == TYPE_HTML) {
        htmlChar(&reader->html, reader->held, c, ref);
    }
    if (c == '\n' || !uuBeginIdle(&reader->begin)) {
        uuBeginChar(&reader->begin, reader->held, c, ref);
    }
    if (c == '\n' || !decodedFieldsIdle(&reader->fields)) {
        decodedFieldChar(&reader->fields, reader->held, c, ref);
    }
}

void takeViewedChar(void* context, unsigned char c, const CharRef& ref) {
    scanViewed(static_cast<BodyReader*>(context), c, ref);
}

void startReader(BodyReader* reader, HeldBytes* held, int reading, int type, bool hidesAscii,
                 int escapes) {
    reader->reading = reading;
    reader->type = type;
    reader->hidesAscii = hidesAscii;
    reader->held = held;
    startAsciiView(&reader->view, CharSink{takeViewedChar, reader});
    dropAsciiEscapes(&reader->view, asciiEscapesOf(escapes));
    startHtmlScanner(&reader->html);
    pairHtmlBytes(&reader->html, pairRulesOf(escapes));
    startUuBegin(&reader->begin);
    startDecodedFields(&reader->fields);
    startBase64Reader(&reader->base64);
    reader->escapeCut = 0;
}

// Copies a reader into another place: its text view then feeds the copy.
void moveReader(BodyReader* to, const BodyReader* from) {
    *to = *from;
    to->view.out.context = to;
}

inline void scanDecoded(BodyReader* reader, unsigned char c, const CharRef& ref) {
    if (reader->hidesAscii) {
        asciiViewChar(&reader->view, c, ref);
    } else {
        scanViewed(reader, c, ref);
    }
}

void scanGroup(BodyReader* reader, const unsigned char* bytes, int count, CharRef group) {
    for (int k = 0; k < count; ++k) {
        group.byteIndex = static_cast<uint8_t>(k);
        scanDecoded(reader, bytes[k], group);
    }
}

// The reader's text ends: a pattern can no longer continue.
void finishReader(BodyReader* reader) {
    if (reader->reading == BODY_BASE64) {
        unsigned char bytes[3];
        CharRef group;
        int count = base64Finish(&reader->base64, bytes, &group);
        scanGroup(reader, bytes, count, group);
    }
    endAsciiView(&reader->view);
    htmlBreak(&reader->html, reader->held);
    startUuBegin(&reader->begin);
    startDecodedFields(&reader->fields);
    reader->escapeCut = 0;
}

// True when no later line can make the reader write: nothing open.
bool readerIdle(const BodyReader* reader) {
    return htmlIdle(&reader->html) && lineReadersIdle(reader) && reader->base64.quadPos == 0 &&
           reader->escapeCut == 0 && asciiViewIdle(&reader->view);
}

// The first stream offset a later line may still cause the reader to write
// to: every stage that may still write into held bytes is asked here.
uint64_t readerPinnedFrom(const BodyReader* reader) {
    if (readerIdle(reader)) {
        return UINT64_MAX;
    }
    uint64_t candidates[] = {htmlPinnedFrom(&reader->html),
                             uuBeginPinnedFrom(&reader->begin),
                             decodedFieldsPinnedFrom(&reader->fields),
                             base64PendingFrom(&reader->base64),
                             reader->escapeCut > 0 ? reader->escapeFrom : UINT64_MAX,
                             asciiViewPinnedFrom(&reader->view)};
    uint64_t pinned = UINT64_MAX;
    for (uint64_t candidate : candidates) {
        pinned = std::min(pinned, candidate);
    }
    return pinned;
}

// What the characters of a base64 group that can wait no longer become: no
// base64 alphabet has it, so every decoder skips them, and all go on from
// the next character in step with the reader started again.
const char BROKEN_BASE64 = '!';

// Nothing the reader holds may wait any longer: what was open is settled,
// and an encoding cut open is broken where it is still held, so that every
// decoder reads on from here as the reader does.
void giveUpReader(BodyReader* reader) {
    asciiViewGiveUp(&reader->view, reader->held);
    htmlGiveUp(&reader->html, reader->held);
    uuBeginGiveUp(&reader->begin, reader->held);
    decodedFieldsGiveUp(&reader->fields, reader->held);
    // Where another reading shares the bytes the group's characters stay
    // (see HeldBytes), and so does the group, read on as decoders read it.
    if (!reader->held->keepBase64) {
        for (int k = 0; k < reader->base64.quadPos; ++k) {
            char* c = heldByte(reader->held, reader->base64.at[k]);
            if (c != nullptr) {
                *c = BROKEN_BASE64;
            }
        }
        startBase64Reader(&reader->base64);
    }
    if (reader->escapeCut > 0) {
        char* equals = heldByte(reader->held, reader->escapeFrom);
        if (equals != nullptr) {
            *equals = '_';
        }
    }
    reader->escapeCut = 0;
}

// A base64 reading beside another one: a write for the other must not
// shift its groups (see defuseChar).
void updateBase64Kept(MessageDefuser* defuser) {
    bool base64 = false;
    for (std::size_t k = 0; k <= defuser->shadows; ++k) {
        base64 = base64 || defuser->readers[k].reading == BODY_BASE64;
    }
    defuser->held.keepBase64 = base64 && defuser->shadows > 0;
}

// A place for one more shadow reading, of a body inside the multiparts open
// now: where all are taken, the oldest is settled as if its open patterns
// were hits, and gives its place up.
BodyReader* addShadow(MessageDefuser* defuser) {
    BodyReader* readers = defuser->readers;
    if (defuser->shadows + 1 == MIME_READINGS) {
        giveUpReader(&readers[1]);
        for (std::size_t k = 1; k < defuser->shadows; ++k) {
            moveReader(&readers[k], &readers[k + 1]);
        }
        --defuser->shadows;
    }
    BodyReader* shadow = &readers[1 + defuser->shadows++];
    shadow->depth = defuser->depth;
    return shadow;
}

// The shadow readings of bodies inside at least depth multiparts end: a
// delimiter that every parser takes ends those inside its multipart.
void endShadows(MessageDefuser* defuser, std::size_t depth) {
    BodyReader* readers = defuser->readers;
    std::size_t kept = 0;
    for (std::size_t k = 1; k <= defuser->shadows; ++k) {
        if (readers[k].depth >= depth) {
            finishReader(&readers[k]);
        } else if (++kept != k) {
            moveReader(&readers[kept], &readers[k]);
        }
    }
    defuser->shadows = kept;
    updateBase64Kept(defuser);
}

// Starts reader on a body as the entity's header says.
void startReadings(MessageDefuser* defuser, BodyReader* reader, const EntityHeader& entity,
                   int type) {
    HeldBytes* held = &defuser->held;
    if (entity.unreadable) {
        startReader(reader, held, BODY_OPAQUE, type, false, ESCAPES_NONE);
        return;
    }
    // A preamble, an attachment: only begin lines, which some parsers read anywhere.
    if (type == TYPE_MULTIPART || type == TYPE_OTHER) {
        bool preamble = type == TYPE_MULTIPART && entity.multipartOpen;
        startReader(reader, held, preamble ? BODY_PREAMBLE : BODY_RAW, type, false, ESCAPES_NONE);
        return;
    }
    bool qp = (entity.encodings & 1u << ENCODING_QP) != 0;
    bool base64 = (entity.encodings & 1u << ENCODING_BASE64) != 0;
    int reading = qp                                       ? BODY_QP
                  : base64                                 ? BODY_BASE64
                  : entity.hidesAscii || type == TYPE_HTML ? BODY_VIEWED
                                                           : BODY_RAW;
    startReader(reader, held, reading, type, entity.hidesAscii, entity.escapes);
    updateBase64Kept(defuser);
}

void startHeader(MessageDefuser* defuser, int defaultType) {
    defuser->inHeader = true;
    defuser->fieldOpen = false;
    defuser->afterEmptyHeader = false;
    defuser->bodyHeader = false;
    startEntity(&defuser->entity, defaultType);
}

// Checks the lines against the boundary the entity's header gives.
void followBoundaries(const EntityHeader& entity, OpenMultipart* multipart) {
    for (std::size_t k = 0; k < entity.boundaryCount; ++k) {
        std::memcpy(multipart->boundaries[k], entity.boundaries[k], entity.boundaryLengths[k]);
        multipart->lengths[k] = entity.boundaryLengths[k];
    }
    multipart->count = entity.boundaryCount;
    multipart->digest = entity.digest;
}

// The type the entity's Content-Type gives, or its default.
int dangerousType(const EntityHeader& entity) {
    static const int BY_DANGER[] = {TYPE_HTML, TYPE_MESSAGE, TYPE_TEXT, TYPE_OTHER};
    if (entity.types == 0) {
        return entity.defaultType;
    }
    for (int type : BY_DANGER) {
        if ((entity.types & 1u << type) != 0) {
            return type;
        }
    }
    return TYPE_MULTIPART;
}

// Follows a multipart with its boundary, or, when it is followed already
// (since a line that some parsers end the header at), with the one its
// header has given since.
void openMultipart(MessageDefuser* defuser) {
    EntityHeader* entity = &defuser->entity;
    if (entity->multipartOpen) {
        followBoundaries(*entity, &defuser->multiparts[defuser->depth - 1]);
        return;
    }
    if (entity->boundaryCount == 0 || defuser->depth == MIME_NESTING) {
        return;
    }
    entity->multipartOpen = true;
    followBoundaries(*entity, &defuser->multiparts[defuser->depth++]);
}

// The header section has ended: the body is read as its entity says.
void endHeader(MessageDefuser* defuser) {
    closeField(defuser);
    EntityHeader* entity = &defuser->entity;
    defuser->inHeader = false;
    if (!entity->unreadable && (entity->types & 1u << TYPE_MULTIPART) != 0) {
        openMultipart(defuser);
    }
    int type = dangerousType(*entity);
    if (!entity->unreadable && type == TYPE_MESSAGE) {
        startHeader(defuser, TYPE_TEXT);
        return;
    }
    startReadings(defuser, &defuser->readers[0], *entity, type);
}

// The current body's text ends, or the header section being read does.
void endBody(MessageDefuser* defuser) {
    closeField(defuser);
    if (!defuser->inHeader) {
        finishReader(&defuser->readers[0]);
    }
}

// True when the line, after a boundary, ends a delimiter: nothing but blanks.
bool onlyBlanks(const char* line, std::size_t length, std::size_t from) {
    return skipBlanks(line, length, from) == length;
}

// True when the line holds boundary after its "--", in exactly these
// letters, or else in other letter case.
bool holdsBoundary(const char* line, std::size_t length, const char* boundary, std::size_t n,
                   bool exactly) {
    if (length < 2 + n) {
        return false;
    }
    if (exactly) {
        return std::memcmp(line + 2, boundary, n) == 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (lowerAscii(line[2 + i]) != lowerAscii(boundary[i])) {
            return false;
        }
    }
    return true;
}

// The innermost open multipart whose delimiter the line is, as RFC 2046
// writes one ("--", the boundary, "--" for the last, then blanks only), or
// -1. A line that some parser might still take for one, the boundary in
// other letter case or with more after it, is broken (the boundary's first
// character overwritten) so that none does.
long delimiterOf(MessageDefuser* defuser, const char* line, std::size_t length, uint64_t at,
                 bool* closing) {
    if (length < 2 || line[0] != '-' || line[1] != '-') {
        return -1;
    }
    for (bool exactly : {true, false}) {
        for (std::size_t k = defuser->depth; k-- > 0;) {
            const OpenMultipart& multipart = defuser->multiparts[k];
            for (std::size_t b = 0; b < multipart.count; ++b) {
                std::size_t n = multipart.lengths[b];
                if (!holdsBoundary(line, length, multipart.boundaries[b], n, exactly)) {
                    continue;
                }
                std::size_t i = 2 + n;
                *closing = length >= i + 2 && line[i] == '-' && line[i + 1] == '-';
                if (exactly && onlyBlanks(line, length, *closing ? i + 2 : i)) {
                    return static_cast<long>(k);
                }
                if (!exactly) {
                    char* first = heldByte(&defuser->held, at + 2);
                    *first = *first == '_' ? '-' : '_';
                    return -1;
                }
            }
        }
    }
    return -1;
}

// A one-byte line, or a line of blanks, inside a header, which no overwrite
// makes read alike: some parsers end the header there, the others read on.
// The header goes on being read, and a shadow reads what follows as the
// body of what the header says so far (a multipart is followed from here).
// A part that holds a message ends its header there: the line begins the
// message's own header, so the fields after it still count. False when the
// header ends.
bool readsOnPastStray(MessageDefuser* defuser) {
    EntityHeader* entity = &defuser->entity;
    if (entity->endedEarly) {
        return true;
    }
    int type = dangerousType(*entity);
    if (entity->unreadable || type == TYPE_MESSAGE) {
        return false;
    }
    entity->endedEarly = true;
    if ((entity->types & 1u << TYPE_MULTIPART) != 0) {
        openMultipart(defuser);
    }
    startReadings(defuser, addShadow(defuser), *entity, type);
    return true;
}

// A header line; false when the line is no header line and so begins the
// body. Bare CRs and NULs in it become "_", and break their field (parsers
// that end a line there read another field); a line that is no field, and
// no continuation with text, becomes an unknown field, so that every parser
// reads the header on past it. A line of blanks only, or of one byte, cannot
// be made one that all read alike: some parsers end the header there, others
// read on in the field before it, and both are followed.
bool readHeaderLine(MessageDefuser* defuser, const char* line, std::size_t length, uint64_t at,
                    bool endsLine) {
    // A CR that ends a piece of a long line may be the line's own, before an LF.
    std::size_t writable =
        length > 0 && !endsLine && line[length - 1] == '\r' ? length - 1 : length;
    // A piece that holds nothing but that CR is read as the empty line it
    // begins: the relay cuts a line into pieces only thousands of bytes in,
    // so nothing else can follow it there.
    if (length == 0 || writable == 0) {
        bool empty = !defuser->entity.anyLine;
        endHeader(defuser);
        defuser->afterEmptyHeader = empty && !defuser->inHeader;
        return true;
    }
    defuser->entity.anyLine = true;
    char* bytes = heldByte(&defuser->held, at);
    bool hadBreaks = breakLineBreaks(bytes, writable);
    bool blanks = isBlankLine(line, length);
    if (isBlank(line[0]) && !blanks && defuser->fieldOpen) {
        continueField(defuser, length);
        if (hadBreaks) {
            breakOpenField(defuser);
        }
        return true;
    }
    // One byte in a field reads as a blank: some parsers skip the line,
    // whose blank then adds nothing, the others end the header there.
    bool oneByte = endsLine && length == 1;
    if (oneByte && !blanks && defuser->fieldOpen) {
        bytes[0] = ' ';
        blanks = true;
    }
    // Blanks only: most parsers read on in the field, some end the header.
    if (blanks) {
        readFieldSoFar(defuser);
        continueField(defuser, length);
        readsOnPastStray(defuser);
        return true;
    }
    if (oneByte) {
        closeField(defuser);
        if (readsOnPastStray(defuser)) {
            return true;
        }
        endHeader(defuser);
        return false;
    }
    // Anything else that is no field, a continuation with no field before
    // it included, becomes an unknown one.
    closeField(defuser);
    if (!isStrictFieldStart(line, length, endsLine)) {
        makeUnknownField(bytes, writable);
    }
    openField(defuser, line, length, at);
    if (hadBreaks) {
        breakOpenField(defuser);
    }
    return true;
}

// The position of the first c at or after from, or length.
std::size_t findFrom(const char* line, std::size_t length, std::size_t from, char c) {
    const void* found = std::memchr(line + from, c, length - from);
    return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - line)
                            : length;
}

// Finishes an escape that the end of the last piece of a long line cut off,
// with the first characters of the next piece, line, which ends the line
// when endsLine. Returns how many of them it took, or -1 when the escape was
// a soft line break.
long finishCutEscape(BodyReader* reader, const char* line, std::size_t length, bool endsLine) {
    uint64_t from = reader->escapeFrom;
    std::size_t i = 0;
    if (reader->escapeCut == 1) {
        std::size_t rest = 0;
        while (rest < length && isBlank(line[rest])) {
            ++rest;
        }
        if (endsLine && rest == length) {
            reader->escapeCut = 0;
            return -1;
        }
        int high = i < length ? hexValue(static_cast<unsigned char>(line[i])) : -1;
        if (high < 0) {
            reader->escapeCut = 0;
            scanDecoded(reader, '=', literalRef(from));
            return 0;
        }
        reader->escapeHigh = static_cast<unsigned char>(line[i]);
        reader->escapeCut = 2;
        ++i;
    }
    if (i == length && !endsLine) {
        return static_cast<long>(i);
    }
    reader->escapeCut = 0;
    int low = i < length ? hexValue(static_cast<unsigned char>(line[i])) : -1;
    if (low < 0) {
        scanDecoded(reader, '=', literalRef(from));
        scanDecoded(reader, reader->escapeHigh, literalRef(from + 1));
        return static_cast<long>(i);
    }
    scanDecoded(reader, static_cast<unsigned char>(hexValue(reader->escapeHigh) * 16 + low),
                hexRef(from + 1, from + 2));
    return static_cast<long>(i + 1);
}

// Scans decoded text, character i written where runRef(place, i) says:
// the HTML scanner takes it in runs between line ends, while nothing else
// needs each character on its own.
void scanRun(BodyReader* reader, const char* text, std::size_t length, RunPlace place) {
    for (std::size_t i = 0; i < length;) {
        if (reader->hidesAscii || !lineReadersIdle(reader)) {
            scanDecoded(reader, static_cast<unsigned char>(text[i]), runRef(place, i));
            ++i;
            continue;
        }
        std::size_t end = findFrom(text, length, i, '\n');
        if (reader->type == TYPE_HTML) {
            htmlRun(&reader->html, reader->held, text, i, end, place);
        }
        if (end < length) {
            scanViewed(reader, '\n', runRef(place, end));
        }
        i = end + 1;
    }
}

// What an "=" in quoted-printable text is.
enum QpEscape {
    QP_SOFT_BREAK,  // the text goes on with the next line
    QP_CUT,         // the piece ends inside the escape: the next one finishes it
    QP_DECODED,     // "=" and two hex digits: one character
    QP_LITERAL,     // no escape: the "=" stands for itself
};

// Judges the "=" at line[i] of a piece that ends the line when endsLine; an
// escape's character goes to decoded.
inline int qpEscapeAt(const char* line, std::size_t length, std::size_t i, bool endsLine,
                      unsigned char* decoded) {
    int high = i + 2 < length ? hexValue(static_cast<unsigned char>(line[i + 1])) : -1;
    int low = i + 2 < length ? hexValue(static_cast<unsigned char>(line[i + 2])) : -1;
    if (high >= 0 && low >= 0) {
        *decoded = static_cast<unsigned char>(high * 16 + low);
        return QP_DECODED;
    }
    // Some clients also take a soft line break followed by blanks, as the standard has it.
    std::size_t rest = i + 1;
    while (rest < length && isBlank(line[rest])) {
        ++rest;
    }
    if (rest == length && endsLine) {
        return QP_SOFT_BREAK;
    }
    if (!endsLine && i + 2 >= length &&
        (i + 1 == length || hexValue(static_cast<unsigned char>(line[i + 1])) >= 0)) {
        return QP_CUT;
    }
    return QP_LITERAL;
}

// Keeps the escape at line[i] that the piece's end cut off, for the next piece.
void keepCutEscape(BodyReader* reader, const char* line, std::size_t length, std::size_t i,
                   uint64_t at) {
    reader->escapeCut = static_cast<int>(length - i);
    reader->escapeFrom = at + i;
    reader->escapeHigh = static_cast<unsigned char>(line[length - 1]);
}

// Quoted-printable text is decoded into runs of at most this many
// characters before they are scanned: a whole line of it, as sent, in one.
const std::size_t QP_RUN_SIZE = 1024;
static_assert(QP_RUN_SIZE <= UINT16_MAX, "a run's escapes are counted in 16 bits");

// Decodes line[*i] on into decoded, at most QP_RUN_SIZE characters, the
// place of each escape's character into escapes: returns the characters'
// count, *i past what was read, and what stopped it, QP_DECODED when only
// the line's end or the run's size did.
std::size_t decodeQpRun(const char* line, std::size_t length, std::size_t* i, bool endsLine,
                        unsigned char* decoded, uint16_t* escapes, std::size_t* escapeCount,
                        int* stop) {
    std::size_t n = 0;
    std::size_t at = *i;
    *escapeCount = 0;
    *stop = QP_DECODED;
    while (at < length && n < QP_RUN_SIZE) {
        if (at + BLOCK_SIZE <= length) {
            // Bytes before an "=" are copied a block at a time; decoded has
            // room for a whole block past QP_RUN_SIZE.
            ByteBlock block = loadBlock(line + at);
            std::memcpy(decoded + n, line + at, BLOCK_SIZE);
            uint32_t equals = equalBits(block, '=');
            std::size_t plain =
                std::min(equals != 0 ? lowestBit(equals) : BLOCK_SIZE, QP_RUN_SIZE - n);
            n += plain;
            at += plain;
            if (equals == 0 || n == QP_RUN_SIZE) {
                continue;
            }
        } else if (line[at] != '=') {
            decoded[n++] = static_cast<unsigned char>(line[at++]);
            continue;
        }
        int kind = qpEscapeAt(line, length, at, endsLine, decoded + n);
        if (kind == QP_SOFT_BREAK || kind == QP_CUT) {
            *stop = kind;
            break;
        }
        if (kind == QP_DECODED) {
            escapes[(*escapeCount)++] = static_cast<uint16_t>(n++);
            at += 3;
        } else {
            decoded[n++] = '=';
            ++at;
        }
    }
    *i = at;
    return n;
}

// An "=" that is no escape and no soft line break reads as itself here, but
// some decoders drop it, or join it with what follows (an "=0D" before the
// line end dropped makes it a soft line break): it is broken into "_".
void breakLoneEquals(BodyReader* reader, const char* line, std::size_t length, uint64_t at,
                     bool endsLine) {
    for (std::size_t i = findFrom(line, length, 0, '='); i < length;
         i = findFrom(line, length, i + 1, '=')) {
        unsigned char decoded = 0;
        if (qpEscapeAt(line, length, i, endsLine, &decoded) == QP_LITERAL) {
            *heldByte(reader->held, at + i) = '_';
        }
    }
}

// Reads a line of quoted-printable text, or a piece of a long one that ends
// it only when endsLine.
void readQuotedPrintableLine(BodyReader* reader, const char* line, std::size_t length, uint64_t at,
                             bool endsLine) {
    breakLoneEquals(reader, line, length, at, endsLine);
    std::size_t i = 0;
    if (reader->escapeCut > 0) {
        long taken = finishCutEscape(reader, line, length, endsLine);
        if (taken < 0) {
            return;
        }
        i = static_cast<std::size_t>(taken);
    }
    // Outside HTML and a charset that hides ASCII, and until a decoded line
    // end wakes the line readers, only an "=" can start anything.
    while (i < length && !reader->hidesAscii && reader->type != TYPE_HTML &&
           lineReadersIdle(reader)) {
        i = findFrom(line, length, i, '=');
        if (i == length) {
            break;
        }
        unsigned char decoded = 0;
        int kind = qpEscapeAt(line, length, i, endsLine, &decoded);
        if (kind == QP_SOFT_BREAK) {
            return;
        }
        if (kind == QP_CUT) {
            keepCutEscape(reader, line, length, i, at);
            return;
        }
        if (kind == QP_DECODED) {
            if (decoded == '\n') {
                scanDecoded(reader, decoded, hexRef(at + i + 1, at + i + 2));
            }
            i += 3;
        } else {
            scanDecoded(reader, '=', literalRef(at + i));
            ++i;
        }
    }
    // Elsewhere every character may matter: the text is decoded a run at a
    // time, and each run scanned at once.
    unsigned char decoded[QP_RUN_SIZE + BLOCK_SIZE];
    uint16_t escapes[QP_RUN_SIZE];
    while (i < length) {
        std::size_t from = i;
        std::size_t escapeCount = 0;
        int stop = QP_DECODED;
        std::size_t count =
            decodeQpRun(line, length, &i, endsLine, decoded, escapes, &escapeCount, &stop);
        scanRun(reader, reinterpret_cast<const char*>(decoded), count,
                RunPlace{at + from, SOURCE_LITERAL, escapes, escapeCount});
        if (stop == QP_SOFT_BREAK) {
            return;
        }
        if (stop == QP_CUT) {
            keepCutEscape(reader, line, length, i, at);
            return;
        }
    }
    if (endsLine) {
        scanDecoded(reader, '\n', literalRef(at + length));
    }
}

// Base64 groups decoded at once into a buffer of this many, before the
// decoded run is scanned: a small buffer that still makes runs long.
const std::size_t BASE64_RUN_GROUPS = 256;

// Decodes the whole groups of alphabet characters at the front of text, at
// most BASE64_RUN_GROUPS of them, into out: returns their count.
std::size_t decodeWholeGroups(const char* text, std::size_t length, unsigned char* out) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    std::size_t groups = 0;
    for (; groups < BASE64_RUN_GROUPS && 4 * groups + 4 <= length; ++groups) {
        const unsigned char* chars = in + 4 * groups;
        int a = base64Value(chars[0]);
        int b = base64Value(chars[1]);
        int c = base64Value(chars[2]);
        int d = base64Value(chars[3]);
        if ((a | b | c | d) < 0) {
            break;
        }
        uint32_t bits = static_cast<uint32_t>(a) << 18 | static_cast<uint32_t>(b) << 12 |
                        static_cast<uint32_t>(c) << 6 | static_cast<uint32_t>(d);
        out[3 * groups] = static_cast<unsigned char>(bits >> 16);
        out[3 * groups + 1] = static_cast<unsigned char>(bits >> 8);
        out[3 * groups + 2] = static_cast<unsigned char>(bits);
    }
    return groups;
}

void readBase64Line(BodyReader* reader, const char* line, std::size_t length, uint64_t at) {
    unsigned char decoded[3 * BASE64_RUN_GROUPS];
    unsigned char bytes[3];
    CharRef group;
    for (std::size_t i = 0; i < length;) {
        // Whole groups of alphabet characters at the start of a group
        // decode at once, and their text is scanned as a run.
        if (reader->base64.quadPos == 0) {
            std::size_t groups = decodeWholeGroups(line + i, length - i, decoded);
            if (groups > 0) {
                scanRun(reader, reinterpret_cast<const char*>(decoded), 3 * groups,
                        RunPlace{at + i, SOURCE_BASE64, nullptr, 0});
                i += 4 * groups;
                continue;
            }
        }
        int count =
            base64Take(&reader->base64, static_cast<unsigned char>(line[i]), at + i, bytes, &group);
        scanGroup(reader, bytes, count, group);
        ++i;
    }
}

// A preamble is no part, but some parser reads one that holds a ":" as a
// part, header and all: each ":" in it is overwritten, so that none does.
void breakPreambleFields(BodyReader* reader, const char* line, std::size_t length, uint64_t at) {
    for (const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
         colon != nullptr; colon = static_cast<const char*>(
                               std::memchr(colon + 1, ':', length - (colon + 1 - line)))) {
        *heldByte(reader->held, at + static_cast<uint64_t>(colon - line)) = '_';
    }
}

// Reads a body line, or a piece of a long one: continues when it is not the
// first, endsLine when it is the last.
void readBodyLine(BodyReader* reader, const char* line, std::size_t length, uint64_t at,
                  bool continues, bool endsLine) {
    switch (reader->reading) {
        case BODY_PREAMBLE:
            breakPreambleFields(reader, line, length, at);
            [[fallthrough]];
        case BODY_RAW:
            if (continues ? !uuBeginIdle(&reader->begin) : startsWith(line, length, BEGIN_LINE)) {
                for (std::size_t i = 0; i < length; ++i) {
                    uuBeginChar(&reader->begin, reader->held, static_cast<unsigned char>(line[i]),
                                literalRef(at + i));
                }
                if (endsLine) {
                    uuBeginChar(&reader->begin, reader->held, '\n', literalRef(at + length));
                }
            }
            break;
        case BODY_VIEWED: {
            std::size_t i = 0;
            // A begin line is judged on the line's first characters.
            for (; i < length && (reader->hidesAscii || !lineReadersIdle(reader)); ++i) {
                scanDecoded(reader, static_cast<unsigned char>(line[i]), literalRef(at + i));
            }
            htmlRun(&reader->html, reader->held, line, i, length,
                    RunPlace{at, SOURCE_LITERAL, nullptr, 0});
            if (endsLine) {
                scanDecoded(reader, '\n', literalRef(at + length));
            }
            break;
        }
        case BODY_QP:
            readQuotedPrintableLine(reader, line, length, at, endsLine);
            break;
        case BODY_BASE64:
            readBase64Line(reader, line, length, at);
            break;
        default:
            break;
    }
}

// Puts back the bytes that the line filter's tag writes overwrote in the
// length bytes at stream offset at: the HTML scanner defuses those tags.
void undoTagWrites(MessageDefuser* defuser, uint64_t at, std::size_t length) {
    const TagWrites* writes = defuser->tagWrites;
    if (writes == nullptr || writes->count == 0) {
        return;
    }
    const char* from = defuser->lineSource + (at - defuser->lineSourceFrom);
    // Lines come in order: the first write at or after this one is most
    // often where the last line's search ended, checked before it is used.
    std::size_t i = defuser->tagWriteNext;
    bool follows = i <= writes->count && (i == writes->count || writes->at[i] >= from) &&
                   (i == 0 || writes->at[i - 1] < from);
    if (!follows) {
        i = static_cast<std::size_t>(
            std::lower_bound(writes->at, writes->at + writes->count, from) - writes->at);
    }
    for (; i < writes->count && writes->at[i] < from + length; ++i) {
        *heldByte(&defuser->held, at + static_cast<uint64_t>(writes->at[i] - from)) =
            writes->was[i];
    }
    defuser->tagWriteNext = i;
}

// True when the reader sees HTML text's every literal byte.
bool readsHtmlText(const BodyReader* reader) {
    return reader->type == TYPE_HTML && !reader->hidesAscii &&
           (reader->reading == BODY_VIEWED || reader->reading == BODY_QP);
}

// The body readings take the line, or piece: the shadows, and the primary
// one where withPrimary. Those that decode base64 come last, so that they
// read the line as the others' writes leave it. Where one of them reads HTML
// text, the line filter's tag writes are put back first.
void readBodies(MessageDefuser* defuser, const char* line, std::size_t length, uint64_t at,
                bool continues, bool endsLine, bool withPrimary) {
    for (std::size_t k = withPrimary ? 0 : 1; k <= defuser->shadows; ++k) {
        if (readsHtmlText(&defuser->readers[k])) {
            undoTagWrites(defuser, at, length);
            break;
        }
    }
    if (defuser->shadows == 0) {
        if (withPrimary) {
            readBodyLine(&defuser->readers[0], line, length, at, continues, endsLine);
        }
        return;
    }
    for (bool base64 : {false, true}) {
        for (std::size_t k = withPrimary ? 0 : 1; k <= defuser->shadows; ++k) {
            BodyReader* reader = &defuser->readers[k];
            if ((reader->reading == BODY_BASE64) == base64) {
                readBodyLine(reader, line, length, at, continues, endsLine);
            }
        }
    }
}

// True when the body's lines are read: past the limits they are not.
bool readsFieldsInBody(const BodyReader* reader) {
    return reader->reading != BODY_OPAQUE;
}

// Some parsers find structure in a body that is text to the others, or take
// a line like a delimiter for one: there, a line that one of them may read
// as a Content-* field begins what it reads as a header, to the next empty
// line, and every field in that has its names defused, as in a header (and
// its encoded words broken). A line of one byte reads as a blank there too,
// and is made one.
void readBodyField(MessageDefuser* defuser, const char* line, std::size_t length, uint64_t at,
                   bool endsLine) {
    if (length == 0) {
        closeField(defuser);
        defuser->bodyHeader = false;
        return;
    }
    bool oneByte = endsLine && length == 1;
    if (defuser->fieldOpen && (isBlank(line[0]) || oneByte)) {
        *heldByte(&defuser->held, at) = isBlank(line[0]) ? line[0] : ' ';
        continueField(defuser, length);
        return;
    }
    closeField(defuser);
    // However its name goes on: an unpacker reads a name folded before its colon too.
    if (defuser->bodyHeader || isContentField(line, length)) {
        openBodyField(defuser, length, at);
        defuser->bodyHeader = true;
    }
}

// Reads a line, or a piece of a long one (see readBodyLine), without its line end.
void readLine(MessageDefuser* defuser, const char* line, std::size_t length, uint64_t at,
              bool continues, bool endsLine) {
    BodyReader* primary = &defuser->readers[0];
    if (continues) {
        // Only the start of a line can be a delimiter or begin a field.
        if (defuser->fieldOpen) {
            continueField(defuser, length);
        }
        if (defuser->afterEmptyHeader) {
            breakPreambleFields(primary, line, length, at);
        }
        readBodies(defuser, line, length, at, true, endsLine, !defuser->inHeader);
        return;
    }
    bool closing = false;
    long delimited = delimiterOf(defuser, line, length, at, &closing);
    if (delimited >= 0) {
        endShadows(defuser, static_cast<std::size_t>(delimited) + 1);
        endBody(defuser);
        defuser->depth = static_cast<std::size_t>(delimited) + 1;
        if (closing) {
            --defuser->depth;
            defuser->inHeader = false;
            startReader(primary, &defuser->held, BODY_RAW, TYPE_MULTIPART, false, ESCAPES_NONE);
        } else {
            bool digest = defuser->multiparts[delimited].digest;
            startHeader(defuser, digest ? TYPE_MESSAGE : TYPE_TEXT);
        }
        updateBase64Kept(defuser);
        readBodies(defuser, line, length, at, false, endsLine, false);
        return;
    }
    // A line that ends a header section begins the body, or the header of an
    // encapsulated message, which it may end in turn.
    bool inBody = true;
    while (inBody && defuser->inHeader) {
        inBody = !readHeaderLine(defuser, line, length, at, endsLine);
    }
    if (inBody && defuser->afterEmptyHeader) {
        defuser->afterEmptyHeader = length > 0;
        breakPreambleFields(primary, line, length, at);
    }
    if (!defuser->inHeader && readsFieldsInBody(primary)) {
        readBodyField(defuser, line, length, at, endsLine);
    }
    readBodies(defuser, line, length, at, false, endsLine, inBody);
}

uint64_t pinnedFrom(const MessageDefuser* defuser) {
    uint64_t pinned = UINT64_MAX;
    if (defuser->fieldOpen && defuser->fieldKind != FIELD_OTHER &&
        defuser->fieldLength <= MIME_FIELD_SIZE) {
        pinned = defuser->fieldFrom;
    }
    for (std::size_t k = 0; k <= defuser->shadows; ++k) {
        pinned = std::min(pinned, readerPinnedFrom(&defuser->readers[k]));
    }
    return pinned;
}

// True when the line can change nothing: outside a header and an encoded
// text, read one way only, only a delimiter or a begin line needs reading.
bool passesUnread(const MessageDefuser* defuser, const char* line) {
    int reading = defuser->readers[0].reading;
    if (defuser->inHeader || defuser->shadows > 0 || defuser->afterEmptyHeader ||
        (reading != BODY_OPAQUE && reading != BODY_RAW)) {
        return false;
    }
    return !defuser->fieldOpen && !(line[0] == '-' && defuser->depth > 0) &&
           !(reading == BODY_RAW && (line[0] == 'b' || lowerAscii(line[0]) == CONTENT_PREFIX[0]));
}

// Nothing held may wait any longer: what was open is settled as far as it can be.
void giveUpHeld(MessageDefuser* defuser) {
    if (defuser->fieldOpen && defuser->fieldKind != FIELD_OTHER) {
        giveUpField(defuser);
    }
    for (std::size_t k = 0; k <= defuser->shadows; ++k) {
        giveUpReader(&defuser->readers[k]);
    }
}

// The length of a line's text: without its LF and a CR before it.
std::size_t textLength(const char* line, std::size_t length) {
    if (length > 0 && line[length - 1] == '\n') {
        --length;
        if (length > 0 && line[length - 1] == '\r') {
            --length;
        }
    }
    return length;
}

}  // namespace

bool startMessageDefuser(MessageDefuser* defuser) {
    if (!reserveFieldRoom()) {
        return false;
    }
    startHeldBytes(&defuser->held);
    defuser->tagWrites = nullptr;
    defuser->tagWriteNext = 0;
    defuser->depth = 0;
    defuser->lineFrom = 0;
    defuser->shadows = 0;
    startReader(&defuser->readers[0], &defuser->held, BODY_OPAQUE, TYPE_TEXT, false, ESCAPES_NONE);
    startHeader(defuser, TYPE_TEXT);
    return true;
}

std::size_t mimePassThrough(MessageDefuser* defuser, char* lines, std::size_t length,
                            std::size_t* taken) {
    HeldBytes* held = &defuser->held;
    char* next = lines;
    char* end = lines + length;
    while (next < end && held->used == 0) {
        if (!defuser->inHeader && defuser->readers[0].reading == BODY_OPAQUE &&
            defuser->shadows == 0) {
            // Only a delimiter needs reading: the lines before the first "-"
            // that begins one pass unread, in one search.
            char* dash = next;
            while (defuser->depth > 0 &&
                   (dash = static_cast<char*>(std::memchr(dash, '-', end - dash))) != nullptr &&
                   dash != next && dash[-1] != '\n') {
                ++dash;
            }
            char* stop = defuser->depth > 0 && dash != nullptr ? dash : end;
            skipHeld(held, static_cast<std::size_t>(stop - next));
            next = stop;
            if (next == end) {
                break;
            }
        }
        char* lineEnd = static_cast<char*>(std::memchr(next, '\n', end - next)) + 1;
        std::size_t lineLength = static_cast<std::size_t>(lineEnd - next);
        if (!passesUnread(defuser, next)) {
            uint64_t from = heldEnd(held);
            held->outside = next;
            held->outsideLength = lineLength;
            defuser->lineFrom = from;
            defuser->lineSource = next;
            defuser->lineSourceFrom = from;
            readLine(defuser, next, textLength(next, lineLength), from, false, true);
            held->outside = nullptr;
            held->outsideLength = 0;
            if (pinnedFrom(defuser) < from + lineLength) {
                // A later line may still change it: it waits with the held ones.
                holdLine(held, next, lineLength);
                *taken = static_cast<std::size_t>(lineEnd - lines);
                return static_cast<std::size_t>(next - lines);
            }
        }
        skipHeld(held, lineLength);
        next = lineEnd;
    }
    *taken = static_cast<std::size_t>(next - lines);
    return *taken;
}

bool mimeTakeLine(MessageDefuser* defuser, const char* bytes, std::size_t length, bool continues) {
    uint64_t from = heldEnd(&defuser->held);
    if (!holdLine(&defuser->held, bytes, length)) {
        giveUpHeld(defuser);
        return false;
    }
    if (!continues) {
        defuser->lineFrom = from;
    }
    defuser->lineSource = bytes;
    defuser->lineSourceFrom = from;
    const char* line = heldByte(&defuser->held, from);
    std::size_t text = textLength(line, length);
    bool endsLine = text < length;
    std::size_t stuffing = !continues && text > 0 && line[0] == '.' ? 1 : 0;
    readLine(defuser, line + stuffing, text - stuffing, from + stuffing, continues, endsLine);
    return true;
}

void mimeUndoTagWrites(MessageDefuser* defuser, const TagWrites* writes) {
    defuser->tagWrites = writes;
    defuser->tagWriteNext = 0;
}

std::size_t mimeReady(MessageDefuser* defuser, const char** bytes) {
    *bytes = defuser->held.bytes;
    return heldBefore(&defuser->held, pinnedFrom(defuser));
}

void mimeRelease(MessageDefuser* defuser, std::size_t count) {
    releaseHeld(&defuser->held, count);
}

void mimeFinish(MessageDefuser* defuser) {
    defuser->lineFrom = heldEnd(&defuser->held);
    endBody(defuser);
    endShadows(defuser, 0);
}
