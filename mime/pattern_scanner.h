// Finds patterns in decoded text fed one character at a time, letter case
// aside, and defuses one character of each hit where it is encoded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mime/char_ref.h"
#include "mime/held_bytes.h"
#include "mime/stage.h"

// Longest pattern scanned for, in characters.
const std::size_t MAX_PATTERN_LENGTH = 16;

// A fixed set of at most 64 upper-case patterns that all begin with the same
// character, which occurs nowhere else in them: a candidate then ends
// wherever the next one begins, so one candidate at a time is enough.
// Which patterns have a character at a position, either letter case, and
// which end at a length: one bit per pattern, so a candidate narrows in one step.
struct PatternTable {
    bool built;
    uint64_t byChar[MAX_PATTERN_LENGTH][256];
    uint64_t endAt[MAX_PATTERN_LENGTH + 1];
};

struct PatternSet {
    const char* const* patterns;
    std::size_t count;
    std::size_t target;   // index in a hit of the character to defuse
    PatternTable* table;  // built from the patterns on first use
};

// Fills the set's table from its patterns.
void buildPatternTable(const PatternSet* set);

struct PatternScanner {
    const PatternSet* set;
    CharRef refs[MAX_PATTERN_LENGTH];
    std::size_t length;  // 0: no candidate
    uint64_t viable;     // the patterns the candidate still begins, one bit each
    bool defuseNext;     // a candidate given up before its target arrived
};

// Scans for set with no candidate.
void scanStart(PatternScanner* scanner, const PatternSet* set);

// True when no candidate is open, so characters other than the set's first
// character change nothing.
inline bool scanIdle(const PatternScanner* scanner) {
    return scanner->length == 0 && !scanner->defuseNext;
}

// Ends any candidate; c, at ref, begins a new one when a pattern begins with it.
inline void scanRestart(PatternScanner* scanner, unsigned char c, const CharRef& ref) {
    scanner->viable = scanner->set->table->byChar[0][c];
    scanner->length = scanner->viable != 0 ? 1 : 0;
    if (scanner->length != 0) {
        scanner->refs[0] = ref;
    }
}

// scanTake for a candidate given up, a hit, or an open candidate.
void scanTakeSlowly(PatternScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref);

// Takes the next decoded character; a hit is defused in held at once.
inline void scanTake(PatternScanner* scanner, HeldBytes* held, unsigned char c,
                     const CharRef& ref) {
    // Most characters neither continue nor begin a candidate, or end one that
    // cannot go on: decided here, in line.
    const PatternTable* table = scanner->set->table;
    if (!scanner->defuseNext &&
        (scanner->length == 0 || (scanner->viable & table->byChar[scanner->length][c]) == 0)) {
        scanRestart(scanner, c, ref);
        return;
    }
    scanTakeSlowly(scanner, held, c, ref);
}

// The decoded text breaks here (a part ends): no pattern continues across.
void scanEnd(PatternScanner* scanner);

// The first stream offset a later character may still cause a write to, or
// HELD_NONE.
inline uint64_t scanHeldFrom(const PatternScanner* scanner) {
    uint64_t pinned = HELD_NONE;
    for (std::size_t i = 0; i < scanner->length; ++i) {
        const CharRef& ref = scanner->refs[i];
        for (int k = 0; k < ref.count; ++k) {
            if (ref.at[k] < pinned) {
                pinned = ref.at[k];
            }
        }
    }
    return pinned;
}

// Gives up the open candidate as if it were a hit, so that nothing escapes
// when its bytes can be held no longer; its target is defused now or, when it
// has not arrived yet, as the next character.
void scanGiveUp(PatternScanner* scanner, HeldBytes* held);
