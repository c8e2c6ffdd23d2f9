#include "mime/held_bytes.h"

#include <cstring>

#include "mime/base64.h"

void startHeldBytes(HeldBytes* held) {
    held->from = 0;
    held->used = 0;
    endReadInPlace(held);
}

bool holdLine(HeldBytes* held, const char* bytes, std::size_t length) {
    if (held->used + length > sizeof held->bytes) {
        return false;
    }
    std::memcpy(held->bytes + held->used, bytes, length);
    held->used += length;
    return true;
}

void skipHeld(HeldBytes* held, std::size_t length) {
    held->from += length;
}

namespace {

// Where each byte of ref stands among the held bytes, into place: false
// when one of them is no longer held.
bool heldPlaces(HeldBytes* held, const CharRef& ref, char* place[4]) {
    for (int i = 0; i < ref.count; ++i) {
        place[i] = heldByte(held, ref.at[i]);
        if (place[i] == nullptr) {
            return false;
        }
    }
    return true;
}

// Writes c at the places of ref's bytes.
void writePlaces(const CharRef& ref, char* const place[4], unsigned char c) {
    if (ref.source == SOURCE_LITERAL) {
        *place[0] = static_cast<char>(c);
    } else if (ref.source == SOURCE_HEX) {
        const char* digits = "0123456789ABCDEF";
        *place[0] = digits[c >> 4];
        *place[1] = digits[c & 15];
    } else {
        // The group is read back as it stands now: an earlier write may have changed it.
        char chars[4];
        for (int i = 0; i < ref.count; ++i) {
            chars[i] = *place[i];
        }
        unsigned char bytes[3];
        decodeBase64Group(chars, ref.count, bytes);
        bytes[ref.byteIndex] = c;
        encodeBase64Group(bytes, ref.count, chars);
        for (int i = 0; i < ref.count; ++i) {
            *place[i] = chars[i];
        }
    }
}

}  // namespace

void defuseChar(HeldBytes* held, const CharRef& ref) {
    char* place[4];
    if (heldPlaces(held, ref, place)) {
        writePlaces(ref, place, '_');
    }
}

bool writeChars(HeldBytes* held, const CharRef* refs, const char* chars, std::size_t count) {
    char* place[4];
    for (std::size_t k = 0; k < count; ++k) {
        if (!heldPlaces(held, refs[k], place)) {
            return false;
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        heldPlaces(held, refs[k], place);
        writePlaces(refs[k], place, static_cast<unsigned char>(chars[k]));
    }
    return true;
}

std::size_t heldBefore(const HeldBytes* held, uint64_t pinned) {
    if (pinned >= heldEnd(held)) {
        return held->used;
    }
    return pinned <= held->from ? 0 : static_cast<std::size_t>(pinned - held->from);
}

void releaseHeld(HeldBytes* held, std::size_t count) {
    std::memmove(held->bytes, held->bytes + count, held->used - count);
    held->used -= count;
    held->from += count;
}
