// Helpers of the Game Boy tests: cartridge images built from bytes, runs of
// the whole machine through the core's Emulate with a per-frame hook, state
// files saved and loaded from inside the hook, temporary folders for side
// files. What every machine's tests share comes from vesk_test_support.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "vesk/emulator.h"
#include "vesk_test_support.h"

namespace gbtest {

// A cartridge image: `banks` ROM banks of 16 KB with the header at
// 0100-014F. The machine checks no logo or checksum; the header checksum
// (014D) is filled in anyway so the images are well formed. Entry 0100:
// NOP / JP 0150. Every ROM bank j carries a signature at the start of
// each 4 KB quarter k: bytes j & 0xFF, j >> 8, k, 0xA5.
struct ImageSpec {
    int banks = 2;
    uint8_t type = 0x00;       // header byte 0147
    uint8_t romSize = 0x00;    // 0148
    uint8_t ramSize = 0x00;    // 0149
    uint8_t colour = 0x00;     // 0143
    uint8_t largeFrame = 0x00; // 0146 (3: the 256x224 frame)
    uint8_t fill = 0x00;       // NOP
};

using vesktest::Put;

inline void FixHeaderChecksum(std::vector<uint8_t>& image) {
    uint8_t sum = 0;
    for (size_t i = 0x134; i <= 0x14C; ++i) sum = static_cast<uint8_t>(sum - image[i] - 1);
    image[0x14D] = sum;
}

inline std::vector<uint8_t> BuildImage(const ImageSpec& spec) {
    std::vector<uint8_t> image(static_cast<size_t>(spec.banks) * 16384, spec.fill);
    for (int bank = 0; bank < spec.banks; ++bank) {
        for (int quarter = 0; quarter < 4; ++quarter) {
            Put(image, static_cast<size_t>(bank) * 16384 + quarter * 4096,
                {static_cast<uint8_t>(bank), static_cast<uint8_t>(bank >> 8), static_cast<uint8_t>(quarter), 0xA5});
        }
    }
    Put(image, 0x100, {0x00, 0xC3, 0x50, 0x01});   // NOP / JP 0150
    const char title[] = "VESKTEST";
    for (size_t i = 0; i + 1 < sizeof(title); ++i) image[0x134 + i] = static_cast<uint8_t>(title[i]);
    image[0x143] = spec.colour;
    image[0x146] = spec.largeFrame;
    image[0x147] = spec.type;
    image[0x148] = spec.romSize;
    image[0x149] = spec.ramSize;
    Put(image, 0x150, {0x18, 0xFE});   // JR -2: wait forever
    FixHeaderChecksum(image);
    return image;
}

// An image whose program starts at 0150 with `code` (a 32 KB cartridge
// without a controller unless the ImageSpec says otherwise). Interrupt handlers
// can be put at 0040-0060 with Put.
inline std::vector<uint8_t> Program(const std::vector<uint8_t>& code, ImageSpec spec = {}) {
    std::vector<uint8_t> image = BuildImage(spec);
    Put(image, 0x150, code);
    FixHeaderChecksum(image);
    return image;
}

// ---- Runs through the core ------------------------------------------------------
// The hook gets the number of the frame just completed (from 1) and returns
// false to quit; LastWidth and LastHeight hold the size of the last frame.
using vesktest::FrameCallback;
using vesktest::FrameHook;
using vesktest::FrameNumber;
using vesktest::LastHeight;
using vesktest::LastWidth;

// Runs a memory image (forced to the Game Boy machine) until the hook says
// stop; Emulate's result.
inline int RunMemoryImage(const std::vector<uint8_t>& image, std::function<bool(int)> hook) {
    return vesktest::RunCartridge(vesktest::MemoryCartridge(image, MachineGameBoy, FrameCallback), std::move(hook));
}

// Runs a game file with side files allowed under `basePath`.
inline int RunFile(const std::string& path, const std::string& basePath, std::function<bool(int)> hook,
                   bool sideFiles = true) {
    return vesktest::RunCartridge(
        vesktest::FileCartridge(path, basePath, MachineGameBoy | (sideFiles ? CartridgeAllowSideFiles : 0),
                                FrameCallback),
        std::move(hook));
}

// ---- Files ----------------------------------------------------------------------
using vesktest::ReadFile;
using vesktest::WriteFile;

// A fresh folder "vesk-gb-XXXXXX" under the system's temporary folder,
// removed at the end.
struct TempFolder : vesktest::TempFolder {
    TempFolder() : vesktest::TempFolder("vesk-gb-", vesktest::TempRoot::System) {}
};

}  // namespace gbtest
