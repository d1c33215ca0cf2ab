// Sound output through SDL's dummy driver: the pull call-back's buffers, a
// Stop that holds, and streamed sound files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound.h"
#include "test_environment.h"

using namespace platform;

namespace {

// Polls every 5 ms and gives up after 10 seconds, so a sound that never plays fails the test and
// does not hang it. The condition runs on the test's thread while sound runs on another, so it has
// to read atomics or take the lock itself.
bool WaitFor(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Atomics, because the hook writes these on the sound driver's thread while the test reads them.
struct Counter {
    std::atomic<int> calls{0};
    std::atomic<int> wrongSizes{0};
    std::atomic<bool> insideHook{false};
};

// Stands in for a program's sound generator. insideHook is true for the whole body, so a Stop that
// returns too early can be caught in the act.
void Hook(void* cookie, void* buffer, size_t size, const AudioFormat& format) {
    auto* c = static_cast<Counter*>(cookie);
    c->insideHook = true;
    // 4,096 bytes are 1,024 frames of two 16-bit samples. Sizes are counted and checked later on
    // the test's own thread.
    if (size != 4096 || format.bufferSize != 4096) ++c->wrongSizes;
    std::memset(buffer, 0, size);
    // Stretches the time spent inside the hook, which gives a Stop that does not wait a real
    // chance of being noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++c->calls;
    c->insideHook = false;
}

// A 16-bit stereo WAV file of the given sample frames.
std::string WriteWave(const std::vector<int16_t>& samples, int rate, int channels = 2) {
    // mkstemp replaces the X characters with a unique name and opens the file. The caller receives
    // the path and has to unlink it.
    char name[] = "/tmp/vesk-sound-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    // Appends the low byte first, whatever the host's byte order: 44100 is 0xAC44 and becomes 44
    // AC 00 00.
    auto le32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
    };
    auto le16 = [](std::vector<uint8_t>& v, uint16_t x) {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    };
    std::vector<uint8_t> file;
    // samples holds the channels interleaved, so its size already covers both sides; only the two
    // bytes per sample are multiplied in.
    uint32_t data = uint32_t(samples.size() * 2);
    for (char c : std::string("RIFF")) file.push_back(uint8_t(c));
    // The RIFF size leaves out the first 8 bytes of the file: the 44-byte header less 8 is 36,
    // plus the sample data.
    le32(file, 36 + data);
    for (char c : std::string("WAVEfmt ")) file.push_back(uint8_t(c));
    le32(file, 16);
    // Format 1 is plain PCM; the 16 before it is the length of this format block.
    le16(file, 1);
    le16(file, uint16_t(channels));
    le32(file, uint32_t(rate));
    // Bytes per second, then bytes per frame: 44,100 Hz stereo gives 176,400 and 4.
    le32(file, uint32_t(rate * 2 * channels));
    le16(file, uint16_t(2 * channels));
    le16(file, 16);
    for (char c : std::string("data")) file.push_back(uint8_t(c));
    le32(file, data);
    for (int16_t s : samples) le16(file, uint16_t(s));
    EXPECT_EQ(write(fd, file.data(), file.size()), ssize_t(file.size()));
    close(fd);
    return name;
}

// Plays as its base does and keeps a copy of every sample handed to the device, so the tests can
// compare what was really output.
class WatchedSound : public FileGameSound {
public:
    using FileGameSound::FileGameSound;
    void FillBuffer(void* buffer, size_t bytes) override {
        FileGameSound::FillBuffer(buffer, bytes);
        // Taken after the base class has filled the buffer, so the lock covers just the copy. The
        // test has to hold it to read heard, since an insert may move the vector's storage.
        std::lock_guard<std::mutex> hold(mutex);
        const int16_t* s = static_cast<const int16_t*>(buffer);
        heard.insert(heard.end(), s, s + bytes / 2);
    }
    std::mutex mutex;
    std::vector<int16_t> heard;
};

}  // namespace

TEST(PlatformSoundPlayer, AsksForWholeBuffersAndStopsForGood) {
    AudioFormat format;   // 44,100 Hz, 2 channels, 16-bit little-endian, 4,096 bytes
    // Declared before the player and so destroyed after it, because the player holds its address
    // as the hook's cookie.
    Counter counter;
    SoundPlayer player(&format, "vesk sound", Hook, &counter);
    ASSERT_EQ(player.InitCheck(), StatusOk) << "driver " << AudioDriverName();
    EXPECT_STREQ(player.Name(), "vesk sound");
    EXPECT_FALSE(player.IsPlaying());
    ASSERT_EQ(player.Start(), StatusOk);
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_TRUE(WaitFor([&] { return counter.calls >= 5; }));
    player.Stop();
    EXPECT_FALSE(counter.insideHook) << "Stop returns only when the hook is not running";
    // Read after Stop, so it is the final count if Stop holds.
    int after = counter.calls;
    // One buffer lasts 1,024 / 44,100 s, about 23 ms, so a stream still running would make some
    // eight more calls in this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));   // several periods of the device
    EXPECT_EQ(counter.calls, after) << "no call-back after Stop";
    EXPECT_EQ(counter.wrongSizes, 0);
    EXPECT_FALSE(player.IsPlaying());
    ASSERT_EQ(player.Start(), StatusOk);   // and it can start again
    ASSERT_TRUE(WaitFor([&] { return counter.calls > after; }));
    player.Stop();
}

// Each case departs from the default format in one field, so a refusal can be put down to that
// field. A player that failed InitCheck must also refuse to start.
TEST(PlatformSoundPlayer, OnlyTheOutputFormatIsOffered) {
    Counter counter;
    struct Case {
        AudioFormat format;
        const char* what;
    };
    std::vector<Case> cases;
    AudioFormat f;
    f.frameRate = 22050;
    cases.push_back({f, "rate"});
    // Back to the defaults first, so the earlier change does not carry over into this case.
    f = AudioFormat{};
    f.channelCount = 1;
    cases.push_back({f, "mono"});
    f = AudioFormat{};
    f.bufferSize = 2048;
    cases.push_back({f, "buffer"});
    for (const Case& c : cases) {
        SoundPlayer player(&c.format, "x", Hook, &counter);
        EXPECT_NE(player.InitCheck(), StatusOk) << c.what;
        EXPECT_NE(player.Start(), StatusOk) << c.what;
    }
    SoundPlayer none(nullptr, "x", Hook, &counter);
    EXPECT_NE(none.InitCheck(), StatusOk);
}

// Left counts up and right counts down, so swapped or mixed sides would show at once. The 3,000
// frames take 12,000 bytes, not a multiple of 4,096, and whatever is output after them has to be
// zero.
TEST(PlatformFileGameSound, PlaysTheFileThenStopsAtItsEnd) {
    std::vector<int16_t> samples;
    for (int i = 0; i < 3000; ++i) {
        samples.push_back(int16_t(i));
        samples.push_back(int16_t(-i));
    }
    std::string path = WriteWave(samples, 44100);
    WatchedSound sound(path.c_str(), false);
    ASSERT_EQ(sound.InitCheck(), StatusOk);
    ASSERT_EQ(sound.StartPlaying(), StatusOk);
    ASSERT_TRUE(WaitFor([&] { return !sound.IsPlaying(); }));
    std::lock_guard<std::mutex> hold(sound.mutex);
    ASSERT_GE(sound.heard.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(sound.heard[i], samples[i]) << i;
    for (size_t i = samples.size(); i < sound.heard.size(); ++i) ASSERT_EQ(sound.heard[i], 0) << "silence after the end";
    unlink(path.c_str());
}

// The file holds 200 samples, far fewer than the 4,096 compared, so the sound has to wrap about
// twenty times without a gap or a repeated sample at the seam.
TEST(PlatformFileGameSound, LoopingStartsAgainAtTheEnd) {
    std::vector<int16_t> samples;
    for (int i = 0; i < 100; ++i) {
        samples.push_back(int16_t(1000 + i));
        samples.push_back(int16_t(1000 + i));
    }
    std::string path = WriteWave(samples, 44100);
    WatchedSound sound(path.c_str(), true);
    ASSERT_EQ(sound.StartPlaying(), StatusOk);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> hold(sound.mutex);
        return sound.heard.size() >= 4096;
    }));
    EXPECT_TRUE(sound.IsPlaying());
    EXPECT_EQ(sound.StopPlaying(), StatusOk);
    // Locked only after StopPlaying: FillBuffer needs the same mutex, so holding it during the
    // stop could block a fill that the stop waits for.
    std::lock_guard<std::mutex> hold(sound.mutex);
    // The expected sample comes from the remainder: position 200 is sample 0 again, value 1000.
    for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(sound.heard[i], samples[i % samples.size()]) << i;
    unlink(path.c_str());
}

TEST(PlatformFileGameSound, AMissingFileFailsInitCheck) {
    FileGameSound sound("/nonexistent/track.wav", true);
    EXPECT_NE(sound.InitCheck(), StatusOk);
    EXPECT_NE(sound.StartPlaying(), StatusOk);
}

// Each source frame becomes two output frames of two sides, four samples in all. Neighbouring
// source values differ by 20, so the frame between them has to be exactly 10 higher.
TEST(PlatformFileGameSound, MonoAtHalfTheRateIsSpreadOverBothSidesAndInterpolated) {
    std::vector<int16_t> samples;
    for (int i = 0; i < 500; ++i) samples.push_back(int16_t(i * 20));
    std::string path = WriteWave(samples, 22050, 1);
    WatchedSound sound(path.c_str(), false);
    ASSERT_EQ(sound.StartPlaying(), StatusOk);
    ASSERT_TRUE(WaitFor([&] { return !sound.IsPlaying(); }));
    std::lock_guard<std::mutex> hold(sound.mutex);
    // The 500 source frames have 499 gaps, each giving four output samples, 1,996 in all. The last
    // frame has no successor to interpolate towards and is not checked.
    ASSERT_GE(sound.heard.size(), size_t(4 * 499));
    for (size_t k = 0; k + 1 < samples.size(); ++k) {
        // Output frame 2k is source frame k; frame 2k + 1 lies halfway to k + 1.
        ASSERT_EQ(sound.heard[4 * k], samples[k]) << k;
        ASSERT_EQ(sound.heard[4 * k + 1], samples[k]) << k;
        ASSERT_EQ(sound.heard[4 * k + 2], samples[k] + 10) << k;
        ASSERT_EQ(sound.heard[4 * k + 3], samples[k] + 10) << k;
    }
    unlink(path.c_str());
}
