// State files: a state saved, loaded into a fresh machine and saved again is
// the same file byte for byte, for every mapper; and a machine resumed from
// a state runs on exactly as the one that saved it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "famicom_internal.h"
#include "famicom_test_support.h"
#include "state_support.h"

using namespace famicom;

namespace {

// The offset of the first byte in which two files differ, -1 when equal.
long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) return static_cast<long>(i);
    }
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

class StateRoundTrip : public ::testing::TestWithParam<fcstate::MapperCase> {
protected:
    fctest::TempFolder folder;
    std::string game = (folder.path / "game.nes").string();
    std::string base = (folder.path / "game").string();

    std::vector<uint8_t> File(const char* ext) { return fctest::ReadFile(base + ext); }
    void SetUp() override { fctest::WriteFile(game, fcstate::BusyProgram(GetParam().mapper, GetParam().characterBanks)); }
};

TEST_P(StateRoundTrip, SavedLoadedAndSavedAgainIsTheSameFile) {
    const fcstate::MapperCase& c = GetParam();
    // The first machine: mapper registers changed in frame 2, states after
    // frames 5 and 6 (through the core's requests).
    ASSERT_EQ(fctest::RunFile(game, base, [&](int frame) {
                  if (frame == 2) fcstate::ApplyWrites(c);
                  if (frame == 5) SaveState(".st1");
                  if (frame == 6) SaveState(".st2");
                  return frame < 7;
              }),
              0);
    const auto first = File(".st1");
    const auto second = File(".st2");
    ASSERT_GT(first.size(), 60000u);
    ASSERT_EQ(first.size(), second.size());
    ASSERT_NE(first, second);

    // A fresh machine loads the first state and saves it at once.
    int loaded = -2;
    ASSERT_EQ(fctest::RunFile(game, base, [&](int) {
                  loaded = fcstate::LoadNow(".st1");
                  EXPECT_EQ(fcstate::SaveNow(".st3"), 0);
                  return false;
              }),
              0);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(FirstDifference(File(".st3"), first), -1);

    // Another fresh machine loads the first state through the core and runs
    // one frame: the state then equals the one saved a frame later.
    ASSERT_EQ(fctest::RunFile(game, base, [&](int frame) {
                  if (frame == 1) LoadState(".st1");
                  if (frame == 2) SaveState(".st4");
                  return frame < 3;
              }),
              0);
    EXPECT_EQ(FirstDifference(File(".st4"), second), -1);
}

INSTANTIATE_TEST_SUITE_P(Mappers, StateRoundTrip, ::testing::ValuesIn(fcstate::MapperCases()), fcstate::CaseName);

// The layout of the machine's own part: version tag, raster line, the
// processor section and the memory section's fixed fields.
TEST(StateLayout, VersionTagRasterLineAndSections) {
    fctest::TempFolder folder;
    const std::string game = (folder.path / "game.nes").string();
    const std::string base = (folder.path / "game").string();
    fctest::WriteFile(game, fcstate::BusyProgram(0, 1));
    uint8_t a = 0, x = 0, y = 0, s = 0;
    uint16_t pc = 0;
    ASSERT_EQ(fctest::RunFile(game, base, [&](int frame) {
                  if (frame < 3) return true;
                  a = Accumulater;
                  x = XRegister;
                  y = YRegister;
                  s = StackPointer;
                  pc = ProgramCounter;
                  EXPECT_EQ(fcstate::SaveNow(".sta"), 0);
                  return false;
              }),
              0);
    const auto file = fctest::ReadFile(base + ".sta");
    const std::string version = "VESK FAMICOM State File Version 0.27";
    ASSERT_GT(file.size(), 100u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 36), version);
    // Raster line 242 at the frame call-back.
    EXPECT_EQ(file[36], 242);
    EXPECT_EQ(file[37] | file[38] | file[39], 0);
    EXPECT_EQ(std::string(file.begin() + 40, file.begin() + 51), "FAMICOM CPU");
    EXPECT_EQ(file[51], a);
    EXPECT_EQ(file[52], x);
    EXPECT_EQ(file[53], y);
    EXPECT_EQ(file[54], s);
    EXPECT_EQ(file[55] | (file[56] << 8), pc);
    // Seven flag bytes and the 32-bit requests, then the memory section.
    EXPECT_EQ(std::string(file.begin() + 68, file.begin() + 82), "FAMICOM Memory");
    // Page codes: 0-11 work RAM (2048), 12-15 battery RAM (2056-2059), 16-31
    // program banks 0 and 1 (mapper 0 maps the first 32 KB): bank x 8 + page.
    const size_t codes = 82 + 2048 + 32768 + 8192 + 8192;
    auto code = [&](int page) {
        size_t at = codes + 4 * page;
        return file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) | (file[at + 3] << 24);
    };
    for (int page = 0; page < 12; ++page) EXPECT_EQ(code(page), 2048) << page;
    for (int page = 12; page < 16; ++page) EXPECT_EQ(code(page), 2056 + page - 12) << page;
    for (int page = 16; page < 24; ++page) EXPECT_EQ(code(page), page - 16) << page;
    for (int page = 24; page < 32; ++page) EXPECT_EQ(code(page), 8 + page - 24) << page;
    // Pattern tables on character bank 0: codes 0 and 1.
    EXPECT_EQ(code(32), 0);
    EXPECT_EQ(code(33), 1);
    EXPECT_EQ(std::string(file.begin() + codes + 136, file.begin() + codes + 149), "FAMICOM Video");
}

// A machine is built from nothing but its game: the state of a new machine
// does not depend on the game that ran before it in the same process (the
// sprite memory, name tables and palette of the game before once stayed).
TEST(MachineBuild, ANewMachineKeepsNothingOfTheGameBefore) {
    fctest::TempFolder folder;
    const std::string quiet = (folder.path / "quiet.nes").string();
    const std::string base = (folder.path / "quiet").string();
    fctest::WriteFile(quiet, fcstate::BusyProgram(0, 1));

    // The quiet game's state after its first frame, once after a run of the
    // same game and once after a game that filled the sprite memory, a name
    // table and the palette through the registers.
    auto quietState = [&](const char* ext) {
        EXPECT_EQ(fctest::RunFile(quiet, base, [&](int) {
                      EXPECT_EQ(fcstate::SaveNow(ext), 0);
                      return false;
                  }),
                  0);
        return fctest::ReadFile(base + ext);
    };
    ASSERT_EQ(fctest::RunMemoryImage(fcstate::BusyProgram(0, 1), [](int) { return false; }), 0);
    const auto afterQuiet = quietState(".st1");
    ASSERT_EQ(fctest::RunMemoryImage(fcstate::BusyProgram(0, 1), [](int) {
                  FAMICOM_WriteIO(0x2003, 0);
                  for (int i = 0; i < 256; ++i) FAMICOM_WriteIO(0x2004, static_cast<uint8_t>(i ^ 0x5A));
                  for (uint16_t address : {0x2000, 0x2400, 0x3F00}) {
                      FAMICOM_WriteIO(0x2006, address >> 8);
                      FAMICOM_WriteIO(0x2006, address & 0xFF);
                      for (int i = 0; i < 32; ++i) FAMICOM_WriteIO(0x2007, static_cast<uint8_t>(0x11 + i));
                  }
                  return false;
              }),
              0);
    const auto afterBusy = quietState(".st2");
    ASSERT_GT(afterQuiet.size(), 60000u);
    EXPECT_EQ(FirstDifference(afterQuiet, afterBusy), -1);
}

}  // namespace
