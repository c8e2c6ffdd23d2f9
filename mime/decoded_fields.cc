#include "mime/decoded_fields.h"

#include <algorithm>

#include "mime/characters.h"
#include "mime/extension_rule.h"
#include "mime/header_fields.h"

namespace {

const int CONTENT_PREFIX_LENGTH = sizeof CONTENT_PREFIX - 1;

// A header line that begins with one of them continues the field above.
bool isFold(unsigned char c) {
    return c == ' ' || c == '\t';
}

// True when c, letter case aside, is the prefix's character at matched.
bool continuesPrefix(unsigned char c, int matched) {
    return lowerAscii(static_cast<char>(c)) == CONTENT_PREFIX[matched];
}

// A character of a field: a "*" is broken, and so is the "=" before a "?";
// then names are searched.
void takeFieldChar(DecodedFieldScanner* scanner, HeldBytes* held, unsigned char c,
                   const CharRef& ref) {
    if (c == '*') {
        defuseChar(held, ref);
        c = '_';
    } else if (c == '?' && scanner->afterEquals) {
        defuseChar(held, scanner->equals);
    }
    scanner->afterEquals = c == '=';
    scanner->equals = ref;
    scanTake(&scanner->names, held, c, ref);
}

}  // namespace

void decodedFieldsStart(DecodedFieldScanner* scanner) {
    scanner->state = DECODED_LINE_START;
    scanner->matched = 0;
    scanner->afterEquals = false;
    scanStart(&scanner->names, &EXTENSION_SET);
}

void decodedFieldsTake(DecodedFieldScanner* scanner, HeldBytes* held, unsigned char c,
                       const CharRef& ref) {
    if (c == '\n') {
        scanner->afterEquals = false;
        // An empty line ends the field, as it ends a header: a name begun
        // there ends with it, or what follows would stay held.
        if (scanner->state == DECODED_FIELD) {
            scanner->state = DECODED_FOLD;
        } else {
            scanner->state = DECODED_LINE_START;
            scanner->matched = 0;
            scanEnd(&scanner->names);
        }
        return;
    }
    switch (scanner->state) {
        case DECODED_LINE_START:
            if (continuesPrefix(c, scanner->matched)) {
                if (++scanner->matched == CONTENT_PREFIX_LENGTH) {
                    scanEnd(&scanner->names);
                    scanner->state = DECODED_FIELD;
                }
            } else {
                scanner->state = DECODED_OTHER;
            }
            break;
        case DECODED_FOLD:
            if (isFold(c)) {
                scanner->state = DECODED_FIELD;
                takeFieldChar(scanner, held, c, ref);
            } else if (c == '\r') {
                // The CR of an empty line, which ends the header, or one before a field.
            } else {
                // Any other line in the header is a field of it.
                scanEnd(&scanner->names);
                scanner->state = DECODED_FIELD;
                takeFieldChar(scanner, held, c, ref);
            }
            break;
        case DECODED_FIELD:
            takeFieldChar(scanner, held, c, ref);
            break;
        default:
            break;
    }
}

void decodedFieldsGiveUp(DecodedFieldScanner* scanner, HeldBytes* held) {
    scanGiveUp(&scanner->names, held);
    if (scanner->afterEquals) {
        defuseChar(held, scanner->equals);
        scanner->afterEquals = false;
    }
}
