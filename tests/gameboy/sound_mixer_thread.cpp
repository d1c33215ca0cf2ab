// The sound mixer on an audio thread of its own while the emulation side
// writes registers, runs frame steps, saves and loads the sound section and
// rebuilds the unit. Run under ThreadSanitizer (CTest label "thread"): every
// emulation-side change the mixer reads must be made under the sound lock.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "gameboy_internal.h"
#include "vesk/machine.h"
#include "vesk/machines.h"

namespace {

using namespace gameboy;

TEST(GameBoySoundThread, MixerAgainstRegisterWritesStateAndRebuilds) {
    ASSERT_EQ(GAMEBOY_InitSound(), 0);
    const std::string path = ::testing::TempDir() + "vesk_gbsound_thread_" + std::to_string(getpid()) + ".bin";
    std::atomic<bool> stop{false};
    std::atomic<int> buffers{0};
    std::thread audio([&] {
        std::vector<int16_t> samples(2 * 512);
        int round = 0;
        while (!stop.load()) {
            EmuSoundBuffer buffer{samples.data(), round % 5 == 4 ? 0 : 44100, 16, 1, 128 + round % 384, round & 1};
            EXPECT_EQ(GAMEBOY_MakeSound(&buffer), 0);
            ++round;
            buffers.fetch_add(1);
        }
    });

    uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (int round = 0; round < 600 || buffers.load() < 50; round++) {
        for (int i = 0; i < 24; i++) {
            const uint32_t address = 0xFF10 + next() % 0x30;
            GAMEBOY_WriteSound(address, next() & 0xFF);
        }
        GAMEBOY_WriteSound(0xFF26, 0x80);
        GAMEBOY_WriteSound(0xFF24, next() & 0x77);   // PCM samples too
        GAMEBOY_SoundMixing();
        GAMEBOY_SetSoundParameter(38 + static_cast<int>(next() % 5), static_cast<int>(next() & 1));
        (void)GAMEBOY_ReadSound(0xFF26);
        switch (round % 59) {
        case 10:
            if (OpenFileImage(path.c_str(), 1) == 1) {
                EXPECT_EQ(GAMEBOY_SaveSound(), 0);
                EXPECT_EQ(CommitImage(), 0);
            }
            break;
        case 20:
            if (OpenFileImage(path.c_str(), 0) != 0) {
                EXPECT_EQ(GAMEBOY_LoadSound(), 0);
                CloseImage();
            }
            break;
        case 30: GAMEBOY_ResetSound(); break;
        case 40:
            GAMEBOY_TrashSound();
            ASSERT_EQ(GAMEBOY_InitSound(), 0);
            break;
        default: break;
        }
    }
    stop.store(true);
    audio.join();
    for (int id = 38; id <= 42; id++) GAMEBOY_SetSoundParameter(id, 1);
    GAMEBOY_TrashSound();
    std::remove(path.c_str());
    EXPECT_GE(buffers.load(), 50);
}

}  // namespace
