// The picture processor: registers $2000-$2007, the picture address space
// (pattern tables through the cartridge's two PatternTable pointers, four
// name tables arranged by the mirroring, the 32-byte palette), sprite memory
// and its transfer, the per-line events, the line-buffer renderer and the
// Famicom member of the screen conversion (FAMICOM_MakeImage, declared in
// vesk/machines.h).
//
// Rendering is late and in batches: before any change that alters the
// picture (register writes here, bank/mirroring/screen changes by the
// mappers, which call FAMICOM_RefreshBuffer first) the lines not yet drawn up
// to the current one are rendered with the settings that were in force.
#pragma once

#include <cstdint>

namespace famicom {

// Last value written to $2001 (bit 3 background shown, bit 4 sprites shown);
// the mappers' scan-line counters read it.
extern uint8_t FAMICOM_VideoControlRegister2;
// The line buffer: 240 rows of 288 bytes, the visible 256 pixels at columns
// 16-271 of each row (null while the machine is not built).
extern uint8_t* BGBuf;

// Lifecycle and the "FAMICOM Video" state section.
[[nodiscard]] int FAMICOM_InitVideo();   // allocates the line buffer; 0 or -1
void FAMICOM_ResetVideo();
void FAMICOM_TrashVideo();               // safe when never built, safe twice
[[nodiscard]] int FAMICOM_SaveVideo();
// FAMICOM_ReadVideoSection reads the whole section into a scratch copy and
// checks every value that becomes an index, applying nothing; -1 when one is
// out of range or the section is cut short. FAMICOM_CommitVideo applies the
// section read last (once), deriving the line counters from
// FAMICOM_RasterLine, which must already hold the line the machine resumes
// at. FAMICOM_LoadVideo does both, changing nothing when the read fails.
[[nodiscard]] int FAMICOM_ReadVideoSection();
void FAMICOM_CommitVideo();
[[nodiscard]] int FAMICOM_LoadVideo();

// The registers, decoded on the low 16 bits; only $2000-$2007 reach here.
int FAMICOM_ReadVideo(uint32_t address);
void FAMICOM_WriteVideo(uint32_t address, uint32_t value);

// Name-table arrangement. Mirroring: 0 horizontal, 1 vertical (with one
// screen: which piece). Screens: 1, 2 or 4. Callers that change them while a
// frame runs call FAMICOM_RefreshBuffer first.
void FAMICOM_SetMirroring(int mirroring);
void FAMICOM_SetNumberOfScreen(int screens);

// Sprite transfer ($4014): copies 256 bytes from source into sprite memory
// from index 0 and charges the processor 399 cycles.
void FAMICOM_DMASpriteMemory(const uint8_t* source);

// Per-line events, called by the scan-line hook with the new line number.
void FAMICOM_RasterInterrupt(int line);
// At line 242: clears the sprite-0 hit bit; nonzero when the vertical-blank
// interrupt is enabled ($2000 bit 7).
int FAMICOM_VDispInterrupt();
// The sprite-0 test of one visible line, made at the start of the line.
void FAMICOM_SPHitInterrupt(int line);

// Renders the lines still pending up to the current one, unless the frame
// will be dropped by frame skipping.
void FAMICOM_RefreshBuffer();

}  // namespace famicom
