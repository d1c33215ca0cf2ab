// Sound output over SDL2 (audio and joysticks only; no SDL video).
//
// One output device is opened on first use: 44,100 Hz, signed 16-bit
// little-endian stereo, 1,024 sample frames (4,096 bytes) per period. Every
// running SoundPlayer and FileGameSound is a source of its mixer; the
// mixer calls them on SDL's audio thread, adds their samples with
// saturation and sends the sum out. The driver is SDL's choice, or the one
// named by SDL_AUDIODRIVER (tests use "dummy" or "disk"; "disk" writes the
// raw samples to SDL_DISKAUDIOFILE).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base.h"

namespace platform {

struct AudioFormat {
    float frameRate = 44100.0f;
    uint32_t channelCount = 2;
    uint32_t format = 0x2;          // AudioFormatShort
    uint32_t byteOrder = 2;         // AudioLittleEndian
    size_t bufferSize = 4096;       // bytes per call-back
};
constexpr uint32_t AudioFormatShort = 0x2;   // signed 16-bit samples
constexpr uint32_t AudioLittleEndian = 2;

// Fills `size` bytes at `buffer`; called on the audio thread.
using SoundPlayerHook = void (*)(void* cookie, void* buffer, size_t size, const AudioFormat& format);

// A pull source: once started, the hook is asked for 4,096-byte buffers on
// the audio thread, with no platform lock held.
class SoundPlayer {
public:
    // Only the format above is offered; another one makes InitCheck fail.
    SoundPlayer(const AudioFormat* format, const char* name, SoundPlayerHook hook, void* cookie);
    ~SoundPlayer();   // stops first
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // StatusOk when the device is open and the format is the supported one.
    Status InitCheck() const;
    Status Start();
    // After Stop returns the hook is not running and is not called again
    // until the next Start. `block` and `flush` are accepted; Stop always
    // blocks and drops nothing already mixed.
    void Stop(bool block = true, bool flush = true);
    bool IsPlaying() const;
    const char* Name() const;

    struct Inside;

private:
    std::unique_ptr<Inside> inside;
};

// A sound file (any format libsndfile reads) streamed into the mixer,
// converted to 44,100 Hz stereo. With looping the file starts again at its
// end; without, the sound stops there (IsPlaying() turns false) and the
// rest of the buffer is silence.
class FileGameSound {
public:
    FileGameSound(const char* path, bool looping);
    // The sound file open at `descriptor`, which the sound takes over (it
    // is closed with the sound, or at once when it holds no sound).
    FileGameSound(int descriptor, bool looping);
    virtual ~FileGameSound();   // stops first
    FileGameSound(const FileGameSound&) = delete;
    FileGameSound& operator=(const FileGameSound&) = delete;

    Status InitCheck() const;   // StatusOk when the file could be opened
    Status StartPlaying();      // from the beginning of the file
    Status StopPlaying();       // like SoundPlayer::Stop: after it, FillBuffer no longer runs
    bool IsPlaying() const;

    // Called by the mixer on the audio thread with `bytes` of 16-bit
    // stereo to fill; override to watch or change what is played. The base
    // reads the file.
    virtual void FillBuffer(void* buffer, size_t bytes);

    struct Inside;

private:
    std::unique_ptr<Inside> inside;
};

// The device's SDL driver name ("" when the device could not be opened).
std::string AudioDriverName();

}  // namespace platform
