#include "mime/multibyte_reader.h"

#include <cstddef>

namespace {

// Characters outside ASCII only need to break a pattern, whatever they are.
const unsigned char NOT_ASCII = 0x80;

// The ASCII bytes after a run of leads that make a character with them:
// bit k stands for the byte 0x40 + k (no lower byte makes a pair). Read from
// the decoders of Chromium and Firefox (TextDecoder on every lead and ASCII
// byte), which agree on each; any other ASCII byte after a lead is read
// again as ASCII, and a byte outside ASCII after one always pairs with it.
struct AsciiTrails {
    unsigned char firstLead;
    unsigned char lastLead;
    uint64_t trails;
};

const AsciiTrails SHIFT_JIS_TRAILS[] = {
    {0x81, 0x81, 0x7fffffffffffffffull}, {0x82, 0x82, 0x03ffffff01ff8000ull},
    {0x83, 0x83, 0x7fffffffffffffffull}, {0x84, 0x84, 0x7fff0001ffffffffull},
    {0x87, 0x87, 0x403fffffbfffffffull}, {0x89, 0x97, 0x7fffffffffffffffull},
    {0x98, 0x98, 0x0007ffffffffffffull}, {0x99, 0x9f, 0x7fffffffffffffffull},
    {0xe0, 0xea, 0x7fffffffffffffffull}, {0xed, 0xee, 0x7fffffffffffffffull},
    {0xf0, 0xfb, 0x7fffffffffffffffull}, {0xfc, 0xfc, 0x0000000000000fffull},
};

const AsciiTrails BIG5_TRAILS[] = {
    {0x87, 0x87, 0x7fffffbfffffffffull}, {0x88, 0x88, 0x7fffffffffffffffull},
    {0x89, 0x89, 0x7ffffffffffff3cbull}, {0x8a, 0x8a, 0x7fdffff7fffffffbull},
    {0x8b, 0x8b, 0x7fffffffffefffffull}, {0x8c, 0x8c, 0x7fffffffffffffffull},
    {0x8d, 0x8d, 0x7ffffffffffffffdull}, {0x8e, 0x9a, 0x7fffffffffffffffull},
    {0x9b, 0x9b, 0x7ffffffdffffffffull}, {0x9c, 0x9e, 0x7fffffffffffffffull},
    {0x9f, 0x9f, 0x7fffffffffffbfffull}, {0xa0, 0xa0, 0x7ffbfffbfb6fffffull},
    {0xa1, 0xfe, 0x7fffffffffffffffull},
};

const AsciiTrails GB18030_TRAILS[] = {
    {0x81, 0xfe, 0x7fffffffffffffffull},
};

const AsciiTrails EUC_KR_TRAILS[] = {
    {0x81, 0xc5, 0x07fffffe07fffffeull},
    {0xc6, 0xc6, 0x000000000007fffeull},
};

struct PairTable {
    const AsciiTrails* runs;
    std::size_t count;
};

PairTable pairTable(int rules) {
    switch (rules) {
        case PAIRS_SHIFT_JIS:
            return {SHIFT_JIS_TRAILS, sizeof SHIFT_JIS_TRAILS / sizeof SHIFT_JIS_TRAILS[0]};
        case PAIRS_BIG5:
            return {BIG5_TRAILS, sizeof BIG5_TRAILS / sizeof BIG5_TRAILS[0]};
        case PAIRS_GB18030:
            return {GB18030_TRAILS, 1};
        case PAIRS_EUC_KR:
            return {EUC_KR_TRAILS, sizeof EUC_KR_TRAILS / sizeof EUC_KR_TRAILS[0]};
        default:
            return {nullptr, 0};
    }
}

bool isLead(int rules, unsigned char c) {
    if (rules == PAIRS_SHIFT_JIS) {
        return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc);
    }
    return rules != PAIRS_NONE && c >= 0x81 && c <= 0xfe;
}

// Whether the byte after lead makes a character with it.
bool pairs(int rules, unsigned char lead, unsigned char c) {
    if (c >= 0x80) {
        return true;
    }
    if (c < 0x40) {
        return false;
    }
    PairTable table = pairTable(rules);
    for (std::size_t i = 0; i < table.count; ++i) {
        if (lead >= table.runs[i].firstLead && lead <= table.runs[i].lastLead) {
            return (table.runs[i].trails >> (c - 0x40) & 1) != 0;
        }
    }
    return false;
}

inline bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// The characters passed on for one byte.
struct Passed {
    PairedChar* chars;
    int count;
};

void pass(Passed* passed, unsigned char c, const CharRef& ref) {
    passed->chars[passed->count++] = PairedChar{c, ref};
}

// Whether c goes on the open GB18030 character of n bytes: a digit after
// its first or third byte, a lead after its second (a digit).
bool continuesFourBytes(int n, unsigned char c) {
    return n == 2 ? c >= 0x81 && c <= 0xfe : isDigit(c);
}

// Reads one byte. A byte that a decoder reads again after giving up on the
// character before it is read here at once: at most the three bytes of an
// open GB18030 character, of which only the last can give up again, on its
// own (a lead then pairs with it or not).
void readByte(MultiByteReader* reader, unsigned char c, const CharRef& ref, Passed* passed) {
    int n = reader->pending;
    if (n == 0) {
        if (isLead(reader->rules, c)) {
            reader->bytes[0] = c;
            reader->refs[0] = ref;
            reader->pending = 1;
        } else {
            pass(passed, c < 0x80 ? c : NOT_ASCII, ref);
        }
        return;
    }
    if (reader->rules == PAIRS_GB18030 && continuesFourBytes(n, c)) {
        if (n == MULTIBYTE_PENDING_SIZE) {
            // Four bytes: one character, or an error, outside ASCII either way.
            reader->pending = 0;
            pass(passed, NOT_ASCII, reader->refs[0]);
            return;
        }
        reader->bytes[n] = c;
        reader->refs[n] = ref;
        reader->pending = n + 1;
        return;
    }
    reader->pending = 0;
    pass(passed, NOT_ASCII, reader->refs[0]);
    if (n == 1 && pairs(reader->rules, reader->bytes[0], c)) {
        return;
    }
    // An error in place of the open character; its bytes after the lead,
    // and this one, are read again.
    unsigned char again[MULTIBYTE_PENDING_SIZE];
    CharRef againRefs[MULTIBYTE_PENDING_SIZE];
    for (int k = 1; k < n; ++k) {
        again[k] = reader->bytes[k];
        againRefs[k] = reader->refs[k];
    }
    for (int k = 1; k < n; ++k) {
        readByte(reader, again[k], againRefs[k], passed);
    }
    readByte(reader, c, ref, passed);
}

}  // namespace

void multiByteStart(MultiByteReader* reader, int rules) {
    reader->rules = rules;
    reader->pending = 0;
}

int multiByteTake(MultiByteReader* reader, unsigned char c, const CharRef& ref, PairedChar* out) {
    Passed passed = {out, 0};
    readByte(reader, c, ref, &passed);
    return passed.count;
}

uint64_t multiByteHeldFrom(const MultiByteReader* reader) {
    if (reader->pending == 0) {
        return HELD_NONE;
    }
    uint64_t from = HELD_NONE;
    for (int i = 0; i < reader->refs[0].count; ++i) {
        from = from < reader->refs[0].at[i] ? from : reader->refs[0].at[i];
    }
    return from;
}

int multiByteGiveUp(MultiByteReader* reader, PairedChar* out) {
    int n = reader->pending;
    reader->pending = 0;
    for (int k = 0; k < n; ++k) {
        unsigned char c = reader->bytes[k];
        out[k] = PairedChar{c < 0x80 ? c : NOT_ASCII, reader->refs[k]};
    }
    return n;
}
