// The PC Engine sound generator: register writes into the waveform and
// direct-sample memories, channel selection, and the mixer's pitch, volume,
// balance, noise and direct-sample playout, checked against figures worked
// out by hand from the chip's rates:
//   waveform  903,168,000 / (period + 1) / 250 samples per second
//   noise     903,168,000 / ((noise & 0x1E) x 4 + 1) / 1,000
//   DDA       buffered samples x 119 / 2
//   step      rate x 2^24 / 44,100 (truncated)
//   volume    LogVolume[control] x LogVolume[balance x 2] x main / 3,072

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "pcengine_internal.h"
#include "vesk/emulator.h"

namespace {

using namespace pcengine;

constexpr int Rate = 44100;

class SoundGenerator : public ::testing::Test {
protected:
    void SetUp() override {
        for (int id = ParameterSoundChannelFirst; id <= ParameterSoundChannelLast; id++) PCEngine_SetSoundParameter(id, 1);
        ASSERT_EQ(PCEngine_InitSound(), 0);
    }

    static void Write(int reg, int value) { PCEngine_WriteHuC6280PSG(static_cast<uint32_t>(reg), static_cast<uint32_t>(value)); }

    // Channel c on at full volume and balance, main volume full, period p.
    static void Tone(int c, int period, int control = 0x9F) {
        Write(0, c);
        Write(1, 0xFF);
        Write(5, 0xFF);
        Write(2, period & 0xFF);
        Write(3, period >> 8);
        Write(4, control);
    }

    // Mixes `frames` sample frames; the interleaved result.
    static std::vector<int16_t> Mix(int frames, int quality = 0, int rate = Rate) {
        std::vector<int16_t> samples(2 * static_cast<size_t>(frames), 0x5555);
        EmuSoundBuffer buffer{samples.data(), rate, 16, 1, frames, quality};
        EXPECT_EQ(PCEngine_MakeSound(&buffer), 0);
        return samples;
    }

    static std::vector<int> Left(const std::vector<int16_t>& samples) {
        std::vector<int> left;
        for (size_t i = 0; i < samples.size(); i += 2) left.push_back(samples[i]);
        return left;
    }
};

// ---- Registers ------------------------------------------------------------------------

TEST_F(SoundGenerator, InitialWaveformIsHalfLowHalfHigh) {
    for (int c = 0; c < SoundChannels; c++) {
        const SoundChannelView view = PCEngine_SoundChannel(c);
        for (int n = 0; n < WaveSamples; n++) EXPECT_EQ(view.wave[n], n < 16 ? -16 : 16) << c << "/" << n;
        for (int r = 0; r < SoundRegisters; r++) EXPECT_EQ(view.registers[r], 0);
    }
    EXPECT_EQ(PCEngine_SoundWaveIndex(), 0);
    for (int i = 0; i < NoiseSamples; i++) {
        ASSERT_GE(PCEngine_NoiseSample(i), -16);
        ASSERT_LE(PCEngine_NoiseSample(i), 16);
    }
    EXPECT_EQ(PCEngine_ReadHuC6280PSG(), 0);
}

TEST_F(SoundGenerator, ThirtyTwoDataWritesFillTheSelectedWaveform) {
    Write(0, 3);
    for (int n = 0; n < 32; n++) Write(6, n);   // sample = value - 16
    const SoundChannelView view = PCEngine_SoundChannel(3);
    for (int n = 0; n < 32; n++) EXPECT_EQ(view.wave[n], n - 16);
    EXPECT_EQ(PCEngine_SoundWaveIndex(), 0) << "the shared index wrapped";
    // Only the low five bits count.
    Write(6, 0xE5);
    EXPECT_EQ(PCEngine_SoundChannel(3).wave[0], 5 - 16);
    // Other channels keep theirs.
    EXPECT_EQ(PCEngine_SoundChannel(2).wave[0], -16);
}

TEST_F(SoundGenerator, SwitchingChannelsScattersOneWaveformOverTwo) {
    for (int n = 0; n < 32; n++) {
        Write(0, n % 2 == 0 ? 1 : 2);
        Write(6, 0x1F);   // +15
    }
    const SoundChannelView one = PCEngine_SoundChannel(1);
    const SoundChannelView two = PCEngine_SoundChannel(2);
    for (int n = 0; n < 32; n++) {
        EXPECT_EQ(one.wave[n], n % 2 == 0 ? 15 : (n < 16 ? -16 : 16)) << n;
        EXPECT_EQ(two.wave[n], n % 2 == 1 ? 15 : (n < 16 ? -16 : 16)) << n;
    }
}

TEST_F(SoundGenerator, GlobalRegistersLiveInChannelZerosColumn) {
    Write(0, 5);
    Write(1, 0xA7);
    Write(8, 0x12);
    Write(9, 0x34);
    Write(2, 0x56);
    EXPECT_EQ(PCEngine_SoundGlobalRegister(0), 5);
    EXPECT_EQ(PCEngine_SoundGlobalRegister(1), 0xA7);
    EXPECT_EQ(PCEngine_SoundGlobalRegister(8), 0x12);
    EXPECT_EQ(PCEngine_SoundGlobalRegister(9), 0x34);
    EXPECT_EQ(PCEngine_SoundChannel(5).registers[2], 0x56);
    EXPECT_EQ(PCEngine_SoundChannel(5).registers[1], 0) << "channel 5's copy of a global stays 0";
    EXPECT_EQ(PCEngine_SoundChannel(0).registers[2], 0);
    // Registers 10-15 are stored per channel.
    Write(13, 0x99);
    EXPECT_EQ(PCEngine_SoundChannel(5).registers[13], 0x99);
}

TEST_F(SoundGenerator, ChannelsSixAndSevenTakeNoWrites) {
    for (int select : {6, 7, 0xFE}) {
        Write(0, select);
        Write(2, 0x77);
        Write(4, 0x9F);
        Write(6, 0x00);
        Write(7, 0x80);
        Write(12, 0x33);
    }
    for (int c = 0; c < SoundChannels; c++) {
        const SoundChannelView view = PCEngine_SoundChannel(c);
        EXPECT_EQ(view.registers[2], 0) << c;
        EXPECT_EQ(view.registers[4], 0) << c;
        EXPECT_EQ(view.registers[7], 0) << c;
        EXPECT_EQ(view.registers[12], 0) << c;
        EXPECT_EQ(view.wave[0], -16) << c;
    }
    EXPECT_EQ(PCEngine_SoundWaveIndex(), 0);
    // 0xFE selects channel 6 (value & 7); 0x0D selects channel 5.
    Write(0, 0x0D);
    Write(2, 0x42);
    EXPECT_EQ(PCEngine_SoundChannel(5).registers[2], 0x42);
}

TEST_F(SoundGenerator, DirectModeWritesGoToTheRingAndLeavingItEmptiesIt) {
    Write(0, 2);
    Write(4, 0xDF);   // on, DDA, volume 31
    for (int value : {0x1F, 0x00, 0x10}) Write(6, value);
    SoundChannelView view = PCEngine_SoundChannel(2);
    EXPECT_EQ(view.directWrite, 3);
    EXPECT_EQ(view.directRead, 0);
    EXPECT_EQ(view.direct[0], 15);
    EXPECT_EQ(view.direct[1], -16);
    EXPECT_EQ(view.direct[2], 0);
    EXPECT_EQ(view.wave[0], -16) << "the waveform is untouched in DDA mode";
    EXPECT_EQ(PCEngine_SoundWaveIndex(), 0);
    // Staying in DDA mode keeps the ring; clearing bit 6 resets both indices.
    Write(4, 0xC0);
    EXPECT_EQ(PCEngine_SoundChannel(2).directWrite, 3);
    Write(4, 0x9F);
    view = PCEngine_SoundChannel(2);
    EXPECT_EQ(view.directWrite, 0);
    EXPECT_EQ(view.directRead, 0);
}

TEST_F(SoundGenerator, ModeChangeResetsTheCurrentVolumes) {
    Tone(0, 0xFF);
    (void)Mix(100, 1);
    EXPECT_EQ(PCEngine_SoundChannel(0).leftVolume, 277);
    Write(4, 0x9E);   // same mode: volumes kept
    EXPECT_EQ(PCEngine_SoundChannel(0).leftVolume, 277);
    Write(4, 0xDF);   // into DDA
    EXPECT_EQ(PCEngine_SoundChannel(0).leftVolume, 0);
    EXPECT_EQ(PCEngine_SoundChannel(0).rightVolume, 0);
}

// ---- Volume and balance ------------------------------------------------------------------

struct VolumeCase {
    int control, balance, main;
    int left, right;   // sample value x volume of the first wave sample (-16)
};

TEST_F(SoundGenerator, VolumeTargetsFromControlBalanceAndMainVolume) {
    const VolumeCase cases[] = {
        {0x9F, 0xFF, 0xFF, -16 * 277, -16 * 277},   // 256 x 222 x 15 / 3072 = 277
        {0x9F, 0xF0, 0xFF, -16 * 277, 0},
        {0x8F, 0xFF, 0xFF, -16 * 29, -16 * 29},     // 27 x 222 x 15 / 3072 = 29
        {0x9F, 0x88, 0x88, -16 * 21, -16 * 21},     // 256 x 32 x 8 / 3072 = 21
        {0x9F, 0x5A, 0xF3, -16 * 16, -16 * 13},     // 256 x 13 x 15, 256 x 55 x 3
        {0x90, 0xFF, 0xFF, -16 * 34, -16 * 34},     // 32 x 222 x 15 / 3072 = 34
        {0x1F, 0xFF, 0xFF, 0, 0},                   // channel off
    };
    for (const VolumeCase& c : cases) {
        ASSERT_EQ(PCEngine_InitSound(), 0);
        Write(0, 0);
        Write(1, c.main);
        Write(5, c.balance);
        Write(2, 0xFF);
        Write(3, 0x0F);   // period 0xFFF: 882 samples per second, step 335,544
        Write(4, c.control);
        // Quality 0: the volumes reach their targets at the first new source
        // sample, after frame 50 (51 x 335,544 passes 2^24).
        const std::vector<int16_t> s = Mix(60);
        for (int i = 0; i <= 50; i++) {
            ASSERT_EQ(s[2 * i], 0) << i;
            ASSERT_EQ(s[2 * i + 1], 0) << i;
        }
        EXPECT_EQ(s[2 * 51], c.left) << std::hex << c.control << " " << c.balance << " " << c.main;
        EXPECT_EQ(s[2 * 51 + 1], c.right) << std::hex << c.control << " " << c.balance << " " << c.main;
    }
}

TEST_F(SoundGenerator, QualityVolumesRampOneStepPerFrame) {
    Tone(0, 0xFF);
    (void)Mix(10, 1);   // first buffer: the step changed from 0, the volumes jump
    EXPECT_EQ(PCEngine_SoundChannel(0).leftVolume, 277);
    Write(4, 0x8F);     // target 29
    (void)Mix(100, 1);
    EXPECT_EQ(PCEngine_SoundChannel(0).leftVolume, 177);
    EXPECT_EQ(PCEngine_SoundChannel(0).rightVolume, 177);
    (void)Mix(200, 1);
    EXPECT_EQ(PCEngine_SoundChannel(0).leftVolume, 29);
    // Switched off: the volumes ramp down to 0, then the channel is silent
    // and forgets its previous outputs.
    Write(4, 0x0F);
    std::vector<int16_t> s = Mix(29, 1);
    EXPECT_EQ(PCEngine_SoundChannel(0).leftVolume, 0);
    s = Mix(10, 1);
    for (int16_t v : s) EXPECT_EQ(v, 0);
    EXPECT_EQ(PCEngine_SoundChannel(0).leftData, 0);
    EXPECT_EQ(PCEngine_SoundChannel(0).rightData, 0);
}

TEST_F(SoundGenerator, QualityOneBlendsEachNewSampleInOverOneFrame) {
    Tone(0, 0xFF);   // 14,112 samples per second: a new sample every 3.125 frames
    const std::vector<int> left = Left(Mix(2000, 1));
    int between = 0;
    for (size_t i = 1; i < left.size(); i++) {
        const int v = left[i];
        if (v != 4432 && v != -4432) {
            between++;
            // A blended frame lies between the two levels and comes right
            // after a frame at the old level.
            EXPECT_GT(v, -4432) << i;
            EXPECT_LT(v, 4432) << i;
            EXPECT_TRUE(left[i - 1] == 4432 || left[i - 1] == -4432) << i;
        }
    }
    // 2,000 frames hold 2000 / 100 x 2 = 40 level changes; a change that
    // falls exactly on a frame needs no blend.
    EXPECT_GE(between, 30);
    EXPECT_LE(between, 40);
}

// ---- Pitch ---------------------------------------------------------------------------------

// Pitch of the square wave in `left`, from its first and last rising edge.
double MeasuredPitch(const std::vector<int>& left) {
    int first = -1;
    int last = -1;
    int edges = 0;
    for (size_t i = 1; i < left.size(); i++) {
        if (left[i - 1] < 0 && left[i] > 0) {
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
            edges++;
        }
    }
    if (edges < 2) return 0;
    return 44100.0 * (edges - 1) / (last - first);
}

struct PitchCase {
    int period;
    double hertz;   // 903,168,000 / (period + 1) / 250 / 32
};

TEST_F(SoundGenerator, WaveformPitchFollowsThePeriod) {
    const PitchCase cases[] = {{0x03F, 1764.0}, {0x0FF, 441.0}, {0x1FF, 220.5}, {0xFFF, 27.5625}};
    for (const PitchCase& c : cases) {
        ASSERT_EQ(PCEngine_InitSound(), 0);
        Tone(0, c.period);
        const double pitch = MeasuredPitch(Left(Mix(2 * Rate)));
        EXPECT_NEAR(pitch, c.hertz, c.hertz * 0.002) << "period " << c.period;
    }
}

struct PhaseCase {
    int period;
    int position;   // after 735 frames: floor(735 x step / 2^24) mod 32
    int phase;      // 735 x step mod 2^24
};

TEST_F(SoundGenerator, PhaseAndPositionAfterOneBuffer) {
    const PhaseCase cases[] = {
        {0x000, 19, 3354914},    // 3,612,672 samples/s, step 1,374,389,534
        {0x03F, 12, 13421420},   // 56,448, step 21,474,836
        {0x0FF, 11, 3355355},    // 14,112, step 5,368,709
        {0x1FF, 21, 10065918},   // 7,056, step 2,684,354
        {0xFFF, 14, 11743816},   // 882, step 335,544
    };
    for (const PhaseCase& c : cases) {
        ASSERT_EQ(PCEngine_InitSound(), 0);
        Tone(0, c.period);
        (void)Mix(735);
        const SoundChannelView view = PCEngine_SoundChannel(0);
        EXPECT_EQ(view.position, c.position) << c.period;
        EXPECT_EQ(view.phase, c.phase) << c.period;
    }
}

TEST_F(SoundGenerator, NoiseRateFromItsFrequencyBits) {
    struct NoiseCase {
        int value;
        int position;   // after 44,100 frames
    };
    // 0x1F and 0x1E: 903,168,000 / 121 / 1,000 = 7,464 samples/s, step
    // 2,839,572; 0x00: 903,168 samples/s, step 343,597,383.
    const NoiseCase cases[] = {{0x9F, 7463}, {0x9E, 7463}, {0x80, 2047}};
    for (const NoiseCase& c : cases) {
        ASSERT_EQ(PCEngine_InitSound(), 0);
        Tone(4, 0xFF);
        Write(7, c.value);
        (void)Mix(Rate);
        const SoundChannelView view = PCEngine_SoundChannel(4);
        EXPECT_EQ(view.position, c.position) << std::hex << c.value;
        EXPECT_EQ(view.step, 0) << "after noise the kept step is 0";
    }
    // Noise bit on channels 0-3 does nothing: the waveform plays.
    ASSERT_EQ(PCEngine_InitSound(), 0);
    Tone(3, 0xFF);
    Write(7, 0x9F);
    (void)Mix(735);
    EXPECT_EQ(PCEngine_SoundChannel(3).position, 11);
}

TEST_F(SoundGenerator, NoiseOutputIsTheNoiseTableAtTheChannelVolume) {
    Tone(5, 0xFF);
    Write(7, 0x9F);
    const std::vector<int> left = Left(Mix(2000));
    // Step 2,839,572: source sample k sounds from frame ceil(k x 2^24 / step).
    // Volumes jump to 277 at the first new sample (after frame 5).
    for (int i = 6; i < 2000; i++) {
        const int k = static_cast<int>((static_cast<int64_t>(i) * 2839572) >> 24);
        ASSERT_EQ(left[i], PCEngine_NoiseSample(k) * 277) << i;
    }
}

TEST_F(SoundGenerator, DirectRingOfTwoSamplesPlaysAtItsRateAndStops) {
    Write(0, 1);
    Write(1, 0xFF);
    Write(5, 0xFF);
    Write(4, 0xDF);
    Write(6, 0x1F);   // +15
    Write(6, 0x00);   // -16
    // 2 x 119 / 2 = 119 samples per second, step 45,271: the second sample
    // starts after frame 370, the ring is used up after frame 741.
    const std::vector<int> left = Left(Mix(2000));
    for (int i = 0; i <= 370; i++) ASSERT_EQ(left[i], 0) << i << " (volume 0 until the first new sample)";
    for (int i = 371; i <= 741; i++) ASSERT_EQ(left[i], -16 * 277) << i;
    for (int i = 742; i < 2000; i++) ASSERT_EQ(left[i], 0) << i;
    const SoundChannelView view = PCEngine_SoundChannel(1);
    EXPECT_EQ(view.directRead, 2);
    EXPECT_EQ(view.directWrite, 2);
    // An empty ring plays nothing and keeps its indices.
    (void)Mix(735);
    EXPECT_EQ(PCEngine_SoundChannel(1).directRead, 2);
    // New samples play on from the read index.
    Write(6, 0x10);
    EXPECT_EQ(PCEngine_SoundChannel(1).directWrite, 3);
}

// ---- Switches, limits, odd buffers -----------------------------------------------------

TEST_F(SoundGenerator, SwitchedOffChannelFreezesAndResumes) {
    Tone(0, 0xFF);
    (void)Mix(735);
    const SoundChannelView before = PCEngine_SoundChannel(0);
    PCEngine_SetSoundParameter(12, 0);
    EXPECT_EQ(PCEngine_GetSoundParameter(12), 0);
    for (int16_t v : Mix(735)) ASSERT_EQ(v, 0);
    const SoundChannelView frozen = PCEngine_SoundChannel(0);
    EXPECT_EQ(frozen.position, before.position);
    EXPECT_EQ(frozen.phase, before.phase);
    PCEngine_SetSoundParameter(12, 1);
    (void)Mix(735);
    // Two buffers of 735 frames from the start: 1,470 x 5,368,709 / 2^24.
    EXPECT_EQ(PCEngine_SoundChannel(0).position, 470 % 32);
}

TEST_F(SoundGenerator, ParametersOutsideTwelveToSeventeen) {
    EXPECT_EQ(PCEngine_GetSoundParameter(11), 0);
    EXPECT_EQ(PCEngine_GetSoundParameter(18), 0);
    PCEngine_SetSoundParameter(18, 0);
    PCEngine_SetSoundParameter(11, 0);
    for (int id = 12; id <= 17; id++) EXPECT_EQ(PCEngine_GetSoundParameter(id), 1);
    PCEngine_SetSoundParameter(17, 0);
    EXPECT_EQ(PCEngine_SoundChannel(5).on, 0);
    EXPECT_EQ(PCEngine_GetSoundParameter(17), 0);
}

TEST_F(SoundGenerator, ParametersThroughTheCore) {
    SetParameter(13, 0);
    EXPECT_EQ(PCEngine_SoundChannel(1).on, 0);
    EXPECT_EQ(GetParameter(13), 0);
    EXPECT_EQ(GetParameter(12), 1);
    SetParameter(13, 1);
    EXPECT_EQ(GetParameter(13), 1);
}

TEST_F(SoundGenerator, HigherQualityInterpolatesBetweenSamples) {
    Tone(0, 0xFF);   // 3.125 frames per source sample, a level change every 50 frames
    const std::vector<int> left = Left(Mix(2000, 2));
    int ramps = 0;
    for (size_t i = 1; i < left.size(); i++) {
        ASSERT_GE(left[i], -4432) << i;
        ASSERT_LE(left[i], 4432) << i;
        // The edge from -16 to +16 x 277 is spread over the frames of one
        // source sample (3.125 frames): no frame jumps the whole way.
        ASSERT_LT(std::abs(left[i] - left[i - 1]), 2 * 4432) << i;
        if (left[i] != left[i - 1]) ramps++;
    }
    EXPECT_GE(ramps, 40 * 2) << "each of the 40 edges takes several frames";
}

TEST_F(SoundGenerator, RateZeroAndEmptyBuffersAreSilent) {
    Tone(0, 0xFF);
    for (int16_t v : Mix(100, 0, 0)) EXPECT_EQ(v, 0);
    for (int16_t v : Mix(100, 1, -5)) EXPECT_EQ(v, 0);
    EmuSoundBuffer none{nullptr, Rate, 16, 1, 100, 1};
    EXPECT_EQ(PCEngine_MakeSound(&none), 0);
    EmuSoundBuffer negative{nullptr, Rate, 16, 1, -3, 1};
    EXPECT_EQ(PCEngine_MakeSound(&negative), 0);
    EXPECT_EQ(PCEngine_SoundChannel(0).position, 0) << "nothing was mixed";
}

TEST_F(SoundGenerator, LowOutputRatesKeepTheirPitch) {
    // At 8,000 Hz the step of period 0 is 7.6 x 2^30: past 32 bits.
    Tone(0, 0x000);
    (void)Mix(8000, 0, 8000);
    // 3,612,672 samples in one second: 3,612,672 mod 32 = 0, give or take
    // the truncated step (3,612,671 whole samples).
    const int position = PCEngine_SoundChannel(0).position;
    EXPECT_TRUE(position == 0 || position == 31) << position;
    ASSERT_EQ(PCEngine_InitSound(), 0);
    Tone(0, 0x0FF);
    const double pitch = MeasuredPitch(Left(Mix(16000, 0, 8000)));
    EXPECT_NEAR(pitch * 8000.0 / 44100.0, 441.0, 1.0);
}

TEST_F(SoundGenerator, TinyStepsOutputNothing) {
    // Period 0xFFF at 2,000,000,000 Hz output: step 7 (below 10).
    Tone(0, 0xFFF);
    for (int16_t v : Mix(100, 1, 2000000000)) EXPECT_EQ(v, 0);
    // Step 10-15 with quality 1 blends without dividing by zero.
    for (int16_t v : Mix(100, 1, 1000000000)) {
        EXPECT_GE(v, -4432);
        EXPECT_LE(v, 4432);
    }
}

}  // namespace
