// The "PC-Engine Sound" section: its byte layout, save -> load -> save
// round trips, a loaded section playing on like the original, and damaged
// sections (wrong tag, every truncation, values out of range) refused with
// the running sound generator left as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "pcengine_internal.h"

namespace {

using namespace pcengine;

// The tag is the 15 characters of "PC-Engine Sound" with no terminating zero, so channel 0's
// record starts at byte 15.
constexpr uint32_t TagSize = 15;
// 32 register bytes, four 32-bit words (phase, position, left and right output) and 32 waveform
// bytes: 80 bytes per channel.
constexpr uint32_t ChannelBlock = 32 + 4 * 4 + 32;
static_assert(SoundSectionSize == 499);
// 15 + 6 x 80 + 4 = 499; the last four bytes hold the waveform index that the channels share.
static_assert(TagSize + 6 * ChannelBlock + 4 == SoundSectionSize);

// Channel 2's record starts at 15 + 2 x 80 = 175, which puts its phase at 207 and its waveform at
// 223.
constexpr uint32_t ChannelOffset(int c) { return TagSize + static_cast<uint32_t>(c) * ChannelBlock; }
constexpr uint32_t PhaseOffset(int c) { return ChannelOffset(c) + 32; }
constexpr uint32_t PositionOffset(int c) { return ChannelOffset(c) + 36; }
constexpr uint32_t LeftOffset(int c) { return ChannelOffset(c) + 40; }
constexpr uint32_t RightOffset(int c) { return ChannelOffset(c) + 44; }
constexpr uint32_t WaveOffset(int c) { return ChannelOffset(c) + 48; }
constexpr uint32_t WaveIndexOffset = TagSize + 6 * ChannelBlock;

// The process id keeps test processes running side by side off each other's files. Within one
// process a name is reused, so each save or load overwrites the last one.
std::string TempPath(const char* name) {
    return ::testing::TempDir() + "vesk_pcsound_" + std::to_string(getpid()) + "_" + name;
}

// Saves through the image calls and reads the file back only after the commit. Tests mix or
// compare views straight after this, so they also depend on a save leaving the generator's state
// alone.
std::vector<uint8_t> SaveSection() {
    const std::string path = TempPath("save.bin");
    CloseImage();
    EXPECT_EQ(OpenFileImage(path.c_str(), 1), 1u);
    EXPECT_EQ(PCEngine_SaveSound(), 0);
    EXPECT_EQ(CommitImage(), 0);
    std::ifstream in(path, std::ios::binary);
    // The stream-buffer iterator takes raw bytes; a formatted one would skip those that happen to
    // be whitespace.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The truncation test writes files of changing length to one path, so nothing of an earlier,
    // longer file may remain.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Loads through the sound-file player's call (read and apply at once).
int LoadSection(const std::vector<uint8_t>& bytes) {
    const std::string path = TempPath("load.bin");
    WriteBytes(path, bytes);
    CloseImage();
    (void)OpenFileImage(path.c_str(), 0);
    // The open's result is ignored and the load's return value alone decides, so even a zero-byte
    // file has to end in -1 here.
    const int result = PCEngine_LoadSound();
    CloseImage();
    return result;
}

void Put32(std::vector<uint8_t>& bytes, uint32_t offset, int32_t value) {
    // Going through unsigned gives negative values a defined byte pattern: -1 becomes FF FF FF FF,
    // and 8192 becomes 00 20 00 00, low byte first.
    const auto word = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; i++) bytes[offset + i] = static_cast<uint8_t>(word >> (8 * i));
}

int32_t Get32(const std::vector<uint8_t>& bytes, uint32_t offset) {
    uint32_t word = 0;
    // Each byte is widened to 32 unsigned bits first; as a plain int, a byte of 0x80 or more
    // shifted by 24 would reach the sign bit.
    for (int i = 0; i < 4; i++) word |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    return static_cast<int32_t>(word);
}

void Write(int reg, int value) { PCEngine_WriteHuC6280PSG(static_cast<uint32_t>(reg), static_cast<uint32_t>(value)); }

// Mixing advances the generator, so two runs compare equal only if they start from the same state
// and use the same frame count and quality.
std::vector<int16_t> Mix(int frames, int quality) {
    std::vector<int16_t> samples(2 * static_cast<size_t>(frames));
    EmuSoundBuffer buffer{samples.data(), 44100, 16, 1, frames, quality};
    EXPECT_EQ(PCEngine_MakeSound(&buffer), 0);
    return samples;
}

class SoundSection : public ::testing::Test {
protected:
    void SetUp() override {
        // The generator is shared by all tests in the process. Parameters 12 to 17 are the
        // switches of channels 0 to 5, and a test may have left one off.
        for (int id = 12; id <= 17; id++) PCEngine_SetSoundParameter(id, 1);
        ASSERT_EQ(PCEngine_InitSound(), 0);
    }
    // Runs even when an ASSERT ends a test early, so no open image is carried into the next test.
    void TearDown() override { CloseImage(); }

    // Every channel busy in its own way, then a few buffers mixed.
    static void BusyGenerator() {
        Write(1, 0xEC);
        for (int c = 0; c < 6; c++) {
            Write(0, c);
            // Left balance stays full while the right one climbs 0, 3, 6 up to 15, so the two kept
            // outputs of a channel can differ.
            Write(5, 0xF0 | (c * 3));
            Write(2, 0x40 + 17 * c);
            Write(3, c & 3);
            // Bit 6 stays clear, so the register 6 writes below go to the waveform and not to the
            // direct-sample ring.
            Write(4, 0x80 | (20 + c));
            // Exactly 32 writes bring the shared index back to 0, so the next channel's waveform
            // starts at its first sample too.
            for (int n = 0; n < 32; n++) Write(6, (n * (c + 3)) & 0x1F);
            Write(10 + c, 0xA0 + c);
        }
        Write(0, 5);
        Write(7, 0x9A);   // noise on channel 5
        Write(8, 0x5A);
        Write(9, 0xA5);
        // These replace channel 5's first seven samples and leave the shared index at a nonzero
        // value that the layout test can recognise.
        for (int n = 0; n < 7; n++) Write(6, n);   // NormalWaveDataX = 7
        Write(0, 2);
        (void)Mix(735, 1);
        (void)Mix(512, 1);
    }
};

TEST_F(SoundSection, LayoutOfTheSection) {
    BusyGenerator();
    const std::vector<uint8_t> bytes = SaveSection();
    ASSERT_EQ(bytes.size(), SoundSectionSize);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + TagSize), "PC-Engine Sound");
    for (int c = 0; c < 6; c++) {
        const SoundChannelView view = PCEngine_SoundChannel(c);
        for (int r = 0; r < 16; r++) EXPECT_EQ(bytes[ChannelOffset(c) + r], view.registers[r]) << c << "/" << r;
        // A record has room for 32 registers but only 16 exist; the upper half is written as
        // zeros.
        for (int r = 16; r < 32; r++) EXPECT_EQ(bytes[ChannelOffset(c) + r], 0) << c << "/" << r;
        EXPECT_EQ(bytes[ChannelOffset(c) + 6], 0) << "register 6 is never stored";
        EXPECT_EQ(Get32(bytes, PhaseOffset(c)), view.phase);
        EXPECT_EQ(Get32(bytes, PositionOffset(c)), view.position);
        EXPECT_EQ(Get32(bytes, LeftOffset(c)), view.leftData);
        EXPECT_EQ(Get32(bytes, RightOffset(c)), view.rightData);
        // Samples are signed bytes: -16 is stored as 0xF0 and would read as 240 without the cast.
        for (int n = 0; n < 32; n++) EXPECT_EQ(static_cast<int8_t>(bytes[WaveOffset(c) + n]), view.wave[n]);
    }
    // The globals sit in channel 0's record.
    EXPECT_EQ(bytes[ChannelOffset(0) + 0], 2);
    EXPECT_EQ(bytes[ChannelOffset(0) + 1], 0xEC);
    EXPECT_EQ(bytes[ChannelOffset(0) + 8], 0x5A);
    EXPECT_EQ(bytes[ChannelOffset(0) + 9], 0xA5);
    EXPECT_EQ(bytes[ChannelOffset(3) + 1], 0);
    EXPECT_EQ(bytes[ChannelOffset(5) + 7], 0x9A);
    EXPECT_EQ(bytes[ChannelOffset(4) + 14], 0xA4);
    EXPECT_EQ(Get32(bytes, WaveIndexOffset), 7);
}

TEST_F(SoundSection, SaveLoadSaveGivesTheSameBytes) {
    BusyGenerator();
    const std::vector<uint8_t> first = SaveSection();
    // Resetting in between proves that the second save's bytes come from the load and not from
    // state left over.
    ASSERT_EQ(PCEngine_InitSound(), 0);
    ASSERT_EQ(LoadSection(first), 0);
    EXPECT_EQ(SaveSection(), first);
}

TEST_F(SoundSection, LoadedSectionPlaysOnLikeTheOriginal) {
    // Waveform channels only: the direct-sample rings are not in the section.
    Write(1, 0xFF);
    // Periods 0x130, 0x171, 0x1B2 and 0x1F3: the low byte never passes 0xFF, so the high bits can
    // stay 1.
    for (int c = 0; c < 4; c++) {
        Write(0, c);
        Write(5, 0xFF);
        Write(2, 0x30 + 0x41 * c);
        Write(3, 1);
        Write(4, 0x90 + c);
    }
    (void)Mix(735, 1);
    (void)Mix(300, 1);
    // Saved before the reference mix, so both runs start at the same point. The buffers above have
    // already brought the volumes to their targets; a save in mid-ramp would not match the jump
    // after loading.
    const std::vector<uint8_t> saved = SaveSection();
    const std::vector<int16_t> original = Mix(2000, 1);
    ASSERT_EQ(PCEngine_InitSound(), 0);
    ASSERT_EQ(LoadSection(saved), 0);
    // Loading sets the current volumes to 0; with quality on, the first
    // buffer after it jumps them to their targets (the step changed from 0),
    // so the mix goes on exactly where the original was.
    EXPECT_EQ(Mix(2000, 1), original);
}

TEST_F(SoundSection, LoadResetsVolumesAndRings) {
    Write(0, 1);
    Write(1, 0xFF);
    Write(5, 0xFF);
    Write(4, 0xDF);
    // Channel 1 is in DDA mode, so these 40 samples go to its ring. The 100 frames mixed below use
    // only about five of them, at 40 x 119 / 2 = 2,380 per second, so the ring is still partly
    // full when the load empties it.
    for (int n = 0; n < 40; n++) Write(6, n);
    Write(0, 0);
    Write(5, 0xFF);
    Write(4, 0x9F);
    (void)Mix(100, 1);
    // Makes sure there is a nonzero volume to lose, or the zero checks after the load would prove
    // nothing.
    ASSERT_EQ(PCEngine_SoundChannel(0).leftVolume, 277);
    const std::vector<uint8_t> saved = SaveSection();
    ASSERT_EQ(LoadSection(saved), 0);
    for (int c = 0; c < 6; c++) {
        const SoundChannelView view = PCEngine_SoundChannel(c);
        EXPECT_EQ(view.leftVolume, 0) << c;
        EXPECT_EQ(view.rightVolume, 0) << c;
        EXPECT_EQ(view.directWrite, 0) << c;
        EXPECT_EQ(view.directRead, 0) << c;
    }
}

TEST_F(SoundSection, SectionReadForAStateAppliesOnlyOnCommit) {
    BusyGenerator();
    const std::vector<uint8_t> busy = SaveSection();
    ASSERT_EQ(PCEngine_InitSound(), 0);
    const std::vector<uint8_t> fresh = SaveSection();
    const std::string path = TempPath("state.bin");
    WriteBytes(path, busy);
    CloseImage();
    ASSERT_NE(OpenFileImage(path.c_str(), 0), 0u);
    // Reads and checks the section but only holds it. The image is closed before the commit, which
    // therefore works from the held copy and not from the file.
    ASSERT_EQ(PCEngine_LoadSoundSection(), 0);
    CloseImage();
    EXPECT_EQ(SaveSection(), fresh) << "read, not applied";
    PCEngine_CommitSound();
    EXPECT_EQ(SaveSection(), busy);
    // A second commit without a new read changes nothing.
    ASSERT_EQ(PCEngine_InitSound(), 0);
    // The first commit used up the held section; were it still pending, this would bring the busy
    // state back over the reset one.
    PCEngine_CommitSound();
    EXPECT_EQ(SaveSection(), fresh);
}

// One 32-bit word to overwrite in a good section, and whether the result should still load.
struct Damage {
    const char* what;
    uint32_t offset;
    int32_t value;
    bool loads;
};

TEST_F(SoundSection, ValuesOutOfRangeAreRefused) {
    BusyGenerator();
    const std::vector<uint8_t> original = SaveSection();
    // Phase, position and wave index are tried on both sides of their limits. Channel 4 plays a
    // waveform here, yet position 8191 loads: the check is not narrowed to the 32 waveform
    // samples.
    const Damage cases[] = {
        {"phase -1", PhaseOffset(2), -1, false},
        {"phase 2^24", PhaseOffset(0), 1 << 24, false},
        {"phase 2^24 - 1", PhaseOffset(5), (1 << 24) - 1, true},
        {"position -1", PositionOffset(1), -1, false},
        {"position 8192", PositionOffset(4), 8192, false},
        {"position 8191", PositionOffset(4), 8191, true},
        {"left data huge", LeftOffset(3), 0x40000000, false},
        {"right data -2^31", RightOffset(0), INT32_MIN, false},
        {"left data -4432", LeftOffset(3), -4432, true},
        {"wave index 32", WaveIndexOffset, 32, false},
        {"wave index -1", WaveIndexOffset, -1, false},
        {"wave index 31", WaveIndexOffset, 31, true},
    };
    for (const Damage& c : cases) {
        std::vector<uint8_t> bytes = original;
        Put32(bytes, c.offset, c.value);
        EXPECT_EQ(LoadSection(bytes), c.loads ? 0 : -1) << c.what;
        if (c.loads) {
            // An accepted value must come back unchanged, not clamped. The original is then
            // reloaded so that the next refused case has a known state to compare with.
            EXPECT_EQ(SaveSection(), bytes) << c.what;
            ASSERT_EQ(LoadSection(original), 0);
        } else {
            EXPECT_EQ(SaveSection(), original) << c.what << ": a refused load changes nothing";
        }
    }
    std::vector<uint8_t> wrongTag = original;
    wrongTag[3] = 'e';
    EXPECT_EQ(LoadSection(wrongTag), -1);
    EXPECT_EQ(SaveSection(), original);
}

TEST_F(SoundSection, EveryTruncatedSectionFails) {
    BusyGenerator();
    const std::vector<uint8_t> original = SaveSection();
    // Lengths 0 to 498. The longest prefixes hold six complete channels and lack only part of the
    // wave index, so the final check shows that no channel is applied before the whole section has
    // been read.
    for (size_t n = 0; n < original.size(); n++) {
        const std::vector<uint8_t> prefix(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(LoadSection(prefix), -1) << n << " bytes";
    }
    EXPECT_EQ(SaveSection(), original);
}

TEST_F(SoundSection, RandomlyDamagedSectionsLoadOrFailAndAlwaysMix) {
    BusyGenerator();
    const std::vector<uint8_t> original = SaveSection();
    // The fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 300; round++) {
        std::vector<uint8_t> bytes = original;
        for (int flips = 0; flips < 4; flips++) {
            // Flips start after the tag, so each round gets past the tag check and reaches the
            // values. Two flips may hit the same bit and cancel out.
            bytes[TagSize + random() % (bytes.size() - TagSize)] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        if (LoadSection(bytes) == 0) {
            for (int quality : {0, 1, 2}) (void)Mix(300, quality);   // UBSan/ASan watch this
        }
        ASSERT_EQ(LoadSection(original), 0);
    }
}

TEST_F(SoundSection, SixLoudChannelsSaturateTheSixteenBitSum) {
    // Waveform bytes are taken as stored; a sample of +-100 at volume 277 in
    // all six channels sums to +-166,200, which saturates to the 16-bit range.
    for (const auto& [sample, expected] : {std::pair{100, 32767}, std::pair{-100, -32768}}) {
        ASSERT_EQ(PCEngine_InitSound(), 0);
        Write(1, 0xFF);
        for (int c = 0; c < 6; c++) {
            Write(0, c);
            Write(5, 0xFF);
            Write(2, 0xFF);
            Write(3, 0x0F);
            Write(4, 0x9F);
        }
        std::vector<uint8_t> bytes = SaveSection();
        for (int c = 0; c < 6; c++) {
            // Register writes only give samples from -16 to 15, so levels this high have to come
            // in through a section. -100 is stored as byte 156.
            for (int n = 0; n < 32; n++) bytes[WaveOffset(c) + n] = static_cast<uint8_t>(sample);
        }
        ASSERT_EQ(LoadSection(bytes), 0);
        // Quality 1 makes the volumes jump to 277 in the first buffer after a load, so frame 0 is
        // already at full level.
        const std::vector<int16_t> s = Mix(10, 1);
        EXPECT_EQ(s[0], expected) << sample;
        EXPECT_EQ(s[1], expected) << sample;
    }
    // Such a machine's own section loads back: its kept outputs (-100 x 277
    // here, up to 128 x 277 either way) are within what a load accepts.
    const std::vector<uint8_t> loud = SaveSection();
    // State left by the loop's last pass, with sample -100. The kept output is the channel's own
    // -27,700, taken before the six are summed and saturated.
    EXPECT_EQ(Get32(loud, LeftOffset(0)), -100 * 277);
    EXPECT_EQ(LoadSection(loud), 0);
}

}  // namespace
