// State files: the layout of the machine's sections, a save loaded into a
// fresh machine and saved again gives the same bytes, the request path
// through the core, and a state saved at double speed runs at double speed
// after a reset and a load.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gameboy_internal.h"
#include "gameboy_test_support.h"
#include "state_support.h"
#include "vesk/core_internal.h"

using namespace gameboy;
using gbstate::CartridgeCase;

namespace {

// Fixture for saves of an undamaged machine. Each test writes the busy program as a ROM, runs it,
// and saves or loads from the frame callback, where the machine stands still. The files are read
// back by extension after the run, since the temporary folder lives as long as the test.
class StateRoundTrip : public ::testing::TestWithParam<CartridgeCase> {
protected:
    gbtest::TempFolder folder;
    std::string game = (folder.path / "game.gb").string();
    std::string base = (folder.path / "game").string();
    std::vector<uint8_t> Read(const char* ext) { return gbtest::ReadFile(base + ext); }
};

// The layout functions need the bank count: size code 3 gives four, and codes 0 and 2 give one.
int RAMBanksOf(const CartridgeCase& c) { return (c.ramSize & 3) == 3 ? 4 : 1; }

// Compares three files: s1 from the running machine, s2 saved straight after loading s1, and s3
// from a new machine that loaded s2.
TEST_P(StateRoundTrip, SaveLoadIntoAFreshMachineSaveGivesTheSameBytes) {
    const CartridgeCase& c = GetParam();
    gbtest::WriteFile(game, gbstate::BusyProgram(c));
    ASSERT_EQ(gbtest::RunFile(game, base, [&](int frame) {
                  if (frame == 3) gbstate::MapClockRegister(c);
                  // The three calls below happen in one callback with no emulation between them,
                  // so any difference between s1 and s2 comes from the load or the save.
                  if (frame < 6) return true;
                  EXPECT_EQ(gbstate::SaveNow(".s1"), 0);
                  EXPECT_EQ(gbstate::LoadNow(".s1"), 0);
                  EXPECT_EQ(gbstate::SaveNow(".s2"), 0);
                  return false;
              }),
              0);
    const auto s1 = Read(".s1");
    const auto s2 = Read(".s2");
    const int banks = RAMBanksOf(c);
    ASSERT_EQ(s1.size(), gbstate::StateSize(banks, c.clock));
    ASSERT_EQ(s2.size(), s1.size());
    // The picture section's line counter is dropped by a load (it restarts at
    // 0); every other byte is the same.
    const size_t line = gbstate::VideoOffset(banks, c.clock) + 13;
    // Compared byte by byte so that a failure names the offset, which leads to the section and
    // field.
    for (size_t i = 0; i < s1.size(); ++i) {
        // The counter is the four-byte number right after the 13-byte tag of the picture section.
        if (i >= line && i < line + 4) continue;
        ASSERT_EQ(s1[i], s2[i]) << "byte " << i;
    }
    // 143 is the last visible line. Checking it shows that the skipped bytes really are the
    // counter and that the load did reset it.
    EXPECT_EQ(s1[line], 143);   // saved in the vertical blank
    EXPECT_EQ(s2[line], 0);

    // A fresh machine.
    ASSERT_EQ(gbtest::RunFile(game, base, [&](int) {
                  EXPECT_EQ(gbstate::LoadNow(".s2"), 0);
                  EXPECT_EQ(gbstate::SaveNow(".s3"), 0);
                  return false;
              }),
              0);
    // The comparison is with s2, not s1: s2 already holds the counter as 0, so no byte has to be
    // left out here.
    EXPECT_TRUE(Read(".s3") == s2) << "save, load into a fresh machine, save: different bytes";
}

TEST_P(StateRoundTrip, SectionsSitWhereTheLayoutSays) {
    const CartridgeCase& c = GetParam();
    gbtest::WriteFile(game, gbstate::BusyProgram(c));
    int mode = 0;
    uint16_t pc = 0;
    ASSERT_EQ(gbtest::RunFile(game, base, [&](int frame) {
                  if (frame < 4) return true;
                  // Mode and PC are read in the same callback as the save, because they would move
                  // on with the next emulated instructions.
                  mode = GAMEBOY_EmulationMode;
                  pc = PC;
                  EXPECT_EQ(gbstate::SaveNow(".sta"), 0);
                  return false;
              }),
              0);
    const auto s = Read(".sta");
    const int banks = RAMBanksOf(c);
    // Checked before any offset is used, so a file of the wrong size stops the test instead of
    // being read out of place.
    ASSERT_EQ(s.size(), gbstate::StateSize(banks, c.clock));
    auto text = [&](size_t at, size_t n) { return std::string(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + n)); };
    EXPECT_EQ(text(0, 36), "VESK GAMEBOY State File Version 0.27");
    // Numbers are stored low byte first, so the first byte is enough for small values such as the
    // mode and the speed.
    EXPECT_EQ(s[36], mode);
    EXPECT_EQ(s[40], (c.colour & 0x80) ? 2 : 1);
    EXPECT_EQ(text(gbstate::CPUOffset, 11), "GAMEBOY CPU");
    // PC directly follows the 11-byte tag, low byte first.
    EXPECT_EQ(s[gbstate::CPUOffset + 11] | (s[gbstate::CPUOffset + 12] << 8), pc);
    EXPECT_EQ(s[gbstate::CPUOffset + 26], 0);   // reserved
    EXPECT_EQ(text(gbstate::MemoryOffset, 14), "GAMEBOY Memory");
    EXPECT_EQ(text(gbstate::VideoOffset(banks, c.clock), 13), "GAMEBOY Video");
    EXPECT_EQ(text(gbstate::SoundOffset(banks, c.clock), 13), "GAMEBOY Sound");
    EXPECT_EQ(text(gbstate::PadOffset(banks, c.clock), 11), "GAMEBOY Pad");
    // Page numbers: ROM bank 3 at 4000 (index 12 + k), work RAM bank 5 at
    // D000 on the colour hardware, else bank 1.
    const size_t pages = gbstate::PageTableOffset(banks);
    // Reads the low 16 bits of a four-byte entry, which is enough for the page numbers expected
    // here, 1549 at most.
    auto page = [&](int p) { return s[pages + 4 * p] | (s[pages + 4 * p + 1] << 8); };
    for (int k = 0; k < 4; ++k) {
        // The fixed bank 0 fills pages 0 to 3; bank 3 starts at 3 * 4 = 12.
        EXPECT_EQ(page(k), k);
        EXPECT_EQ(page(4 + k), 12 + k);
    }
    const bool colour = (c.colour & 0x80) != 0;
    // Video RAM starts at page 1536 with two pages to a bank, so 1538 is bank 1, selected on the
    // colour hardware.
    EXPECT_EQ(page(8), colour ? 1538 : 1536);
    // RAM bank 2 (modulo the banks); MBC1 in mode 0 took the 4000 write as ROM bits.
    EXPECT_EQ(page(10), c.type == 0x03 ? 1024 : 1024 + 2 * (2 % banks));
    EXPECT_EQ(page(12), 1540);
    // Work RAM bank b is page 1540 + b: 1545 for bank 5, 1541 for bank 1.
    EXPECT_EQ(page(13), colour ? 1545 : 1541);
    EXPECT_EQ(page(14), 1548);
    EXPECT_EQ(page(15), 1549);
    // The I/O byte area holds high RAM: the VBlank counter.
    EXPECT_EQ(s[44 + 0x180], 3);
}

// Uses SaveState and LoadState, which hand the request to the core, where the other tests call the
// state code directly.
TEST_P(StateRoundTrip, RequestsThroughTheCore) {
    const CartridgeCase& c = GetParam();
    gbtest::WriteFile(game, gbstate::BusyProgram(c));
    ResetCoreForTest();
    uint8_t counter = 0;
    ASSERT_EQ(gbtest::RunFile(game, base, [&](int frame) {
                  switch (frame) {
                  case 3: SaveState(".st1"); break;
                  // Read one frame after the save request. The check at frame 9 is likewise one
                  // frame after the load request, so the two counters must agree; without the load
                  // the later one would have counted on.
                  case 4: counter = InternalRAM[IOAreaOffset + 0x180]; break;
                  case 8: LoadState(".st1"); break;
                  case 9:
                      EXPECT_EQ(CoreErrorMessage(), nullptr);
                      // Back to the frame after the save.
                      EXPECT_EQ(InternalRAM[IOAreaOffset + 0x180], counter);
                      return false;
                  default: break;
                  }
                  return true;
              }),
              0);
}

// The four cartridges cover each pairing of one or four RAM banks with and without a clock, which
// are the two things that move the section offsets.
INSTANTIATE_TEST_SUITE_P(Cartridges, StateRoundTrip,
                         ::testing::Values(CartridgeCase{"MBC1", 0x03, 0x03, 0x00, false},
                                           CartridgeCase{"MBC3clock", 0x10, 0x03, 0x00, true},
                                           CartridgeCase{"MBC5colour", 0x1B, 0x02, 0x80, false},
                                           CartridgeCase{"MBC3clockcolour", 0x0F, 0x00, 0xC0, true}),
                         [](const ::testing::TestParamInfo<CartridgeCase>& param) { return param.param.name; });

TEST(StateSpeed, DoubleSpeedStateRunsAtDoubleSpeedAfterAReset) {
    gbtest::TempFolder folder;
    const std::string game = (folder.path / "game.gbc").string();
    const std::string base = (folder.path / "game").string();
    gbtest::WriteFile(game, gbstate::BusyProgram({"colour", 0x1B, 0x02, 0x80, false}));
    ASSERT_EQ(gbtest::RunFile(game, base, [&](int frame) {
                  if (frame == 1) {
                      // The program has switched to double speed by frame 1, so the state saved
                      // next holds that speed.
                      EXPECT_EQ(gameboy::CyclesPerTimer, 72);
                      EXPECT_EQ(gbstate::SaveNow(".sta"), 0);
                      // Brings the machine back to single speed first. Otherwise the values
                      // checked after the load would be right even if the load restored nothing.
                      GAMEBOY_Reset();
                      EXPECT_EQ(gameboy::CyclesPerTimer, 36);
                      EXPECT_EQ(GAMEBOY_Cycles, 1);
                      EXPECT_EQ(gbstate::LoadNow(".sta"), 0);
                      EXPECT_EQ(gameboy::CyclesPerTimer, 72);
                      EXPECT_EQ(GAMEBOY_Cycles, 2);
                      // Bit 7 is the flag the game itself reads to learn the current speed, so it
                      // has to agree with the timing values.
                      EXPECT_EQ(CPUSpeedSwitching & 0x80, 0x80);
                      // Lets the machine run on from the loaded state for one more frame before
                      // the run ends at frame 2.
                      return true;
                  }
                  return frame < 2;
              }),
              0);
}

}  // namespace
