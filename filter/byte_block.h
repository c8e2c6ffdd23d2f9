// Sixteen bytes judged at once, for the scans that look at every byte
// received for the few kinds that matter: with SSE2 where the machine has it
// (every x86 target built, the 32-bit Windows one included), else a byte at
// a time with the same results.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The bytes judged at once; a block's answer has bit i for its byte i.
const std::size_t BLOCK_SIZE = 16;

#if defined(__SSE2__)

struct ByteBlock {
    __m128i bytes;
};

// The BLOCK_SIZE bytes from at, which need no alignment.
inline ByteBlock loadBlock(const char* at) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))};
}

// Bits of the bytes equal to c.
inline uint32_t equalBits(ByteBlock block, char c) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block.bytes, _mm_set1_epi8(c))));
}

// Bits of the places where a's byte is ca and b's is cb.
inline uint32_t pairBits(ByteBlock a, char ca, ByteBlock b, char cb) {
    __m128i both = _mm_and_si128(_mm_cmpeq_epi8(a.bytes, _mm_set1_epi8(ca)),
                                 _mm_cmpeq_epi8(b.bytes, _mm_set1_epi8(cb)));
    return static_cast<uint32_t>(_mm_movemask_epi8(both));
}

// The block with ASCII a to z in upper case, other bytes as they are.
inline ByteBlock upperAsciiBlock(ByteBlock block) {
    __m128i shifted = _mm_sub_epi8(block.bytes, _mm_set1_epi8('a'));
    __m128i lower = _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8('z' - 'a')), shifted);
    return {_mm_sub_epi8(block.bytes, _mm_and_si128(lower, _mm_set1_epi8('a' - 'A')))};
}

// Bits of the bytes where two blocks are equal.
inline uint32_t sameBits(ByteBlock a, ByteBlock b) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a.bytes, b.bytes)));
}

#else

struct ByteBlock {
    unsigned char bytes[BLOCK_SIZE];
};

inline ByteBlock loadBlock(const char* at) {
    ByteBlock block;
    for (std::size_t i = 0; i < BLOCK_SIZE; ++i) {
        block.bytes[i] = static_cast<unsigned char>(at[i]);
    }
    return block;
}

inline uint32_t equalBits(ByteBlock block, char c) {
    uint32_t bits = 0;
    for (std::size_t i = 0; i < BLOCK_SIZE; ++i) {
        bits |= static_cast<uint32_t>(block.bytes[i] == static_cast<unsigned char>(c)) << i;
    }
    return bits;
}

inline uint32_t pairBits(ByteBlock a, char ca, ByteBlock b, char cb) {
    return equalBits(a, ca) & equalBits(b, cb);
}

inline ByteBlock upperAsciiBlock(ByteBlock block) {
    for (std::size_t i = 0; i < BLOCK_SIZE; ++i) {
        if (block.bytes[i] >= 'a' && block.bytes[i] <= 'z') {
            block.bytes[i] = static_cast<unsigned char>(block.bytes[i] - ('a' - 'A'));
        }
    }
    return block;
}

inline uint32_t sameBits(ByteBlock a, ByteBlock b) {
    uint32_t bits = 0;
    for (std::size_t i = 0; i < BLOCK_SIZE; ++i) {
        bits |= static_cast<uint32_t>(a.bytes[i] == b.bytes[i]) << i;
    }
    return bits;
}

#endif

// Four blocks, whose bits fill a word: scans that find their marks a few
// dozen bytes apart ask one branch for them rather than four.
const std::size_t CHUNK_SIZE = 4 * BLOCK_SIZE;

// Bits of the bytes equal to c among the CHUNK_SIZE bytes from at.
inline uint64_t chunkBits(const char* at, char c) {
    uint64_t bits = 0;
    for (std::size_t b = 0; b < CHUNK_SIZE; b += BLOCK_SIZE) {
        bits |= uint64_t{equalBits(loadBlock(at + b), c)} << b;
    }
    return bits;
}

// The index of the lowest bit set in bits, which is not 0.
inline std::size_t lowestBit(uint32_t bits) {
    return static_cast<std::size_t>(__builtin_ctz(bits));
}

// The index of the lowest bit set in bits, which is not 0.
inline std::size_t lowestBit64(uint64_t bits) {
    return static_cast<std::size_t>(__builtin_ctzll(bits));
}

// The index of the highest bit set in bits, which is not 0.
inline std::size_t highestBit(uint32_t bits) {
    return static_cast<std::size_t>(31 - __builtin_clz(bits));
}
