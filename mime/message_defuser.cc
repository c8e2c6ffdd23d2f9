#include "mime/message_defuser.h"

#include <algorithm>
#include <cstring>

#include "filter/byte_block.h"
#include "mime/base64_lines.h"
#include "mime/body_stages.h"
#include "mime/characters.h"
#include "mime/charsets.h"
#include "mime/field_values.h"
#include "mime/header_fields.h"
#include "mime/header_lines.h"
#include "mime/quoted_printable.h"
#include "mime/stage.h"

namespace {

void startEntity(EntityHeader* entity, int defaultType) {
    entity->type = defaultType;
    entity->encoding = ENCODING_RAW;
    entity->digest = false;
    entity->hidesAscii = false;
    entity->escapes = ESCAPES_NONE;
    entity->multipartOpen = false;
    entity->boundaryCount = 0;
    entity->fieldsSeen = 0;
    entity->anyLine = false;
}

// Starts reading a body of type as the entity's header says.
void startBody(MessageDefuser* defuser, const EntityHeader& entity, int type) {
    BodyReader* reader = &defuser->reader;
    HeldBytes* held = &defuser->held;
    // A preamble, an attachment: only begin lines, which some parsers read anywhere.
    if (type == TYPE_MULTIPART || type == TYPE_OTHER) {
        bool preamble = type == TYPE_MULTIPART && entity.multipartOpen;
        readerStart(reader, held, preamble ? BODY_PREAMBLE : BODY_RAW, type, false, ESCAPES_NONE);
        return;
    }
    int reading = entity.encoding == ENCODING_QP           ? BODY_QP
                  : entity.encoding == ENCODING_BASE64     ? BODY_BASE64
                  : entity.hidesAscii || type == TYPE_HTML ? BODY_VIEWED
                                                           : BODY_RAW;
    readerStart(reader, held, reading, type, entity.hidesAscii, entity.escapes);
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

// Follows a multipart with its boundary.
void openMultipart(MessageDefuser* defuser) {
    EntityHeader* entity = &defuser->entity;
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
    if (entity->type == TYPE_MULTIPART) {
        openMultipart(defuser);
    }
    int type = entity->type;
    if (type == TYPE_MESSAGE) {
        startHeader(defuser, TYPE_TEXT);
        return;
    }
    startBody(defuser, *entity, type);
}

// The current body's text ends, or the header section being read does.
void endBody(MessageDefuser* defuser) {
    closeField(defuser);
    if (!defuser->inHeader) {
        readerEnd(&defuser->reader);
    }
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
    for (std::size_t k = defuser->depth; k-- > 0;) {
        if (isDelimiterLine(defuser->multiparts[k], line, length, closing)) {
            return static_cast<long>(k);
        }
    }
    for (std::size_t k = defuser->depth; k-- > 0;) {
        if (holdsAnyBoundary(defuser->multiparts[k], line, length)) {
            char* first = heldByte(&defuser->held, at + 2);
            *first = *first == '_' ? '-' : '_';
            return -1;
        }
    }
    return -1;
}

// A header line; false when the line is no header line and so begins the
// body. Bare CRs and NULs in it become "_", and break their field (parsers
// that end a line there read another field); a line that is no field, and
// no continuation with text, becomes an unknown field, so that every parser
// reads the header on past it; so does a line of blanks only, or of one
// byte, made a field without a name.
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
    // A line of blanks only, or of one byte, is read three ways: some
    // parsers end the header there, some read on in the field before it,
    // some skip it. Its first byte becomes ":", a field without a name, which
    // every parser reads on past and which ends the field before it. No
    // parser takes structure from it: only names count, searched for in its
    // whole value, as an unpacker finds them anywhere.
    if (blanks || (endsLine && length == 1)) {
        bytes[0] = ':';
        closeField(defuser);
        openField(defuser, line, length, at);
        defuser->fieldIsContent = true;
        return true;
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

// True when quoted-printable HTML text can be read several lines at once:
// no escape is cut off, and its start has been read for a byte order mark,
// which could make it a charset that hides ASCII.
bool readsQpHtmlLines(const BodyReader* reader) {
    return readsHtmlText(reader) && reader->reading == BODY_QP && reader->escapeCut == 0 &&
           reader->orderMarkSeen == MARK_READ;
}

// The body's reading takes the line, or piece; where it reads HTML text, the
// line filter's tag writes are put back first.
void readBody(MessageDefuser* defuser, const char* line, std::size_t length, uint64_t at,
              bool endsLine) {
    if (readsHtmlText(&defuser->reader)) {
        undoTagWrites(defuser, at, length);
    }
    readerTakeLine(&defuser->reader, line, length, at, endsLine);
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
    if (defuser->fieldOpen) {
        closeField(defuser);
    }
    // However its name goes on: an unpacker reads a name folded before its colon too.
    if (defuser->bodyHeader ||
        (lowerAscii(line[0]) == CONTENT_PREFIX[0] && isContentField(line, length))) {
        openBodyField(defuser, length, at);
        defuser->bodyHeader = true;
    }
}

// Reads a line, or a piece of a long one (see readerTakeLine), without its line end.
void readLine(MessageDefuser* defuser, const char* line, std::size_t length, uint64_t at,
              bool continues, bool endsLine) {
    BodyReader* reader = &defuser->reader;
    if (continues) {
        // Only the start of a line can be a delimiter or begin a field.
        if (defuser->fieldOpen) {
            continueField(defuser, length);
        }
        if (defuser->afterEmptyHeader) {
            breakPreambleFields(reader, line, length, at);
        }
        if (!defuser->inHeader) {
            readBody(defuser, line, length, at, endsLine);
        }
        return;
    }
    bool closing = false;
    long delimited = delimiterOf(defuser, line, length, at, &closing);
    if (delimited >= 0) {
        endBody(defuser);
        defuser->depth = static_cast<std::size_t>(delimited) + 1;
        if (closing) {
            --defuser->depth;
            defuser->inHeader = false;
            readerStart(reader, &defuser->held, BODY_RAW, TYPE_MULTIPART, false, ESCAPES_NONE);
        } else {
            bool digest = defuser->multiparts[delimited].digest;
            startHeader(defuser, digest ? TYPE_MESSAGE : TYPE_TEXT);
        }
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
        breakPreambleFields(reader, line, length, at);
    }
    if (!defuser->inHeader) {
        readBodyField(defuser, line, length, at, endsLine);
    }
    if (inBody) {
        readBody(defuser, line, length, at, endsLine);
    }
}

uint64_t pinnedFrom(const MessageDefuser* defuser) {
    if (defuser->gaveUp) {
        return HELD_NONE;
    }
    uint64_t pinned = HELD_NONE;
    if (defuser->fieldOpen && defuser->fieldKind != FIELD_OTHER &&
        defuser->fieldLength <= MIME_FIELD_SIZE) {
        pinned = defuser->fieldFrom;
    }
    return std::min(pinned, readerHeldFrom(&defuser->reader));
}

// True when the line can change nothing: outside a header and an encoded
// text, read one way only, only a delimiter or a begin line needs reading.
bool passesUnread(const MessageDefuser* defuser, const char* line) {
    int reading = defuser->reader.reading;
    if (defuser->inHeader || defuser->afterEmptyHeader || reading != BODY_RAW) {
        return false;
    }
    return !defuser->fieldOpen && !(line[0] == '-' && defuser->depth > 0) &&
           lowerAscii(line[0]) != 'b' && lowerAscii(line[0]) != CONTENT_PREFIX[0];
}

// Nothing held may wait any longer: what was open is settled as far as it can be.
void giveUpHeld(MessageDefuser* defuser) {
    if (defuser->fieldOpen && defuser->fieldKind != FIELD_OTHER) {
        giveUpField(defuser);
    }
    readerGiveUp(&defuser->reader);
}

// True when base64 body lines can be read several at once: no header, no
// field and nothing a preamble's reading breaks is open, so that a line of
// alphabet characters only is read as nothing but base64 text.
bool readsBase64Lines(const MessageDefuser* defuser) {
    return !defuser->inHeader && !defuser->afterEmptyHeader && !defuser->fieldOpen &&
           !defuser->bodyHeader && defuser->reader.reading == BODY_BASE64;
}

// Body lines read at once where they stand before the stages are asked what
// they hold: a few dozen lines, so that the asking is rare, and far fewer
// bytes than the held ones, so that the lines from the first one a stage
// still holds on always fit there.
const std::size_t BODY_BLOCK_SIZE = 4096;

// True when a body line that begins with none of "-", "." and "c" is read as
// body text only, as readLine reads it: no header, field or preamble's
// reading is open, and its text is decoded or viewed (raw text is passed
// unread where it can be).
bool readsBodyLines(const MessageDefuser* defuser) {
    int reading = defuser->reader.reading;
    return !defuser->inHeader && !defuser->afterEmptyHeader && !defuser->fieldOpen &&
           !defuser->bodyHeader &&
           (reading == BODY_VIEWED || reading == BODY_QP || reading == BODY_BASE64);
}

// True when a body line that begins with c may be no text only: a delimiter,
// a Content-* line, or a line with the server's stuffing.
bool mayBeMoreThanText(char c) {
    return c == '-' || c == '.' || lowerAscii(c) == CONTENT_PREFIX[0];
}

// The LF that ends the line at line, which one before end does: a chunk at
// a time, as most lines of body text are short and a search call costs
// more than their bytes.
inline char* lineEndIn(char* line, char* end) {
    char* at = line;
    for (; end - at >= static_cast<std::ptrdiff_t>(CHUNK_SIZE); at += CHUNK_SIZE) {
        uint64_t ends = chunkBits(at, '\n');
        if (ends != 0) {
            return at + lowestBit64(ends);
        }
    }
    return static_cast<char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
}

// Reads, where they stand, the body lines at the front of next to end that
// are text only (see readsBodyLines), a line at a time as readLine reads
// them, up to BODY_BLOCK_SIZE bytes or one longer line: returns the count
// of bytes read.
std::size_t takeBodyLines(MessageDefuser* defuser, char* next, char* end) {
    HeldBytes* held = &defuser->held;
    readInPlace(held, next, static_cast<std::size_t>(end - next));
    uint64_t from = heldEnd(held);
    // Quoted-printable HTML is read in runs of the lines that soft line breaks join.
    bool joinsLines = readsQpHtmlLines(&defuser->reader);
    QpLineRun run;
    qpLineRunStart(&run);
    std::size_t read = 0;
    while (next + read < end && !mayBeMoreThanText(next[read])) {
        char* line = next + read;
        char* lineEnd = lineEndIn(line, end) + 1;
        std::size_t lineLength = static_cast<std::size_t>(lineEnd - line);
        if (read > 0 && read + lineLength > BODY_BLOCK_SIZE) {
            break;
        }
        defuser->lineFrom = from + read;
        defuser->lineSource = line;
        defuser->lineSourceFrom = from + read;
        if (joinsLines) {
            undoTagWrites(defuser, from + read, lineLength);
            qpLineRunTake(&defuser->reader, &run, line, textLength(line, lineLength), from + read);
        } else {
            readBody(defuser, line, textLength(line, lineLength), from + read, true);
        }
        read += lineLength;
    }
    qpLineRunEnd(&defuser->reader, &run);
    endReadInPlace(held);
    return read;
}

// Reads, where they stand, the base64 lines alike at the front of next to
// end (see base64TakeLines): returns the count of bytes read.
std::size_t takeBase64Lines(MessageDefuser* defuser, char* next, char* end) {
    HeldBytes* held = &defuser->held;
    readInPlace(held, next, static_cast<std::size_t>(end - next));
    std::size_t alike = base64TakeLines(&defuser->reader, next, held->outsideLength, heldEnd(held));
    endReadInPlace(held);
    return alike;
}

// Of the length bytes of whole lines just read at lines, where nothing was
// held: the count at the front that no later line can change, up to the
// line that a stage may still write into.
std::size_t passableOf(const MessageDefuser* defuser, const char* lines, std::size_t length) {
    uint64_t pinned = pinnedFrom(defuser);
    uint64_t from = heldEnd(&defuser->held);
    if (pinned >= from + length) {
        return length;
    }
    std::size_t passable = 0;
    while (from + passable < pinned) {
        const char* lineEnd =
            static_cast<const char*>(std::memchr(lines + passable, '\n', length - passable));
        std::size_t next = static_cast<std::size_t>(lineEnd - lines) + 1;
        if (from + next > pinned) {
            break;
        }
        passable = next;
    }
    return passable;
}

}  // namespace

void startMessageDefuser(MessageDefuser* defuser) {
    startHeldBytes(&defuser->held);
    defuser->tagWrites = nullptr;
    defuser->tagWriteNext = 0;
    defuser->depth = 0;
    defuser->lineFrom = 0;
    defuser->gaveUp = false;
    readerStart(&defuser->reader, &defuser->held, BODY_RAW, TYPE_TEXT, false, ESCAPES_NONE);
    startHeader(defuser, TYPE_TEXT);
}

std::size_t mimeTagFreeLength(const MessageDefuser* defuser, const char* bytes, std::size_t length,
                              bool continues) {
    if (defuser->tagWrites == nullptr || defuser->inHeader || !readsHtmlText(&defuser->reader)) {
        return 0;
    }
    // Outside a multipart nothing ends the body.
    if (defuser->depth == 0) {
        return length;
    }
    // Within a line the reading never changes; only a delimiter ("-", or
    // "." before the server's stuffing is taken off) ends a body.
    std::size_t tagFree = 0;
    if (continues) {
        const char* lineEnd = static_cast<const char*>(std::memchr(bytes, '\n', length));
        tagFree = lineEnd != nullptr ? static_cast<std::size_t>(lineEnd - bytes) + 1 : length;
    }
    while (tagFree < length && bytes[tagFree] != '-' && bytes[tagFree] != '.') {
        const char* lineEnd =
            static_cast<const char*>(std::memchr(bytes + tagFree, '\n', length - tagFree));
        tagFree = lineEnd != nullptr ? static_cast<std::size_t>(lineEnd - bytes) + 1 : length;
    }
    return tagFree;
}

std::size_t mimePassThrough(MessageDefuser* defuser, char* lines, std::size_t length,
                            std::size_t* taken) {
    HeldBytes* held = &defuser->held;
    char* next = lines;
    char* end = lines + length;
    while (next < end && held->used == 0) {
        // Lines of body text are read several at once, and the stages asked
        // once after them.
        std::size_t read = readsBase64Lines(defuser) ? takeBase64Lines(defuser, next, end) : 0;
        if (read == 0 && readsBodyLines(defuser)) {
            read = takeBodyLines(defuser, next, end);
        }
        if (read > 0) {
            std::size_t passable = passableOf(defuser, next, read);
            if (passable < read) {
                skipHeld(held, passable);
                holdLine(held, next + passable, read - passable);
                *taken = static_cast<std::size_t>(next + read - lines);
                return static_cast<std::size_t>(next + passable - lines);
            }
            skipHeld(held, read);
            next += read;
            continue;
        }
        char* lineEnd = static_cast<char*>(std::memchr(next, '\n', end - next)) + 1;
        std::size_t lineLength = static_cast<std::size_t>(lineEnd - next);
        if (!passesUnread(defuser, next)) {
            uint64_t from = heldEnd(held);
            readInPlace(held, next, lineLength);
            defuser->lineFrom = from;
            defuser->lineSource = next;
            defuser->lineSourceFrom = from;
            readLine(defuser, next, textLength(next, lineLength), from, false, true);
            endReadInPlace(held);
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
        defuser->gaveUp = true;
        return false;
    }
    defuser->gaveUp = false;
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
    defuser->gaveUp = defuser->gaveUp && defuser->held.used > 0;
}

void mimeFinish(MessageDefuser* defuser) {
    defuser->lineFrom = heldEnd(&defuser->held);
    endBody(defuser);
}
