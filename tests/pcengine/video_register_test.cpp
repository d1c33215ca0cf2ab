// The display controller's and colour encoder's registers as the processor
// sees them: the address register, the data port and its address steps,
// reads, the registers with side effects (memory width, display size,
// transfer), the VRAM-VRAM transfer, and the palette port.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pcengine_internal.h"
#include "video_test_support.h"

namespace {

using namespace pcvtest;

class VideoRegisters : public VideoFixture {};

// The write to port 0 masks its value to five bits: 0x27 loses bit 5 and selects register 7. The
// two data bytes then make up 0x0134 there.
TEST_F(VideoRegisters, AddressRegisterKeepsFiveBits) {
    Port(0, 0x27);   // register 7
    Port(2, 0x34);
    Port(3, 0x01);
    EXPECT_EQ(0x0134, HuC6270Register[7]);
    EXPECT_EQ(7, AddressRegister);
}

// A write through register 2 takes two steps: port 2 holds the low byte back, and port 3 stores
// the whole word at the address in register 0, then advances that address.
TEST_F(VideoRegisters, DataWriteNeedsTheHighByteAndAdvancesTheWriteAddress) {
    SetRegister(0, 0x1234);
    SelectRegister(2);
    Port(2, 0xCD);
    EXPECT_EQ(0, VRAM[0x1234]) << "the low byte is only latched";
    Port(3, 0xAB);
    EXPECT_EQ(0xABCD, VRAM[0x1234]);
    EXPECT_EQ(0x1235, HuC6270Register[0]);
}

// One control value and the number of words by which each completed data access must move the
// address.
struct StepCase {
    uint32_t control;   // CR value
    uint16_t step;
};

TEST_F(VideoRegisters, ControlBitsElevenAndTwelveSetTheAddressStep) {
    // 0xE7FF sets every bit except 11 and 12 and still steps by 1, so the other bits have no say
    // in the step. 0xFFFF adds those two and gives 128.
    const StepCase cases[] = {{0x0000, 1}, {0x0800, 32}, {0x1000, 64}, {0x1800, 128}, {0xE7FF, 1}, {0xFFFF, 128}};
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.control);
        SetRegister(5, c.control);
        // Writes step by the width...
        PokeVRAM(0x4000, {0x1111, 0x2222, 0x3333});
        EXPECT_EQ(0x1111, VRAM[0x4000]);
        EXPECT_EQ(0x2222, VRAM[0x4000 + c.step]);
        EXPECT_EQ(0x3333, VRAM[0x4000 + 2 * c.step]);
        // The address ends one step past the last word: with a step of 32, three words from 0x4000
        // leave 0x4060.
        EXPECT_EQ(0x4000 + 3 * c.step, HuC6270Register[0]);
        // ...and so do reads, on the high byte only.
        SetRegister(1, 0x4000);
        // The data port serves whichever register is selected, so register 2 has to be selected
        // again once the read address in register 1 is set.
        SelectRegister(2);
        // Reading the low byte twice gives the same word, as only the port 3 read moves on. That
        // is also why two port 3 reads in a row below return 0x22 and then 0x33.
        EXPECT_EQ(0x11, ReadPort(2));
        EXPECT_EQ(0x11, ReadPort(2));
        EXPECT_EQ(0x4000, HuC6270Register[1]);
        EXPECT_EQ(0x11, ReadPort(3));
        EXPECT_EQ(0x4000 + c.step, HuC6270Register[1]);
        EXPECT_EQ(0x22, ReadPort(2));
        EXPECT_EQ(0x22, ReadPort(3));
        EXPECT_EQ(0x33, ReadPort(3));
        // Clears the three words while the same step is still in force. Steps 1 and 128 each occur
        // twice in the table, and leftover words would satisfy the later case even if its own
        // writes were lost.
        SetRegister(0, 0x4000);
        SelectRegister(2);
        for (int i = 0; i < 3; ++i) {
            Port(2, 0);
            Port(3, 0);
        }
    }
    // The step is kept in the register's high byte too, so the state file
    // carries it.
    SetRegister(5, 0x08CC);
    EXPECT_EQ(0x08CC, HuC6270Register[5]);
    EXPECT_EQ(32, IncrementWidth);
}

// With a step of 128, 0xFFC0 + 0x80 = 0x10040, which is cut to 0x0040 for the second word. The
// address then stands at 0x00C0.
TEST_F(VideoRegisters, AddressesWrapAtSixteenBits) {
    SetRegister(5, 0x1800);   // step 128
    SetRegister(0, 0xFFC0);
    SelectRegister(2);
    Port(2, 0x01);
    Port(3, 0x00);
    Port(2, 0x02);
    Port(3, 0x00);
    EXPECT_EQ(1, VRAM[0xFFC0]);
    EXPECT_EQ(2, VRAM[0x0040]);
    EXPECT_EQ(0x00C0, HuC6270Register[0]);
}

// A refused read must leave no trace: register 1 stays at 0x0010, so selecting register 2
// afterwards still yields both halves of 0xBEEF.
TEST_F(VideoRegisters, DataReadsWithAnotherRegisterSelectedGiveZero) {
    PokeVRAM(0x0010, 0xBEEF);
    SetRegister(1, 0x0010);
    SelectRegister(5);
    EXPECT_EQ(0, ReadPort(2));
    EXPECT_EQ(0, ReadPort(3));
    EXPECT_EQ(0x0010, HuC6270Register[1]);
    SelectRegister(2);
    EXPECT_EQ(0xEF, ReadPort(2));
    EXPECT_EQ(0xBE, ReadPort(3));
}

// The refusal shows as -1 in KeyBreak, while the selected register and its contents stay as they
// were.
TEST_F(VideoRegisters, PortOneWriteIsRefusedAndMarked) {
    SelectRegister(7);
    Port(1, 0x55);
    EXPECT_EQ(-1, KeyBreak);
    EXPECT_EQ(0, HuC6270Register[7]);
    EXPECT_EQ(7, AddressRegister);
}

struct WidthCase {
    uint32_t value;
    int columns;
    int height;
};

TEST_F(VideoRegisters, MemoryWidthFromItsLowByte) {
    // Bits 4 and 5 choose 32, 64 or 128 columns, with codes 2 and 3 both meaning 128. Bit 6
    // doubles the height to 512. 0x8F shows that bit 7 and the low four bits change nothing.
    const WidthCase cases[] = {{0x00, 32, 256}, {0x10, 64, 256}, {0x20, 128, 256}, {0x30, 128, 256},
                               {0x40, 32, 512}, {0x50, 64, 512}, {0x7F, 128, 512}, {0x8F, 32, 256}};
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.value);
        SelectRegister(9);
        Port(2, c.value);
        EXPECT_EQ(c.columns, MemoryWidthX);
        EXPECT_EQ(c.height, MemoryWidthY);
        EXPECT_EQ(0, HuC6270Register[9] & 0xFF) << "the low byte is not stored";
    }
    // Register 9 is still selected from the loop. Its high byte is stored although the low one is
    // not, hence 0x1200.
    Port(3, 0x12);
    EXPECT_EQ(0x1200, HuC6270Register[9]);
}

// These registers differ in what they store: 12 and 10 keep neither byte, while 14 keeps only its
// high byte. ScreenVCR ends up one less than the low byte written, 0x0C giving 0x0B.
TEST_F(VideoRegisters, VerticalRegistersKeepTheirOddValues) {
    SelectRegister(12);
    Port(2, 0x77);
    Port(3, 0x0F);
    EXPECT_EQ(0x0F, ScreenVDS);
    EXPECT_EQ(0, HuC6270Register[12]);
    SelectRegister(14);
    Port(2, 0x0C);
    Port(3, 0x01);
    EXPECT_EQ(0x0B, ScreenVCR);
    EXPECT_EQ(0x0100, HuC6270Register[14]);
    SelectRegister(10);
    Port(2, 0x02);
    Port(3, 0x02);
    EXPECT_EQ(32, ScreenLeft);
    EXPECT_EQ(0, HuC6270Register[10]);
}

struct SizeCase {
    uint32_t hdr;
    uint32_t vdw;
    int width;
    int height;
};

// The width is (HDR bits 0-6 + 1) x 8, held between 32 and 512: 0x2A gives 43 x 8 = 344, and 0xA7
// counts as 0x27, giving 40 x 8 = 320. The height is the VDW value held between 32 and 320.
TEST_F(VideoRegisters, DisplaySizeFromTheWidthRegisters) {
    const SizeCase cases[] = {
        {0x1F, 0x0EF, 256, 239},   // the usual 256 x 239
        {0x7F, 0x0F0, 512, 240},   // 1,024 clamped to 512
        {0x3F, 0x1FF, 512, 320},   // 511 lines clamped to 320
        {0x00, 0x010, 32, 32},     // 8 x 16 up to the minimum
        {0x2A, 0x0E0, 344, 224},
        {0xA7, 0x140, 320, 320},   // bit 7 of HDR ignored
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.hdr);
        SetRegister(11, c.hdr);
        SetRegister(13, c.vdw);
        EXPECT_EQ(c.width, DisplayWidth);
        EXPECT_EQ(c.height, DisplayHeight);
        // The size the frame call-back receives.
        EXPECT_EQ(c.width, pcengine::ScreenWidth);
        EXPECT_EQ(c.height, pcengine::ScreenHeight);
    }
    // Only the low byte of HDR and the high byte of VDW take effect.
    SetRegister(11, 0x1F);
    SetRegister(13, 0x0EF);
    // The low byte 0x40 waits without changing the height of 239. The high byte then completes the
    // word 0x0040, and the height becomes 64.
    SelectRegister(13);
    Port(2, 0x40);
    EXPECT_EQ(239, DisplayHeight);
    Port(3, 0x00);
    EXPECT_EQ(64, DisplayHeight);
    SelectRegister(11);
    Port(3, 0x05);
    EXPECT_EQ(256, DisplayWidth);
    EXPECT_EQ(0x1F, HuC6270Register[11]);
}

// The two step fields state by hand what the control bits ask for: 0x04 makes the source run down,
// 0x08 the destination.
struct TransferCase {
    const char* what;
    uint32_t control;
    uint16_t source;
    uint16_t destination;
    uint16_t length;   // register 18: words - 1
    int sourceStep;
    int destinationStep;
};

TEST_F(VideoRegisters, VRAMTransferCopiesLengthPlusOneWords) {
    const TransferCase cases[] = {
        {"one word", 0x00, 0x1000, 0x2000, 0, 1, 1},
        {"both up", 0x00, 0x1000, 0x2000, 15, 1, 1},
        {"source down", 0x04, 0x1010, 0x2000, 15, -1, 1},
        {"destination down", 0x08, 0x1000, 0x2010, 15, 1, -1},
        {"both down", 0x0C, 0x1010, 0x2010, 15, -1, -1},
        {"wrapping", 0x00, 0xFFF8, 0xFFFC, 15, 1, 1},
    };
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The exclusive-or gives each of the 65,536 words a different value, so a word copied from
        // or to a wrong address shows up.
        for (uint32_t i = 0; i < 0x10000; ++i) VRAM[i] = static_cast<uint16_t>(i ^ 0x5A5A);
        std::vector<uint16_t> before(VRAM, VRAM + 0x10000);
        StatusRegister = 0;
        SetRegister(15, c.control);
        SetRegister(16, c.source);
        SetRegister(17, c.destination);
        // The high byte of register 18 starts the copy, so direction, source and destination must
        // all be in place before it.
        SelectRegister(18);
        Port(2, c.length & 0xFF);
        EXPECT_EQ(before, std::vector<uint16_t>(VRAM, VRAM + 0x10000)) << "the low byte starts nothing";
        Port(3, c.length >> 8);
        std::vector<uint16_t> expected = before;
        // The bound is inclusive because the register holds words - 1: 15 copies 16 words.
        for (int i = 0; i <= c.length; ++i) {
            const uint16_t from = static_cast<uint16_t>(c.source + i * c.sourceStep);
            const uint16_t to = static_cast<uint16_t>(c.destination + i * c.destinationStep);
            // Reads from the array being changed, as a word-by-word copy does. In the wrapping
            // case the destination starts four words after the source, so from the fifth word on
            // the copy picks up words it has already written.
            expected[to] = expected[from];
        }
        EXPECT_EQ(expected, std::vector<uint16_t>(VRAM, VRAM + 0x10000));
        EXPECT_EQ(StatusVRAMDone, StatusRegister);
    }
}

// Only the high byte of register 19 acknowledges the done bit, and the vertical-blank bit survives
// it.
TEST_F(VideoRegisters, AttributeTableAddressHighByteClearsItsDoneBit) {
    StatusRegister = StatusSATBDone | StatusVBlank;
    SelectRegister(19);
    Port(2, 0x00);
    EXPECT_EQ(StatusSATBDone | StatusVBlank, StatusRegister);
    Port(3, 0x7F);
    EXPECT_EQ(StatusVBlank, StatusRegister);
    EXPECT_EQ(0x7F00, HuC6270Register[19]);
}

TEST_F(VideoRegisters, StatusReadsClearEveryBit) {
    StatusRegister = StatusRasterCompare | StatusSATBDone | StatusVRAMDone | StatusVBlank;
    // 0x3C is the four status bits together. The read returns them before clearing, so a second
    // read gives 0.
    EXPECT_EQ(0x3C, ReadPort(0));
    EXPECT_EQ(0, ReadPort(0));
    StatusRegister = StatusVBlank;
    // Port 1 returns 0 but clears the status all the same.
    EXPECT_EQ(0, ReadPort(1));
    EXPECT_EQ(0, StatusRegister);
}

// ---- Colour encoder ---------------------------------------------------------------

TEST_F(VideoRegisters, PaletteWritesAndReadsStepTheAddress) {
    PCEngine_WriteHuC6260(2, 0x10);
    PCEngine_WriteHuC6260(3, 0x01);   // entry 0x110
    PCEngine_WriteHuC6260(4, 0xA5);
    EXPECT_EQ(0x110, ColorTableAddressRegister) << "the low byte alone does not step";
    // 0xFF contributes only bit 8, so the entry becomes 0x1A5. This high write also steps the
    // address, which puts the next pair in entry 0x111.
    PCEngine_WriteHuC6260(5, 0xFF);   // only bit 0 counts
    PCEngine_WriteHuC6260(4, 0x3C);
    PCEngine_WriteHuC6260(5, 0x00);
    EXPECT_EQ(0x1A5, PaletteTable[0x110]);
    EXPECT_EQ(0x03C, PaletteTable[0x111]);
    EXPECT_EQ(0x112, ColorTableAddressRegister);
    // A low write keeps bit 8 of the entry.
    PCEngine_WriteHuC6260(2, 0x10);
    PCEngine_WriteHuC6260(4, 0x00);
    EXPECT_EQ(0x100, PaletteTable[0x110]);

    PCEngine_WriteHuC6260(2, 0x11);
    PCEngine_WriteHuC6260(3, 0xFE);   // bit 0 clear: entry 0x011
    EXPECT_EQ(0x011, ColorTableAddressRegister);
    // Puts back the 0x1A5 that the low write above cut to 0x100. The address is then set again,
    // since writing a colour moves it.
    SetColour(0x110, 0x1A5);
    PCEngine_WriteHuC6260(2, 0x10);
    PCEngine_WriteHuC6260(3, 0x01);
    EXPECT_EQ(0xA5, PCEngine_ReadHuC6260(4));
    EXPECT_EQ(0xA5, PCEngine_ReadHuC6260(4));
    EXPECT_EQ(0x110, ColorTableAddressRegister);
    EXPECT_EQ(1, PCEngine_ReadHuC6260(5));
    EXPECT_EQ(0x111, ColorTableAddressRegister);
    EXPECT_EQ(0x3C, PCEngine_ReadHuC6260(4));
    EXPECT_EQ(0, PCEngine_ReadHuC6260(5));
    for (uint32_t reg : {0u, 1u, 2u, 3u, 6u, 7u}) EXPECT_EQ(0, PCEngine_ReadHuC6260(reg));
}

// The address has nine bits, so stepping past 0x1FF gives 0, after a high-byte write and after a
// high-byte read alike.
TEST_F(VideoRegisters, PaletteAddressWrapsAfterTheLastEntry) {
    SetColour(0x1FF, 0x0155);
    EXPECT_EQ(0x155, PaletteTable[0x1FF]);
    EXPECT_EQ(0, ColorTableAddressRegister);
    PCEngine_WriteHuC6260(2, 0xFF);
    PCEngine_WriteHuC6260(3, 0x01);
    (void)PCEngine_ReadHuC6260(5);
    EXPECT_EQ(0, ColorTableAddressRegister);
}

TEST_F(VideoRegisters, ColourEncoderControlIsKeptAndUnusedRegistersIgnored) {
    PCEngine_WriteHuC6260(0, 0x86);
    EXPECT_EQ(0x86, HuC6260ControlRegister);
    SetColour(0x20, 0x0AA);
    // Points back at entry 0x20, so that a stray data write from the unused registers would change
    // the colour checked below.
    PCEngine_WriteHuC6260(2, 0x20);
    for (uint32_t reg : {1u, 6u, 7u}) PCEngine_WriteHuC6260(reg, 0xFF);
    EXPECT_EQ(0x0AA, PaletteTable[0x20]);
    EXPECT_EQ(0x20, ColorTableAddressRegister);
    EXPECT_EQ(0x86, HuC6260ControlRegister);
    // Ports 8-15 of the block are the same registers.
    PCEngine_WriteHuC6260(0x0C, 0x12);
    EXPECT_EQ(0x12, PaletteTable[0x20]);
}

}  // namespace
