// The Game Boy sound unit on its own: register writes, the frame step, the
// mixer and the "GAMEBOY Sound" section. Golden figures are worked out by
// hand from the unit's formulas: a tone channel makes floor(2,097,152 /
// (2048 - f)) table steps a second, its phase step is that x 2^24 / rate
// (truncated); a square entry is 1/16 of a period (131,072 / (2048 - f) Hz),
// a wave entry 1/32 (65,536 / (2048 - f) Hz); the PCM channel plays its d
// pending entries at d x 59 entries a second.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "gameboy_internal.h"
#include "vesk/machine.h"
#include "vesk/machines.h"

namespace {

using namespace gameboy;

constexpr uint32_t TagSize = 13;
// Byte offset in the section of channel value `number` (1-24) of channel c.
constexpr uint32_t ValueOffset(int c, int number) {
    return TagSize + 32 + static_cast<uint32_t>((c * SoundValuesPerChannel + number - 1) * 4);
}
constexpr uint32_t GlobalOffset(int index) {
    return TagSize + 32 + SoundChannels * SoundValuesPerChannel * 4 + static_cast<uint32_t>(index) * 4;
}
static_assert(GlobalOffset(4) == SoundSectionSize);

// CTest runs the cases as parallel processes: each keeps its own files.
std::string TempPath(const char* name) {
    return ::testing::TempDir() + "vesk_gbsound_" + std::to_string(getpid()) + "_" + name;
}

std::vector<uint8_t> SaveSection() {
    const std::string path = TempPath("save.bin");
    CloseImage();
    EXPECT_EQ(OpenFileImage(path.c_str(), 1), 1u);
    EXPECT_EQ(GAMEBOY_SaveSound(), 0);
    EXPECT_EQ(CommitImage(), 0);
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove(path);
    return bytes;
}

int LoadSection(const std::vector<uint8_t>& bytes) {
    const std::string path = TempPath("load.bin");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    CloseImage();
    if (OpenFileImage(path.c_str(), 0) == 0 && !bytes.empty()) return -2;
    const int result = GAMEBOY_LoadSound();
    CloseImage();
    std::filesystem::remove(path);
    return result;
}

void Put32(std::vector<uint8_t>& bytes, uint32_t offset, int32_t value) {
    const auto word = static_cast<uint32_t>(value);
    for (uint32_t i = 0; i < 4; i++) bytes[offset + i] = static_cast<uint8_t>(word >> (8 * i));
}

int32_t Get32(const std::vector<uint8_t>& bytes, uint32_t offset) {
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; i++) word |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    return static_cast<int32_t>(word);
}

class GameBoySound : public ::testing::Test {
protected:
    void SetUp() override {
        for (int id = 38; id <= 42; id++) GAMEBOY_SetSoundParameter(id, 1);
        ASSERT_EQ(GAMEBOY_InitSound(), 0);
    }
    void TearDown() override {
        GAMEBOY_TrashSound();
        for (int id = 38; id <= 42; id++) GAMEBOY_SetSoundParameter(id, 1);
    }

    static void Write(std::initializer_list<std::pair<uint32_t, uint32_t>> writes) {
        for (const auto& [address, value] : writes) GAMEBOY_WriteSound(address, value);
    }
    static void Steps(int n) {
        for (int i = 0; i < n; i++) GAMEBOY_SoundMixing();
    }
    static std::vector<int16_t> Mix(int frames, int quality = 0, int rate = 44100) {
        std::vector<int16_t> samples(static_cast<size_t>(frames) * 2, 0x5555);
        EmuSoundBuffer buffer{samples.data(), rate, 16, 1, frames, quality};
        EXPECT_EQ(GAMEBOY_MakeSound(&buffer), 0);
        return samples;
    }
    // Only channel `c` mixed.
    static void Solo(int c) {
        for (int id = 38; id <= 42; id++) GAMEBOY_SetSoundParameter(id, id - 38 == c ? 1 : 0);
    }
    // Rising zero crossings of one side over one second of 60 buffers of
    // 735 frames (the first buffer, before the volume arrives, not counted).
    static int RisingCrossings(int side) {
        (void)Mix(735);
        int crossings = 0;
        int16_t last = 0;
        for (int b = 0; b < 60; b++) {
            const std::vector<int16_t> samples = Mix(735);
            for (size_t i = static_cast<size_t>(side); i < samples.size(); i += 2) {
                if (last < 0 && samples[i] >= 0) crossings++;
                last = samples[i];
            }
        }
        return crossings;
    }
    static bool AllZero(const std::vector<int16_t>& samples) {
        for (int16_t s : samples) {
            if (s != 0) return false;
        }
        return true;
    }
    // Square 1 sounding at volume 15, frequency f, length counter off,
    // both sides at master volume 7.
    static void StartSquareOne(int f, uint32_t duty = 0x80) {
        Write({{0xFF26, 0x80}, {0xFF24, 0x77}, {0xFF25, 0x11}, {0xFF11, duty}, {0xFF12, 0xF0},
               {0xFF13, static_cast<uint32_t>(f & 0xFF)}, {0xFF14, 0x80u | static_cast<uint32_t>(f >> 8)}});
    }
};

// ---- Register writes ------------------------------------------------------------------

TEST_F(GameBoySound, LengthAndFrequencyRegistersGiveTheUnitsFigures) {
    struct Case {
        uint32_t address;
        uint32_t value;
        const int32_t* field;
        int32_t expected;
    };
    const Case cases[] = {
        {0xFF11, 0x3F, &SoundCutTime[0], 1},       // ((64 - 63) x 60 >> 8) + 1
        {0xFF11, 0x00, &SoundCutTime[0], 16},      // (64 x 60 >> 8) + 1 = 15 + 1
        {0xFF16, 0x20, &SoundCutTime[1], 8},       // (32 x 60 >> 8) + 1 = 7 + 1
        {0xFF20, 0x10, &SoundCutTime[3], 12},      // (48 x 60 >> 8) + 1 = 11 + 1
        {0xFF1B, 0x00, &SoundCutTime[2], 7680},    // (256 - 0) x 30
        {0xFF1B, 0xFF, &SoundCutTime[2], 30},
        {0xFF22, 0x00, &SoundFrequency[3], 2047},  // divisor 1, shift 0
        {0xFF22, 0x23, &SoundFrequency[3], 2024},  // 2048 - (6 << 2)
        {0xFF22, 0xF7, &SoundFrequency[3], -456704},  // 2048 - (14 << 15)
        {0xFF1C, 0x20, &SoundVolume[2], 8},
        {0xFF1C, 0x40, &SoundVolume[2], 4},
        {0xFF1C, 0x60, &SoundVolume[2], 2},
        {0xFF1C, 0x9F, &SoundVolume[2], 0},
        {0xFF10, 0x7B, &SoundSweepShift[0], 3},
        {0xFF10, 0x7B, &SoundSweepSign[0], -1},
        {0xFF10, 0x73, &SoundSweepSign[0], 1},
        {0xFF10, 0x7B, &SoundSweepTime[0], 7},
        {0xFF24, 0x35, &SoundLeftVolume, 5},
        {0xFF24, 0x35, &SoundRightVolume, 3},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(GAMEBOY_InitSound(), 0);
        GAMEBOY_WriteSound(c.address, c.value);
        EXPECT_EQ(*c.field, c.expected) << std::hex << c.address << " = " << c.value;
    }
}

TEST_F(GameBoySound, RoutingBitsOfNR51) {
    Write({{0xFF25, 0x96}});  // left: channels 1, 2; right: 0, 3
    const int32_t left[4] = {0, 1, 1, 0};
    const int32_t right[4] = {1, 0, 0, 1};
    for (int c = 0; c < 4; c++) {
        EXPECT_EQ(SoundLeftSwitch[c], left[c]) << c;
        EXPECT_EQ(SoundRightSwitch[c], right[c]) << c;
    }
}

TEST_F(GameBoySound, WaveRAMHoldsTwiceTheNibbleLessSixteen) {
    EXPECT_EQ(PulseWaveData[0], -16) << "triangle after init";
    EXPECT_EQ(PulseWaveData[15], 14);
    EXPECT_EQ(PulseWaveData[16], 16);
    EXPECT_EQ(PulseWaveData[31], -14);
    Write({{0xFF30, 0xF0}, {0xFF3F, 0x18}});
    EXPECT_EQ(PulseWaveData[0], 14);
    EXPECT_EQ(PulseWaveData[1], -16);
    EXPECT_EQ(PulseWaveData[30], -14);
    EXPECT_EQ(PulseWaveData[31], 0);
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF30), 0xF0);
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF3F), 0x18);
}

TEST_F(GameBoySound, RegistersReadBackAsWritten) {
    for (uint32_t address = 0xFF10; address <= 0xFF3F; address++) {
        if (address == 0xFF26) continue;
        GAMEBOY_WriteSound(address, (address * 7) & 0xFF);
    }
    for (uint32_t address = 0xFF10; address <= 0xFF3F; address++) {
        if (address == 0xFF26) continue;
        EXPECT_EQ(GAMEBOY_ReadSound(address), static_cast<int>((address * 7) & 0xFF)) << std::hex << address;
    }
}

TEST_F(GameBoySound, StatusRegisterShowsTheSoundingChannels) {
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF26), 0x80) << "switched on after init, every channel at f = 0";
    Write({{0xFF26, 0x00}});
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF26), 0) << "stored NR52 bit 7 clear";
    Write({{0xFF26, 0x80}});
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF26), 0x80);
    StartSquareOne(0x700);
    Write({{0xFF18, 0x34}, {0xFF19, 0x87}});   // square 2 at 0x734
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF26), 0x83);
    Write({{0xFF1A, 0x80}, {0xFF1D, 0xFF}, {0xFF1E, 0x87}});   // wave at 0x7FF: silent
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF26), 0x83);
    Write({{0xFF1D, 0xFE}});
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF26), 0x87);
    Write({{0xFF1A, 0x00}});   // wave switched off
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF26), 0x83);
    Write({{0xFF22, 0x00}, {0xFF23, 0x80}});   // noise at 2047: silent
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF26), 0x83);
    Write({{0xFF22, 0x11}});
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF26), 0x8B);
    Write({{0xFF26, 0x00}});
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF26), 0);
    EXPECT_EQ(SoundFrequency[0], 0x700) << "the channel registers keep their values";
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF13), 0x00);
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF14), 0x87);
}

// ---- Frame step ------------------------------------------------------------------------

TEST_F(GameBoySound, LengthOfOneFrameEndsAtTheNextStep) {
    Write({{0xFF26, 0x80}, {0xFF11, 0x3F}, {0xFF12, 0xF0}, {0xFF13, 0x00}, {0xFF14, 0xC7}});
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF26) & 1, 1);
    Steps(1);
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF26) & 1, 0);
}

TEST_F(GameBoySound, WaveLengthZeroLasts7680Frames) {
    Write({{0xFF26, 0x80}, {0xFF1A, 0x80}, {0xFF1B, 0x00}, {0xFF1D, 0x00}, {0xFF1E, 0xC7}});
    Steps(7679);
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF26) & 4, 4);
    Steps(1);
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF26) & 4, 0);
}

TEST_F(GameBoySound, LengthCounterOffKeepsSounding) {
    Write({{0xFF26, 0x80}, {0xFF11, 0x3F}, {0xFF12, 0xF0}, {0xFF13, 0x00}, {0xFF14, 0x87}});
    Steps(100);
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF26) & 1, 1);
}

TEST_F(GameBoySound, EnvelopeStepsEveryNSixtyFourthsOfASecond) {
    // Accumulator starts at n; each frame takes 64 and every step gives 60 n
    // back, so after k frames ceil((64 k - n) / (60 n)) steps have come.
    struct Case {
        uint32_t nr12;
        int frames;
        int32_t volume;
    };
    const Case cases[] = {
        {0xF1, 1, 13},   // ceil(63 / 60) = 2 steps down
        {0xF1, 2, 12},   // ceil(127 / 60) = 3
        {0xF1, 10, 4},   // ceil(639 / 60) = 11
        {0xF1, 13, 1},   // ceil(831 / 60) = 14
        {0xF1, 14, 0},   // 15 steps
        {0xF1, 40, 0},   // held at 0
        {0x0F, 1, 1},    // up, n = 7: ceil(57 / 420) = 1
        {0x0F, 6, 1},    // ceil(377 / 420) = 1
        {0x0F, 7, 2},    // ceil(441 / 420) = 2
        {0x8B, 20, 15},  // up from 8, n = 3: ceil((1280 - 3) / 180) = 8 steps, held at 15
        {0x80, 50, 8},   // n = 0: no envelope
    };
    for (const Case& c : cases) {
        ASSERT_EQ(GAMEBOY_InitSound(), 0);
        Write({{0xFF12, c.nr12}, {0xFF14, 0x87}});
        Steps(c.frames);
        EXPECT_EQ(Volume[0], c.volume) << "NR12 " << std::hex << c.nr12 << std::dec << " after " << c.frames;
    }
}

TEST_F(GameBoySound, SweepAddsTheShiftedFrequencyPlusOne) {
    // Sweep time 1: the accumulator gains 3 a frame and loses 2 per change.
    // f = 256, shift 3, up: frame 1 two changes (256 + 33 = 289, + 37 = 326),
    // frame 2 one (+ 41 = 367), frame 3 two (+ 46 = 413, + 52 = 465).
    Write({{0xFF10, 0x13}, {0xFF13, 0x00}, {0xFF14, 0x81}});
    const int32_t up[3] = {326, 367, 465};
    for (int32_t expected : up) {
        Steps(1);
        EXPECT_EQ(SoundFrequency[0], expected);
    }
    // Down from 256: 256 - 33 = 223, 223 - (27 + 1) = 195.
    ASSERT_EQ(GAMEBOY_InitSound(), 0);
    Write({{0xFF10, 0x1B}, {0xFF13, 0x00}, {0xFF14, 0x81}});
    Steps(1);
    EXPECT_EQ(SoundFrequency[0], 195);
}

TEST_F(GameBoySound, SweepBeyondTheRangeSilencesTheChannel) {
    Write({{0xFF26, 0x80}, {0xFF10, 0x11}, {0xFF12, 0xF0}, {0xFF13, 0x00}, {0xFF14, 0x84}});
    Steps(1);   // 1024 + 513 = 1537, + 769 = 2306 -> held at 2047
    EXPECT_EQ(SoundFrequency[0], 2047);
    EXPECT_EQ(Release[0], 0);
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF26) & 1, 0);
}

struct SweepLoadCase {
    const char* name;
    int32_t frequency;
    int32_t sign;
    int32_t shift;
    int32_t accumulator;   // SweepTime as a file may hold it
    int32_t after;         // f after one frame step
};

// A state or sound file may hold a sweep accumulator of up to 2^20: half a
// million sweep changes in one frame step, which take f far beyond 32 bits
// when it grows. The step must still end with f held at 0 or 2,047.
TEST_F(GameBoySound, SweepFromALoadedAccumulatorEndsInRange) {
    const SweepLoadCase cases[] = {
        {"up beyond 2047", 1000, 1, 1, 1 << 20, 2047},
        {"up from a negative f", -100, 1, 1, 1 << 20, 0},
        {"up from -1 climbs back through 0", -1, 1, 7, 1 << 20, 2047},
        {"down settles below 0", 2047, -1, 1, 1 << 20, 0},
        {"a few changes stay in range", 256, 1, 3, 1, 326},
    };
    StartSquareOne(1792);
    const std::vector<uint8_t> good = SaveSection();
    for (const SweepLoadCase& c : cases) {
        std::vector<uint8_t> bytes = good;
        Put32(bytes, ValueOffset(0, 12), c.accumulator);
        Put32(bytes, ValueOffset(0, 17), c.frequency);
        Put32(bytes, ValueOffset(0, 22), 1);   // sweep time 1
        Put32(bytes, ValueOffset(0, 23), c.sign);
        Put32(bytes, ValueOffset(0, 24), c.shift);
        ASSERT_EQ(LoadSection(bytes), 0) << c.name;
        Steps(1);
        EXPECT_EQ(SoundFrequency[0], c.after) << c.name;
        EXPECT_LE(SweepTime[0], 0) << c.name;
    }
}

TEST_F(GameBoySound, NegativeNoiseFrequencyIsSilencedAtTheNextStep) {
    Write({{0xFF22, 0xF7}});
    EXPECT_LT(SoundFrequency[3], 0);
    Steps(1);
    EXPECT_EQ(SoundFrequency[3], 0);
    EXPECT_EQ(Release[3], 0);
}

// ---- Mixer -------------------------------------------------------------------------------

struct StepCase {
    int f;
    int rate;
    int32_t step;  // floor(2,097,152 / (2048 - f)) x 2^24 / rate, by hand
};

TEST_F(GameBoySound, PhaseStepFollowsFrequencyAndRate) {
    const StepCase cases[] = {
        {1792, 44100, 3116529},    // 8,192 steps a second
        {1923, 44100, 6382570},    // floor(16,777.216) = 16,777
        {1024, 48000, 715827},     // 2,048
        {2046, 22050, 797831566},  // 1,048,576
    };
    for (const StepCase& c : cases) {
        ASSERT_EQ(GAMEBOY_InitSound(), 0);
        StartSquareOne(c.f);
        (void)Mix(4, 0, c.rate);
        EXPECT_EQ(Frequency[0], c.step) << "f " << c.f << " rate " << c.rate;
    }
}

TEST_F(GameBoySound, FrequencyZeroOrTopKeepsThePreviousStep) {
    StartSquareOne(1792);
    (void)Mix(4);
    Write({{0xFF13, 0xFF}, {0xFF14, 0x07}});   // 0x7FF
    (void)Mix(4);
    EXPECT_EQ(Frequency[0], 3116529);
    EXPECT_EQ(LastLeftVolume[0], 0) << "0x7FF does not sound";
}

TEST_F(GameBoySound, SquareToneHasItsPitchAndFullVolume) {
    Solo(0);
    StartSquareOne(1792);   // 131,072 / 256 = 512 Hz
    const int crossings = RisingCrossings(0);
    EXPECT_NEAR(crossings, 512, 1);
    // Volume 15 x master 7 x 4 on a +-16 table.
    const std::vector<int16_t> samples = Mix(256);
    int16_t high = 0;
    int16_t low = 0;
    for (size_t i = 0; i < samples.size(); i += 2) {
        high = std::max(high, samples[i]);
        low = std::min(low, samples[i]);
    }
    EXPECT_EQ(high, 6720);
    EXPECT_EQ(low, -6720);
}

TEST_F(GameBoySound, WaveChannelPlaysAThirtySecondPerStep) {
    Solo(2);
    Write({{0xFF26, 0x80}, {0xFF24, 0x77}, {0xFF25, 0x44}, {0xFF1A, 0x80}, {0xFF1C, 0x20},
           {0xFF1D, 0x00}, {0xFF1E, 0x87}});   // 65,536 / 256 = 256 Hz, triangle
    EXPECT_NEAR(RisingCrossings(1), 256, 1);
}

TEST_F(GameBoySound, RoutingAndMasterVolumesPerSide) {
    Solo(0);
    StartSquareOne(1792);
    Write({{0xFF24, 0x31}, {0xFF25, 0x01}});   // left master 1, right master 3; left only
    (void)Mix(64);
    const std::vector<int16_t> samples = Mix(256);
    int16_t leftHigh = 0;
    int16_t rightHigh = 0;
    for (size_t i = 0; i < samples.size(); i += 2) {
        leftHigh = std::max(leftHigh, samples[i]);
        rightHigh = std::max(rightHigh, samples[i + 1]);
    }
    EXPECT_EQ(leftHigh, 4 * 15 * 1 * 16);
    EXPECT_EQ(rightHigh, 0);
}

struct SaturationCase {
    const char* name;
    int quality;
    bool negative;
};

// Both squares at volume 15 (6,720 each), the wave channel at level 8 on
// wave entries of +14 or -16 (3,136 or -3,584) and 16 PCM entries of +15
// or -15 (18,900 or -18,900) add up to 35,476 or -35,924: beyond 16 bits,
// so the mix must hold at 32,767 or -32,768 instead of wrapping around.
TEST_F(GameBoySound, ChannelsThatAddUpBeyondSixteenBitsSaturate) {
    const SaturationCase cases[] = {
        {"up, quality 0", 0, false},
        {"down, quality 0", 0, true},
        {"up, quality 1", 1, false},
        {"down, quality 1", 1, true},
    };
    for (const SaturationCase& c : cases) {
        ASSERT_EQ(GAMEBOY_InitSound(), 0);
        // f = 1: 1,024 table steps a second (43 frames an entry), so the
        // squares stay in the high part of duty 3 or the low part of duty 0
        // while the 16 PCM entries play (747 frames).
        const uint32_t duty = c.negative ? 0x00 : 0xC0;
        Write({{0xFF26, 0x80}, {0xFF24, 0x77}, {0xFF25, 0xFF},
               {0xFF11, duty}, {0xFF12, 0xF0}, {0xFF13, 0x01}, {0xFF14, 0x80},
               {0xFF16, duty}, {0xFF17, 0xF0}, {0xFF18, 0x01}, {0xFF19, 0x80},
               {0xFF1A, 0x80}, {0xFF1C, 0x20}, {0xFF1D, 0x01}, {0xFF1E, 0x80}});
        for (uint32_t a = 0xFF30; a <= 0xFF3F; a++) GAMEBOY_WriteSound(a, c.negative ? 0x00 : 0xFF);
        // 100 frames first: the squares' first steps come late and duty 0
        // starts with two high entries (86 frames); the few PCM entries of
        // the setup are dropped, so the ring waits at its write position.
        (void)Mix(100, c.quality);
        // 16 PCM entries: NR12 F0 gives +15, NR14 00 (no trigger) gives -15.
        for (int i = 0; i < 8; i++) GAMEBOY_WriteSound(c.negative ? 0xFF14 : 0xFF12, c.negative ? 0x00 : 0xF0);
        const std::vector<int16_t> samples = Mix(580, c.quality);
        int16_t extreme = 0;
        int wrongSign = 0;
        for (int16_t value : samples) {
            extreme = c.negative ? std::min(extreme, value) : std::max(extreme, value);
            if (c.negative ? value > 0 : value < 0) wrongSign++;
        }
        EXPECT_EQ(wrongSign, 0) << c.name;
        EXPECT_EQ(extreme, c.negative ? -32768 : 32767) << c.name;
    }
}

TEST_F(GameBoySound, MasterSwitchOffSilencesTheToneChannelsButNotPCM) {
    StartSquareOne(1792);
    Write({{0xFF26, 0x00}});
    for (int i = 0; i < 8; i++) GAMEBOY_WriteSound(0xFF24, 0x77);   // 16 PCM entries of 7
    const std::vector<int16_t> samples = Mix(64);
    EXPECT_EQ(LastLeftVolume[0], 0);
    EXPECT_EQ(samples[0], 0) << "the first PCM sample comes after the stored one";
    bool pcm = false;
    for (int16_t s : samples) pcm = pcm || s == 1260 * 7;
    EXPECT_TRUE(pcm);
}

TEST_F(GameBoySound, PCMPlaysSixteenPendingEntriesAndDropsFewer) {
    Solo(SoundChannelPCM);
    // 8 writes: 16 pending entries (d = 16), step 16 x 59 x 2^24 / 44100.
    for (int i = 0; i < 8; i++) GAMEBOY_WriteSound(0xFF24, 0x77);
    EXPECT_EQ(PCMDataPointer, 16);
    std::vector<int16_t> samples = Mix(735);
    EXPECT_EQ(Frequency[SoundChannelPCM], 359131);
    EXPECT_FALSE(AllZero(samples));
    // 7 writes (14 entries): dropped, the mixer waits at the write position.
    ASSERT_EQ(GAMEBOY_InitSound(), 0);
    for (int i = 0; i < 7; i++) GAMEBOY_WriteSound(0xFF24, 0x77);
    samples = Mix(735);
    EXPECT_TRUE(AllZero(samples));
    EXPECT_EQ(WaveDataPointer[SoundChannelPCM], PCMDataPointer);
    EXPECT_EQ(Frequency[SoundChannelPCM], 0);
}

TEST_F(GameBoySound, PCMSamplesComeFromVolumeAndFrequencyWrites) {
    GAMEBOY_WriteSound(0xFF12, 0xF0);   // (15 x 2) - 15 = 15
    GAMEBOY_WriteSound(0xFF14, 0x00);   // -15
    GAMEBOY_WriteSound(0xFF24, 0x70);   // 0 + 7 - 7 = 0
    GAMEBOY_WriteSound(0xFF17, 0xF0);   // square 2: no sample
    const int8_t expected[7] = {15, 15, -15, -15, 0, 0, 0};
    for (int i = 0; i < 7; i++) EXPECT_EQ(PCMData[i], expected[i]) << i;
    EXPECT_EQ(PCMDataPointer, 6);
}

TEST_F(GameBoySound, ParameterFortyTwoMutesOnlyThePCMChannel) {
    GAMEBOY_SetSoundParameter(42, 0);
    EXPECT_EQ(GAMEBOY_GetSoundParameter(42), 0);
    EXPECT_EQ(GAMEBOY_GetSoundParameter(38), 1);
    EXPECT_EQ(GAMEBOY_GetSoundParameter(37), 0);
    EXPECT_EQ(GAMEBOY_GetSoundParameter(43), 0);
    for (int i = 0; i < 8; i++) GAMEBOY_WriteSound(0xFF24, 0x77);
    EXPECT_TRUE(AllZero(Mix(735)));
    StartSquareOne(1792);
    (void)Mix(16);
    EXPECT_FALSE(AllZero(Mix(256))) << "square 1 still plays";
    GAMEBOY_SetSoundParameter(42, 7);
    EXPECT_EQ(GAMEBOY_GetSoundParameter(42), 7);
}

TEST_F(GameBoySound, ZeroRateGivesSilence) {
    StartSquareOne(1792);
    (void)Mix(16);
    EXPECT_TRUE(AllZero(Mix(256, 0, 0)));
    EXPECT_TRUE(AllZero(Mix(256, 1, 0)));
}

TEST_F(GameBoySound, QualityRampsTheVolumeOnePerFrame) {
    Solo(0);
    StartSquareOne(1792);
    (void)Mix(100, 1);
    EXPECT_EQ(LastLeftVolume[0], 100);
    (void)Mix(400, 1);
    EXPECT_EQ(LastLeftVolume[0], 420) << "full scale after 420 frames";
}

TEST_F(GameBoySound, QualityCrossFadesADutyChangeButNotASmallFrequencyChange) {
    Solo(0);
    StartSquareOne(1792);
    (void)Mix(500, 1);
    ASSERT_EQ(LastLeftVolume[0], 420);
    // Frequency by a factor below 3: only the step changes.
    Write({{0xFF13, 0x00}, {0xFF14, 0x06}});   // 0x600: 4,096 steps a second against 8,192
    (void)Mix(100, 1);
    EXPECT_EQ(LastLeftVolume[0], 420);
    // A new duty fades the old sound out and the new one in from 0.
    Write({{0xFF11, 0x00}});
    (void)Mix(100, 1);
    EXPECT_EQ(LastLeftVolume[0], 100);
    // A frequency change by more than 3 fades too.
    (void)Mix(400, 1);
    Write({{0xFF13, 0xF0}, {0xFF14, 0x07}});   // 0x7F0: 131,072 steps, factor 32
    (void)Mix(50, 1);
    EXPECT_EQ(LastLeftVolume[0], 50);
}

TEST_F(GameBoySound, InitDrawsANewNoiseTable) {
    std::vector<int8_t> first(NoiseData, NoiseData + LongTableLength);
    for (int8_t s : first) {
        ASSERT_GE(s, -16);
        ASSERT_LE(s, 16);
    }
    GAMEBOY_ResetSound();
    std::vector<int8_t> second(NoiseData, NoiseData + LongTableLength);
    EXPECT_NE(first, second);
}

// ---- Section -----------------------------------------------------------------------------

TEST_F(GameBoySound, SectionRoundTripsPhasesAndVolumes) {
    StartSquareOne(1792);
    Write({{0xFF30, 0x9C}, {0xFF1A, 0x80}, {0xFF1D, 0x40}, {0xFF1E, 0x87}, {0xFF22, 0x31}, {0xFF21, 0xA0},
           {0xFF23, 0x80}, {0xFF16, 0xC0}});
    (void)Mix(333, 1);
    Steps(3);
    for (int i = 0; i < 9; i++) GAMEBOY_WriteSound(0xFF24, 0x77);
    (void)Mix(100);
    const std::vector<uint8_t> saved = SaveSection();
    ASSERT_EQ(saved.size(), SoundSectionSize);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + TagSize), "GAMEBOY Sound");
    EXPECT_EQ(Get32(saved, ValueOffset(1, 1)), 3) << "square 2 on duty table 3";
    EXPECT_EQ(Get32(saved, ValueOffset(2, 1)), 4);
    EXPECT_EQ(Get32(saved, ValueOffset(3, 1)), 5);
    EXPECT_EQ(Get32(saved, ValueOffset(4, 1)), 6);
    EXPECT_EQ(Get32(saved, GlobalOffset(3)), 256) << "reserved transfer length";
    const int32_t phase = FrequencySum[0];
    const int32_t position = WaveDataPointer[0];

    // Reads return what was last written to the running unit, not the file.
    GAMEBOY_ResetSound();
    GAMEBOY_WriteSound(0xFF13, 0x5A);
    ASSERT_EQ(LoadSection(saved), 0);
    EXPECT_EQ(FrequencySum[0], phase);
    EXPECT_EQ(WaveDataPointer[0], position);
    EXPECT_EQ(WaveData[1], SquareWaveData + 3 * ToneTableLength);
    EXPECT_EQ(OldWaveData[1], WaveData[1]);
    EXPECT_EQ(PCMDataPointer, WaveDataPointer[SoundChannelPCM]) << "no PCM backlog survives";
    EXPECT_EQ(GAMEBOY_ReadSound(0xFF13), 0x5A);
    EXPECT_EQ(SaveSection(), saved);
}

struct Damage {
    const char* what;
    uint32_t offset;
    int32_t value;
};

TEST_F(GameBoySound, DamagedSectionsAreRefusedAndChangeNothing) {
    StartSquareOne(1792);
    (void)Mix(100);
    const std::vector<uint8_t> good = SaveSection();
    const Damage cases[] = {
        {"wave-table number 7", ValueOffset(0, 1), 7},
        {"negative wave-table number", ValueOffset(2, 1), -1},
        {"noise channel on a square table", ValueOffset(3, 1), 0},
        {"PCM channel on the wave table", ValueOffset(4, 1), 4},
        {"volume 16", ValueOffset(0, 6), 16},
        {"negative phase step", ValueOffset(0, 3), -5},
        {"phase beyond one step", ValueOffset(1, 4), 1 << 24},
        {"huge mix volume", ValueOffset(0, 7), 1 << 30},
        {"huge last sample", ValueOffset(0, 9), 1 << 30},
        {"routing 2", ValueOffset(0, 14), 2},
        {"frequency 2048", ValueOffset(0, 17), 2048},
        {"envelope step 8", ValueOffset(0, 20), 8},
        {"envelope sign 5", ValueOffset(0, 21), 5},
        {"sweep shift 8", ValueOffset(0, 24), 8},
        {"sweep shift of a million", ValueOffset(0, 24), 1000000},
        {"sweep sign -2", ValueOffset(0, 23), -2},
        {"envelope accumulator far out", ValueOffset(0, 11), -2000000000},
        {"left master volume 8", GlobalOffset(0), 8},
        {"right master volume -1", GlobalOffset(1), -1},
    };
    GAMEBOY_ResetSound();
    StartSquareOne(1000);
    const std::vector<uint8_t> before = SaveSection();
    for (const Damage& d : cases) {
        std::vector<uint8_t> bytes = good;
        Put32(bytes, d.offset, d.value);
        EXPECT_EQ(LoadSection(bytes), -1) << d.what;
        EXPECT_EQ(SaveSection(), before) << d.what;
    }
    std::vector<uint8_t> wrongTag = good;
    wrongTag[0] = 'g';
    EXPECT_EQ(LoadSection(wrongTag), -1);
    for (size_t length : {size_t{0}, size_t{5}, size_t{13}, size_t{100}, size_t{540}}) {
        EXPECT_NE(LoadSection(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(length))), 0)
            << "truncated to " << length;
        EXPECT_EQ(SaveSection(), before) << "truncated to " << length;
    }
    EXPECT_EQ(LoadSection(good), 0);
}

// ---- Through the sound-file player -------------------------------------------------------

// The player's frame hook: the mix of each host frame, taken from inside it.
std::vector<std::vector<int16_t>>& PlayerMixes() {
    static std::vector<std::vector<int16_t>> mixes;
    return mixes;
}
int PlayerFrames = 0;
bool PlayerRunning = false;
// The core keeps the last game's call-back after Emulate returns (other
// tests reach it through the Game Boy's frame call), so it acts only while
// the player runs.
int PlayerFrameCallback(int, int) {
    if (!PlayerRunning) return 0;
    std::vector<int16_t> samples(2 * 735, 0);
    EmuSoundBuffer buffer{samples.data(), 44100, 16, 1, 735, 0};
    EXPECT_EQ(MakeSound(&buffer), 0);
    PlayerMixes().push_back(samples);
    if (++PlayerFrames == 5) Quit();
    return 0;
}

// Plays `file` through the core's player for five host frames.
void PlayFile(const std::vector<uint8_t>& file) {
    PlayerMixes().clear();
    PlayerFrames = 0;
    Cartridge cart{};
    cart.source = CartridgeFromMemory;
    cart.image = file.data();
    cart.imageSize = static_cast<uint32_t>(file.size());
    cart.flags = MachineSoundPlayer;
    cart.frameCallback = PlayerFrameCallback;
    PlayerRunning = true;
    const int result = Emulate(&cart);
    PlayerRunning = false;
    EXPECT_EQ(result, 0);
}

TEST_F(GameBoySound, SoundFileRecordedMidToneIsHeard) {
    // The section of a sounding square and two frame marks, no writes: the
    // file does not hold NR52, and the player's fresh unit is switched on.
    StartSquareOne(1792);
    (void)Mix(64);
    const std::vector<uint8_t> section = SaveSection();
    const std::string head = "VESK Sound File GB";
    std::vector<uint8_t> file(head.begin(), head.end());
    file.insert(file.end(), section.begin(), section.end());
    for (int i = 0; i < 2; i++) file.insert(file.end(), {0xFF, 0xFF, 0xFF});
    ASSERT_EQ(GAMEBOY_InitSound(), 0);
    PlayFile(file);
    ASSERT_EQ(PlayerMixes().size(), 5u);
    int16_t high = 0;
    for (int16_t s : PlayerMixes()[0]) high = std::max(high, s);
    EXPECT_EQ(high, 6720);
}

TEST_F(GameBoySound, SoundFilePlaysRecordedWritesFrameByFrame) {
    // Header, the unit's section as a fresh unit saves it, then records:
    // frame 1 starts square 1 at 512 Hz, frame 2 passes, frame 3 mutes it
    // through NR51; the data ends before frame 4, which resets the unit.
    const std::vector<uint8_t> section = SaveSection();
    const std::string head = "VESK Sound File GB";
    std::vector<uint8_t> file(head.begin(), head.end());
    file.insert(file.end(), section.begin(), section.end());
    const std::pair<uint16_t, uint8_t> records[] = {
        {0xFF26, 0x80}, {0xFF24, 0x77}, {0xFF25, 0x11}, {0xFF11, 0x80}, {0xFF12, 0xF0}, {0xFF13, 0x00},
        {0xFF14, 0x87}, {0xFFFF, 0xFF}, {0xFFFF, 0xFF}, {0xFF25, 0x00}, {0xFFFF, 0xFF},
    };
    for (const auto& [address, value] : records) {
        file.push_back(static_cast<uint8_t>(address));
        file.push_back(static_cast<uint8_t>(address >> 8));
        file.push_back(value);
    }
    PlayFile(file);
    ASSERT_EQ(PlayerMixes().size(), 5u);
    const auto peak = [](const std::vector<int16_t>& samples) {
        int16_t high = 0;
        for (int16_t s : samples) high = std::max(high, s);
        return high;
    };
    EXPECT_EQ(peak(PlayerMixes()[0]), 6720) << "frame 1: the square sounds";
    EXPECT_EQ(peak(PlayerMixes()[1]), 6720);
    // Frame 3: routed nowhere; with quality 0 the change shows at the next
    // table step (one every 44,100 / 8,192 = 5.4 output frames).
    const std::vector<int16_t>& third = PlayerMixes()[2];
    EXPECT_NE(third[0], 0);
    EXPECT_TRUE(AllZero(std::vector<int16_t>(third.begin() + 12, third.end()))) << "frame 3: routed nowhere";
    EXPECT_TRUE(AllZero(PlayerMixes()[3])) << "frame 4: data used up, unit reset";
    EXPECT_EQ(SoundFrequency[0], 0);
}

}  // namespace
