// With sound off (or no sound player) the application still makes each
// frame's sound and throws it away: the PC Engine's ADPCM voice moves on and
// raises its end interrupt only in the mixer, and a CD game waiting for that
// end would stall. With the player running the application makes none.
#include "app_fake_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace fakehost;

namespace {

class SoundOff : public ::testing::Test {
protected:
    FakeHost host;
    AppEngine engine{host};

    void Frame() { engine.FrameCallback(320, 240); }
};

TEST_F(SoundOff, EachFrameMakesOneFrameOfSoundWhileThePlayerIsStopped)
{
    std::string failure;
    ASSERT_EQ(engine.StartUp(&failure), 0);
    engine.StoreRequest(RequestStart);   // as ReadyToRun does, without a thread
    host.soundPulls = 0;
    Frame();   // takes the start request: sound on, the player starts
    EXPECT_TRUE(host.Logged("StartSound"));
    EXPECT_TRUE(engine.SoundPlaying());
    Frame();
    EXPECT_EQ(host.soundPulls, 0) << "the player's thread makes the sound";

    engine.MenuAction(true, ActionCode("SNDf"));
    Frame();   // stops the player; from this frame on the sound is thrown away
    EXPECT_TRUE(host.Logged("StopSound"));
    Frame();
    Frame();
    EXPECT_EQ(host.soundPulls, 3);
    EXPECT_EQ(host.lastSound.frames, 735);
    EXPECT_EQ(host.lastSound.rate, 44100);
    EXPECT_EQ(host.lastSound.bitsPerSample, 16);
    EXPECT_EQ(host.lastSound.stereo, 1);
    EXPECT_NE(host.lastSound.samples, nullptr);

    engine.MenuAction(true, ActionCode("SNDt"));
    Frame();
    Frame();
    EXPECT_EQ(host.soundPulls, 3) << "the player runs again";
}

TEST_F(SoundOff, WithoutAPlayerEveryFrameMakesItsSound)
{
    host.playerMade = false;
    std::string failure;
    ASSERT_EQ(engine.StartUp(&failure), 0);
    engine.StoreRequest(RequestStart);
    host.soundPulls = 0;
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(host.soundPulls, 5);
    EXPECT_FALSE(host.Logged("StartSound"));
}

// A card program: plays 1 KB of the ADPCM RAM at 32,000 codes a second
// (64 ms) and waits for the end interrupt (IRQ2, register 3 bit 3); then it
// writes to its ROM bank, which the PC Engine marks in KeyBreak.
std::vector<uint8_t> WaitingForTheVoice()
{
    std::vector<uint8_t> card(8192, 0);
    const uint8_t program[] = {
        0x78,                    // $E000 SEI
        0xA9, 0x06,              // LDA #$06
        0x8D, 0x02, 0x14,        // STA $1402: only IRQ2 unmasked
        0xA9, 0x0F,              // LDA #$0F
        0x8D, 0x0E, 0x18,        // STA $180E: rate 32,000
        0x9C, 0x08, 0x18,        // STZ $1808
        0x9C, 0x09, 0x18,        // STZ $1809: address 0
        0xA9, 0x08,              // LDA #$08
        0x8D, 0x0D, 0x18,        // STA $180D: read address
        0xA9, 0x04,              // LDA #$04
        0x8D, 0x09, 0x18,        // STA $1809: $0400
        0xA9, 0x10,              // LDA #$10
        0x8D, 0x0D, 0x18,        // STA $180D: length
        0xA9, 0x60,              // LDA #$60
        0x8D, 0x0D, 0x18,        // STA $180D: play
        0x9C, 0x80, 0x20,        // STZ $2080
        0x58,                    // CLI
        0xAD, 0x80, 0x20,        // $E02A LDA $2080
        0xF0, 0xFB,              // BEQ $E02A
        0x8D, 0x00, 0xE0,        // STA $E000: the end came
        0x80, 0xFE,              // BRA *
    };
    std::copy(std::begin(program), std::end(program), card.begin());
    const uint8_t handler[] = {
        0x48,                    // $E100 PHA
        0xAD, 0x03, 0x18,        // LDA $1803
        0x29, 0x08,              // AND #$08
        0xF0, 0x03,              // BEQ +3
        0xEE, 0x80, 0x20,        // INC $2080
        0x68,                    // PLA
        0x40,                    // RTI
    };
    std::copy(std::begin(handler), std::end(handler), card.begin() + 0x100);
    // Vectors: IRQ2 $E100, the others (reset included) $E000.
    for (uint32_t v = 0x1FF6; v < 0x2000; v += 2) {
        card[v] = 0x00;
        card[v + 1] = 0xE0;
    }
    card[0x1FF6] = 0x00;
    card[0x1FF7] = 0xE1;
    return card;
}

TEST(SoundOffMachine, AProgramWaitingForTheVoiceEndFinishesWithSoundOff)
{
    char name[] = "/tmp/vesk-app-sound-off-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::filesystem::path directory = name;
    const std::filesystem::path game = directory / "voice.pce";
    const std::vector<uint8_t> card = WaitingForTheVoice();
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(card.data()), std::streamsize(card.size()));

    FakeHost host;
    host.realCore = true;
    host.types["sound"] = 1;   // sound off in the settings
    AppEngine engine(host);
    host.engine = &engine;
    RunningEngine = &engine;
    std::string failure;
    ASSERT_EQ(engine.StartUp(&failure), 0);
    engine.SetGameBeforeStart(game.string());
    KeyBreak = 0;
    // The frame in which the program got past its wait (the fake clock lets
    // frames run as fast as they go).
    std::atomic<int> endedInFrame{0};
    host.onPoll = [&] {
        if (KeyBreak == 1 && endedInFrame == 0) endedInFrame = host.polls.load();
    };
    engine.ReadyToRun();
    // The sample lasts 64 ms, four frames; a second of frames is plenty.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (endedInFrame == 0 && host.polls < 60 && !engine.EmulationFailed() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool pcEngine = VirtualMachine == MachinePCEngine;
    const int polls = host.polls;
    EXPECT_TRUE(engine.QuitRequested());
    RunningEngine = nullptr;
    std::filesystem::remove_all(directory);
    if (!pcEngine) GTEST_SKIP() << "the PC Engine machine is not built into this core";
    EXPECT_FALSE(engine.SoundPlaying());
    EXPECT_GT(endedInFrame, 0) << "the program still waits for the voice's end after " << polls << " frames";
    EXPECT_LT(endedInFrame, 60);
}

}  // namespace
