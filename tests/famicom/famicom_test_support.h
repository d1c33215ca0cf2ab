// Helpers of the Famicom tests: iNES images built from bytes, runs of the
// whole machine through the core's Emulate with a per-frame hook, the test
// programs assembled with cc65, temporary folders for side files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "vesk/emulator.h"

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

inline void Put(std::vector<uint8_t>& image, size_t offset, std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) image[offset++] = byte;
}

// ---- Runs through the core ------------------------------------------------------
// The hook gets the number of the frame just completed (from 1) and returns
// false to quit.
inline std::function<bool(int)>& FrameHook() {
    static std::function<bool(int)> hook;
    return hook;
}
inline int& FrameNumber() {
    static int number = 0;
    return number;
}
inline int FrameCallback(int, int) {
    int frame = ++FrameNumber();
    if (!FrameHook() || !FrameHook()(frame)) Quit();
    return 0;
}

// Runs a memory image (forced to the Famicom machine) until the hook says
// stop; Emulate's result.
inline int RunMemoryImage(const std::vector<uint8_t>& image, std::function<bool(int)> hook) {
    FrameHook() = std::move(hook);
    FrameNumber() = 0;
    Cartridge cart{};
    cart.source = CartridgeFromMemory;
    cart.image = image.data();
    cart.imageSize = static_cast<uint32_t>(image.size());
    cart.flags = MachineFamicom;
    cart.frameCallback = FrameCallback;
    int result = Emulate(&cart);
    FrameHook() = nullptr;
    return result;
}

// Runs a game file with side files allowed under `basePath`.
inline int RunFile(const std::string& path, const std::string& basePath, std::function<bool(int)> hook) {
    FrameHook() = std::move(hook);
    FrameNumber() = 0;
    Cartridge cart{};
    cart.source = CartridgeFromFile;
    cart.path = path.c_str();
    cart.basePath = basePath.c_str();
    cart.flags = MachineFamicom | CartridgeAllowSideFiles;
    cart.frameCallback = FrameCallback;
    int result = Emulate(&cart);
    FrameHook() = nullptr;
    return result;
}

// ---- Files ----------------------------------------------------------------------
inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder, removed at the end: in memory (/dev/shm) where there is
// one, since the core flushes every committed file to the disk, else under
// the system's temporary folder.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        std::error_code error;
        std::filesystem::path root = "/dev/shm";
        if (!std::filesystem::is_directory(root, error)) root = std::filesystem::temp_directory_path();
        std::string pattern = (root / "vesk-fc-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

// ---- Test programs assembled with cc65 ---------------------------------------------
// Path of asm/<name>.s assembled into an image, or empty when cc65 is not
// installed (the test then skips).
inline std::string TestRom(const char* name) {
#ifdef FAMICOM_TEST_ROM_DIR
    std::filesystem::path path = std::filesystem::path(FAMICOM_TEST_ROM_DIR) / (std::string(name) + ".nes");
    if (std::filesystem::exists(path)) return path.string();
#else
    (void)name;
#endif
    return {};
}

inline std::string HeadlessPath() {
#ifdef VESK_HEADLESS_PATH
    return VESK_HEADLESS_PATH;
#else
    return {};
#endif
}

}  // namespace fctest
