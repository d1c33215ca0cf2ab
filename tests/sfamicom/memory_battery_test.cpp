// Battery RAM beside the game: base path + ".sav", read when the machine is
// built (any size up to the 512 KB of cartridge RAM) and written back at
// tear-down of a machine that was built completely, when a file was read or
// the internal header declares battery-backed RAM, in the larger of the two
// sizes.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine_support.h"

using namespace sfamicom;

namespace {

// Puts a save file of known bytes, or none, beside a game in a temporary folder, runs the game
// briefly and looks at the file afterwards. The battery RAM is changed from inside the frame hook,
// while the machine exists, and the file is compared only once the run has returned, because
// write-back happens at tear-down. Where the machine ran but the file must stay as it was, the RAM
// is changed all the same, so that an unwanted write-back would show.
class Battery : public ::testing::Test {
protected:
    // Stays the first member: the paths below are initialised from it, in order of declaration.
    sftest::TempFolder folder;
    std::string game = (folder.path / "game.smc").string();
    std::string base = (folder.path / "game").string();
    std::filesystem::path save = folder.path / "game.sav";

    // Builds the game from `image`, runs `inside` in the first frame, quits.
    int Run(const std::vector<uint8_t>& image, const std::function<void()>& inside = {},
            bool allowSideFiles = true) {
        sftest::WriteFile(game, image);
        return sftest::RunFile(
            game, base,
            [&](int) {
                // An empty function is allowed here, for runs that need nothing from inside the
                // frame.
                if (inside) inside();
                return false;
            },
            allowSideFiles);
    }
    // The low byte of i * 7 repeats every 256 bytes, so i >> 13 is added to make each 8 KB block
    // differ from the one before. With seed 3, byte 0x1234 is 0x6C + 3 = 0x6F.
    static std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 13));
        return bytes;
    }
};

// The header's cartridge type (xFD6, low nibble 2, 5 or 6: RAM with a
// battery) and RAM size (xFD8: 2^N KB) of the layout in use.
struct Declared {
    const char* name;
    sftest::Layout layout;
    uint8_t type, size;
    uint32_t bytes;   // the file written at tear-down (0: none)
};

class DeclaredBattery : public Battery, public ::testing::WithParamInterface<Declared> {};

TEST_P(DeclaredBattery, AGameThatNeverSavedGetsItsFile) {
    const Declared& c = GetParam();
    std::vector<uint8_t> rom = sftest::BuildRom(0x10000, c.layout);
    const uint32_t header = c.layout == sftest::Layout::LoROM ? 0x7F00 : 0xFF00;
    rom[header + 0xD6] = c.type;
    rom[header + 0xD8] = c.size;
    ASSERT_EQ(Run(rom, [] { sftest::Poke(0x700000, 0x42); }), 0);
    if (c.bytes == 0) {
        EXPECT_FALSE(std::filesystem::exists(save));
        return;
    }
    std::vector<uint8_t> expected(c.bytes, 0);
    expected[0] = 0x42;
    EXPECT_EQ(sftest::ReadFile(save), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Header, DeclaredBattery,
    ::testing::Values(Declared{"LoRomRamBattery8K", sftest::Layout::LoROM, 0x02, 3, 8192},
                      Declared{"LoRomCoprocessorBattery32K", sftest::Layout::LoROM, 0x35, 5, 32768},
                      Declared{"HiRomCoprocessorBattery2K", sftest::Layout::HiROM, 0x06, 1, 2048},
                      Declared{"HiRomBattery256K", sftest::Layout::HiROM, 0x02, 8, 262144},
                      Declared{"SizeZeroIs1K", sftest::Layout::LoROM, 0x02, 0, 1024},
                      Declared{"LargerThanTheCartridgeRam", sftest::Layout::LoROM, 0x02, 12, 524288},
                      Declared{"RamWithoutBattery", sftest::Layout::LoROM, 0x01, 3, 0},
                      Declared{"CoprocessorRamWithoutBattery", sftest::Layout::LoROM, 0x34, 3, 0},
                      Declared{"RomOnly", sftest::Layout::HiROM, 0x00, 3, 0}),
    [](const ::testing::TestParamInfo<Declared>& declared) { return std::string(declared.param.name); });

TEST_F(Battery, OnlyTheHeaderOfTheLayoutInUseCounts) {
    std::vector<uint8_t> rom = sftest::IdleRom();   // LoROM
    rom[0xFFD6] = 0x02;                             // where a HiROM header would be
    rom[0xFFD8] = 3;
    ASSERT_EQ(Run(rom, [] { sftest::Poke(0x006000, 0x42); }), 0);
    EXPECT_FALSE(std::filesystem::exists(save));
}

TEST_F(Battery, AFileSmallerThanDeclaredGrowsToTheDeclaredSize) {
    const std::vector<uint8_t> contents = Pattern(2048, 4);
    sftest::WriteFile(save, contents);
    std::vector<uint8_t> rom = sftest::IdleRom();
    rom[0x7FD6] = 0x02;
    rom[0x7FD8] = 3;   // 8 KB
    ASSERT_EQ(Run(rom, [] { sftest::Poke(0x707FFF - 0x6000, 0x5A); }), 0);   // 70:1FFF
    std::vector<uint8_t> expected = contents;
    expected.resize(8192, 0);
    expected[0x1FFF] = 0x5A;
    EXPECT_EQ(sftest::ReadFile(save), expected);
}

// A full disk at tear-down: the old file stays, and the failure is logged,
// named on standard error and counted for the host's exit status.
TEST_F(Battery, FullDiskIsReportedAndKeepsTheOldFile) {
    const std::vector<uint8_t> contents = Pattern(32768, 6);
    sftest::WriteFile(save, contents);
    const int failures = WriteFailureCount();
    std::optional<vesktest::FileSizeLimit> limit;   // from the first frame to after the tear-down
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = Run(sftest::IdleRom(), [&] {
        sftest::Poke(0x700000, static_cast<uint8_t>(contents[0] ^ 0xFF));
        limit.emplace(16384);
    });
    limit.reset();
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    EXPECT_NE(log.find("  Writing to " + base + ".sav\n  ... Failed\n"), std::string::npos) << log;
    EXPECT_EQ(warning, "VESK: can not write " + base + ".sav: File too large (the older file is kept)\n");
    EXPECT_EQ(WriteFailureCount(), failures + 1);
    EXPECT_EQ(sftest::ReadFile(save), contents);
}

TEST_F(Battery, NoFileIsCreatedWhenNoneExisted) {
    ASSERT_EQ(Run(sftest::IdleRom(), [] { sftest::Poke(0x006000, 0x42); }), 0);
    EXPECT_FALSE(std::filesystem::exists(save));
}

TEST_F(Battery, ReadWhenBuiltAndWrittenBack) {
    const std::vector<uint8_t> contents = Pattern(8192, 3);
    sftest::WriteFile(save, contents);
    ASSERT_EQ(Run(sftest::IdleRom(),
                  [&] {
                      // Seen at 00:6000-7FFF and at the start of bank 70.
                      EXPECT_EQ(sftest::Peek(0x006000), contents[0]);
                      EXPECT_EQ(sftest::Peek(0x007FFF), contents[8191]);
                      // Offset 0x1234 holds 0x6F.
                      EXPECT_EQ(sftest::Peek(0x701234), contents[0x1234]);
                      sftest::Poke(0x006010, 0xA5);
                      sftest::Poke(0x707FFF - 0x6000, 0x5A);   // 70:1FFF
                  }),
              0);
    std::vector<uint8_t> expected = contents;
    // 00:6010 lies 0x10 into the battery RAM, whose first 8 KB are mirrored from 00:6000.
    expected[0x10] = 0xA5;
    expected[0x1FFF] = 0x5A;
    EXPECT_EQ(sftest::ReadFile(save), expected);
}

// Sizes are outside input: each file is taken whole and written back whole.
class BatterySize : public Battery, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(BatterySize, TakenWholeAndWrittenBackInItsSize) {
    const uint32_t size = GetParam();
    const std::vector<uint8_t> contents = Pattern(size, 11);
    sftest::WriteFile(save, contents);
    ASSERT_EQ(Run(sftest::IdleRom(),
                  [&] {
                      // A step of 997 keeps the largest size to 526 samples while hitting varying
                      // offsets within pages; a one-byte file is checked at offset 0 only.
                      for (uint32_t i = 0; i < size; i += 997) {
                          ASSERT_EQ(SRAMBank[i], contents[i]) << i;
                      }
                      // For 524288 bytes this is 77:FFFF, the last battery address. It must be
                      // read before the write below, since in a one-byte file both are the same
                      // byte.
                      EXPECT_EQ(sftest::Peek(0x700000 + size - 1), contents[size - 1]);
                      sftest::Poke(0x700000, static_cast<uint8_t>(contents[0] + 1));
                  }),
              0);
    std::vector<uint8_t> expected = contents;
    expected[0] = static_cast<uint8_t>(contents[0] + 1);
    EXPECT_EQ(sftest::ReadFile(save), expected);
}

// From the smallest file that is not empty, through both sides of the 8 KB mirror, to one that
// fills the cartridge RAM exactly.
INSTANTIATE_TEST_SUITE_P(Sizes, BatterySize, ::testing::Values(1u, 2048u, 8191u, 8192u, 32768u, 524288u));

// The game's changes are written back, and the bytes beyond the 512 KB
// of cartridge RAM follow them unchanged: no part of the file is lost.
TEST_F(Battery, FileLargerThanTheCartridgeRamKeepsWhatLiesBeyondIt) {
    const std::vector<uint8_t> contents = Pattern(SRAMBankSize + 4096, 5);
    sftest::WriteFile(save, contents);
    ASSERT_EQ(Run(sftest::IdleRom(),
                  [&] {
                      EXPECT_EQ(SRAMBank[SRAMBankSize - 1], contents[SRAMBankSize - 1]);
                      sftest::Poke(0x700000, static_cast<uint8_t>(contents[0] ^ 0xFF));
                  }),
              0);
    std::vector<uint8_t> expected = contents;
    expected[0] = static_cast<uint8_t>(contents[0] ^ 0xFF);
    EXPECT_EQ(sftest::ReadFile(save), expected);
}

// A save that exists but cannot be read (here a folder), or a link that
// leads to a file of another kind: the game runs with empty battery RAM, the
// file is neither read nor written over, and that is counted once.
TEST_F(Battery, SaveThatCannotBeReadOrLeadsElsewhereIsKeptAsItIs) {
    const std::filesystem::path outside = folder.path / "notes.txt";
    const std::vector<uint8_t> notes = Pattern(8192, 3);
    for (const char* kind : {"folder", "link"}) {
        SCOPED_TRACE(kind);
        std::filesystem::remove_all(save);
        sftest::WriteFile(outside, notes);
        if (std::string(kind) == "folder") {
            std::filesystem::create_directory(save);
        } else {
            std::filesystem::create_symlink("notes.txt", save);
        }
        const int failures = WriteFailureCount();
        uint8_t first = 0xFF;
        testing::internal::CaptureStderr();
        ASSERT_EQ(Run(sftest::IdleRom(),
                      [&] {
                          first = sftest::Peek(0x700000);
                          sftest::Poke(0x700000, 0x42);
                      }),
                  0);
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_EQ(first, 0);
        EXPECT_EQ(WriteFailureCount(), failures + 1);
        EXPECT_EQ(warning, vesktest::KeptSideFileWarning(save, std::string(kind) == "link" ? outside : ""));
        EXPECT_EQ(sftest::ReadFile(outside), notes);
        EXPECT_TRUE(std::string(kind) == "folder" ? std::filesystem::is_directory(save)
                                                  : std::filesystem::is_symlink(save));
    }
}

TEST_F(Battery, EmptyFileIsTreatedAsMissing) {
    sftest::WriteFile(save, {});
    ASSERT_EQ(Run(sftest::IdleRom(), [] { sftest::Poke(0x006000, 0x42); }), 0);
    // A write-back of even one byte would make the size nonzero.
    EXPECT_EQ(std::filesystem::file_size(save), 0u);
}

TEST_F(Battery, NotWrittenWhenSideFilesAreRefused) {
    const std::vector<uint8_t> contents = Pattern(8192, 9);
    sftest::WriteFile(save, contents);
    ASSERT_EQ(Run(
                  sftest::IdleRom(),
                  [&] {
                      EXPECT_EQ(SRAMBank[100], contents[100]);   // reading is allowed
                      sftest::Poke(0x006000, static_cast<uint8_t>(contents[0] ^ 0xFF));
                  },
                  false),
              0);
    EXPECT_EQ(sftest::ReadFile(save), contents);
}

TEST_F(Battery, FailedBuildLeavesTheFileAlone) {
    const std::vector<uint8_t> contents = Pattern(8192, 1);
    sftest::WriteFile(save, contents);
    std::vector<uint8_t> broken(1049000, 0);   // the ROM read fails
    broken[512 + 0x7FD6] = 0x02;                // though its header declares battery RAM
    broken[512 + 0x7FD8] = 3;
    EXPECT_EQ(Run(broken), -1);
    EXPECT_EQ(sftest::ReadFile(save), contents);
    std::filesystem::remove(save);
    EXPECT_EQ(Run(broken), -1);
    EXPECT_FALSE(std::filesystem::exists(save));
}

TEST_F(Battery, WrittenWhenAnotherGameIsLoaded) {
    const std::vector<uint8_t> contents = Pattern(8192, 2);
    sftest::WriteFile(save, contents);
    // The fixture's Run quits after one frame, so this test writes the game and starts the run
    // itself.
    sftest::WriteFile(game, sftest::IdleRom());
    const std::string other = (folder.path / "other.smc").string();
    const std::string otherBase = (folder.path / "other").string();
    sftest::WriteFile(other, sftest::IdleRom());
    Cartridge next{};
    next.source = CartridgeFromFile;
    // Raw pointers into the two strings above, which must therefore outlive the run.
    next.path = other.c_str();
    next.basePath = otherBase.c_str();
    next.flags = MachineSuperFamicom | CartridgeAllowSideFiles;
    // With the same callback, frames of the second game reach the same hook and the numbering goes
    // on.
    next.frameCallback = sftest::Run::Callback;
    ASSERT_EQ(sftest::RunFile(game, base,
                              [&](int frame) {
                                  if (frame == 1) {
                                      sftest::Poke(0x006000, 0x77);
                                      Reload(&next);
                                      // Returning true avoids a quit request, which lets the
                                      // reload take place; the next frame then ends the run.
                                      return true;
                                  }
                                  return false;
                              }),
              0);
    std::vector<uint8_t> expected = contents;
    expected[0] = 0x77;
    EXPECT_EQ(sftest::ReadFile(save), expected);
    EXPECT_FALSE(std::filesystem::exists(folder.path / "other.sav"));
}

TEST(BatteryInMemory, MemoryImageHasNoSideFiles) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [] {
        // Checked before the write below, which changes offset 0.
        for (uint32_t i = 0; i < SRAMBankSize; i += 4099) EXPECT_EQ(SRAMBank[i], 0);
        sftest::Poke(0x006000, 1);
    }));
}

}  // namespace
