/*
 * Runs each line of decoded text through a state machine that spots a uuencode begin line and
 * feeds its mode and name to a scanner for the extension set. uuBeginStart must come first, and
 * every LF ends the scan and starts the next line afresh.
 */
#include "mime/uu_begin.h"

#include "mime/characters.h"
#include "mime/extension_rule.h"

namespace {

const char BEGIN[] = "begin";
// sizeof counts the closing NUL, so this is 5.
const int BEGIN_LENGTH = sizeof BEGIN - 1;

// Unpackers take any blank of ASCII, CR included, where the format has a blank.
bool isGap(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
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
            // Any mismatch among the five letters rules the line out: "BEGIN" matches, "be gin"
            // does not.
            if (lowerAscii(static_cast<char>(c)) == BEGIN[scanner->matched]) {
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
            if (isGap(c)) {
                break;
            }
            scanner->state = BEGIN_MODE_MORE;
            // The first non-blank falls through, so it is judged and scanned as part of the mode.
            [[fallthrough]];
        case BEGIN_MODE_MORE:
            if (isGap(c)) {
                // A blank before any digit means no mode, so the scan ends and the line is
                // ignored.
                scanEnd(&scanner->names);
                scanner->state = BEGIN_OTHER;
                break;
            }
            if (isDigit(c)) {
                scanner->state = BEGIN_NAME;
            }
            scanTake(&scanner->names, held, c, ref);
            break;
        case BEGIN_NAME:
            // An unpacker drops a CR inside the name, which then joins around it.
            if (c != '\r') {
                scanTake(&scanner->names, held, c, ref);
            }
            break;
        default:
            break;
    }
}

void uuBeginGiveUp(UuBeginScanner* scanner, HeldBytes* held) {
    scanGiveUp(&scanner->names, held);
}
