// The application's logic driven by a fake host (app_fake_host.h).
#include "app_fake_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <limits>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace app;

using namespace fakehost;

namespace {

// Fixture for tests that drive the engine by hand. Most call FrameCallback from the test's own
// thread, so one call is one whole frame and no waiting is needed. Tests that call ReadyToRun may
// get a real emulation thread instead, and must wait, join or quit.
class EngineTest : public ::testing::Test {
protected:
    FakeHost host;
    // The engine keeps using the host it is given, so the host is declared first: members are
    // built in this order and destroyed in reverse, and the host outlives the engine.
    AppEngine engine{host};

    std::string folder;   // GameFile's, made when first asked for

    void SetUp() override { host.engine = &engine; }
    void TearDown() override
    {
        // A std::thread that is destroyed while joinable ends the whole program, so a test that
        // stopped early must still have its thread joined here. The stored quit comes first, or
        // the join could wait forever on a core that runs until it is told to stop. The folder
        // goes last, when no thread can be using the game in it.
        if (host.emulationThread.joinable()) {
            engine.StoreRequest(RequestQuit);
            host.emulationThread.join();
        }
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    // A file of 64 bytes that may be a game, for a test core to "run".
    std::string GameFile(const std::string& leaf)
    {
        // Every call in one test shares one folder, and mkdtemp writes the final name into the
        // array in place of the six X characters. If the folder can not be made, the bare leaf
        // name is returned and no file is written.
        if (folder.empty()) {
            char name[] = "/tmp/vesk-engine-XXXXXX";
            if (mkdtemp(name) == nullptr) return leaf;
            folder = name;
        }
        const std::string path = folder + "/" + leaf;
        // 64 bytes is enough to pass the check for files too short to be a game, which refuses 16
        // bytes and accepts 17. The stream is a temporary, so the file is closed and complete
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << std::string(64, 'G');
        return path;
    }

    // Returns void because ASSERT_EQ needs that. A failed assertion leaves this helper but not the
    // test that called it. The log is cleared so that a test sees just the calls made after the
    // start.
    void StartUp()
    {
        std::string failure;
        ASSERT_EQ(engine.StartUp(&failure), 0) << failure;
        host.log.clear();
    }
    // A started engine that has drawn one frame of 320 x 240, log cleared.
    void Running()
    {
        StartUp();
        ASSERT_EQ(engine.FrameCallback(320, 240), 0);
        host.log.clear();
    }
    // Picks the calls that requests lead to out of the log, in their order, and drops the rest,
    // such as drawing and window sizing. rfind(prefix, 0) == 0 asks whether the line begins with
    // the prefix. The log is read without its lock, so use this in tests that have no emulation
    // thread running.
    std::vector<std::string> CoreCalls()
    {
        std::vector<std::string> calls;
        for (const std::string& line : host.log)
            if (line.rfind("Reload", 0) == 0 || line == "Reset" || line == "Quit" ||
                line.rfind("LoadState", 0) == 0 || line.rfind("SaveState", 0) == 0 ||
                line.rfind("SetParameter", 0) == 0 || line == "StartSound" || line == "StopSound" ||
                line.rfind("MoveView", 0) == 0 || line.rfind("FullScreen", 0) == 0)
                calls.push_back(line);
        return calls;
    }
};

// Runs one frame for each request number and checks the calls it makes and whether it draws. The
// cases share one engine, so whatever a case changes is still there for the next one.
TEST_F(EngineTest, RequestTable)
{
    struct Case {
        int request;
        int argument;
        std::vector<std::string> calls;
        bool drawn;
    };
    // Slot arguments wrap around five slots: 7 % 5 is 2, which is .st3, and -1 % 5 is -1, raised
    // by 5 to 4, which is .st5. Numbers that name no request, such as 6, 13 and 21, must give an
    // ordinary drawn frame. The screen mode request carries no mode itself; it applies the
    // engine's current one, here the window.
    const Case cases[] = {
        {RequestNone, 0, {}, true},
        {RequestReload, 0, {"Reload ./default.rom", "SetParameter 8 7160"}, false},
        {RequestReset, 0, {"Reset"}, false},
        {RequestLoadState, 0, {"LoadState .st1"}, false},
        {RequestLoadState, 7, {"LoadState .st3"}, false},
        {RequestSaveState, 4, {"SaveState .st5"}, false},
        {RequestSaveState, -1, {"SaveState .st5"}, false},   // 'SS_0': never outside the table
        {6, 0, {}, true},
        {13, 0, {}, true},
        {RequestScreenSize, 0, {}, true},
        {RequestLanguage, 0, {}, false},
        {RequestCPUSpeed, 3580, {"SetParameter 8 3580"}, true},
        {RequestCPUSpeed, 0, {"SetParameter 8 7160"}, true},   // speed 0: the default
        {RequestStart, 0, {"StartSound", "SetParameter 8 7160"}, false},
        {RequestFrameSkip, 0, {}, false},
        {RequestSound, 0, {"StartSound"}, true},
        {RequestScreenMode, 0, {"MoveView 0 20", "FullScreen off"}, true},
        {21, 0, {}, true},
        {RequestQuit, 0, {"Quit"}, false},
    };
    Running();
    for (const Case& c : cases) {
        SCOPED_TRACE("request " + std::to_string(c.request) + " argument " + std::to_string(c.argument));
        host.log.clear();
        {
            // The request and its argument are set together under the engine's lock, as a pair
            // that a frame takes as one. Writing the fields directly lets the table try any
            // number, including those that name no request.
            std::lock_guard guard(engine.lock);
            engine.pendingRequest = c.request;
            engine.requestArgument = c.argument;
        }
        // The counters run on through all cases, so each case compares the difference its own
        // frame made.
        const int drawsBefore = host.draws;
        const int pollsBefore = host.polls;
        EXPECT_EQ(engine.FrameCallback(320, 240), 0);
        EXPECT_EQ(CoreCalls(), c.calls);
        EXPECT_EQ(host.draws - drawsBefore, c.drawn ? 1 : 0);
        // A frame that is not drawn is not paced and polls no input either.
        EXPECT_EQ(host.polls - pollsBefore, c.drawn ? 1 : 0);
    }
}

TEST_F(EngineTest, UndrawnRequestStartsANewPacingPeriod)
{
    Running();
    // The fake clock counts microseconds, so this is half a second. Were the old deadline kept,
    // the frames after a long reload would count as late and could raise the automatic frame skip.
    // The deadline is set to the present time instead.
    host.now += 500'000;   // a long reload
    engine.StoreRequest(RequestReload);
    engine.FrameCallback(320, 240);
    EXPECT_EQ(engine.nextFrameTime, host.now);
}

// There is one place for a pending request, not a queue. The reset overwrites the save before a
// frame has taken it, so the save never reaches the core.
TEST_F(EngineTest, SecondMenuCommandInOneFrameWins)
{
    Running();
    engine.MenuAction(true, ActionCode("SS_1"));
    engine.MenuAction(true, ActionCode("REST"));
    engine.FrameCallback(320, 240);
    EXPECT_EQ(CoreCalls(), std::vector<std::string>{"Reset"});
}

TEST_F(EngineTest, SaveToSlotThreeUsesSt3)
{
    Running();
    engine.MenuAction(true, ActionCode("SS_3"));
    EXPECT_EQ(engine.pendingRequest, RequestSaveState);
    // Slots are counted from 0 inside the engine and from 1 in the menu codes and file extensions:
    // SS_3 becomes argument 2, which becomes .st3.
    EXPECT_EQ(engine.requestArgument, 2);
    engine.FrameCallback(320, 240);
    EXPECT_EQ(CoreCalls(), std::vector<std::string>{"SaveState .st3"});
    // The frame empties the place when it takes the request, so a command is carried out once.
    EXPECT_EQ(engine.pendingRequest, RequestNone);

    engine.MenuAction(true, ActionCode("LS_3"));
    EXPECT_EQ(engine.pendingRequest, RequestLoadState);
    EXPECT_EQ(engine.requestArgument, 2);
}

TEST_F(EngineTest, StoredQuitIsNeverReplaced)
{
    Running();
    // Quit is the exception to the rule that the newest request wins. The reset, the screen size
    // and the chosen game that follow must all leave it in place, or the program would go on
    // running after the user closed it.
    engine.StoreRequest(RequestQuit);
    engine.MenuAction(true, ActionCode("REST"));
    engine.MenuAction(true, ActionCode("Sc2x"));
    engine.ChooseGame("/games/x.nes");
    EXPECT_EQ(engine.pendingRequest, RequestQuit);
    engine.FrameCallback(320, 240);
    EXPECT_EQ(CoreCalls(), std::vector<std::string>{"Quit"});
    // It stays until the emulation ends, so a frame that comes before the
    // core stops asks again rather than running on.
    EXPECT_EQ(engine.pendingRequest, RequestQuit);
}

TEST_F(EngineTest, AutomaticFrameSkipFromAFreshStart)
{
    // Setting 0 (automatic). A late frame: the deadline has passed.
    auto late = [&] {
        // Puts the clock 3 ms past the deadline, or 3 ms past the present time when the deadline
        // has already gone by, so the frame is late whatever came before. ExecEmuTiming answers -1
        // for a late frame and 0 for one that was in time.
        host.now = std::max(host.now, engine.nextFrameTime) + 3000;
        return engine.ExecEmuTiming(0);
    };
    auto early = [&] {
        host.now = engine.nextFrameTime - 3000;
        return engine.ExecEmuTiming(0);
    };
    // Three late frames here and two after the early ones make five, which is still below the
    // limit. If the early frames between them lowered the count, the next late one would not be
    // the sixth and the skip would stay 0.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(late(), -1);
    // While SkipFrames is 0, early frames do not lower the count.
    EXPECT_EQ(early(), 0);
    EXPECT_EQ(early(), 0);
    EXPECT_EQ(late(), -1);
    EXPECT_EQ(late(), -1);
    EXPECT_EQ(host.skipFrames, 0);
    EXPECT_EQ(late(), -1);   // the sixth late frame
    EXPECT_EQ(host.skipFrames, 1);
    EXPECT_EQ(host.warnings, std::vector<std::string>{"Auto Skip 1"});
    // Raising the skip starts a new period from now.
    EXPECT_EQ(engine.nextFrameTime, host.now + FrameMicroseconds);

    EXPECT_EQ(early(), 0);
    EXPECT_EQ(early(), 0);
    EXPECT_EQ(host.skipFrames, 1);
    EXPECT_EQ(early(), 0);   // three early frames bring it back
    EXPECT_EQ(host.skipFrames, 0);
    EXPECT_EQ(host.warnings.back(), "Auto Skip 0");

    // After the skip has been raised and lowered once, the limit is reached with the fourth late
    // frame, not the sixth as from a fresh start. Three must therefore still leave the skip at 0.
    for (int i = 0; i < 3; ++i) late();
    EXPECT_EQ(host.skipFrames, 0);
    late();   // four more late frames raise it again
    EXPECT_EQ(host.skipFrames, 1);
}

TEST_F(EngineTest, PacingSleepsToAbsoluteDeadlines)
{
    host.now = 10'000'000;
    // Each call sleeps until nextFrameTime and then moves it on by one frame. The 2 ms of work is
    // taken out of the sleep and not added to the period, so after 100 calls the clock stands at
    // frame 100 and the next deadline at frame 101.
    engine.nextFrameTime = host.now + FrameMicroseconds;
    for (int i = 0; i < 100; ++i) {
        host.now += 2000;   // each frame's emulation takes 2 ms
        EXPECT_EQ(engine.ExecEmuTiming(0), 0);
    }
    // Woken exactly at each deadline: rounding never adds up.
    EXPECT_EQ(host.now, 10'000'000 + 100 * FrameMicroseconds);
    EXPECT_EQ(engine.nextFrameTime, 10'000'000 + 101 * FrameMicroseconds);
    EXPECT_EQ(host.skipFrames, 0);
}

// Twenty late frames are far more than the six that raise the automatic skip, so an adjustment
// that ignored the fixed setting would show here as a changed skip or a warning.
TEST_F(EngineTest, FixedFrameSkipDoesNotAdjust)
{
    engine.frameSkipSetting = 4;
    for (int i = 0; i < 20; ++i) {
        host.now = std::max(host.now, engine.nextFrameTime) + 3000;
        engine.ExecEmuTiming(4);
    }
    EXPECT_EQ(host.skipFrames, 0);
    EXPECT_TRUE(host.warnings.empty());
}

// The setting is the number of skipped frames plus one, because 0 stands for automatic: FS_3 is
// stored as 4 and FS1C as 101. The menu action stores the setting at once, and the skip the host
// sees follows at the next frame.
TEST_F(EngineTest, FrameSkipMenuCodes)
{
    Running();
    engine.MenuAction(true, ActionCode("FS_3"));
    EXPECT_EQ(engine.frameSkipSetting, 4);
    engine.FrameCallback(320, 240);
    EXPECT_EQ(host.skipFrames, 3);
    // Late frames change nothing while the setting is fixed.
    for (int i = 0; i < 10; ++i) {
        host.now += 50'000;
        engine.FrameCallback(320, 240);
    }
    EXPECT_EQ(host.skipFrames, 3);

    engine.MenuAction(true, ActionCode("FS_A"));
    EXPECT_EQ(engine.frameSkipSetting, 0);
    // Going back to automatic starts from no skipped frames, not from the fixed number that was in
    // force.
    engine.FrameCallback(320, 240);
    EXPECT_EQ(host.skipFrames, 0);
    // The adjustment runs again.
    for (int i = 0; i < 10; ++i) {
        host.now += 50'000;
        engine.FrameCallback(320, 240);
    }
    // Ten late frames can pass the limit more than once, so the test asks for at least one raise
    // and not for an exact number.
    EXPECT_GE(host.skipFrames, 1);

    // A code not in the table is automatic too.
    engine.MenuAction(true, ActionCode("FS_9"));
    EXPECT_EQ(engine.frameSkipSetting, 0);
    engine.MenuAction(true, ActionCode("FS1C"));
    EXPECT_EQ(engine.frameSkipSetting, 101);
}

// The menu code tables are plain functions, so they are tested without an engine. Frame skip is
// checked in both directions: each code gives its setting, and the setting gives the same code
// back.
TEST(CodeTables, FrameSkipAndSpeed)
{
    struct FrameSkipCase {
        uint32_t code;
        int setting;
    };
    const FrameSkipCase frameSkips[] = {
        {ActionCode("FS_A"), 0}, {ActionCode("FS_0"), 1}, {ActionCode("FS_1"), 2}, {ActionCode("FS_5"), 6},
        {ActionCode("FS_8"), 9}, {ActionCode("FS10"), 11}, {ActionCode("FS1C"), 101},
    };
    for (const auto& c : frameSkips) {
        EXPECT_EQ(GetFrameSkip(c.code), c.setting) << c.setting;
        EXPECT_EQ(GetFrameSkipID(c.setting), c.code) << c.setting;
    }
    // Settings 10, 12 and 100 would mean 9, 11 and 99 skipped frames, which no menu item offers.
    // The answer 0 is no menu code, so a caller can tell that there is nothing to mark.
    EXPECT_EQ(GetFrameSkipID(10), 0u);
    EXPECT_EQ(GetFrameSkipID(12), 0u);
    EXPECT_EQ(GetFrameSkipID(100), 0u);

    // Speeds are in kHz and are multiples of 1790: TC01 is 1 x 1790, TC10 is 6 x 1790 = 10740 and
    // TC21 is 12 x 1790 = 21480. A code that is not in the table gives 0, which the engine later
    // replaces by its default.
    EXPECT_EQ(GetCPUSpeed(ActionCode("TC01")), 1790);
    EXPECT_EQ(GetCPUSpeed(ActionCode("TC10")), 10740);
    EXPECT_EQ(GetCPUSpeed(ActionCode("TC21")), 21480);
    EXPECT_EQ(GetCPUSpeed(ActionCode("TC02")), 0);
    EXPECT_EQ(GetCPUSpeedID(14320), ActionCode("TC14"));
    EXPECT_EQ(GetCPUSpeedID(1000), 0u);
    EXPECT_EQ(CPUSpeedFromFactor(3), 5370);
    // 2000000000 x 1790 does not fit in 32 bits, so the result stops at the largest int.
    EXPECT_EQ(CPUSpeedFromFactor(2000000000), INT32_MAX);   // no overflow
    EXPECT_STREQ(SlotExtension(2), ".st3");
    EXPECT_STREQ(SlotExtension(-1), ".st5");
    // The remainder of a negative number is negative in C++: INT32_MIN % 5 is -3, and adding 5
    // gives 2, so this too ends in .st3. Changing the sign of the number instead would overflow
    // for INT32_MIN.
    EXPECT_STREQ(SlotExtension(INT32_MIN), SlotExtension(INT32_MIN % 5 + 5));
}

TEST_F(EngineTest, UnknownSpeedCodeStoresZeroAndSendsTheDefault)
{
    Running();
    engine.MenuAction(true, ActionCode("TC99"));
    // The 0 is kept as the mark of an unknown speed and the request is stored all the same. The
    // default of 7160 kHz is put in its place when the frame sends the speed to the core.
    EXPECT_EQ(engine.cpuSpeedKHz, 0);
    EXPECT_EQ(engine.pendingRequest, RequestCPUSpeed);
    engine.FrameCallback(320, 240);
    EXPECT_EQ(CoreCalls(), std::vector<std::string>{"SetParameter 8 7160"});
}

// Goes through the window sizes and then full screen with one engine, since a change from one size
// to the next is what makes the engine rebuild its bitmap. The log is cleared before each step so
// that calls of an earlier one are not found again.
TEST_F(EngineTest, BitmapSizes)
{
    StartUp();
    // 1x in a window: the bitmap is the frame, the window adds the menu bar.
    engine.FrameCallback(320, 240);
    // The menu bar is 20 high, so a 240 high picture needs a 260 high window. At 2x the bar is not
    // doubled: 2 x 240 + 20 = 500.
    EXPECT_TRUE(host.Logged("ResizeWindow 320 260"));
    EXPECT_TRUE(host.Logged("CreateBitmap 320 240 1"));
    EXPECT_EQ(host.lastScreen.width, 320);
    EXPECT_EQ(host.lastScreen.height, 240);
    EXPECT_EQ(host.lastScreen.bitsPerPixel, 8);
    // The pitch comes from the bitmap that was made and is not worked out from the width, because
    // the rows of a bitmap may be longer than its visible pixels.
    EXPECT_EQ(host.lastScreen.pitch, host.bitmapPitch);
    EXPECT_EQ(host.lastScreen.flags, 0);

    // Same size next frame: nothing is rebuilt.
    host.log.clear();
    engine.FrameCallback(320, 240);
    EXPECT_FALSE(host.Logged("CreateBitmap 320 240 1"));

    // 2x: twice the frame.
    host.log.clear();
    engine.MenuAction(true, ActionCode("Sc2x"));
    engine.FrameCallback(320, 240);
    EXPECT_TRUE(host.Logged("ResizeWindow 640 500"));
    EXPECT_TRUE(host.Logged("CreateBitmap 640 480 1"));
    EXPECT_EQ(host.lastScreen.flags, EmuScreenDouble);

    // 2x with scan lines.
    host.log.clear();
    engine.MenuAction(true, ActionCode("Sc2s"));
    engine.FrameCallback(256, 240);
    EXPECT_TRUE(host.Logged("CreateBitmap 512 480 1"));
    EXPECT_EQ(host.lastScreen.flags, EmuScreenDouble | EmuScreenScanLines);

    // Full screen: the window's bounds, then the screen's own format.
    host.log.clear();
    // Right and bottom are the last pixels inside the rectangle, so 639 and 479 mean 640 x 480. In
    // full screen these bounds give the bitmap its size, and the 256 x 240 frame does not.
    host.bounds = Rect{0, 0, 639, 479};
    host.connected = true;
    host.screenFormat = ColorSpaceRGB16;
    engine.MenuAction(true, ActionCode("Sc_F"));
    engine.FrameCallback(256, 240);
    EXPECT_TRUE(host.Logged("MoveView 0 0"));
    EXPECT_TRUE(host.Logged("FullScreen on"));
    EXPECT_TRUE(host.Logged("MoveWindow 0 0"));
    // One frame makes two bitmaps: first the usual 8-bit one for the new bounds, then another in
    // the format the connected screen reports. The core is given the second, hence 16 bits and the
    // masks of 5 red, 6 green and 5 blue bits.
    EXPECT_TRUE(host.Logged("CreateBitmap 640 480 1"));
    EXPECT_TRUE(host.Logged("CreateBitmap 640 480 4"));
    EXPECT_EQ(host.lastScreen.bitsPerPixel, 16);
    EXPECT_EQ(host.lastScreen.redMask, 0xF800u);
    EXPECT_EQ(host.lastScreen.greenMask, 0x07E0u);
    EXPECT_EQ(host.lastScreen.blueMask, 0x001Fu);
}

TEST_F(EngineTest, ColourSpaceTable)
{
    struct Case {
        ColorSpace space;
        int bits;
        uint32_t red, green, blue;
    };
    // The bits are the room a pixel takes, not the bits that carry colour: the 15-bit formats
    // report 16 although their masks cover 0x7FFF, and the 32-bit ones have masks for 24. The
    // 8-bit format has no masks, as its pixels are palette indices.
    const Case cases[] = {
        {ColorSpaceCMAP8, 8, 0, 0, 0},
        {ColorSpaceRGB15, 16, 0x7C00, 0x03E0, 0x001F},
        {ColorSpaceRGBA15, 16, 0x7C00, 0x03E0, 0x001F},
        {ColorSpaceRGB16, 16, 0xF800, 0x07E0, 0x001F},
        {ColorSpaceRGB24, 24, 0xFF0000, 0x00FF00, 0x0000FF},
        {ColorSpaceRGB32, 32, 0xFF0000, 0x00FF00, 0x0000FF},
        {ColorSpaceRGBA32, 32, 0xFF0000, 0x00FF00, 0x0000FF},
    };
    StartUp();
    engine.lastFrameWidth = 320;
    engine.lastFrameHeight = 240;
    for (const Case& c : cases) {
        ASSERT_EQ(engine.CreateEmuScreen(false, c.space), 0);
        const EmuScreen& s = engine.ScreenRecord();
        EXPECT_EQ(s.bitsPerPixel, c.bits);
        EXPECT_EQ(s.redMask, c.red);
        EXPECT_EQ(s.greenMask, c.green);
        EXPECT_EQ(s.blueMask, c.blue);
        EXPECT_EQ(s.paletteBase, 0);
        EXPECT_EQ(engine.BitmapColorSpace(), c.space);
    }
    // An unusable format leaves no bitmap, and no picture is asked for.
    EXPECT_EQ(engine.CreateEmuScreen(false, ColorSpace(99)), 0);
    EXPECT_FALSE(engine.HasBitmap());
    EXPECT_EQ(host.warnings.back(), "unknown format: 99\n");
}

TEST_F(EngineTest, UnknownScreenFormatDrawsNothing)
{
    StartUp();
    engine.MenuAction(true, ActionCode("Sc_F"));
    host.bounds = Rect{0, 0, 639, 479};
    host.connected = true;
    host.screenFormat = ColorSpace(42);
    host.log.clear();
    // Several frames are run because the change to full screen happens in the first. The later
    // ones check that the engine goes on without asking the core for a picture it has no bitmap
    // for.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(engine.FrameCallback(320, 240), 0);
    EXPECT_FALSE(host.Logged("MakeImage"));
    EXPECT_EQ(host.draws, 0);
}

TEST_F(EngineTest, BitmapFailureWarnsAndRetries)
{
    StartUp();
    host.failBitmap = true;
    // Unlike an unknown format, a bitmap that can not be made gives -1. The frame size must not be
    // taken as done with, or the next frame of the same size would skip the rebuild and never get
    // its bitmap.
    EXPECT_EQ(engine.FrameCallback(320, 240), -1);
    EXPECT_EQ(host.warnings.back(), "can not create bitmap");
    host.failBitmap = false;
    EXPECT_EQ(engine.FrameCallback(320, 240), 0);
    EXPECT_EQ(host.draws, 1);
}

TEST_F(EngineTest, RemapThroughThePalette)
{
    StartUp();
    // Entries 0-215 hold the palette index of each cube colour.
    host.drawIndex = 0;
    engine.FrameCallback(320, 240);
    // The fake palette holds cube colour i at entry 255 - i. The reversed order makes a skipped
    // remap visible, as a cube index left unchanged would differ from its palette index.
    const uint8_t* table = engine.ColorCubeTable();
    for (int i = 0; i < 216; ++i) EXPECT_EQ(table[i], 255 - i) << i;

    struct Case {
        uint8_t cube;
        uint8_t palette;
    };
    // Index = r + 6g + 36b: pure red 5, pure green 30, pure blue 180, white 215.
    const Case cases[] = {{0, 255}, {5, 250}, {30, 225}, {180, 75}, {215, 40}};
    for (const Case& c : cases) {
        host.drawIndex = c.cube;
        engine.FrameCallback(320, 240);
        const uint8_t* pixels = host.memory.data();
        // The first pixel, the last of the first row and the last of the last row show that the
        // remap covers the whole picture. The row start is found with the pitch, since a row in
        // memory may be longer than 320.
        EXPECT_EQ(pixels[0], c.palette);
        EXPECT_EQ(pixels[319], c.palette);
        EXPECT_EQ(pixels[size_t(host.bitmapPitch) * 239 + 319], c.palette);
    }
    // A dropped frame (frame skip) is neither remapped nor drawn.
    const int draws = host.draws;
    // With this result the core has made no new picture. Remapping the old pixels would send
    // palette indices through the table a second time and spoil the colours.
    host.makeImageResult = -1;
    engine.FrameCallback(320, 240);
    EXPECT_EQ(host.draws, draws);
}

TEST_F(EngineTest, RemapStaysInsideTheBitmap)
{
    StartUp();
    // Full screen on an 8-bit screen the size of the frame at 1x, while the
    // screen size says 2x: the remap must not run past the bitmap.
    host.connected = true;
    host.screenFormat = ColorSpaceCMAP8;
    engine.MenuAction(true, ActionCode("Sc2x"));
    engine.FrameCallback(320, 240);
    // The bitmap is now 320 x 240 while the size setting still says 2x. A remap that took its size
    // from the setting would go over 640 x 480 pixels and write far past the end, so it must go by
    // the bitmap itself.
    host.bounds = Rect{0, 0, 319, 239};
    engine.MenuAction(true, ActionCode("Sc_F"));
    host.drawIndex = 7;
    engine.FrameCallback(320, 240);
    engine.FrameCallback(320, 240);
    EXPECT_EQ(host.bitmapWidth, 320);
    EXPECT_EQ(host.bitmapSpace, ColorSpaceCMAP8);
    EXPECT_EQ(host.draws, 3);
    EXPECT_TRUE(host.GuardIntact());

    // A screen-size command arriving while the picture is being made.
    engine.MenuAction(true, ActionCode("Sc_W"));
    engine.FrameCallback(320, 240);
    engine.MenuAction(true, ActionCode("Sc1x"));
    engine.FrameCallback(320, 240);
    EXPECT_EQ(host.bitmapWidth, 320);
    // Changes the setting from 1x to 2x between the making of the bitmap and the remap, as the
    // application thread can do while the emulation thread is inside the core. This frame must
    // finish with the size it began with.
    host.duringMakeImage = [&] { engine.MenuAction(true, ActionCode("Sc2x")); };
    engine.FrameCallback(320, 240);
    EXPECT_TRUE(host.GuardIntact());
    host.duringMakeImage = nullptr;
    engine.FrameCallback(320, 240);   // the command takes effect next frame
    EXPECT_EQ(host.bitmapWidth, 640);
}

// A missing sound player is no reason to stop: the start succeeds with a warning. The later sound
// command makes no call to the core, but its frame is drawn like any other.
TEST_F(EngineTest, SoundCommandWithoutAPlayerDrawsAndChangesNothing)
{
    host.playerMade = false;
    StartUp();
    EXPECT_EQ(host.warnings.back(), "can not create sound player");
    engine.FrameCallback(320, 240);
    host.log.clear();
    const int draws = host.draws;
    engine.MenuAction(true, ActionCode("SNDf"));
    engine.FrameCallback(320, 240);
    EXPECT_EQ(CoreCalls(), std::vector<std::string>{});
    EXPECT_EQ(host.draws, draws + 1);
    // The sound record is left untouched without a player.
    EXPECT_EQ(engine.SoundRecord().rate, 0);
}

TEST_F(EngineTest, SoundCommandsWithAPlayer)
{
    Running();
    engine.MenuAction(true, ActionCode("SNDf"));
    engine.FrameCallback(320, 240);
    engine.MenuAction(true, ActionCode("SNDt"));
    engine.FrameCallback(320, 240);
    EXPECT_EQ(CoreCalls(), (std::vector<std::string>{"StopSound", "StartSound"}));

    int16_t buffer[2048];
    // The length is given in bytes. The buffer has 2048 samples of 2 bytes, 4096 bytes in all, and
    // a stereo frame takes 4 of them, which makes 1024 frames.
    engine.SoundCallback(buffer, sizeof buffer);
    EXPECT_EQ(host.lastSound.samples, buffer);
    EXPECT_EQ(host.lastSound.frames, 1024);
    EXPECT_EQ(host.lastSound.rate, 44100);
    EXPECT_EQ(host.lastSound.bitsPerSample, 16);
    EXPECT_EQ(host.lastSound.stereo, 1);
    EXPECT_EQ(host.lastSound.quality, 1);
}

TEST_F(EngineTest, ScreenModeOnlyOnAChange)
{
    Running();
    engine.MenuAction(true, ActionCode("Sc_W"));   // already in a window
    // Choosing the mode already in force stores nothing. A request here would do the switch again,
    // and it would also push out another command still waiting for its frame.
    EXPECT_EQ(engine.pendingRequest, RequestNone);
    engine.MenuAction(true, ActionCode("Sc_F"));
    EXPECT_EQ(engine.pendingRequest, RequestScreenMode);
    engine.FrameCallback(320, 240);
    engine.MenuAction(true, ActionCode("Sc_F"));   // already full screen
    EXPECT_EQ(engine.pendingRequest, RequestNone);
}

TEST_F(EngineTest, MenuFollowUps)
{
    Running();
    // The answer names work left for the caller, such as opening a panel. These codes leave the
    // pending request alone, because the emulation has no part in them.
    EXPECT_EQ(engine.MenuAction(true, ActionCode("ABUT")), MenuFollowUp::About);
    EXPECT_EQ(engine.MenuAction(true, ActionCode("EXIT")), MenuFollowUp::Quit);
    EXPECT_EQ(engine.MenuAction(true, ActionCode("OPEN")), MenuFollowUp::OpenPanel);
    EXPECT_EQ(engine.MenuAction(true, ActionCode("HELP")), MenuFollowUp::None);
    EXPECT_EQ(engine.MenuAction(true, ActionCode("DTLS")), MenuFollowUp::None);
    EXPECT_EQ(engine.MenuAction(true, ActionCode("????")), MenuFollowUp::None);
    EXPECT_EQ(engine.pendingRequest, RequestNone);
    // With false as the first argument even a code that normally stores a request does nothing.
    EXPECT_EQ(engine.MenuAction(false, ActionCode("REST")), MenuFollowUp::None);
    EXPECT_EQ(engine.pendingRequest, RequestNone);

    EXPECT_EQ(engine.MenuAction(true, ActionCode("LANG")), MenuFollowUp::Language);
    EXPECT_EQ(engine.pendingRequest, RequestLanguage);
    // A language switch takes two steps: the menu code stores a request whose frame is not drawn,
    // and this call then reports the height of the new menu bar. It replaces the waiting language
    // request by a screen size request, which makes the next frame fit the window: 240 + 24 = 264.
    engine.LanguageSwitched(24);
    EXPECT_EQ(engine.menuBarHeight, 24);
    EXPECT_EQ(engine.pendingRequest, RequestScreenSize);
    EXPECT_TRUE(host.Logged("MoveView 0 24"));
    // The next frame rebuilds the bitmap and the window for the new bar.
    host.log.clear();
    engine.FrameCallback(320, 240);
    EXPECT_TRUE(host.Logged("ResizeWindow 320 264"));
}

TEST_F(EngineTest, StartUpOrderAndOptions)
{
    std::string failure;
    ASSERT_EQ(engine.StartUp(&failure), 0);
    const std::vector<std::string> order = {
        "RegisterFileTypes", "OpenSettings",  "GetWindowRect main", "CreateWindow",
        "SelectLanguage English", "CreateMenuBar", "CreateView", "MoveView 0 20",
        "AddView", "ShowWindow", "CreateSoundPlayer", "OpenInput",
    };
    // The whole log is compared, so an added call fails the test as much as a missing or moved
    // one. The rectangle and the language are read from the settings, so these must be open before
    // the window and the menu bar are made.
    EXPECT_EQ(host.log, order);
    // The marks come in a set order: screen size, screen mode, speed, frame skip, sound. Other
    // tests pick them by position.
    EXPECT_EQ(host.marks, (std::vector<uint32_t>{ActionCode("Sc1x"), ActionCode("Sc_W"), ActionCode("TC07"),
                                                 ActionCode("FS_A"), ActionCode("SNDt")}));
    EXPECT_EQ(engine.lastFrameWidth, 320);
    EXPECT_EQ(engine.lastFrameHeight, 240);
    EXPECT_EQ(engine.menuBarHeight, 20);
    EXPECT_EQ(engine.cpuSpeedKHz, 7160);
    EXPECT_EQ(engine.CDROMDevice(), "/dev/cdrom");
    const Cartridge& cart = engine.GameRecord();
    EXPECT_EQ(cart.source, 2);
    EXPECT_STREQ(cart.path, "./default.rom");
    EXPECT_STREQ(cart.basePath, "default.rom");
    // imageSize holds the length of the path text here, not the size of a game: "./default.rom"
    // has 13 characters, without the ending zero.
    EXPECT_EQ(cart.imageSize, 13u);
    EXPECT_EQ(cart.flags, 0x10);
    EXPECT_EQ(cart.frameCallback, &VeskCallback);
    EXPECT_EQ(engine.SoundRecord().rate, 44100);
}

TEST_F(EngineTest, MissingOptions)
{
    host.types.clear();
    host.contents.clear();
    // The one option left is a fixed frame skip of 3 frames, stored as 4. All others are absent,
    // which is not the same as being 0: an absent speed has to become the default.
    host.types["frameskip"] = 4;
    StartUp();
    EXPECT_TRUE(engine.fullScreen);   // no "screenmode": full screen
    EXPECT_TRUE(engine.soundOn);      // no "sound": sound on
    EXPECT_EQ(engine.cpuSpeedKHz, 7160);   // no "cpuspeed": the default speed, never 0 kHz
    EXPECT_EQ(engine.screenSize, 0);
    EXPECT_EQ(host.marks, (std::vector<uint32_t>{ActionCode("Sc1x"), ActionCode("Sc_F"), ActionCode("TC07"),
                                                 ActionCode("FS_3"), ActionCode("SNDt")}));
    // The fixed frame skip read from the document only marks its item.
    engine.FrameCallback(320, 240);
    EXPECT_EQ(host.skipFrames, 0);
}

// Every option read from the settings takes only the values its menu
// offers; anything else reads as the option's default. What the menu marks,
// what the machines get and what is written back at quit agree.
TEST(StoredOptions, ValuesNoMenuItemOffersReadAsTheDefault)
{
    const uint32_t sizes[] = {ActionCode("Sc1x"), ActionCode("Sc2x"), ActionCode("Sc2s")};
    const uint32_t modes[] = {ActionCode("Sc_W"), ActionCode("Sc_F")};
    const uint32_t sounds[] = {ActionCode("SNDt"), ActionCode("SNDf")};
    struct Case {
        const char* option;
        int stored;
        uint32_t marked;   // the one item of the option's menu that is marked
        int written;
    };
    const int huge = std::numeric_limits<int>::max(), tiny = std::numeric_limits<int>::min();
    // Screen size takes 0, 2 and 6. Speed is a factor from 1 to 12 with gaps, so 5 and 7 fall back
    // to 4. Frame skip has gaps at 10, 12 and 100. For screen mode and sound any number but 0
    // counts as 1. The numbers beside the valid ones and the ends of the int range are there to
    // catch a check that tests just a range.
    const Case cases[] = {
        {"screensize", 0, ActionCode("Sc1x"), 0},     {"screensize", 2, ActionCode("Sc2x"), 2},
        {"screensize", 6, ActionCode("Sc2s"), 6},     {"screensize", 3, ActionCode("Sc1x"), 0},
        {"screensize", 99, ActionCode("Sc1x"), 0},    {"screensize", -1, ActionCode("Sc1x"), 0},
        {"screensize", 1, ActionCode("Sc1x"), 0},     {"screensize", 4, ActionCode("Sc1x"), 0},
        {"screensize", 7, ActionCode("Sc1x"), 0},     {"screensize", huge, ActionCode("Sc1x"), 0},
        {"screensize", tiny, ActionCode("Sc1x"), 0},
        {"cpuspeed", 1, ActionCode("TC01"), 1},       {"cpuspeed", 12, ActionCode("TC21"), 12},
        {"cpuspeed", 6, ActionCode("TC10"), 6},       {"cpuspeed", 0, ActionCode("TC07"), 4},
        {"cpuspeed", 5, ActionCode("TC07"), 4},       {"cpuspeed", 7, ActionCode("TC07"), 4},
        {"cpuspeed", 13, ActionCode("TC07"), 4},      {"cpuspeed", -1, ActionCode("TC07"), 4},
        {"cpuspeed", 99, ActionCode("TC07"), 4},      {"cpuspeed", huge, ActionCode("TC07"), 4},
        {"cpuspeed", tiny, ActionCode("TC07"), 4},
        {"frameskip", 0, ActionCode("FS_A"), 0},      {"frameskip", 1, ActionCode("FS_0"), 1},
        {"frameskip", 9, ActionCode("FS_8"), 9},      {"frameskip", 11, ActionCode("FS10"), 11},
        {"frameskip", 101, ActionCode("FS1C"), 101},  {"frameskip", 10, ActionCode("FS_A"), 0},
        {"frameskip", 12, ActionCode("FS_A"), 0},     {"frameskip", 100, ActionCode("FS_A"), 0},
        {"frameskip", 102, ActionCode("FS_A"), 0},    {"frameskip", -1, ActionCode("FS_A"), 0},
        {"frameskip", huge, ActionCode("FS_A"), 0},
        {"screenmode", 0, ActionCode("Sc_F"), 0},     {"screenmode", 1, ActionCode("Sc_W"), 1},
        {"screenmode", 3, ActionCode("Sc_W"), 1},     {"screenmode", -1, ActionCode("Sc_W"), 1},
        {"sound", 0, ActionCode("SNDt"), 0},          {"sound", 1, ActionCode("SNDf"), 1},
        {"sound", 99, ActionCode("SNDf"), 1},         {"sound", -1, ActionCode("SNDf"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + std::to_string(c.stored));
        // Options are read once, in StartUp, so each case needs a host and an engine of its own.
        // The option has to be in place before the start.
        FakeHost host;
        AppEngine engine(host);
        host.types[c.option] = c.stored;
        std::string failure;
        ASSERT_EQ(engine.StartUp(&failure), 0);
        // One item of the option's menu is marked, the expected one.
        const std::string option = c.option;
        auto inMenu = [&](uint32_t code) {
            // A code packs four characters with the first in the highest byte, so the upper 16
            // bits are its first two letters. That is enough to know the speed items by TC and the
            // frame skip items by FS; the screen and sound codes are looked up in their lists.
            const uint32_t high = code >> 16;
            if (option == "screensize") return std::find(std::begin(sizes), std::end(sizes), code) != std::end(sizes);
            if (option == "screenmode") return std::find(std::begin(modes), std::end(modes), code) != std::end(modes);
            if (option == "sound") return std::find(std::begin(sounds), std::end(sounds), code) != std::end(sounds);
            if (option == "cpuspeed") return high == ((uint32_t('T') << 8) | 'C');
            return high == ((uint32_t('F') << 8) | 'S');
        };
        std::vector<uint32_t> marked;
        for (uint32_t code : host.marks)
            if (inMenu(code)) marked.push_back(code);
        EXPECT_EQ(marked, std::vector<uint32_t>{c.marked});
        // The machines get the value the menu marks (the first frame takes
        // the start request, which sends the speed).
        engine.pendingRequest = RequestStart;
        ASSERT_EQ(engine.FrameCallback(320, 240), 0);
        ASSERT_EQ(engine.FrameCallback(320, 240), 0);
        if (option == "screensize") {
            // The stored number is also the flags value the core gets: 0 for 1x, 2 for double and
            // 6 for double with scan lines. A stored 3 reads as 0 and so gives a plain bitmap of
            // 320.
            EXPECT_EQ(host.lastScreen.flags, c.written);
            EXPECT_EQ(host.bitmapWidth, c.written == 0 ? 320 : 640);
        } else if (option == "cpuspeed") {
            // The speed option is a factor of 1790 kHz: 12 sends 21480, while a stored 5 reads as
            // 4 and sends 7160.
            EXPECT_TRUE(host.Logged("SetParameter 8 " + std::to_string(c.written * 1790)));
        } else if (option == "frameskip") {
            EXPECT_EQ(engine.frameSkipSetting, c.written);
        }
        // And that value is written back.
        EXPECT_TRUE(engine.QuitRequested());
        EXPECT_TRUE(host.Logged("SetOptType " + option + " " + std::to_string(c.written)));
    }
}

TEST_F(EngineTest, FullScreenAtStart)
{
    host.types["screenmode"] = 0;
    host.types["screensize"] = 6;
    host.types["sound"] = 1;
    std::string failure;
    ASSERT_EQ(engine.StartUp(&failure), 0);
    // In full screen the view is not moved down to make room for the menu bar. The switch comes
    // after the view is in the window and before the window is shown, so the window does not
    // appear at its smaller size first.
    EXPECT_FALSE(host.Logged("MoveView 0 20"));
    EXPECT_LT(host.IndexOf("AddView"), host.IndexOf("FullScreen on"));
    EXPECT_LT(host.IndexOf("FullScreen on"), host.IndexOf("ShowWindow"));
    EXPECT_EQ(host.marks[0], ActionCode("Sc2s"));
    EXPECT_EQ(host.marks[1], ActionCode("Sc_F"));
    EXPECT_EQ(host.marks[4], ActionCode("SNDf"));
}

TEST(WindowRect, ClampedToTheScreenAreaAndTheSmallestPicture)
{
    struct Case {
        Rect stored;
        Rect expected;
    };
    // Edges are the last pixels inside, so the area runs from x 0 to 1279 and from y 24 to 1023.
    // The smallest picture is 160 x 144: an empty rectangle at 10, 30 grows to 169, 173. One that
    // is off the screen keeps its size and is moved: 320 across against the right edge gives a
    // left of 1279 - 320 = 959.
    const Rect area{0, 24, 1279, 1023};   // a panel along the top
    const Case cases[] = {
        {{64, 64, 384, 323}, {64, 64, 384, 323}},                  // fits: unchanged
        {{0, 0, 100000, 100000}, {0, 24, 1279, 1023}},             // huge: the whole area
        {{5000, -300, 5320, -60}, {959, 24, 1279, 264}},           // off the screen: moved in
        {{-50, 900, 270, 1140}, {0, 783, 320, 1023}},              // over two edges
        {{10, 30, 10, 30}, {10, 30, 169, 173}},                    // empty: the smallest picture
        {{0, 0, 0, 0}, {0, 24, 159, 167}},                         // none stored
        {{300, 300, 200, 200}, {300, 300, 459, 443}},              // turned inside out
        {{-1e30f, -1e30f, 1e30f, 1e30f}, {0, 24, 1279, 1023}},
    };
    for (const Case& c : cases) {
        const Rect got = ClampWindowRect(c.stored, area);
        EXPECT_EQ(got.left, c.expected.left) << c.stored.left << "," << c.stored.top;
        EXPECT_EQ(got.top, c.expected.top) << c.stored.left << "," << c.stored.top;
        EXPECT_EQ(got.right, c.expected.right) << c.stored.left << "," << c.stored.top;
        EXPECT_EQ(got.bottom, c.expected.bottom) << c.stored.left << "," << c.stored.top;
    }
    // Every ordered comparison with a NaN is false, so a clamp made of plain comparisons could let
    // it through to the window. It has to end as the smallest picture in the top left corner of
    // the area.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Rect odd = ClampWindowRect(Rect{nan, nan, nan, nan}, area);
    EXPECT_EQ(odd.left, 0);
    EXPECT_EQ(odd.top, 24);
    EXPECT_EQ(odd.right, 159);
    EXPECT_EQ(odd.bottom, 167);
}

TEST_F(EngineTest, StoredWindowRectIsClampedBeforeTheWindowIsMade)
{
    host.storedRect = Rect{0, 0, 100000, 100000};
    host.screenArea = Rect{0, 0, 1023, 767};
    StartUp();
    EXPECT_EQ(host.createdRect.right, 1023);
    EXPECT_EQ(host.createdRect.bottom, 767);
    // The frame size the engine starts with comes from the clamped rectangle too, so the stored
    // 100000 is not used there either.
    EXPECT_EQ(engine.lastFrameWidth, 1023);
    EXPECT_EQ(engine.lastFrameHeight, 767);
}

TEST_F(EngineTest, StartUpFailures)
{
    struct Case {
        bool settings, window, view;
        const char* failure;
        bool optionsWritten;
    };
    // The options are read after the window is made and before the view is. A start that fails at
    // the view therefore has options to write back, and the two earlier failures do not.
    const Case cases[] = {
        {false, true, true, "can not open xcf", false},
        {true, false, true, "can not create window", false},
        {true, true, false, "can not create view", true},
    };
    for (const Case& c : cases) {
        FakeHost fake;
        AppEngine failing(fake);
        fake.settingsOpen = c.settings;
        fake.windowMade = c.window;
        fake.viewMade = c.view;
        std::string failure;
        EXPECT_EQ(failing.StartUp(&failure), -1);
        EXPECT_EQ(failure, c.failure);
        // Quitting must work after a start that stopped at any step. It closes the settings in
        // each case and does not wait for an emulation thread that was never started.
        EXPECT_TRUE(failing.QuitRequested());
        // Options are written back only once they were read: a failed start
        // leaves the stored settings as they were.
        EXPECT_EQ(fake.Logged("SetOptType sound 0"), c.optionsWritten) << c.failure;
        EXPECT_TRUE(fake.Logged("CloseSettings"));
        EXPECT_FALSE(fake.Logged("WaitForEmulationThread"));
    }
}

TEST_F(EngineTest, ShutdownOrderWithATestCore)
{
    // A test core: runs frames until it is asked to quit, then "trashes" the
    // machine, which is when battery files are written.
    const std::string zelda = GameFile("zelda.gb");
    host.emulate = [&](const Cartridge* cart) {
        EXPECT_EQ(cart->path, zelda);
        while (!host.quitCalled) {
            cart->frameCallback(160, 144);
            std::this_thread::yield();
        }
        host.Log("Trash");
        return 0;
    };
    StartUp();
    engine.SetGameBeforeStart(zelda);
    EXPECT_EQ(engine.GameRecord().basePath, zelda);
    // The core's callback is given a width and a height but no engine, so RunningEngine has to
    // point to this one before the thread starts. It is cleared after the quit, when no frame can
    // come any more.
    RunningEngine = &engine;
    engine.ReadyToRun();
    // Let a few frames run and change some settings.
    while (host.polls < 3) std::this_thread::yield();
    // The second command may replace the first before a frame takes it. Both settings must still
    // be written at quit, which holds because the menu action stores the setting itself and the
    // request merely tells the emulation about it.
    engine.MenuAction(true, ActionCode("Sc2s"));
    engine.MenuAction(true, ActionCode("SNDf"));
    while (host.polls < 6) std::this_thread::yield();

    EXPECT_TRUE(engine.QuitRequested());
    RunningEngine = nullptr;
    const std::vector<std::string> order = {
        "Quit", "Trash", "EmulationThreadEnded", "DeleteSoundPlayer", "CloseInput",
        "SaveWindowRect", "SetOptContent language English", "SetOptType screensize 6", "SetOptType screenmode 1",
        "SetOptType cpuspeed 4", "SetOptType frameskip 0", "SetOptType sound 1", "CloseSettings",
    };
    // Starts below the first valid position, so a step at position 0 passes. Each step must come
    // after the one before it, while other calls may stand in between.
    int previous = -1;
    for (const std::string& step : order) {
        const int at = host.IndexOf(step);
        EXPECT_GT(at, previous) << step;
        previous = at;
    }
    EXPECT_FALSE(host.Logged("RecoverScreen"));   // never left the window
    EXPECT_EQ(host.quitPosts, 0);
    EXPECT_FALSE(engine.EmulationFailed());
    // The first frame took the start request: sound and speed.
    EXPECT_LT(host.IndexOf("StartSound"), host.IndexOf("SetParameter 8 7160"));
}

// Files that could not be written are told once the machine has ended, so
// the battery files it writes at its end are among them.
TEST_F(EngineTest, FilesNotWrittenAreToldAfterTheMachineHasEnded)
{
    for (const bool failing : {true, false}) {
        SCOPED_TRACE(failing ? "a battery file fails" : "everything written");
        FakeHost fake;
        AppEngine running(fake);
        fake.engine = &running;
        const std::string game = GameFile("z.gb");
        const std::string line = game + ".sav: File too large (nothing was written)";
        fake.emulate = [&](const Cartridge* cart) {
            while (!fake.quitCalled) {
                cart->frameCallback(160, 144);
                std::this_thread::yield();
            }
            fake.Log("Trash");
            // The failure is added after the last frame, as the machine ends. An engine that
            // fetched the list before the thread had finished would find it empty.
            if (failing) fake.writeFailures.push_back(line);
            return 0;
        };
        std::string failure;
        ASSERT_EQ(running.StartUp(&failure), 0);
        running.SetGameBeforeStart(game);
        RunningEngine = &running;
        running.ReadyToRun();
        while (fake.polls < 3) std::this_thread::yield();
        EXPECT_TRUE(running.QuitRequested());
        RunningEngine = nullptr;
        EXPECT_EQ(running.WriteFailed(), failing);
        if (failing) {
            EXPECT_EQ(fake.reportedFailures, std::vector<std::string>{line});
            EXPECT_GT(fake.IndexOf("WriteFailuresAtQuit"), fake.IndexOf("Trash"));
            // The report waits until the settings are closed, so that a failure to save them can
            // be told in the same message.
            EXPECT_GT(fake.IndexOf("WriteFailuresAtQuit"), fake.IndexOf("CloseSettings"));
        } else {
            EXPECT_FALSE(fake.Logged("WriteFailuresAtQuit"));
        }
    }
    // Without an emulation (the start stopped before it) nothing is asked.
    host.writeFailures = {"/g/old.sav: Permission denied"};
    StartUp();
    EXPECT_TRUE(engine.QuitRequested());
    EXPECT_FALSE(host.Logged("WriteFailuresAtQuit"));
    EXPECT_FALSE(engine.WriteFailed());
}

// Settings that could not be saved at quit are told with the machine's files,
// also when no game ran.
TEST_F(EngineTest, SettingsThatCouldNotBeSavedAreToldAtQuit)
{
    const std::string settings = "/c/vesk/vesk.xcf: No space left on device (the previous file is kept)";
    for (const bool emulating : {true, false}) {
        SCOPED_TRACE(emulating ? "after a game ran" : "before any game ran");
        FakeHost fake;
        AppEngine running(fake);
        fake.engine = &running;
        fake.settingsFailure = settings;
        fake.writeFailures = {"/g/z.gb.sav: File too large (nothing was written)"};
        std::vector<std::string> expected = {settings};
        std::string failure;
        ASSERT_EQ(running.StartUp(&failure), 0);
        if (emulating) {
            fake.emulate = [&](const Cartridge* cart) {
                while (!fake.quitCalled) {
                    cart->frameCallback(160, 144);
                    std::this_thread::yield();
                }
                return 0;
            };
            running.SetGameBeforeStart(GameFile("z.gb"));
            RunningEngine = &running;
            running.ReadyToRun();
            while (fake.polls < 3) std::this_thread::yield();
            // The machine's files come first and the settings last, in the order in which they are
            // written. Without a game, the host's list is not asked and the settings line stands
            // alone.
            expected.insert(expected.begin(), fake.writeFailures.front());
        }
        EXPECT_TRUE(running.QuitRequested());
        RunningEngine = nullptr;
        EXPECT_TRUE(running.WriteFailed());
        EXPECT_EQ(fake.reportedFailures, expected);
        EXPECT_GT(fake.IndexOf("WriteFailuresAtQuit"), fake.IndexOf("CloseSettings"));
    }
}

TEST_F(EngineTest, FirstGameThatCannotBeBuiltSaysWhyAndPostsQuit)
{
    host.emulate = [](const Cartridge*) { return -1; };
    host.startLog = "Check ROM\n  Reading from /games/x.nes\n  Mapping Memory ( Type 112 )\n"
                    "This mapper type is not supported\n";
    StartUp();
    const std::string game = GameFile("x.nes");
    engine.SetGameBeforeStart(game);
    engine.ReadyToRun();
    // This core returns without running a frame, so the thread ends by itself and can be joined
    // with no quit. After the join the host's fields can be read without a lock.
    host.emulationThread.join();
    EXPECT_EQ(host.quitPosts, 1);
    EXPECT_LT(host.IndexOf("BeginStartLog"), host.IndexOf("EndStartLog"));
    EXPECT_LT(host.IndexOf("EndStartLog"), host.IndexOf("StartFailed"));
    // No step in this log gives a reason after "Failed:", so the user gets the steps that were
    // reached. The one-line form for standard error keeps just the last of them.
    EXPECT_EQ(host.failureText, "The game can not be started:\n" + game + "\n\nCheck ROM\n  Reading from "
                                "/games/x.nes\n  Mapping Memory ( Type 112 )\nThis mapper type is not supported\n");
    EXPECT_EQ(StartFailureLine(host.failure), "The game can not be started: " + game + ": This mapper type is not supported");
    EXPECT_TRUE(engine.EmulationFailed());
    EXPECT_TRUE(engine.QuitRequested());
}

TEST_F(EngineTest, StartLogEndsWithTheFirstFrame)
{
    host.emulate = [&](const Cartridge* cart) {
        for (int frame = 0; frame < 3; ++frame) cart->frameCallback(320, 240);
        return 0;
    };
    StartUp();
    RunningEngine = &engine;
    engine.ReadyToRun();
    host.emulationThread.join();
    RunningEngine = nullptr;
    std::lock_guard guard(host.logLock);
    // The first frame shows that the game was built and ends the log before any picture is made.
    // The two later frames and the end of the emulation must not end it again.
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "EndStartLog"), 1);
    const auto ended = std::find(host.log.begin(), host.log.end(), "EndStartLog");
    EXPECT_LT(ended, std::find(host.log.begin(), host.log.end(), "MakeImage"));
    EXPECT_EQ(host.quitPosts, 0);
}

TEST(StartFailure, TextKeepsThePathAndTheReason)
{
    EXPECT_EQ(StartFailureText({"/g/a.gb", ""}), "The game can not be started:\n/g/a.gb\n");
    // A reason is set off from the path by a blank line, and without a reason that blank line is
    // left out too. The one-line form takes the last line of the reason without its leading
    // blanks.
    EXPECT_EQ(StartFailureText({"/g/a.gb", "is a folder"}), "The game can not be started:\n/g/a.gb\n\nis a folder\n");
    EXPECT_EQ(StartFailureLine({"/g/a.gb", "is a folder"}), "The game can not be started: /g/a.gb: is a folder");
    EXPECT_EQ(StartFailureLine({"/g/a.gb", "Check ROM\n  Reading Header"}),
              "The game can not be started: /g/a.gb: Reading Header");
    EXPECT_EQ(StartFailureLine({"/g/a.gb", ""}), "The game can not be started: /g/a.gb");
}

TEST(StartFailure, ReasonFromTheStepThatSaysWhyElseTheLastLogLines)
{
    // A step that says why: its reason alone, the last such step winning.
    EXPECT_EQ(StartFailureReason("Check ROM\n  Allocate 4 x 16k ROM Bank \n  ... Failed: the file is shorter "
                                 "than its header says (64 bytes for 65,552)\n"),
              "the file is shorter than its header says (64 bytes for 65,552)");
    // A step that failed without a reason adds nothing, and the lines after the last reason do not
    // matter. Trailing blanks are cut off.
    EXPECT_EQ(FailedStepReason("  ... Failed: one\n  ... Failed\n  ... Failed: two  \nInitialize Demo Game\n"), "two");
    EXPECT_EQ(FailedStepReason("  Reading Header\n  ... Failed\n"), "");
    EXPECT_EQ(StartFailureReason(""), "");
    // Otherwise the steps that were reached: blank lines and trailing blanks
    // go; a long log keeps its last 12 lines.
    std::string log = "  Reading Header  \n\n";
    for (int i = 1; i <= 20; ++i) log += "line " + std::to_string(i) + "\n";
    log += "  last without newline";
    std::string expected = "...";
    for (int i = 10; i <= 20; ++i) expected += "\nline " + std::to_string(i);
    expected += "\n  last without newline";
    EXPECT_EQ(StartFailureReason(log), expected);
}

// A file that can not be a game at all, told apart before the emulation
// starts; the reason in the words the user sees.
TEST(StartFailure, GameFileProblems)
{
    char name[] = "/tmp/vesk-game-file-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string folder = name;
    auto file = [&](const std::string& leaf, size_t bytes) {
        const std::string path = folder + "/" + leaf;
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'N');
        return path;
    };
    ASSERT_EQ(mkdir((folder + "/x.nes").c_str(), 0755), 0);
    // Opening a pipe for reading waits until somebody writes to it. The check has to look at the
    // kind of file before it opens anything, or this case would hang the test.
    ASSERT_EQ(mkfifo((folder + "/pipe.nes").c_str(), 0644), 0);
    // The link points to itself, so following it never reaches a file and the system gives up with
    // an error of its own.
    ASSERT_EQ(symlink("loop.gb", (folder + "/loop.gb").c_str()), 0);
    // Sparse files: their size, no blocks.
    auto sparse = [&](const std::string& leaf, off_t bytes) {
        const std::string path = file(leaf, 0);
        EXPECT_EQ(truncate(path.c_str(), bytes), 0) << path;
        return path;
    };
    struct Case {
        std::string path;
        std::string problem;
    };
    // The file cases create their files while the table is being built, so all exist before the
    // first check. Both size limits are tested from each side: 16 bytes is refused and 17
    // accepted, INT32_MAX is accepted and one more refused. The cast to off_t comes before the
    // addition, which would overflow an int.
    const Case cases[] = {
        {folder + "/nonexist.gb", "No such file or directory"},
        {folder + "/x.nes", "is a folder"},
        {folder + "/pipe.nes", "is not a file"},
        {folder + "/loop.gb", "Too many levels of symbolic links"},
        {file("plain.gb", 40) + "/inside.gb", "Not a directory"},
        {file("empty.nes", 0), "empty file"},
        {file("header.nes", 16), "the file is too short to be a game (16 bytes)"},
        {file("one.gb", 1), "the file is too short to be a game (1 bytes)"},
        {file("smallest.nes", 17), ""},
        {file("game.gb", 32768), ""},
        {sparse("largest.pce", INT32_MAX), ""},
        {sparse("huge.pce", off_t{INT32_MAX} + 1), "File too large"},
    };
    for (const Case& c : cases) EXPECT_EQ(GameFileProblem(c.path), c.problem) << c.path;
    // A file its owner may not read (the superuser reads everything).
    const std::string locked = file("locked.gb", 64);
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    if (geteuid() != 0) {
        EXPECT_EQ(GameFileProblem(locked), "Permission denied");
    }
    // The unreadable file does not stop this, because removing a file needs rights on its folder
    // and not on the file.
    std::filesystem::remove_all(folder);
}

TEST_F(EngineTest, NamedGameThatCanNotBeAGameStopsBeforeTheEmulation)
{
    StartUp();
    engine.SetGameBeforeStart("/no/such/folder/nonexist.gb");
    engine.ReadyToRun();
    // ReadyToRun checks the file itself and starts no thread when it can not be a game. The user
    // still sees the same kind of failure, and the quit is posted just as when the core refuses a
    // game.
    EXPECT_FALSE(host.Logged("SpawnEmulationThread"));
    EXPECT_EQ(host.quitPosts, 1);
    EXPECT_EQ(host.failure.path, "/no/such/folder/nonexist.gb");
    EXPECT_EQ(host.failure.reason, "No such file or directory");
    EXPECT_TRUE(engine.EmulationFailed());
    EXPECT_TRUE(engine.QuitRequested());
    EXPECT_FALSE(host.Logged("WaitForEmulationThread"));
}

TEST_F(EngineTest, LaterGamesThatCanNotBeStartedAreNamedOnStandardError)
{
    Running();
    // A file that is no game: the core runs the demo game, standard error
    // says why.
    engine.ChooseGame("/no/such/folder/later.nes");
    ASSERT_FALSE(host.warnings.empty());
    EXPECT_EQ(host.warnings.back(), "The game can not be started: /no/such/folder/later.nes: No such file or directory");
    // The reload goes ahead although the file is missing: during a running session a bad choice is
    // told with a warning and does not end the program.
    EXPECT_EQ(engine.pendingRequest, RequestReload);
    // A damaged game: the reload's log says why, standard error repeats it
    // at the next frame.
    host.warnings.clear();
    engine.FrameCallback(320, 240);
    // The log is set after the frame that reloads and read by the frame after it, which is when
    // the engine knows how the new game came out. The reason given is the failed step's own, not
    // the last line of the log.
    host.startLog = "Check ROM\n  Allocate 4 x 16k ROM Bank \n  ... Failed: the file is shorter than its header "
                    "says (64 bytes for 65,552)\nInitialize Demo Game\n";
    engine.FrameCallback(320, 240);
    EXPECT_EQ(host.warnings, std::vector<std::string>{"The game can not be started: /no/such/folder/later.nes: the "
                                                      "file is shorter than its header says (64 bytes for 65,552)"});
    // A game that was built says nothing.
    host.warnings.clear();
    engine.ChooseGame("/no/such/folder/later.nes");
    // Choosing a missing path warns at once, as above. That warning is cleared so that the final
    // check sees just what the reload itself reports.
    host.warnings.clear();
    host.startLog = "Check ROM\n  Allocate 4 x 16k ROM Bank  Ok\n";
    engine.FrameCallback(320, 240);
    engine.FrameCallback(320, 240);
    EXPECT_TRUE(host.warnings.empty());
}

TEST(Display, FoundThroughTheToolkitPlatformOrTheDisplayVariables)
{
    struct Case {
        const char* platform;
        const char* x11;
        const char* wayland;
        bool found;
    };
    // The toolkit setting may be a list parted by semicolons, where one usable entry is enough,
    // and options after a colon are ignored. xcb needs the X11 variable and the wayland names need
    // the Wayland one; offscreen and minimal need neither. With no platform set, either variable
    // will do, and an empty variable counts as unset.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false},
        {nullptr, "", "", false},
        {nullptr, ":0", nullptr, true},
        {nullptr, nullptr, "wayland-0", true},
        {"", nullptr, nullptr, false},
        {"offscreen", nullptr, nullptr, true},
        {"minimal", nullptr, nullptr, true},
        {"xcb", nullptr, "wayland-0", false},
        {"xcb", ":1", nullptr, true},
        {"xcb:nomitshm", ":1", nullptr, true},
        {"wayland", ":0", nullptr, false},
        {"wayland-egl", nullptr, "wayland-0", true},
        {"wayland;xcb", ":0", nullptr, true},
        {"wayland;xcb", nullptr, nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayFound(c.platform, c.x11, c.wayland), c.found)
            << (c.platform ? c.platform : "(unset)") << " " << (c.x11 ? c.x11 : "(unset)") << " "
            << (c.wayland ? c.wayland : "(unset)");
}

TEST_F(EngineTest, ClosedWindowIsNotTouchedAtShutdown)
{
    StartUp();
    engine.MenuAction(true, ActionCode("Sc_F"));
    // The window has gone before the quit, so its rectangle can not be read and there is no screen
    // to give back. The chosen mode is still written, since the menu action stored it without
    // waiting for a frame.
    host.windowOpen = false;
    EXPECT_TRUE(engine.QuitRequested());
    EXPECT_FALSE(host.Logged("SaveWindowRect"));
    EXPECT_FALSE(host.Logged("RecoverScreen"));
    EXPECT_TRUE(host.Logged("SetOptType screenmode 0"));
}

TEST_F(EngineTest, FullScreenShutdownRecoversTheScreen)
{
    StartUp();
    engine.MenuAction(true, ActionCode("Sc_F"));
    EXPECT_TRUE(engine.QuitRequested());
    // The window's rectangle is saved while the window still exists as it was, and only then is
    // the screen given back.
    EXPECT_LT(host.IndexOf("SaveWindowRect"), host.IndexOf("RecoverScreen"));
}

TEST_F(EngineTest, ReloadWhileRunning)
{
    Running();
    engine.ChooseGame("/roms/game.nes");
    EXPECT_EQ(engine.pendingRequest, RequestReload);
    engine.FrameCallback(256, 240);
    // The speed is sent again after each reload, so the newly loaded game runs at the speed the
    // menu shows.
    EXPECT_EQ(CoreCalls(), (std::vector<std::string>{"Reload /roms/game.nes", "SetParameter 8 7160"}));
    const Cartridge& cart = engine.GameRecord();
    // A chosen game keeps its whole path as the base for its side files, whereas the default
    // game's base path has no leading "./". The size is again the length of the path:
    // "/roms/game.nes" has 14 characters.
    EXPECT_STREQ(cart.basePath, "/roms/game.nes");
    EXPECT_EQ(cart.imageSize, 14u);
}

}  // namespace
