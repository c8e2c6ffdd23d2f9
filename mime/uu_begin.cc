#include "mime/uu_begin.h"

#include "mime/extension_rule.h"

namespace {

const char BEGIN[] = "begin";
const int BEGIN_LENGTH = sizeof BEGIN - 1;

// Clients take a tab where the format has a blank.
bool isGap(unsigned char c) {
    return c == ' ' || c == '\t';
}

bool isOctal(unsigned char c) {
    return c >= '0' && c <= '7';
}

}  // namespace

void uuBeginStart(UuBeginScanner* scanner) {
    scanner->state = BEGIN_WORD;
    scanner->matched = 0;
    scanStart(&scanner->names, &EXTENSION_SET);
}

void uuBeginTake(UuBeginScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref) {
    if (c == '\n') {
        scanEnd(&scanner->names);
        scanner->state = BEGIN_WORD;
        scanner->matched = 0;
        return;
    }
    switch (scanner->state) {
        case BEGIN_WORD:
            if (c == static_cast<unsigned char>(BEGIN[scanner->matched])) {
                if (++scanner->matched == BEGIN_LENGTH) {
                    scanner->state = BEGIN_GAP;
                }
            } else {
                scanner->state = BEGIN_OTHER;
            }
            break;
        case BEGIN_GAP:
            scanner->state = isGap(c) ? BEGIN_MODE : BEGIN_OTHER;
            break;
        case BEGIN_MODE:
            if (!isGap(c)) {
                scanner->state = isOctal(c) ? BEGIN_MODE_MORE : BEGIN_OTHER;
            }
            break;
        case BEGIN_MODE_MORE:
            if (isGap(c)) {
                scanner->state = BEGIN_NAME;
            } else if (!isOctal(c)) {
                scanner->state = BEGIN_OTHER;
            }
            break;
        case BEGIN_NAME:
            scanTake(&scanner->names, held, c, ref);
            break;
        default:
            break;
    }
}

uint64_t uuBeginHeldFrom(const UuBeginScanner* scanner) {
    return scanHeldFrom(&scanner->names);
}

void uuBeginGiveUp(UuBeginScanner* scanner, HeldBytes* held) {
    scanGiveUp(&scanner->names, held);
}
