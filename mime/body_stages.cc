#include "mime/body_stages.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "mime/base64.h"
#include "mime/base64_lines.h"
#include "mime/charsets.h"
#include "mime/quoted_printable.h"
#include "mime/stage.h"

namespace {

// One stage of a body reading, as the reading asks it (see stage.h).
struct ReaderStage {
    void (*start)(BodyReader* reader, int escapes);  // escapes: the charset's CharsetReading
    uint64_t (*heldFrom)(const BodyReader* reader);
    void (*giveUp)(BodyReader* reader);
    void (*end)(BodyReader* reader);
};

// A base64 group left over at the text's end decodes as clients decode it.
void endBase64(BodyReader* reader) {
    unsigned char bytes[3];
    CharRef group;
    int count = base64End(&reader->base64, bytes, &group);
    scanGroup(reader, bytes, count, group);
}

// Every stage of a body reading, from the decoding of its lines to the
// scanners of its decoded text: each may write into held bytes, so each is
// started with the reading, asked before they go, given up when they can
// wait no longer, and ended with the text. A stage added to BodyReader is
// added here.
constexpr ReaderStage READER_STAGES[] = {
    {[](BodyReader* r, int) { base64Start(&r->base64); },
     [](const BodyReader* r) { return base64HeldFrom(&r->base64); },
     [](BodyReader* r) { base64GiveUp(&r->base64, r->held); }, endBase64},
    {[](BodyReader* r, int) { qpStart(r); }, qpHeldFrom, qpGiveUp, qpEnd},
    {[](BodyReader* r, int escapes) {
         asciiViewStart(&r->view, CharSink{takeViewedChar, r});
         dropAsciiEscapes(&r->view, asciiEscapesOf(escapes));
     },
     [](const BodyReader* r) { return asciiViewHeldFrom(&r->view); },
     [](BodyReader* r) { asciiViewGiveUp(&r->view, r->held); },
     [](BodyReader* r) { asciiViewEnd(&r->view); }},
    {[](BodyReader* r, int escapes) {
         htmlStart(&r->html);
         pairHtmlBytes(&r->html, pairRulesOf(escapes));
     },
     [](const BodyReader* r) { return htmlHeldFrom(&r->html); },
     [](BodyReader* r) { htmlGiveUp(&r->html, r->held); },
     [](BodyReader* r) { htmlEnd(&r->html, r->held); }},
    {[](BodyReader* r, int) { uuBeginStart(&r->begin); },
     [](const BodyReader* r) { return uuBeginHeldFrom(&r->begin); },
     [](BodyReader* r) { uuBeginGiveUp(&r->begin, r->held); },
     [](BodyReader* r) { uuBeginStart(&r->begin); }},
    {[](BodyReader* r, int) { decodedFieldsStart(&r->fields); },
     [](const BodyReader* r) { return decodedFieldsHeldFrom(&r->fields); },
     [](BodyReader* r) { decodedFieldsGiveUp(&r->fields, r->held); },
     [](BodyReader* r) { decodedFieldsStart(&r->fields); }},
};

const std::size_t READER_STAGE_COUNT = sizeof READER_STAGES / sizeof READER_STAGES[0];

// Every stage asked as readerHeldFrom says, each by a call the compiler sees
// (the list is constant): it is asked after every line.
template <std::size_t... Stage>
uint64_t heldFromEach(const BodyReader* reader, std::index_sequence<Stage...>) {
    uint64_t held = HELD_NONE;
    ((held = std::min(held, READER_STAGES[Stage].heldFrom(reader))), ...);
    return held;
}

}  // namespace

void readerStart(BodyReader* reader, HeldBytes* held, int reading, int type, bool hidesAscii,
                 int escapes) {
    reader->reading = reading;
    reader->type = type;
    reader->hidesAscii = hidesAscii;
    reader->orderMarkSeen = type == TYPE_HTML ? 0 : MARK_READ;
    reader->held = held;
    for (const ReaderStage& stage : READER_STAGES) {
        stage.start(reader, escapes);
    }
}

uint64_t readerHeldFrom(const BodyReader* reader) {
    return heldFromEach(reader, std::make_index_sequence<READER_STAGE_COUNT>());
}

void readerGiveUp(BodyReader* reader) {
    for (const ReaderStage& stage : READER_STAGES) {
        stage.giveUp(reader);
    }
}

void readerEnd(BodyReader* reader) {
    for (const ReaderStage& stage : READER_STAGES) {
        stage.end(reader);
    }
}

void breakPreambleFields(BodyReader* reader, const char* line, std::size_t length, uint64_t at) {
    for (const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
         colon != nullptr; colon = static_cast<const char*>(
                               std::memchr(colon + 1, ':', length - (colon + 1 - line)))) {
        *heldByte(reader->held, at + static_cast<uint64_t>(colon - line)) = '_';
    }
}

void readerTakeLine(BodyReader* reader, const char* line, std::size_t length, uint64_t at,
                    bool endsLine) {
    switch (reader->reading) {
        case BODY_PREAMBLE:
            breakPreambleFields(reader, line, length, at);
            [[fallthrough]];
        case BODY_RAW:
            // A begin line is judged on the line's first characters.
            for (std::size_t i = 0; i < length && !uuBeginIdle(&reader->begin); ++i) {
                uuBeginTake(&reader->begin, reader->held, static_cast<unsigned char>(line[i]),
                            literalRef(at + i));
            }
            if (endsLine) {
                uuBeginTake(&reader->begin, reader->held, '\n', literalRef(at + length));
            }
            break;
        case BODY_VIEWED:
            scanRun(reader, line, length, RunPlace{at, SOURCE_LITERAL, nullptr, 0});
            if (endsLine) {
                scanDecoded(reader, '\n', literalRef(at + length));
            }
            break;
        case BODY_QP:
            qpTakeLine(reader, line, length, at, endsLine);
            break;
        case BODY_BASE64:
            base64TakeLine(reader, line, length, at);
            break;
        default:
            break;
    }
}
