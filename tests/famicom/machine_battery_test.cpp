// Battery RAM beside the game: base path + ".sav", exactly 8,192 bytes, read
// when the machine is built and written at tear-down only when the image
// has a battery and the RAM holds the game's own contents (read from the
// file, or kept by a machine that was built completely).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "famicom_internal.h"
#include "famicom_test_support.h"

using namespace famicom;
using fctest::BuildImage;
using fctest::ImageSpec;

namespace {

// LDA #$42 / STA $6000 / LDA #$24 / STA $7FFF / loop: JMP loop
std::vector<uint8_t> BatteryProgram(uint8_t flags6, uint8_t flags7 = 0) {
    ImageSpec spec;
    spec.flags6 = flags6;
    spec.flags7 = flags7;
    auto image = BuildImage(spec);
    fctest::Put(image, fctest::ProgramOffset(spec, 0, 0x8000),
                {0xA9, 0x42, 0x8D, 0x00, 0x60, 0xA9, 0x24, 0x8D, 0xFF, 0x7F, 0x4C, 0x0A, 0x80});
    return image;
}

class Battery : public ::testing::Test {
protected:
    fctest::TempFolder folder;
    std::string game = (folder.path / "game.nes").string();
    std::string base = (folder.path / "game").string();
    std::filesystem::path save = folder.path / "game.sav";

    int Run(const std::vector<uint8_t>& image, int flags, std::function<void()> inspect = {}) {
        fctest::WriteFile(game, image);
        fctest::FrameHook() = [&](int) {
            if (inspect) inspect();
            return false;
        };
        fctest::FrameNumber() = 0;
        Cartridge cart{};
        cart.source = CartridgeFromFile;
        cart.path = game.c_str();
        cart.basePath = base.c_str();
        cart.flags = flags;
        cart.frameCallback = fctest::FrameCallback;
        int result = Emulate(&cart);
        fctest::FrameHook() = nullptr;
        return result;
    }
    static std::vector<uint8_t> Pattern(size_t size) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        return bytes;
    }
};

constexpr int Allowed = MachineFamicom | CartridgeAllowSideFiles;

TEST_F(Battery, WrittenAtTearDownWhenNoneExisted) {
    ASSERT_EQ(Run(BatteryProgram(0x02), Allowed), 0);
    ASSERT_TRUE(std::filesystem::exists(save));
    auto bytes = fctest::ReadFile(save);
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_EQ(bytes[0], 0x42);
    EXPECT_EQ(bytes[8191], 0x24);
    for (size_t i = 1; i < 8191; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(Battery, ReadWhenBuiltAndWrittenBack) {
    fctest::WriteFile(save, Pattern(8192));
    std::vector<uint8_t> seen;
    ASSERT_EQ(Run(BatteryProgram(0x02), Allowed, [&] { seen.assign(BatteryRAM, BatteryRAM + 8192); }), 0);
    auto expected = Pattern(8192);
    expected[0] = 0x42;
    expected[8191] = 0x24;
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(fctest::ReadFile(save), expected);
}

// Another program's file with more than the RAM: the RAM is its first 8 KB,
// and what lies beyond goes back after the RAM, unchanged.
TEST_F(Battery, LongerFileGivesItsFirst8KAndKeepsTheRest) {
    fctest::WriteFile(save, Pattern(9000));
    std::vector<uint8_t> seen;
    ASSERT_EQ(Run(BatteryProgram(0x02), Allowed, [&] { seen.assign(BatteryRAM, BatteryRAM + 8192); }), 0);
    auto expected = Pattern(9000);
    expected[0] = 0x42;   // the program's two writes
    expected[8191] = 0x24;
    EXPECT_EQ(seen, std::vector<uint8_t>(expected.begin(), expected.begin() + 8192));
    EXPECT_EQ(fctest::ReadFile(save), expected);
}

TEST_F(Battery, NotWrittenWithoutTheBatteryFlag) {
    ASSERT_EQ(Run(BatteryProgram(0x00), Allowed), 0);
    EXPECT_FALSE(std::filesystem::exists(save));
}

TEST_F(Battery, NotWrittenWhenSideFilesAreRefused) {
    ASSERT_EQ(Run(BatteryProgram(0x02), MachineFamicom), 0);
    EXPECT_FALSE(std::filesystem::exists(save));
}

// A file shorter than 8 KB is no reason to refuse the game: it gives what it
// holds, the rest zero, with a warning that is no failure; the write-back
// gives the whole RAM.
TEST_F(Battery, ShortFileGivesWhatItHoldsWithAWarning) {
    for (size_t size : {size_t{1}, size_t{100}, size_t{8191}}) {
        SCOPED_TRACE(size);
        fctest::WriteFile(save, Pattern(size));
        const int failures = WriteFailureCount();
        std::vector<uint8_t> seen;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Run(BatteryProgram(0x02), Allowed, [&] { seen.assign(BatteryRAM, BatteryRAM + 8192); }), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "VESK: " + save.string() + " holds " + std::to_string(size) +
                      " bytes, fewer than the 8192 the game keeps in it: the rest starts as zeros\n");
        EXPECT_EQ(WriteFailureCount(), failures);
        std::vector<uint8_t> expected = Pattern(size);
        expected.resize(8192);
        expected[0] = 0x42;   // the program's two writes
        expected[8191] = 0x24;
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(fctest::ReadFile(save), expected);
    }
}

// A build that fails after the battery step must not leave a file of zeros
// where there was none, nor change one that was read.
TEST_F(Battery, FailedBuildCreatesNoFile) {
    EXPECT_EQ(Run(BatteryProgram(0x02, 0x40), Allowed), -1);   // mapper 64: not supported
    EXPECT_FALSE(std::filesystem::exists(save));
}

TEST_F(Battery, FailedBuildKeepsTheFileItRead) {
    fctest::WriteFile(save, Pattern(8192));
    EXPECT_EQ(Run(BatteryProgram(0x02, 0x40), Allowed), -1);
    EXPECT_EQ(fctest::ReadFile(save), Pattern(8192));
}

TEST_F(Battery, DamagedImageLeavesTheFileAlone) {
    fctest::WriteFile(save, Pattern(8192));
    auto image = BatteryProgram(0x02);
    image.erase(image.end() - 10, image.end());
    EXPECT_EQ(Run(image, Allowed), -1);
    EXPECT_EQ(fctest::ReadFile(save), Pattern(8192));
}

// A full disk at tear-down: the old file stays, and the failure is logged,
// named on standard error and counted for the host's exit status.
TEST_F(Battery, FullDiskIsReportedAndKeepsTheOldFile) {
    fctest::WriteFile(save, Pattern(8192));
    const int failures = WriteFailureCount();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::optional<vesktest::FileSizeLimit> limit;   // from the first frame to after the tear-down
    const int result = Run(BatteryProgram(0x02), Allowed, [&] { limit.emplace(4096); });
    limit.reset();
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    EXPECT_NE(log.find("  Writing to " + base + ".sav\n  ... Failed\n"), std::string::npos) << log;
    EXPECT_EQ(warning, "VESK: can not write " + base + ".sav: File too large (the older file is kept)\n");
    EXPECT_EQ(WriteFailureCount(), failures + 1);
    EXPECT_EQ(fctest::ReadFile(save), Pattern(8192));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), std::filesystem::directory_iterator()),
              2);
}

// A save that exists but cannot be read (here a folder), or a link that
// leads to a file of another kind: the game runs with empty battery RAM, the
// file is neither read nor written over, and that is counted once.
TEST_F(Battery, SaveThatCannotBeReadOrLeadsElsewhereIsKeptAsItIs) {
    const std::filesystem::path outside = folder.path / "notes.txt";
    for (const char* kind : {"folder", "link"}) {
        SCOPED_TRACE(kind);
        std::filesystem::remove_all(save);
        fctest::WriteFile(outside, Pattern(8192));
        if (std::string(kind) == "folder") {
            std::filesystem::create_directory(save);
        } else {
            std::filesystem::create_symlink("notes.txt", save);
        }
        const int failures = WriteFailureCount();
        std::vector<uint8_t> seen;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Run(BatteryProgram(0x02), Allowed, [&] { seen.assign(BatteryRAM, BatteryRAM + 8192); }), 0);
        const std::string warning = testing::internal::GetCapturedStderr();
        std::vector<uint8_t> empty(8192, 0);
        empty[0] = 0x42;   // the program's two writes
        empty[8191] = 0x24;
        EXPECT_EQ(seen, empty);
        EXPECT_EQ(WriteFailureCount(), failures + 1);
        EXPECT_EQ(warning, vesktest::KeptSideFileWarning(save, std::string(kind) == "link" ? outside : ""));
        EXPECT_EQ(fctest::ReadFile(outside), Pattern(8192));
        EXPECT_TRUE(std::string(kind) == "folder" ? std::filesystem::is_directory(save)
                                                  : std::filesystem::is_symlink(save));
    }
}

TEST(BatteryInMemory, MemoryImageHasNoSideFiles) {
    int frames = 0;
    EXPECT_EQ(fctest::RunMemoryImage(BatteryProgram(0x02), [&](int) {
                  ++frames;
                  EXPECT_EQ(BatteryRAM[0], 0x42);
                  return false;
              }),
              0);
    EXPECT_EQ(frames, 1);
}

}  // namespace
