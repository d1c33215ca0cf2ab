// The screen conversion every machine's MakeImage uses: frame skipping, then
// the visible part of the machine's 8-bit back buffer through a 256-entry
// table of finished host pixels into the host's EmuScreen, centred or
// cropped, top-down or bottom-up, normal or double size, with or without the
// scan-line look. Each machine gives its buffer, pitch, visible origin and
// colour form; nothing else differs between machines.
#pragma once

#include <cstdint>

#include "vesk/emulator.h"

// Frame skipping. Each member keeps a frame counter. FrameIsDropped adds one
// to it and tells whether this frame is dropped (counter <= SkipFrames); when
// it is drawn the counter restarts at 0. FrameWillBeDropped answers the same
// question for the coming frame without counting, so renderers can skip
// drawing lines of a frame that will not be shown.
bool FrameIsDropped(int& frames);
bool FrameWillBeDropped(int frames);

// Host pixel of one colour for the screen's depth.
//  8 bits: the cube index paletteBase + r + 6g + 36b of levels 0-5.
//  16/24/32 bits: each component of `bits` width is placed so its top bit
//  lands on its mask's top bit (not scaled). A zero mask contributes nothing.
uint32_t CubePixel(const EmuScreen* screen, int redLevel, int greenLevel, int blueLevel);
uint32_t MaskPixel(const EmuScreen* screen, uint32_t red, uint32_t green, uint32_t blue, int bits);

// The 5-bit component to cube level table of the 15-bit colour machines.
extern const uint8_t CubeLevel5[32];
// Host pixel of a 15-bit colour (red bits 0-4, green 5-9, blue 10-14).
uint32_t Pixel15(const EmuScreen* screen, uint32_t colour);

// Copies the SW x SH picture at `origin` (rows `pitch` bytes apart) into the
// screen through `table` (host pixel per source byte). Returns 0 (also when
// the depth is unsupported, then nothing is drawn).
int ConvertScreen(EmuScreen* screen, const uint8_t* origin, int pitch, int sourceWidth,
                  int sourceHeight, const uint32_t table[256]);
// The same for a source of 16-bit indices, for machines that show more than
// 256 colours in one frame: rows `pitch` elements apart, `tableSize` host
// pixels in `table`, each index masked to tableSize - 1. tableSize is a power
// of two from 1 to 65,536; any other size draws nothing. Returns 0.
int ConvertScreen16(EmuScreen* screen, const uint16_t* origin, int pitch, int sourceWidth,
                    int sourceHeight, const uint32_t* table, int tableSize);
// The same for a picture in two 8-bit layers of one layout (rows `pitch`
// bytes apart in both): where the upper layer's byte u is nonzero the pixel
// is table[256 + u], elsewhere table[lower byte]. Returns 0.
int ConvertScreenLayers(EmuScreen* screen, const uint8_t* lower, const uint8_t* upper, int pitch,
                        int sourceWidth, int sourceHeight, const uint32_t table[512]);
