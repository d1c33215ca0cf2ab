// Helpers of the PC Engine machine tests: HuCard images built from bytes,
// and a host for building and running the machine from them.
//
// The host: the core's Emulate runs with the image as its game, and the test
// body runs inside the first frame call-back. So the image (and its side
// files, for a file game) is the core's running game, and the body builds
// the PC Engine machine itself with PCEngine_Init, runs it frame by frame
// (RunFrames) and trashes it. The game is handed over as a memory image or
// as a file whose name does not mark it as a PC Engine game, so that the core
// hosts it with the demo game, whichever machines are compiled in. What
// every machine's tests share comes from vesk_test_support.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pcengine_internal.h"
#include "vesk/emulator.h"
#include "vesk_test_support.h"

namespace pctest {

inline constexpr uint32_t Bank = 8192;

// An image of `banks` banks of 8 KB, each filled with its own number; bank 0
// ends with the vectors ($FFF6 IRQ2, $FFF8 IRQ1, $FFFA timer, $FFFC NMI,
// $FFFE reset), all pointing at `entry` (code at $E000 is bank 0's start).
inline std::vector<uint8_t> BuildCard(int banks, uint16_t entry = 0xE000) {
    std::vector<uint8_t> image(static_cast<size_t>(banks) * Bank);
    for (int b = 0; b < banks; ++b) {
        for (uint32_t i = 0; i < Bank; ++i) image[b * Bank + i] = static_cast<uint8_t>(b);
    }
    for (uint32_t v = 0x1FF6; v < 0x2000; v += 2) {
        image[v] = static_cast<uint8_t>(entry);
        image[v + 1] = static_cast<uint8_t>(entry >> 8);
    }
    return image;
}

// Puts bytes at processor address `address` of bank 0 as mapped at $E000.
inline void PutCode(std::vector<uint8_t>& image, uint16_t address, std::initializer_list<uint8_t> bytes) {
    size_t at = address & 0x1FFF;
    for (uint8_t byte : bytes) image[at++] = byte;
}

inline void PutVector(std::vector<uint8_t>& image, uint16_t vector, uint16_t target) {
    image[vector & 0x1FFF] = static_cast<uint8_t>(target);
    image[(vector & 0x1FFF) + 1] = static_cast<uint8_t>(target >> 8);
}

// A 512-byte header with the given first two bytes, then the image.
inline std::vector<uint8_t> WithHeader(const std::vector<uint8_t>& image, uint8_t byte0, uint8_t byte1) {
    // Sized once and copied into (GCC 12 at -O2 warns falsely about insert here).
    std::vector<uint8_t> file(512 + image.size(), 0);
    file[0] = byte0;
    file[1] = byte1;
    std::copy(image.begin(), image.end(), file.begin() + 512);
    return file;
}

// ---- The host ---------------------------------------------------------------------
struct HostState {
    std::function<void()> body;
    int depth = 0;          // inside the body: frame call-backs of the PC Engine
    int frames = 0;         // PC Engine frames seen in the current RunFrames
    int stopAfter = 0;
    std::function<void(int)> perFrame;
};

inline HostState& Host() {
    static HostState state;
    return state;
}

inline int HostCallback(int, int) {
    HostState& host = Host();
    if (host.depth > 0) {
        ++host.frames;
        if (host.perFrame) host.perFrame(host.frames);
        if (host.frames >= host.stopAfter) CPURunning = 0;
        return 0;
    }
    ++host.depth;
    if (host.body) host.body();
    --host.depth;
    Quit();
    return 0;
}

// Runs the PC Engine machine (built already) for `frames` frame call-backs;
// `perFrame` sees each frame's number (from 1).
inline int RunFrames(int frames, std::function<void(int)> perFrame = nullptr) {
    HostState& host = Host();
    host.frames = 0;
    host.stopAfter = frames;
    host.perFrame = std::move(perFrame);
    (void)PCEngine_Execute();
    host.perFrame = nullptr;
    return host.frames;
}

// Runs `body` with the memory image as the core's running game.
inline int WithMemoryGame(const std::vector<uint8_t>& image, std::function<void()> body) {
    Host().body = std::move(body);
    Cartridge cart = vesktest::MemoryCartridge(image, 0, HostCallback);
    const int result = Emulate(&cart);
    Host().body = nullptr;
    return result;
}

// Builds the machine from the card (a memory game), runs `body` with it
// built and trashes it.
inline void WithMachine(const std::vector<uint8_t>& card, const std::function<void()>& body) {
    ASSERT_EQ(WithMemoryGame(card,
                             [&] {
                                 ASSERT_EQ(PCEngine_Init(), 0);
                                 body();
                                 PCEngine_Trash();
                             }),
              0);
}

// Runs `body` with the file as the core's running game, side files allowed
// under `basePath`.
inline int WithFileGame(const std::string& path, const std::string& basePath, std::function<void()> body) {
    Host().body = std::move(body);
    Cartridge cart = vesktest::FileCartridge(path, basePath, CartridgeAllowSideFiles, HostCallback);
    const int result = Emulate(&cart);
    Host().body = nullptr;
    return result;
}

// ---- Files ----------------------------------------------------------------------
using vesktest::ReadFile;
using vesktest::WriteFile;

// A fresh folder "vesk-pc-XXXXXX", removed at the end (in memory where
// /dev/shm exists).
struct TempFolder : vesktest::TempFolder {
    TempFolder() : vesktest::TempFolder("vesk-pc-") {}
};

// The game file "game.bin" in the folder, with base path "<folder>/game".
struct FileGame {
    TempFolder folder;
    std::string path;
    std::string base;
    explicit FileGame(const std::vector<uint8_t>& bytes) {
        path = (folder.path / "game.bin").string();
        base = (folder.path / "game").string();
        WriteFile(path, bytes);
    }
    std::filesystem::path Side(const char* extension) const { return base + extension; }
};

}  // namespace pctest
