// HuCard loading and the bank table: images with and without the 512-byte
// header, odd and short files refused, the mirroring of 384 KB, 512 KB and
// 1 MB cards, the pages of 2.5 MB cards, writes to card banks, the CD-ROM²
// extension RAM, the mapping registers after reset, and the battery file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "machine_test_support.h"

using namespace pcengine;
using pctest::BuildCard;
using pctest::WithHeader;

namespace {

// Builds the machine from the image; runs `inspect` with it built; returns
// PCEngine_Init's result.
int InspectCard(const std::vector<uint8_t>& image, const std::function<void()>& inspect) {
    // Starts at a value that no row expects (rows want 0 or -1), so a body that never ran can't
    // pass for a result.
    int result = 99;
    // WithMemoryGame has its own return value, which must be 0 even for a refused card; what
    // PCEngine_Init gave travels out through `result` instead.
    EXPECT_EQ(pctest::WithMemoryGame(image,
                                     [&] {
                                         result = PCEngine_Init();
                                         // An empty `inspect` is allowed, and it is skipped when
                                         // the build failed, so checks inside it can rely on a
                                         // loaded card.
                                         if (result == 0 && inspect) inspect();
                                         // Runs after a refused build too, so tear-down must also
                                         // cope with an Init that returned -1.
                                         PCEngine_Trash();
                                     }),
              0);
    return result;
}

// The image bank (by the number its bytes hold) that bank number i shows.
int ShownImageBank(int i) { return PCEngine_BankMap[i][0x100]; }

// ---- Sizes and headers --------------------------------------------------------------

struct SizeCase {
    const char* name;
    std::vector<uint8_t> file;
    int expectedResult;
    // This and bankNumber are compared only for cards that load, since InspectCard doesn't call
    // the checks after a failed Init.
    int romNumber;
    int bankNumber;
};

// Works on its own copy, so the caller's bytes stay whole. A size above the current one would pad
// with zeros instead of cutting.
std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

class CardSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(CardSizeTest, LoadsOrRefuses) {
    const SizeCase& c = GetParam();
    const int result = InspectCard(c.file, [&] {
        EXPECT_EQ(ROMNumber, c.romNumber);
        EXPECT_EQ(BankNumber, c.bankNumber);
        // Sizes count 8 KB banks. The first part holds romNumber banks and each further page adds
        // 64: the paged card has 128 + (4 - 1) * 64 = 320, a plain 256 KB card 32 + 0 = 32.
        EXPECT_EQ(ROMSize, c.romNumber + (c.bankNumber - 1) * 64);
    });
    EXPECT_EQ(result, c.expectedResult);
}

// The last two WithHeader arguments are header bytes 0 and 1. Byte 0 is the bank count and wins
// over a longer file: 40 banks with 0x20 load as 32. The high half of byte 1 gives the page count,
// 0x40 meaning 4, but it counts only with 0x80 in byte 0 and up to four pages, so 0x50 leaves one.
// A file shorter than the header promises is refused: 0x80 with 0x40 needs 320 banks, and 319 fail
// by one.
const SizeCase SizeCases[] = {
    {"Plain256K", BuildCard(32), 0, 32, 1},
    {"Plain8K", BuildCard(1), 0, 1, 1},
    {"Plain384K", BuildCard(48), 0, 48, 1},
    {"HeaderOneMegabyte", WithHeader(BuildCard(128), 0x80, 0x00), 0, 128, 1},
    // 1,049,088 bytes: header byte 0 gives the banks.
    {"HeaderByteZeroCounts", WithHeader(BuildCard(40), 0x20, 0x00), 0, 32, 1},
    {"HeaderPagedCard", WithHeader(BuildCard(320), 0x80, 0x40), 0, 128, 4},
    {"HeaderPagesNeedByte0x80", WithHeader(BuildCard(64), 0x40, 0x40), 0, 64, 1},
    {"HeaderPagesAboveFourIgnored", WithHeader(BuildCard(128), 0x80, 0x50), 0, 128, 1},
    {"HeaderWithZeroBanks", WithHeader(BuildCard(4), 0x00, 0x00), -1, 0, 1},
    {"HeaderPagedCardTooShort", WithHeader(BuildCard(319), 0x80, 0x40), -1, 128, 4},
    {"HeaderLongerThanFile", WithHeader(BuildCard(4), 0x08, 0x00), -1, 8, 1},
    {"OddFileShorterThanHeader", std::vector<uint8_t>(300, 0x11), -1, 0, 1},
    {"OddSizeWithoutHeader", Truncated(BuildCard(4), 4 * 8192 - 100), -1, 0, 1},
};

// The row's name becomes the end of the test's name, so it must be unique and made of letters,
// digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Cards, CardSizeTest, testing::ValuesIn(SizeCases),
                         [](const testing::TestParamInfo<SizeCase>& param) { return std::string(param.param.name); });

TEST(CardLoad, HeaderedImageStartsAfterTheHeader) {
    std::vector<uint8_t> card = BuildCard(16);
    // A single odd byte in bank 5. If the header were taken for card data, the mark would turn up
    // 512 bytes later, at offset 519 of the bank instead of 7.
    card[5 * 8192 + 7] = 0xA5;
    ASSERT_EQ(InspectCard(WithHeader(card, 16, 0), [] {
                  EXPECT_EQ(PCEngine_BankMap[5][7], 0xA5);
                  // The byte after the mark still holds the bank's own number, which pins the
                  // position from the other side.
                  EXPECT_EQ(PCEngine_BankMap[5][8], 5);
              }),
              0);
}

// ---- Bank table -----------------------------------------------------------------------

// The 128 KB piece each 128 KB range of bank numbers shows, for 384 KB cards.
constexpr int Pieces384K[16] = {0, 1, 0, 2, 2, 1, 0, 2, 0, 1, 0, 2, 2, 1, 0, 2};

struct MirrorCase {
    const char* name;
    int banks;
};

class MirrorTest : public testing::TestWithParam<MirrorCase> {};

// Walks all 256 bank numbers and compares the byte shown there with the bank the mirroring rule
// predicts, so a wrong entry is reported by its number.
TEST_P(MirrorTest, EveryCardBankShowsItsImageBank) {
    const int banks = GetParam().banks;
    ASSERT_EQ(InspectCard(BuildCard(banks), [&] {
                  for (int i = 0; i < 256; ++i) {
                      // These five numbers are battery RAM and work RAM, and 0xFF is input/output.
                      // 0xFC to 0xFE stay in the check because they show the card.
                      if (i >= 0xF7 && i <= 0xFB) continue;
                      if (i == 0xFF) continue;
                      // The general rule is plain repetition: with 96 banks, number 0x70 (112)
                      // shows image bank 16.
                      int expected = i % banks;
                      // 384 KB cards don't simply repeat. The high digit picks a 16-bank piece and
                      // the low digit the bank in it: 0x35 gives piece 2, so 2 * 16 + 5 = 37,
                      // where 53 % 48 would give 5.
                      if (banks == 48) expected = Pieces384K[i >> 4] * 16 + (i & 15);
                      if (banks == 64) expected = i % 64;
                      if (banks == 128) expected = i % 128;
                      EXPECT_EQ(ShownImageBank(i), expected) << "bank " << i;
                  }
              }),
              0);
}

const MirrorCase MirrorCases[] = {
    {"Banks1", 1}, {"Banks16", 16}, {"Banks32", 32}, {"Banks48", 48},
    {"Banks64", 64}, {"Banks96", 96}, {"Banks128", 128}, {"Banks192", 192},
};

INSTANTIATE_TEST_SUITE_P(Cards, MirrorTest, testing::ValuesIn(MirrorCases),
                         [](const testing::TestParamInfo<MirrorCase>& param) { return std::string(param.param.name); });

// Spells out the start of the table by hand, independently of Pieces384K. Number 0x20 is the
// telling one: it goes back to image bank 0, although the card does have a bank 32, which first
// appears at 0x30.
TEST(BankTable, ThreeHundredEightyFourKilobytesShowPiecesZeroOneZeroTwo) {
    ASSERT_EQ(InspectCard(BuildCard(48), [] {
                  EXPECT_EQ(ShownImageBank(0x00), 0);
                  EXPECT_EQ(ShownImageBank(0x10), 16);
                  EXPECT_EQ(ShownImageBank(0x20), 0);
                  EXPECT_EQ(ShownImageBank(0x2F), 15);
                  EXPECT_EQ(ShownImageBank(0x30), 32);
                  EXPECT_EQ(ShownImageBank(0x3F), 47);
              }),
              0);
}

TEST(BankTable, RamBatteryAndInputOutputBanks) {
    ASSERT_EQ(InspectCard(BuildCard(32), [] {
                  // Pointers are compared here, not contents: two blocks full of zeros would look
                  // alike by their bytes.
                  EXPECT_EQ(PCEngine_BankMap[0xF7], SRAMBank);
                  for (int k = 0; k < 4; ++k) EXPECT_EQ(PCEngine_BankMap[0xF8 + k], PCEngine_RAMBank + k * 8192);
                  EXPECT_EQ(PCEngine_BankMap[0xFF], IOBank);
                  // The card's mirrors come right up to the special banks on both sides: 0xFC
                  // shows image bank 28 and 0xF6 shows 22.
                  EXPECT_EQ(ShownImageBank(0xFC), 0xFC % 32);
                  EXPECT_EQ(ShownImageBank(0xF6), 0xF6 % 32);
              }),
              0);
}

// Checks that the register values and the window pointers agree, first as reset leaves them and
// then after a program has changed one. The program's store uses the zero page, which the HuC6280
// has at $2000; with 0xF8 in register 1 that is the first byte of work RAM. The closing branch to
// itself keeps the processor in place for the rest of the frame.
TEST(MappingRegisters, AfterResetAndThroughTam) {
    std::vector<uint8_t> card = BuildCard(32);
    // E000: LDA #$05 / TAM #$04 (MPR2) / LDA $4000 / STA $2000 / BRA *
    pctest::PutCode(card, 0xE000, {0xA9, 0x05, 0x53, 0x04, 0xAD, 0x00, 0x40, 0x85, 0x00, 0x80, 0xFE});
    ASSERT_EQ(InspectCard(card, [] {
                  // After reset, window 0 is input/output, window 1 is work RAM and the other six
                  // show card bank 0, so code at $E000 is fetched from the start of the image.
                  const uint8_t expected[8] = {0xFF, 0xF8, 0, 0, 0, 0, 0, 0};
                  for (int n = 0; n < 8; ++n) {
                      EXPECT_EQ(GetHuC6280MappingRegister(n), expected[n]) << n;
                      EXPECT_EQ(PCEngine_MemoryMap[n], PCEngine_BankMap[expected[n]]) << n;
                  }
                  // There are eight registers, 0 to 7; asking for one past the end gives 0.
                  EXPECT_EQ(GetHuC6280MappingRegister(8), 0);
                  EXPECT_EQ(GetHuC6280ProgramCounter(), 0xE000);
                  pctest::RunFrames(1);
                  // The TAM operand is a bit mask, not a number: $04 has bit 2 set and so loads
                  // register 2.
                  EXPECT_EQ(GetHuC6280MappingRegister(2), 5);
                  EXPECT_EQ(PCEngine_MemoryMap[2], PCEngine_BankMap[5]);
                  EXPECT_EQ(PCEngine_RAMBank[0], 5);   // read through the new window
              }),
              0);
}

// ---- Writes outside RAM ---------------------------------------------------------------

TEST(CardWrites, AreDroppedAndMarked) {
    std::vector<uint8_t> card = BuildCard(8);
    // E000: LDA #$77 / STA $4010 (bank 0 in MPR2) / BRA *
    pctest::PutCode(card, 0xE000, {0xA9, 0x77, 0x8D, 0x10, 0x40, 0x80, 0xFE});
    ASSERT_EQ(InspectCard(card, [] {
                  // Cleared first, so that the 1 found after the frame must come from the
                  // program's write.
                  KeyBreak = 0;
                  pctest::RunFrames(1);
                  EXPECT_EQ(KeyBreak, 1);
                  // $4010 lies in window 2, which shows bank 0 after reset, so the target is
                  // offset 0x10 of the image. The seven code bytes end before it, and it must
                  // still hold the bank's number, 0, not $77.
                  EXPECT_EQ(PCEngine_BankMap[0][0x10], 0);
              }),
              0);
}

// The write's address picks the page, not its value, which is 0 throughout: $FFF0 plus n shows the
// 512 KB starting at (n + 1) * 0x80000. So $FFF3 gives 0x200000 and $FFF0 gives 0x80000, the page
// already shown after loading.
TEST(CardWrites, PagedCardShowsTheSelectedHalfMegabyteAtOnce) {
    std::vector<uint8_t> card = BuildCard(320);
    // Bank numbers beyond 255 do not fit in a byte: mark each bank's second
    // byte with its number / 64 (the 512 KB page it belongs to).
    for (int b = 0; b < 320; ++b) card[b * 8192 + 1] = static_cast<uint8_t>(b / 64);
    ASSERT_EQ(InspectCard(WithHeader(card, 0x80, 0x40), [] {
                  EXPECT_EQ(PCEngine_BankMap[0x40][1], 1);
                  // Puts a bank from the switched range into window 3 beforehand. The page write
                  // must then also refresh the window's pointer, or the processor would go on
                  // reading the old page until its next mapping.
                  PCEngine_SetMappingRegister(3, 0x45);
                  PCEngine_WriteROM(0xFFF3, 0);
                  for (int k = 0; k < 64; ++k) {
                      EXPECT_EQ(PCEngine_BankMap[0x40 + k], PCEngine_ROMBank + 0x200000 + k * 8192) << k;
                  }
                  EXPECT_EQ(PCEngine_MemoryMap[3][1], 4);
                  // Numbers below 0x40 are outside the switched range and keep showing the first
                  // 512 KB.
                  EXPECT_EQ(PCEngine_BankMap[0x3F][1], 0);
                  EXPECT_EQ(PCEngine_BankMap[0x80][1], 0);   // the base image mirrored from bank 0
                  PCEngine_WriteROM(0xFFF0, 0);
                  EXPECT_EQ(PCEngine_MemoryMap[3][1], 1);
              }),
              0);
}

TEST(CardWrites, PageBeyondTheCardChangesNothing) {
    std::vector<uint8_t> card = BuildCard(192);   // 1 MB + one page: two pages
    ASSERT_EQ(InspectCard(WithHeader(card, 0x80, 0x20), [] {
                  ASSERT_EQ(BankNumber, 2);
                  uint8_t* before[64];
                  // Remembers the pointers themselves, so a switch to another page with equal
                  // bytes would still be noticed.
                  for (int k = 0; k < 64; ++k) before[k] = PCEngine_BankMap[0x40 + k];
                  // The image ends at 192 * 8192 = 0x180000. Page 2 would begin exactly there and
                  // page 3 at 0x200000, so both must be ignored or the table would point past the
                  // image.
                  PCEngine_WriteROM(0xFFF2, 0);
                  PCEngine_WriteROM(0xFFF3, 0);
                  for (int k = 0; k < 64; ++k) EXPECT_EQ(PCEngine_BankMap[0x40 + k], before[k]);
                  // The last page that does exist still switches, which shows that the two writes
                  // before were refused for their number alone.
                  PCEngine_WriteROM(0xFFF1, 0);
                  EXPECT_EQ(PCEngine_BankMap[0x40], PCEngine_ROMBank + 0x100000);
              }),
              0);
}

// A card with BankNumber 1 has no pages to select, so the same address acts as an ordinary write
// to the card and the table stays put.
TEST(CardWrites, OneMegabyteCardIgnoresPageWrites) {
    ASSERT_EQ(InspectCard(BuildCard(128), [] {
                  uint8_t* before = PCEngine_BankMap[0x40];
                  PCEngine_WriteROM(0xFFF1, 0);
                  EXPECT_EQ(PCEngine_BankMap[0x40], before);
              }),
              0);
}

// Address $4123 is offset 0x123 of window 2, which is set to bank 0x70. Before the RAM is switched
// on, that is a mirror of image bank 16 and the write is dropped and marked; afterwards the same
// write lands in CDRAMBank and isn't marked.
TEST(ExtensionRam, BankSeventyIsCardUntilSwitchedOn) {
    ASSERT_EQ(InspectCard(BuildCard(32), [] {
                  PCEngine_SetMappingRegister(2, 0x70);
                  KeyBreak = 0;
                  PCEngine_WriteROM(0x4123, 0x5A);
                  EXPECT_EQ(KeyBreak, 1);
                  EXPECT_EQ(PCEngine_MemoryMap[2][0x123], 0x70 % 32);
                  EXPECT_EQ(CDExtention, 0);
                  EXPECT_EQ(PCEngine_InitializeCDXMemory(), 0);
                  EXPECT_EQ(CDExtention, 1);
                  EXPECT_EQ(PCEngine_MemoryMap[2], CDRAMBank + 8 * 8192);   // window follows at once
                  KeyBreak = 0;
                  PCEngine_WriteROM(0x4123, 0x5A);
                  EXPECT_EQ(KeyBreak, 0);
                  EXPECT_EQ(CDRAMBank[8 * 8192 + 0x123], 0x5A);
                  // The RAM covers 0x68 to 0x87, 32 banks or 256 KB, so bank 0x70 is its block 8.
                  // The neighbours 0x67 and 0x88 still show the card, as image banks 7 and 8.
                  EXPECT_EQ(PCEngine_BankMap[0x68], CDRAMBank);
                  EXPECT_EQ(PCEngine_BankMap[0x87], CDRAMBank + 31 * 8192);
                  EXPECT_EQ(ShownImageBank(0x67), 0x67 % 32);
                  EXPECT_EQ(ShownImageBank(0x88), 0x88 % 32);
                  // Mapping again keeps the contents.
                  EXPECT_EQ(PCEngine_InitializeCDXMemory(), 0);
                  EXPECT_EQ(CDRAMBank[8 * 8192 + 0x123], 0x5A);
              }),
              0);
}

// ---- Battery file -------------------------------------------------------------------------

TEST(BatteryFile, LoadedShortAndWrittenBackWhenUsed) {
    pctest::FileGame game(BuildCard(8));
    pctest::WriteFile(game.Side(".sav"), {1, 2, 3});
    ASSERT_EQ(pctest::WithFileGame(game.path, game.base,
                                   [] {
                                       // A failed ASSERT leaves just this lambda, not the test, so
                                       // the checks after WithFileGame still run.
                                       ASSERT_EQ(PCEngine_Init(), 0);
                                       EXPECT_EQ(SRAMBank[0], 1);
                                       EXPECT_EQ(SRAMBank[2], 3);
                                       EXPECT_EQ(SRAMBank[3], 0);
                                       // Changes the very last byte: a three-byte file must come
                                       // back as the full 8192 bytes, not at its old length.
                                       SRAMBank[8191] = 9;
                                       PCEngine_Trash();
                                   }),
              0);
    const auto saved = pctest::ReadFile(game.Side(".sav"));
    ASSERT_EQ(saved.size(), 8192u);
    EXPECT_EQ(saved[0], 1);
    EXPECT_EQ(saved[8191], 9);
}

// A save that exists but cannot be read (here a folder), or a link that
// leads to a file of another kind: the card runs with empty battery RAM, the
// file is neither read nor written over, and that is counted once.
TEST(BatteryFile, SaveThatCannotBeReadOrLeadsElsewhereIsKeptAsItIs) {
    for (const char* kind : {"folder", "link"}) {
        SCOPED_TRACE(kind);
        pctest::FileGame game(BuildCard(8));
        const std::string save = game.Side(".sav");
        const std::string outside = game.Side(".txt");
        // As long as the battery RAM and free of zeros, so reading it by mistake would spoil the
        // zero count below, and writing over it would spoil the final comparison.
        const std::vector<uint8_t> notes(8192, 0x6E);
        pctest::WriteFile(outside, notes);
        if (std::string(kind) == "folder") {
            std::filesystem::create_directory(save);
        } else {
            std::filesystem::create_symlink(outside, save);
        }
        // The count runs on across tests in the same process, so only its growth is compared.
        const int failures = WriteFailureCount();
        testing::internal::CaptureStderr();
        ASSERT_EQ(pctest::WithFileGame(game.path, game.base,
                                       [] {
                                           ASSERT_EQ(PCEngine_Init(), 0);
                                           EXPECT_EQ(std::count(SRAMBank, SRAMBank + 8192, 0), 8192);
                                           // Gives the RAM a changed byte, so tear-down has
                                           // contents that differ from what was loaded.
                                           SRAMBank[0] = 1;
                                           PCEngine_Trash();
                                       }),
                  0);
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_EQ(WriteFailureCount(), failures + 1);
        EXPECT_EQ(warning, vesktest::KeptSideFileWarning(save, std::string(kind) == "link" ? outside : ""));
        EXPECT_EQ(pctest::ReadFile(outside), notes);
        // is_symlink looks at the link itself and doesn't follow it, so a link replaced by an
        // ordinary file would be caught.
        EXPECT_TRUE(std::string(kind) == "folder" ? std::filesystem::is_directory(save)
                                                  : std::filesystem::is_symlink(save));
    }
}

// A file longer than the battery RAM: its first 8 KB are the RAM, and what
// lies beyond goes back after the RAM unchanged.
TEST(BatteryFile, LongerFileKeepsWhatLiesBeyondTheRam) {
    pctest::FileGame game(BuildCard(8));
    std::vector<uint8_t> file(8192 + 48);
    // Neighbouring bytes differ and the pattern repeats after 256, so a tail put back 48 bytes off
    // would not match: 48 * 5 is 240, not a multiple of 256.
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 5 + 1);
    pctest::WriteFile(game.Side(".sav"), file);
    ASSERT_EQ(pctest::WithFileGame(game.path, game.base,
                                   [&] {
                                       ASSERT_EQ(PCEngine_Init(), 0);
                                       EXPECT_EQ(SRAMBank[8191], file[8191]);
                                       SRAMBank[0] = 0xAA;
                                       PCEngine_Trash();
                                   }),
              0);
    // The expected file differs from the old one in its first byte alone; comparing whole vectors
    // also checks the length, 8240.
    file[0] = 0xAA;
    EXPECT_EQ(pctest::ReadFile(game.Side(".sav")), file);
}

// Whatever the RAM holds is written, zeros included: a game that erased its
// save must not get the old one back at the next start.
TEST(BatteryFile, ErasedOrUnusedRamIsWrittenToo) {
    struct Case {
        const char* name;
        std::vector<uint8_t> before;   // the ".sav" at the start (empty: none)
    };
    for (const Case& c : {Case{"no file yet", {}}, Case{"an erased save", std::vector<uint8_t>(8192, 0x42)}}) {
        SCOPED_TRACE(c.name);
        pctest::FileGame game(BuildCard(8));
        if (!c.before.empty()) pctest::WriteFile(game.Side(".sav"), c.before);
        ASSERT_EQ(pctest::WithFileGame(game.path, game.base,
                                       [] {
                                           ASSERT_EQ(PCEngine_Init(), 0);
                                           // Clears the RAM after loading, as a game wiping its
                                           // save would.
                                           SetBlock(SRAMBank, 0, 8192);
                                           PCEngine_Trash();
                                       }),
                  0);
        EXPECT_EQ(pctest::ReadFile(game.Side(".sav")), std::vector<uint8_t>(8192, 0));
    }
}

// A full disk at tear-down: the old file stays, and the failure is logged,
// named on standard error and counted for the host's exit status.
TEST(BatteryFile, FullDiskIsReportedAndKeepsTheOldFile) {
    pctest::FileGame game(BuildCard(8));
    const std::vector<uint8_t> save(8192, 0x42);
    pctest::WriteFile(game.Side(".sav"), save);
    const int failures = WriteFailureCount();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(pctest::WithFileGame(game.path, game.base,
                                   [] {
                                       ASSERT_EQ(PCEngine_Init(), 0);
                                       SRAMBank[0] = 1;
                                       // Set after Init, so loading isn't affected. The 8192 bytes
                                       // of RAM don't fit under 4096, and the write fails with the
                                       // system's "File too large".
                                       vesktest::FileSizeLimit limit(4096);
                                       PCEngine_Trash();
                                   }),
              0);
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string warning = testing::internal::GetCapturedStderr();
    // The log may hold other lines, so it is searched; standard error is compared whole, so a
    // second warning would fail the test.
    EXPECT_NE(log.find("  Writing to " + game.base + ".sav\n  ... Failed\n"), std::string::npos) << log;
    EXPECT_EQ(warning, "VESK: can not write " + game.base + ".sav: File too large (the older file is kept)\n");
    EXPECT_EQ(WriteFailureCount(), failures + 1);
    EXPECT_EQ(pctest::ReadFile(game.Side(".sav")), save);
}

TEST(BatteryFile, FailedBuildKeepsTheSave) {
    // A header promising more banks than the file holds: the build fails
    // after the battery file would have been read.
    pctest::FileGame game(WithHeader(BuildCard(2), 0x10, 0));
    const std::vector<uint8_t> save(8192, 0x42);
    pctest::WriteFile(game.Side(".sav"), save);
    ASSERT_EQ(pctest::WithFileGame(game.path, game.base,
                                   [] {
                                       EXPECT_EQ(PCEngine_Init(), -1);
                                       // Tear-down after the failed build must not write the RAM
                                       // out, or it could replace a good save for a card that
                                       // never ran.
                                       PCEngine_Trash();
                                   }),
              0);
    EXPECT_EQ(pctest::ReadFile(game.Side(".sav")), save);
}

TEST(BatteryFile, TrashTwiceIsHarmless) {
    ASSERT_EQ(pctest::WithMemoryGame(BuildCard(8),
                                     [] {
                                         ASSERT_EQ(PCEngine_Init(), 0);
                                         PCEngine_Trash();
                                         PCEngine_Trash();
                                         // Both the image pointer and bank 0's entry are null
                                         // after tear-down, so neither is left pointing at the old
                                         // card.
                                         EXPECT_EQ(PCEngine_ROMBank, nullptr);
                                         EXPECT_EQ(PCEngine_BankMap[0], nullptr);
                                     }),
              0);
}

}  // namespace
