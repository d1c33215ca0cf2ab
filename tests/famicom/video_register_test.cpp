// The picture processor's registers, picture memory, line events, frame
// skipping and state section, driven directly on a built machine: the
// machine runs two frames of a program that only waits, then the test body
// runs inside the frame call-back (at the start of vertical blank) and the
// machine quits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "famicom_internal.h"
#include "famicom_test_support.h"
#include "vesk/machine.h"

namespace {

using famicom::BGBuf;
using famicom::FAMICOM_RasterInterrupt;
using famicom::FAMICOM_ReadVideo;
using famicom::FAMICOM_WriteVideo;
using fctest::ReadFile;
using fctest::WriteFile;

constexpr uint8_t HeaderVertical = 0x01;
constexpr uint8_t HeaderFourScreens = 0x08;

// An image whose program waits at $8000 forever; no character ROM unless
// asked (then character RAM takes the pattern writes).
std::vector<uint8_t> WaitingImage(int characterBanks = 0, uint8_t flags6 = HeaderVertical) {
    fctest::ImageSpec spec;
    spec.characterBanks = characterBanks;
    spec.flags6 = flags6;
    std::vector<uint8_t> image = fctest::BuildImage(spec);
    image[16] = 0x02;
    return image;
}

// Builds the machine from `image` (side files in a fresh folder), runs two
// frames and calls `body` in the call-back of the second.
void WithMachine(const std::vector<uint8_t>& image, const std::function<void()>& body) {
    fctest::TempFolder folder;
    const std::filesystem::path game = folder.path / "game.nes";
    WriteFile(game, image);
    bool ran = false;
    ASSERT_EQ(0, fctest::RunFile(game.string(), (folder.path / "game").string(), [&](int frame) {
        if (frame < 2) return true;
        body();
        ran = true;
        return false;
    }));
    ASSERT_TRUE(ran);
}

void Write(uint32_t address, int value) { FAMICOM_WriteVideo(address, static_cast<uint32_t>(value)); }
int Read(uint32_t address) { return FAMICOM_ReadVideo(address); }
void SetAddress(int address) {
    Write(0x2006, address >> 8);
    Write(0x2006, address & 0xFF);
}
void Poke(int address, int value) {
    SetAddress(address);
    Write(0x2007, value);
}
int Peek(int address) {
    SetAddress(address);
    return Read(0x2007);
}
// The per-line events of lines first .. last, as the scan-line hook gives them.
void Lines(int first, int last) {
    for (int line = first; line <= last; ++line) FAMICOM_RasterInterrupt(line);
}
uint8_t Pixel(int line, int x) { return BGBuf[line * 288 + 16 + x]; }

// Four distinct name tables (four-screen image, character RAM): table n is
// all tile n % 3 + 1, whose pixels all have colour n % 3 + 1, with palette n
// in every attribute, so a background pixel byte tells the table: byte >> 6.
void FourTables() {
    for (int tile = 1; tile <= 3; ++tile)
        for (int row = 0; row < 8; ++row) {
            Poke(tile * 16 + row, (tile & 1) ? 0xFF : 0x00);
            Poke(tile * 16 + row + 8, (tile & 2) ? 0xFF : 0x00);
        }
    for (int table = 0; table < 4; ++table) {
        SetAddress(0x2000 + table * 0x400);
        for (int i = 0; i < 960; ++i) Write(0x2007, table % 3 + 1);
        for (int i = 0; i < 64; ++i) Write(0x2007, table * 0x55);
    }
}

// ---- Picture memory ---------------------------------------------------------------

TEST(VideoMemory, PaletteAliasAndUnmappedRanges) {
    WithMachine(WaitingImage(), [] {
        Poke(0x3F00, 0x01);
        Poke(0x3F10, 0x2A);
        EXPECT_EQ(0x2A, Peek(0x3F00));   // $3F10 is $3F00
        EXPECT_EQ(0x2A, Peek(0x3F10));
        Poke(0x3F04, 0x05);
        Poke(0x3F14, 0x16);
        EXPECT_EQ(0x05, Peek(0x3F04));   // $3F14 is a byte of its own
        EXPECT_EQ(0x16, Peek(0x3F14));
        Poke(0x3F18, 0x17);
        Poke(0x3F1C, 0x18);
        EXPECT_EQ(0x17, Peek(0x3F18));
        EXPECT_EQ(0x18, Peek(0x3F1C));
        // $3000-$3EFF and $3F20-$3FFF read 0 and keep nothing; the name
        // tables below are not reached through them.
        Poke(0x2005, 0x44);
        Poke(0x3005, 0x99);
        EXPECT_EQ(0, Peek(0x3005));
        EXPECT_EQ(0x44, Peek(0x2005));
        Poke(0x3F25, 0x77);
        EXPECT_EQ(0, Peek(0x3F25));
        EXPECT_EQ(0x05, Peek(0x3F04));
        // Addresses wrap in 14 bits: $7F10 is $3F10.
        Poke(0x3F01, 0x11);
        Write(0x2006, 0x7F);
        Write(0x2006, 0x01);
        EXPECT_EQ(0x11, Read(0x2007));
    });
}

TEST(VideoMemory, ReadAfterAddressWriteDoesNotAdvance) {
    WithMachine(WaitingImage(), [] {
        SetAddress(0x23C0);
        Write(0x2007, 0xA1);
        Write(0x2007, 0xA2);
        Write(0x2007, 0xA3);
        SetAddress(0x23C0);
        EXPECT_EQ(0xA1, Read(0x2007));
        EXPECT_EQ(0xA1, Read(0x2007));
        EXPECT_EQ(0xA2, Read(0x2007));
        EXPECT_EQ(0xA3, Read(0x2007));
        // Increment 32 ($2000 bit 2) for reads and writes.
        Write(0x2000, 0x04);
        SetAddress(0x2100);
        Write(0x2007, 0x5A);
        Write(0x2007, 0x5B);
        Write(0x2000, 0x00);
        EXPECT_EQ(0x5A, Peek(0x2100));
        EXPECT_EQ(0x5B, Peek(0x2120));
        // $2003 and $2006 read 0; $2001 reads back; $2000 reads with bit 1
        // inverted outside the visible lines.
        Write(0x2001, 0x1E);
        EXPECT_EQ(0x1E, Read(0x2001));
        EXPECT_EQ(0, Read(0x2003));
        EXPECT_EQ(0, Read(0x2006));
        Write(0x2000, 0x01);
        EXPECT_EQ(0x03, Read(0x2000));
        Lines(0, 10);
        EXPECT_EQ(0x01, Read(0x2000));
        Lines(11, 239);
        EXPECT_EQ(0x03, Read(0x2000));
    });
}

// Pattern writes through $2007: character RAM keeps them; character ROM, and
// pieces copied from it, drop them, so the loaded image never changes.
TEST(VideoMemory, PatternWritesReachCharacterRAMButNeverCharacterROM) {
    WithMachine(WaitingImage(0), [] {
        Poke(0x0010, 0x3C);
        Poke(0x1FFF, 0xC3);
        EXPECT_EQ(0x3C, Peek(0x0010));
        EXPECT_EQ(0xC3, Peek(0x1FFF));
        EXPECT_EQ(0x3C, famicom::VRAMBank[0x0010]);
    });
    std::vector<uint8_t> image = WaitingImage(1);
    image[16 + 32768 + 0x10] = 0x42;
    image[16 + 32768 + 0x1FFF] = 0x24;
    WithMachine(image, [] {
        Poke(0x0010, 0x3C);
        Poke(0x1FFF, 0xC3);
        EXPECT_EQ(0x42, Peek(0x0010));
        EXPECT_EQ(0x24, Peek(0x1FFF));
        EXPECT_EQ(0x42, famicom::VROMBank[0][0x10]);
        FAMICOM_Reset();
        EXPECT_EQ(0x42, Peek(0x0010));
    });
    // Scan-line counter board: 1 KB pieces copied from character ROM.
    image[6] = 0x40 | HeaderVertical;
    WithMachine(image, [] {
        famicom::FAMICOM_WriteROM(0x8000, 0x00);
        famicom::FAMICOM_WriteROM(0x8001, 0x00);   // pieces 0 and 1 from 1 KB banks 0 and 1
        ASSERT_EQ(famicom::VROMBankAlt, famicom::PatternTable[0]);
        Poke(0x0010, 0x3C);
        EXPECT_EQ(0x42, Peek(0x0010));
    });
    // The same board without character ROM: the piece buffer is its RAM.
    std::vector<uint8_t> ramImage = WaitingImage(0);
    ramImage[6] = 0x40 | HeaderVertical;
    WithMachine(ramImage, [] {
        famicom::FAMICOM_WriteROM(0x8000, 0x00);
        famicom::FAMICOM_WriteROM(0x8001, 0x00);
        ASSERT_EQ(famicom::VROMBankAlt, famicom::PatternTable[0]);
        Poke(0x0010, 0x3C);
        EXPECT_EQ(0x3C, Peek(0x0010));
    });
}

TEST(VideoMemory, SpriteMemoryThroughRegistersAndTransfer) {
    WithMachine(WaitingImage(), [] {
        Write(0x2003, 0xFE);
        Write(0x2004, 0x11);
        Write(0x2004, 0x22);
        Write(0x2004, 0x33);   // the address wraps to 0
        Write(0x2003, 0xFE);
        EXPECT_EQ(0x11, Read(0x2004));
        EXPECT_EQ(0x22, Read(0x2004));
        EXPECT_EQ(0x33, Read(0x2004));
        // $4014 copies a whole page of work RAM from index 0, whatever $2003 holds.
        for (int i = 0; i < 256; ++i) famicom::FAMICOM_RAMBank[0x300 + i] = static_cast<uint8_t>(i ^ 0x5A);
        Write(0x2003, 0x80);
        const int32_t budget = famicom::Cycles;
        famicom::FAMICOM_WriteIO(0x4014, 0x03);
        EXPECT_EQ(budget - 399, famicom::Cycles);   // the transfer's cycles go to the current line
        Write(0x2003, 0x00);
        int differences = 0;
        for (int i = 0; i < 256; ++i) differences += Read(0x2004) != (i ^ 0x5A);
        EXPECT_EQ(0, differences);
    });
}

// ---- Name tables --------------------------------------------------------------------

struct MirroringCase {
    const char* name;
    uint8_t flags6;
    int expected[4];   // what $2000, $2400, $2800, $2C00 read after writing 0-3 into them in turn
};

const MirroringCase MirroringCases[] = {
    {"horizontal", 0x00, {1, 1, 3, 3}},
    {"vertical", HeaderVertical, {2, 3, 2, 3}},
    {"four screens", HeaderFourScreens, {0, 1, 2, 3}},
    {"four screens over vertical", HeaderFourScreens | HeaderVertical, {0, 1, 2, 3}},
};

TEST(VideoNameTables, ArrangedByTheImageHeader) {
    for (const MirroringCase& c : MirroringCases) {
        SCOPED_TRACE(c.name);
        WithMachine(WaitingImage(0, c.flags6), [&] {
            for (int t = 0; t < 4; ++t) Poke(0x2000 + t * 0x400 + 0x123, t);
            for (int t = 0; t < 4; ++t) EXPECT_EQ(c.expected[t], Peek(0x2000 + t * 0x400 + 0x123)) << t;
            // $3000-$3EFF does not mirror them.
            EXPECT_EQ(0, Peek(0x3123));
        });
    }
}

// ---- Scroll registers and the line events -----------------------------------------------

TEST(VideoScroll, NameTableBitsAndDrawLineFollowTheRegisters) {
    WithMachine(WaitingImage(0, HeaderFourScreens), [] {
        FourTables();
        Write(0x2001, 0x08);
        // Vertical blank: $2000 sets both name-table bits.
        Write(0x2000, 0x02);
        Lines(243, 260);
        Lines(-1, 0);
        FAMICOM_RasterInterrupt(1);
        famicom::FAMICOM_RefreshBuffer();   // renders lines 0 and 1
        EXPECT_EQ(2, Pixel(0, 0) >> 6);
        // During the visible lines only the horizontal bit is taken.
        Write(0x2000, 0x01);
        Lines(2, 3);
        famicom::FAMICOM_RefreshBuffer();
        EXPECT_EQ(2, Pixel(1, 0) >> 6);
        EXPECT_EQ(3, Pixel(2, 0) >> 6);
        // An address write on line 1 or 2 changes nothing...
        Lines(4, 100);
        // ... on line 100 it renders what is pending, then sets the table
        // and the draw line (coarse row 5 -> line 40).
        SetAddress(0x24A0);
        Lines(101, 102);
        famicom::FAMICOM_RefreshBuffer();
        EXPECT_EQ(3, Pixel(100, 0) >> 6);
        EXPECT_EQ(1, Pixel(101, 0) >> 6);
        Read(0x2002);                       // both toggles reset
        Read(0x2005);                       // X
        EXPECT_EQ(42, Read(0x2005));        // draw line 40, advanced by lines 101 and 102
        Lines(103, 260);
        // The picture's first lines: address writes do not move the scroll.
        Write(0x2000, 0x00);
        Lines(-1, 1);
        SetAddress(0x2C00);
        Lines(2, 2);
        famicom::FAMICOM_RefreshBuffer();
        EXPECT_EQ(0, Pixel(2, 0) >> 6);
        Lines(3, 239);
    });
}

TEST(VideoScroll, YWrittenInVerticalBlankStartsTheDrawLine) {
    WithMachine(WaitingImage(0, HeaderFourScreens), [] {
        Read(0x2002);
        Write(0x2005, 17);
        Write(0x2005, 250);   // 250 + 224 = 474: row 234 of the lower table
        Read(0x2002);
        EXPECT_EQ(17, Read(0x2005));
        EXPECT_EQ(234, Read(0x2005));
        // At line 239 the draw line restarts from the Y scroll.
        Write(0x2005, 0);
        Write(0x2005, 12);
        Lines(-1, 239);
        Read(0x2002);
        Read(0x2005);
        EXPECT_EQ(12, Read(0x2005));
        // A Y write during the visible lines waits for the next frame.
        Lines(240, 260);
        Lines(-1, 50);
        Read(0x2002);
        Write(0x2005, 0);
        Write(0x2005, 99);
        Read(0x2005);
        EXPECT_EQ(12, Read(0x2005));
        Lines(51, 239);
        Read(0x2005);
        EXPECT_EQ(99, Read(0x2005));
    });
}

TEST(VideoScroll, FineScrollAndHiddenBackground) {
    WithMachine(WaitingImage(0, HeaderVertical), [] {
        // Tile 1: only its leftmost pixel opaque; the name table all tile 1.
        for (int row = 0; row < 8; ++row) Poke(16 + row, 0x80);
        SetAddress(0x2000);
        for (int i = 0; i < 960; ++i) Write(0x2007, 1);
        for (int i = 0; i < 64; ++i) Write(0x2007, 0);
        Read(0x2002);
        Write(0x2005, 3);
        Write(0x2005, 0);
        Write(0x2001, 0x08);
        Lines(-1, 0);
        famicom::FAMICOM_RefreshBuffer();
        // X scroll 3: the first tile's first pixel at buffer column 13, so
        // the next tile's first pixel is picture column 5.
        EXPECT_EQ(0x10, BGBuf[13]);
        EXPECT_EQ(0x00, BGBuf[16]);
        EXPECT_EQ(0x10, Pixel(0, 5));
        EXPECT_EQ(0x00, Pixel(0, 6));
        // Background hidden, one sprite shown: only the sprite's pixels.
        for (int row = 0; row < 8; ++row) Poke(0x1000 + 16 * 2 + row, 0xFF);   // tile 2, colour 1
        Write(0x2003, 0);
        for (int i = 0; i < 256; ++i) Write(0x2004, 0xF0);   // every sprite below the picture
        Write(0x2003, 0);
        for (int v : {0, 2, 0x03, 40}) Write(0x2004, v);   // Y 0 -> line 1, palette 3, X 40
        Write(0x2000, 0x08);
        Write(0x2001, 0x10);
        FAMICOM_RasterInterrupt(1);
        famicom::FAMICOM_RefreshBuffer();
        int stray = 0;
        for (int x = 0; x < 256; ++x) {
            const int expected = (x >= 40 && x < 48) ? (3 << 2 | 1) : 0;
            stray += Pixel(1, x) != expected;
        }
        EXPECT_EQ(0, stray);
        Lines(2, 239);
    });
}

// Name-table bytes, the arrangement and sprite memory changed between two
// batches of lines show in the next batch (the renderer keeps what it works
// out from them only while they stay as they are).
TEST(VideoScroll, ChangesBetweenBatchesShowInTheNextLines) {
    WithMachine(WaitingImage(0, HeaderFourScreens), [] {
        FourTables();
        Write(0x2003, 0);
        for (int i = 0; i < 256; ++i) Write(0x2004, 0xF0);   // every sprite below the picture
        Write(0x2003, 0);
        for (int v : {0, 1, 0x02, 100}) Write(0x2004, v);   // lines 1-8, tile 1, palette 2, X 100
        Read(0x2002);
        Write(0x2005, 0);
        Write(0x2005, 0);
        Write(0x2001, 0x18);
        const auto line = [](int n) {
            Lines(n, n);
            famicom::FAMICOM_RefreshBuffer();
        };
        Lines(-1, -1);
        line(0);
        EXPECT_EQ(0x10, Pixel(0, 0));   // table 0: tile 1, palette 0
        Poke(0x2000, 3);                // its first tile becomes tile 3
        line(1);
        EXPECT_EQ(0x30, Pixel(1, 7));
        EXPECT_EQ(0x10, Pixel(1, 8));
        EXPECT_EQ(0x10 | 2 << 2 | 1, Pixel(1, 100));   // the sprite over the background
        Write(0x2003, 0);
        for (int v : {9, 1, 0x02, 120}) Write(0x2004, v);   // now lines 10-17 at X 120
        famicom::FAMICOM_RefreshBuffer();
        famicom::FAMICOM_SetNumberOfScreen(1);   // every table shows piece 1: tile 2, palette 1
        famicom::FAMICOM_SetMirroring(0);
        line(2);
        EXPECT_EQ(0x60, Pixel(2, 0));
        EXPECT_EQ(0x60, Pixel(2, 100));
        EXPECT_EQ(0x60, Pixel(2, 120));
        for (int n = 3; n <= 10; ++n) line(n);
        EXPECT_EQ(0x60 | 2 << 2 | 1, Pixel(10, 120));
        uint8_t moved[256];
        std::fill(std::begin(moved), std::end(moved), uint8_t{0xF0});
        // Sprite 0: lines 21-28 at X 200, palette 1. Sprite 1: tile 2 at
        // X 60 from line 31, eight lines high, then sixteen with tile 3 below.
        const uint8_t sprites[] = {20, 1, 0x01, 200, 30, 2, 0x00, 60};
        std::copy(std::begin(sprites), std::end(sprites), moved);
        famicom::FAMICOM_DMASpriteMemory(moved);
        for (int n = 11; n <= 21; ++n) line(n);
        EXPECT_EQ(0x60, Pixel(11, 120));
        EXPECT_EQ(0x60 | 1 << 2 | 1, Pixel(21, 200));
        Write(0x2000, 0x20);
        for (int n = 22; n <= 46; ++n) line(n);
        EXPECT_EQ(0x60 | 2, Pixel(31, 60));
        EXPECT_EQ(0x60 | 3, Pixel(46, 60));
        Lines(47, 239);
    });
}

TEST(VideoStatus, VerticalBlankBitSurvivesReadsInItsFirstLines) {
    WithMachine(WaitingImage(), [] {
        // The call-back runs at line 242.
        EXPECT_EQ(0x80, Read(0x2002) & 0x80);
        EXPECT_EQ(0x80, Read(0x2002) & 0x80);
        Lines(243, 244);
        EXPECT_EQ(0x80, Read(0x2002) & 0x80);
        Lines(245, 250);
        EXPECT_EQ(0x80, Read(0x2002) & 0x80);   // read at 250: set, then cleared
        EXPECT_EQ(0x00, Read(0x2002) & 0x80);
        Lines(251, 260);
        Lines(-1, 240);
        EXPECT_EQ(0x00, Read(0x2002) & 0x80);
        FAMICOM_RasterInterrupt(241);
        EXPECT_EQ(0x80, Read(0x2002) & 0x80);
        // $2002 writes change nothing.
        Write(0x2002, 0x00);
        EXPECT_EQ(0x80, Read(0x2002) & 0x80);
    });
}

struct SpriteZeroCase {
    const char* name;
    int control;          // $2000
    int tile, attributes;
    int opaqueRow;        // byte from the tile's start (plane 0) holding the one opaque pixel
    int plane;            // 0 or 1
    int hitLine;          // -1: never
};

// Sprite 0 at Y = 30 over the second pattern table (8x8) or the table of the
// tile's bit 0 (8x16).
const SpriteZeroCase SpriteZeroCases[] = {
    {"8x8 row 0", 0x08, 4, 0x00, 0, 0, 31},
    {"8x8 row 5, upper plane", 0x08, 4, 0x00, 5, 1, 36},
    {"8x8 flipped, row 7", 0x08, 4, 0x80, 7, 0, 31},
    {"8x8 horizontal flip and priority ignored", 0x08, 4, 0x60, 2, 0, 33},
    {"8x16 lower tile row 1", 0x20, 5, 0x00, 16 + 1, 0, 40},
    {"8x16 flipped, lower tile row 7", 0x20, 5, 0x80, 16 + 7, 0, 31},
    {"8x16 upper tile row 3", 0x20, 5, 0x00, 3, 1, 34},
    {"8x8 does not reach the next tile's rows", 0x08, 4, 0x00, 16, 0, -1},
};

TEST(VideoStatus, SpriteZeroHitAtTheStartOfItsFirstOpaqueLine) {
    for (const SpriteZeroCase& c : SpriteZeroCases) {
        SCOPED_TRACE(c.name);
        WithMachine(WaitingImage(), [&] {
            // 8x8: tile 4 of the second table; 8x16: tiles 4 and 5 of the
            // second table (tile 5's bit 0), bytes from $1000 + 4 x 16.
            const int base = 0x1000 + 4 * 16;
            for (int i = 0; i < 64; ++i) Poke(base + i, 0);
            Poke(base + c.opaqueRow + (c.plane ? 8 : 0), 0x01);
            Write(0x2003, 0);
            for (int v : {30, c.tile, c.attributes, 200}) Write(0x2004, v);
            Write(0x2000, c.control);
            Write(0x2001, 0x00);   // nothing shown: the test does not care
            Lines(243, 260);
            FAMICOM_RasterInterrupt(-1);
            int hit = -1;
            for (int line = 0; line <= 239 && hit < 0; ++line) {
                FAMICOM_RasterInterrupt(line);
                if (Read(0x2002) & 0x40) hit = line;
            }
            EXPECT_EQ(c.hitLine, hit);
            if (hit < 0) return;
            Lines(hit + 1, 241);
            // The bit stays to the end of the picture and is cleared at 242.
            EXPECT_EQ(0x40, Read(0x2002) & 0x40);
            famicom::FAMICOM_VDispInterrupt();
            EXPECT_EQ(0x00, Read(0x2002) & 0x40);
        });
    }
}

// ---- Frame skipping ---------------------------------------------------------------------

// A program that writes $2001 (background and sprites on) all the time, so
// every line is a catch-up point; character ROM all ones.
std::vector<uint8_t> BusyImage() {
    fctest::ImageSpec spec;
    std::vector<uint8_t> image = fctest::BuildImage(spec);
    fctest::Put(image, 16, {0xA9, 0x18, 0x8D, 0x01, 0x20, 0x4C, 0x00, 0x80});   // LDA #$18; STA $2001; JMP $8000
    std::fill(image.begin() + 16 + 32768, image.end(), 0xFF);
    return image;
}

TEST(VideoFrameSkip, DroppedFramesDrawNoLine) {
    for (int skip : {1, 2}) {
        SCOPED_TRACE(skip);
        std::vector<uint32_t> pixels(256 * 240);
        EmuScreen screen{pixels.data(), 256, 240, 256 * 4, 32, 0, 0xFF0000, 0x00FF00, 0x0000FF, 0};
        std::vector<int> results;
        int touchedInDropped = 0, untouchedInDrawn = 0;
        const int savedSkip = SkipFrames;
        SkipFrames = skip;
        ASSERT_EQ(0, fctest::RunMemoryImage(BusyImage(), [&](int frame) {
            const bool poisoned = frame > 2 && BGBuf[0] == 0xEE;
            const bool untouched = std::all_of(BGBuf, BGBuf + 240 * 288, [](uint8_t b) { return b == 0xEE; });
            const int result = FAMICOM_MakeImage(&screen);
            if (frame > 2) {
                results.push_back(result);
                if (result == -1 && !untouched) ++touchedInDropped;
                if (result == 0 && poisoned && untouched) ++untouchedInDrawn;
            }
            // Poison the buffer: only a rendered frame may change it.
            std::memset(BGBuf, 0xEE, 240 * 288);
            return frame < 2 + 3 * (skip + 1) * 2;
        }));
        SkipFrames = savedSkip;
        EXPECT_EQ(0, touchedInDropped);
        EXPECT_EQ(0, untouchedInDrawn);
        // One frame in skip + 1 is drawn: every run of skip + 1 results
        // holds exactly one drawn frame.
        ASSERT_GT(results.size(), static_cast<size_t>(2 * (skip + 1)));
        for (size_t i = static_cast<size_t>(skip); i < results.size(); ++i)
            EXPECT_EQ(1, std::count(results.begin() + static_cast<long>(i) - skip, results.begin() + static_cast<long>(i) + 1, 0))
                << "at " << i;
    }
}

// ---- Colours ----------------------------------------------------------------------------

TEST(VideoColours, BackdropThroughTheColourCubeAndMasks) {
    WithMachine(WaitingImage(), [] {
        Write(0x2001, 0x00);
        Poke(0x3F00, 0x30);   // levels 5, 5, 5
        std::vector<uint8_t> bytes(256 * 240);
        EmuScreen cube{bytes.data(), 256, 240, 256, 8, 10, 0, 0, 0, 0};
        Lines(243, 260);
        Lines(-1, 239);
        ASSERT_EQ(0, FAMICOM_MakeImage(&cube));
        EXPECT_EQ(10 + 5 + 6 * 5 + 36 * 5, bytes[0]);
        EXPECT_EQ(bytes[0], bytes[256 * 240 - 1]);
        Poke(0x3F00, 0x0F);   // black
        ASSERT_EQ(0, FAMICOM_MakeImage(&cube));
        EXPECT_EQ(10, bytes[128]);
        // 5-6-5: level 3 -> component 18 at the masks' top bits; $21 is 1, 4, 5.
        Poke(0x3F00, 0x21);
        std::vector<uint16_t> words(256 * 240);
        EmuScreen rgb{words.data(), 256, 240, 512, 16, 0, 0xF800, 0x07E0, 0x001F, 0};
        ASSERT_EQ(0, FAMICOM_MakeImage(&rgb));
        EXPECT_EQ((6u << 11) | (24u << 6) | 30u, words[1000]);
    });
}

// ---- State section ------------------------------------------------------------------------

constexpr size_t VideoSectionSize = 13 + 8192 + 256 + 8 * 4 + 6 * 4 + 6 + 4 + 2 + 2 * 4;
static_assert(VideoSectionSize == 8537);

std::vector<uint8_t> SaveVideoSection(const char* extension, const std::filesystem::path& file) {
    EXPECT_NE(0u, OpenImage(extension, 1));
    EXPECT_EQ(0, famicom::FAMICOM_SaveVideo());
    EXPECT_EQ(0, CommitImage());
    return ReadFile(file);
}

int LoadVideoSection(const char* extension) {
    if (OpenImage(extension, 0) == 0) return -2;
    const int result = famicom::FAMICOM_LoadVideo();
    CloseImage();
    return result;
}

struct VideoCorruption {
    const char* what;
    size_t offset;
    uint32_t value;
    int bytes;
};

const VideoCorruption VideoCorruptions[] = {
    {"name-table piece 8", 8461, 8, 4},
    {"negative piece", 8461 + 7 * 4, 0xFFFFFFFFu, 4},
    {"mirroring 2", 8493, 2, 4},
    {"three screens", 8497, 3, 4},
    {"increment 2", 8501, 2, 4},
    {"name table 4", 8505, 4, 4},
    {"sprite pattern table 2", 8509, 2, 4},
    {"background pattern table -1", 8513, 0xFFFFFFFFu, 4},
    {"scroll toggle 1", 8523, 1, 4},
    {"address beyond 14 bits", 8527, 0x4000, 2},
    {"address toggle 5", 8529, 5, 4},
    {"read mark 7", 8533, 7, 4},
};

TEST(VideoState, RoundTripAndDamagedValuesLeaveTheMachineAsItWas) {
    fctest::TempFolder folder;
    const std::filesystem::path game = folder.path / "game.nes";
    WriteFile(game, WaitingImage(0, HeaderVertical));
    const std::filesystem::path source = folder.path / "game.vid";
    const std::filesystem::path check = folder.path / "game.chk";
    ASSERT_EQ(0, fctest::RunFile(game.string(), (folder.path / "game").string(), [&](int frame) {
        if (frame < 2) return true;
        Poke(0x2400, 0x77);
        Poke(0x3F11, 0x21);
        Write(0x2003, 9);
        Write(0x2004, 0x99);
        Write(0x2000, 0x1D);
        Write(0x2001, 0x18);
        Read(0x2002);
        Write(0x2005, 5);
        const std::vector<uint8_t> first = SaveVideoSection(".vid", source);
        EXPECT_EQ(VideoSectionSize, first.size());
        EXPECT_EQ(std::string("FAMICOM Video"), std::string(first.begin(), first.begin() + 13));

        // Another state in the machine.
        Poke(0x2400, 0x11);
        Poke(0x3F11, 0x05);
        Write(0x2000, 0x00);
        Read(0x2002);
        const std::vector<uint8_t> second = SaveVideoSection(".chk", check);
        EXPECT_NE(first, second);

        for (const VideoCorruption& c : VideoCorruptions) {
            SCOPED_TRACE(c.what);
            std::vector<uint8_t> bad = first;
            for (int i = 0; i < c.bytes; ++i) bad[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
            WriteFile(source, bad);
            EXPECT_EQ(-1, LoadVideoSection(".vid"));
            EXPECT_EQ(second, SaveVideoSection(".chk", check));
        }
        std::vector<uint8_t> truncated(first.begin(), first.end() - 1);
        WriteFile(source, truncated);
        EXPECT_EQ(-1, LoadVideoSection(".vid"));
        EXPECT_EQ(second, SaveVideoSection(".chk", check));

        // The good file loads; the name tables follow its mirroring.
        WriteFile(source, first);
        EXPECT_EQ(0, LoadVideoSection(".vid"));
        EXPECT_EQ(first, SaveVideoSection(".chk", check));
        EXPECT_EQ(0x77, Peek(0x2C00));   // vertical: $2C00 is $2400
        EXPECT_EQ(0x21, Peek(0x3F11));

        // The line counters follow the scan line the machine resumes at:
        // at 242 the vertical-blank bit survives a read, at line 100 it does
        // not, and an address write there moves the scroll.
        EXPECT_EQ(0, LoadVideoSection(".vid"));
        EXPECT_EQ(0x80, Read(0x2002) & 0x80);
        EXPECT_EQ(0x80, Read(0x2002) & 0x80);
        famicom::FAMICOM_RasterLine = 100;
        EXPECT_EQ(0, LoadVideoSection(".vid"));
        EXPECT_EQ(0x80, Read(0x2002) & 0x80);
        EXPECT_EQ(0x00, Read(0x2002) & 0x80);
        SetAddress(0x2060);   // coarse row 3: draw line 24
        Read(0x2005);
        EXPECT_EQ(24, Read(0x2005));
        famicom::FAMICOM_RasterLine = 242;
        EXPECT_EQ(0, LoadVideoSection(".vid"));
        return false;
    }));
}

}  // namespace
