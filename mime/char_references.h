// Character references in an HTML attribute value, decoded as an engine
// decodes them there: numeric ones with or without ";", named ones with
// ";", and the legacy names without ";" unless "=" or a letter or digit
// follows. Each decoded character keeps where a write breaks it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mime/char_ref.h"
#include "mime/held_bytes.h"
#include "mime/stage.h"

// The longest reference name of the standard's table, without "&" and ";".
const std::size_t REFERENCE_NAME_SIZE = 32;

// What a reference that writes no ASCII character reads as: some
// character past ASCII, which can be part of no name on the lists.
const unsigned char NON_ASCII = 0x80;

// A decoded character with where it is encoded; writing '_' there breaks
// whatever wrote it.
struct DecodedChar {
    unsigned char c;
    CharRef ref;
};

// The most characters one call can give: a reference read to its longest
// that turned out to be none, and the character that ended it.
const std::size_t REFERENCE_OUTPUT_SIZE = REFERENCE_NAME_SIZE + 3;

// Where a reference being read stands.
enum ReferenceState {
    REF_NONE,
    REF_AMPERSAND,   // "&"
    REF_HASH,        // "&#"
    REF_HEX,         // "&#x"
    REF_DIGITS,      // "&#" and decimal digits
    REF_HEX_DIGITS,  // "&#x" and hex digits
    REF_NAMED,       // "&" and letters or digits
};

struct ReferenceReader {
    int state;                                  // where the reference being read stands
    DecodedChar text[REFERENCE_NAME_SIZE + 2];  // "&", "#", "x" and the name read
    std::size_t length;
    uint32_t value;
    CharRef lastDigit;
};

// Reads no reference.
void referenceStart(ReferenceReader* reader);

// Takes the next character of the value; the characters it decodes to
// (none while a reference is open) go to out: returns their count.
std::size_t referenceTake(ReferenceReader* reader, unsigned char c, const CharRef& ref,
                          DecodedChar* out);

// The value ends: whatever is open is passed on as it reads.
std::size_t referenceEnd(ReferenceReader* reader, DecodedChar* out);

// The first stream offset an open reference stands at, or HELD_NONE.
uint64_t referenceHeldFrom(const ReferenceReader* reader);

// Breaks an open reference by writing over its "&", so that it reads as
// the text it is written with: that text goes to out.
std::size_t referenceGiveUp(ReferenceReader* reader, HeldBytes* held, DecodedChar* out);
