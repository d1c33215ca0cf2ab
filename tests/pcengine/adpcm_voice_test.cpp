// The CD-ROM² ADPCM voice: the RAM ports, playback control, the decoder's
// values against the 4-bit Dialogic step table worked by hand, the rate
// register, the half and end reports with their interrupt bits, the voice
// switch, stops by reset and fade, and the decay after a stop.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pcengine_internal.h"

namespace {

using namespace pcengine;

constexpr uint32_t Window = 0x1800;

void Write(int reg, int value) { PCEngine_WriteCDROMExtention(Window + static_cast<uint32_t>(reg), static_cast<uint32_t>(value)); }
int Read(int reg) { return PCEngine_ReadCDROMExtention(static_cast<uint32_t>(reg)); }

void SetAddress(int address) {
    Write(8, address & 0xFF);
    Write(9, (address >> 8) & 0xFF);
}

// Mixes `frames` at `rate`; the left samples (the right carry the same).
std::vector<int> Mix(int frames, int quality, int rate) {
    std::vector<int16_t> samples(2 * static_cast<size_t>(frames));
    EmuSoundBuffer buffer{samples.data(), rate, 16, 1, frames, quality};
    EXPECT_EQ(PCEngine_MakeSound(&buffer), 0);
    std::vector<int> left;
    for (size_t i = 0; i < samples.size(); i += 2) {
        EXPECT_EQ(samples[i], samples[i + 1]);
        left.push_back(samples[i]);
    }
    return left;
}

class ADPCMVoice : public ::testing::Test {
protected:
    void SetUp() override {
        PCEngine_SetCDROMParameter(ParameterADPCM, 1);
        ASSERT_EQ(PCEngine_InitSound(), 0);   // the sound generator stays silent
        ASSERT_EQ(PCEngine_InitCDROM(), 0);
        (void)PCEngine_ADPCMInterrupt();
    }
    void TearDown() override { PCEngine_TrashCDROM(); }

    // Writes `bytes` into the RAM from `address` through the data port.
    static void Fill(int address, const std::vector<uint8_t>& bytes) {
        SetAddress(address);
        Write(13, 0x01);   // write address
        Write(13, 0x00);
        for (uint8_t b : bytes) Write(10, b);
    }

    // Plays `length` bytes from `address` at rate register `rate`.
    static void Play(int address, int length, int rate) {
        Write(14, rate);
        SetAddress(address);
        Write(13, 0x08);   // read address
        SetAddress(length);
        Write(13, 0x10);   // length
        Write(13, 0x60);   // play
    }
};

TEST_F(ADPCMVoice, DataPortWritesAndReadsWithTwoInvalidReads) {
    Fill(0xFFFE, {0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(PCEngine_ADPCMRAM(0xFFFE), 0x11);
    EXPECT_EQ(PCEngine_ADPCMRAM(0xFFFF), 0x22);
    EXPECT_EQ(PCEngine_ADPCMRAM(0x0000), 0x33) << "the write address wraps at 64 KB";
    EXPECT_EQ(PCEngine_ADPCMRAM(0x0001), 0x44);
    EXPECT_EQ(PCEngine_ADPCMState().writePointer, 0x0002);
    SetAddress(0xFFFF);
    Write(13, 0x08);
    EXPECT_EQ(PCEngine_ADPCMState().bufferInvalid, 2);
    EXPECT_EQ(Read(10), 0);
    EXPECT_EQ(Read(10), 0);
    EXPECT_EQ(Read(10), 0x22);
    EXPECT_EQ(Read(10), 0x33);
    EXPECT_EQ(Read(10), 0x44);
    EXPECT_EQ(PCEngine_ADPCMState().readPointer, 0x0002);
    // Register 8 and 9 are stored; 13 bit 4 takes them as the length.
    SetAddress(0x1234);
    Write(13, 0x10);
    EXPECT_EQ(PCEngine_ADPCMState().length, 0x1234);
    EXPECT_EQ(Read(9), 0x12);
}

TEST_F(ADPCMVoice, CodesSevenSevenSevenGiveThirtyNinetyThreeTwoHundredTwentyNine) {
    Fill(0, {0x77, 0x70, 0xF9});
    Play(0, 16, 15);   // 32,000 codes per second
    const ADPCMView start = PCEngine_ADPCMState();
    EXPECT_EQ(start.playing, 1);
    EXPECT_EQ(start.playPointer, 0);
    EXPECT_EQ(start.stopPointer, 16);
    EXPECT_EQ(Read(12) & 0x0D, 8);
    // At a 32,000 Hz output one code is decoded after every frame; a frame
    // plays the value decoded before it, times 12.
    //   7: 16 x 15 / 8 = 30            index 0 -> 8
    //   7: 30 + 34 x 15 / 8 = 93       index 8 -> 16
    //   7: 93 + 73 x 15 / 8 = 229      index 16 -> 24
    //   0: 229 + 157 / 8 = 248         index 24 -> 23
    //   F: 248 - 143 x 15 / 8 = -20    index 23 -> 31 (-2,145 / 8 truncates to -268)
    //   9: -20 - 307 x 3 / 8 = -135    index 31 -> 30 (-921 / 8 truncates to -115)
    const std::vector<int> left = Mix(6, 0, 32000);
    EXPECT_EQ(left, (std::vector<int>{0, 30 * 12, 93 * 12, 229 * 12, 248 * 12, -20 * 12}));
    const ADPCMView view = PCEngine_ADPCMState();
    EXPECT_EQ(view.current, -135);
    EXPECT_EQ(view.index, 30);
    EXPECT_EQ(view.playPointer, 3);
    EXPECT_EQ(view.highNibble, 0);
}

TEST_F(ADPCMVoice, QualityBlendsThePreviousValueByThePhase) {
    Fill(0, {0x77, 0x77});
    Play(0, 16, 15);
    // At 64,000 Hz a code lasts two frames: the phase fraction is 0, then
    // one half. Output = ((256 - f) x previous + value x 12 x f) >> 8, the
    // previous value being the one before the last decoded code, times 12.
    const std::vector<int> left = Mix(8, 1, 64000);
    EXPECT_EQ(left, (std::vector<int>{0, 0, 0, 180, 360, 738, 1116, 1932}));
}

TEST_F(ADPCMVoice, ValuesClampByQuality) {
    Fill(0, std::vector<uint8_t>(64, 0x77));
    Play(0, 64, 15);
    (void)Mix(40, 0, 32000);
    EXPECT_EQ(PCEngine_ADPCMState().current, 1024);
    EXPECT_EQ(PCEngine_ADPCMState().index, 48);
    Play(0, 64, 15);
    (void)Mix(40, 1, 32000);
    EXPECT_EQ(PCEngine_ADPCMState().current, 2048);
    Fill(0, std::vector<uint8_t>(64, 0xFF));
    Play(0, 64, 15);
    (void)Mix(40, 1, 32000);
    EXPECT_EQ(PCEngine_ADPCMState().current, -2048);
}

struct RateCase {
    int reg;
    int samplesPerSecond;
    int codes;   // decoded in one second at 44,100 Hz (the step is truncated)
};

// Quality 0 adds the voice to the six channels without interpolation; where
// the sum passes the 16-bit range it saturates. Six channels at volume 31,
// full balance and main volume play waveform byte w at w x 277; the voice,
// climbing on codes 7 (or falling on codes F), stops at +-1,024 (x 12).
struct LoudCase {
    const char* name;
    int data;      // waveform data register value: sample = data - 16
    uint8_t code;  // ADPCM byte: two codes
    int sum;       // 6 x sample x 277 + value x 12, past the range
    int saturated;
};

TEST_F(ADPCMVoice, QualityZeroSaturatesTheSumWithTheSoundGenerator) {
    const LoudCase cases[] = {
        {"positive", 0x1F, 0x77, 6 * 15 * 277 + 1024 * 12, 32767},
        {"negative", 0x00, 0xFF, 6 * -16 * 277 - 1024 * 12, -32768},
    };
    for (const LoudCase& c : cases) {
        ASSERT_EQ(PCEngine_InitSound(), 0);
        ASSERT_EQ(PCEngine_InitCDROM(), 0);
        PCEngine_WriteHuC6280PSG(1, 0xFF);
        for (int channel = 0; channel < 6; channel++) {
            PCEngine_WriteHuC6280PSG(0, static_cast<uint32_t>(channel));
            PCEngine_WriteHuC6280PSG(5, 0xFF);
            PCEngine_WriteHuC6280PSG(2, 0x00);
            PCEngine_WriteHuC6280PSG(3, 0x01);
            for (int n = 0; n < 32; n++) PCEngine_WriteHuC6280PSG(6, static_cast<uint32_t>(c.data));
            PCEngine_WriteHuC6280PSG(4, 0x9F);
        }
        Fill(0, std::vector<uint8_t>(64, c.code));
        Play(0, 64, 15);
        const std::vector<int> left = Mix(64, 0, 32000);
        ASSERT_GT(c.sum > 0 ? c.sum : -c.sum, 32767) << c.name;
        // From frame 40 on the channels are at full volume and the voice at its bound.
        for (size_t i = 40; i < left.size(); i++) ASSERT_EQ(left[i], c.saturated) << c.name << " frame " << i;
        Write(13, 0x00);
    }
}

TEST_F(ADPCMVoice, RateRegisterSetsTheCodeRate) {
    const RateCase cases[] = {{0, 2000, 1999}, {8, 4000, 3999}, {14, 16000, 15999}, {15, 32000, 31999}, {0x1E, 16000, 15999}};
    for (const RateCase& c : cases) {
        ASSERT_EQ(PCEngine_InitCDROM(), 0);   // the phase starts at 0
        Play(0, 0, c.reg);
        (void)Mix(44100, 0, 44100);
        const ADPCMView view = PCEngine_ADPCMState();
        EXPECT_EQ(view.playPointer, c.codes / 2) << c.samplesPerSecond;
        EXPECT_EQ(view.highNibble, c.codes % 2) << c.samplesPerSecond;
        Write(13, 0x00);
    }
}

TEST_F(ADPCMVoice, HalfReportAtOnceAndEndAfterTheLength) {
    Play(0, 0x8000, 15);
    EXPECT_EQ(PCEngine_ADPCMInterrupt(), 0);
    (void)Mix(1, 0, 32000);
    // The first code comes from stop - 0x8000: the half report.
    EXPECT_EQ(Read(3) & 0x0C, 0x04);
    EXPECT_EQ(PCEngine_ADPCMInterrupt(), ADPCMHalfPlayed);
    EXPECT_EQ(PCEngine_ADPCMInterrupt(), 0) << "taken bits are cleared";
    // 32,768 bytes are 65,536 codes; the end comes with the 65,537th fetch.
    (void)Mix(65535, 0, 32000);
    EXPECT_EQ(PCEngine_ADPCMInterrupt(), 0);
    EXPECT_EQ(Read(12) & 0x0D, 8);
    (void)Mix(1, 0, 32000);
    EXPECT_EQ(PCEngine_ADPCMInterrupt(), ADPCMEndReached);
    EXPECT_EQ(Read(3) & 0x0C, 0x08);
    EXPECT_EQ(Read(12) & 0x0D, 8);
    // The voice plays on, wrapping through the RAM, and reports again.
    EXPECT_EQ(PCEngine_ADPCMState().playing, 1);
    (void)Mix(65536, 0, 32000);
    EXPECT_EQ(PCEngine_ADPCMInterrupt(), ADPCMHalfPlayed);
    (void)Mix(65536, 0, 32000);
    EXPECT_EQ(PCEngine_ADPCMInterrupt(), ADPCMEndReached);
}

TEST_F(ADPCMVoice, StopClearsTheReportsAndTheValueDecays) {
    Fill(0, {0x77, 0x70});
    Play(0, 0x8000, 15);
    (void)Mix(3, 0, 32000);
    ASSERT_EQ(PCEngine_ADPCMState().current, 229);
    ASSERT_NE(Read(3) & 0x04, 0);
    Write(13, 0x00);
    EXPECT_EQ(PCEngine_ADPCMState().playing, 0);
    EXPECT_EQ(Read(3) & 0x0C, 0);
    EXPECT_EQ(Read(12) & 0x0D, 1);
    // Stopped: each frame plays the value x 12 and moves it 1 towards 0.
    const std::vector<int> left = Mix(300, 0, 32000);
    EXPECT_EQ(left[0], 229 * 12);
    EXPECT_EQ(left[1], 228 * 12);
    EXPECT_EQ(left[228], 1 * 12);
    EXPECT_EQ(left[229], 0);
    EXPECT_EQ(left[299], 0);
    EXPECT_EQ(PCEngine_ADPCMState().current, 0);
}

TEST_F(ADPCMVoice, SwitchedOffVoiceReportsItsEndInTheNextBuffer) {
    PCEngine_SetCDROMParameter(ParameterADPCM, 0);
    EXPECT_EQ(PCEngine_GetCDROMParameter(ParameterADPCM), 0);
    Fill(0, {0x77, 0x77});
    Play(0, 0x4000, 15);
    std::vector<int> left = Mix(100, 1, 44100);
    for (int v : left) EXPECT_EQ(v, 0) << "nothing is added";
    EXPECT_EQ(PCEngine_ADPCMInterrupt(), ADPCMEndReached);
    EXPECT_EQ(Read(3) & 0x0C, 0x08);
    EXPECT_EQ(PCEngine_ADPCMState().playPointer, 0) << "nothing was decoded";
    // Still "playing" until the program stops it: every buffer reports again.
    (void)Mix(100, 1, 44100);
    EXPECT_EQ(PCEngine_ADPCMInterrupt(), ADPCMEndReached);
    Write(13, 0x00);
    (void)Mix(100, 1, 44100);
    EXPECT_EQ(PCEngine_ADPCMInterrupt(), 0);
    EXPECT_EQ(PCEngine_GetCDROMParameter(7), 0);
}

TEST_F(ADPCMVoice, ResetAndFadeStopTheVoice) {
    Play(0, 0x100, 15);
    Write(15, 0x0A);   // ADPCM fade
    EXPECT_EQ(PCEngine_ADPCMState().playing, 0);
    EXPECT_EQ(Read(12) & 0x0D, 1);
    Play(0, 0x100, 15);
    Write(15, 0x0E);
    EXPECT_EQ(PCEngine_ADPCMState().playing, 0);
    Play(0, 0x100, 15);
    Write(15, 0x08);   // a CD fade leaves the voice alone
    EXPECT_EQ(PCEngine_ADPCMState().playing, 1);
    Write(4, 0x00);    // reset
    EXPECT_EQ(PCEngine_ADPCMState().playing, 0);
    EXPECT_EQ(Read(3), 0);
    EXPECT_EQ(Read(12), 1);
    EXPECT_EQ(Read(13), 0);
}

TEST_F(ADPCMVoice, NoRAMNoVoice) {
    PCEngine_TrashCDROM();
    std::vector<int> left = Mix(100, 1, 44100);
    for (int v : left) EXPECT_EQ(v, 0);
    Write(10, 0x55);
    EXPECT_EQ(Read(10), 0);
    EXPECT_EQ(PCEngine_ADPCMRAM(0), 0);
    ASSERT_EQ(PCEngine_InitCDROM(), 0);
    EXPECT_EQ(PCEngine_ADPCMRAM(0), 0) << "a new RAM is zeroed";
}

}  // namespace
