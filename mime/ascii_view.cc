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

}  // namespace

void startAsciiView(AsciiView* view, CharSink out) {
    view->out = out;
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
