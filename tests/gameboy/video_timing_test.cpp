// The LCD controller's registers and time: modes per tick, the line counter,
// status and vertical-blank requests, line compare, the OAM transfer and the
// colour-mode VRAM transfers, the palette ports and raster slots, host
// pixels at each depth, and the "GAMEBOY Video" section.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "video_support.h"

namespace {

using namespace gbvideo;

// This fixture keeps the base SetUp, so each test starts from a fresh controller in monochrome
// mode. The tests step it slice by slice and look at the registers after the step, so the line and
// tick they see belong to the slice that has just run.
class LCDTiming : public VideoBench {};

TEST_F(LCDTiming, ModesFollowTheTicksOfALine) {
    StartFrame();
    for (int line = 0; line < 154; line++) {
        for (int tick = 0; tick < 12; tick++) {
            ASSERT_EQ(Line(), line);
            ASSERT_EQ(RasterTickCount, tick);
            int expected = 0;
            // The line is tested before the tick, because in vertical blank the mode stays 1
            // through all twelve ticks.
            if (line >= 144) expected = 1;
            else if (tick <= 3) expected = 2;
            else if (tick <= 6) expected = 3;
            EXPECT_EQ(Mode(), expected) << "line " << line << " tick " << tick;
            (void)Slice();
        }
    }
    EXPECT_EQ(Line(), 0) << "154 lines a frame";
    EXPECT_EQ(RasterTickCount, 0);
}

// Each case gets a rebuilt controller, so no select bit or old coincidence carries over. Select
// bits add up: 0x28 is 0x20 plus 0x08 and gives 144 + 144 = 288 requests.
TEST_F(LCDTiming, StatusRequestsComeFromTheirSelectBits) {
    struct Case {
        uint8_t select;
        int requestsPerFrame;   // counted over one whole frame
    };
    const Case cases[] = {
        {0x08, 144},      // mode 0 at tick 7 of each visible line
        {0x10, 1},        // mode 1 only at line 144, tick 0
        {0x20, 144},      // mode 2 at tick 0 of each visible line
        {0x28, 288},
        {0x00, 0},
    };
    for (const Case& c : cases) {
        Build(0);
        GAMEBOY_WriteVideo(0xFF45, 200);   // never matches
        GAMEBOY_WriteVideo(0xFF41, c.select);
        StartFrame();
        int requests = 0;
        int vblanks = 0;
        for (int i = 0; i < 154 * 12; i++) {
            const int result = Slice();
            requests += (result & 2) != 0 ? 1 : 0;
            vblanks += result & 1;
        }
        EXPECT_EQ(requests, c.requestsPerFrame) << "select " << std::hex << int{c.select};
        EXPECT_EQ(vblanks, 1);
    }
}

TEST_F(LCDTiming, VerticalBlankComesTwoSlicesAfterTheModeOneRequest) {
    GAMEBOY_WriteVideo(0xFF41, 0x10);
    RunTo(143, 11);
    EXPECT_EQ(Slice(), 2) << "line 144 tick 0: status request";
    EXPECT_EQ(Slice(), 0);
    EXPECT_EQ(Slice(), 1) << "line 144 tick 2: vertical blank";
    for (int i = 0; i < 12 * 9; i++) EXPECT_EQ(Slice(), 0);
}

TEST_F(LCDTiming, LCDOffRequestsNothingButTheFrameStillPasses) {
    // The per-frame call runs the sound's frame step: a length counter shows it.
    ASSERT_EQ(GAMEBOY_InitSound(), 0);
    // The length counter starts at 16 and loses one per frame call. Bit 6 of 0xC0 in the next
    // write enables the counting and bit 7 starts the channel; without them the counter would show
    // nothing.
    GAMEBOY_WriteSound(0xFF11, 0x00);   // 16 frames
    GAMEBOY_WriteSound(0xFF14, 0xC0);
    // Bit 7 of the LCD control is clear here, which turns the LCD off. The status write then
    // selects all four sources (bits 3-6), so the silence comes from the LCD being off and not
    // from an empty selection.
    GAMEBOY_WriteVideo(0xFF40, 0x11);
    GAMEBOY_WriteVideo(0xFF41, 0x78);
    StartFrame();
    int requests = 0;
    // The sum takes in both bits of each result, so a total of 0 rules out vertical-blank requests
    // as well as status requests.
    for (int i = 0; i < 3 * 154 * 12; i++) requests += Slice();
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(Release[0], 16 - 3) << "three frame calls";
    EXPECT_EQ(Line(), 0) << "lines keep counting";
    EXPECT_EQ(Mode(), 2) << "modes keep running";
}

TEST_F(LCDTiming, WritingTheLineRegisterRestartsTheFrame) {
    RunTo(77, 5);
    GAMEBOY_WriteVideo(0xFF4A, 33);
    GAMEBOY_WriteVideo(0xFF44, 0x12);
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF44), 153);
    EXPECT_EQ(RasterTickCount, 11);
    (void)Slice();
    EXPECT_EQ(Line(), 0);
    EXPECT_EQ(RasterTickCount, 0);
    EXPECT_EQ(CurrentLCDLine, -1) << "frame start";
    EXPECT_EQ(LastLCDLine, 0);
    EXPECT_EQ(WindowY, 33);
}

// Bit 2 of the status shows the comparison and bit 6 (0x40) selects its request. The line counter
// moves at tick 0 but the comparison is made at tick 2, so for two ticks the bit still describes
// the line before.
TEST_F(LCDTiming, CoincidenceChangesOnlyAtTickTwo) {
    GAMEBOY_WriteVideo(0xFF45, 5);
    GAMEBOY_WriteVideo(0xFF41, 0x40);
    RunTo(5, 0);
    EXPECT_EQ(LCDRegister[RegisterStatus] & 4, 0);
    EXPECT_EQ(Slice(), 0);                       // tick 1
    EXPECT_EQ(Slice(), 2) << "tick 2: match and request";
    EXPECT_EQ(LCDRegister[RegisterStatus] & 4, 4);
    RunTo(6, 1);
    EXPECT_EQ(LCDRegister[RegisterStatus] & 4, 4) << "still the previous line's comparison";
    (void)Slice();
    EXPECT_EQ(LCDRegister[RegisterStatus] & 4, 0);
    // Vertical-blank lines compare too; a value above 153 never matches.
    GAMEBOY_WriteVideo(0xFF45, 150);
    RunTo(150, 3);
    EXPECT_EQ(LCDRegister[RegisterStatus] & 4, 4);
    GAMEBOY_WriteVideo(0xFF45, 154);
    int matches = 0;
    for (int i = 0; i < 154 * 12; i++) {
        (void)Slice();
        matches += (LCDRegister[RegisterStatus] & 4) != 0 ? 1 : 0;
    }
    EXPECT_EQ(matches, 10) << "line 150 ticks 4-11 and line 151 ticks 0-1 still show the old match";
}

TEST_F(LCDTiming, StatusWriteKeepsModeAndCoincidence) {
    GAMEBOY_WriteVideo(0xFF45, 20);
    RunTo(20, 5);
    const uint8_t before = LCDRegister[RegisterStatus];
    EXPECT_EQ(before & 7, 4 | 3);
    GAMEBOY_WriteVideo(0xFF41, 0xFF);
    // Bits 3-7 are taken from the write, bits 0-2 from the controller.
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF41), 0xF8 | 4 | 3);
    GAMEBOY_WriteVideo(0xFF41, 0x00);
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF41), 4 | 3);
}

TEST_F(LCDTiming, AWriteBeforeTickFourChangesTheCurrentLine) {
    uint8_t solid[8][8];
    std::memset(solid, 1, sizeof(solid));
    // The LCD control stays as init left it, so the picture depends on that value taking tile 0
    // from offset 0. With the map all zero, each background pixel then has colour number 1.
    SetTile(0, 0, solid);
    std::memset(vram[0].data() + 0x1800, 0, 0x400);
    for (const int tick : {3, 4}) {
        // The palette register holds two bits per colour number. Colour 1 uses bits 3-2, so 0x04
        // gives shade 1 and 0x0C gives shade 3. It is set again in each round because the previous
        // round left shade 3.
        GAMEBOY_WriteVideo(0xFF47, 0x04);   // colour 1 -> shade 1
        StartFrame();
        RunTo(10, tick);
        GAMEBOY_WriteVideo(0xFF47, 0x0C);   // colour 1 -> shade 3
        FinishFrame();
        const int firstChanged = tick == 3 ? 10 : 11;
        EXPECT_EQ(CountDifferences(Picture(), [&](int, int y) {
            return ShadeIndex(y < firstChanged ? 1 : 3);
        }, "write at tick " + std::to_string(tick)), 0);
    }
}

TEST_F(LCDTiming, WritesDuringVerticalBlankDrawNothing) {
    uint8_t solid[8][8];
    std::memset(solid, 1, sizeof(solid));
    SetTile(0, 0, solid);
    std::memset(vram[0].data() + 0x1800, 0, 0x400);
    GAMEBOY_WriteVideo(0xFF47, 0x04);
    StartFrame();
    FinishFrame();
    RunTo(150, 0);
    GAMEBOY_WriteVideo(0xFF47, 0x0C);
    EXPECT_EQ(CountDifferences(Picture(), [](int, int) { return ShadeIndex(1); }, "vertical blank"), 0);
}

// ---- Transfers -----------------------------------------------------------------------------

TEST_F(LCDTiming, OAMTransferCopiesThroughThePageMap) {
    // The byte written to 0xFF46 is the high byte of the source address. 0xC1 means 0xC100, which
    // the page map puts at offset 0x100 of work RAM, and 0x12 means 0x1200 in the flat memory.
    for (int i = 0; i < 160; i++) work[0x100 + i] = static_cast<uint8_t>(0xA0 ^ i);
    GAMEBOY_WriteVideo(0xFF46, 0xC1);
    for (int i = 0; i < 160; i++) ASSERT_EQ(SpriteMemory[i], 0xA0 ^ i) << i;
    GAMEBOY_WriteVideo(0xFF46, 0x12);
    for (int i = 0; i < 160; i++) ASSERT_EQ(SpriteMemory[i], flat[0x1200 + i]) << i;
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFE05), flat[0x1205]);
    EXPECT_EQ(LCDRegister[RegisterOAMTransfer], 0) << "the block byte is not written";
}

// The source is 0xFF00-0xFF9F, where the bytes live in different places: sound registers, video
// registers and plain stored bytes. One value is planted in each, and the copy must find them all.
TEST_F(LCDTiming, OAMTransferFromFF00ReadsTheRegisters) {
    ASSERT_EQ(GAMEBOY_InitSound(), 0);
    GAMEBOY_WriteSound(0xFF30, 0x5C);
    GAMEBOY_WriteVideo(0xFF42, 0x99);
    // Offset 0x107 from IOAreaOffset stands for address 0xFF07, so the byte arrives at index 7 of
    // the sprite memory.
    work[IOAreaOffset + 0x107] = 0x42;   // TAC, a stored byte
    GAMEBOY_WriteVideo(0xFF46, 0xFF);
    EXPECT_EQ(SpriteMemory[0x07], 0x42);
    EXPECT_EQ(SpriteMemory[0x30], 0x5C);
    EXPECT_EQ(SpriteMemory[0x42], 0x99);
    EXPECT_EQ(SpriteMemory[0x44], LCDRegister[RegisterLine]);
}

class VRAMTransfer : public VideoBench {
protected:
    void SetUp() override { Build(ModeColour); }
    // Sets source and destination, high byte before low byte. Nothing is copied until 0xFF55 is
    // written, so a test can still move to a chosen line in between.
    static void Registers(uint32_t source, uint32_t destination) {
        GAMEBOY_WriteVideo(0xFF51, source >> 8);
        GAMEBOY_WriteVideo(0xFF52, source & 0xFF);
        GAMEBOY_WriteVideo(0xFF53, destination >> 8);
        GAMEBOY_WriteVideo(0xFF54, destination & 0xFF);
    }
};

TEST_F(VRAMTransfer, GeneralTransferCopiesAtOnce) {
    Registers(0x4567, 0x8123);   // low nibbles dropped: 0x4560 -> 0x0120
    // The low bits hold the number of blocks less one, so 0x01 copies (1 + 1) x 16 = 32 bytes. Bit
    // 7 clear asks for the copy at once.
    GAMEBOY_WriteVideo(0xFF55, 0x01);   // 2 blocks of 16
    for (uint32_t i = 0; i < 32; i++) ASSERT_EQ(vram[0][0x0120 + i], flat[0x4560 + i]) << i;
    EXPECT_EQ(vram[0][0x0140], 0);
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF55), 0x01) << "reads the value written";
    // The address registers move on with the copy. The source goes from 0x4560 to 0x4580 and the
    // destination from 0x0120 to 0x0140, and the masked addresses are what reads return.
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF51), 0x45);
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF52), 0x80);
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF53), 0x01);
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF54), 0x40);
    EXPECT_EQ(DMAExecFlag, 0);
}

TEST_F(VRAMTransfer, GoesToTheMappedBankAndWrapsWithinEightKilobytes) {
    // Only bit 0 of the bank register counts, so 3 selects bank 1 and reads back as 1.
    GAMEBOY_WriteVideo(0xFF4F, 0x03);
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF4F), 1);
    // The destination starts 16 bytes before the end of the 8 KB bank. The first block fills
    // 0x1FF0-0x1FFF and the second goes to 0x0000-0x000F of the same bank, leaving bank 0 alone.
    Registers(0xC000, 0x1FF0);
    for (int i = 0; i < 32; i++) work[i] = static_cast<uint8_t>(0x80 + i);
    GAMEBOY_WriteVideo(0xFF55, 0x01);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(vram[1][0x1FF0 + i], 0x80 + i);
        EXPECT_EQ(vram[1][i], 0x90 + i);
        EXPECT_EQ(vram[0][i], 0);
    }
    // Only the address used for copying wraps. The register count goes on from 0x1FF0 to 0x2010,
    // hence 0x20 and 0x10.
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF53), 0x20) << "the running count, past 0x1F";
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF54), 0x10);
}

TEST_F(VRAMTransfer, HBlankRequestCopiesAtTheNextVisibleLine) {
    Registers(0x3000, 0x0400);
    // Tick 8 is already in mode 0, yet the request does not run on this line. It waits for tick 0
    // of the next visible line and then copies both blocks together.
    RunTo(100, 8);
    GAMEBOY_WriteVideo(0xFF55, 0x81);
    EXPECT_EQ(vram[0][0x0400], 0);
    EXPECT_EQ(DMAExecFlag, 1);
    RunTo(100, 11);
    EXPECT_EQ(vram[0][0x0400], 0);
    (void)Slice();   // line 101, tick 0
    for (uint32_t i = 0; i < 32; i++) ASSERT_EQ(vram[0][0x0400 + i], flat[0x3000 + i]) << i;
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF55), 0xFF);
    EXPECT_EQ(DMAExecFlag, 0);
    // Nothing is pending after it: the next general request runs at once.
    Registers(0x3100, 0x0600);
    // Bit 7 clear would merely withdraw a request that was still pending, as
    // ClearingBitSevenWithdrawsAPendingRequest shows. That this write copies its 16 bytes proves
    // the earlier request is finished.
    GAMEBOY_WriteVideo(0xFF55, 0x00);
    EXPECT_EQ(vram[0][0x0600], flat[0x3100]);
    EXPECT_EQ(vram[0][0x060F], flat[0x310F]);
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF55), 0x00);
}

TEST_F(VRAMTransfer, RequestDuringVerticalBlankWaitsForLineZero) {
    Registers(0x3000, 0x0400);
    RunTo(146, 0);
    GAMEBOY_WriteVideo(0xFF55, 0x80);
    RunTo(153, 11);
    EXPECT_EQ(vram[0][0x0400], 0);
    (void)Slice();
    EXPECT_EQ(vram[0][0x0400], flat[0x3000]);
}

TEST_F(VRAMTransfer, ClearingBitSevenWithdrawsAPendingRequest) {
    Registers(0x3000, 0x0400);
    RunTo(20, 8);
    GAMEBOY_WriteVideo(0xFF55, 0x80);
    GAMEBOY_WriteVideo(0xFF55, 0x00);   // only stored
    RunTo(30, 0);
    EXPECT_EQ(vram[0][0x0400], 0);
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF55), 0x00);
}

TEST_F(VRAMTransfer, MonochromeConsumesTheRequestWithoutCopying) {
    // The fixture has built a colour controller, so the test builds a monochrome one in its place.
    // The registers still take and return values there, but neither the copy nor the bank switch
    // happens.
    Build(0);
    Registers(0x3000, 0x0400);
    GAMEBOY_WriteVideo(0xFF55, 0x01);
    EXPECT_EQ(vram[0][0x0400], 0);
    EXPECT_EQ(DMAExecFlag, 0);
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF55), 0x01);
    GAMEBOY_WriteVideo(0xFF4F, 1);
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF4F), 1);
    EXPECT_EQ(GAMEBOY_MemoryMap[8], vram[0].data()) << "no bank switch in monochrome mode";
}

// ---- Palette ports and raster slots -----------------------------------------------------

class Palettes : public VideoBench {
protected:
    void SetUp() override { Build(ModeColour); }
};

// Bits 0-5 are the byte index and bit 7 asks for the step after a data write. The step wraps
// within six bits: 0xBF has index 0x3F and becomes 0x80, with no carry into bit 6. With bit 7
// clear, 0x3F stays as it is.
TEST_F(Palettes, IndexAutoIncrementKeepsBitsSixAndSeven) {
    struct Case {
        uint32_t index;
        int after;
    };
    const Case cases[] = {{0x80, 0x81}, {0xBF, 0x80}, {0xFF, 0xC0}, {0xC5, 0xC6}, {0x3F, 0x3F}, {0x05, 0x05}};
    for (const Case& c : cases) {
        GAMEBOY_WriteVideo(0xFF68, c.index);
        GAMEBOY_WriteVideo(0xFF69, 0x11);
        EXPECT_EQ(GAMEBOY_ReadVideo(0xFF68), c.after) << std::hex << c.index;
        GAMEBOY_WriteVideo(0xFF6A, c.index);
        GAMEBOY_WriteVideo(0xFF6B, 0x11);
        EXPECT_EQ(GAMEBOY_ReadVideo(0xFF6A), c.after) << std::hex << c.index;
    }
    GAMEBOY_WriteVideo(0xFF68, 0x85);
    (void)GAMEBOY_ReadVideo(0xFF69);
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF68), 0x85) << "reads never increment";
}

TEST_F(Palettes, DataPortsAddressTheirEntries) {
    // An entry takes two bytes, low byte first, so entry 5 starts at index 10. The sprite port has
    // its own index and addresses the upper half of ColorPalette: 32 + 5 = 37.
    GAMEBOY_WriteVideo(0xFF68, 0x80 | (5 << 1));   // BG entry 5
    GAMEBOY_WriteVideo(0xFF69, 0xCD);
    GAMEBOY_WriteVideo(0xFF69, 0x2B);
    GAMEBOY_WriteVideo(0xFF6A, 0x80 | (5 << 1));   // sprite entry 37
    GAMEBOY_WriteVideo(0xFF6B, 0x34);
    GAMEBOY_WriteVideo(0xFF6B, 0x92);
    EXPECT_EQ(ColorPalette[5], 0x2BCD);
    EXPECT_EQ(ColorPalette[37], 0x9234) << "bit 15 kept as written";
    GAMEBOY_WriteVideo(0xFF68, 5 << 1);
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF69), 0xCD);
    GAMEBOY_WriteVideo(0xFF68, (5 << 1) | 1);
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF69), 0x2B);
    GAMEBOY_WriteVideo(0xFF6A, (5 << 1) | 1);
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF6B), 0x92);
}

// ColorIndexes tells which raster slot an entry draws with, and ColorIndex is the next slot to
// give out. Changing a colour during a frame takes a new slot, so pixels already drawn with the
// old slot keep their colour.
TEST_F(Palettes, SlotsAreGivenOnlyToChangedColours) {
    StartFrame();
    EXPECT_EQ(ColorIndex, 64);
    // Low byte alone: no slot.
    GAMEBOY_WriteVideo(0xFF68, 2 << 1);
    GAMEBOY_WriteVideo(0xFF69, 0x00);
    EXPECT_EQ(ColorIndexes[2], 2);
    // Slot 2 still holds the entry's starting colour. It takes the new 0x7C00 only at the next
    // frame start, checked near the end of this test.
    EXPECT_EQ(ColorRasterPalette[2], 0x4210);
    // The high byte completes a new colour: slot 64.
    GAMEBOY_WriteVideo(0xFF68, (2 << 1) | 1);
    GAMEBOY_WriteVideo(0xFF69, 0x7C);
    EXPECT_EQ(ColorIndexes[2], 64);
    EXPECT_EQ(ColorRasterPalette[64], 0x7C00);
    EXPECT_EQ(ColorIndex, 65);
    // The same colour again: no slot.
    GAMEBOY_WriteVideo(0xFF69, 0x7C);
    EXPECT_EQ(ColorIndex, 65);
    // 192 changes fill slots 64-255; the 193rd reuses 64.
    for (int i = 1; i < 192; i++) {
        // Each round completes the colour 0x0100 + i. The high byte is the same in each round
        // after the first, so a slot is given because the whole colour differs. The 191 rounds and
        // the one change before them use all 192 slots.
        GAMEBOY_WriteVideo(0xFF68, 3 << 1);
        GAMEBOY_WriteVideo(0xFF69, static_cast<uint32_t>(i & 0xFF));
        GAMEBOY_WriteVideo(0xFF68, (3 << 1) | 1);
        GAMEBOY_WriteVideo(0xFF69, 0x01);
    }
    EXPECT_EQ(ColorIndexes[3], 255);
    EXPECT_EQ(ColorIndex, 64);
    // Only the high byte is written, so 0x7FFF becomes 0x55FF. Slot 64 is overwritten and loses
    // the 0x7C00 it was given for entry 2.
    GAMEBOY_WriteVideo(0xFF68, (4 << 1) | 1);
    GAMEBOY_WriteVideo(0xFF69, 0x55);
    EXPECT_EQ(ColorIndexes[4], 64);
    EXPECT_EQ(ColorRasterPalette[64], 0x55FF) << "entry 4 is palette 1 colour 0, 0x7FFF";
    // Frame start: slots 0-63 take the palette, each entry on its own slot.
    StartFrame();
    EXPECT_EQ(ColorIndex, 64);
    EXPECT_EQ(ColorIndexes[4], 4);
    EXPECT_EQ(ColorRasterPalette[2], 0x7C00);
    EXPECT_EQ(ColorRasterPalette[64], 0x55FF) << "slots 64-255 keep their colours";
}

TEST_F(Palettes, MidFrameChangeKeepsEarlierLinesColour) {
    uint8_t solid[8][8];
    std::memset(solid, 1, sizeof(solid));
    SetTile(0, 0, solid);
    std::memset(vram[0].data() + 0x1800, 0, 0x400);
    // In colour mode the map area of bank 1 holds the attributes. Zero there gives each tile
    // palette 0 and bank 0, so the solid tile uses entry 1.
    std::memset(vram[1].data() + 0x1800, 0, 0x400);
    StartFrame();
    RunTo(72, 0);
    GAMEBOY_WriteVideo(0xFF68, (1 << 1) | 1);
    GAMEBOY_WriteVideo(0xFF69, 0x03);   // entry 1 = 0x0318
    // Low byte alone at line 100: no change in the picture this frame.
    RunTo(100, 0);
    GAMEBOY_WriteVideo(0xFF68, 1 << 1);
    GAMEBOY_WriteVideo(0xFF69, 0x00);
    FinishFrame();
    EXPECT_EQ(CountDifferences(Picture(16), [](int, int y) { return y < 72 ? 0x6318u : 0x0318u; }, "raster"), 0);
}

// ---- Host pixels --------------------------------------------------------------------------

TEST_F(Palettes, ColourComponentsBecomeCubeLevelsOfSix) {
    // Each 5-bit component is divided by 6, dropping the remainder, which gives levels 0-5. For
    // example 5, 6 and 29 become 0, 1 and 4, so the index is 0 + 6 + 144 = 150. The last case
    // gives 1 + 12 + 180 = 193, and base 40 makes it 233.
    struct Case {
        uint16_t colour;
        int paletteBase;
        uint32_t index;   // base + r / 6 + 6 (g / 6) + 36 (b / 6)
    };
    const Case cases[] = {
        {0x7FFF, 0, 215},
        {0x001F, 0, 5},
        {0x03E0, 0, 30},
        {0x7C00, 0, 180},
        {static_cast<uint16_t>(5 | 6 << 5 | 29 << 10), 0, 0 + 6 + 36 * 4},
        {static_cast<uint16_t>(11 | 12 << 5 | 30 << 10), 40, 40 + 1 + 12 + 180},
    };
    uint8_t zero[8][8] = {};
    SetTile(0, 0, zero);
    std::memset(vram[0].data() + 0x1800, 0, 0x400);
    std::memset(vram[1].data() + 0x1800, 0, 0x400);
    for (const Case& c : cases) {
        GAMEBOY_WriteVideo(0xFF68, 0x80);
        GAMEBOY_WriteVideo(0xFF69, c.colour & 0xFF);
        GAMEBOY_WriteVideo(0xFF69, c.colour >> 8);
        // The frame starts after the palette writes, so slot 0 is refilled with the new colour
        // before any line is drawn.
        StartFrame();
        FinishFrame();
        const std::vector<uint32_t> picture = Picture(8, 0, 0, 0, c.paletteBase);
        EXPECT_EQ(picture[0], c.index) << std::hex << c.colour;
        EXPECT_EQ(picture[VisibleWidth * VisibleHeight - 1], c.index);
    }
}

TEST_F(Palettes, ColoursArePlacedByTheMasks) {
    uint8_t zero[8][8] = {};
    SetTile(0, 0, zero);
    std::memset(vram[0].data() + 0x1800, 0, 0x400);
    std::memset(vram[1].data() + 0x1800, 0, 0x400);
    GAMEBOY_WriteVideo(0xFF68, 0x80);
    GAMEBOY_WriteVideo(0xFF69, 0xFF);
    GAMEBOY_WriteVideo(0xFF69, 0x7F);   // white
    StartFrame();
    FinishFrame();
    // A 5-bit component is set against the top of its mask and the bits below stay zero. Green 31
    // in a 6-bit mask becomes 62, which is 0x07C0 in place, so white is 0xFFDF. In an 8-bit mask
    // 31 becomes 0xF8.
    EXPECT_EQ(Picture(16, 0xF800, 0x07E0, 0x001F)[0], 0xFFDFu) << "5-6-5: all but the low green bit";
    EXPECT_EQ(Picture(32, 0xFF0000, 0x00FF00, 0x0000FF)[0], 0xF8F8F8u);
    EXPECT_EQ(Picture(24, 0xFF0000, 0x00FF00, 0x0000FF)[0], 0xF8F8F8u);
}

TEST_F(LCDTiming, MonochromeShadeSets) {
    // Pixel bytes straight into the frame: BG shade in bits 7-6, sprite
    // shade in bits 3-2 where bits 1-0 are nonzero.
    std::memset(vram[0].data() + 0x1800, 0, 0x400);
    StartFrame();
    FinishFrame();
    struct Case {
        uint8_t byte;
        int shade;
    };
    // 0xC5 has sprite bits 01, so its shade is bits 3-2, which is 1, and the background shade 3 is
    // ignored. 0x4C has bits 1-0 clear, so its bits 3-2 do not count and the background shade 1 is
    // used.
    const Case cases[] = {{0x00, 0}, {0x40, 1}, {0x80, 2}, {0xC0, 3}, {0xC5, 1}, {0x0B, 2}, {0x4C, 1}};
    for (const bool grey : {false, true}) {
        GAMEBOY_EmulationMode = grey ? ModeGrey : 0;
        for (const Case& c : cases) {
            // This is the first visible pixel: the frame buffer has FrameMargin rows above the
            // picture and FrameMargin columns to its left. No slice runs between this write and
            // the picture, so nothing draws over the byte.
            BGBuf[FrameMargin * FramePitch + FrameMargin] = c.byte;
            EXPECT_EQ(Picture()[0], ShadeIndex(c.shade, grey)) << std::hex << int{c.byte};
        }
    }
    // 16 bits, 5-5-5: level x 6 in each component.
    GAMEBOY_EmulationMode = 0;
    BGBuf[FrameMargin * FramePitch + FrameMargin] = 0x00;
    EXPECT_EQ(Picture(16)[0], 24u | 30u << 5 | 18u << 10) << "green set shade 0: levels 4, 5, 3";
    GAMEBOY_EmulationMode = ModeGrey;
    BGBuf[FrameMargin * FramePitch + FrameMargin] = 0x40;
    EXPECT_EQ(Picture(16)[0], 18u | 18u << 5 | 18u << 10) << "grey set shade 1: level 3";
}

TEST_F(LCDTiming, FrameSkipDropsTwoFramesOfThree) {
    SkipFrames = 2;
    // The count advances with each GAMEBOY_MakeImage call, not with LCD time, since no slice runs
    // here. A skipped frame returns -1, and the third call of each group returns 0.
    const int expected[6] = {-1, -1, 0, -1, -1, 0};
    for (int i = 0; i < 6; i++) {
        (void)Picture();
        EXPECT_EQ(lastImageResult, expected[i]) << i;
    }
}

TEST_F(LCDTiming, PictureIsCentredInALargerFrameAndTheBorderKept) {
    // The 256 x 224 frame of the large-frame mode: the 160 x 144 picture
    // goes to column 48, row 40; nothing else is written.
    std::memset(vram[0].data() + 0x1800, 0, 0x400);
    StartFrame();
    FinishFrame();
    // The fill value 0xEE is 238, while shade 0 gives index 142, so an untouched byte cannot be
    // taken for a picture byte.
    std::vector<uint8_t> pixels(256 * 224, 0xEE);
    EmuScreen screen{pixels.data(), 256, 224, 256, 8, 0, 0, 0, 0, 0};
    ASSERT_EQ(GAMEBOY_MakeImage(&screen), 0);
    int border = 0;
    int picture = 0;
    for (int y = 0; y < 224; y++) {
        for (int x = 0; x < 256; x++) {
            // The picture is centred: (256 - 160) / 2 = 48 and (224 - 144) / 2 = 40, which puts
            // its far edges at column 208 and row 184.
            const bool inside = x >= 48 && x < 208 && y >= 40 && y < 184;
            const uint8_t value = pixels[static_cast<size_t>(y) * 256 + x];
            if (inside && value == ShadeIndex(0)) picture++;
            if (!inside && value == 0xEE) border++;
        }
    }
    EXPECT_EQ(picture, 160 * 144);
    EXPECT_EQ(border, 256 * 224 - 160 * 144);
}

// ---- Section ---------------------------------------------------------------------------------

// CTest runs the cases as parallel processes: each keeps its own files.
std::string VideoTempPath(const char* name) {
    return ::testing::TempDir() + "vesk_gbvideo_" + std::to_string(getpid()) + "_" + name;
}

// Writes the video section alone to a temporary file and returns the file's bytes. The image is
// committed before the file is read back, so the bytes are those a later load would get.
std::vector<uint8_t> SaveVideoSection() {
    const std::string path = VideoTempPath("save.bin");
    CloseImage();
    EXPECT_EQ(OpenFileImage(path.c_str(), 1), 1u);
    EXPECT_EQ(GAMEBOY_SaveVideo(), 0);
    EXPECT_EQ(CommitImage(), 0);
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove(path);
    return bytes;
}

// Puts the given bytes into a file and returns the result of GAMEBOY_LoadVideo, so a test can pass
// damaged or short data and check for -1. The inner block closes the stream, and so flushes it,
// before the image is opened.
int LoadVideoSection(const std::vector<uint8_t>& bytes) {
    const std::string path = VideoTempPath("load.bin");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    CloseImage();
    (void)OpenFileImage(path.c_str(), 0);
    const int result = GAMEBOY_LoadVideo();
    CloseImage();
    std::filesystem::remove(path);
    return result;
}

TEST_F(Palettes, SectionRoundTripResumesLineAndTick) {
    for (int i = 0; i < 160; i++) GAMEBOY_WriteVideo(0xFE00 + static_cast<unsigned>(i), static_cast<unsigned>(i * 3));
    GAMEBOY_WriteVideo(0xFF6A, 0x80 | 9);
    GAMEBOY_WriteVideo(0xFF6B, 0x77);
    GAMEBOY_WriteVideo(0xFF43, 0x21);
    RunTo(150, 7);
    const std::vector<uint8_t> saved = SaveVideoSection();
    ASSERT_EQ(saved.size(), VideoSectionSize);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 13), "GAMEBOY Video");

    Build(ModeColour);
    // The rebuilt controller is given a palette change of its own. The load then has to clear away
    // its raster state as well as fill in the saved registers.
    GAMEBOY_WriteVideo(0xFF68, 0x81);
    GAMEBOY_WriteVideo(0xFF69, 0x44);   // takes a raster slot
    ASSERT_EQ(LoadVideoSection(saved), 0);
    EXPECT_EQ(Line(), 150);
    EXPECT_EQ(RasterTickCount, 7);
    EXPECT_EQ(CurrentLCDLine, 0) << "the saved value is dropped";
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFE9F), (159 * 3) & 0xFF);
    EXPECT_EQ(GAMEBOY_ReadVideo(0xFF43), 0x21);
    EXPECT_EQ(ColorIndex, 64);
    // The raster slots are not restored as they were. The 64 palette entries are repeated four
    // times over the 256 slots, and each entry points to its own slot again.
    for (int s = 0; s < 256; s++) ASSERT_EQ(ColorRasterPalette[s], ColorPalette[s & 63]) << s;
    for (int e = 0; e < 64; e++) ASSERT_EQ(ColorIndexes[e], e);
    std::vector<uint8_t> expected = saved;
    for (int i = 0; i < 4; i++) expected[13 + i] = 0;   // CurrentLCDLine, now 0
    EXPECT_EQ(SaveVideoSection(), expected);
    (void)Slice();
    EXPECT_EQ(RasterTickCount, 8);
}

TEST_F(Palettes, SectionWithAWrongTagChangesNothing) {
    RunTo(30, 3);
    const std::vector<uint8_t> good = SaveVideoSection();
    std::vector<uint8_t> bad = good;
    bad[3] = 'x';
    RunTo(40, 9);
    const std::vector<uint8_t> before = SaveVideoSection();
    EXPECT_EQ(LoadVideoSection(bad), -1);
    EXPECT_EQ(SaveVideoSection(), before);
    // The tag of this section is right, but the data ends after 200 bytes. The load must fail
    // without having changed any saved state by then.
    EXPECT_EQ(LoadVideoSection(std::vector<uint8_t>(good.begin(), good.begin() + 200)), -1) << "short section";
    EXPECT_EQ(SaveVideoSection(), before);
}

TEST_F(Palettes, SectionTickOutsideTheLineIsBroughtIntoIt) {
    std::vector<uint8_t> bytes = SaveVideoSection();
    const uint32_t tick = 0x7FFFFFF3;   // 2,147,483,635 = 12 x 178,956,969 + 7
    // The tick is a 4-byte value, low byte first, after the 13 tag bytes and the 4 bytes of
    // CurrentLCDLine. The load brings it into 0-11 by its remainder after division by 12, here 7.
    for (int i = 0; i < 4; i++) bytes[17 + i] = static_cast<uint8_t>(tick >> (8 * i));
    // The offset passes the tag, the two 4-byte counters and 256 further bytes, then goes 4 into
    // the register block, as 0xFF44 is 4 above 0xFF40.
    bytes[13 + 8 + 256 + 4] = 250;   // line register beyond 153
    ASSERT_EQ(LoadVideoSection(bytes), 0);
    EXPECT_EQ(RasterTickCount, 7);
    RunTo(0, 0);
    EXPECT_EQ(Line(), 0) << "the line counter wraps back into the frame";
}

}  // namespace
