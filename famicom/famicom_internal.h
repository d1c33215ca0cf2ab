// What the files of the Famicom machine share: the machine glue (scan-line
// clock, interrupt sources, I/O dispatch), the 6502 interpreter and the
// cartridge memory. Private to the machine and its tests.
//
// State file, in order (all numbers little-endian):
//   "VESK FAMICOM State File Version 0.27"  version tag, bare text
//   FAMICOM_RasterLine                      32-bit
//   "FAMICOM CPU"     A, X, Y, S (8 bits each), PC (16), the seven flag
//                     bytes C Z V B D I N (raw), pending requests (32)
//   "FAMICOM Memory"  work RAM 2048, character RAM 32768, piece buffer 8192,
//                     battery RAM 8192, 32 CPU page codes (32 each), two
//                     pattern-table codes (32 each), the mapper's values
//   "FAMICOM Video"   fcvideo
//   "FAMICOM Sound"   fcsound
//   "FAMICOM Pad"     fcpad
//   optional trailing section of the counter mappers (fcmapper2)
#pragma once

#include <cstdint>

#include "vesk/machine.h"
#include "vesk/machines.h"

#include "fcmapper.h"
#include "fcmapper2.h"
#include "fcpad.h"
#include "fcsound.h"
#include "fcvideo.h"

namespace famicom {

// ---- Machine glue (famicom.cpp) --------------------------------------------
// The current scan line: -1, 0, ... 260, then -2 so that the next step is -1
// again. Lines 0-239 are visible.
extern int FAMICOM_RasterLine;
// Last value written to $4017; nothing reads it.
extern uint8_t VClockControlRegister;
// Machine parameter 21: an interrupt request at line 250 of every frame.
// "Chunsoft" is spelled as the system names it.
extern int ChunsoftFlag;

inline constexpr const char* FamicomStateVersion = "VESK FAMICOM State File Version 0.27";
inline constexpr int FrameLines = 262;
inline constexpr int FrameCallbackLine = 242;
inline constexpr int ChunsoftInterruptLine = 250;

// The scan-line hook: called at every scan-line end; nonzero requests a
// non-maskable interrupt.
int FAMICOM_NonMaskableInterrupt();
// The interrupt sources, called right after the hook; nonzero requests IRQ.
int FAMICOM_InterruptRequest();
// Data reads and writes of $2000-$7FFF (low 16 bits decoded).
int FAMICOM_ReadIO(uint32_t address);
void FAMICOM_WriteIO(uint32_t address, uint32_t value);

// ---- 6502 interpreter (fccpu.cpp) ------------------------------------------
// Registers; "Accumulater" is spelled as the system names it.
extern uint8_t Accumulater;
extern uint8_t XRegister;
extern uint8_t YRegister;
extern uint8_t StackPointer;
extern uint16_t ProgramCounter;
// The flags as separate bytes. FlagZ holds the last result: Z is set when it
// is 0. FlagN: bit 7 is the flag. The others: set when nonzero (FlagC 0/1).
extern uint8_t FlagC;
extern uint8_t FlagZ;
extern uint8_t FlagV;
extern uint8_t FlagB;
extern uint8_t FlagD;
extern uint8_t FlagI;
extern uint8_t FlagN;
// Pending requests: bit 0 IRQ, bit 1 NMI.
extern uint32_t InterruptRequestRegister;
inline constexpr uint32_t RequestIRQ = 1;
inline constexpr uint32_t RequestNMI = 2;
// Cycles left in the current scan line, and the forced line end (CLI, RTI).
extern int32_t Cycles;
extern int CheckInterrupt;
// This machine's cycle budget of one scan line (not the core's value of the
// same name).
inline constexpr int32_t CyclesPerTimer = 113;
inline constexpr int32_t FrameCycles = FrameLines * CyclesPerTimer;
// The remainder or debt of a line carries into the next without end: a loop
// around CLI gains about a hundred cycles a line, a loop of sprite transfers
// owes about three hundred. The budget is held within this bound, which
// such a loop needs ten minutes of emulated time to reach, instead of
// overflowing.
inline constexpr int32_t BudgetLimit = 1 << 30;
static_assert(FrameCycles == 29606);

extern const int8_t CPUCycles[256];

// Runs until CPURunning is 0 at a scan-line end; the next run goes on with
// the line's budget where this one stopped.
void FAMICOM_EmulateCPU();
// The processor's power-on registers and a whole line's budget.
void FAMICOM_ResetCPU();
[[nodiscard]] int FAMICOM_SaveCPU();
// Reads and checks the section into temporaries; FAMICOM_CommitCPU applies it
// and starts a whole line (the file does not hold the budget).
[[nodiscard]] int FAMICOM_LoadCPU();
void FAMICOM_CommitCPU();
// Charges n cycles to the current line; returns the new budget.
int FAMICOM_WaitCPU(int n);
// Ends the current scan line after the current instruction.
void FAMICOM_CheckInterrupt();
// Runs one instruction and, when the line's budget is spent (or CLI/RTI
// forced it), the scan-line end. For tracing and tests.
void FAMICOM_StepCPU();
// The status byte as the processor shows it (bit 5 set, bit 4 clear).
uint8_t AssembleStatus();
void ApplyStatus(uint8_t status);

// Register accessors for a debugger ("Accumulater" as the system names it).
int Get6502Accumulater();
int Get6502XRegister();
int Get6502YRegister();
int Get6502StackPointer();
int Get6502ProgramCounter();
int Get6502Flags();
void Set6502ProgramCounter(int pc);

// ---- Cartridge memory (fcmemory.cpp) ----------------------------------------
// CPU page i covers i * 2048 ... i * 2048 + 2047.
inline constexpr int CPUPageCount = 32;
inline constexpr uint32_t CPUPageSize = 2048;
inline constexpr uint32_t ProgramBankSize = 16384;
inline constexpr uint32_t ProgramBankAllocation = ProgramBankSize + 4;
inline constexpr uint32_t CharacterBankSize = 8192;
inline constexpr uint32_t WorkRAMSize = 2048;
inline constexpr uint32_t WorkRAMAllocation = 8192;
inline constexpr uint32_t CharacterRAMSize = 32768;
inline constexpr uint32_t PieceBufferSize = 8192;
inline constexpr uint32_t BatteryRAMSize = 8192;
inline constexpr uint32_t TrainerSize = 512;
inline constexpr uint32_t TrainerAllocation = 8192;
// ROMBank entries beyond the 256 program banks.
inline constexpr int ROMBankWorkRAM = 256;
inline constexpr int ROMBankBatteryRAM = 257;
inline constexpr int ROMBankTrainer = 258;
inline constexpr int ROMBankCount = 259;
// VROMBank entries beyond the 256 character banks.
inline constexpr int VROMBankCharacterRAM = 256;   // four 8 KB quarters, 256-259
inline constexpr int VROMBankPieceBuffer = 260;
inline constexpr int VROMBankCount = 261;

extern uint8_t* FAMICOM_MemoryMap[CPUPageCount];
extern uint8_t* FAMICOM_RAMBank;
extern uint8_t* ROMBank[ROMBankCount];
extern uint8_t* VROMBank[VROMBankCount];
extern uint8_t* VRAMBank;
extern uint8_t* VROMBankAlt;
extern uint8_t* BatteryRAM;
extern uint8_t* Trainer;
extern uint8_t ROMHeader[16];
extern int ROMNumber;        // 16 KB program banks (1-127 once loaded)
extern int VROMNumber;       // 8 KB character banks (header byte 5, signed)
extern int BatteryBackedUp;  // header byte 6 & 2
extern int MapperType;
extern uint8_t* PatternTable[2];

[[nodiscard]] int FAMICOM_InitMemory();
int FAMICOM_ResetMemory();
void FAMICOM_TrashMemory();
[[nodiscard]] int FAMICOM_SaveMemory();
// Reads and checks the section's own fields into temporaries (the mapper's
// values after them are ReadMapperValues'); FAMICOM_CommitMemory applies them,
// FAMICOM_DiscardLoadedMemory drops them.
[[nodiscard]] int FAMICOM_LoadMemory();
void FAMICOM_CommitMemory();
void FAMICOM_DiscardLoadedMemory();
// Marks the battery RAM as the game's own (a successful build): from then on
// tear-down writes it to the battery file even when none was read.
void FAMICOM_KeepBatteryFile();

// Program banks. slot 0-3 = $8000/$A000/$C000/$E000 (8 KB) or 0-1 =
// $8000/$C000 (16 KB). A negative bank, a bank beyond the image or an absent
// bank changes nothing and gives -1. They take the sound lock: the sample
// channel reads program memory on the audio thread.
int SetROMBank8K(int slot, int bank);
int SetROMBank16K(int slot, int bank);
int SetROMBank32K(int bank);

// Undecoded addresses of $2000-$7FFF.
int FAMICOM_ReadSpecialMemory(uint32_t address);
void FAMICOM_WriteSpecialMemory(uint32_t address, uint32_t value);

// Page and pattern-table codes of the state file.
uint32_t CPUPageCode(const uint8_t* page);
uint8_t* CPUPageFromCode(uint32_t code);            // null: no such page
uint32_t PatternTableCode(const uint8_t* table);
uint8_t* PatternTableFromCode(uint32_t code);       // null: no such table

}  // namespace famicom
