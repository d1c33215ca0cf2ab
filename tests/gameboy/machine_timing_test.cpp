// The timer slice: 36 clocks (72 at double speed), 12 slices a line, 154
// lines a frame, the frame call-back at line 144 tick 2 (slice 1,730 of the
// first frame, then every 1,848 slices); the divider and the timer counter
// against 110,880 slices an emulated second; the frame size handed to the
// host; the machine parameters. Programs are built from bytes; the expected
// figures come from the slice arithmetic, worked out here independently.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "gameboy_internal.h"
#include "gameboy_test_support.h"

using namespace gameboy;

namespace {

// High RAM byte FF80 + offset, as the program left it.
uint8_t HighRAM(int offset) { return InternalRAM[IOAreaOffset + 0x180 + offset]; }
uint8_t IOByte(uint32_t address) { return InternalRAM[IOAreaOffset + (address - 0xFE00)]; }

// Slices run when the call-back of frame n comes.
long SlicesAtFrame(int frame) { return 144L * 12 + 2 + 1848L * (frame - 1); }

// What a counter stepping `rate` times an emulated second has done after
// `slices` slices at speed factor `speed`: floor(slices x rate x speed / 110,880).
long StepsAfter(long slices, long rate, int speed = 1) { return slices * rate * speed / 110880; }

// TIMA after `steps` increments from 0, reloading TMA at each wrap, and the
// number of wraps.
struct TimerCount {
    int tima;
    long overflows;
};
TimerCount CountTimer(long steps, int tma) {
    int tima = 0;
    long overflows = 0;
    for (long i = 0; i < steps; ++i) {
        if (++tima == 256) {
            tima = tma;
            ++overflows;
        }
    }
    return {tima, overflows};
}

// A timer handler at 0050 counting its calls in FF80.
void PutTimerCounter(std::vector<uint8_t>& image) {
    gbtest::Put(image, 0x50, {0xF5,         // PUSH AF
                              0xF0, 0x80,   // LDH A,(80)
                              0x3C,         // INC A
                              0xE0, 0x80,   // LDH (80),A
                              0xF1,         // POP AF
                              0xD9});       // RETI
}

TEST(TimerSlice, FrameCallBackComesEvery1848SlicesWith160x144) {
    auto image = gbtest::Program({0x18, 0xFE});   // JR -2
    int frames = 0;
    ASSERT_EQ(gbtest::RunMemoryImage(image, [&](int frame) {
                  ++frames;
                  EXPECT_EQ(gbtest::LastWidth(), 160);
                  EXPECT_EQ(gbtest::LastHeight(), 144);
                  // The divider has counted 16,384 a second over exactly the
                  // slices of the frames so far.
                  EXPECT_EQ(IOByte(0xFF04), StepsAfter(SlicesAtFrame(frame), 16384) & 0xFF) << frame;
                  EXPECT_EQ(gameboy::CyclesPerTimer, 36);
                  return frame < 8;
              }),
              0);
    EXPECT_EQ(frames, 8);
    static_assert(SlicesPerSecond == 60 * 154 * 12);
}

TEST(TimerSlice, LineWritesEverySliceStillGetAFrameCallEvery1848Slices) {
    // XOR A / LDH (44),A / JR -5: 24 clocks a round, so the line register is
    // written in every slice and line 144 is never reached. The frame call
    // comes anyway once 1,848 slices have passed without one.
    auto image = gbtest::Program({0xAF, 0xE0, 0x44, 0x18, 0xFB});
    int frames = 0;
    ASSERT_EQ(gbtest::RunMemoryImage(image, [&](int frame) {
                  ++frames;
                  EXPECT_EQ(gbtest::LastWidth(), 160);
                  EXPECT_LT(IOByte(0xFF44), 144);
                  EXPECT_EQ(IOByte(0xFF04), StepsAfter(1848L * frame, 16384) & 0xFF) << frame;
                  return frame < 3;
              }),
              0);
    EXPECT_EQ(frames, 3);
}

struct DividerCodeCase {
    const char* name;
    std::vector<uint8_t> code;     // sets up FF04-FF0A and jumps to FF04
    uint8_t seen;                  // DIV at 0200, once the divider moved on (or one step later)
    uint16_t address;              // where the program left its mark
    uint8_t mark;
};

// Test names show the case, not its bytes.
inline void PrintTo(const DividerCodeCase& c, std::ostream* out) { *out << c.name; }

class DividerCode : public ::testing::TestWithParam<DividerCodeCase> {};

// Code run from FF04: the instruction there is whatever DIV holds, so it
// changes as the divider counts. A HALT or a JR to itself there must not
// outlast the divider's next step.
TEST_P(DividerCode, SeesTheDividerCount) {
    const DividerCodeCase& c = GetParam();
    auto image = gbtest::Program(c.code);
    gbtest::Put(image, 0x200, {0xF0, 0x04, 0xE0, 0x80,     // LDH A,(04) / LDH (80),A
                               0x7C, 0xE0, 0x81, 0x7D, 0xE0, 0x82,   // H, L -> FF81, FF82
                               0x18, 0xFE});
    ASSERT_EQ(gbtest::RunMemoryImage(image, [&](int) {
                  EXPECT_TRUE(HighRAM(0) == c.seen || HighRAM(0) == c.seen + 1) << c.name << ": " << int(HighRAM(0));
                  EXPECT_EQ(GAMEBOY_ReadMemory(c.address), c.mark) << c.name;
                  return false;
              }),
              0);
}

INSTANTIATE_TEST_SUITE_P(
    FromFF04, DividerCode,
    ::testing::Values(
        // DIV 76 is HALT (interrupts on, none enabled); at 77 it is LD (HL),A,
        // then FF05 (TIMA 00) NOP and FF06 (TMA C3) JP (FF07 00, FF08 02) 0200.
        DividerCodeCase{"HALT", {0xFB, 0x21, 0x00, 0xC0,       // EI / LD HL,C000
                                 0xAF, 0xE0, 0x05, 0xE0, 0x07,   // TIMA = 0, TAC = 0
                                 0x3E, 0xC3, 0xE0, 0x06,         // TMA = C3
                                 0x3E, 0x02, 0xE0, 0x08,         // FF08 = 02
                                 0x3E, 0x76, 0xE0, 0x04,         // DIV = 76
                                 0x3E, 0x5A, 0xC3, 0x04, 0xFF},  // LD A,5A / JP FF04
                        0x77, 0xC000, 0x5A},
        // DIV 18 with TIMA FE is JR -2; at 19 it is ADD HL,DE, then CP 00
        // (FF05, FF06), NOP (TAC 00) and JP 0200 (FF08-FF0A).
        DividerCodeCase{"JR to itself", {0x21, 0x00, 0xC0, 0x11, 0x01, 0x01,   // LD HL,C000 / LD DE,0101
                                         0xAF, 0xE0, 0x06, 0xE0, 0x07, 0xE0, 0x09,   // TMA, TAC, FF09 = 0
                                         0x3E, 0xFE, 0xE0, 0x05,         // TIMA = FE
                                         0x3E, 0xC3, 0xE0, 0x08,         // FF08 = C3
                                         0x3E, 0x02, 0xE0, 0x0A,         // FF0A = 02
                                         0x3E, 0x18, 0xE0, 0x04,         // DIV = 18
                                         0xC3, 0x04, 0xFF},              // JP FF04
                        0x19, 0xFF82, 0x01}));

struct TimerCase {
    const char* name;
    uint8_t tac;
    uint8_t tma;
    long rate;   // steps per emulated second, 0 = stopped
};

// Test names show the case, not its bytes.
inline void PrintTo(const TimerCase& c, std::ostream* out) { *out << c.name; }

class TimerRates : public ::testing::TestWithParam<TimerCase> {};

TEST_P(TimerRates, TimaAndItsInterruptsFollowTheRate) {
    const TimerCase& c = GetParam();
    // 0100 NOP (4), JP (12), then TAC is stored by clock 36: inside the
    // first slice, so the counter runs over every slice.
    auto image = gbtest::Program({0x3E, c.tac, 0xE0, 0x07,   // LD A,tac / LDH (07),A   TAC
                                  0x3E, c.tma, 0xE0, 0x06,   // LD A,tma / LDH (06),A   TMA
                                  0x3E, 0x04, 0xE0, 0xFF,    // LD A,04 / LDH (FF),A    IE = timer
                                  0xFB,                      // EI
                                  0x18, 0xFE});              // JR -2
    PutTimerCounter(image);
    ASSERT_EQ(gbtest::RunMemoryImage(image, [&](int frame) {
                  const TimerCount expected = CountTimer(StepsAfter(SlicesAtFrame(frame), c.rate), c.tma);
                  EXPECT_EQ(IOByte(0xFF05), expected.tima) << c.name << " frame " << frame;
                  // Every wrap came in a slice of its own, and its handler ran.
                  EXPECT_EQ(HighRAM(0), expected.overflows & 0xFF) << c.name << " frame " << frame;
                  EXPECT_EQ(IOByte(0xFF04), StepsAfter(SlicesAtFrame(frame), 16384) & 0xFF);
                  return frame < 3;
              }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Rates, TimerRates,
                         ::testing::Values(TimerCase{"4096", 0x04, 0x00, 4096},
                                           TimerCase{"262144", 0x05, 0x00, 262144},
                                           TimerCase{"262144 reload F0", 0x05, 0xF0, 262144},
                                           TimerCase{"65536 reload 80", 0x06, 0x80, 65536},
                                           TimerCase{"16384 reload FE", 0x07, 0xFE, 16384},
                                           TimerCase{"stopped", 0x01, 0x00, 0}),
                         [](const ::testing::TestParamInfo<TimerCase>& param) {
                             std::string name = param.param.name;
                             for (char& ch : name) {
                                 if (ch == ' ') ch = '_';
                             }
                             return "Rate" + name;
                         });

TEST(TimerSlice, FastestRateAdvancesTimaAbout2364TimesASlice) {
    // 262,144 steps over 110,880 slices: 2 or 3 a slice, 262,144 a second.
    EXPECT_EQ(StepsAfter(SlicesPerSecond, 262144), 262144);
    EXPECT_EQ(StepsAfter(1, 262144), 2);
    EXPECT_EQ(StepsAfter(2, 262144), 4);
    EXPECT_EQ(StepsAfter(3, 262144), 7);
}

TEST(TimerSlice, WritingDividerStoresTheValue) {
    auto image = gbtest::Program({0x3E, 0x12, 0xE0, 0x04,   // LD A,12 / LDH (04),A
                                  0xF0, 0x04, 0xE0, 0x81,   // LDH A,(04) / LDH (81),A
                                  0x18, 0xFE});
    ASSERT_EQ(gbtest::RunMemoryImage(image, [&](int frame) {
                  EXPECT_EQ(HighRAM(1), 0x12);
                  // From then on the divider counts on from 0x12: the write
                  // did not clear the accumulator, so the steps still come
                  // every 110,880 / 16,384 slices of the whole run.
                  EXPECT_EQ(IOByte(0xFF04), (0x12 + StepsAfter(SlicesAtFrame(frame), 16384) -
                                             StepsAfter(1, 16384)) & 0xFF);
                  return frame < 2;
              }),
              0);
}

TEST(TimerSlice, DoubleSpeedHas72ClockSlicesAndDividerAt32768) {
    gbtest::ImageSpec spec;
    spec.colour = 0x80;
    auto image = gbtest::Program({0x3E, 0x01, 0xE0, 0x4D,   // LD A,1 / LDH (4D),A   prepare
                                  0x10, 0x00,               // STOP
                                  0xF0, 0x4D, 0xE0, 0x82,   // LDH A,(4D) / LDH (82),A
                                  0x18, 0xFE},
                                 spec);
    ASSERT_EQ(gbtest::RunMemoryImage(image, [&](int frame) {
                  EXPECT_EQ(gameboy::CyclesPerTimer, 72);
                  EXPECT_EQ(GAMEBOY_Cycles, 2);
                  EXPECT_EQ(HighRAM(2), 0xFF);
                  // The switch came within the first slice.
                  EXPECT_EQ(IOByte(0xFF04), StepsAfter(SlicesAtFrame(frame), 16384, 2) & 0xFF) << frame;
                  return frame < 3;
              }),
              0);
}

TEST(TimerSlice, LargeFrameSizeFollowsTheEffectiveMode) {
    struct Case {
        uint8_t header146;
        int wanted32;
        int width, height;
    };
    for (const Case c : {Case{3, 1, 256, 224}, Case{0, 1, 160, 144}, Case{3, 0, 160, 144}}) {
        gbtest::ImageSpec spec;
        spec.largeFrame = c.header146;
        // The LCD is off in this program; the call-back comes all the same.
        auto image = gbtest::Program({0xAF, 0xE0, 0x40, 0x18, 0xFE}, spec);   // XOR A / LDH (40),A
        SetParameter(32, c.wanted32);
        int frames = 0;
        ASSERT_EQ(gbtest::RunMemoryImage(image, [&](int) {
                      ++frames;
                      EXPECT_EQ(gbtest::LastWidth(), c.width);
                      EXPECT_EQ(gbtest::LastHeight(), c.height);
                      return frames < 2;
                  }),
                  0);
        EXPECT_EQ(frames, 2);
    }
    SetParameter(32, 0);
}

TEST(MachineParameters, RangesReachTheirComponents) {
    const int wanted = GetParameter(31);
    SetParameter(31, 1);
    EXPECT_EQ(GetParameter(31), 1);
    SetParameter(31, 6);   // only bits 0-1
    EXPECT_EQ(GetParameter(31), 2);
    SetParameter(32, 5);
    EXPECT_EQ(GetParameter(32), 1);
    EXPECT_EQ(GetParameter(31), 2);
    SetParameter(32, 0);
    EXPECT_EQ(GetParameter(32), 0);
    SetParameter(31, wanted);
    // 37 is nobody's.
    SetParameter(37, 1);
    EXPECT_EQ(GetParameter(37), 0);
    // Without a clock cartridge the clock ids read 0.
    EXPECT_EQ(GetParameter(33), 0);
    EXPECT_EQ(GetParameter(36), 0);
    // The sound channel switches.
    SetParameter(42, 0);
    EXPECT_EQ(GetParameter(42), 0);
    SetParameter(42, 1);
    EXPECT_NE(GetParameter(42), 0);
}

}  // namespace
