// Single instructions on a flat memory, one table row each: the flag
// results where the real processor is easy to get wrong (decimal adjust,
// compare, the accumulator rotates, SP plus an offset, POP AF / PUSH AF),
// with values worked out by hand from the chip's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <memory>
#include <vector>

#include "gameboy_internal.h"

using namespace gameboy;

namespace {

struct FlagCase {
    const char* name;
    std::vector<uint8_t> code;   // at 0x1000, run one instruction at a time
    uint8_t a, f;                // before (f: Z 80, N 40, H 20, C 10)
    uint16_t sp;
    int steps;
    uint8_t wantA, wantF;
    uint16_t wantSP;
};

// Test names show the case, not its bytes.
inline void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.name; }

void SetFlagByte(uint8_t f) {
    FlagZ = (f & 0x80) ? 0 : 1;
    FlagN = (f & 0x40) ? 1 : 0;
    FlagH = (f & 0x20) ? 1 : 0;
    FlagC = (f & 0x10) ? 1 : 0;
}

class FlagResults : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagResults, MatchTheChip) {
    const FlagCase& c = GetParam();
    auto memory = std::make_unique<uint8_t[]>(0x10000);
    std::fill(memory.get(), memory.get() + 0x10000, 0);
    for (size_t i = 0; i < c.code.size(); ++i) memory[0x1000 + i] = c.code[i];
    memory[0xC000] = 0xF0;   // for POP AF: low byte
    memory[0xC001] = 0x12;   //             high byte
    PC = 0x1000;
    AF = static_cast<uint16_t>(c.a << 8);
    SetFlagByte(c.f);
    SP = c.sp;
    BC = DE = HL = 0;
    Cycles = 1000;
    for (int i = 0; i < c.steps; ++i) (void)GAMEBOY_StepFlat(memory.get());
    EXPECT_EQ(GAMEBOY_GetAFRegister() >> 8, c.wantA) << c.name;
    EXPECT_EQ(GAMEBOY_GetFlags(), c.wantF) << c.name;
    EXPECT_EQ(SP, c.wantSP) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Chip, FlagResults,
    ::testing::Values(
        // 99 + 99 = 132: A 32 with H and C; DAA: + 60 (carry) + 06 (half) = 98, C set, H cleared.
        FlagCase{"ADD 99 then DAA", {0xC6, 0x99, 0x27}, 0x99, 0x00, 0xFFFE, 2, 0x98, 0x10, 0xFFFE},
        // 9A with N clear: above 99 -> + 60 and C; low nibble A -> + 06: 00, Z and C.
        FlagCase{"DAA of 9A", {0x27}, 0x9A, 0x00, 0xFFFE, 1, 0x00, 0x90, 0xFFFE},
        // After a subtraction with H: - 06, N kept, H cleared.
        FlagCase{"DAA after SUB with half borrow", {0x27}, 0x0F, 0x60, 0xFFFE, 1, 0x09, 0x40, 0xFFFE},
        FlagCase{"DAA after SUB with borrow", {0x27}, 0xA0, 0x50, 0xFFFE, 1, 0x40, 0x50, 0xFFFE},
        // Compare: H is the borrow out of bit 4 (none for 10 - 10).
        FlagCase{"CP 10 with A 10", {0xFE, 0x10}, 0x10, 0x00, 0xFFFE, 1, 0x10, 0xC0, 0xFFFE},
        FlagCase{"CP 01 with A 10", {0xFE, 0x01}, 0x10, 0x00, 0xFFFE, 1, 0x10, 0x60, 0xFFFE},
        FlagCase{"CP 20 with A 10", {0xFE, 0x20}, 0x10, 0x00, 0xFFFE, 1, 0x10, 0x50, 0xFFFE},
        FlagCase{"SUB 10 with A 10", {0xD6, 0x10}, 0x10, 0x00, 0xFFFE, 1, 0x00, 0xC0, 0xFFFE},
        // The accumulator rotates always clear Z.
        FlagCase{"RLCA of 80 after Z", {0x07}, 0x80, 0x80, 0xFFFE, 1, 0x01, 0x10, 0xFFFE},
        FlagCase{"RLA of 00 after Z", {0x17}, 0x00, 0x80, 0xFFFE, 1, 0x00, 0x00, 0xFFFE},
        FlagCase{"RRA of 01", {0x1F}, 0x01, 0x80, 0xFFFE, 1, 0x00, 0x10, 0xFFFE},
        FlagCase{"RRCA of 01", {0x0F}, 0x01, 0x80, 0xFFFE, 1, 0x80, 0x10, 0xFFFE},
        // ...while the CB rotates set Z from the result.
        FlagCase{"RLC A of 00", {0xCB, 0x07}, 0x00, 0x00, 0xFFFE, 1, 0x00, 0x80, 0xFFFE},
        // SP plus an offset: H and C from the low byte's carries out of bits 3 and 7.
        FlagCase{"ADD SP,8 at FFF8", {0xE8, 0x08}, 0x00, 0x00, 0xFFF8, 1, 0x00, 0x30, 0x0000},
        FlagCase{"ADD SP,8 at FFF8 then ADC 0", {0xE8, 0x08, 0xCE, 0x00}, 0x00, 0x00, 0xFFF8, 2, 0x01, 0x00, 0x0000},
        FlagCase{"ADD SP,-1 at 0000", {0xE8, 0xFF}, 0x00, 0x80, 0x0000, 1, 0x00, 0x00, 0xFFFF},
        FlagCase{"ADD SP,-1 at 0001", {0xE8, 0xFF}, 0x00, 0x00, 0x0001, 1, 0x00, 0x30, 0x0000},
        FlagCase{"ADD SP,-128 at 1080", {0xE8, 0x80}, 0x00, 0x00, 0x1080, 1, 0x00, 0x10, 0x1000},
        // POP AF takes the flags from bits 7-4; PUSH AF writes them back with bits 3-0 zero.
        FlagCase{"POP AF", {0xF1}, 0x00, 0x00, 0xC000, 1, 0x12, 0xF0, 0xC002},
        FlagCase{"POP AF then PUSH AF", {0xF1, 0xF5, 0xF1}, 0x00, 0x00, 0xC000, 3, 0x12, 0xF0, 0xC002}),
    [](const ::testing::TestParamInfo<FlagCase>& param) {
        std::string name;
        for (const char* p = param.param.name; *p != 0; ++p) {
            if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9')) name += *p;
        }
        return name;
    });

TEST(FlatStep, PushAFWritesTheFlagByteWithALowNibbleOfZero) {
    auto memory = std::make_unique<uint8_t[]>(0x10000);
    std::fill(memory.get(), memory.get() + 0x10000, 0);
    memory[0x1000] = 0xF5;   // PUSH AF
    PC = 0x1000;
    SP = 0xD000;
    AF = 0x3400;
    FlagZ = 0;
    FlagN = 7;   // any nonzero value is a set flag
    FlagH = 0;
    FlagC = 1;
    EXPECT_EQ(GAMEBOY_StepFlat(memory.get()), 16);
    EXPECT_EQ(memory[0xCFFE], 0xD0);
    EXPECT_EQ(memory[0xCFFF], 0x34);
}

TEST(FlatStep, CostsComeFromTheTables) {
    auto memory = std::make_unique<uint8_t[]>(0x10000);
    std::fill(memory.get(), memory.get() + 0x10000, 0);
    struct Cost {
        std::vector<uint8_t> code;
        int cost;
    };
    // A taken or untaken jump costs the same; CB on (HL) 16.
    const Cost costs[] = {{{0x20, 0x05}, 8}, {{0x28, 0x05}, 8}, {{0xC2, 0, 0x20}, 12}, {{0xCA, 0, 0x20}, 12},
                          {{0xC4, 0, 0x20}, 12}, {{0xC9}, 8}, {{0xFF}, 32}, {{0xCB, 0x46}, 16},
                          {{0xCB, 0x47}, 8}, {{0x08, 0, 0xC0}, 20}, {{0x36, 1}, 12}, {{0x76}, 4}};
    for (const Cost& c : costs) {
        for (size_t i = 0; i < c.code.size(); ++i) memory[0x1000 + i] = c.code[i];
        PC = 0x1000;
        SP = 0xD000;
        HL = 0xC100;
        FlagZ = 1;
        FlagI = 1;
        EXPECT_EQ(GAMEBOY_StepFlat(memory.get()), c.cost) << std::hex << int(c.code[0]);
    }
}

TEST(FlatStep, EveryInstructionMovesPCByItsLengthFromTheTable) {
    // Operands of 0: a JR goes to the next instruction. Absolute jumps,
    // calls, returns and restarts go elsewhere and are left out; the CB page
    // adds its second byte; STOP in monochrome mode goes on with the next byte.
    const std::vector<int> elsewhere = {0xC0, 0xC2, 0xC3, 0xC4, 0xC7, 0xC8, 0xC9, 0xCA, 0xCC, 0xCD, 0xCF,
                                        0xD0, 0xD2, 0xD4, 0xD7, 0xD8, 0xD9, 0xDA, 0xDC, 0xDF, 0xE7, 0xE9,
                                        0xEF, 0xF7, 0xFF};
    auto memory = std::make_unique<uint8_t[]>(0x10000);
    const int mode = GAMEBOY_EmulationMode;
    GAMEBOY_EmulationMode = 0;
    testing::internal::CaptureStdout();   // STOP and the undefined opcodes log
    for (int opcode = 0; opcode < 256; ++opcode) {
        if (std::find(elsewhere.begin(), elsewhere.end(), opcode) != elsewhere.end()) continue;
        std::fill(memory.get(), memory.get() + 0x10000, 0);
        memory[0x1000] = static_cast<uint8_t>(opcode);
        PC = 0x1000;
        SP = 0xD000;
        HL = 0xC100;
        FlagI = 1;
        Cycles = 1000;
        (void)GAMEBOY_StepFlat(memory.get());
        EXPECT_EQ(PC - 0x1000, PCIncrements[opcode] + (opcode == 0xCB ? 1 : 0)) << std::hex << opcode;
    }
    (void)testing::internal::GetCapturedStdout();
    GAMEBOY_EmulationMode = mode;
}

}  // namespace
