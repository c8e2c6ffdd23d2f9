// Text in an ASCII-compatible multi-byte charset read as an engine decodes
// it (the WHATWG Encoding standard's decoders): a lead byte and the byte
// after it make one character even where that byte is an ASCII letter or a
// "\", and an ASCII byte after a lead that makes no character with it is
// read again as ASCII. Each character is passed on as itself when it is
// ASCII, and as one byte outside ASCII, with where its first byte stands,
// when it is not: so no byte of a pair is ever taken for ASCII, and no
// write lands on one.
#pragma once

#include <cstdint>

#include "mime/char_ref.h"
#include "mime/held_bytes.h"
#include "mime/stage.h"

// How a charset pairs its bytes; the values follow the AsciiEscapes, as a
// charset's reading names either (see charsets.h).
enum PairRules {
    PAIRS_NONE = 0,       // every byte is a character of its own
    PAIRS_SHIFT_JIS = 8,  // leads 0x81-0x9F and 0xE0-0xFC
    PAIRS_BIG5,           // leads 0x81-0xFE
    PAIRS_GB18030,        // leads 0x81-0xFE; four bytes where a digit follows one (GBK, GB 2312)
    PAIRS_EUC_KR,         // leads 0x81-0xFE (the Windows extension with ASCII letters after them)
};

// A GB18030 character holds at most three bytes before its last one.
const int MULTIBYTE_PENDING_SIZE = 3;

// Characters one byte completes at most: an error for an open GB18030
// character, its digit read again, its third byte with this one, and this
// one read again.
const int MULTIBYTE_OUT_SIZE = 4;

// A character passed on: an ASCII one as itself, any other as 0x80.
struct PairedChar {
    unsigned char c;
    CharRef ref;  // where its first byte stands
};

struct MultiByteReader {
    int rules;    // a PairRules
    int pending;  // bytes of a character not yet complete
    unsigned char bytes[MULTIBYTE_PENDING_SIZE];
    CharRef refs[MULTIBYTE_PENDING_SIZE];
};

// Starts text paired by rules.
void multiByteStart(MultiByteReader* reader, int rules);

// Takes the next decoded byte: the characters it completes go to out (room
// for MULTIBYTE_OUT_SIZE), their count is returned.
int multiByteTake(MultiByteReader* reader, unsigned char c, const CharRef& ref, PairedChar* out);

// True when no character is open.
inline bool multiByteIdle(const MultiByteReader* reader) {
    return reader->pending == 0;
}

// The stream offset of the first byte of the open character, which a later
// byte may still make ASCII again (a GB18030 digit), or HELD_NONE.
uint64_t multiByteHeldFrom(const MultiByteReader* reader);

// Its bytes can be held no longer: the open character goes to out (room
// for MULTIBYTE_PENDING_SIZE) as its bytes read alone (a digit as ASCII, a
// lead as a byte outside it); returns their count.
int multiByteGiveUp(MultiByteReader* reader, PairedChar* out);

// The text breaks here (a part ends, or a "<" in text that no pair can
// hold): the open character, if any, is dropped as a decoder drops it.
inline void multiByteEnd(MultiByteReader* reader) {
    reader->pending = 0;
}
