// The application's logic hosting the real core and the demo game: the
// emulation thread, the title picture through the palette, the start of a
// game by the run button, a state save that the demo game refuses, sound,
// and the quit.
#include "app_fake_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace fakehost;

namespace {

// Cube indices as the fake palette shows them: cube i at entry 255 - i.
constexpr uint8_t PaletteRed = 255 - 5;     // 15-bit 0x001F
constexpr uint8_t PaletteWhite = 255 - 215; // 15-bit 0x7FFF

class DemoTest : public ::testing::Test {
protected:
    FakeHost host;
    AppEngine engine{host};
    std::filesystem::path oldDirectory;
    std::filesystem::path directory;

    void SetUp() override
    {
        // Side files land in the current directory.
        oldDirectory = std::filesystem::current_path();
        char name[] = "/tmp/vesk-app-demo-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        directory = name;
        std::filesystem::current_path(directory);
        host.realCore = true;
        host.engine = &engine;
        RunningEngine = &engine;
        std::string failure;
        ASSERT_EQ(engine.StartUp(&failure), 0) << failure;
        engine.ReadyToRun();
    }
    void TearDown() override
    {
        if (host.emulationThread.joinable()) {
            EXPECT_TRUE(engine.QuitRequested());
        }
        RunningEngine = nullptr;
        std::filesystem::current_path(oldDirectory);
        std::filesystem::remove_all(directory);
    }
    void WaitForPictures(int count)
    {
        const int target = host.pictures + count;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (host.pictures < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(host.pictures, target);
    }
    // Pixels of one value in rows [top, bottom) of the drawn 320 x 240 picture.
    int Count(const std::vector<uint8_t>& pixels, uint8_t value, int top, int bottom)
    {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < 320; ++x) n += pixels[size_t(y * host.bitmapPitch + x)] == value;
        return n;
    }
};

TEST_F(DemoTest, TitleThroughThePaletteThenPlay)
{
    WaitForPictures(5);
    EXPECT_TRUE(host.Logged("StartSound"));
    EXPECT_EQ(host.bitmapWidth, 320);
    EXPECT_EQ(host.bitmapHeight, 240);
    const std::vector<uint8_t> title = host.Drawn();
    // Every drawn pixel went through the remap: the fake palette holds the
    // cube at 40-255, so a byte below 40 would be a cube index left as is.
    int distinct[256] = {};
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t v = title[size_t(y * host.bitmapPitch + x)];
            EXPECT_GE(v, 40) << x << "," << y;
            distinct[v] = 1;
        }
    int colours = 0;
    for (int d : distinct) colours += d;
    EXPECT_GE(colours, 2);   // the title is not a blank screen

    // Run starts the game: the picture changes.
    host.pad0 = PadRun;
    WaitForPictures(3);
    host.pad0 = PadLeft;
    WaitForPictures(30);
    EXPECT_NE(host.Drawn(), title);
}

TEST_F(DemoTest, SaveStateErrorShowsAndLeavesNoFile)
{
    WaitForPictures(3);
    const std::vector<uint8_t> before = host.Drawn();
    engine.MenuAction(true, ActionCode("SS_1"));
    WaitForPictures(5);
    EXPECT_TRUE(host.Logged("SaveState .st1"));
    const std::vector<uint8_t> after = host.Drawn();
    // "Save Error" at (8, 8) in red and white over the picture.
    EXPECT_GT(Count(after, PaletteRed, 8, 16) + Count(after, PaletteWhite, 8, 16),
              Count(before, PaletteRed, 8, 16) + Count(before, PaletteWhite, 8, 16) + 20);
    // The demo game cannot save: nothing is left behind.
    EXPECT_TRUE(std::filesystem::is_empty(directory));
}

TEST_F(DemoTest, SoundIsSilence)
{
    WaitForPictures(2);
    std::vector<int16_t> samples(2048, 0x5555);
    engine.SoundCallback(samples.data(), samples.size() * 2);
    for (int16_t s : samples) ASSERT_EQ(s, 0);
}

TEST_F(DemoTest, QuitEndsTheEmulation)
{
    WaitForPictures(2);
    EXPECT_TRUE(engine.QuitRequested());
    EXPECT_FALSE(host.emulationThread.joinable());
    EXPECT_FALSE(engine.EmulationFailed());
    EXPECT_TRUE(host.Logged("Quit"));
    EXPECT_TRUE(host.Logged("CloseSettings"));
}

}  // namespace
