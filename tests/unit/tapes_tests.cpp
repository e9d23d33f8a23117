// The public tape table, from C++ and from C. The values themselves are
// checked, one by one, by the printer command packet's geometry test.
#include <gtest/gtest.h>

#include "packets/lx_cmd_packet.h"
#include "zizire_tapes.h"

extern "C" int tapes_c_print_width(int width_mm);

namespace {

TEST(Tapes, EveryWidthIsFoundOnceFromCAndCxx) {
    ASSERT_EQ(ZIZIRE_TAPE_COUNT, 9);
    for (int i = 0; i < ZIZIRE_TAPE_COUNT; ++i) {
        const zizire_tape& tape = zizire_tapes[i];
        SCOPED_TRACE(tape.width_mm);
        if (i > 0) {
            EXPECT_LT(zizire_tapes[i - 1].width_mm, tape.width_mm);
        }
        EXPECT_EQ(zizire_find_tape(tape.width_mm), &tape);
        EXPECT_EQ(tapes_c_print_width(tape.width_mm), tape.print_width);
        // The image dots and the blank ones fit the head, 384 dots across.
        EXPECT_LE(tape.left_offset + tape.print_width, 384);
        // The line length of the simulator's head is the packets' own.
        const RasterGeometry* geometry = CLxCmdPacket::FindGeometry(tape.width_mm);
        ASSERT_NE(geometry, nullptr);
        EXPECT_EQ(zizire_tape_line_bytes(&tape), geometry->LineLength());
    }
    for (int width : {-24, 0, 5, 7, 23, 25, 37, 255}) {
        EXPECT_EQ(zizire_find_tape(width), nullptr) << width;
        EXPECT_EQ(tapes_c_print_width(width), -1) << width;
    }
}

}  // namespace
