// The audio thread against the emulation thread: MakeSound in a loop while
// the emulation thread reloads machines, starts and ends recordings and
// quits. Run under ThreadSanitizer (label "thread"): the core's sound lock
// must keep the mixer away from a machine being built or trashed and the
// recording file away from being opened or closed.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "test_machine.h"
#include "vesk/core_internal.h"
#include "vesk/machine.h"

using namespace testmachine;

namespace {

TEST(SoundLock, AudioThreadAgainstReloadRecordingAndQuit) {
    ResetAll();
    TempDir dir;
    std::string game = dir / "game.nes";
    std::string demo = dir / "none.bin";
    WriteBytes(game, {'N', 'E', 'S', 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

    std::atomic<bool> stop{false};
    std::atomic<int> buffers{0};
    std::atomic<bool> badResult{false};
    std::thread audio([&] {
        std::vector<int16_t> samples(512 * 2);
        while (!stop) {
            EmuSoundBuffer buffer{samples.data(), 44100, 16, 1, 512, 1};
            int result = MakeSound(&buffer);
            if (result != 0 && result != -1) badResult = true;
            ++buffers;
        }
    });

    for (int round = 0; round < 3; ++round) {
        std::atomic<int> result{1};
        std::thread emulation([&] {
            Cartridge cart = FileCart(game);
            Cartridge other = FileCart(demo);
            int frames = 0;
            result = RunGame(cart, [&](int) {
                ++frames;
                switch (frames % 8) {
                case 1: Reload(frames % 16 == 1 ? &other : &cart); break;
                case 3: RecordSound(frames % 3 == 0 ? ".wav" : ".raw"); break;
                case 5: RecordEnd(); break;
                case 6: RecordSound(".snd"); break;
                default: break;
                }
                if (frames == 200) Quit();
            });
        });
        emulation.join();
        EXPECT_EQ(result, 0);
    }
    // The audio thread goes on after the last quit: silence, no machine.
    int before = buffers;
    while (buffers < before + 10) std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_FALSE(badResult);
    EXPECT_GT(CountCalls("fc.Init"), 3);
    EXPECT_EQ(CountCalls("fc.Init"), CountCalls("fc.Trash"));
    ResetAll();
}

}  // namespace
