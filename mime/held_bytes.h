// The relayed lines held back while a later line may still change them, and
// the defusing writes into them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mime/char_ref.h"
#include "mime/mime_limits.h"

struct HeldBytes {
    char bytes[MIME_HOLD_SIZE];
    uint64_t from;     // stream offset of bytes[0]
    std::size_t used;  // bytes held
    // A line read where it stands, after the held ones: written in place.
    char* outside;
    std::size_t outsideLength;
};

// Holds nothing; the next byte taken has stream offset 0.
void startHeldBytes(HeldBytes* held);

// The stream offset of the next byte taken.
inline uint64_t heldEnd(const HeldBytes* held) {
    return held->from + held->used;
}

// Appends length bytes as they are; false when they do not fit.
bool holdLine(HeldBytes* held, const char* bytes, std::size_t length);

// Counts bytes passed on without being held, so that offsets stay in step.
void skipHeld(HeldBytes* held, std::size_t length);

// The length bytes after the held ones are read where they stand: writes
// into them go there, until endReadInPlace.
inline void readInPlace(HeldBytes* held, char* bytes, std::size_t length) {
    held->outside = bytes;
    held->outsideLength = length;
}

// No bytes after the held ones are read where they stand.
inline void endReadInPlace(HeldBytes* held) {
    held->outside = nullptr;
    held->outsideLength = 0;
}

// The held byte at a stream offset, or in the line read where it stands;
// null when it is neither. Inline: every line read asks it.
inline char* heldByte(HeldBytes* held, uint64_t at) {
    if (at < held->from) {
        return nullptr;
    }
    uint64_t end = heldEnd(held);
    if (at < end) {
        return held->bytes + (at - held->from);
    }
    if (at < end + held->outsideLength) {
        return held->outside + (at - end);
    }
    return nullptr;
}

// Overwrites the character ref points at so that it decodes as '_'.
void defuseChar(HeldBytes* held, const CharRef& ref);

// Overwrites the characters refs point at so that they decode as chars;
// false, writing nothing, where one of them is no longer held.
bool writeChars(HeldBytes* held, const CharRef* refs, const char* chars, std::size_t count);

// The count of bytes at the front that stand before stream offset pinned.
std::size_t heldBefore(const HeldBytes* held, uint64_t pinned);

// Drops count bytes from the front, once they have been passed on.
void releaseHeld(HeldBytes* held, std::size_t count);
