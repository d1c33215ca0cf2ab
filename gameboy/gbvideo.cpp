// The Game Boy LCD controller: register block, OAM, line and mode timing,
// status and vertical-blank interrupt sources, OAM and VRAM transfers, lazy
// rendering, raster palettes, the picture conversion and the video section.
//
// Timing of a visible line in ticks (timer slices): mode 2 ticks 0-3, mode 3
// ticks 4-6, mode 0 ticks 7-11. Lines 144-153 are vertical blank (mode 1).
// CurrentLCDLine becomes the line at tick 4, so a register written before
// tick 4 of line L changes line L, one written later changes L + 1 onward.

#include <algorithm>
#include <cassert>
#include <cstring>

#include "gameboy_internal.h"
#include "vesk/screen.h"

namespace gameboy {

uint8_t LCDRegister[64];
uint8_t SpriteMemory[256];
uint8_t* BGBuf = nullptr;
uint8_t* AttribBuf = nullptr;
int CurrentLCDLine;
int LastLCDLine;
int RasterTickCount;
int WindowY;
int DMAExecFlag;
int Frames;

uint16_t ColorPalette[64];
uint16_t ColorRasterPalette[256];
int32_t ColorIndexes[64];
int32_t ColorIndex;

namespace {

constexpr const char* VideoTag = "GAMEBOY Video";

// LCD status select bits.
constexpr uint8_t StatusHBlankSelect = 0x08;
constexpr uint8_t StatusVBlankSelect = 0x10;
constexpr uint8_t StatusOAMSelect = 0x20;
constexpr uint8_t StatusCoincidenceSelect = 0x40;
constexpr uint8_t StatusCoincidence = 0x04;
constexpr uint8_t LCDOn = 0x80;

bool ColourMode() { return (GAMEBOY_EmulationMode & ModeColour) != 0; }

void SetMode(int mode) {
    LCDRegister[RegisterStatus] = static_cast<uint8_t>((LCDRegister[RegisterStatus] & 0xFC) | mode);
}

bool LCDIsOn() { return (LCDRegister[RegisterLCDControl] & LCDOn) != 0; }

void SetDefaults(bool initialise) {
    for (int bank = 0; bank < 2; bank++) {
        if (GAMEBOY_VRAM[bank] != nullptr) std::memset(GAMEBOY_VRAM[bank], 0, VRAMBankSize);
    }
    CurrentLCDLine = 0;
    RasterTickCount = 0;
    LCDRegister[RegisterLCDControl] = 0x91;
    LCDRegister[RegisterStatus] = 0;
    LCDRegister[RegisterScrollY] = 0;
    LCDRegister[RegisterScrollX] = 0;
    LCDRegister[RegisterLine] = 0;
    LCDRegister[RegisterLineCompare] = 0;
    LCDRegister[RegisterBGPalette] = 0xFC;
    LCDRegister[RegisterSpritePalette0] = 0xFF;
    LCDRegister[RegisterSpritePalette1] = 0xFF;
    LCDRegister[RegisterWindowY] = 0;
    LCDRegister[RegisterWindowX] = 0;
    if (initialise) {
        LCDRegister[RegisterBGPaletteIndex] = 0;
        LCDRegister[RegisterSpritePaletteIndex] = 0;
    }
    constexpr uint16_t greys[4] = {0x7FFF, 0x6318, 0x4210, 0x2108};
    for (int i = 0; i < 64; i++) ColorPalette[i] = greys[i & 3];
    ResetRasterPalette(true);
}

// The byte at `address` as the processor reads it (page map, or the I/O
// dispatch from FE00).
uint8_t TransferRead(uint32_t address) { return static_cast<uint8_t>(GAMEBOY_ReadMemory(address & 0xFFFF)); }

void OAMTransfer(uint32_t value) {
    const uint32_t base = (value & 0xFF) << 8;
    for (uint32_t i = 0; i < 160; i++) SpriteMemory[i] = TransferRead(base + i);
}

// An H-blank request is pending while the stored FF55 has bit 7 set and no
// transfer has run since the write. A general request runs at once unless one
// is pending (then it only withdraws it); a completed H-blank transfer leaves
// 0xFF behind but nothing pending, so the next general request is not lost.
void TransferRequest(uint8_t value) {
    const bool pending = (LCDRegister[RegisterTransferControl] & 0x80) != 0 && DMAExecFlag != 0;
    DMAExecFlag = 1;
    if (!pending && (value & 0x80) == 0) {
        LCDRegister[RegisterTransferControl] = value;
        NewDMA();
    }
    LCDRegister[RegisterTransferControl] = value;
}

void WritePaletteData(int indexRegister, int entryBase, uint8_t value) {
    RefreshBuffer();
    const uint8_t index = LCDRegister[indexRegister];
    const int entry = entryBase + ((index >> 1) & 31);
    if ((index & 1) == 0) {
        ColorPalette[entry] = static_cast<uint16_t>((ColorPalette[entry] & 0xFF00) | value);
    } else {
        const auto colour = static_cast<uint16_t>((value << 8) | (ColorPalette[entry] & 0xFF));
        ColorPalette[entry] = colour;
        if (colour != ColorRasterPalette[ColorIndexes[entry] & 0xFF]) {
            // A mid-frame change takes a fresh slot, so lines drawn before it keep their colour.
            ColorIndexes[entry] = ColorIndex;
            ColorRasterPalette[ColorIndex] = colour;
            ColorIndex = ColorIndex == 255 ? 64 : ColorIndex + 1;
        }
    }
    if ((index & 0x80) != 0) {
        LCDRegister[indexRegister] = static_cast<uint8_t>((index & 0xC0) | ((index + 1) & 0x3F));
    }
}

int ReadPaletteData(int indexRegister, int entryBase) {
    const uint8_t index = LCDRegister[indexRegister];
    const int entry = entryBase + ((index >> 1) & 31);
    return (index & 1) == 0 ? (ColorPalette[entry] & 0xFF) : (ColorPalette[entry] >> 8);
}

// ---- The picture ---------------------------------------------------------------

// Monochrome shade levels (red, green, blue; 0-5): green set, grey set.
constexpr int ShadeLevels[2][4][3] = {
    {{4, 5, 3}, {2, 3, 2}, {1, 2, 1}, {0, 0, 0}},
    {{5, 5, 5}, {3, 3, 3}, {2, 2, 2}, {0, 0, 0}},
};
static_assert(ShadeLevels[0][0][1] == 5 && ShadeLevels[1][1][0] == 3);

// Cube levels of the 6-level components (the identity).
constexpr int rcol[6] = {0, 1, 2, 3, 4, 5};

// Host pixel of a 15-bit colour: for 8 bits the cube level of each
// component is component / 6; for the other depths the masks place it.
uint32_t ColourPixel(const EmuScreen* screen, uint32_t colour) {
    const uint32_t red = colour & 0x1F;
    const uint32_t green = (colour >> 5) & 0x1F;
    const uint32_t blue = (colour >> 10) & 0x1F;
    if (screen->bitsPerPixel == 8) {
        return CubePixel(screen, static_cast<int>(red / 6), static_cast<int>(green / 6), static_cast<int>(blue / 6));
    }
    return MaskPixel(screen, red, green, blue, 5);
}

uint32_t ShadePixel(const EmuScreen* screen, const int (&color)[4][3], int shade) {
    return CubePixel(screen, rcol[color[shade][0]], rcol[color[shade][1]], rcol[color[shade][2]]);
}

}  // namespace

void ResetRasterPalette(bool allSlots) {
    for (int s = 0; s < (allSlots ? 256 : 64); s++) ColorRasterPalette[s] = ColorPalette[s & 63];
    for (int i = 0; i < 64; i++) ColorIndexes[i] = i;
    ColorIndex = 64;
}

void RefreshBuffer() {
    if (FrameWillBeDropped(Frames)) return;  // this frame will not be shown
    if (BGBuf == nullptr || AttribBuf == nullptr) return;
    if (LastLCDLine <= CurrentLCDLine) {
        const int first = LastLCDLine < 0 ? 0 : LastLCDLine;
        const int last = CurrentLCDLine > VisibleHeight - 1 ? VisibleHeight - 1 : CurrentLCDLine;
        if (first <= last) {
            if (ColourMode()) {
                WriteColorBG(first, last);
                WriteColorWindow(first, last);
                WriteColorSprite(first, last);
            } else {
                WriteMonoBG(first, last);
                WriteMonoWindow(first, last);
                WriteMonoSprite(first, last);
            }
        }
    }
    LastLCDLine = CurrentLCDLine + 1;
}

void NewDMA() {
    RefreshBuffer();
    if (ColourMode()) {
        uint32_t source = ((static_cast<uint32_t>(LCDRegister[RegisterTransferSourceHigh]) << 8) |
                           LCDRegister[RegisterTransferSourceLow]) & 0xFFF0;
        uint32_t destination = ((static_cast<uint32_t>(LCDRegister[RegisterTransferDestinationHigh]) << 8) |
                                LCDRegister[RegisterTransferDestinationLow]) & 0x1FF0;
        const uint32_t length = ((LCDRegister[RegisterTransferControl] & 0x7Fu) + 1) * 16;
        for (uint32_t i = 0; i < length; i++) {
            const uint8_t byte = TransferRead(source);
            const uint32_t offset = destination & 0x1FFF;  // wraps within the 8 KB of video RAM
            uint8_t* page = GAMEBOY_MemoryMap[(0x8000 + offset) >> 12];
            if (page != nullptr) page[offset & 0xFFF] = byte;
            source = (source + 1) & 0xFFFF;
            destination += 1;
        }
        LCDRegister[RegisterTransferSourceHigh] = static_cast<uint8_t>(source >> 8);
        LCDRegister[RegisterTransferSourceLow] = static_cast<uint8_t>(source & 0xF0);
        LCDRegister[RegisterTransferDestinationHigh] = static_cast<uint8_t>(destination >> 8);
        LCDRegister[RegisterTransferDestinationLow] = static_cast<uint8_t>(destination & 0xF0);
        LCDRegister[RegisterTransferControl] |= 0x7F;
    }
    DMAExecFlag = 0;
}

int GAMEBOY_InitVideo() {
    for (int bank = 0; bank < 2; bank++) {
        if (GAMEBOY_VRAM[bank] == nullptr) return -1;
    }
    BGBuf = static_cast<uint8_t*>(AllocateMemory(FrameBufferSize));
    AttribBuf = static_cast<uint8_t*>(AllocateMemory(FrameBufferSize));
    if (BGBuf == nullptr || AttribBuf == nullptr) return -1;
    // A new machine starts with no frame in progress, whatever the last one left.
    std::memset(SpriteMemory, 0, sizeof(SpriteMemory));
    std::memset(LCDRegister, 0, sizeof(LCDRegister));
    LastLCDLine = 0;
    WindowY = 0;
    DMAExecFlag = 0;
    Frames = 0;
    SetDefaults(true);
    return 0;
}

void GAMEBOY_ResetVideo() { SetDefaults(false); }

void GAMEBOY_TrashVideo() {
    FreeMemory(&BGBuf);
    FreeMemory(&AttribBuf);
}

int GAMEBOY_SaveVideo() {
    if (SaveTag(VideoTag) != 0) return -1;
    (void)SaveInt(static_cast<uint32_t>(CurrentLCDLine));
    (void)SaveInt(static_cast<uint32_t>(RasterTickCount));
    (void)SaveBlock(SpriteMemory, sizeof(SpriteMemory));
    (void)SaveBlock(LCDRegister, sizeof(LCDRegister));
    for (const uint16_t colour : ColorPalette) (void)SaveWord(colour);
    return 0;
}

// The section is read whole before anything changes. None of its values
// indexes memory: the line register wraps at the next slice whatever it
// holds, and the tick is brought into 0-11, so once the tag and the length
// are good the load cannot fail (the machine's load relies on that).
int GAMEBOY_LoadVideo() {
    if (CheckTag(VideoTag) != 0) return -1;
    constexpr uint32_t bodySize = VideoSectionSize - 13;
    uint8_t body[bodySize];
    if (LoadBlock(body, bodySize) != 0) return -1;
    const uint32_t tickWord = static_cast<uint32_t>(body[4]) | static_cast<uint32_t>(body[5]) << 8 |
                              static_cast<uint32_t>(body[6]) << 16 | static_cast<uint32_t>(body[7]) << 24;
    const auto tick = static_cast<int32_t>(tickWord);
    CurrentLCDLine = 0;  // the saved value is dropped
    RasterTickCount = tick >= 0 && tick < TicksPerLine ? tick : static_cast<int>(tickWord % TicksPerLine);
    std::memcpy(SpriteMemory, body + 8, sizeof(SpriteMemory));
    std::memcpy(LCDRegister, body + 8 + 256, sizeof(LCDRegister));
    const uint8_t* colours = body + 8 + 256 + 64;
    for (int i = 0; i < 64; i++) ColorPalette[i] = static_cast<uint16_t>(colours[2 * i] | colours[2 * i + 1] << 8);
    ResetRasterPalette(true);
    return 0;
}

int GAMEBOY_ReadVideo(int address) {
    const auto a = static_cast<uint32_t>(address) & 0xFFFF;
    if (a >= 0xFE00 && a < 0xFEA0) return SpriteMemory[a & 0xFF];
    if (a < 0xFF40 || a > 0xFF7F) return 0xFF;
    switch (a - 0xFF40) {
    case RegisterBGPaletteData: return ReadPaletteData(RegisterBGPaletteIndex, 0);
    case RegisterSpritePaletteData: return ReadPaletteData(RegisterSpritePaletteIndex, 32);
    default: return LCDRegister[a - 0xFF40];
    }
}

void GAMEBOY_WriteVideo(unsigned address, unsigned value) {
    address &= 0xFFFF;
    const auto v = static_cast<uint8_t>(value);
    if (address >= 0xFE00 && address < 0xFEA0) {
        SpriteMemory[address & 0xFF] = v;
        return;
    }
    if (address < 0xFF40 || address > 0xFF7F) return;
    const int reg = static_cast<int>(address - 0xFF40);
    switch (reg) {
    case RegisterStatus:
        RefreshBuffer();
        LCDRegister[RegisterStatus] = static_cast<uint8_t>((v & 0xF8) | (LCDRegister[RegisterStatus] & 0x07));
        break;
    case RegisterLine:
        // The next slice starts line 0.
        LCDRegister[RegisterLine] = LastLine;
        RasterTickCount = TicksPerLine - 1;
        break;
    case RegisterOAMTransfer: OAMTransfer(v); break;
    case RegisterWindowY:
        RefreshBuffer();
        LCDRegister[reg] = v;
        WindowY = v;
        break;
    case RegisterVRAMBank:
        RefreshBuffer();
        GAMEBOY_SetVRAMBank(v);
        LCDRegister[reg] = static_cast<uint8_t>(v & 1);
        break;
    case RegisterTransferControl: TransferRequest(v); break;
    case RegisterBGPaletteData: WritePaletteData(RegisterBGPaletteIndex, 0, v); break;
    case RegisterSpritePaletteData: WritePaletteData(RegisterSpritePaletteIndex, 32, v); break;
    default:
        RefreshBuffer();
        LCDRegister[reg] = v;
        break;
    }
}

namespace {

// One tick of the LCD. The quiet form is for a slice end known to request
// nothing (the scheduler's quiet slices): it never comes at line 144's
// TickLineStart, nor at a visible line's with an H-blank transfer waiting.
template <bool Quiet> int Tick() {
    bool request = false;
    const bool on = LCDIsOn();
    RasterTickCount += 1;
    if (RasterTickCount > TicksPerLine - 1) {
        RasterTickCount = 0;
        LCDRegister[RegisterLine] = static_cast<uint8_t>(LCDRegister[RegisterLine] >= LastLine ? 0 : LCDRegister[RegisterLine] + 1);
    }
    const int line = LCDRegister[RegisterLine];
    const int tick = RasterTickCount;
    const uint8_t status = LCDRegister[RegisterStatus];
    if (line >= FirstVBlankLine) {
        SetMode(1);
        if (line == FirstVBlankLine && tick == TickLineStart && (status & StatusVBlankSelect) != 0) request = true;
    } else if (tick == TickLineStart) {
        if (DMAExecFlag != 0 && (LCDRegister[RegisterTransferControl] & 0x80) != 0) {
            assert(!Quiet);
            if constexpr (!Quiet) NewDMA();
        }
        SetMode(2);
        if ((status & StatusOAMSelect) != 0) request = true;
    } else if (tick == TickDraw) {
        CurrentLCDLine = line;
        SetMode(3);
    } else if (tick == TickHBlank) {
        SetMode(0);
        if ((status & StatusHBlankSelect) != 0) request = true;
    }
    if (tick == TickCompare) {
        LCDRegister[RegisterStatus] &= static_cast<uint8_t>(~StatusCoincidence);
        if (LCDRegister[RegisterLineCompare] == line) {
            LCDRegister[RegisterStatus] |= StatusCoincidence;
            if ((LCDRegister[RegisterStatus] & StatusCoincidenceSelect) != 0) request = true;
        }
    }
    if (tick == TickLineStart) {
        if (line == 0) {
            ResetRasterPalette(false);
            CurrentLCDLine = -1;
            LastLCDLine = 0;
            WindowY = LCDRegister[RegisterWindowY];
        } else if (line == FirstVBlankLine) {
            assert(!Quiet);
            if constexpr (!Quiet) {
                CurrentLCDLine = VisibleHeight - 1;
                RefreshBuffer();
                LastLCDLine = LastLine + 1;  // nothing more is drawn in this frame
            }
        }
    }
    assert(!Quiet || !(request && on));
    return request && on ? -1 : 0;
}

constexpr int TicksPerFrame = TicksPerLine * LinesPerFrame;

// For each tick, the next tick of the line at which Tick does more than
// count (TicksPerLine: none before the line ends): on a visible line
// TickCompare, TickDraw and TickHBlank; on a vertical-blank line whose mode
// is already 1 only TickCompare. TickLineStart starts every line.
struct NextTicks {
    int visible[TicksPerLine];
    int blank[TicksPerLine];
};
constexpr NextTicks BuildNextTicks() {
    NextTicks next{};
    for (int tick = 0; tick < TicksPerLine; tick++) {
        next.visible[tick] = tick < TickCompare ? TickCompare
                             : tick < TickDraw  ? TickDraw
                             : tick < TickHBlank ? TickHBlank
                                                 : TicksPerLine;
        next.blank[tick] = tick < TickCompare ? TickCompare : TicksPerLine;
    }
    return next;
}
constexpr NextTicks NextActingTick = BuildNextTicks();
static_assert(NextActingTick.visible[0] == 2 && NextActingTick.visible[2] == 4 && NextActingTick.visible[5] == 7 &&
              NextActingTick.visible[7] == 12 && NextActingTick.blank[1] == 2 && NextActingTick.blank[2] == 12);

// Ticks from the LCD at (line, tick) until it is at (toLine, toTick), 1 ...
// 1,848; toLine is 0-153. A line above 153 (from a state file) runs to its
// end and goes on at line 0.
int TicksAhead(int line, int tick, int toLine, int toTick) {
    const int to = toLine * TicksPerLine + toTick;
    if (line > LastLine) return TicksPerLine - tick + to;
    int ticks = to - (line * TicksPerLine + tick);
    if (ticks <= 0) ticks += TicksPerFrame;
    return ticks;
}

// Ticks until tick `toTick` of a visible line comes next.
int TicksToVisibleTick(int line, int tick, int toTick) {
    int toLine = 0;
    if (line < FirstVBlankLine && tick < toTick) {
        toLine = line;
    } else if (line < FirstVBlankLine - 1) {
        toLine = line + 1;
    }
    return TicksAhead(line, tick, toLine, toTick);
}

}  // namespace

int GAMEBOY_LCDInterrupt() { return Tick<false>(); }

// Between the acting ticks (NextActingTick) the ticks only count.
void GAMEBOY_RunQuietTicks(int ticks) {
    while (ticks > 0) {
        const int tick = RasterTickCount;
        int next = tick + 1;
        if (LCDRegister[RegisterLine] < FirstVBlankLine) {
            next = NextActingTick.visible[tick];
        } else if ((LCDRegister[RegisterStatus] & 3) == 1) {
            next = NextActingTick.blank[tick];
        }
        const int counting = std::min(next - tick - 1, ticks);
        if (counting > 0) {
            RasterTickCount += counting;
            ticks -= counting;
        } else {
            (void)Tick<true>();
            ticks--;
        }
    }
}

int GAMEBOY_VideoSlicesToEvent() {
    const int line = LCDRegister[RegisterLine];
    const int tick = RasterTickCount;
    // Line 144: the visible lines are drawn (and the mode-1 status request
    // may come), then the frame call.
    int ticks = std::min(TicksAhead(line, tick, FirstVBlankLine, TickLineStart),
                         TicksAhead(line, tick, FirstVBlankLine, TickFrameCall));
    const bool on = LCDIsOn();
    const uint8_t status = LCDRegister[RegisterStatus];
    const bool transferWaiting = DMAExecFlag != 0 && (LCDRegister[RegisterTransferControl] & 0x80) != 0;
    if (transferWaiting || (on && (status & StatusOAMSelect) != 0)) {
        ticks = std::min(ticks, TicksToVisibleTick(line, tick, TickLineStart));
    }
    if (on && (status & StatusHBlankSelect) != 0) ticks = std::min(ticks, TicksToVisibleTick(line, tick, TickHBlank));
    if (on && (status & StatusCoincidenceSelect) != 0) {
        const int compare = LCDRegister[RegisterLineCompare];
        if (compare <= LastLine) {
            ticks = std::min(ticks, TicksAhead(line, tick, compare, TickCompare));
        } else if (compare == line && tick < TickCompare) {
            ticks = std::min(ticks, TickCompare - tick);
        }
    }
    return ticks;
}

int GAMEBOY_VDispInterrupt() {
    if (LCDRegister[RegisterLine] != FirstVBlankLine || RasterTickCount != TickFrameCall) return 0;
    (void)GAMEBOY_Callback();
    return LCDIsOn() ? -1 : 0;
}

}  // namespace gameboy

using namespace gameboy;

int GAMEBOY_MakeImage(EmuScreen* screen) {
    if (FrameIsDropped(Frames)) return -1;
    if (screen == nullptr || BGBuf == nullptr) return 0;
    if (!LCDIsOn()) std::memset(BGBuf, 0, FrameBufferSize);
    const int set = (GAMEBOY_EmulationMode & ModeGrey) != 0 ? 1 : 0;
    int color[4][3];
    std::memcpy(color, ShadeLevels[set], sizeof(color));
    uint32_t table[256];
    if ((GAMEBOY_EmulationMode & ModeColour) != 0) {
        for (int s = 0; s < 256; s++) table[s] = ColourPixel(screen, ColorRasterPalette[s]);
    } else {
        uint32_t shades[4];
        for (int shade = 0; shade < 4; shade++) shades[shade] = ShadePixel(screen, color, shade);
        for (int b = 0; b < 256; b++) table[b] = (b & 3) != 0 ? shades[(b >> 2) & 3] : shades[b >> 6];
    }
    const uint8_t* origin = BGBuf + FrameMargin * FramePitch + FrameMargin;
    return ConvertScreen(screen, origin, FramePitch, VisibleWidth, VisibleHeight, table);
}
