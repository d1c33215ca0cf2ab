// What the fuzz targets share: a quiet core log, whole-machine runs through
// Emulate with a frame watchdog (the frame call-back quits after a given
// number of frames), a host that asks for every picture format and for the
// sound of every frame, pads that change from frame to frame, and a folder
// in memory for side files.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "vesk/emulator.h"
#include "vesk/machine.h"

namespace vfuzz {

// The core's progress log goes to standard output, a few lines for every
// game built: thrown away unless VESK_FUZZ_VERBOSE is set. Standard error
// (the sanitizers' and libFuzzer's reports) stays.
inline void QuietLog() {
    if (std::getenv("VESK_FUZZ_VERBOSE") != nullptr) return;
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        (void)::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
}

// A number from the environment, or `fallback` when unset or not a number.
inline int EnvironmentNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == 0) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == 0 && value > 0 && value < 100000 ? static_cast<int>(value) : fallback;
}

// ---- Files ---------------------------------------------------------------------
inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

// A fresh folder in memory (/dev/shm, else the system's temporary folder)
// that lives as long as the process: the core flushes every file it
// commits, which costs nothing there.
inline std::filesystem::path ScratchFolder(const char* prefix) {
    std::error_code error;
    std::filesystem::path root = "/dev/shm";
    if (!std::filesystem::is_directory(root, error)) root = std::filesystem::temp_directory_path();
    std::string pattern = (root / (std::string(prefix) + "XXXXXX")).string();
    const char* made = mkdtemp(pattern.data());
    if (made == nullptr) {
        std::perror(pattern.c_str());
        std::abort();
    }
    static std::vector<std::filesystem::path> folders;
    // Removed when the fuzzer ends normally.
    if (folders.empty()) {
        std::atexit([] {
            std::error_code ignored;
            for (const auto& folder : folders) std::filesystem::remove_all(folder, ignored);
        });
    }
    folders.push_back(made);
    return made;
}

// Removes every file of `folder` but `keep`.
inline void ClearFolder(const std::filesystem::path& folder, const std::filesystem::path& keep = {}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path() != keep) std::filesystem::remove_all(entry.path(), error);
    }
}

// ---- The host -------------------------------------------------------------------
// Picture formats the host asks for, one after another from frame to frame:
// every depth, single and double size, scan lines, rows bottom up.
struct ScreenFormat {
    int bitsPerPixel;
    int flags;
};
inline constexpr ScreenFormat ScreenFormats[] = {
    {32, 0},
    {16, 0},
    {8, EmuScreenDouble},
    {24, EmuScreenBottomUp},
    {32, EmuScreenDouble | EmuScreenScanLines},
    {16, EmuScreenDouble | EmuScreenBottomUp},
};

struct Host {
    int framesToRun = 4;
    int frame = 0;
    // Called after the frame's sound and picture, with the number of the
    // frame just completed (from 1); the run quits after framesToRun.
    std::function<void(int frame)> perFrame;
    uint32_t padSeed = 0x12345678u;
    std::vector<uint8_t> pixels;
    std::vector<int16_t> samples;
};

inline Host*& CurrentHost() {
    static Host* host = nullptr;
    return host;
}

inline void MakeFrameSound(Host& host) {
    // 735 sample frames (44,100 Hz / 60) with and without interpolation.
    constexpr int frames = 735;
    host.samples.assign(2 * frames, 0);
    EmuSoundBuffer buffer{};
    buffer.samples = host.samples.data();
    buffer.rate = 44100;
    buffer.bitsPerSample = 16;
    buffer.stereo = 1;
    buffer.frames = frames;
    buffer.quality = host.frame & 1;
    (void)MakeSound(&buffer);
}

inline void MakeFramePicture(Host& host, int width, int height) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return;
    const ScreenFormat& format = ScreenFormats[static_cast<size_t>(host.frame) % std::size(ScreenFormats)];
    const int scale = (format.flags & EmuScreenDouble) ? 2 : 1;
    EmuScreen screen{};
    screen.width = width * scale;
    screen.height = height * scale;
    screen.pitch = (screen.width * (format.bitsPerPixel / 8) + 3) & ~3;
    screen.bitsPerPixel = format.bitsPerPixel;
    screen.paletteBase = 16;
    if (format.bitsPerPixel == 16) {
        screen.redMask = 0x7C00;
        screen.greenMask = 0x03E0;
        screen.blueMask = 0x001F;
    } else {
        screen.redMask = 0xFF0000;
        screen.greenMask = 0x00FF00;
        screen.blueMask = 0x0000FF;
    }
    screen.flags = format.flags;
    // Exactly the picture's bytes, so that a write past it is caught.
    host.pixels.assign(static_cast<size_t>(screen.pitch) * static_cast<size_t>(screen.height), 0);
    screen.pixels = host.pixels.data();
    (void)MakeImage(&screen);
}

inline void SetFramePads(Host& host) {
    EmuPadState pads{};
    for (uint32_t& pad : pads.pad) {
        host.padSeed = host.padSeed * 1103515245u + 12345u;
        pad = (host.padSeed >> 16) & 0x0FFF;
    }
    SetPadState(&pads);
}

inline int FrameCallback(int width, int height) {
    Host& host = *CurrentHost();
    ++host.frame;
    MakeFrameSound(host);
    MakeFramePicture(host, width, height);
    SetFramePads(host);
    if (host.perFrame) host.perFrame(host.frame);
    // The watchdog: a game runs only so many frames, whatever it does.
    if (host.frame >= host.framesToRun) Quit();
    return 0;
}

// Runs `cart` through Emulate with the host; Emulate's result.
inline int Run(Cartridge cart, Host& host) {
    CurrentHost() = &host;
    host.frame = 0;
    cart.frameCallback = FrameCallback;
    SeedRandom(1);
    const int result = Emulate(&cart);
    CurrentHost() = nullptr;
    return result;
}

inline Cartridge MemoryCartridge(const uint8_t* data, size_t size, int flags) {
    Cartridge cart{};
    cart.source = CartridgeFromMemory;
    cart.image = data;
    cart.imageSize = static_cast<uint32_t>(size);
    cart.flags = flags;
    return cart;
}

inline Cartridge FileCartridge(const std::string& path, const std::string& basePath, int flags) {
    Cartridge cart{};
    cart.source = CartridgeFromFile;
    cart.path = path.c_str();
    cart.basePath = basePath.c_str();
    cart.flags = flags;
    return cart;
}

}  // namespace vfuzz
