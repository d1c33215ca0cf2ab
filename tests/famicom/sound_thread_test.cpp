// The sound unit between two threads: the host's audio thread mixing while
// the emulation thread writes registers, steps frames, loads and saves the
// sound state, switches program banks under the sample channel, resets,
// reloads and tears the machine down. Meant to run under ThreadSanitizer
// (CTest label "thread"); without it the test still checks that the mixer
// keeps producing sane buffers throughout.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "famicom_internal.h"
#include "famicom_test_support.h"
#include "vesk/machine.h"

namespace {

using namespace famicom;

// Mixes buffers until told to stop; counts them.
class AudioThread {
public:
    explicit AudioThread(bool throughCore) : throughCore_(throughCore), thread_([this] { Run(); }) {}
    ~AudioThread() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int Buffers() const { return buffers_; }

private:
    void Run() {
        std::vector<int16_t> samples(2 * 512);
        int quality = 0;
        while (!stop_) {
            EmuSoundBuffer buffer{samples.data(), 44100, 16, 1, 512, quality};
            if (throughCore_) {
                (void)MakeSound(&buffer);
            } else {
                (void)FAMICOM_MakeSound(&buffer);
            }
            quality ^= 1;
            buffers_++;
            // A host asks for a buffer now and then, not back to back.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    bool throughCore_;
    std::atomic<bool> stop_{false};
    std::atomic<int> buffers_{0};
    std::thread thread_;
};

TEST(SoundThreads, UnitAloneUnderConcurrentWrites) {
    const int savedMachine = VirtualMachine;
    uint8_t* savedPages[CPUPageCount];
    for (int i = 0; i < CPUPageCount; i++) savedPages[i] = FAMICOM_MemoryMap[i];
    std::vector<uint8_t> banks[2] = {std::vector<uint8_t>(CPUPageSize, 0x5A), std::vector<uint8_t>(CPUPageSize, 0xA5)};
    {
        VESK_SOUND_LOCK();
        for (int i = 0; i < CPUPageCount; i++) FAMICOM_MemoryMap[i] = banks[0].data();
        VirtualMachine = MachineFamicom;  // the mixer decodes sample data
    }
    ASSERT_EQ(FAMICOM_InitSound(), 0);
    const std::string path = ::testing::TempDir() + "vesk_fcsound_threads_" + std::to_string(getpid()) + ".bin";
    {
        AudioThread audio(false);
        for (int round = 0; round < 3000; round++) {
            const auto v = static_cast<uint32_t>(round);
            FAMICOM_WriteSound(0x4015, 0x1F);
            FAMICOM_WriteSound(0x4000 + (v & 0xF), v);
            FAMICOM_WriteSound(0x4013, v);
            FAMICOM_SoundMixing();
            (void)FAMICOM_ReadSound(0x4015);
            FAMICOM_SetSoundParameter(23 + round % 5, round & 1);
            if (round % 97 == 0) {
                // Bank switching under the sample channel, as the setters do it.
                VESK_SOUND_LOCK();
                for (int i = 16; i < CPUPageCount; i++) FAMICOM_MemoryMap[i] = banks[round & 1].data();
            }
            if (round % 251 == 0) {
                CloseImage();
                if (OpenFileImage(path.c_str(), 1) == 1) {
                    EXPECT_EQ(FAMICOM_SaveSound(), 0);
                    (void)CommitImage();
                }
                if (OpenFileImage(path.c_str(), 0) != 0) {
                    EXPECT_EQ(FAMICOM_LoadSound(), 0);
                }
                CloseImage();
            }
            if (round % 499 == 0) FAMICOM_ResetSound();
            if (round % 733 == 0) {
                FAMICOM_TrashSound();
                ASSERT_EQ(FAMICOM_InitSound(), 0);
            }
        }
        audio.Stop();
        EXPECT_GT(audio.Buffers(), 0);
    }
    {
        VESK_SOUND_LOCK();
        for (int i = 0; i < CPUPageCount; i++) FAMICOM_MemoryMap[i] = savedPages[i];
        VirtualMachine = savedMachine;
    }
    for (int id = 23; id <= 27; id++) FAMICOM_SetSoundParameter(id, 1);
}

// A mapper-2 program in the fixed bank at $C000 that switches the bank at
// $8000 and rewrites sound registers as fast as it can, with the sample
// channel reading across $FFFF into the switched bank.
std::vector<uint8_t> BusySoundProgram() {
    fctest::ImageSpec spec;
    spec.programBanks = 4;
    spec.characterBanks = 0;
    spec.flags6 = 0x20;  // mapper 2
    spec.vector = 0xC000;
    std::vector<uint8_t> image = fctest::BuildImage(spec);
    fctest::Put(image, fctest::ProgramOffset(spec, 3, 0xC000),
                {
                    0xA9, 0x1F, 0x8D, 0x15, 0x40,  // LDA #$1F, STA $4015
                    0xA9, 0x0F, 0x8D, 0x10, 0x40,  // LDA #$0F, STA $4010
                    0xA9, 0xFF, 0x8D, 0x12, 0x40,  // LDA #$FF, STA $4012 (start $FFC0)
                    0xA9, 0xFF, 0x8D, 0x13, 0x40,  // LDA #$FF, STA $4013
                    0xE8,                          // loop: INX
                    0x8E, 0x00, 0x80,              // STX $8000 (bank switch)
                    0x8E, 0x02, 0x40,              // STX $4002
                    0x8E, 0x00, 0x40,              // STX $4000
                    0x8E, 0x03, 0x40,              // STX $4003
                    0x8E, 0x13, 0x40,              // STX $4013
                    0x4C, 0x14, 0xC0,              // JMP loop
                });
    return image;
}

TEST(SoundThreads, MachineUnderStateRequestsResetReloadAndQuit) {
    fctest::TempFolder folder;
    const std::string game = (folder.path / "busy.nes").string();
    fctest::WriteFile(game, BusySoundProgram());
    AudioThread audio(true);
    Cartridge reload{};
    reload.source = CartridgeFromFile;
    reload.path = game.c_str();
    const std::string base = (folder.path / "busy").string();
    reload.basePath = base.c_str();
    reload.flags = MachineFamicom | CartridgeAllowSideFiles;
    reload.frameCallback = fctest::FrameCallback;
    const int result = fctest::RunFile(game, base, [&](int frame) {
        switch (frame) {
            case 10: SaveState(".sta"); break;
            case 20: LoadState(".sta"); break;
            case 30: Reset(); break;
            case 40: RecordSound(".snd"); break;
            case 50: RecordEnd(); break;
            case 60: Reload(&reload); break;
            case 70: LoadState(".sta"); break;
            default: break;
        }
        return frame < 90;
    });
    audio.Stop();
    EXPECT_EQ(result, 0);
    EXPECT_GT(audio.Buffers(), 0);
    EXPECT_GT(fctest::ReadFile(folder.path / "busy.snd").size(), 18 + SoundSectionSize);
}

}  // namespace
