/*
 * Matches decoded characters, fed one at a time, against a fixed pattern set while keeping a
 * single open candidate, and defuses one character of each hit in the held bytes. The set's table
 * is built on its first scanStart. scanTakeSlowly handles what scanTake's inline check cannot, and
 * scanGiveUp and scanEnd close a candidate with or without a write.
 */
#include "mime/pattern_scanner.h"

void buildPatternTable(const PatternSet* set) {
    PatternTable* table = set->table;
    for (std::size_t i = 0; i < set->count; ++i) {
        const char* pattern = set->patterns[i];
        std::size_t k = 0;
        for (; pattern[k] != '\0'; ++k) {
            unsigned char c = static_cast<unsigned char>(pattern[k]);
            // For ".EXE" as pattern i, bit i goes into byChar[0]['.'], into byChar[1] for both "E"
            // and "e", and so on, and finally into endAt[4].
            table->byChar[k][c] |= uint64_t{1} << i;
            if (c >= 'A' && c <= 'Z') {
                table->byChar[k][c + ('a' - 'A')] |= uint64_t{1} << i;
            }
        }
        table->endAt[k] |= uint64_t{1} << i;
    }
    table->built = true;
}

void scanStart(PatternScanner* scanner, const PatternSet* set) {
    if (!set->table->built) {
        buildPatternTable(set);
    }
    scanner->set = set;
    scanner->length = 0;
    scanner->defuseNext = false;
}

void scanTakeSlowly(PatternScanner* scanner, HeldBytes* held, unsigned char c, const CharRef& ref) {
    // A line end is never overwritten: it would join lines, and "<" before one is no tag.
    if (scanner->defuseNext && c != '\n' && c != '\r') {
        defuseChar(held, ref);
        c = '_';
    }
    scanner->defuseNext = false;
    const PatternTable* table = scanner->set->table;
    if (scanner->length > 0) {
        scanner->refs[scanner->length] = ref;
        scanner->viable &= table->byChar[scanner->length][c];
        ++scanner->length;
        if ((scanner->viable & table->endAt[scanner->length]) != 0) {
            defuseChar(held, scanner->refs[scanner->set->target]);
            scanner->length = 0;
            return;
        }
        if (scanner->viable != 0) {
            return;
        }
    }
    scanRestart(scanner, c, ref);
}

void scanEnd(PatternScanner* scanner) {
    scanner->length = 0;
    scanner->defuseNext = false;
}

void scanGiveUp(PatternScanner* scanner, HeldBytes* held) {
    // With a target at index 1, a lone "<" has not reached it yet, so the next character is
    // defused instead.
    if (scanner->length > scanner->set->target) {
        defuseChar(held, scanner->refs[scanner->set->target]);
    } else if (scanner->length > 0) {
        scanner->defuseNext = true;
    }
    scanner->length = 0;
}
