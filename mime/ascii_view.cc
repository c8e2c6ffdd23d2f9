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

// True when c is a switch of the stateful charset (or part of one) and so
// no character of the text.
bool dropsEscape(AsciiView* view, unsigned char c, const CharRef& ref) {
    if (view->escapes == ESCAPES_ISO2022) {
        if (view->inEscape) {
            // Intermediate bytes go on; a final byte ends it; anything else is text.
            view->inEscape = c >= 0x20 && c <= 0x2f;
            if (view->inEscape || (c >= 0x30 && c <= 0x7e)) {
                return true;
            }
        }
        view->inEscape = c == ESCAPE;
        return c == ESCAPE || c == SHIFT_OUT || c == SHIFT_IN;
    }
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

void startAsciiView(AsciiView* view, CharSink out) {
    view->out = out;
    view->escapes = ESCAPES_NONE;
    view->inEscape = false;
    view->tildeSeen = false;
    view->plusSeen = false;
    view->inRun = false;
    view->atStart = true;
}

void asciiViewChar(AsciiView* view, unsigned char c, const CharRef& ref) {
    // A client drops the byte order mark of UTF-16 and UTF-32, so what
    // follows it begins the text.
    if (view->atStart && (c == 0xfe || c == 0xff || c == '\0')) {
        return;
    }
    view->atStart = false;
    if (view->escapes != ESCAPES_NONE && dropsEscape(view, c, ref)) {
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

void endAsciiView(AsciiView* view) {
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

uint64_t asciiViewPinnedFrom(const AsciiView* view) {
    if (asciiViewIdle(view)) {
        return UINT64_MAX;
    }
    uint64_t pinned = UINT64_MAX;
    for (int i = 0; i < view->runRef.count; ++i) {
        if (view->runRef.at[i] < pinned) {
            pinned = view->runRef.at[i];
        }
    }
    return pinned;
}

void asciiViewGiveUp(AsciiView* view, HeldBytes* held) {
    if (!asciiViewIdle(view)) {
        defuseChar(held, view->runRef);
    }
    view->plusSeen = false;
    view->inRun = false;
}
