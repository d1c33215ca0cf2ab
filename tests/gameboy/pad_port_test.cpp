// The joypad register by key group, the serial port without a partner and
// the infrared port, through the I/O dispatch as the processor reaches them,
// with the pad word handed over by the core's SetPadState.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "gameboy_internal.h"
#include "gameboy_test_support.h"

using namespace gameboy;

namespace {

// Runs a machine to its first frame and calls `check` there.
void InMachine(const std::function<void()>& check) {
    auto image = gbtest::Program({0x18, 0xFE});
    ASSERT_EQ(gbtest::RunMemoryImage(image, [&](int) {
                  check();
                  return false;
              }),
              0);
}

void SetPad(uint32_t word) {
    EmuPadState pads{};
    pads.pad[0] = word;
    pads.pad[1] = 0xFF;   // other players are not this console's
    SetPadState(&pads);
}

struct PadCase {
    const char* name;
    uint32_t pressed;
    uint8_t written;
    uint8_t read;
};

// Test names show the case, not its bytes.
inline void PrintTo(const PadCase& c, std::ostream* out) { *out << c.name; }

class JoypadRegister : public ::testing::TestWithParam<PadCase> {};

TEST_P(JoypadRegister, ReadsTheSelectedGroup) {
    const PadCase& c = GetParam();
    InMachine([&] {
        SetPad(c.pressed);
        (void)GAMEBOY_WriteIO(0xFF00, c.written);
        EXPECT_EQ(GAMEBOY_ReadIO(0xFF00), c.read) << c.name;
    });
}

constexpr uint32_t A = PadButton1, B = PadButton2, Sel = PadSelect, Start = PadRun;
constexpr uint32_t Up = PadUp, Down = PadDown, Left = PadLeft, Right = PadRight;

INSTANTIATE_TEST_SUITE_P(
    Groups, JoypadRegister,
    ::testing::Values(PadCase{"A and up, buttons", A | Up, 0x10, 0x2E},
                      PadCase{"A and up, directions", A | Up, 0x20, 0x1B},
                      PadCase{"A and up, none selected", A | Up, 0x30, 0x3F},
                      PadCase{"A and up, both selected", A | Up, 0x00, 0x0F},
                      PadCase{"nothing pressed, buttons", 0, 0x10, 0x2F},
                      PadCase{"nothing pressed, directions", 0, 0x20, 0x1F},
                      PadCase{"all buttons", A | B | Sel | Start, 0x10, 0x20},
                      PadCase{"B and Start", B | Start, 0x10, 0x25},
                      PadCase{"all directions", Up | Down | Left | Right, 0x20, 0x10},
                      PadCase{"right and down", Right | Down, 0x20, 0x16},
                      PadCase{"left", Left, 0x20, 0x1D},
                      PadCase{"buttons 3-6 are not this pad's", PadButton3 | PadButton6, 0x10, 0x2F},
                      PadCase{"low bits of the write do not matter", Sel, 0xEF, 0x1F},
                      PadCase{"select with bits 6-7 written", Sel, 0xD0, 0x2B}));

TEST(SerialPort, TransferCompletesAtOnceOnTheInternalClock) {
    InMachine([] {
        SerialInterrupt = 0;
        (void)GAMEBOY_WriteIO(0xFF01, 0x5A);
        EXPECT_EQ(GAMEBOY_SIOInterrupt(), 0);
        (void)GAMEBOY_WriteIO(0xFF02, 0x81);
        EXPECT_EQ(GAMEBOY_ReadIO(0xFF02), 0x01);
        EXPECT_EQ(GAMEBOY_ReadIO(0xFF01), 0x5A);   // nothing shifted in
        EXPECT_EQ(GAMEBOY_SIOInterrupt(), -1);
        EXPECT_EQ(GAMEBOY_SIOInterrupt(), 0);      // one request per transfer
        // A byte written while SC holds 81 sends again.
        (void)GAMEBOY_WriteIO(0xFF01, 0x33);
        EXPECT_EQ(GAMEBOY_SIOInterrupt(), -1);
        // External clock: never completes.
        (void)GAMEBOY_WriteIO(0xFF02, 0x80);
        (void)GAMEBOY_WriteIO(0xFF01, 0x44);
        EXPECT_EQ(GAMEBOY_SIOInterrupt(), 0);
        EXPECT_EQ(GAMEBOY_ReadIO(0xFF02), 0x00);
    });
}

TEST(SerialPort, RequestReachesIFAtTheNextSliceEnd) {
    InMachine([] {
        InterruptRequestRegister = 0;
        (void)GAMEBOY_WriteIO(0xFF02, 0x81);
        EXPECT_EQ(InterruptRequestRegister & InterruptSerial, 0);
        // Only the sources that are due matter here; run one slice end.
        GAMEBOY_EndSlice();
        EXPECT_EQ(InterruptRequestRegister & InterruptSerial, InterruptSerial);
        InterruptRequestRegister = 0;
        (void)GAMEBOY_WriteIO(0xFF02, 0x80);
        GAMEBOY_EndSlice();
        EXPECT_EQ(InterruptRequestRegister & InterruptSerial, 0);
    });
}

TEST(InfraredPort, BitZeroAlwaysReadsZero) {
    InMachine([] {
        (void)GAMEBOY_WriteIO(0xFF56, 0x3E);
        (void)GAMEBOY_WriteIO(0xFF02, 0x81);
        EXPECT_EQ(GAMEBOY_ReadIO(0xFF56), 0x3E);
        (void)GAMEBOY_WriteIO(0xFF56, 0xC1);
        EXPECT_EQ(GAMEBOY_ReadIO(0xFF56), 0xC0);
    });
}

TEST(PadReset, ClearsPadAndSerialButKeepsInfrared) {
    InMachine([] {
        SetPad(A);
        (void)GAMEBOY_WriteIO(0xFF00, 0x10);
        (void)GAMEBOY_WriteIO(0xFF01, 0x12);
        (void)GAMEBOY_WriteIO(0xFF02, 0x81);
        (void)GAMEBOY_WriteIO(0xFF56, 0x80);
        GAMEBOY_ResetPad();
        EXPECT_EQ(GAMEBOY_ReadIO(0xFF00), 0x0F);
        EXPECT_EQ(GAMEBOY_ReadIO(0xFF01), 0x00);
        EXPECT_EQ(GAMEBOY_ReadIO(0xFF02), 0x00);
        EXPECT_EQ(GAMEBOY_ReadIO(0xFF56), 0x80);
        EXPECT_EQ(GAMEBOY_SIOInterrupt(), -1);   // the pending request stays
    });
}

TEST(PadInit, NewGameStartsWithoutTheLastGamesInfraredOrSerialRequest) {
    // The first game leaves the infrared port written and a finished
    // transfer whose request has not reached IF yet (the run ends at the
    // frame call, before the next slice end).
    InMachine([] {
        (void)GAMEBOY_WriteIO(0xFF56, 0xC0);
        (void)GAMEBOY_WriteIO(0xFF02, 0x81);
    });
    InMachine([] {
        EXPECT_EQ(GAMEBOY_ReadIO(0xFF56), 0x00);
        EXPECT_EQ(InterruptRequestRegister & InterruptSerial, 0);
        EXPECT_EQ(GAMEBOY_SIOInterrupt(), 0);
    });
}

TEST(PadProgram, ProgramReadsThePadEachFrame) {
    // Each frame: select the buttons, read FF00 into FF80; select the
    // directions, read into FF81.
    auto image = gbtest::Program({0x3E, 0x10, 0xE0, 0x00,   // LD A,10 / LDH (00),A
                                  0xF0, 0x00, 0xE0, 0x80,   // LDH A,(00) / LDH (80),A
                                  0x3E, 0x20, 0xE0, 0x00,   // LD A,20 / LDH (00),A
                                  0xF0, 0x00, 0xE0, 0x81,   // LDH A,(00) / LDH (81),A
                                  0x18, 0xEE});             // JR back to the start
    const uint32_t script[] = {0, A, Start | Down, Left | B};
    const uint8_t buttons[] = {0x2F, 0x2E, 0x27, 0x2D};
    const uint8_t directions[] = {0x1F, 0x1F, 0x17, 0x1D};
    ASSERT_EQ(gbtest::RunMemoryImage(image, [&](int frame) {
                  if (frame >= 2) {
                      EXPECT_EQ(InternalRAM[IOAreaOffset + 0x180], buttons[frame - 2]) << frame;
                      EXPECT_EQ(InternalRAM[IOAreaOffset + 0x181], directions[frame - 2]) << frame;
                  }
                  if (frame > 4) return false;
                  SetPad(script[frame - 1]);
                  return true;
              }),
              0);
}

}  // namespace
