// Machine glue: the multiply and divide ports, registers that only store
// their byte, the same registers from every bank with I/O pages, the line
// ticks with vertical blanking and the NMI, the parameters and the silence.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vesk/core_internal.h"

#include "machine_support.h"

using namespace sfamicom;
using sftest::Read;
using sftest::Write;

namespace {

struct MultiplyCase {
    uint8_t a, b;
    uint16_t product;   // by hand
};
const MultiplyCase MultiplyCases[] = {
    {7, 200, 1400}, {0, 0xFF, 0}, {0xFF, 0xFF, 65025}, {1, 1, 1}, {0x80, 2, 256}, {13, 17, 221},
};

struct DivideCase {
    uint16_t dividend;
    uint8_t divisor;
    uint16_t quotient, remainder;   // by hand; divisor 0: 0xFFFF and the dividend
};
const DivideCase DivideCases[] = {
    {0x1234, 0x10, 0x0123, 0x04}, {0x1234, 0, 0xFFFF, 0x1234}, {0xFFFF, 1, 0xFFFF, 0},
    {0xFFFF, 0xFF, 0x0101, 0},    {1000, 7, 142, 6},          {5, 9, 0, 5},
    {0, 0, 0xFFFF, 0},            {0xFFFF, 2, 0x7FFF, 1},
};

TEST(MachinePorts, MultiplyAndDivide) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        for (const MultiplyCase& c : MultiplyCases) {
            SCOPED_TRACE(::testing::Message() << int(c.a) << " x " << int(c.b));
            Write(0x4202, c.a);
            Write(0x4203, c.b);
            EXPECT_EQ(Read(0x4216), c.product & 0xFF);
            EXPECT_EQ(Read(0x4217), c.product >> 8);
        }
        for (const DivideCase& c : DivideCases) {
            SCOPED_TRACE(::testing::Message() << c.dividend << " / " << int(c.divisor));
            Write(0x4204, c.dividend & 0xFF);
            Write(0x4205, c.dividend >> 8);
            Write(0x4206, c.divisor);
            EXPECT_EQ(Read(0x4214), c.quotient & 0xFF);
            EXPECT_EQ(Read(0x4215), c.quotient >> 8);
            EXPECT_EQ(Read(0x4216), c.remainder & 0xFF);
            EXPECT_EQ(Read(0x4217), c.remainder >> 8);
        }
    }));
}

TEST(MachinePorts, OnlyTheSecondOperandStartsTheMultiply) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        Write(0x4202, 3);
        Write(0x4203, 5);
        Write(0x4202, 100);   // computes nothing
        EXPECT_EQ(Read(0x4216), 15);
        Write(0x4204, 100);
        Write(0x4205, 0);     // nor does the dividend
        EXPECT_EQ(Read(0x4216), 15);
        Write(0x4206, 7);     // the divide wins the shared result bytes
        EXPECT_EQ(Read(0x4214), 14);
        EXPECT_EQ(Read(0x4216), 2);
        Write(0x4203, 2);     // and the multiply again
        EXPECT_EQ(Read(0x4216), 200);
        EXPECT_EQ(Read(0x4217), 0);
    }));
}

TEST(MachinePorts, UnansweredRegistersReadBackTheirByte) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        for (uint32_t address : {0x2000u, 0x20FFu, 0x2180u, 0x3FFFu, 0x4016u, 0x4202u, 0x420Bu, 0x4211u,
                                 0x4220u, 0x4380u, 0x5FFFu}) {
            SCOPED_TRACE(::testing::Message() << std::hex << address);
            EXPECT_EQ(Read(address), 0);   // zero after the build
            Write(address, 0xA7);
            EXPECT_EQ(Read(address), 0xA7);
            EXPECT_EQ(SUPERFAMICOM_IOBank[address - 0x2000], 0xA7);
        }
        // Pad registers are stored but read as the pads.
        Write(0x4218, 0xFF);
        EXPECT_EQ(SUPERFAMICOM_IOBank[0x4218 - 0x2000], 0xFF);
        EXPECT_EQ(Read(0x4218), 0);
    }));
}

TEST(MachinePorts, EveryBankWithIOPagesReachesTheSameRegisters) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        for (uint32_t bank : {0x00u, 0x01u, 0x3Fu, 0x80u, 0x9Au, 0xBFu}) {
            SCOPED_TRACE(bank);
            const uint32_t base = bank << 16;
            // VRAM through 0x2115-0x2119.
            sftest::Poke(base | 0x2115, 0x80);
            sftest::Poke(base | 0x2116, 0x00);
            sftest::Poke(base | 0x2117, 0x10);
            sftest::Poke(base | 0x2118, static_cast<uint8_t>(bank));
            sftest::Poke(base | 0x2119, 0xBB);
            EXPECT_EQ(VRAM[0x2000], bank);
            EXPECT_EQ(VRAM[0x2001], 0xBB);
            // The multiplier.
            sftest::Poke(base | 0x4202, 3);
            sftest::Poke(base | 0x4203, static_cast<uint8_t>(bank & 0x7F));
            EXPECT_EQ(sftest::Peek(0x004216), (3 * (bank & 0x7F)) & 0xFF);
            EXPECT_EQ(sftest::Peek(base | 0x4216), (3 * (bank & 0x7F)) & 0xFF);
        }
        // Banks 40-7F have no I/O pages.
        EXPECT_NE(SUPERFAMICOM_MemoryType[PageOf(0x402000)], MemoryTypeIO);
        EXPECT_NE(SUPERFAMICOM_MemoryType[PageOf(0xC04000)], MemoryTypeIO);
    }));
}

// ---- Line ticks and vertical blanking ---------------------------------------------------
TEST(MachineLines, FrameIs321TicksWithOneNMIAtLine256) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        int frames = 0;
        sftest::Run::NestedFrame() = [&] { ++frames; };
        ASSERT_EQ(RasterLine, VBlankLine);   // the hook runs in the tick of line 256
        Write(0x4200, 0x80);                 // NMI enabled
        EXPECT_EQ(sftest::TickLines(FrameLines - 1), 0);
        EXPECT_EQ(RasterLine, 255);
        EXPECT_EQ(frames, 0);
        EXPECT_EQ(sftest::TickLines(1), 1);
        EXPECT_EQ(frames, 1);
        EXPECT_EQ(RasterLine, 256);
        // Ten frames: ten NMIs, ten frame calls.
        EXPECT_EQ(sftest::TickLines(10 * FrameLines), 10);
        EXPECT_EQ(frames, 11);
        // NMI disabled: the frame still reaches the host, no NMI.
        Write(0x4200, 0x00);
        EXPECT_EQ(sftest::TickLines(FrameLines), 0);
        EXPECT_EQ(frames, 12);
    }));
}

TEST(MachineLines, BlankingFlags) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        Write(0x4200, 0x80);
        // The hook runs inside the frame call, before the tick sets the flags:
        // go round one whole frame.
        sftest::TickLines(1);
        sftest::TickTo(256);
        // Bit 7 of 0x4212 stays set from line 256 until the wrap to line 0.
        EXPECT_EQ(Read(0x4212) & 0x80, 0x80);
        sftest::TickTo(320);
        EXPECT_EQ(Read(0x4212) & 0x80, 0x80);
        sftest::TickLines(1);
        EXPECT_EQ(RasterLine, 0);
        EXPECT_EQ(Read(0x4212) & 0x80, 0);
        // 0x4210: set at line 256, cleared by its first read only.
        EXPECT_EQ(Read(0x4210) & 0x80, 0x80);
        EXPECT_EQ(Read(0x4210) & 0x80, 0);
        sftest::TickTo(256);
        EXPECT_EQ(Read(0x4210) & 0x80, 0x80);
        EXPECT_EQ(Read(0x4210) & 0x80, 0);
        // The line counter through 0x2137 / 0x213D.
        sftest::TickTo(300);
        (void)Read(0x2137);
        EXPECT_EQ(Read(0x213D), 0x2C);
        EXPECT_EQ(Read(0x213D), 0x01);
        EXPECT_EQ(Read(0x213D), 0x2C);
    }));
}

// The processor takes the NMI that the tick raises (it lands in the vector).
TEST(MachineLines, NMIReachesTheProgramOncePerFrame) {
    std::vector<uint8_t> rom = sftest::BuildRom(0x10000, sftest::Layout::LoROM);
    // reset: SEI / LDA #$80 / STA $4200 / loop: BRA loop
    sftest::PutProgram(rom, sftest::Layout::LoROM, {0x78, 0xA9, 0x80, 0x8D, 0x00, 0x42, 0x80, 0xFE});
    // NMI at 0x8100: INC $0010 / LDA $4210 / RTI
    const uint8_t handler[] = {0xEE, 0x10, 0x00, 0xAD, 0x10, 0x42, 0x40};
    for (size_t i = 0; i < sizeof(handler); ++i) rom[0x100 + i] = handler[i];
    for (uint32_t vector : {0x7FEAu, 0x7FFAu}) {   // native and emulation NMI vectors
        rom[vector] = 0x00;
        rom[vector + 1] = 0x81;
    }
    int lastCount = -1;
    ASSERT_EQ(sftest::RunImage(rom,
                               [&](int frame) {
                                   // The hook runs before the NMI of its own frame is taken.
                                   lastCount = RAMBank[0x10];
                                   EXPECT_EQ(lastCount, frame - 1);
                                   return frame < 5;
                               }),
              0);
    EXPECT_EQ(lastCount, 4);
}

// ---- Parameters and sound -----------------------------------------------------------------
TEST(MachineParameters, SoundSwitchesOnly) {
    for (int id = 47; id <= 54; ++id) EXPECT_EQ(SUPERFAMICOM_GetParameter(id), 1) << id;
    EXPECT_EQ(SUPERFAMICOM_GetParameter(45), 0);
    EXPECT_EQ(SUPERFAMICOM_GetParameter(46), 0);
    SUPERFAMICOM_SetParameter(46, 1);
    EXPECT_EQ(SUPERFAMICOM_GetParameter(46), 0);
    SUPERFAMICOM_SetParameter(55, 0);
    SUPERFAMICOM_SetParameter(50, 0);
    EXPECT_EQ(SUPERFAMICOM_GetParameter(50), 0);
    EXPECT_EQ(GetParameter(50), 0);   // through the core's routing
    SetParameter(50, 1);
    EXPECT_EQ(SUPERFAMICOM_GetParameter(50), 1);
}

TEST(MachineSound, MakeSoundWritesSilence) {
    std::vector<int16_t> samples(2048 + 4, 0x5555);
    EmuSoundBuffer buffer{samples.data(), 44100, 16, 1, 1024, 1};
    EXPECT_EQ(SUPERFAMICOM_MakeSound(&buffer), 0);
    for (size_t i = 0; i < 2048; ++i) ASSERT_EQ(samples[i], 0) << i;
    for (size_t i = 2048; i < samples.size(); ++i) EXPECT_EQ(samples[i], 0x5555);
    buffer.rate = 0;
    buffer.frames = 0;
    samples[0] = 7;
    EXPECT_EQ(SUPERFAMICOM_MakeSound(&buffer), 0);
    EXPECT_EQ(samples[0], 7);
}

TEST(MachineSound, CoreGetsSilenceWhileTheMachineRuns) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        std::vector<int16_t> samples(512, 0x1234);
        EmuSoundBuffer buffer{samples.data(), 44100, 16, 1, 256, 1};
        EXPECT_EQ(MakeSound(&buffer), 0);
        for (int16_t sample : samples) ASSERT_EQ(sample, 0);
    }));
}

// ---- Reset ------------------------------------------------------------------------------------
TEST(MachineReset, KeepsMemoryAndClearsVideo) {
    int frames = 0;
    ASSERT_EQ(sftest::RunImage(sftest::IdleRom(),
                               [&](int frame) {
                                   frames = frame;
                                   if (frame == 1) {
                                       sftest::Poke(0x7E0040, 0x99);
                                       sftest::Poke(0x006000, 0x98);
                                       Write(0x4300, 0x01);
                                       Write(0x2107, 0x40);
                                       VRAM[5] = 1;
                                       Reset();
                                       return true;
                                   }
                                   EXPECT_EQ(sftest::Peek(0x7E0040), 0x99);
                                   EXPECT_EQ(sftest::Peek(0x006000), 0x98);
                                   EXPECT_EQ(Read(0x4300), 0);
                                   EXPECT_EQ(BGScreenAddress[0], 0);
                                   EXPECT_EQ(VRAM[5], 0);
                                   return false;
                               }),
              0);
    EXPECT_EQ(frames, 2);
}

}  // namespace
