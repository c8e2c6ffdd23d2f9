// One reading of a body's decoded text: the scanners that search it, fed a
// character, a base64 group or a run at a time by the reading of its lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mime/ascii_view.h"
#include "mime/base64.h"
#include "mime/char_ref.h"
#include "mime/decoded_fields.h"
#include "mime/held_bytes.h"
#include "mime/html_scanner.h"
#include "mime/uu_begin.h"

// What an entity's Content-Type makes of its body.
enum EntityType { TYPE_TEXT, TYPE_HTML, TYPE_MULTIPART, TYPE_MESSAGE, TYPE_OTHER };

// How a body's lines are read.
enum BodyReading {
    BODY_RAW,       // as it stands: begin lines
    BODY_PREAMBLE,  // a multipart's preamble: begin lines, and no ":" (see breakPreambleFields)
    BODY_VIEWED,    // as it stands, every byte: HTML, or text in a charset that hides ASCII
    BODY_QP,        // quoted-printable text
    BODY_BASE64,    // base64 text
};

// The longest byte order mark, UTF-8's.
const int ORDER_MARK_SIZE = 3;

// The text's start no longer needs each byte on its own.
const int MARK_READ = -1;

// One reading of a body: how its lines decode, and the scanners on its text.
struct BodyReader {
    int reading;       // a BodyReading
    int type;          // an EntityType
    bool hidesAscii;   // the text is read through view
    HeldBytes* held;   // where its defusing writes go
    AsciiView view;    // the text as ASCII, where its charset hides it
    HtmlScanner html;  // what loads or runs in an HTML body
    UuBeginScanner begin;
    DecodedFieldScanner fields;  // Content-* fields in decoded text
    Base64Reader base64;
    // A quoted-printable escape that the end of a piece of a long line cut off.
    int escapeCut;             // 0 none, 1 its "=", 2 its "=" and first hex digit
    uint64_t escapeFrom;       // stream offset of its "="
    unsigned char escapeHigh;  // its first hex digit
    // An HTML text's start, read for a byte order mark: how many of its
    // bytes have been seen, or MARK_READ once it is judged.
    int orderMarkSeen;
    unsigned char orderMark[ORDER_MARK_SIZE];
};

// True when the readers of whole lines (begin lines, Content-* fields) wait
// for a line end, and the text's start has been read for a byte order mark:
// until then only HTML needs the characters.
inline bool lineReadersIdle(const BodyReader* reader) {
    return uuBeginIdle(&reader->begin) && decodedFieldsIdle(&reader->fields) &&
           reader->orderMarkSeen == MARK_READ;
}

// Takes one of an HTML text's first bytes: an engine reads text that begins
// with a byte order mark in the charset the mark names, whatever the part's
// charset says, so from there it is read as that charset is (UTF-16 through
// the view, UTF-8 as it stands).
void readOrderMark(BodyReader* reader, unsigned char c);

// Searches a body's decoded text, as ASCII.
void scanViewed(BodyReader* reader, unsigned char c, const CharRef& ref);

// Takes a character of a line, other than its end, to the readers of whole
// lines alone: begin lines and Content-* fields.
void scanLineStart(BodyReader* reader, unsigned char c, const CharRef& ref);

// Feeds scanViewed from the ASCII view: context is the BodyReader.
void takeViewedChar(void* context, unsigned char c, const CharRef& ref);

// Takes a decoded character: through the ASCII view where the charset hides ASCII.
inline void scanDecoded(BodyReader* reader, unsigned char c, const CharRef& ref) {
    if (reader->orderMarkSeen != MARK_READ) {
        readOrderMark(reader, c);
    }
    if (reader->hidesAscii) {
        asciiViewTake(&reader->view, c, ref);
    } else {
        scanViewed(reader, c, ref);
    }
}

// Takes the count bytes a base64 group decodes to, each with the group's place.
void scanGroup(BodyReader* reader, const unsigned char* bytes, int count, CharRef group);

// Scans decoded text, character i written where runRef(place, i) says:
// the HTML scanner takes it in runs between line ends, while nothing else
// needs each character on its own.
void scanRun(BodyReader* reader, const char* text, std::size_t length, const RunPlace& place);
