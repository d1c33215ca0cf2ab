// The Famicom's processor: an NMOS 6502 without decimal mode, interpreted one
// instruction at a time through one switch on the opcode. Each instruction's
// base cost is charged against a budget of 113 cycles per scan line; when the
// budget is spent (or CLI / RTI end the line early) the scan-line hook and
// the interrupt sources run and the interrupts are taken.
//
// Memory traffic: opcode and operand bytes, and data below $2000 and from
// $8000, go through the CPU memory map; zero page, (zp,X)/(zp),Y pointers and
// the stack go straight to work RAM; data in $2000-$7FFF goes through the I/O
// dispatch; writes from $8000 go to the mapper.
#include <cstdint>

#include "famicom_internal.h"

namespace famicom {

uint8_t Accumulater = 0;
uint8_t XRegister = 0;
uint8_t YRegister = 0;
uint8_t StackPointer = 0xFF;
uint16_t ProgramCounter = 0;
uint8_t FlagC = 0;
uint8_t FlagZ = 1;
uint8_t FlagV = 0;
uint8_t FlagB = 0;
uint8_t FlagD = 0;
uint8_t FlagI = 1;
uint8_t FlagN = 0;
uint32_t InterruptRequestRegister = 0;
int32_t Cycles = 0;
int CheckInterrupt = 0;

// Base cycles per opcode. The documented opcodes have the published NMOS
// costs except ASL/ROL/LSR/ROR/DEC/INC abs,X (6) and JMP (ind) (6); the wait
// opcode $02 costs 0; undocumented opcodes are charged as listed.
constexpr int8_t CPUCycles[256] = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 0, 0, 5, 3, 5, 5, 3, 2, 2, 0, 6, 4, 6, 5,   // 0x
    2, 5, 5, 0, 5, 4, 6, 5, 2, 4, 2, 0, 6, 4, 6, 5,   // 1x
    6, 6, 0, 0, 3, 3, 5, 5, 4, 2, 2, 0, 4, 4, 6, 5,   // 2x
    2, 5, 5, 0, 4, 4, 6, 5, 2, 4, 2, 0, 4, 4, 6, 5,   // 3x
    6, 6, 0, 0, 0, 3, 5, 5, 3, 2, 2, 0, 3, 4, 6, 5,   // 4x
    2, 5, 5, 0, 0, 4, 6, 5, 2, 4, 3, 0, 0, 4, 6, 5,   // 5x
    6, 6, 0, 0, 3, 3, 5, 5, 4, 2, 2, 0, 6, 4, 6, 5,   // 6x
    2, 5, 5, 0, 4, 4, 6, 5, 2, 4, 4, 0, 6, 4, 6, 5,   // 7x
    3, 6, 0, 0, 3, 3, 3, 5, 2, 2, 2, 0, 4, 4, 4, 5,   // 8x
    2, 6, 5, 0, 4, 4, 4, 5, 2, 5, 2, 0, 4, 5, 5, 5,   // 9x
    2, 6, 2, 0, 3, 3, 3, 5, 2, 2, 2, 0, 4, 4, 4, 5,   // Ax
    2, 5, 5, 0, 4, 4, 4, 5, 2, 4, 2, 0, 4, 4, 4, 5,   // Bx
    2, 6, 0, 0, 3, 3, 5, 5, 2, 2, 2, 0, 4, 4, 6, 5,   // Cx
    2, 5, 5, 0, 0, 4, 6, 5, 2, 4, 3, 0, 0, 4, 6, 5,   // Dx
    2, 6, 0, 0, 3, 3, 5, 5, 2, 2, 2, 0, 4, 4, 6, 5,   // Ex
    2, 5, 5, 0, 0, 4, 6, 5, 2, 4, 4, 0, 0, 4, 6, 5,   // Fx
};
static_assert(sizeof(CPUCycles) == 256);
static_assert(CPUCycles[0x00] == 7 && CPUCycles[0x02] == 0 && CPUCycles[0x6C] == 6);
static_assert(CPUCycles[0x1E] == 6 && CPUCycles[0xFE] == 6 && CPUCycles[0x9D] == 5);
static_assert(CPUCycles[0xB1] == 5 && CPUCycles[0x91] == 6 && CPUCycles[0x20] == 6);

namespace {

constexpr uint32_t VectorNMI = 0xFFFA;
constexpr uint32_t VectorReset = 0xFFFC;
constexpr uint32_t VectorIRQ = 0xFFFE;
constexpr uint8_t OpcodeWait = 0x02;

// ---- Memory access ----------------------------------------------------------
inline uint8_t ReadMap(uint32_t address) {
    return FAMICOM_MemoryMap[(address >> 11) & 31][address & 0x7FF];
}

inline uint8_t Fetch() {
    uint8_t value = ReadMap(ProgramCounter);
    ProgramCounter = static_cast<uint16_t>(ProgramCounter + 1);
    return value;
}

inline uint32_t Fetch16() {
    uint32_t low = Fetch();
    return low | (static_cast<uint32_t>(Fetch()) << 8);
}

// Data read of an absolute, indexed or indirect effective address.
inline uint8_t ReadData(uint32_t address) {
    if (address - 0x2000u < 0x6000u) return static_cast<uint8_t>(FAMICOM_ReadIO(address));
    return ReadMap(address);
}

inline void WriteData(uint32_t address, uint8_t value) {
    if (address < 0x2000u) {
        FAMICOM_MemoryMap[address >> 11][address & 0x7FF] = value;
    } else if (address < 0x8000u) {
        FAMICOM_WriteIO(address, value);
    } else {
        FAMICOM_WriteROM(address, value);
    }
}

inline uint8_t& ZeroPage(uint32_t address) { return FAMICOM_RAMBank[address & 0xFF]; }

inline void Push(uint8_t value) {
    FAMICOM_RAMBank[0x100u + StackPointer] = value;
    StackPointer = static_cast<uint8_t>(StackPointer - 1);
}

inline uint8_t Pull() {
    StackPointer = static_cast<uint8_t>(StackPointer + 1);
    return FAMICOM_RAMBank[0x100u + StackPointer];
}

inline uint32_t ReadVector(uint32_t vector) {
    return ReadMap(vector) | (static_cast<uint32_t>(ReadMap(vector + 1)) << 8);
}

// ---- Effective addresses (operand bytes follow the opcode) -------------------
inline uint32_t AddressZeroPage() { return Fetch(); }
inline uint32_t AddressZeroPageX() { return (Fetch() + XRegister) & 0xFFu; }
inline uint32_t AddressZeroPageY() { return (Fetch() + YRegister) & 0xFFu; }
inline uint32_t AddressAbsolute() { return Fetch16(); }
inline uint32_t AddressAbsoluteX() { return (Fetch16() + XRegister) & 0xFFFFu; }
inline uint32_t AddressAbsoluteY() { return (Fetch16() + YRegister) & 0xFFFFu; }
// The pointer's high byte comes from page zero too ($FF wraps to $00).
inline uint32_t AddressIndirectX() {
    uint32_t pointer = (Fetch() + XRegister) & 0xFFu;
    return ZeroPage(pointer) | (static_cast<uint32_t>(ZeroPage(pointer + 1)) << 8);
}
inline uint32_t AddressIndirectY() {
    uint32_t pointer = Fetch();
    uint32_t base = ZeroPage(pointer) | (static_cast<uint32_t>(ZeroPage(pointer + 1)) << 8);
    return (base + YRegister) & 0xFFFFu;
}

// ---- Operations ---------------------------------------------------------------
inline void SetZN(uint8_t value) { FlagZ = FlagN = value; }

inline void ORA(uint8_t value) { SetZN(Accumulater |= value); }
inline void AND(uint8_t value) { SetZN(Accumulater &= value); }
inline void EOR(uint8_t value) { SetZN(Accumulater ^= value); }

// Binary whatever D says: the Famicom's processor has no decimal mode.
inline void ADC(uint8_t value) {
    uint32_t sum = Accumulater + value + FlagC;
    FlagV = static_cast<uint8_t>((~(Accumulater ^ value) & (Accumulater ^ sum) & 0x80) != 0);
    FlagC = static_cast<uint8_t>(sum > 0xFF);
    SetZN(Accumulater = static_cast<uint8_t>(sum));
}
inline void SBC(uint8_t value) { ADC(static_cast<uint8_t>(value ^ 0xFF)); }

inline void Compare(uint8_t reg, uint8_t value) {
    FlagC = static_cast<uint8_t>(reg >= value);
    SetZN(static_cast<uint8_t>(reg - value));
}

inline void BIT(uint8_t value) {
    FlagN = value;
    FlagV = value & 0x40;
    FlagZ = value & Accumulater;
}

inline uint8_t ASL(uint8_t value) {
    FlagC = value >> 7;
    uint8_t result = static_cast<uint8_t>(value << 1);
    SetZN(result);
    return result;
}
inline uint8_t LSR(uint8_t value) {
    FlagC = value & 1;
    uint8_t result = value >> 1;
    SetZN(result);
    return result;
}
inline uint8_t ROL(uint8_t value) {
    uint8_t result = static_cast<uint8_t>((value << 1) | FlagC);
    FlagC = value >> 7;
    SetZN(result);
    return result;
}
inline uint8_t ROR(uint8_t value) {
    uint8_t result = static_cast<uint8_t>((value >> 1) | (FlagC << 7));
    FlagC = value & 1;
    SetZN(result);
    return result;
}
inline uint8_t INC(uint8_t value) {
    uint8_t result = static_cast<uint8_t>(value + 1);
    SetZN(result);
    return result;
}
inline uint8_t DEC(uint8_t value) {
    uint8_t result = static_cast<uint8_t>(value - 1);
    SetZN(result);
    return result;
}

inline void Branch(bool taken) {
    int8_t offset = static_cast<int8_t>(Fetch());
    if (taken) {
        ProgramCounter = static_cast<uint16_t>(ProgramCounter + offset);
        Cycles -= 1;
    }
}

// Read-modify-write through the data paths (one read, one write).
template <uint8_t (*Operation)(uint8_t)>
inline void ModifyZeroPage(uint32_t address) {
    uint8_t& cell = ZeroPage(address);
    cell = Operation(cell);
}
template <uint8_t (*Operation)(uint8_t)>
inline void ModifyData(uint32_t address) {
    WriteData(address, Operation(ReadData(address)));
}

// Interrupt entry: PC and P (bit 4 clear, bit 5 set) pushed, I set. The NMOS
// 6502 leaves D as it is.
inline void EnterInterrupt(uint32_t vector) {
    Push(static_cast<uint8_t>(ProgramCounter >> 8));
    Push(static_cast<uint8_t>(ProgramCounter));
    Push(AssembleStatus());
    FlagI = 1;
    ProgramCounter = static_cast<uint16_t>(ReadVector(vector));
}

inline void UndefinedInstruction(uint8_t opcode) {
    OutputInfo("Undefined Instruction %02X\n", opcode);
}

// One instruction: fetch, charge, execute.
inline void ExecuteInstruction() {
    const uint8_t opcode = Fetch();
    Cycles -= CPUCycles[opcode];
    switch (opcode) {
    case 0x00: {  // BRK: pushes the address two bytes after the opcode, P with bits 4-5 set
        uint32_t resume = (ProgramCounter + 1) & 0xFFFFu;
        Push(static_cast<uint8_t>(resume >> 8));
        Push(static_cast<uint8_t>(resume));
        Push(static_cast<uint8_t>(AssembleStatus() | 0x10));
        FlagI = 1;
        ProgramCounter = static_cast<uint16_t>(ReadVector(VectorIRQ));
        break;
    }
    case 0x01: ORA(ReadData(AddressIndirectX())); break;
    case 0x02:  // wait for an interrupt: stay on this opcode and end the line
        ProgramCounter = static_cast<uint16_t>(ProgramCounter - 1);
        Cycles = -1;
        break;
    case 0x05: ORA(ZeroPage(AddressZeroPage())); break;
    case 0x06: ModifyZeroPage<ASL>(AddressZeroPage()); break;
    case 0x08: Push(static_cast<uint8_t>(AssembleStatus() | 0x10)); break;  // PHP
    case 0x09: ORA(Fetch()); break;
    case 0x0A: Accumulater = ASL(Accumulater); break;
    case 0x0D: ORA(ReadData(AddressAbsolute())); break;
    case 0x0E: ModifyData<ASL>(AddressAbsolute()); break;

    case 0x10: Branch((FlagN & 0x80) == 0); break;  // BPL
    case 0x11: ORA(ReadData(AddressIndirectY())); break;
    case 0x15: ORA(ZeroPage(AddressZeroPageX())); break;
    case 0x16: ModifyZeroPage<ASL>(AddressZeroPageX()); break;
    case 0x18: FlagC = 0; break;  // CLC
    case 0x19: ORA(ReadData(AddressAbsoluteY())); break;
    case 0x1D: ORA(ReadData(AddressAbsoluteX())); break;
    case 0x1E: ModifyData<ASL>(AddressAbsoluteX()); break;

    case 0x20: {  // JSR: pushes the address of its last byte
        uint32_t target = Fetch16();
        uint32_t last = (ProgramCounter - 1) & 0xFFFFu;
        Push(static_cast<uint8_t>(last >> 8));
        Push(static_cast<uint8_t>(last));
        ProgramCounter = static_cast<uint16_t>(target);
        break;
    }
    case 0x21: AND(ReadData(AddressIndirectX())); break;
    case 0x24: BIT(ZeroPage(AddressZeroPage())); break;
    case 0x25: AND(ZeroPage(AddressZeroPage())); break;
    case 0x26: ModifyZeroPage<ROL>(AddressZeroPage()); break;
    case 0x28: ApplyStatus(Pull()); break;  // PLP
    case 0x29: AND(Fetch()); break;
    case 0x2A: Accumulater = ROL(Accumulater); break;
    case 0x2C: BIT(ReadData(AddressAbsolute())); break;
    case 0x2D: AND(ReadData(AddressAbsolute())); break;
    case 0x2E: ModifyData<ROL>(AddressAbsolute()); break;

    case 0x30: Branch((FlagN & 0x80) != 0); break;  // BMI
    case 0x31: AND(ReadData(AddressIndirectY())); break;
    case 0x35: AND(ZeroPage(AddressZeroPageX())); break;
    case 0x36: ModifyZeroPage<ROL>(AddressZeroPageX()); break;
    case 0x38: FlagC = 1; break;  // SEC
    case 0x39: AND(ReadData(AddressAbsoluteY())); break;
    case 0x3D: AND(ReadData(AddressAbsoluteX())); break;
    case 0x3E: ModifyData<ROL>(AddressAbsoluteX()); break;

    case 0x40: {  // RTI: ends the line so that a pending interrupt is seen
        ApplyStatus(Pull());
        uint32_t low = Pull();
        ProgramCounter = static_cast<uint16_t>(low | (static_cast<uint32_t>(Pull()) << 8));
        CheckInterrupt = 1;
        break;
    }
    case 0x41: EOR(ReadData(AddressIndirectX())); break;
    case 0x45: EOR(ZeroPage(AddressZeroPage())); break;
    case 0x46: ModifyZeroPage<LSR>(AddressZeroPage()); break;
    case 0x48: Push(Accumulater); break;  // PHA
    case 0x49: EOR(Fetch()); break;
    case 0x4A: Accumulater = LSR(Accumulater); break;
    case 0x4C: ProgramCounter = static_cast<uint16_t>(Fetch16()); break;  // JMP abs
    case 0x4D: EOR(ReadData(AddressAbsolute())); break;
    case 0x4E: ModifyData<LSR>(AddressAbsolute()); break;

    case 0x50: Branch(FlagV == 0); break;  // BVC
    case 0x51: EOR(ReadData(AddressIndirectY())); break;
    case 0x55: EOR(ZeroPage(AddressZeroPageX())); break;
    case 0x56: ModifyZeroPage<LSR>(AddressZeroPageX()); break;
    case 0x58: FlagI = 0; CheckInterrupt = 1; break;  // CLI: ends the line
    case 0x59: EOR(ReadData(AddressAbsoluteY())); break;
    case 0x5D: EOR(ReadData(AddressAbsoluteX())); break;
    case 0x5E: ModifyData<LSR>(AddressAbsoluteX()); break;

    case 0x60: {  // RTS
        uint32_t low = Pull();
        uint32_t target = low | (static_cast<uint32_t>(Pull()) << 8);
        ProgramCounter = static_cast<uint16_t>(target + 1);
        break;
    }
    case 0x61: ADC(ReadData(AddressIndirectX())); break;
    case 0x65: ADC(ZeroPage(AddressZeroPage())); break;
    case 0x66: ModifyZeroPage<ROR>(AddressZeroPage()); break;
    case 0x68: SetZN(Accumulater = Pull()); break;  // PLA
    case 0x69: ADC(Fetch()); break;
    case 0x6A: Accumulater = ROR(Accumulater); break;
    case 0x6C: {  // JMP (ind): the high byte comes from the same 256-byte page
        uint32_t pointer = Fetch16();
        uint32_t low = ReadMap(pointer);
        uint32_t high = ReadMap((pointer & 0xFF00u) | ((pointer + 1) & 0xFFu));
        ProgramCounter = static_cast<uint16_t>(low | (high << 8));
        break;
    }
    case 0x6D: ADC(ReadData(AddressAbsolute())); break;
    case 0x6E: ModifyData<ROR>(AddressAbsolute()); break;

    case 0x70: Branch(FlagV != 0); break;  // BVS
    case 0x71: ADC(ReadData(AddressIndirectY())); break;
    case 0x75: ADC(ZeroPage(AddressZeroPageX())); break;
    case 0x76: ModifyZeroPage<ROR>(AddressZeroPageX()); break;
    case 0x78: FlagI = 1; break;  // SEI
    case 0x79: ADC(ReadData(AddressAbsoluteY())); break;
    case 0x7D: ADC(ReadData(AddressAbsoluteX())); break;
    case 0x7E: ModifyData<ROR>(AddressAbsoluteX()); break;

    case 0x81: WriteData(AddressIndirectX(), Accumulater); break;
    case 0x84: ZeroPage(AddressZeroPage()) = YRegister; break;
    case 0x85: ZeroPage(AddressZeroPage()) = Accumulater; break;
    case 0x86: ZeroPage(AddressZeroPage()) = XRegister; break;
    case 0x88: SetZN(--YRegister); break;  // DEY
    case 0x8A: SetZN(Accumulater = XRegister); break;  // TXA
    case 0x8C: WriteData(AddressAbsolute(), YRegister); break;
    case 0x8D: WriteData(AddressAbsolute(), Accumulater); break;
    case 0x8E: WriteData(AddressAbsolute(), XRegister); break;

    case 0x90: Branch(FlagC == 0); break;  // BCC
    case 0x91: WriteData(AddressIndirectY(), Accumulater); break;
    case 0x94: ZeroPage(AddressZeroPageX()) = YRegister; break;
    case 0x95: ZeroPage(AddressZeroPageX()) = Accumulater; break;
    case 0x96: ZeroPage(AddressZeroPageY()) = XRegister; break;
    case 0x98: SetZN(Accumulater = YRegister); break;  // TYA
    case 0x99: WriteData(AddressAbsoluteY(), Accumulater); break;
    case 0x9A: StackPointer = XRegister; break;  // TXS
    case 0x9D: WriteData(AddressAbsoluteX(), Accumulater); break;

    case 0xA0: SetZN(YRegister = Fetch()); break;
    case 0xA1: SetZN(Accumulater = ReadData(AddressIndirectX())); break;
    case 0xA2: SetZN(XRegister = Fetch()); break;
    case 0xA4: SetZN(YRegister = ZeroPage(AddressZeroPage())); break;
    case 0xA5: SetZN(Accumulater = ZeroPage(AddressZeroPage())); break;
    case 0xA6: SetZN(XRegister = ZeroPage(AddressZeroPage())); break;
    case 0xA8: SetZN(YRegister = Accumulater); break;  // TAY
    case 0xA9: SetZN(Accumulater = Fetch()); break;
    case 0xAA: SetZN(XRegister = Accumulater); break;  // TAX
    case 0xAC: SetZN(YRegister = ReadData(AddressAbsolute())); break;
    case 0xAD: SetZN(Accumulater = ReadData(AddressAbsolute())); break;
    case 0xAE: SetZN(XRegister = ReadData(AddressAbsolute())); break;

    case 0xB0: Branch(FlagC != 0); break;  // BCS
    case 0xB1: SetZN(Accumulater = ReadData(AddressIndirectY())); break;
    case 0xB4: SetZN(YRegister = ZeroPage(AddressZeroPageX())); break;
    case 0xB5: SetZN(Accumulater = ZeroPage(AddressZeroPageX())); break;
    case 0xB6: SetZN(XRegister = ZeroPage(AddressZeroPageY())); break;
    case 0xB8: FlagV = 0; break;  // CLV
    case 0xB9: SetZN(Accumulater = ReadData(AddressAbsoluteY())); break;
    case 0xBA: SetZN(XRegister = StackPointer); break;  // TSX
    case 0xBC: SetZN(YRegister = ReadData(AddressAbsoluteX())); break;
    case 0xBD: SetZN(Accumulater = ReadData(AddressAbsoluteX())); break;
    case 0xBE: SetZN(XRegister = ReadData(AddressAbsoluteY())); break;

    case 0xC0: Compare(YRegister, Fetch()); break;
    case 0xC1: Compare(Accumulater, ReadData(AddressIndirectX())); break;
    case 0xC4: Compare(YRegister, ZeroPage(AddressZeroPage())); break;
    case 0xC5: Compare(Accumulater, ZeroPage(AddressZeroPage())); break;
    case 0xC6: ModifyZeroPage<DEC>(AddressZeroPage()); break;
    case 0xC8: SetZN(++YRegister); break;  // INY
    case 0xC9: Compare(Accumulater, Fetch()); break;
    case 0xCA: SetZN(--XRegister); break;  // DEX
    case 0xCC: Compare(YRegister, ReadData(AddressAbsolute())); break;
    case 0xCD: Compare(Accumulater, ReadData(AddressAbsolute())); break;
    case 0xCE: ModifyData<DEC>(AddressAbsolute()); break;

    case 0xD0: Branch(FlagZ != 0); break;  // BNE
    case 0xD1: Compare(Accumulater, ReadData(AddressIndirectY())); break;
    case 0xD5: Compare(Accumulater, ZeroPage(AddressZeroPageX())); break;
    case 0xD6: ModifyZeroPage<DEC>(AddressZeroPageX()); break;
    case 0xD8: FlagD = 0; break;  // CLD
    case 0xD9: Compare(Accumulater, ReadData(AddressAbsoluteY())); break;
    case 0xDD: Compare(Accumulater, ReadData(AddressAbsoluteX())); break;
    case 0xDE: ModifyData<DEC>(AddressAbsoluteX()); break;

    case 0xE0: Compare(XRegister, Fetch()); break;
    case 0xE1: SBC(ReadData(AddressIndirectX())); break;
    case 0xE4: Compare(XRegister, ZeroPage(AddressZeroPage())); break;
    case 0xE5: SBC(ZeroPage(AddressZeroPage())); break;
    case 0xE6: ModifyZeroPage<INC>(AddressZeroPage()); break;
    case 0xE8: SetZN(++XRegister); break;  // INX
    case 0xE9: SBC(Fetch()); break;
    case 0xEA: break;  // NOP
    case 0xEC: Compare(XRegister, ReadData(AddressAbsolute())); break;
    case 0xED: SBC(ReadData(AddressAbsolute())); break;
    case 0xEE: ModifyData<INC>(AddressAbsolute()); break;

    case 0xF0: Branch(FlagZ == 0); break;  // BEQ
    case 0xF1: SBC(ReadData(AddressIndirectY())); break;
    case 0xF5: SBC(ZeroPage(AddressZeroPageX())); break;
    case 0xF6: ModifyZeroPage<INC>(AddressZeroPageX()); break;
    case 0xF8: FlagD = 1; break;  // SED
    case 0xF9: SBC(ReadData(AddressAbsoluteY())); break;
    case 0xFD: SBC(ReadData(AddressAbsoluteX())); break;
    case 0xFE: ModifyData<INC>(AddressAbsoluteX()); break;

    default:  // the undocumented opcodes: one byte, nothing but the cost
        UndefinedInstruction(opcode);
        break;
    }
}

// The end of a scan line. Returns true when the processor loop should stop.
inline bool EndScanLine() {
    CheckInterrupt = 0;
    if (FAMICOM_NonMaskableInterrupt()) InterruptRequestRegister |= RequestNMI;
    if (FAMICOM_InterruptRequest()) InterruptRequestRegister |= RequestIRQ;
    if (InterruptRequestRegister & RequestNMI) {
        InterruptRequestRegister &= ~RequestNMI;
        // An NMI steps over the wait opcode, so RTI resumes after it.
        if (ReadMap(ProgramCounter) == OpcodeWait) {
            ProgramCounter = static_cast<uint16_t>(ProgramCounter + 1);
        }
        EnterInterrupt(VectorNMI);
    }
    if (FlagI == 0 && (InterruptRequestRegister & RequestIRQ)) {
        InterruptRequestRegister &= ~RequestIRQ;
        EnterInterrupt(VectorIRQ);
    }
    Cycles += CyclesPerTimer;
    return CPURunning == 0;
}

}  // namespace

uint8_t AssembleStatus() {
    return static_cast<uint8_t>((FlagC ? 0x01 : 0) | (FlagZ == 0 ? 0x02 : 0) | (FlagI ? 0x04 : 0) |
                                (FlagD ? 0x08 : 0) | 0x20 | (FlagV ? 0x40 : 0) | (FlagN & 0x80));
}

// Bits 4 and 5 of a pulled status byte are not flags of the chip.
void ApplyStatus(uint8_t status) {
    FlagC = status & 0x01;
    FlagZ = (status & 0x02) ? 0 : 1;
    FlagI = status & 0x04;
    FlagD = status & 0x08;
    FlagV = status & 0x40;
    FlagN = status & 0x80;
}

void FAMICOM_EmulateCPU() {
    CPURunning = -1;
    Cycles = CyclesPerTimer;
    for (;;) {
        ExecuteInstruction();
        if (CheckInterrupt == 0 && Cycles >= 0) continue;
        if (EndScanLine()) return;
    }
}

void FAMICOM_StepCPU() {
    ExecuteInstruction();
    if (CheckInterrupt != 0 || Cycles < 0) (void)EndScanLine();
}

void FAMICOM_ResetCPU() {
    Accumulater = XRegister = YRegister = 0;
    StackPointer = 0xFF;
    FlagC = 0;
    FlagZ = 1;
    FlagV = FlagB = FlagD = 0;
    FlagI = 1;
    FlagN = 0;
    ProgramCounter = static_cast<uint16_t>(ReadVector(VectorReset));
    InterruptRequestRegister = 0;
    CheckInterrupt = 0;
    Cycles = CyclesPerTimer;
}

int FAMICOM_SaveCPU() {
    int failed = SaveTag("FAMICOM CPU");
    failed |= SaveByte(Accumulater);
    failed |= SaveByte(XRegister);
    failed |= SaveByte(YRegister);
    failed |= SaveByte(StackPointer);
    failed |= SaveWord(ProgramCounter);
    for (uint8_t flag : {FlagC, FlagZ, FlagV, FlagB, FlagD, FlagI, FlagN}) failed |= SaveByte(flag);
    failed |= SaveInt(InterruptRequestRegister);
    return failed ? -1 : 0;
}

namespace {
// A section read by FAMICOM_LoadCPU, applied by FAMICOM_CommitCPU.
uint8_t LoadedCPU[4 + 2 + 7 + 4];
}  // namespace

// Reads the section into temporaries and checks that every value is one the
// processor can hold (carry 0/1, request bits 0-1); nothing is applied until
// FAMICOM_CommitCPU, so that a later section's failure changes nothing.
int FAMICOM_LoadCPU() {
    if (CheckTag("FAMICOM CPU") != 0) return -1;
    if (LoadBlock(LoadedCPU, sizeof(LoadedCPU)) != 0) return -1;
    const uint8_t* bytes = LoadedCPU;
    uint32_t requests = bytes[13] | (bytes[14] << 8) | (bytes[15] << 16) | (static_cast<uint32_t>(bytes[16]) << 24);
    if (bytes[6] > 1 || (requests & ~(RequestIRQ | RequestNMI)) != 0) return -1;
    return 0;
}

void FAMICOM_CommitCPU() {
    const uint8_t* bytes = LoadedCPU;
    Accumulater = bytes[0];
    XRegister = bytes[1];
    YRegister = bytes[2];
    StackPointer = bytes[3];
    ProgramCounter = static_cast<uint16_t>(bytes[4] | (bytes[5] << 8));
    FlagC = bytes[6];
    FlagZ = bytes[7];
    FlagV = bytes[8];
    FlagB = bytes[9];
    FlagD = bytes[10];
    FlagI = bytes[11];
    FlagN = bytes[12];
    InterruptRequestRegister = bytes[13] | (bytes[14] << 8) | (bytes[15] << 16) | (static_cast<uint32_t>(bytes[16]) << 24);
    CheckInterrupt = 0;
}

int FAMICOM_WaitCPU(int n) {
    Cycles -= n;
    return Cycles;
}

void FAMICOM_CheckInterrupt() { CheckInterrupt = 1; }

int Get6502Accumulater() { return Accumulater; }
int Get6502XRegister() { return XRegister; }
int Get6502YRegister() { return YRegister; }
int Get6502StackPointer() { return StackPointer; }
int Get6502ProgramCounter() { return ProgramCounter; }
int Get6502Flags() { return AssembleStatus(); }
void Set6502ProgramCounter(int pc) { ProgramCounter = static_cast<uint16_t>(pc); }

}  // namespace famicom
