// A busy test program for the state-file tests: it turns on the picture, a
// sound channel and the vertical-blank interrupt, strobes and reads the pad
// and counts frames in work and battery RAM. The same code sits in every
// 16 KB bank, so any program mapping keeps it running. Each mapper case adds
// register writes that leave the mapper in a non-start-up state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "famicom_internal.h"
#include "vesk/core_internal.h"
#include "famicom_test_support.h"

namespace fcstate {

struct MapperCase {
    const char* name;
    int mapper;
    int characterBanks;
    std::vector<std::pair<uint16_t, uint8_t>> writes;   // made in the second frame
};

inline std::vector<uint8_t> BusyProgram(int mapper, int characterBanks) {
    fctest::ImageSpec spec;
    spec.programBanks = 8;
    spec.characterBanks = characterBanks;
    spec.flags6 = static_cast<uint8_t>(((mapper & 0x0F) << 4) | 0x02);   // battery
    spec.flags7 = static_cast<uint8_t>(mapper & 0xF0);
    spec.vector = 0x8000;
    std::vector<uint8_t> image = fctest::BuildImage(spec);
    const std::vector<uint8_t> main = {
        0x78,                    // 8000 SEI
        0xA9, 0x80, 0x8D, 0x00, 0x20,   // 8001 LDA #$80 / STA $2000
        0xA9, 0x1E, 0x8D, 0x01, 0x20,   // 8006 LDA #$1E / STA $2001
        0xA9, 0x3F, 0x8D, 0x06, 0x20,   // 800B LDA #$3F / STA $2006
        0xA9, 0x00, 0x8D, 0x06, 0x20,   // 8010 LDA #$00 / STA $2006
        0xA9, 0x21, 0x8D, 0x07, 0x20,   // 8015 LDA #$21 / STA $2007
        0xA9, 0xBF, 0x8D, 0x00, 0x40,   // 801A LDA #$BF / STA $4000
        0xA9, 0xFB, 0x8D, 0x02, 0x40,   // 801F LDA #$FB / STA $4002
        0xA9, 0x09, 0x8D, 0x03, 0x40,   // 8024 LDA #$09 / STA $4003
        0xA9, 0x0F, 0x8D, 0x15, 0x40,   // 8029 LDA #$0F / STA $4015
        0xE6, 0x10,                     // 802E loop: INC $10
        0xA5, 0x10, 0x8D, 0x05, 0x20,   // 8030 LDA $10 / STA $2005
        0x4C, 0x2E, 0x80,               // 8035 JMP loop
    };
    const std::vector<uint8_t> nmi = {
        0xE6, 0x11,                     // INC $11
        0xA9, 0x01, 0x8D, 0x16, 0x40,   // LDA #1 / STA $4016
        0xA9, 0x00, 0x8D, 0x16, 0x40,   // LDA #0 / STA $4016
        0xAD, 0x16, 0x40, 0x85, 0x12,   // LDA $4016 / STA $12
        0xEE, 0x00, 0x60,               // INC $6000
        0x40,                           // RTI
    };
    for (int bank = 0; bank < spec.programBanks; ++bank) {
        size_t at = fctest::ProgramOffset(spec, bank, 0x8000);
        for (uint8_t byte : main) image[at++] = byte;
        at = fctest::ProgramOffset(spec, bank, 0x8100);
        for (uint8_t byte : nmi) image[at++] = byte;
        // NMI $8100, reset $8000, IRQ $8000 (never taken: I stays set).
        at = fctest::ProgramOffset(spec, bank, 0xFFFA);
        for (uint8_t byte : {0x00, 0x81, 0x00, 0x80, 0x00, 0x80}) image[at++] = byte;
    }
    // Character banks hold their number, so a page switch is visible.
    return image;
}

inline const std::vector<MapperCase>& MapperCases() {
    static const std::vector<MapperCase> cases = {
        {"Mapper0", 0, 1, {}},
        {"Mapper1", 1, 8, {{0xE000, 1}, {0xE000, 1}, {0xE000, 0}, {0xE000, 0}, {0xE000, 0}, {0xA000, 1}, {0xA000, 0}}},
        {"Mapper1CharacterRam", 1, 0, {{0x8000, 1}, {0x8000, 1}, {0x8000, 1}}},
        {"Mapper2", 2, 0, {{0x8000, 3}}},
        {"Mapper3", 3, 8, {{0x8000, 5}}},
        {"Mapper4", 4, 8, {{0x8000, 0x06}, {0x8001, 3}, {0x8000, 0x82}, {0x8001, 9}, {0xC000, 20}, {0xC001, 7}, {0xE001, 0}}},
        {"Mapper6", 6, 0, {{0x8000, 0x0D}, {0x4502, 0x34}, {0x4503, 0x12}}},
        {"Mapper9", 9, 8, {{0xA000, 2}, {0xB000, 3}, {0xD000, 5}}},
        {"Mapper16", 16, 8, {{0x8008, 2}, {0x8001, 5}, {0x800B, 0x20}, {0x800C, 0x01}}},
        {"Mapper19", 19, 8, {{0xE000, 3}, {0x8000, 4}, {0x5000, 0x34}, {0x5800, 0x05}}},
        {"Mapper21", 21, 8, {{0x8000, 3}, {0xA000, 4}, {0xB000, 5}, {0xF000, 0x0E}, {0xF004, 2}}},
        {"Mapper22", 22, 8, {{0x8000, 3}, {0xB000, 6}, {0xF000, 0x0C}, {0xF001, 2}}},
        {"Mapper23", 23, 8, {{0x8000, 3}, {0xB000, 5}, {0xF000, 0x0E}, {0xF008, 2}}},
        {"Mapper25", 25, 8, {{0x8000, 3}, {0xB000, 5}, {0xF000, 0x0E}, {0xF004, 2}}},
        {"Mapper34", 34, 8, {{0x8000, 1}, {0x7FFE, 3}}},
    };
    return cases;
}

inline std::string CaseName(const ::testing::TestParamInfo<MapperCase>& info) { return info.param.name; }

// The mapper register writes, as the processor would make them.
inline void ApplyWrites(const MapperCase& c) {
    for (const auto& [address, value] : c.writes) {
        if (address >= 0x8000) {
            famicom::FAMICOM_WriteROM(address, value);
        } else {
            famicom::FAMICOM_WriteIO(address, value);
        }
    }
}

// Writes the machine's state into base path + ext directly (no request);
// 0 when saved and committed.
inline int SaveNow(const char* ext) {
    if (OpenImage(ext, 1) == 0) return -1;
    if (FAMICOM_Save() != 0) {
        CloseImage();
        return -1;
    }
    return CommitImage();
}

// Loads base path + ext directly; FAMICOM_Load's result (-1 also when the
// file cannot be opened).
inline int LoadNow(const char* ext) {
    if (OpenImage(ext, 0) == 0) return -1;
    int result = FAMICOM_Load();
    CloseImage();
    return result;
}

// Loads base path + ext as the core's load-state request does. 0 or -1.
// The running machine stays the core's current one afterwards, so that the
// run's end tears the Famicom down.
inline int LoadThroughCore(const char* ext) {
    const int running = VirtualMachine;
    VirtualMachine = MachineFamicom;
    int result = LoadMachineState(ext);
    VirtualMachine = running;
    return result;
}

}  // namespace fcstate
