// The pads: a test program strobes and reads both pads every frame and
// stores what it read; the host's pad words go in through the core's
// SetPadState. Plus the pad section of the state file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "famicom_internal.h"
#include "famicom_test_support.h"
#include "vesk/machine.h"

namespace {

using fctest::ReadFile;
using fctest::WriteFile;

// What the program stores ($0300 onwards, see asm/pad_read.s).
struct Reads {
    uint8_t pad1[10];
    uint8_t pad2[10];
    uint8_t cancelled;   // 1, 2, 0 written: no restart
    uint8_t between;     // read between 1 and 0
    uint8_t restarted;   // after the 0
    uint8_t pad2After;   // $4017 right after
    uint8_t twice;       // 1, 1, 0 written
};

Reads TakeReads() {
    const uint8_t* ram = famicom::FAMICOM_RAMBank;
    Reads r{};
    for (int i = 0; i < 10; ++i) r.pad1[i] = ram[0x300 + i];
    for (int i = 0; i < 10; ++i) r.pad2[i] = ram[0x310 + i];
    r.cancelled = ram[0x320];
    r.between = ram[0x321];
    r.restarted = ram[0x322];
    r.pad2After = ram[0x323];
    r.twice = ram[0x324];
    return r;
}

// Button n of an 8-bit pad as a read returns it: bit 0, and bit 7 set.
uint8_t Button(uint8_t pad, int n) { return static_cast<uint8_t>(0x80 | ((pad >> n) & 1)); }

struct PadCase {
    uint32_t words[4];
    uint8_t pad1, pad2;   // the bytes the machine must see
};

// Host words: bits 8 and up, and players 3 and 4, are not the Famicom's.
const PadCase PadCases[] = {
    {{0x09, 0x00, 0, 0}, 0x09, 0x00},             // A and Start
    {{0xFF, 0x5A, 0, 0}, 0xFF, 0x5A},
    {{0x81, 0x7E, 0xFF, 0xFF}, 0x81, 0x7E},
    {{0xF12, 0x300 | 0xA5, 0, 0}, 0x12, 0xA5},    // buttons 3-6 ignored
    {{0x00, 0xC3, 0, 0}, 0x00, 0xC3},
};

TEST(PadSequence, StrobeAndEightReadsPerPadFromTheHostWords) {
    const std::string rom = fctest::TestRom("pad_read");
    if (rom.empty()) GTEST_SKIP() << "cc65 is not installed: the test program was not assembled";
    const std::vector<uint8_t> image = ReadFile(rom);
    std::vector<Reads> seen;
    constexpr int FramesPerCase = 3;
    const int cases = static_cast<int>(std::size(PadCases));
    ASSERT_EQ(0, fctest::RunMemoryImage(image, [&](int frame) {
        // Each case's words are handed over at one frame end; the program
        // reads them during the next frame; look two frames later.
        const int index = frame / FramesPerCase;
        if (frame % FramesPerCase == 0 && index > 0) seen.push_back(TakeReads());
        if (index >= cases) return false;
        if (frame % FramesPerCase == 1) {
            EmuPadState pads{};
            for (int p = 0; p < 4; ++p) pads.pad[p] = PadCases[index].words[p];
            SetPadState(&pads);
        }
        return true;
    }));
    ASSERT_EQ(static_cast<size_t>(cases), seen.size());
    for (int c = 0; c < cases; ++c) {
        SCOPED_TRACE(c);
        const Reads& r = seen[static_cast<size_t>(c)];
        const uint8_t p1 = PadCases[c].pad1, p2 = PadCases[c].pad2;
        // A, B, Select, Start, Up, Down, Left, Right, then A and B again.
        for (int i = 0; i < 10; ++i) EXPECT_EQ(Button(p1, i % 8), r.pad1[i]) << "pad 1 read " << i;
        for (int i = 0; i < 10; ++i) EXPECT_EQ(Button(p2, i % 8), r.pad2[i]) << "pad 2 read " << i;
        // Ten reads left pad 1 at Select; 1, 2, 0 does not restart it.
        EXPECT_EQ(Button(p1, 2), r.cancelled);
        EXPECT_EQ(Button(p1, 3), r.between);    // reads during the strobe go on shifting
        EXPECT_EQ(Button(p1, 0), r.restarted);  // 1 then 0 restarts both pads
        EXPECT_EQ(Button(p2, 0), r.pad2After);
        EXPECT_EQ(Button(p1, 0), r.twice);      // 1, 1, 0 still ends with a strobe
    }
}

// ---- Direct register sequences ------------------------------------------------------

TEST(PadRegisters, SequencesOfWritesAndReads) {
    std::vector<uint8_t> image = fctest::BuildImage({});
    image[16] = 0x02;   // the processor waits at $8000
    int failures = 0;
    ASSERT_EQ(0, fctest::RunMemoryImage(image, [&](int frame) {
        if (frame < 2) return true;
        EmuPadState pads{{0x09, 0x06, 0, 0}};
        FAMICOM_SetPadState(&pads);
        using famicom::FAMICOM_ReadPad;
        using famicom::FAMICOM_WritePad;
        FAMICOM_WritePad(0x4016, 1);
        FAMICOM_WritePad(0x4016, 0);
        // $09: reads $81 $80 $80 $81 $80 $80 $80 $80, then $81 again.
        const int expected1[9] = {0x81, 0x80, 0x80, 0x81, 0x80, 0x80, 0x80, 0x80, 0x81};
        for (int i = 0; i < 9; ++i) failures += FAMICOM_ReadPad(0x4016) != expected1[i];
        // Pad 2 has its own position, still at the start.
        failures += FAMICOM_ReadPad(0x4017) != 0x80;   // A of $06
        // The frame-counter register never reaches the pads.
        famicom::FAMICOM_WriteIO(0x4017, 0);
        failures += FAMICOM_ReadPad(0x4017) != 0x81;   // B
        // 1 then any other value cancels the strobe.
        FAMICOM_WritePad(0x4016, 1);
        FAMICOM_WritePad(0x4016, 3);
        FAMICOM_WritePad(0x4016, 0);
        failures += FAMICOM_ReadPad(0x4016) != 0x80;   // pad 1 position 1: B, not A again
        failures += FAMICOM_ReadPad(0x4017) != 0x81;   // pad 2 position 2: Select
        return false;
    }));
    EXPECT_EQ(0, failures);
}

// ---- The pad section ----------------------------------------------------------------

// The section written by the machine: tag, two pad bytes, two positions and
// the strobe state.
void SaveSection() {
    EXPECT_NE(0u, OpenImage(".pad", 1));
    EXPECT_EQ(0, famicom::FAMICOM_SavePad());
    EXPECT_EQ(0, CommitImage());
}

int LoadSection() {
    if (OpenImage(".pad", 0) == 0) return -2;
    const int result = famicom::FAMICOM_LoadPad();
    CloseImage();
    return result;
}

struct Corruption {
    const char* what;
    size_t offset;      // into the section
    uint32_t value;     // 32-bit little-endian at offset
};

const Corruption PadCorruptions[] = {
    {"position of pad 1 past bit 7", 13, 8},
    {"negative position of pad 2", 17, 0xFFFFFFFFu},
    {"strobe state other than 0 or 1", 21, 2},
};

TEST(PadState, SectionRoundTripAndValuesOutOfRangeFailTheLoad) {
    std::vector<uint8_t> image = fctest::BuildImage({});
    image[16] = 0x02;
    fctest::TempFolder folder;
    const std::filesystem::path game = folder.path / "game.nes";
    WriteFile(game, image);
    const std::filesystem::path file = folder.path / "game.pad";
    ASSERT_EQ(0, fctest::RunFile(game.string(), (folder.path / "game").string(), [&](int frame) {
        if (frame < 2) return true;
        EmuPadState pads{{0xA5, 0x3C, 0, 0}};
        FAMICOM_SetPadState(&pads);
        famicom::FAMICOM_WritePad(0x4016, 1);
        famicom::FAMICOM_WritePad(0x4016, 0);
        famicom::FAMICOM_ReadPad(0x4016);
        famicom::FAMICOM_ReadPad(0x4016);
        famicom::FAMICOM_ReadPad(0x4017);
        famicom::FAMICOM_WritePad(0x4016, 1);   // strobe left pending
        SaveSection();
        const std::vector<uint8_t> saved = ReadFile(file);
        EXPECT_EQ(25u, saved.size());
        EXPECT_EQ(std::string("FAMICOM Pad"), std::string(saved.begin(), saved.begin() + 11));
        const uint8_t expected[14] = {0xA5, 0x3C, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        EXPECT_TRUE(saved.size() == 25 && std::equal(expected, expected + 14, saved.begin() + 11));

        // Change everything, load: back as saved; saving again gives the same bytes.
        EmuPadState other{{0, 0, 0, 0}};
        FAMICOM_SetPadState(&other);
        famicom::FAMICOM_WritePad(0x4016, 0);
        famicom::FAMICOM_ReadPad(0x4016);
        EXPECT_EQ(0, LoadSection());
        SaveSection();
        EXPECT_EQ(saved, ReadFile(file));

        for (const Corruption& c : PadCorruptions) {
            SCOPED_TRACE(c.what);
            std::vector<uint8_t> bad = saved;
            for (int i = 0; i < 4; ++i) bad[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
            WriteFile(file, bad);
            EXPECT_EQ(-1, LoadSection());
            WriteFile(file, saved);
            EXPECT_EQ(0, LoadSection());
        }
        // A short section and a wrong tag fail; the machine keeps its pads.
        famicom::FAMICOM_ReadPad(0x4016);   // pad 1 now at position 3: Start of $A5 is 0
        std::vector<uint8_t> shortFile(saved.begin(), saved.end() - 3);
        WriteFile(file, shortFile);
        EXPECT_EQ(-1, LoadSection());
        std::vector<uint8_t> badTag = saved;
        badTag[0] = 'f';
        WriteFile(file, badTag);
        EXPECT_EQ(-1, LoadSection());
        EXPECT_EQ(0x80, famicom::FAMICOM_ReadPad(0x4016));   // Start: unchanged by the failed loads
        EXPECT_EQ(0x80, famicom::FAMICOM_ReadPad(0x4016));   // Up
        EXPECT_EQ(0x81, famicom::FAMICOM_ReadPad(0x4016));   // Down
        return false;
    }));
}

}  // namespace
