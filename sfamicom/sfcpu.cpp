// The Super Famicom's 65C816 processor. One width loop, a template over the
// accumulator width (WideM) and the index width (WideX), holds the switch on
// the opcode; the run loop instantiates it four times and selects a copy from
// E, M and X, leaving it when an instruction may have changed them
// (ChangeFlag) or when a line of 400 cycles is spent.
//
// Instruction results follow the chip:
//  - emulation mode keeps S in page 1 and M and X set; the 6502 stack
//    instructions wrap inside page 1, the 65C816 additions (PEA, PEI, PER,
//    PHD, PLD, PLB, JSL, RTL, JSR (a,x)) may step outside it and S is put back
//    into page 1 afterwards; interrupts push no program bank there and use the
//    emulation vectors; with the low byte of D at 0 the direct page, and the
//    pointers of (d), (d,x) and (d),y, wrap inside the 256-byte page;
//  - direct page and stack stay in bank 0 and wrap at 16 bits; data
//    addresses formed from DB or a long address carry into the next bank;
//  - decimal ADC and SBC in both widths, with V from the binary sum of the
//    digits as the chip gives it;
//  - BIT # and TSB/TRB change only Z; WDM skips its signature byte; STP
//    stops the processor until a reset.
#include <cstdint>
#include <type_traits>

#include "sfamicom_internal.h"

namespace sfamicom {

uint16_t _Accumulater = 0;
uint16_t _XRegister = 0;
uint16_t _YRegister = 0;
uint16_t _StackPointer = 0;
uint16_t ProgramCounter = 0;
uint16_t DirectRegister = 0;
uint32_t ProgramBank = 0;
uint32_t DataBank = 0;

uint8_t FlagC = 0;
uint16_t FlagZ = 1;
uint8_t FlagI = 1;
uint8_t FlagD = 0;
uint8_t FlagX = 1;
uint8_t FlagM = 1;
uint8_t FlagV = 0;
uint8_t FlagN = 0;
uint8_t FlagE = 1;

uint16_t InterruptRequestRegister = 0;
int32_t Cycles = 0;
uint32_t ChangeFlag = 0;
uint8_t Waiting = 0;
uint8_t Stopped = 0;

// Base cost of each opcode, charged before it runs; taken branches, BRA, BRL
// and JMP a / (a) / (a,x) take one cycle more.
constexpr int8_t CPUCycles[256] = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    8, 6, 8, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,   // 0x
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,   // 1x
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,   // 2x
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,   // 3x
    7, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,   // 4x
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,   // 5x
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,   // 6x
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,   // 7x
    2, 6, 3, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,   // 8x
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,   // 9x
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,   // Ax
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,   // Bx
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 4, 5,   // Cx
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,   // Dx
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,   // Ex
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,   // Fx
};
static_assert(sizeof(CPUCycles) == 256);
static_assert(CPUCycles[0x00] == 8 && CPUCycles[0x54] == 7 && CPUCycles[0x44] == 7);
static_assert(CPUCycles[0xCE] == 4 && CPUCycles[0xEE] == 6 && CPUCycles[0xFC] == 6);
static_assert(CPUCycles[0x80] == 2 && CPUCycles[0x82] == 3 && CPUCycles[0x4C] == 3);

namespace {

// ---- Memory -------------------------------------------------------------------------

inline uint8_t ReadByte(uint32_t address) {
    address &= 0xFFFFFF;
    const uint32_t page = address >> PageShift;
    if (SUPERFAMICOM_MemoryType[page] == MemoryTypeIO)
        return static_cast<uint8_t>(SUPERFAMICOM_ReadIO(address & 0xFFFF));
    return SUPERFAMICOM_MemoryMap[page][address & PageOffsetMask];
}

inline void WriteByte(uint32_t address, uint8_t value) {
    address &= 0xFFFFFF;
    const uint32_t page = address >> PageShift;
    switch (SUPERFAMICOM_MemoryType[page]) {
        case MemoryTypeRAM: SUPERFAMICOM_MemoryMap[page][address & PageOffsetMask] = value; return;
        case MemoryTypeIO: (void)SUPERFAMICOM_WriteIO(address & 0xFFFF, value); return;
        case MemoryTypeROM: return;
    }
}

// The byte after `address`: in the next bank for data addresses (Linear),
// inside the same bank for the direct page, the stack, the program stream
// and pointers in a fixed bank.
inline uint32_t NextAddress(uint32_t address, bool inBank) {
    return inBank ? (address & 0xFF0000) | ((address + 1) & 0xFFFF) : (address + 1) & 0xFFFFFF;
}

inline uint16_t ReadWord(uint32_t address, bool inBank) {
    address &= 0xFFFFFF;
    if ((address & PageOffsetMask) != PageOffsetMask) {
        // Both bytes in one page: one host access, or two register reads.
        const uint32_t page = address >> PageShift;
        if (SUPERFAMICOM_MemoryType[page] == MemoryTypeIO) {
            const uint8_t low = static_cast<uint8_t>(SUPERFAMICOM_ReadIO(address & 0xFFFF));
            return static_cast<uint16_t>(low | (SUPERFAMICOM_ReadIO((address + 1) & 0xFFFF) & 0xFF) << 8);
        }
        const uint8_t* p = SUPERFAMICOM_MemoryMap[page] + (address & PageOffsetMask);
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    const uint8_t low = ReadByte(address);
    return static_cast<uint16_t>(low | ReadByte(NextAddress(address, inBank)) << 8);
}

inline void WriteWord(uint32_t address, uint16_t value, bool inBank) {
    address &= 0xFFFFFF;
    if ((address & PageOffsetMask) != PageOffsetMask) {
        const uint32_t page = address >> PageShift;
        switch (SUPERFAMICOM_MemoryType[page]) {
            case MemoryTypeRAM: {
                uint8_t* p = SUPERFAMICOM_MemoryMap[page] + (address & PageOffsetMask);
                p[0] = static_cast<uint8_t>(value);
                p[1] = static_cast<uint8_t>(value >> 8);
                return;
            }
            case MemoryTypeIO:
                (void)SUPERFAMICOM_WriteIO(address & 0xFFFF, value & 0xFF);
                (void)SUPERFAMICOM_WriteIO((address + 1) & 0xFFFF, value >> 8);
                return;
            case MemoryTypeROM: return;
        }
        return;
    }
    WriteByte(address, static_cast<uint8_t>(value));
    WriteByte(NextAddress(address, inBank), static_cast<uint8_t>(value >> 8));
}

// ---- Widths -----------------------------------------------------------------------------

template <bool Wide> using Unit = std::conditional_t<Wide, uint16_t, uint8_t>;
template <bool Wide> inline constexpr uint32_t TopBit = Wide ? 0x8000 : 0x80;
template <bool Wide> inline constexpr uint32_t Mask = Wide ? 0xFFFF : 0xFF;

template <bool Wide> inline void SetNZ(uint32_t value) {
    FlagZ = static_cast<uint16_t>(value & Mask<Wide>);
    FlagN = static_cast<uint8_t>(Wide ? value >> 8 : value);
}

template <bool Wide> inline uint32_t GetA() { return _Accumulater & Mask<Wide>; }
template <bool Wide> inline void SetA(uint32_t value) {
    if constexpr (Wide) _Accumulater = static_cast<uint16_t>(value);
    else _Accumulater = static_cast<uint16_t>((_Accumulater & 0xFF00) | (value & 0xFF));
}
// Index registers: the high byte is 0 while the index width is 8.
template <bool Wide> inline uint16_t Index(uint32_t value) { return static_cast<uint16_t>(value & Mask<Wide>); }

// An effective address and how its second byte is found.
struct Ea {
    uint32_t address;
    bool inBank;
};

template <bool Wide> inline uint32_t Load(Ea ea) {
    if constexpr (Wide) return ReadWord(ea.address, ea.inBank);
    else return ReadByte(ea.address);
}
template <bool Wide> inline void Store(Ea ea, uint32_t value) {
    if constexpr (Wide) WriteWord(ea.address, static_cast<uint16_t>(value), ea.inBank);
    else WriteByte(ea.address, static_cast<uint8_t>(value));
}
// Read-modify-write results: the chip writes the high byte first.
template <bool Wide> inline void StoreBack(Ea ea, uint32_t value) {
    if constexpr (Wide) {
        const uint32_t address = ea.address & 0xFFFFFF;
        if ((address & PageOffsetMask) != PageOffsetMask &&
            SUPERFAMICOM_MemoryType[address >> PageShift] != MemoryTypeIO) {
            WriteWord(address, static_cast<uint16_t>(value), ea.inBank);
            return;
        }
        WriteByte(NextAddress(address, ea.inBank), static_cast<uint8_t>(value >> 8));
        WriteByte(address, static_cast<uint8_t>(value));
    } else {
        WriteByte(ea.address, static_cast<uint8_t>(value));
    }
}

// ---- Instruction stream -----------------------------------------------------------------

inline uint8_t FetchByte() {
    const uint8_t value = ReadByte(ProgramBank | ProgramCounter);
    ++ProgramCounter;
    return value;
}
inline uint16_t FetchWord() {
    const uint16_t value = ReadWord(ProgramBank | ProgramCounter, true);
    ProgramCounter = static_cast<uint16_t>(ProgramCounter + 2);
    return value;
}
inline uint32_t FetchLong() {
    const uint32_t word = FetchWord();
    return word | static_cast<uint32_t>(FetchByte()) << 16;
}

// ---- Stack ----------------------------------------------------------------------------------
// The 6502 forms wrap inside page 1 in emulation mode; the "N" forms of the
// 65C816 additions step through all of bank 0 and the instruction puts S
// back into page 1 afterwards (EndNewStack).

inline void Push8(uint32_t value) {
    WriteByte(_StackPointer, static_cast<uint8_t>(value));
    _StackPointer = FlagE ? static_cast<uint16_t>(0x100 | ((_StackPointer - 1) & 0xFF))
                          : static_cast<uint16_t>(_StackPointer - 1);
}
inline uint8_t Pull8() {
    _StackPointer = FlagE ? static_cast<uint16_t>(0x100 | ((_StackPointer + 1) & 0xFF))
                          : static_cast<uint16_t>(_StackPointer + 1);
    return ReadByte(_StackPointer);
}
inline void Push16(uint32_t value) {
    Push8(value >> 8);
    Push8(value);
}
inline uint16_t Pull16() {
    const uint8_t low = Pull8();
    return static_cast<uint16_t>(low | Pull8() << 8);
}
inline void PushN8(uint32_t value) {
    WriteByte(_StackPointer, static_cast<uint8_t>(value));
    _StackPointer = static_cast<uint16_t>(_StackPointer - 1);
}
inline uint8_t PullN8() {
    _StackPointer = static_cast<uint16_t>(_StackPointer + 1);
    return ReadByte(_StackPointer);
}
inline void PushN16(uint32_t value) {
    PushN8(value >> 8);
    PushN8(value);
}
inline uint16_t PullN16() {
    const uint8_t low = PullN8();
    return static_cast<uint16_t>(low | PullN8() << 8);
}
inline void EndNewStack() {
    if (FlagE) _StackPointer = static_cast<uint16_t>(0x100 | (_StackPointer & 0xFF));
}

// ---- Addressing modes -------------------------------------------------------------------------

// A direct page byte: bank 0, wrapping at 16 bits, or inside the page in
// emulation mode while the low byte of D is 0.
inline uint16_t DirectAddress(uint32_t offset) {
    if (FlagE && (DirectRegister & 0xFF) == 0)
        return static_cast<uint16_t>(DirectRegister | (offset & 0xFF));
    return static_cast<uint16_t>(DirectRegister + offset);
}
// A pointer word in the direct page, both bytes by the direct page rule.
inline uint16_t DirectPointer(uint32_t offset) {
    if (FlagE && (DirectRegister & 0xFF) == 0) {
        const uint8_t low = ReadByte(DirectAddress(offset));
        return static_cast<uint16_t>(low | ReadByte(DirectAddress(offset + 1)) << 8);
    }
    return ReadWord(static_cast<uint16_t>(DirectRegister + offset), true);
}
// A long pointer in the direct page: bank 0, no page wrapping.
inline uint32_t DirectLongPointer(uint32_t offset) {
    const uint16_t at = static_cast<uint16_t>(DirectRegister + offset);
    const uint32_t word = ReadWord(at, true);
    return word | static_cast<uint32_t>(ReadByte(static_cast<uint16_t>(at + 2))) << 16;
}

template <bool Wide> inline Ea Immediate() {
    const Ea ea{ProgramBank | ProgramCounter, true};
    ProgramCounter = static_cast<uint16_t>(ProgramCounter + (Wide ? 2 : 1));
    return ea;
}
inline Ea Absolute() { return {DataBank | FetchWord(), false}; }
inline Ea AbsoluteX() { return {((DataBank | FetchWord()) + _XRegister) & 0xFFFFFF, false}; }
inline Ea AbsoluteY() { return {((DataBank | FetchWord()) + _YRegister) & 0xFFFFFF, false}; }
inline Ea AbsoluteLong() { return {FetchLong(), false}; }
inline Ea AbsoluteLongX() { return {(FetchLong() + _XRegister) & 0xFFFFFF, false}; }
inline Ea Direct() { return {DirectAddress(FetchByte()), true}; }
inline Ea DirectX() { return {DirectAddress(FetchByte() + static_cast<uint32_t>(_XRegister)), true}; }
inline Ea DirectY() { return {DirectAddress(FetchByte() + static_cast<uint32_t>(_YRegister)), true}; }
inline Ea DirectIndirect() { return {DataBank | DirectPointer(FetchByte()), false}; }
inline Ea DirectIndexedIndirect() {
    return {DataBank | DirectPointer(FetchByte() + static_cast<uint32_t>(_XRegister)), false};
}
inline Ea DirectIndirectIndexed() {
    return {((DataBank | DirectPointer(FetchByte())) + _YRegister) & 0xFFFFFF, false};
}
inline Ea DirectIndirectLong() { return {DirectLongPointer(FetchByte()), false}; }
inline Ea DirectIndirectLongY() { return {(DirectLongPointer(FetchByte()) + _YRegister) & 0xFFFFFF, false}; }
inline Ea StackRelative() { return {static_cast<uint16_t>(_StackPointer + FetchByte()), true}; }
inline Ea StackRelativeIndirectY() {
    const uint16_t pointer = ReadWord(static_cast<uint16_t>(_StackPointer + FetchByte()), true);
    return {((DataBank | pointer) + _YRegister) & 0xFFFFFF, false};
}

// ---- Operations -----------------------------------------------------------------------------------

template <bool W> inline void ORA(Ea ea) { SetA<W>(GetA<W>() | Load<W>(ea)); SetNZ<W>(GetA<W>()); }
template <bool W> inline void AND(Ea ea) { SetA<W>(GetA<W>() & Load<W>(ea)); SetNZ<W>(GetA<W>()); }
template <bool W> inline void EOR(Ea ea) { SetA<W>(GetA<W>() ^ Load<W>(ea)); SetNZ<W>(GetA<W>()); }
template <bool W> inline void LDA(Ea ea) { SetA<W>(Load<W>(ea)); SetNZ<W>(GetA<W>()); }
template <bool W> inline void LDX(Ea ea) { _XRegister = Index<W>(Load<W>(ea)); SetNZ<W>(_XRegister); }
template <bool W> inline void LDY(Ea ea) { _YRegister = Index<W>(Load<W>(ea)); SetNZ<W>(_YRegister); }
template <bool W> inline void STA(Ea ea) { Store<W>(ea, GetA<W>()); }
template <bool W> inline void STX(Ea ea) { Store<W>(ea, _XRegister); }
template <bool W> inline void STY(Ea ea) { Store<W>(ea, _YRegister); }
template <bool W> inline void STZ(Ea ea) { Store<W>(ea, 0); }

template <bool W> inline void Compare(uint32_t reg, uint32_t m) {
    const uint32_t difference = reg + (~m & Mask<W>) + 1;
    FlagC = difference > Mask<W> ? 1 : 0;
    SetNZ<W>(difference);
}
template <bool W> inline void CMP(Ea ea) { Compare<W>(GetA<W>(), Load<W>(ea)); }
template <bool W> inline void CPX(Ea ea) { Compare<W>(_XRegister, Load<W>(ea)); }
template <bool W> inline void CPY(Ea ea) { Compare<W>(_YRegister, Load<W>(ea)); }

template <bool W> inline void BIT(Ea ea) {
    const uint32_t m = Load<W>(ea);
    FlagN = static_cast<uint8_t>(W ? m >> 8 : m);
    FlagV = (m & (TopBit<W> >> 1)) ? 1 : 0;
    FlagZ = static_cast<uint16_t>(m & GetA<W>());
}

// Sum of A, m and C, binary or decimal digit by digit. V comes from the sum
// before the top digit's adjustment, as the chip forms it.
template <bool W> inline void AddWithCarry(uint32_t m) {
    const int32_t a = static_cast<int32_t>(GetA<W>());
    const int32_t b = static_cast<int32_t>(m & Mask<W>);
    int32_t carry = FlagC ? 1 : 0;
    int32_t r;
    if (!FlagD) {
        r = a + b + carry;
    } else {
        r = (a & 0x000F) + (b & 0x000F) + carry;
        if (r > 0x0009) r += 0x0006;
        carry = r > 0x000F;
        r = (a & 0x00F0) + (b & 0x00F0) + (carry << 4) + (r & 0x000F);
        if constexpr (W) {
            if (r > 0x009F) r += 0x0060;
            carry = r > 0x00FF;
            r = (a & 0x0F00) + (b & 0x0F00) + (carry << 8) + (r & 0x00FF);
            if (r > 0x09FF) r += 0x0600;
            carry = r > 0x0FFF;
            r = (a & 0xF000) + (b & 0xF000) + (carry << 12) + (r & 0x0FFF);
        }
    }
    FlagV = (~(a ^ b) & (a ^ r) & static_cast<int32_t>(TopBit<W>)) ? 1 : 0;
    if (FlagD && r > (W ? 0x9FFF : 0x9F)) r += W ? 0x6000 : 0x60;
    FlagC = r > static_cast<int32_t>(Mask<W>) ? 1 : 0;
    SetA<W>(static_cast<uint32_t>(r) & Mask<W>);
    SetNZ<W>(GetA<W>());
}

// A - m - (1 - C): the sum with the complement of m, decimal digit by digit.
template <bool W> inline void SubtractWithBorrow(uint32_t m) {
    const int32_t a = static_cast<int32_t>(GetA<W>());
    const int32_t b = static_cast<int32_t>(~m & Mask<W>);
    int32_t carry = FlagC ? 1 : 0;
    int32_t r;
    if (!FlagD) {
        r = a + b + carry;
    } else {
        r = (a & 0x000F) + (b & 0x000F) + carry;
        if (r <= 0x000F) r -= 0x0006;
        carry = r > 0x000F;
        r = (a & 0x00F0) + (b & 0x00F0) + (carry << 4) + (r & 0x000F);
        if constexpr (W) {
            if (r <= 0x00FF) r -= 0x0060;
            carry = r > 0x00FF;
            r = (a & 0x0F00) + (b & 0x0F00) + (carry << 8) + (r & 0x00FF);
            if (r <= 0x0FFF) r -= 0x0600;
            carry = r > 0x0FFF;
            r = (a & 0xF000) + (b & 0xF000) + (carry << 12) + (r & 0x0FFF);
        }
    }
    FlagV = (~(a ^ b) & (a ^ r) & static_cast<int32_t>(TopBit<W>)) ? 1 : 0;
    if (FlagD && r <= static_cast<int32_t>(Mask<W>)) r -= W ? 0x6000 : 0x60;
    FlagC = r > static_cast<int32_t>(Mask<W>) ? 1 : 0;
    SetA<W>(static_cast<uint32_t>(r) & Mask<W>);
    SetNZ<W>(GetA<W>());
}
template <bool W> inline void ADC(Ea ea) { AddWithCarry<W>(Load<W>(ea)); }
template <bool W> inline void SBC(Ea ea) { SubtractWithBorrow<W>(Load<W>(ea)); }

// Shifts and rotates of a value in the width; C and N, Z set.
template <bool W> inline uint32_t ShiftLeft(uint32_t v, uint32_t in) {
    FlagC = (v & TopBit<W>) ? 1 : 0;
    v = ((v << 1) | in) & Mask<W>;
    SetNZ<W>(v);
    return v;
}
template <bool W> inline uint32_t ShiftRight(uint32_t v, uint32_t in) {
    FlagC = static_cast<uint8_t>(v & 1);
    v = (v >> 1) | (in ? TopBit<W> : 0);
    SetNZ<W>(v);
    return v;
}
template <bool W> inline uint32_t AslValue(uint32_t v) { return ShiftLeft<W>(v, 0); }
template <bool W> inline uint32_t RolValue(uint32_t v) { return ShiftLeft<W>(v, FlagC ? 1 : 0); }
template <bool W> inline uint32_t LsrValue(uint32_t v) { return ShiftRight<W>(v, 0); }
template <bool W> inline uint32_t RorValue(uint32_t v) { return ShiftRight<W>(v, FlagC); }
template <bool W> inline uint32_t IncValue(uint32_t v) { v = (v + 1) & Mask<W>; SetNZ<W>(v); return v; }
template <bool W> inline uint32_t DecValue(uint32_t v) { v = (v - 1) & Mask<W>; SetNZ<W>(v); return v; }

template <bool W> inline void ASL(Ea ea) { StoreBack<W>(ea, AslValue<W>(Load<W>(ea))); }
template <bool W> inline void ROL(Ea ea) { StoreBack<W>(ea, RolValue<W>(Load<W>(ea))); }
template <bool W> inline void LSR(Ea ea) { StoreBack<W>(ea, LsrValue<W>(Load<W>(ea))); }
template <bool W> inline void ROR(Ea ea) { StoreBack<W>(ea, RorValue<W>(Load<W>(ea))); }
template <bool W> inline void INC(Ea ea) { StoreBack<W>(ea, IncValue<W>(Load<W>(ea))); }
template <bool W> inline void DEC(Ea ea) { StoreBack<W>(ea, DecValue<W>(Load<W>(ea))); }
// Test and set / reset bits: Z from m AND A, N and V untouched.
template <bool W> inline void TSB(Ea ea) {
    const uint32_t m = Load<W>(ea);
    FlagZ = static_cast<uint16_t>(m & GetA<W>());
    StoreBack<W>(ea, m | GetA<W>());
}
template <bool W> inline void TRB(Ea ea) {
    const uint32_t m = Load<W>(ea);
    FlagZ = static_cast<uint16_t>(m & GetA<W>());
    StoreBack<W>(ea, m & ~GetA<W>());
}

// ---- Flow --------------------------------------------------------------------------------------

inline void Branch(bool taken) {
    const int8_t displacement = static_cast<int8_t>(FetchByte());
    if (taken) {
        ProgramCounter = static_cast<uint16_t>(ProgramCounter + displacement);
        --Cycles;
    }
}

inline uint16_t ReadVector(uint16_t vector) { return ReadWord(vector, true); }

// BRK, COP and the interrupt entries. Native mode pushes PB, PC and P;
// emulation mode PC and P, with bit 4 clear for a hardware interrupt.
void EnterInterrupt(uint16_t nativeVector, uint16_t emulationVector, bool hardware) {
    if (Waiting) {
        ProgramCounter = static_cast<uint16_t>(ProgramCounter + 1);
        Waiting = 0;
    }
    if (!FlagE) Push8(ProgramBank >> 16);
    Push16(ProgramCounter);
    uint8_t p = GetStatusByte();
    if (FlagE && hardware) p &= static_cast<uint8_t>(~0x10);
    Push8(p);
    FlagD = 0;
    FlagI = 1;
    ProgramCounter = ReadVector(FlagE ? emulationVector : nativeVector);
    ProgramBank = 0;
}

inline void SoftwareInterrupt(uint16_t nativeVector, uint16_t emulationVector) {
    ProgramCounter = static_cast<uint16_t>(ProgramCounter + 1);   // the signature byte
    EnterInterrupt(nativeVector, emulationVector, false);
}

template <bool WideX> inline void BlockMove(int step) {
    const uint8_t destination = FetchByte();
    const uint8_t source = FetchByte();
    DataBank = static_cast<uint32_t>(destination) << 16;
    const uint8_t value = ReadByte(static_cast<uint32_t>(source) << 16 | _XRegister);
    WriteByte(DataBank | _YRegister, value);
    _XRegister = Index<WideX>(static_cast<uint32_t>(_XRegister + step));
    _YRegister = Index<WideX>(static_cast<uint32_t>(_YRegister + step));
    if (_Accumulater-- != 0) ProgramCounter = static_cast<uint16_t>(ProgramCounter - 3);
}

inline void ExchangeCarryEmulation() {
    const uint8_t oldE = FlagE ? 1 : 0;
    FlagE = FlagC ? 1 : 0;
    FlagC = oldE;
    if (FlagE) {
        FlagM = 0x20;
        FlagX = 0x10;
        _XRegister &= 0xFF;
        _YRegister &= 0xFF;
        _StackPointer = static_cast<uint16_t>(0x100 | (_StackPointer & 0xFF));
    }
    ChangeFlag = 1;
}

// ---- The width loop --------------------------------------------------------------------------------

// One instruction at fixed widths: fetch, charge, execute.
template <bool WideM, bool WideX> inline void Execute() {
    constexpr bool M = WideM;
    constexpr bool X = WideX;
    const uint8_t opcode = FetchByte();
    Cycles -= CPUCycles[opcode];
    switch (opcode) {
        case 0x00: SoftwareInterrupt(VectorNativeBRK, VectorEmulationIRQ); KeyBreak = -1; break;  // BRK
        case 0x01: ORA<M>(DirectIndexedIndirect()); break;  // ORA (d,x)
        case 0x02: SoftwareInterrupt(VectorNativeCOP, VectorEmulationCOP); break;  // COP
        case 0x03: ORA<M>(StackRelative()); break;          // ORA d,s
        case 0x04: TSB<M>(Direct()); break;                 // TSB d
        case 0x05: ORA<M>(Direct()); break;                 // ORA d
        case 0x06: ASL<M>(Direct()); break;                 // ASL d
        case 0x07: ORA<M>(DirectIndirectLong()); break;     // ORA [d]
        case 0x08: Push8(GetStatusByte()); break;           // PHP
        case 0x09: ORA<M>(Immediate<M>()); break;           // ORA #
        case 0x0A: SetA<M>(AslValue<M>(GetA<M>())); break;  // ASL A
        case 0x0B: PushN16(DirectRegister); EndNewStack(); break;  // PHD
        case 0x0C: TSB<M>(Absolute()); break;               // TSB a
        case 0x0D: ORA<M>(Absolute()); break;               // ORA a
        case 0x0E: ASL<M>(Absolute()); break;               // ASL a
        case 0x0F: ORA<M>(AbsoluteLong()); break;           // ORA al
        case 0x10: Branch((FlagN & 0x80) == 0); break;      // BPL
        case 0x11: ORA<M>(DirectIndirectIndexed()); break;  // ORA (d),y
        case 0x12: ORA<M>(DirectIndirect()); break;         // ORA (d)
        case 0x13: ORA<M>(StackRelativeIndirectY()); break; // ORA (d,s),y
        case 0x14: TRB<M>(Direct()); break;                 // TRB d
        case 0x15: ORA<M>(DirectX()); break;                // ORA d,x
        case 0x16: ASL<M>(DirectX()); break;                // ASL d,x
        case 0x17: ORA<M>(DirectIndirectLongY()); break;    // ORA [d],y
        case 0x18: FlagC = 0; break;                        // CLC
        case 0x19: ORA<M>(AbsoluteY()); break;              // ORA a,y
        case 0x1A: SetA<M>(IncValue<M>(GetA<M>())); break;  // INC A
        case 0x1B:                                          // TCS
            _StackPointer = FlagE ? static_cast<uint16_t>(0x100 | (_Accumulater & 0xFF)) : _Accumulater;
            break;
        case 0x1C: TRB<M>(Absolute()); break;               // TRB a
        case 0x1D: ORA<M>(AbsoluteX()); break;              // ORA a,x
        case 0x1E: ASL<M>(AbsoluteX()); break;              // ASL a,x
        case 0x1F: ORA<M>(AbsoluteLongX()); break;          // ORA al,x
        case 0x20: {                                        // JSR a
            const uint16_t target = FetchWord();
            Push16(static_cast<uint16_t>(ProgramCounter - 1));
            ProgramCounter = target;
            break;
        }
        case 0x21: AND<M>(DirectIndexedIndirect()); break;  // AND (d,x)
        case 0x22: {                                        // JSL al
            const uint32_t target = FetchLong();
            PushN8(ProgramBank >> 16);
            PushN16(static_cast<uint16_t>(ProgramCounter - 1));
            EndNewStack();
            ProgramCounter = static_cast<uint16_t>(target);
            ProgramBank = target & 0xFF0000;
            break;
        }
        case 0x23: AND<M>(StackRelative()); break;          // AND d,s
        case 0x24: BIT<M>(Direct()); break;                 // BIT d
        case 0x25: AND<M>(Direct()); break;                 // AND d
        case 0x26: ROL<M>(Direct()); break;                 // ROL d
        case 0x27: AND<M>(DirectIndirectLong()); break;     // AND [d]
        case 0x28: SetStatusByte(Pull8()); ChangeFlag = 1; break;  // PLP
        case 0x29: AND<M>(Immediate<M>()); break;           // AND #
        case 0x2A: SetA<M>(RolValue<M>(GetA<M>())); break;  // ROL A
        case 0x2B:                                          // PLD
            DirectRegister = PullN16();
            EndNewStack();
            SetNZ<true>(DirectRegister);
            break;
        case 0x2C: BIT<M>(Absolute()); break;               // BIT a
        case 0x2D: AND<M>(Absolute()); break;               // AND a
        case 0x2E: ROL<M>(Absolute()); break;               // ROL a
        case 0x2F: AND<M>(AbsoluteLong()); break;           // AND al
        case 0x30: Branch((FlagN & 0x80) != 0); break;      // BMI
        case 0x31: AND<M>(DirectIndirectIndexed()); break;  // AND (d),y
        case 0x32: AND<M>(DirectIndirect()); break;         // AND (d)
        case 0x33: AND<M>(StackRelativeIndirectY()); break; // AND (d,s),y
        case 0x34: BIT<M>(DirectX()); break;                // BIT d,x
        case 0x35: AND<M>(DirectX()); break;                // AND d,x
        case 0x36: ROL<M>(DirectX()); break;                // ROL d,x
        case 0x37: AND<M>(DirectIndirectLongY()); break;    // AND [d],y
        case 0x38: FlagC = 1; break;                        // SEC
        case 0x39: AND<M>(AbsoluteY()); break;              // AND a,y
        case 0x3A: SetA<M>(DecValue<M>(GetA<M>())); break;  // DEC A
        case 0x3B: _Accumulater = _StackPointer; SetNZ<true>(_Accumulater); break;  // TSC
        case 0x3C: BIT<M>(AbsoluteX()); break;              // BIT a,x
        case 0x3D: AND<M>(AbsoluteX()); break;              // AND a,x
        case 0x3E: ROL<M>(AbsoluteX()); break;              // ROL a,x
        case 0x3F: AND<M>(AbsoluteLongX()); break;          // AND al,x
        case 0x40:                                          // RTI
            SetStatusByte(Pull8());
            ProgramCounter = Pull16();
            if (!FlagE) ProgramBank = static_cast<uint32_t>(Pull8()) << 16;
            ChangeFlag = 1;
            break;
        case 0x41: EOR<M>(DirectIndexedIndirect()); break;  // EOR (d,x)
        case 0x42: ++ProgramCounter; break;                 // WDM (skips its signature byte)
        case 0x43: EOR<M>(StackRelative()); break;          // EOR d,s
        case 0x44: BlockMove<X>(-1); break;                 // MVP
        case 0x45: EOR<M>(Direct()); break;                 // EOR d
        case 0x46: LSR<M>(Direct()); break;                 // LSR d
        case 0x47: EOR<M>(DirectIndirectLong()); break;     // EOR [d]
        case 0x48:                                          // PHA
            if constexpr (M) Push16(_Accumulater);
            else Push8(_Accumulater);
            break;
        case 0x49: EOR<M>(Immediate<M>()); break;           // EOR #
        case 0x4A: SetA<M>(LsrValue<M>(GetA<M>())); break;  // LSR A
        case 0x4B: Push8(ProgramBank >> 16); break;         // PHK
        case 0x4C: ProgramCounter = FetchWord(); --Cycles; break;  // JMP a
        case 0x4D: EOR<M>(Absolute()); break;               // EOR a
        case 0x4E: LSR<M>(Absolute()); break;               // LSR a
        case 0x4F: EOR<M>(AbsoluteLong()); break;           // EOR al
        case 0x50: Branch(FlagV == 0); break;               // BVC
        case 0x51: EOR<M>(DirectIndirectIndexed()); break;  // EOR (d),y
        case 0x52: EOR<M>(DirectIndirect()); break;         // EOR (d)
        case 0x53: EOR<M>(StackRelativeIndirectY()); break; // EOR (d,s),y
        case 0x54: BlockMove<X>(1); break;                  // MVN
        case 0x55: EOR<M>(DirectX()); break;                // EOR d,x
        case 0x56: LSR<M>(DirectX()); break;                // LSR d,x
        case 0x57: EOR<M>(DirectIndirectLongY()); break;    // EOR [d],y
        case 0x58: FlagI = 0; break;                        // CLI
        case 0x59: EOR<M>(AbsoluteY()); break;              // EOR a,y
        case 0x5A:                                          // PHY
            if constexpr (X) Push16(_YRegister);
            else Push8(_YRegister);
            break;
        case 0x5B: DirectRegister = _Accumulater; SetNZ<true>(DirectRegister); break;  // TCD
        case 0x5C: {                                        // JML al
            const uint32_t target = FetchLong();
            ProgramCounter = static_cast<uint16_t>(target);
            ProgramBank = target & 0xFF0000;
            break;
        }
        case 0x5D: EOR<M>(AbsoluteX()); break;              // EOR a,x
        case 0x5E: LSR<M>(AbsoluteX()); break;              // LSR a,x
        case 0x5F: EOR<M>(AbsoluteLongX()); break;          // EOR al,x
        case 0x60: ProgramCounter = static_cast<uint16_t>(Pull16() + 1); break;  // RTS
        case 0x61: ADC<M>(DirectIndexedIndirect()); break;  // ADC (d,x)
        case 0x62: {                                        // PER
            const uint16_t offset = FetchWord();
            PushN16(static_cast<uint16_t>(ProgramCounter + offset));
            EndNewStack();
            break;
        }
        case 0x63: ADC<M>(StackRelative()); break;          // ADC d,s
        case 0x64: STZ<M>(Direct()); break;                 // STZ d
        case 0x65: ADC<M>(Direct()); break;                 // ADC d
        case 0x66: ROR<M>(Direct()); break;                 // ROR d
        case 0x67: ADC<M>(DirectIndirectLong()); break;     // ADC [d]
        case 0x68:                                          // PLA
            if constexpr (M) _Accumulater = Pull16();
            else SetA<false>(Pull8());
            SetNZ<M>(GetA<M>());
            break;
        case 0x69: ADC<M>(Immediate<M>()); break;           // ADC #
        case 0x6A: SetA<M>(RorValue<M>(GetA<M>())); break;  // ROR A
        case 0x6B:                                          // RTL
            ProgramCounter = static_cast<uint16_t>(PullN16() + 1);
            ProgramBank = static_cast<uint32_t>(PullN8()) << 16;
            EndNewStack();
            break;
        case 0x6C: ProgramCounter = ReadWord(FetchWord(), true); --Cycles; break;  // JMP (a)
        case 0x6D: ADC<M>(Absolute()); break;               // ADC a
        case 0x6E: ROR<M>(Absolute()); break;               // ROR a
        case 0x6F: ADC<M>(AbsoluteLong()); break;           // ADC al
        case 0x70: Branch(FlagV != 0); break;               // BVS
        case 0x71: ADC<M>(DirectIndirectIndexed()); break;  // ADC (d),y
        case 0x72: ADC<M>(DirectIndirect()); break;         // ADC (d)
        case 0x73: ADC<M>(StackRelativeIndirectY()); break; // ADC (d,s),y
        case 0x74: STZ<M>(DirectX()); break;                // STZ d,x
        case 0x75: ADC<M>(DirectX()); break;                // ADC d,x
        case 0x76: ROR<M>(DirectX()); break;                // ROR d,x
        case 0x77: ADC<M>(DirectIndirectLongY()); break;    // ADC [d],y
        case 0x78: FlagI = 1; break;                        // SEI
        case 0x79: ADC<M>(AbsoluteY()); break;              // ADC a,y
        case 0x7A:                                          // PLY
            _YRegister = X ? Pull16() : Pull8();
            SetNZ<X>(_YRegister);
            break;
        case 0x7B: _Accumulater = DirectRegister; SetNZ<true>(_Accumulater); break;  // TDC
        case 0x7C: {                                        // JMP (a,x)
            const uint16_t pointer = static_cast<uint16_t>(FetchWord() + _XRegister);
            ProgramCounter = ReadWord(ProgramBank | pointer, true);
            --Cycles;
            break;
        }
        case 0x7D: ADC<M>(AbsoluteX()); break;              // ADC a,x
        case 0x7E: ROR<M>(AbsoluteX()); break;              // ROR a,x
        case 0x7F: ADC<M>(AbsoluteLongX()); break;          // ADC al,x
        case 0x80: Branch(true); break;                     // BRA
        case 0x81: STA<M>(DirectIndexedIndirect()); break;  // STA (d,x)
        case 0x82: {                                        // BRL
            const uint16_t offset = FetchWord();
            ProgramCounter = static_cast<uint16_t>(ProgramCounter + offset);
            --Cycles;
            break;
        }
        case 0x83: STA<M>(StackRelative()); break;          // STA d,s
        case 0x84: STY<X>(Direct()); break;                 // STY d
        case 0x85: STA<M>(Direct()); break;                 // STA d
        case 0x86: STX<X>(Direct()); break;                 // STX d
        case 0x87: STA<M>(DirectIndirectLong()); break;     // STA [d]
        case 0x88: _YRegister = Index<X>(_YRegister - 1u); SetNZ<X>(_YRegister); break;  // DEY
        case 0x89: FlagZ = static_cast<uint16_t>(Load<M>(Immediate<M>()) & GetA<M>()); break;  // BIT #
        case 0x8A: SetA<M>(_XRegister); SetNZ<M>(GetA<M>()); break;  // TXA
        case 0x8B: Push8(DataBank >> 16); break;            // PHB
        case 0x8C: STY<X>(Absolute()); break;               // STY a
        case 0x8D: STA<M>(Absolute()); break;               // STA a
        case 0x8E: STX<X>(Absolute()); break;               // STX a
        case 0x8F: STA<M>(AbsoluteLong()); break;           // STA al
        case 0x90: Branch(FlagC == 0); break;               // BCC
        case 0x91: STA<M>(DirectIndirectIndexed()); break;  // STA (d),y
        case 0x92: STA<M>(DirectIndirect()); break;         // STA (d)
        case 0x93: STA<M>(StackRelativeIndirectY()); break; // STA (d,s),y
        case 0x94: STY<X>(DirectX()); break;                // STY d,x
        case 0x95: STA<M>(DirectX()); break;                // STA d,x
        case 0x96: STX<X>(DirectY()); break;                // STX d,y
        case 0x97: STA<M>(DirectIndirectLongY()); break;    // STA [d],y
        case 0x98: SetA<M>(_YRegister); SetNZ<M>(GetA<M>()); break;  // TYA
        case 0x99: STA<M>(AbsoluteY()); break;              // STA a,y
        case 0x9A:                                          // TXS
            _StackPointer = FlagE ? static_cast<uint16_t>(0x100 | (_XRegister & 0xFF)) : _XRegister;
            break;
        case 0x9B: _YRegister = _XRegister; SetNZ<X>(_YRegister); break;  // TXY
        case 0x9C: STZ<M>(Absolute()); break;               // STZ a
        case 0x9D: STA<M>(AbsoluteX()); break;              // STA a,x
        case 0x9E: STZ<M>(AbsoluteX()); break;              // STZ a,x
        case 0x9F: STA<M>(AbsoluteLongX()); break;          // STA al,x
        case 0xA0: LDY<X>(Immediate<X>()); break;           // LDY #
        case 0xA1: LDA<M>(DirectIndexedIndirect()); break;  // LDA (d,x)
        case 0xA2: LDX<X>(Immediate<X>()); break;           // LDX #
        case 0xA3: LDA<M>(StackRelative()); break;          // LDA d,s
        case 0xA4: LDY<X>(Direct()); break;                 // LDY d
        case 0xA5: LDA<M>(Direct()); break;                 // LDA d
        case 0xA6: LDX<X>(Direct()); break;                 // LDX d
        case 0xA7: LDA<M>(DirectIndirectLong()); break;     // LDA [d]
        case 0xA8: _YRegister = Index<X>(_Accumulater); SetNZ<X>(_YRegister); break;  // TAY
        case 0xA9: LDA<M>(Immediate<M>()); break;           // LDA #
        case 0xAA: _XRegister = Index<X>(_Accumulater); SetNZ<X>(_XRegister); break;  // TAX
        case 0xAB:                                          // PLB
            DataBank = static_cast<uint32_t>(PullN8()) << 16;
            EndNewStack();
            SetNZ<false>(DataBank >> 16);
            break;
        case 0xAC: LDY<X>(Absolute()); break;               // LDY a
        case 0xAD: LDA<M>(Absolute()); break;               // LDA a
        case 0xAE: LDX<X>(Absolute()); break;               // LDX a
        case 0xAF: LDA<M>(AbsoluteLong()); break;           // LDA al
        case 0xB0: Branch(FlagC != 0); break;               // BCS
        case 0xB1: LDA<M>(DirectIndirectIndexed()); break;  // LDA (d),y
        case 0xB2: LDA<M>(DirectIndirect()); break;         // LDA (d)
        case 0xB3: LDA<M>(StackRelativeIndirectY()); break; // LDA (d,s),y
        case 0xB4: LDY<X>(DirectX()); break;                // LDY d,x
        case 0xB5: LDA<M>(DirectX()); break;                // LDA d,x
        case 0xB6: LDX<X>(DirectY()); break;                // LDX d,y
        case 0xB7: LDA<M>(DirectIndirectLongY()); break;    // LDA [d],y
        case 0xB8: FlagV = 0; break;                        // CLV
        case 0xB9: LDA<M>(AbsoluteY()); break;              // LDA a,y
        case 0xBA: _XRegister = Index<X>(_StackPointer); SetNZ<X>(_XRegister); break;  // TSX
        case 0xBB: _XRegister = _YRegister; SetNZ<X>(_XRegister); break;  // TYX
        case 0xBC: LDY<X>(AbsoluteX()); break;              // LDY a,x
        case 0xBD: LDA<M>(AbsoluteX()); break;              // LDA a,x
        case 0xBE: LDX<X>(AbsoluteY()); break;              // LDX a,y
        case 0xBF: LDA<M>(AbsoluteLongX()); break;          // LDA al,x
        case 0xC0: CPY<X>(Immediate<X>()); break;           // CPY #
        case 0xC1: CMP<M>(DirectIndexedIndirect()); break;  // CMP (d,x)
        case 0xC2:                                          // REP #
            SetStatusByte(GetStatusByte() & static_cast<uint8_t>(~FetchByte()));
            ChangeFlag = 1;
            break;
        case 0xC3: CMP<M>(StackRelative()); break;          // CMP d,s
        case 0xC4: CPY<X>(Direct()); break;                 // CPY d
        case 0xC5: CMP<M>(Direct()); break;                 // CMP d
        case 0xC6: DEC<M>(Direct()); break;                 // DEC d
        case 0xC7: CMP<M>(DirectIndirectLong()); break;     // CMP [d]
        case 0xC8: _YRegister = Index<X>(_YRegister + 1u); SetNZ<X>(_YRegister); break;  // INY
        case 0xC9: CMP<M>(Immediate<M>()); break;           // CMP #
        case 0xCA: _XRegister = Index<X>(_XRegister - 1u); SetNZ<X>(_XRegister); break;  // DEX
        case 0xCB:                                          // WAI: wait on the opcode, give up the line
            ProgramCounter = static_cast<uint16_t>(ProgramCounter - 1);
            Waiting = 1;
            Cycles = -1;
            break;
        case 0xCC: CPY<X>(Absolute()); break;               // CPY a
        case 0xCD: CMP<M>(Absolute()); break;               // CMP a
        case 0xCE: DEC<M>(Absolute()); break;               // DEC a
        case 0xCF: CMP<M>(AbsoluteLong()); break;           // CMP al
        case 0xD0: Branch(FlagZ != 0); break;               // BNE
        case 0xD1: CMP<M>(DirectIndirectIndexed()); break;  // CMP (d),y
        case 0xD2: CMP<M>(DirectIndirect()); break;         // CMP (d)
        case 0xD3: CMP<M>(StackRelativeIndirectY()); break; // CMP (d,s),y
        case 0xD4: {                                        // PEI (d)
            const uint16_t at = static_cast<uint16_t>(DirectRegister + FetchByte());
            PushN16(ReadWord(at, true));
            EndNewStack();
            break;
        }
        case 0xD5: CMP<M>(DirectX()); break;                // CMP d,x
        case 0xD6: DEC<M>(DirectX()); break;                // DEC d,x
        case 0xD7: CMP<M>(DirectIndirectLongY()); break;    // CMP [d],y
        case 0xD8: FlagD = 0; break;                        // CLD
        case 0xD9: CMP<M>(AbsoluteY()); break;              // CMP a,y
        case 0xDA:                                          // PHX
            if constexpr (X) Push16(_XRegister);
            else Push8(_XRegister);
            break;
        case 0xDB:                                          // STP: stopped until a reset
            ProgramCounter = static_cast<uint16_t>(ProgramCounter - 1);
            Stopped = 1;
            Cycles = -1;
            break;
        case 0xDC: {                                        // JML [a]
            const uint16_t pointer = FetchWord();
            const uint16_t target = ReadWord(pointer, true);
            ProgramBank = static_cast<uint32_t>(ReadByte(static_cast<uint16_t>(pointer + 2))) << 16;
            ProgramCounter = target;
            break;
        }
        case 0xDD: CMP<M>(AbsoluteX()); break;              // CMP a,x
        case 0xDE: DEC<M>(AbsoluteX()); break;              // DEC a,x
        case 0xDF: CMP<M>(AbsoluteLongX()); break;          // CMP al,x
        case 0xE0: CPX<X>(Immediate<X>()); break;           // CPX #
        case 0xE1: SBC<M>(DirectIndexedIndirect()); break;  // SBC (d,x)
        case 0xE2:                                          // SEP #
            SetStatusByte(GetStatusByte() | FetchByte());
            ChangeFlag = 1;
            break;
        case 0xE3: SBC<M>(StackRelative()); break;          // SBC d,s
        case 0xE4: CPX<X>(Direct()); break;                 // CPX d
        case 0xE5: SBC<M>(Direct()); break;                 // SBC d
        case 0xE6: INC<M>(Direct()); break;                 // INC d
        case 0xE7: SBC<M>(DirectIndirectLong()); break;     // SBC [d]
        case 0xE8: _XRegister = Index<X>(_XRegister + 1u); SetNZ<X>(_XRegister); break;  // INX
        case 0xE9: SBC<M>(Immediate<M>()); break;           // SBC #
        case 0xEA: break;                                   // NOP
        case 0xEB:                                          // XBA
            _Accumulater = static_cast<uint16_t>(_Accumulater << 8 | _Accumulater >> 8);
            SetNZ<false>(_Accumulater);
            break;
        case 0xEC: CPX<X>(Absolute()); break;               // CPX a
        case 0xED: SBC<M>(Absolute()); break;               // SBC a
        case 0xEE: INC<M>(Absolute()); break;               // INC a
        case 0xEF: SBC<M>(AbsoluteLong()); break;           // SBC al
        case 0xF0: Branch(FlagZ == 0); break;               // BEQ
        case 0xF1: SBC<M>(DirectIndirectIndexed()); break;  // SBC (d),y
        case 0xF2: SBC<M>(DirectIndirect()); break;         // SBC (d)
        case 0xF3: SBC<M>(StackRelativeIndirectY()); break; // SBC (d,s),y
        case 0xF4: PushN16(FetchWord()); EndNewStack(); break;  // PEA
        case 0xF5: SBC<M>(DirectX()); break;                // SBC d,x
        case 0xF6: INC<M>(DirectX()); break;                // INC d,x
        case 0xF7: SBC<M>(DirectIndirectLongY()); break;    // SBC [d],y
        case 0xF8: FlagD = 1; break;                        // SED
        case 0xF9: SBC<M>(AbsoluteY()); break;              // SBC a,y
        case 0xFA:                                          // PLX
            _XRegister = X ? Pull16() : Pull8();
            SetNZ<X>(_XRegister);
            break;
        case 0xFB: ExchangeCarryEmulation(); break;         // XCE
        case 0xFC: {                                        // JSR (a,x)
            const uint16_t pointer = static_cast<uint16_t>(FetchWord() + _XRegister);
            PushN16(static_cast<uint16_t>(ProgramCounter - 1));
            EndNewStack();
            ProgramCounter = ReadWord(ProgramBank | pointer, true);
            break;
        }
        case 0xFD: SBC<M>(AbsoluteX()); break;              // SBC a,x
        case 0xFE: INC<M>(AbsoluteX()); break;              // INC a,x
        case 0xFF: SBC<M>(AbsoluteLongX()); break;          // SBC al,x
    }
}

inline void LineEnd() {
    // WAI and STP give up what is left of the line.
    if (Waiting || Stopped) Cycles = 0;
    if (SUPERFAMICOM_InterruptRequest() != 0) InterruptRequestRegister |= IRQPending;
    if (SUPERFAMICOM_NonMaskableInterrupt() != 0) InterruptRequestRegister |= NMIPending;
    Cycles += CyclesPerTimer;
}

template <bool WideM, bool WideX> void RunWidthLoop() {
    for (;;) {
        Execute<WideM, WideX>();
        if (Cycles < 0) {
            LineEnd();
            return;
        }
        if (ChangeFlag != 0) return;
    }
}

void RunSelectedLoop() {
    if (FlagE || (FlagM && FlagX)) RunWidthLoop<false, false>();
    else if (FlagX) RunWidthLoop<true, false>();
    else if (FlagM) RunWidthLoop<false, true>();
    else RunWidthLoop<true, true>();
}

}  // namespace

// ---- Status byte ----------------------------------------------------------------------------------

uint8_t GetStatusByte() {
    return static_cast<uint8_t>((FlagC ? 0x01 : 0) | (FlagZ == 0 ? 0x02 : 0) | (FlagI ? 0x04 : 0) |
                                (FlagD ? 0x08 : 0) | (FlagX ? 0x10 : 0) | (FlagM ? 0x20 : 0) |
                                (FlagV ? 0x40 : 0) | (FlagN & 0x80));
}

void SetStatusByte(uint8_t p) {
    FlagC = p & 0x01;
    FlagZ = (p & 0x02) ? 0 : 1;
    FlagI = p & 0x04;
    FlagD = p & 0x08;
    FlagX = p & 0x10;
    FlagM = p & 0x20;
    FlagV = p & 0x40;
    FlagN = p & 0x80;
    if (FlagE) {
        FlagX = 0x10;
        FlagM = 0x20;
    }
    if (FlagX) {
        _XRegister &= 0xFF;
        _YRegister &= 0xFF;
    }
}

// ---- Entry points --------------------------------------------------------------------------------

void SUPERFAMICOM_ResetCPU() {
    _Accumulater = _XRegister = _YRegister = 0;
    _StackPointer = 0x01FF;
    DirectRegister = 0;
    ProgramBank = DataBank = 0;
    FlagC = 0;
    FlagZ = 1;
    FlagI = 1;
    FlagD = 0;
    FlagX = 1;
    FlagM = 1;
    FlagV = 0;
    FlagN = 0;
    FlagE = 1;
    InterruptRequestRegister = 0;
    Waiting = 0;
    Stopped = 0;
    ProgramCounter = ReadVector(VectorReset);
}

void SUPERFAMICOM_TakeInterrupts() {
    if (Stopped) return;
    if (InterruptRequestRegister & NMIPending) {
        InterruptRequestRegister &= static_cast<uint16_t>(~NMIPending);
        EnterInterrupt(VectorNativeNMI, VectorEmulationNMI, true);
    }
    if (InterruptRequestRegister & IRQPending) {
        if (!FlagI) {
            InterruptRequestRegister &= static_cast<uint16_t>(~IRQPending);
            EnterInterrupt(VectorNativeIRQ, VectorEmulationIRQ, true);
        } else if (Waiting) {
            // A masked IRQ ends a wait: the program goes on after the WAI.
            ProgramCounter = static_cast<uint16_t>(ProgramCounter + 1);
            Waiting = 0;
        }
    }
}

void SUPERFAMICOM_EmulateCPU() {
    CPURunning = -1;
    Cycles = CyclesPerTimer;
    do {
        ChangeFlag = 0;
        if (Stopped) {
            LineEnd();
        } else {
            RunSelectedLoop();
        }
        SUPERFAMICOM_TakeInterrupts();
    } while (CPURunning != 0);
}

void SUPERFAMICOM_StepCPU() {
    if (Stopped) return;
    ChangeFlag = 0;
    if (FlagE || (FlagM && FlagX)) Execute<false, false>();
    else if (FlagX) Execute<true, false>();
    else if (FlagM) Execute<false, true>();
    else Execute<true, true>();
}

int SUPERFAMICOM_SaveCPU() {
    (void)SaveTag(CPUStateTag);
    (void)SaveWord(_Accumulater);
    (void)SaveWord(_XRegister);
    (void)SaveWord(_YRegister);
    (void)SaveWord(_StackPointer);
    (void)SaveWord(ProgramCounter);
    (void)SaveWord(GetStatusByte());
    (void)SaveWord(InterruptRequestRegister);
    return 0;
}

int SUPERFAMICOM_LoadCPU() {
    if (CheckTag(CPUStateTag) != 0) return -1;
    const uint16_t a = LoadWord();
    const uint16_t x = LoadWord();
    const uint16_t y = LoadWord();
    const uint16_t s = LoadWord();
    const uint16_t pc = LoadWord();
    const uint16_t p = LoadWord();
    const uint16_t irq = LoadWord();
    // What this machine never writes: a status word above 8 bits, pending
    // bits beyond IRQ and NMI, 8-bit index registers with a high byte (a short
    // read gives 0xFFFF and fails here too).
    if (p > 0xFF || (irq & ~(IRQPending | NMIPending)) != 0) return -1;
    if ((p & 0x10) != 0 && (x > 0xFF || y > 0xFF)) return -1;
    _Accumulater = a;
    _XRegister = x;
    _YRegister = y;
    _StackPointer = s;
    ProgramCounter = pc;
    FlagE = 0;
    SetStatusByte(static_cast<uint8_t>(p));
    InterruptRequestRegister = irq;
    Waiting = 0;
    Stopped = 0;
    return 0;
}

int Get65C816Accumulater() { return _Accumulater; }
int Get65C816XRegister() { return _XRegister; }
int Get65C816YRegister() { return _YRegister; }
int Get65C816StackPointer() { return _StackPointer; }
int Get65C816DirectRegister() { return DirectRegister; }
int Get65C816ProgramCounter() { return static_cast<int>(ProgramBank | ProgramCounter); }
int Get65C816ProgramBank() { return static_cast<int>(ProgramBank >> 16); }
int Get65C816DataBank() { return static_cast<int>(DataBank >> 16); }
int Get65C816Flags() { return GetStatusByte() | (FlagE ? 0x100 : 0); }
int Set65C816ProgramCounter(int counter) {
    ProgramCounter = static_cast<uint16_t>(counter);
    return counter;
}

}  // namespace sfamicom
