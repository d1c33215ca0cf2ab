// Helpers every machine's tests share: bytes put into images, files read and
// written as bytes, temporary folders for side files, the core's game
// records, whole-machine runs through Emulate with a per-frame hook, runs
// with and without a host request or a state load compared, and the
// headless host's path. The machines' own support headers build their images
// and name these helpers in their own namespaces.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "vesk/emulator.h"

namespace vesktest {

// ---- Bytes ----------------------------------------------------------------------
inline void Put(std::vector<uint8_t>& image, size_t offset, std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) image[offset++] = byte;
}

inline void Put(std::vector<uint8_t>& image, size_t offset, const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) image[offset++] = byte;
}

// ---- Files ----------------------------------------------------------------------
// The whole file (empty when it cannot be read).
inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `bytes` as the whole file.
inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Where a temporary folder is made: in memory (/dev/shm) where there is one,
// since the core flushes every committed file to the disk, else under the
// system's temporary folder; or always under the system's temporary folder.
enum class TempRoot { MemoryFirst, System };

// A fresh folder "<root>/<prefix>XXXXXX", removed with all it holds at the end.
struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(const char* prefix, TempRoot where = TempRoot::MemoryFirst) {
        std::filesystem::path root;
        if (where == TempRoot::MemoryFirst) {
            std::error_code error;
            root = "/dev/shm";
            if (!std::filesystem::is_directory(root, error)) root = std::filesystem::temp_directory_path();
        } else {
            root = std::filesystem::temp_directory_path();
        }
        std::string pattern = (root / (std::string(prefix) + "XXXXXX")).string();
        const char* made = mkdtemp(pattern.data());
        if (made == nullptr) throw std::runtime_error("cannot make a temporary folder " + pattern);
        path = made;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

// A disk that fills up: while it lives, writes past `bytes` in any file fail
// with EFBIG (the file-size limit, its signal ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        struct rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit previous_ {};
    void (*previousHandler_)(int) = nullptr;
};

// The warning a machine's build gives for a battery or clock file `side`
// that is kept as it is: a folder in its place (`linkTarget` empty), or a
// link to `linkTarget`, a file of another kind.
inline std::string KeptSideFileWarning(const std::filesystem::path& side,
                                       const std::filesystem::path& linkTarget = {}) {
    const std::string ending = side.extension().string();
    const std::string reason =
        linkTarget.empty() ? "could not be read (Is a directory); it is kept as it is and not written over"
                           : "a link to " + std::filesystem::canonical(linkTarget).string() + ", which is not a " +
                                 ending + " file: not read or written";
    return "VESK: can not write " + side.string() + ": " + reason + "\n";
}

// ---- Game records ----------------------------------------------------------------
using FrameCallbackFunction = int (*)(int width, int height);

// A memory image as the game, `flags` as given (forced machine, side files).
inline Cartridge MemoryCartridge(const std::vector<uint8_t>& image, int flags, FrameCallbackFunction callback) {
    Cartridge cart{};
    cart.source = CartridgeFromMemory;
    cart.image = image.data();
    cart.imageSize = static_cast<uint32_t>(image.size());
    cart.flags = flags;
    cart.frameCallback = callback;
    return cart;
}

// A game file, side files under `basePath` when `flags` allows them.
inline Cartridge FileCartridge(const std::string& path, const std::string& basePath, int flags,
                               FrameCallbackFunction callback) {
    Cartridge cart{};
    cart.source = CartridgeFromFile;
    cart.path = path.c_str();
    cart.basePath = basePath.c_str();
    cart.flags = flags;
    cart.frameCallback = callback;
    return cart;
}

// ---- Runs through the core ------------------------------------------------------
// The hook gets the number of the frame just completed (from 1) and returns
// false to quit. The frame call-back keeps the size of the last frame.
inline std::function<bool(int)>& FrameHook() {
    static std::function<bool(int)> hook;
    return hook;
}
inline int& FrameNumber() {
    static int number = 0;
    return number;
}
inline int& LastWidth() {
    static int width = 0;
    return width;
}
inline int& LastHeight() {
    static int height = 0;
    return height;
}
inline int FrameCallback(int width, int height) {
    LastWidth() = width;
    LastHeight() = height;
    int frame = ++FrameNumber();
    if (!FrameHook() || !FrameHook()(frame)) Quit();
    return 0;
}

// Runs `cart` with FrameCallback and `hook` until the hook says stop;
// Emulate's result.
inline int RunCartridge(Cartridge cart, std::function<bool(int)> hook) {
    FrameHook() = std::move(hook);
    FrameNumber() = 0;
    cart.frameCallback = FrameCallback;
    int result = Emulate(&cart);
    FrameHook() = nullptr;
    return result;
}

// ---- What a machine has computed ---------------------------------------------------
// Taken in a frame call-back: the processor's values (its budget among them),
// RAM, battery RAM and the picture; `budget` alone is what a run carries on
// with from one entry into the processor loop to the next.
struct MachineSnapshot {
    std::vector<int> processor;
    std::vector<uint8_t> ram;
    std::vector<uint8_t> battery;
    std::vector<uint32_t> picture;
    std::vector<int> budget;
};

// Empty when `one` and `other` hold the same, else the parts that differ
// (the processor's values with them).
inline std::string Differences(const MachineSnapshot& one, const MachineSnapshot& other) {
    const auto values = [](const std::vector<int>& numbers) {
        std::string text;
        for (int number : numbers) text += (text.empty() ? "" : " ") + std::to_string(number);
        return "{" + text + "}";
    };
    std::string text;
    if (one.processor != other.processor) {
        text += "processor " + values(one.processor) + " against " + values(other.processor) + "; ";
    }
    if (one.ram != other.ram) text += "RAM; ";
    if (one.battery != other.battery) text += "battery RAM; ";
    if (one.picture != other.picture) text += "picture; ";
    return text;
}

// ---- Requests that let the machine go on --------------------------------------------
// Each ends a run of the machine, which then goes on; none may change what it
// computes from then on. `make` asks for it from inside a frame call-back.
struct HostRequest {
    const char* name;
    void (*make)();
};
inline void PrintTo(const HostRequest& request, std::ostream* out) { *out << request.name; }
inline std::vector<HostRequest> RequestsThatGoOn() {
    return {{"SaveState", [] { SaveState(".st1"); }},
            {"CaptureScreen", [] { CaptureScreen(nullptr); }},
            {"RecordEnd", [] { RecordEnd(); }}};
}

// A game run twice through `run(hook)` (which runs it with that per-frame
// hook and gives Emulate's result), `take()` giving what the machine holds at
// frame 29 of each; the second run makes `request` at frame 5.
template <typename Snapshot> struct RunsAroundRequest {
    int resultWithout, resultWith;
    Snapshot without, with;
};
template <typename Snapshot, typename Run, typename Take>
RunsAroundRequest<Snapshot> RunWithoutAndWithRequest(const HostRequest& request, Run run, Take take) {
    constexpr int requestFrame = 5, comparedFrame = 29;
    RunsAroundRequest<Snapshot> runs{};
    for (bool withRequest : {false, true}) {
        Snapshot& snapshot = withRequest ? runs.with : runs.without;
        (withRequest ? runs.resultWith : runs.resultWithout) = run([&](int frame) {
            if (frame == requestFrame && withRequest) request.make();
            if (frame == comparedFrame) snapshot = take();
            return frame < comparedFrame;
        });
    }
    return runs;
}

// Empty when both runs ended well and frame 29 is the same in both, else
// what went wrong.
inline std::string Fault(const RunsAroundRequest<MachineSnapshot>& runs) {
    if (runs.resultWithout != 0 || runs.resultWith != 0) return "a run did not end with 0";
    if (runs.without.ram.empty() || runs.with.ram.empty()) return "a run did not reach frame 29";
    return Differences(runs.with, runs.without);
}

// ---- A state load, whatever came before ---------------------------------------------
// A game run three times through `run(hook)`, which keeps the side files
// from one run to the next: the first saves the state at frame 3, the other
// two load it at frames `firstLoad` and `secondLoad` (after 3), after lives
// of different lengths. `take()` gives what the machine holds at the frame of
// each load (before it) and ten frames after it; from the load on, both runs
// must go the same way.
template <typename Snapshot> struct RunsFromOneState {
    int resultSave, resultFirst, resultSecond;
    Snapshot atFirstLoad, atSecondLoad;
    Snapshot afterFirstLoad, afterSecondLoad;
};
template <typename Snapshot, typename Run, typename Take>
RunsFromOneState<Snapshot> LoadOneStateAtTwoFrames(Run run, Take take, int firstLoad, int secondLoad) {
    constexpr int saveFrame = 3, framesAfterLoad = 10;
    RunsFromOneState<Snapshot> runs{};
    runs.resultSave = run([](int frame) {
        if (frame == saveFrame) SaveState(".st1");
        return frame <= saveFrame;
    });
    for (bool second : {false, true}) {
        const int load = second ? secondLoad : firstLoad;
        Snapshot& atLoad = second ? runs.atSecondLoad : runs.atFirstLoad;
        Snapshot& afterLoad = second ? runs.afterSecondLoad : runs.afterFirstLoad;
        (second ? runs.resultSecond : runs.resultFirst) = run([&](int frame) {
            if (frame == load) {
                atLoad = take();
                LoadState(".st1");
            }
            if (frame == load + framesAfterLoad) afterLoad = take();
            return frame < load + framesAfterLoad;
        });
    }
    return runs;
}

// Empty when the runs ended well, reached the loads with different budgets
// and are the same ten frames after them, else what went wrong.
inline std::string Fault(const RunsFromOneState<MachineSnapshot>& runs) {
    if (runs.resultSave != 0 || runs.resultFirst != 0 || runs.resultSecond != 0) return "a run did not end with 0";
    if (runs.afterFirstLoad.ram.empty() || runs.afterSecondLoad.ram.empty()) return "a run ended before its load";
    if (runs.atFirstLoad.budget == runs.atSecondLoad.budget) return "the lives before the loads left the same budget";
    return Differences(runs.afterSecondLoad, runs.afterFirstLoad);
}

// ---- Built programs ----------------------------------------------------------------
// "<folder>/<name><extension>" when that file exists, else empty (the test
// then skips).
inline std::string ExistingFile(const char* folder, const char* name, const char* extension) {
    std::filesystem::path path = std::filesystem::path(folder) / (std::string(name) + extension);
    if (std::filesystem::exists(path)) return path.string();
    return {};
}

// The headless host built with the tests, or empty when it is not built.
inline std::string HeadlessPath() {
#ifdef VESK_HEADLESS_PATH
    return VESK_HEADLESS_PATH;
#else
    return {};
#endif
}

}  // namespace vesktest
