// The dispatch loop, recognition and every request, watched through the
// recording test machine in the demo game's place. No other machine is built
// into this test build, so a game for one falls back like a failed build.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "test_machine.h"
#include "vesk/core_internal.h"
#include "vesk/machine.h"

using namespace testmachine;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Resets the shared test state before and after a test. The recording machine is reached through
// plain globals such as calls, script and frame, and tests compare whole call lists, so anything
// left from an earlier run would show up as a wrong list here.
class CoreDispatch : public testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
    TempDir dir;
};

// Gives a file of exactly the asked size: the text first, then 0x55 up to the end. Bytes("junk",
// 64) is 4 letters and 60 filler bytes. A text longer than size would be cut by resize, so keep
// size at least as long as the head.
std::vector<uint8_t> Bytes(const std::string& text, size_t size) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.resize(size, 0x55);
    return bytes;
}

// The length 4 takes the three letters and the byte 0x1A without the closing null. Don't add a
// letter from A to F or a digit straight after \x1A, as it would be read as part of the escape.
const std::string InesHeader = std::string("NES\x1A", 4);
// Sixteen characters, counting the trailing space.
const std::string SoundTag = "VESK Sound File ";

// ---- Recognition -------------------------------------------------------------------

struct RecognitionCase {
    const char* name;   // file name in the temporary folder
    std::string head;   // first bytes of the file
    size_t size;        // file size
    // Bit 0x10 allows side files, and the low digit can force a machine. With 0x10 the type is
    // found from the file, 0x13 forces type 3, and 0x17 falls back to recognition.
    int flags;
    const char* log;    // a line the recognition must log
};

// Adds one table row to the common fixture, so each row gets its own temporary folder and a fresh
// test machine.
class CoreRecognition : public CoreDispatch, public testing::WithParamInterface<RecognitionCase> {};

TEST_P(CoreRecognition, LogsTheTypeItFinds) {
    const RecognitionCase& c = GetParam();
    std::string path = dir / c.name;
    WriteBytes(path, Bytes(c.head, c.size));
    Cartridge cart = FileCart(path, nullptr, c.flags);
    CaptureStdout();
    // The quitting callback matters only where the demo game starts. For a type that is not built,
    // start-up fails before any frame.
    int result = RunGame(cart, [](int) { Quit(); });
    std::string log = GetCapturedStdout();
    // The expected lines carry their line break, so "  Type = 1\n" can not match the start of a
    // longer number.
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    // Only the demo game (type 0) is built here: any other type fails at start-up.
    bool demo = std::string(c.log) == "  Type = 0\n" || std::string(c.log) == "  ... Failed\n";
    // A failed header read counts as demo too: the unreadable game is replaced by the demo game,
    // which quits in its first frame with 0. For game.GBC the line is type 3, so the result must
    // be -1.
    EXPECT_EQ(result, demo ? 0 : -1);
}

// The rows pair an ending with a head that disagrees, to pin which one wins. The two size rows
// mark the limit of the header read: 17 bytes are enough to find type 2, while 16 bytes fail
// although both the .nes ending and the header would match.
INSTANTIATE_TEST_SUITE_P(
    Table, CoreRecognition,
    testing::Values(
        RecognitionCase{"game.GBC", InesHeader, 64, 0x10, "  Type = 3\n"},      // ending beats header
        RecognitionCase{"any.nes", "junk", 64, 0x10, "  Type = 2\n"},           // ending alone
        RecognitionCase{"any.bin", InesHeader, 64, 0x10, "  Type = 2\n"},       // header alone
        RecognitionCase{"tune.rom", SoundTag, 64, 0x10, "  Type = 1\n"},        // ending beats the sound tag
        RecognitionCase{"tune.snd", SoundTag, 64, 0x10, "  Type = 5\n"},        // sound tag
        RecognitionCase{"game.pce", "junk", 64, 0x10, "  Type = 1\n"},
        RecognitionCase{"xgb", "junk", 64, 0x10, "  Type = 3\n"},               // no dot needed
        RecognitionCase{"game.smc", "junk", 64, 0x10, "  Type = 4\n"},
        RecognitionCase{"game.SMD", "junk", 64, 0x10, "  Type = 4\n"},
        RecognitionCase{"game.sme", "junk", 64, 0x10, "  Type = 0\n"},
        RecognitionCase{"plain.bin", "junk", 64, 0x10, "  Type = 0\n"},
        RecognitionCase{"exact17.bin", InesHeader, 17, 0x10, "  Type = 2\n"},
        RecognitionCase{"short.nes", InesHeader, 16, 0x10, "  ... Failed\n"},   // header read fails first
        RecognitionCase{"forced.bin", "junk", 64, 0x13, "  Machine 3 is not built in\n"},
        RecognitionCase{"seven.bin", InesHeader, 64, 0x17, "  Type = 2\n"}));   // 7 is no type

// Both the ending and the header say type 2, so only the forced type can keep recognition out. The
// run ends with -1 because machine 3 is not in this build, and the absent "Check ROM" line shows
// that the file was not examined.
TEST_F(CoreDispatch, ForcedTypeOpensNothing) {
    std::string path = dir / "forced.nes";
    WriteBytes(path, Bytes(InesHeader, 64));
    Cartridge cart = FileCart(path, nullptr, 0x13);
    CaptureStdout();
    EXPECT_EQ(RunGame(cart, [](int) { Quit(); }), -1);
    std::string log = GetCapturedStdout();
    EXPECT_EQ(log.find("Check ROM"), std::string::npos) << log;
}

TEST_F(CoreDispatch, OneCharacterPathMatchesNoEnding) {
    std::string here = std::filesystem::current_path().string();
    // The path itself has to be one character long, which a path inside the temporary folder can't
    // be. So the test steps into the folder and uses relative names.
    std::filesystem::current_path(dir.path);
    WriteBytes("g", Bytes("junk", 64));
    WriteBytes("gb", Bytes("junk", 64));
    Cartridge one = FileCart("g");
    Cartridge two = FileCart("gb");
    CaptureStdout();
    // "g" is shorter than any two-letter ending and must come out as type 0, which runs. "gb" is
    // the ending and nothing else, so it is type 3 and fails at start-up.
    EXPECT_EQ(RunGame(one, [](int) { Quit(); }), 0);
    EXPECT_EQ(RunGame(two, [](int) { Quit(); }), -1);
    std::string log = GetCapturedStdout();
    // The working directory belongs to the whole process, so it is put back before the checks and
    // before the temporary folder goes away with the fixture.
    std::filesystem::current_path(here);
    EXPECT_NE(log.find("  Type = 0\n"), std::string::npos);
    EXPECT_NE(log.find("  Type = 3\n"), std::string::npos);
}

// The cartridge is made from bytes alone, with no file name whose ending could decide, so type 2
// must come from the header. The result is -1 as that machine is not built here.
TEST_F(CoreDispatch, MemoryImageIsRecognisedByItsHeaderOnly) {
    std::vector<uint8_t> ines = Bytes(InesHeader, 64);
    Cartridge cart = MemoryCart(ines);
    CaptureStdout();
    EXPECT_EQ(RunGame(cart, [](int) { Quit(); }), -1);
    std::string log = GetCapturedStdout();
    EXPECT_NE(log.find("  Type = 2\n"), std::string::npos) << log;
}

// An unreadable game is treated differently from a recognised one that can't be built: the demo
// game takes its place even at start-up, and the run counts as a success. The .nes ending alone
// must not give type 2, or the result would be -1.
TEST_F(CoreDispatch, MissingGameRunsTheDemoGame) {
    std::string path = dir / "missing.nes";
    Cartridge cart = FileCart(path);
    EXPECT_EQ(RunGame(cart, [](int) { Quit(); }), 0);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"demo.Init", "demo.Trash"}));
}

TEST_F(CoreDispatch, DirectoryOrFifoNamedLikeAGameDoesNotOpen) {
    std::string folder = dir / "folder.nes";
    std::filesystem::create_directory(folder);
    std::string fifo = dir / "pipe.nes";
    // Nobody opens the writing end, so a plain blocking open for reading would wait here for ever
    // and hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Both names end in .nes, so a type found from the name alone would put a "  Type =" line in
    // the log.
    for (const std::string& path : {folder, fifo}) {
        Cartridge cart = FileCart(path);
        CaptureStdout();
        EXPECT_EQ(RunGame(cart, [](int) { Quit(); }), 0);  // never blocks, runs the demo
        std::string log = GetCapturedStdout();
        EXPECT_EQ(log.find("  Type ="), std::string::npos) << log;
    }
}

// ---- Start-up and reload ----------------------------------------------------------------

TEST_F(CoreDispatch, FirstRecognisedGameThatFailsEndsEmulate) {
    std::string path = dir / "broken.nes";
    // The .nes ending alone makes this type 2. The game is recognised and readable, so the failure
    // lies in building its machine.
    WriteBytes(path, Bytes("junk", 64));
    Cartridge cart = FileCart(path);
    EXPECT_EQ(RunGame(cart, [](int) { Quit(); }), -1);
    EXPECT_TRUE(calls.empty());            // no demo fallback at start-up
    EXPECT_EQ(CoreErrorMessage(), nullptr);  // and nothing shown
}

TEST_F(CoreDispatch, FirstDemoGameThatFailsEndsEmulate) {
    // One entry is used up for each Init, in order. The call list then shows that a machine whose
    // Init failed gets no Trash, and that the demo game is not tried a second time.
    script.initResults = {-1};
    Cartridge cart = FileCart(dir / "none");
    EXPECT_EQ(RunGame(cart, [](int) { Quit(); }), -1);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"demo.Init"}));
}

TEST_F(CoreDispatch, ReloadWithNullRebuildsTheSameGame) {
    std::string path = dir / "none.bin";
    Cartridge cart = FileCart(path);
    EXPECT_EQ(RunGame(cart,
                  [](int f) {
                      // Null means the game already running. The frame count goes on across the
                      // rebuild, so the new machine starts at frame 2 and quits; if it began again
                      // at 1, this callback would reload without end.
                      if (f == 1) Reload(nullptr);
                      if (f == 2) Quit();
                  }),
              0);
    // The old machine is trashed before the new one is built, so two machines are not alive
    // together.
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"demo.Init", "demo.Trash", "demo.Init", "demo.Trash"}));
    for (const Call& call : calls) {
        EXPECT_TRUE(call.soundLocked) << call.name;  // building and trashing under the sound lock
    }
    // The running cartridge can still be read after Emulate has returned, and a rebuild must leave
    // its path as it was.
    EXPECT_EQ(std::string(CoreRunningCartridge()->path), path);
}

TEST_F(CoreDispatch, ReloadOfAGameThatCannotBeBuiltFallsBackToTheDemo) {
    std::string next = dir / "next.nes";
    // The ending gives type 2 whatever the content, so the file is recognised and then has no
    // machine to run it.
    WriteBytes(next, Bytes("not an image", 64));
    Cartridge cart = FileCart(dir / "none.bin");
    std::string errorAfter;
    EXPECT_EQ(RunGame(cart,
                  [&](int f) {
                      if (f == 1) {
                          // This record is gone at the end of the block, before the request is
                          // carried out, so Reload can not keep a pointer to it.
                          Cartridge other = FileCart(next);
                          Reload(&other);
                      }
                      if (f == 2) {
                          // Read during frame 2, while the fallback is running. Null is turned
                          // into an empty text first, because a std::string can not be assigned
                          // from a null pointer.
                          errorAfter = CoreErrorMessage() ? CoreErrorMessage() : "";
                          Quit();
                      }
                  }),
              0);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"demo.Init", "demo.Trash", "demo.Init", "demo.Trash"}));
    EXPECT_EQ(errorAfter, "Init Error");
    // The demo game is running, but the record still names the game that was asked for.
    EXPECT_EQ(std::string(CoreRunningCartridge()->path), next);
}

// Here the next file can't be read at all, and the demo game takes over without a message. Compare
// the reload above, where the file was recognised but its machine failed and "Init Error" is
// shown.
TEST_F(CoreDispatch, ReloadOfAnUnreadableGameRunsTheDemoSilently) {
    Cartridge cart = FileCart(dir / "none.bin");
    std::string missing = dir / "missing.nes";
    EXPECT_EQ(RunGame(cart,
                  [&](int f) {
                      if (f == 1) {
                          Cartridge other = FileCart(missing);
                          Reload(&other);
                      }
                      if (f == 2) Quit();
                  }),
              0);
    EXPECT_EQ(CountCalls("demo.Init"), 2);
    EXPECT_EQ(CoreErrorMessage(), nullptr);
}

TEST_F(CoreDispatch, FailedFallbackEndsEmulate) {
    script.initResults = {0, -1, -1};  // the game, its reload, then the fallback
    Cartridge cart = FileCart(dir / "none.bin");
    EXPECT_EQ(RunGame(cart,
                  [](int f) {
                      // The callback has no Quit because frame 2 must not come: once the reload
                      // and the fallback both fail there is no machine left, and Emulate itself
                      // has to end with -1.
                      if (f == 1) Reload(nullptr);
                  }),
              -1);
}

TEST_F(CoreDispatch, ReloadCopiesTheRecordAndItsTextsAtOnce) {
    Cartridge cart = FileCart(dir / "none.bin");
    std::string expected = dir / "later.bin";
    EXPECT_EQ(RunGame(cart,
                  [&](int f) {
                      if (f == 1) {
                          // The texts live on the heap, are overwritten after the call and freed
                          // before frame 2. A core that kept the pointers would show x and y, or
                          // read freed memory, in the checks after the run.
                          auto text = std::make_unique<std::string>(expected);
                          auto base = std::make_unique<std::string>(dir / "slots");
                          Cartridge other = FileCart(*text, base->c_str());
                          Reload(&other);
                          std::fill(text->begin(), text->end(), 'x');  // the host reuses its texts
                          std::fill(base->begin(), base->end(), 'y');
                      }
                      if (f == 2) Quit();
                  }),
              0);
    EXPECT_EQ(std::string(CoreRunningCartridge()->path), expected);
    EXPECT_EQ(std::string(CoreRunningCartridge()->basePath), dir / "slots");
}

// ---- Base paths -----------------------------------------------------------------------

struct BaseCase {
    std::string path;
    std::string base;
};

class CoreBasePath : public CoreDispatch, public testing::WithParamInterface<BaseCase> {};

// The base path is the path up to the last dot of its last component, and side files are named
// from it. The path itself must come through unchanged.
TEST_P(CoreBasePath, IsCutOnlyInTheLastComponent) {
    const BaseCase& c = GetParam();
    Cartridge cart = FileCart(c.path);
    CaptureStdout();
    // These names lead to no readable game, so the demo game runs and the result is 0. Only the
    // record is of interest, and the log is thrown away.
    EXPECT_EQ(RunGame(cart, [](int) { Quit(); }), 0);
    GetCapturedStdout();
    EXPECT_EQ(std::string(CoreRunningCartridge()->basePath), c.base);
    EXPECT_EQ(std::string(CoreRunningCartridge()->path), c.path);
}

// "game.tar.gz" loses only ".gz". In "roms/v1.0/zelda" the dot is in a folder name, so nothing is
// cut, and a dot that starts the last component, as in "dir/.hidden", is part of the name. The
// 3000 letters show that a long path is not shortened to some fixed size.
INSTANTIATE_TEST_SUITE_P(Table, CoreBasePath,
                         testing::Values(BaseCase{"./default.rom", "./default"},
                                         BaseCase{"./rom", "./rom"},
                                         BaseCase{"roms/v1.0/zelda", "roms/v1.0/zelda"},
                                         BaseCase{"/a.dir/file", "/a.dir/file"},
                                         BaseCase{".hidden", ".hidden"},
                                         BaseCase{"dir/.hidden", "dir/.hidden"},
                                         BaseCase{"game.tar.gz", "game.tar"},
                                         BaseCase{"", ""},
                                         BaseCase{std::string(3000, 'a') + ".nes", std::string(3000, 'a')}));

// ---- Requests ----------------------------------------------------------------------------

TEST_F(CoreDispatch, ResetCallsTheMachineUnderTheSoundLock) {
    Cartridge cart = FileCart(dir / "none.bin");
    EXPECT_EQ(RunGame(cart,
                  [](int f) {
                      // The request made in frame 1 is carried out by the core before frame 2, on
                      // the same machine: the list has a Reset but no second Init.
                      if (f == 1) Reset();
                      if (f == 2) Quit();
                  }),
              0);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"demo.Init", "demo.Reset", "demo.Trash"}));
    EXPECT_TRUE(calls[1].soundLocked);
}

TEST_F(CoreDispatch, OnlyTheFirstRequestOfAFrameIsCarriedOut) {
    Cartridge cart = FileCart(dir / "none.bin");
    std::vector<int> quitFrames;
    EXPECT_EQ(RunGame(cart,
                  [&](int f) {
                      if (f == 1) {
                          // If the later requests replaced the first, the run would end at frame 1
                          // or show a second demo.Init. Reaching frame 2 with one Reset rules out
                          // both. The Quit in frame 2 works because the pending request has been
                          // dealt with by then.
                          Reset();
                          Quit();  // dropped: a request is pending
                          Reload(nullptr);
                      }
                      if (f == 2) Quit();
                  }),
              0);
    EXPECT_EQ(frame, 2);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"demo.Init", "demo.Reset", "demo.Trash"}));
}

TEST_F(CoreDispatch, MachineStoppingWithoutARequestEndsLikeQuit) {
    Cartridge cart = FileCart(dir / "none.bin");
    // The machine returns by itself at frame 3 with no request pending. The core must take that as
    // the end, still call Trash and report 0.
    script.quitAtFrame = 3;
    EXPECT_EQ(RunGame(cart, nullptr), 0);
    EXPECT_EQ(frame, 3);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"demo.Init", "demo.Trash"}));
}

TEST_F(CoreDispatch, TheMachineRunsWithoutTheSoundLock) {
    Cartridge cart = FileCart(dir / "none.bin");
    // Starts as true so that the test also fails if the callback is not reached.
    bool held = true;
    EXPECT_EQ(RunGame(cart,
                  [&](int) {
                      // Init, Reset and Trash run under the sound lock, but frames must not: a
                      // lock held for the whole run would keep out anyone else who needs it.
                      held = SoundLockHeldElsewhere();
                      Quit();
                  }),
              0);
    EXPECT_FALSE(held);
}

TEST_F(CoreDispatch, InternalCallbackForwardsTheHostResult) {
    Cartridge cart = FileCart(dir / "none.bin");
    script.callbackResult = 7;
    EXPECT_EQ(RunGame(cart, [](int f) { if (f == 2) Quit(); }), 0);
    // One result for each frame, the quitting frame included: the machine sees the host's 7 even
    // when Quit was asked for in that same callback.
    EXPECT_EQ(script.callbackResults, (std::vector<int>{7, 7}));
}

TEST_F(CoreDispatch, InternalCallbackWithoutAFrameCallbackReturnsZero) {
    Cartridge cart = FileCart(dir / "none.bin");
    // Emulate is called directly with the null callback in the record. With no host code to ask
    // for Quit, the script has to stop the machine after frame 2.
    cart.frameCallback = nullptr;
    script.quitAtFrame = 2;
    EXPECT_EQ(Emulate(&cart), 0);
    EXPECT_EQ(script.callbackResults, (std::vector<int>{0, 0}));
}

// Follows values both ways: pads and the high score go to the running machine, the skipped frames
// stay with the core, and ids that nobody here owns read as 0.
TEST_F(CoreDispatch, PadsAndParametersReachTheirOwners) {
    Cartridge cart = FileCart(dir / "none.bin");
    int high = 0;
    int skip = 0;
    std::vector<int> others;
    EXPECT_EQ(RunGame(cart,
                  [&](int) {
                      EmuPadState pads{{PadRun, 2, 3, 4}};
                      SetPadState(&pads);
                      high = GetParameter(ParameterHighScore);
                      SetParameter(ParameterSkipFrames, 3);
                      skip = GetParameter(ParameterSkipFrames);
                      // Goes to the machine, which logs it as id 4 with value 9. The skipped
                      // frames leave their trace in the global SkipFrames instead.
                      SetParameter(ParameterHighScore, 9);
                      SetParameter(21, 5);  // the Famicom's, not built here: dropped
                      // Unowned ids, a negative one included, must give 0. Id 21 was set to 5 just
                      // before and still reads 0, so the dropped write was not stored anywhere.
                      others = {GetParameter(2), GetParameter(60), GetParameter(-1), GetParameter(8),
                                GetParameter(21)};
                      Quit();
                  }),
              0);
    EXPECT_EQ(padCalls, 1);
    EXPECT_EQ(lastPads.pad[0], PadRun);
    EXPECT_EQ(lastPads.pad[3], 4u);
    EXPECT_EQ(high, 4444);
    EXPECT_EQ(skip, 3);
    EXPECT_EQ(SkipFrames, 3);
    EXPECT_EQ(others, (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(CountCalls("demo.SetParameter 4=9"), 1);
}

TEST_F(CoreDispatch, InternalDebuggerSetsKeyBreak) {
    // Any value but -1 will do, so that the -1 below can only come from the call.
    KeyBreak = 5;
    InternalDebugger();
    EXPECT_EQ(KeyBreak, -1);
}

// ---- State requests ---------------------------------------------------------------------------

TEST_F(CoreDispatch, LoadStateReadsTheSlotTheHostNamed) {
    // Two little-endian integers: 1, then 0x80000000, which reads as INT32_MIN. loadInts makes the
    // test machine read both.
    WriteBytes(dir / "g.st3", {1, 0, 0, 0, 0, 0, 0, 0x80});
    Cartridge cart = FileCart(dir / "g.bin");
    script.loadInts = 2;
    char extension[8] = ".st3";
    EXPECT_EQ(RunGame(cart,
                  [&](int f) {
                      if (f == 1) {
                          LoadState(extension);
                          // The name is now ".st5", for which there is no file. If the request
                          // held only the pointer, the load in the next step would fail with an
                          // error.
                          extension[3] = '5';  // the core keeps its own copy
                      }
                      if (f == 2) Quit();
                  }),
              0);
    EXPECT_EQ(script.loadedInts, (std::vector<int32_t>{1, INT32_MIN}));
    EXPECT_EQ(CoreErrorMessage(), nullptr);
    EXPECT_TRUE(calls[1].soundLocked);
}

struct LoadFailure {
    // Also becomes the end of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<uint8_t> file;  // empty: no file
    // What the machine's own load reports. The truncated row returns 0 on purpose, so that only
    // the core's short-read check can find the failure.
    int loadResult;
};

class LoadErrors : public CoreDispatch, public testing::WithParamInterface<LoadFailure> {};

// A failed load shows a message but does not stop the game: the run goes on to frame 2 and still
// ends with 0.
TEST_P(LoadErrors, ShowLoadError) {
    const LoadFailure& c = GetParam();
    if (!c.file.empty()) {
        WriteBytes(dir / "g.sta", c.file);
    }
    Cartridge cart = FileCart(dir / "g.bin");
    script.loadInts = 2;
    script.loadResult = c.loadResult;
    EXPECT_EQ(RunGame(cart,
                  [](int f) {
                      if (f == 1) LoadState(nullptr);
                      if (f == 2) Quit();
                  }),
              0);
    ASSERT_NE(CoreErrorMessage(), nullptr);
    EXPECT_STREQ(CoreErrorMessage(), "Load Error");
}

// The machine reads two integers, 8 bytes in all. The truncated file has 6, so the second integer
// runs off the end; the refused file is complete, and there the error comes from the machine's -1.
INSTANTIATE_TEST_SUITE_P(Table, LoadErrors,
                         testing::Values(LoadFailure{"missing", {}, 0},
                                         LoadFailure{"truncated", {1, 0, 0, 0, 2, 0}, 0},  // 0 after a short read
                                         LoadFailure{"refused", {1, 0, 0, 0, 2, 0, 0, 0}, -1}),
                         [](const testing::TestParamInfo<LoadFailure>& p) { return p.param.name; });

TEST_F(CoreDispatch, SaveStateWritesBasePathPlusSta) {
    Cartridge cart = FileCart(dir / "g.bin");
    // The file must hold exactly these bytes: the core adds no header or ending to what the
    // machine writes. A null extension stands for ".sta".
    script.saveBytes = {'S', 'T', 1, 2};
    EXPECT_EQ(RunGame(cart,
                  [](int f) {
                      if (f == 1) SaveState(nullptr);
                      if (f == 2) Quit();
                  }),
              0);
    EXPECT_EQ(ReadBytes(dir / "g.sta"), (std::vector<uint8_t>{'S', 'T', 1, 2}));
    EXPECT_EQ(CoreErrorMessage(), nullptr);
    EXPECT_TRUE(calls[1].soundLocked);
}

TEST_F(CoreDispatch, FailedSaveLeavesTheOldSlotIntact) {
    WriteText(dir / "g.st2", "old state");
    Cartridge cart = FileCart(dir / "g.bin");
    script.saveBytes = {'n', 'e', 'w'};
    script.saveResult = -1;  // wrote a little, then failed (as the demo's save always does)
    // The count runs on through the whole process, so the test compares against its value from
    // before the run.
    const int failures = WriteFailureCount();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunGame(cart,
                  [](int f) {
                      if (f == 1) SaveState(".st2");
                      if (f == 2) Quit();
                  }),
              0);
    const std::string warning = testing::internal::GetCapturedStderr();
    // The new bytes go to another file, which takes the slot's name only after a successful save.
    // Writing into the slot directly would have left "new" here.
    EXPECT_EQ(ReadBytes(dir / "g.st2"), (std::vector<uint8_t>{'o', 'l', 'd', ' ', 's', 't', 'a', 't', 'e'}));
    EXPECT_STREQ(CoreErrorMessage(), "Save Error");
    // Said on standard error too, and counted for the host's exit status.
    EXPECT_EQ(warning, "VESK: can not write " + (dir / "g.st2") +
                           ": the machine can not save its state (the older file is kept)\n");
    EXPECT_EQ(WriteFailureCount(), failures + 1);
    // The host can name the file and the reason (the desktop program's alert).
    const std::vector<std::string> texts = WriteFailureTexts();
    // One text is kept for each counted failure, and the newest is last.
    ASSERT_EQ(texts.size(), static_cast<size_t>(failures + 1));
    EXPECT_EQ(texts.back(), (dir / "g.st2") + ": the machine can not save its state (the older file is kept)");
    // No temporary file is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        ++files;
    }
    // The one file is the old slot. g.bin was never created, so it does not count.
    EXPECT_EQ(files, 1);
}

TEST_F(CoreDispatch, SaveWithoutSideFilesWritesNothing) {
    // Flags 0 leave out the bit that allows side files.
    Cartridge cart = FileCart(dir / "g.bin", nullptr, 0);
    const int failures = WriteFailureCount();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunGame(cart,
                  [](int f) {
                      if (f == 1) SaveState(nullptr);
                      if (f == 2) Quit();
                  }),
              0);
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(Exists(dir / "g.sta"));
    EXPECT_STREQ(CoreErrorMessage(), "Save Error");
    EXPECT_EQ(warning, "VESK: can not write " + (dir / "g.sta") +
                           ": side files may not be written for this game (nothing was written)\n");
    EXPECT_EQ(WriteFailureCount(), failures + 1);
    // The core refuses before it asks the machine, so nothing is produced that would have to be
    // dropped.
    EXPECT_EQ(CountCalls("demo.Save"), 0);
}

TEST_F(CoreDispatch, TheGameFileItselfIsNeverWritten) {
    std::string game = dir / "g.sta";
    WriteText(game, "the game");
    std::string base = dir / "g";
    // With this base the slot name ".sta" leads to the game's own path, and a save would replace
    // the game.
    Cartridge cart = FileCart(game, base.c_str());
    script.saveBytes = {1};
    EXPECT_EQ(RunGame(cart,
                  [](int f) {
                      if (f == 1) SaveState(".sta");
                      if (f == 2) Quit();
                  }),
              0);
    EXPECT_STREQ(CoreErrorMessage(), "Save Error");
    EXPECT_EQ(ReadBytes(game), (std::vector<uint8_t>{'t', 'h', 'e', ' ', 'g', 'a', 'm', 'e'}));
}

TEST_F(CoreDispatch, TheGameFileIsNotWrittenThroughALinkEither) {
    std::string game = dir / "g.bin";
    WriteText(game, "the game");
    // The slot now has another name than the game but leads to the same file, so comparing the two
    // paths as texts would not be enough. The 8 bytes left at the end are "the game".
    std::filesystem::create_symlink(game, dir / "g.sta");
    Cartridge cart = FileCart(game);
    script.saveBytes = {1};
    EXPECT_EQ(RunGame(cart,
                  [](int f) {
                      if (f == 1) SaveState(".sta");
                      if (f == 2) Quit();
                  }),
              0);
    EXPECT_STREQ(CoreErrorMessage(), "Save Error");
    EXPECT_EQ(ReadBytes(game).size(), 8u);
}

TEST_F(CoreDispatch, ExtensionsAreCopiesAndNullStaysDistinctFromEmpty) {
    Cartridge cart = FileCart(dir / "g.bin");
    script.saveBytes = {7};
    EXPECT_EQ(RunGame(cart,
                  [](int f) {
                      // The saves are spread over two frames because a second request in the same
                      // frame would be dropped. An empty extension writes "g", while null writes
                      // "g.sta".
                      if (f == 1) SaveState("");      // base path itself
                      if (f == 2) SaveState(nullptr);  // base path + ".sta"
                      if (f == 3) Quit();
                  }),
              0);
    EXPECT_TRUE(Exists(dir / "g"));
    EXPECT_TRUE(Exists(dir / "g.sta"));
}

}  // namespace
