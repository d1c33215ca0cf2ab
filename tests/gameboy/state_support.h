// A busy test program for the state-file tests, and direct saves and loads
// of the machine's state from inside a frame hook. The program turns on the
// timer and vertical-blank interrupts (counted in high RAM), a sound
// channel, switches ROM and RAM banks (and, on the colour hardware, the work
// RAM and video RAM banks and double speed), maps a clock register when the
// cartridge has one, and counts in cartridge, work and video RAM.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "gameboy_internal.h"
#include "gameboy_test_support.h"

namespace gbstate {

struct CartridgeCase {
    const char* name;
    uint8_t type;
    uint8_t ramSize;
    uint8_t colour;    // header byte 0143
    bool clock;
};

// Test names show the case, not its bytes.
inline void PrintTo(const CartridgeCase& c, std::ostream* out) { *out << c.name; }

inline std::vector<uint8_t> BusyProgram(const CartridgeCase& c) {
    gbtest::ImageSpec spec;
    spec.type = c.type;
    spec.ramSize = c.ramSize;
    spec.banks = 8;
    spec.romSize = 0x02;
    spec.colour = c.colour;
    std::vector<uint8_t> code = {
        0x3E, 0x05, 0xE0, 0x07,         // TAC = 05
        0x3E, 0x05, 0xE0, 0xFF,         // IE = VBlank | timer
        0x3E, 0x80, 0xE0, 0x26,         // NR52 on
        0x3E, 0xF3, 0xE0, 0x12,         // NR12
        0x3E, 0x80, 0xE0, 0x11,         // NR11
        0x3E, 0x40, 0xE0, 0x13,         // NR13
        0x3E, 0x87, 0xE0, 0x14,         // NR14: trigger
        0x3E, 0xFF, 0xE0, 0x25,         // NR51
        0x3E, 0x03, 0xEA, 0x00, 0x20,   // LD A,3 / LD (2000),A   ROM bank 3
        0x3E, 0x02, 0xEA, 0x00, 0x40,   // LD A,2 / LD (4000),A   RAM bank 2
        0x3E, 0x05, 0xE0, 0x70,         // FF70 = 5
        0x3E, 0x01, 0xE0, 0x4F,         // FF4F = 1
        0x3E, 0x01, 0xE0, 0x4D,         // KEY1 bit 0
        0x10, 0x00,                     // STOP (double speed on the colour hardware)
        0xFB,                           // EI
        // loop:
        0x21, 0x00, 0xA0, 0x34,         // LD HL,A000 / INC (HL)
        0x21, 0x00, 0xC0, 0x34,         // LD HL,C000 / INC (HL)
        0x21, 0x10, 0xD0, 0x34,         // LD HL,D010 / INC (HL)
        0x21, 0x20, 0x80, 0x34,         // LD HL,8020 / INC (HL)
        0xF0, 0x80, 0xE0, 0x42,         // LDH A,(80) / LDH (42),A   scroll by the frame count
        0x18, 0xEA,                     // JR loop (-22)
    };
    std::vector<uint8_t> image = gbtest::BuildImage(spec);
    gbtest::Put(image, 0x150, code);
    // Counters: VBlank in FF80, timer in FF81.
    gbtest::Put(image, 0x40, {0xF5, 0xF0, 0x80, 0x3C, 0xE0, 0x80, 0xF1, 0xD9});
    gbtest::Put(image, 0x50, {0xF5, 0xF0, 0x81, 0x3C, 0xE0, 0x81, 0xF1, 0xD9});
    gbtest::FixHeaderChecksum(image);
    return image;
}

// A clock cartridge: in the frame hook map a clock register.
inline void MapClockRegister(const CartridgeCase& c) {
    if (c.clock) gameboy::GAMEBOY_WriteROM(0x4000, 0x09);
}

// Saves the machine into base path + ext directly: 0 or -1.
inline int SaveNow(const char* ext) {
    if (OpenImage(ext, 1) == 0) return -1;
    if (GAMEBOY_Save() != 0) {
        CloseImage();
        return -1;
    }
    return CommitImage();
}

// Loads base path + ext directly; GAMEBOY_Load's result (-1 also when the
// file cannot be opened or a read came short).
inline int LoadNow(const char* ext) {
    if (OpenImage(ext, 0) == 0) return -1;
    int result = GAMEBOY_Load();
    if (result == 0 && ImageShortRead()) result = -1;
    CloseImage();
    return result;
}

// Offsets in a state file.
constexpr size_t CPUOffset = 36 + 4 + 4 + 512;
constexpr size_t MemoryOffset = CPUOffset + 31;
inline size_t PageTableOffset(int ramBanks) { return MemoryOffset + 14 + ramBanks * 8192 + 2 * 8192 + 32768; }
inline size_t SelectorOffset(int ramBanks) { return PageTableOffset(ramBanks) + 16 * 4; }
inline size_t VideoOffset(int ramBanks, bool clock) { return SelectorOffset(ramBanks) + 5 * 4 + (clock ? 5 : 0); }
inline size_t SoundOffset(int ramBanks, bool clock) { return VideoOffset(ramBanks, clock) + 469; }
inline size_t PadOffset(int ramBanks, bool clock) { return SoundOffset(ramBanks, clock) + 541; }
inline size_t StateSize(int ramBanks, bool clock) { return PadOffset(ramBanks, clock) + 22; }

inline void PutInt(std::vector<uint8_t>& file, size_t offset, int32_t value) {
    for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

}  // namespace gbstate
