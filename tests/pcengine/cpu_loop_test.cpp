// The running loop seen from outside: N and Z through a run (any pair of
// FlagZ and FlagN bytes, also one that no instruction leaves, reads and
// comes back as it was; BIT, TST, TSB, TRB and PLP, whose N comes from
// another byte than Z), the loop while MPR1 maps no RAM (the interrupt's
// pushes go through MPR1 too), branches out of their window and undefined
// opcodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "machine_test_support.h"

using namespace pcengine;
using pctest::BuildCard;
using pctest::PutCode;
using pctest::PutVector;
using pctest::WithMachine;

namespace {

struct FlagsCase {
    std::string name;
    uint8_t startZ, startN;                 // FlagZ and FlagN before the run
    std::vector<uint8_t> setUp;             // at $E000, with $10 holding `memory`
    uint8_t memory;
    uint8_t z, n;                           // FlagZ and FlagN after it
};

// Z set when the FlagZ byte is 0, N from bit 7 of the FlagN byte.
constexpr uint8_t ZeroAndNegative(uint8_t z, uint8_t n) { return static_cast<uint8_t>((z == 0 ? 0x02 : 0) | (n & 0x80)); }

class LoopFlags : public testing::TestWithParam<FlagsCase> {};

// After the set-up, with nothing that changes N or Z:
//   PHP / BMI +2 / SMB0 $11 / BEQ +2 / SMB1 $11 / BRA *
// so RAM $11 says N clear (bit 0) and Z clear (bit 1) as the branches saw
// them, and $1FF holds the pushed flags.
TEST_P(LoopFlags, BranchesPushesAndTheStateSeeTheSameNAndZ) {
    const FlagsCase& c = GetParam();
    std::vector<uint8_t> card = BuildCard(8);
    std::vector<uint8_t> program = c.setUp;
    for (uint8_t byte : {0x08, 0x30, 0x02, 0x87, 0x11, 0xF0, 0x02, 0x97, 0x11, 0x80, 0xFE}) program.push_back(byte);
    for (size_t i = 0; i < program.size(); ++i) card[i] = program[i];
    WithMachine(card, [&] {
        PCEngine_RAMBank[0x10] = c.memory;
        FlagZ = c.startZ;
        FlagN = c.startN;
        ASSERT_EQ(pctest::RunFrames(1), 1);
        EXPECT_EQ(FlagZ, c.z);
        EXPECT_EQ(FlagN, c.n);
        const uint8_t expected = ZeroAndNegative(c.z, c.n);
        EXPECT_EQ(PCEngine_RAMBank[0x1FF] & 0x82, expected) << "pushed";
        const uint8_t seen = static_cast<uint8_t>(((PCEngine_RAMBank[0x11] & 1) ? 0 : 0x80) | ((PCEngine_RAMBank[0x11] & 2) ? 0 : 0x02));
        EXPECT_EQ(seen, expected) << "branched on";
        // The stepping processor takes them and gives them back once.
        PCEngine_StepCPU();
        EXPECT_EQ(FlagZ, c.z) << "stepped";
        EXPECT_EQ(FlagN, c.n) << "stepped";
    });
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, LoopFlags,
    testing::Values(
        // Pairs as a state file may hold them, run through unchanged.
        FlagsCase{"ZeroByteWithBitSevenNegativeClear", 0x80, 0x00, {}, 0, 0x80, 0x00},
        FlagsCase{"ZeroSetNegativeSet", 0x00, 0x80, {}, 0, 0x00, 0x80},
        FlagsCase{"UnrelatedBytes", 0x5A, 0xA5, {}, 0, 0x5A, 0xA5},
        FlagsCase{"BothZero", 0x00, 0x00, {}, 0, 0x00, 0x00},
        // LDA #$01 / BIT $10: N from the byte, Z from A & byte.
        FlagsCase{"BitTakesNFromTheByte", 1, 0, {0xA9, 0x01, 0x24, 0x10}, 0xC3, 0x01, 0xC3},
        // LDA #$0F / BIT $10.
        FlagsCase{"BitZeroAndNegative", 1, 0, {0xA9, 0x0F, 0x24, 0x10}, 0xF0, 0x00, 0xF0},
        // LDA #$80 / TST #$0F, $10.
        FlagsCase{"TstTakesZFromTheImmediate", 1, 0, {0xA9, 0x80, 0x83, 0x0F, 0x10}, 0x71, 0x01, 0x71},
        // LDA #$70 / TSB $10: Z from A & byte, N from the byte before.
        FlagsCase{"TsbTakesNFromTheOldByte", 1, 0, {0xA9, 0x70, 0x04, 0x10}, 0x81, 0x00, 0x81},
        // LDA #$8F / TRB $10.
        FlagsCase{"TrbTakesNFromTheOldByte", 1, 0, {0xA9, 0x8F, 0x14, 0x10}, 0x7F, 0x0F, 0x7F},
        // LDA #$80 / PHA / PLP: N set, Z clear.
        FlagsCase{"PlpSetsBoth", 0, 0, {0xA9, 0x80, 0x48, 0x28}, 0, 0x01, 0x80},
        // LDA #$02 / PHA / PLP: Z set, N clear.
        FlagsCase{"PlpSetsZero", 1, 0x80, {0xA9, 0x02, 0x48, 0x28}, 0, 0x00, 0x00},
        // LDA #$90: a load sets both from its byte.
        FlagsCase{"LoadSetsBoth", 0x00, 0x00, {0xA9, 0x90}, 0, 0x90, 0x90}),
    [](const testing::TestParamInfo<FlagsCase>& param) { return param.param.name; });

// An interrupt taken while MPR1 maps the card pushes through MPR1 as well:
// the card keeps its bytes and the work RAM's stack page stays untouched.
//   E000  LDA #$00 / STA $0C00 / LDA #$01 / STA $0C01 (the timer, reload 0)
//   E00A  TAM #$02 (MPR1: the card's bank 1) / CLI / BRA *
//   E100  the timer's handler: LDA #$F8 / TAM #$02 / SMB0 $30 / BRA *
TEST(LoopWithoutRAMInMPR1, InterruptPushesThroughTheSecondMappingRegister) {
    std::vector<uint8_t> card = BuildCard(8);
    PutCode(card, 0xE000, {0xA9, 0x00, 0x8D, 0x00, 0x0C, 0xA9, 0x01, 0x8D, 0x01, 0x0C, 0x53, 0x02, 0x58, 0x80, 0xFE});
    PutCode(card, 0xE100, {0xA9, 0xF8, 0x53, 0x02, 0x87, 0x30, 0x80, 0xFE});
    PutVector(card, 0xFFFA, 0xE100);
    WithMachine(card, [] {
        ASSERT_EQ(pctest::RunFrames(1), 1);
        EXPECT_EQ(GetHuC6280ProgramCounter(), 0xE106);
        EXPECT_EQ(PCEngine_RAMBank[0x30], 0x01) << "the handler ran";
        EXPECT_EQ(GetHuC6280StackPointer(), 0xFC);
        for (int at = 0x1FD; at <= 0x1FF; ++at) EXPECT_EQ(PCEngine_RAMBank[at], 0) << at;
        EXPECT_EQ(PCEngine_BankMap[1][0x1FF], 1) << "the card keeps its byte";
    });
}

// Branches that leave their window, backward and forward, in the loop:
// the next window maps another bank, so a branch that moved within the
// old block would run the wrong bytes.
//   E010  LDA #$02 / TAM #$40 (MPR6: bank 2) / BRA $DFF0
//   DFF0  LDA #$5A / STA $10 / BRA $E020
//   E020  INC $10 / BRA *
TEST(LoopBranches, LeaveTheirWindowBothWays) {
    std::vector<uint8_t> card = BuildCard(8, 0xE010);
    PutCode(card, 0xE010, {0xA9, 0x02, 0x53, 0x40, 0x80, 0xDA});
    PutCode(card, 0xE020, {0xE6, 0x10, 0x80, 0xFE});
    const std::vector<uint8_t> bank2 = {0xA9, 0x5A, 0x85, 0x10, 0x80, 0x2A};
    std::copy(bank2.begin(), bank2.end(), card.begin() + 2 * pctest::Bank + 0x1FF0);
    WithMachine(card, [] {
        ASSERT_EQ(pctest::RunFrames(1), 1);
        EXPECT_EQ(GetHuC6280ProgramCounter(), 0xE022);
        EXPECT_EQ(PCEngine_RAMBank[0x10], 0x5B);
    });
}

// Undefined opcodes in the loop log their own numbers, cost nothing and go on.
//   E000  $0B / $FC / $E2 / INX / BRA *
TEST(LoopUndefined, LogsEachOpcodeAndGoesOn) {
    std::vector<uint8_t> card = BuildCard(8);
    PutCode(card, 0xE000, {0x0B, 0xFC, 0xE2, 0xE8, 0x80, 0xFE});
    WithMachine(card, [] {
        testing::internal::CaptureStdout();
        const int frames = pctest::RunFrames(1);
        const std::string log = testing::internal::GetCapturedStdout();
        ASSERT_EQ(frames, 1);
        for (const char* line : {"Undefined Instruction 0B\n", "Undefined Instruction FC\n", "Undefined Instruction E2\n"}) {
            EXPECT_NE(log.find(line), std::string::npos) << line;
        }
        EXPECT_EQ(XRegister, 1);
        EXPECT_EQ(GetHuC6280ProgramCounter(), 0xE004);
    });
}

}  // namespace
