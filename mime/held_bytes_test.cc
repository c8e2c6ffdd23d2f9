#include "mime/held_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/decoded_text_test.h"
#include "mime/stage.h"

namespace {

// Byte index of a group of count base64 characters from stream offset at.
CharRef base64Ref(uint64_t at, int count, int index) {
    CharRef ref = {{at, at + 1, at + 2, at + 3},
                   SOURCE_BASE64,
                   static_cast<uint8_t>(count),
                   static_cast<uint8_t>(index)};
    return ref;
}

// Ten bytes passed on unheld, "abcdef" held at 10 to 15, then "XYZ" read
// where it stands at 16 to 18, then the first two held bytes passed on.
TEST(HeldBytesTest, FindsAByteWhereverItStillStands) {
    startHeldBytes(&heldText);
    skipHeld(&heldText, 10);
    ASSERT_TRUE(holdLine(&heldText, "abcdef", 6));
    char outside[] = "XYZ";
    readInPlace(&heldText, outside, 3);
    const struct {
        uint64_t at;
        char byte;  // 0: none
    } cases[] = {{0, 0}, {9, 0}, {10, 'a'}, {15, 'f'}, {16, 'X'}, {18, 'Z'}, {19, 0}};
    for (const auto& c : cases) {
        char* byte = heldByte(&heldText, c.at);
        EXPECT_EQ(byte == nullptr ? 0 : *byte, c.byte) << c.at;
    }
    releaseHeld(&heldText, 2);
    EXPECT_EQ(heldByte(&heldText, 11), nullptr);
    EXPECT_EQ(*heldByte(&heldText, 12), 'c');
    EXPECT_EQ(*heldByte(&heldText, 16), 'X');
    // A write into the line read where it stands lands in that line.
    defuseChar(&heldText, literalRef(17));
    EXPECT_STREQ(outside, "X_Z");
}

// Only what stands before the first pinned offset may go: nothing when the
// pin is at or before the held bytes, all when nothing is pinned.
TEST(HeldBytesTest, LetsGoOnlyWhatStandsBeforeThePin) {
    startHeldBytes(&heldText);
    skipHeld(&heldText, 100);
    ASSERT_TRUE(holdLine(&heldText, "0123456789", 10));
    const struct {
        uint64_t pinned;
        std::size_t before;
    } cases[] = {{0, 0}, {100, 0}, {101, 1}, {109, 9}, {110, 10}, {500, 10}, {HELD_NONE, 10}};
    for (const auto& c : cases) {
        EXPECT_EQ(heldBefore(&heldText, c.pinned), c.before) << c.pinned;
    }
    releaseHeld(&heldText, heldBefore(&heldText, 104));
    EXPECT_EQ(heldText.from, 104u);
    EXPECT_EQ(heldString(), "456789");
    EXPECT_EQ(heldEnd(&heldText), 110u);
}

TEST(HeldBytesTest, HoldsALineOnlyWhereItFitsWhole) {
    startHeldBytes(&heldText);
    std::string fill(MIME_HOLD_SIZE - 3, 'x');
    ASSERT_TRUE(holdLine(&heldText, fill.data(), fill.size()));
    EXPECT_FALSE(holdLine(&heldText, "abcd", 4));
    EXPECT_EQ(heldText.used, fill.size());
    EXPECT_TRUE(holdLine(&heldText, "abc", 3));
    EXPECT_EQ(heldText.used, MIME_HOLD_SIZE);
}

struct DefuseCase {
    const char* held;
    CharRef ref;
    const char* defused;
};

// Each way a character is written decodes as '_' once defused, and its
// neighbours in the same escape or group decode as before.
const DefuseCase DEFUSE_CASES[] = {
    {"a.exe", literalRef(1), "a_exe"},    {"a=2eexe", hexRef(2, 3), "a=5Fexe"},
    {"dXAu", base64Ref(0, 4, 2), "dXBf"}, {"LmU=", base64Ref(0, 3, 0), "X2U="},
    {"Lg==", base64Ref(0, 2, 0), "Xw=="},
};

TEST(HeldBytesTest, DefusesACharacterWhereverItIsEncoded) {
    for (const DefuseCase& c : DEFUSE_CASES) {
        holdText(c.held);
        defuseChar(&heldText, c.ref);
        EXPECT_EQ(heldString(), c.defused) << c.held;
    }
}

// A group is read back as it stands before each write, so an earlier write
// into it survives the next.
TEST(HeldBytesTest, WritesIntoOneBase64GroupAllStay) {
    holdText("LmV4");
    defuseChar(&heldText, base64Ref(0, 4, 0));
    defuseChar(&heldText, base64Ref(0, 4, 2));
    EXPECT_EQ(heldString(), "X2Vf");
    const CharRef refs[] = {base64Ref(0, 4, 1), base64Ref(0, 4, 2)};
    EXPECT_TRUE(writeChars(&heldText, refs, "ab", 2));
    unsigned char bytes[3];
    decodeBase64Group(heldText.bytes, 4, bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "_ab");
}

// A character some of whose bytes have gone on is left alone; a rename with
// one such character writes none of its characters.
TEST(HeldBytesTest, WritesNothingWherePartOfACharacterHasGone) {
    const std::string held = "PHg=!x=3c";
    const struct {
        const char* name;
        CharRef ref;
    } gone[] = {
        {"a group begun before the held bytes", base64Ref(0, 3, 0)},
        {"an escape's first digit gone", hexRef(1, 7)},
        {"a group that runs past them", base64Ref(6, 4, 0)},
    };
    for (const auto& c : gone) {
        holdText(held);
        releaseHeld(&heldText, 2);
        defuseChar(&heldText, c.ref);
        EXPECT_EQ(heldString(), held.substr(2)) << c.name;
    }
    for (const auto& c : gone) {
        holdText(held);
        releaseHeld(&heldText, 2);
        const CharRef refs[] = {literalRef(5), c.ref};
        EXPECT_FALSE(writeChars(&heldText, refs, "yz", 2)) << c.name;
        EXPECT_EQ(heldString(), held.substr(2)) << c.name;
    }
    holdText(held);
    const CharRef refs[] = {literalRef(5), hexRef(7, 8)};
    EXPECT_TRUE(writeChars(&heldText, refs, "y_", 2));
    EXPECT_EQ(heldString(), "PHg=!y=5F");
}

}  // namespace
