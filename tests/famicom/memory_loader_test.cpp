// The iNES loader and the CPU memory map: header fields, trainer, battery
// flag, mirroring, program and character sizes, malformed and truncated
// images refused, the 2 KB page map and the program-bank setters.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "famicom_internal.h"
#include "famicom_test_support.h"

using namespace famicom;
using fctest::BuildImage;
using fctest::ImageSpec;

namespace {

// Builds the machine from `image`; runs `inspect` inside the first frame
// call-back and quits. Returns Emulate's result (-1: the image was refused).
int InspectImage(const std::vector<uint8_t>& image, const std::function<void()>& inspect) {
    // Returning false ends the run after this first call, so inspect sees the machine only once
    // and while its buffers still exist.
    return fctest::RunMemoryImage(image, [&](int) {
        inspect();
        return false;
    });
}

uint8_t ReadCPU(uint32_t address) {
    // One unsigned comparison covers $2000-$7FFF: an address below $2000 wraps to a huge number
    // and fails it. $0923 therefore goes to the page table, while $6001 goes to the I/O handler.
    if (address - 0x2000u < 0x6000u) return static_cast<uint8_t>(FAMICOM_ReadIO(address));
    // Pages are 2 KB, so the upper bits pick the page and the low 11 bits the byte: $C123 is page
    // 24, offset $123. The address must stay below $10000, the end of the 32 pages.
    return FAMICOM_MemoryMap[address >> 11][address & 0x7FF];
}

// Works for any case struct with a name member. GoogleTest accepts only letters, digits and
// underscores here, and the names within one suite must differ.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// ---- Header fields ---------------------------------------------------------------

struct HeaderCase {
    const char* name;
    int programBanks;
    int characterBanks;
    // Header byte 6: the upper nibble is the low half of the mapper number, the lower nibble holds
    // flags such as mirroring, battery and trainer.
    uint8_t flags6;
    // Header byte 7, whose upper nibble is the high half of the mapper number. The value 'D' also
    // tells the test to write text over bytes 7-15.
    uint8_t flags7;
    int mapper;          // expected MapperType
    // The flag is expected as the masked bit of byte 6, so a battery gives 2, not 1.
    int battery;         // expected BatteryBackedUp
};

class HeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, DecodesFields) {
    const HeaderCase& c = GetParam();
    ImageSpec spec;
    spec.programBanks = c.programBanks;
    spec.characterBanks = c.characterBanks;
    spec.flags6 = c.flags6;
    spec.flags7 = c.flags7;
    // Text in bytes 7-15 of old images starts with 'D': only byte 6 counts.
    std::vector<uint8_t> image = BuildImage(spec);
    // 'D' is 0x44. Taken as mapper bits together with flags6 0x12 it would give 0x41, mapper 65,
    // where the case expects mapper 1.
    if (c.flags7 == 'D') {
        const char* text = "DiskDude!";
        // The nine characters fill bytes 7 to 15 exactly, up to the end of the 16-byte header; the
        // terminating zero is not copied.
        for (int i = 0; i < 9; ++i) image[7 + i] = static_cast<uint8_t>(text[i]);
    }
    // Counts the runs of the lambda, because its expectations prove nothing if the call-back is
    // not reached.
    int seen = 0;
    ASSERT_EQ(InspectImage(image, [&] {
                  ++seen;
                  EXPECT_EQ(MapperType, c.mapper);
                  EXPECT_EQ(BatteryBackedUp, c.battery);
                  EXPECT_EQ(ROMNumber, c.programBanks);
                  EXPECT_EQ(VROMNumber, c.characterBanks);
              }),
              0);
    EXPECT_EQ(seen, 1);
}

// Mapper 34 shows how the nibbles join: flags6 0x20 gives 2, flags7 0x20 gives 0x20, together 0x22
// = 34. In 0x12 the upper nibble is mapper 1 and the 2 is the battery bit.
const HeaderCase HeaderCases[] = {
    {"Mapper0", 2, 1, 0x00, 0x00, 0, 0},
    {"Battery", 2, 1, 0x02, 0x00, 0, 2},
    {"Mapper1FromLowNibble", 8, 2, 0x12, 0x00, 1, 2},
    {"Mapper1WithDiskDudeText", 8, 2, 0x12, 'D', 1, 2},
    {"Mapper4", 8, 8, 0x40, 0x00, 4, 0},
    {"Mapper34FromBothNibbles", 4, 1, 0x20, 0x20, 34, 0},
    {"Mapper16FromHighNibble", 8, 16, 0x00, 0x10, 16, 0},
    {"NoCharacterRom", 2, 0, 0x00, 0x00, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Loader, HeaderTest, ::testing::ValuesIn(HeaderCases), CaseName<HeaderCase>);

// ---- Refused images -----------------------------------------------------------------

struct RefusedCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything. The image
    // is built when its test runs, not when the table is initialised.
    std::vector<uint8_t> (*make)();
};

// Takes the image by value, so the caller's copy keeps its length. The count to remove must not
// exceed the image size, or the start iterator would lie before the beginning.
std::vector<uint8_t> Truncate(std::vector<uint8_t> image, size_t remove) {
    image.erase(image.end() - static_cast<long>(remove), image.end());
    return image;
}

const RefusedCase RefusedCases[] = {
    {"Empty", [] { return std::vector<uint8_t>{}; }},
    {"HeaderOnlyPartly", [] { return std::vector<uint8_t>{'N', 'E', 'S', 0x1A, 2, 1}; }},
    {"WrongMagic",
     [] {
         auto image = BuildImage({});
         // The fourth magic byte should be 0x1A; the rest of the image stays valid, so only the
         // magic can cause the refusal.
         image[3] = 0x1B;
         return image;
     }},
    {"NoProgramBank",
     [] {
         auto image = BuildImage({});
         image[4] = 0;
         return image;
     }},
    {"ProgramCountReadsNegative",
     [] {
         auto image = BuildImage({});
         // 0x80 is -128 as a signed byte, so a check for zero alone would let this count through.
         image[4] = 0x80;
         return image;
     }},
    {"ProgramDataShort",
     [] {
         ImageSpec spec;
         // Without character data the file ends with program data, so removing one byte shortens
         // the program and nothing else.
         spec.characterBanks = 0;
         return Truncate(BuildImage(spec), 1);
     }},
    {"CharacterDataShort", [] { return Truncate(BuildImage({}), 1); }},
    {"TrainerShort",
     [] {
         ImageSpec spec;
         spec.programBanks = 0;   // header then says 1 bank, but only the trainer's start follows
         spec.characterBanks = 0;
         spec.trainer = true;
         auto image = BuildImage(spec);
         image[4] = 1;
         // Keeps the 16-byte header and 100 of the 512 trainer bytes. The bank count was set to 1
         // above so that a zero count is not the reason for the refusal.
         image.resize(16 + 100);
         return image;
     }},
    {"UnsupportedMapper65",
     [] {
         ImageSpec spec;
         // Low nibble 1 from here and high nibble 4 from flags7 make 0x41 = 65. The old-text case
         // in HeaderCases has the same flags6 but must load as mapper 1.
         spec.flags6 = 0x12;
         spec.flags7 = 0x40;
         return BuildImage(spec);
     }},
    {"UnsupportedMapper5",
     [] {
         ImageSpec spec;
         spec.flags6 = 0x50;
         return BuildImage(spec);
     }},
};

class RefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTest, InitFailsCleanly) {
    const std::vector<uint8_t> image = GetParam().make();
    bool ran = false;
    EXPECT_EQ(InspectImage(image, [&] { ran = true; }), -1);
    // The refusal has to come before the first frame, so the inspection code must not have run.
    EXPECT_FALSE(ran);
    // Everything was released again.
    EXPECT_EQ(FAMICOM_RAMBank, nullptr);
    // The pointers must be reset to null as well as freed, since these globals outlive the call
    // and other tests in the process use them.
    EXPECT_EQ(ROMBank[0], nullptr);
    EXPECT_EQ(BatteryRAM, nullptr);
    for (auto* page : FAMICOM_MemoryMap) EXPECT_EQ(page, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Loader, RefusedTest, ::testing::ValuesIn(RefusedCases), CaseName<RefusedCase>);

// An image that ends before the banks its header announces: the log says so
// in plain words, with both sizes (16-byte header, 512-byte trainer, 16 KB
// program and 8 KB character banks).
TEST(Loader, ShortImageSaysHowShort) {
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        const char* line;
    };
    ImageSpec programOnly;
    programOnly.characterBanks = 0;
    std::vector<uint8_t> headerOnly = BuildImage({});
    // Leaves the header and a single data byte. With four program banks announced, the expected
    // size is 16 + 4 * 16,384 + 8,192 = 73,744 bytes.
    headerOnly.resize(17);
    headerOnly[4] = 4;
    ImageSpec trainer;
    trainer.trainer = true;
    std::vector<uint8_t> trainerStart = BuildImage(trainer);
    trainerStart.resize(16 + 100);
    // The sizes follow from the default two program banks and one character bank: 16 + 32,768 +
    // 8,192 = 40,976. A trainer adds 512 to make 41,488, and leaving out the character bank gives
    // 32,784.
    const Case cases[] = {
        {"program data", Truncate(BuildImage(programOnly), 1),
         "  ... Failed: the file is shorter than its header says (32,783 bytes for 32,784)\n"},
        {"character data", Truncate(BuildImage({}), 8000),
         "  ... Failed: the file is shorter than its header says (32,976 bytes for 40,976)\n"},
        {"header alone", headerOnly, "  ... Failed: the file is shorter than its header says (17 bytes for 73,744)\n"},
        {"trainer", trainerStart, "  ... Failed: the file is shorter than its header says (116 bytes for 41,488)\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(InspectImage(c.image, [] {}), -1) << c.name;
        // Ends the capture in each round; GoogleTest allows only one stdout capture at a time, so
        // the next CaptureStdout depends on it.
        const std::string log = ::testing::internal::GetCapturedStdout();
        // Searches for the line instead of comparing the whole output, so other log lines may
        // surround it.
        EXPECT_NE(log.find(c.line), std::string::npos) << c.name << ":\n" << log;
    }
}

// ---- Page map ---------------------------------------------------------------------------

TEST(MemoryMap, PagesAfterLoading) {
    ImageSpec spec;
    auto image = BuildImage(spec);
    image[fctest::ProgramOffset(spec, 0, 0x8000)] = 0x11;
    image[fctest::ProgramOffset(spec, 1, 0xC000)] = 0x22;
    ASSERT_EQ(InspectImage(image, [&] {
                  // Pages 0-11 cover $0000-$5FFF and all point at the same 2 KB of work RAM.
                  // ReadCPU uses them only below $2000, because it sends the register range to the
                  // I/O handler.
                  for (int page = 0; page < 12; ++page) EXPECT_EQ(FAMICOM_MemoryMap[page], FAMICOM_RAMBank) << page;
                  // Pages 12-15 are $6000-$7FFF, four consecutive 2 KB pieces of the 8 KB battery
                  // RAM.
                  for (int page = 12; page < 16; ++page) {
                      EXPECT_EQ(FAMICOM_MemoryMap[page], BatteryRAM + (page - 12) * 2048) << page;
                  }
                  // Pages 16-23 are $8000-$BFFF and pages 24-31 are $C000-$FFFF, one 16 KB bank
                  // each.
                  for (int page = 16; page < 24; ++page) {
                      EXPECT_EQ(FAMICOM_MemoryMap[page], ROMBank[0] + (page - 16) * 2048) << page;
                  }
                  for (int page = 24; page < 32; ++page) {
                      EXPECT_EQ(FAMICOM_MemoryMap[page], ROMBank[1] + (page - 24) * 2048) << page;
                  }
                  EXPECT_EQ(ReadCPU(0x8000), 0x11);
                  EXPECT_EQ(ReadCPU(0xC000), 0x22);
                  // Work RAM and its mirrors.
                  FAMICOM_RAMBank[0x0123] = 0x5A;
                  // $0923 is page 1 and $1923 page 3, both at offset $123, so they reach the byte
                  // just stored in work RAM.
                  EXPECT_EQ(ReadCPU(0x0923), 0x5A);
                  EXPECT_EQ(ReadCPU(0x1923), 0x5A);
                  // Battery RAM is readable and writable at $6000-$7FFF.
                  FAMICOM_WriteIO(0x6001, 0x77);
                  FAMICOM_WriteIO(0x7FFF, 0x66);
                  EXPECT_EQ(BatteryRAM[1], 0x77);
                  EXPECT_EQ(BatteryRAM[0x1FFF], 0x66);
                  EXPECT_EQ(FAMICOM_ReadIO(0x6001), 0x77);
                  // Undecoded addresses below $6000 read 0, writes are dropped.
                  EXPECT_EQ(FAMICOM_ReadIO(0x2008), 0);
                  EXPECT_EQ(FAMICOM_ReadIO(0x3456), 0);
                  EXPECT_EQ(FAMICOM_ReadIO(0x4014), 0);
                  EXPECT_EQ(FAMICOM_ReadIO(0x5000), 0);
                  FAMICOM_WriteIO(0x5000, 0x12);
                  // Reading again after the write shows that the value was dropped and not kept in
                  // the RAM page mapped there.
                  EXPECT_EQ(FAMICOM_ReadIO(0x5000), 0);
                  // $4017 writes reach nothing but the register.
                  FAMICOM_WriteIO(0x4017, 0x40);
                  EXPECT_EQ(VClockControlRegister, 0x40);
              }),
              0);
}

TEST(MemoryMap, SixteenKilobyteImageShowsItsBankTwice) {
    ImageSpec spec;
    spec.programBanks = 1;
    auto image = BuildImage(spec);
    image[fctest::ProgramOffset(spec, 0, 0x8123)] = 0x99;
    ASSERT_EQ(InspectImage(image, [&] {
                  EXPECT_EQ(ReadCPU(0x8123), 0x99);
                  EXPECT_EQ(ReadCPU(0xC123), 0x99);
                  // The pointers must be equal, not just the bytes: both halves show the one
                  // loaded bank, not a copy of it.
                  for (int page = 0; page < 8; ++page) EXPECT_EQ(FAMICOM_MemoryMap[24 + page], ROMBank[0] + page * 2048);
              }),
              0);
}

TEST(MemoryMap, TrainerAt7000) {
    ImageSpec spec;
    spec.trainer = true;
    ASSERT_EQ(InspectImage(BuildImage(spec), [&] {
                  // A failed ASSERT leaves only this lambda, which skips the remaining checks; the
                  // outer ASSERT_EQ still sees the result of the run.
                  ASSERT_NE(Trainer, nullptr);
                  // $7000 >> 11 is 14, so the trainer replaces one 2 KB page in the middle of
                  // battery RAM.
                  EXPECT_EQ(FAMICOM_MemoryMap[14], Trainer);
                  EXPECT_EQ(ROMBank[ROMBankTrainer], Trainer);
                  // The image's trainer bytes are $80 | (i & $7F).
                  EXPECT_EQ(ReadCPU(0x7000), 0x80);
                  // The last of the 512 trainer bytes: i is 511, i & $7F is $7F, and $80 | $7F
                  // gives $FF.
                  EXPECT_EQ(ReadCPU(0x71FF), 0xFF);
                  EXPECT_EQ(ReadCPU(0x7200), 0x00);   // rest of the zeroed trainer buffer
                  EXPECT_EQ(ReadCPU(0x77FF), 0x00);
                  // These two bytes sit just before and just after the trainer page, at $6FFF and
                  // $7800, and must still come from battery RAM.
                  BatteryRAM[0x0FFF] = 0x31;
                  BatteryRAM[0x1800] = 0x32;
                  EXPECT_EQ(ReadCPU(0x6FFF), 0x31);
                  EXPECT_EQ(ReadCPU(0x7800), 0x32);
              }),
              0);
}

TEST(MemoryMap, TrainerShiftsTheProgramData) {
    ImageSpec spec;
    spec.trainer = true;
    auto image = BuildImage(spec);
    // The trainer lies between the header and the program. A loader that did not step over its 512
    // bytes would show trainer data at $8000 instead of this mark.
    image[fctest::ProgramOffset(spec, 0, 0x8000)] = 0x44;
    ASSERT_EQ(InspectImage(image, [&] { EXPECT_EQ(ReadCPU(0x8000), 0x44); }), 0);
}

// Mirroring from header byte 6, seen through the picture processor's name
// tables: a byte written at $2000 shows at $2400 (horizontal: $2000/$2400
// share a table) or at $2800 (vertical).
struct MirrorCase {
    const char* name;
    uint8_t flags6;
    bool sameAt2400;
    bool sameAt2800;
};

uint8_t ReadPPU(uint16_t address) {
    (void)FAMICOM_ReadIO(0x2002);
    // The $2002 read above resets the address latch, so this write is taken as the high byte and
    // the next as the low byte. Without it, an odd number of earlier writes would swap them.
    FAMICOM_WriteIO(0x2006, address >> 8);
    FAMICOM_WriteIO(0x2006, address & 0xFF);
    // One read is enough for these tests: its result is taken as the byte at the address just set,
    // with no throw-away read first.
    return static_cast<uint8_t>(FAMICOM_ReadIO(0x2007));
}

void WritePPU(uint16_t address, uint8_t value) {
    (void)FAMICOM_ReadIO(0x2002);
    FAMICOM_WriteIO(0x2006, address >> 8);
    FAMICOM_WriteIO(0x2006, address & 0xFF);
    FAMICOM_WriteIO(0x2007, value);
}

class MirrorTest : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(MirrorTest, NameTablesFollowTheHeader) {
    const MirrorCase& c = GetParam();
    ImageSpec spec;
    spec.flags6 = c.flags6;
    ASSERT_EQ(InspectImage(BuildImage(spec), [&] {
                  WritePPU(0x2400, 0x00);
                  WritePPU(0x2800, 0x00);
                  WritePPU(0x2010, 0xA5);
                  // Comparing with a bool checks absence as well as presence: in the vertical case
                  // $2410 must not show the mark and $2810 must. With four screens neither may
                  // show it.
                  EXPECT_EQ(ReadPPU(0x2410) == 0xA5, c.sameAt2400);
                  EXPECT_EQ(ReadPPU(0x2810) == 0xA5, c.sameAt2800);
              }),
              0);
}

const MirrorCase MirrorCases[] = {
    {"Horizontal", 0x00, true, false},
    {"Vertical", 0x01, false, true},
    {"FourScreens", 0x08, false, false},
};
INSTANTIATE_TEST_SUITE_P(Loader, MirrorTest, ::testing::ValuesIn(MirrorCases), CaseName<MirrorCase>);

// ---- Program-bank setters -------------------------------------------------------------

TEST(BankSetters, RefuseAbsentAndNegativeBanks) {
    ImageSpec spec;
    // Four 16 KB banks are eight 8 KB banks or two 32 KB banks, so 8, 4 and 2 are the first
    // numbers beyond the end for the three setters.
    spec.programBanks = 4;
    auto image = BuildImage(spec);
    for (int bank = 0; bank < 4; ++bank) image[fctest::ProgramOffset(spec, bank, 0x8000)] = static_cast<uint8_t>(0xB0 + bank);
    ASSERT_EQ(InspectImage(image, [&] {
                  uint8_t* before[32];
                  for (int page = 0; page < 32; ++page) before[page] = FAMICOM_MemoryMap[page];
                  // The setters run while this array is being initialised; the loops below then
                  // check their results and the map. Bank 256 would become 0 if cut to a byte, and
                  // 1 << 30 overflows an int once doubled to a 16 KB bank number.
                  const struct {
                      const char* what;
                      int result;
                  } refused[] = {
                      {"8K negative", SetROMBank8K(0, -1)},   {"8K beyond", SetROMBank8K(0, 8)},
                      {"8K slot", SetROMBank8K(4, 0)},        {"8K far", SetROMBank8K(1, 100000)},
                      {"16K negative", SetROMBank16K(0, -1)}, {"16K beyond", SetROMBank16K(1, 4)},
                      {"16K 256", SetROMBank16K(0, 256)},     {"16K slot", SetROMBank16K(2, 0)},
                      {"32K negative", SetROMBank32K(-1)},    {"32K beyond", SetROMBank32K(2)},
                      {"32K huge", SetROMBank32K(1 << 30)},
                  };
                  for (const auto& r : refused) EXPECT_EQ(r.result, -1) << r.what;
                  // A refused call must leave the whole map as it was, not only return -1.
                  for (int page = 0; page < 32; ++page) EXPECT_EQ(FAMICOM_MemoryMap[page], before[page]) << page;

                  EXPECT_EQ(SetROMBank8K(1, 5), 0);   // 16 KB bank 2, second half, at $A000
                  // Slot 1 starts at $A000, which is page 20; 8 KB bank 5 is 16 KB bank 5 / 2 = 2
                  // with remainder 1, hence the offset of 8192.
                  EXPECT_EQ(FAMICOM_MemoryMap[20], ROMBank[2] + 8192);
                  EXPECT_EQ(SetROMBank16K(1, 3), 0);
                  EXPECT_EQ(ReadCPU(0xC000), 0xB3);
                  // 32 KB bank 1 consists of 16 KB banks 2 and 3, marked 0xB2 and 0xB3.
                  EXPECT_EQ(SetROMBank32K(1), 0);
                  EXPECT_EQ(ReadCPU(0x8000), 0xB2);
                  EXPECT_EQ(ReadCPU(0xC000), 0xB3);
                  // $C000 already showed bank 3 before the previous switch, so it is this change
                  // back to bank 0 that proves the upper half moves too.
                  EXPECT_EQ(SetROMBank32K(0), 0);
                  EXPECT_EQ(ReadCPU(0x8000), 0xB0);
                  EXPECT_EQ(ReadCPU(0xC000), 0xB1);
              }),
              0);
}

// An odd number of 16 KB banks: a 32 KB bank needs both halves.
TEST(BankSetters, ThirtyTwoKilobyteBankNeedsBothHalves) {
    ImageSpec spec;
    spec.programBanks = 3;
    ASSERT_EQ(InspectImage(BuildImage(spec), [&] {
                  // 32 KB bank 1 would need 16 KB banks 2 and 3, but three banks end at number 2.
                  // Bank 0 uses banks 0 and 1 and is accepted.
                  EXPECT_EQ(SetROMBank32K(1), -1);
                  EXPECT_EQ(SetROMBank32K(0), 0);
              }),
              0);
}

// Every page is mapped after loading, whatever the mapper's start-up asks
// for (mapper 9 on a one-bank image asks for 8 KB bank -1).
TEST(BankSetters, NoPageUnmappedOnTinyImages) {
    // The upper nibble is the mapper number, so these images start mappers 0, 1, 2, 3, 4, 9 and 6.
    for (uint8_t flags6 : {0x00, 0x10, 0x20, 0x30, 0x40, 0x90, 0x60}) {
        ImageSpec spec;
        spec.programBanks = 1;
        spec.flags6 = flags6;
        ASSERT_EQ(InspectImage(BuildImage(spec), [&] {
                      for (int page = 0; page < 32; ++page) EXPECT_NE(FAMICOM_MemoryMap[page], nullptr) << page;
                  }),
                  0)
            << "mapper " << (flags6 >> 4);
    }
}

}  // namespace

namespace {

// A character count of 128 or more reads as negative: no character bank is
// read and the pattern tables stay on character RAM, whatever the mapper
// asks for.
TEST(Loader, NegativeCharacterCountUsesCharacterRam) {
    for (uint8_t flags6 : {0x00, 0x10, 0x30, 0x40, 0x90}) {
        ImageSpec spec;
        spec.programBanks = 4;
        spec.characterBanks = 0;
        spec.flags6 = flags6;
        auto image = BuildImage(spec);
        // Patched after building, so the file holds no character data at all. Loading must still
        // succeed, which shows that 0x80 is not taken as 128 banks of missing data.
        image[5] = 0x80;
        ASSERT_EQ(InspectImage(image, [&] {
                      EXPECT_EQ(VROMNumber, -128);
                      EXPECT_EQ(VROMBank[0], nullptr);
                      // Writes small, large and all-ones values across the cartridge range, so
                      // that whatever bank registers the mapper has there are asked for banks that
                      // do not exist.
                      for (uint16_t address : {0x8000, 0xA000, 0xB000, 0xC000, 0xD000, 0xE000}) {
                          for (uint8_t value : {0x00, 0x01, 0x05, 0x82, 0xFF}) FAMICOM_WriteROM(address, value);
                          // An odd address as well, because mapper 4 tells even and odd register
                          // addresses apart.
                          FAMICOM_WriteROM(0x8001, 0x07);
                      }
                      for (auto* table : PatternTable) {
                          // The null test comes first so that PatternTableCode is called only with
                          // a real table; codes from 512 up are what this test accepts as
                          // character RAM.
                          EXPECT_TRUE(table != nullptr && PatternTableCode(table) >= 512) << "mapper " << (flags6 >> 4);
                      }
                  }),
                  0)
            << "mapper " << (flags6 >> 4);
    }
}

}  // namespace
