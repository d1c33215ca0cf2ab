// State files of the counter mappers: their values in the memory section and
// the trailing section of mappers 21, 22, 23 and 25 (command, program value,
// latch, character bank bytes; for 22 also enable and counter), which a new
// session needs and an older file may lack. Damaged files (every prefix near
// the end, random flips) load or fail with "Load Error" and leave the machine
// running.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "famicom_internal.h"
#include "famicom_test_support.h"
#include "vesk/core_internal.h"

namespace {

using namespace famicom;

// Builds the cartridge image for one mapper number, split over two header bytes: the low four bits
// go to the top of flags6, the high four stay in the top of flags7. Mapper 22 (0x16) gives flags6
// = 0x60 and flags7 = 0x10.
std::vector<uint8_t> BoardImage(int mapper) {
    fctest::ImageSpec spec;
    spec.programBanks = 8;
    spec.characterBanks = 4;
    spec.flags6 = static_cast<uint8_t>((mapper & 0x0F) << 4);
    spec.flags7 = static_cast<uint8_t>(mapper & 0xF0);
    spec.fill = 0x00;
    std::vector<uint8_t> image = fctest::BuildImage(spec);
    // 4C 00 80 is a jump to 0x8000, put at the start of each of the sixteen 8 KB halves after the
    // 16-byte header. Whichever half a test switches in at 0x8000, the processor finds the same
    // endless loop there, so SetRegisters can change program banks while the game runs.
    for (int half = 0; half < 16; half++) fctest::Put(image, 16 + static_cast<size_t>(half) * 8192, {0x4C, 0x00, 0x80});
    return image;
}

// Size of the trailing section: tag, three values, eight bank bytes (and
// enable and counter for mapper 22).
uint32_t TrailingSize(int mapper) { return 20 + 3 * 4 + (mapper == 22 ? 8 : 0) + 8; }

// Snapshot of one board's registers. The defaulted comparison covers the bank bytes too, so one
// EXPECT_EQ checks the whole set; tests that let frames run first even out the counter, which
// moves by itself.
struct Registers {
    int enable, counter, latch, command, value;
    std::vector<uint8_t> banks;
    bool operator==(const Registers&) const = default;
};

Registers ReadRegisters(int mapper) {
    switch (mapper) {
        case 22:
            return {Mapper22IRQEnable, Mapper22IRQCounter, Mapper22IRQLatch, Mapper22Command, Mapper22Value,
                    {Mapper22VROMBank, Mapper22VROMBank + 8}};
        case 23:
            return {Mapper23IRQEnable, Mapper23IRQCounter, Mapper23IRQLatch, Mapper23Command, Mapper23Value,
                    {Mapper23VROMBank, Mapper23VROMBank + 8}};
        // Mappers 21 and 25 both land here, because they share the Mapper21 variables.
        default:
            return {Mapper21IRQEnable, Mapper21IRQCounter, Mapper21IRQLatch, Mapper21Command, Mapper21Value,
                    {Mapper21VROMBank, Mapper21VROMBank + 8}};
    }
}

// Sets every register through the board's writes; the offsets pick the
// sub-registers (r = 0-3) of each board.
void SetRegisters(int mapper, int seed) {
    // Each table is indexed by sub-register number and gives the address offset of that board's
    // wiring. Mapper 22 has offsets 2 and 1 swapped against plain counting; mapper 25 uses the
    // table of 21.
    const uint32_t r21[4] = {0x000, 0x002, 0x004, 0x006};
    const uint32_t r22[4] = {0x000, 0x002, 0x001, 0x003};
    const uint32_t r23[4] = {0x000, 0x004, 0x008, 0x00C};
    const uint32_t* r = mapper == 22 ? r22 : mapper == 23 ? r23 : r21;
    FAMICOM_WriteROM(0x8000, static_cast<uint32_t>(3 + seed));
    FAMICOM_WriteROM(0x9000 + r[2], 2);
    for (int slot = 0; slot < 8; slot++) {
        // Two slots share one 0x1000 block, and each slot takes two writes, low four bits first.
        // Slot 5 goes to block 0xD000, through sub-registers 2 and 3. With the seeds used here
        // slot + seed is at most 11, so it fits in four bits.
        const uint32_t block = 0xB000 + static_cast<uint32_t>(slot / 2) * 0x1000;
        FAMICOM_WriteROM(block + r[(slot & 1) * 2], static_cast<uint32_t>(slot + seed));
        FAMICOM_WriteROM(block + r[(slot & 1) * 2 + 1], 1);
    }
    // The latch is written in two halves: 5 + seed as the low four bits, then 0xC as the high
    // four. Seed 1 gives 0xC6, seed 4 gives 0xC9. A seed above 10 would no longer fit the low
    // half.
    FAMICOM_WriteROM(0xF000 + r[0], static_cast<uint32_t>(0x5 + seed));
    FAMICOM_WriteROM(0xF000 + r[1], 0xC);
    // Sub-register 2 controls the line counter; it comes last so that the latch is already
    // complete when counting is switched on.
    FAMICOM_WriteROM(0xF000 + r[2], 2);
}

// Runs the game file in `folder` (side files allowed) and gives `step` the
// frame number until it returns false.
int RunGame(const fctest::TempFolder& folder, const std::function<bool(int)>& step) {
    const std::string game = (folder.path / "game.nes").string();
    // State files take this base name plus the extension given to SaveState or LoadState, which is
    // why StatePath looks for "game.sta" and the like in the same folder.
    const std::string base = (folder.path / "game").string();
    return fctest::RunFile(game, base, step);
}

// Loading through the core marks the outcome: the marker text stays when the
// load worked, "Load Error" replaces it when it failed.
void RequestLoad(const char* extension) {
    ShowError("marker");
    // The load is carried out only after the frame call-back returns. A test must therefore return
    // true and ask LastLoadFailed in the next call, not directly after this one.
    LoadState(extension);
}
// The message pointer is tested before a string is built from it, since a null pointer must not
// reach std::string. The answer belongs to the latest RequestLoad, so it has to be read before the
// next one sets the marker again.
bool LastLoadFailed() { return CoreErrorMessage() && std::string(CoreErrorMessage()) == "Load Error"; }

// Fixture that takes the mapper number as its parameter. Each test gets its own temporary folder
// with a fresh game file, so the state files of one board or test can't be picked up by another.
class TrailingSection : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { fctest::WriteFile(folder.path / "game.nes", BoardImage(GetParam())); }
    std::filesystem::path StatePath(const char* extension) const { return folder.path / (std::string("game") + extension); }

    // One session: set the registers, save the state; returns what was set.
    // Without `counting` the line counter is stopped before the save.
    Registers SaveSession(bool counting = true) {
        // Filled inside the call-back, before the save is carried out. Frame 1 has to return true
        // for the save to happen at all; frame 2 then ends the session.
        Registers saved{};
        EXPECT_EQ(RunGame(folder, [&](int frame) {
                      if (frame == 1) {
                          SetRegisters(GetParam(), 1);
                          // The answers are dropped: the calls are made only for their effect, and
                          // they must come before the snapshot below so that it includes what they
                          // changed.
                          for (int i = 0; i < 3; i++) (void)FAMICOM_InterruptRequest();
                          // These addresses are 0xF000 plus sub-register 2 of each board, the same
                          // ones SetRegisters uses to start the counter; they must be kept in step
                          // with its tables.
                          if (!counting) FAMICOM_WriteROM(GetParam() == 22 ? 0xF001 : GetParam() == 23 ? 0xF008 : 0xF004, 0);
                          saved = ReadRegisters(GetParam());
                          SaveState(".sta");
                          return true;
                      }
                      return false;
                  }),
                  0);
        return saved;
    }

    fctest::TempFolder folder;
};

TEST_P(TrailingSection, RegistersSurviveANewSession) {
    const int mapper = GetParam();
    const Registers saved = SaveSession();
    EXPECT_EQ(saved.command, 2);
    EXPECT_EQ(saved.latch, 0xC6);
    const std::vector<uint8_t> file = fctest::ReadFile(StatePath(".sta"));
    // Has to be an ASSERT: with a shorter file the unsigned subtraction below would wrap round and
    // the iterators would point outside the buffer.
    ASSERT_GT(file.size(), TrailingSize(mapper));
    const size_t tagAt = file.size() - TrailingSize(mapper);
    EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(tagAt), file.begin() + static_cast<std::ptrdiff_t>(tagAt) + 20),
              "FAMICOM Mapper Extra");
    const std::string pad = "FAMICOM Pad";
    const auto padAt = std::search(file.begin(), file.end(), pad.begin(), pad.end());
    // A missing pad tag fails here as well, because the search then returns the end of the file,
    // which lies behind tagAt.
    EXPECT_LT(padAt - file.begin(), static_cast<std::ptrdiff_t>(tagAt)) << "the trailing section follows the pad section";

    Registers loaded{};
    // Starts as the bad outcome, so a run that ends before the second call can't pass. The tests
    // that expect a failed load start with false for the same reason.
    bool failed = true;
    EXPECT_EQ(RunGame(folder, [&](int frame) {
                  if (frame == 1) {
                      // Without this check the test could pass on values that were there before
                      // the load.
                      EXPECT_NE(ReadRegisters(mapper), saved) << "a new session starts cleared";
                      RequestLoad(".sta");
                      return true;
                  }
                  failed = LastLoadFailed();
                  loaded = ReadRegisters(mapper);
                  return false;
              }),
              0);
    EXPECT_FALSE(failed);
    // Two frames ran between the save and this look at the counter (none
    // before the load); the rest comes back exactly.
    Registers expected = saved;
    // Only the counter is evened out; enable, latch, command, program value and all eight bank
    // bytes must match exactly.
    loaded.counter = expected.counter = 0;
    EXPECT_EQ(loaded, expected);
}

TEST_P(TrailingSection, SavedLoadedAndSavedAgainIsTheSameFile) {
    (void)SaveSession(false);
    EXPECT_EQ(RunGame(folder, [&](int frame) {
                  if (frame == 1) {
                      LoadState(".sta");
                      return true;
                  }
                  if (frame == 2) {
                      SaveState(".st2");
                      return true;
                  }
                  return false;
              }),
              0);
    // The second save is one frame later: the raster line and the processor
    // are where the first save left them, so compare only the sections of
    // this file's owners: sound, pad and the trailing section.
    const std::vector<uint8_t> first = fctest::ReadFile(StatePath(".sta"));
    const std::vector<uint8_t> second = fctest::ReadFile(StatePath(".st2"));
    // Equal sizes are needed before the tails are compared: they also show that the second save
    // wrote no section more or less than the first.
    ASSERT_EQ(first.size(), second.size());
    const size_t tail = TrailingSize(GetParam());
    EXPECT_TRUE(std::equal(first.end() - static_cast<std::ptrdiff_t>(tail), first.end(), second.end() - static_cast<std::ptrdiff_t>(tail)));
}

TEST_P(TrailingSection, OlderFileWithoutItStillLoads) {
    const int mapper = GetParam();
    (void)SaveSession();
    std::vector<uint8_t> file = fctest::ReadFile(StatePath(".sta"));
    // Cuts exactly the trailing section, 40 bytes or 48 for mapper 22. A cut a few bytes shorter
    // would leave part of the tag behind, which is a damaged file and must fail instead.
    file.resize(file.size() - TrailingSize(mapper));
    fctest::WriteFile(StatePath(".st3"), file);
    bool failed = true;
    Registers after{};
    EXPECT_EQ(RunGame(folder, [&](int frame) {
                  if (frame == 1) {
                      RequestLoad(".st3");
                      return true;
                  }
                  failed = LastLoadFailed();
                  after = ReadRegisters(mapper);
                  return false;
              }),
              0);
    EXPECT_FALSE(failed);
    // The file came from a session with command 2 and latch 0xC6, while this session never set
    // them, so zeros show that nothing was filled in from elsewhere.
    EXPECT_EQ(after.command, 0) << "without the section the registers keep what they had";
    EXPECT_EQ(after.latch, 0);
}

struct Damage {
    const char* what;
    uint32_t fromEnd;   // offset counted back from the end of the file
    int32_t value;      // written as 32 bits at that offset
    bool cut;           // instead: the file ends there
};

TEST_P(TrailingSection, DamagedSectionFailsAndChangesNothing) {
    const int mapper = GetParam();
    (void)SaveSession();
    const std::vector<uint8_t> original = fctest::ReadFile(StatePath(".sta"));
    const uint32_t size = TrailingSize(mapper);
    // The offsets are written as section size minus position in the section: the tag at 0, command
    // at 20, program value at 24, latch at 28. That way the same rows fit the longer section of
    // mapper 22. Each row damages one thing only.
    const Damage cases[] = {
        {"wrong tag", size, 0x6D41462E, false},
        {"command 256", size - 20, 256, false},
        {"program value -1", size - 24, -1, false},
        {"latch 300", size - 28, 300, false},
        {"cut inside the bank bytes", 4, 0, true},
        {"cut inside the tag", size - 3, 0, true},
    };
    for (const Damage& d : cases) {
        std::vector<uint8_t> file = original;
        if (d.cut) {
            file.resize(file.size() - d.fromEnd);
        } else {
            // Writes the value low byte first: 300 (0x12C) becomes 2C 01 00 00, and -1 becomes
            // four FF bytes. fromEnd must be at least 4 here, or the write would run past the end.
            for (int i = 0; i < 4; i++) file[file.size() - d.fromEnd + i] = static_cast<uint8_t>(static_cast<uint32_t>(d.value) >> (8 * i));
        }
        fctest::WriteFile(StatePath(".st4"), file);
        bool failed = false;
        Registers before{}, after{};
        EXPECT_EQ(RunGame(folder, [&](int frame) {
                      if (frame == 1) {
                          // Seed 4 differs from the seed 1 stored in the file, so a load that
                          // copied some values before noticing the damage would show, for example
                          // as latch 0xC6 in place of 0xC9.
                          SetRegisters(mapper, 4);
                          before = ReadRegisters(mapper);
                          RequestLoad(".st4");
                          return true;
                      }
                      failed = LastLoadFailed();
                      after = ReadRegisters(mapper);
                      return false;
                  }),
                  0);
        EXPECT_TRUE(failed) << d.what;
        after.counter = before.counter;  // one frame ran
        EXPECT_EQ(after, before) << d.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, TrailingSection, ::testing::Values(21, 22, 23, 25),
                         [](const ::testing::TestParamInfo<int>& param) { return "Mapper" + std::to_string(param.param); });

// ---- Counters of 6, 16 and 19 in the memory section -----------------------------------

struct CounterState {
    int mapper;
    std::function<void()> set;
    // Reads the pair from the variables of this mapper; enable comes first, which the final check
    // on saved.first relies on.
    std::function<std::pair<int, int>()> get;  // enable, counter
};

TEST(CounterMapperState, EnableAndCounterComeBack) {
    // Each row sets the registers through the board's own addresses and has to leave enable
    // nonzero, which is checked at the end.
    const CounterState cases[] = {
        {6, [] { FAMICOM_WriteIO(0x4502, 0x34); FAMICOM_WriteIO(0x4503, 0x12); },
         [] { return std::pair{Mapper6IRQEnable, Mapper6IRQCounter}; }},
        {16, [] { FAMICOM_WriteROM(0x800B, 0x20); FAMICOM_WriteROM(0x800C, 0x81); FAMICOM_WriteROM(0x800A, 1); },
         [] { return std::pair{Mapper16IRQEnable, Mapper16IRQCounter}; }},
        {19, [] { FAMICOM_WriteIO(0x5000, 0x21); FAMICOM_WriteIO(0x5800, 0x83); },
         [] { return std::pair{Mapper19IRQEnable, Mapper19IRQCounter}; }},
    };
    for (const CounterState& c : cases) {
        fctest::TempFolder folder;
        fctest::WriteFile(folder.path / "game.nes", BoardImage(c.mapper));
        // The save and the load are both carried out right after a frame
        // call-back, so one frame after each the counters must agree.
        std::pair<int, int> saved{}, loaded{};
        bool failed = true;
        EXPECT_EQ(RunGame(folder, [&](int frame) {
                      if (frame == 1) {
                          c.set();
                          SaveState(".sta");
                          return true;
                      }
                      if (frame == 2) {
                          // Must be read before the load is requested. If the counter stood at X
                          // when saved and moves by d in a frame, this reads X + d; the load puts
                          // X back, and the next call should again see X + d.
                          saved = c.get();
                          (void)FAMICOM_ResetMemory();
                          RequestLoad(".sta");
                          return true;
                      }
                      failed = LastLoadFailed();
                      loaded = c.get();
                      return false;
                  }),
                  0);
        EXPECT_FALSE(failed) << c.mapper;
        EXPECT_EQ(loaded, saved) << c.mapper;
        // Rules out an empty success, where both sides are equal only because nothing was ever
        // switched on.
        EXPECT_NE(saved.first, 0) << c.mapper;
    }
}

struct BadCounter {
    int mapper;
    int32_t enable;
    int32_t counter;
};

TEST(CounterMapperState, OutOfRangeValuesFailTheLoad) {
    // Mapper values sit just before the "FAMICOM Video" tag.
    const BadCounter cases[] = {
        {6, 2, 0}, {6, 1, 0x10000}, {6, 0, -1},
        {16, 2, 0},
        {19, 0x40, 0}, {19, 0x80, 0x8000}, {19, 0, -5},
        {21, 8, 0}, {21, 2, 0x100}, {23, 0, -1}, {25, -1, 0},
    };
    for (const BadCounter& c : cases) {
        fctest::TempFolder folder;
        fctest::WriteFile(folder.path / "game.nes", BoardImage(c.mapper));
        bool failed = false;
        EXPECT_EQ(RunGame(folder, [&](int frame) {
                      if (frame == 1) {
                          SaveState(".sta");
                          return true;
                      }
                      if (frame == 2) {
                          // The file exists by now, since the save requested in frame 1 was
                          // carried out after that call returned.
                          std::vector<uint8_t> file = fctest::ReadFile(folder.path / "game.sta");
                          const std::string tag = "FAMICOM Video";
                          const auto at = std::search(file.begin(), file.end(), tag.begin(), tag.end());
                          EXPECT_NE(at, file.end());
                          // Enable and counter are two 32-bit values, so the pair starts 8 bytes
                          // before the tag, with the counter 4 bytes after enable.
                          const size_t offset = static_cast<size_t>(at - file.begin()) - 8;
                          for (int i = 0; i < 4; i++) {
                              // The cast to unsigned makes the shifts well defined for negative
                              // values; a counter of -5 is stored as FB FF FF FF.
                              file[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(c.enable) >> (8 * i));
                              file[offset + 4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(c.counter) >> (8 * i));
                          }
                          fctest::WriteFile(folder.path / "game.st5", file);
                          RequestLoad(".st5");
                          return true;
                      }
                      failed = LastLoadFailed();
                      return false;
                  }),
                  0);
        EXPECT_TRUE(failed) << "mapper " << c.mapper << " enable " << c.enable << " counter " << c.counter;
    }
}

// ---- Damaged state files -----------------------------------------------------------------

TEST(CounterMapperState, EveryPrefixOfTheTailAndRandomFlipsLoadOrFailCleanly) {
    fctest::TempFolder folder;
    fctest::WriteFile(folder.path / "game.nes", BoardImage(21));
    // One file to try. `prefix` marks a shortened file, whose failure must leave the registers
    // alone; `mayLoad` says whether loading it is acceptable. A file that may load is not required
    // to.
    struct Case {
        std::vector<uint8_t> bytes;
        bool prefix;
        bool mayLoad;
    };
    std::vector<Case> cases;
    std::vector<uint8_t> original;
    Registers reference{};
    // Index of the next case to request. The case whose outcome is being judged is therefore
    // cases[next - 1].
    size_t next = 0;
    bool restoring = false;
    int failures = 0;
    int loads = 0;
    // A fixed seed gives the same flips in every run, so a failure can be repeated.
    std::mt19937 random(2024);
    // All cases run in one session, driven by the frame call-back. Frame 1 sets up and saves,
    // frame 2 builds the cases and requests the first. After that each call judges the load
    // requested by the call before, then requests either the next case or, when the state may have
    // changed, the original file.
    EXPECT_EQ(RunGame(folder, [&](int frame) {
                  if (frame == 1) {
                      SetRegisters(21, 2);
                      // Gives the sound section something to hold. On the console the channel has
                      // to be enabled through 0x4015 first, because the write to 0x4003 loads the
                      // length counter only for an enabled channel.
                      FAMICOM_WriteSound(0x4015, 0x0F);
                      FAMICOM_WriteSound(0x4000, 0x3F);
                      FAMICOM_WriteSound(0x4003, 0x08);
                      SaveState(".sta");
                      return true;
                  }
                  if (frame == 2) {
                      original = fctest::ReadFile(folder.path / "game.sta");
                      const size_t size = original.size();
                      // Every prefix over the sound, pad and trailing sections
                      // (and a little before), every 509th before them.
                      const size_t tail = SoundSectionSize + 64 + TrailingSize(21) + 64;
                      // Starts with the empty file and stays below the full size, so the undamaged
                      // file is never among the prefixes.
                      for (size_t n = 0; n < size; n += (n + tail < size ? 509 : 1)) {
                          // Only the prefix that ends exactly where the trailing section begins
                          // may load, as it looks like an older file; any other cut has to fail.
                          cases.push_back({{original.begin(), original.begin() + static_cast<std::ptrdiff_t>(n)}, true,
                                           n == size - TrailingSize(21)});
                      }
                      for (int round = 0; round < 200; round++) {
                          std::vector<uint8_t> file = original;
                          const int flips = 1 + static_cast<int>(random() % 3);
                          for (int f = 0; f < flips; f++) {
                              // Odd rounds hit the last `tail` bytes, even rounds any place from
                              // offset 36 on; the first 36 bytes are left unflipped.
                              const size_t at = round % 2 ? size - 1 - random() % tail : 36 + random() % (size - 36);
                              // Flips a single bit. Two flips may hit the same bit and cancel out,
                              // which does no harm because flipped files may load.
                              file[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                          }
                          cases.push_back({file, false, true});
                      }
                      reference = ReadRegisters(21);
                      // An untouched copy under its own extension, used to restore the machine;
                      // the .st1 file is overwritten for every case.
                      fctest::WriteFile(folder.path / "game.st2", original);
                  } else if (restoring) {
                      // Shows that the previous case left the machine able to load a good file.
                      // The call then goes on to request the next case without losing a frame.
                      EXPECT_FALSE(LastLoadFailed()) << "the original loads back";
                      restoring = false;
                  } else {
                      const Case& last = cases[next - 1];
                      if (LastLoadFailed()) {
                          failures++;
                          if (last.prefix) {
                              Registers now = ReadRegisters(21);
                              // The counter kept running between the calls, so it is taken out of
                              // the comparison.
                              now.counter = reference.counter;
                              EXPECT_EQ(now, reference) << "prefix of " << last.bytes.size() << " bytes: a failed load changes nothing";
                          }
                      } else {
                          loads++;
                          EXPECT_TRUE(last.mayLoad) << "prefix of " << last.bytes.size() << " bytes loaded";
                      }
                      // A prefix that failed was just checked to have changed nothing, so the next
                      // case can follow at once. A file that loaded, or any flipped file, may have
                      // left other values behind and needs the original first.
                      if (!last.prefix || !LastLoadFailed()) {
                          // Back to the reference state before the next case.
                          restoring = true;
                          RequestLoad(".st2");
                          return true;
                      }
                  }
                  // Reached only after the last case was judged and, where needed, the restore
                  // after it was checked too.
                  if (next == cases.size()) return false;
                  fctest::WriteFile(folder.path / "game.st1", cases[next++].bytes);
                  RequestLoad(".st1");
                  return true;
              }),
              0);
    EXPECT_EQ(next, cases.size());
    // Lower bounds that show both outcomes really occurred; a loader that accepted or refused
    // everything would not get past them.
    EXPECT_GT(failures, 100);
    EXPECT_GT(loads, 0);
}

}  // namespace
