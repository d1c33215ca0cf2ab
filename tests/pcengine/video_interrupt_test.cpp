// The display controller's per-line steps: raster compare, the attribute
// table's done bit at line 6, the vertical blank, and register 8 as the
// background line counter.
#include <gtest/gtest.h>

#include <cstdint>

#include "video_test_support.h"

namespace {

using namespace pcvtest;

class VideoInterrupts : public VideoFixture {};

TEST_F(VideoInterrupts, RasterCompareSixtyFourMeetsTheFirstVisibleLine) {
    SetRegister(6, 64);
    EXPECT_EQ(0, Lines(1, 62));
    EXPECT_EQ(0, StatusRegister & StatusRasterCompare);
    // Without CR bit 2 the bit is set but nothing is asked for.
    EXPECT_EQ(0, PCEngine_RasterInterrupt(63));
    EXPECT_EQ(StatusRasterCompare, StatusRegister & StatusRasterCompare);
    EXPECT_EQ(0, Lines(64, 319));
    (void)PCEngine_VDispInterrupt();
    EXPECT_EQ(0, StatusRegister & StatusRasterCompare) << "the vertical blank clears it";

    SetRegister(5, ControlRasterInterrupt);
    EXPECT_EQ(0, Lines(1, 62));
    EXPECT_NE(0, PCEngine_RasterInterrupt(63));
    EXPECT_EQ(0, Lines(64, 319));
}

struct CompareCase {
    uint32_t rcr;
    int line;   // the line that asks, 0 = none
};

TEST_F(VideoInterrupts, RasterCompareOnTenBits) {
    const CompareCase cases[] = {{64, 63}, {0x440, 63}, {200, 199}, {320, 319}, {2, 1}, {1, 0}, {321, 0}, {0x3FF, 0}, {0x240, 0}, {0x7C40, 63}};
    SetRegister(5, ControlRasterInterrupt);
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.rcr);
        SetRegister(6, c.rcr);
        for (int line = 1; line <= 319; ++line) {
            StatusRegister = 0;
            const int request = PCEngine_RasterInterrupt(line);
            EXPECT_EQ(line == c.line, request != 0) << line;
            EXPECT_EQ(line == c.line, (StatusRegister & StatusRasterCompare) != 0) << line;
        }
        (void)PCEngine_VDispInterrupt();
    }
}

TEST_F(VideoInterrupts, AttributeTableDoneAtLineSix) {
    EXPECT_EQ(0, Lines(1, 5));
    EXPECT_EQ(0, PCEngine_RasterInterrupt(6));
    EXPECT_EQ(StatusSATBDone, StatusRegister);
    SetRegister(15, 0x01);   // DCR bit 0: the transfer interrupt
    StatusRegister = 0;
    EXPECT_EQ(0, Lines(7, 319));
    (void)PCEngine_VDispInterrupt();
    EXPECT_EQ(0, Lines(1, 5));
    EXPECT_NE(0, PCEngine_RasterInterrupt(6));
    EXPECT_EQ(StatusSATBDone | StatusVBlank, StatusRegister);
}

TEST_F(VideoInterrupts, VerticalBlankSetsItsBitAndAsksWhenEnabled) {
    StatusRegister = StatusRasterCompare | StatusSATBDone | StatusVRAMDone;
    EXPECT_EQ(0, PCEngine_VDispInterrupt());
    EXPECT_EQ(StatusVRAMDone | StatusVBlank, StatusRegister);
    SetRegister(5, ControlVBlankInterrupt);
    EXPECT_NE(0, PCEngine_VDispInterrupt());
    // One status read clears the vertical-blank bit with the others.
    EXPECT_EQ(StatusVRAMDone | StatusVBlank, ReadPort(0));
    EXPECT_EQ(0, StatusRegister);
}

TEST_F(VideoInterrupts, RegisterEightCountsTheLinesAndComesBackAtVerticalBlank) {
    SetRegister(8, 0x0123);
    EXPECT_EQ(0x0123, LatchedBGYScrollRegister);
    Lines(1, 62);
    EXPECT_EQ(0x0123, HuC6270Register[8]);
    Lines(63, 63);
    EXPECT_EQ(0x0122, HuC6270Register[8]);
    Lines(64, 100);
    // A register change draws lines 63-100 first, which advances the count.
    SetRegister(7, 0);
    EXPECT_EQ(0x0122 + 38, HuC6270Register[8]);
    Lines(101, 319);
    EXPECT_EQ(0x0122 + 257, HuC6270Register[8]);
    (void)PCEngine_VDispInterrupt();
    EXPECT_EQ(0x0123, HuC6270Register[8]);

    // A write in the frame restarts the count and becomes the next frame's start.
    Lines(1, 150);
    SetRegister(8, 0x0010);
    Lines(151, 319);
    EXPECT_EQ(0x0010 + 169, HuC6270Register[8]);
    (void)PCEngine_VDispInterrupt();
    EXPECT_EQ(0x0010, HuC6270Register[8]);

    // Zero goes round to 0xFFFF at the first visible line.
    SetRegister(8, 0);
    (void)PCEngine_VDispInterrupt();
    Lines(1, 63);
    EXPECT_EQ(0xFFFF, HuC6270Register[8]);
}

TEST_F(VideoInterrupts, TheCountGoesOnInDroppedFrames) {
    SkipFrames = 1;
    SetRegister(8, 0x0040);
    (void)PCEngine_VDispInterrupt();
    Lines(1, 200);
    SetRegister(7, 4);
    EXPECT_EQ(0x003F + 138, HuC6270Register[8]);
    Lines(201, 319);
    EXPECT_EQ(0x003F + 257, HuC6270Register[8]);
}

}  // namespace
