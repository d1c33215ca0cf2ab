// Cartridge loading and the page tables: which layout the size bytes choose
// (with and without a copier header), where each address lands under LoROM
// and HiROM, the RAM mirrors, dropped ROM writes, images that cannot be
// built.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "machine_support.h"

using namespace sfamicom;
using sftest::Layout;

namespace {

// Each ROM byte holds a signature of its 8 KB bank and offset, so that a
// read tells where in the ROM it came from.
uint8_t Signature(uint32_t offset) { return static_cast<uint8_t>((offset >> 13) * 29 + (offset & 0x1FFF) * 3 + 1); }

std::vector<uint8_t> SignedRom(uint32_t size) {
    std::vector<uint8_t> rom(size);
    for (uint32_t i = 0; i < size; ++i) rom[i] = Signature(i);
    return rom;
}

// Puts the idle loop and vectors of BuildRom, and the two size bytes, into `rom`.
void MakeBootable(std::vector<uint8_t>& rom, int loSizeByte, int hiSizeByte) {
    const std::vector<uint8_t> idle = sftest::BuildRom(static_cast<uint32_t>(rom.size()), Layout::LoROM);
    for (uint32_t place : {0x7FD8u, 0xFFD8u}) {
        if (place + 0x28 > rom.size()) continue;
        for (uint32_t i = place; i < place + 0x28; ++i) rom[i] = idle[i];
    }
    rom[0x7FD7] = static_cast<uint8_t>(loSizeByte);
    if (rom.size() > 0xFFD7) rom[0xFFD7] = static_cast<uint8_t>(hiSizeByte);
}

// Where ROM offset 2 MB + 0 is in the map tells the layouts apart: LoROM
// shows it at 40:8000, HiROM shows ROM offset 0 at 40:0000.
Layout ChosenLayout() {
    const uint8_t* page = SUPERFAMICOM_MemoryMap[PageOf(0x400000)];
    if (page == ROMBank) return Layout::HiROM;
    EXPECT_EQ(page, ROMBank + 0x200000);
    return Layout::LoROM;
}

struct LayoutCase {
    const char* name;
    uint32_t romSize;   // bytes of ROM data
    bool copierHeader;
    int loSizeByte;     // at ROM offset 0x7FD7
    int hiSizeByte;     // at ROM offset 0xFFD7
    Layout expected;
    int expectedBanks;
};

// The size byte expected is the base-2 logarithm of the ROM size in KB,
// rounded up: 64 KB 6, 256 KB 8, 768 KB 10, 1 MB 10, 4 MB 12.
const LayoutCase LayoutCases[] = {
    {"64K LoROM", 0x10000, false, 6, 0, Layout::LoROM, 8},
    {"64K HiROM", 0x10000, false, 0, 6, Layout::HiROM, 8},
    {"64K both match: HiROM first", 0x10000, false, 6, 6, Layout::HiROM, 8},
    {"64K neither: forced LoROM", 0x10000, false, 9, 9, Layout::LoROM, 8},
    {"64K LoROM byte off by one", 0x10000, false, 7, 0, Layout::LoROM, 8},
    {"64K HiROM byte off by one", 0x10000, false, 0, 5, Layout::LoROM, 8},
    {"256K LoROM with header", 0x40000, true, 8, 0, Layout::LoROM, 32},
    {"256K HiROM with header", 0x40000, true, 0, 8, Layout::HiROM, 32},
    {"768K rounds up to 10", 0xC0000, false, 10, 0, Layout::LoROM, 96},
    {"768K HiROM rounds up to 10", 0xC0000, false, 0, 10, Layout::HiROM, 96},
    {"1M LoROM with header", 0x100000, true, 10, 0, Layout::LoROM, 128},
    {"4M HiROM", 0x400000, false, 0, 12, Layout::HiROM, 512},
};

class LayoutChoice : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutChoice, SizeBytesChooseTheMap) {
    const LayoutCase& c = GetParam();
    std::vector<uint8_t> rom = SignedRom(c.romSize);
    MakeBootable(rom, c.loSizeByte, c.hiSizeByte);
    const std::vector<uint8_t> image = c.copierHeader ? sftest::WithCopierHeader(rom) : rom;
    ASSERT_TRUE(sftest::InsideMachine(image, [&] {
        EXPECT_EQ(ROMSize, c.expectedBanks);
        EXPECT_EQ(ChosenLayout(), c.expected);
        // The ROM buffer starts with the first byte after the header.
        EXPECT_EQ(ROMBank[0], rom[0]);
        EXPECT_EQ(ROMBank[c.romSize - 1], rom[c.romSize - 1]);
        if (c.copierHeader) {
            EXPECT_EQ(ROMHeader[0], 0xC5);
        }
    }));
}

std::string CaseName(const ::testing::TestParamInfo<LayoutCase>& param) {
    std::string name;
    for (const char* p = param.param.name; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Images, LayoutChoice, ::testing::ValuesIn(LayoutCases), CaseName);

// ---- Where addresses land ----------------------------------------------------------
struct MapCase {
    uint32_t address;   // 24-bit CPU address
    int64_t romOffset;  // expected ROM offset, -1 for none
};

// LoROM: banks 00-3F (and 80-BF) show 32 KB at 8000; banks 40-7D show the
// same 32 KB in both halves, bank 40 starting 2 MB in.
const MapCase LoROMCases[] = {
    {0x008000, 0x000000}, {0x00FFFF, 0x007FFF}, {0x018000, 0x008000}, {0x01C123, 0x00C123},
    {0x3FFFFF, 0x1FFFFF}, {0x400000, 0x200000}, {0x408000, 0x200000}, {0x40A001, 0x202001},
    {0x415FFF, 0x20DFFF}, {0x7D8000, 0x3E8000}, {0x808000, 0x000000}, {0x818000, 0x008000},
    {0xBFFFFF, 0x1FFFFF}, {0xC00000, 0x200000}, {0xFDFFFF, 0x3EFFFF},
};

// HiROM: banks 00-3F show the upper 32 KB of each 64 KB bank at 8000;
// banks 40-7D show whole 64 KB banks from ROM offset 0.
const MapCase HiROMCases[] = {
    {0x008000, 0x008000}, {0x00FFD7, 0x00FFD7}, {0x00FFFF, 0x00FFFF}, {0x018000, 0x018000},
    {0x3FFFFF, 0x3FFFFF}, {0x400000, 0x000000}, {0x407FFF, 0x007FFF}, {0x41C000, 0x01C000},
    {0x7D0000, 0x3D0000}, {0x808000, 0x008000}, {0xC00000, 0x000000}, {0xFDFFFF, 0x3DFFFF},
};

void CheckMap(const std::vector<uint8_t>& rom, const MapCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const MapCase& c = cases[i];
        SCOPED_TRACE(::testing::Message() << std::hex << "address 0x" << c.address);
        const uint32_t page = PageOf(c.address);
        EXPECT_EQ(SUPERFAMICOM_MemoryType[page], MemoryTypeROM);
        EXPECT_EQ(SUPERFAMICOM_MemoryMap[page] + (c.address & PageOffsetMask),
                  ROMBank + static_cast<uint32_t>(c.romOffset));
        EXPECT_EQ(sftest::Peek(c.address), rom[static_cast<uint32_t>(c.romOffset)]);
    }
}

TEST(MemoryMap, LoROMAddressesReachTheirRomBytes) {
    std::vector<uint8_t> rom = SignedRom(0x400000);   // 4 MB
    MakeBootable(rom, 12, 0);
    ASSERT_TRUE(sftest::InsideMachine(rom, [&] {
        ASSERT_EQ(ChosenLayout(), Layout::LoROM);
        CheckMap(rom, LoROMCases, std::size(LoROMCases));
    }));
}

TEST(MemoryMap, HiROMAddressesReachTheirRomBytes) {
    std::vector<uint8_t> rom = SignedRom(0x400000);
    MakeBootable(rom, 0, 12);
    ASSERT_TRUE(sftest::InsideMachine(rom, [&] {
        ASSERT_EQ(ChosenLayout(), Layout::HiROM);
        CheckMap(rom, HiROMCases, std::size(HiROMCases));
    }));
}

TEST(MemoryMap, LoROMBeyondASmallImageReadsZeros) {
    std::vector<uint8_t> rom = SignedRom(0x10000);
    MakeBootable(rom, 6, 0);
    ASSERT_TRUE(sftest::InsideMachine(rom, [&] {
        EXPECT_EQ(sftest::Peek(0x008000), rom[0]);
        EXPECT_EQ(sftest::Peek(0x028000), 0);   // ROM offset 0x10000, past the image
        EXPECT_EQ(sftest::Peek(0x408000), 0);   // 2 MB in
        EXPECT_EQ(sftest::Peek(0x808000), rom[0]);
    }));
}

// The RAM part of the map is the same for both layouts.
TEST(MemoryMap, RamMirrorsAndDroppedRomWrites) {
    for (Layout layout : {Layout::LoROM, Layout::HiROM}) {
        SCOPED_TRACE(layout == Layout::LoROM ? "LoROM" : "HiROM");
        const std::vector<uint8_t> rom = sftest::BuildRom(0x10000, layout);
        ASSERT_TRUE(sftest::InsideMachine(rom, [&] {
            // Work RAM: banks 7E-7F and FE-FF; its first 8 KB at 0000-1FFF of 00-3F, 80-BF.
            sftest::Poke(0x7E0100, 0x5A);
            EXPECT_EQ(sftest::Peek(0x000100), 0x5A);
            EXPECT_EQ(sftest::Peek(0x3F0100), 0x5A);
            EXPECT_EQ(sftest::Peek(0x800100), 0x5A);
            EXPECT_EQ(sftest::Peek(0xBF0100), 0x5A);
            EXPECT_EQ(sftest::Peek(0xFE0100), 0x5A);
            sftest::Poke(0x7F1234, 0x77);
            EXPECT_EQ(RAMBank[0x11234], 0x77);
            EXPECT_EQ(sftest::Peek(0xFF1234), 0x77);
            sftest::Poke(0x7E2000, 0x66);   // beyond the first 8 KB: not at 00:2000 (I/O)
            EXPECT_EQ(RAMBank[0x2000], 0x66);
            EXPECT_EQ(SUPERFAMICOM_MemoryType[PageOf(0x002000)], MemoryTypeIO);

            // Battery RAM: banks 70-77 (and F0-F7); its first 8 KB at 6000-7FFF of 00-3F, 80-BF.
            sftest::Poke(0x006000, 0x42);
            EXPECT_EQ(sftest::Peek(0x700000), 0x42);
            EXPECT_EQ(sftest::Peek(0xF00000), 0x42);
            EXPECT_EQ(sftest::Peek(0x9F6000), 0x42);
            sftest::Poke(0x77FFFF, 0x99);
            EXPECT_EQ(SRAMBank[SRAMBankSize - 1], 0x99);
            EXPECT_EQ(sftest::Peek(0xF7FFFF), 0x99);

            // ROM writes are dropped.
            const uint8_t before = sftest::Peek(0x008000);
            sftest::Poke(0x008000, static_cast<uint8_t>(before ^ 0xFF));
            EXPECT_EQ(sftest::Peek(0x008000), before);
            EXPECT_EQ(SUPERFAMICOM_MemoryType[PageOf(0x008000)], MemoryTypeROM);
        }));
    }
}

// Every one of the 2048 pages points into a buffer of the machine.
TEST(MemoryMap, EveryPageIsMapped) {
    for (Layout layout : {Layout::LoROM, Layout::HiROM}) {
        ASSERT_TRUE(sftest::InsideMachine(sftest::BuildRom(0x10000, layout), [&] {
            for (int page = 0; page < PageCount; ++page) {
                SCOPED_TRACE(page);
                const uint8_t* p = SUPERFAMICOM_MemoryMap[page];
                const bool inROM = p >= ROMBank && p + PageSize <= ROMBank + ROMBankSize;
                const bool inRAM = p >= RAMBank && p + PageSize <= RAMBank + RAMBankSize;
                const bool inSRAM = p >= SRAMBank && p + PageSize <= SRAMBank + SRAMBankSize;
                const bool inIO = p >= SUPERFAMICOM_IOBank && p + PageSize <= SUPERFAMICOM_IOBank + IOBankSize;
                EXPECT_TRUE(inROM || inRAM || inSRAM || inIO);
                EXPECT_EQ(inIO, SUPERFAMICOM_MemoryType[page] == MemoryTypeIO);
                EXPECT_EQ(inROM, SUPERFAMICOM_MemoryType[page] == MemoryTypeROM);
            }
        }));
    }
}

// ---- Images that cannot be built ----------------------------------------------------
TEST(MemoryLoading, RemainderBelowTheHeaderSizeFailsTheBuild) {
    // 1,049,000 bytes: 512 are taken as the header, and fewer than the 128
    // banks counted from the whole size remain.
    const std::vector<uint8_t> image(1049000, 0);
    EXPECT_EQ(sftest::RunImage(image, [](int) { return false; }), -1);
}

TEST(MemoryLoading, ImageShorterThanItsHeaderFailsTheBuild) {
    const std::vector<uint8_t> image(300, 0);
    EXPECT_EQ(sftest::RunImage(image, [](int) { return false; }), -1);
}

TEST(MemoryLoading, ImageLargerThan8MBKeepsItsFirst8MB) {
    std::vector<uint8_t> rom = SignedRom(0x800000 + 0x10000);
    MakeBootable(rom, 13, 0);
    ASSERT_TRUE(sftest::InsideMachine(rom, [&] {
        EXPECT_EQ(ROMSize, 1024);
        EXPECT_EQ(ROMBank[0x7FFFFF], rom[0x7FFFFF]);
        EXPECT_EQ(ChosenLayout(), Layout::LoROM);
    }));
}

}  // namespace
