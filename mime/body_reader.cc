#include "mime/body_reader.h"

#include "mime/characters.h"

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
    for (std::size_t i = 0; i < length;) {
        if (reader->hidesAscii || !lineReadersIdle(reader)) {
            scanDecoded(reader, static_cast<unsigned char>(text[i]), runRef(place, i));
            ++i;
            continue;
        }
        std::size_t end = findFrom(text, length, i, '\n');
        if (reader->type == TYPE_HTML) {
            htmlTakeRun(&reader->html, reader->held, text, i, end, place);
        }
        if (end < length) {
            scanViewed(reader, '\n', runRef(place, end));
        }
        i = end + 1;
    }
}
