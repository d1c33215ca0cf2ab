// Battery RAM (".sav") and the cartridge clock (".tim") beside the game: read
// at build time with their sizes taken as outside input, written at tear-down
// only for a cartridge that has them and was built, through the core's
// atomic write; the clock's arithmetic over frames (sixty frames a second)
// and its round trip through the ".tim" file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gameboy_internal.h"
#include "gameboy_test_support.h"

using namespace gameboy;

namespace {

class BatteryFiles : public ::testing::Test {
protected:
    gbtest::TempFolder folder;
    std::string game = (folder.path / "game.gb").string();
    std::string base = (folder.path / "game").string();
    std::filesystem::path Sav() const { return base + ".sav"; }
    std::filesystem::path Tim() const { return base + ".tim"; }

    void WriteGame(uint8_t type, uint8_t ramSize, int banks = 2, uint8_t romSize = 0) {
        gbtest::ImageSpec spec;
        spec.type = type;
        spec.ramSize = ramSize;
        spec.banks = banks;
        spec.romSize = romSize;
        gbtest::WriteFile(game, gbtest::BuildImage(spec));
    }

    // Runs `frames` frames, calling `atFirst` in the first one.
    int Run(int frames, const std::function<void()>& atFirst = {}, bool sideFiles = true,
            const std::function<void()>& atLast = {}) {
        return gbtest::RunFile(
            game, base,
            [&](int frame) {
                if (frame == 1 && atFirst) atFirst();
                if (frame < frames) return true;
                if (atLast) atLast();
                return false;
            },
            sideFiles);
    }
};

uint8_t Pattern(int bank, int offset) { return static_cast<uint8_t>(bank * 37 + offset * 11 + (offset >> 8)); }

TEST_F(BatteryFiles, RAMIsWrittenAtTearDownAndReadAtTheNextBuild) {
    WriteGame(0x03, 0x03);   // MBC1 with battery, 4 x 8 KB
    ASSERT_FALSE(std::filesystem::exists(Sav()));
    ASSERT_EQ(Run(2, [] {
                  for (int j = 0; j < 4; ++j) {
                      for (int i = 0; i < 8192; ++i) RAMBank[j][i] = Pattern(j, i);
                  }
              }),
              0);
    const auto saved = gbtest::ReadFile(Sav());
    ASSERT_EQ(saved.size(), 4u * 8192);
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 8192; i += 97) ASSERT_EQ(saved[static_cast<size_t>(j) * 8192 + i], Pattern(j, i));
    }
    bool same = true;
    ASSERT_EQ(Run(1, [&] {
                  for (int j = 0; j < 4; ++j) {
                      for (int i = 0; i < 8192; ++i) same = same && RAMBank[j][i] == Pattern(j, i);
                  }
                  RAMBank[3][8191] = 0x5C;
              }),
              0);
    EXPECT_TRUE(same);
    EXPECT_EQ(gbtest::ReadFile(Sav())[4 * 8192 - 1], 0x5C);
}

TEST_F(BatteryFiles, NoBatteryNoFile) {
    WriteGame(0x01, 0x03);   // MBC1 without battery
    ASSERT_EQ(Run(1, [] { RAMBank[0][0] = 1; }), 0);
    EXPECT_FALSE(std::filesystem::exists(Sav()));
    EXPECT_FALSE(std::filesystem::exists(Tim()));
}

TEST_F(BatteryFiles, FileSizesAreOutsideInput) {
    WriteGame(0x09, 0x02);   // no controller, battery, one 8 KB bank
    struct Case {
        size_t size;
        size_t loaded;
    };
    for (const Case c : {Case{100, 100}, Case{8191, 8191}, Case{40000, 8192}, Case{1, 1}}) {
        std::vector<uint8_t> file(c.size);
        for (size_t i = 0; i < c.size; ++i) file[i] = static_cast<uint8_t>(0x80 | (i % 101));
        gbtest::WriteFile(Sav(), file);
        size_t matching = 0;
        bool restZero = true;
        ASSERT_EQ(Run(1, [&] {
                      for (size_t i = 0; i < 8192; ++i) {
                          if (i < c.loaded) {
                              matching += RAMBank[0][i] == file[i];
                          } else {
                              restZero = restZero && RAMBank[0][i] == 0;
                          }
                      }
                  }),
                  0);
        EXPECT_EQ(matching, c.loaded) << c.size;
        EXPECT_TRUE(restZero) << c.size;
        // Written back at the RAM's size, and what lay beyond it as it was.
        std::vector<uint8_t> written = gbtest::ReadFile(Sav());
        ASSERT_EQ(written.size(), std::max<size_t>(c.size, 8192)) << c.size;
        EXPECT_TRUE(std::equal(file.begin() + static_cast<long>(c.loaded), file.end(),
                               written.begin() + static_cast<long>(c.loaded)))
            << c.size;
    }
}

// A battery or clock file that exists but cannot be read (here a folder),
// or a link that leads to a file of another kind: the game runs with empty
// RAM or a clock at zero, that file is neither read nor written over, and it
// is counted once; the other file is read and written as ever.
TEST_F(BatteryFiles, FilesThatCannotBeReadOrLeadElsewhereAreKeptAsTheyAre) {
    WriteGame(0x10, 0x02);   // MBC3 with clock and battery, one 8 KB bank
    const std::filesystem::path outside = folder.path / "notes.txt";
    const std::vector<uint8_t> notes(8192, 0x6E);
    struct Case {
        const char* name;
        bool clock;   // the clock file is the bad one, else the battery file
        bool folder;  // a folder, else a link to notes.txt
    };
    for (const Case& c : {Case{"battery folder", false, true}, Case{"battery link", false, false},
                          Case{"clock folder", true, true}, Case{"clock link", true, false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Sav());
        std::filesystem::remove_all(Tim());
        gbtest::WriteFile(outside, notes);
        gbtest::WriteFile(Sav(), std::vector<uint8_t>(8192, 0xE7));
        gbtest::WriteFile(Tim(), {1, 2, 3, 4, 5});
        const std::filesystem::path bad = c.clock ? Tim() : Sav();
        std::filesystem::remove(bad);
        if (c.folder) {
            std::filesystem::create_directory(bad);
        } else {
            std::filesystem::create_symlink("notes.txt", bad);
        }
        const int failures = WriteFailureCount();
        uint8_t ram = 0xFF;
        int seconds = -1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Run(1, [&] {
                      ram = RAMBank[0][0];
                      seconds = GetParameter(33);
                      RAMBank[0][0] = 0x11;
                      SetParameter(33, 7);
                  }),
                  0);
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ram, c.clock ? 0xE7 : 0x00);
        EXPECT_EQ(seconds, c.clock ? 0 : 1);
        EXPECT_EQ(WriteFailureCount(), failures + 1);
        EXPECT_EQ(warning, vesktest::KeptSideFileWarning(bad, c.folder ? "" : outside));
        EXPECT_EQ(gbtest::ReadFile(outside), notes);
        EXPECT_TRUE(c.folder ? std::filesystem::is_directory(bad) : std::filesystem::is_symlink(bad));
        if (c.clock) {
            EXPECT_EQ(gbtest::ReadFile(Sav())[0], 0x11);
        } else {
            EXPECT_EQ(gbtest::ReadFile(Tim()), (std::vector<uint8_t>{7, 2, 3, 4, 5}));
        }
    }
}

TEST_F(BatteryFiles, AFailedBuildLeavesTheSaveAsItWas) {
    const std::vector<uint8_t> precious(8192, 0xE7);
    gbtest::WriteFile(Sav(), precious);
    gbtest::WriteFile(Tim(), {1, 2, 3, 4, 5});
    // Announces 4 banks, holds 3.
    WriteGame(0x10, 0x02, 3, 0x01);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(1), -1);
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(gbtest::ReadFile(Sav()), precious);
    EXPECT_EQ(gbtest::ReadFile(Tim()), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    // An unknown controller type after a complete image.
    WriteGame(0x20, 0x02);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(1), -1);
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(gbtest::ReadFile(Sav()), precious);
}

TEST_F(BatteryFiles, WithoutSideFilesNothingIsWritten) {
    WriteGame(0x03, 0x02);
    const std::vector<uint8_t> precious(8192, 0x3C);
    gbtest::WriteFile(Sav(), precious);
    uint8_t seen = 0;
    ASSERT_EQ(Run(
                  1,
                  [&] {
                      seen = RAMBank[0][17];
                      RAMBank[0][17] = 0;
                  },
                  false),
              0);
    EXPECT_EQ(seen, 0x3C);   // read all the same
    EXPECT_EQ(gbtest::ReadFile(Sav()), precious);
}

// A full disk (the file-size limit) or a folder in the clock file's place
// at tear-down: each file that cannot be written keeps its old contents, and
// its failure is logged, named on standard error and counted for the host's
// exit status; a file that can be written is.
TEST_F(BatteryFiles, FailedWritesAreReportedAndKeepTheOldFiles) {
    struct Case {
        const char* name;
        rlim_t limit;        // 0: none
        bool clockIsFolder;
    };
    WriteGame(0x10, 0x03);   // MBC3 with clock and battery, 4 x 8 KB
    const std::vector<uint8_t> oldSav(4 * 8192, 0xE7);
    const std::vector<uint8_t> oldTim = {1, 2, 3, 4, 5};
    for (const Case& c : {Case{"RAM larger than the disk", 16384, false}, Case{"clock file a folder", 0, true}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Tim());
        gbtest::WriteFile(Sav(), oldSav);
        if (!c.clockIsFolder) gbtest::WriteFile(Tim(), oldTim);
        const int failures = WriteFailureCount();
        std::optional<vesktest::FileSizeLimit> limit;   // from the first frame to after the tear-down
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = Run(1, [&] {
            RAMBank[0][0] = 0x11;
            SetParameter(33, 7);   // clock seconds
            if (c.limit != 0) limit.emplace(c.limit);
            if (c.clockIsFolder) std::filesystem::create_directory(Tim());   // after the clock was read
        });
        limit.reset();
        const std::string log = testing::internal::GetCapturedStdout();
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(WriteFailureCount(), failures + 1);
        if (c.clockIsFolder) {
            EXPECT_EQ(warning, "VESK: can not write " + base + ".tim: Is a directory (nothing was written)\n");
            EXPECT_NE(log.find("  Writing to " + base + ".tim\n  ... Failed\n"), std::string::npos) << log;
            EXPECT_EQ(gbtest::ReadFile(Sav())[0], 0x11);
            EXPECT_TRUE(std::filesystem::is_directory(Tim()));
        } else {
            EXPECT_EQ(warning, "VESK: can not write " + base + ".sav: File too large (the older file is kept)\n");
            EXPECT_NE(log.find("  Writing to " + base + ".sav\n  ... Failed\n"), std::string::npos) << log;
            EXPECT_EQ(gbtest::ReadFile(Sav()), oldSav);
            EXPECT_EQ(gbtest::ReadFile(Tim()), (std::vector<uint8_t>{7, 2, 3, 4, 5}));
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path),
                                std::filesystem::directory_iterator()),
                  3);
    }
}

// ---- The clock ------------------------------------------------------------------------
struct ClockCase {
    const char* name;
    std::vector<uint8_t> before;   // ".tim" at the start (empty: none)
    int frames;                    // frames run to the end
    std::vector<uint8_t> after;    // ".tim" written at tear-down
};

// Test names show the case, not its bytes.
inline void PrintTo(const ClockCase& c, std::ostream* out) { *out << c.name; }

class ClockFile : public BatteryFiles, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockFile, FramesAdvanceTheClockAndTheFileKeepsIt) {
    const ClockCase& c = GetParam();
    WriteGame(0x10, 0x03);   // MBC3 with clock and battery
    if (!c.before.empty()) gbtest::WriteFile(Tim(), c.before);
    ASSERT_EQ(Run(c.frames), 0);
    EXPECT_EQ(gbtest::ReadFile(Tim()), c.after) << c.name;
    EXPECT_EQ(gbtest::ReadFile(Sav()).size(), 4u * 8192);
}

// The clock counts once per frame, after the host's call: `frames` frames
// make `frames` steps, one second per 60.
INSTANTIATE_TEST_SUITE_P(
    Clock, ClockFile,
    ::testing::Values(ClockCase{"no file starts at zero", {}, 59, {0, 0, 0, 0, 0}},
                      ClockCase{"sixty frames a second", {}, 60, {1, 0, 0, 0, 0}},
                      ClockCase{"a minute", {}, 3600, {0, 1, 0, 0, 0}},
                      ClockCase{"kept across runs", {10, 20, 5, 7, 0}, 125, {12, 20, 5, 7, 0}},
                      ClockCase{"seconds into minutes", {59, 14, 0, 0, 0}, 60, {0, 15, 0, 0, 0}},
                      ClockCase{"minutes into hours", {59, 59, 22, 0, 0}, 60, {0, 0, 23, 0, 0}},
                      ClockCase{"hours into days", {59, 59, 23, 41, 0x40}, 60, {0, 0, 0, 42, 0x40}},
                      ClockCase{"day 255 sets the ninth bit", {59, 59, 23, 255, 0x00}, 60, {0, 0, 0, 0, 0x01}},
                      ClockCase{"day 511 sets the carry", {59, 59, 23, 255, 0x41}, 60, {0, 0, 0, 0, 0xC0}},
                      ClockCase{"carry cleared at the next ninth bit", {59, 59, 23, 255, 0x80}, 60, {0, 0, 0, 0, 0x01}},
                      // Missing bytes read 0, as a missing file does.
                      ClockCase{"a short file reads 0 for the rest", {30, 40, 5}, 1, {30, 40, 5, 0, 0}},
                      ClockCase{"a one-byte file", {59}, 60, {0, 1, 0, 0, 0}},
                      ClockCase{"four bytes leave day high 0", {1, 2, 3, 4}, 1, {1, 2, 3, 4, 0}}),
    [](const ::testing::TestParamInfo<ClockCase>& param) {
        std::string name;
        for (const char* p = param.param.name; *p != 0; ++p) {
            if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9')) name += *p;
        }
        return name;
    });

TEST_F(BatteryFiles, ClockParametersReachTheFile) {
    WriteGame(0x0F, 0x00);   // MBC3 with clock, battery
    ASSERT_EQ(Run(1, [] {
                  SetParameter(33, 7);
                  SetParameter(34, 8);
                  SetParameter(35, 9);
                  SetParameter(36, 0x2FE);   // day 0x0FE with the carry set
              }),
              0);
    EXPECT_EQ(gbtest::ReadFile(Tim()), (std::vector<uint8_t>{7, 8, 9, 0xFE, 0x80}));
    ASSERT_EQ(Run(1, {}, true, [] {
                  EXPECT_EQ(GetParameter(33), 7);
                  EXPECT_EQ(GetParameter(36), 0x2FE);
              }),
              0);
}

}  // namespace
