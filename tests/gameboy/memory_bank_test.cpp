// Cartridge header and bank controllers on images whose ROM banks carry a
// signature (bank number and quarter at the start of each 4 KB): the ROM and
// RAM sizes of the header, the controller types, refused cartridges, the
// register writes of MBC1, MBC2, MBC3 (with the clock registers) and MBC5 as
// tables of writes and the bank seen at 4000-7FFF and A000-BFFF afterwards,
// the colour hardware's work RAM bank and the effective mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "gameboy_internal.h"
#include "gameboy_test_support.h"

using namespace gameboy;

namespace {

// The ROM bank the processor sees at 4000-7FFF, from the signatures.
int BankAt4000() {
    // All four 4 KB quarters are checked, not just the first, because a bank switch that moved
    // only some of the pages would still return the right number. Byte 2 of a quarter must hold
    // its own index k and byte 3 the marker A5.
    for (int k = 0; k < 4; ++k) {
        const uint32_t base = 0x4000 + k * 0x1000;
        EXPECT_EQ(GAMEBOY_ReadMemory(base + 2), k);
        EXPECT_EQ(GAMEBOY_ReadMemory(base + 3), 0xA5);
    }
    // The bank number comes from the first quarter, low byte first, so banks above 255 can be told
    // apart. Bank 71 is stored as 47, 00.
    return GAMEBOY_ReadMemory(0x4000) | (GAMEBOY_ReadMemory(0x4001) << 8);
}

// The cartridge RAM bank mapped at A000 (-1 when none of them).
int RAMBankAtA000() {
    // The window A000-BFFF spans map entries 10 and 11, one for each 4 KB. Both must point into
    // the same bank, 0x1000 apart; a window that is half switched, or that shows a clock register,
    // matches no bank and gives -1.
    for (int j = 0; j < RAMNumber; ++j) {
        if (GAMEBOY_MemoryMap[10] == RAMBank[j] && GAMEBOY_MemoryMap[11] == RAMBank[j] + 0x1000) return j;
    }
    return -1;
}

// Builds, runs to the first frame and calls `check` there.
int RunImage(const std::vector<uint8_t>& image, const std::function<void()>& check) {
    // Returning false from the call-back ends the run after one frame. The result must be compared
    // by the caller: 0 means the image ran, -1 that it was refused. `check` works on the live
    // machine, so the maps and banks it reads are those of the loaded image.
    return gbtest::RunMemoryImage(image, [&](int) {
        check();
        return false;
    });
}

struct SizeCase {
    uint8_t romSize;
    // Used twice: as the number of banks built into the image and as the value ROMNumber must
    // reach. It has to agree with romSize, since an image shorter than its header announces is
    // refused.
    int banks;
    uint8_t ramSize;
    // The table expects at least 1, even for RAM code 00. Codes 03 and 07 give 4.
    int ramBanks;
};

// Test names show the case, not its bytes.
inline void PrintTo(const SizeCase& c, std::ostream* out) { *out << "ROM size " << int(c.romSize) << ", RAM size " << int(c.ramSize); }

class HeaderSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(HeaderSizes, AnnouncedBanksAreLoaded) {
    const SizeCase& c = GetParam();
    gbtest::ImageSpec spec;
    spec.banks = c.banks;
    spec.type = 0x19;   // MBC5: every bank reachable
    spec.romSize = c.romSize;
    spec.ramSize = c.ramSize;
    ASSERT_EQ(RunImage(gbtest::BuildImage(spec),
                       [&] {
                           EXPECT_EQ(ROMNumber, c.banks);
                           EXPECT_EQ(RAMNumber, c.ramBanks);
                           // The last bank is reachable and carries its signature.
                           GAMEBOY_WriteROM(0x3000, static_cast<uint32_t>((c.banks - 1) >> 8));
                           // The bank number is split as MBC5 takes it: bit 8 through 3000, the
                           // low eight bits through 2000. For 96 banks the last one is 95, so 3000
                           // gets 0 and 2000 gets 5F. Both are written so that no earlier
                           // selection remains.
                           GAMEBOY_WriteROM(0x2000, static_cast<uint32_t>((c.banks - 1) & 0xFF));
                           EXPECT_EQ(BankAt4000(), c.banks - 1);
                           // Each bank buffer ends with the next bank's first 4 bytes.
                           EXPECT_EQ(ROMBank[0][0x4000], 1);
                           // Offset 4003 lies beyond the 16 KB of the bank itself, so a bank
                           // buffer needs room for at least 0x4004 bytes.
                           EXPECT_EQ(ROMBank[0][0x4003], 0xA5);
                           // The last bank has no successor, so its tail wraps round to bank 0,
                           // whose number starts with 0.
                           EXPECT_EQ(ROMBank[c.banks - 1][0x4000], 0);
                       }),
              0);
}

// Codes 00, 01 and 05 follow 2 << code, so 05 gives 64 banks. 52, 53 and 54 do not fit that rule
// and stand for 72, 80 and 96. Code 09 would give 1,024 by the rule, but 2 is expected. RAM code
// 04 likewise counts as a single bank.
INSTANTIATE_TEST_SUITE_P(Codes, HeaderSizes,
                         ::testing::Values(SizeCase{0x00, 2, 0x00, 1}, SizeCase{0x01, 4, 0x01, 1},
                                           SizeCase{0x05, 64, 0x02, 1}, SizeCase{0x52, 72, 0x03, 4},
                                           SizeCase{0x53, 80, 0x07, 4}, SizeCase{0x54, 96, 0x04, 1},
                                           SizeCase{0x09, 2, 0x03, 4}));

struct TypeCase {
    uint8_t type;
    // Decides two expectations: the result of the run (0 or -1) and whether the log carries the
    // undefined mapper message.
    bool builds;
    int battery;
    int clock;
};

// Test names show the case, not its bytes.
inline void PrintTo(const TypeCase& c, std::ostream* out) { *out << "type " << int(c.type); }

class CartridgeTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(CartridgeTypes, ControllerBatteryAndClockFromTheType) {
    const TypeCase& c = GetParam();
    gbtest::ImageSpec spec;
    spec.type = c.type;
    // The capture must start before the load, which prints the lines examined below. GoogleTest
    // allows one stdout capture at a time, so the result is kept in a variable instead of asserted
    // here: an early return would leave the capture open for the next test.
    testing::internal::CaptureStdout();
    const int result = RunImage(gbtest::BuildImage(spec), [&] {
        EXPECT_EQ(MapperType, c.type);
        EXPECT_EQ(BatteryBackedUp, c.battery);
        EXPECT_EQ(IncludeTimer, c.clock);
    });
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.builds ? 0 : -1);
    // The log shows the type in decimal: 1B appears as "Type 27". The line is expected for refused
    // types too, so it has to be printed before the type is rejected.
    EXPECT_NE(log.find("  Mapping Memory ( Type " + std::to_string(c.type) + " )\n"), std::string::npos);
    // Compares two truth values, so the message must be present for a refused type and absent for
    // an accepted one.
    EXPECT_EQ(log.find("Undefined Mapper Type\n") != std::string::npos, !c.builds);
}

INSTANTIATE_TEST_SUITE_P(Types, CartridgeTypes,
                         ::testing::Values(TypeCase{0x00, true, 0, 0}, TypeCase{0x08, true, 0, 0},
                                           TypeCase{0x09, true, 1, 0}, TypeCase{0x01, true, 0, 0},
                                           TypeCase{0x02, true, 0, 0}, TypeCase{0x03, true, 1, 0},
                                           TypeCase{0x05, true, 0, 0}, TypeCase{0x06, true, 1, 0},
                                           TypeCase{0x0F, true, 1, 1}, TypeCase{0x10, true, 1, 1},
                                           TypeCase{0x11, true, 0, 0}, TypeCase{0x12, true, 0, 0},
                                           TypeCase{0x13, true, 1, 0}, TypeCase{0x19, true, 0, 0},
                                           TypeCase{0x1A, true, 0, 0}, TypeCase{0x1B, true, 1, 0},
                                           TypeCase{0x1C, true, 0, 0}, TypeCase{0x1D, true, 0, 0},
                                           TypeCase{0x1E, true, 1, 0}, TypeCase{0x04, false, 0, 0},
                                           TypeCase{0x07, false, 0, 0}, TypeCase{0x20, false, 0, 0},
                                           TypeCase{0xFF, false, 0, 0}));

TEST(CartridgeLoading, RefusedImages) {
    testing::internal::CaptureStdout();
    // Shorter than the announced banks.
    gbtest::ImageSpec spec;
    spec.banks = 3;
    spec.romSize = 0x01;   // 4 banks
    EXPECT_EQ(RunImage(gbtest::BuildImage(spec), [] {}), -1);
    // Shorter than bank 0.
    std::vector<uint8_t> tiny(0x200, 0);
    // 512 bytes reach past the header at 0100-014F but fall far short of the 16,384 bytes of one
    // bank.
    EXPECT_EQ(RunImage(tiny, [] {}), -1);
    // 512 banks (8 MB) do not fit the page table of 256 banks.
    spec.banks = 512;
    spec.romSize = 0x08;
    // MBC5 has nine bank bits and could address 512 banks, so the refusal here is due to the size
    // and not to the controller.
    spec.type = 0x19;
    EXPECT_EQ(RunImage(gbtest::BuildImage(spec), [] {}), -1);
    const std::string log = testing::internal::GetCapturedStdout();
    // One log covers all three loads, so this shows only that a failure was reported at least
    // once. The three results of -1 above are what tie a refusal to each image.
    EXPECT_NE(log.find("  ... Failed\n"), std::string::npos);
}

// ---- Controller register writes ----------------------------------------------------
struct Write {
    uint16_t address;
    uint8_t value;
};

struct BankCase {
    const char* name;
    uint8_t type;
    int banks;
    uint8_t romSize;
    uint8_t ramSize;
    // Applied in order, and the order matters. In "MBC1 mode 1 low write drops the high bits",
    // 4000 = 1 and 2000 = 2 select bank 22; after the switch to mode 1, 2000 = 3 selects bank 3,
    // not 23.
    std::vector<Write> writes;
    // The bank after the last write. MBC2 keeps four bits, so 10 becomes 0 and then 1. MBC3 keeps
    // seven, so 80 also ends at 1. MBC5 leaves 0 as it is, and its ninth bit makes 105, which is
    // 261 modulo 256 banks = 5.
    int romBank;   // expected at 4000-7FFF
    // RAM numbers wrap at RAMNumber: 0E on MBC5 with four banks is 14 modulo 4 = 2. The rumble
    // types drop bit 3 first, so 0B becomes 3.
    int ramBank;   // expected at A000-BFFF (-1: a clock page)
};

// Test names show the case, not its bytes.
inline void PrintTo(const BankCase& c, std::ostream* out) { *out << c.name; }

class BankWrites : public ::testing::TestWithParam<BankCase> {};

TEST_P(BankWrites, MapTheExpectedBanks) {
    const BankCase& c = GetParam();
    gbtest::ImageSpec spec;
    spec.type = c.type;
    spec.banks = c.banks;
    spec.romSize = c.romSize;
    spec.ramSize = c.ramSize;
    ASSERT_EQ(RunImage(gbtest::BuildImage(spec),
                       [&] {
                           // The writes go straight to the controller from the call-back. What a
                           // row leaves unwritten keeps its start value, which is why rows that
                           // write only RAM registers expect ROM bank 1.
                           for (const Write& w : c.writes) GAMEBOY_WriteROM(w.address, w.value);
                           EXPECT_EQ(BankAt4000(), c.romBank) << c.name;
                           EXPECT_EQ(RAMBankAtA000(), c.ramBank) << c.name;
                           // 0000-3FFF always shows bank 0.
                           EXPECT_EQ(GAMEBOY_MemoryMap[0], ROMBank[0]);
                       }),
              0);
}

// MBC1 rows in mode 0 combine the 4000 value, shifted left by five, with the low five bits of the
// 2000 value: 1 and 03 give 23. The number is then taken modulo ROMNumber, so with 16 banks 23
// (35) becomes 3. In mode 1 the 4000 value picks the RAM bank instead.
INSTANTIATE_TEST_SUITE_P(
    Controllers, BankWrites,
    ::testing::Values(
        BankCase{"none ignores writes", 0x00, 2, 0x00, 0x00, {{0x2000, 3}, {0x4000, 1}}, 1, 0},
        BankCase{"MBC1 0 maps bank 1", 0x01, 64, 0x05, 0x03, {{0x2000, 0x00}}, 1, 0},
        BankCase{"MBC1 low bits", 0x01, 64, 0x05, 0x03, {{0x2000, 0x25}}, 5, 0},
        BankCase{"MBC1 high bits in mode 0", 0x01, 64, 0x05, 0x03, {{0x4000, 0x01}, {0x2000, 0x03}}, 0x23, 0},
        // A 0 in the low five bits selects 1 in them, as the controller does:
        // banks 20, 40 and 60 cannot be mapped at 4000, they read as 21, 41, 61.
        BankCase{"MBC1 bank 20 reads as 21", 0x01, 128, 0x06, 0x03, {{0x4000, 0x01}, {0x2000, 0x00}}, 0x21, 0},
        BankCase{"MBC1 bank 40 reads as 41", 0x01, 128, 0x06, 0x03, {{0x4000, 0x02}, {0x2000, 0x00}}, 0x41, 0},
        BankCase{"MBC1 bank 60 reads as 61", 0x01, 128, 0x06, 0x03, {{0x4000, 0x03}, {0x2000, 0x20}}, 0x61, 0},
        BankCase{"MBC1 high bits after low 0", 0x01, 128, 0x06, 0x03, {{0x2000, 0x00}, {0x4000, 0x02}}, 0x41, 0},
        BankCase{"MBC1 bank 21 modulo ROMNumber", 0x01, 16, 0x03, 0x03, {{0x4000, 0x01}, {0x2000, 0x00}}, 1, 0},
        BankCase{"MBC1 mode 1 low 0 maps bank 1", 0x03, 64, 0x05, 0x03,
                 {{0x6000, 0x01}, {0x4000, 0x01}, {0x2000, 0x00}}, 1, 1},
        BankCase{"MBC1 bank modulo ROMNumber", 0x01, 16, 0x03, 0x03, {{0x4000, 0x01}, {0x2000, 0x03}}, 3, 0},
        BankCase{"MBC1 mode 1 selects RAM", 0x03, 64, 0x05, 0x03,
                 {{0x2000, 0x05}, {0x6000, 0x01}, {0x4000, 0x02}}, 5, 2},
        BankCase{"MBC1 mode 1 low write drops the high bits", 0x03, 64, 0x05, 0x03,
                 {{0x4000, 0x01}, {0x2000, 0x02}, {0x6000, 0x01}, {0x2000, 0x03}}, 3, 0},
        BankCase{"MBC1 RAM bank beyond the RAM", 0x03, 64, 0x05, 0x02, {{0x6000, 0x01}, {0x4000, 0x03}}, 1, 0},
        BankCase{"MBC2 needs address bit 8", 0x05, 16, 0x03, 0x00, {{0x2100, 0x03}, {0x2000, 0x07}}, 3, 0},
        BankCase{"MBC2 0 maps bank 1", 0x06, 16, 0x03, 0x00, {{0x2100, 0x06}, {0x3F00, 0x10}}, 1, 0},
        BankCase{"MBC3 seven bits", 0x11, 128, 0x06, 0x03, {{0x2000, 0xFF}}, 0x7F, 0},
        BankCase{"MBC3 0 maps bank 1", 0x13, 128, 0x06, 0x03, {{0x2000, 0x80}}, 1, 0},
        BankCase{"MBC3 RAM banks", 0x13, 8, 0x02, 0x03, {{0x4000, 0x02}}, 1, 2},
        BankCase{"MBC3 clock register", 0x10, 8, 0x02, 0x03, {{0x4000, 0x08}}, 1, -1},
        BankCase{"MBC3 clock then RAM", 0x10, 8, 0x02, 0x03, {{0x4000, 0x0A}, {0x4000, 0x01}}, 1, 1},
        BankCase{"MBC3 clock register 5-7 ignored", 0x10, 8, 0x02, 0x03, {{0x4000, 0x02}, {0x4000, 0x0D}}, 1, 2},
        BankCase{"MBC3 without clock takes bit 3 as RAM", 0x13, 8, 0x02, 0x03, {{0x4000, 0x09}}, 1, 1},
        BankCase{"MBC5 bank 0", 0x19, 256, 0x07, 0x03, {{0x3000, 0x00}, {0x2000, 0x00}}, 0, 0},
        BankCase{"MBC5 eight bits", 0x1A, 256, 0x07, 0x03, {{0x2000, 0xC3}}, 0xC3, 0},
        BankCase{"MBC5 ninth bit modulo ROMNumber", 0x1B, 256, 0x07, 0x03, {{0x3000, 0x01}, {0x2000, 0x05}}, 5, 0},
        BankCase{"MBC5 RAM modulo RAMNumber", 0x1B, 4, 0x01, 0x03, {{0x4000, 0x0E}}, 1, 2},
        BankCase{"MBC5 rumble takes three RAM bits", 0x1E, 4, 0x01, 0x03, {{0x4000, 0x0B}}, 1, 3}),
    [](const ::testing::TestParamInfo<BankCase>& param) {
        std::string name;
        for (const char* p = param.param.name; *p != 0; ++p) {
            // GoogleTest accepts only letters, digits and underscores in a test name, so spaces
            // and hyphens are dropped. Names must still differ afterwards: rows called "5-7" and
            // "57" would collide.
            if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9')) name += *p;
        }
        return name;
    });

TEST(ClockRegisters, MappedOverTheWholeRAMWindowAndWritable) {
    gbtest::ImageSpec spec;
    spec.type = 0x10;
    spec.ramSize = 0x03;
    ASSERT_EQ(RunImage(gbtest::BuildImage(spec),
                       [] {
                           GAMEBOY_WriteROM(0x4000, 0x08);   // seconds
                           GAMEBOY_WriteRAM(0xA123, 0x2A);
                           EXPECT_EQ(GetParameter(33), 42);
                           // The addresses take in both 4 KB pages of the window and its two ends.
                           // The register was written at A123 alone, so the address within the
                           // window must not matter.
                           for (uint32_t a : {0xA000u, 0xA123u, 0xAFFFu, 0xB000u, 0xBFFFu}) {
                               EXPECT_EQ(GAMEBOY_ReadMemory(a), 42) << std::hex << a;
                           }
                           GAMEBOY_WriteROM(0x4000, 0x0A);   // hours
                           GAMEBOY_WriteRAM(0xB000, 0x05);
                           EXPECT_EQ(GetParameter(35), 5);
                           // The write to the hours must leave the seconds, set earlier through
                           // another selection, untouched.
                           EXPECT_EQ(GetParameter(33), 42);
                           GAMEBOY_WriteROM(0x4000, 0x00);   // RAM bank 0 again
                           EXPECT_EQ(RAMBankAtA000(), 0);
                           EXPECT_EQ(TimerSelector, 0);
                           GAMEBOY_WriteRAM(0xA123, 0x77);
                           EXPECT_EQ(RAMBank[0][0x123], 0x77);
                           // Together with the line above, this shows that the 77 went to RAM and
                           // no longer to the seconds register.
                           EXPECT_EQ(GetParameter(33), 42);
                       }),
              0);
}

TEST(ClockRegisters, ParametersReadAndSetTheDayBits) {
    gbtest::ImageSpec spec;
    spec.type = 0x0F;
    ASSERT_EQ(RunImage(gbtest::BuildImage(spec),
                       [] {
                           SetParameter(34, 59);
                           SetParameter(35, 23);
                           // Parameter 36 packs three things: bits 0-7 are the low day byte, bit 8
                           // is day bit 8 and bit 9 is the carry.
                           SetParameter(36, 0x3AB);   // day low AB, day bit 8 set, carry set
                           EXPECT_EQ(GetParameter(34), 59);
                           EXPECT_EQ(GetParameter(35), 23);
                           EXPECT_EQ(GetParameter(36), 0x3AB);
                           GAMEBOY_WriteROM(0x4000, 0x0C);
                           // Register 0C holds day bit 8 in bit 0, the halt flag in bit 6 and the
                           // carry in bit 7. The 3 at the top of 3AB therefore reads back as 80 +
                           // 01.
                           EXPECT_EQ(GAMEBOY_ReadMemory(0xA000), 0x81);
                           GAMEBOY_WriteRAM(0xA000, 0x40);   // the halt bit alone
                           // Writing 40 clears the day bit and the carry but not the low day byte,
                           // which is a register of its own. The halt bit has no place in the
                           // parameter, so it does not show here.
                           EXPECT_EQ(GetParameter(36), 0x0AB);
                           SetParameter(36, 0x1FF);          // keeps the halt bit
                           // 1FF sets day bit 8 and clears the carry, giving 01; the halt bit 40
                           // remains from the write above.
                           EXPECT_EQ(GAMEBOY_ReadMemory(0xA000), 0x41);
                       }),
              0);
}

// ---- Work RAM banks and the effective mode -------------------------------------------
TEST(WorkRAMBanks, ColourModeSwitchesD000AndMonochromeOnlyStores) {
    for (const bool colour : {true, false}) {
        gbtest::ImageSpec spec;
        spec.colour = colour ? 0xC0 : 0x00;
        ASSERT_EQ(RunImage(gbtest::BuildImage(spec),
                           [&] {
                               EXPECT_EQ((GAMEBOY_EmulationMode & ModeColour) != 0, colour);
                               (void)GAMEBOY_WriteIO(0xFF70, 0x00);
                               // A selection of 0 maps bank 1, since bank 0 is the one at C000.
                               EXPECT_EQ(GAMEBOY_MemoryMap[13], InternalRAM + 0x1000);
                               (void)GAMEBOY_WriteIO(0xFF70, 0x05);
                               EXPECT_EQ(GAMEBOY_ReadIO(0xFF70), 5);
                               // In monochrome mode the register reads back 5 as well, yet D000
                               // stays on bank 1. Only the map tells the two modes apart.
                               EXPECT_EQ(GAMEBOY_MemoryMap[13], InternalRAM + (colour ? 0x5000 : 0x1000));
                               (void)GAMEBOY_WriteIO(0xFF70, 0xFF);
                               // Only three bits are kept, so FF reads as 7.
                               EXPECT_EQ(GAMEBOY_ReadIO(0xFF70), 7);
                               // E000-FDFF is memory of its own, not a mirror.
                               GAMEBOY_MemoryMap[14][0] = 0x5A;
                               // On the real machine E000 echoes C000, and the 5A would show up
                               // there.
                               EXPECT_NE(GAMEBOY_ReadMemory(0xC000), 0x5A);
                           }),
                  0);
    }
}

TEST(EffectiveMode, WantedModeLessWhatTheCartridgeLacks) {
    struct Case {
        int wanted;
        uint8_t header143, header146;
        int effective;
    };
    // Bit 1 needs the colour flag in header byte 143 and bit 2 the value 3 in byte 146; bit 0
    // needs neither. So 3 without colour leaves 1, 6 without the large frame leaves 2, and 5
    // survives on a monochrome cartridge. The last row shows that a cartridge never adds a mode
    // that was not wanted.
    const Case cases[] = {{2, 0x00, 0, 0}, {2, 0x80, 0, 2}, {3, 0x00, 0, 1}, {6, 0x80, 3, 6},
                          {6, 0x80, 0, 2}, {7, 0xC0, 3, 7}, {5, 0x00, 3, 5}, {0, 0x80, 3, 0}};
    // Parameter 32 reads as 0 or 1, so it is shifted to bit 2 to rebuild the mode number. When
    // set, any non-zero value such as 4 must count as on.
    const int saved = GetParameter(31) | (GetParameter(32) << 2);
    for (const Case& c : cases) {
        SetParameter(31, c.wanted & 3);
        SetParameter(32, c.wanted & 4);
        gbtest::ImageSpec spec;
        spec.colour = c.header143;
        spec.largeFrame = c.header146;
        ASSERT_EQ(RunImage(gbtest::BuildImage(spec),
                           [&] {
                               EXPECT_EQ(GAMEBOY_EmulationMode, c.effective) << c.wanted;
                               // A in the processor: 0x11 on the colour hardware.
                               EXPECT_EQ(GAMEBOY_GetAFRegister() >> 8, (c.effective & 2) ? 0x11 : 0x00);
                           }),
                  0);
    }
    SetParameter(31, saved & 3);
    SetParameter(32, saved & 4);
}

TEST(PageMap, DefaultMapAfterReset) {
    gbtest::ImageSpec spec;
    spec.type = 0x1B;
    spec.banks = 8;
    spec.romSize = 0x02;
    spec.ramSize = 0x03;
    spec.colour = 0x80;
    ASSERT_EQ(RunImage(gbtest::BuildImage(spec),
                       [] {
                           // The ROM, RAM, work RAM and video RAM selections are all moved off
                           // their defaults first. Without that, the checks after the reset would
                           // pass even if it changed nothing.
                           GAMEBOY_WriteROM(0x2000, 0x05);
                           GAMEBOY_WriteROM(0x4000, 0x02);
                           (void)GAMEBOY_WriteIO(0xFF70, 0x03);
                           GAMEBOY_SetVRAMBank(1);
                           RAMBank[2][0] = 0x99;
                           GAMEBOY_Reset();
                           // The reset selects bank 1 although MBC5 could map bank 0 here.
                           EXPECT_EQ(BankAt4000(), 1);
                           EXPECT_EQ(RAMBankAtA000(), 0);
                           EXPECT_EQ(GAMEBOY_MemoryMap[8], GAMEBOY_VRAM[0]);
                           EXPECT_EQ(GAMEBOY_MemoryMap[13], InternalRAM + 0x1000);
                           // The eight work RAM banks of 4 KB take up the first 0x8000 bytes of
                           // InternalRAM; pages 14 and 15 follow directly behind them.
                           EXPECT_EQ(GAMEBOY_MemoryMap[14], InternalRAM + 0x8000);
                           EXPECT_EQ(GAMEBOY_MemoryMap[15], InternalRAM + 0x9000);
                           // The selector returns to 0 while page 13 shows bank 1, by the same
                           // rule as a write of 0 to FF70.
                           EXPECT_EQ(InternalRAMSelector, 0);
                           EXPECT_EQ(RAMBank[2][0], 0x99);   // contents stay
                       }),
              0);
}

}  // namespace
