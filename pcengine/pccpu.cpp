// The HuC6280: a 65C02 core with eight memory mapping registers, block
// transfers, the memory-to-memory mode (T flag) and the direct stores to the
// display controller; interpreted one instruction at a time through one
// switch on the opcode. Each opcode's cost is charged at fetch against the
// budget of one tick (CyclesPerTimer cycles); when the budget is spent, or an
// instruction asked for it (CLI, RTI, the ADPCM transfer), the timer and the
// line counter step, the interrupt requests are gathered and one interrupt
// may be taken.
//
// Also here: the timer and the interrupt controller of the chip.
//
// Memory traffic, every access through the window of its address (A >> 13):
//  - opcode and operand bytes, indirect jump pointers and vectors: straight
//    from the window's block, whatever its bank;
//  - data reads: the I/O decoder when the window's register holds 0xFF,
//    else the block;
//  - data writes: the block for banks 0xF7-0xFB, the I/O decoder for 0xFF,
//    the memory module's write path for every other bank.
// The zero page is logical $2000-$20FF and the stack $2100-$21FF, both
// reached through MPR1 like any data access, as on the chip.
#include <cstdint>

#include "pcengine_internal.h"

namespace pcengine {

uint8_t Accumulater = 0;
uint8_t XRegister = 0;
uint8_t YRegister = 0;
uint8_t StackPointer = 0xFF;
uint16_t ProgramCounter = 0;
uint8_t FlagC = 0;
uint8_t FlagZ = 1;
uint8_t FlagN = 0;
uint8_t FlagV = 0;
uint8_t FlagI = 1;
uint8_t FlagD = 0;
uint8_t FlagB = 1;
uint8_t FlagT = 0;
int32_t Cycles = 0;
int CheckInterrupt = 0;
uint16_t PreviousBranchAddress = 0;
int BranchCounter = 0;

uint8_t TimerReloadRegister = 0;
uint8_t TimerDownCounter = 0;
uint8_t TimerControlRegister = 0;
int32_t TimerCycles = 0;
uint8_t InterruptDisableRegister = 0;
uint8_t InterruptRequestRegister = 0;

// Cost of each opcode in cycles, charged at fetch.
constexpr uint8_t CPUCycles[256] = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    8, 7, 3, 4, 6, 4, 6, 7, 3, 2, 2, 0, 7, 5, 7, 6,     // 0x
    2, 7, 7, 4, 6, 4, 6, 7, 2, 5, 2, 0, 7, 5, 7, 6,     // 1x
    7, 7, 3, 4, 4, 4, 6, 7, 3, 2, 2, 0, 5, 5, 7, 6,     // 2x
    2, 7, 7, 0, 4, 4, 6, 7, 2, 5, 2, 0, 5, 5, 7, 6,     // 3x
    7, 7, 3, 4, 8, 4, 6, 7, 3, 2, 2, 0, 4, 5, 7, 6,     // 4x
    2, 7, 7, 5, 0, 4, 6, 7, 2, 5, 3, 0, 0, 5, 7, 6,     // 5x
    7, 7, 2, 0, 4, 4, 6, 7, 3, 2, 2, 0, 7, 5, 7, 6,     // 6x
    2, 7, 7, 17, 4, 4, 6, 7, 2, 5, 3, 0, 7, 5, 7, 6,    // 7x
    4, 7, 2, 7, 4, 4, 4, 7, 2, 2, 2, 0, 5, 5, 5, 6,     // 8x
    2, 7, 7, 8, 4, 4, 4, 7, 2, 5, 2, 0, 5, 5, 5, 6,     // 9x
    2, 7, 2, 7, 4, 4, 4, 7, 2, 2, 2, 0, 5, 5, 5, 6,     // Ax
    2, 7, 7, 8, 4, 4, 4, 7, 2, 5, 2, 0, 5, 5, 5, 6,     // Bx
    2, 7, 2, 17, 4, 4, 6, 7, 2, 2, 2, 0, 5, 5, 7, 6,    // Cx
    2, 7, 7, 17, 0, 4, 6, 7, 2, 5, 3, 0, 0, 5, 7, 6,    // Dx
    2, 7, 0, 17, 4, 4, 6, 7, 2, 2, 2, 0, 5, 5, 7, 6,    // Ex
    2, 7, 7, 17, 2, 4, 6, 7, 2, 5, 3, 0, 0, 5, 7, 6,    // Fx
};
static_assert(sizeof(CPUCycles) == 256);
static_assert(CPUCycles[0x00] == 8 && CPUCycles[0x73] == 17 && CPUCycles[0x44] == 8);
static_assert(CPUCycles[0x54] == 0 && CPUCycles[0xD4] == 0 && CPUCycles[0xF4] == 2);
static_assert(CPUCycles[0x93] == 8 && CPUCycles[0x80] == 4 && CPUCycles[0xE2] == 0);

// The longest instruction: a block transfer of 65,535 bytes.
constexpr int32_t LongestInstructionCycles = CPUCycles[0x73] + 4 * 0xFFFF;
static_assert(LongestInstructionCycles == 262157);

namespace {

// Logical addresses of the zero page and the stack page.
constexpr uint16_t ZeroPage = 0x2000;
constexpr uint16_t StackPage = 0x2100;
constexpr uint16_t VectorIRQ2 = 0xFFF6;
constexpr uint16_t VectorIRQ1 = 0xFFF8;
constexpr uint16_t VectorTimer = 0xFFFA;
constexpr uint16_t VectorReset = 0xFFFE;

// The T flag as it stood when the current instruction began.
bool MemoryMode = false;

// ---- Memory access ----------------------------------------------------------
[[gnu::always_inline]] inline uint8_t FetchByte(uint16_t address) { return PCEngine_MemoryMap[address >> 13][address & 0x1FFF]; }

// The rare paths stay out of line so that the common ones inline small.
uint8_t ReadIOByte(uint16_t address) { return static_cast<uint8_t>(PCEngine_ReadIO(address & 0x1FFF)); }

void WriteOutsideRAM(uint16_t address, uint8_t value) {
    if (PCEngine_MappingRegister[address >> 13] == BankIO) {
        PCEngine_WriteIO(address & 0x1FFF, value);
    } else {
        PCEngine_WriteROM(address, value);
    }
}

[[gnu::always_inline]] inline uint8_t ReadByte(uint16_t address) {
    const unsigned window = address >> 13;
    if (PCEngine_MappingRegister[window] != BankIO) return PCEngine_MemoryMap[window][address & 0x1FFF];
    return ReadIOByte(address);
}

[[gnu::always_inline]] inline void WriteByte(uint16_t address, uint8_t value) {
    const unsigned window = address >> 13;
    const uint8_t bank = PCEngine_MappingRegister[window];
    if (bank >= BankSRAM && bank <= BankRAMLast) {
        PCEngine_MemoryMap[window][address & 0x1FFF] = value;
    } else {
        WriteOutsideRAM(address, value);
    }
}

[[gnu::always_inline]] inline uint8_t FetchOperand() { return FetchByte(ProgramCounter++); }

[[gnu::always_inline]] inline uint16_t FetchWord() {
    const uint8_t low = FetchOperand();
    return static_cast<uint16_t>(low | (FetchOperand() << 8));
}

inline uint16_t ReadVector(uint16_t address) {
    return static_cast<uint16_t>(FetchByte(address) | (FetchByte(static_cast<uint16_t>(address + 1)) << 8));
}

[[gnu::always_inline]] inline uint8_t ReadZeroPage(uint8_t offset) { return ReadByte(ZeroPage | offset); }

[[gnu::always_inline]] inline void Push(uint8_t value) {
    WriteByte(StackPage | StackPointer, value);
    --StackPointer;
}

[[gnu::always_inline]] inline uint8_t Pull() {
    ++StackPointer;
    return ReadByte(StackPage | StackPointer);
}

inline void PushWord(uint16_t value) {
    Push(static_cast<uint8_t>(value >> 8));
    Push(static_cast<uint8_t>(value));
}

inline uint16_t PullWord() {
    const uint8_t low = Pull();
    return static_cast<uint16_t>(low | (Pull() << 8));
}

// ---- Effective addresses ------------------------------------------------------
[[gnu::always_inline]] inline uint16_t AddressZP() { return ZeroPage | FetchOperand(); }
[[gnu::always_inline]] inline uint16_t AddressZPX() { return ZeroPage | static_cast<uint8_t>(FetchOperand() + XRegister); }
[[gnu::always_inline]] inline uint16_t AddressZPY() { return ZeroPage | static_cast<uint8_t>(FetchOperand() + YRegister); }
[[gnu::always_inline]] inline uint16_t AddressAbs() { return FetchWord(); }
[[gnu::always_inline]] inline uint16_t AddressAbsX() { return static_cast<uint16_t>(FetchWord() + XRegister); }
[[gnu::always_inline]] inline uint16_t AddressAbsY() { return static_cast<uint16_t>(FetchWord() + YRegister); }
[[gnu::always_inline]] inline uint16_t PointerAt(uint8_t zp) {
    return static_cast<uint16_t>(ReadZeroPage(zp) | (ReadZeroPage(static_cast<uint8_t>(zp + 1)) << 8));
}
[[gnu::always_inline]] inline uint16_t AddressIndirectX() { return PointerAt(static_cast<uint8_t>(FetchOperand() + XRegister)); }
[[gnu::always_inline]] inline uint16_t AddressIndirectY() { return static_cast<uint16_t>(PointerAt(FetchOperand()) + YRegister); }
[[gnu::always_inline]] inline uint16_t AddressIndirect() { return PointerAt(FetchOperand()); }

// ---- Flags ----------------------------------------------------------------------
[[gnu::always_inline]] inline void SetNZ(uint8_t value) {
    FlagZ = value;
    FlagN = value;
}

// ---- Arithmetic and logic -----------------------------------------------------------
uint8_t AddWithCarry(uint8_t a, uint8_t m) {
    if (FlagD) {
        // The low digit's carry is a carry of one into the high digit, also
        // for digits above 9.
        unsigned low = (a & 0x0F) + (m & 0x0F) + FlagC;
        if (low > 9) low = ((low + 6) & 0x0F) | 0x10;
        unsigned sum = (a & 0xF0) + (m & 0xF0) + low;
        if (sum > 0x9F) sum += 0x60;
        FlagC = sum > 0xFF ? 1 : 0;
        const uint8_t result = static_cast<uint8_t>(sum);
        SetNZ(result);
        return result;
    }
    const unsigned sum = a + m + FlagC;
    const uint8_t result = static_cast<uint8_t>(sum);
    FlagC = static_cast<uint8_t>(sum >> 8);
    FlagV = static_cast<uint8_t>(((a ^ result) & (m ^ result)) & 0x80);
    SetNZ(result);
    return result;
}

uint8_t SubtractWithCarry(uint8_t a, uint8_t m) {
    if (FlagD) {
        // The low digit's borrow is a borrow of one from the high digit.
        int low = (a & 0x0F) - (m & 0x0F) - (1 - FlagC);
        if (low < 0) low = ((low - 6) & 0x0F) - 0x10;
        int difference = (a & 0xF0) - (m & 0xF0) + low;
        const int binary = a - m - (1 - FlagC);
        if (difference < 0) difference -= 0x60;
        FlagC = binary >= 0 ? 1 : 0;
        const uint8_t result = static_cast<uint8_t>(difference & 0xFF);
        SetNZ(result);
        return result;
    }
    const unsigned sum = a + (m ^ 0xFF) + FlagC;
    const uint8_t result = static_cast<uint8_t>(sum);
    FlagC = static_cast<uint8_t>((sum >> 8) & 1);
    FlagV = static_cast<uint8_t>(((a ^ m) & (a ^ result)) & 0x80);
    SetNZ(result);
    return result;
}

// ORA, AND, EOR and ADC work on A, or, right after SET, on the zero-page
// byte that X points at (A unchanged).
enum class LogicOp { Or, And, Xor, Add };

inline void Accumulate(LogicOp op, uint8_t m) {
    const uint16_t target = ZeroPage | XRegister;
    const uint8_t a = MemoryMode ? ReadByte(target) : Accumulater;
    uint8_t result = 0;
    switch (op) {
    case LogicOp::Or: result = a | m; SetNZ(result); break;
    case LogicOp::And: result = a & m; SetNZ(result); break;
    case LogicOp::Xor: result = a ^ m; SetNZ(result); break;
    case LogicOp::Add: result = AddWithCarry(a, m); break;
    }
    if (MemoryMode) {
        WriteByte(target, result);
    } else {
        Accumulater = result;
    }
}

inline void ORA(uint8_t m) { Accumulate(LogicOp::Or, m); }
inline void AND(uint8_t m) { Accumulate(LogicOp::And, m); }
inline void EOR(uint8_t m) { Accumulate(LogicOp::Xor, m); }
inline void ADC(uint8_t m) { Accumulate(LogicOp::Add, m); }
inline void SBC(uint8_t m) { Accumulater = SubtractWithCarry(Accumulater, m); }

inline void Compare(uint8_t reg, uint8_t m) {
    const unsigned sum = reg + (m ^ 0xFF) + 1u;
    FlagC = static_cast<uint8_t>((sum >> 8) & 1);
    SetNZ(static_cast<uint8_t>(reg - m));
}

inline void BIT(uint8_t m) {
    FlagN = m;
    FlagV = m & 0x40;
    FlagZ = Accumulater & m;
}

inline uint8_t ASL(uint8_t v) {
    FlagC = v >> 7;
    const uint8_t r = static_cast<uint8_t>(v << 1);
    SetNZ(r);
    return r;
}
inline uint8_t LSR(uint8_t v) {
    FlagC = v & 1;
    const uint8_t r = v >> 1;
    SetNZ(r);
    return r;
}
inline uint8_t ROL(uint8_t v) {
    const uint8_t r = static_cast<uint8_t>((v << 1) | FlagC);
    FlagC = v >> 7;
    SetNZ(r);
    return r;
}
inline uint8_t ROR(uint8_t v) {
    const uint8_t r = static_cast<uint8_t>((v >> 1) | (FlagC << 7));
    FlagC = v & 1;
    SetNZ(r);
    return r;
}
inline uint8_t INC(uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v + 1);
    SetNZ(r);
    return r;
}
inline uint8_t DEC(uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v - 1);
    SetNZ(r);
    return r;
}

enum class ShiftOp { ASL, LSR, ROL, ROR, INC, DEC };

inline uint8_t Shift(ShiftOp op, uint8_t v) {
    switch (op) {
    case ShiftOp::ASL: return ASL(v);
    case ShiftOp::LSR: return LSR(v);
    case ShiftOp::ROL: return ROL(v);
    case ShiftOp::ROR: return ROR(v);
    case ShiftOp::INC: return INC(v);
    case ShiftOp::DEC: return DEC(v);
    }
    return v;
}

inline void Modify(ShiftOp op, uint16_t address) { WriteByte(address, Shift(op, ReadByte(address))); }

inline void TSB(uint16_t address) {
    const uint8_t m = ReadByte(address);
    const uint8_t r = m | Accumulater;
    FlagN = m;
    FlagV = m & 0x40;
    FlagZ = m & Accumulater;
    WriteByte(address, r);
}

inline void TRB(uint16_t address) {
    const uint8_t m = ReadByte(address);
    const uint8_t r = m & static_cast<uint8_t>(~Accumulater);
    FlagN = m;
    FlagV = m & 0x40;
    FlagZ = m & Accumulater;
    WriteByte(address, r);
}

// TST #imm, address: the immediate byte was fetched before the address.
inline void TST(uint8_t immediate, uint16_t address) {
    const uint8_t m = ReadByte(address);
    FlagN = m;
    FlagV = m & 0x40;
    FlagZ = immediate & m;
}

// ---- Branches and the idle-loop skip ----------------------------------------------
// A backward jump to the same target more than 256 times in a row ends the
// tick at once: the program is waiting for an interrupt or a flag.
inline void CountBackwardJump(uint16_t target) {
    if (target == PreviousBranchAddress) {
        ++BranchCounter;
    } else {
        BranchCounter = 0;
        PreviousBranchAddress = target;
    }
    if (BranchCounter > 256) Cycles = -1;
}

inline void TakeBranch(int8_t offset) {
    const uint16_t target = static_cast<uint16_t>(ProgramCounter + offset);
    ProgramCounter = target;
    if (offset <= 0) CountBackwardJump(target);
}

inline void Branch(bool condition) {
    const int8_t offset = static_cast<int8_t>(FetchOperand());
    if (condition) {
        Cycles -= 1;
        TakeBranch(offset);
    }
}

inline void BranchOnBit(int bit, bool whenSet) {
    const uint8_t m = ReadZeroPage(FetchOperand());
    const int8_t offset = static_cast<int8_t>(FetchOperand());
    if ((((m >> bit) & 1) != 0) == whenSet) {
        Cycles -= 1;
        TakeBranch(offset);
    }
}

inline void Jump(uint16_t operandAddress, uint16_t target) {
    ProgramCounter = target;
    if (target <= operandAddress) CountBackwardJump(target);
}

inline void ResetBit(int bit) {
    const uint16_t address = AddressZP();
    WriteByte(address, static_cast<uint8_t>(ReadByte(address) & ~(1u << bit)));
}

inline void SetBit(int bit) {
    const uint16_t address = AddressZP();
    WriteByte(address, static_cast<uint8_t>(ReadByte(address) | (1u << bit)));
}

// ---- HuC6280 additions ----------------------------------------------------------------
// The mapping registers an operand selects: on the chip every set bit takes
// part (TAM writes all of them, TMA reads their OR).
void TransferToMapping(uint8_t selection) {
    if (selection == 0) OutputInfo("TMA or TAM operand error\n");
    for (int n = 0; n < 8; ++n) {
        if (selection & (1u << n)) PCEngine_SetMappingRegister(n, Accumulater);
    }
}

void TransferFromMapping(uint8_t selection) {
    if (selection == 0) {
        OutputInfo("TMA or TAM operand error\n");
        Accumulater = PCEngine_MappingRegister[0];
        return;
    }
    uint8_t value = 0;
    for (int n = 0; n < 8; ++n) {
        if (selection & (1u << n)) value |= PCEngine_MappingRegister[n];
    }
    Accumulater = value;
}

enum class TransferKind { TII, TDD, TIN, TIA, TAI };

void BlockTransfer(TransferKind kind) {
    uint16_t source = FetchWord();
    uint16_t destination = FetchWord();
    const uint16_t length = FetchWord();
    Cycles -= 4 * static_cast<int32_t>(length);
    const uint32_t count = length == 0 ? 0x10000u : length;
    const uint16_t sourceBase = source;
    const uint16_t destinationBase = destination;
    // The chip keeps Y, A and X on the stack while it moves the bytes and
    // takes them back afterwards (a transfer over those stack bytes changes
    // the registers).
    Push(YRegister);
    Push(Accumulater);
    Push(XRegister);
    for (uint32_t i = 0; i < count; ++i) {
        WriteByte(destination, ReadByte(source));
        switch (kind) {
        case TransferKind::TII: ++source; ++destination; break;
        case TransferKind::TDD: --source; --destination; break;
        case TransferKind::TIN: ++source; break;
        case TransferKind::TIA:
            ++source;
            destination = static_cast<uint16_t>(destinationBase + ((i + 1) & 1));
            break;
        case TransferKind::TAI:
            source = static_cast<uint16_t>(sourceBase + ((i + 1) & 1));
            ++destination;
            break;
        }
    }
    XRegister = Pull();
    Accumulater = Pull();
    YRegister = Pull();
}

// ---- Interrupts ---------------------------------------------------------------------
void TakeInterrupt(uint16_t vector) {
    PushWord(ProgramCounter);
    // A hardware interrupt pushes B clear, so a handler can tell it from BRK.
    Push(static_cast<uint8_t>(AssembleFlags() & ~0x10));
    FlagB = 0;
    FlagD = 0;
    FlagT = 0;
    FlagI = 1;
    ProgramCounter = ReadVector(vector);
}

void DispatchInterrupt() {
    const uint8_t pending = InterruptRequestRegister & static_cast<uint8_t>(~InterruptDisableRegister);
    if (pending & RequestIRQ1) {
        InterruptRequestRegister &= static_cast<uint8_t>(~RequestIRQ1);
        TakeInterrupt(VectorIRQ1);
    } else if (pending & RequestIRQ2) {
        InterruptRequestRegister &= static_cast<uint8_t>(~RequestIRQ2);
        TakeInterrupt(VectorIRQ2);
    } else if (pending & RequestTimer) {
        // Stays pending until the program acknowledges it.
        TakeInterrupt(VectorTimer);
    }
}

// ---- The interpreter ------------------------------------------------------------------
// One instruction, its opcode fetched and charged already.
void ExecuteOpcode(uint8_t opcode) {
    switch (opcode) {
    case 0x00: {   // BRK
        PushWord(static_cast<uint16_t>(ProgramCounter + 1));
        Push(static_cast<uint8_t>(AssembleFlags() | 0x10));
        FlagD = 0;
        FlagI = 1;
        ProgramCounter = ReadVector(VectorIRQ2);
        break;
    }
    case 0x01: ORA(ReadByte(AddressIndirectX())); break;
    case 0x02: { const uint8_t t = XRegister; XRegister = YRegister; YRegister = t; break; }   // SXY
    case 0x03: PCEngine_WriteHuC6270(0, FetchOperand()); break;   // ST0
    case 0x04: TSB(AddressZP()); break;
    case 0x05: ORA(ReadByte(AddressZP())); break;
    case 0x06: Modify(ShiftOp::ASL, AddressZP()); break;
    case 0x07: ResetBit(0); break;
    case 0x08: Push(static_cast<uint8_t>(AssembleFlags() | 0x10)); break;   // PHP
    case 0x09: ORA(FetchOperand()); break;
    case 0x0A: Accumulater = ASL(Accumulater); break;
    case 0x0C: TSB(AddressAbs()); break;
    case 0x0D: ORA(ReadByte(AddressAbs())); break;
    case 0x0E: Modify(ShiftOp::ASL, AddressAbs()); break;
    case 0x0F: BranchOnBit(0, false); break;

    case 0x10: Branch((FlagN & 0x80) == 0); break;   // BPL
    case 0x11: ORA(ReadByte(AddressIndirectY())); break;
    case 0x12: ORA(ReadByte(AddressIndirect())); break;
    case 0x13: PCEngine_WriteHuC6270(2, FetchOperand()); break;   // ST1
    case 0x14: TRB(AddressZP()); break;
    case 0x15: ORA(ReadByte(AddressZPX())); break;
    case 0x16: Modify(ShiftOp::ASL, AddressZPX()); break;
    case 0x17: ResetBit(1); break;
    case 0x18: FlagC = 0; break;
    case 0x19: ORA(ReadByte(AddressAbsY())); break;
    case 0x1A: Accumulater = INC(Accumulater); break;
    case 0x1C: TRB(AddressAbs()); break;
    case 0x1D: ORA(ReadByte(AddressAbsX())); break;
    case 0x1E: Modify(ShiftOp::ASL, AddressAbsX()); break;
    case 0x1F: BranchOnBit(1, false); break;

    case 0x20: {   // JSR: pushes the address of its last operand byte
        const uint16_t target = FetchWord();
        PushWord(static_cast<uint16_t>(ProgramCounter - 1));
        ProgramCounter = target;   // a call is no loop: not counted
        break;
    }
    case 0x21: AND(ReadByte(AddressIndirectX())); break;
    case 0x22: { const uint8_t t = Accumulater; Accumulater = XRegister; XRegister = t; break; }   // SAX
    case 0x23: PCEngine_WriteHuC6270(3, FetchOperand()); break;   // ST2
    case 0x24: BIT(ReadByte(AddressZP())); break;
    case 0x25: AND(ReadByte(AddressZP())); break;
    case 0x26: Modify(ShiftOp::ROL, AddressZP()); break;
    case 0x27: ResetBit(2); break;
    case 0x28: ApplyFlags(Pull() & 0xEF); break;   // PLP: there is no B flag to load
    case 0x29: AND(FetchOperand()); break;
    case 0x2A: Accumulater = ROL(Accumulater); break;
    case 0x2C: BIT(ReadByte(AddressAbs())); break;
    case 0x2D: AND(ReadByte(AddressAbs())); break;
    case 0x2E: Modify(ShiftOp::ROL, AddressAbs()); break;
    case 0x2F: BranchOnBit(2, false); break;

    case 0x30: Branch((FlagN & 0x80) != 0); break;   // BMI
    case 0x31: AND(ReadByte(AddressIndirectY())); break;
    case 0x32: AND(ReadByte(AddressIndirect())); break;
    case 0x34: BIT(ReadByte(AddressZPX())); break;
    case 0x35: AND(ReadByte(AddressZPX())); break;
    case 0x36: Modify(ShiftOp::ROL, AddressZPX()); break;
    case 0x37: ResetBit(3); break;
    case 0x38: FlagC = 1; break;
    case 0x39: AND(ReadByte(AddressAbsY())); break;
    case 0x3A: Accumulater = DEC(Accumulater); break;
    case 0x3C: BIT(ReadByte(AddressAbsX())); break;
    case 0x3D: AND(ReadByte(AddressAbsX())); break;
    case 0x3E: Modify(ShiftOp::ROL, AddressAbsX()); break;
    case 0x3F: BranchOnBit(3, false); break;

    case 0x40:   // RTI
        ApplyFlags(Pull() & 0xEF);
        ProgramCounter = PullWord();
        CheckInterrupt = -1;
        break;
    case 0x41: EOR(ReadByte(AddressIndirectX())); break;
    case 0x42: { const uint8_t t = Accumulater; Accumulater = YRegister; YRegister = t; break; }   // SAY
    case 0x43: TransferFromMapping(FetchOperand()); break;   // TMA
    case 0x44: {   // BSR: pushes the address of its offset byte
        const int8_t offset = static_cast<int8_t>(FetchOperand());
        PushWord(static_cast<uint16_t>(ProgramCounter - 1));
        ProgramCounter = static_cast<uint16_t>(ProgramCounter + offset);   // a call: not counted
        break;
    }
    case 0x45: EOR(ReadByte(AddressZP())); break;
    case 0x46: Modify(ShiftOp::LSR, AddressZP()); break;
    case 0x47: ResetBit(4); break;
    case 0x48: Push(Accumulater); break;
    case 0x49: EOR(FetchOperand()); break;
    case 0x4A: Accumulater = LSR(Accumulater); break;
    case 0x4C: { const uint16_t operand = ProgramCounter; Jump(operand, FetchWord()); break; }
    case 0x4D: EOR(ReadByte(AddressAbs())); break;
    case 0x4E: Modify(ShiftOp::LSR, AddressAbs()); break;
    case 0x4F: BranchOnBit(4, false); break;

    case 0x50: Branch(FlagV == 0); break;   // BVC
    case 0x51: EOR(ReadByte(AddressIndirectY())); break;
    case 0x52: EOR(ReadByte(AddressIndirect())); break;
    case 0x53: TransferToMapping(FetchOperand()); break;   // TAM
    case 0x54: break;   // CSL: no clock switch
    case 0x55: EOR(ReadByte(AddressZPX())); break;
    case 0x56: Modify(ShiftOp::LSR, AddressZPX()); break;
    case 0x57: ResetBit(5); break;
    case 0x58: FlagI = 0; CheckInterrupt = -1; break;   // CLI
    case 0x59: EOR(ReadByte(AddressAbsY())); break;
    case 0x5A: Push(YRegister); break;
    case 0x5D: EOR(ReadByte(AddressAbsX())); break;
    case 0x5E: Modify(ShiftOp::LSR, AddressAbsX()); break;
    case 0x5F: BranchOnBit(5, false); break;

    case 0x60: ProgramCounter = static_cast<uint16_t>(PullWord() + 1); break;   // RTS
    case 0x61: ADC(ReadByte(AddressIndirectX())); break;
    case 0x62: Accumulater = 0; break;   // CLA
    case 0x64: WriteByte(AddressZP(), 0); break;
    case 0x65: ADC(ReadByte(AddressZP())); break;
    case 0x66: Modify(ShiftOp::ROR, AddressZP()); break;
    case 0x67: ResetBit(6); break;
    case 0x68: Accumulater = Pull(); SetNZ(Accumulater); break;
    case 0x69: ADC(FetchOperand()); break;
    case 0x6A: Accumulater = ROR(Accumulater); break;
    case 0x6C: {   // JMP (abs)
        const uint16_t operand = ProgramCounter;
        Jump(operand, ReadVector(FetchWord()));
        break;
    }
    case 0x6D: ADC(ReadByte(AddressAbs())); break;
    case 0x6E: Modify(ShiftOp::ROR, AddressAbs()); break;
    case 0x6F: BranchOnBit(6, false); break;

    case 0x70: Branch(FlagV != 0); break;   // BVS
    case 0x71: ADC(ReadByte(AddressIndirectY())); break;
    case 0x72: ADC(ReadByte(AddressIndirect())); break;
    case 0x73: BlockTransfer(TransferKind::TII); break;
    case 0x74: WriteByte(AddressZPX(), 0); break;
    case 0x75: ADC(ReadByte(AddressZPX())); break;
    case 0x76: Modify(ShiftOp::ROR, AddressZPX()); break;
    case 0x77: ResetBit(7); break;
    case 0x78: FlagI = 1; break;   // SEI
    case 0x79: ADC(ReadByte(AddressAbsY())); break;
    case 0x7A: YRegister = Pull(); SetNZ(YRegister); break;
    case 0x7C: {   // JMP (abs,X)
        const uint16_t operand = ProgramCounter;
        Jump(operand, ReadVector(static_cast<uint16_t>(FetchWord() + XRegister)));
        break;
    }
    case 0x7D: ADC(ReadByte(AddressAbsX())); break;
    case 0x7E: Modify(ShiftOp::ROR, AddressAbsX()); break;
    case 0x7F: BranchOnBit(7, false); break;

    case 0x80: TakeBranch(static_cast<int8_t>(FetchOperand())); break;   // BRA
    case 0x81: WriteByte(AddressIndirectX(), Accumulater); break;
    case 0x82: XRegister = 0; break;   // CLX
    case 0x83: { const uint8_t imm = FetchOperand(); TST(imm, AddressZP()); break; }
    case 0x84: WriteByte(AddressZP(), YRegister); break;
    case 0x85: WriteByte(AddressZP(), Accumulater); break;
    case 0x86: WriteByte(AddressZP(), XRegister); break;
    case 0x87: SetBit(0); break;
    case 0x88: --YRegister; SetNZ(YRegister); break;
    case 0x89: BIT(FetchOperand()); break;
    case 0x8A: Accumulater = XRegister; SetNZ(Accumulater); break;
    case 0x8C: WriteByte(AddressAbs(), YRegister); break;
    case 0x8D: WriteByte(AddressAbs(), Accumulater); break;
    case 0x8E: WriteByte(AddressAbs(), XRegister); break;
    case 0x8F: BranchOnBit(0, true); break;

    case 0x90: Branch(FlagC == 0); break;   // BCC
    case 0x91: WriteByte(AddressIndirectY(), Accumulater); break;
    case 0x92: WriteByte(AddressIndirect(), Accumulater); break;
    case 0x93: { const uint8_t imm = FetchOperand(); TST(imm, AddressAbs()); break; }
    case 0x94: WriteByte(AddressZPX(), YRegister); break;
    case 0x95: WriteByte(AddressZPX(), Accumulater); break;
    case 0x96: WriteByte(AddressZPY(), XRegister); break;
    case 0x97: SetBit(1); break;
    case 0x98: Accumulater = YRegister; SetNZ(Accumulater); break;
    case 0x99: WriteByte(AddressAbsY(), Accumulater); break;
    case 0x9A: StackPointer = XRegister; break;   // TXS
    case 0x9C: WriteByte(AddressAbs(), 0); break;
    case 0x9D: WriteByte(AddressAbsX(), Accumulater); break;
    case 0x9E: WriteByte(AddressAbsX(), 0); break;
    case 0x9F: BranchOnBit(1, true); break;

    case 0xA0: YRegister = FetchOperand(); SetNZ(YRegister); break;
    case 0xA1: Accumulater = ReadByte(AddressIndirectX()); SetNZ(Accumulater); break;
    case 0xA2: XRegister = FetchOperand(); SetNZ(XRegister); break;
    case 0xA3: { const uint8_t imm = FetchOperand(); TST(imm, AddressZPX()); break; }
    case 0xA4: YRegister = ReadByte(AddressZP()); SetNZ(YRegister); break;
    case 0xA5: Accumulater = ReadByte(AddressZP()); SetNZ(Accumulater); break;
    case 0xA6: XRegister = ReadByte(AddressZP()); SetNZ(XRegister); break;
    case 0xA7: SetBit(2); break;
    case 0xA8: YRegister = Accumulater; SetNZ(YRegister); break;
    case 0xA9: Accumulater = FetchOperand(); SetNZ(Accumulater); break;
    case 0xAA: XRegister = Accumulater; SetNZ(XRegister); break;
    case 0xAC: YRegister = ReadByte(AddressAbs()); SetNZ(YRegister); break;
    case 0xAD: Accumulater = ReadByte(AddressAbs()); SetNZ(Accumulater); break;
    case 0xAE: XRegister = ReadByte(AddressAbs()); SetNZ(XRegister); break;
    case 0xAF: BranchOnBit(2, true); break;

    case 0xB0: Branch(FlagC != 0); break;   // BCS
    case 0xB1: Accumulater = ReadByte(AddressIndirectY()); SetNZ(Accumulater); break;
    case 0xB2: Accumulater = ReadByte(AddressIndirect()); SetNZ(Accumulater); break;
    case 0xB3: { const uint8_t imm = FetchOperand(); TST(imm, AddressAbsX()); break; }
    case 0xB4: YRegister = ReadByte(AddressZPX()); SetNZ(YRegister); break;
    case 0xB5: Accumulater = ReadByte(AddressZPX()); SetNZ(Accumulater); break;
    case 0xB6: XRegister = ReadByte(AddressZPY()); SetNZ(XRegister); break;
    case 0xB7: SetBit(3); break;
    case 0xB8: FlagV = 0; break;
    case 0xB9: Accumulater = ReadByte(AddressAbsY()); SetNZ(Accumulater); break;
    case 0xBA: XRegister = StackPointer; SetNZ(XRegister); break;
    case 0xBC: YRegister = ReadByte(AddressAbsX()); SetNZ(YRegister); break;
    case 0xBD: Accumulater = ReadByte(AddressAbsX()); SetNZ(Accumulater); break;
    case 0xBE: XRegister = ReadByte(AddressAbsY()); SetNZ(XRegister); break;
    case 0xBF: BranchOnBit(3, true); break;

    case 0xC0: Compare(YRegister, FetchOperand()); break;
    case 0xC1: Compare(Accumulater, ReadByte(AddressIndirectX())); break;
    case 0xC2: YRegister = 0; break;   // CLY
    case 0xC3: BlockTransfer(TransferKind::TDD); break;
    case 0xC4: Compare(YRegister, ReadByte(AddressZP())); break;
    case 0xC5: Compare(Accumulater, ReadByte(AddressZP())); break;
    case 0xC6: Modify(ShiftOp::DEC, AddressZP()); break;
    case 0xC7: SetBit(4); break;
    case 0xC8: ++YRegister; SetNZ(YRegister); break;
    case 0xC9: Compare(Accumulater, FetchOperand()); break;
    case 0xCA: --XRegister; SetNZ(XRegister); break;
    case 0xCC: Compare(YRegister, ReadByte(AddressAbs())); break;
    case 0xCD: Compare(Accumulater, ReadByte(AddressAbs())); break;
    case 0xCE: Modify(ShiftOp::DEC, AddressAbs()); break;
    case 0xCF: BranchOnBit(4, true); break;

    case 0xD0: Branch(FlagZ != 0); break;   // BNE
    case 0xD1: Compare(Accumulater, ReadByte(AddressIndirectY())); break;
    case 0xD2: Compare(Accumulater, ReadByte(AddressIndirect())); break;
    case 0xD3: BlockTransfer(TransferKind::TIN); break;
    case 0xD4: break;   // CSH: no clock switch
    case 0xD5: Compare(Accumulater, ReadByte(AddressZPX())); break;
    case 0xD6: Modify(ShiftOp::DEC, AddressZPX()); break;
    case 0xD7: SetBit(5); break;
    case 0xD8: FlagD = 0; break;
    case 0xD9: Compare(Accumulater, ReadByte(AddressAbsY())); break;
    case 0xDA: Push(XRegister); break;
    case 0xDD: Compare(Accumulater, ReadByte(AddressAbsX())); break;
    case 0xDE: Modify(ShiftOp::DEC, AddressAbsX()); break;
    case 0xDF: BranchOnBit(5, true); break;

    case 0xE0: Compare(XRegister, FetchOperand()); break;
    case 0xE1: SBC(ReadByte(AddressIndirectX())); break;
    case 0xE3: BlockTransfer(TransferKind::TIA); break;
    case 0xE4: Compare(XRegister, ReadByte(AddressZP())); break;
    case 0xE5: SBC(ReadByte(AddressZP())); break;
    case 0xE6: Modify(ShiftOp::INC, AddressZP()); break;
    case 0xE7: SetBit(6); break;
    case 0xE8: ++XRegister; SetNZ(XRegister); break;
    case 0xE9: SBC(FetchOperand()); break;
    case 0xEA: break;   // NOP
    case 0xEC: Compare(XRegister, ReadByte(AddressAbs())); break;
    case 0xED: SBC(ReadByte(AddressAbs())); break;
    case 0xEE: Modify(ShiftOp::INC, AddressAbs()); break;
    case 0xEF: BranchOnBit(6, true); break;

    case 0xF0: Branch(FlagZ == 0); break;   // BEQ
    case 0xF1: SBC(ReadByte(AddressIndirectY())); break;
    case 0xF2: SBC(ReadByte(AddressIndirect())); break;
    case 0xF3: BlockTransfer(TransferKind::TAI); break;
    case 0xF4: FlagT = 1; break;   // SET: the next instruction works on (X)
    case 0xF5: SBC(ReadByte(AddressZPX())); break;
    case 0xF6: Modify(ShiftOp::INC, AddressZPX()); break;
    case 0xF7: SetBit(7); break;
    case 0xF8: FlagD = 1; break;
    case 0xF9: SBC(ReadByte(AddressAbsY())); break;
    case 0xFA: XRegister = Pull(); SetNZ(XRegister); break;
    case 0xFD: SBC(ReadByte(AddressAbsX())); break;
    case 0xFE: Modify(ShiftOp::INC, AddressAbsX()); break;
    case 0xFF: BranchOnBit(7, true); break;

    case 0x0B: case 0x1B: case 0x2B: case 0x33: case 0x3B: case 0x4B: case 0x5B: case 0x5C:
    case 0x63: case 0x6B: case 0x7B: case 0x8B: case 0x9B: case 0xAB: case 0xBB: case 0xCB:
    case 0xDB: case 0xDC: case 0xE2: case 0xEB: case 0xFB: case 0xFC:
        OutputInfo("Undefined Instruction %02X\n", opcode);
        break;
    }
}

template <bool SingleStep> void Run() {
    for (;;) {
        const uint8_t opcode = FetchOperand();
        Cycles -= CPUCycles[opcode];
        MemoryMode = FlagT != 0;
        FlagT = 0;
        ExecuteOpcode(opcode);
        if constexpr (SingleStep) {
            return;
        } else {
            if (CheckInterrupt == 0 && Cycles >= 0) continue;
            CheckInterrupt = 0;
            if (Cycles < 0) {
                if (PCEngine_TimerInterrupt() != 0) InterruptRequestRegister |= RequestTimer;
                if (PCEngine_InterruptRequest1() != 0) InterruptRequestRegister |= RequestIRQ1;
                Cycles += CyclesPerTimer;
                // A budget below the instructions' cost (a clock of 0 or of
                // a few kHz) never pays the overrun off; it is carried no
                // further than one longest instruction, so it cannot run
                // out of range. Such a clock ends a tick after every
                // instruction either way.
                if (Cycles < -LongestInstructionCycles) Cycles = -LongestInstructionCycles;
            }
            if (PCEngine_InterruptRequest2() != 0) InterruptRequestRegister |= RequestIRQ2;
            if (FlagI == 0) DispatchInterrupt();
            // SET and the instruction it changes stay together: the state
            // file has no place for the T flag.
            if (CPURunning == 0 && FlagT == 0) return;
        }
    }
}

// The processor section read by PCEngine_LoadCPU, applied by PCEngine_CommitCPU.
struct LoadedCPU {
    uint8_t a, x, y, s;
    uint16_t pc;
    uint8_t c, z, v, b, d, i, n;
    uint8_t timerReload, timerCounter, timerControl, timerPhase;
    uint8_t disable, request;
};
LoadedCPU Loaded{};

}  // namespace

uint8_t AssembleFlags() {
    return static_cast<uint8_t>((FlagC & 1) | (FlagZ == 0 ? 0x02 : 0) | (FlagI ? 0x04 : 0) | (FlagD ? 0x08 : 0) |
                                (FlagB ? 0x10 : 0) | (FlagT ? 0x20 : 0) | (FlagV ? 0x40 : 0) | (FlagN & 0x80));
}

void ApplyFlags(uint8_t flags) {
    FlagC = flags & 1;
    FlagZ = (flags & 0x02) ? 0 : 1;
    FlagI = (flags >> 2) & 1;
    FlagD = (flags >> 3) & 1;
    FlagB = (flags >> 4) & 1;
    FlagT = (flags >> 5) & 1;
    FlagV = flags & 0x40;
    FlagN = flags & 0x80;
}

void PCEngine_EmulateCPU() {
    CPURunning = -1;
    Cycles = CyclesPerTimer;
    PreviousBranchAddress = 0;
    BranchCounter = 0;
    Run<false>();
}

void PCEngine_StepCPU() { Run<true>(); }

void PCEngine_ResetCPU() {
    TimerReloadRegister = 0;
    TimerDownCounter = 0;
    TimerControlRegister = 0;
    TimerCycles = 0;
    InterruptDisableRegister = 0;
    InterruptRequestRegister = 0;
    CheckInterrupt = 0;
    Cycles = 0;
    PreviousBranchAddress = 0;
    BranchCounter = 0;
    Accumulater = 0;
    XRegister = 0;
    YRegister = 0;
    StackPointer = 0xFF;
    FlagC = 0;
    FlagZ = 1;
    FlagI = 1;
    FlagD = 0;
    FlagB = 1;
    FlagT = 0;
    FlagV = 0;
    FlagN = 0;
    MemoryMode = false;
    PCEngine_SetMappingRegister(0, BankIO);
    PCEngine_SetMappingRegister(1, BankRAMFirst);
    for (int n = 2; n < 8; ++n) PCEngine_SetMappingRegister(n, 0);
    const uint8_t* bank0 = PCEngine_BankMap[0];
    ProgramCounter = bank0 != nullptr ? static_cast<uint16_t>(bank0[0x1FFE] | (bank0[0x1FFF] << 8)) : 0;
}

int PCEngine_SaveCPU() {
    if (SaveTag("PC-Engine CPU") != 0) return -1;
    const uint8_t registers[4] = {Accumulater, XRegister, YRegister, StackPointer};
    if (SaveBlock(registers, sizeof(registers)) != 0 || SaveWord(ProgramCounter) != 0) return -1;
    const uint8_t fields[13] = {FlagC,
                                FlagZ,
                                FlagV,
                                FlagB,
                                FlagD,
                                FlagI,
                                FlagN,
                                TimerReloadRegister,
                                TimerDownCounter,
                                TimerControlRegister,
                                static_cast<uint8_t>(TimerCycles & 0xFF),
                                InterruptDisableRegister,
                                InterruptRequestRegister};
    return SaveBlock(fields, sizeof(fields));
}

int PCEngine_LoadCPU() {
    if (CheckTag("PC-Engine CPU") != 0) return -1;
    uint8_t registers[4];
    if (LoadBlock(registers, sizeof(registers)) != 0) return -1;
    const uint16_t pc = LoadWord();
    uint8_t fields[13];
    if (LoadBlock(fields, sizeof(fields)) != 0 || ImageShortRead()) return -1;
    Loaded = LoadedCPU{registers[0], registers[1], registers[2], registers[3], pc,
                       fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6],
                       fields[7], fields[8], fields[9], fields[10], fields[11], fields[12]};
    return 0;
}

void PCEngine_CommitCPU() {
    Accumulater = Loaded.a;
    XRegister = Loaded.x;
    YRegister = Loaded.y;
    StackPointer = Loaded.s;
    ProgramCounter = Loaded.pc;
    FlagC = Loaded.c & 1;
    FlagZ = Loaded.z;
    FlagV = Loaded.v;
    FlagB = Loaded.b;
    FlagD = Loaded.d;
    FlagI = Loaded.i;
    FlagN = Loaded.n;
    FlagT = 0;
    TimerReloadRegister = Loaded.timerReload & 0x7F;
    TimerDownCounter = Loaded.timerCounter;
    TimerControlRegister = Loaded.timerControl & 1;
    TimerCycles = Loaded.timerPhase;
    InterruptDisableRegister = Loaded.disable & 7;
    InterruptRequestRegister = Loaded.request & 7;
    CheckInterrupt = 0;
}

// ---- Timer ---------------------------------------------------------------------------
int PCEngine_TimerInterrupt() {
    if (TimerControlRegister == 0) return 0;
    TimerCycles += TimerStep;
    if (TimerCycles <= TicksPerSecond - 1) return 0;
    TimerCycles -= TicksPerSecond;
    if (TimerDownCounter == 0) {
        TimerDownCounter = TimerReloadRegister;
        return -1;
    }
    --TimerDownCounter;
    return 0;
}

int PCEngine_ReadHuC6280Timer() { return TimerDownCounter; }

void PCEngine_WriteHuC6280Timer(uint32_t reg, uint32_t value) {
    if ((reg & 1) == 0) {
        TimerReloadRegister = static_cast<uint8_t>(value & 0x7F);
        return;
    }
    TimerControlRegister = static_cast<uint8_t>(value & 1);
    if (TimerControlRegister) TimerDownCounter = TimerReloadRegister;
}

// ---- Interrupt controller ----------------------------------------------------------------
int PCEngine_ReadHuC6280Interrupt(uint32_t reg) {
    switch (reg & 3) {
    case 2: return InterruptDisableRegister & 7;
    case 3: return InterruptRequestRegister & 7;
    default: return 0;
    }
}

void PCEngine_WriteHuC6280Interrupt(uint32_t reg, uint32_t value) {
    switch (reg & 3) {
    case 2: InterruptDisableRegister = static_cast<uint8_t>(value & 7); break;
    case 3: InterruptRequestRegister &= static_cast<uint8_t>(~RequestTimer); break;
    default: break;
    }
}

// ---- Read-out -----------------------------------------------------------------------------
int GetHuC6280Accumulater() { return Accumulater; }
int GetHuC6280XRegister() { return XRegister; }
int GetHuC6280YRegister() { return YRegister; }
int GetHuC6280StackPointer() { return StackPointer; }
int GetHuC6280ProgramCounter() { return ProgramCounter; }
int GetHuC6280MappingRegister(int n) { return n >= 0 && n <= 7 ? PCEngine_MappingRegister[n] : 0; }
int GetHuC6280Flags() { return AssembleFlags(); }
void SetHuC6280ProgramCounter(int pc) { ProgramCounter = static_cast<uint16_t>(pc); }

}  // namespace pcengine
