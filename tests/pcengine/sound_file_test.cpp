// PC Engine sound files end to end: a card program that plays a changing
// tone on one channel over a steady one on another is recorded as a ".snd"
// file and as WAV; the sound file is played back by the core's sound-file
// player (machine 5) through the PC Engine sound generator and recorded
// again. In process (MakeSound inside each frame call-back) the two WAV
// files must be equal sample for sample; through vesk-headless the files
// must have the expected form and sound. Also crafted "PC" sound files.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "machine_test_support.h"
#include "pcengine_internal.h"
#include "vesk/core_internal.h"
#include "vesk/machine.h"

namespace {

using namespace pcengine;

constexpr int FramesPerBuffer = 735;   // 44,100 Hz / 60
constexpr int NoteStep = 0x11;         // the program's period change per note

// The card program (bank 0 at $E000):
//   main volume full; channel 0: a rising ramp waveform, volume 31, balance
//   full; channel 1: a square waveform, period $240, volume 12, balance
//   left 15 right 8; then forever: channel 0's period = $100 + n, n += $11,
//   and a delay of 3 x 256 x 256 inner steps (about 16 frames).
std::vector<uint8_t> ToneCard() {
    std::vector<uint8_t> card = pctest::BuildCard(1);
    pctest::PutCode(card, 0xE000, {
        0x78,               // E000 SEI
        0xA9, 0xFF,         // E001 LDA #$FF
        0x8D, 0x01, 0x08,   // E003 STA $0801      main volume
        0x9C, 0x00, 0x08,   // E006 STZ $0800      channel 0
        0x8D, 0x05, 0x08,   // E009 STA $0805      balance
        0x9C, 0x04, 0x08,   // E00C STZ $0804      off, waveform mode
        0xA2, 0x00,         // E00F LDX #0
        0x8A,               // E011 TXA
        0x8D, 0x06, 0x08,   // E012 STA $0806      ramp sample
        0xE8,               // E015 INX
        0xE0, 0x20,         // E016 CPX #32
        0xD0, 0xF7,         // E018 BNE $E011
        0xA9, 0x9F,         // E01A LDA #$9F
        0x8D, 0x04, 0x08,   // E01C STA $0804      on, volume 31
        0xA9, 0x01,         // E01F LDA #1
        0x8D, 0x00, 0x08,   // E021 STA $0800      channel 1
        0xA9, 0xF8,         // E024 LDA #$F8
        0x8D, 0x05, 0x08,   // E026 STA $0805      balance
        0x9C, 0x04, 0x08,   // E029 STZ $0804
        0xA2, 0x00,         // E02C LDX #0
        0x8A,               // E02E TXA
        0x29, 0x10,         // E02F AND #$10       square sample
        0x8D, 0x06, 0x08,   // E031 STA $0806
        0xE8,               // E034 INX
        0xE0, 0x20,         // E035 CPX #32
        0xD0, 0xF5,         // E037 BNE $E02E
        0xA9, 0x40,         // E039 LDA #$40
        0x8D, 0x02, 0x08,   // E03B STA $0802
        0xA9, 0x02,         // E03E LDA #$02
        0x8D, 0x03, 0x08,   // E040 STA $0803      period $240
        0xA9, 0x8C,         // E043 LDA #$8C
        0x8D, 0x04, 0x08,   // E045 STA $0804      on, volume 12
        0x64, 0x20,         // E048 STZ $20
        0x9C, 0x00, 0x08,   // E04A STZ $0800      main: channel 0
        0xA5, 0x20,         // E04D LDA $20
        0x8D, 0x02, 0x08,   // E04F STA $0802
        0xA9, 0x01,         // E052 LDA #1
        0x8D, 0x03, 0x08,   // E054 STA $0803      period $100 + n
        0xA0, 0x03,         // E057 LDY #3
        0xA2, 0x00,         // E059 LDX #0
        0x64, 0x21,         // E05B STZ $21
        0xC6, 0x21,         // E05D DEC $21
        0xD0, 0xFC,         // E05F BNE $E05D
        0xCA,               // E061 DEX
        0xD0, 0xF7,         // E062 BNE $E05B
        0x88,               // E064 DEY
        0xD0, 0xF2,         // E065 BNE $E059
        0xA5, 0x20,         // E067 LDA $20
        0x18,               // E069 CLC
        0x69, NoteStep,     // E06A ADC #$11
        0x85, 0x20,         // E06C STA $20
        0x80, 0xDA,         // E06E BRA $E04A
    });
    return card;
}

// ---- An in-process host ------------------------------------------------------------------

std::function<bool(int)>& FrameStep() {
    static std::function<bool(int)> step;
    return step;
}
int& FrameCount() {
    static int count = 0;
    return count;
}

// MakeSound inside each frame call-back (quality 1, as the desktop host).
int FrameCallback(int, int) {
    static std::vector<int16_t> samples(2 * FramesPerBuffer);
    EmuSoundBuffer buffer{samples.data(), 44100, 16, 1, FramesPerBuffer, 1};
    (void)MakeSound(&buffer);
    const int frame = ++FrameCount();
    if (!FrameStep() || !FrameStep()(frame)) Quit();
    return 0;
}

int RunGame(const std::string& path, const std::string& base, int machine, std::function<bool(int)> step) {
    FrameStep() = std::move(step);
    FrameCount() = 0;
    Cartridge cart{};
    cart.source = CartridgeFromFile;
    cart.path = path.c_str();
    cart.basePath = base.c_str();
    cart.flags = machine | CartridgeAllowSideFiles;
    cart.frameCallback = FrameCallback;
    const int result = Emulate(&cart);
    FrameStep() = nullptr;
    return result;
}

// Records `extension` from call-back `from` to call-back `to`, then quits.
void Record(const std::string& path, const std::string& base, int machine, const char* extension, int from, int to) {
    ASSERT_EQ(RunGame(path, base, machine,
                      [&](int frame) {
                          if (frame == from) RecordSound(extension);
                          if (frame == to) RecordEnd();
                          return frame < to + 1;
                      }),
              0);
}

std::vector<int16_t> WaveSamples(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = pctest::ReadFile(path);
    std::vector<int16_t> samples;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) samples.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return samples;
}

struct Record3 {
    uint32_t address;
    uint8_t value;
};

std::vector<Record3> Records(const std::vector<uint8_t>& file) {
    std::vector<Record3> records;
    for (size_t at = 18 + SoundSectionSize; at + 3 <= file.size(); at += 3) {
        records.push_back({static_cast<uint32_t>(file[at] | (file[at + 1] << 8)), file[at + 2]});
    }
    return records;
}

int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return status == -1 ? -1 : WEXITSTATUS(status);
}

// ---- Round trip in process -----------------------------------------------------------------

TEST(PCSoundFile, PlaybackOfARecordingGivesTheSameSamples) {
    pctest::TempFolder folder;
    const std::string card = (folder.path / "tone.pce").string();
    pctest::WriteFile(card, ToneCard());
    const std::string original = (folder.path / "tone").string();
    const std::string playback = (folder.path / "playback").string();

    // The WAV holds the buffers of frames 11-250; the sound file starts one
    // frame earlier, so playback frame k stands for game frame 9 + k.
    Record(card, original, MachinePCEngine, ".wav", 10, 250);
    Record(card, original, MachinePCEngine, ".snd", 9, 250);
    const std::string sound = original + ".snd";
    Record(sound, playback, MachineSoundPlayer, ".wav", 1, 241);

    const std::vector<int16_t> recorded = WaveSamples(original + ".wav");
    const std::vector<int16_t> played = WaveSamples(playback + ".wav");
    ASSERT_EQ(recorded.size(), 240u * FramesPerBuffer * 2);
    ASSERT_EQ(played.size(), recorded.size());
    size_t first = recorded.size();
    for (size_t i = 0; i < recorded.size(); i++) {
        if (recorded[i] != played[i]) {
            first = i;
            break;
        }
    }
    EXPECT_EQ(first, recorded.size()) << "first difference at sample frame " << first / 2;
    int loud = 0;
    bool sidesDiffer = false;
    for (size_t i = 0; i < recorded.size(); i += 2) {
        if (recorded[i] > 1000 || recorded[i] < -1000) loud++;
        if (recorded[i] != recorded[i + 1]) sidesDiffer = true;
    }
    EXPECT_GT(loud, 10000) << "the tones are heard";
    EXPECT_TRUE(sidesDiffer) << "channel 1 is louder on the left";

    // The file: tag, code, the sound section, then 3-byte records: per note
    // the channel select, the period's low and high byte; 241 frame marks.
    const std::vector<uint8_t> file = pctest::ReadFile(sound);
    ASSERT_GE(file.size(), 18u + SoundSectionSize);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 18), "VESK Sound File PC");
    EXPECT_EQ(std::string(file.begin() + 18, file.begin() + 33), "PC-Engine Sound");
    EXPECT_EQ((file.size() - 18 - SoundSectionSize) % 3, 0u);
    int marks = 0;
    int notes = 0;
    int previousLow = -1;
    const std::vector<Record3> records = Records(file);
    for (size_t r = 0; r < records.size(); r++) {
        const Record3& record = records[r];
        if (record.address == 0xFFFF) {
            EXPECT_EQ(record.value, 0xFF);
            marks++;
            continue;
        }
        ASSERT_TRUE(record.address == 0 || record.address == 2 || record.address == 3) << record.address;
        if (record.address == 0) {
            EXPECT_EQ(record.value, 0);
        }
        if (record.address == 3) {
            EXPECT_EQ(record.value, 1);
        }
        if (record.address == 2) {
            if (previousLow >= 0) {
                EXPECT_EQ(record.value, (previousLow + NoteStep) & 0xFF);
            }
            previousLow = record.value;
            notes++;
        }
    }
    EXPECT_EQ(marks, 241);
    EXPECT_GE(notes, 8);
    EXPECT_EQ(records.size(), static_cast<size_t>(241 + 3 * notes));
}

// ---- Through vesk-headless ----------------------------------------------------------------

// Checks the two WAV files with Python's wave module: format, length, and
// that the played-back file sounds: loud, left louder than right (channel
// 1's balance), and the same mean level as the original within 2 %.
const char* const CheckWaves = R"PY(
import sys, wave, struct
def load(path):
    w = wave.open(path)
    assert w.getframerate() == 44100, 'rate %d' % w.getframerate()
    assert w.getnchannels() == 2 and w.getsampwidth() == 2, 'format'
    n = w.getnframes()
    assert n == 240 * 735, '%s: %d frames' % (path, n)
    return struct.unpack('<%dh' % (2 * n), w.readframes(n))
a = load(sys.argv[1]); b = load(sys.argv[2])
def level(x): return sum(abs(v) for v in x) / len(x)
la, lb = level(a[0::2]), level(b[0::2])
assert la > 2000, 'original level %.1f' % la
assert abs(la - lb) < 0.02 * la, 'levels %.1f and %.1f' % (la, lb)
assert level(b[0::2]) > level(b[1::2]), 'left louder'
print('ok', la, lb)
)PY";

TEST(PCSoundFile, HeadlessRecordingPlaysBack) {
#if defined(VESK_HEADLESS_PATH)
    const std::string headless = VESK_HEADLESS_PATH;
#else
    const std::string headless;
#endif
    if (headless.empty() || !std::filesystem::exists(headless)) GTEST_SKIP() << "vesk-headless is not built";
    if (RunCommand("python3 -c 'import wave' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
    pctest::TempFolder folder;
    const std::string card = (folder.path / "tone.pce").string();
    pctest::WriteFile(card, ToneCard());
    const std::string a = (folder.path / "a").string();
    const std::string b = (folder.path / "b").string();
    const std::string c = (folder.path / "c").string();
    const std::string quiet = " > /dev/null 2>&1";
    ASSERT_EQ(RunCommand(headless + " --frames 252 --record 10:250:.wav --base " + a + " " + card + quiet), 0);
    ASSERT_EQ(RunCommand(headless + " --frames 252 --record 9:250:.snd --base " + b + " " + card + quiet), 0);
    ASSERT_EQ(RunCommand(headless + " --frames 243 --record 1:241:.wav --base " + c + " " + b + ".snd" + quiet), 0);

    const std::vector<uint8_t> file = pctest::ReadFile(b + ".snd");
    ASSERT_GE(file.size(), 18u + SoundSectionSize);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 18), "VESK Sound File PC");
    int marks = 0;
    for (const Record3& record : Records(file)) marks += record.address == 0xFFFF ? 1 : 0;
    EXPECT_EQ(marks, 241);

    const std::filesystem::path script = folder.path / "check.py";
    {
        FILE* out = std::fopen(script.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs(CheckWaves, out);
        std::fclose(out);
    }
    FILE* pipe = popen(("python3 " + script.string() + " " + a + ".wav " + c + ".wav 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) output += line;
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_EQ(output.rfind("ok", 0), 0u) << output;
}

// ---- Crafted sound files ----------------------------------------------------------------------

std::vector<uint8_t> SectionOfFreshGenerator() {
    const std::string path = ::testing::TempDir() + "vesk_pcsnd_section_" + std::to_string(getpid());
    EXPECT_EQ(PCEngine_InitSound(), 0);
    CloseImage();
    EXPECT_EQ(OpenFileImage(path.c_str(), 1), 1u);
    EXPECT_EQ(PCEngine_SaveSound(), 0);
    EXPECT_EQ(CommitImage(), 0);
    std::vector<uint8_t> bytes = pctest::ReadFile(path);
    std::filesystem::remove(path);
    return bytes;
}

std::vector<uint8_t> SoundFile(const std::vector<uint8_t>& section, const std::vector<Record3>& records) {
    std::vector<uint8_t> file;
    for (char ch : std::string("VESK Sound File PC")) file.push_back(static_cast<uint8_t>(ch));
    file.insert(file.end(), section.begin(), section.end());
    for (const Record3& r : records) {
        file.push_back(static_cast<uint8_t>(r.address));
        file.push_back(static_cast<uint8_t>(r.address >> 8));
        file.push_back(r.value);
    }
    return file;
}

TEST(PCSoundFile, EachFramePlaysItsWritesThroughTheGenerator) {
    pctest::TempFolder folder;
    const std::string path = (folder.path / "crafted.snd").string();
    const Record3 mark{0xFFFF, 0xFF};
    pctest::WriteFile(path, SoundFile(SectionOfFreshGenerator(), {
                                          {0, 3}, {2, 0x34}, {3, 0x02}, mark,   // frame 1
                                          {2, 0x35}, mark,                      // frame 2
                                          mark,                                 // frame 3
                                          {16, 0x99}, {0, 4}, {2, 0x77}, mark,  // frame 4: 16 is skipped
                                      }));
    std::vector<int> channel3;
    std::vector<int> channel4;
    ASSERT_EQ(RunGame(path, (folder.path / "crafted").string(), 0,
                      [&](int frame) {
                          EXPECT_EQ(VirtualMachine, MachineSoundPlayer);
                          channel3.push_back(PCEngine_SoundChannel(3).registers[2]);
                          channel4.push_back(PCEngine_SoundChannel(4).registers[2]);
                          return frame < 6;
                      }),
              0);
    EXPECT_EQ(channel3, (std::vector<int>{0x34, 0x35, 0x35, 0x35, 0x35, 0x35}));
    EXPECT_EQ(channel4, (std::vector<int>{0, 0, 0, 0x77, 0x77, 0x77}));
    EXPECT_EQ(PCEngine_SoundChannel(3).registers[3], 0x02) << "not reset at the end of the data";
}

TEST(PCSoundFile, DamagedSectionFailsTheBuild) {
    pctest::TempFolder folder;
    const std::string path = (folder.path / "bad.snd").string();
    std::vector<uint8_t> section = SectionOfFreshGenerator();
    section[15 + 36] = 0xFF;   // channel 0's position: -1 after the next three bytes
    section[15 + 37] = 0xFF;
    section[15 + 38] = 0xFF;
    section[15 + 39] = 0xFF;
    pctest::WriteFile(path, SoundFile(section, {}));
    EXPECT_NE(RunGame(path, (folder.path / "bad").string(), 0, [](int) { return false; }), 0);
    // A truncated section fails the same way.
    std::vector<uint8_t> shortFile = SoundFile(SectionOfFreshGenerator(), {});
    shortFile.resize(18 + 200);
    pctest::WriteFile(path, shortFile);
    EXPECT_NE(RunGame(path, (folder.path / "bad").string(), 0, [](int) { return false; }), 0);
}

}  // namespace
