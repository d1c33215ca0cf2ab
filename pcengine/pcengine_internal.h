// What the files of the PC Engine machine share: the machine glue (tick and
// line counter, interrupt sources, I/O page decoder), the HuC6280 with its
// timer and interrupt controller, the memory map, the pads, and the calls
// between these and the display, sound and CD-ROM² components. Private to
// the machine and its tests.
//
// Everything here lives in namespace pcengine, except the entry points the
// core calls and the sound functions the sound-file player uses, which are
// global and declared in vesk/machines.h (PCEngine_Init ... PCEngine_SaveSound,
// PCEngine_InitSound, PCEngine_LoadSound, PCEngine_WriteHuC6280PSG,
// PCEngine_MakeSound, PCEngine_MakeImage).
//
// Time: one tick is 1/38,400 s; the processor runs CyclesPerTimer (core
// global, default 192) cycles per tick; a line is two ticks; a frame is 321
// lines (RasterLine 0-320), the frame call-back comes when the line counter
// reaches 320.
//
// State file, in order (numbers little-endian):
//   "VESK PC-Engine state file Version 0.27"   version tag
//   RasterLine                                 32-bit
//   "PC-Engine CPU"     A, X, Y, S (8 each), PC (16), FlagC FlagZ FlagV FlagB
//                       FlagD FlagI FlagN (8 each, raw), timer reload, down
//                       counter, control, phase & 0xFF, interrupt disable,
//                       interrupt request (8 each)
//   "PC-Engine Memory"  CDExtention (32), battery RAM 8192, work RAM 32768,
//                       I/O block 8192, extension RAM 262144 (only when
//                       CDExtention is nonzero), MPR0-MPR7 (8 each)
//   "PC-Engine Video"   pcvideo
//   "PC-Engine Sound"   pcsound
//   "PC-Engine Pad"     the tag alone
#pragma once

#include <cstdint>

#include "vesk/machine.h"
#include "vesk/machines.h"

// The components' own headers, once they exist; the calls this machine makes
// into them are declared below in any case.
#if __has_include("pcvideo.h")
#include "pcvideo.h"
#endif
#if __has_include("pcsound.h")
#include "pcsound.h"
#endif
#if __has_include("pccdrom.h")
#include "pccdrom.h"
#endif

namespace pcengine {

// ---- Machine glue (pcengine.cpp) ----------------------------------------------
inline constexpr const char* PCEngineStateVersion = "VESK PC-Engine state file Version 0.27";
inline constexpr int TicksPerSecond = 38400;
inline constexpr int DefaultCyclesPerTimer = 192;
inline constexpr int FrameCallbackLine = 320;
inline constexpr int FrameLines = 321;
inline constexpr int DefaultScreenWidth = 256;
inline constexpr int DefaultScreenHeight = 240;

// Machine parameters 7-18 (8, the processor clock in kHz, is the core's
// ParameterCPUSpeed).
inline constexpr int ParameterFirst = 7;
inline constexpr int ParameterLast = 18;
inline constexpr int ParameterMultiTap = 9;
inline constexpr int ParameterSixButtonPad = 10;
inline constexpr int ParameterSoundChannelFirst = 12;   // 12-17: channels 0-5 on
inline constexpr int ParameterSoundChannelLast = 17;
inline constexpr int ParameterADPCM = 18;

// Current line of the frame, 0-320.
extern uint16_t RasterLine;
// Tick parity: a line lasts two ticks. Not reset by Init, not in the state file.
extern int alt;
// The frame size handed to the frame call-back (256 x 240 after Init and Load).
extern int ScreenWidth;
extern int ScreenHeight;

// Stores the frame size the frame call-back receives (the display controller
// calls it when its display registers change).
void PCEngine_ResizeScreen(int width, int height);
// The line counter's step of every second tick: the next line, its raster
// step, the frame call-back at line 320; nonzero asks for IRQ1.
int PCEngine_StepLine();
// The per-tick steps the processor calls at every tick's end,
// PCEngine_InterruptRequest1, PCEngine_FrameCallbackDue and
// PCEngine_InterruptRequest2, are inline at the end of this header.
// Makes the processor run the interrupt check right after the current
// instruction (the ADPCM transfer calls it).
void PCEngine_CheckInterrupt();
// The I/O page (the bank mapping register value 0xFF selects); offset 0-0x1FFF.
int PCEngine_ReadIO(uint32_t offset);
void PCEngine_WriteIO(uint32_t offset, uint32_t value);

// ---- HuC6280 processor, timer and interrupt controller (pccpu.cpp) -------------
// Registers; "Accumulater" is spelled as the system names it.
extern uint8_t Accumulater;
extern uint8_t XRegister;
extern uint8_t YRegister;
extern uint8_t StackPointer;
extern uint16_t ProgramCounter;
// The flags as separate bytes. FlagZ holds the last result (Z set when it is
// 0), FlagN's bit 7 is N, the others are set when nonzero (FlagC 0/1).
extern uint8_t FlagC;
extern uint8_t FlagZ;
extern uint8_t FlagN;
extern uint8_t FlagV;
extern uint8_t FlagI;
extern uint8_t FlagD;
extern uint8_t FlagB;
// The memory-to-memory mode: set by SET for the one instruction after it.
extern uint8_t FlagT;
// Cycles left in the current tick; the forced interrupt check (CLI, RTI,
// ADPCM transfer).
extern int32_t Cycles;
extern int CheckInterrupt;
// Idle-loop detection of backward branches.
extern uint16_t PreviousBranchAddress;
extern int BranchCounter;

// Timer and interrupt controller.
extern uint8_t TimerReloadRegister;     // 7 bits
extern uint8_t TimerDownCounter;
extern uint8_t TimerControlRegister;    // 1 running, 0 stopped
extern int32_t TimerCycles;             // phase, 0-38,399
extern uint8_t InterruptDisableRegister;   // bit 0 IRQ2, bit 1 IRQ1, bit 2 timer
extern uint8_t InterruptRequestRegister;   // same bits: pending
inline constexpr uint8_t RequestIRQ2 = 1;
inline constexpr uint8_t RequestIRQ1 = 2;
inline constexpr uint8_t RequestTimer = 4;
inline constexpr int32_t TimerStep = 6992;   // the timer counts at 6,992 Hz

extern const uint8_t CPUCycles[256];

// Runs until CPURunning is 0 at a tick end; the next run goes on with the
// budget and idle-loop count where this one stopped.
void PCEngine_EmulateCPU();
// Processor, timer and interrupt controller to their power-on values, and a
// fresh tick.
void PCEngine_ResetCPU();
// Runs exactly one instruction (SET alone is one instruction) without the
// tick end. For tests and tracing.
void PCEngine_StepCPU();
[[nodiscard]] int PCEngine_SaveCPU();
// Reads the section into temporaries; PCEngine_CommitCPU applies it.
[[nodiscard]] int PCEngine_LoadCPU();
void PCEngine_CommitCPU();
// The per-tick step of the timer; -1 asks for the timer interrupt.
int PCEngine_TimerInterrupt();
int PCEngine_ReadHuC6280Timer();
void PCEngine_WriteHuC6280Timer(uint32_t reg, uint32_t value);
int PCEngine_ReadHuC6280Interrupt(uint32_t reg);
void PCEngine_WriteHuC6280Interrupt(uint32_t reg, uint32_t value);
// Read-out for a debugger ("Accumulater" as the system names it).
int GetHuC6280Accumulater();
int GetHuC6280XRegister();
int GetHuC6280YRegister();
int GetHuC6280StackPointer();
int GetHuC6280ProgramCounter();
int GetHuC6280MappingRegister(int n);
int GetHuC6280Flags();
void SetHuC6280ProgramCounter(int pc);
// The flags byte as the processor pushes it (bit 5 is T; B as it stands).
uint8_t AssembleFlags();
void ApplyFlags(uint8_t flags);

// ---- Memory map and HuCard (pcmemory.cpp) --------------------------------------
//   bank 0x00-0xF6, 0xFC-0xFE  the HuCard image (mirrored), 2.5 MB cards page
//                              banks 0x40-0x7F through writes to $FFF0-$FFF3
//   bank 0x68-0x87             CD-ROM² extension RAM once switched on
//   bank 0xF7                  battery RAM (".sav")
//   bank 0xF8-0xFB             work RAM (zero page and stack in 0xF8)
//   bank 0xFF                  the I/O page
inline constexpr uint32_t BankSize = 8192;
inline constexpr int BankCount = 256;
inline constexpr uint32_t RAMSize = 32768;
inline constexpr uint32_t SRAMSize = 8192;
inline constexpr uint32_t CDRAMSize = 262144;
inline constexpr uint32_t ROMHeaderSize = 512;
inline constexpr uint8_t BankSRAM = 0xF7;
inline constexpr uint8_t BankRAMFirst = 0xF8;
inline constexpr uint8_t BankRAMLast = 0xFB;
inline constexpr uint8_t BankIO = 0xFF;
inline constexpr uint8_t BankCDRAMFirst = 0x68;
inline constexpr uint8_t BankCDRAMLast = 0x87;

extern uint8_t* PCEngine_BankMap[BankCount];
extern uint8_t PCEngine_MappingRegister[8];
extern uint8_t* PCEngine_MemoryMap[8];
extern uint8_t* PCEngine_RAMBank;
extern uint8_t* PCEngine_ROMBank;
extern uint8_t* IOBank;
extern uint8_t* SRAMBank;
extern uint8_t* CDRAMBank;
extern uint8_t ROMHeader[ROMHeaderSize];
extern int ROMNumber;     // 8 KB banks of the base image
extern int BankNumber;    // 1, or 2-4 pages of 512 KB for a 2.5 MB card
extern int ROMSize;       // banks loaded
extern int CDExtention;   // spelled as the system names it

[[nodiscard]] int PCEngine_InitMemory();
// Called when the whole machine was built: from then on tear-down writes the
// battery RAM to the ".sav" file (when any byte of it is nonzero).
void PCEngine_KeepBatteryFile();
void PCEngine_TrashMemory();
[[nodiscard]] int PCEngine_SaveMemory();
// Reads the section into temporaries; PCEngine_CommitMemory applies it,
// PCEngine_DiscardLoadedMemory drops it.
[[nodiscard]] int PCEngine_LoadMemory();
void PCEngine_CommitMemory();
void PCEngine_DiscardLoadedMemory();
// The processor's write path for every bank but 0xF7-0xFB and 0xFF; the
// address is the full 16-bit processor address.
void PCEngine_WriteROM(uint32_t address, uint32_t value);
// Maps the CD-ROM² extension RAM into banks 0x68-0x87 (CD-ROM² reset bit 1).
int PCEngine_InitializeCDXMemory();
// Sets mapping register n (0-7) and its window.
void PCEngine_SetMappingRegister(int n, uint8_t bank);

// ---- Pads and multitap (pcpad.cpp) ----------------------------------------------
inline constexpr int PadPlayers = 5;
extern uint32_t PadState[PadPlayers];   // complement of the host pad word
extern uint8_t UpperBits[PadPlayers];
extern uint8_t Selecter;                // spelled as the system names it
extern uint8_t Player;
extern int ConnectMultiTap;
extern int Connect6ButtonPad;

int PCEngine_ReadIPort();
void PCEngine_WriteOPort(uint32_t value);
[[nodiscard]] int PCEngine_InitPad();
void PCEngine_TrashPad();
[[nodiscard]] int PCEngine_LoadPad();
[[nodiscard]] int PCEngine_SavePad();
int PCEngine_GetPadParameter(int id);
void PCEngine_SetPadParameter(int id, int value);

// ---- Display controller and colour encoder (pcvideo.cpp) ------------------------
// port 0-3: I/O page offset & 3; ST0, ST1, ST2 use ports 0, 2, 3.
void PCEngine_WriteHuC6270(uint32_t port, uint32_t value);
int PCEngine_ReadHuC6270(uint32_t port);
// reg 0-7: I/O page offset & 7.
void PCEngine_WriteHuC6260(uint32_t reg, uint32_t value);
int PCEngine_ReadHuC6260(uint32_t reg);
// Lines 1-319; nonzero asks for IRQ1.
int PCEngine_RasterInterrupt(int line);
// Line 320, after the frame call-back; nonzero asks for IRQ1.
int PCEngine_VDispInterrupt();
[[nodiscard]] int PCEngine_InitVideo();
void PCEngine_TrashVideo();
[[nodiscard]] int PCEngine_SaveVideo();
// Reads and checks the "PC-Engine Video" section into temporaries and applies
// nothing; 0 or -1. PCEngine_CommitVideo applies what the last successful
// PCEngine_LoadVideo read (and sets the frame size through
// PCEngine_ResizeScreen). A state load commits only when every section read.
[[nodiscard]] int PCEngine_LoadVideo();
void PCEngine_CommitVideo();

// ---- Sound generator (pcsound.cpp) ------------------------------------------------
// Global in vesk/machines.h: PCEngine_InitSound, PCEngine_LoadSound (reads and
// applies at once, for the sound-file player), PCEngine_SaveSound,
// PCEngine_WriteHuC6280PSG(reg, value) (reg = I/O page offset & 15),
// PCEngine_MakeSound.
int PCEngine_ReadHuC6280PSG();
void PCEngine_TrashSound();
// Reads and checks the "PC-Engine Sound" section into temporaries and applies
// nothing; 0 or -1. PCEngine_CommitSound applies it (under the sound lock).
[[nodiscard]] int PCEngine_LoadSoundSection();
void PCEngine_CommitSound();
// Ids 12-17: channel 0-5 on.
int PCEngine_GetSoundParameter(int id);
void PCEngine_SetSoundParameter(int id, int value);

// ---- CD-ROM² interface and ADPCM (pccdrom.cpp) ------------------------------------
[[nodiscard]] int PCEngine_InitCDROM();
void PCEngine_TrashCDROM();
// Once per tick.
void PCEngine_TickCDROM();
// "Extention" spelled as the system names it. Reads get offset & 0x3FF,
// writes the whole I/O page offset.
int PCEngine_ReadCDROMExtention(uint32_t offset);
void PCEngine_WriteCDROMExtention(uint32_t offset, uint32_t value);
// The pending ADPCM interrupt bits, cleared by the call.
int PCEngine_ADPCMInterrupt();
// Id 18: the ADPCM voice switch.
int PCEngine_GetCDROMParameter(int id);
void PCEngine_SetCDROMParameter(int id, int value);

// ---- Steps of every tick (pcengine.cpp) ---------------------------------------------
// The per-tick step of the line counter (also steps the CD-ROM² unit every
// tick and runs the frame call-back at line 320); nonzero asks for IRQ1.
inline int PCEngine_InterruptRequest1() {
    PCEngine_TickCDROM();
    if (alt == 0) {
        alt = 1;
        return 0;
    }
    alt = 0;
    return PCEngine_StepLine();
}
// True when the line counter's next step is the one that runs the frame
// call-back.
inline bool PCEngine_FrameCallbackDue() { return alt != 0 && RasterLine + 1 == FrameCallbackLine; }
// Nonzero asks for IRQ2 (the CD-ROM² unit's ADPCM interrupt bits).
inline int PCEngine_InterruptRequest2() { return PCEngine_ADPCMInterrupt(); }

}  // namespace pcengine
