// Famicom sound files end to end: recorded from a running game, played back
// by the core's sound-file player (machine 5) through the Famicom sound
// unit, recorded again as WAV; and the player's handling of crafted and
// damaged Famicom sound files.
//
// Two hosts: this test itself (Emulate on the test thread, MakeSound called
// inside the frame call-back, so every buffer sees exactly the writes made
// before it), and vesk-headless, which by default makes each frame's sound
// before the next frame runs. Both ways the two WAV files must be equal
// sample for sample.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "famicom_internal.h"
#include "famicom_test_support.h"
#include "vesk/core_internal.h"
#include "vesk/machine.h"

namespace {

using namespace famicom;

constexpr int FramesPerBuffer = 735;  // 44,100 Hz / 60

// Periods of the scale program (asm/sound_scale.s); a pulse tone of period
// P sounds at 1,806,336 / 16 / (P + 1) Hz.
constexpr std::array<int, 8> ScalePeriods = {431, 383, 341, 322, 287, 256, 228, 215};

// ---- An in-process host --------------------------------------------------------------

struct HostRun {
    std::vector<int16_t> lastBuffer;
    int frames = 0;
};

// Runs `cart` with MakeSound inside each frame call-back (quality 1, like
// the desktop host), then `step(frame)`; stops when it returns false.
int RunHost(Cartridge cart, const std::function<bool(int, const std::vector<int16_t>&)>& step) {
    std::vector<int16_t> samples(2 * FramesPerBuffer);
    fctest::FrameNumber() = 0;
    fctest::FrameHook() = [&](int frame) {
        EmuSoundBuffer buffer{samples.data(), 44100, 16, 1, FramesPerBuffer, 1};
        (void)MakeSound(&buffer);
        return step(frame, samples);
    };
    cart.frameCallback = fctest::FrameCallback;
    const int result = Emulate(&cart);
    fctest::FrameHook() = nullptr;
    return result;
}

Cartridge FileCartridge(const std::string& path, const std::string& base, int machine) {
    Cartridge cart{};
    cart.source = CartridgeFromFile;
    cart.path = path.c_str();
    cart.basePath = base.c_str();
    cart.flags = machine | CartridgeAllowSideFiles;
    return cart;
}

// Records `extension` from call-back `from` to call-back `to`, then quits.
void Record(const Cartridge& cart, const char* extension, int from, int to) {
    ASSERT_EQ(RunHost(cart,
                      [&](int frame, const std::vector<int16_t>&) {
                          if (frame == from) RecordSound(extension);
                          if (frame == to) RecordEnd();
                          return frame < to + 1;
                      }),
              0);
}

std::vector<int16_t> WaveSamples(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = fctest::ReadFile(path);
    std::vector<int16_t> samples;
    if (bytes.size() < 44) return samples;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        samples.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return samples;
}

int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return status == -1 ? -1 : WEXITSTATUS(status);
}

// ---- Round trip through the in-process host ------------------------------------------------

TEST(SoundFileRoundTrip, PlaybackOfARecordingGivesTheSameSamples) {
    const std::string rom = fctest::TestRom("sound_scale");
    if (rom.empty()) GTEST_SKIP() << "cc65 is not installed: no scale program";
    fctest::TempFolder folder;
    const std::string original = (folder.path / "scale").string();
    const std::string playback = (folder.path / "playback").string();

    // The WAV holds the buffers of frames 11-250; the sound file starts one
    // frame earlier, so that its first frame of writes leads up to the
    // buffer of frame 10 and playback frame k stands for game frame 9 + k.
    Record(FileCartridge(rom, original, MachineFamicom), ".wav", 10, 250);
    Record(FileCartridge(rom, original, MachineFamicom), ".snd", 9, 250);
    const std::string sound = original + ".snd";
    Record(FileCartridge(sound, playback, MachineSoundPlayer), ".wav", 1, 241);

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

    // The sound file: tag, machine code, the sound section, then records of
    // 3 bytes: 28 writes of 7 note changes, one switch-off, 241 frame marks.
    const std::vector<uint8_t> file = fctest::ReadFile(sound);
    ASSERT_GE(file.size(), 18u + SoundSectionSize);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 18), "VESK Sound File FC");
    EXPECT_EQ(std::string(file.begin() + 18, file.begin() + 31), "FAMICOM Sound");
    const size_t records = (file.size() - 18 - SoundSectionSize) / 3;
    EXPECT_EQ((file.size() - 18 - SoundSectionSize) % 3, 0u);
    int marks = 0;
    for (size_t r = 0; r < records; r++) {
        const uint8_t* record = file.data() + 18 + SoundSectionSize + 3 * r;
        const uint32_t address = record[0] | (record[1] << 8);
        if (address == 0xFFFF) {
            EXPECT_EQ(record[2], 0xFF);
            marks++;
        } else {
            EXPECT_TRUE(address == 0x4000 || address == 0x4001 || address == 0x4002 || address == 0x4003 ||
                        address == 0x4015)
                << std::hex << address;
        }
    }
    EXPECT_EQ(marks, 241);
    EXPECT_EQ(records, 241u + 7 * 4 + 1);
}

// ---- The same through vesk-headless -----------------------------------------------------------

// Checks two WAV files of the scale program (240 buffers of 735 frames from
// game frame 11 on) with Python's wave module: format, length, the pitch of
// every note against 1,806,336 / 16 / (P + 1), and how far the samples agree.
// The headless host makes each frame's sound before the next frame runs (no
// --sound-lag), so every buffer hears exactly the writes of the frames before
// it: the files must be equal sample for sample, and every note must sound at
// its pitch in both.
const char* const CompareScaleWaves = R"PY(
import sys, wave, struct
periods = [int(p) for p in sys.argv[3].split(',')]
def load(path):
    w = wave.open(path)
    assert w.getframerate() == 44100, 'rate %d' % w.getframerate()
    assert w.getnchannels() == 2 and w.getsampwidth() == 2, 'format'
    n = w.getnframes()
    assert n == 240 * 735, '%s: %d frames' % (path, n)
    data = struct.unpack('<%dh' % (2 * n), w.readframes(n))
    assert data[0::2] == data[1::2], 'both sides carry the same mix'
    return data[0::2]
def pitch(x, start, end):
    # Mean period between the first and last rising zero crossing, with the
    # crossing placed by linear interpolation.
    c = []
    for i in range(start + 1, end):
        if x[i - 1] < 0 <= x[i]:
            c.append(i - 1 + (-x[i - 1]) / (x[i] - x[i - 1]))
    return 44100 * (len(c) - 1) / (c[-1] - c[0])
a = load(sys.argv[1]); b = load(sys.argv[2])
# Note k (k >= 1) starts in game frame 1 + 30 k, buffer 30 k - 10 of the file;
# measure buffers 5-25 of each note.
for k in range(1, 8):
    expected = 1806336 / 16 / (periods[k] + 1)
    for name, x in (('recorded', a), ('played', b)):
        f = pitch(x, (30 * k - 5) * 735, (30 * k + 15) * 735)
        assert abs(f - expected) < 0.005 * expected, '%s note %d: %.2f Hz, expected %.2f' % (name, k, f, expected)
first = next((i for i in range(len(a)) if a[i] != b[i]), None)
assert first is None, 'the files differ from sample frame %d on' % first
print('ok; the files are equal')
)PY";

TEST(SoundFileHeadless, ScaleRecordedPlayedBackAndRecordedAgain) {
    const std::string rom = fctest::TestRom("sound_scale");
    const std::string headless = fctest::HeadlessPath();
    if (rom.empty() || headless.empty()) GTEST_SKIP() << "needs cc65 and vesk-headless";
    if (RunCommand("python3 -c 'import wave' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
    fctest::TempFolder folder;
    const std::string a = (folder.path / "a").string();
    const std::string b = (folder.path / "b").string();
    const std::string c = (folder.path / "c").string();
    const std::string quiet = " > /dev/null 2>&1";
    ASSERT_EQ(RunCommand(headless + " --frames 252 --record 10:250:.wav --base " + a + " " + rom + quiet), 0);
    ASSERT_EQ(RunCommand(headless + " --frames 252 --record 9:250:.snd --base " + b + " " + rom + quiet), 0);
    ASSERT_EQ(RunCommand(headless + " --frames 243 --record 1:241:.wav --base " + c + " " + b + ".snd" + quiet), 0);

    // Lengths by sox, when it is there: 240 buffers of 735 frames.
    if (RunCommand("soxi -V0 -s " + a + ".wav > /dev/null 2>&1") == 0) {
        for (const std::string& file : {a + ".wav", c + ".wav"}) {
            FILE* pipe = popen(("soxi -s " + file).c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            long frames = 0;
            EXPECT_EQ(std::fscanf(pipe, "%ld", &frames), 1);
            pclose(pipe);
            EXPECT_EQ(frames, 240 * FramesPerBuffer) << file;
        }
    }
    const std::filesystem::path script = folder.path / "compare.py";
    {
        FILE* out = std::fopen(script.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs(CompareScaleWaves, out);
        std::fclose(out);
    }
    std::string periods;
    for (int p : ScalePeriods) periods += (periods.empty() ? "" : ",") + std::to_string(p);
    FILE* pipe = popen(("python3 " + script.string() + " " + a + ".wav " + c + ".wav " + periods + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) output += line;
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_EQ(output.rfind("ok", 0), 0u) << output;
}

// ---- Crafted sound files ------------------------------------------------------------------------

// A Famicom sound section as the unit writes it after the given writes.
std::vector<uint8_t> SoundSection(std::initializer_list<std::pair<uint32_t, uint32_t>> writes) {
    EXPECT_EQ(FAMICOM_InitSound(), 0);
    for (const auto& [address, value] : writes) FAMICOM_WriteSound(address, value);
    const std::string path = ::testing::TempDir() + "vesk_splayer_" + std::to_string(getpid()) + ".bin";
    CloseImage();
    EXPECT_EQ(OpenFileImage(path.c_str(), 1), 1u);
    EXPECT_EQ(FAMICOM_SaveSound(), 0);
    EXPECT_EQ(CommitImage(), 0);
    return fctest::ReadFile(path);
}

struct Record3 {
    uint16_t address;
    uint8_t value;
};
constexpr Record3 Mark = {0xFFFF, 0xFF};

std::vector<uint8_t> SoundFile(const char* code, const std::vector<uint8_t>& section, const std::vector<Record3>& records,
                               std::vector<uint8_t> trailing = {}) {
    std::vector<uint8_t> file;
    for (char ch : std::string("VESK Sound File ")) file.push_back(static_cast<uint8_t>(ch));
    file.push_back(static_cast<uint8_t>(code[0]));
    file.push_back(static_cast<uint8_t>(code[1]));
    file.insert(file.end(), section.begin(), section.end());
    for (const Record3& r : records) {
        file.push_back(static_cast<uint8_t>(r.address));
        file.push_back(static_cast<uint8_t>(r.address >> 8));
        file.push_back(r.value);
    }
    file.insert(file.end(), trailing.begin(), trailing.end());
    return file;
}

class SoundFilePlayer : public ::testing::Test {
protected:
    // Plays `file` and calls `look(frame)` in each frame call-back (after
    // that frame's writes) until it returns false; Emulate's result.
    int Play(const std::vector<uint8_t>& file, const std::function<bool(int)>& look, bool recognise = false) {
        const std::string path = (folder.path / "test.snd").string();
        const std::string base = (folder.path / "test").string();
        fctest::WriteFile(path, file);
        return RunHost(FileCartridge(path, base, recognise ? 0 : MachineSoundPlayer),
                       [&](int frame, const std::vector<int16_t>&) { return look(frame); });
    }
    fctest::TempFolder folder;
};

TEST_F(SoundFilePlayer, FileWithoutRecordsPlaysIdleFramesWithTheUnitReset) {
    const std::vector<uint8_t> section = SoundSection({{0x4015, 0x01}, {0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}});
    int frames = 0;
    EXPECT_EQ(Play(SoundFile("FC", section, {}), [&](int frame) {
                  frames = frame;
                  EXPECT_EQ(VirtualMachine, MachineSoundPlayer);
                  EXPECT_EQ(SoundChannelValue(0, 6), 0) << "reset on the first pass: pulse 1 silent";
                  EXPECT_EQ(SoundChannelValue(0, 21), 0);
                  return frame < 5;
              }, true),
              0);
    EXPECT_EQ(frames, 5);
}

TEST_F(SoundFilePlayer, EachFramePlaysTheWritesUpToItsMark) {
    const std::vector<uint8_t> section = SoundSection({});
    const std::vector<Record3> records = {
        {0x4015, 0x01}, {0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}, Mark,  // frame 1
        {0x4002, 0x80}, Mark,                                                  // frame 2
        Mark,                                                                  // frame 3: no writes
        {0x4002, 0x40}, {0x4003, 0x09}, Mark,                                  // frame 4
    };
    std::vector<int32_t> periods;
    EXPECT_EQ(Play(SoundFile("FC", section, records), [&](int frame) {
                  periods.push_back(SoundChannelValue(0, 21));
                  return frame < 6;
              }),
              0);
    // Frame 5: the data is used up and the unit reset.
    EXPECT_EQ(periods, (std::vector<int32_t>{0x0FD, 0x080, 0x080, 0x140, 0, 0}));
}

TEST_F(SoundFilePlayer, WritesWithoutAMarkAllComeBeforeTheFirstFrame) {
    const std::vector<Record3> records = {{0x4015, 0x01}, {0x4000, 0xBF}, {0x4002, 0x12}, {0x4003, 0x0B}};
    int32_t period = -1;
    int32_t length = -1;
    EXPECT_EQ(Play(SoundFile("FC", SoundSection({}), records), [&](int frame) {
                  if (frame == 1) {
                      // All four were written, and the unit was reset at once
                      // after them, before the frame: only the raw bytes stay.
                      period = SoundChannelValue(0, 21);
                      length = SoundChannelValue(0, 5);
                      EXPECT_EQ(FAMICOM_ReadSound(0x4002), 0x12);
                      EXPECT_EQ(FAMICOM_ReadSound(0x4003), 0x0B);
                  }
                  return frame < 2;
              }),
              0);
    EXPECT_EQ(period, 0);
    EXPECT_EQ(length, 1);
}

TEST_F(SoundFilePlayer, RecordsOutsideTheFamicomRangeAreSkipped) {
    FAMICOM_WriteSound(0x403F, 0x77);  // raw register bytes outlive Init
    FAMICOM_WriteSound(0x4016, 0x11);
    FAMICOM_WriteSound(0x4002, 0x22);
    const std::vector<Record3> records = {
        {0x4016, 0x55},  // beyond $4015
        {0x3FFF, 0x55},  // below $4000
        {0x4042, 0x66},  // would reach $4002's raw byte
        {0x0002, 0x66},
        {0x4015, 0x01},
        {0xFFFF, 0x00},  // neither a write nor the end of a frame
        {0x4000, 0xBF},
        Mark,
    };
    EXPECT_EQ(Play(SoundFile("FC", SoundSection({}), records), [&](int frame) {
                  if (frame == 1) {
                      EXPECT_EQ(FAMICOM_ReadSound(0x4016), 0x11);
                      EXPECT_EQ(FAMICOM_ReadSound(0x4002), 0x22);
                      EXPECT_EQ(FAMICOM_ReadSound(0x403F), 0x77);
                      EXPECT_EQ(FAMICOM_ReadSound(0x4000), 0xBF) << "the write after 0xFFFF,0x00 is in frame 1";
                      EXPECT_EQ(SoundChannelValue(0, 12), 1);
                  }
                  return frame < 2;
              }),
              0);
}

TEST_F(SoundFilePlayer, IncompleteLastRecordIsDropped) {
    const std::vector<Record3> records = {{0x4002, 0x21}, Mark};
    EXPECT_EQ(Play(SoundFile("FC", SoundSection({}), records, {0x02, 0x40}), [&](int frame) {
                  if (frame == 1) {
                      EXPECT_EQ(SoundChannelValue(0, 21), 0x21);
                  }
                  return frame < 3;
              }),
              0);
}

TEST_F(SoundFilePlayer, ResetRequestDoesNotRewind) {
    const std::vector<Record3> records = {{0x4002, 0x01}, Mark, {0x4002, 0x02}, Mark, {0x4002, 0x03}, Mark, {0x4002, 0x04}, Mark};
    std::vector<int32_t> periods;
    EXPECT_EQ(Play(SoundFile("FC", SoundSection({}), records), [&](int frame) {
                  periods.push_back(SoundChannelValue(0, 21));
                  if (frame == 2) Reset();
                  return frame < 4;
              }),
              0);
    EXPECT_EQ(periods, (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(SoundFilePlayer, WrongFilesFailTheBuild) {
    const std::vector<uint8_t> section = SoundSection({});
    const auto never = [](int) { return false; };
    // A Famicom file just before does not make an "SF" file play.
    EXPECT_EQ(Play(SoundFile("FC", section, {Mark}), never), 0);
    EXPECT_EQ(Play(SoundFile("SF", section, {Mark}), never), -1);
    EXPECT_EQ(Play(SoundFile("XX", section, {Mark}), never), -1);
    std::vector<uint8_t> badTag = SoundFile("FC", section, {Mark});
    badTag[18 + 3] = 'i';
    EXPECT_EQ(Play(badTag, never), -1) << "section tag";
    std::vector<uint8_t> badValue = SoundFile("FC", section, {Mark});
    badValue[18 + 13] = 9;  // pulse 1 waveform bank 9
    EXPECT_EQ(Play(badValue, never), -1) << "a value out of range";
    std::vector<uint8_t> shortSection = SoundFile("FC", section, {});
    shortSection.resize(shortSection.size() - 1);
    EXPECT_EQ(Play(shortSection, never), -1) << "a section cut short";
}

TEST_F(SoundFilePlayer, DamagedFilesPlayOrFailCleanly) {
    const std::vector<uint8_t> section =
        SoundSection({{0x4015, 0x1F}, {0x4000, 0xBF}, {0x4002, 0x40}, {0x4003, 0x08}, {0x4013, 0x10}});
    std::vector<Record3> records;
    for (int i = 0; i < 12; i++) {
        records.push_back({static_cast<uint16_t>(0x4000 + (i * 7) % 0x16), static_cast<uint8_t>(i * 37)});
        if (i % 3 == 2) records.push_back(Mark);
    }
    const std::vector<uint8_t> original = SoundFile("FC", section, records);
    int built = 0;
    int refused = 0;
    const auto play = [&](const std::vector<uint8_t>& file) {
        const int result = Play(file, [](int frame) { return frame < 6; });
        ASSERT_TRUE(result == 0 || result == -1);
        (result == 0 ? built : refused)++;
    };
    // Every prefix: up to the end of the section it fails, after it it plays.
    for (size_t n = 0; n <= original.size(); n++) {
        play(std::vector<uint8_t>(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_EQ(built, n >= 18 + SoundSectionSize ? static_cast<int>(n - 18 - SoundSectionSize + 1) : 0) << n;
    }
    std::mt19937 random(77);
    for (int round = 0; round < 300; round++) {
        std::vector<uint8_t> file = original;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; f++) file[random() % file.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        play(file);
    }
    EXPECT_GT(built, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
