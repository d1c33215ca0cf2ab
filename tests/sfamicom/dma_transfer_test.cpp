// General DMA: a channel transfers at once when the high byte of its length
// is written. Transfer modes and their B-address groups, the source step
// (up, down, fixed), the 65,536-byte length 0, carries into the next bank,
// both directions, sources and destinations on I/O and ROM pages, and the
// channel registers read back. Control bit 3 fixes the source address (and
// wins over bit 4), bit 4 walks it down.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine_support.h"

using namespace sfamicom;
using sftest::Read;
using sftest::Write;
using sftest::WriteWord;

namespace {

// Programs channel `channel` and starts it with the length's high byte.
void StartDMA(int channel, uint8_t control, uint8_t bAddress, uint32_t source, uint16_t length) {
    const uint32_t base = 0x4300 + static_cast<uint32_t>(channel) * 0x10;
    Write(base + 0, control);
    Write(base + 1, bAddress);
    Write(base + 2, source & 0xFF);
    Write(base + 3, (source >> 8) & 0xFF);
    Write(base + 4, (source >> 16) & 0xFF);
    Write(base + 5, length & 0xFF);
    Write(base + 6, length >> 8);
}

uint32_t SourceRegister(int channel) {
    const uint32_t base = 0x4300 + static_cast<uint32_t>(channel) * 0x10;
    return static_cast<uint32_t>(Read(base + 2)) | (static_cast<uint32_t>(Read(base + 3)) << 8) |
           (static_cast<uint32_t>(Read(base + 4)) << 16);
}

// Work RAM 7E:0000 onwards holds 1, 2, 3, ...
void FillWorkRam(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) RAMBank[i] = static_cast<uint8_t>(i + 1);
}

void SetVRAMAddress(uint16_t word, uint8_t control) {
    Write(0x2115, control);
    WriteWord(0x2116, word);
}

// One transfer into VRAM, and the VRAM bytes at 0x1000.. it leaves (0 where
// nothing was written). Worked out by hand from the B-address groups and the
// VRAM port rules: 0x2118 writes the low byte of the word address, 0x2119
// the high byte; control 0x80 advances after 0x2119, 0x00 after 0x2118.
struct VRAMCase {
    const char* name;
    uint8_t control;      // 0x43x0
    uint8_t bAddress;     // 0x43x1
    uint16_t length;
    uint8_t portControl;  // 0x2115
    std::vector<uint8_t> vram;   // bytes from 0x1000 (word address 0x800)
    uint32_t sourceAfter;
};

const VRAMCase VRAMCases[] = {
    // Mode 1: 0x2118, 0x2119 in turn: a straight copy.
    {"mode1", 0x01, 0x18, 6, 0x80, {1, 2, 3, 4, 5, 6, 0, 0}, 0x7E0006},
    // Mode 1 with an odd B address starts from the even one.
    {"mode1 odd", 0x01, 0x19, 4, 0x80, {1, 2, 3, 4, 0, 0}, 0x7E0004},
    // Mode 1 length 5: two whole groups, the fifth byte is not moved.
    {"mode1 length5", 0x01, 0x18, 5, 0x80, {1, 2, 3, 4, 0, 0}, 0x7E0004},
    // Mode 0 to 0x2118 with advance after the low byte: every other byte.
    {"mode0 low", 0x00, 0x18, 3, 0x00, {1, 0, 2, 0, 3, 0, 0}, 0x7E0003},
    // Mode 0 to 0x2119 with advance after the high byte.
    {"mode0 high", 0x00, 0x19, 3, 0x80, {0, 1, 0, 2, 0, 3, 0}, 0x7E0003},
    // Mode 2 behaves as mode 0.
    {"mode2", 0x02, 0x19, 2, 0x80, {0, 1, 0, 2, 0}, 0x7E0002},
    // Mode 3: 0x2118 twice, then 0x2119 twice. With advance after 0x2119:
    // 1 then 2 land on the low byte of word 0x800 (2 stays), 3 on its high
    // byte (advance), 4 on the high byte of 0x801 (advance); then 5,6 on the
    // low byte of 0x802, 7 on its high byte, 8 on 0x803's high byte.
    {"mode3", 0x03, 0x18, 8, 0x80, {2, 3, 0, 4, 6, 7, 0, 8, 0, 0}, 0x7E0008},
    // Mode 3, length 6: one whole group of four.
    {"mode3 length6", 0x03, 0x18, 6, 0x80, {2, 3, 0, 4, 0, 0}, 0x7E0004},
    // Mode 4: 0x2118, 0x2119, 0x211A, 0x211B; only the first two reach VRAM.
    {"mode4", 0x04, 0x18, 8, 0x80, {1, 2, 5, 6, 0, 0}, 0x7E0008},
    // Bit 4: the source walks down from 7E:0005.
    {"down", 0x11, 0x18, 4, 0x80, {6, 5, 4, 3, 0}, 0x7E0001},
    {"down mode0", 0x10, 0x18, 3, 0x00, {6, 0, 5, 0, 4, 0, 0}, 0x7E0002},
    // Bit 3, alone or with bit 4: the source stays.
    {"fixed", 0x09, 0x18, 4, 0x80, {6, 6, 6, 6, 0}, 0x7E0005},
    {"fixed mode0", 0x08, 0x19, 2, 0x80, {0, 6, 0, 6, 0}, 0x7E0005},
    {"fixed wins over down", 0x19, 0x18, 4, 0x80, {6, 6, 6, 6, 0}, 0x7E0005},
};

class VRAMTransfer : public ::testing::TestWithParam<VRAMCase> {};

TEST_P(VRAMTransfer, BytesLandWhereTheGroupsSendThem) {
    const VRAMCase& c = GetParam();
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [&] {
        FillWorkRam(0x100);
        SetVRAMAddress(0x800, c.portControl);
        const bool notUp = (c.control & 0x18) != 0;
        StartDMA(3, c.control, c.bAddress, notUp ? 0x7E0005 : 0x7E0000, c.length);
        for (size_t i = 0; i < c.vram.size(); ++i) {
            EXPECT_EQ(VRAM[0x1000 + i], c.vram[i]) << "VRAM byte 0x" << std::hex << 0x1000 + i;
        }
        EXPECT_EQ(SourceRegister(3), c.sourceAfter);
        // The length register is left as written.
        EXPECT_EQ(Read(0x4335), c.length & 0xFF);
        EXPECT_EQ(Read(0x4336), c.length >> 8);
    }));
}

std::string VRAMCaseName(const ::testing::TestParamInfo<VRAMCase>& param) {
    std::string name;
    for (const char* p = param.param.name; *p != '\0'; ++p) name += *p == ' ' ? '_' : *p;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Modes, VRAMTransfer, ::testing::ValuesIn(VRAMCases), VRAMCaseName);

TEST(DMA, LengthZeroMoves65536BytesAndCarriesIntoTheNextBank) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        for (uint32_t i = 0; i < 0x10000; ++i) RAMBank[i] = static_cast<uint8_t>(i ^ (i >> 8));
        SetVRAMAddress(0, 0x80);
        StartDMA(0, 0x01, 0x18, 0x7E0000, 0);
        for (uint32_t i = 0; i < 0x10000; ++i) ASSERT_EQ(VRAM[i], static_cast<uint8_t>(i ^ (i >> 8))) << i;
        EXPECT_EQ(SourceRegister(0), 0x7F0000u);
        EXPECT_EQ(VRAMAddressRegister, 0x8000);   // 32,768 words
    }));
}

// The usual way to clear video memory: a fixed-source transfer of one zero
// byte into both data ports. The words around the range keep their bytes.
TEST(DMA, FixedSourceZeroByteClearsAVRAMRange) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        for (uint32_t i = 0; i < VRAMSize; ++i) VRAM[i] = static_cast<uint8_t>(0x5A ^ i);
        FillWorkRam(0x100);
        RAMBank[0x80] = 0x00;
        SetVRAMAddress(0x1000, 0x80);
        StartDMA(5, 0x09, 0x18, 0x7E0080, 0x1000);   // 4 KB: words 0x1000-0x17FF
        for (uint32_t i = 0; i < VRAMSize; ++i) {
            const bool cleared = i >= 0x2000 && i < 0x3000;
            ASSERT_EQ(VRAM[i], cleared ? 0 : static_cast<uint8_t>(0x5A ^ i)) << "VRAM byte 0x" << std::hex << i;
        }
        EXPECT_EQ(SourceRegister(5), 0x7E0080u);
        EXPECT_EQ(VRAMAddressRegister, 0x1800);
        // Control 0x10 walks the source down: 7E:0082, 0081, 0080, 007F.
        SetVRAMAddress(0x2000, 0x80);
        StartDMA(5, 0x10 | 0x01, 0x18, 0x7E0082, 4);
        EXPECT_EQ(VRAM[0x4000], 0x83);
        EXPECT_EQ(VRAM[0x4001], 0x82);
        EXPECT_EQ(VRAM[0x4002], 0x00);
        EXPECT_EQ(VRAM[0x4003], 0x80);
        EXPECT_EQ(SourceRegister(5), 0x7E007Eu);
    }));
}

TEST(DMA, SourceRunningPastTheBankEndContinuesInTheNextBank) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        RAMBank[0xFFFE] = 0x11;
        RAMBank[0xFFFF] = 0x22;
        RAMBank[0x10000] = 0x33;
        RAMBank[0x10001] = 0x44;
        Write(0x2121, 0x10);
        StartDMA(1, 0x00, 0x22, 0x7EFFFE, 4);   // mode 0 into the palette port
        EXPECT_EQ(CGRAM[0x10], 0x2211);
        EXPECT_EQ(CGRAM[0x11], 0x4433);
        EXPECT_EQ(SourceRegister(1), 0x7F0002u);
        // Down across the start of a bank: 7F:0000, then 7E:FFFF.
        Write(0x2121, 0x20);
        StartDMA(1, 0x10, 0x22, 0x7F0000, 2);
        EXPECT_EQ(CGRAM[0x20], 0x2233);
        EXPECT_EQ(SourceRegister(1), 0x7EFFFEu);
        // Up across the top of the address space: FF:FFFF (work RAM), then 00:0000.
        RAMBank[0x1FFFF] = 0x66;
        RAMBank[0x0000] = 0x55;
        Write(0x2121, 0x21);
        StartDMA(1, 0x00, 0x22, 0xFFFFFF, 2);
        EXPECT_EQ(CGRAM[0x21], 0x5566);
        EXPECT_EQ(SourceRegister(1), 0x000001u);
    }));
}

TEST(DMA, VideoToMemoryReadsTheBAddressAndWritesRam) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        for (int i = 0; i < 4; ++i) CGRAM[i] = static_cast<uint16_t>(0x0101 * (i + 1) + 0x1000);
        Write(0x2121, 0);
        StartDMA(2, 0x80, 0x3B, 0x7E0200, 8);   // palette read port 0x213B
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(RAMBank[0x200 + 2 * i], CGRAM[i] & 0xFF);
            EXPECT_EQ(RAMBank[0x201 + 2 * i], CGRAM[i] >> 8);
        }
        EXPECT_EQ(CGAddressRegister, 4);
        // OAM through 0x2138.
        for (int i = 0; i < 16; ++i) OAM[i] = static_cast<uint8_t>(0xF0 - i);
        Write(0x2102, 0);
        Write(0x2103, 0);
        StartDMA(2, 0x80, 0x38, 0x000100, 16);   // work RAM through bank 0
        for (int i = 0; i < 16; ++i) EXPECT_EQ(RAMBank[0x100 + i], 0xF0 - i);
    }));
}

TEST(DMA, VideoToRomIsDroppedAndToIOGoesThroughTheDispatch) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        CGRAM[0] = 0x0C09;   // 9 and 12
        const uint8_t rom0 = ROMBank[0];
        Write(0x2121, 0);
        StartDMA(0, 0x80, 0x3B, 0x008000, 2);
        EXPECT_EQ(ROMBank[0], rom0);
        EXPECT_EQ(ROMBank[1], sftest::IdleRom()[1]);
        // Into the multiplier: 0x4202 = 9, then 0x4203 = 12 starts it.
        Write(0x2121, 0);
        StartDMA(0, 0x80, 0x3B, 0x004202, 2);
        EXPECT_EQ(Read(0x4216), 108);
    }));
}

TEST(DMA, SourceOnAnIOPageIsReadThroughTheDispatch) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        Write(0x4202, 200);
        Write(0x4203, 100);   // 20,000 = 0x4E20
        Write(0x2121, 0x30);
        StartDMA(4, 0x00, 0x22, 0x004216, 2);
        EXPECT_EQ(CGRAM[0x30], 0x4E20);
        // And from a ROM page directly.
        Write(0x2121, 0x31);
        StartDMA(4, 0x00, 0x22, sftest::IdleLoop, 2);   // BRA * = 80 FE
        EXPECT_EQ(CGRAM[0x31], 0xFE80);
    }));
}

// A transfer into the DMA registers of a running channel only stores them:
// it never starts a transfer inside a transfer.
TEST(DMA, TransferReachingTheLengthRegisterDoesNotStartAnother) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        for (int i = 0; i < 8; ++i) OAM[i] = static_cast<uint8_t>(0x20 + i);
        Write(0x2102, 0);
        Write(0x2103, 0);
        // Channel 0 reads OAM into 00:4306 (its own length high byte), fixed.
        StartDMA(0, 0x88, 0x38, 0x004306, 8);
        EXPECT_EQ(Read(0x4306), 0x27);   // the last byte written there
        EXPECT_EQ(OAMAddressRegister, 8);
        EXPECT_EQ(SourceRegister(0), 0x004306u);
    }));
}

TEST(DMA, ChannelRegistersReadBack) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        for (int channel = 0; channel < 8; ++channel) {
            const uint32_t base = 0x4300 + static_cast<uint32_t>(channel) * 0x10;
            Write(base + 0, static_cast<uint8_t>(0x10 + channel));
            Write(base + 1, static_cast<uint8_t>(0x40 + channel));   // no video effect beyond the byte
            Write(base + 2, 0x12);
            Write(base + 3, 0x34);
            Write(base + 4, 0x7E);
            Write(base + 5, 0x01);
            Write(base + 0xA, static_cast<uint8_t>(0xA0 + channel));
            Write(base + 7, 0x77);
            Write(base + 0xF, 0x88);
            EXPECT_EQ(Read(base + 0), 0x10 + channel);
            EXPECT_EQ(Read(base + 1), 0x40 + channel);
            EXPECT_EQ(SourceRegister(channel), 0x7E3412u);
            EXPECT_EQ(Read(base + 5), 0x01);
            EXPECT_EQ(Read(base + 6), 0x00);
            EXPECT_EQ(Read(base + 0xA), 0xA0 + channel);
            EXPECT_EQ(Read(base + 7), 0x77);
            EXPECT_EQ(Read(base + 0xF), 0x88);
            EXPECT_EQ(DMALineRegister[channel], 0xA0 + channel);
        }
        // 0x420B is only stored: no transfer starts.
        const uint8_t before = CGRAM[0x40] & 0xFF;
        Write(0x420B, 0xFF);
        EXPECT_EQ(CGRAM[0x40] & 0xFF, before);
        EXPECT_EQ(Read(0x420B), 0xFF);
    }));
}

}  // namespace
