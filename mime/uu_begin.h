// The file name on a uuencode "begin" line inside decoded text, which some
// mail clients offer as an attachment: "begin 644 setup.exe". Unpackers take
// more than the format writes: "begin" in any letter case, any blank of
// ASCII for a blank, a mode that is any run holding a digit ("9", "6a4"),
// a name with its CRs dropped, and one takes the mode as part of the name
// when no blank follows it ("begin 7setup.exe"): so the name is read from
// the mode on.
#pragma once

#include <cstdint>

#include "mime/held_bytes.h"
#include "mime/pattern_scanner.h"

// Where in a line the text is.
enum BeginState {
    BEGIN_WORD,       // matching "begin" at the start of a line, letter case aside
    BEGIN_GAP,        // a blank after it
    BEGIN_MODE,       // more of them, then the mode
    BEGIN_MODE_MORE,  // in the mode, no digit yet: a blank ends the begin line
    BEGIN_NAME,       // a digit seen: the mode and the name, to the end of the line
    BEGIN_OTHER,      // no begin line: nothing until the line ends
};

struct UuBeginScanner {
    int state;             // a BeginState
    int matched;           // characters of "begin " matched so far
    PatternScanner names;  // the extensions in the name
};

// Starts at the beginning of a line.
void uuBeginStart(UuBeginScanner* scanner);

// Takes the next decoded character; an LF starts a new line. An executable
// extension in a begin line's name has its full stop defused in held.
void uuBeginTake(UuBeginScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref);

// True when nothing but an LF can matter until the line ends.
inline bool uuBeginIdle(const UuBeginScanner* scanner) {
    return scanner->state == BEGIN_OTHER;
}

// See scanHeldFrom and scanGiveUp.
inline uint64_t uuBeginHeldFrom(const UuBeginScanner* scanner) {
    return scanHeldFrom(&scanner->names);
}
void uuBeginGiveUp(UuBeginScanner* scanner, HeldBytes* held);
