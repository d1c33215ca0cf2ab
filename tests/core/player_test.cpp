// The sound-file player (machine 5) over a fake Famicom sound part, and
// sound files recorded from the fake Famicom. The PC Engine and the Game Boy
// are not built into this test build: their files are refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_machine.h"
#include "vesk/core_internal.h"
#include "vesk/machine.h"

using namespace testmachine;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// gtest builds a new fixture for each test, so `dir` is a fresh folder that goes away after
// TearDown. The core and the recorded calls are global and are therefore reset on both sides of a
// test.
class CorePlayer : public testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
    TempDir dir;
};

// In the file a record takes three bytes, address low, address high, value: {0x4015, 0x02} is
// stored as 15 40 02.
struct Record {
    uint16_t address;
    uint8_t value;
};

// Builds the file byte by byte: the 16-byte tag, the two-letter machine code, the section tag, a
// 4-byte value, then the records. For "FC" the records start at 16 + 2 + 13 + 4 = 35. `section`
// can be given a wrong tag, and a `trailing` of 1 or 2 leaves an incomplete record at the end.
std::vector<uint8_t> SoundFile(const std::string& code, const std::vector<Record>& records,
                               const std::string& section = "FAMICOM Sound", size_t trailing = 0) {
    std::string head = "VESK Sound File " + code + section;
    std::vector<uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), {0x2A, 0, 0, 0});  // the section's one value
    for (const Record& r : records) {
        bytes.push_back(static_cast<uint8_t>(r.address));
        bytes.push_back(static_cast<uint8_t>(r.address >> 8));
        bytes.push_back(r.value);
    }
    bytes.insert(bytes.end(), trailing, 0x40);
    return bytes;
}

// Ends a frame's writes. Address and value must both match: the first test shows that {0xFFFF,
// 0x00} is skipped and ends nothing.
constexpr Record Mark{0xFFFF, 0xFF};

// Plays the file for `frames` host frames; each host frame is logged.
int Play(const std::string& path, int frames, const std::function<void(int)>& also = nullptr) {
    // Returns Emulate's result. The frames are counted here because the number handed to the
    // call-back is `frame`, which the demo machine's loop advances.
    Cartridge cart = FileCart(path);
    int count = 0;
    return RunGame(cart, [&](int) {
        ++count;
        // Pushed directly, not through Log, so no probe of the sound lock is made; the false is
        // only a filler that CallNames leaves out.
        calls.push_back({"host.Frame", false});
        // Runs before the check for the last frame, so `also` sees frame number `frames` too.
        if (also) also(count);
        if (count == frames) Quit();
    });
}

// The full list of calls fixes the order within a frame: writes first, then the host's call-back,
// then the mixing. 4000 and 4015 are written while 3FFF and 4016 are not, which pins both ends of
// the range. Frame 4 finds only two bytes left, too few for a record, so the sound part is reset
// there and not again in frame 5.
TEST_F(CorePlayer, PlaysEachFrameUpToItsMarkThenIdles) {
    std::string path = dir / "tune.snd";
    WriteBytes(path, SoundFile("FC",
                               {{0x4000, 0x01}, {0x4015, 0x02}, Mark,
                                {0x3FFF, 0x09}, {0x4016, 0x09}, {0xFFFF, 0x00},  // skipped: outside the range
                                {0x4001, 0x03}, Mark, Mark},
                               "FAMICOM Sound", 2));  // two bytes of an incomplete record
    ASSERT_EQ(Play(path, 5), 0);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{
                               "fc.InitSound", "fc.LoadSound",
                               "fc.Write 4000=01", "fc.Write 4015=02", "host.Frame", "fc.Mixing",
                               "fc.Write 4001=03", "host.Frame", "fc.Mixing",
                               "host.Frame", "fc.Mixing",                   // two marks: a frame without writes
                               "fc.ResetSound", "host.Frame", "fc.Mixing",  // used up: reset once
                               "host.Frame", "fc.Mixing"}));
}

// The file stops right after its 35 bytes of header and section. The single ResetSound comes
// before the first host frame, and the frames after it only mix.
TEST_F(CorePlayer, FileWithoutRecordsPlaysIdleFrames) {
    std::string path = dir / "empty.snd";
    WriteBytes(path, SoundFile("FC", {}));
    ASSERT_EQ(Play(path, 3), 0);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"fc.InitSound", "fc.LoadSound", "fc.ResetSound", "host.Frame",
                                                     "fc.Mixing", "host.Frame", "fc.Mixing", "host.Frame",
                                                     "fc.Mixing"}));
}

// The end of the file closes a frame as a mark would, and the reset follows in that same frame,
// still ahead of the host's call-back.
TEST_F(CorePlayer, RecordsWithoutAMarkAllPlayBeforeTheFirstFrame) {
    std::string path = dir / "nomark.snd";
    WriteBytes(path, SoundFile("FC", {{0x4002, 1}, {0x4003, 2}}));
    ASSERT_EQ(Play(path, 1), 0);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"fc.InitSound", "fc.LoadSound", "fc.Write 4002=01",
                                                     "fc.Write 4003=02", "fc.ResetSound", "host.Frame",
                                                     "fc.Mixing"}));
}

// Reset is called inside frame 1. Starting the file again would log 4000=01 twice in the two
// frames, and building the machine again would log a second InitSound; counts of one rule out
// both.
TEST_F(CorePlayer, ResetChangesNothing) {
    std::string path = dir / "tune.snd";
    WriteBytes(path, SoundFile("FC", {{0x4000, 1}, Mark, {0x4000, 2}, Mark}));
    ASSERT_EQ(Play(path, 2, [](int f) { if (f == 1) Reset(); }), 0);
    EXPECT_EQ(CountCalls("fc.Write 4000=01"), 1);
    EXPECT_EQ(CountCalls("fc.Write 4000=02"), 1);
    EXPECT_EQ(CountCalls("fc.InitSound"), 1);
}

TEST_F(CorePlayer, HasNoPictureNoPadsAndNoState) {
    std::string path = dir / "tune.snd";
    WriteBytes(path, SoundFile("FC", {Mark, Mark, Mark}));
    // Gives LoadState(".st1") a file that exists, so that it can be opened.
    WriteBytes(dir / "tune.st1", {1, 2, 3});
    std::vector<uint8_t> pixels(64 * 64 * 4);
    EmuScreen screen{pixels.data(), 64, 64, 256, 32, 0, 0xFF0000, 0xFF00, 0xFF, 0};
    std::vector<int> images;
    std::vector<std::string> messages;
    // Turns a null message into "-", since a std::string must not be built from a null pointer,
    // and copies the text at the moment of asking.
    auto message = [] { return std::string(CoreErrorMessage() ? CoreErrorMessage() : "-"); };
    // Each request is made in one frame and its message read in the next: the save of frame 1 is
    // judged in frame 2, the load of frame 2 in frame 3, the load of frame 3 in frame 4.
    ASSERT_EQ(Play(path, 5,
                   [&](int f) {
                       images.push_back(MakeImage(&screen));
                       // Pad values other than zero are set in every frame, so a machine that took
                       // them would show up either as an "fc.Pads" call or in `padCalls`.
                       EmuPadState pads{{1, 2, 3, 4}};
                       SetPadState(&pads);
                       if (f == 1) SaveState(nullptr);  // counts as done: an empty file
                       if (f == 2) {
                           messages.push_back(message());
                           LoadState(".st1");  // counts as done, reads nothing
                       }
                       if (f == 3) {
                           messages.push_back(message());
                           LoadState(nullptr);  // the empty file does not open
                       }
                       if (f == 4) messages.push_back(message());
                   }),
              0);
    EXPECT_EQ(images, (std::vector<int>{-1, -1, -1, -1, -1}));
    EXPECT_EQ(CountCalls("fc.Pads"), 0);
    EXPECT_EQ(padCalls, 0);
    EXPECT_TRUE(Exists(dir / "tune.sta"));
    // The size alone would not do, because ReadBytes also gives an empty vector for a missing
    // file; hence the check with Exists before it.
    EXPECT_EQ(ReadBytes(dir / "tune.sta").size(), 0u);
    EXPECT_EQ(messages, (std::vector<std::string>{"-", "-", "Load Error"}));
}

// `name` becomes the end of the test's name, so it must be unique and made of letters, digits or
// underscores. `log` is a piece of the core's printed output, not the whole of it.
struct Refused {
    const char* name;
    std::vector<uint8_t> file;
    const char* log;
};

// CorePlayer already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PlayerRefuses : public CorePlayer, public testing::WithParamInterface<Refused> {};

TEST_P(PlayerRefuses, FilesItCannotPlay) {
    const Refused& c = GetParam();
    std::string path = dir / "bad.snd";
    WriteBytes(path, c.file);
    Cartridge cart = FileCart(path);
    CaptureStdout();
    // EXPECT and not ASSERT: leaving the test here would skip GetCapturedStdout and leave the
    // capture running.
    EXPECT_EQ(RunGame(cart, [](int) { Quit(); }), -1);  // at start-up: Emulate gives up
    std::string log = GetCapturedStdout();
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
}

// Works on its own copy. `size` should not exceed the length, as resize would then append zeros
// and make the file longer.
std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// The cases stop at different points of the load. "wrongSection" has a tag of the right length
// that differs in its last letter, "shortSection" ends at 33 bytes with two of the value's four,
// and "noCode" keeps the whole 16-byte tag but only the first letter of the code.
INSTANTIATE_TEST_SUITE_P(
    Table, PlayerRefuses,
    testing::Values(Refused{"superfamicom", SoundFile("SF", {}, "SUPER FAMICOM Sound"), "  File Type = SF(0)\n  ... Failed\n"},
                    Refused{"pcengine", SoundFile("PC", {}, "PC-Engine Sound"), "  File Type = PC(1)\n  ... Failed\n"},
                    Refused{"gameboy", SoundFile("GB", {}, "GAMEBOY Sound"), "  File Type = GB(3)\n  ... Failed\n"},
                    Refused{"wrongSection", SoundFile("FC", {}, "FAMICOM Sounx"), "  Tag Error FAMICOM Sound\n"},
                    Refused{"shortSection", Truncated(SoundFile("FC", {}), 16 + 2 + 13 + 2), "  Loading State\n  ... Failed\n"},
                    Refused{"noCode", Truncated(SoundFile("FC", {}), 17), "  Checking Tag\n"}),
    [](const testing::TestParamInfo<Refused>& p) { return p.param.name; });

// A refusal during a run differs from one at start-up: Emulate goes on and returns 0, the core
// reports an error message, and the demo game takes over.
TEST_F(CorePlayer, SuperFamicomFileFailsAfterAFamicomFilePlayed) {
    std::string good = dir / "good.snd";
    std::string bad = dir / "bad.snd";
    WriteBytes(good, SoundFile("FC", {Mark}));
    WriteBytes(bad, SoundFile("SF", {}, "SUPER FAMICOM Sound"));
    Cartridge cart = FileCart(good);
    std::string message;
    CaptureStdout();
    int hostFrames = 0;
    ASSERT_EQ(RunGame(cart,
                  [&](int) {
                      if (++hostFrames == 1) {
                          Cartridge other = FileCart(bad);
                          Reload(&other);
                      } else {
                          // The second call-back comes after the reload has been carried out, so
                          // the message is read here and not straight after the call to Reload.
                          message = CoreErrorMessage() ? CoreErrorMessage() : "";
                          Quit();
                      }
                  }),
              0);
    std::string log = GetCapturedStdout();
    EXPECT_NE(log.find("  File Type = SF(0)\n  ... Failed\n"), std::string::npos) << log;
    EXPECT_EQ(message, "Init Error");  // and the demo game runs instead
    EXPECT_EQ(CountCalls("demo.Init"), 1);
}

TEST_F(CorePlayer, EveryPrefixOfAFilePlaysOrFailsCleanly) {
    std::vector<uint8_t> whole = SoundFile("FC", {{0x4000, 1}, Mark, {0x4001, 2}, {0x4002, 3}, Mark});
    // Comes to 35, so prefixes of 17 to 34 bytes are expected to give -1, and those of 35 to 50
    // bytes to play.
    const size_t header = 16 + 2 + 13 + 4;  // tag, code, section tag and value
    std::string path = dir / "prefix.snd";
    for (size_t size = 0; size <= whole.size(); ++size) {
        WriteBytes(path, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
        calls.clear();
        CaptureStdout();
        // Two frames are enough for the whole file: its first mark ends frame 1, and the other two
        // writes belong to frame 2.
        int result = Play(path, 2);
        GetCapturedStdout();
        // Under 17 bytes the file is not recognised (the demo game runs); a
        // sound file without its whole header and section fails to build.
        EXPECT_EQ(result, size < 17 || size >= header ? 0 : -1) << size;
        EXPECT_EQ(CountCalls("demo.Init"), size < 17 ? 1 : 0) << size;
        // Only whole records play.
        int writes = CountCalls("fc.Write 4000=01") + CountCalls("fc.Write 4001=02") + CountCalls("fc.Write 4002=03");
        // The division drops an incomplete record: 43 bytes hold (43 - 35) / 3 = 2 records, a
        // write and a mark, so one write is expected. At 44 bytes the third record is whole and a
        // second write joins it. Record 5 is a mark and adds none.
        size_t records = size >= header ? (size - header) / 3 : 0;
        int expected = records >= 1 ? 1 : 0;
        if (records >= 3) expected += 1;
        if (records >= 4) expected += 1;
        EXPECT_EQ(writes, expected) << size;
    }
}

// ---- Recording a sound file from the (fake) Famicom and playing it back -------------------

TEST_F(CorePlayer, RecordedSoundFilePlaysBackTheSameWrites) {
    std::string game = dir / "game.nes";
    WriteBytes(game, {'N', 'E', 'S', 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Cartridge cart = FileCart(game);
    int frames = 0;
    ASSERT_EQ(RunGame(cart,
                  [&](int) {
                      ++frames;
                      // A request made in frame 2's call-back takes effect after that frame's
                      // write, so the recording begins with frame 3. The end requested in frame 6
                      // still keeps frame 6's write. The null name yields game.snd beside
                      // game.nes.
                      if (frames == 2) RecordSound(nullptr);
                      if (frames == 6) RecordEnd();
                      if (frames == 7) Quit();
                  }),
              0);
    std::vector<uint8_t> snd = ReadBytes(dir / "game.snd");
    // Tag, machine code, the sound section (tag and the channel 0 value
    // written at frame 2), then the writes of frames 3-6 with their marks.
    std::vector<uint8_t> expected = SoundFile("FC", {{0x4003, 3}, Mark, {0x4004, 4}, Mark, {0x4005, 5}, Mark,
                                                     {0x4006, 6}, Mark});
    // Index 31 is the low byte of the section's value, where SoundFile puts 0x2A; the other three
    // bytes are 0 already.
    expected[16 + 2 + 13] = 0;  // channel 0 was never written: the section holds 0
    EXPECT_EQ(snd, expected);

    // Drops the calls of the recording run, or they would stand at the head of the list compared
    // below.
    calls.clear();
    // Four frames use up exactly the four marks. A fifth would find the end of the file and add a
    // ResetSound to the list.
    ASSERT_EQ(Play(dir / "game.snd", 4), 0);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"fc.InitSound", "fc.LoadSound",
                                                     "fc.Write 4003=03", "host.Frame", "fc.Mixing",
                                                     "fc.Write 4004=04", "host.Frame", "fc.Mixing",
                                                     "fc.Write 4005=05", "host.Frame", "fc.Mixing",
                                                     "fc.Write 4006=06", "host.Frame", "fc.Mixing"}));
}

TEST_F(CorePlayer, ParametersReachTheFamicomWhicheverMachineRuns) {
    // No such file is written, and the fake Famicom is not the machine chosen here. The demo
    // machine would answer 4444 or -7, so the 1028 below can't have come from it.
    Cartridge cart = FileCart(dir / "none.bin");
    int value = 0;
    ASSERT_EQ(RunOnce(cart,
                      [&] {
                          SetParameter(21, 5);
                          value = GetParameter(28);
                      }),
              0);
    EXPECT_EQ(CountCalls("fc.SetParameter 21=5"), 1);
    EXPECT_EQ(value, 1028);
}

}  // namespace
