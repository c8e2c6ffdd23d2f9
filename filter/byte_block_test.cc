#include "filter/byte_block.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Every answer, on blocks of random bytes at every alignment, is what
// judging the bytes one by one gives.
TEST(ByteBlockTest, BitsAreThoseOfTheBytesOneByOne) {
    std::mt19937 random(7);
    char bytes[BLOCK_SIZE * 2];
    for (int round = 0; round < 2000; ++round) {
        for (char& byte : bytes) {
            // Mostly the bytes at the edges of the ranges, so that each edge is met.
            byte = static_cast<char>(round % 2 == 0 ? random() % 256
                                                    : "\0\x7f\x80\xff<az09"[random() % 9]);
        }
        std::size_t offset = static_cast<std::size_t>(round) % BLOCK_SIZE;
        ByteBlock block = loadBlock(bytes + offset);
        const unsigned char* at = reinterpret_cast<const unsigned char*>(bytes + offset);
        for (int c = 0; c < 256; ++c) {
            uint32_t expected = 0;
            for (std::size_t i = 0; i < BLOCK_SIZE; ++i) {
                expected |= static_cast<uint32_t>(at[i] == c) << i;
            }
            ASSERT_EQ(equalBits(block, static_cast<char>(c)), expected) << c;
        }
        ByteBlock upper = upperAsciiBlock(block);
        ByteBlock other = loadBlock(bytes + BLOCK_SIZE - offset);
        uint32_t same = 0;
        for (std::size_t i = 0; i < BLOCK_SIZE; ++i) {
            bool lower = at[i] >= 'a' && at[i] <= 'z';
            unsigned char expected = static_cast<unsigned char>(lower ? at[i] - 32 : at[i]);
            ASSERT_EQ(equalBits(upper, static_cast<char>(expected)) >> i & 1, 1u) << int{at[i]};
            same |= static_cast<uint32_t>(
                        at[i] == static_cast<unsigned char>(bytes[BLOCK_SIZE - offset + i]))
                    << i;
        }
        ASSERT_EQ(sameBits(block, other), same);
        // Pairs of a byte and the one before it, as a "." after an LF is found.
        ByteBlock before = loadBlock(bytes + BLOCK_SIZE - offset - 1);
        uint32_t pairs = 0;
        for (std::size_t i = 0; i < BLOCK_SIZE; ++i) {
            pairs |=
                static_cast<uint32_t>(at[i] == '<' && bytes[BLOCK_SIZE - offset - 1 + i] == 'a')
                << i;
        }
        ASSERT_EQ(pairBits(block, '<', before, 'a'), pairs);
    }
}

TEST(ByteBlockTest, LowestBit) {
    EXPECT_EQ(lowestBit(1), 0u);
    EXPECT_EQ(lowestBit(0x8000), 15u);
    EXPECT_EQ(lowestBit(0x8010), 4u);
    EXPECT_EQ(lowestBit64(uint64_t{1} << 63), 63u);
    EXPECT_EQ(lowestBit64(uint64_t{0x8010} << 32), 36u);
}

TEST(ByteBlockTest, HighestBit) {
    EXPECT_EQ(highestBit(1), 0u);
    EXPECT_EQ(highestBit(0x8000), 15u);
    EXPECT_EQ(highestBit(0x8010), 15u);
    EXPECT_EQ(highestBit(0x80000000u), 31u);
}

}  // namespace
