// The processor inside the machine: the timer's counting figures, the
// interrupt controller, the clock parameter, the line counter's frame of 642
// ticks, the idle-loop skip, interrupt priority and acknowledgement, and the
// HuC6280 additions over the real memory map (SET, TAM, block transfers,
// zero page through MPR1, the direct stores to the display controller).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine_test_support.h"

using namespace pcengine;
using pctest::BuildCard;
using pctest::PutCode;
using pctest::PutVector;
using pctest::WithMachine;

namespace {

// ---- Timer --------------------------------------------------------------------------

class Timer : public testing::Test {
protected:
    void SetUp() override { PCEngine_ResetCPU(); }
    // Requests over `ticks` ticks.
    static int CountRequests(int ticks) {
        int requests = 0;
        for (int t = 0; t < ticks; ++t) {
            if (PCEngine_TimerInterrupt() != 0) ++requests;
        }
        return requests;
    }
};

struct TimerCase {
    uint8_t reload;
    int requestsPerSecond;   // floor(6,992 / (reload + 1))
};

class TimerRate : public testing::TestWithParam<TimerCase> {};

TEST_P(TimerRate, CountsAt6992HzAndRequestsEveryReloadPlusOneCounts) {
    PCEngine_ResetCPU();
    PCEngine_WriteIO(0x0C00, GetParam().reload);
    PCEngine_WriteIO(0x0C01, 1);
    int requests = 0;
    for (int t = 0; t < 38400; ++t) {
        if (PCEngine_TimerInterrupt() != 0) ++requests;
    }
    EXPECT_EQ(requests, GetParam().requestsPerSecond);
}

INSTANTIATE_TEST_SUITE_P(Reloads, TimerRate,
                         testing::Values(TimerCase{0, 6992}, TimerCase{1, 3496}, TimerCase{3, 1748},
                                         TimerCase{6, 998}, TimerCase{0x7F, 54}));

TEST_F(Timer, ReloadIsSevenBitsAndControlWritesReload) {
    PCEngine_WriteHuC6280Timer(0, 0xFF);
    EXPECT_EQ(TimerReloadRegister, 0x7F);
    EXPECT_EQ(PCEngine_ReadIO(0x0C00), 0);   // not loaded until started
    PCEngine_WriteHuC6280Timer(1, 0x03);
    EXPECT_EQ(TimerControlRegister, 1);
    EXPECT_EQ(PCEngine_ReadIO(0x0FFF), 0x7F);   // any address reads the counter
    // Six ticks make one count (6 x 6,992 > 38,399).
    CountRequests(6);
    EXPECT_EQ(PCEngine_ReadHuC6280Timer(), 0x7E);
    // A start while running reloads; the phase is kept.
    const int32_t phase = TimerCycles;
    PCEngine_WriteHuC6280Timer(1, 1);
    EXPECT_EQ(TimerDownCounter, 0x7F);
    EXPECT_EQ(TimerCycles, phase);
}

TEST_F(Timer, StoppedTimerFreezesCounterAndPhase) {
    PCEngine_WriteHuC6280Timer(0, 2);
    PCEngine_WriteHuC6280Timer(1, 1);
    CountRequests(9);
    const uint8_t counter = TimerDownCounter;
    const int32_t phase = TimerCycles;
    PCEngine_WriteHuC6280Timer(1, 0);
    EXPECT_EQ(CountRequests(1000), 0);
    EXPECT_EQ(TimerDownCounter, counter);
    EXPECT_EQ(TimerCycles, phase);
}

// ---- Interrupt controller ---------------------------------------------------------------

TEST(InterruptController, RegistersThroughTheInputOutputPage) {
    PCEngine_ResetCPU();
    PCEngine_WriteIO(0x1402, 0xFD);
    EXPECT_EQ(InterruptDisableRegister, 5);
    EXPECT_EQ(PCEngine_ReadIO(0x1402), 5);
    EXPECT_EQ(PCEngine_ReadIO(0x17FE), 5);   // mirrored over the kilobyte
    InterruptRequestRegister = RequestTimer | RequestIRQ1 | RequestIRQ2;
    EXPECT_EQ(PCEngine_ReadIO(0x1403), 7);
    EXPECT_EQ(PCEngine_ReadIO(0x1400), 0);
    EXPECT_EQ(PCEngine_ReadIO(0x1401), 0);
    PCEngine_WriteIO(0x1400, 0xFF);
    PCEngine_WriteIO(0x1401, 0xFF);
    EXPECT_EQ(InterruptDisableRegister, 5);
    EXPECT_EQ(InterruptRequestRegister, 7);
    // Register 3 acknowledges the timer only.
    PCEngine_WriteIO(0x1403, 0);
    EXPECT_EQ(InterruptRequestRegister, RequestIRQ1 | RequestIRQ2);
}

TEST(InputOutputPage, EmptyBlockReadsZeroAndDropsWrites) {
    for (uint32_t offset : {0x1C00u, 0x1E55u, 0x1FFFu}) {
        PCEngine_WriteIO(offset, 0x12);
        EXPECT_EQ(PCEngine_ReadIO(offset), 0);
    }
}

// ---- Clock parameter ----------------------------------------------------------------------

struct SpeedCase {
    int set;
    int cyclesPerTimer;
    int readBack;
};

class ClockParameter : public testing::TestWithParam<SpeedCase> {
protected:
    void TearDown() override { CyclesPerTimer = DefaultCyclesPerTimer; }
};

TEST_P(ClockParameter, ConvertsKilohertzWithTruncation) {
    PCEngine_SetParameter(ParameterCPUSpeed, GetParam().set);
    EXPECT_EQ(CyclesPerTimer, GetParam().cyclesPerTimer);
    EXPECT_EQ(PCEngine_GetParameter(ParameterCPUSpeed), GetParam().readBack);
}

// set x 1,000 / 38,400 and back x 38,400 / 1,000, worked out by hand.
INSTANTIATE_TEST_SUITE_P(Speeds, ClockParameter,
                         testing::Values(SpeedCase{7373, 192, 7372}, SpeedCase{7372, 191, 7334},
                                         SpeedCase{1790, 46, 1766}, SpeedCase{3580, 93, 3571},
                                         SpeedCase{39, 1, 38}, SpeedCase{38, 0, 0}, SpeedCase{0, 0, 0},
                                         SpeedCase{-5000, 0, 0}));

TEST(ClockParameterDefault, Is7372Kilohertz) {
    EXPECT_EQ(CyclesPerTimer, 192);
    EXPECT_EQ(PCEngine_GetParameter(ParameterCPUSpeed), 7372);
}

// ---- Programs on a card ----------------------------------------------------------------------

// A card whose vectors point at handlers that log their number: the log
// count is zero-page byte 0, the entries follow from byte 1.
//   E100 IRQ1 handler logs 1, E200 timer handler logs 3 (and acknowledges
//   when `acknowledge`), E300 IRQ2 handler logs 2.
std::vector<uint8_t> LoggingCard(const std::vector<uint8_t>& main, bool acknowledge) {
    std::vector<uint8_t> card = BuildCard(8);
    size_t at = 0;
    for (uint8_t byte : main) card[at++] = byte;
    auto handler = [&](uint16_t address, uint8_t id, bool ack) {
        // LDX $00 / LDA #id / STA $01,X / INC $00 / [STA $1403] / RTI
        std::vector<uint8_t> code = {0xA6, 0x00, 0xA9, id, 0x95, 0x01, 0xE6, 0x00};
        if (ack) code.insert(code.end(), {0x8D, 0x03, 0x14});
        code.push_back(0x40);
        size_t to = address & 0x1FFF;
        for (uint8_t byte : code) card[to++] = byte;
    };
    handler(0xE100, 1, false);
    handler(0xE200, 3, acknowledge);
    handler(0xE300, 2, false);
    PutVector(card, 0xFFF8, 0xE100);
    PutVector(card, 0xFFFA, 0xE200);
    PutVector(card, 0xFFF6, 0xE300);
    return card;
}

TEST(Interrupts, DisplayRequestBeforeTimerAndTimerAfterReturn) {
    // E000: CLI / BRA *
    WithMachine(LoggingCard({0x58, 0x80, 0xFE}, true), [] {
        InterruptRequestRegister = RequestIRQ1 | RequestTimer;
        pctest::RunFrames(1);
        EXPECT_EQ(PCEngine_RAMBank[0], 2);
        EXPECT_EQ(PCEngine_RAMBank[1], 1);
        EXPECT_EQ(PCEngine_RAMBank[2], 3);
        EXPECT_EQ(InterruptRequestRegister & RequestTimer, 0);
        // The flags pushed by the interrupt: B clear, I clear (as before).
        EXPECT_EQ(PCEngine_RAMBank[0x100 + 0xFD] & 0x14, 0);
    });
}

TEST(Interrupts, TimerRequestStaysUntilAcknowledgedEvenWhileMasked) {
    // E000: LDA #$04 / STA $1402 (mask the timer) / CLI / BRA *
    WithMachine(LoggingCard({0xA9, 0x04, 0x8D, 0x02, 0x14, 0x58, 0x80, 0xFE}, false), [] {
        InterruptRequestRegister = RequestTimer;
        pctest::RunFrames(2);
        EXPECT_EQ(PCEngine_RAMBank[0], 0);
        EXPECT_EQ(InterruptRequestRegister & RequestTimer, RequestTimer);
        // Unmasked and never acknowledged, it is taken at every check.
        InterruptDisableRegister = 0;
        pctest::RunFrames(1);
        EXPECT_GT(PCEngine_RAMBank[0], 3);
        EXPECT_EQ(PCEngine_RAMBank[1], 3);
    });
}

TEST(Interrupts, SetInterruptFlagHoldsThemOff) {
    // E000: BRA * (I stays set from reset)
    WithMachine(LoggingCard({0x80, 0xFE}, true), [] {
        InterruptRequestRegister = RequestIRQ1 | RequestIRQ2 | RequestTimer;
        pctest::RunFrames(1);
        EXPECT_EQ(PCEngine_RAMBank[0], 0);
        EXPECT_EQ(InterruptRequestRegister & 7, 7);
    });
}

TEST(Interrupts, BreakPushesBreakFlagAndUsesTheSecondVector) {
    // E000: BRK / (padding) / BRA *
    WithMachine(LoggingCard({0x00, 0xEA, 0x80, 0xFE}, true), [] {
        pctest::RunFrames(1);
        EXPECT_EQ(PCEngine_RAMBank[1], 2);
        EXPECT_EQ(PCEngine_RAMBank[0x100 + 0xFD] & 0x10, 0x10);
        // Pushed return address: the BRK + 2.
        EXPECT_EQ(PCEngine_RAMBank[0x1FF], 0xE0);
        EXPECT_EQ(PCEngine_RAMBank[0x1FE], 0x02);
    });
}

// ---- Line counter and frame --------------------------------------------------------------

TEST(LineCounter, FrameIs642TicksWithTheCallbackAtLine320) {
    WithMachine(BuildCard(8), [] {
        RasterLine = FrameCallbackLine;
        alt = 0;
        pctest::Host().frames = 0;
        pctest::Host().stopAfter = 1000;
        for (int tick = 1; tick < 642; ++tick) {
            (void)PCEngine_InterruptRequest1();
            ASSERT_EQ(pctest::Host().frames, 0) << tick;
        }
        (void)PCEngine_InterruptRequest1();
        EXPECT_EQ(pctest::Host().frames, 1);
        EXPECT_EQ(RasterLine, FrameCallbackLine);
        EXPECT_EQ(alt, 0);
    });
}

TEST(LineCounter, MachineRunDeliversFramesAndStops) {
    WithMachine(BuildCard(8), [] {
        EXPECT_EQ(pctest::RunFrames(3), 3);
        EXPECT_EQ(RasterLine, FrameCallbackLine);
        EXPECT_EQ(pctest::RunFrames(1), 1);
    });
}

TEST(LineCounter, ZeroCyclesPerTickStillAdvances) {
    WithMachine(BuildCard(8), [] {
        CyclesPerTimer = 0;
        EXPECT_EQ(pctest::RunFrames(2), 2);
        CyclesPerTimer = DefaultCyclesPerTimer;
    });
}

// A tick budget below an instruction's cost never pays off what the
// instruction overran; the overrun carried into the next tick stays at most
// that of the longest instruction (a block transfer of 65,535 bytes:
// 17 + 4 x 65,535 cycles), so the budget cannot run out of its range. The
// card's BRK at $E000 leads back to itself (8 cycles, no loop to skip).
constexpr int32_t LongestInstruction = 17 + 4 * 65535;

TEST(LineCounter, SlowClocksKeepTheCarriedOverrunBounded) {
    WithMachine(BuildCard(8), [] {
        for (int cyclesPerTimer : {0, 1, 7}) {
            CyclesPerTimer = cyclesPerTimer;
            // 500 frames of 642 one-instruction ticks overrun 8 - cyclesPerTimer each.
            ASSERT_GT(500 * 642 * (8 - cyclesPerTimer), LongestInstruction);
            EXPECT_EQ(pctest::RunFrames(500), 500);
            EXPECT_GE(Cycles, -LongestInstruction) << cyclesPerTimer;
            EXPECT_LT(Cycles, 0) << cyclesPerTimer;
        }
        CyclesPerTimer = DefaultCyclesPerTimer;
        EXPECT_EQ(pctest::RunFrames(2), 2);
    });
}

TEST(LineCounter, ResetKeepsTheLine) {
    WithMachine(BuildCard(8), [] {
        RasterLine = 123;
        EXPECT_EQ(PCEngine_Reset(), 0);
        EXPECT_EQ(RasterLine, 123);
    });
}

// ---- Idle-loop skip --------------------------------------------------------------------------

TEST(IdleLoop, BranchToItselfEndsTheTickAtThe258thPass) {
    std::vector<uint8_t> card = BuildCard(8);
    PutCode(card, 0xE000, {0xD0, 0xFE});   // BNE *
    WithMachine(card, [] {
        FlagZ = 1;   // Z clear: taken
        Cycles = 100000;
        PreviousBranchAddress = 0;
        BranchCounter = 0;
        for (int pass = 1; pass <= 257; ++pass) {
            PCEngine_StepCPU();
            ASSERT_EQ(Cycles, 100000 - 3 * pass) << pass;
        }
        PCEngine_StepCPU();
        EXPECT_EQ(Cycles, -1);
        Cycles = 50;
        PCEngine_StepCPU();
        EXPECT_EQ(Cycles, -1);
        EXPECT_EQ(GetHuC6280ProgramCounter(), 0xE000);
    });
}

TEST(IdleLoop, CountsConsecutivePassesOfOneTarget) {
    std::vector<uint8_t> card = BuildCard(8);
    // E000: NOP / BRA $E000 (backward) ; E003..: forward branch BRA +0
    PutCode(card, 0xE000, {0xEA, 0x80, 0xFD});
    WithMachine(card, [] {
        Cycles = 100000;
        PreviousBranchAddress = 0;
        BranchCounter = 0;
        for (int i = 0; i < 300; ++i) PCEngine_StepCPU();
        EXPECT_EQ(PreviousBranchAddress, 0xE000);
        EXPECT_EQ(BranchCounter, 149);
        EXPECT_EQ(Cycles, 100000 - 150 * 2 - 150 * 4);
    });
}

// ---- Instructions across the end of a window -------------------------------------------------

// Card bank 1 in MPR6 ($C000-$DFFF) runs on into bank 0 at $E000: the
// operands of a block transfer and of a load continue in the next window,
// and a branch leads back across the boundary, three times round.
//   E100  LDA #$F8 / TAM #$02 / LDA #$01 / TAM #$40 / JMP $DFF6
//   DFF6  LDA #$77 / STA $01 / STA $00 / NOP
//   DFFD  TII $2000,$2010,$0004    (opcode and source in bank 1)
//   E004  LDA $2011 / STA $2020 / INC $2030 / LDA $2030 / CMP #3
//   E012  BNE $DFF6 / E014 BRA *
TEST(WindowEnd, InstructionsRunOnIntoTheNextWindow) {
    std::vector<uint8_t> card = BuildCard(8);
    PutCode(card, 0xE100, {0xA9, 0xF8, 0x53, 0x02, 0xA9, 0x01, 0x53, 0x40, 0x4C, 0xF6, 0xDF});
    PutVector(card, 0xFFFE, 0xE100);
    const std::vector<uint8_t> tail = {0xA9, 0x77, 0x85, 0x01, 0x85, 0x00, 0xEA, 0x73, 0x00, 0x20};
    std::copy(tail.begin(), tail.end(), card.begin() + pctest::Bank + 0x1FF6);
    PutCode(card, 0xE000, {0x10, 0x20, 0x04, 0x00, 0xAD, 0x11, 0x20, 0x8D, 0x20, 0x20, 0xEE, 0x30, 0x20,
                           0xAD, 0x30, 0x20, 0xC9, 0x03, 0xD0, 0xE2, 0x80, 0xFE});
    WithMachine(card, [] {
        EXPECT_EQ(pctest::RunFrames(1), 1);
        EXPECT_EQ(GetHuC6280ProgramCounter(), 0xE014);
        EXPECT_EQ(PCEngine_RAMBank[0x30], 3) << "three times round";
        EXPECT_EQ(PCEngine_RAMBank[0x10], 0x77);
        EXPECT_EQ(PCEngine_RAMBank[0x11], 0x77);
        EXPECT_EQ(PCEngine_RAMBank[0x20], 0x77);
    });
}

// ---- HuC6280 additions over the memory map --------------------------------------------------

TEST(Additions, SetMakesOnlyTheNextLogicOperationWorkOnZeroPage) {
    std::vector<uint8_t> card = BuildCard(8);
    // E000: LDX #$05 / SET / ORA #$0F / SET / LDA #$12 / ORA #$80
    PutCode(card, 0xE000, {0xA2, 0x05, 0xF4, 0x09, 0x0F, 0xF4, 0xA9, 0x12, 0x09, 0x80});
    WithMachine(card, [] {
        PCEngine_RAMBank[5] = 0x30;
        for (int i = 0; i < 6; ++i) PCEngine_StepCPU();
        EXPECT_EQ(PCEngine_RAMBank[5], 0x3F);
        // The instruction after SET is carried out as usual when it is not
        // ORA, AND, EOR or ADC.
        EXPECT_EQ(Accumulater, 0x92);
        EXPECT_EQ(GetHuC6280ProgramCounter(), 0xE00A);
    });
}

// SET and the instruction it changes stay together, so a run asked to end
// in a tick that ends right after SET ends after the next instruction. A
// loop whose length divides the tick's budget ends every tick at the same
// instruction; when that is SET the run once never ended (a hang: no quit,
// no request was carried out any more).
TEST(Additions, RunEndsAlsoWhenEveryTickEndsRightAfterSet) {
    std::vector<uint8_t> card = BuildCard(8);
    // E000: SET / ORA #0 / BRK, back to E000: 12 cycles; E010: BRA *
    PutCode(card, 0xE000, {0xF4, 0x09, 0x00, 0x00});
    PutCode(card, 0xE010, {0x80, 0xFE});
    WithMachine(card, [] {
        ASSERT_EQ(DefaultCyclesPerTimer % 12, 0);
        ASSERT_EQ(CyclesPerTimer, DefaultCyclesPerTimer);
        // Should the run go on, the program moves to the idle loop (no SET)
        // after frame 5, so that it ends.
        const int frames = pctest::RunFrames(2, [](int frame) {
            if (frame >= 5) ProgramCounter = 0xE010;
        });
        EXPECT_EQ(frames, 2);
    });
}

TEST(Additions, TamSetsEverySelectedRegister) {
    std::vector<uint8_t> card = BuildCard(8);
    // E000: LDA #$03 / TAM #$06 / LDA #$00 / TMA #$04
    PutCode(card, 0xE000, {0xA9, 0x03, 0x53, 0x06, 0xA9, 0x00, 0x43, 0x04});
    WithMachine(card, [] {
        for (int i = 0; i < 4; ++i) PCEngine_StepCPU();
        EXPECT_EQ(GetHuC6280MappingRegister(1), 3);
        EXPECT_EQ(GetHuC6280MappingRegister(2), 3);
        EXPECT_EQ(PCEngine_MemoryMap[1], PCEngine_BankMap[3]);
        EXPECT_EQ(Accumulater, 3);
    });
}

TEST(Additions, ZeroPageFollowsTheSecondMappingRegister) {
    std::vector<uint8_t> card = BuildCard(8);
    // E000: LDA #$F9 / TAM #$02 / LDA #$66 / STA $10 / PHA
    PutCode(card, 0xE000, {0xA9, 0xF9, 0x53, 0x02, 0xA9, 0x66, 0x85, 0x10, 0x48});
    WithMachine(card, [] {
        for (int i = 0; i < 5; ++i) PCEngine_StepCPU();
        EXPECT_EQ(PCEngine_RAMBank[8192 + 0x10], 0x66);
        EXPECT_EQ(PCEngine_RAMBank[8192 + 0x1FF], 0x66);
        EXPECT_EQ(PCEngine_RAMBank[0x10], 0);
    });
}

// The same in the running loop, with MPR1 moved three times: to work RAM
// page 1, to the card's bank 0 (a zero-page store goes to the ROM, which
// keeps its byte; a zero-page load reads the ROM) and back to page 0.
//   E100  LDA #$F9 / TAM #$02 / LDA #$66 / STA $10 / PHA
//   E107  LDA #$00 / TAM #$02 / LDA #$77 / STA $10 / LDX $10
//   E111  LDA #$F8 / TAM #$02 / STX $11 / BRA *
TEST(Additions, ZeroPageFollowsTheSecondMappingRegisterInTheLoop) {
    std::vector<uint8_t> card = BuildCard(8);
    PutCode(card, 0xE100, {0xA9, 0xF9, 0x53, 0x02, 0xA9, 0x66, 0x85, 0x10, 0x48,
                           0xA9, 0x00, 0x53, 0x02, 0xA9, 0x77, 0x85, 0x10, 0xA6, 0x10,
                           0xA9, 0xF8, 0x53, 0x02, 0x86, 0x11, 0x80, 0xFE});
    PutCode(card, 0xE010, {0x5A});
    PutVector(card, 0xFFFE, 0xE100);
    WithMachine(card, [] {
        EXPECT_EQ(pctest::RunFrames(1), 1);
        EXPECT_EQ(GetHuC6280ProgramCounter(), 0xE119);
        EXPECT_EQ(PCEngine_RAMBank[8192 + 0x10], 0x66);
        EXPECT_EQ(PCEngine_RAMBank[8192 + 0x1FF], 0x66);
        EXPECT_EQ(PCEngine_BankMap[0][0x10], 0x5A) << "the card keeps its byte";
        EXPECT_EQ(PCEngine_RAMBank[0x10], 0);
        EXPECT_EQ(PCEngine_RAMBank[0x11], 0x5A) << "read from the card through the zero page";
    });
}

TEST(Additions, BlockTransferOfLengthZeroMoves65536BytesFor17Cycles) {
    std::vector<uint8_t> card = BuildCard(8);
    // E000: TIN $8000, $4000, #0
    PutCode(card, 0xE000, {0xD3, 0x00, 0x80, 0x00, 0x40, 0x00, 0x00});
    WithMachine(card, [] {
        PCEngine_SetMappingRegister(2, 0xF9);   // $4000: RAM
        PCEngine_SetMappingRegister(3, 0xFA);   // $6000: RAM, the last byte read is $7FFF
        PCEngine_RAMBank[2 * 8192 + 0x1FFF] = 0x5C;
        Cycles = 1000;
        PCEngine_StepCPU();
        EXPECT_EQ(Cycles, 1000 - 17);
        EXPECT_EQ(PCEngine_RAMBank[8192], 0x5C);
        EXPECT_EQ(GetHuC6280ProgramCounter(), 0xE007);
    });
}

TEST(Additions, BlockTransferSteps) {
    std::vector<uint8_t> card = BuildCard(8);
    // E000: TII $2010,$2020,#4 / TDD $2013,$2033,#4 / TAI $2010,$2040,#4 / TIA $2010,$2050,#4
    PutCode(card, 0xE000, {0x73, 0x10, 0x20, 0x20, 0x20, 0x04, 0x00,
                           0xC3, 0x13, 0x20, 0x33, 0x20, 0x04, 0x00,
                           0xF3, 0x10, 0x20, 0x40, 0x20, 0x04, 0x00,
                           0xE3, 0x10, 0x20, 0x50, 0x20, 0x04, 0x00});
    WithMachine(card, [] {
        const uint8_t source[4] = {0xA1, 0xB2, 0xC3, 0xD4};
        for (int i = 0; i < 4; ++i) PCEngine_RAMBank[0x10 + i] = source[i];
        Cycles = 1000;
        for (int i = 0; i < 4; ++i) PCEngine_StepCPU();
        EXPECT_EQ(Cycles, 1000 - 4 * (17 + 16));
        const uint8_t* ram = PCEngine_RAMBank;
        EXPECT_EQ(std::vector<uint8_t>(ram + 0x20, ram + 0x24), (std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4}));
        EXPECT_EQ(std::vector<uint8_t>(ram + 0x30, ram + 0x34), (std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4}));
        EXPECT_EQ(std::vector<uint8_t>(ram + 0x40, ram + 0x44), (std::vector<uint8_t>{0xA1, 0xB2, 0xA1, 0xB2}));
        EXPECT_EQ(std::vector<uint8_t>(ram + 0x50, ram + 0x52), (std::vector<uint8_t>{0xC3, 0xD4}));
        EXPECT_EQ(ram[0x52], 0);
    });
}

TEST(Additions, BlockTransferKeepsTheRegistersOnTheStack) {
    std::vector<uint8_t> card = BuildCard(8);
    // E000: LDA #$AA / LDX #$BB / LDY #$CC / TII $2010,$2020,#1 / TII $2010,$21FD,#3
    PutCode(card, 0xE000, {0xA9, 0xAA, 0xA2, 0xBB, 0xA0, 0xCC,
                           0x73, 0x10, 0x20, 0x20, 0x20, 0x01, 0x00,
                           0x73, 0x10, 0x20, 0xFD, 0x21, 0x03, 0x00});
    WithMachine(card, [] {
        for (int i = 0; i < 3; ++i) PCEngine_RAMBank[0x10 + i] = static_cast<uint8_t>(0x11 * (i + 1));
        for (int i = 0; i < 4; ++i) PCEngine_StepCPU();
        EXPECT_EQ(PCEngine_RAMBank[0x1FF], 0xCC);   // Y
        EXPECT_EQ(PCEngine_RAMBank[0x1FE], 0xAA);   // A
        EXPECT_EQ(PCEngine_RAMBank[0x1FD], 0xBB);   // X
        EXPECT_EQ(StackPointer, 0xFF);
        EXPECT_EQ(Accumulater, 0xAA);
        // A transfer over those bytes hands its bytes to the registers.
        PCEngine_StepCPU();
        EXPECT_EQ(XRegister, 0x11);
        EXPECT_EQ(Accumulater, 0x22);
        EXPECT_EQ(YRegister, 0x33);
        EXPECT_EQ(StackPointer, 0xFF);
    });
}

TEST(IdleLoop, CallsAreNotCounted) {
    std::vector<uint8_t> card = BuildCard(8);
    // E000: JSR $E000 (a call to itself, as deep as the stack wraps)
    PutCode(card, 0xE000, {0x20, 0x00, 0xE0});
    WithMachine(card, [] {
        Cycles = 100000;
        PreviousBranchAddress = 0;
        BranchCounter = 0;
        for (int i = 0; i < 300; ++i) PCEngine_StepCPU();
        EXPECT_EQ(BranchCounter, 0);
        EXPECT_EQ(PreviousBranchAddress, 0);
        EXPECT_EQ(Cycles, 100000 - 300 * 7);
    });
}

TEST(Additions, TiaToTheDataPortWritesLowAndHighAlternately) {
    std::vector<uint8_t> card = BuildCard(8);
    // E000: ST0 #0 / ST1 #0 / ST2 #0 / ST0 #2 / TIA $2010, $0002, #4
    PutCode(card, 0xE000, {0x03, 0x00, 0x13, 0x00, 0x23, 0x00, 0x03, 0x02,
                           0xE3, 0x10, 0x20, 0x02, 0x00, 0x04, 0x00});
    WithMachine(card, [] {
        const uint8_t source[4] = {0x11, 0x22, 0x33, 0x44};
        for (int i = 0; i < 4; ++i) PCEngine_RAMBank[0x10 + i] = source[i];
        for (int i = 0; i < 5; ++i) PCEngine_StepCPU();
        ASSERT_NE(VRAM, nullptr);
        EXPECT_EQ(VRAM[0], 0x2211);
        EXPECT_EQ(VRAM[1], 0x4433);
    });
}

// Every opcode is charged its cost from the table, plus 1 for a taken
// conditional branch. The instruction sits in work RAM at $2800 with zero
// operand bytes (branch offsets 0, block transfer lengths 0: no cycles per
// byte); Z set, N, V and C clear, zero-page byte 0 clear, so BPL, BVC, BCC,
// BEQ and BBR0-BBR7 are the taken branches.
TEST(Cycles, EveryOpcodeIsChargedItsTableCost) {
    WithMachine(BuildCard(8), [] {
        for (int opcode = 0; opcode < 256; ++opcode) {
            PCEngine_SetMappingRegister(1, BankRAMFirst);
            for (int i = 0; i < 8; ++i) PCEngine_RAMBank[0x800 + i] = 0;
            PCEngine_RAMBank[0x800] = static_cast<uint8_t>(opcode);
            PCEngine_RAMBank[0] = 0;
            SetHuC6280ProgramCounter(0x2800);
            ApplyFlags(0x02);
            FlagT = 0;
            StackPointer = 0xFF;
            PreviousBranchAddress = 0;
            BranchCounter = 0;
            Cycles = 1000000;
            PCEngine_StepCPU();
            const bool taken = opcode == 0x10 || opcode == 0x50 || opcode == 0x90 || opcode == 0xF0 ||
                               (opcode & 0x8F) == 0x0F;
            EXPECT_EQ(1000000 - Cycles, CPUCycles[opcode] + (taken ? 1 : 0)) << "opcode " << opcode;
        }
    });
}

TEST(Additions, UndefinedOpcodesCostNothingAndGoOn) {
    std::vector<uint8_t> card = BuildCard(8);
    PutCode(card, 0xE000, {0x0B, 0xFC, 0xE8});   // two undefined, then INX
    WithMachine(card, [] {
        Cycles = 10;
        for (int i = 0; i < 3; ++i) PCEngine_StepCPU();
        EXPECT_EQ(Cycles, 8);
        EXPECT_EQ(XRegister, 1);
    });
}

}  // namespace
