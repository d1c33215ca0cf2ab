// The Game Boy's processor: the 8-bit processor of the Game Boy and Game Boy
// Color (with the CB page of rotates, shifts and bit operations), interpreted
// one instruction at a time through one switch on the opcode. Each
// instruction's fixed cost is charged against the budget of the current
// timer slice; when the budget is spent the slice ends (the interrupt
// sources are polled) and pending interrupts are taken.
//
// Memory traffic: opcode and operand bytes come straight from the page map at
// any address (high RAM lies in the I/O byte area, which is page 15). Data
// reads go through the page map below FE00 and the I/O dispatch from FE00;
// data writes below 8000 go to the bank controller, A000-BFFF to the
// cartridge RAM hook, FE00 and above to the I/O dispatch, the rest straight
// into the page map.
//
// Flags are kept lazily: FlagZ is the result byte (Z set when it is 0), FlagC
// is 0 or 1, FlagH and FlagN are set when nonzero. The flag byte is built
// only for PUSH AF and the accessors.
#include <cstdint>

#include "gameboy_internal.h"

namespace gameboy {

uint16_t AF = 0;
uint16_t BC = 0;
uint16_t DE = 0;
uint16_t HL = 0;
uint16_t SP = 0xFFFE;
uint16_t PC = 0x0100;
uint8_t FlagZ = 1;
uint8_t FlagC = 0;
uint8_t FlagH = 0;
uint8_t FlagN = 0;
uint8_t FlagI = 1;
uint8_t CPUSpeedSwitching = 0x7E;
uint8_t InterruptRequestRegister = 0;
uint8_t InterruptEnableRegister = 0;
int Cycles = 0;
int CyclesPerTimer = NormalSpeedSlice;
int CheckInterrupt = 0;

// Instruction length by opcode. STOP (10) and the CB prefix count 1 (the CB
// handler fetches its second byte itself); the undefined opcodes count 1.
constexpr int8_t PCIncrements[256] = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    1, 3, 1, 1, 1, 1, 2, 1, 3, 1, 1, 1, 1, 1, 2, 1,   // 0x
    1, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,   // 1x
    2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,   // 2x
    2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,   // 3x
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,   // 4x
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,   // 5x
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,   // 6x
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,   // 7x
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,   // 8x
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,   // 9x
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,   // Ax
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,   // Bx
    1, 1, 3, 3, 3, 1, 2, 1, 1, 1, 3, 1, 3, 3, 2, 1,   // Cx
    1, 1, 3, 1, 3, 1, 2, 1, 1, 1, 3, 1, 3, 1, 2, 1,   // Dx
    2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 2, 1,   // Ex
    2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 2, 1,   // Fx
};
static_assert(PCIncrements[0x10] == 1 && PCIncrements[0xCB] == 1 && PCIncrements[0x08] == 3);
static_assert(PCIncrements[0xE0] == 2 && PCIncrements[0xEA] == 3 && PCIncrements[0xE2] == 1);

// Cost in processor clocks by opcode. A conditional jump, call or return
// costs its table value whether or not it is taken; undefined opcodes and
// the CB prefix cost 0 here.
constexpr int8_t CPUCycles[256] = {
    //  0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
    4, 12, 8, 8, 4, 4, 8, 4, 20, 8, 8, 8, 4, 4, 8, 4,          // 0x
    4, 12, 8, 8, 4, 4, 8, 4, 8, 8, 8, 8, 4, 4, 8, 4,           // 1x
    8, 12, 8, 8, 4, 4, 8, 4, 8, 8, 8, 8, 4, 4, 8, 4,           // 2x
    8, 12, 8, 8, 12, 12, 12, 4, 8, 8, 8, 8, 4, 4, 8, 4,        // 3x
    4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,            // 4x
    4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,            // 5x
    4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,            // 6x
    8, 8, 8, 8, 8, 8, 4, 8, 4, 4, 4, 4, 4, 4, 8, 4,            // 7x
    4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,            // 8x
    4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,            // 9x
    4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,            // Ax
    4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,            // Bx
    8, 12, 12, 12, 12, 16, 8, 32, 8, 8, 12, 0, 12, 12, 8, 32,  // Cx
    8, 12, 12, 0, 12, 16, 8, 32, 8, 8, 12, 0, 12, 0, 8, 32,    // Dx
    12, 12, 8, 0, 0, 16, 8, 32, 16, 4, 16, 0, 0, 0, 8, 32,     // Ex
    12, 12, 8, 4, 0, 16, 8, 32, 12, 8, 16, 4, 0, 0, 8, 32,     // Fx
};
static_assert(CPUCycles[0x76] == 4 && CPUCycles[0x77] == 8 && CPUCycles[0x7E] == 8);
static_assert(CPUCycles[0x08] == 20 && CPUCycles[0xC7] == 32 && CPUCycles[0xE8] == 16);
static_assert(CPUCycles[0xD3] == 0 && CPUCycles[0xCB] == 0 && CPUCycles[0xF8] == 12);

// Cost of a CB-page instruction: 16 with the operand (HL), else 8.
constexpr int8_t CPUCyclesCB[256] = {
    //  0  1  2  3  4  5  6   7  8  9  A  B  C  D  E   F
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,   // 0x
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,   // 1x
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,   // 2x
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,   // 3x
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,   // 4x
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,   // 5x
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,   // 6x
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,   // 7x
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,   // 8x
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,   // 9x
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,   // Ax
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,   // Bx
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,   // Cx
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,   // Dx
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,   // Ex
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,   // Fx
};
static_assert(CPUCyclesCB[0x46] == 16 && CPUCyclesCB[0x47] == 8 && CPUCyclesCB[0xFE] == 16);

namespace {

// Set by EI: the next check enables interrupts instead of dispatching.
bool EIPending = false;

// The processor section read by GAMEBOY_LoadCPU, applied by GAMEBOY_CommitCPU.
struct LoadedCPU {
    uint16_t pc, sp, bc, de, hl;
    uint8_t a, flagC, flagN, flagH, flagZ, flagI, key1, interruptRequest, interruptEnable;
};
LoadedCPU PendingCPU{};

// ---- Memory access ----------------------------------------------------------------
// The running machine: the page map, the bank controller and the I/O dispatch.
struct MachineBus {
    static uint8_t Fetch(uint32_t address) { return GAMEBOY_MemoryMap[(address >> 12) & 15][address & 0xFFF]; }
    static uint8_t Read(uint32_t address) {
        if (address >= 0xFE00) return static_cast<uint8_t>(GAMEBOY_ReadIO(address));
        return GAMEBOY_MemoryMap[address >> 12][address & 0xFFF];
    }
    static void Write(uint32_t address, uint8_t value) {
        if (address < 0x8000) {
            GAMEBOY_WriteROM(address, value);
        } else if (address >= 0xA000 && address < 0xC000) {
            GAMEBOY_WriteRAM(address, value);
        } else if (address >= 0xFE00) {
            (void)GAMEBOY_WriteIO(address, value);
        } else {
            GAMEBOY_MemoryMap[address >> 12][address & 0xFFF] = value;
        }
    }
};

// A flat 64 KB memory with no hooks, for single-instruction tests.
struct FlatBus {
    static inline uint8_t* memory = nullptr;
    static uint8_t Fetch(uint32_t address) { return memory[address & 0xFFFF]; }
    static uint8_t Read(uint32_t address) { return memory[address & 0xFFFF]; }
    static void Write(uint32_t address, uint8_t value) { memory[address & 0xFFFF] = value; }
};

// ---- Registers --------------------------------------------------------------------
// Register numbers of the opcode fields; (HL) is the byte HL points at.
enum Register8 : int { RB = 0, RC = 1, RD = 2, RE = 3, RH = 4, RL = 5, RHLI = 6, RA = 7 };

inline uint8_t High(uint16_t pair) { return static_cast<uint8_t>(pair >> 8); }
inline uint8_t Low(uint16_t pair) { return static_cast<uint8_t>(pair); }
inline void SetHigh(uint16_t& pair, uint8_t value) { pair = static_cast<uint16_t>((pair & 0x00FF) | (value << 8)); }
inline void SetLow(uint16_t& pair, uint8_t value) { pair = static_cast<uint16_t>((pair & 0xFF00) | value); }
inline uint8_t GetA() { return High(AF); }
inline void SetA(uint8_t value) { SetHigh(AF, value); }

template <typename Bus, int R> inline uint8_t Get8() {
    if constexpr (R == RB) return High(BC);
    else if constexpr (R == RC) return Low(BC);
    else if constexpr (R == RD) return High(DE);
    else if constexpr (R == RE) return Low(DE);
    else if constexpr (R == RH) return High(HL);
    else if constexpr (R == RL) return Low(HL);
    else if constexpr (R == RHLI) return Bus::Read(HL);
    else return High(AF);
}

template <typename Bus, int R> inline void Set8(uint8_t value) {
    if constexpr (R == RB) SetHigh(BC, value);
    else if constexpr (R == RC) SetLow(BC, value);
    else if constexpr (R == RD) SetHigh(DE, value);
    else if constexpr (R == RE) SetLow(DE, value);
    else if constexpr (R == RH) SetHigh(HL, value);
    else if constexpr (R == RL) SetLow(HL, value);
    else if constexpr (R == RHLI) Bus::Write(HL, value);
    else SetHigh(AF, value);
}

// The same by a number known only at run time (the CB page).
template <typename Bus> inline uint8_t GetRegister(int r) {
    switch (r) {
    case RB: return High(BC);
    case RC: return Low(BC);
    case RD: return High(DE);
    case RE: return Low(DE);
    case RH: return High(HL);
    case RL: return Low(HL);
    case RHLI: return Bus::Read(HL);
    default: return High(AF);
    }
}

template <typename Bus> inline void SetRegister(int r, uint8_t value) {
    switch (r) {
    case RB: SetHigh(BC, value); break;
    case RC: SetLow(BC, value); break;
    case RD: SetHigh(DE, value); break;
    case RE: SetLow(DE, value); break;
    case RH: SetHigh(HL, value); break;
    case RL: SetLow(HL, value); break;
    case RHLI: Bus::Write(HL, value); break;
    default: SetHigh(AF, value); break;
    }
}

inline uint8_t FlagByte() {
    return static_cast<uint8_t>((FlagZ == 0 ? 0x80 : 0) | (FlagN != 0 ? 0x40 : 0) | (FlagH != 0 ? 0x20 : 0) |
                                (FlagC != 0 ? 0x10 : 0));
}

inline void ApplyFlagByte(uint8_t flags) {
    FlagZ = (flags & 0x80) ? 0 : 1;
    FlagN = (flags >> 6) & 1;
    FlagH = (flags >> 5) & 1;
    FlagC = (flags >> 4) & 1;
}

// ---- Operands and the stack ----------------------------------------------------------
// Operands lie behind the advanced PC: the byte at PC-1, the word at PC-2.
template <typename Bus> inline uint8_t Operand8() { return Bus::Fetch(static_cast<uint16_t>(PC - 1)); }
template <typename Bus> inline uint16_t Operand16() {
    return static_cast<uint16_t>(Bus::Fetch(static_cast<uint16_t>(PC - 2)) |
                                 (Bus::Fetch(static_cast<uint16_t>(PC - 1)) << 8));
}

template <typename Bus> inline uint16_t Read16(uint16_t address) {
    return static_cast<uint16_t>(Bus::Read(address) | (Bus::Read(static_cast<uint16_t>(address + 1)) << 8));
}
template <typename Bus> inline void Write16(uint16_t address, uint16_t value) {
    Bus::Write(address, Low(value));
    Bus::Write(static_cast<uint16_t>(address + 1), High(value));
}

template <typename Bus> inline void Push(uint16_t value) {
    SP = static_cast<uint16_t>(SP - 2);
    Write16<Bus>(SP, value);
}
template <typename Bus> inline uint16_t Pop() {
    const uint16_t value = Read16<Bus>(SP);
    SP = static_cast<uint16_t>(SP + 2);
    return value;
}

// ---- Arithmetic and logic on A ------------------------------------------------------
inline void Add(uint8_t value) {
    const uint32_t a = GetA();
    const uint32_t result = a + value;
    FlagH = ((a & 0xF) + (value & 0xF)) > 0xF;
    FlagC = result > 0xFF;
    FlagN = 0;
    FlagZ = static_cast<uint8_t>(result);
    SetA(static_cast<uint8_t>(result));
}

inline void Adc(uint8_t value) {
    const uint32_t a = GetA();
    const uint32_t carry = FlagC;
    const uint32_t result = a + value + carry;
    FlagH = ((a & 0xF) + (value & 0xF) + carry) > 0xF;
    FlagC = result > 0xFF;
    FlagN = 0;
    FlagZ = static_cast<uint8_t>(result);
    SetA(static_cast<uint8_t>(result));
}

// A - value - carry with the flags set; the result byte.
inline uint8_t Subtract(uint8_t value, uint32_t carry) {
    const uint32_t a = GetA();
    const uint32_t result = a - value - carry;
    FlagH = (a & 0xF) < (value & 0xFu) + carry;
    FlagC = a < value + carry;
    FlagN = 1;
    FlagZ = static_cast<uint8_t>(result);
    return static_cast<uint8_t>(result);
}

inline void Sub(uint8_t value) { SetA(Subtract(value, 0)); }
inline void Sbc(uint8_t value) { SetA(Subtract(value, FlagC)); }
inline void Cp(uint8_t value) { (void)Subtract(value, 0); }

inline void And(uint8_t value) {
    const uint8_t result = static_cast<uint8_t>(GetA() & value);
    SetA(result);
    FlagZ = result;
    FlagN = 0;
    FlagH = 1;
    FlagC = 0;
}

inline void Or(uint8_t value) {
    const uint8_t result = static_cast<uint8_t>(GetA() | value);
    SetA(result);
    FlagZ = result;
    FlagN = 0;
    FlagH = 0;
    FlagC = 0;
}

inline void Xor(uint8_t value) {
    const uint8_t result = static_cast<uint8_t>(GetA() ^ value);
    SetA(result);
    FlagZ = result;
    FlagN = 0;
    FlagH = 0;
    FlagC = 0;
}

inline uint8_t Inc(uint8_t value) {
    const uint8_t result = static_cast<uint8_t>(value + 1);
    FlagZ = result;
    FlagN = 0;
    FlagH = (result & 0xF) == 0;
    return result;
}

inline uint8_t Dec(uint8_t value) {
    const uint8_t result = static_cast<uint8_t>(value - 1);
    FlagZ = result;
    FlagN = 1;
    FlagH = (value & 0xF) == 0;
    return result;
}

template <typename Bus, int R> inline void IncRegister() { Set8<Bus, R>(Inc(Get8<Bus, R>())); }
template <typename Bus, int R> inline void DecRegister() { Set8<Bus, R>(Dec(Get8<Bus, R>())); }

inline void AddHL(uint16_t value) {
    const uint32_t result = static_cast<uint32_t>(HL) + value;
    FlagH = ((HL & 0xFFF) + (value & 0xFFF)) > 0xFFF;
    FlagC = result > 0xFFFF;
    FlagN = 0;
    HL = static_cast<uint16_t>(result);
}

// SP plus a signed byte, for ADD SP,e and LD HL,SP+e: Z and N clear, H and C
// from the unsigned sum of the low bytes (carries out of bits 3 and 7).
inline uint16_t AddSPOffset(uint8_t offset) {
    const uint16_t result = static_cast<uint16_t>(SP + static_cast<int8_t>(offset));
    FlagZ = 1;
    FlagN = 0;
    FlagH = ((SP & 0xF) + (offset & 0xF)) > 0xF;
    FlagC = ((SP & 0xFF) + offset) > 0xFF;
    return result;
}

// Decimal adjust after an addition (N clear) or a subtraction (N set).
inline void Daa() {
    uint32_t a = GetA();
    if (FlagN == 0) {
        if (FlagC != 0 || a > 0x99) {
            a += 0x60;
            FlagC = 1;
        }
        if (FlagH != 0 || (a & 0x0F) > 0x09) a += 0x06;
    } else {
        if (FlagC != 0) a -= 0x60;
        if (FlagH != 0) a -= 0x06;
    }
    FlagH = 0;
    FlagZ = static_cast<uint8_t>(a);
    SetA(static_cast<uint8_t>(a));
}

// ---- Rotates and shifts (the CB page; the A forms clear Z) ---------------------------
inline uint8_t RotateLeftCircular(uint8_t value) {
    FlagC = value >> 7;
    return static_cast<uint8_t>((value << 1) | FlagC);
}
inline uint8_t RotateRightCircular(uint8_t value) {
    FlagC = value & 1;
    return static_cast<uint8_t>((value >> 1) | (FlagC << 7));
}
inline uint8_t RotateLeft(uint8_t value) {
    const uint8_t carry = FlagC;
    FlagC = value >> 7;
    return static_cast<uint8_t>((value << 1) | carry);
}
inline uint8_t RotateRight(uint8_t value) {
    const uint8_t carry = FlagC;
    FlagC = value & 1;
    return static_cast<uint8_t>((value >> 1) | (carry << 7));
}

// Shift or rotate number y of the CB page (0 RLC ... 7 SRL); Z from the result.
inline uint8_t ShiftOperation(int y, uint8_t value) {
    uint8_t result = value;
    switch (y) {
    case 0: result = RotateLeftCircular(value); break;
    case 1: result = RotateRightCircular(value); break;
    case 2: result = RotateLeft(value); break;
    case 3: result = RotateRight(value); break;
    case 4:
        FlagC = value >> 7;
        result = static_cast<uint8_t>(value << 1);
        break;
    case 5:
        FlagC = value & 1;
        result = static_cast<uint8_t>((value >> 1) | (value & 0x80));
        break;
    case 6:
        FlagC = 0;
        result = static_cast<uint8_t>((value >> 4) | (value << 4));
        break;
    default:
        FlagC = value & 1;
        result = static_cast<uint8_t>(value >> 1);
        break;
    }
    FlagZ = result;
    FlagN = 0;
    FlagH = 0;
    return result;
}

template <typename Bus> void ExecuteCB(uint8_t opcode) {
    const int r = opcode & 7;
    const int y = (opcode >> 3) & 7;
    switch (opcode >> 6) {
    case 0: SetRegister<Bus>(r, ShiftOperation(y, GetRegister<Bus>(r))); break;
    case 1:  // BIT y
        FlagZ = static_cast<uint8_t>(GetRegister<Bus>(r) & (1u << y));
        FlagN = 0;
        FlagH = 1;
        break;
    case 2: SetRegister<Bus>(r, static_cast<uint8_t>(GetRegister<Bus>(r) & ~(1u << y))); break;
    default: SetRegister<Bus>(r, static_cast<uint8_t>(GetRegister<Bus>(r) | (1u << y))); break;
    }
}

// ---- Control flow -----------------------------------------------------------------
inline bool ConditionNZ() { return FlagZ != 0; }
inline bool ConditionZ() { return FlagZ == 0; }
inline bool ConditionNC() { return FlagC == 0; }
inline bool ConditionC() { return FlagC != 0; }

template <typename Bus> inline void JumpRelative(bool condition) {
    if (condition) PC = static_cast<uint16_t>(PC + static_cast<int8_t>(Operand8<Bus>()));
}
template <typename Bus> inline void JumpAbsolute(bool condition) {
    if (condition) PC = Operand16<Bus>();
}
template <typename Bus> inline void Call(bool condition) {
    if (condition) {
        const uint16_t target = Operand16<Bus>();
        Push<Bus>(PC);
        PC = target;
    }
}
template <typename Bus> inline void Return(bool condition) {
    if (condition) PC = Pop<Bus>();
}
template <typename Bus> inline void Restart(uint16_t target) {
    Push<Bus>(PC);
    PC = target;
}

// HALT: with interrupts enabled the processor stays on it, one slice at a
// time, until the interrupt check steps it past; disabled, it does nothing.
inline void Halt() {
    if (FlagI == 0) {
        PC = static_cast<uint16_t>(PC - 1);
        Cycles = -1;
    }
}

void Undefined(uint8_t opcode) {
    const uint16_t address = static_cast<uint16_t>(PC - 1);
    OutputInfo("Undefined Instruction %02X at %04X\n", opcode, address);
    KeyBreak = 1;
}

// ---- The opcode switch ----------------------------------------------------------------
// PC has been advanced past the instruction and its cost charged.
template <typename Bus> void Execute(uint8_t opcode) {
    switch (opcode) {
    case 0x00: break;                                                       // NOP
    case 0x01: BC = Operand16<Bus>(); break;                                // LD BC,d16
    case 0x02: Bus::Write(BC, GetA()); break;                               // LD (BC),A
    case 0x03: BC = static_cast<uint16_t>(BC + 1); break;                   // INC BC
    case 0x04: IncRegister<Bus, RB>(); break;                               // INC B
    case 0x05: DecRegister<Bus, RB>(); break;                               // DEC B
    case 0x06: Set8<Bus, RB>(Operand8<Bus>()); break;                       // LD B,d8
    case 0x07: SetA(RotateLeftCircular(GetA())); FlagZ = 1; FlagN = 0; FlagH = 0; break;   // RLCA
    case 0x08: Write16<Bus>(Operand16<Bus>(), SP); break;                   // LD (a16),SP
    case 0x09: AddHL(BC); break;                                            // ADD HL,BC
    case 0x0A: SetA(Bus::Read(BC)); break;                                  // LD A,(BC)
    case 0x0B: BC = static_cast<uint16_t>(BC - 1); break;                   // DEC BC
    case 0x0C: IncRegister<Bus, RC>(); break;                               // INC C
    case 0x0D: DecRegister<Bus, RC>(); break;                               // DEC C
    case 0x0E: Set8<Bus, RC>(Operand8<Bus>()); break;                       // LD C,d8
    case 0x0F: SetA(RotateRightCircular(GetA())); FlagZ = 1; FlagN = 0; FlagH = 0; break;  // RRCA
    case 0x10: ExecuteSTOP(); break;                                        // STOP
    case 0x11: DE = Operand16<Bus>(); break;                                // LD DE,d16
    case 0x12: Bus::Write(DE, GetA()); break;                               // LD (DE),A
    case 0x13: DE = static_cast<uint16_t>(DE + 1); break;                   // INC DE
    case 0x14: IncRegister<Bus, RD>(); break;                               // INC D
    case 0x15: DecRegister<Bus, RD>(); break;                               // DEC D
    case 0x16: Set8<Bus, RD>(Operand8<Bus>()); break;                       // LD D,d8
    case 0x17: SetA(RotateLeft(GetA())); FlagZ = 1; FlagN = 0; FlagH = 0; break;           // RLA
    case 0x18: JumpRelative<Bus>(true); break;                              // JR r8
    case 0x19: AddHL(DE); break;                                            // ADD HL,DE
    case 0x1A: SetA(Bus::Read(DE)); break;                                  // LD A,(DE)
    case 0x1B: DE = static_cast<uint16_t>(DE - 1); break;                   // DEC DE
    case 0x1C: IncRegister<Bus, RE>(); break;                               // INC E
    case 0x1D: DecRegister<Bus, RE>(); break;                               // DEC E
    case 0x1E: Set8<Bus, RE>(Operand8<Bus>()); break;                       // LD E,d8
    case 0x1F: SetA(RotateRight(GetA())); FlagZ = 1; FlagN = 0; FlagH = 0; break;          // RRA
    case 0x20: JumpRelative<Bus>(ConditionNZ()); break;                     // JR NZ,r8
    case 0x21: HL = Operand16<Bus>(); break;                                // LD HL,d16
    case 0x22: Bus::Write(HL, GetA()); HL = static_cast<uint16_t>(HL + 1); break;          // LD (HL+),A
    case 0x23: HL = static_cast<uint16_t>(HL + 1); break;                   // INC HL
    case 0x24: IncRegister<Bus, RH>(); break;                               // INC H
    case 0x25: DecRegister<Bus, RH>(); break;                               // DEC H
    case 0x26: Set8<Bus, RH>(Operand8<Bus>()); break;                       // LD H,d8
    case 0x27: Daa(); break;                                                // DAA
    case 0x28: JumpRelative<Bus>(ConditionZ()); break;                      // JR Z,r8
    case 0x29: AddHL(HL); break;                                            // ADD HL,HL
    case 0x2A: SetA(Bus::Read(HL)); HL = static_cast<uint16_t>(HL + 1); break;             // LD A,(HL+)
    case 0x2B: HL = static_cast<uint16_t>(HL - 1); break;                   // DEC HL
    case 0x2C: IncRegister<Bus, RL>(); break;                               // INC L
    case 0x2D: DecRegister<Bus, RL>(); break;                               // DEC L
    case 0x2E: Set8<Bus, RL>(Operand8<Bus>()); break;                       // LD L,d8
    case 0x2F: SetA(static_cast<uint8_t>(~GetA())); FlagN = 1; FlagH = 1; break;           // CPL
    case 0x30: JumpRelative<Bus>(ConditionNC()); break;                     // JR NC,r8
    case 0x31: SP = Operand16<Bus>(); break;                                // LD SP,d16
    case 0x32: Bus::Write(HL, GetA()); HL = static_cast<uint16_t>(HL - 1); break;          // LD (HL-),A
    case 0x33: SP = static_cast<uint16_t>(SP + 1); break;                   // INC SP
    case 0x34: IncRegister<Bus, RHLI>(); break;                             // INC (HL)
    case 0x35: DecRegister<Bus, RHLI>(); break;                             // DEC (HL)
    case 0x36: Bus::Write(HL, Operand8<Bus>()); break;                      // LD (HL),d8
    case 0x37: FlagN = 0; FlagH = 0; FlagC = 1; break;                      // SCF
    case 0x38: JumpRelative<Bus>(ConditionC()); break;                      // JR C,r8
    case 0x39: AddHL(SP); break;                                            // ADD HL,SP
    case 0x3A: SetA(Bus::Read(HL)); HL = static_cast<uint16_t>(HL - 1); break;             // LD A,(HL-)
    case 0x3B: SP = static_cast<uint16_t>(SP - 1); break;                   // DEC SP
    case 0x3C: IncRegister<Bus, RA>(); break;                               // INC A
    case 0x3D: DecRegister<Bus, RA>(); break;                               // DEC A
    case 0x3E: SetA(Operand8<Bus>()); break;                                // LD A,d8
    case 0x3F: FlagN = 0; FlagH = 0; FlagC ^= 1; break;                     // CCF
    // 40-7F: LD r,r' (76 HALT); 80-BF: ADD ADC SUB SBC AND XOR OR CP with r
    case 0x40: Set8<Bus, RB>(Get8<Bus, RB>()); break;
    case 0x41: Set8<Bus, RB>(Get8<Bus, RC>()); break;
    case 0x42: Set8<Bus, RB>(Get8<Bus, RD>()); break;
    case 0x43: Set8<Bus, RB>(Get8<Bus, RE>()); break;
    case 0x44: Set8<Bus, RB>(Get8<Bus, RH>()); break;
    case 0x45: Set8<Bus, RB>(Get8<Bus, RL>()); break;
    case 0x46: Set8<Bus, RB>(Get8<Bus, RHLI>()); break;
    case 0x47: Set8<Bus, RB>(Get8<Bus, RA>()); break;
    case 0x48: Set8<Bus, RC>(Get8<Bus, RB>()); break;
    case 0x49: Set8<Bus, RC>(Get8<Bus, RC>()); break;
    case 0x4A: Set8<Bus, RC>(Get8<Bus, RD>()); break;
    case 0x4B: Set8<Bus, RC>(Get8<Bus, RE>()); break;
    case 0x4C: Set8<Bus, RC>(Get8<Bus, RH>()); break;
    case 0x4D: Set8<Bus, RC>(Get8<Bus, RL>()); break;
    case 0x4E: Set8<Bus, RC>(Get8<Bus, RHLI>()); break;
    case 0x4F: Set8<Bus, RC>(Get8<Bus, RA>()); break;
    case 0x50: Set8<Bus, RD>(Get8<Bus, RB>()); break;
    case 0x51: Set8<Bus, RD>(Get8<Bus, RC>()); break;
    case 0x52: Set8<Bus, RD>(Get8<Bus, RD>()); break;
    case 0x53: Set8<Bus, RD>(Get8<Bus, RE>()); break;
    case 0x54: Set8<Bus, RD>(Get8<Bus, RH>()); break;
    case 0x55: Set8<Bus, RD>(Get8<Bus, RL>()); break;
    case 0x56: Set8<Bus, RD>(Get8<Bus, RHLI>()); break;
    case 0x57: Set8<Bus, RD>(Get8<Bus, RA>()); break;
    case 0x58: Set8<Bus, RE>(Get8<Bus, RB>()); break;
    case 0x59: Set8<Bus, RE>(Get8<Bus, RC>()); break;
    case 0x5A: Set8<Bus, RE>(Get8<Bus, RD>()); break;
    case 0x5B: Set8<Bus, RE>(Get8<Bus, RE>()); break;
    case 0x5C: Set8<Bus, RE>(Get8<Bus, RH>()); break;
    case 0x5D: Set8<Bus, RE>(Get8<Bus, RL>()); break;
    case 0x5E: Set8<Bus, RE>(Get8<Bus, RHLI>()); break;
    case 0x5F: Set8<Bus, RE>(Get8<Bus, RA>()); break;
    case 0x60: Set8<Bus, RH>(Get8<Bus, RB>()); break;
    case 0x61: Set8<Bus, RH>(Get8<Bus, RC>()); break;
    case 0x62: Set8<Bus, RH>(Get8<Bus, RD>()); break;
    case 0x63: Set8<Bus, RH>(Get8<Bus, RE>()); break;
    case 0x64: Set8<Bus, RH>(Get8<Bus, RH>()); break;
    case 0x65: Set8<Bus, RH>(Get8<Bus, RL>()); break;
    case 0x66: Set8<Bus, RH>(Get8<Bus, RHLI>()); break;
    case 0x67: Set8<Bus, RH>(Get8<Bus, RA>()); break;
    case 0x68: Set8<Bus, RL>(Get8<Bus, RB>()); break;
    case 0x69: Set8<Bus, RL>(Get8<Bus, RC>()); break;
    case 0x6A: Set8<Bus, RL>(Get8<Bus, RD>()); break;
    case 0x6B: Set8<Bus, RL>(Get8<Bus, RE>()); break;
    case 0x6C: Set8<Bus, RL>(Get8<Bus, RH>()); break;
    case 0x6D: Set8<Bus, RL>(Get8<Bus, RL>()); break;
    case 0x6E: Set8<Bus, RL>(Get8<Bus, RHLI>()); break;
    case 0x6F: Set8<Bus, RL>(Get8<Bus, RA>()); break;
    case 0x70: Set8<Bus, RHLI>(Get8<Bus, RB>()); break;
    case 0x71: Set8<Bus, RHLI>(Get8<Bus, RC>()); break;
    case 0x72: Set8<Bus, RHLI>(Get8<Bus, RD>()); break;
    case 0x73: Set8<Bus, RHLI>(Get8<Bus, RE>()); break;
    case 0x74: Set8<Bus, RHLI>(Get8<Bus, RH>()); break;
    case 0x75: Set8<Bus, RHLI>(Get8<Bus, RL>()); break;
    case 0x76: Halt(); break;
    case 0x77: Set8<Bus, RHLI>(Get8<Bus, RA>()); break;
    case 0x78: Set8<Bus, RA>(Get8<Bus, RB>()); break;
    case 0x79: Set8<Bus, RA>(Get8<Bus, RC>()); break;
    case 0x7A: Set8<Bus, RA>(Get8<Bus, RD>()); break;
    case 0x7B: Set8<Bus, RA>(Get8<Bus, RE>()); break;
    case 0x7C: Set8<Bus, RA>(Get8<Bus, RH>()); break;
    case 0x7D: Set8<Bus, RA>(Get8<Bus, RL>()); break;
    case 0x7E: Set8<Bus, RA>(Get8<Bus, RHLI>()); break;
    case 0x7F: Set8<Bus, RA>(Get8<Bus, RA>()); break;
    case 0x80: Add(Get8<Bus, RB>()); break;
    case 0x81: Add(Get8<Bus, RC>()); break;
    case 0x82: Add(Get8<Bus, RD>()); break;
    case 0x83: Add(Get8<Bus, RE>()); break;
    case 0x84: Add(Get8<Bus, RH>()); break;
    case 0x85: Add(Get8<Bus, RL>()); break;
    case 0x86: Add(Get8<Bus, RHLI>()); break;
    case 0x87: Add(Get8<Bus, RA>()); break;
    case 0x88: Adc(Get8<Bus, RB>()); break;
    case 0x89: Adc(Get8<Bus, RC>()); break;
    case 0x8A: Adc(Get8<Bus, RD>()); break;
    case 0x8B: Adc(Get8<Bus, RE>()); break;
    case 0x8C: Adc(Get8<Bus, RH>()); break;
    case 0x8D: Adc(Get8<Bus, RL>()); break;
    case 0x8E: Adc(Get8<Bus, RHLI>()); break;
    case 0x8F: Adc(Get8<Bus, RA>()); break;
    case 0x90: Sub(Get8<Bus, RB>()); break;
    case 0x91: Sub(Get8<Bus, RC>()); break;
    case 0x92: Sub(Get8<Bus, RD>()); break;
    case 0x93: Sub(Get8<Bus, RE>()); break;
    case 0x94: Sub(Get8<Bus, RH>()); break;
    case 0x95: Sub(Get8<Bus, RL>()); break;
    case 0x96: Sub(Get8<Bus, RHLI>()); break;
    case 0x97: Sub(Get8<Bus, RA>()); break;
    case 0x98: Sbc(Get8<Bus, RB>()); break;
    case 0x99: Sbc(Get8<Bus, RC>()); break;
    case 0x9A: Sbc(Get8<Bus, RD>()); break;
    case 0x9B: Sbc(Get8<Bus, RE>()); break;
    case 0x9C: Sbc(Get8<Bus, RH>()); break;
    case 0x9D: Sbc(Get8<Bus, RL>()); break;
    case 0x9E: Sbc(Get8<Bus, RHLI>()); break;
    case 0x9F: Sbc(Get8<Bus, RA>()); break;
    case 0xA0: And(Get8<Bus, RB>()); break;
    case 0xA1: And(Get8<Bus, RC>()); break;
    case 0xA2: And(Get8<Bus, RD>()); break;
    case 0xA3: And(Get8<Bus, RE>()); break;
    case 0xA4: And(Get8<Bus, RH>()); break;
    case 0xA5: And(Get8<Bus, RL>()); break;
    case 0xA6: And(Get8<Bus, RHLI>()); break;
    case 0xA7: And(Get8<Bus, RA>()); break;
    case 0xA8: Xor(Get8<Bus, RB>()); break;
    case 0xA9: Xor(Get8<Bus, RC>()); break;
    case 0xAA: Xor(Get8<Bus, RD>()); break;
    case 0xAB: Xor(Get8<Bus, RE>()); break;
    case 0xAC: Xor(Get8<Bus, RH>()); break;
    case 0xAD: Xor(Get8<Bus, RL>()); break;
    case 0xAE: Xor(Get8<Bus, RHLI>()); break;
    case 0xAF: Xor(Get8<Bus, RA>()); break;
    case 0xB0: Or(Get8<Bus, RB>()); break;
    case 0xB1: Or(Get8<Bus, RC>()); break;
    case 0xB2: Or(Get8<Bus, RD>()); break;
    case 0xB3: Or(Get8<Bus, RE>()); break;
    case 0xB4: Or(Get8<Bus, RH>()); break;
    case 0xB5: Or(Get8<Bus, RL>()); break;
    case 0xB6: Or(Get8<Bus, RHLI>()); break;
    case 0xB7: Or(Get8<Bus, RA>()); break;
    case 0xB8: Cp(Get8<Bus, RB>()); break;
    case 0xB9: Cp(Get8<Bus, RC>()); break;
    case 0xBA: Cp(Get8<Bus, RD>()); break;
    case 0xBB: Cp(Get8<Bus, RE>()); break;
    case 0xBC: Cp(Get8<Bus, RH>()); break;
    case 0xBD: Cp(Get8<Bus, RL>()); break;
    case 0xBE: Cp(Get8<Bus, RHLI>()); break;
    case 0xBF: Cp(Get8<Bus, RA>()); break;
    case 0xC0: Return<Bus>(ConditionNZ()); break;                           // RET NZ
    case 0xC1: BC = Pop<Bus>(); break;                                      // POP BC
    case 0xC2: JumpAbsolute<Bus>(ConditionNZ()); break;                     // JP NZ,a16
    case 0xC3: JumpAbsolute<Bus>(true); break;                              // JP a16
    case 0xC4: Call<Bus>(ConditionNZ()); break;                             // CALL NZ,a16
    case 0xC5: Push<Bus>(BC); break;                                        // PUSH BC
    case 0xC6: Add(Operand8<Bus>()); break;                                 // ADD A,d8
    case 0xC7: Restart<Bus>(0x00); break;                                   // RST 00
    case 0xC8: Return<Bus>(ConditionZ()); break;                            // RET Z
    case 0xC9: Return<Bus>(true); break;                                    // RET
    case 0xCA: JumpAbsolute<Bus>(ConditionZ()); break;                      // JP Z,a16
    case 0xCB: {                                                            // CB page
        const uint8_t second = Bus::Fetch(PC);
        PC = static_cast<uint16_t>(PC + 1);
        Cycles -= CPUCyclesCB[second];
        ExecuteCB<Bus>(second);
        break;
    }
    case 0xCC: Call<Bus>(ConditionZ()); break;                              // CALL Z,a16
    case 0xCD: Call<Bus>(true); break;                                      // CALL a16
    case 0xCE: Adc(Operand8<Bus>()); break;                                 // ADC A,d8
    case 0xCF: Restart<Bus>(0x08); break;                                   // RST 08
    case 0xD0: Return<Bus>(ConditionNC()); break;                           // RET NC
    case 0xD1: DE = Pop<Bus>(); break;                                      // POP DE
    case 0xD2: JumpAbsolute<Bus>(ConditionNC()); break;                     // JP NC,a16
    case 0xD3: Undefined(opcode); break;
    case 0xD4: Call<Bus>(ConditionNC()); break;                             // CALL NC,a16
    case 0xD5: Push<Bus>(DE); break;                                        // PUSH DE
    case 0xD6: Sub(Operand8<Bus>()); break;                                 // SUB d8
    case 0xD7: Restart<Bus>(0x10); break;                                   // RST 10
    case 0xD8: Return<Bus>(ConditionC()); break;                            // RET C
    case 0xD9:                                                              // RETI
        PC = Pop<Bus>();
        FlagI = 0;
        CheckInterrupt = 1;
        break;
    case 0xDA: JumpAbsolute<Bus>(ConditionC()); break;                      // JP C,a16
    case 0xDB: Undefined(opcode); break;
    case 0xDC: Call<Bus>(ConditionC()); break;                              // CALL C,a16
    case 0xDD: Undefined(opcode); break;
    case 0xDE: Sbc(Operand8<Bus>()); break;                                 // SBC A,d8
    case 0xDF: Restart<Bus>(0x18); break;                                   // RST 18
    case 0xE0: Bus::Write(0xFF00u | Operand8<Bus>(), GetA()); break;        // LDH (a8),A
    case 0xE1: HL = Pop<Bus>(); break;                                      // POP HL
    case 0xE2: Bus::Write(0xFF00u | Low(BC), GetA()); break;                // LD (C),A
    case 0xE3: Undefined(opcode); break;
    case 0xE4: Undefined(opcode); break;
    case 0xE5: Push<Bus>(HL); break;                                        // PUSH HL
    case 0xE6: And(Operand8<Bus>()); break;                                 // AND d8
    case 0xE7: Restart<Bus>(0x20); break;                                   // RST 20
    case 0xE8: SP = AddSPOffset(Operand8<Bus>()); break;                    // ADD SP,r8
    case 0xE9: PC = HL; break;                                              // JP (HL)
    case 0xEA: Bus::Write(Operand16<Bus>(), GetA()); break;                 // LD (a16),A
    case 0xEB: Undefined(opcode); break;
    case 0xEC: Undefined(opcode); break;
    case 0xED: Undefined(opcode); break;
    case 0xEE: Xor(Operand8<Bus>()); break;                                 // XOR d8
    case 0xEF: Restart<Bus>(0x28); break;                                   // RST 28
    case 0xF0: SetA(Bus::Read(0xFF00u | Operand8<Bus>())); break;           // LDH A,(a8)
    case 0xF1: {                                                            // POP AF
        const uint16_t value = Pop<Bus>();
        SetA(High(value));
        ApplyFlagByte(Low(value));
        break;
    }
    case 0xF2: SetA(Bus::Read(0xFF00u | Low(BC))); break;                   // LD A,(C)
    case 0xF3: FlagI = 1; break;                                            // DI
    case 0xF4: Undefined(opcode); break;
    case 0xF5: Push<Bus>(static_cast<uint16_t>((GetA() << 8) | FlagByte())); break;        // PUSH AF
    case 0xF6: Or(Operand8<Bus>()); break;                                  // OR d8
    case 0xF7: Restart<Bus>(0x30); break;                                   // RST 30
    case 0xF8: HL = AddSPOffset(Operand8<Bus>()); break;                    // LD HL,SP+r8
    case 0xF9: SP = HL; break;                                              // LD SP,HL
    case 0xFA: SetA(Bus::Read(Operand16<Bus>())); break;                    // LD A,(a16)
    case 0xFB:                                                              // EI
        EIPending = true;
        CheckInterrupt = 1;
        break;
    case 0xFC: Undefined(opcode); break;
    case 0xFD: Undefined(opcode); break;
    case 0xFE: Cp(Operand8<Bus>()); break;                                  // CP d8
    case 0xFF: Restart<Bus>(0x38); break;                                   // RST 38
    }
}

// Takes the lowest enabled request, if interrupts are enabled: leaves a HALT,
// clears the request, pushes PC and jumps to 0040 + 8 x bit. Costs no clocks.
void DispatchInterrupt() {
    const uint8_t pending = InterruptRequestRegister & InterruptEnableRegister & 0x1F;
    if (MachineBus::Fetch(PC) == 0x76 && pending != 0) PC = static_cast<uint16_t>(PC + 1);
    if (pending == 0) return;
    int bit = 0;
    while ((pending & (1u << bit)) == 0) ++bit;
    InterruptRequestRegister = static_cast<uint8_t>(InterruptRequestRegister & ~(1u << bit));
    Push<MachineBus>(PC);
    PC = static_cast<uint16_t>(0x40 + 8 * bit);
    FlagI = 1;
}

}  // namespace

// ---- The loop ----------------------------------------------------------------------
void GAMEBOY_EmulateCPU() {
    CPURunning = -1;
    Cycles = CyclesPerTimer;
    CheckInterrupt = 0;
    EIPending = false;
    for (;;) {
        const uint8_t opcode = MachineBus::Fetch(PC);
        PC = static_cast<uint16_t>(PC + PCIncrements[opcode]);
        Cycles -= CPUCycles[opcode];
        Execute<MachineBus>(opcode);
        if (Cycles >= 0 && CheckInterrupt == 0) continue;

        if (Cycles < 0) GAMEBOY_EndSlice();
        const bool wasEI = EIPending;
        if (FlagI == 0 && !wasEI) DispatchInterrupt();
        CheckInterrupt = 0;
        if (wasEI) {
            EIPending = false;
            FlagI = 0;
            CheckInterrupt = 1;
        }
        if (CPURunning == 0) return;
    }
}

int GAMEBOY_StepFlat(uint8_t* memory) {
    FlatBus::memory = memory;
    const int before = Cycles;
    const uint8_t opcode = FlatBus::Fetch(PC);
    PC = static_cast<uint16_t>(PC + PCIncrements[opcode]);
    Cycles -= CPUCycles[opcode];
    Execute<FlatBus>(opcode);
    EIPending = false;
    return before - Cycles;
}

void GAMEBOY_ResetCPU() {
    PC = 0x0100;
    SP = 0xFFFE;
    AF = static_cast<uint16_t>((GAMEBOY_EmulationMode & ModeColour) ? 0x1100 : 0x0000);
    BC = 0;
    DE = 0;
    HL = 0;
    FlagC = 0;
    FlagH = 0;
    FlagN = 0;
    FlagZ = 1;
    FlagI = 1;
    CPUSpeedSwitching = 0x7E;
    InterruptRequestRegister = 0;
    InterruptEnableRegister = 0;
    CyclesPerTimer = NormalSpeedSlice;
    GAMEBOY_Cycles = 1;
    Cycles = CyclesPerTimer;
    CheckInterrupt = 0;
    EIPending = false;
}

// ---- Interrupt and speed registers --------------------------------------------------
int GAMEBOY_ReadInterrupt(uint32_t address) {
    switch (address & 0xFFFF) {
    case 0xFF0F: return InterruptRequestRegister;
    case 0xFFFF: return InterruptEnableRegister;
    default: return 0;
    }
}

void GAMEBOY_WriteInterrupt(uint32_t address, uint32_t value) {
    switch (address & 0xFFFF) {
    case 0xFF0F: InterruptRequestRegister = static_cast<uint8_t>(value); break;
    case 0xFFFF: InterruptEnableRegister = static_cast<uint8_t>(value); break;
    default: return;
    }
    CheckInterrupt = 1;
}

int GAMEBOY_ReadCPU(uint32_t address) { return (address & 0xFFFF) == 0xFF4D ? CPUSpeedSwitching : 0; }

void GAMEBOY_WriteCPU(uint32_t address, uint32_t value) {
    if ((address & 0xFFFF) == 0xFF4D) {
        CPUSpeedSwitching = static_cast<uint8_t>((CPUSpeedSwitching & 0xFE) | (value & 1));
    }
}

// STOP: the colour hardware's speed switch when it was prepared (KEY1 bit 0,
// which stays set); it then skips its second byte. Otherwise the next byte
// runs as an instruction.
void ExecuteSTOP() {
    if ((GAMEBOY_EmulationMode & ModeColour) && (CPUSpeedSwitching & 1)) {
        if (CPUSpeedSwitching & 0x80) {
            CyclesPerTimer = NormalSpeedSlice;
            CPUSpeedSwitching = static_cast<uint8_t>(CPUSpeedSwitching & 0x7F);
            GAMEBOY_Cycles = 1;
        } else {
            CyclesPerTimer = 2 * NormalSpeedSlice;
            CPUSpeedSwitching = static_cast<uint8_t>(CPUSpeedSwitching | 0x80);
            GAMEBOY_Cycles = 2;
        }
        OutputInfo("CPUMode : %d\n", CyclesPerTimer);
        PC = static_cast<uint16_t>(PC + 1);
    } else {
        OutputInfo("STOP is not implimented\n");
    }
}

// ---- State section ----------------------------------------------------------------
int GAMEBOY_SaveCPU() {
    if (SaveTag("GAMEBOY CPU") != 0) return -1;
    const bool ok = SaveWord(PC) == 0 && SaveWord(SP) == 0 && SaveByte(GetA()) == 0 && SaveWord(BC) == 0 &&
                    SaveWord(DE) == 0 && SaveWord(HL) == 0 && SaveByte(FlagC) == 0 && SaveByte(FlagN) == 0 &&
                    SaveByte(FlagH) == 0 && SaveByte(FlagZ) == 0 && SaveByte(0) == 0 && SaveByte(FlagI) == 0 &&
                    SaveByte(CPUSpeedSwitching) == 0 && SaveByte(InterruptRequestRegister) == 0 &&
                    SaveByte(InterruptEnableRegister) == 0;
    return ok ? 0 : -1;
}

// Every field is a plain register value; nothing in it indexes anything.
int GAMEBOY_LoadCPU() {
    if (CheckTag("GAMEBOY CPU") != 0) return -1;
    uint8_t field[17];
    if (LoadBlock(field, sizeof(field)) != 0) return -1;
    LoadedCPU loaded{};
    loaded.pc = static_cast<uint16_t>(field[0] | (field[1] << 8));
    loaded.sp = static_cast<uint16_t>(field[2] | (field[3] << 8));
    loaded.a = field[4];
    loaded.bc = static_cast<uint16_t>(field[5] | (field[6] << 8));
    loaded.de = static_cast<uint16_t>(field[7] | (field[8] << 8));
    loaded.hl = static_cast<uint16_t>(field[9] | (field[10] << 8));
    loaded.flagC = field[11];
    loaded.flagN = field[12];
    loaded.flagH = field[13];
    loaded.flagZ = field[14];
    // field[15] is reserved.
    loaded.flagI = field[16];
    uint8_t tail[3];
    if (LoadBlock(tail, sizeof(tail)) != 0) return -1;
    loaded.key1 = tail[0];
    loaded.interruptRequest = tail[1];
    loaded.interruptEnable = tail[2];
    PendingCPU = loaded;
    return 0;
}

void GAMEBOY_CommitCPU() {
    PC = PendingCPU.pc;
    SP = PendingCPU.sp;
    AF = static_cast<uint16_t>(PendingCPU.a << 8);
    BC = PendingCPU.bc;
    DE = PendingCPU.de;
    HL = PendingCPU.hl;
    FlagC = PendingCPU.flagC;
    FlagN = PendingCPU.flagN;
    FlagH = PendingCPU.flagH;
    FlagZ = PendingCPU.flagZ;
    FlagI = PendingCPU.flagI;
    CPUSpeedSwitching = PendingCPU.key1;
    InterruptRequestRegister = PendingCPU.interruptRequest;
    InterruptEnableRegister = PendingCPU.interruptEnable;
}

// ---- Debugger accessors -------------------------------------------------------------
void GAMEBOY_SetProgramCounter(int pc) { PC = static_cast<uint16_t>(pc); }
int GAMEBOY_GetProgramCounter() { return PC; }
int GAMEBOY_GetStackPointer() { return SP; }
int GAMEBOY_GetAFRegister() { return (GetA() << 8) | FlagByte(); }
int GAMEBOY_GetBCRegister() { return BC; }
int GAMEBOY_GetDERegister() { return DE; }
int GAMEBOY_GetHLRegister() { return HL; }
int GAMEBOY_GetFlags() { return FlagByte(); }
int GAMEBOY_GetOldProgramCounter() { return 0; }

}  // namespace gameboy
