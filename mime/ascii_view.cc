#include "mime/ascii_view.h"

#include "mime/base64.h"

namespace {

// Characters outside ASCII only need to break a pattern, whatever they are.
const unsigned char NOT_ASCII = 0x80;

void pass(AsciiView* view, unsigned char c, const CharRef& ref) {
    if (c != '\0') {
        view->out.take(view->out.context, c, ref);
    }
}

const unsigned char ESCAPE = 0x1b;
const unsigned char SHIFT_OUT = 0x0e;
const unsigned char SHIFT_IN = 0x0f;

// An escape sequence ends: it selects set, or keeps the one selected where
// set is -1 (a designation that is not invoked yet).
void endEscape(AsciiView* view, int set) {
    view->escapeLength = 0;
    if (set >= 0) {
        view->set = set;
    }
    // A second sequence straight after one is an error character.
    if (view->afterEscape) {
        pass(view, NOT_ASCII, view->escapeRef);
    }
    view->afterEscape = true;
}

// c after an ESC and escapeLength - 1 bytes: true while the sequence goes
// on or once it has switched; false when c ends no sequence the decoder
// knows, and the sequence is then to be read as an error and text.
bool escapeGoesOn(AsciiView* view, unsigned char c, const CharRef& ref) {
    int n = view->escapeLength;
    unsigned char first = view->escapeBytes[0];
    if (n == 1 && (c == '(' || c == '$')) {
        view->escapeBytes[0] = c;
        view->escapeByteRefs[0] = ref;
        view->escapeLength = 2;
        return true;
    }
    if (n == 2 && first == '(' && (c == 'B' || c == 'J' || c == 'I')) {
        endEscape(view, c == 'B' ? ISO2022_ASCII : c == 'J' ? ISO2022_ROMAN : ISO2022_OTHER);
        return true;
    }
    if (n == 2 && first == '$' && (c == '@' || c == 'B' || c == 'A')) {
        endEscape(view, ISO2022_OTHER);
        return true;
    }
    if (n == 2 && first == '$' && (c == '(' || c == ')' || c == '*' || c == '+')) {
        view->escapeBytes[1] = c;
        view->escapeByteRefs[1] = ref;
        view->escapeLength = 3;
        return true;
    }
    if (n == 3 && c >= 0x40 && c <= 0x7e) {
        endEscape(view, view->escapeBytes[1] == '(' ? ISO2022_OTHER : -1);
        return true;
    }
    return false;
}

// Reads c as ISO 2022 text: true when it is taken here (a switch, part of
// one, or an escape sequence given up and read again); else *c is what it
// reads as.
bool readsIso2022(AsciiView* view, unsigned char* c, const CharRef& ref) {
    if (view->escapeLength > 0) {
        if (escapeGoesOn(view, *c, ref)) {
            return true;
        }
        // An error character, then the bytes after ESC and c read again.
        int length = view->escapeLength;
        unsigned char bytes[2] = {view->escapeBytes[0], view->escapeBytes[1]};
        CharRef refs[2] = {view->escapeByteRefs[0], view->escapeByteRefs[1]};
        view->escapeLength = 0;
        view->afterEscape = false;
        pass(view, NOT_ASCII, view->escapeRef);
        for (int k = 0; k + 1 < length; ++k) {
            asciiViewTake(view, bytes[k], refs[k]);
        }
        asciiViewTake(view, *c, ref);
        return true;
    }
    if (*c == ESCAPE) {
        view->escapeLength = 1;
        view->escapeRef = ref;
        return true;
    }
    if (view->escapes == ESCAPES_ISO2022_SHIFTS && (*c == SHIFT_OUT || *c == SHIFT_IN)) {
        view->shifted = *c == SHIFT_OUT;
        return true;
    }
    view->afterEscape = false;
    if (*c == SHIFT_OUT || *c == SHIFT_IN || view->shifted || view->set == ISO2022_OTHER ||
        (view->set == ISO2022_ROMAN && (*c == '\\' || *c == '~'))) {
        *c = NOT_ASCII;
    }
    return false;
}

// True when c is a switch of HZ (or part of one) and so no character of
// the text.
bool dropsEscape(AsciiView* view, unsigned char c, const CharRef& ref) {
    if (view->escapes == ESCAPES_HZ) {
        if (view->tildeSeen) {
            view->tildeSeen = false;
            if (c == '{' || c == '}' || c == '\n') {
                return true;
            }
            if (c == '~') {
                view->out.take(view->out.context, c, view->tildeRef);
                return true;
            }
            view->out.take(view->out.context, '~', view->tildeRef);
        }
        if (c == '~') {
            view->tildeSeen = true;
            view->tildeRef = ref;
            return true;
        }
    }
    return false;
}

}  // namespace

void asciiViewStart(AsciiView* view, CharSink out) {
    view->out = out;
    view->escapes = ESCAPES_NONE;
    view->escapeLength = 0;
    view->set = ISO2022_ASCII;
    view->shifted = false;
    view->afterEscape = false;
    view->tildeSeen = false;
    view->plusSeen = false;
    view->inRun = false;
    view->atStart = true;
}

void asciiViewTake(AsciiView* view, unsigned char c, const CharRef& ref) {
    // A client drops the byte order mark of UTF-16 and UTF-32, so what
    // follows it begins the text.
    if (view->atStart && (c == 0xfe || c == 0xff || c == '\0')) {
        return;
    }
    view->atStart = false;
    if ((view->escapes == ESCAPES_ISO2022 || view->escapes == ESCAPES_ISO2022_SHIFTS) &&
        readsIso2022(view, &c, ref)) {
        return;
    }
    if (view->escapes == ESCAPES_HZ && dropsEscape(view, c, ref)) {
        return;
    }
    int value = base64Value(c);
    if (view->plusSeen) {
        view->plusSeen = false;
        if (value >= 0) {
            view->inRun = true;
            view->bits = 0;
            view->bitCount = 0;
        } else {
            // "+-" is a "+"; a "+" before anything else stands for itself.
            pass(view, '+', view->runRef);
            if (c == '-') {
                return;
            }
        }
    }
    if (view->inRun) {
        if (value >= 0) {
            view->bits = (view->bits << 6 | static_cast<uint32_t>(value)) & 0x3fffff;
            view->bitCount += 6;
            if (view->bitCount >= 16) {
                view->bitCount -= 16;
                uint32_t unit = view->bits >> view->bitCount & 0xffff;
                pass(view, unit < 0x80 ? static_cast<unsigned char>(unit) : NOT_ASCII,
                     view->runRef);
            }
            return;
        }
        // Anything outside the alphabet ends the run; a "-" is absorbed.
        view->inRun = false;
        if (c == '-') {
            return;
        }
    }
    if (c == '+') {
        view->plusSeen = true;
        view->runRef = ref;
        return;
    }
    pass(view, c, ref);
}

void asciiViewEnd(AsciiView* view) {
    // An escape sequence cut off is an error character, and its bytes after ESC text.
    if (view->escapeLength > 0) {
        pass(view, NOT_ASCII, view->escapeRef);
        for (int k = 0; k + 1 < view->escapeLength; ++k) {
            pass(view, view->escapeBytes[k], view->escapeByteRefs[k]);
        }
        view->escapeLength = 0;
    }
    if (view->tildeSeen) {
        view->tildeSeen = false;
        pass(view, '~', view->tildeRef);
    }
    if (view->plusSeen) {
        pass(view, '+', view->runRef);
    }
    view->plusSeen = false;
    view->inRun = false;
}

void asciiViewGiveUp(AsciiView* view, HeldBytes* held) {
    if (!asciiViewIdle(view)) {
        defuseChar(held, view->runRef);
    }
    view->plusSeen = false;
    view->inRun = false;
}
