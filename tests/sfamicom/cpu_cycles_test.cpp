// What every opcode costs, one instruction at a time in each width loop and
// in emulation mode: its entry of the machine's cycle table (below, as the
// table of the processor's timing gives it), and one cycle more for a taken
// branch, BRA, BRL and the three JMP forms with a 16-bit target. The flags
// start clear (N, V, C clear, Z clear), so BPL, BVC, BCC and BNE are taken,
// BMI, BVS, BCS and BEQ are not. Memory is zeros: every operand is 0, every
// pointer points at 0, every branch goes to the next instruction; what an
// instruction may write (the direct page, the stack, bank 0 from 0) or
// read (its operands) is cleared again before the next.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "cpu_test_support.h"

using namespace sfcputest;

namespace {

// Row = high digit of the opcode, column = low digit.
constexpr int TableCost[256] = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    8, 6, 8, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,   // 0x
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,   // 1x
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,   // 2x
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,   // 3x
    7, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,   // 4x
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,   // 5x
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,   // 6x
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,   // 7x
    2, 6, 3, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,   // 8x
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,   // 9x
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,   // Ax
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,   // Bx
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 4, 5,   // Cx
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,   // Dx
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,   // Ex
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,   // Fx
};

// BPL, BVC, BCC, BNE (taken with the flags clear), BRA, BRL, JMP a, JMP (a),
// JMP (a,x).
const std::set<int> OneMore = {0x10, 0x50, 0x90, 0xD0, 0x80, 0x82, 0x4C, 0x6C, 0x7C};

struct Widths {
    const char* name;
    uint32_t p;
    uint32_t e;
};
const Widths Loops[] = {
    {"M8X8", 0x30, 0}, {"M16X8", 0x10, 0}, {"M8X16", 0x20, 0}, {"M16X16", 0x00, 0}, {"emulation", 0x30, 1},
};

class CpuCycles : public ::testing::Test {
protected:
    CpuBus bus;
    void SetUp() override { bus.Install(); }
    void TearDown() override {
        bus.Remove();
        KeyBreak = 0;   // BRK's mark
    }
    // One instruction from 00:8000 with the registers of `before`; the
    // cycles it took from the budget.
    int32_t Step(const Registers& before, uint8_t opcode) {
        for (uint32_t address = 0; address < 0x300; ++address) bus.At(address) = 0;
        for (uint32_t address = 0x8000; address < 0x8010; ++address) bus.At(address) = 0;
        bus.At(0x8000) = opcode;
        LoadRegisters(before);
        const int32_t budget = 1 << 20;
        Cycles = budget;
        SUPERFAMICOM_StepCPU();
        return budget - Cycles;
    }
};

TEST_F(CpuCycles, EveryOpcodeChargesItsTableEntryInEveryWidthLoop) {
    for (const Widths& widths : Loops) {
        SCOPED_TRACE(widths.name);
        for (int opcode = 0; opcode < 256; ++opcode) {
            // WAI and STP give up the line instead (Cycles -1).
            if (opcode == 0xCB || opcode == 0xDB) continue;
            SCOPED_TRACE(Hex(static_cast<uint32_t>(opcode)));
            Registers before;
            before.p = widths.p;
            before.e = widths.e;
            EXPECT_EQ(Step(before, static_cast<uint8_t>(opcode)),
                      TableCost[opcode] + (OneMore.count(opcode) != 0 ? 1 : 0));
        }
    }
}

TEST_F(CpuCycles, WaitAndStopGiveUpTheLine) {
    for (int opcode : {0xCB, 0xDB}) {
        SCOPED_TRACE(Hex(static_cast<uint32_t>(opcode)));
        (void)Step(Registers{}, static_cast<uint8_t>(opcode));
        EXPECT_EQ(Cycles, -1);
    }
}

}  // namespace
