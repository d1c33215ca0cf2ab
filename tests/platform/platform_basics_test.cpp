// The layer's plain parts: key codes, messages, bitmaps, the palette,
// threads, the clock seam and the settings folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/bitmap.h"
#include "platform/input.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "platform/thread.h"
#include "test_environment.h"

using namespace platform;

// Linux key codes (linux/input-event-codes.h) against the original desktop's
// published key codes, which keyboard bindings in settings documents use.
TEST(PlatformKeyCodes, LinuxKeysMapToTheDesktopCodes) {
    // The key text is only a label for failure output; the mapping compares linux with code.
    struct Case {
        uint32_t linux;
        uint8_t code;
        const char* key;
    };
    // The last rows fix what a key without a desktop code gives: 0, for the reserved code 0, for a
    // key the map does not know (240), and for a number far outside the range (100000), so the
    // lookup has to bound its argument.
    const Case cases[] = {
        {1, 0x01, "Escape"},    {59, 0x02, "F1"},      {68, 0x0B, "F10"},    {87, 0x0C, "F11"},
        {88, 0x0D, "F12"},      {41, 0x11, "grave"},   {2, 0x12, "1"},       {11, 0x1B, "0"},
        {14, 0x1E, "Backspace"}, {15, 0x26, "Tab"},    {16, 0x27, "Q"},      {25, 0x30, "P"},
        {30, 0x3C, "A"},        {38, 0x44, "L"},       {28, 0x47, "Enter"},  {42, 0x4B, "left Shift"},
        {44, 0x4C, "Z"},        {45, 0x4D, "X"},       {50, 0x52, "M"},      {54, 0x56, "right Shift"},
        {103, 0x57, "up"},      {105, 0x61, "left"},   {108, 0x62, "down"},  {106, 0x63, "right"},
        {57, 0x5E, "space"},    {29, 0x5C, "left Ctrl"}, {97, 0x60, "right Ctrl"}, {96, 0x5B, "keypad Enter"},
        {72, 0x38, "keypad 8"}, {80, 0x59, "keypad 2"}, {0, 0x00, "reserved"}, {240, 0x00, "unknown"},
        {100000, 0x00, "out of range"},
    };
    // All rows fail on this one source line, so the streamed key text is what tells them apart.
    for (const Case& c : cases) EXPECT_EQ(KeyCodeFromLinux(c.linux), c.code) << c.key;
}

// Two keys on one code would share one bit of the key state, so releasing one would also release
// the other. The loop marks each code it meets and reports the second Linux key that gives the
// same one.
TEST(PlatformKeyCodes, NoTwoLinuxKeysShareACode) {
    // One slot per possible desktop code, indexed by the code itself, so codes have to stay in
    // 1-127.
    bool seen[128] = {};
    for (uint32_t k = 0; k < 256; ++k) {
        uint8_t code = KeyCodeFromLinux(k);
        // Code 0 means no desktop key, and many Linux numbers may give it, so it is left out of
        // the duplicate check.
        if (code == 0) continue;
        // This has to be an ASSERT: it leaves the test before a code of 128 or more would index
        // past the end of seen.
        ASSERT_LT(code, 128) << k;
        EXPECT_FALSE(seen[code]) << "linux key " << k << " repeats code " << int(code);
        seen[code] = true;
    }
}

// A code's bit is found by division: 0x5E is 94, 94 / 8 = 11 and 94 % 8 = 6, so the space key is
// mask 0x40 in byte 11.
TEST(PlatformKeyState, BitsAreByteCodeDiv8BitCodeMod8) {
    // The key state is shared by the whole process, so bits left by an earlier test would spoil
    // the exact byte comparisons below.
    ClearKeyStates();
    SetKeyState(KeySpace, true);     // 0x5E: byte 11, bit 6
    SetKeyState(KeyEscape, true);    // 0x01: byte 0, bit 1
    SetKeyState(KeyRightShift, true);
    KeyInfo info;
    ASSERT_EQ(GetKeyInfo(&info), StatusOk);
    EXPECT_EQ(info.keyStates[11], 0x40);
    EXPECT_EQ(info.keyStates[0], 0x02);
    EXPECT_EQ(info.keyStates[10], 0x40);   // 0x56: byte 10, bit 6
    // Only Shift is held among the modifiers; the exact comparison also fails if a stray modifier
    // bit is set.
    EXPECT_EQ(info.modifiers, ModifierShift);
    SetKeyState(KeySpace, false);
    // Code 0 would land on bit 0 of byte 0, turning the 0x02 checked below into 0x03. Code 200
    // would be byte 25, beyond the 128 codes.
    SetKeyState(0, true);                  // ignored
    SetKeyState(200, true);                // ignored
    ASSERT_EQ(GetKeyInfo(&info), StatusOk);
    EXPECT_EQ(info.keyStates[11], 0x00);
    EXPECT_EQ(info.keyStates[0], 0x02);
    ClearKeyStates();
    ASSERT_EQ(GetKeyInfo(&info), StatusOk);
    for (uint8_t byte : info.keyStates) EXPECT_EQ(byte, 0);
    EXPECT_EQ(info.modifiers, 0u);
}

// A message field is a list under one name with one type. Adding to a name appends, and a lookup
// needs the right name, type and index.
TEST(PlatformMessages, RepeatedFieldsAndTypes) {
    Message m(FourCC("xCMn"));
    // The first character goes into the top byte: x is 0x78, C 0x43, M 0x4D and n 0x6E.
    EXPECT_EQ(m.what, 0x78434D6Eu);
    m.AddInt32("action", 7);
    m.AddString("extensions", "gb");
    m.AddString("extensions", "GB");
    m.AddRef("refs", EntryRef{"/tmp/a.nes"});
    int32_t number = 0;
    const char* text = nullptr;
    EXPECT_EQ(m.FindInt32("action", &number), StatusOk);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(m.FindString("extensions", 1, &text), StatusOk);
    EXPECT_STREQ(text, "GB");
    // Two strings were added, so index 2 is the first one past the end.
    EXPECT_EQ(m.FindString("extensions", 2, &text), StatusNotFound);
    EXPECT_EQ(m.FindInt32("extensions", &number), StatusNotFound);   // wrong type
    EXPECT_EQ(number, 7);                                            // left untouched
    EXPECT_EQ(m.CountValues("extensions"), 2);
    EntryRef ref;
    EXPECT_EQ(m.FindRef("refs", &ref), StatusOk);
    EXPECT_EQ(ref.path, "/tmp/a.nes");
    Message copy = m;
    EXPECT_EQ(copy.FindString("extensions", 0, &text), StatusOk);
    EXPECT_STREQ(text, "gb");
}

// Right and bottom name the last pixel inside the rectangle, so Width is the plain difference and
// PixelWidth is one more: 255 - 0 = 255, but 256 pixels.
TEST(PlatformRects, AreInclusive) {
    Rect r(0, 0, 255, 239);
    EXPECT_EQ(r.Width(), 255);
    EXPECT_EQ(r.PixelWidth(), 256);
    EXPECT_EQ(r.PixelHeight(), 240);
    // An empty rectangle has its right edge one before its left: 9 - 10 + 1 = 0 pixels.
    EXPECT_EQ(Rect(10, 10, 9, 9).PixelWidth(), 0);
}

// A row takes pixels times bytes per pixel, rounded up to a multiple of four, and the length is
// that times the inclusive row count. Code that steps through rows therefore has to use
// BytesPerRow and not the width.
TEST(PlatformBitmaps, RowsArePaddedToFourBytes) {
    struct Case {
        Rect bounds;
        ColorSpace space;
        int rowBytes;
        int length;
    };
    const Case cases[] = {
        {Rect(0, 0, 255, 239), ColorCMAP8, 256, 256 * 240},
        {Rect(0, 0, 256, 240), ColorCMAP8, 260, 260 * 241},   // 257 pixels, padded
        {Rect(0, 0, 2, 1), ColorRGB24, 12, 24},                // 9 bytes -> 12
        {Rect(0, 0, 2, 0), ColorRGB16, 8, 8},                  // 6 bytes -> 8
        {Rect(0, 0, 639, 479), ColorRGB32, 2560, 2560 * 480},
    };
    for (const Case& c : cases) {
        Bitmap bitmap(c.bounds, c.space);
        // ASSERT, because the loop below reads through Bits and needs a bitmap that was really
        // made.
        ASSERT_EQ(bitmap.InitCheck(), StatusOk);
        EXPECT_EQ(bitmap.BytesPerRow(), c.rowBytes);
        EXPECT_EQ(bitmap.BitsLength(), c.length);
        const uint8_t* bits = static_cast<const uint8_t*>(bitmap.Bits());
        for (int i = 0; i < c.length; ++i) ASSERT_EQ(bits[i], 0) << "bitmaps start cleared";
    }
    // Right edge -1 with left edge 0 means zero columns; that and a missing colour space both have
    // to show up in InitCheck.
    EXPECT_NE(Bitmap(Rect(0, 0, -1, 10), ColorCMAP8).InitCheck(), StatusOk);
    EXPECT_NE(Bitmap(Rect(0, 0, 10, 10), ColorSpaceNone).InitCheck(), StatusOk);
}

// The palette puts the colour cube in another order than the machines' cube
// index (r + 6g + 36b), so drawing cube indices without the remap is wrong.
TEST(PlatformPalette, CubeColoursAreFoundAndNotAtTheirCubeIndex) {
    Screen screen;
    int displaced = 0;
    for (int i = 0; i < 216; ++i) {
        // Splits i into three base-6 digits of step 51. For i = 47: 47 % 6 = 5 gives red 255, 47 /
        // 6 = 7 and 7 % 6 = 1 gives green 51, 47 / 36 = 1 gives blue 51.
        uint8_t r = uint8_t(51 * (i % 6)), g = uint8_t(51 * ((i / 6) % 6)), b = uint8_t(51 * (i / 36));
        uint8_t index = screen.IndexForColor(r, g, b);
        RGBColor c = screen.ColorForIndex(index);
        EXPECT_EQ(c.red, r);
        EXPECT_EQ(c.green, g);
        EXPECT_EQ(c.blue, b);
        if (index != i) ++displaced;
    }
    // A few colours may sit at their own cube index by chance, so the test asks for more than 200
    // of the 216 to be displaced and not for all.
    EXPECT_GT(displaced, 200);
    // Pure red: cube index 5, palette index 20 + 36 * 5.
    EXPECT_EQ(screen.IndexForColor(255, 0, 0), 200);
    // Greys between cube levels find a grey entry.
    RGBColor grey = screen.ColorForIndex(screen.IndexForColor(26, 26, 26));
    // 26 lies about midway between the cube levels 0 and 51, at least 25 from either, so a result
    // within 4 can only come from a grey entry outside the cube.
    EXPECT_EQ(grey.red, grey.green);
    EXPECT_EQ(grey.green, grey.blue);
    EXPECT_NEAR(grey.red, 26, 4);
}

TEST(PlatformThreads, RunOnlyOnceResumedAndGiveTheirResult) {
    // Static because the thread function is a lambda without captures, which it must be to convert
    // to a plain function pointer; it can reach a static but not a local.
    static std::atomic<int> ran{0};
    // A static keeps its value if the test is repeated in one process, so it is reset here.
    ran = 0;
    int argument = 41;  // outlives the thread: the test waits for it below
    ThreadId id = SpawnThread([](void* arg) -> int32_t {
        ran = 1;
        return *static_cast<int*>(arg) + 1;
    }, "test thread", 10, &argument);
    ASSERT_GT(id, 0);
    // Gives a thread that was wrongly started at once 20 ms in which to show itself.
    usleep(20000);
    EXPECT_EQ(ran.load(), 0) << "a spawned thread waits for ResumeThread";
    EXPECT_EQ(ResumeThread(id), StatusOk);
    int32_t result = 0;
    EXPECT_EQ(WaitForThread(id, &result), StatusOk);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(ran.load(), 1);
    // The first wait used the id up; a second wait for it is refused and does not block.
    EXPECT_EQ(WaitForThread(id, &result), StatusBadValue);
    EXPECT_EQ(ResumeThread(12345), StatusBadValue);
}

TEST(PlatformClock, TheSeamReplacesNowAndSleep) {
    // Time stands still until someone sleeps, and then jumps straight to the wanted moment. The
    // comparison keeps it from running backwards when that moment has already passed.
    struct FakeClock : Clock {
        Microseconds now = 1000;
        int sleeps = 0;
        Microseconds Now() override { return now; }
        void SleepUntil(Microseconds when) override {
            ++sleeps;
            if (when > now) now = when;
        }
    } fake;
    SetClock(&fake);
    EXPECT_EQ(SystemTime(), 1000);
    EXPECT_EQ(SnoozeUntil(17666), StatusOk);
    EXPECT_EQ(SystemTime(), 17666);
    EXPECT_EQ(fake.sleeps, 1);
    // Null brings the real clock back. This has to happen before fake goes out of scope, and since
    // only EXPECT is used above, a failed check does not skip it.
    SetClock(nullptr);
    Microseconds a = SystemTime();
    Microseconds b = SystemTime();
    EXPECT_LE(a, b);
    EXPECT_NE(a, 17666);
}

// Each test gets a fresh folder and may change the two environment variables that decide where
// settings go; TearDown puts them back and deletes the folder, so later tests in the process are
// not affected.
class PlatformFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a literal pointer, because mkdtemp writes the chosen name over the X
        // characters.
        char name[] = "/tmp/vesk-folders-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        const char* c = getenv("XDG_CONFIG_HOME");
        const char* h = getenv("HOME");
        // Copied into strings because a later setenv may invalidate the pointers getenv returned.
        savedConfig = c ? c : "";
        savedHome = h ? h : "";
        // Tells a variable that was unset from one that was set but empty, since both are saved as
        // an empty string.
        hadConfig = c != nullptr;
    }
    void TearDown() override {
        if (hadConfig)
            setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", savedHome.c_str(), 1);
        std::filesystem::remove_all(root);
    }
    std::string root, savedConfig, savedHome;
    bool hadConfig = false;
};

TEST_F(PlatformFolders, SettingsFolderIsMadePrivateUnderTheConfigHome) {
    // Neither config nor vesk exists yet below the fresh root, so the call has to create both
    // levels.
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    EXPECT_EQ(SettingsDirectory(), root + "/config/vesk/");
    struct stat info;
    ASSERT_EQ(stat((root + "/config/vesk").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask drops the file type bits; 0700 leaves access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PlatformFolders, WithoutConfigHomeTheHomeDotConfigIsUsed) {
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", root.c_str(), 1);
    EXPECT_EQ(SettingsDirectory(), root + "/.config/vesk/");
    EXPECT_TRUE(std::filesystem::is_directory(root + "/.config/vesk"));
    // A relative value counts as not set, so the answer falls back to HOME. The folder already
    // exists by now, which must not make the call fail.
    setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(SettingsDirectory(), root + "/.config/vesk/");
}

// The trailing slash is part of the contract, as callers append a file name directly. The last
// check relies on this test program being built under the name platform_test.
TEST(PlatformFiles, ApplicationFolderHoldsTheRunningProgram) {
    std::string folder = ApplicationDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(folder + "platform_test"));
}

TEST(PlatformFiles, PathsAndEntries) {
    // Cleaned as text: b/.. cancels out and the double slash collapses, although none of these
    // folders need exist.
    Path p("/a/b/../c//d.nes");
    EXPECT_STREQ(p.FullPath(), "/a/c/d.nes");
    EXPECT_STREQ(p.Leaf(), "d.nes");
    EXPECT_EQ(p.Parent(), "/a/c");
    char name[] = "/tmp/vesk-entry-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    std::string dir = name;
    std::string target = dir + "/game.nes", link = dir + "/link.nes";
    fclose(fopen(target.c_str(), "w"));
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    Path followed, kept;
    // The second argument decides whether a symbolic link is followed: true yields the file it
    // points to, false the link's own name.
    EXPECT_EQ(Entry(link.c_str(), true).GetPath(&followed), StatusOk);
    EXPECT_EQ(Entry(link.c_str(), false).GetPath(&kept), StatusOk);
    EXPECT_STREQ(followed.Leaf(), "game.nes");
    EXPECT_STREQ(kept.Leaf(), "link.nes");
    EXPECT_FALSE(Entry((dir + "/missing").c_str(), true).Exists());
    std::filesystem::remove_all(dir);
}

// The child's exit status comes back unchanged, and -1 stands apart from it for a program that
// could not be started.
TEST(PlatformFiles, RunProgramGivesTheExitStatus) {
    EXPECT_EQ(RunProgram({"true"}), 0);
    EXPECT_EQ(RunProgram({"false"}), 1);
    EXPECT_EQ(RunProgram({"sh", "-c", "exit 7"}), 7);
    EXPECT_EQ(RunProgram({"/nonexistent/program"}), -1);
}

TEST(PlatformJoysticks, AMissingDeviceDoesNotOpen) {
    Joystick stick;
    EXPECT_FALSE(stick.IsOpen());
    // The three failures differ: a path or an index with no device behind it is not found, while
    // an empty name is a bad value.
    EXPECT_EQ(stick.Open("/dev/input/no-such-joystick"), StatusNotFound);
    EXPECT_EQ(stick.Open(""), StatusBadValue);
    EXPECT_EQ(stick.Open("99"), StatusNotFound) << "an index past the devices present";
    EXPECT_EQ(stick.Update(), StatusError);
    EXPECT_EQ(stick.ButtonValues(), 0u);
    EXPECT_EQ(stick.CountAxes(), 0);
    EXPECT_GE(Joystick::CountDevices(), 0);
    std::string name;
    // Indices start at 0, so the device count is itself the first index out of range.
    EXPECT_EQ(Joystick::GetDeviceName(Joystick::CountDevices(), &name), StatusBadValue);
}
