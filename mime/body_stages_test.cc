#include "mime/body_stages.h"

#include <gtest/gtest.h>

#include <string>

#include "mime/stage.h"

namespace {

// Session-sized: kept off the stack.
HeldBytes held;
BodyReader reader;

struct OpenCase {
    const char* name;
    int reading;
    int type;
    bool hidesAscii;
    const char* piece;    // a piece of a line that leaves one stage open
    uint64_t heldFrom;    // where that stage may still write
    const char* givenUp;  // the piece once every stage has given up
};

// One case per stage: each is asked where it may still write, and each,
// given up, settles what it holds so that no reader finds it later.
const OpenCase OPEN_CASES[] = {
    {"a base64 group begun", BODY_BASE64, TYPE_TEXT, false, "eHh4*PG", 5, "eHh4***"},
    {"a quoted-printable escape cut off", BODY_QP, TYPE_TEXT, false, "a.ex=", 4, "a.ex_"},
    {"a UTF-7 run", BODY_VIEWED, TYPE_TEXT, true, "x+ADwAaQBt", 1, "x_ADwAaQBt"},
    {"an HTML tag", BODY_VIEWED, TYPE_HTML, false, "<p>x<im", 5, "<p>x<i_"},
    {"a name on a begin line", BODY_RAW, TYPE_TEXT, false, "begin 644 a.ex", 11, "begin 644 a_ex"},
    {"a name in a Content-* line of decoded text", BODY_QP, TYPE_TEXT, false,
     "x=0AContent-Type: a; name=a.ex", 27, "x=0AContent-Type: a; name_a_ex"},
};

TEST(BodyStagesTest, EveryStageIsAskedAndGivenUp) {
    for (const OpenCase& c : OPEN_CASES) {
        std::string piece = c.piece;
        startHeldBytes(&held);
        ASSERT_TRUE(holdLine(&held, piece.data(), piece.size()));
        readerStart(&reader, &held, c.reading, c.type, c.hidesAscii, 0);
        readerTakeLine(&reader, held.bytes, piece.size(), 0, false);
        EXPECT_EQ(readerHeldFrom(&reader), c.heldFrom) << c.name;
        readerGiveUp(&reader);
        EXPECT_EQ(readerHeldFrom(&reader), HELD_NONE) << c.name;
        EXPECT_EQ(std::string(held.bytes, held.used), c.givenUp) << c.name;
    }
}

}  // namespace
