// The demo game run by the core as a host runs it: Emulate on a thread of its
// own, a frame call-back that draws the picture, hands over a pad script and
// makes requests. Checked only through what a host sees: the pictures and
// the high-score parameter.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "vesk/emulator.h"
#include "vesk/machine.h"

namespace {

constexpr int Width = 320;
constexpr int Height = 240;

struct HostRun {
    int frames = 0;                     // frames to run before Quit
    std::function<uint32_t(int)> pad;   // pad 1's word handed over at the end of frame n
    std::function<void(int)> request;   // requests made at the end of frame n
    // What the host saw, per frame (index = frame number - 1).
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<int> imageResults;
    std::vector<int> highScores;
};

HostRun* current = nullptr;
int frameNumber = 0;
std::vector<uint8_t> pixels;
EmuScreen screen{};

int FrameCallback(int width, int height) {
    EXPECT_EQ(Width, width);
    EXPECT_EQ(Height, height);
    ++frameNumber;
    current->imageResults.push_back(MakeImage(&screen));
    current->pictures.push_back(pixels);
    current->highScores.push_back(GetParameter(ParameterHighScore));
    EmuPadState pads{};
    if (current->pad)
        pads.pad[0] = current->pad(frameNumber);
    SetPadState(&pads);
    if (frameNumber >= current->frames)
        Quit();
    else if (current->request)
        current->request(frameNumber);
    return 0;
}

int Play(HostRun& run) {
    current = &run;
    frameNumber = 0;
    pixels.assign(Width * Height, 0xEE);
    screen = EmuScreen{};
    screen.pixels = pixels.data();
    screen.width = Width;
    screen.height = Height;
    screen.pitch = Width;
    screen.bitsPerPixel = 8;
    Cartridge cart{};
    cart.source = CartridgeFromFile;
    cart.path = "";   // nothing to open: the demo game runs
    cart.frameCallback = FrameCallback;
    int result = -2;
    std::thread emulation([&] { result = Emulate(&cart); });
    emulation.join();
    current = nullptr;
    return result;
}

// The score's seven digits: buffer (112, 40) is picture (80, 8), 56 x 8 pixels.
std::vector<uint8_t> ScoreDigits(const std::vector<uint8_t>& picture) {
    std::vector<uint8_t> digits;
    for (int y = 8; y < 16; ++y)
        digits.insert(digits.end(), picture.begin() + y * Width + 80, picture.begin() + y * Width + 136);
    return digits;
}

class DemoThroughCore : public ::testing::Test {
protected:
    void SetUp() override {
        SeedRandom(1);
        SetParameter(ParameterSkipFrames, 0);
        SetParameter(ParameterHighScore, 0);
    }
    void TearDown() override { SetParameter(ParameterSkipFrames, 0); }
};

// Title -> run -> the first fan of shots destroys an enemy -> score, twice
// with the same result.
TEST_F(DemoThroughCore, PadScriptFromTitleToScore) {
    int firstScoreFrame[2] = {0, 0};
    std::vector<std::vector<uint8_t>> pictures[2];
    for (int pass = 0; pass < 2; ++pass) {
        SeedRandom(1);
        SetParameter(ParameterHighScore, 0);
        HostRun run;
        run.frames = 200;
        run.pad = [](int frame) { return frame == 20 ? PadRun : 0u; };   // read in frame 21
        ASSERT_EQ(0, Play(run));
        ASSERT_EQ(200u, run.pictures.size());
        for (int result : run.imageResults)
            EXPECT_EQ(0, result);

        // Frames 1 to 20 are the title (black at the top left); frame 21's
        // step starts the game, so its picture is the first of play (the blue band).
        EXPECT_EQ(0, run.pictures[19][0]) << "frame 20 draws the title";
        EXPECT_EQ(180, run.pictures[20][0]) << "frame 21 is the first play frame";

        int first = 0;
        for (int i = 0; i < 200 && first == 0; ++i)
            if (run.highScores[i] > 0)
                first = i + 1;
        ASSERT_NE(0, first) << "no enemy destroyed in 200 frames";
        // The high score takes the score at the next step, so the picture of
        // the frame before already shows the new score, and the one before that not.
        EXPECT_NE(ScoreDigits(run.pictures[first - 2]), ScoreDigits(run.pictures[first - 3]));
        EXPECT_EQ(ScoreDigits(run.pictures[30]), ScoreDigits(run.pictures[first - 3]));
        // A type 1 enemy in the first second (multiplier 9) gives 900.
        EXPECT_EQ(0, run.highScores.back() % 50);
        EXPECT_GE(run.highScores[first - 1], 900);
        firstScoreFrame[pass] = first;
        pictures[pass] = run.pictures;
    }
    EXPECT_EQ(firstScoreFrame[0], firstScoreFrame[1]);
    EXPECT_TRUE(pictures[0] == pictures[1]) << "the same pad script gives the same pictures";
}

TEST_F(DemoThroughCore, FrameSkipDrawsOneFrameInThree) {
    SetParameter(ParameterSkipFrames, 2);
    HostRun run;
    run.frames = 9;
    ASSERT_EQ(0, Play(run));
    const int expected[] = {-1, -1, 0, -1, -1, 0, -1, -1, 0};
    ASSERT_EQ(9u, run.imageResults.size());
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(expected[i], run.imageResults[i]) << "frame " << i + 1;
    EXPECT_EQ(0xEE, run.pictures[0][0]) << "nothing drawn before the first shown frame";
}

TEST_F(DemoThroughCore, ResetReturnsToTheTitleAndHighScoreStays) {
    HostRun run;
    run.frames = 260;
    run.pad = [](int frame) { return frame == 2 ? PadRun : 0u; };
    run.request = [](int frame) {
        if (frame == 250)
            Reset();
    };
    ASSERT_EQ(0, Play(run));
    EXPECT_EQ(180, run.pictures[249][0]) << "still playing at frame 250";
    EXPECT_EQ(0, run.pictures[250][0]) << "title after the reset";
    const int best = run.highScores.back();
    EXPECT_GT(best, 0);
    EXPECT_EQ(best, GetParameter(ParameterHighScore)) << "the high score outlives the run";
}

TEST_F(DemoThroughCore, StatesFailWithTheDemoGame) {
    // No side files (flags 0): the save is refused, the load finds nothing;
    // the game runs on.
    HostRun run;
    run.frames = 10;
    run.request = [](int frame) {
        if (frame == 3)
            SaveState(nullptr);
        if (frame == 5)
            LoadState(nullptr);
    };
    ASSERT_EQ(0, Play(run));
    EXPECT_EQ(10u, run.pictures.size());
}

}  // namespace
