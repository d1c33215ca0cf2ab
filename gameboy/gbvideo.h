// The Game Boy LCD controller: register block FF40-FF7F, sprite attribute
// memory, line and mode timing (one tick per timer slice, 12 ticks a line,
// 154 lines a frame), status and vertical-blank interrupt sources, the OAM
// transfer and the colour-mode VRAM transfers, lazy rendering of line ranges
// into the frame buffer (gbvideo_render.cpp), raster palettes and the picture
// conversion (GAMEBOY_MakeImage).
//
// Frame buffer layout: BGBuf and AttribBuf are 176 rows of 288 bytes; LCD line
// L is row L + 16 and screen column x is column x + 16, so the renderers may
// write into the margins without clipping.
//
// Video section "GAMEBOY Video" (469 bytes, little-endian): tag (13),
// CurrentLCDLine, RasterTickCount (int32), SpriteMemory (256), LCDRegister
// (64), ColorPalette (64 x uint16).
#pragma once

#include <cstdint>

#include "vesk/emulator.h"
#include "vesk/machines.h"

namespace gameboy {

inline constexpr int FramePitch = 288;
inline constexpr int FrameRows = 176;
inline constexpr uint32_t FrameBufferSize = FramePitch * FrameRows;
static_assert(FrameBufferSize == 0xC600);
inline constexpr int FrameMargin = 16;      // rows and columns before the visible picture
inline constexpr int VisibleWidth = 160;
inline constexpr int VisibleHeight = 144;
// The LCD ticks once a timer slice: 12 ticks a line, 154 lines a frame.
inline constexpr int TicksPerLine = 12;
inline constexpr int LinesPerFrame = 154;
inline constexpr int FirstVBlankLine = 144;
inline constexpr int LastLine = LinesPerFrame - 1;

// The ticks of a line at which the LCD does something (the others only
// count), named once for the tick itself, the slice ends put off by the
// scheduler and the planning of the next event:
//   TickLineStart  line 0 starts the frame; a visible line goes to mode 2
//                  (OAM-select request, a waiting H-blank transfer runs);
//                  line 144 draws the rest of the frame (mode-1 request)
//   TickCompare    the coincidence bit and its request; at line 144 the
//                  frame call and the vertical-blank request
//   TickDraw       a visible line goes to mode 3 and may be drawn from now
//   TickHBlank     a visible line goes to mode 0 (H-blank request)
inline constexpr int TickLineStart = 0;
inline constexpr int TickCompare = 2;
inline constexpr int TickFrameCall = TickCompare;
inline constexpr int TickDraw = 4;
inline constexpr int TickHBlank = 7;
static_assert(TickLineStart < TickCompare && TickCompare < TickDraw && TickDraw < TickHBlank &&
              TickHBlank < TicksPerLine);
inline constexpr uint32_t VideoSectionSize = 13 + 4 + 4 + 256 + 64 + 64 * 2;
static_assert(VideoSectionSize == 469);

// Register block bytes (FF40 + i).
inline constexpr int RegisterLCDControl = 0x00;
inline constexpr int RegisterStatus = 0x01;
inline constexpr int RegisterScrollY = 0x02;
inline constexpr int RegisterScrollX = 0x03;
inline constexpr int RegisterLine = 0x04;
inline constexpr int RegisterLineCompare = 0x05;
inline constexpr int RegisterOAMTransfer = 0x06;
inline constexpr int RegisterBGPalette = 0x07;
inline constexpr int RegisterSpritePalette0 = 0x08;
inline constexpr int RegisterSpritePalette1 = 0x09;
inline constexpr int RegisterWindowY = 0x0A;
inline constexpr int RegisterWindowX = 0x0B;
inline constexpr int RegisterVRAMBank = 0x0F;
inline constexpr int RegisterTransferSourceHigh = 0x11;
inline constexpr int RegisterTransferSourceLow = 0x12;
inline constexpr int RegisterTransferDestinationHigh = 0x13;
inline constexpr int RegisterTransferDestinationLow = 0x14;
inline constexpr int RegisterTransferControl = 0x15;
inline constexpr int RegisterBGPaletteIndex = 0x28;
inline constexpr int RegisterBGPaletteData = 0x29;
inline constexpr int RegisterSpritePaletteIndex = 0x2A;
inline constexpr int RegisterSpritePaletteData = 0x2B;

extern uint8_t LCDRegister[64];
extern uint8_t SpriteMemory[256];
extern uint8_t* BGBuf;
extern uint8_t* AttribBuf;
extern int CurrentLCDLine;     // last line the renderers may draw now; -1 at frame start
extern int LastLCDLine;        // first line not yet drawn in this frame
extern int RasterTickCount;    // slice within the line, 0-11
extern int WindowY;            // the window row drawn on line L is L - WindowY
extern int DMAExecFlag;        // an H-blank transfer starts only while it is 1
extern int Frames;             // frames since the last drawn picture

// Raster palettes (colour mode).
extern uint16_t ColorPalette[64];        // 0-31 BG palettes, 32-63 sprite palettes
extern uint16_t ColorRasterPalette[256]; // the colour of each slot
extern int32_t ColorIndexes[64];         // the slot each palette entry uses now
extern int32_t ColorIndex;               // next slot to give out, 64-255

[[nodiscard]] int GAMEBOY_InitVideo();
void GAMEBOY_ResetVideo();
void GAMEBOY_TrashVideo();
[[nodiscard]] int GAMEBOY_SaveVideo();
[[nodiscard]] int GAMEBOY_LoadVideo();
int GAMEBOY_ReadVideo(int address);
void GAMEBOY_WriteVideo(unsigned address, unsigned value);
int GAMEBOY_LCDInterrupt();
int GAMEBOY_VDispInterrupt();
// Slice ends put off by the scheduler: `ticks` ticks known to request nothing
// (never line 144 tick 0, nor tick 0 of a visible line while an H-blank
// transfer waits).
void GAMEBOY_RunQuietTicks(int ticks);
// Ticks until the next one that requests a status or vertical-blank
// interrupt, draws the visible lines, runs an H-blank transfer or makes the
// frame call: 1 ... 1,848.
int GAMEBOY_VideoSlicesToEvent();

// Draws the lines up to CurrentLCDLine that are not drawn yet (the flush
// before a register change takes effect).
void RefreshBuffer();
// The colour-mode VRAM transfer of FF51-FF55.
void NewDMA();
// Raster palette back to its frame-start form: slots 0-63 = ColorPalette,
// entry i on slot i, ColorIndex 64. The full form also sets slots 64-255.
void ResetRasterPalette(bool allSlots);

// Line renderers (gbvideo_render.cpp): first to last line inclusive, 0-143.
void WriteMonoBG(int first, int last);
void WriteMonoWindow(int first, int last);
void WriteMonoSprite(int first, int last);
void WriteColorBG(int first, int last);
void WriteColorWindow(int first, int last);
void WriteColorSprite(int first, int last);

}  // namespace gameboy
