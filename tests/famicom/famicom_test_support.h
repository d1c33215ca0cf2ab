// Helpers of the Famicom tests: iNES images built from bytes, runs of the
// whole machine through the core's Emulate with a per-frame hook, the test
// programs assembled with cc65, temporary folders for side files. What every
// machine's tests share comes from vesk_test_support.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "vesk/emulator.h"
#include "vesk_test_support.h"

namespace fctest {

// An iNES image: header, optional trainer, program banks of 16 KB, character
// banks of 8 KB. Each program bank is filled with `fill` and ends with the
// three vectors (NMI, reset, IRQ) pointing at `vector`; the caller then puts
// code at the offsets it needs.
struct ImageSpec {
    int programBanks = 2;
    int characterBanks = 1;
    uint8_t flags6 = 0;
    uint8_t flags7 = 0;
    bool trainer = false;
    uint8_t fill = 0xEA;            // NOP
    uint16_t vector = 0x8000;
};

inline std::vector<uint8_t> BuildImage(const ImageSpec& spec) {
    std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, static_cast<uint8_t>(spec.programBanks),
                                  static_cast<uint8_t>(spec.characterBanks),
                                  static_cast<uint8_t>(spec.flags6 | (spec.trainer ? 4 : 0)), spec.flags7,
                                  0, 0, 0, 0, 0, 0, 0, 0};
    if (spec.trainer) {
        for (int i = 0; i < 512; ++i) image.push_back(static_cast<uint8_t>(0x80 | (i & 0x7F)));
    }
    for (int bank = 0; bank < spec.programBanks; ++bank) {
        size_t start = image.size();
        image.resize(start + 16384, spec.fill);
        for (int v = 0; v < 3; ++v) {
            image[start + 0x3FFA + 2 * v] = static_cast<uint8_t>(spec.vector);
            image[start + 0x3FFB + 2 * v] = static_cast<uint8_t>(spec.vector >> 8);
        }
    }
    for (int bank = 0; bank < spec.characterBanks; ++bank) {
        image.resize(image.size() + 8192, static_cast<uint8_t>(bank));
    }
    return image;
}

// Offset in the image of CPU address `address` in program bank `bank`
// (address taken within the bank's 16 KB).
inline size_t ProgramOffset(const ImageSpec& spec, int bank, uint16_t address) {
    return 16 + (spec.trainer ? 512 : 0) + static_cast<size_t>(bank) * 16384 + (address & 0x3FFF);
}

using vesktest::Put;

// ---- Runs through the core ------------------------------------------------------
// The hook gets the number of the frame just completed (from 1) and returns
// false to quit.
using vesktest::FrameCallback;
using vesktest::FrameHook;
using vesktest::FrameNumber;

// Runs a memory image (forced to the Famicom machine) until the hook says
// stop; Emulate's result.
inline int RunMemoryImage(const std::vector<uint8_t>& image, std::function<bool(int)> hook) {
    return vesktest::RunCartridge(vesktest::MemoryCartridge(image, MachineFamicom, FrameCallback), std::move(hook));
}

// Runs a game file with side files allowed under `basePath`.
inline int RunFile(const std::string& path, const std::string& basePath, std::function<bool(int)> hook) {
    return vesktest::RunCartridge(
        vesktest::FileCartridge(path, basePath, MachineFamicom | CartridgeAllowSideFiles, FrameCallback),
        std::move(hook));
}

// ---- Files ----------------------------------------------------------------------
using vesktest::ReadFile;
using vesktest::WriteFile;

// A fresh folder "vesk-fc-XXXXXX", removed at the end: in memory (/dev/shm)
// where there is one, else under the system's temporary folder.
struct TempFolder : vesktest::TempFolder {
    TempFolder() : vesktest::TempFolder("vesk-fc-") {}
};

// ---- Test programs assembled with cc65 ---------------------------------------------
// Path of asm/<name>.s assembled into an image, or empty when cc65 is not
// installed (the test then skips).
inline std::string TestRom(const char* name) {
#ifdef FAMICOM_TEST_ROM_DIR
    return vesktest::ExistingFile(FAMICOM_TEST_ROM_DIR, name, ".nes");
#else
    (void)name;
    return {};
#endif
}

using vesktest::HeadlessPath;

}  // namespace fctest
