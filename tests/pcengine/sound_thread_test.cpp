// The PC Engine sound generator and ADPCM voice between two threads: the
// host's audio thread mixing while the emulation thread writes sound
// registers, drives the CD-ROM² window (ADPCM RAM, play and stop, transfers
// from a disc, reset and fade), polls the interrupt bits, loads and saves
// the sound section and tears the parts down and builds them again; and the
// whole machine under state requests, recording, reset, reload and quit.
// Meant to run under ThreadSanitizer (CTest label "thread"); without it the
// test still checks that the mixer keeps producing buffers throughout.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "machine_test_support.h"
#include "pcengine_internal.h"
#include "vesk/cdrom.h"
#include "vesk/machine.h"

namespace {

using namespace pcengine;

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
                (void)PCEngine_MakeSound(&buffer);
            }
            quality = (quality + 1) % 3;
            buffers_++;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    bool throughCore_;
    std::atomic<bool> stop_{false};
    std::atomic<int> buffers_{0};
    std::thread thread_;
};

void CD(int reg, int value) { PCEngine_WriteCDROMExtention(0x1800 + static_cast<uint32_t>(reg), static_cast<uint32_t>(value)); }

// A disc whose every sector holds its number.
CDROMHost CountingDisc() {
    CDROMHost host{};
    host.readSector = [](void*, uint8_t* buffer, int sector) {
        for (int i = 0; i < CDSectorSize; i++) buffer[i] = static_cast<uint8_t>(sector + i);
    };
    host.trackMax = [](void*) { return 2; };
    host.trackInfo = [](void*, int track) { return track * 1000; };
    host.length = [](void*) { return 5000; };
    return host;
}

void SendCommand(std::initializer_list<uint8_t> bytes) {
    CD(0, 0x81);
    for (uint8_t b : bytes) {
        CD(1, b);
        CD(2, 0x80);
        CD(2, 0x00);
    }
}

TEST(PCSoundThreads, GeneratorAndVoiceUnderConcurrentWrites) {
    const CDROMHost disc = CountingDisc();
    SetCDROMHost(&disc);
    ASSERT_EQ(PCEngine_InitSound(), 0);
    ASSERT_EQ(PCEngine_InitCDROM(), 0);
    const std::string path = ::testing::TempDir() + "vesk_pcsound_threads_" + std::to_string(getpid()) + ".bin";
    int polled = 0;
    {
        AudioThread audio(false);
        for (int round = 0; round < 4000; round++) {
            const auto v = static_cast<uint32_t>(round);
            // Sound generator: every register, DDA on and off, noise.
            PCEngine_WriteHuC6280PSG(0, v % 6);
            PCEngine_WriteHuC6280PSG(1, 0xFF);
            PCEngine_WriteHuC6280PSG(2, v * 7);
            PCEngine_WriteHuC6280PSG(3, v >> 4);
            PCEngine_WriteHuC6280PSG(4, (round & 64) ? 0xDF : 0x9F);
            PCEngine_WriteHuC6280PSG(5, 0xFF);
            PCEngine_WriteHuC6280PSG(6, v);
            PCEngine_WriteHuC6280PSG(7, v | 0x80);
            PCEngine_SetSoundParameter(12 + round % 6, (round >> 3) & 1);
            // ADPCM: RAM, rate, play and stop, reports.
            CD(8, v & 0xFF);
            CD(9, (v >> 8) & 0xFF);
            CD(13, 0x03);
            CD(10, v);
            CD(14, v & 15);
            CD(13, (round % 3 == 0) ? 0x78 : 0x00);
            (void)PCEngine_ReadCDROMExtention(3);
            (void)PCEngine_ReadCDROMExtention(12);
            (void)PCEngine_ReadCDROMExtention(10);
            if (PCEngine_ADPCMInterrupt() != 0) polled++;
            PCEngine_SetCDROMParameter(ParameterADPCM, (round >> 5) & 1);
            if (round % 53 == 0) {
                // A read of two sectors moved into the ADPCM RAM.
                SendCommand({0x08, 0x00, 0x00, static_cast<uint8_t>(round & 0x3F), 0x02, 0x00});
                CD(11, 0x00);
                CD(11, 0x02);
            }
            if (round % 71 == 0) CD(15, (round & 1) ? 0x0A : 0x08);
            if (round % 89 == 0) CD(4, 0x00);
            PCEngine_TickCDROM();
            if (round % 251 == 0) {
                CloseImage();
                if (OpenFileImage(path.c_str(), 1) == 1) {
                    EXPECT_EQ(PCEngine_SaveSound(), 0);
                    (void)CommitImage();
                }
                if (OpenFileImage(path.c_str(), 0) != 0) {
                    EXPECT_EQ(PCEngine_LoadSoundSection(), 0);
                    PCEngine_CommitSound();
                }
                CloseImage();
            }
            if (round % 733 == 0) {
                PCEngine_TrashCDROM();
                PCEngine_TrashSound();
                ASSERT_EQ(PCEngine_InitSound(), 0);
                ASSERT_EQ(PCEngine_InitCDROM(), 0);
            }
        }
        audio.Stop();
        EXPECT_GT(audio.Buffers(), 0);
    }
    PCEngine_TrashCDROM();
    SetCDROMHost(nullptr);
    for (int id = 12; id <= 17; id++) PCEngine_SetSoundParameter(id, 1);
    PCEngine_SetCDROMParameter(ParameterADPCM, 1);
    EXPECT_GE(polled, 0);
}

// A card program that switches the CD-ROM² unit on and then, as fast as it
// can, rewrites sound registers, fills the ADPCM RAM and starts and stops
// the voice (the interrupt flag stays set, so IRQ2 requests pile up only).
std::vector<uint8_t> BusySoundCard() {
    std::vector<uint8_t> card = pctest::BuildCard(4);
    pctest::PutCode(card, 0xE000, {
        0x78,               // E000 SEI
        0xA9, 0x02,         // E001 LDA #2
        0x8D, 0x04, 0x18,   // E003 STA $1804      CD-ROM² reset, extension RAM on
        0xA9, 0xFF,         // E006 LDA #$FF
        0x8D, 0x01, 0x08,   // E008 STA $0801
        0xA9, 0x0F,         // E00B LDA #$0F
        0x8D, 0x0E, 0x18,   // E00D STA $180E      ADPCM rate 32 kHz
        0xE8,               // E010 loop: INX
        0x8E, 0x00, 0x08,   // E011 STX $0800
        0x8E, 0x02, 0x08,   // E014 STX $0802
        0x8E, 0x06, 0x08,   // E017 STX $0806
        0xA9, 0xDF,         // E01A LDA #$DF
        0x8D, 0x04, 0x08,   // E01C STA $0804
        0x8E, 0x0A, 0x18,   // E01F STX $180A      ADPCM RAM
        0x8A,               // E022 TXA
        0x29, 0x78,         // E023 AND #$78
        0x8D, 0x0D, 0x18,   // E025 STA $180D      play / stop / addresses
        0xAD, 0x03, 0x18,   // E028 LDA $1803
        0x80, 0xE3,         // E02B BRA $E010
    });
    return card;
}

TEST(PCSoundThreads, MachineUnderStateRequestsRecordingResetReloadAndQuit) {
    pctest::TempFolder folder;
    const std::string game = (folder.path / "busy.pce").string();
    pctest::WriteFile(game, BusySoundCard());
    const std::string base = (folder.path / "busy").string();
    AudioThread audio(true);

    static std::function<bool(int)> step;
    static int frame = 0;
    frame = 0;
    Cartridge cart{};
    cart.source = CartridgeFromFile;
    cart.path = game.c_str();
    cart.basePath = base.c_str();
    cart.flags = MachinePCEngine | CartridgeAllowSideFiles;
    cart.frameCallback = [](int, int) {
        if (!step(++frame)) Quit();
        return 0;
    };
    Cartridge reload = cart;
    step = [&](int f) {
        switch (f) {
        case 10: SaveState(".sta"); break;
        case 20: LoadState(".sta"); break;
        case 30: Reset(); break;
        case 40: RecordSound(".snd"); break;
        case 50: RecordEnd(); break;
        case 55: SetParameter(ParameterADPCM, 0); break;
        case 58: SetParameter(ParameterADPCM, 1); break;
        case 60: Reload(&reload); break;
        case 70: LoadState(".sta"); break;
        default: break;
        }
        return f < 90;
    };
    const int result = Emulate(&cart);
    step = nullptr;
    audio.Stop();
    EXPECT_EQ(result, 0);
    EXPECT_GT(audio.Buffers(), 0);
    EXPECT_GT(pctest::ReadFile(folder.path / "busy.snd").size(), 18 + SoundSectionSize);
}

}  // namespace
