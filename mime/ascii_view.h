// What decoded text reads as in ASCII, whatever charset it was written in:
// the NULs of UTF-16 and UTF-32 dropped, and the base64 runs of UTF-7
// ("+AC4-" is a full stop, "+ADw-" a "<") decoded. Read so, text shows every
// pattern it shows as bytes, and those its charset hides.
#pragma once

#include <cstdint>

#include "mime/char_ref.h"
#include "mime/held_bytes.h"
#include "mime/stage.h"

// The switches of a stateful 7-bit charset, which a client drops from the
// text: so "<scr", a switch, "ipt>" reads as "<script>". What an ISO 2022
// switch selects is read too: in a two-byte set or half-width katakana no
// byte is ASCII, and in JIS X 0201 Roman "\\" and "~" are not.
enum AsciiEscapes {
    ESCAPES_NONE,
    // ISO-2022-JP as the WHATWG decoder reads it: ESC "(B", "(J", "(I",
    // "$@", "$B" (and the other designations of ISO 2022) switch; an escape
    // sequence it does not know is an error character, and its bytes after
    // ESC are read again as text; a second sequence straight after one, and
    // SO and SI, are error characters.
    ESCAPES_ISO2022,
    ESCAPES_HZ,              // "~{", "~}" and "~" before a line end; "~~" is "~"
    ESCAPES_ISO2022_SHIFTS,  // ISO-2022-KR and -CN: as ISO-2022-JP, but SO shifts to a two-byte
                             // set, SI back
};

// What an ISO 2022 switch has selected.
enum Iso2022Set {
    ISO2022_ASCII,
    ISO2022_ROMAN,  // JIS X 0201 Roman: ASCII but for "\\" and "~"
    ISO2022_OTHER,  // a two-byte set or half-width katakana: no byte is ASCII
};

struct AsciiView {
    CharSink out;  // receives the characters the text reads as
    int escapes;   // an AsciiEscapes
    // An ISO 2022 escape sequence being read: its length so far, where its
    // ESC stands, and its bytes after ESC.
    int escapeLength;
    CharRef escapeRef;
    unsigned char escapeBytes[2];
    CharRef escapeByteRefs[2];
    int set;           // an Iso2022Set
    bool shifted;      // SO has shifted to a two-byte set
    bool afterEscape;  // an escape sequence ended, and no character since
    bool tildeSeen;    // a HZ "~" whose meaning the next character gives
    CharRef tildeRef;
    bool plusSeen;  // a "+" that may begin a UTF-7 run
    bool inRun;     // inside a UTF-7 run
    uint32_t bits;  // its bits not yet a whole 16-bit unit
    int bitCount;
    CharRef runRef;  // its "+": overwriting it undoes the whole run
    bool atStart;    // nothing but NULs and byte order marks yet
};

// Starts text whose characters go to out, with no escapes dropped.
void asciiViewStart(AsciiView* view, CharSink out);

// From now on, drops the escapes of a stateful charset (an AsciiEscapes).
inline void dropAsciiEscapes(AsciiView* view, int escapes) {
    view->escapes = escapes;
}

// Takes the next decoded byte. A character from a UTF-7 run is passed on with
// the ref of the run's "+", so that defusing it breaks the run.
void asciiViewTake(AsciiView* view, unsigned char c, const CharRef& ref);

// The text ends; a "+" still waiting passes as itself.
void asciiViewEnd(AsciiView* view);

// True when no UTF-7 run is open, so nothing later refers back.
inline bool asciiViewIdle(const AsciiView* view) {
    return !view->plusSeen && !view->inRun;
}

// The stream offset of the open run's "+", which a later character may
// still be defused at, or HELD_NONE.
inline uint64_t asciiViewHeldFrom(const AsciiView* view) {
    if (asciiViewIdle(view)) {
        return HELD_NONE;
    }
    uint64_t pinned = HELD_NONE;
    for (int i = 0; i < view->runRef.count; ++i) {
        if (view->runRef.at[i] < pinned) {
            pinned = view->runRef.at[i];
        }
    }
    return pinned;
}

// The open run can be held no longer: its "+" is defused, which undoes it.
void asciiViewGiveUp(AsciiView* view, HeldBytes* held);
