// Sound output over SDL2: one device, a mixer over the running sources, the
// pull player and the streamed sound file.
#include "platform/sound.h"

#include <SDL.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "internal.h"

namespace platform {

namespace internal {

namespace {
std::mutex sdlMutex;
bool sdlCore = false, sdlAudio = false, sdlJoystick = false;
bool sdlAudioFailed = false, sdlJoystickFailed = false;
}  // namespace

bool StartSdl(bool joystick) {
    std::lock_guard<std::mutex> hold(sdlMutex);
    if (!sdlCore) {
        // The layer turns SIGINT and SIGTERM into the quit message itself.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_Init(0) != 0) return false;
        sdlCore = true;
    }
    bool& started = joystick ? sdlJoystick : sdlAudio;
    bool& failed = joystick ? sdlJoystickFailed : sdlAudioFailed;
    if (!started && !failed) {
        if (SDL_InitSubSystem(joystick ? SDL_INIT_JOYSTICK : SDL_INIT_AUDIO) == 0)
            started = true;
        else
            failed = true;
    }
    return started;
}

}  // namespace internal

namespace {

constexpr int OutputRate = 44100;
constexpr int OutputFrames = 1024;            // 4,096 bytes of 16-bit stereo
constexpr int MaxSources = 16;

// A source of the mixer: exactly one of the two is set.
struct Source {
    SoundPlayer::Inside* player = nullptr;
    FileGameSound* file = nullptr;
};

std::mutex deviceMutex;                       // guards opening the device
std::atomic<SDL_AudioDeviceID> device{0};
bool deviceFailed = false;
std::string driverName;
std::vector<Source> sources;                  // changed only under SDL_LockAudioDevice

void Mix(void*, Uint8* stream, int length);

// At exit the device stops before the mixer's file-level state goes away.
void CloseDevice() {
    std::lock_guard<std::mutex> hold(deviceMutex);
    if (device) SDL_CloseAudioDevice(device);
    device = 0;
    deviceFailed = true;
}

bool OpenDevice() {
    // Once open, nothing is locked: the mixer thread restarts sounds from
    // inside its call-back, where it holds SDL's device lock, and CloseDevice
    // takes the two locks the other way round.
    if (device) return true;
    std::lock_guard<std::mutex> hold(deviceMutex);
    if (device) return true;
    if (deviceFailed || !internal::StartSdl(false)) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = OutputRate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = OutputFrames;
    want.callback = Mix;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        deviceFailed = true;
        return false;
    }
    const char* name = SDL_GetCurrentAudioDriver();
    driverName = name ? name : "";
    sources.reserve(MaxSources);
    std::atexit(CloseDevice);
    SDL_PauseAudioDevice(device, 0);
    return true;
}

bool AddSource(const Source& source) {
    if (!OpenDevice()) return false;
    SDL_LockAudioDevice(device);
    bool present = false;
    for (const Source& s : sources) present = present || (s.player == source.player && s.file == source.file);
    bool ok = present || sources.size() < MaxSources;
    if (!present && ok) sources.push_back(source);
    SDL_UnlockAudioDevice(device);
    return ok;
}

// After this returns the source's call-back is not running and is not called
// again: the mixer runs with the device lock held.
void RemoveSource(const Source& source) {
    if (!device) return;
    SDL_LockAudioDevice(device);
    sources.erase(std::remove_if(sources.begin(), sources.end(),
                                 [&](const Source& s) { return s.player == source.player && s.file == source.file; }),
                  sources.end());
    SDL_UnlockAudioDevice(device);
}

}  // namespace

// --- SoundPlayer ---

struct SoundPlayer::Inside {
    AudioFormat format;
    std::string name;
    SoundPlayerHook hook = nullptr;
    void* cookie = nullptr;
    bool formatOk = false;
    bool playing = false;                     // changed under the device lock
};

SoundPlayer::SoundPlayer(const AudioFormat* format, const char* name, SoundPlayerHook hook, void* cookie)
    : inside(std::make_unique<Inside>()) {
    if (format) inside->format = *format;
    inside->name = name ? name : "";
    inside->hook = hook;
    inside->cookie = cookie;
    inside->formatOk = format && hook && format->frameRate == float(OutputRate) && format->channelCount == 2 &&
                       format->format == AudioFormatShort && format->byteOrder == AudioLittleEndian &&
                       format->bufferSize == size_t(OutputFrames) * 4;
    if (inside->formatOk) OpenDevice();
}

SoundPlayer::~SoundPlayer() { Stop(); }

Status SoundPlayer::InitCheck() const {
    if (!inside->formatOk) return StatusBadValue;
    return device ? StatusOk : StatusError;
}

Status SoundPlayer::Start() {
    if (InitCheck() != StatusOk) return StatusError;
    SDL_LockAudioDevice(device);
    inside->playing = true;
    SDL_UnlockAudioDevice(device);
    return AddSource({inside.get(), nullptr}) ? StatusOk : StatusError;
}

void SoundPlayer::Stop(bool, bool) {
    if (!device) return;
    RemoveSource({inside.get(), nullptr});
    SDL_LockAudioDevice(device);
    inside->playing = false;
    SDL_UnlockAudioDevice(device);
}

bool SoundPlayer::IsPlaying() const {
    if (!device) return false;
    SDL_LockAudioDevice(device);
    bool playing = inside->playing;
    SDL_UnlockAudioDevice(device);
    return playing;
}

const char* SoundPlayer::Name() const { return inside->name.c_str(); }

std::string AudioDriverName() {
    std::lock_guard<std::mutex> hold(deviceMutex);
    return driverName;
}

// --- FileGameSound ---

struct FileGameSound::Inside {
    SNDFILE* file = nullptr;
    int descriptor = -1;                      // owned when the sound was made from one
    int channels = 0;
    double step = 1.0;                        // source frames per output frame
    bool looping = false;
    bool playing = false;                     // changed under the device lock
    // Resampling state: the two source frames around the position.
    double position = 0;
    int16_t current[2] = {0, 0};
    int16_t next[2] = {0, 0};
    bool primed = false;
    bool haveNext = false;
    bool ended = false;
    std::vector<int16_t> block;               // read buffer, `channels` per frame
    size_t blockFrames = 0, blockIndex = 0;

    // The next source frame; false at the end of the file (after one
    // rewind when looping, so an empty file cannot spin).
    bool ReadFrame(int16_t out[2]) {
        bool rewound = false;
        for (;;) {
            if (blockIndex < blockFrames) {
                const int16_t* frame = &block[blockIndex * size_t(channels)];
                out[0] = frame[0];
                out[1] = channels > 1 ? frame[1] : frame[0];
                ++blockIndex;
                return true;
            }
            sf_count_t got = sf_readf_short(file, block.data(), sf_count_t(block.size() / size_t(channels)));
            blockFrames = got > 0 ? size_t(got) : 0;
            blockIndex = 0;
            if (blockFrames > 0) continue;
            if (!looping || rewound || sf_seek(file, 0, SEEK_SET) < 0) return false;
            rewound = true;
        }
    }

    void Rewind() {
        if (file) sf_seek(file, 0, SEEK_SET);
        position = 0;
        primed = false;
        haveNext = false;
        ended = false;
        blockFrames = blockIndex = 0;
    }
};

namespace {

// Takes the file just opened (or not): kept only when it holds sound; the
// descriptor it came from is closed when it is not kept.
void Opened(FileGameSound::Inside& inside, const SF_INFO& info) {
    if (inside.file && (info.channels <= 0 || info.samplerate <= 0)) {
        sf_close(inside.file);
        inside.file = nullptr;
    }
    if (!inside.file) {
        if (inside.descriptor >= 0) close(inside.descriptor);
        inside.descriptor = -1;
        return;
    }
    inside.channels = info.channels;
    inside.step = double(info.samplerate) / OutputRate;
    inside.block.assign(size_t(1024) * size_t(info.channels), 0);
}

// A descriptor read through the library's virtual input: the library never
// closes it (its own descriptor opening may, on a failure), so whose it is
// to close stays plain. The user data is the descriptor.
int DescriptorOf(void* data) { return *static_cast<const int*>(data); }
sf_count_t DescriptorLength(void* data) {
    struct stat info;
    return fstat(DescriptorOf(data), &info) == 0 ? sf_count_t(info.st_size) : -1;
}
sf_count_t DescriptorSeek(sf_count_t offset, int whence, void* data) {
    return sf_count_t(lseek(DescriptorOf(data), off_t(offset), whence));
}
sf_count_t DescriptorRead(void* buffer, sf_count_t count, void* data) {
    sf_count_t done = 0;
    while (done < count) {
        ssize_t got = read(DescriptorOf(data), static_cast<char*>(buffer) + done, size_t(count - done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += got;
    }
    return done;
}
sf_count_t DescriptorWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t DescriptorTell(void* data) { return sf_count_t(lseek(DescriptorOf(data), 0, SEEK_CUR)); }
SF_VIRTUAL_IO DescriptorInput = {DescriptorLength, DescriptorSeek, DescriptorRead, DescriptorWrite, DescriptorTell};

}  // namespace

FileGameSound::FileGameSound(const char* path, bool looping) : inside(std::make_unique<Inside>()) {
    inside->looping = looping;
    SF_INFO info{};
    inside->file = path ? sf_open(path, SFM_READ, &info) : nullptr;
    Opened(*inside, info);
}

FileGameSound::FileGameSound(int descriptor, bool looping) : inside(std::make_unique<Inside>()) {
    inside->looping = looping;
    inside->descriptor = descriptor;
    SF_INFO info{};
    inside->file = descriptor >= 0 ? sf_open_virtual(&DescriptorInput, SFM_READ, &info, &inside->descriptor) : nullptr;
    Opened(*inside, info);
}

FileGameSound::~FileGameSound() {
    StopPlaying();
    if (inside->file) sf_close(inside->file);
    if (inside->descriptor >= 0) close(inside->descriptor);
}

Status FileGameSound::InitCheck() const { return inside->file ? StatusOk : StatusError; }

Status FileGameSound::StartPlaying() {
    if (!inside->file || !OpenDevice()) return StatusError;
    SDL_LockAudioDevice(device);
    inside->Rewind();
    inside->playing = true;
    SDL_UnlockAudioDevice(device);
    return AddSource({nullptr, this}) ? StatusOk : StatusError;
}

Status FileGameSound::StopPlaying() {
    if (!device) return StatusOk;
    RemoveSource({nullptr, this});
    SDL_LockAudioDevice(device);
    inside->playing = false;
    SDL_UnlockAudioDevice(device);
    return StatusOk;
}

bool FileGameSound::IsPlaying() const {
    if (!device) return false;
    SDL_LockAudioDevice(device);
    bool playing = inside->playing;
    SDL_UnlockAudioDevice(device);
    return playing;
}

void FileGameSound::FillBuffer(void* buffer, size_t bytes) {
    int16_t* out = static_cast<int16_t*>(buffer);
    size_t frames = bytes / 4;
    Inside& s = *inside;
    size_t i = 0;
    if (s.playing && !s.ended) {
        if (!s.primed) {
            s.ended = !s.ReadFrame(s.current);
            s.haveNext = !s.ended && s.ReadFrame(s.next);
            s.primed = true;
        }
        for (; i < frames && !s.ended; ++i) {
            const int16_t* to = s.haveNext ? s.next : s.current;
            for (int c = 0; c < 2; ++c)
                out[2 * i + size_t(c)] = int16_t(s.current[c] + (to[c] - s.current[c]) * s.position);
            s.position += s.step;
            while (s.position >= 1.0 && !s.ended) {
                s.position -= 1.0;
                if (!s.haveNext) {
                    s.ended = true;   // the last frame has been played
                    break;
                }
                std::memcpy(s.current, s.next, sizeof s.current);
                s.haveNext = s.ReadFrame(s.next);
            }
        }
        if (s.ended) s.playing = false;   // the mixer drops it after this call
    }
    std::memset(out + 2 * i, 0, (frames - i) * 4);
}

namespace {

void MixInto(int16_t* out, const int16_t* add, size_t samples) {
    for (size_t i = 0; i < samples; ++i) {
        int sum = int(out[i]) + int(add[i]);
        out[i] = int16_t(std::clamp(sum, -32768, 32767));
    }
}

// The device call-back, with the device lock held.
void Mix(void*, Uint8* stream, int length) {
    std::memset(stream, 0, size_t(length));
    Source snapshot[MaxSources];
    size_t count = std::min(sources.size(), size_t(MaxSources));
    std::copy_n(sources.begin(), count, snapshot);
    alignas(int16_t) static Uint8 scratch[OutputFrames * 4 * 4];
    if (size_t(length) > sizeof scratch) length = int(sizeof scratch);
    for (size_t i = 0; i < count; ++i) {
        const Source& s = snapshot[i];
        std::memset(scratch, 0, size_t(length));
        if (s.player) {
            if (!s.player->playing) continue;
            s.player->hook(s.player->cookie, scratch, size_t(length), s.player->format);
        } else if (s.file) {
            if (!s.file->IsPlaying()) continue;
            s.file->FillBuffer(scratch, size_t(length));
        }
        MixInto(reinterpret_cast<int16_t*>(stream), reinterpret_cast<const int16_t*>(scratch), size_t(length) / 2);
    }
    // Sound files that reached their end leave the mixer.
    sources.erase(std::remove_if(sources.begin(), sources.end(),
                                 [](const Source& s) { return s.file && !s.file->IsPlaying(); }),
                  sources.end());
}

}  // namespace

}  // namespace platform
