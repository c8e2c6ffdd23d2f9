#include "mime/body_reader.h"

#include <cstring>

#include "mime/characters.h"

namespace {

// A byte order mark, which names the charset an engine reads the text in.
struct OrderMark {
    unsigned char bytes[ORDER_MARK_SIZE];
    int length;
    bool utf16;
};

const OrderMark ORDER_MARKS[] = {
    {{0xef, 0xbb, 0xbf}, 3, false},
    {{0xfe, 0xff, 0}, 2, true},
    {{0xff, 0xfe, 0}, 2, true},
};

// The first line end in a run's text from i on, or length. A literal run is
// a piece of one line, whose own line end is not in it: there only an escape
// can write one, and a run without escapes holds none.
std::size_t runLineEnd(const char* text, std::size_t length, std::size_t i, const RunPlace& place) {
    if (place.source == SOURCE_LITERAL && place.escapeCount == 0) {
        return length;
    }
    return findFrom(text, length, i, '\n');
}

}  // namespace

void scanViewed(BodyReader* reader, unsigned char c, const CharRef& ref) {
    if (reader->type == TYPE_HTML) {
        htmlTake(&reader->html, reader->held, c, ref);
    }
    if (c == '\n' || !uuBeginIdle(&reader->begin)) {
        uuBeginTake(&reader->begin, reader->held, c, ref);
    }
    if (c == '\n' || !decodedFieldsIdle(&reader->fields)) {
        decodedFieldsTake(&reader->fields, reader->held, c, ref);
    }
}

void scanLineStart(BodyReader* reader, unsigned char c, const CharRef& ref) {
    if (!uuBeginIdle(&reader->begin)) {
        uuBeginTake(&reader->begin, reader->held, c, ref);
    }
    if (!decodedFieldsIdle(&reader->fields)) {
        decodedFieldsTake(&reader->fields, reader->held, c, ref);
    }
}

void readOrderMark(BodyReader* reader, unsigned char c) {
    int seen = reader->orderMarkSeen;
    for (const OrderMark& mark : ORDER_MARKS) {
        if (std::memcmp(mark.bytes, reader->orderMark, static_cast<std::size_t>(seen)) != 0 ||
            mark.bytes[seen] != c) {
            continue;
        }
        if (seen + 1 < mark.length) {
            reader->orderMark[seen] = c;
            reader->orderMarkSeen = seen + 1;
            return;
        }
        // The view drops a UTF-16 mark; no charset's escapes or pairs apply.
        reader->hidesAscii = mark.utf16;
        dropAsciiEscapes(&reader->view, ESCAPES_NONE);
        pairHtmlBytes(&reader->html, PAIRS_NONE);
        break;
    }
    reader->orderMarkSeen = MARK_READ;
}

void takeViewedChar(void* context, unsigned char c, const CharRef& ref) {
    scanViewed(static_cast<BodyReader*>(context), c, ref);
}

void scanGroup(BodyReader* reader, const unsigned char* bytes, int count, CharRef group) {
    for (int k = 0; k < count; ++k) {
        group.byteIndex = static_cast<uint8_t>(k);
        scanDecoded(reader, bytes[k], group);
    }
}

void scanRun(BodyReader* reader, const char* text, std::size_t length, const RunPlace& place) {
    // Until the text's start is judged, and where the charset hides ASCII,
    // each character is taken on its own.
    std::size_t i = 0;
    for (; i < length && (reader->hidesAscii || reader->orderMarkSeen != MARK_READ); ++i) {
        scanDecoded(reader, static_cast<unsigned char>(text[i]), runRef(place, i));
    }
    while (i < length) {
        std::size_t end = runLineEnd(text, length, i, place);
        // The readers of whole lines take a line's first characters on their
        // own, until they know it is none of theirs; HTML takes it at once.
        for (std::size_t k = i; k < end && !lineReadersIdle(reader); ++k) {
            scanLineStart(reader, static_cast<unsigned char>(text[k]), runRef(place, k));
        }
        if (reader->type == TYPE_HTML) {
            htmlTakeRun(&reader->html, reader->held, text, i, end, place);
        }
        if (end < length) {
            scanViewed(reader, '\n', runRef(place, end));
        }
        i = end + 1;
    }
}
