// The HuC6270 display controller and the HuC6260 colour encoder as the
// processor sees them, the per-line status and interrupt steps, lazy
// rendering and the video section of the state file. The renderers and the
// picture conversion are in pcvideo_render.cpp.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vesk/machine.h"
#include "vesk/screen.h"

#include "pcvideo.h"

namespace pcengine {

// Holds the state behind the two video chips' ports and turns it into picture lines only when
// needed. Each line step sets PresentRasterLine, and DrawPendingLines later renders from
// LastRasterLine up to it. A controller register write other than video RAM data first draws the
// pending lines, so they still see the old values. The vertical blank step copies the sprite table
// and restores the scroll counter that drawing has moved. PCEngine_InitVideo has to succeed before
// the ports do useful work. Loading a state is split in two: PCEngine_LoadVideo reads and checks,
// PCEngine_CommitVideo applies.
uint16_t* VRAM = nullptr;
uint16_t HuC6270Register[32] = {};
uint8_t AddressRegister = 0;
uint8_t StatusRegister = 0;
// Holds the low byte of a data port write until the high byte arrives and the whole word goes to
// video RAM. It is not cleared then, so a further high byte alone reuses the same low byte.
uint16_t VRAMData = 0;
// Shared by the read and write pointers (MARR and MAWR). The state file does not carry it, so it
// is derived again from CR after a load.
uint16_t IncrementWidth = 1;
// The scroll as last written. The BYR register itself serves as a running line counter while a
// frame is drawn, so the written value needs its own copy.
uint16_t LatchedBGYScrollRegister = 0;
int MemoryWidthX = 64;
int MemoryWidthY = 256;
int ScreenLeft = 32;
int ScreenTop = 0;
int DisplayWidth = 256;
int DisplayHeight = 240;
int ScreenVDS = 0;
int ScreenVCR = 0;
uint16_t PaletteTable[PaletteEntries] = {};
uint8_t HuC6260ControlRegister = 0;
uint16_t ColorTableAddressRegister = 0;
uint16_t PresentRasterLine = 0;
// NothingToDraw must compare above any line number: DrawPendingLines then returns at once outside
// the visible lines.
uint16_t LastRasterLine = NothingToDraw;
int times = 0;

namespace {

constexpr const char* VideoTag = "PC-Engine Video";

// Address step of the data port from CR bits 11-12.
uint16_t StepFromControl(uint32_t controlHigh) {
    // Register bits 11-12 are bits 3-4 of the high byte. A high byte of 0x10 gives (0x10 >> 3) & 3
    // = 2, a step of 64 words.
    switch ((controlHigh >> 3) & 3) {
    case 0: return 1;
    case 1: return 32;
    case 2: return 64;
    default: return 128;
    }
}

// The processor writes a 16-bit register as two separate bytes, so each half must leave the other
// alone: 0x1234 with low byte 0x56 becomes 0x1256.
void SetLow(int reg, uint32_t value) {
    HuC6270Register[reg] = static_cast<uint16_t>((HuC6270Register[reg] & 0xFF00) | (value & 0xFF));
}

void SetHigh(int reg, uint32_t value) {
    HuC6270Register[reg] = static_cast<uint16_t>((HuC6270Register[reg] & 0x00FF) | ((value & 0xFF) << 8));
}

// A video RAM word changed: the caches that hold it converted are stale.
void InvalidateTile(uint32_t address) {
    // A background tile takes 16 words, so word 0x1234 belongs to tile 0x123. Any code that
    // changes video RAM has to come through here or clear the caches itself, as
    // PCEngine_CommitVideo does.
    BGVRAMConverted[(address & 0xFFFF) >> 4] = 0;
    uint8_t& decoded = SpriteCellDecoded[(address & 0xFFFF) / SpriteCellWords];
    // A cell that is not decoded has no stale copy, so the table-wide flag is left as it is and a
    // long upload does not keep resetting it.
    if (decoded != 0) {
        decoded = 0;
        SpriteTableCellsDecoded = false;
    }
}

// Display size from HDR and VDW, clamped to what the line buffers hold.
void UpdateFrameSize() {
    // HDR counts 8-pixel columns less one: 0x1F gives 31 x 8 + 8 = 256, and 0x7F gives 1024, which
    // is clamped to 512. The results stay multiples of 8 within the limits VideoBodyIsValid
    // accepts.
    int width = (HuC6270Register[RegisterHDR] & 0x7F) * 8 + 8;
    int height = HuC6270Register[RegisterVDW] & 0x1FF;
    width = width < 32 ? 32 : (width > 512 ? 512 : width);
    height = height < 32 ? 32 : (height > 320 ? 320 : height);
    DisplayWidth = width;
    DisplayHeight = height;
    PCEngine_ResizeScreen(width, height);
}

// The VRAM-VRAM transfer, done at once when the length's high byte is written.
void TransferVRAM() {
    const uint16_t control = HuC6270Register[RegisterDCR];
    uint32_t source = HuC6270Register[RegisterSOUR];
    uint32_t destination = HuC6270Register[RegisterDESR];
    // The register holds the count less one: 0 copies one word and 0xFFFF copies 65536, which
    // needs the 32-bit type.
    const uint32_t words = static_cast<uint32_t>(HuC6270Register[RegisterLENR]) + 1;
    for (uint32_t i = 0; i < words; ++i) {
        // Words are copied one at a time in order, so overlapping ranges read what was just
        // written. With both addresses rising, source 0x100 and destination 0x101, the word at
        // 0x100 is repeated through the whole destination.
        VRAM[destination] = VRAM[source];
        InvalidateTile(destination);
        // Source and destination have separate direction bits, and both wrap at 16 bits, so 0xFFFF
        // is followed by 0. The registers keep their start values, since only local copies move.
        source = (control & 0x04) != 0 ? (source - 1) & 0xFFFF : (source + 1) & 0xFFFF;
        destination = (control & 0x08) != 0 ? (destination - 1) & 0xFFFF : (destination + 1) & 0xFFFF;
    }
    StatusRegister |= StatusVRAMDone;
}

// Draws lines LastRasterLine .. PresentRasterLine (unless the frame will be
// dropped) and advances the background line counter by their number.
void DrawPendingLines() {
    if (PresentRasterLine < LastRasterLine) return;
    const int first = LastRasterLine;
    const int last = PresentRasterLine;
    if (!FrameWillBeDropped(times) && BGBuf != nullptr) {
        WriteBGBuf(first, last);
        WriteSPBuf(first, last);
    }
    HuC6270Register[RegisterBYR] = static_cast<uint16_t>(HuC6270Register[RegisterBYR] + (last - first + 1));
    LastRasterLine = static_cast<uint16_t>(last + 1);
}

// Writes little-endian whatever the host's byte order and moves the caller's pointer on. T can be
// at most 4 bytes wide, because the value passes through a uint32_t.
template <typename T> void Put(uint8_t*& at, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) *at++ = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

template <typename T> T Get(const uint8_t*& at) {
    uint32_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<uint32_t>(*at++) << (8 * i);
    return static_cast<T>(value);
}

// A saved sprite entry takes 7 bytes: address 2, x 2, then flip, palette and front. Each line ends
// with its 4-byte sprite count.
constexpr uint32_t SATBytes = SATLines * (SATEntriesPerLine * 7 + 4);
constexpr uint32_t VideoBodySize = VideoSectionSize - 15;
// Ties the size to the fields in their saved order. A new field has to be added here, in
// PCEngine_SaveVideo and PCEngine_CommitVideo, and in the offsets of VideoBodyIsValid.
static_assert(VideoBodySize == 8 * 4 + VRAMWords * 2 + SATBytes + PaletteEntries * 2 + 1 + 2 + 1 + 1 + 32 * 2);

// The section body read by the last successful load, until it is committed.
uint8_t* LoadedVideo = nullptr;

uint32_t Read32(const uint8_t* at) {
    // The top byte is made unsigned before the shift, as shifting it as an int could run into the
    // sign bit.
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// Everything in a section body that becomes an index, an offset or a size
// is checked before anything is applied, so a refused file leaves the
// machine as it was.
bool VideoBodyIsValid(const uint8_t* body) {
    // Read as signed, so a value with the top bit set turns negative and fails the range checks
    // below.
    const int widthX = static_cast<int32_t>(Read32(body));
    const int heightY = static_cast<int32_t>(Read32(body + 4));
    const int left = static_cast<int32_t>(Read32(body + 8));
    const int top = static_cast<int32_t>(Read32(body + 12));
    const int width = static_cast<int32_t>(Read32(body + 16));
    const int height = static_cast<int32_t>(Read32(body + 20));
    // These are the only map sizes a write to MWR can produce.
    if (!(widthX == 32 || widthX == 64 || widthX == 128) || !(heightY == 256 || heightY == 512)) return false;
    if (width < 32 || width > 512 || width % 8 != 0 || height < 32 || height > 320) return false;
    // Background tiles reach 8 columns either side of the visible part.
    if (left < 8 || left > LinePitch - 16 - width) return false;
    if (top < 0 || top > BGBufLines - FirstVisibleLine - height) return false;
    // Skips the eight 4-byte values and video RAM to reach the sprite lines.
    const uint8_t* line = body + 8 * 4 + VRAMWords * 2;
    for (int l = 0; l < SATLines; ++l) {
        for (int e = 0; e < SATEntriesPerLine; ++e) {
            const uint8_t* entry = line + e * 7;
            // A row of 16 pixels must end inside the line.
            if ((entry[2] | (entry[3] << 8)) > LinePitch - 16) return false;
        }
        // Compared as unsigned, so a count that would be negative as an int is refused as well.
        if (Read32(line + SATEntriesPerLine * 7) > SATEntriesPerLine) return false;
        line += SATEntriesPerLine * 7 + 4;
    }
    // After the palette come the colour control byte, the 2-byte colour address and the selected
    // register number, hence tail[1] to tail[3].
    const uint8_t* tail = line + PaletteEntries * 2;
    const int colourAddress = tail[1] | (tail[2] << 8);
    const int address = tail[3];
    // Both become array indexes: 0x1FF is the highest address the colour ports can set, and 0x1F
    // the last of the 32 controller registers.
    return colourAddress <= 0x1FF && address <= 0x1F;
}

}  // namespace

// ---- Display controller ----------------------------------------------------------------

void PCEngine_WriteHuC6270(uint32_t port, uint32_t value) {
    value &= 0xFF;
    switch (port & 3) {
    case 0:
        // The mask keeps the number inside the 32-entry register array. Selecting a register
        // changes nothing visible, so no lines are drawn.
        AddressRegister = static_cast<uint8_t>(value & 0x1F);
        return;
    case 1:
        OutputInfo("HuC6270 Write Error : %02X <- %02X\n", port & 3, value);
        KeyBreak = -1;
        return;
    case 2:
    case 3:
        break;
    }
    if (VRAM == nullptr) return;
    const bool high = (port & 3) == 3;
    // Data writes do not draw pending lines; every other register does, so
    // its new value shows from the next line on.
    if (AddressRegister != RegisterVRAMData) PCEngine_RefreshBuffer();
    const int reg = AddressRegister;
    switch (reg) {
    case RegisterVRAMData:
        if (!high) {
            VRAMData = static_cast<uint16_t>((VRAMData & 0xFF00) | value);
        } else {
            const uint16_t address = HuC6270Register[RegisterMAWR];
            // Only the high byte stores the word and moves the pointer. With MAWR 0x1000 and a
            // step of 32, low 0x34 then high 0x12 puts 0x1234 at 0x1000 and leaves MAWR at 0x1020.
            VRAM[address] = static_cast<uint16_t>((value << 8) | (VRAMData & 0xFF));
            InvalidateTile(address);
            HuC6270Register[RegisterMAWR] = static_cast<uint16_t>(address + IncrementWidth);
        }
        return;
    case RegisterCR:
        if (!high) {
            SetLow(reg, value);
        } else {
            // The high byte is kept too (the state file then carries the
            // address step); nothing else reads it.
            SetHigh(reg, value);
            IncrementWidth = StepFromControl(value);
        }
        return;
    case RegisterBYR:
        if (!high) SetLow(reg, value); else SetHigh(reg, value);
        // Taken after the byte is merged, so each half of a scroll write reaches the copy that the
        // vertical blank puts back.
        LatchedBGYScrollRegister = HuC6270Register[RegisterBYR];
        return;
    case RegisterMWR:
        if (!high) {
            // The low byte is decoded straight into the map size and not stored in the register
            // array. 0x50 gives (0x50 >> 4) & 3 = 1, a width of 64, and bit 6 gives a height of
            // 512.
            switch ((value >> 4) & 3) {
            case 0: MemoryWidthX = 32; break;
            case 1: MemoryWidthX = 64; break;
            default: MemoryWidthX = 128; break;
            }
            MemoryWidthY = (value & 0x40) != 0 ? 512 : 256;
        } else {
            SetHigh(reg, value);
        }
        return;
    case RegisterHSR:
        // The written value is not used: the left edge stays at 32.
        if (!high) ScreenLeft = 32;
        return;
    case RegisterHDR:
        if (!high) {
            SetLow(reg, value);
            UpdateFrameSize();
        }
        return;
    case RegisterVPR:
        if (high) ScreenVDS = static_cast<int>(value);
        return;
    case RegisterVDW:
        if (!high) {
            SetLow(reg, value);
        } else {
            SetHigh(reg, value);
            // The size is worked out on the high byte only, so a program that writes low then high
            // never gets a size made from a half-updated VDW.
            UpdateFrameSize();
        }
        return;
    case RegisterVCR:
        // Stored less one, so a written 0 gives -1. The state file keeps it as a 32-bit pattern
        // that reads back as -1.
        if (!high) ScreenVCR = static_cast<int>(value) - 1; else SetHigh(reg, value);
        return;
    case RegisterLENR:
        if (!high) {
            SetLow(reg, value);
        } else {
            SetHigh(reg, value);
            // The high byte starts the copy, so DCR, SOUR, DESR and the low length byte must
            // already be in place.
            TransferVRAM();
        }
        return;
    case RegisterSATB:
        if (!high) {
            SetLow(reg, value);
        } else {
            SetHigh(reg, value);
            StatusRegister &= static_cast<uint8_t>(~StatusSATBDone);
        }
        return;
    default:
        if (!high) SetLow(reg, value); else SetHigh(reg, value);
        return;
    }
}

int PCEngine_ReadHuC6270(uint32_t port) {
    switch (port & 3) {
    case 0: {
        PCEngine_RefreshBuffer();
        const int status = StatusRegister;
        // Reading acknowledges all flags at once: a second read returns 0 unless a new event has
        // come in between. Port 1 clears them in the same way but returns 0.
        StatusRegister = 0;
        return status;
    }
    case 1:
        PCEngine_RefreshBuffer();
        StatusRegister = 0;
        return 0;
    case 2:
        if (AddressRegister != RegisterVRAMData) {
            OutputInfo("HuC6270 Read Error : [%02X - low]\n", AddressRegister);
            return 0;
        }
        // The low byte leaves MARR where it is, so that the high byte read afterwards comes from
        // the same word.
        return VRAM != nullptr ? VRAM[HuC6270Register[RegisterMARR]] & 0xFF : 0;
    default: {
        if (AddressRegister != RegisterVRAMData) {
            OutputInfo("HuC6270 Read Error : [%02X - high]\n", AddressRegister);
            return 0;
        }
        if (VRAM == nullptr) return 0;
        const uint16_t address = HuC6270Register[RegisterMARR];
        // Reading the high byte moves the pointer on by the same step as writes use. The word
        // returned is still the one at the old address.
        HuC6270Register[RegisterMARR] = static_cast<uint16_t>(address + IncrementWidth);
        return VRAM[address] >> 8;
    }
    }
}

// ---- Colour encoder ----------------------------------------------------------------------

void PCEngine_WriteHuC6260(uint32_t reg, uint32_t value) {
    value &= 0xFF;
    // The index is cut to 9 bits, the size of the colour address, before it touches the palette.
    const uint16_t address = ColorTableAddressRegister & 0x1FF;
    switch (reg & 7) {
    case 0:
        HuC6260ControlRegister = static_cast<uint8_t>(value);
        return;
    case 2:
        ColorTableAddressRegister = static_cast<uint16_t>((address & 0x100) | value);
        return;
    case 3:
        ColorTableAddressRegister = static_cast<uint16_t>(((value & 1) << 8) | (address & 0xFF));
        return;
    case 4:
        PaletteTable[address] = static_cast<uint16_t>((PaletteTable[address] & 0x100) | value);
        return;
    case 5:
        PaletteTable[address] = static_cast<uint16_t>((PaletteTable[address] & 0xFF) | ((value & 1) << 8));
        // Only the high byte moves to the next colour, so alternating low and high writes fill
        // entries in sequence; after 0x1FF comes 0.
        ColorTableAddressRegister = static_cast<uint16_t>((address + 1) & 0x1FF);
        return;
    default:
        OutputInfo("HuC6260 : Write Error\n");
        return;
    }
}

int PCEngine_ReadHuC6260(uint32_t reg) {
    const uint16_t address = ColorTableAddressRegister & 0x1FF;
    switch (reg & 7) {
    case 4:
        return PaletteTable[address] & 0xFF;
    case 5:
        // Reads step on in the same way, after the high byte; the value returned comes from the
        // old address.
        ColorTableAddressRegister = static_cast<uint16_t>((address + 1) & 0x1FF);
        return (PaletteTable[address] >> 8) & 1;
    default:
        return 0;
    }
}

// ---- Per-line steps ------------------------------------------------------------------------

int PCEngine_RasterInterrupt(int line) {
    // Set before anything else, so that a flush below or a later register write draws up to and
    // including this line.
    PresentRasterLine = static_cast<uint16_t>(line);
    if (line == FirstVisibleLine) {
        LastRasterLine = FirstVisibleLine;
        // The counter starts the frame one below the scroll and drawing adds one per line. A
        // scroll of 0 wraps to 0xFFFF here and is back at 0 once the first line is counted.
        HuC6270Register[RegisterBYR] = static_cast<uint16_t>(HuC6270Register[RegisterBYR] - 1);
    }
    if (line == LastDrawnLine) {
        // Draws what no register write has flushed yet; without it the bottom of the picture would
        // be missing. The marker set next keeps register writes after this line from drawing.
        DrawPendingLines();
        LastRasterLine = NothingToDraw;
    }
    bool request = false;
    if (line + 1 == (HuC6270Register[RegisterRCR] & 0x3FF)) {
        StatusRegister |= StatusRasterCompare;
        request = (HuC6270Register[RegisterCR] & ControlRasterInterrupt) != 0;
    }
    if (line == 6) {
        // The attribute-table transfer of the last vertical blank is done.
        StatusRegister |= StatusSATBDone;
        // Bit 0 of DCR asks for an interrupt when the sprite table copy ends. An earlier raster
        // request is kept, so one return value can stand for both.
        request = request || (HuC6270Register[RegisterDCR] & 0x01) != 0;
    }
    return request ? 1 : 0;
}

// Starts the vertical blank and returns the CR enable bit itself, so callers should test for
// nonzero rather than 1.
int PCEngine_VDispInterrupt() {
    if (!FrameWillBeDropped(times) && VRAM != nullptr) DMASAT();
    HuC6270Register[RegisterBYR] = LatchedBGYScrollRegister;
    // The mask 0xD3 clears bits 2, 3 and 5 and keeps the other flags until the processor reads the
    // status.
    StatusRegister = static_cast<uint8_t>((StatusRegister & 0xD3) | StatusVBlank);
    return HuC6270Register[RegisterCR] & ControlVBlankInterrupt;
}

void PCEngine_RefreshBuffer() { DrawPendingLines(); }

// ---- Lifecycle -------------------------------------------------------------------------------

int PCEngine_InitVideo() {
    // Releasing first lets the function be called again on a running machine without leaking the
    // old buffers.
    PCEngine_TrashVideo();
    MemoryWidthX = 64;
    MemoryWidthY = 256;
    ScreenLeft = 32;
    ScreenTop = 0;
    DisplayWidth = 256;
    DisplayHeight = 240;
    ScreenVDS = 0;
    ScreenVCR = 0;
    VRAM = static_cast<uint16_t*>(AllocateMemory(VRAMWords * sizeof(uint16_t)));
    BGVRAM = static_cast<uint8_t*>(AllocateMemory(TileCount * 64));
    BGVRAMConverted = static_cast<uint8_t*>(AllocateMemory(TileFlagBytes));
    BGBuf = static_cast<uint8_t*>(AllocateMemory(BGBufLines * LinePitch));
    SPBuf = static_cast<uint8_t*>(AllocateMemory(SPBufLines * LinePitch));
    SpriteCells = static_cast<uint8_t*>(AllocateMemory(SpriteCellCount * SpriteCellBytes));
    SpriteCellDecoded = static_cast<uint8_t*>(AllocateMemory(SpriteCellCount));
    if (VRAM == nullptr || BGVRAM == nullptr || BGVRAMConverted == nullptr || BGBuf == nullptr ||
        SPBuf == nullptr || SpriteCells == nullptr || SpriteCellDecoded == nullptr) {
        // Either every buffer exists or none is kept, so the other functions can take a null VRAM
        // as a sign that video is not set up.
        PCEngine_TrashVideo();
        return -1;
    }
    // The zeroed tile cache matches the zeroed video RAM; sprite cells are
    // decoded when first used.
    std::memset(BGVRAMConverted, 1, TileFlagBytes);
    SpriteTableCellsDecoded = false;
    std::memset(SAT, 0, sizeof SAT);
    std::memset(SpriteNumber, 0, sizeof SpriteNumber);
    std::memset(HuC6270Register, 0, sizeof HuC6270Register);
    HuC6260ControlRegister = 0;
    ColorTableAddressRegister = 0;
    AddressRegister = 0;
    StatusRegister = 0;
    LatchedBGYScrollRegister = 0;
    VRAMData = 0;
    // A fresh machine starts the same whatever ran before it in this process.
    IncrementWidth = 1;
    std::memset(PaletteTable, 0, sizeof PaletteTable);
    times = 0;
    PresentRasterLine = 0;
    // Nothing is drawn until the line step reaches FirstVisibleLine.
    LastRasterLine = NothingToDraw;
    PCEngine_ResizeScreen(DisplayWidth, DisplayHeight);
    return 0;
}

void PCEngine_TrashVideo() {
    // A section that was loaded but never committed is released here too.
    FreeMemory(&LoadedVideo);
    FreeMemory(&VRAM);
    FreeMemory(&BGVRAM);
    FreeMemory(&BGVRAMConverted);
    FreeMemory(&BGBuf);
    FreeMemory(&SPBuf);
    FreeMemory(&SpriteCells);
    FreeMemory(&SpriteCellDecoded);
}

// Builds the whole section in memory and hands it over in one SaveBlock call. The field order must
// match PCEngine_CommitVideo exactly. Returns 0, or -1 if video is not set up, memory runs out or
// saving fails.
int PCEngine_SaveVideo() {
    if (VRAM == nullptr) return -1;
    uint8_t* buffer = static_cast<uint8_t*>(AllocateMemory(VideoSectionSize));
    if (buffer == nullptr) return -1;
    uint8_t* at = buffer;
    std::memcpy(at, VideoTag, std::strlen(VideoTag));
    at += std::strlen(VideoTag);
    for (int value : {MemoryWidthX, MemoryWidthY, ScreenLeft, ScreenTop, DisplayWidth, DisplayHeight, ScreenVDS,
                      ScreenVCR})
        Put<uint32_t>(at, static_cast<uint32_t>(value));
    for (int i = 0; i < VRAMWords; ++i) Put<uint16_t>(at, VRAM[i]);
    for (int line = 0; line < SATLines; ++line) {
        for (const SpriteLineEntry& entry : SAT[line]) {
            Put<uint16_t>(at, entry.address);
            Put<uint16_t>(at, entry.x);
            Put<uint8_t>(at, entry.flip);
            Put<uint8_t>(at, entry.palette);
            Put<uint8_t>(at, entry.front);
        }
        Put<uint32_t>(at, static_cast<uint32_t>(SpriteNumber[line]));
    }
    for (uint16_t colour : PaletteTable) Put<uint16_t>(at, colour);
    Put<uint8_t>(at, HuC6260ControlRegister);
    Put<uint16_t>(at, ColorTableAddressRegister);
    Put<uint8_t>(at, AddressRegister);
    Put<uint8_t>(at, StatusRegister);
    for (uint16_t value : HuC6270Register) Put<uint16_t>(at, value);
    const int result = SaveBlock(buffer, static_cast<uint32_t>(at - buffer));
    FreeMemory(&buffer);
    return result == 0 ? 0 : -1;
}

// Drops any earlier uncommitted section, then reads and checks a new one without touching the
// machine, so the caller can still give up. Returns 0 when a section is ready to commit and -1
// otherwise.
int PCEngine_LoadVideo() {
    FreeMemory(&LoadedVideo);
    if (VRAM == nullptr) return -1;
    if (CheckTag(VideoTag) != 0) return -1;
    uint8_t* buffer = static_cast<uint8_t*>(AllocateMemory(VideoBodySize));
    if (buffer == nullptr) return -1;
    if (LoadBlock(buffer, VideoBodySize) != 0 || !VideoBodyIsValid(buffer)) {
        FreeMemory(&buffer);
        return -1;
    }
    // Ownership passes to LoadedVideo; the next load, the commit or PCEngine_TrashVideo releases
    // it.
    LoadedVideo = buffer;
    return 0;
}

// Applies the checked section and cannot report failure; without a loaded section or video RAM it
// does nothing. Values are used unchecked here because VideoBodyIsValid has already passed them.
void PCEngine_CommitVideo() {
    if (LoadedVideo == nullptr || VRAM == nullptr) return;
    const uint8_t* at = LoadedVideo;
    MemoryWidthX = static_cast<int32_t>(Get<uint32_t>(at));
    MemoryWidthY = static_cast<int32_t>(Get<uint32_t>(at));
    ScreenLeft = static_cast<int32_t>(Get<uint32_t>(at));
    ScreenTop = static_cast<int32_t>(Get<uint32_t>(at));
    DisplayWidth = static_cast<int32_t>(Get<uint32_t>(at));
    DisplayHeight = static_cast<int32_t>(Get<uint32_t>(at));
    ScreenVDS = static_cast<int32_t>(Get<uint32_t>(at));
    ScreenVCR = static_cast<int32_t>(Get<uint32_t>(at));
    for (int i = 0; i < VRAMWords; ++i) VRAM[i] = Get<uint16_t>(at);
    for (int line = 0; line < SATLines; ++line) {
        for (SpriteLineEntry& entry : SAT[line]) {
            entry.address = Get<uint16_t>(at);
            entry.x = Get<uint16_t>(at);
            entry.flip = Get<uint8_t>(at);
            entry.palette = Get<uint8_t>(at);
            entry.front = Get<uint8_t>(at);
            entry.unused = 0;
        }
        SpriteNumber[line] = static_cast<int>(Get<uint32_t>(at));
    }
    for (uint16_t& colour : PaletteTable) colour = Get<uint16_t>(at);
    HuC6260ControlRegister = Get<uint8_t>(at);
    ColorTableAddressRegister = Get<uint16_t>(at);
    AddressRegister = Get<uint8_t>(at);
    StatusRegister = Get<uint8_t>(at);
    for (uint16_t& value : HuC6270Register) value = Get<uint16_t>(at);
    FreeMemory(&LoadedVideo);

    // Values the file does not carry, taken from what it does: the data
    // port's step from CR, and the scroll the vertical blank puts back from
    // register 8 (a state is saved at the frame boundary, where the two are
    // equal).
    IncrementWidth = StepFromControl(HuC6270Register[RegisterCR] >> 8);
    LatchedBGYScrollRegister = HuC6270Register[RegisterBYR];
    // Every tile and sprite cell is converted again when next used.
    std::memset(BGVRAMConverted, 0, TileFlagBytes);
    std::memset(SpriteCellDecoded, 0, SpriteCellCount);
    SpriteTableCellsDecoded = false;
    PCEngine_ResizeScreen(DisplayWidth, DisplayHeight);
}

}  // namespace pcengine
