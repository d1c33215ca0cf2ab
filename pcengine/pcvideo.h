// The PC Engine picture: the HuC6270 display controller (video RAM, its
// registers through ports 0-3, the VRAM-VRAM transfer, status and the
// per-line raster and vertical-blank interrupt sources), the HuC6260 colour
// encoder (the 512-entry palette), lazy line rendering into two line buffers
// (pcvideo_render.cpp: background tiles through a cache, the per-line sprite
// table built once per frame) and the PC Engine member of the screen
// conversion (PCEngine_MakeImage, declared in vesk/machines.h).
//
// Line buffers: BGBuf 400 lines and SPBuf 403 lines of 1,024 bytes, indexed
// by the frame's line number. Screen pixel (x, y) is at line 63 + ScreenTop +
// y, column ScreenLeft + x (32). A byte is palette * 16 + colour; in SPBuf 0
// means "no sprite pixel".
//
// Lazy rendering: the lines passed since the last drawing (LastRasterLine up
// to PresentRasterLine) are drawn just before any register change, and the
// rest at line 319, so a change made during line n shows from line n + 1.
// Nothing is drawn in a frame that frame skipping will drop.
//
// Video section "PC-Engine Video" (313,012 bytes, little-endian): tag (15);
// eight int32 MemoryWidthX, MemoryWidthY, ScreenLeft, ScreenTop, ScreenWidth,
// ScreenHeight, ScreenVDS, ScreenVCR (the display size is stored as
// ScreenWidth/ScreenHeight; here it is DisplayWidth/DisplayHeight); VRAM
// (65,536 words); per line of the sprite table (400) its 64 entries (address
// word, x word, flip byte, palette byte, front byte) and the entry count
// (int32); 512 palette words; HuC6260ControlRegister (byte);
// ColorTableAddressRegister (word); AddressRegister (byte); StatusRegister
// (byte); the 32 registers (words).
#pragma once

#include <cstdint>

#include "vesk/emulator.h"
#include "vesk/machines.h"

namespace pcengine {

// ---- Sizes ---------------------------------------------------------------------
inline constexpr int VRAMWords = 0x10000;
inline constexpr int TileCount = 4096;
inline constexpr int TileFlagBytes = 8192;
inline constexpr int LinePitch = 1024;
inline constexpr int BGBufLines = 400;
inline constexpr int SPBufLines = 403;
inline constexpr int SATLines = 400;
inline constexpr int SATEntriesPerLine = 64;
inline constexpr int FirstVisibleLine = 63;
inline constexpr int LastDrawnLine = 319;
inline constexpr uint16_t NothingToDraw = 500;
inline constexpr int PaletteEntries = 512;
inline constexpr uint32_t VideoSectionSize =
    15 + 8 * 4 + VRAMWords * 2 + SATLines * (SATEntriesPerLine * 7 + 4) + PaletteEntries * 2 + 1 + 2 + 1 + 1 + 32 * 2;
static_assert(VideoSectionSize == 313012);

// ---- Display controller registers (HuC6270Register index) ----------------------
inline constexpr int RegisterMAWR = 0;    // write address
inline constexpr int RegisterMARR = 1;    // read address
inline constexpr int RegisterVRAMData = 2;
inline constexpr int RegisterCR = 5;      // control
inline constexpr int RegisterRCR = 6;     // raster compare
inline constexpr int RegisterBXR = 7;     // background X scroll
inline constexpr int RegisterBYR = 8;     // background Y scroll / line counter
inline constexpr int RegisterMWR = 9;     // memory width
inline constexpr int RegisterHSR = 10;
inline constexpr int RegisterHDR = 11;    // horizontal display width
inline constexpr int RegisterVPR = 12;
inline constexpr int RegisterVDW = 13;    // vertical display width
inline constexpr int RegisterVCR = 14;
inline constexpr int RegisterDCR = 15;    // transfer control
inline constexpr int RegisterSOUR = 16;   // transfer source
inline constexpr int RegisterDESR = 17;   // transfer destination
inline constexpr int RegisterLENR = 18;   // transfer length - 1
inline constexpr int RegisterSATB = 19;   // sprite attribute table address

inline constexpr uint16_t ControlRasterInterrupt = 0x0004;
inline constexpr uint16_t ControlVBlankInterrupt = 0x0008;
inline constexpr uint16_t ControlSpritesOn = 0x0040;
inline constexpr uint16_t ControlBackgroundOn = 0x0080;

inline constexpr uint8_t StatusRasterCompare = 0x04;
inline constexpr uint8_t StatusSATBDone = 0x08;
inline constexpr uint8_t StatusVRAMDone = 0x10;
inline constexpr uint8_t StatusVBlank = 0x20;

// ---- State ------------------------------------------------------------------------
extern uint16_t* VRAM;                       // 65,536 words (null while not built)
extern uint16_t HuC6270Register[32];
extern uint8_t AddressRegister;              // 5 bits
extern uint8_t StatusRegister;
extern uint16_t VRAMData;                    // latched low byte of a data write
extern uint16_t IncrementWidth;              // 1, 32, 64 or 128
extern uint16_t LatchedBGYScrollRegister;    // last value the program wrote to register 8
extern int MemoryWidthX;                     // map width in tiles: 32, 64, 128
extern int MemoryWidthY;                     // map height in pixels: 256, 512
extern int ScreenLeft;                       // 32
extern int ScreenTop;                        // 0
// The visible size (the glue's ScreenWidth/ScreenHeight receive the same
// values through PCEngine_ResizeScreen).
extern int DisplayWidth;
extern int DisplayHeight;
extern int ScreenVDS;
extern int ScreenVCR;
extern uint16_t PaletteTable[PaletteEntries];   // 9-bit colours: blue 0-2, red 3-5, green 6-8
extern uint8_t HuC6260ControlRegister;
extern uint16_t ColorTableAddressRegister;      // 9 bits
extern uint16_t PresentRasterLine;
extern uint16_t LastRasterLine;                 // NothingToDraw: nothing more this frame
extern int times;                               // frames since the last drawn frame

// Renderer state (pcvideo_render.cpp).
extern uint8_t* BGVRAM;             // tile cache, 4,096 tiles x 64 pixels
extern uint8_t* BGVRAMConverted;    // per tile: 1 = the cache is current
extern uint8_t* BGBuf;              // 400 x 1,024
extern uint8_t* SPBuf;              // 403 x 1,024
// Sprite cells decoded for the sprite lines: per 64-word cell of video RAM
// its 16 rows, each as 16 colours left to right and then the same 16 read
// backwards (the row flipped), current while the cell's flag is 1; every
// write to video RAM clears its cell's flag.
inline constexpr int SpriteCellWords = 64;
inline constexpr int SpriteCellCount = VRAMWords / SpriteCellWords;
inline constexpr int SpriteRowBytes = 2 * 16;
inline constexpr int SpriteCellBytes = 16 * SpriteRowBytes;
extern uint8_t* SpriteCells;         // 1,024 cells x 16 rows x (16 + 16 flipped)
extern uint8_t* SpriteCellDecoded;   // per cell: 1 = decoded and current
// True while the sprite line table holds only rows of cells, as DMASAT
// builds them, and every cell it reads is decoded: the sprite lines then
// read the decoded rows without checking. DMASAT sets it; clearing the flag
// of a decoded cell, loading a state and building the display clear it.
extern bool SpriteTableCellsDecoded;

// One row of one 16-pixel sprite cell on one line.
struct SpriteLineEntry {
    uint16_t address;    // video RAM word of plane 0 of the row
    uint16_t x;          // buffer column of the row's first pixel
    uint8_t flip;        // 1: horizontally flipped
    uint8_t palette;     // sprite palette * 16
    uint8_t front;       // 1: in front of the background
    uint8_t unused;
};
static_assert(sizeof(SpriteLineEntry) == 8);
extern SpriteLineEntry SAT[SATLines][SATEntriesPerLine];
extern int SpriteNumber[SATLines];

// ---- Interface ------------------------------------------------------------------
// Ports 0-3: address register, (unused), data low, data high.
void PCEngine_WriteHuC6270(uint32_t port, uint32_t value);
int PCEngine_ReadHuC6270(uint32_t port);
// Colour encoder registers 0-7.
void PCEngine_WriteHuC6260(uint32_t reg, uint32_t value);
int PCEngine_ReadHuC6260(uint32_t reg);
// Per-line step for lines 1-319; nonzero asks for IRQ1.
int PCEngine_RasterInterrupt(int line);
// Vertical blank at line 320 (after the frame call-back); nonzero asks for IRQ1.
int PCEngine_VDispInterrupt();
// Draws the lines passed since the last drawing.
void PCEngine_RefreshBuffer();

[[nodiscard]] int PCEngine_InitVideo();
void PCEngine_TrashVideo();     // safe when never built, safe twice
[[nodiscard]] int PCEngine_SaveVideo();
// Reads the whole section and checks every value that becomes an index, size
// or offset; applies nothing. 0, or -1 when the tag, a read or a value is
// wrong. PCEngine_CommitVideo applies what the last successful
// PCEngine_LoadVideo read (and sets the frame size through
// PCEngine_ResizeScreen); it does nothing when there is none.
[[nodiscard]] int PCEngine_LoadVideo();
void PCEngine_CommitVideo();

// Defined by the machine glue: the frame size the frame call-back receives.
void PCEngine_ResizeScreen(int width, int height);

// ---- Renderers (pcvideo_render.cpp) ------------------------------------------------
void BGVRAMConvert(int tile);
void WriteBGBuf(int first, int last);
void WriteSPBuf(int first, int last);
void DMASAT();

}  // namespace pcengine
