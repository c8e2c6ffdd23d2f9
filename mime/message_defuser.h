// Defusing that sees through MIME: follows the structure of one message as
// its lines pass (header sections, multipart boundaries, encapsulated
// messages, transfer encodings), read one strict way, and breaks in place
// what that reading does not read exactly but some mail parser might, so
// that every parser reads it as the relay does or not at all; it defuses
// what the line filter cannot see in raw lines: tags in quoted-printable and
// base64 HTML, and executable names in every form a mail client decodes. It
// only overwrites bytes, so a message keeps its size and lines; it holds a
// line back only while a later line may still change it, and its memory is
// fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/filter.h"
#include "mime/body_reader.h"
#include "mime/boundaries.h"
#include "mime/field_room.h"
#include "mime/held_bytes.h"
#include "mime/mime_limits.h"
#include "mime/pattern_scanner.h"

// What the header section read so far says of its entity.
struct EntityHeader {
    int type;             // the EntityType its Content-Type gives, else its default
    int encoding;         // the TransferEncoding its Content-Transfer-Encoding gives
    bool digest;          // multipart/digest: its parts default to messages
    bool hidesAscii;      // its charset (UTF-7, UTF-16, UTF-32...) writes ASCII otherwise
    int escapes;          // how its charset's bytes make characters (see CharsetReading)
    bool multipartOpen;   // its multipart is followed: the body is its preamble
    unsigned fieldsSeen;  // one bit per structure field kind read: a second one is broken
    bool anyLine;         // a line was read in it: else an empty line ends it at once
    char boundaries[MIME_BOUNDARIES][LINE_BUFFER_SIZE];
    std::size_t boundaryLengths[MIME_BOUNDARIES];
    std::size_t boundaryCount;
};

struct MessageDefuser {
    HeldBytes held;
    bool inHeader;  // reading a header section, else a body
    EntityHeader entity;
    OpenMultipart multiparts[MIME_NESTING];
    std::size_t depth;
    bool fieldOpen;      // a header field has begun and may still continue
    int fieldKind;       // which field it is, when it matters
    uint64_t fieldFrom;  // stream offset of its first character
    std::size_t fieldLength;
    bool fieldIsContent;  // a Content-* field: its whole value gets the extension rule
    uint64_t lineFrom;    // stream offset of the current line as relayed
    // The body of an empty header, up to its first empty line, which one
    // parser reads as the header: its colons are broken.
    bool afterEmptyHeader;
    // A Content-* line in a body began what some parser reads as a header,
    // up to its next empty line.
    bool bodyHeader;
    PatternScanner names;  // extensions in a header field's names
    BodyReader reader;     // reads the body the structure gives
    // The line filter's tag writes in the bytes given, put back in HTML
    // text, whose tags the HTML scanner defuses its own way.
    const TagWrites* tagWrites;  // null: none are put back
    std::size_t tagWriteNext;    // the write the last search ended at
    const char* lineSource;      // where the bytes being read were given
    uint64_t lineSourceFrom;     // the stream offset of lineSource[0]
    FieldRoom fieldRoom;         // where a header field is read
    // The held bytes ran out and what held them was given up: all of them
    // are ready, whatever a stage still says, so that the next line always
    // finds room and the relay never waits on its own reading.
    bool gaveUp;
};

// Starts reading a message from its first header line.
void startMessageDefuser(MessageDefuser* defuser);

// From now on, writes holds the line filter's tag writes in the bytes given
// next: in HTML text they are taken back, and the tags defused inside their
// names instead.
void mimeUndoTagWrites(MessageDefuser* defuser, const TagWrites* writes);

// The count of bytes at the front of the next bytes to be given (the rest
// of a line when continues, then whole lines), whose tag writes by the line
// filter the reading would take back: the lines read as HTML text from here
// up to the first that may be a delimiter (inside a multipart, one that
// begins with "-" or "."), or none. The line filter need not search them
// for tags.
std::size_t mimeTagFreeLength(const MessageDefuser* defuser, const char* bytes, std::size_t length,
                              bool continues);

// Reads, where they stand, whole lines (each ending in LF) that the line
// filter has passed and that begin with no ".", for as long as it holds none:
// returns the count of bytes at the front that can be passed on now, as they
// stand (defused in place), and sets *taken to that count plus the lines, if
// any, that it then had to hold (base64 lines alike are read several at once).
std::size_t mimePassThrough(MessageDefuser* defuser, char* lines, std::size_t length,
                            std::size_t* taken);

// Takes the next line, or piece of a long line, as it goes to the client
// (length bytes with its own line end, if any; a leading "." is the
// server's stuffing unless it continues a line) and defuses what it can.
// False when it does not fit beside the held bytes: all of them are then
// ready, and the line is to be given again once they have been passed on.
bool mimeTakeLine(MessageDefuser* defuser, const char* bytes, std::size_t length, bool continues);

// The held bytes that no later line can change: their count,
// with *bytes pointing at them until the next call.
std::size_t mimeReady(MessageDefuser* defuser, const char** bytes);

// Drops count ready bytes once they have been passed on.
void mimeRelease(MessageDefuser* defuser, std::size_t count);

// The message has ended (or its server has gone): whatever a line still held
// open is settled and everything held is ready.
void mimeFinish(MessageDefuser* defuser);
