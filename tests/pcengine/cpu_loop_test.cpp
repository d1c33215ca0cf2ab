// The running loop's own forms of the processor state, seen from outside:
// N and Z kept in one value (any pair of FlagZ and FlagN bytes, also one
// that no instruction leaves, reads and comes back as it was; BIT, TST,
// TSB, TRB and PLP, whose N comes from another byte than Z).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine_test_support.h"

using namespace pcengine;
using pctest::BuildCard;

namespace {

void WithMachine(const std::vector<uint8_t>& card, const std::function<void()>& body) {
    ASSERT_EQ(pctest::WithMemoryGame(card,
                                     [&] {
                                         ASSERT_EQ(PCEngine_Init(), 0);
                                         body();
                                         PCEngine_Trash();
                                     }),
              0);
}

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

}  // namespace
