// Where a decoded character stands in the relayed bytes, so that it can be
// overwritten there with what decodes as '_'.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

// How the character is written in the relayed bytes.
enum CharSource : uint8_t {
    SOURCE_LITERAL,  // the byte itself
    SOURCE_HEX,      // two hex digits after "=" or "%"
    SOURCE_BASE64,   // one byte of a base64 group
};

struct CharRef {
    uint64_t at[4];     // stream offsets of the encoding characters, in order
    uint8_t source;     // a CharSource
    uint8_t count;      // characters in at: 1 literal, 2 hex, 2 to 4 base64
    uint8_t byteIndex;  // base64: which decoded byte of the group
};

// A literal byte at stream offset at.
inline CharRef literalRef(uint64_t at) {
    CharRef ref = {{at, 0, 0, 0}, SOURCE_LITERAL, 1, 0};
    return ref;
}

// Two hex digits at stream offsets first and second.
inline CharRef hexRef(uint64_t first, uint64_t second) {
    CharRef ref = {{first, second, 0, 0}, SOURCE_HEX, 2, 0};
    return ref;
}

// Characters of a run from index from on stand shift bytes further on in
// the relayed bytes than escapes alone put them: the soft line breaks of
// quoted-printable lines read as one run.
struct RunGap {
    uint16_t from;
    uint32_t shift;
};

// Where each character of a run of decoded text is written: literal bytes
// from at on, among which quoted-printable escapes may stand for one
// character each and soft line breaks leave gaps, or the bytes of whole
// four-character base64 groups from at on, over lines alike where
// lineGroups is set.
struct RunPlace {
    uint64_t at;
    uint8_t source;           // SOURCE_LITERAL or SOURCE_BASE64
    const uint16_t* escapes;  // literal: the characters that escapes write, ascending
    std::size_t escapeCount;
    // Base64 over several lines: each holds lineGroups groups, and the next
    // begins lineStride bytes after it. 0: the groups stand one after another.
    std::size_t lineGroups = 0;
    std::size_t lineStride = 0;
    // Literal over several lines: the gaps, ascending, their shifts summed.
    const RunGap* gaps = nullptr;
    std::size_t gapCount = 0;
};

// The bytes that the gaps before character i of a literal run leave.
inline uint64_t gapShift(const RunPlace& place, std::size_t i) {
    uint64_t shift = 0;
    for (std::size_t g = 0; g < place.gapCount && place.gaps[g].from <= i; ++g) {
        shift = place.gaps[g].shift;
    }
    return shift;
}

// Where character i of a literal run stands, given the count of escapes
// before it and the bytes the gaps before it leave: each escape takes two
// bytes more than it writes.
inline CharRef literalRunRef(const RunPlace& place, std::size_t i, std::size_t escapesBefore,
                             uint64_t shift) {
    uint64_t at = place.at + i + 2 * escapesBefore + shift;
    if (escapesBefore < place.escapeCount && place.escapes[escapesBefore] == i) {
        return hexRef(at + 1, at + 2);
    }
    return literalRef(at);
}

// Where character i of a run stands, computed only when a write may need it.
inline CharRef runRef(const RunPlace& place, std::size_t i) {
    if (place.source == SOURCE_LITERAL) {
        std::size_t before = static_cast<std::size_t>(
            std::lower_bound(place.escapes, place.escapes + place.escapeCount, i) - place.escapes);
        return literalRunRef(place, i, before, gapShift(place, i));
    }
    std::size_t index = i / 3;
    uint64_t group = place.lineGroups == 0
                         ? place.at + 4 * index
                         : place.at + index / place.lineGroups * place.lineStride +
                               4 * (index % place.lineGroups);
    CharRef ref = {
        {group, group + 1, group + 2, group + 3}, SOURCE_BASE64, 4, static_cast<uint8_t>(i % 3)};
    return ref;
}

// Receives decoded characters one at a time.
struct CharSink {
    void (*take)(void* context, unsigned char c, const CharRef& ref);
    void* context;
};
