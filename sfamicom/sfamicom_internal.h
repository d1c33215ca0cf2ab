// What the files of the Super Famicom machine share: the machine glue (I/O
// dispatch, multiply and divide ports, line hooks), the memory map, the
// picture processor with DMA, the pads and the sound ports; the processor's
// own interface (sfcpu.h) comes with it. Private to the machine and its tests.
//
// State file, in order (words little-endian):
//   "VESK SUPERFAMICOM State File Version 0.27"   41  version tag, bare text
//   "SUPER FAMICOM CPU" + seven 16-bit words       31  A X Y S PC P IRQ (sfcpu)
//   "SUPER FAMICOM Memory"                         20  bare tag
//   "SUPER FAMICOM Video"                          19  bare tag
//   "SUPER FAMICOM Sound"                          19  bare tag
//   "SUPER FAMICOM Pad"                            17  bare tag
//   trailing sections, each with its own tag (sfstate.cpp): the processor's
//   D, PB, DB and modes, work and cartridge RAM, VRAM, palette, OAM, the
//   video, DMA and I/O registers and the sound-port replies.
// Files of the first 147 bytes alone (written before the trailing sections
// existed) still load: they set the processor registers only.
#pragma once

#include <cstdint>

#include "vesk/machine.h"
#include "vesk/machines.h"

namespace sfamicom {

// ---- Machine glue (sfamicom.cpp) --------------------------------------------
inline constexpr const char* SuperFamicomStateVersion = "VESK SUPERFAMICOM State File Version 0.27";
inline constexpr uint32_t BaseStateSize = 147;          // up to the pad tag
inline constexpr uint32_t TrailingStateSize = 738688;    // the trailing sections
inline constexpr uint32_t StateFileSize = BaseStateSize + TrailingStateSize;

// Reads and writes of the I/O pages (0x2000-0x5FFF of banks 0x00-0x3F and
// 0x80-0xBF); only the low 16 bits of the address select the register. Every
// written byte is stored in the I/O bank first; registers no module answers
// for read back the byte last stored. WriteIO returns 0.
int SUPERFAMICOM_ReadIO(uint32_t address);
int SUPERFAMICOM_WriteIO(uint32_t address, uint32_t value);
// The two line hooks the processor calls at the end of every 400-cycle line,
// in this order: nonzero raises IRQ / NMI.
int SUPERFAMICOM_InterruptRequest();
int SUPERFAMICOM_NonMaskableInterrupt();
// Hands the finished frame to the host: InternalCallback(256, 240).
int SUPERFAMICOM_Callback();

// ---- Trailing state sections (sfstate.cpp) -------------------------------------
// Written after the pad tag; read (into scratch copies, with the processor's
// own trailing section into `cpu`) and checked, then committed or discarded.
[[nodiscard]] int SUPERFAMICOM_SaveTrailingSections();
struct CPUState;
[[nodiscard]] int SUPERFAMICOM_ReadTrailingSections(CPUState& cpu);
void SUPERFAMICOM_CommitTrailingSections();
void SUPERFAMICOM_DiscardTrailingSections();

// ---- Memory map (sfmemory.cpp) ------------------------------------------------
// The kind of a page in SUPERFAMICOM_MemoryType.
enum MemoryKind : uint8_t {
    MemoryTypeRAM = 0,  // read and written directly
    MemoryTypeROM = 1,  // read directly, writes dropped
    MemoryTypeIO = 2,   // every access through SUPERFAMICOM_ReadIO / SUPERFAMICOM_WriteIO
};

// 2048 pages of 8 KB cover the 24-bit address space: page = bits 13-23, the
// byte lies at the page's pointer + bits 0-12.
inline constexpr int PageCount = 2048;
inline constexpr int PageShift = 13;
inline constexpr uint32_t PageSize = 0x2000;
inline constexpr uint32_t PageOffsetMask = PageSize - 1;
inline constexpr uint32_t IOBankSize = 0x4000;       // 0x2000-0x5FFF
inline constexpr uint32_t ROMBankSize = 0x800000;    // 8 MB
inline constexpr uint32_t RAMBankSize = 0x20000;     // 128 KB work RAM
inline constexpr uint32_t SRAMBankSize = 0x80000;    // 512 KB cartridge RAM
inline constexpr uint32_t CopierHeaderSize = 512;
// Every buffer a page points into has this many spare bytes after it, so a
// 16-bit access at the last byte of its last page stays inside the block.
inline constexpr uint32_t BufferSpare = 2;

inline constexpr uint32_t PageOf(uint32_t address) { return (address >> PageShift) & (PageCount - 1); }

extern uint8_t* SUPERFAMICOM_MemoryMap[PageCount];
extern uint8_t SUPERFAMICOM_MemoryType[PageCount];
extern uint8_t* SUPERFAMICOM_IOBank;
extern uint8_t* ROMBank;
extern uint8_t* RAMBank;
extern uint8_t* SRAMBank;
extern uint8_t ROMHeader[CopierHeaderSize];
extern int ROMSize;   // whole 8 KB banks of ROM data

[[nodiscard]] int SUPERFAMICOM_InitMemory();
void SUPERFAMICOM_ResetMemory();
[[nodiscard]] int SUPERFAMICOM_LoadMemory();
[[nodiscard]] int SUPERFAMICOM_SaveMemory();
void SUPERFAMICOM_TrashMemory();
// Marks the battery RAM (read from the ".sav" file or declared by the
// header) as the game's own, once the whole machine is built: from then on
// tear-down writes it back.
void SUPERFAMICOM_KeepBatteryFile();
void MapLoROM();
void MapHiROM();
void MapRAM();

// The I/O bank byte of a register address (0x2000-0x5FFF).
inline uint8_t& IOByte(uint32_t address) { return SUPERFAMICOM_IOBank[(address & 0xFFFF) - 0x2000]; }

// One byte of the 24-bit address space through the page tables, for the
// processor and the DMA alike: memory pages directly, I/O pages through
// `readIO(address)` / `writeIO(address, value)` (the processor's hand A and X
// to the I/O handlers first), writes to ROM pages dropped.
template <typename ReadIO> inline uint8_t ReadMappedByte(uint32_t address, ReadIO readIO) {
    const uint32_t page = PageOf(address);
    if (SUPERFAMICOM_MemoryType[page] == MemoryTypeIO) return readIO(address);
    return SUPERFAMICOM_MemoryMap[page][address & PageOffsetMask];
}
template <typename WriteIO> inline void WriteMappedByte(uint32_t address, uint8_t value, WriteIO writeIO) {
    const uint32_t page = PageOf(address);
    switch (SUPERFAMICOM_MemoryType[page]) {
        case MemoryTypeRAM: SUPERFAMICOM_MemoryMap[page][address & PageOffsetMask] = value; return;
        case MemoryTypeIO: writeIO(address, value); return;
        case MemoryTypeROM: return;
    }
}

// ---- Picture processor and DMA (sfvideo.cpp) --------------------------------
inline constexpr uint32_t VRAMSize = 0x10000;
inline constexpr uint32_t OAMAllocation = 0x10000;
inline constexpr uint32_t OAMSize = 544;
inline constexpr int BufferPitch = 400;
inline constexpr int BufferRows = 400;
inline constexpr int BufferLeft = 16;   // picture column 0 is buffer column 16
inline constexpr int FrameLines = 321;  // line ticks 0-320 of 400 cycles
inline constexpr int VBlankLine = 256;
inline constexpr int NoMoreLines = 500; // LastRasterLine once vertical blanking began

// Words added to the VRAM address, by bits 0-1 of 0x2115.
inline constexpr uint16_t VRAMAIArray[4] = {1, 32, 128, 128};
inline constexpr uint16_t VRAMIncrementOf(uint32_t control) { return VRAMAIArray[control & 3]; }

extern uint8_t* VRAM;
extern uint8_t* OAM;
extern uint8_t* BG1Buf;
extern uint16_t CGRAM[256];
extern uint8_t CGAddressRegister;
extern uint8_t CGAddressHigh;
extern uint16_t OAMAddressRegister;
extern uint16_t OBJNameAddress;
extern uint16_t OBJNameSelect;
extern uint16_t BGScreenAddress[4];
extern uint16_t BGNameAddress[4];
extern uint16_t BGXScroll[4];
extern uint16_t BGYScroll[4];
extern uint16_t VRAMControlRegister;
extern uint16_t VRAMAddressIncrement;
extern uint16_t VRAMAddressRegister;
extern int16_t Matrix[6];
extern uint8_t VerticalScanlineHigh;
extern uint8_t DMAControlRegister[8];
extern uint8_t DMADestinationRegister[8];
extern uint32_t DMASourceRegister[8];
extern uint16_t DMALengthRegister[8];
extern uint8_t DMALineRegister[8];
extern int RasterLine;
extern int PresentRasterLine;
extern int LastRasterLine;
extern int Frames;
extern int ScreenTop;
extern int ScreenLeft;
extern int ScreenWidth;
extern int ScreenHeight;

[[nodiscard]] int SUPERFAMICOM_InitVideo();
void SUPERFAMICOM_ResetVideo();
void SUPERFAMICOM_TrashVideo();
[[nodiscard]] int SUPERFAMICOM_LoadVideo();
[[nodiscard]] int SUPERFAMICOM_SaveVideo();
int SUPERFAMICOM_ReadVideo(uint32_t address);
void SUPERFAMICOM_WriteVideo(uint32_t address, uint32_t value);
int SUPERFAMICOM_ReadDMA(uint32_t address);
void SUPERFAMICOM_WriteDMA(uint32_t address, uint32_t value);
void ExecuteDMA(int channel);
// Line tick (always 0) and start of vertical blanking (-1: NMI enabled).
int SUPERFAMICOM_RasterInterrupt();
int SUPERFAMICOM_VDispInterrupt();
// Draw background layer 1, then the sprites, into lines first to last.
void WriteBGBuf8_16(int first, int last);
void WriteSPBuf(int first, int last);
// To be called after the sprite table was changed other than through 0x2104
// (a state load): the sprites' lines are gathered again before the next draw.
void SpriteTableChanged();

// ---- Pads (sfpad.cpp) -----------------------------------------------------------
extern uint16_t PadState[4];

int SUPERFAMICOM_ReadPad(uint32_t address);
[[nodiscard]] int SUPERFAMICOM_InitPad();
void SUPERFAMICOM_ResetPad();
void SUPERFAMICOM_TrashPad();
void SUPERFAMICOM_WritePad();
[[nodiscard]] int SUPERFAMICOM_LoadPad();
[[nodiscard]] int SUPERFAMICOM_SavePad();

// ---- Sound ports (sfsound.cpp) ----------------------------------------------------
// No sound processor: the ports answer with a fixed sequence of replies.
// ("returnstate" and "returnvalue" as the system names them.)
extern uint8_t returnstate;
extern uint8_t returnvalue;
extern int SoundOn[8];   // parameters 47-54; nothing else reads them

int SUPERFAMICOM_ReadSound(uint32_t address);
void SUPERFAMICOM_WriteSound(uint32_t address, uint32_t value);
[[nodiscard]] int SUPERFAMICOM_InitSound();
void SUPERFAMICOM_ResetSound();
void SUPERFAMICOM_TrashSound();
[[nodiscard]] int SUPERFAMICOM_LoadSound();
int SUPERFAMICOM_GetSoundParameter(int id);
void SUPERFAMICOM_SetSoundParameter(int id, int value);

}  // namespace sfamicom

// ---- 65C816 processor (sfcpu.cpp) ---------------------------------------------------
// Included last, so that the processor's header may itself use everything above.
#include "sfcpu.h"
