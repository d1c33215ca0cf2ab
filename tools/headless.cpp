// vesk-headless: a command-line host of the emulation core, for tests,
// benchmarks and scripts. It runs Emulate on a thread of its own and answers
// the frame call-back (sound, picture, pads, requests): it asks MakeSound for
// 735 sample frames (44,100 Hz / 60) per emulated frame, on the emulation
// thread itself, or with --sound-lag on its main thread, which then plays the
// sound device's thread. It never waits for the clock, so it runs as fast as
// the machine can.
//
// Frames are counted from 1; the call-back of frame n comes when frame n is
// complete. Requests made there are carried out before frame n + 1 runs, so:
//  - a pad word given for frame F is handed over at the end of frame F - 1
//    and read by the machine from frame F on (frames 0 to 2 all mean: from
//    the first call-back on, as nothing can be handed over before frame 1);
//  - a capture of frame F is asked for at the end of frame F - 1 (F >= 2);
//  - states are saved or loaded after frame F;
//  - a recording from F1 to F2 holds the sound of frames F1 + 1 to F2,
//    (F2 - F1) x 735 sample frames, unless another file opens in between:
//    the core keeps one file open at a time, so a capture, a state save or
//    load, or another recording ends it there (noted on standard error).
// The core takes one request per frame; when two fall on the same frame the
// later one moves to the next frame (noted on standard error). Requests
// still waiting at the last frame are made after it, the quit last, in
// frames that are not counted, heard or given pads.
#include <algorithm>
#include <csignal>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vesk/emulator.h"
#include "vesk/gamefile.h"
#include "vesk/machine.h"

namespace {

constexpr int SampleRate = 44100;
constexpr int SampleFramesPerFrame = SampleRate / 60;   // 735

const char* const Usage =
    "usage: vesk-headless [options] [GAME]\n"
    "  Runs GAME (the demo game when none is given) without a window or sound\n"
    "  device, as fast as it goes, and prints 'frames N in S s: F fps' last.\n"
    "options:\n"
    "  --frames N            run N emulated frames, then quit (default 600)\n"
    "  --machine T           force the machine type: 1 PC Engine, 2 Famicom,\n"
    "                        3 Game Boy, 4 Super Famicom, 5 sound-file player\n"
    "  --base PATH           base path of the side files (default: GAME itself,\n"
    "                        so they are GAME.sav, GAME.st1 ... beside the game;\n"
    "                        ./default without a game)\n"
    "  --pad F:P:WORD        from frame F on, pad P (1-4) holds WORD (decimal or\n"
    "                        0x hex: bit 0 button 1, 1 button 2, 2 select, 3 run,\n"
    "                        4 up, 5 down, 6 left, 7 right); repeatable\n"
    "  --capture F:FILE      write the picture of frame F (F >= 2) to the BMP\n"
    "                        file FILE, and to no other file; repeatable\n"
    "  --depth 8|16|24|32    bits per pixel of the picture (default 32): the\n"
    "                        colour cube at index 0, 5-5-5 or 8-8-8 RGB\n"
    "  --screen 1x|2x|2xs    normal size, double size, double size with scan\n"
    "                        lines (default 1x)\n"
    "  --bottom-up           picture rows stored bottom row first\n"
    "  --skip N              frames dropped between two drawn frames (default 0)\n"
    "  --seed N              seed of the core's random numbers\n"
    "  --sound-lag N         let the audio thread fall up to N frames behind\n"
    "                        (default 0: each frame's sound is made before the\n"
    "                        next frame runs, so runs are reproducible)\n"
    "  --save-state F:EXT    save the state after frame F to base path + EXT\n"
    "  --load-state F:EXT    load the state from base path + EXT after frame F\n"
    "  --record F1:F2:EXT    record the sound of frames F1+1 to F2, (F2 - F1) x 735\n"
    "                        sample frames (EXT .wav, .raw or .snd); repeatable.\n"
    "                        One file is open at a time: a capture, a state save\n"
    "                        or load, or another recording inside those frames\n"
    "                        ends the recording there (with a warning)\n"
    "  --help                show this text\n"
    "One request (capture, state, recording start or end) is made per frame: one\n"
    "falling on a frame already taken moves to the next (with a note). Those due\n"
    "at the last frame are still made; the frames run for them are not counted.\n"
    "exit status: 0 done; 1 the game cannot be built, or a capture, a state\n"
    "save, a recording or a battery or clock file could not be written; 2 bad\n"
    "arguments\n";

enum class RequestKind { Capture, SaveState, LoadState, RecordStart, RecordEnd };

struct Request {
    long due;               // the call-back in which it is made
    RequestKind kind;
    std::string text;       // the extension, or the capture's file name
    long until = 0;         // a recording's start: the frame it is to end after
    int recording = 0;      // a recording's start and end: which recording (1, 2 ...)
    bool done = false;
};

struct PadWord {
    long frame;
    int player;             // 0-3
    uint32_t word;
};

struct Options {
    long frames = 600;
    int machine = 0;
    std::string base;
    bool haveBase = false;
    std::string game;
    bool haveGame = false;
    int depth = 32;
    int screenFlags = 0;
    int skip = 0;
    long soundLag = 0;
    bool haveSeed = false;
    unsigned seed = 0;
    std::vector<PadWord> pads;
    std::vector<Request> requests;
};

// ---- Host state (the frame call-back is a plain function) ------------------
Options options;
long frameCount = 0;
std::vector<uint8_t> screenPixels;
EmuScreen screen{};
int screenWidth = -1;
int screenHeight = -1;
bool captureArmed = false;      // a capture asked for, waiting for a picture
int failures = 0;

// Audio: the sound of every emulated frame, 735 sample frames.
//  - With no lag (--sound-lag 0) it is made on the emulation thread at the
//    start of the frame call-back, so what a mixer reads, and so a
//    recording, is the same on every run; no other thread takes part.
//  - With a lag the main thread plays the sound device's thread: the
//    emulation thread posts one frame to a queue and goes on while no more
//    than the lag is outstanding; both sides block on the queue (no spinning)
//    when they must wait.
class AudioQueue {
public:
    // Emulation thread: one more frame's sound is due; returns once no more
    // than `lag` frames are outstanding.
    void Post(long lag) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++posted_;
        if (consumerWaiting_)
            due_.notify_one();
        WaitFor(lock, lag);
    }
    // Emulation thread: returns once every posted frame has been made.
    void Drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitFor(lock, 0);
    }
    // Emulation thread, when Emulate has returned: nothing more comes.
    void End() {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        due_.notify_one();
    }
    // Audio thread: waits for a frame to make; false when none is left and
    // none will come.
    bool Take() {
        std::unique_lock<std::mutex> lock(mutex_);
        consumerWaiting_ = true;
        due_.wait(lock, [this] { return produced_ < posted_ || ended_; });
        consumerWaiting_ = false;
        return produced_ < posted_;
    }
    // Audio thread: the frame taken has been made.
    void Made() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++produced_;
        if (producerWaiting_)
            room_.notify_one();
    }

private:
    void WaitFor(std::unique_lock<std::mutex>& lock, long lag) {
        if (posted_ - produced_ <= lag)
            return;
        producerWaiting_ = true;
        room_.wait(lock, [this, lag] { return posted_ - produced_ <= lag; });
        producerWaiting_ = false;
    }

    std::mutex mutex_;
    std::condition_variable due_;
    std::condition_variable room_;
    long posted_ = 0;
    long produced_ = 0;
    bool ended_ = false;
    bool consumerWaiting_ = false;
    bool producerWaiting_ = false;
};

AudioQueue audioQueue;
std::vector<int16_t> frameSamples;   // the emulation thread's sound buffer (no lag)

// ---- Arguments ---------------------------------------------------------------

bool ParseNumber(const std::string& text, long& value) {
    if (text.empty())
        return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* start = text.c_str() + (hex ? 2 : 0);
    if (*start == 0 || *start == '-' || *start == '+' || *start == ' ')
        return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(start, &end, hex ? 16 : 10);
    if (errno != 0 || *end != 0 || parsed > 0x7FFFFFFFLL)
        return false;
    value = static_cast<long>(parsed);
    return true;
}

// Splits "A:B" (at the first colon) or "A:B:C" (at the first two).
bool Split(const std::string& text, int parts, std::vector<std::string>& out) {
    out.clear();
    size_t from = 0;
    for (int i = 0; i < parts - 1; ++i) {
        const size_t colon = text.find(':', from);
        if (colon == std::string::npos)
            return false;
        out.push_back(text.substr(from, colon - from));
        from = colon + 1;
    }
    out.push_back(text.substr(from));
    return true;
}

bool Fail(const char* message, const std::string& argument) {
    std::fprintf(stderr, "vesk-headless: %s: %s\n", message, argument.c_str());
    return false;
}

bool ParseArguments(int argc, char** argv, bool& help) {
    help = false;
    std::vector<std::string> parts;
    std::vector<Request> captures;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            help = true;
            return true;
        }
        if (option == "--bottom-up") {
            options.screenFlags |= EmuScreenBottomUp;
            continue;
        }
        if (option.size() < 2 || option.compare(0, 2, "--") != 0) {
            if (options.haveGame)
                return Fail("more than one game", option);
            options.game = option;
            options.haveGame = true;
            continue;
        }
        if (i + 1 >= argc)
            return Fail("missing value", option);
        const std::string value = argv[++i];
        long number = 0;
        if (option == "--frames") {
            if (!ParseNumber(value, number) || number < 1)
                return Fail("bad frame count", value);
            options.frames = number;
        } else if (option == "--machine") {
            if (!ParseNumber(value, number) || number < 1 || number > 5)
                return Fail("bad machine type", value);
            options.machine = static_cast<int>(number);
        } else if (option == "--base") {
            options.base = value;
            options.haveBase = true;
        } else if (option == "--pad") {
            long frame = 0, player = 0, word = 0;
            if (!Split(value, 3, parts) || !ParseNumber(parts[0], frame) || !ParseNumber(parts[1], player) ||
                player < 1 || player > 4 || !ParseNumber(parts[2], word))
                return Fail("bad pad script entry (F:P:WORD)", value);
            options.pads.push_back({frame, static_cast<int>(player) - 1, static_cast<uint32_t>(word)});
        } else if (option == "--capture") {
            if (!Split(value, 2, parts) || !ParseNumber(parts[0], number) || number < 2 || parts[1].empty())
                return Fail("bad capture (F:FILE, F >= 2)", value);
            captures.push_back({number - 1, RequestKind::Capture, parts[1]});
        } else if (option == "--depth") {
            if (!ParseNumber(value, number) || (number != 8 && number != 16 && number != 24 && number != 32))
                return Fail("bad depth", value);
            options.depth = static_cast<int>(number);
        } else if (option == "--screen") {
            options.screenFlags &= EmuScreenBottomUp;
            if (value == "2x")
                options.screenFlags |= EmuScreenDouble;
            else if (value == "2xs")
                options.screenFlags |= EmuScreenDouble | EmuScreenScanLines;
            else if (value != "1x")
                return Fail("bad screen size", value);
        } else if (option == "--skip") {
            if (!ParseNumber(value, number))
                return Fail("bad frame skip", value);
            options.skip = static_cast<int>(number);
        } else if (option == "--sound-lag") {
            if (!ParseNumber(value, number) || number > 60)
                return Fail("bad sound lag (0-60)", value);
            options.soundLag = number;
        } else if (option == "--seed") {
            if (!ParseNumber(value, number))
                return Fail("bad seed", value);
            options.seed = static_cast<unsigned>(number);
            options.haveSeed = true;
        } else if (option == "--save-state" || option == "--load-state") {
            if (!Split(value, 2, parts) || !ParseNumber(parts[0], number) || number < 1 || parts[1].empty())
                return Fail("bad state request (F:EXT, F >= 1)", value);
            options.requests.push_back(
                {number, option == "--save-state" ? RequestKind::SaveState : RequestKind::LoadState, parts[1]});
        } else if (option == "--record") {
            long first = 0, last = 0;
            if (!Split(value, 3, parts) || !ParseNumber(parts[0], first) || !ParseNumber(parts[1], last) ||
                first < 1 || last <= first)
                return Fail("bad recording (F1:F2:EXT, 1 <= F1 < F2)", value);
            if (parts[2] != ".wav" && parts[2] != ".raw" && parts[2] != ".snd")
                return Fail("recordings are .wav, .raw or .snd", value);
            const int id = static_cast<int>(options.requests.size()) + 1;
            options.requests.push_back({first, RequestKind::RecordStart, parts[2], last, id});
            options.requests.push_back({last, RequestKind::RecordEnd, parts[2], 0, id});
        } else {
            return Fail("unknown option", option);
        }
    }
    for (const Request& capture : captures) {
        if (capture.due + 1 > options.frames)
            return Fail("capture after the last frame", std::to_string(capture.due + 1));
        options.requests.push_back(capture);
    }
    for (const Request& request : options.requests)
        if (request.due > options.frames && request.kind != RequestKind::RecordEnd)
            return Fail("request after the last frame", std::to_string(request.due));
    // A recording still running at the last frame is ended by the quit, with
    // the same file: its end is no request of its own, which could only be
    // made a frame later.
    for (Request& request : options.requests)
        request.until = std::min(request.until, options.frames);
    options.requests.erase(std::remove_if(options.requests.begin(), options.requests.end(),
                                          [](const Request& request) {
                                              return request.kind == RequestKind::RecordEnd &&
                                                     request.due >= options.frames;
                                          }),
                           options.requests.end());
    // Earliest first; the command line's order among requests of one frame.
    std::stable_sort(options.requests.begin(), options.requests.end(),
                     [](const Request& a, const Request& b) { return a.due < b.due; });
    std::stable_sort(options.pads.begin(), options.pads.end(),
                     [](const PadWord& a, const PadWord& b) { return a.frame < b.frame; });
    return true;
}

// ---- Audio ---------------------------------------------------------------------

// One MakeSound of a frame's 735 sample frames into `samples`.
void MakeFrameSound(std::vector<int16_t>& samples) {
    samples.resize(2 * SampleFramesPerFrame);
    EmuSoundBuffer buffer{};
    buffer.samples = samples.data();
    buffer.rate = SampleRate;
    buffer.bitsPerSample = 16;
    buffer.stereo = 1;
    buffer.frames = SampleFramesPerFrame;
    buffer.quality = 1;
    MakeSound(&buffer);
}

// The main thread as the sound device's thread (with a lag): one frame's
// sound for every frame posted, until the emulation has ended.
void AudioLoop() {
    std::vector<int16_t> samples;
    while (audioQueue.Take()) {
        MakeFrameSound(samples);
        audioQueue.Made();
    }
}

// The sound of the frame just completed. Without a lag it is made here and
// now; with one it is posted, and before a request or the quit (`drain`)
// the audio thread catches up, so a recording starts and ends exactly at
// the frame asked for.
void FrameSound(bool drain) {
    if (options.soundLag == 0) {
        MakeFrameSound(frameSamples);
        return;
    }
    audioQueue.Post(options.soundLag);
    if (drain)
        audioQueue.Drain();
}

// ---- Picture -----------------------------------------------------------------------

void PrepareScreen(int width, int height) {
    if (width == screenWidth && height == screenHeight)
        return;
    screenWidth = width;
    screenHeight = height;
    const bool doubled = (options.screenFlags & EmuScreenDouble) != 0;
    const int hostWidth = std::max(width, 0) * (doubled ? 2 : 1);
    const int hostHeight = std::max(height, 0) * (doubled ? 2 : 1);
    const int pitch = (hostWidth * (options.depth / 8) + 3) & ~3;
    screenPixels.assign(static_cast<size_t>(pitch) * std::max(hostHeight, 1), 0);
    screen.pixels = screenPixels.data();
    screen.width = hostWidth;
    screen.height = hostHeight;
    screen.pitch = pitch;
    screen.bitsPerPixel = options.depth;
    screen.paletteBase = 0;
    // 5-5-5 and 8-8-8: the layouts a BMP file of 16 and 24/32 bits without
    // masks of its own stands for, so captures read back with their colours.
    if (options.depth == 16) {
        screen.redMask = 0x7C00;
        screen.greenMask = 0x03E0;
        screen.blueMask = 0x001F;
    } else {
        screen.redMask = 0xFF0000;
        screen.greenMask = 0x00FF00;
        screen.blueMask = 0x0000FF;
    }
    screen.flags = options.screenFlags;
}

// ---- Recordings --------------------------------------------------------------------------

// The recording running, as the host asked for it. The core keeps one file
// open at a time, so any other file it opens (a state saved or loaded, a
// capture, another recording) ends the recording there.
struct RunningRecording {
    bool on = false;
    int id = 0;
    std::string extension;
    long since = 0;     // recording the sound of the frames after this one
    long until = 0;     // ... up to this one
};
RunningRecording recording;

// Another file opens after frame `frame`: the recording ends with it, and
// when that is before its last frame the user hears of it.
void OpenOtherFile(const std::string& what, long frame) {
    if (!recording.on)
        return;
    recording.on = false;
    if (frame >= recording.until)
        return;
    std::fprintf(stderr,
                 "vesk-headless: %s ends the %s recording of frames %ld to %ld there: it holds frames %ld "
                 "to %ld (one file is open at a time)\n",
                 what.c_str(), recording.extension.c_str(), recording.since + 1, recording.until,
                 recording.since + 1, frame);
}

// ---- The frame call-back ---------------------------------------------------------------

long callbacks = 0;     // every call-back, counted frames and those past the last
bool quitMade = false;

// The end of a recording that another file has ended already: nothing is
// left to ask of the core (the end would end another recording).
bool EndsNothing(const Request& request) {
    return request.kind == RequestKind::RecordEnd && !(recording.on && recording.id == request.recording);
}

void IssueRequest(Request& request) {
    request.done = true;
    if (request.due != callbacks)
        std::fprintf(stderr, "vesk-headless: request of frame %ld made at frame %ld (one request per frame)\n",
                     request.due, callbacks);
    const std::string after = " after frame " + std::to_string(frameCount);
    switch (request.kind) {
    case RequestKind::Capture:
        // Straight to the file named: a capture touches no side file.
        captureArmed = true;
        CaptureScreenToFile(request.text.c_str());
        break;
    case RequestKind::SaveState:
        OpenOtherFile("the state save" + after, frameCount);
        SaveState(request.text.c_str());
        break;
    case RequestKind::LoadState:
        OpenOtherFile("the state load" + after, frameCount);
        LoadState(request.text.c_str());
        break;
    case RequestKind::RecordStart:
        OpenOtherFile("the " + request.text + " recording starting" + after, frameCount);
        RecordSound(request.text.c_str());
        recording = {true, request.recording, request.text, frameCount, request.until};
        break;
    case RequestKind::RecordEnd:
        recording.on = false;
        RecordEnd();
        break;
    }
}

// The core takes one request per frame, so requests still waiting at the
// last frame (more than one there, or pushed on by earlier ones) are made
// in the call-backs that follow, and the quit after them. Those frames past
// the last are not counted, heard or given pads, and are drawn only for a
// capture still waiting for its picture.
int FrameCallback(int width, int height) {
    if (quitMade)
        return 0;
    callbacks += 1;
    const bool counted = frameCount < options.frames;
    if (counted)
        frameCount += 1;

    // The next request to make, past those that need nothing of the core.
    Request* next = nullptr;
    for (Request& request : options.requests) {
        if (request.done)
            continue;
        if (request.due <= frameCount && EndsNothing(request)) {
            request.done = true;
            continue;
        }
        next = &request;
        break;
    }
    const bool requestNow = next != nullptr && next->due <= frameCount;
    const bool quitNow = next == nullptr && frameCount >= options.frames;

    // The sound of this frame, before anything else happens in it.
    if (counted)
        FrameSound(requestNow || quitNow);

    if (counted || captureArmed) {
        PrepareScreen(width, height);
        // A picture made writes the capture armed (a failure has its
        // warning from the core and counts in WriteFailureCount).
        if (MakeImage(&screen) == 0 && captureArmed) {
            captureArmed = false;
            OpenOtherFile("the capture of frame " + std::to_string(frameCount), frameCount);
        }
    }

    if (counted) {
        // Pads for the next frame.
        EmuPadState pads{};
        for (const PadWord& entry : options.pads)
            if (entry.frame <= frameCount + 1)
                pads.pad[entry.player] = entry.word;
        SetPadState(&pads);
    }

    if (requestNow) {
        IssueRequest(*next);
    } else if (quitNow) {
        quitMade = true;
        Quit();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Past a file-size limit (ulimit -f) a write fails with EFBIG and takes
    // the reported failure path, instead of the signal ending the process
    // before the battery files are written.
    std::signal(SIGXFSZ, SIG_IGN);
    bool help = false;
    if (!ParseArguments(argc, argv, help)) {
        std::fputs(Usage, stderr);
        return 2;
    }
    if (help) {
        std::fputs(Usage, stdout);
        return 0;
    }

    // The core would run its demo game in place of a file that can not be a
    // game at all, and the run would look like a good one.
    if (options.haveGame) {
        const std::string problem = vesk::GameFileProblem(options.game);
        if (!problem.empty()) {
            std::fprintf(stderr, "vesk-headless: %s: %s\n", options.game.c_str(), problem.c_str());
            return 1;
        }
    }

    Cartridge cart{};
    cart.source = CartridgeFromFile;
    // No game: an empty path cannot be opened, so the core runs the demo game.
    cart.path = options.haveGame ? options.game.c_str() : "";
    // Side files are named after the game's own path, as the desktop
    // application names them, so both find the same saves beside the game.
    std::string base = options.haveBase ? options.base : options.haveGame ? options.game : "./default";
    cart.basePath = base.c_str();
    cart.image = nullptr;
    cart.imageSize = 0;
    cart.flags = CartridgeAllowSideFiles | options.machine;
    cart.frameCallback = FrameCallback;

    if (options.haveSeed)
        SeedRandom(options.seed);
    SetParameter(ParameterSkipFrames, options.skip);

    int result = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread emulation([&cart, &result] {
        result = Emulate(&cart);
        audioQueue.End();
    });
    if (options.soundLag != 0)
        AudioLoop();
    emulation.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (result != 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "vesk-headless: the game cannot be built\n");
        return 1;
    }
    // Every file the core could not write has its warning on standard error.
    failures += WriteFailureCount();
    if (captureArmed) {
        std::fprintf(stderr, "vesk-headless: no picture came for the capture\n");
        failures += 1;
    }
    std::fflush(stdout);
    std::printf("frames %ld in %.2f s: %.0f fps\n", frameCount, seconds,
                seconds > 0 ? static_cast<double>(frameCount) / seconds : 0.0);
    return failures != 0 ? 1 : 0;
}
