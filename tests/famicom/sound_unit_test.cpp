// The Famicom sound unit on its own: register writes, the frame step, the
// mixer and the "FAMICOM Sound" section. Golden figures are worked out by
// hand from the unit's formulas (phase step = trunc(2^24 x ((903,168,000 /
// (period + 1)) / 500) / rate); a pulse entry advances 1,806,336 / (period
// + 1) times a second, 16 entries per pulse cycle, 32 per triangle cycle).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "famicom_internal.h"
#include "vesk/machine.h"
#include "vesk/machines.h"

namespace {

using namespace famicom;

// Positions of the per-channel values in the section (1-22).
enum ChannelValue : int {
    // Numbering starts at 1, which ChannelOffset takes back off. The same numbers go to
    // SoundChannelValue, so changing the order here breaks both the section offsets and the direct
    // checks.
    ValueWaveBank = 1,
    ValuePosition = 2,
    ValueStep = 3,
    ValuePhase = 4,
    ValueLength = 5,
    ValueVolume = 6,
    ValueLastVolume = 7,
    ValueLeft = 8,
    ValueEnvelopeAccumulator = 9,
    ValueSweepAccumulator = 10,
    ValueRight = 11,
    ValueSwitch = 12,
    ValueControl = 13,
    ValueLevel = 14,
    ValueEnvelopeOn = 15,
    ValueEnvelopePeriod = 16,
    ValueSweepOn = 17,
    ValueSweepPeriod = 18,
    ValueSweepSign = 19,
    ValueSweepShift = 20,
    ValuePeriod = 21,
    ValueCutTime = 22,
};

// The tag "FAMICOM Sound" is 7 + 1 + 5 = 13 characters, stored without a terminating zero, so the
// 32-bit values after it are not aligned.
constexpr uint32_t SectionTagSize = 13;
// Channels lie one after another, 22 values of 4 bytes each. For channel 4 and ValueWaveBank this
// gives 13 + (4 x 22 + 1 - 1) x 4 = 365.
constexpr uint32_t ChannelOffset(int channel, int valueNumber) {
    return SectionTagSize + static_cast<uint32_t>((channel * SoundValuesPerChannel + valueNumber - 1) * 4);
}
// The sample channel's three extra values follow the last channel: 0 is the start code, 1 the
// length code, 2 the delta level.
constexpr uint32_t DMAOffset(int index) {
    return SectionTagSize + SoundChannelCount * SoundValuesPerChannel * 4 + static_cast<uint32_t>(index) * 4;
}
// 13 tag bytes + 5 channels x 22 values x 4 bytes + 3 x 4 bytes = 465. A value added to the unit's
// section stops the build here, before the hand-made offsets can go astray.
static_assert(SoundSectionSize == 465);
static_assert(DMAOffset(0) == 453 && DMAOffset(2) + 4 == SoundSectionSize);

// Per process: CTest runs the cases of this file side by side.
std::string TempPath(const char* name) {
    return ::testing::TempDir() + "vesk_fcsound_" + std::to_string(getpid()) + "_" + name;
}

// Takes the unit's whole state as the bytes of its section. Tests compare two of these to show
// that nothing changed, and patch one to set values that no register write reaches directly.
std::vector<uint8_t> SaveSection() {
    const std::string path = TempPath("save.bin");
    CloseImage();
    EXPECT_EQ(OpenFileImage(path.c_str(), 1), 1u);
    EXPECT_EQ(FAMICOM_SaveSound(), 0);
    EXPECT_EQ(CommitImage(), 0);
    // The file is read back after the commit, so the bytes are those of the finished image.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Returns what FAMICOM_LoadSound returned, 0 or -1, and leaves judging it to the caller, since
// many tests expect the failure.
int LoadSection(const std::vector<uint8_t>& bytes) {
    const std::string path = TempPath("load.bin");
    {
        // The inner scope destroys the stream, which flushes and closes the file before
        // OpenFileImage opens it by name.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    CloseImage();
    (void)OpenFileImage(path.c_str(), 0);
    // The result of the open is dropped, so even the zero-byte file from
    // EveryTruncatedSectionFails is judged by what the load itself returns.
    const int result = FAMICOM_LoadSound();
    CloseImage();
    return result;
}

// Stores the value least significant byte first, as the section does: 20481 is $5001 and becomes
// 01 50 00 00. The caller must keep offset + 3 inside the vector, as nothing is checked here.
void Put32(std::vector<uint8_t>& bytes, uint32_t offset, int32_t value) {
    // Going through an unsigned word makes the shifts well defined for negative values; -1 becomes
    // four $FF bytes.
    const auto word = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; i++) bytes[offset + i] = static_cast<uint8_t>(word >> (8 * i));
}

int32_t Get32(const std::vector<uint8_t>& bytes, uint32_t offset) {
    // Gathered unsigned so that a top byte of $80 or more is not shifted into the sign bit of an
    // int. The bytes 34 02 00 00 give $234.
    uint32_t word = 0;
    for (int i = 0; i < 4; i++) word |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    return static_cast<int32_t>(word);
}

// The sound unit is global state, so each test begins with a fresh FAMICOM_InitSound, and the
// machine number is put back afterwards. Tests that run several cases call FAMICOM_InitSound again
// themselves.
class SoundUnit : public ::testing::Test {
protected:
    void SetUp() override {
        savedMachine = VirtualMachine;
        VirtualMachine = MachineDemo;  // no sample decoding unless a test asks
        // Parameters 23 to 27 are the five channel switches, 23 being pulse 1. They are set here
        // because a test that stops halfway may have left one off.
        for (int id = 23; id <= 27; id++) FAMICOM_SetSoundParameter(id, 1);
        ASSERT_EQ(FAMICOM_InitSound(), 0);
    }
    void TearDown() override {
        VirtualMachine = savedMachine;
        FAMICOM_TrashSound();
    }

    // The pairs go out in list order, so a test decides which registers are already set when a
    // later write arrives.
    static void Write(std::initializer_list<std::pair<uint32_t, uint32_t>> writes) {
        for (const auto& [address, value] : writes) FAMICOM_WriteSound(address, value);
    }
    // Runs the frame step with no mixer call between the steps, so lengths, envelopes and sweeps
    // can be checked without an output rate.
    static void Frames(int n) {
        for (int i = 0; i < n; i++) FAMICOM_SoundMixing();
    }
    static std::vector<int16_t> Mix(int frames, int quality, int rate = 44100) {
        // Two samples per frame, left then right. The filler $5555 is far from zero, so a test
        // that expects silence also fails if the mixer leaves part of the buffer unwritten.
        std::vector<int16_t> samples(static_cast<size_t>(frames) * 2, 0x5555);
        EmuSoundBuffer buffer{samples.data(), rate, 16, 1, frames, quality};
        EXPECT_EQ(FAMICOM_MakeSound(&buffer), 0);
        return samples;
    }
    // Rising zero crossings of the left side over `seconds` seconds of 60
    // buffers each (735 frames), with a frame step after every buffer; the
    // first buffer (before the volume has arrived) is not counted.
    static int RisingCrossings(int seconds, int quality) {
        (void)Mix(735, quality);
        FAMICOM_SoundMixing();
        int crossings = 0;
        // Kept outside the buffer loop, so a crossing that falls between two buffers is counted
        // too.
        int16_t last = 0;
        bool first = true;
        // 60 buffers of 735 frames are 44,100 frames, exactly one second at Mix's default rate.
        for (int b = 0; b < 60 * seconds; b++) {
            const std::vector<int16_t> samples = Mix(735, quality);
            for (size_t i = 0; i < samples.size(); i += 2) {
                EXPECT_EQ(samples[i], samples[i + 1]) << "both sides carry the same mix";
                // Zero belongs to the upper side, so an interpolated edge that goes from negative
                // through zero to positive counts once, not twice.
                if (!first && last < 0 && samples[i] >= 0) crossings++;
                last = samples[i];
                first = false;
            }
            FAMICOM_SoundMixing();
        }
        return crossings;
    }

    int savedMachine = MachineDemo;
};

// ---- Phase step -----------------------------------------------------------------

struct StepCase {
    int period;
    int rate;
    int32_t step;  // trunc(2^24 x ((903,168,000 / (period + 1)) / 500) / rate), by hand
};

TEST_F(SoundUnit, PhaseStepFollowsThePeriodAndRate) {
    constexpr StepCase cases[] = {
        {0x0FD, 44100, 2705278},   // 903,168,000 / 254 = 3,555,779; / 500 = 7,111
        {0x1AB, 44100, 1605438},   // / 428 = 2,110,205; / 500 = 4,220
        {0x7FF, 44100, 335544},    // / 2,048 = 441,000; / 500 = 882
        {0x008, 44100, 76354974},  // / 9 = 100,352,000; / 500 = 200,704
        {0x0FD, 48000, 2485474},
    };
    for (const StepCase& c : cases) {
        // A new start for each case, so that a step left by the case before cannot pass for the
        // expected one.
        ASSERT_EQ(FAMICOM_InitSound(), 0);
        // The period is split as the registers hold it: $1AB becomes $AB in $4002 and its top bits
        // in $4003, giving $09. The added $08 selects length entry 1 (120 frames), so the channel
        // is playing when the mixer runs.
        Write({{0x4000, 0x3F}, {0x4002, static_cast<uint32_t>(c.period & 0xFF)},
               {0x4003, static_cast<uint32_t>(0x08 | (c.period >> 8))}, {0x4015, 0x01}});
        (void)Mix(16, 0, c.rate);
        // The rate arrives with the sound buffer, so the step can be checked only after a mixer
        // call. For period $0FD, 7,111 x 2^24 / 44,100 = 2,705,278 after truncation.
        EXPECT_EQ(SoundChannelValue(0, ValueStep), c.step) << "period " << c.period << " rate " << c.rate;
    }
}

TEST_F(SoundUnit, NoiseAndSampleStepsFollowTheirTables) {
    // Noise index 1 is period 32: 903,168,000 / 33 = 27,368,727; / 500 = 54,737.
    // Sample rate index 15 is period 54: / 55 = 16,421,236; / 500 = 32,842.
    Write({{0x4015, 0x18}, {0x400C, 0x3F}, {0x400E, 0x01}, {0x400F, 0x08}, {0x4010, 0x0F}, {0x4013, 0x01}});
    (void)Mix(16, 0);
    // 54,737 x 2^24 / 44,100, truncated. It is larger than 2^24, so the noise channel moves on by
    // more than one entry per output frame, about 1.24.
    EXPECT_EQ(SoundChannelValue(3, ValueStep), 20823910);
    // 32,842 x 2^24 / 44,100, truncated: about 0.745 sample bits per output frame. The sample
    // channel tests below build on this figure.
    EXPECT_EQ(SoundChannelValue(4, ValueStep), 12494270);
}

TEST_F(SoundUnit, PulseOneRegistersAsWritten) {
    Write({{0x4000, 0x3F}, {0x4002, 0xFD}, {0x4003, 0x08}, {0x4015, 0x01}});
    EXPECT_EQ(SoundChannelValue(0, ValueWaveBank), 0);  // 12.5 %
    // $3F sets constant volume 15, which the unit keeps as 15 x 8 = 120. A register volume of 7 is
    // likewise 56 in the frame cases below.
    EXPECT_EQ(SoundChannelValue(0, ValueVolume), 120);
    EXPECT_EQ(SoundChannelValue(0, ValuePeriod), 0x0FD);
    EXPECT_EQ(SoundChannelValue(0, ValueLength), 120);  // length table entry 1 is 120
    (void)Mix(8, 0);
    EXPECT_EQ(SoundChannelValue(0, ValueLastVolume), 240);  // the target: twice the volume
}

// The same high byte $08 gives pulse 1 a length of 120. The difference holds for other entries
// too: $50 gives 30 on pulse 1 and 31 on pulse 2 in the frame cases below.
TEST_F(SoundUnit, PulseTwoLengthIsOneFrameLonger) {
    Write({{0x4004, 0x3F}, {0x4006, 0xFD}, {0x4007, 0x08}});
    EXPECT_EQ(SoundChannelValue(1, ValueLength), 121);
}

TEST_F(SoundUnit, PeriodZeroKeepsTheStoredStep) {
    Write({{0x4000, 0x3F}, {0x4002, 0xFD}, {0x4003, 0x08}, {0x4015, 0x01}});
    (void)Mix(16, 0);
    // $4003 is written again with its low three bits clear, so the whole period is 0, and its $08
    // reloads the length. The silence therefore comes from the period and not from a length that
    // ran out.
    Write({{0x4002, 0x00}, {0x4003, 0x08}});
    (void)Mix(16, 0);
    // This is still the step of period $0FD. Period 0 silences the channel through its mixing
    // volume, so a step that is not zero does not mean that the channel sounds.
    EXPECT_EQ(SoundChannelValue(0, ValueStep), 2705278);
    EXPECT_EQ(SoundChannelValue(0, ValueLastVolume), 0) << "period 0 is silent";
}

// ---- Pitch in the mixed output -----------------------------------------------------

TEST_F(SoundUnit, PulseToneHasThePeriodsPitch) {
    // 50 % duty, length halted, constant volume 15; period 253:
    // 1,806,336 / 254 / 16 = 444.47 Hz.
    Write({{0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}, {0x4015, 0x01}});
    const int plain = RisingCrossings(1, 0);
    // At 444.47 cycles a second, a window of one second holds 444 or 445 rising crossings,
    // depending on where in the cycle it begins.
    EXPECT_GE(plain, 444);
    EXPECT_LE(plain, 445);
}

TEST_F(SoundUnit, PulseToneHasThePeriodsPitchWithInterpolation) {
    Write({{0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}, {0x4015, 0x01}});
    // Quality 1 changes the shape of the edges but must not change the pitch, so the limits are
    // those of the plain test.
    const int smooth = RisingCrossings(1, 1);
    EXPECT_GE(smooth, 444);
    EXPECT_LE(smooth, 445);
}

TEST_F(SoundUnit, TriangleToneHasThePeriodsPitch) {
    // Linear counter halted; period 427: 1,806,336 / 428 / 32 = 131.89 Hz.
    Write({{0x4008, 0xFF}, {0x400A, 0xAB}, {0x400B, 0x09}, {0x4015, 0x04}});
    // Two seconds at 131.89 Hz are 263.78 cycles, hence 263 or 264. The longer window makes up for
    // the lower tone.
    const int crossings = RisingCrossings(2, 0);
    EXPECT_GE(crossings, 263);
    EXPECT_LE(crossings, 264);
}

TEST_F(SoundUnit, PulseAmplitudeIsWaveTimesVolume) {
    Write({{0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}, {0x4015, 0x01}});
    const std::vector<int16_t> first = Mix(735, 0);
    // The volume is still 0 when the first buffer is mixed, and the target of 240 takes effect
    // from the next call. Other quality 0 tests therefore mix one buffer and discard it before
    // they look at samples.
    for (int16_t s : first) ASSERT_EQ(s, 0) << "without quality the volume arrives one buffer later";
    const std::vector<int16_t> second = Mix(735, 0);
    // The pulse wave is +16 or -16 and the mixing volume is 2 x 120 = 240, so the samples are
    // 3,840 or -3,840 with nothing between them.
    for (int16_t s : second) ASSERT_TRUE(s == 16 * 240 || s == -16 * 240) << s;
}

TEST_F(SoundUnit, QualityRampsTheVolumeInOneUnitPerSample) {
    Write({{0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}, {0x4015, 0x01}});
    const std::vector<int16_t> samples = Mix(600, 1);
    // The mixing volume climbs from 0 by at most one per frame, so frame i has reached i + 1 at
    // the most: 16 in frame 0, 16 x 60 = 960 in frame 59.
    for (int i = 0; i < 60; i++) ASSERT_LE(std::abs(samples[2 * i]), 16 * (i + 1)) << "frame " << i;
    bool full = false;
    // The ramp from 0 to 240 is over by frame 240, so from here the limit is the full 3,840.
    for (int i = 240; i < 600; i++) {
        ASSERT_LE(std::abs(samples[2 * i]), 16 * 240);
        // One sample at full height is enough. With interpolation the samples near an edge may lie
        // between the two levels, so not all of them can be asked to match.
        full = full || std::abs(samples[2 * i]) == 16 * 240;
    }
    EXPECT_TRUE(full);
}

TEST_F(SoundUnit, SwitchedOffChannelIsSilentAndDoesNotAdvance) {
    Write({{0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}, {0x4015, 0x01}});
    (void)Mix(100, 0);
    const int32_t position = SoundChannelValue(0, ValuePosition);
    const int32_t phase = SoundChannelValue(0, ValuePhase);
    // Pulse 1 has already been mixed once and has its full volume, so the silence checked next
    // comes from the switch alone and must hold from the first frame.
    FAMICOM_SetSoundParameter(23, 0);
    EXPECT_EQ(FAMICOM_GetSoundParameter(23), 0);
    for (int16_t s : Mix(735, 0)) ASSERT_EQ(s, 0);
    // Position and phase stand still while the channel is off, so switching it on again goes on
    // from the same point of the wave.
    EXPECT_EQ(SoundChannelValue(0, ValuePosition), position);
    EXPECT_EQ(SoundChannelValue(0, ValuePhase), phase);
    FAMICOM_SetSoundParameter(23, 1);
}

TEST_F(SoundUnit, ParametersOutsideTheSwitchesReadZero) {
    EXPECT_EQ(FAMICOM_GetSoundParameter(27), 1);
    // 22 and 28 are the neighbours of the five switches on either side. They read 0, and writing 5
    // to 28 below must leave it that way.
    EXPECT_EQ(FAMICOM_GetSoundParameter(22), 0);
    EXPECT_EQ(FAMICOM_GetSoundParameter(28), 0);
    FAMICOM_SetSoundParameter(28, 5);
    EXPECT_EQ(FAMICOM_GetSoundParameter(28), 0);
}

TEST_F(SoundUnit, RateZeroWritesSilence) {
    Write({{0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}, {0x4015, 0x01}});
    (void)Mix(100, 0);
    // The buffer mixed before this leaves pulse 1 with a step and a volume, so silence here can
    // come only from the rate. The step formula divides by the rate, so zero has to be caught
    // before it is used.
    for (int rate : {0, -44100}) {
        for (int quality : {0, 1}) {
            for (int16_t s : Mix(256, quality, rate)) ASSERT_EQ(s, 0);
        }
    }
}

TEST_F(SoundUnit, NoisePeriodZeroIsSilent) {
    Write({{0x400C, 0x3F}, {0x400E, 0x00}, {0x400F, 0x08}, {0x4015, 0x08}});
    (void)Mix(100, 0);
    // This is the second buffer on purpose: at quality 0 the first one is silent whatever the
    // channel does and would prove nothing.
    for (int16_t s : Mix(735, 0)) ASSERT_EQ(s, 0);
    Write({{0x400E, 0x81}});  // bit 7 ignored: index 1, period 32
    EXPECT_EQ(SoundChannelValue(3, ValuePeriod), 32);
}

// ---- Lengths and envelopes in frames ------------------------------------------------

struct FrameCase {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    int channel;
    // Frame steps after the writes; 0 checks the values as the writes left them.
    int frames;
    int32_t volume;
    int32_t length;
};

TEST_F(SoundUnit, LengthsAndEnvelopesRunInFrames) {
    // Envelope period 5 counts 6: each frame adds 32 and takes one volume
    // unit per 6, so after f frames the volume is 120 - ceil(32 f / 6).
    const FrameCase cases[] = {
        {"envelope, 22 frames", {{0x4000, 0x05}, {0x4003, 0x08}}, 0, 22, 2, 98},
        {"envelope ends: silent, length cleared", {{0x4000, 0x05}, {0x4003, 0x08}}, 0, 23, 0, 0},
        {"looping envelope restarts at 120", {{0x4000, 0x25}, {0x4003, 0x08}}, 0, 23, 117, 120},
        {"length 30 after 29 frames", {{0x4000, 0x1F}, {0x4003, 0x50}}, 0, 29, 120, 1},
        {"length 30 after 30 frames", {{0x4000, 0x1F}, {0x4003, 0x50}}, 0, 30, 120, 0},
        {"pulse 2 length 31", {{0x4004, 0x1F}, {0x4007, 0x50}}, 1, 30, 120, 1},
        {"pulse 2 length 31 ends", {{0x4004, 0x1F}, {0x4007, 0x50}}, 1, 31, 120, 0},
        {"constant volume 7", {{0x4004, 0x17}, {0x4007, 0x08}}, 1, 3, 56, 118},
        {"noise length 1", {{0x400C, 0x1F}, {0x400F, 0x18}}, 3, 1, 120, 0},
        {"triangle: linear 7 gives 2 frames", {{0x4008, 0x07}, {0x400B, 0x08}}, 2, 1, 160, 1},
        {"triangle ends", {{0x4008, 0x07}, {0x400B, 0x08}}, 2, 2, 160, 0},
        {"triangle halted", {{0x4008, 0x87}, {0x400B, 0x08}}, 2, 5, 160, 2},
        {"triangle: the length table caps it", {{0x4008, 0x7F}, {0x400B, 0x18}}, 2, 0, 160, 1},
    };
    for (const FrameCase& c : cases) {
        // The cases share channels, so each needs a unit without the lengths and envelopes of the
        // one before.
        ASSERT_EQ(FAMICOM_InitSound(), 0);
        for (const auto& [address, value] : c.writes) FAMICOM_WriteSound(address, value);
        Frames(c.frames);
        // The looping case shows the carry: 23 frames take ceil(32 x 23 / 6) = 123 units, which is
        // 120 down to zero and 3 more after the restart, leaving 117.
        EXPECT_EQ(SoundChannelValue(c.channel, ValueVolume), c.volume) << c.what;
        // Volume and length end separately. A length that runs out leaves the volume as it was
        // (120, or 160 for the triangle), while an envelope that reaches 0 without looping also
        // clears the length.
        EXPECT_EQ(SoundChannelValue(c.channel, ValueLength), c.length) << c.what;
    }
}

TEST_F(SoundUnit, StatusReadShowsPlayingChannels) {
    // Bits 5 and 6 read as set even when nothing plays, so the statuses expected below are $60
    // plus the bits of the playing channels.
    EXPECT_EQ(FAMICOM_ReadSound(0x4015), 0x60) << "all silent";
    Write({{0x4015, 0x1F}, {0x4000, 0x1F}, {0x4003, 0x18}, {0x4008, 0x81}, {0x400B, 0x08}});
    // Pulse 1 (length 1), triangle (length 1), sample channel (volume 0 until $4012/$4013).
    EXPECT_EQ(FAMICOM_ReadSound(0x4015), 0x60 | 0x01 | 0x04);
    Frames(1);
    // The triangle keeps its bit because $81 has bit 7 set, which halts its count at 1. Pulse 1
    // had the same length without a halt and is gone after one frame.
    EXPECT_EQ(FAMICOM_ReadSound(0x4015), 0x60 | 0x04) << "a length that ran out clears its bit";
    Write({{0x4013, 0x01}});
    EXPECT_EQ(FAMICOM_ReadSound(0x4015), 0x60 | 0x04 | 0x10);
    Write({{0x4002, 0xA5}, {0x4011, 0x33}});
    // $4011 was written after $4002, yet $4002 still gives $A5: the last byte is remembered per
    // address, not once for the whole unit.
    EXPECT_EQ(FAMICOM_ReadSound(0x4002), 0xA5) << "other addresses read the last byte written";
    EXPECT_EQ(FAMICOM_ReadSound(0x4011), 0x33);
}

TEST_F(SoundUnit, SwitchOffClearsLengthsButNotTheSampleLength) {
    Write({{0x4015, 0x1F}, {0x4000, 0x1F}, {0x4003, 0x08}, {0x4004, 0x1F}, {0x4007, 0x08}, {0x4008, 0xFF},
           {0x400B, 0x08}, {0x400C, 0x1F}, {0x400F, 0x08}, {0x4013, 0x10}});
    Write({{0x4015, 0x00}});
    for (int ch = 0; ch < 4; ch++) EXPECT_EQ(SoundChannelValue(ch, ValueLength), 0) << ch;
    // The length value stays 1 although the channel is off, so it cannot be used to tell whether
    // the sample channel plays; the switch checked next can.
    EXPECT_EQ(SoundChannelValue(4, ValueLength), 1);
    EXPECT_EQ(SoundChannelValue(4, ValueSwitch), 0);
    (void)Mix(735, 0);
    for (int16_t s : Mix(735, 0)) ASSERT_EQ(s, 0);
}

// ---- Sweep ---------------------------------------------------------------------------

struct SweepCase {
    const char* what;
    // Bit 7 switches the sweep on, bits 4 to 6 are its period, bit 3 makes the period go down and
    // bits 0 to 2 are the shift. $89 is on, period 0, down, shift 1.
    uint32_t sweep;       // $4001
    uint32_t periodLow;   // $4002
    uint32_t lengthHigh;  // $4003
    int frames;
    int32_t period;
    int32_t length;
};

TEST_F(SoundUnit, SweepChangesThePeriodAndMutes) {
    // Each frame adds 3 to the accumulator and takes 2 x (sweep period + 1)
    // per step; a step adds (period >> shift) + 1 times the sign.
    const SweepCase cases[] = {
        // 100 -> 49 -> 24 in frame 1 (two steps), 24 -> 11 in frame 2: below 20 mutes.
        {"down, frame 1", 0x89, 0x64, 0x08, 1, 24, 120},
        {"down mutes in frame 2", 0x89, 0x64, 0x08, 2, 0, 0},
        // 1024 -> 1537 -> 2306: above 2047 mutes in frame 1.
        {"up past 2047 mutes", 0x81, 0x00, 0x0C, 1, 0, 0},
        {"shift 0: no sweep", 0x80, 0x64, 0x08, 10, 100, 120},
        {"sweep off", 0x07, 0x64, 0x08, 10, 100, 120},
    };
    for (const SweepCase& c : cases) {
        ASSERT_EQ(FAMICOM_InitSound(), 0);
        // $BF halts the length, so it stays at 120 however many frames run, and a length of 0 in
        // the results can come only from the sweep muting the channel.
        Write({{0x4015, 0x01}, {0x4000, 0xBF}, {0x4001, c.sweep}, {0x4002, c.periodLow}, {0x4003, c.lengthHigh}});
        Frames(c.frames);
        // Down from 100 with shift 1: 100 - 51 = 49, 49 - 25 = 24, then 24 - 13 = 11. That is
        // below 20, so the stored period becomes 0 rather than 11, and the length is cleared with
        // it.
        EXPECT_EQ(SoundChannelValue(0, ValuePeriod), c.period) << c.what;
        EXPECT_EQ(SoundChannelValue(0, ValueLength), c.length) << c.what;
    }
}

TEST_F(SoundUnit, MutedSweepIsSilent) {
    Write({{0x4015, 0x01}, {0x4000, 0xBF}, {0x4001, 0x81}, {0x4002, 0x00}, {0x4003, 0x0C}});
    (void)Mix(735, 0);
    Frames(1);
    (void)Mix(735, 0);
    // The buffer mixed just before this is discarded, since at quality 0 it may still play at the
    // volume from before the mute.
    for (int16_t s : Mix(735, 0)) ASSERT_EQ(s, 0);
    EXPECT_EQ(FAMICOM_ReadSound(0x4015) & 1, 0);
}

// ---- Sample channel ----------------------------------------------------------------------

// Program memory for the decoder: the test maps its own 2 KB pages.
class SampleChannel : public SoundUnit {
protected:
    // The base class goes first because it selects a machine without sample decoding.
    // MachineFamicom is set last, when all the pages point at valid memory.
    void SetUp() override {
        SoundUnit::SetUp();
        for (int i = 0; i < CPUPageCount; i++) savedPages[i] = FAMICOM_MemoryMap[i];
        for (int i = 0; i < CPUPageCount; i++) {
            pages[i].assign(CPUPageSize, 0);
            FAMICOM_MemoryMap[i] = pages[i].data();
        }
        VirtualMachine = MachineFamicom;
    }
    void TearDown() override {
        // The map has to be put back before the fixture goes away, because the page vectors are
        // freed with it and the global map would point at released memory.
        for (int i = 0; i < CPUPageCount; i++) FAMICOM_MemoryMap[i] = savedPages[i];
        SoundUnit::TearDown();
    }
    // The upper bits of the address pick a 2 KB page and the low 11 bits the byte in it: $C0C0 is
    // page 24, offset $0C0.
    void Poke(uint32_t address, uint8_t value) { pages[address >> 11][address & 0x7FF] = value; }

    // Sets the sample channel's position, level and mixing volume through the
    // sound section, so that one mixer call plays a known stretch.
    static void Prepare(int32_t position, int32_t level, int32_t address, int32_t length) {
        // Starting from the current section keeps the registers that the test has written; only
        // the five values below are replaced.
        std::vector<uint8_t> bytes = SaveSection();
        Put32(bytes, ChannelOffset(4, ValuePosition), position);
        // With the mixing volume already at 240, the next quality 0 buffer sounds from its first
        // frame, without a silent one before it.
        Put32(bytes, ChannelOffset(4, ValueLastVolume), 240);
        // Address and length are register codes, not bytes: start code 3 means $C000 + 3 x $40 =
        // $C0C0, and length code 1 means 16 bytes, or 128 bits.
        Put32(bytes, DMAOffset(0), address);
        Put32(bytes, DMAOffset(1), length);
        Put32(bytes, DMAOffset(2), level);
        ASSERT_EQ(LoadSection(bytes), 0);
    }

    std::vector<uint8_t> pages[CPUPageCount];
    uint8_t* savedPages[CPUPageCount] = {};
};

TEST_F(SampleChannel, KnownByteStreamGivesKnownLevels) {
    const uint8_t stream[16] = {0xFF, 0xFF, 0x00, 0x0F, 0xAA, 0x55, 0xF0, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
    for (int i = 0; i < 16; i++) Poke(0xC000 + 0x40 * 3 + static_cast<uint32_t>(i), stream[i]);
    // $8F selects rate index 15 and sets bit 7, the interrupt enable, without which the end flag
    // checked below would stay clear.
    Write({{0x4010, 0x8F}, {0x4012, 0x03}, {0x4013, 0x01}, {0x4015, 0x10}});
    Prepare(0, 64, 3, 1);

    // Levels by the delta rule: bit 1 adds 2 while the level is at most 125,
    // bit 0 takes 2 while it is above 1; bits least significant first; after
    // the 128 bits of a length-1 sample the level holds.
    std::vector<int> level(200);
    int current = 64;
    for (int k = 0; k < 200; k++) {
        if (k < 128) {
            // Bit k lies in byte k / 8 at place k mod 8: bit 19 is bit 3 of byte 2.
            if ((stream[k >> 3] >> (k & 7)) & 1) {
                if (current <= 125) current += 2;
            } else if (current > 1) {
                current -= 2;
            }
        }
        level[k] = current;
    }
    EXPECT_EQ(level[15], 96);
    // By hand: $FF $FF up to 96, $00 down to 80, $0F $AA $55 $F0 back to 80,
    // five $FF up to 126 where it stops rising, four $00 down to 62.
    EXPECT_EQ(level[127], 62);

    // Period 54 at 44,100 Hz: step 12,494,270, so output frame n plays the
    // bit at trunc(n x 12,494,270 / 2^24), at mixing volume 240.
    const int frames = 180;
    const std::vector<int16_t> samples = Mix(frames, 0);
    for (int n = 0; n < frames; n++) {
        // The product needs 64 bits: from n = 172 on it is larger than 2,147,483,647. The last
        // frame, 179, lands on bit 133, past the 128 bits of the sample but inside the 200 levels
        // worked out above.
        const auto bit = static_cast<int>(static_cast<int64_t>(n) * 12494270 / 16777216);
        // Level 64 is the middle and plays as 0. Bit 0 of the stream is 1, so the first sample is
        // (66 - 64) x 240 = 480.
        ASSERT_EQ(samples[2 * n], (level[bit] - 64) * 240) << "frame " << n << " bit " << bit;
    }
    // The position passed the sample's end: the next call ends the sample.
    EXPECT_EQ(FAMICOM_ReadSound(0x4015) & 0x90, 0x10);
    (void)Mix(16, 0);
    EXPECT_EQ(FAMICOM_ReadSound(0x4015) & 0x90, 0x80) << "end flag set, channel bit clear";
    EXPECT_EQ(SoundChannelValue(4, ValueVolume), 0);
    Write({{0x4015, 0x10}});
    EXPECT_EQ(FAMICOM_ReadSound(0x4015) & 0x80, 0) << "$4015 write clears the end flag";
}

TEST_F(SampleChannel, EndWithoutInterruptEnableSetsNoFlag) {
    Write({{0x4010, 0x0F}, {0x4012, 0x00}, {0x4013, 0x00}, {0x4015, 0x10}});
    (void)Mix(16, 0);
    // The 16 frames mixed cover about 11 bits, far fewer than the 128 of length code 1, so it is
    // code 0 that ends the sample this early. The mask checks both the end flag and the channel
    // bit.
    EXPECT_EQ(FAMICOM_ReadSound(0x4015) & 0x90, 0x00);
}

TEST_F(SampleChannel, AddressWrapsFromFFFFTo8000) {
    // Start code 255 is $FFC0; byte 64 of the sample lies past $FFFF and is
    // read at $8000. Its bit 0 is set there and clear at the mirror below.
    Poke(0x8000, 0x01);
    Write({{0x4010, 0x0F}, {0x4012, 0xFF}, {0x4013, 0xFF}, {0x4015, 0x10}});
    // Position 64 x 8 = 512 is the first bit of byte 64, and $FFC0 + 64 is $10000, one past the
    // top of memory. A single output frame then plays just that bit.
    Prepare(64 * 8, 64, 255, 255);
    const std::vector<int16_t> samples = Mix(1, 0);
    // A clear bit, as at the mirror, would have lowered the level instead and given -480.
    EXPECT_EQ(samples[0], 2 * 240) << "bit 0 of the byte at $8000 raised the level by 2";
    FAMICOM_SoundMixing();
    EXPECT_EQ(SoundDMAValue(2), 66) << "the frame step takes the level at the position";
}

TEST_F(SampleChannel, NothingDecodedOutsideTheMachine) {
    // These set bits make a wrong decode audible: the first one would raise the level to 66 and
    // give 480 instead of 0.
    for (uint32_t a = 0xC000; a < 0xC010; a++) Poke(a, 0xFF);
    VirtualMachine = MachineSoundPlayer;
    Write({{0x4010, 0x0F}, {0x4012, 0x00}, {0x4013, 0x01}, {0x4015, 0x10}});
    Prepare(0, 64, 0, 1);
    for (int16_t s : Mix(100, 0)) ASSERT_EQ(s, 0) << "the zeroed sample table plays silence";
}

// ---- The sound section ---------------------------------------------------------------------

TEST_F(SoundUnit, SectionLayoutAndRoundTrip) {
    Write({{0x4015, 0x1F}, {0x4000, 0xDF}, {0x4002, 0x34}, {0x4003, 0x0A}, {0x4012, 0xAB}, {0x4013, 0xCD}});
    (void)Mix(300, 1);
    // The frame steps move counters away from the values that the writes gave them, so the round
    // trip also covers state in the middle of a run.
    Frames(3);
    const std::vector<uint8_t> first = SaveSection();
    ASSERT_EQ(first.size(), SoundSectionSize);
    EXPECT_EQ(std::string(first.begin(), first.begin() + SectionTagSize), "FAMICOM Sound");
    EXPECT_EQ(Get32(first, ChannelOffset(0, ValueWaveBank)), 3) << "75 % wave is bank 3";
    EXPECT_EQ(Get32(first, ChannelOffset(0, ValuePeriod)), 0x234);
    EXPECT_EQ(Get32(first, ChannelOffset(4, ValueWaveBank)), 6);
    // The three sample-channel values are 32 bits wide like the others.
    EXPECT_EQ(Get32(first, DMAOffset(0)), 0xAB);
    EXPECT_EQ(Get32(first, DMAOffset(1)), 0xCD);
    EXPECT_EQ(Get32(first, DMAOffset(2)), 64) << "the frame step took the (zero) sample at the position + 64";

    // Without this restart the bank checked below could simply be left over from before the load.
    ASSERT_EQ(FAMICOM_InitSound(), 0);
    ASSERT_EQ(LoadSection(first), 0);
    EXPECT_EQ(SoundChannelValue(0, ValueWaveBank), 3);
    EXPECT_EQ(SaveSection(), first);
}

TEST_F(SoundUnit, LoadedSectionPlaysOnLikeTheOriginal) {
    Write({{0x4015, 0x0F}, {0x4000, 0xBF}, {0x4002, 0x34}, {0x4003, 0x0A}, {0x4008, 0xFF}, {0x400A, 0x80},
           {0x400B, 0x01}, {0x4004, 0x9A}, {0x4006, 0x10}, {0x4007, 0x01}});
    (void)Mix(500, 1);
    Frames(2);
    const std::vector<uint8_t> saved = SaveSection();
    // Mixed straight after the save, this is how the unit goes on by itself. The loaded state must
    // give the same 2,000 frames, which needs the phases, the volume ramps and the last samples as
    // well as the registers.
    const std::vector<int16_t> expected = Mix(2000, 1);
    ASSERT_EQ(FAMICOM_InitSound(), 0);
    ASSERT_EQ(LoadSection(saved), 0);
    EXPECT_EQ(Mix(2000, 1), expected);
}

struct BadValue {
    const char* what;
    uint32_t offset;
    int32_t value;
    // True marks the largest value still accepted, placed beside the first one refused, so that a
    // limit which is too strict shows up as well as one which is too loose.
    bool loads;
};

TEST_F(SoundUnit, LoadChecksEveryValueThatSelectsIndexesOrLoops) {
    // Several limits follow from one another: the triangle's volume of 160 is the largest, the
    // mixing volume is twice that, 320, and 64 x 320 = 20,480 bounds a stored sample. Hence 161,
    // 321 and 20,481 are refused. A change to the volume scale has to move all three.
    const BadValue cases[] = {
        {"pulse waveform bank 3", ChannelOffset(0, ValueWaveBank), 3, true},
        {"pulse waveform bank 7", ChannelOffset(0, ValueWaveBank), 7, false},
        {"pulse waveform bank -1", ChannelOffset(0, ValueWaveBank), -1, false},
        {"noise on a 32-entry table", ChannelOffset(3, ValueWaveBank), 0, false},
        {"sample channel on the noise table", ChannelOffset(4, ValueWaveBank), 5, false},
        {"noise position 8191", ChannelOffset(3, ValuePosition), 8191, true},
        {"noise position 8192", ChannelOffset(3, ValuePosition), 8192, false},
        {"pulse position 32", ChannelOffset(1, ValuePosition), 32, false},
        {"sample position 65535", ChannelOffset(4, ValuePosition), 65535, true},
        {"sample position 65536", ChannelOffset(4, ValuePosition), 65536, false},
        {"negative step", ChannelOffset(0, ValueStep), -1, false},
        {"phase past 24 bits", ChannelOffset(2, ValuePhase), 0x1000000, false},
        {"volume 161", ChannelOffset(0, ValueVolume), 161, false},
        {"mixing volume 321", ChannelOffset(2, ValueLastVolume), 321, false},
        {"left sample too large", ChannelOffset(0, ValueLeft), 20481, false},
        {"right sample too small", ChannelOffset(0, ValueRight), -20481, false},
        {"pulse volume 16", ChannelOffset(0, ValueLevel), 16, false},
        {"noise volume -1", ChannelOffset(3, ValueLevel), -1, false},
        {"triangle linear counter 127", ChannelOffset(2, ValueLevel), 127, true},
        {"triangle linear counter 128", ChannelOffset(2, ValueLevel), 128, false},
        {"envelope accumulator positive", ChannelOffset(0, ValueEnvelopeAccumulator), 1, false},
        {"sweep accumulator -17", ChannelOffset(0, ValueSweepAccumulator), -17, false},
        {"envelope on with period 0", ChannelOffset(2, ValueEnvelopeOn), 1, false},
        {"sweep period 9", ChannelOffset(0, ValueSweepPeriod), 9, false},
        {"sweep sign 2", ChannelOffset(0, ValueSweepSign), 2, false},
        {"sweep shift 8", ChannelOffset(1, ValueSweepShift), 8, false},
        {"period 2047", ChannelOffset(0, ValuePeriod), 2047, true},
        {"period 2048", ChannelOffset(0, ValuePeriod), 2048, false},
        {"period -1", ChannelOffset(3, ValuePeriod), -1, false},
        {"sample start code 256", DMAOffset(0), 256, false},
        {"sample length code 257", DMAOffset(1), 257, false},
        {"delta level 128", DMAOffset(2), 128, false},
        {"delta level -1", DMAOffset(2), -1, false},
    };
    Write({{0x4015, 0x03}, {0x4000, 0x3F}, {0x4002, 0x34}, {0x4003, 0x0A}});
    const std::vector<uint8_t> original = SaveSection();
    for (const BadValue& c : cases) {
        std::vector<uint8_t> bytes = original;
        // One value is changed in a section that otherwise loads, so a refusal can be put down to
        // that value.
        Put32(bytes, c.offset, c.value);
        EXPECT_EQ(LoadSection(bytes), c.loads ? 0 : -1) << c.what;
        if (!c.loads) {
            // Saving again must give the same bytes, so a load may not store any value before it
            // has checked them all.
            EXPECT_EQ(SaveSection(), original) << c.what << ": a failed load changes nothing";
        }
        // Also needed after the cases that load, since those really do change the unit.
        ASSERT_EQ(LoadSection(original), 0);
    }
    std::vector<uint8_t> wrongTag = original;
    wrongTag[0] = 'f';
    EXPECT_EQ(LoadSection(wrongTag), -1);
}

TEST_F(SoundUnit, EveryTruncatedSectionFails) {
    Write({{0x4015, 0x01}, {0x4000, 0x3F}, {0x4003, 0x0A}});
    const std::vector<uint8_t> original = SaveSection();
    // Runs from an empty file to one that lacks its last byte, 464 of 465; at 13 bytes the tag is
    // complete but no value follows.
    for (size_t n = 0; n < original.size(); n++) {
        const std::vector<uint8_t> prefix(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(LoadSection(prefix), -1) << n << " bytes";
    }
    // One comparison after all the failed loads is enough, since a change made by any of them
    // would still be there.
    EXPECT_EQ(SaveSection(), original);
}

TEST_F(SoundUnit, RandomlyDamagedSectionsLoadOrFailCleanly) {
    Write({{0x4015, 0x1F}, {0x4000, 0x3F}, {0x4003, 0x0A}, {0x4008, 0xFF}, {0x400B, 0x08}, {0x4013, 0x02}});
    (void)Mix(300, 1);
    const std::vector<uint8_t> original = SaveSection();
    // The seed is fixed and the standard defines the generator's output, so a round that fails can
    // be run again with the same damage.
    std::mt19937 random(12345);
    int loaded = 0;
    for (int round = 0; round < 400; round++) {
        std::vector<uint8_t> bytes = original;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; f++) {
            // The tag is spared because damage there fails the load at once and would tell nothing
            // about the values. Two flips may hit the same bit and cancel out, which leaves a
            // valid section and does no harm.
            bytes[SectionTagSize + random() % (bytes.size() - SectionTagSize)] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        const int result = LoadSection(bytes);
        // Which of the two results is right depends on the bits hit, so either is accepted here.
        // The exact limits are the business of the table of bad values above.
        ASSERT_TRUE(result == 0 || result == -1);
        if (result == 0) {
            loaded++;
            // Whatever loaded must mix and step without faults.
            for (int quality : {0, 1}) (void)Mix(256, quality);
            Frames(2);
        }
        // A damaged section that loaded has changed the unit, so the original goes back in before
        // the next round.
        ASSERT_EQ(LoadSection(original), 0);
    }
    EXPECT_GT(loaded, 0) << "flips in values without a range still load";
}

}  // namespace
