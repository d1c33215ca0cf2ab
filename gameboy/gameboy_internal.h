// What the files of the Game Boy machine share: the machine glue (timer
// slices, divider and timer, interrupt sources, I/O dispatch of FE00-FFFF),
// the processor, the cartridge memory with its bank controllers, the pad,
// serial and infrared ports, and the sound and LCD components (gbsound.h,
// gbvideo.h). Private to the machine and its tests.
//
// Time: the processor's costs are clocks of the 4.19 MHz clock. A timer slice
// is CyclesPerTimer clocks (36, or 72 at double speed); at every slice end the
// five interrupt sources are polled in the order joypad, serial, timer, LCD
// status, vertical blank. A line is 12 slices, a frame 154 lines = 1,848
// slices, 60 frames an emulated second = 110,880 slices.
//
// State file, in order (all numbers little-endian):
//   "VESK GAMEBOY State File Version 0.27"  version tag, bare text (36)
//   GAMEBOY_EmulationMode, GAMEBOY_Cycles   32-bit each
//   the I/O byte area FE00-FFFF             512 bytes
//   "GAMEBOY CPU"     PC, SP (16), A (8), BC, DE, HL (16), FlagC, FlagN,
//                     FlagH, FlagZ, reserved 0, FlagI, KEY1, IF, IE (8 each)
//   "GAMEBOY Memory"  cartridge RAM (RAMNumber x 8 KB), video RAM 2 x 8 KB,
//                     work RAM 32 KB, 16 page-table indexes (32 each),
//                     MBC1MemoryMode, ROMSelectorHigh, ROMSelectorLow,
//                     InternalRAMSelector, TimerSelector (32 each), and on a
//                     clock cartridge the five clock registers (8 each)
//   "GAMEBOY Video"   gbvideo (469 bytes)
//   "GAMEBOY Sound"   gbsound (541 bytes)
//   "GAMEBOY Pad"     PadState (8), Selector, PadInitialize (32), SB, SC (8)
#pragma once

#include <cstdint>

#include "vesk/machine.h"
#include "vesk/machines.h"

#include "gbsound.h"
#include "gbvideo.h"

namespace gameboy {

// ---- Machine glue (gameboy.cpp) ------------------------------------------------
// Effective mode: bit 0 grey shades, bit 1 colour hardware, bit 2 the
// 256x224 frame. Computed at init and reset (GAMEBOY_ResetMemory), restored by
// a state load.
inline constexpr int ModeGrey = 1;
inline constexpr int ModeColour = 2;
inline constexpr int ModeLargeFrame = 4;
extern int GAMEBOY_EmulationMode;
// Speed factor: 1 normal, 2 double speed.
extern int GAMEBOY_Cycles;
// Accumulators of the divider and the timer counter (not reset, not saved).
extern int divider;
extern int timer;
// Slices since the last frame call (not saved): at a frame's worth the
// slice end makes the call itself.
extern int SlicesWithoutFrameCall;

inline constexpr const char* GameBoyStateVersion = "VESK GAMEBOY State File Version 0.27";
inline constexpr int SlicesPerLine = TicksPerLine;   // the LCD ticks once a slice
inline constexpr int FramesPerSecond = 60;
inline constexpr int SlicesPerSecond = SlicesPerLine * LinesPerFrame * FramesPerSecond;
static_assert(SlicesPerSecond == 110880);
inline constexpr int NormalSpeedSlice = 36;

// The I/O byte area: the last byte written to every address FE00-FFFF, high
// RAM FF80-FFFE included. It is the last 512 bytes of the internal RAM block,
// so the processor's page-map reads of FF80-FFFE see it.
inline constexpr uint32_t IOAreaOffset = 0x9E00;
inline constexpr uint32_t IOAreaSize = 512;

// Data reads and writes at FE00-FFFF (the processor, the OAM transfer and the
// VRAM transfers). The read is a byte; WriteIO ignores addresses below FE00.
int GAMEBOY_ReadIO(uint32_t address);
int GAMEBOY_WriteIO(uint32_t address, uint32_t value);
// One slice of the divider and timer: nonzero when TIMA overflowed.
int GAMEBOY_TimerInterrupt();
// The per-frame work, called by the vertical-blank source when line 144
// reaches tick 2: InternalCallback with the frame size, the sound frame step,
// one frame of the cartridge clock.
int GAMEBOY_Callback();
// The slice end: polls the five sources into IF and refills the budget.
void GAMEBOY_EndSlice();

// Event scheduling. The processor runs on a budget (Cycles) that falls below
// 0 only at the next slice end whose work must be done where it falls (an
// event). QuietSlices slice ends come before it; their work is put off and
// caught up in one go before anything can see it.
extern int QuietSlices;
// Catches up the quiet slice ends passed before the instruction in progress
// began (Cycles holds the budget at that point).
void GAMEBOY_CatchUp();
// After an I/O write (caught up before it): plans the coming slice ends again
// from the current slice, Cycles as for GAMEBOY_CatchUp.
void GAMEBOY_Reschedule();
// Catches up and makes the coming slice end an event (the slice length is
// about to change), Cycles as for GAMEBOY_CatchUp.
void GAMEBOY_PlanNextSliceEnd();
// Cycles < 0 between instructions: the quiet slice ends, the event's slice
// end, then the plan of the next event.
void GAMEBOY_RunEvent();

// ---- Processor (gbcpu.cpp) -----------------------------------------------------
// Register pairs; the first letter is the high byte. The low byte of AF is
// unused: the flags are the bytes below.
extern uint16_t AF;
extern uint16_t BC;
extern uint16_t DE;
extern uint16_t HL;
extern uint16_t SP;
extern uint16_t PC;
// FlagZ: the last result, Z set when it is 0. FlagC 0/1. FlagH, FlagN: set
// when nonzero. FlagI: 1 interrupts disabled, 0 enabled.
extern uint8_t FlagZ;
extern uint8_t FlagC;
extern uint8_t FlagH;
extern uint8_t FlagN;
extern uint8_t FlagI;
extern uint8_t CPUSpeedSwitching;          // KEY1 (FF4D)
extern uint8_t InterruptRequestRegister;   // IF (FF0F)
extern uint8_t InterruptEnableRegister;    // IE (FFFF)
// Clocks left in the current slice, and the slice length. This machine's
// CyclesPerTimer, not the core's value of the same name.
extern int Cycles;
extern int CyclesPerTimer;
extern int CheckInterrupt;

inline constexpr uint8_t InterruptVBlank = 0x01;
inline constexpr uint8_t InterruptLCD = 0x02;
inline constexpr uint8_t InterruptTimer = 0x04;
inline constexpr uint8_t InterruptSerial = 0x08;
inline constexpr uint8_t InterruptJoypad = 0x10;

extern const int8_t PCIncrements[256];
extern const int8_t CPUCycles[256];
extern const int8_t CPUCyclesCB[256];

// Runs until CPURunning is 0 at a check; the next run goes on with the
// slice's budget, the slice ends planned ahead and the pending interrupt
// check where this one stopped.
void GAMEBOY_EmulateCPU();
// The processor's power-on registers and a fresh slice.
void GAMEBOY_ResetCPU();
int GAMEBOY_ReadInterrupt(uint32_t address);
void GAMEBOY_WriteInterrupt(uint32_t address, uint32_t value);
int GAMEBOY_ReadCPU(uint32_t address);
void GAMEBOY_WriteCPU(uint32_t address, uint32_t value);
void ExecuteSTOP();
[[nodiscard]] int GAMEBOY_SaveCPU();
// Reads and checks the section into temporaries; GAMEBOY_CommitCPU applies it
// and starts a fresh slice of the current slice length (the file holds no
// budget).
[[nodiscard]] int GAMEBOY_LoadCPU();
void GAMEBOY_CommitCPU();

// Debugger accessors (no caller in the system).
void GAMEBOY_SetProgramCounter(int pc);
int GAMEBOY_GetProgramCounter();
int GAMEBOY_GetStackPointer();
int GAMEBOY_GetAFRegister();
int GAMEBOY_GetBCRegister();
int GAMEBOY_GetDERegister();
int GAMEBOY_GetHLRegister();
int GAMEBOY_GetFlags();
int GAMEBOY_GetOldProgramCounter();

// Test seam: runs one instruction at PC against a flat 64 KB memory, with no
// slice end, no interrupt check and no I/O dispatch. Returns its cost.
int GAMEBOY_StepFlat(uint8_t* memory);

// ---- Cartridge memory and bank controllers (gbmemory.cpp) ------------------------
// Page i of the address space covers i * 4096 ... i * 4096 + 4095.
inline constexpr int PageCount = 16;
inline constexpr uint32_t PageSize = 4096;
inline constexpr uint32_t ROMBankSize = 16384;
inline constexpr uint32_t ROMBankAllocation = ROMBankSize + 4;
inline constexpr uint32_t RAMBankSize = 8192;
inline constexpr uint32_t VRAMBankSize = 8192;
inline constexpr uint32_t InternalRAMSize = 0xA000;
inline constexpr int MaxROMBanks = 256;     // the page table holds 1,024 ROM quarters
inline constexpr int MaxRAMBanks = 4;
inline constexpr int ClockRegisters = 5;
// Page-table indexes.
inline constexpr int BankMapROM = 0;
inline constexpr int BankMapRAM = 1024;
inline constexpr int BankMapClock = 1032;
inline constexpr int BankMapVRAM = 1536;
inline constexpr int BankMapWorkRAM = 1540;
inline constexpr int BankMapHighRAM = 1548;
inline constexpr int BankMapSize = 1550;

// The processor's and the LCD transfers' view of 0000-FFFF.
extern uint8_t* GAMEBOY_MemoryMap[PageCount];
// Two 8 KB video RAM banks (the line renderers read them directly).
extern uint8_t* GAMEBOY_VRAM[2];
extern uint8_t* InternalRAM;              // 40 KB: work RAM 0-7, then E000-FFFF
extern uint8_t* ROMBank[MaxROMBanks];
extern uint8_t* RAMBank[MaxRAMBanks];
extern uint8_t* TimerBank[ClockRegisters];
extern uint8_t* BankMap[BankMapSize];
extern int EmulationMode;                 // the wanted mode (parameters 31, 32)
extern int MapperType;
extern int ROMNumber;
extern int RAMNumber;
extern int BatteryBackedUp;
extern int IncludeTimer;
extern int MBC1MemoryMode;
extern int ROMSelectorHigh;
extern int ROMSelectorLow;
extern int InternalRAMSelector;
extern int TimerSelector;
extern int count;                         // frames since the clock's last second

[[nodiscard]] int GAMEBOY_InitMemory();
void GAMEBOY_ResetMemory();
void GAMEBOY_TrashMemory();
void GAMEBOY_WriteROM(uint32_t address, uint32_t value);
void GAMEBOY_WriteRAM(uint32_t address, uint32_t value);
void GAMEBOY_IncrementTimer();
// "Controler" is spelled as the system names it.
int GAMEBOY_ReadMemoryControler();
void GAMEBOY_WriteMemoryControler(uint32_t address, uint32_t value);
// FF4F: in colour mode maps video RAM bank (bank & 1) at 8000-9FFF.
void GAMEBOY_SetVRAMBank(int bank);
int GAMEBOY_GetMemoryParameter(int id);
void GAMEBOY_SetMemoryParameter(int id, int value);
[[nodiscard]] int GAMEBOY_SaveMemory();
// Reads and checks the section into temporaries; Commit applies, Discard drops.
[[nodiscard]] int GAMEBOY_LoadMemory();
void GAMEBOY_CommitMemory();
void GAMEBOY_DiscardLoadedMemory();
// The size of the memory section of this cartridge, tag included.
uint32_t GAMEBOY_MemorySectionSize();
// Marks the battery RAM and clock as the game's own (a successful build):
// from then on tear-down writes the ".sav" and ".tim" files.
void GAMEBOY_KeepBatteryFile();

// A data read as the processor makes it: the page map below FE00, the I/O
// dispatch from FE00.
inline int GAMEBOY_ReadMemory(uint32_t address) {
    address &= 0xFFFF;
    if (address >= 0xFE00) return GAMEBOY_ReadIO(address);
    return GAMEBOY_MemoryMap[address >> 12][address & 0xFFF];
}

// ---- Pad, serial and infrared ports (gbpad.cpp) ------------------------------
extern uint8_t PadState;
extern int Selector;
extern int PadInitialize;
extern uint8_t SerialTransferRegister;
extern uint8_t SerialControlRegister;
extern uint8_t InfraredPortRegister;
extern int SerialInterrupt;

[[nodiscard]] int GAMEBOY_InitPad();
void GAMEBOY_ResetPad();
void GAMEBOY_TrashPad();
void GAMEBOY_WritePad(uint32_t address, uint32_t value);
int GAMEBOY_ReadPad();
int GAMEBOY_ReadSIO(uint32_t address);
void GAMEBOY_WriteSIO(uint32_t address, uint32_t value);
int GAMEBOY_SIOInterrupt();
[[nodiscard]] int GAMEBOY_SavePad();
// Reads the section into temporaries; GAMEBOY_CommitPad applies it.
[[nodiscard]] int GAMEBOY_LoadPad();
void GAMEBOY_CommitPad();

// ---- Sound (gbsound.h) and LCD (gbvideo.h) ---------------------------------------
// The glue calls GAMEBOY_ReadSound, GAMEBOY_TrashSound, GAMEBOY_GetSoundParameter
// and GAMEBOY_SetSoundParameter, GAMEBOY_InitVideo, GAMEBOY_ResetVideo,
// GAMEBOY_TrashVideo, GAMEBOY_SaveVideo, GAMEBOY_LoadVideo, GAMEBOY_ReadVideo,
// GAMEBOY_WriteVideo, GAMEBOY_LCDInterrupt and GAMEBOY_VDispInterrupt (in this
// namespace), and the global GAMEBOY_InitSound, GAMEBOY_ResetSound,
// GAMEBOY_WriteSound, GAMEBOY_SoundMixing, GAMEBOY_SaveSound and
// GAMEBOY_LoadSound of vesk/machines.h.
//
// State loading. GAMEBOY_Load checks the file's length and every section tag
// before it reads anything, reads its own sections (processor, memory, pad)
// into temporaries, then calls GAMEBOY_LoadSound and after it
// GAMEBOY_LoadVideo; each of these two reads its whole section, checks it and
// changes nothing unless it all checked out. Once its tag and length are
// good, GAMEBOY_LoadVideo does not fail. The glue then commits its own
// sections; a failure anywhere leaves the machine as it was.

}  // namespace gameboy
