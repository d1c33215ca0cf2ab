// Pads: the joypad registers show the host's pad words, two registers per
// player; the sound ports' fixed sequence of replies (echoing A and X).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine_support.h"

using namespace sfamicom;
using sftest::Read;

namespace {

struct PadCase {
    uint32_t word;      // EmuPadState bits
    uint8_t even, odd;  // 0x4218 / 0x4219, by hand from the bit table
};

const PadCase PadCases[] = {
    {0x0000, 0x00, 0x00},
    {PadButton1, 0x80, 0x00},
    {PadButton2, 0x00, 0x80},
    {PadButton1 | PadButton2, 0x80, 0x80},   // 0x0003
    {PadSelect, 0x00, 0x20},
    {PadRun, 0x00, 0x10},
    {PadUp, 0x00, 0x08},
    {PadDown, 0x00, 0x04},
    {PadLeft, 0x00, 0x02},
    {PadRight, 0x00, 0x01},
    {0x00F0, 0x00, 0x0F},
    {0x0F00, 0x00, 0x00},            // buttons 3-6 are never read
    {0xFFFF, 0x80, 0xBF},            // Y (bit 6) is never pressed
    {0xFFFF0000u | PadRun, 0x00, 0x10},   // only the low 16 bits are taken
};

TEST(Pads, RegistersShowThePadWords) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        for (int player = 0; player < 4; ++player) {
            for (const PadCase& c : PadCases) {
                SCOPED_TRACE(::testing::Message() << "player " << player << " word 0x" << std::hex << c.word);
                EmuPadState pads{};
                pads.pad[player] = c.word;
                SetPadState(&pads);   // through the core's routing
                const uint32_t even = 0x4218 + 2u * player;
                EXPECT_EQ(Read(even), c.even);
                EXPECT_EQ(Read(even + 1), c.odd);
                // Nothing latches them: a second read is the same.
                EXPECT_EQ(Read(even + 1), c.odd);
                // The other players read 0.
                for (int other = 0; other < 4; ++other) {
                    if (other == player) continue;
                    EXPECT_EQ(Read(0x4218 + 2u * other), 0);
                    EXPECT_EQ(Read(0x4219 + 2u * other), 0);
                }
            }
        }
        // Bank 0x80 reaches the same registers; 0x4016/0x4017 and 0x4212 are plain bytes.
        EmuPadState pads{{PadButton2, 0, 0, 0}};
        SetPadState(&pads);
        EXPECT_EQ(sftest::Peek(0x804219), 0x80);
        EXPECT_EQ(Read(0x4016), 0);
        EXPECT_EQ(Read(0x4017), 0);
    }));
}

TEST(Pads, ZeroAfterABuildUntilTheHostPassesThem) {
    EmuPadState pads{{0xFF, 0xFF, 0xFF, 0xFF}};
    SUPERFAMICOM_SetPadState(&pads);
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        for (uint32_t address = 0x4218; address <= 0x421F; ++address) EXPECT_EQ(Read(address), 0) << address;
    }));
}

// A program reads the pad each frame and keeps what it saw in work RAM:
// LDA $4219 / STA $0020 / LDA $4218 / STA $0021 / BRA (start).
TEST(Pads, AProgramSeesThePadOfTheLastFrame) {
    std::vector<uint8_t> rom = sftest::BuildRom(0x10000, sftest::Layout::LoROM);
    sftest::PutProgram(rom, sftest::Layout::LoROM,
                       {0xAD, 0x19, 0x42, 0x8D, 0x20, 0x00, 0xAD, 0x18, 0x42, 0x8D, 0x21, 0x00, 0x80, 0xF2});
    const uint32_t words[] = {PadRight, PadButton1 | PadUp, PadRun | PadSelect, 0};
    const uint8_t odd[] = {0x01, 0x08, 0x30, 0x00};
    const uint8_t even[] = {0x00, 0x80, 0x00, 0x00};
    ASSERT_EQ(sftest::RunImage(rom,
                               [&](int frame) {
                                   if (frame >= 2) {
                                       EXPECT_EQ(RAMBank[0x20], odd[frame - 2]) << frame;
                                       EXPECT_EQ(RAMBank[0x21], even[frame - 2]) << frame;
                                   }
                                   if (frame > 4) return false;
                                   EmuPadState pads{{words[frame - 1], 0, 0, 0}};
                                   SetPadState(&pads);
                                   return true;
                               }),
              0);
}

// ---- Sound ports ---------------------------------------------------------------------------
TEST(SoundPorts, RepliesAfterABuild) {
    // A = 0x1234, X = 0x5678 in native mode with 16-bit registers, then idle:
    // CLC / XCE / REP #$30 / LDA #$1234 / LDX #$5678 / BRA *
    std::vector<uint8_t> rom = sftest::BuildRom(0x10000, sftest::Layout::LoROM);
    sftest::PutProgram(rom, sftest::Layout::LoROM,
                       {0x18, 0xFB, 0xC2, 0x30, 0xA9, 0x34, 0x12, 0xA2, 0x78, 0x56, 0x80, 0xFE});
    ASSERT_TRUE(sftest::InsideMachine(rom, [] {
        ASSERT_EQ(Get65C816Accumulater(), 0x1234);
        ASSERT_EQ(Get65C816XRegister(), 0x5678);
        // States 7, 42, 217, 68, 91, 206: 0, counter, A, counter then +1, counter then +1, A.
        const int even[] = {0x00, 0x00, 0x34, 0x00, 0x01, 0x34};
        for (int reply : even) EXPECT_EQ(Read(0x2140), reply);
        SUPERFAMICOM_ResetSound();   // a reset starts the sequence again
        ASSERT_EQ(returnstate, 0);
        const int odd[] = {0x00, 0x00, 0x12, 0x00, 0x01, 0x12};
        for (int reply : odd) EXPECT_EQ(Read(0x2141), reply);
    }));
}

TEST(SoundPorts, SequenceRunsThroughAll256StatesOnEveryPort) {
    // The replies by state, worked out from the table: the state after n
    // reads is s(n) = 5 s(n-1) + 7 mod 256.
    std::vector<uint8_t> rom = sftest::BuildRom(0x10000, sftest::Layout::LoROM);
    sftest::PutProgram(rom, sftest::Layout::LoROM,
                       {0x18, 0xFB, 0xC2, 0x30, 0xA9, 0xCD, 0xAB, 0xA2, 0x01, 0xEF, 0x80, 0xFE});
    ASSERT_TRUE(sftest::InsideMachine(rom, [] {
        std::vector<bool> seen(256, false);
        int state = 0;
        int counter = 0;
        for (int n = 0; n < 512; ++n) {
            state = (state * 5 + 7) & 0xFF;
            const uint32_t port = 0x2140 + static_cast<uint32_t>((n * 7) % 64);
            const bool odd = (port & 1) != 0;
            int expected = 0;
            if (state < 0x20) {
                expected = 0;
            } else if (state < 0x40) {
                expected = counter;
            } else if (state < 0x80) {
                expected = counter;
                counter = (counter + 1) & 0xFF;
            } else if (state < 0xC0) {
                expected = odd ? 0xBB : 0xAA;
            } else if (state < 0xE0) {
                expected = odd ? 0xAB : 0xCD;
            } else {
                expected = odd ? 0xEF : 0x01;
            }
            if (n < 256) seen[state] = true;
            ASSERT_EQ(Read(port), expected) << "read " << n << " at 0x" << std::hex << port;
        }
        for (int s = 0; s < 256; ++s) EXPECT_TRUE(seen[s]) << s;
        // Writes to the ports are only stored.
        sftest::Write(0x2140, 0x99);
        EXPECT_EQ(SUPERFAMICOM_IOBank[0x140], 0x99);
    }));
}

TEST(SoundPorts, ParametersKeepTheirValues) {
    EXPECT_EQ(SUPERFAMICOM_GetSoundParameter(47), 1);
    EXPECT_EQ(SUPERFAMICOM_GetSoundParameter(46), 0);
    SUPERFAMICOM_SetSoundParameter(55, 0);
    EXPECT_EQ(SUPERFAMICOM_GetSoundParameter(55), 0);
    SUPERFAMICOM_SetSoundParameter(54, 0);
    EXPECT_EQ(SUPERFAMICOM_GetSoundParameter(54), 0);
    SUPERFAMICOM_SetSoundParameter(54, 1);
    EXPECT_EQ(SUPERFAMICOM_GetSoundParameter(54), 1);
}

}  // namespace
