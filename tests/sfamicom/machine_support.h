// Helpers of the Super Famicom tests: cartridge images built from bytes,
// runs of the whole machine through the core's Emulate with a per-frame
// hook, line ticks driven by hand from inside that hook, host screens, and
// temporary folders for side files. What every machine's tests share comes
// from vesk_test_support.h.
#pragma once

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "vesk/emulator.h"
#include "vesk_test_support.h"

#include "sfamicom_internal.h"

namespace sftest {

enum class Layout { LoROM, HiROM };

// Offset in the ROM data (after any copier header) of CPU address bank 0x00,
// offset `address` (0x8000-0xFFFF).
inline uint32_t ProgramOffset(Layout layout, uint32_t address) {
    return layout == Layout::LoROM ? address - 0x8000 : address;
}

// The base-2 logarithm of the size in KB, rounded up: the size byte a real
// internal header holds for `size` bytes (64 KB: 6, 768 KB: 10, 1 MB: 10).
inline uint8_t SizeByte(uint32_t size) {
    uint8_t log = 0;
    while ((1024u << log) < size) ++log;
    return log;
}

// A ROM of `size` bytes filled with `fill`. At 0xFFE0 of bank 0 (under both
// layouts, as far as the image reaches) sits "BRA *" and every vector
// (0xFFE4-0xFFFF) points at it, so a real processor idles there. The size byte of `layout` is set
// (the other layout's stays as filled).
inline constexpr uint32_t IdleLoop = 0xFFE0;

inline std::vector<uint8_t> BuildRom(uint32_t size, Layout layout, uint8_t fill = 0x00) {
    std::vector<uint8_t> rom(size, fill);
    for (Layout place : {Layout::LoROM, Layout::HiROM}) {
        const uint32_t loop = ProgramOffset(place, IdleLoop);
        if (loop + 0x20 > size) continue;
        rom[loop] = 0x80;       // BRA *
        rom[loop + 1] = 0xFE;
        for (uint32_t vector = 0xFFE4; vector < 0x10000; vector += 2) {
            rom[ProgramOffset(place, vector)] = IdleLoop & 0xFF;
            rom[ProgramOffset(place, vector) + 1] = IdleLoop >> 8;
        }
    }
    rom[layout == Layout::LoROM ? 0x7FD7 : 0xFFD7] = SizeByte(size);
    return rom;
}

// The program `code` at CPU address 00:8000, with the reset vector on it.
inline void PutProgram(std::vector<uint8_t>& rom, Layout layout, std::initializer_list<uint8_t> code) {
    uint32_t offset = ProgramOffset(layout, 0x8000);
    for (uint8_t byte : code) rom[offset++] = byte;
    rom[ProgramOffset(layout, 0xFFFC)] = 0x00;
    rom[ProgramOffset(layout, 0xFFFD)] = 0x80;
}

// The image with a 512-byte copier header in front.
inline std::vector<uint8_t> WithCopierHeader(const std::vector<uint8_t>& rom) {
    // Sized once and copied into (GCC 12 at -O2 warns falsely about insert here).
    std::vector<uint8_t> image(512 + rom.size(), 0xC5);
    std::copy(rom.begin(), rom.end(), image.begin() + 512);
    return image;
}

// ---- Runs through the core ------------------------------------------------------
// The hook gets the number of the frame just completed (from 1) and returns
// false to quit. Frames completed while a hook ticks lines by hand go to
// NestedFrame instead (when set).
struct Run {
    static std::function<bool(int)>& Hook() {
        static std::function<bool(int)> hook;
        return hook;
    }
    static std::function<void()>& NestedFrame() {
        static std::function<void()> nested;
        return nested;
    }
    static int& FrameNumber() {
        static int number = 0;
        return number;
    }
    static bool& InHook() {
        static bool inHook = false;
        return inHook;
    }
    static int Callback(int width, int height) {
        EXPECT_EQ(width, 256);
        EXPECT_EQ(height, 240);
        if (InHook()) {
            if (NestedFrame()) NestedFrame()();
            return 0;
        }
        InHook() = true;
        const int frame = ++FrameNumber();
        const bool goOn = Hook() && Hook()(frame);
        InHook() = false;
        if (!goOn) Quit();
        return 0;
    }
    static int Start(Cartridge& cart, std::function<bool(int)> hook) {
        Hook() = std::move(hook);
        NestedFrame() = nullptr;
        FrameNumber() = 0;
        InHook() = false;
        cart.frameCallback = Callback;
        const int result = Emulate(&cart);
        Hook() = nullptr;
        NestedFrame() = nullptr;
        return result;
    }
};

// Runs a memory image forced to the Super Famicom machine; Emulate's result.
inline int RunImage(const std::vector<uint8_t>& image, std::function<bool(int)> hook) {
    Cartridge cart = vesktest::MemoryCartridge(image, MachineSuperFamicom, Run::Callback);
    return Run::Start(cart, std::move(hook));
}

// Runs a game file, side files under `basePath` (allowed unless told).
inline int RunFile(const std::string& path, const std::string& basePath, std::function<bool(int)> hook,
                   bool allowSideFiles = true) {
    Cartridge cart = vesktest::FileCartridge(
        path, basePath, MachineSuperFamicom | (allowSideFiles ? CartridgeAllowSideFiles : 0), Run::Callback);
    return Run::Start(cart, std::move(hook));
}

// Runs `body` once inside the first frame of a machine built from `image`
// (a memory image), then quits. False when the machine was not built.
inline bool InsideMachine(const std::vector<uint8_t>& image, const std::function<void()>& body) {
    bool ran = false;
    const int result = RunImage(image, [&](int) {
        body();
        ran = true;
        return false;
    });
    return result == 0 && ran;
}

// The default machine: a 64 KB LoROM that idles.
inline std::vector<uint8_t> IdleRom() { return BuildRom(0x10000, Layout::LoROM); }

// Line ticks as the processor gives them at every line end; the number of
// NMIs raised.
inline int TickLines(int lines) {
    int nmis = 0;
    for (int i = 0; i < lines; ++i) {
        (void)sfamicom::SUPERFAMICOM_InterruptRequest();
        if (sfamicom::SUPERFAMICOM_NonMaskableInterrupt() != 0) ++nmis;
    }
    return nmis;
}

// Ticks until the line counter stands at `line` (at most one frame).
inline void TickTo(int line) {
    for (int i = 0; i < sfamicom::FrameLines && sfamicom::RasterLine != line; ++i) TickLines(1);
}

// CPU-side access to the I/O registers (the dispatch the processor uses).
inline void Write(uint32_t address, uint32_t value) { (void)sfamicom::SUPERFAMICOM_WriteIO(address, value); }
inline int Read(uint32_t address) { return sfamicom::SUPERFAMICOM_ReadIO(address); }
inline void WriteWord(uint32_t address, uint32_t value) {
    Write(address, value & 0xFF);
    Write(address + 1, (value >> 8) & 0xFF);
}

// A byte of the address space through the page tables, as the processor sees it.
inline uint8_t Peek(uint32_t address) {
    const uint32_t page = sfamicom::PageOf(address);
    if (sfamicom::SUPERFAMICOM_MemoryType[page] == sfamicom::MemoryTypeIO) {
        return static_cast<uint8_t>(sfamicom::SUPERFAMICOM_ReadIO(address & 0xFFFF));
    }
    return sfamicom::SUPERFAMICOM_MemoryMap[page][address & sfamicom::PageOffsetMask];
}
inline void Poke(uint32_t address, uint8_t value) {
    const uint32_t page = sfamicom::PageOf(address);
    switch (sfamicom::SUPERFAMICOM_MemoryType[page]) {
    case sfamicom::MemoryTypeRAM:
        sfamicom::SUPERFAMICOM_MemoryMap[page][address & sfamicom::PageOffsetMask] = value;
        break;
    case sfamicom::MemoryTypeIO:
        Write(address, value);
        break;
    default:
        break;
    }
}

// ---- Host screens -------------------------------------------------------------------
// A 32-bit 8-8-8 host screen of width x height, top-down.
struct Screen32 {
    std::vector<uint32_t> pixels;
    EmuScreen screen{};
    Screen32(int width, int height, uint32_t fill = 0xDEADBEEF)
        : pixels(static_cast<size_t>(width) * height, fill) {
        screen.pixels = pixels.data();
        screen.width = width;
        screen.height = height;
        screen.pitch = width * 4;
        screen.bitsPerPixel = 32;
        screen.redMask = 0xFF0000;
        screen.greenMask = 0x00FF00;
        screen.blueMask = 0x0000FF;
    }
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * screen.width + x]; }
};

// The host pixel of a 15-bit colour on the 8-8-8 screen: each 5-bit
// component in the top five bits of its byte.
inline uint32_t Host32(uint16_t colour) {
    const uint32_t r = colour & 0x1F, g = (colour >> 5) & 0x1F, b = (colour >> 10) & 0x1F;
    return (r << 19) | (g << 11) | (b << 3);
}

// ---- Files ----------------------------------------------------------------------
using vesktest::ReadFile;
using vesktest::WriteFile;

// A fresh folder "vesk-sf-XXXXXX", removed at the end (in memory where
// /dev/shm exists).
struct TempFolder : vesktest::TempFolder {
    TempFolder() : vesktest::TempFolder("vesk-sf-") {}
};

}  // namespace sftest
