// Damaged state files: every truncation, every section tag, and values that
// would index, bank or select outside what the machine has. Each such load
// fails and leaves the running machine exactly as it was (its own state
// saved before and after the attempt is the same file); through the core it
// shows "Load Error".
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gameboy_internal.h"
#include "gameboy_test_support.h"
#include "state_support.h"
#include "vesk/core_internal.h"

using namespace gameboy;
using gbstate::CartridgeCase;

namespace {

// Fixture for loads of damaged files into a running machine. Attack runs the game and takes two
// saves a few frames apart: `old` is the material each test damages, `now` is the machine at the
// moment of the attempt. ExpectRefused loads a damaged copy, and ExpectUnchanged saves again and
// compares with `now`. This works only inside the frame callback, where no emulated time passes
// between the save of `now` and the check.
class StateCorruption : public ::testing::TestWithParam<CartridgeCase> {
protected:
    // Must stay the first member: `game` and `base` are initialised from its path, and members are
    // built in the order of declaration.
    gbtest::TempFolder folder;
    std::string game = (folder.path / "game.gb").string();
    // The path without an extension. State files are named by appending to it, so ".old" becomes
    // "game.old" beside the ROM.
    std::string base = (folder.path / "game").string();
    std::filesystem::path Path(const char* ext) { return base + ext; }
    // Size code 3 means four banks and other codes count as one, so 0x03 gives 4 and 0x02 gives 1.
    // The section offsets depend on this number.
    int Banks() const { return (GetParam().ramSize & 3) == 3 ? 4 : 1; }

    // Runs the machine; at frame 3 it saves ".old", at frame 6 ".now" and
    // then calls `attack` with both files' bytes.
    void Attack(const std::function<void(const std::vector<uint8_t>& old, const std::vector<uint8_t>& now)>& attack) {
        const CartridgeCase& c = GetParam();
        gbtest::WriteFile(game, gbstate::BusyProgram(c));
        // Keeps a further callback after the attack from saving or attacking a second time.
        bool attacked = false;
        ASSERT_EQ(gbtest::RunFile(game, base, [&](int frame) {
                      if (attacked) return false;
                      // Done before the save at frame 3, so that both files are taken after the
                      // mapping.
                      if (frame == 2) gbstate::MapClockRegister(c);
                      if (frame == 3) {
                          EXPECT_EQ(gbstate::SaveNow(".old"), 0);
                      }
                      // Frame 3 also falls through to here and goes on running. The frames between
                      // the two saves are what make them differ.
                      if (frame < 6) return true;
                      EXPECT_EQ(gbstate::SaveNow(".now"), 0);
                      const auto old = gbtest::ReadFile(Path(".old"));
                      const auto now = gbtest::ReadFile(Path(".now"));
                      // If the files were equal, a refused load that had still copied part of
                      // `old` into the machine would go unnoticed.
                      EXPECT_NE(old, now);
                      attacked = true;
                      attack(old, now);
                      return false;
                  }),
                  0);
    }

    void ExpectUnchanged(const std::vector<uint8_t>& now, const std::string& what) {
        // The machine can only be compared through its own state file, so the check is as good as
        // what a save writes.
        ASSERT_EQ(gbstate::SaveNow(".chk"), 0);
        // EXPECT_TRUE on the comparison keeps a failure from printing two whole state files.
        EXPECT_TRUE(gbtest::ReadFile(Path(".chk")) == now) << what << ": the failed load changed the machine";
    }

    // Loads `bad` and expects a failure that changed nothing.
    void ExpectRefused(const std::vector<uint8_t>& bad, const std::vector<uint8_t>& now, const std::string& what) {
        gbtest::WriteFile(Path(".bad"), bad);
        EXPECT_NE(gbstate::LoadNow(".bad"), 0) << what << ": loaded";
        ExpectUnchanged(now, what);
    }
};

TEST_P(StateCorruption, EveryTruncationFailsAndChangesNothing) {
    Attack([&](const std::vector<uint8_t>& old, const std::vector<uint8_t>& now) {
        const std::filesystem::path bad = Path(".bad");
        gbtest::WriteFile(bad, old);
        int checked = 0;
        // Counts from size - 1 down to 0. The test comes before the decrement, so the unsigned
        // length ends the loop at 0 instead of wrapping. Going downwards lets one file be cut
        // shorter each time; growing it again would fill it with zeros instead of the saved bytes.
        for (size_t length = old.size(); length-- > 0;) {
            std::filesystem::resize_file(bad, length);
            ASSERT_NE(gbstate::LoadNow(".bad"), 0) << "a state cut to " << length << " bytes loaded";
            // Comparing the whole machine costs a save: near the ends, at
            // the section starts and every 997 bytes.
            const size_t sections[] = {gbstate::CPUOffset, gbstate::MemoryOffset,
                                       gbstate::VideoOffset(Banks(), GetParam().clock),
                                       gbstate::SoundOffset(Banks(), GetParam().clock),
                                       gbstate::PadOffset(Banks(), GetParam().clock)};
            // Written as sums because a subtraction could wrap below zero in size_t. The first two
            // conditions pick the longest 63 lengths and the shortest 64.
            bool near = length + 64 > old.size() || length < 64 || length % 997 == 0;
            // Picks the lengths s - 7 to s + 7 around each section start, so cuts just before, at
            // and inside a tag are compared in full.
            for (size_t s : sections) near = near || (length + 8 > s && length < s + 8);
            if (near) {
                ExpectUnchanged(now, "cut to " + std::to_string(length));
                ++checked;
            }
        }
        // Guards the sampling itself: if the conditions above picked too few lengths, the test
        // would pass while comparing almost nothing.
        EXPECT_GT(checked, 150);
        // The whole file still loads.
        EXPECT_EQ(gbstate::LoadNow(".old"), 0);
    });
}

TEST_P(StateCorruption, EveryTagIsChecked) {
    Attack([&](const std::vector<uint8_t>& old, const std::vector<uint8_t>& now) {
        const bool clock = GetParam().clock;
        // Pairs of tag offset and tag length. The offsets after the memory section move with the
        // number of RAM banks and the clock.
        const size_t tags[][2] = {{0, 36},
                                  {gbstate::CPUOffset, 11},
                                  {gbstate::MemoryOffset, 14},
                                  {gbstate::VideoOffset(Banks(), clock), 13},
                                  {gbstate::SoundOffset(Banks(), clock), 13},
                                  {gbstate::PadOffset(Banks(), clock), 11}};
        for (const auto& tag : tags) {
            // First, middle and last byte of each tag, for example 0, 18 and 35 for the 36-byte
            // header. A comparison that stops early or starts late is caught.
            for (size_t i : {tag[0], tag[0] + tag[1] / 2, tag[0] + tag[1] - 1}) {
                std::vector<uint8_t> bad = old;
                // Flipping one bit always gives a different byte. On a letter it only changes the
                // case, 'V' to 'v', so a comparison that ignores case would fail here too.
                bad[i] ^= 0x20;
                ExpectRefused(bad, now, "tag byte " + std::to_string(i));
            }
        }
    });
}

// One way to damage a good file. The layout is passed in because the same case must find its field
// at a different offset on each cartridge.
struct ValueCase {
    const char* name;
    // Changes the file; gets the number of RAM banks and whether there is a clock.
    std::function<void(std::vector<uint8_t>&, int, bool)> damage;
};

TEST_P(StateCorruption, ValuesOutsideTheMachineAreRefused) {
    // Each page table entry is four bytes and stands for 4 KB of address space, so entry 4 is 4000
    // and entry 10 is A000. A ROM bank has four pages, so bank 200 starts at page 800; a cartridge
    // RAM bank has two, counted from 1024.
    const std::vector<ValueCase> cases = {
        {"mode 8", [](auto& f, int, bool) { gbstate::PutInt(f, 36, 8); }},
        {"mode -1", [](auto& f, int, bool) { gbstate::PutInt(f, 36, -1); }},
        {"speed 0", [](auto& f, int, bool) { gbstate::PutInt(f, 40, 0); }},
        {"speed 3", [](auto& f, int, bool) { gbstate::PutInt(f, 40, 3); }},
        {"page beyond the table", [](auto& f, int n, bool) { gbstate::PutInt(f, gbstate::PageTableOffset(n) + 4 * 4, 1550); }},
        {"negative page", [](auto& f, int n, bool) { gbstate::PutInt(f, gbstate::PageTableOffset(n) + 4 * 5, -1); }},
        {"page of an absent ROM bank", [](auto& f, int n, bool) { gbstate::PutInt(f, gbstate::PageTableOffset(n) + 4 * 6, 4 * 200); }},
        {"work RAM shown as ROM", [](auto& f, int n, bool) { gbstate::PutInt(f, gbstate::PageTableOffset(n) + 4 * 12, 3); }},
        {"ROM shown as work RAM", [](auto& f, int n, bool) { gbstate::PutInt(f, gbstate::PageTableOffset(n) + 4 * 4, 1541); }},
        {"video RAM shown as cartridge RAM", [](auto& f, int n, bool) { gbstate::PutInt(f, gbstate::PageTableOffset(n) + 4 * 8, 1024); }},
        {"absent RAM bank", [](auto& f, int n, bool clock) {
             // With four banks the next numbers are the clock pages.
             gbstate::PutInt(f, gbstate::PageTableOffset(n) + 4 * 10, n < 4 ? 1024 + 2 * n : clock ? 1037 : 1032);
         }},
        {"absent clock page", [](auto& f, int n, bool clock) {
             // Four RAM banks end at page 1024 + 2 * 4 - 1 = 1031. Without a clock 1032 is already
             // outside, while with one the value has to lie beyond the clock pages.
             gbstate::PutInt(f, gbstate::PageTableOffset(n) + 4 * 11, clock ? 1037 : 1032);
         }},
        {"high page elsewhere", [](auto& f, int n, bool) { gbstate::PutInt(f, gbstate::PageTableOffset(n) + 4 * 15, 1548); }},
        {"memory mode 2", [](auto& f, int n, bool) { gbstate::PutInt(f, gbstate::SelectorOffset(n), 2); }},
        {"negative high selector", [](auto& f, int n, bool) { gbstate::PutInt(f, gbstate::SelectorOffset(n) + 4, -32); }},
        {"low selector 256", [](auto& f, int n, bool) { gbstate::PutInt(f, gbstate::SelectorOffset(n) + 8, 256); }},
        {"work RAM selector 8", [](auto& f, int n, bool) { gbstate::PutInt(f, gbstate::SelectorOffset(n) + 12, 8); }},
        {"clock selector 13", [](auto& f, int n, bool) { gbstate::PutInt(f, gbstate::SelectorOffset(n) + 16, 13); }},
        {"clock selector 7", [](auto& f, int n, bool) { gbstate::PutInt(f, gbstate::SelectorOffset(n) + 16, 7); }},
        {"clock selector without a clock", [](auto& f, int n, bool clock) {
             // 9 is wrong only where there is no clock, so the cartridge with a clock gets a
             // negative number to keep the case a bad one there.
             gbstate::PutInt(f, gbstate::SelectorOffset(n) + 16, clock ? -9 : 9);
         }},
        {"wave table 7", [](auto& f, int n, bool clock) { gbstate::PutInt(f, gbstate::SoundOffset(n, clock) + 13 + 32, 7); }},
    };
    Attack([&](const std::vector<uint8_t>& old, const std::vector<uint8_t>& now) {
        for (const ValueCase& c : cases) {
            // Starts from a new copy each time, so a refusal can only come from this one value.
            std::vector<uint8_t> bad = old;
            c.damage(bad, Banks(), GetParam().clock);
            // A case that writes the value already in the file would test nothing, so that is
            // reported as an error of the case itself.
            ASSERT_NE(bad, old) << c.name;
            ExpectRefused(bad, now, c.name);
        }
        // The values a save can hold load: both speeds and every mode.
        for (int32_t speed : {1, 2}) {
            std::vector<uint8_t> good = old;
            gbstate::PutInt(good, 40, speed);
            gbtest::WriteFile(Path(".good"), good);
            EXPECT_EQ(gbstate::LoadNow(".good"), 0) << speed;
            // Shows that the load also brought the timing in line with the speed field: 36 for
            // speed 1, 72 for speed 2.
            EXPECT_EQ(gameboy::CyclesPerTimer, 36 * speed);
        }
    });
}

TEST_P(StateCorruption, TheCoreShowsLoadError) {
    // Attack serves here only to write the ROM and a real state to cut in half. The load itself
    // happens in the second run below, which uses the same folder.
    Attack([&](const std::vector<uint8_t>& old, const std::vector<uint8_t>&) {
        std::vector<uint8_t> bad(old.begin(), old.begin() + static_cast<long>(old.size() / 2));
        gbtest::WriteFile(Path(".st4"), bad);
    });
    ResetCoreForTest();
    testing::internal::CaptureStdout();
    ASSERT_EQ(gbtest::RunFile(game, base, [&](int frame) {
                  // The request is made at frame 2 and its result looked at one frame later, when
                  // the core has had its turn to act on it.
                  if (frame == 2) {
                      LoadState(".st4");
                  }
                  if (frame == 3) {
                      EXPECT_NE(CoreErrorMessage(), nullptr);
                      // EXPECT_NE does not leave the callback, so the text is compared only when
                      // there is one.
                      if (CoreErrorMessage() != nullptr) {
                          EXPECT_STREQ(CoreErrorMessage(), "Load Error");
                      }
                      return false;
                  }
                  return true;
              }),
              0);
    (void)testing::internal::GetCapturedStdout();
    ResetCoreForTest();
}

// The first two have four RAM banks and the third has one, and only the second has a clock, so
// both sides of the choices in the value cases are used. The names become part of the test names,
// where gtest wants letters and digits without spaces.
INSTANTIATE_TEST_SUITE_P(Cartridges, StateCorruption,
                         ::testing::Values(CartridgeCase{"MBC1", 0x03, 0x03, 0x00, false},
                                           CartridgeCase{"MBC3clock", 0x10, 0x03, 0x00, true},
                                           CartridgeCase{"MBC5colour", 0x1B, 0x02, 0x80, false}),
                         [](const ::testing::TestParamInfo<CartridgeCase>& param) { return param.param.name; });

}  // namespace
