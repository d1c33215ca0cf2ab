// The picture processor's registers: the VRAM port and its increments, the
// palette port with its shared byte selector, the sprite table port with its
// 544-byte wrap, the signed multiplier, the layer registers and their
// two-write latches, and the bytes every register leaves in the I/O bank.
#include <gtest/gtest.h>

#include <cstdint>

#include "machine_support.h"

using namespace sfamicom;
using sftest::Read;
using sftest::Write;
using sftest::WriteWord;

namespace {

TEST(VideoRegisters, VRAMPortAdvancesAfterTheChosenByte) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        Write(0x2115, 0x80);
        WriteWord(0x2116, 0x1000);
        Write(0x2118, 0xAA);
        Write(0x2119, 0xBB);
        EXPECT_EQ(VRAM[0x2000], 0xAA);
        EXPECT_EQ(VRAM[0x2001], 0xBB);
        EXPECT_EQ(VRAMAddressRegister, 0x1001);

        Write(0x2115, 0x00);
        WriteWord(0x2116, 0x1000);
        Write(0x2118, 0x11);   // advances here
        Write(0x2119, 0x22);   // high byte of the next word
        EXPECT_EQ(VRAM[0x2000], 0x11);
        EXPECT_EQ(VRAM[0x2001], 0xBB);
        EXPECT_EQ(VRAM[0x2003], 0x22);
        EXPECT_EQ(VRAMAddressRegister, 0x1001);
    }));
}

TEST(VideoRegisters, VRAMIncrementsAndWrap) {
    struct Case {
        uint8_t control;
        uint16_t increment;
    };
    const Case cases[] = {{0x80, 1}, {0x81, 32}, {0x82, 128}, {0x83, 128}};
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [&] {
        for (const Case& c : cases) {
            Write(0x2115, c.control);
            WriteWord(0x2116, 0x0100);
            Write(0x2119, 0x01);
            EXPECT_EQ(VRAMAddressRegister, 0x0100 + c.increment) << int(c.control);
        }
        // Word addresses wrap at 16 bits; byte addresses at 64 KB, so words
        // 0x8000 and up reach the same bytes as 0x0000 and up.
        Write(0x2115, 0x80);
        WriteWord(0x2116, 0xFFFF);
        Write(0x2118, 0x5A);
        Write(0x2119, 0xA5);
        EXPECT_EQ(VRAMAddressRegister, 0x0000);
        EXPECT_EQ(VRAM[0xFFFE], 0x5A);
        EXPECT_EQ(VRAM[0xFFFF], 0xA5);
        WriteWord(0x2116, 0x8002);
        Write(0x2118, 0x77);
        EXPECT_EQ(VRAM[0x0004], 0x77);
    }));
}

TEST(VideoRegisters, PalettePortSharesItsSelectorBetweenReadsAndWrites) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        Write(0x2121, 5);
        Write(0x2122, 0x1F);
        Write(0x2122, 0x00);
        EXPECT_EQ(CGRAM[5], 0x001F);
        EXPECT_EQ(CGAddressRegister, 6);
        CGRAM[6] = 0x1234;
        Write(0x2122, 0xCD);   // a third write: the low byte of entry 6
        EXPECT_EQ(CGRAM[6], 0x12CD);
        EXPECT_EQ(Read(0x213B), 0x12);   // the selector stands on the high byte
        EXPECT_EQ(CGAddressRegister, 7);
        Write(0x2121, 5);
        EXPECT_EQ(Read(0x213B), 0x1F);
        EXPECT_EQ(Read(0x213B), 0x00);
        EXPECT_EQ(Read(0x213B), 0xCD);
        Write(0x2122, 0x56);   // high byte of entry 6
        EXPECT_EQ(CGRAM[6], 0x56CD);
        // The address wraps from 255 to 0.
        Write(0x2121, 255);
        Write(0x2122, 1);
        Write(0x2122, 2);
        EXPECT_EQ(CGRAM[255], 0x0201);
        EXPECT_EQ(CGAddressRegister, 0);
    }));
}

TEST(VideoRegisters, SpriteTablePortWrapsAt544) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        Write(0x2102, 0x10);
        Write(0x2103, 0x00);
        EXPECT_EQ(OAMAddressRegister, 0x20);
        Write(0x2104, 0x99);
        EXPECT_EQ(OAM[0x20], 0x99);
        // 0x2103 sets bit 9, keeping bits 1-8; 0x2102 keeps bit 9.
        Write(0x2103, 0x01);
        EXPECT_EQ(OAMAddressRegister, 0x220);
        Write(0x2102, 0x01);
        EXPECT_EQ(OAMAddressRegister, 0x202);
        // 0x21F (543) is the last byte; the next write lands on byte 0.
        Write(0x2102, 0x0F);   // 0x21E
        Write(0x2104, 0x01);
        Write(0x2104, 0x02);
        Write(0x2104, 0x03);
        EXPECT_EQ(OAM[0x21E], 0x01);
        EXPECT_EQ(OAM[0x21F], 0x02);
        EXPECT_EQ(OAM[0x000], 0x03);
        // An address beyond the table is reduced modulo 544: 0x3FE = 1022 -> 478.
        Write(0x2102, 0xFF);
        Write(0x2103, 0x01);
        Write(0x2104, 0x44);
        EXPECT_EQ(OAM[478], 0x44);
        // Reads through 0x2138 advance the same address.
        Write(0x2102, 0x10);
        Write(0x2103, 0x00);
        EXPECT_EQ(Read(0x2138), 0x99);
        EXPECT_EQ(OAMAddressRegister, 0x21);
    }));
}

TEST(VideoRegisters, SignedMultiplier) {
    struct Case {
        int16_t first;    // 0x211B, written low then high
        uint8_t second;   // 0x211C, its last byte
        int32_t product;  // by hand
    };
    const Case cases[] = {
        {0x0100, 0xFE, -512}, {0x0100, 0x02, 512},   {-1, 0x01, -1},
        {-32768, 0x80, 0x400000}, {0x7FFF, 0x7F, 0x7FFF * 0x7F}, {1234, 0xFF, -1234}, {0, 0x55, 0},
    };
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.first << " x " << int(c.second));
            const uint16_t first = static_cast<uint16_t>(c.first);
            Write(0x211B, first & 0xFF);
            Write(0x211B, first >> 8);
            Write(0x211C, 0x33);   // an earlier byte of the second latch does not count
            Write(0x211C, c.second);
            const uint32_t bits = static_cast<uint32_t>(c.product);
            EXPECT_EQ(Read(0x2134), bits & 0xFF);
            EXPECT_EQ(Read(0x2135), (bits >> 8) & 0xFF);
            EXPECT_EQ(Read(0x2136), (bits >> 16) & 0xFF);
        }
        // The edge case written out: 0x0100 x -2 = -512 = 0xFFFE00.
        Write(0x211B, 0x00);
        Write(0x211B, 0x01);
        Write(0x211C, 0xFE);
        EXPECT_EQ(Read(0x2134), 0x00);
        EXPECT_EQ(Read(0x2135), 0xFE);
        EXPECT_EQ(Read(0x2136), 0xFF);
    }));
}

TEST(VideoRegisters, LayerRegistersAndLatches) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        Write(0x2101, 0x1B);   // base 3 (0xC000), select 3 (0x6000)
        EXPECT_EQ(OBJNameAddress, 0xC000);
        EXPECT_EQ(OBJNameSelect, 0x6000);
        for (uint32_t layer = 0; layer < 4; ++layer) {
            Write(0x2107 + layer, 0x7F - layer);   // the two low bits do not count
            EXPECT_EQ(BGScreenAddress[layer], ((0x7F - layer) & 0xFC) * 256);
        }
        Write(0x210B, 0x5A);
        Write(0x210C, 0x3C);
        EXPECT_EQ(BGNameAddress[0], 0xA000);
        EXPECT_EQ(BGNameAddress[1], 0x5000);
        EXPECT_EQ(BGNameAddress[2], 0xC000);
        EXPECT_EQ(BGNameAddress[3], 0x3000);
        for (uint32_t layer = 0; layer < 4; ++layer) {
            Write(0x210D + 2 * layer, 0x34);
            Write(0x210D + 2 * layer, 0x12);
            Write(0x210E + 2 * layer, 0x78);
            Write(0x210E + 2 * layer, 0x03);
            EXPECT_EQ(BGXScroll[layer], 0x1234);
            EXPECT_EQ(BGYScroll[layer], 0x0378);
        }
        // A single write shifts the old low byte out.
        Write(0x210D, 0x56);
        EXPECT_EQ(BGXScroll[0], 0x5612);
    }));
}

TEST(VideoRegisters, EveryWriteLeavesItsByteInTheIOBank) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        for (uint32_t address = 0x2100; address <= 0x213F; ++address) {
            if (address == 0x2137 || address == 0x2138 || address == 0x213B || address == 0x213D) continue;
            Write(address, 0x40 + (address & 0x3F));
            if (address == 0x211B || address == 0x211C) continue;   // the product bytes follow
            if (address >= 0x2134 && address <= 0x2136) continue;
            EXPECT_EQ(Read(address), 0x40 + (address & 0x3F)) << std::hex << address;
        }
        // Also when the write comes from a DMA: 0x2100 gets the last byte.
        RAMBank[0x300] = 0x0F;
        RAMBank[0x301] = 0x8F;
        Write(0x4370, 0x00);
        Write(0x4371, 0x00);
        Write(0x4372, 0x00);
        Write(0x4373, 0x03);
        Write(0x4374, 0x7E);
        Write(0x4375, 0x02);
        Write(0x4376, 0x00);
        EXPECT_EQ(Read(0x2100), 0x8F);
    }));
}

}  // namespace
