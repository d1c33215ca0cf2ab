// Interrupt polling at the slice end and the processor's control of it: the
// order of the five sources, the lowest request first, EI taking effect after
// the next instruction, RETI at once, HALT with and without interrupts, and
// STOP with the colour hardware's speed switch, and the two shortcuts of the
// processor loop (a JR to itself and a HALT counted to the coming event at
// once) against the long way. Each program leaves what it saw in high RAM
// or work RAM, read at a frame call-back.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "gameboy_internal.h"
#include "gameboy_test_support.h"

using namespace gameboy;

namespace {

uint8_t HighRAM(int offset) { return InternalRAM[IOAreaOffset + 0x180 + offset]; }

// Runs the image for `frames` frames and calls `check` at the last one.
void RunFrames(const std::vector<uint8_t>& image, int frames, const std::function<void()>& check) {
    int seen = 0;
    ASSERT_EQ(gbtest::RunMemoryImage(image, [&](int frame) {
                  seen = frame;
                  if (frame < frames) return true;
                  check();
                  return false;
              }),
              0);
    EXPECT_EQ(seen, frames);
}

TEST(InterruptPolling, VBlankBeforeTimerAndTheTimerBitStays) {
    // Both requests are made at once with interrupts disabled, then enabled.
    auto image = gbtest::Program({0x3E, 0x05, 0xE0, 0xFF,   // LD A,05 / LDH (FF),A   IE = VBlank | timer
                                  0xE0, 0x0F,               // LDH (0F),A             IF = VBlank | timer
                                  0xFB,                     // EI
                                  0x00,                     // NOP
                                  0x18, 0xFE});
    gbtest::Put(image, 0x40, {0xF0, 0x0F, 0xE0, 0x80,       // 0040: LDH A,(0F) / LDH (80),A
                              0x3E, 0x40, 0xE0, 0x81,       //       LD A,40 / LDH (81),A
                              0x18, 0xFE});                 //       stay here
    gbtest::Put(image, 0x50, {0x3E, 0x50, 0xE0, 0x81, 0x18, 0xFE});   // 0050: LD A,50 / LDH (81),A
    RunFrames(image, 1, [] {
        EXPECT_EQ(HighRAM(1), 0x40);
        EXPECT_EQ(HighRAM(0) & 0x05, 0x04);   // VBlank cleared by the dispatch, timer still requested
        EXPECT_EQ(FlagI, 1);                  // the dispatch disabled interrupts
    });
}

TEST(InterruptPolling, EITakesEffectAfterTheNextInstruction) {
    auto image = gbtest::Program({0x3E, 0x04, 0xE0, 0xFF,   // IE = timer
                                  0xE0, 0x0F,               // IF = timer (interrupts still disabled)
                                  0xFB,                     // EI
                                  0x3E, 0x42,               // LD A,42     runs before the interrupt
                                  0xE0, 0x83,               // LDH (83),A  runs after it
                                  0x18, 0xFE});
    gbtest::Put(image, 0x50, {0xE0, 0x84,                   // LDH (84),A  A as the handler finds it
                              0xF0, 0x83, 0xE0, 0x85,       // LDH A,(83) / LDH (85),A
                              0x18, 0xFE});
    RunFrames(image, 1, [] {
        EXPECT_EQ(HighRAM(4), 0x42);
        EXPECT_EQ(HighRAM(5), 0x00);
    });
}

TEST(InterruptPolling, RetiTakesAPendingRequestAtOnce) {
    auto image = gbtest::Program({0x3E, 0x05, 0xE0, 0xFF,   // IE = VBlank | timer
                                  0x3E, 0x01, 0xE0, 0x0F,   // IF = VBlank
                                  0xFB,                     // EI
                                  0x3E, 0x99,               // LD A,99
                                  0xE0, 0x87,               // LDH (87),A  not reached before the timer handler
                                  0x18, 0xFE});
    gbtest::Put(image, 0x40, {0x3E, 0x04, 0xE0, 0x0F,       // 0040: IF = timer
                              0xD9});                       //       RETI
    gbtest::Put(image, 0x50, {0xF0, 0x87, 0xE0, 0x88,       // 0050: LDH A,(87) / LDH (88),A
                              0x3E, 0x01, 0xE0, 0x89,       //       mark the visit
                              0x18, 0xFE});
    RunFrames(image, 1, [] {
        EXPECT_EQ(HighRAM(9), 0x01);
        EXPECT_EQ(HighRAM(8), 0x00);
    });
}

TEST(InterruptPolling, HaltWithInterruptsDisabledDoesNothing) {
    auto image = gbtest::Program({0xF3,                     // DI
                                  0x76,                     // HALT
                                  0x3E, 0x55, 0xE0, 0x89,   // LD A,55 / LDH (89),A
                                  0x18, 0xFE});
    RunFrames(image, 1, [] { EXPECT_EQ(HighRAM(9), 0x55); });
}

struct HaltCase {
    const char* name;
    uint8_t tac;      // 0x05 runs the timer, 0x00 leaves it stopped
    bool leaves;
};

// Test names show the case, not its bytes.
inline void PrintTo(const HaltCase& c, std::ostream* out) { *out << c.name; }

class HaltWakeUp : public ::testing::TestWithParam<HaltCase> {};

TEST_P(HaltWakeUp, LeavesOnlyOnAnEnabledRequestAndReturnsBehindTheHalt) {
    const HaltCase& c = GetParam();
    auto image = gbtest::Program({0x3E, c.tac, 0xE0, 0x07,  // TAC
                                  0x3E, 0x04, 0xE0, 0xFF,   // IE = timer
                                  0xFB,                     // EI
                                  0x76,                     // 0159 HALT
                                  0x3E, 0x66, 0xE0, 0x8A,   // LD A,66 / LDH (8A),A
                                  0x18, 0xFE});
    gbtest::Put(image, 0x50, {0xF5, 0xF0, 0x8B, 0x3C, 0xE0, 0x8B, 0xF1, 0xD9});   // count in FF8B, RETI
    RunFrames(image, 1, [&] {
        EXPECT_EQ(HighRAM(0x0A), c.leaves ? 0x66 : 0x00) << c.name;
        EXPECT_EQ(HighRAM(0x0B) != 0, c.leaves) << c.name;
        if (!c.leaves) {
            EXPECT_EQ(PC, 0x0159) << "the processor stays on the HALT";
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Timer, HaltWakeUp,
                         ::testing::Values(HaltCase{"timer running", 0x05, true},
                                           HaltCase{"timer stopped", 0x00, false}));

// A JR to itself waits for the coming event in one step. JR NZ to itself
// with Z clear runs the same 8-clock passes one by one; the interrupt at the
// event must then find the clock at the same point of its slice either way.
// The handler samples TIMA, which counts at every slice end at the fastest
// rate, every 20 clocks: a budget that ends one pass (8 clocks) off shifts
// where the counts fall between the samples. Two lead-ins (0 and 1 NOP)
// start the wait at both 4-clock phases of the 8-clock pass.
TEST(IdleLoop, AJumpToItselfReachesTheInterruptAsPassByPassDoes) {
    constexpr int samples = 32;
    const auto trace = [](uint8_t jump, int leadIn) {
        std::vector<uint8_t> code = {0x3E, 0x05, 0xE0, 0x07,   // TAC = 05: TIMA at 262,144 steps a second
                                     0x3E, 0x01, 0xE0, 0xFF,   // IE = VBlank
                                     0x21, 0x00, 0xC0};        // LD HL,C000
        code.insert(code.end(), static_cast<size_t>(leadIn), 0x00);   // NOP
        code.insert(code.end(), {0x3E, 0x01, 0xB7,               // LD A,1 / OR A: Z clear
                                 0xFB,                           // EI
                                 jump, 0xFE});                   // JR -2 or JR NZ,-2
        auto image = gbtest::Program(code);
        std::vector<uint8_t> handler;
        for (int i = 0; i < samples; i++) handler.insert(handler.end(), {0xF0, 0x05, 0x22});   // LDH A,(05) / LD (HL+),A
        handler.insert(handler.end(), {0x18, 0xFE});
        gbtest::Put(image, 0x40, handler);
        std::vector<uint8_t> seen;
        RunFrames(image, 2, [&] { seen.assign(InternalRAM, InternalRAM + samples); });
        return seen;
    };
    for (const int leadIn : {0, 1}) {
        const std::vector<uint8_t> passByPass = trace(0x20, leadIn);
        EXPECT_EQ(trace(0x18, leadIn), passByPass) << "lead-in of " << leadIn << " NOP";
        // The samples see TIMA move (not a trace that any timing would give).
        EXPECT_NE(passByPass.front(), passByPass.back());
    }
}

// A HALT reached with an enabled request already waiting (EI, HALT) ends
// only its own slice: the interrupt is taken at that slice end, long before
// the next event (here line 144). The program starts at line 0, so the
// handler finds the line register still at 0.
TEST(InterruptPolling, HaltWithARequestWaitingTakesItAtTheSliceEnd) {
    auto image = gbtest::Program({0x3E, 0x04, 0xE0, 0xFF,   // IE = timer (the timer stays stopped)
                                  0xE0, 0x0F,               // IF = timer, interrupts still disabled
                                  0xFB,                     // EI
                                  0x76,                     // HALT
                                  0x3E, 0x66, 0xE0, 0x8A,   // LD A,66 / LDH (8A),A
                                  0x18, 0xFE});
    gbtest::Put(image, 0x50, {0xF0, 0x44, 0xE0, 0x8B,       // 0050: LDH A,(44) / LDH (8B),A   the line
                              0x3E, 0x01, 0xE0, 0x8C,       //       mark the visit
                              0xD9});                       //       RETI
    RunFrames(image, 1, [] {
        EXPECT_EQ(HighRAM(0x0C), 0x01);
        EXPECT_EQ(HighRAM(0x0B), 0x00) << "the interrupt waited for a later event";
        EXPECT_EQ(HighRAM(0x0A), 0x66);
    });
}

TEST(SpeedSwitch, StopTogglesDoubleSpeedWhenPrepared) {
    gbtest::ImageSpec colour;
    colour.colour = 0x80;
    auto image = gbtest::Program({0x3E, 0x01, 0xE0, 0x4D,   // KEY1 bit 0
                                  0x10, 0x00,               // STOP: double speed
                                  0xF0, 0x4D, 0xE0, 0x80,   // KEY1 -> FF80
                                  0x10, 0x00,               // STOP: back (bit 0 stayed set)
                                  0xF0, 0x4D, 0xE0, 0x81,   // KEY1 -> FF81
                                  0x18, 0xFE},
                                 colour);
    testing::internal::CaptureStdout();
    RunFrames(image, 1, [] {
        EXPECT_EQ(HighRAM(0), 0xFF);
        EXPECT_EQ(HighRAM(1), 0x7F);
        EXPECT_EQ(gameboy::CyclesPerTimer, 36);
        EXPECT_EQ(GAMEBOY_Cycles, 1);
    });
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("CPUMode : 72\n"), std::string::npos);
    EXPECT_NE(log.find("CPUMode : 36\n"), std::string::npos);
}

TEST(SpeedSwitch, StopWithoutTheSwitchRunsItsSecondByte) {
    for (const bool colourCartridge : {false, true}) {
        gbtest::ImageSpec spec;
        spec.colour = colourCartridge ? 0x80 : 0x00;
        // KEY1 bit 0 is never set; the byte behind STOP is INC A.
        auto image = gbtest::Program({0xAF,                 // XOR A
                                      0x10, 0x3C,           // STOP / INC A
                                      0xE0, 0x8C,           // LDH (8C),A
                                      0x18, 0xFE},
                                     spec);
        testing::internal::CaptureStdout();
        RunFrames(image, 1, [] { EXPECT_EQ(HighRAM(0x0C), 0x01); });
        EXPECT_NE(testing::internal::GetCapturedStdout().find("STOP is not implimented\n"), std::string::npos);
    }
}

TEST(UndefinedOpcode, IsLoggedMarkedAndSkipped) {
    KeyBreak = 0;
    auto image = gbtest::Program({0xD3,                     // 0150: undefined
                                  0x3E, 0x77, 0xE0, 0x8D,   // 0151: LD A,77 / LDH (8D),A
                                  0x18, 0xFE});
    testing::internal::CaptureStdout();
    RunFrames(image, 1, [] { EXPECT_EQ(HighRAM(0x0D), 0x77); });
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Undefined Instruction D3 at 0150\n"), std::string::npos);
    EXPECT_EQ(KeyBreak, 1);
}

TEST(InterruptPolling, SerialTransferRaisesItsRequestAtTheSliceEnd) {
    auto image = gbtest::Program({0x3E, 0x08, 0xE0, 0xFF,   // IE = serial
                                  0xFB,                     // EI
                                  0x3E, 0x81, 0xE0, 0x02,   // SC = 81: start on the internal clock
                                  0x18, 0xFE});
    gbtest::Put(image, 0x58, {0xF0, 0x02, 0xE0, 0x8E,       // 0058: SC as read -> FF8E
                              0x3E, 0x01, 0xE0, 0x8F, 0x18, 0xFE});
    RunFrames(image, 1, [] {
        EXPECT_EQ(HighRAM(0x0F), 0x01);
        EXPECT_EQ(HighRAM(0x0E), 0x01);   // bit 7 reads 0
    });
}

}  // namespace
