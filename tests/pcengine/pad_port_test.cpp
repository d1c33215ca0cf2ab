// The controller port: two-button pads, six-button pads and the five-player
// multitap, read with the sequence programs use, from the host's pad words.
// Expected port values are worked out by hand from the pad words: the low
// nibble is active low, the high nibble 0xD0.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pcengine_internal.h"

using namespace pcengine;

namespace {

constexpr uint32_t I = 1u << 0, II = 1u << 1, SelectButton = 1u << 2, RunButton = 1u << 3;
constexpr uint32_t Up = 1u << 4, Down = 1u << 5, Left = 1u << 6, Right = 1u << 7;
constexpr uint32_t III = 1u << 8, IV = 1u << 9, V = 1u << 10, VI = 1u << 11;

class PadPort : public testing::Test {
protected:
    void SetUp() override {
        PCEngine_SetPadParameter(ParameterMultiTap, 0);
        PCEngine_SetPadParameter(ParameterSixButtonPad, 0);
        ASSERT_EQ(PCEngine_InitPad(), 0);
    }
    void TearDown() override {
        PCEngine_SetPadParameter(ParameterMultiTap, 0);
        PCEngine_SetPadParameter(ParameterSixButtonPad, 0);
    }
    static void SetPads(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4) {
        const EmuPadState pads{{p1, p2, p3, p4}};
        PCEngine_SetPadState(&pads);
    }
    // The usual scan: CLR pulse, then per player directions, buttons, next.
    static std::vector<int> Scan(int players) {
        std::vector<int> reads;
        PCEngine_WriteIO(0x1000, 3);
        PCEngine_WriteIO(0x1000, 1);
        for (int p = 0; p < players; ++p) {
            reads.push_back(PCEngine_ReadIO(0x1000));
            PCEngine_WriteIO(0x1000, 0);
            reads.push_back(PCEngine_ReadIO(0x1000));
            PCEngine_WriteIO(0x1000, 1);
        }
        return reads;
    }
};

TEST_F(PadPort, MultitapGivesFivePlayersInTurn) {
    PCEngine_SetParameter(ParameterMultiTap, 1);
    EXPECT_EQ(PCEngine_GetParameter(ParameterMultiTap), 1);
    SetPads(Up | I, Right | RunButton, Down | SelectButton, Left | II);
    const std::vector<int> expected = {0xDE, 0xDE,  0xDD, 0xD7,  0xDB, 0xDB,  0xD7, 0xDD,  0xDF, 0xDF};
    EXPECT_EQ(Scan(5), expected);
    // A second scan starts again at player 1.
    EXPECT_EQ(Scan(5), expected);
}

TEST_F(PadPort, WithoutMultitapEveryPlayerIsPlayerOne) {
    SetPads(Up | Left | I | II, Right, Down, 0);
    std::vector<int> reads = Scan(5);
    for (size_t i = 0; i < reads.size(); i += 2) {
        EXPECT_EQ(reads[i], 0xD6) << i;       // up and left low
        EXPECT_EQ(reads[i + 1], 0xDC) << i;   // I and II low
    }
}

TEST_F(PadPort, NothingPressedBeforeTheFirstPadWords) {
    PCEngine_SetPadParameter(ParameterMultiTap, 1);
    for (int value : Scan(5)) EXPECT_EQ(value, 0xDF);
}

TEST_F(PadPort, SelectStayingHighDoesNotAdvance) {
    PCEngine_SetPadParameter(ParameterMultiTap, 1);
    SetPads(0, RunButton, SelectButton, 0);
    PCEngine_WriteOPort(3);   // CLR: player 1
    PCEngine_WriteOPort(0);
    EXPECT_EQ(PCEngine_ReadIPort(), 0xDF);   // player 1: nothing
    PCEngine_WriteOPort(1);                   // rising SEL: player 2
    PCEngine_WriteOPort(1);                   // still high: stays
    PCEngine_WriteOPort(1);
    PCEngine_WriteOPort(0);
    EXPECT_EQ(PCEngine_ReadIPort(), 0xD7);   // player 2's Run
    EXPECT_EQ(Player, 1);
}

TEST_F(PadPort, SixButtonPadsFlipHalvesAtEveryClearPulse) {
    PCEngine_SetParameter(ParameterSixButtonPad, 1);
    EXPECT_EQ(PCEngine_GetParameter(ParameterSixButtonPad), 1);
    SetPads(Up | III | VI, 0, 0, 0);
    // First pulse: the second half (III-VI) answers.
    PCEngine_WriteOPort(3);
    PCEngine_WriteOPort(1);
    EXPECT_EQ(PCEngine_ReadIPort(), 0xD0);
    PCEngine_WriteOPort(0);
    EXPECT_EQ(PCEngine_ReadIPort(), 0xD6);   // III on bit 0, VI on bit 3
    // Next pulse: the first half again.
    PCEngine_WriteOPort(3);
    PCEngine_WriteOPort(1);
    EXPECT_EQ(PCEngine_ReadIPort(), 0xDE);   // up
    PCEngine_WriteOPort(0);
    EXPECT_EQ(PCEngine_ReadIPort(), 0xDF);
    // And the second half once more, IV and V this time.
    SetPads(IV | V, 0, 0, 0);
    PCEngine_WriteOPort(3);
    PCEngine_WriteOPort(0);
    EXPECT_EQ(PCEngine_ReadIPort(), 0xD9);
}

TEST_F(PadPort, SixButtonPadsOnTheMultitap) {
    PCEngine_SetPadParameter(ParameterMultiTap, 1);
    PCEngine_SetPadParameter(ParameterSixButtonPad, 1);
    SetPads(III, IV, V, VI);
    // Second half for everyone after one pulse: SEL 1 gives 0xD0, SEL 0 III-VI.
    const std::vector<int> expected = {0xD0, 0xDE, 0xD0, 0xDD, 0xD0, 0xDB, 0xD0, 0xD7, 0xD0, 0xDF};
    EXPECT_EQ(Scan(5), expected);
}

TEST_F(PadPort, PortIsMirroredOverItsKilobyte) {
    SetPads(SelectButton, 0, 0, 0);
    PCEngine_WriteIO(0x13FF, 0);
    EXPECT_EQ(PCEngine_ReadIO(0x1234), 0xDB);
    PCEngine_WriteIO(0x1001, 1);
    EXPECT_EQ(PCEngine_ReadIO(0x13FF), 0xDF);
}

TEST_F(PadPort, OtherParametersReadZero) {
    EXPECT_EQ(PCEngine_GetPadParameter(11), 0);
    EXPECT_EQ(PCEngine_GetParameter(7), 0);
    EXPECT_EQ(PCEngine_GetParameter(11), 0);
    PCEngine_SetParameter(11, 5);
    EXPECT_EQ(PCEngine_GetParameter(11), 0);
}

TEST(PadSection, IsTheTagAlone) {
    // Written and checked through the state-file tests; here only that
    // building the pads keeps the connection parameters.
    PCEngine_SetPadParameter(ParameterMultiTap, 1);
    ASSERT_EQ(PCEngine_InitPad(), 0);
    EXPECT_EQ(ConnectMultiTap, 1);
    PCEngine_SetPadParameter(ParameterMultiTap, 0);
}

}  // namespace
