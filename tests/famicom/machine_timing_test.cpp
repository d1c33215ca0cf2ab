// The scan-line clock: 113 cycles per line with the debt or remainder carried
// into the next line, 262 lines per frame (29,606 cycles), the frame call-back
// at line 242, the interrupt sources (vertical blank, the line-250 request of
// parameter 21), lines ended early by CLI and RTI, the wait opcode, reset and
// the machine parameters. Programs are built from bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "famicom_internal.h"
#include "famicom_test_support.h"

using namespace famicom;
using fctest::BuildImage;
using fctest::ImageSpec;

namespace {

constexpr uint16_t ResetAt = 0x8000;
constexpr uint16_t NmiAt = 0x8100;
constexpr uint16_t IrqAt = 0x8200;

// A 32 KB image: `main` at $8000, `nmi` at $8100, `irq` at $8200.
std::vector<uint8_t> Program(std::initializer_list<uint8_t> main, std::initializer_list<uint8_t> nmi = {0x40},
                             std::initializer_list<uint8_t> irq = {0x40}) {
    ImageSpec spec;
    std::vector<uint8_t> image = BuildImage(spec);
    fctest::Put(image, fctest::ProgramOffset(spec, 0, ResetAt), main);
    fctest::Put(image, fctest::ProgramOffset(spec, 0, NmiAt), nmi);
    fctest::Put(image, fctest::ProgramOffset(spec, 0, IrqAt), irq);
    const size_t vectors = fctest::ProgramOffset(spec, 1, 0xFFFA);
    fctest::Put(image, vectors, {NmiAt & 0xFF, NmiAt >> 8, ResetAt & 0xFF, ResetAt >> 8, IrqAt & 0xFF, IrqAt >> 8});
    return image;
}

// The line-end arithmetic: line end k comes after the first instruction at
// which the cycles charged so far exceed 113 x k. Given the costs of the
// instructions in execution order (a start-up list, then a loop repeated),
// returns the number of times instruction `counted` of the loop has run when
// line end k comes, and the cycles charged by then.
struct LineEnd {
    long executions;
    long charged;
};
LineEnd AtLineEnd(long k, const std::vector<int>& startup, const std::vector<int>& loop, size_t counted) {
    long charged = 0;
    long executions = 0;
    for (int cost : startup) {
        charged += cost;
        if (charged > 113 * k) return {executions, charged};
    }
    for (;;) {
        for (size_t i = 0; i < loop.size(); ++i) {
            charged += loop[i];
            if (i == counted) ++executions;
            if (charged > 113 * k) return {executions, charged};
        }
    }
}

// A line ended by CLI keeps its remainder, so a loop around CLI grows the
// budget by about a hundred cycles a line, past a million within a second;
// every line still ends right after the CLI.
TEST(ScanLineClock, CliLoopEndsEveryLineHoweverLargeTheBudget) {
    // loop: INC $10 (5) / CLI (2) / JMP loop (3)
    auto image = Program({0xE6, 0x10, 0x58, 0x4C, 0x00, 0x80});
    int frames = 0;
    ASSERT_EQ(fctest::RunMemoryImage(image, [&](int frame) {
                  ++frames;
                  const long k = 243 + 262L * (frame - 1);
                  // One INC per line; the first line charges 7 cycles, every other 10.
                  EXPECT_EQ(FAMICOM_RAMBank[0x10], k & 0xFF) << frame;
                  EXPECT_EQ(Cycles, 113 * k - (7 + 10 * (k - 1))) << frame;
                  return frame < 60;
              }),
              0);
    EXPECT_EQ(frames, 60);
}

// A jump to itself spins through the rest of every line: the budget at each
// line end is the one that executing it pass by pass gives.
TEST(ScanLineClock, JumpToItselfFollowsTheLineBudget) {
    // LDA #0 (2) / STA $10 (3) / INC $10 (5) / spin: JMP spin (3)
    auto image = Program({0xA9, 0x00, 0x85, 0x10, 0xE6, 0x10, 0x4C, 0x06, 0x80});
    int frames = 0;
    ASSERT_EQ(fctest::RunMemoryImage(image, [&](int frame) {
                  ++frames;
                  const long k = 243 + 262L * (frame - 1);
                  const LineEnd expected = AtLineEnd(k, {2, 3, 5}, {3}, 0);
                  EXPECT_EQ(FAMICOM_RAMBank[0x10], 1) << frame;
                  EXPECT_EQ(ProgramCounter, 0x8006) << frame;
                  EXPECT_EQ(Cycles, 113 * k - expected.charged) << frame;
                  return frame < 4;
              }),
              0);
    EXPECT_EQ(frames, 4);
}

TEST(ScanLineClock, BusyLoopFollowsTheLineBudget) {
    // LDA #0 (2) / STA $10 (3) / loop: INC $10 (5) / JMP loop (3)
    auto image = Program({0xA9, 0x00, 0x85, 0x10, 0xE6, 0x10, 0x4C, 0x04, 0x80});
    int frames = 0;
    ASSERT_EQ(fctest::RunMemoryImage(image, [&](int frame) {
                  ++frames;
                  // Frame f ends at line end 243 + 262 (f - 1): from line -1 to 242.
                  const long k = 243 + 262L * (frame - 1);
                  const LineEnd expected = AtLineEnd(k, {2, 3}, {5, 3}, 0);
                  EXPECT_EQ(FAMICOM_RasterLine, 242) << frame;
                  EXPECT_EQ(FAMICOM_RAMBank[0x10], expected.executions & 0xFF) << frame;
                  // Inside the hook the line's debt is still unpaid.
                  EXPECT_EQ(Cycles, 113 * k - expected.charged) << frame;
                  return frame < 6;
              }),
              0);
    EXPECT_EQ(frames, 6);
    static_assert(FrameCycles == 262 * 113);
}

TEST(ScanLineClock, FrameIs262LinesOfTheWaitOpcode) {
    auto image = Program({0x02});   // wait for an interrupt that never comes
    int nested = 0;
    bool stepped = false;
    ASSERT_EQ(fctest::RunMemoryImage(image, [&](int) {
                  if (stepped) {
                      ++nested;
                      return true;
                  }
                  stepped = true;
                  std::vector<int> lines;
                  for (int step = 0; step < 262; ++step) {
                      FAMICOM_StepCPU();
                      lines.push_back(FAMICOM_RasterLine);
                      EXPECT_EQ(ProgramCounter, 0x8000);
                  }
                  // 243 ... 259, then 260 which is stored as -2, then -1 ... 242.
                  std::vector<int> expected;
                  for (int line = 243; line <= 259; ++line) expected.push_back(line);
                  expected.push_back(-2);
                  for (int line = -1; line <= 242; ++line) expected.push_back(line);
                  EXPECT_EQ(lines, expected);
                  return false;
              }),
              0);
    EXPECT_EQ(nested, 1);   // exactly one frame call-back in those 262 lines
}

TEST(ScanLineClock, VerticalBlankInterruptLeavesTheWait) {
    // LDA #$80 / STA $2000 / wait: $02 / INC $20 / JMP wait
    // NMI: INC $21 / RTI
    auto image = Program({0xA9, 0x80, 0x8D, 0x00, 0x20, 0x02, 0xE6, 0x20, 0x4C, 0x05, 0x80}, {0xE6, 0x21, 0x40});
    ASSERT_EQ(fctest::RunMemoryImage(image, [&](int frame) {
                  // The interrupt of frame f comes right after its call-back.
                  EXPECT_EQ(FAMICOM_RAMBank[0x21], frame - 1) << frame;
                  EXPECT_EQ(FAMICOM_RAMBank[0x20], frame - 1) << frame;
                  EXPECT_EQ(ProgramCounter, 0x8005) << frame;
                  return frame < 5;
              }),
              0);
}

TEST(ScanLineClock, InterruptRequestWaitsForTheIFlag) {
    // SEI / loop: LDA $30 / BEQ loop / CLI / JMP *
    // IRQ: INC $31 / RTI
    auto image = Program({0x78, 0xA5, 0x30, 0xF0, 0xFC, 0x58, 0x4C, 0x06, 0x80}, {0x40}, {0xE6, 0x31, 0x40});
    ASSERT_EQ(fctest::RunMemoryImage(image, [&](int frame) {
                  switch (frame) {
                  case 1:
                      FAMICOM_SetParameter(21, 1);   // a request at line 250 of every frame
                      EXPECT_EQ(InterruptRequestRegister & RequestIRQ, 0u);
                      break;
                  case 2:
                      EXPECT_EQ(FAMICOM_RAMBank[0x31], 0);
                      EXPECT_EQ(InterruptRequestRegister & RequestIRQ, RequestIRQ);   // pending, I set
                      FAMICOM_RAMBank[0x30] = 1;   // let the program clear I
                      break;
                  case 3:
                      // The pending one at the CLI, then line 250 of frame 2.
                      EXPECT_EQ(FAMICOM_RAMBank[0x31], 2);
                      EXPECT_EQ(InterruptRequestRegister & RequestIRQ, 0u);
                      break;
                  default: EXPECT_EQ(FAMICOM_RAMBank[0x31], frame - 1); break;
                  }
                  return frame < 5;
              }),
              0);
}

// Runs `check` inside the first frame call-back of an idle program, with
// code of its own in work RAM at $0300.
void InCallback(const std::function<void()>& check) {
    auto image = Program({0x4C, 0x00, 0x80});
    bool done = false;
    ASSERT_EQ(fctest::RunMemoryImage(image, [&](int) {
                  if (!done) {
                      done = true;
                      check();
                  }
                  return false;
              }),
              0);
}

void RunFromRAM(std::initializer_list<uint8_t> code, int32_t budget) {
    uint16_t at = 0x0300;
    for (uint8_t byte : code) FAMICOM_RAMBank[at++] = byte;
    ProgramCounter = 0x0300;
    Cycles = budget;
    CheckInterrupt = 0;
}

TEST(ScanLineClock, CliEndsTheLineAndKeepsTheRemainder) {
    InCallback([] {
        RunFromRAM({0x58}, 52);   // CLI leaves 50
        FlagI = 1;
        const int line = FAMICOM_RasterLine;
        FAMICOM_StepCPU();
        EXPECT_EQ(FAMICOM_RasterLine, line + 1);
        EXPECT_EQ(Cycles, 163);
        EXPECT_EQ(FlagI, 0);
        FlagI = 1;
    });
}

TEST(ScanLineClock, RtiEndsTheLine) {
    InCallback([] {
        RunFromRAM({0x40}, 52);
        StackPointer = 0xFA;
        FAMICOM_RAMBank[0x1FB] = 0x24;   // P
        FAMICOM_RAMBank[0x1FC] = 0x10;   // PC low
        FAMICOM_RAMBank[0x1FD] = 0x03;   // PC high
        const int line = FAMICOM_RasterLine;
        FAMICOM_StepCPU();
        EXPECT_EQ(FAMICOM_RasterLine, line + 1);
        EXPECT_EQ(ProgramCounter, 0x0310);
        EXPECT_EQ(Cycles, 52 - 6 + 113);
        EXPECT_EQ(AssembleStatus(), 0x24);
    });
}

TEST(ScanLineClock, PlpAndSeiDoNotEndTheLine) {
    InCallback([] {
        RunFromRAM({0x28, 0x78}, 52);
        StackPointer = 0xFA;
        FAMICOM_RAMBank[0x1FB] = 0x20;
        const int line = FAMICOM_RasterLine;
        FAMICOM_StepCPU();
        FAMICOM_StepCPU();
        EXPECT_EQ(FAMICOM_RasterLine, line);
        EXPECT_EQ(Cycles, 52 - 4 - 2);
    });
}

// FAMICOM_CheckInterrupt ends the line after the next instruction, whatever
// that instruction does to the budget, exactly once.
TEST(ScanLineClock, CheckInterruptEndsTheLineAfterTheNextInstruction) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        int32_t after;   // the budget after the line end
        uint16_t pc;
    };
    const Case cases[] = {
        {"NOP", {0xEA}, 52 - 2 + 113, 0x0301},
        {"STA $4014: the sprite transfer's debt", {0x8D, 0x14, 0x40}, 52 - 4 - 399 + 113, 0x0303},
        {"the wait opcode", {0x02}, -1 + 113, 0x0300},
        {"CLI: still one line end", {0x58}, 52 - 2 + 113, 0x0301},
        {"JMP to itself: no pass skipped", {0x4C, 0x00, 0x03}, 52 - 3 + 113, 0x0300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InCallback([&] {
            uint16_t at = 0x0300;
            for (uint8_t byte : c.code) FAMICOM_RAMBank[at++] = byte;
            RunFromRAM({}, 52);
            FlagI = 1;
            FAMICOM_CheckInterrupt();
            const int line = FAMICOM_RasterLine;
            FAMICOM_StepCPU();
            EXPECT_EQ(FAMICOM_RasterLine, line + 1);
            EXPECT_EQ(Cycles, c.after);
            EXPECT_EQ(ProgramCounter, c.pc);
            EXPECT_EQ(CheckInterrupt, 0);
            FlagI = 1;
        });
    }
}

// The carried budget is held within BudgetLimit both ways.
TEST(ScanLineClock, CarriedBudgetIsHeldWithinItsLimit) {
    InCallback([] {
        RunFromRAM({0x58}, BudgetLimit - 10);   // CLI: the line ends with the rest carried
        FlagI = 1;
        FAMICOM_StepCPU();
        EXPECT_EQ(Cycles, BudgetLimit);
        FlagI = 1;
        Cycles = -BudgetLimit + 100;
        EXPECT_EQ(FAMICOM_WaitCPU(399), -BudgetLimit);
        Cycles = 50;
        EXPECT_EQ(FAMICOM_WaitCPU(399), -349);
    });
}

// A sprite transfer charges 399 cycles: the debt is paid off over the next
// lines, one instruction per line until the budget is positive again.
TEST(ScanLineClock, SpriteTransferDebtCarriesOver) {
    InCallback([] {
        // LDA #$02 / STA $4014 / NOP ...
        RunFromRAM({0xA9, 0x02, 0x8D, 0x14, 0x40, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA}, 56);
        const int line = FAMICOM_RasterLine;
        FAMICOM_StepCPU();   // LDA: 54 left
        EXPECT_EQ(FAMICOM_RasterLine, line);
        FAMICOM_StepCPU();   // STA: 50 - 399 = -349 -> line end, -236
        EXPECT_EQ(FAMICOM_RasterLine, line + 1);
        EXPECT_EQ(Cycles, -236);
        FAMICOM_StepCPU();   // -238 -> -125
        FAMICOM_StepCPU();   // -127 -> -14
        FAMICOM_StepCPU();   // -16 -> 97
        EXPECT_EQ(FAMICOM_RasterLine, line + 4);
        EXPECT_EQ(Cycles, 97);
        FAMICOM_StepCPU();   // 95: the line goes on
        EXPECT_EQ(FAMICOM_RasterLine, line + 4);
    });
}

// An NMI entry pushes P with bit 4 clear and bit 5 set.
TEST(ScanLineClock, InterruptEntryPushesStatusWithoutBreakBit) {
    // LDA #$80 / STA $2000 / SEC / SED / loop: JMP loop; NMI: RTI
    auto image = Program({0xA9, 0x80, 0x8D, 0x00, 0x20, 0x38, 0xF8, 0x4C, 0x07, 0x80}, {0x40});
    ASSERT_EQ(fctest::RunMemoryImage(image, [&](int frame) {
                  if (frame == 2) {
                      // The NMI of frame 1 pushed PC $8007 and P = N | I | D | C | bit 5 (bit 4
                      // clear: only PHP and BRK push it set).
                      EXPECT_EQ(FAMICOM_RAMBank[0x1FF], 0x80);
                      EXPECT_EQ(FAMICOM_RAMBank[0x1FE], 0x07);
                      EXPECT_EQ(FAMICOM_RAMBank[0x1FD], 0xAD);
                      EXPECT_EQ(FlagD, 0x08);   // the 6502 leaves D as it was
                  }
                  return frame < 2;
              }),
              0);
}

TEST(Machine, ResetKeepsRamAndParameter21) {
    // LDA #0 / STA $10 / loop: INC $10 / JMP loop
    auto image = Program({0xA9, 0x00, 0x85, 0x10, 0xE6, 0x10, 0x4C, 0x04, 0x80});
    int afterReset = -1;
    ASSERT_EQ(fctest::RunMemoryImage(image, [&](int frame) {
                  if (frame == 2) {
                      FAMICOM_SetParameter(21, 1);
                      FAMICOM_RAMBank[0x0400] = 0xAB;
                      BatteryRAM[0x10] = 0xCD;
                      Reset();
                  } else if (frame == 3) {
                      afterReset = FAMICOM_RAMBank[0x10];
                      EXPECT_EQ(FAMICOM_RAMBank[0x0400], 0xAB);
                      EXPECT_EQ(BatteryRAM[0x10], 0xCD);
                      EXPECT_EQ(FAMICOM_GetParameter(21), 1);
                      EXPECT_EQ(VClockControlRegister, 0);
                  }
                  return frame < 3;
              }),
              0);
    // After the reset the program starts again: the count of frame 1.
    EXPECT_EQ(afterReset, AtLineEnd(243, {2, 3}, {5, 3}, 0).executions & 0xFF);
}

TEST(Machine, Parameters) {
    FAMICOM_SetParameter(21, 1);
    EXPECT_EQ(FAMICOM_GetParameter(21), 1);
    auto image = Program({0x4C, 0x00, 0x80});
    ASSERT_EQ(fctest::RunMemoryImage(image, [&](int) {
                  EXPECT_EQ(FAMICOM_GetParameter(21), 0);   // Init clears it
                  return false;
              }),
              0);
    FAMICOM_SetParameter(28, 5);
    EXPECT_EQ(FAMICOM_GetParameter(28), 0);
    EXPECT_EQ(FAMICOM_GetParameter(22), 0);
    EXPECT_EQ(FAMICOM_GetParameter(29), 0);
    // 23-27: the sound channel switches.
    FAMICOM_SetParameter(25, 0);
    EXPECT_EQ(FAMICOM_GetParameter(25), 0);
    FAMICOM_SetParameter(25, 1);
    EXPECT_EQ(FAMICOM_GetParameter(25), 1);
    // The core routes 21-28 here.
    SetParameter(21, 7);
    EXPECT_EQ(GetParameter(21), 7);
    FAMICOM_SetParameter(21, 0);
}

}  // namespace

namespace {

// The core recognises an iNES image by its header, whatever its name, and
// builds this machine for it.
TEST(Machine, RecognisedByTheCoreFromTheHeader) {
    fctest::TempFolder folder;
    const std::string game = (folder.path / "game.bin").string();
    fctest::WriteFile(game, Program({0x4C, 0x00, 0x80}));
    fctest::FrameNumber() = 0;
    fctest::FrameHook() = [](int) {
        EXPECT_EQ(VirtualMachine, MachineFamicom);
        EXPECT_EQ(ProgramCounter, 0x8000);
        return false;
    };
    Cartridge cart{};
    cart.source = CartridgeFromFile;
    cart.path = game.c_str();
    cart.frameCallback = fctest::FrameCallback;
    EXPECT_EQ(Emulate(&cart), 0);
    fctest::FrameHook() = nullptr;
    EXPECT_EQ(fctest::FrameNumber(), 1);
}

}  // namespace
