// The 65C816 processor of the Super Famicom machine: register file, flags,
// the run loop in lines of 400 cycles, interrupts, reset and the
// "SUPER FAMICOM CPU" state section. Private to the machine and its tests;
// included by sfamicom_internal.h.
//
// Memory goes through the page tables of the memory map
// (SUPERFAMICOM_MemoryMap / SUPERFAMICOM_MemoryType) and, for I/O pages,
// through SUPERFAMICOM_ReadIO / SUPERFAMICOM_WriteIO with the low 16 bits of
// the address. A 16-bit access is two byte accesses in the chip's order (low
// byte first; read-modify-write results high byte first); inside one page of
// RAM or ROM it is a single host load or store.
//
// Flag encodings: FlagZ holds the last result (Z set when FlagZ is 0), FlagN a
// byte whose bit 7 is N; every other flag is nonzero when set.
#pragma once

#include <cstdint>

namespace sfamicom {

// ---- Registers ("Accumulater" as the system names it) ------------------------
extern uint16_t _Accumulater;   // C: low byte A, high byte B
extern uint16_t _XRegister;     // high byte 0 while the index width is 8
extern uint16_t _YRegister;
extern uint16_t _StackPointer;  // bank 0; page 1 (0x01xx) in emulation mode
extern uint16_t ProgramCounter;
extern uint16_t DirectRegister;
extern uint32_t ProgramBank;    // bank << 16
extern uint32_t DataBank;       // bank << 16

// ---- Flags ----------------------------------------------------------------------
extern uint8_t FlagC;
extern uint16_t FlagZ;
extern uint8_t FlagI;
extern uint8_t FlagD;
extern uint8_t FlagX;
extern uint8_t FlagM;
extern uint8_t FlagV;
extern uint8_t FlagN;
extern uint8_t FlagE;

// ---- Run-loop state -----------------------------------------------------------------
// Bit 0: IRQ pending, bit 1: NMI pending.
inline constexpr uint16_t IRQPending = 0x01;
inline constexpr uint16_t NMIPending = 0x02;
extern uint16_t InterruptRequestRegister;
extern int32_t Cycles;                    // left in the current line; line ends below 0
inline constexpr int32_t CyclesPerTimer = 400;
extern uint32_t ChangeFlag;               // leave the width loop and select again
// Set by WAI (PC stays on the WAI opcode until an interrupt ends the wait)
// and by STP (the processor does nothing more until a reset).
extern uint8_t Waiting;
extern uint8_t Stopped;
extern const int8_t CPUCycles[256];

// Interrupt vectors in bank 0, native and emulation mode.
inline constexpr uint16_t VectorNativeCOP = 0xFFE4;
inline constexpr uint16_t VectorNativeBRK = 0xFFE6;
inline constexpr uint16_t VectorNativeNMI = 0xFFEA;
inline constexpr uint16_t VectorNativeIRQ = 0xFFEE;
inline constexpr uint16_t VectorEmulationCOP = 0xFFF4;
inline constexpr uint16_t VectorEmulationNMI = 0xFFFA;
inline constexpr uint16_t VectorReset = 0xFFFC;
inline constexpr uint16_t VectorEmulationIRQ = 0xFFFE;   // also BRK

inline constexpr const char* CPUStateTag = "SUPER FAMICOM CPU";

// ---- Entry points ---------------------------------------------------------------------
void SUPERFAMICOM_ResetCPU();
// Runs lines of 400 cycles until the core clears CPURunning.
void SUPERFAMICOM_EmulateCPU();
// Reads the "SUPER FAMICOM CPU" section and applies it at once (without the
// processor's trailing section: D, PB and DB stay, E becomes 0).
[[nodiscard]] int SUPERFAMICOM_LoadCPU();
int SUPERFAMICOM_SaveCPU();

// ---- State file: read and checked first, applied by CommitCPU ---------------------------
// The processor as a state file holds it. The "SUPER FAMICOM CPU" section
// gives A X Y S PC P and the pending interrupts; the optional trailing
// section "SUPER FAMICOM CPU Extra" gives D, PB, DB, E and the wait and stop
// marks (haveExtra).
struct CPUState {
    uint16_t a = 0, x = 0, y = 0, s = 0, pc = 0, p = 0, irq = 0;
    bool haveExtra = false;
    uint16_t d = 0;
    uint8_t pb = 0, db = 0, e = 0, waiting = 0, stopped = 0;
};
inline constexpr const char* CPUExtraStateTag = "SUPER FAMICOM CPU Extra";
inline constexpr uint32_t CPUExtraDataSize = 7;   // D (word), PB, DB, E, waiting, stopped
// -1 on a tag mismatch or values this machine never writes.
[[nodiscard]] int ReadCPUSection(CPUState& state);
// Needs the main section read first: the modes are checked against it.
[[nodiscard]] int ReadCPUExtraSection(CPUState& state);
[[nodiscard]] int SaveCPUExtraSection();
void CommitCPU(const CPUState& state);

// One instruction at the current widths, without line ends or interrupt
// entries (the run loop's step 3); for tests and debuggers.
void SUPERFAMICOM_StepCPU();
// The run loop's interrupt check after a width loop: a pending NMI is
// entered, then a pending IRQ while FlagI is clear.
void SUPERFAMICOM_TakeInterrupts();

// The status byte P (bit 4 = X, bit 5 = M; in emulation mode both are 1).
uint8_t GetStatusByte();
// Sets every flag from a P byte as PLP does (E untouched; in emulation mode
// M and X stay set; X set clears the high bytes of X and Y).
void SetStatusByte(uint8_t p);

// ---- Accessors ----------------------------------------------------------------------------
int Get65C816Accumulater();
int Get65C816XRegister();
int Get65C816YRegister();
int Get65C816StackPointer();
int Get65C816DirectRegister();
int Get65C816ProgramCounter();   // PB * 0x10000 + PC
int Get65C816ProgramBank();
int Get65C816DataBank();
int Get65C816Flags();            // P in bits 0-7, E in bit 8
int Set65C816ProgramCounter(int counter);

}  // namespace sfamicom
