// The Super Famicom's 65C816 processor. One width loop, a template over the
// accumulator width (WideM) and the index width (WideX), holds the switch on
// the opcode; the run loop instantiates it four times and selects a copy from
// E, M and X, leaving it when an instruction may have changed them
// (ChangeFlag) or when a line of 400 cycles is spent.
//
// Speed: a run of the width loop keeps the registers in a struct of locals
// (Cpu) and has every instruction inlined into its switch, so nothing is
// stored back before the line end but A and X ahead of an I/O access (what
// the I/O handlers read). The slow paths (I/O, words split over two pages,
// decimal arithmetic) stay out of line. An instruction that jumps to itself
// is charged to the line end at once, exactly as its iterations would be.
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
//  - decimal ADC and SBC in both widths, digit by digit with a carry of 1
//    between digits; V comes from the sum before the top digit is adjusted;
//  - BIT # and TSB/TRB change only Z; WDM skips its signature byte; STP
//    stops the processor until a reset.
#include <cstdint>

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
// Every branch, BRA among them, costs this before the cycle a taken one adds.
constexpr int32_t BranchCycles = 2;
static_assert(CPUCycles[0x10] == BranchCycles && CPUCycles[0x30] == BranchCycles && CPUCycles[0x50] == BranchCycles &&
              CPUCycles[0x70] == BranchCycles && CPUCycles[0x80] == BranchCycles && CPUCycles[0x90] == BranchCycles &&
              CPUCycles[0xB0] == BranchCycles && CPUCycles[0xD0] == BranchCycles && CPUCycles[0xF0] == BranchCycles);

namespace {

// ---- Widths -----------------------------------------------------------------------------

template <bool Wide> inline constexpr uint32_t TopBit = Wide ? 0x8000 : 0x80;
template <bool Wide> inline constexpr uint32_t Mask = Wide ? 0xFFFF : 0xFF;

// An effective address and how its second byte is found.
struct Ea {
    uint32_t address;
    bool inBank;
};

// The value of an immediate operand, which the operations that read their
// operand (Load) take in place of an address.
struct ImmediateOperand {
    uint32_t value;
};

// The slow paths of memory access, kept out of the width loops: I/O pages
// and 16-bit accesses split over two pages. Of the processor's registers the
// I/O handlers read only A and X (the sound ports' replies), so those two
// are written back before an I/O access; everything else stays in the run's
// locals.
[[gnu::noinline]] uint8_t ReadIOByte(uint32_t address, uint16_t a, uint16_t x) {
    _Accumulater = a;
    _XRegister = x;
    return static_cast<uint8_t>(SUPERFAMICOM_ReadIO(address & 0xFFFF));
}
[[gnu::noinline]] void WriteIOByte(uint32_t address, uint8_t value, uint16_t a, uint16_t x) {
    _Accumulater = a;
    _XRegister = x;
    (void)SUPERFAMICOM_WriteIO(address & 0xFFFF, value);
}
// The processor's byte access; A and X go to the I/O handlers.
inline uint8_t ReadByteAt(uint32_t address, uint16_t a, uint16_t x) {
    return ReadMappedByte(address, [a, x](uint32_t at) { return ReadIOByte(at, a, x); });
}
inline void WriteByteAt(uint32_t address, uint8_t value, uint16_t a, uint16_t x) {
    WriteMappedByte(address, value, [a, x](uint32_t at, uint8_t byte) { WriteIOByte(at, byte, a, x); });
}
// A word as two byte accesses, the low byte at `address` and the high one at
// `next`: read low byte first; written low byte first, or high byte first
// (HighFirst) for read-modify-write results, as the chip writes those.
[[gnu::noinline]] uint16_t SlowReadWord(uint32_t address, uint32_t next, uint16_t a, uint16_t x) {
    const uint8_t low = ReadByteAt(address, a, x);
    return static_cast<uint16_t>(low | ReadByteAt(next, a, x) << 8);
}
template <bool HighFirst>
[[gnu::noinline]] void SlowWriteWord(uint32_t address, uint32_t next, uint16_t value, uint16_t a, uint16_t x) {
    if constexpr (HighFirst) WriteByteAt(next, static_cast<uint8_t>(value >> 8), a, x);
    WriteByteAt(address, static_cast<uint8_t>(value), a, x);
    if constexpr (!HighFirst) WriteByteAt(next, static_cast<uint8_t>(value >> 8), a, x);
}

// Decimal ADC and SBC (rare, so kept out of the width loops): the sum of a,
// b (for SBC the complement of the operand) and the carry, digit by digit
// with a carry of 1 between digits. Each digit's sum is adjusted: for ADC
// by +6 when it is above 9, for SBC by -6 when it carried nothing out. V
// comes from the sum before the top digit's adjustment, as the chip forms
// it; the value carries out above the width when C is to be set.
struct DecimalResult {
    int32_t value;
    uint8_t overflow;
};
// The adjustment of a sum whose digit of interest has the place value `unit`.
template <bool Subtract> inline int32_t AdjustDigit(int32_t sum, int32_t unit) {
    if constexpr (Subtract) return sum <= 0x10 * unit - 1 ? sum - 6 * unit : sum;
    else return sum > 0xA * unit - 1 ? sum + 6 * unit : sum;
}
template <bool W, bool Subtract> [[gnu::noinline]] DecimalResult DecimalSum(int32_t a, int32_t b, int32_t carry) {
    constexpr int32_t topUnit = W ? 0x1000 : 0x10;
    int32_t r = (a & 0xF) + (b & 0xF) + carry;
    for (int32_t unit = 1; unit < topUnit; unit <<= 4) {
        r = AdjustDigit<Subtract>(r, unit);
        const int32_t next = unit << 4;
        const int32_t digitCarry = r > next - 1 ? next : 0;
        r = (a & 0xF * next) + (b & 0xF * next) + digitCarry + (r & (next - 1));
    }
    const uint8_t overflow = (~(a ^ b) & (a ^ r) & static_cast<int32_t>(TopBit<W>)) ? 1 : 0;
    return {AdjustDigit<Subtract>(r, topUnit), overflow};
}

// The registers, flags and cycle budget of a run of instructions, kept in
// locals: the members bear the names of the machine's registers, so the
// instruction code below reads and writes them as the chip's registers.
// Load() takes them from the machine, Store() puts them back before anything
// else can observe them (a line end, the end of a run or a step).
struct Cpu {
    uint16_t _Accumulater, _XRegister, _YRegister, _StackPointer, ProgramCounter, DirectRegister;
    uint32_t ProgramBank, DataBank;
    // The flags most instructions set; I, D, X, M and E, which few change,
    // stay in the machine's own variables.
    uint8_t FlagC;
    uint16_t FlagZ;
    uint8_t FlagV, FlagN;
    int32_t Cycles;
    uint32_t ChangeFlag;
    // Set for a run of the width loop (not for single steps): idle loops
    // are then charged to the line end at once.
    bool idleSkip;
    // The memory page of the program bank that instructions were last
    // fetched from, and the address in the bank of its first byte: the
    // page holds PC while PC - codeStart is below PageSize. NoCodePage (none
    // yet, or the program bank changed since) leaves every PC outside.
    static constexpr uint32_t NoCodePage = 0x20000;
    const uint8_t* codePage;
    uint32_t codeStart;

    void Load() {
        _Accumulater = sfamicom::_Accumulater;
        _XRegister = sfamicom::_XRegister;
        _YRegister = sfamicom::_YRegister;
        _StackPointer = sfamicom::_StackPointer;
        ProgramCounter = sfamicom::ProgramCounter;
        DirectRegister = sfamicom::DirectRegister;
        ProgramBank = sfamicom::ProgramBank;
        DataBank = sfamicom::DataBank;
        FlagC = sfamicom::FlagC;
        FlagZ = sfamicom::FlagZ;
        FlagV = sfamicom::FlagV;
        FlagN = sfamicom::FlagN;
        Cycles = sfamicom::Cycles;
        ChangeFlag = sfamicom::ChangeFlag;
        idleSkip = false;
        codePage = nullptr;
        codeStart = NoCodePage;
    }
    void Store() const {
        sfamicom::_Accumulater = _Accumulater;
        sfamicom::_XRegister = _XRegister;
        sfamicom::_YRegister = _YRegister;
        sfamicom::_StackPointer = _StackPointer;
        sfamicom::ProgramCounter = ProgramCounter;
        sfamicom::DirectRegister = DirectRegister;
        sfamicom::ProgramBank = ProgramBank;
        sfamicom::DataBank = DataBank;
        sfamicom::FlagC = FlagC;
        sfamicom::FlagZ = FlagZ;
        sfamicom::FlagV = FlagV;
        sfamicom::FlagN = FlagN;
        sfamicom::Cycles = Cycles;
        sfamicom::ChangeFlag = ChangeFlag;
    }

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

    // ---- Memory -------------------------------------------------------------------------

    inline uint8_t ReadByte(uint32_t address) { return ReadByteAt(address, _Accumulater, _XRegister); }
    inline void WriteByte(uint32_t address, uint8_t value) { WriteByteAt(address, value, _Accumulater, _XRegister); }

    // The byte after `address`: across into the next bank for data addresses,
    // inside the same bank (inBank) for the direct page, the stack, the program
    // stream and pointers read from a fixed bank.
    inline uint32_t NextAddress(uint32_t address, bool inBank) {
        return inBank ? (address & 0xFF0000) | ((address + 1) & 0xFFFF) : (address + 1) & 0xFFFFFF;
    }

    inline uint16_t ReadWord(uint32_t address, bool inBank) {
        address &= 0xFFFFFF;
        const uint32_t page = address >> PageShift;
        if ((address & PageOffsetMask) != PageOffsetMask && SUPERFAMICOM_MemoryType[page] != MemoryTypeIO) {
            // Both bytes in one page of memory: one host access.
            const uint8_t* p = SUPERFAMICOM_MemoryMap[page] + (address & PageOffsetMask);
            return static_cast<uint16_t>(p[0] | p[1] << 8);
        }
        return SlowReadWord(address, NextAddress(address, inBank), _Accumulater, _XRegister);
    }

    // Both bytes in one page of memory: one host access; otherwise the two
    // bytes one by one, the low one first unless HighFirst.
    template <bool HighFirst = false> inline void WriteWord(uint32_t address, uint16_t value, bool inBank) {
        address &= 0xFFFFFF;
        const uint32_t page = address >> PageShift;
        if ((address & PageOffsetMask) != PageOffsetMask && SUPERFAMICOM_MemoryType[page] != MemoryTypeIO) {
            if (SUPERFAMICOM_MemoryType[page] == MemoryTypeRAM) {
                uint8_t* p = SUPERFAMICOM_MemoryMap[page] + (address & PageOffsetMask);
                p[0] = static_cast<uint8_t>(value);
                p[1] = static_cast<uint8_t>(value >> 8);
            }
            return;   // ROM: dropped
        }
        SlowWriteWord<HighFirst>(address, NextAddress(address, inBank), value, _Accumulater, _XRegister);
    }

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

    template <bool Wide> inline uint32_t Load(Ea ea) {
        if constexpr (Wide) return ReadWord(ea.address, ea.inBank);
        else return ReadByte(ea.address);
    }
    template <bool Wide> inline uint32_t Load(ImmediateOperand operand) { return operand.value; }
    template <bool Wide> inline void Store(Ea ea, uint32_t value) {
        if constexpr (Wide) WriteWord(ea.address, static_cast<uint16_t>(value), ea.inBank);
        else WriteByte(ea.address, static_cast<uint8_t>(value));
    }
    // Read-modify-write results: the chip writes the high byte first.
    template <bool Wide> inline void StoreBack(Ea ea, uint32_t value) {
        if constexpr (Wide) WriteWord<true>(ea.address, static_cast<uint16_t>(value), ea.inBank);
        else WriteByte(ea.address, static_cast<uint8_t>(value));
    }

    // ---- Instruction stream -----------------------------------------------------------------

    // The stream is read through the page it last came from while that is
    // memory: one subtraction, one compare and one load a byte. Nothing
    // changes the page tables during a run; every change of the program
    // bank goes through SetProgramBank.
    inline uint8_t FetchByte() {
        const uint32_t offset = ProgramCounter - codeStart;
        if (offset < PageSize) {
            ++ProgramCounter;
            return codePage[offset];
        }
        return FetchFromAnotherPage();
    }
    uint8_t FetchFromAnotherPage() {
        const uint32_t address = ProgramBank | ProgramCounter;
        ++ProgramCounter;
        const uint32_t page = address >> PageShift;
        if (SUPERFAMICOM_MemoryType[page] == MemoryTypeIO) return ReadIOByte(address, _Accumulater, _XRegister);
        codePage = SUPERFAMICOM_MemoryMap[page];
        codeStart = address & 0xFFFF & ~PageOffsetMask;
        return codePage[address & PageOffsetMask];
    }
    inline uint16_t FetchWord() {
        const uint32_t offset = ProgramCounter - codeStart;
        const uint32_t address = ProgramBank | ProgramCounter;
        ProgramCounter = static_cast<uint16_t>(ProgramCounter + 2);
        if (offset < PageSize - 1) {
            const uint8_t* p = codePage + offset;
            return static_cast<uint16_t>(p[0] | p[1] << 8);
        }
        return ReadWord(address, true);
    }
    inline void SetProgramBank(uint32_t bank) {
        ProgramBank = bank;
        codeStart = NoCodePage;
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

    // An immediate operand is read from the stream at once.
    template <bool Wide> inline ImmediateOperand Immediate() {
        if constexpr (Wide) return {FetchWord()};
        else return {FetchByte()};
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
    // Those that only read their operand take an address (Ea) or an
    // immediate value (ImmediateOperand) alike: Load gives the value.

    template <bool W> inline void ORA(auto ea) { SetA<W>(GetA<W>() | Load<W>(ea)); SetNZ<W>(GetA<W>()); }
    template <bool W> inline void AND(auto ea) { SetA<W>(GetA<W>() & Load<W>(ea)); SetNZ<W>(GetA<W>()); }
    template <bool W> inline void EOR(auto ea) { SetA<W>(GetA<W>() ^ Load<W>(ea)); SetNZ<W>(GetA<W>()); }
    template <bool W> inline void LDA(auto ea) { SetA<W>(Load<W>(ea)); SetNZ<W>(GetA<W>()); }
    template <bool W> inline void LDX(auto ea) { _XRegister = Index<W>(Load<W>(ea)); SetNZ<W>(_XRegister); }
    template <bool W> inline void LDY(auto ea) { _YRegister = Index<W>(Load<W>(ea)); SetNZ<W>(_YRegister); }
    template <bool W> inline void STA(Ea ea) { Store<W>(ea, GetA<W>()); }
    template <bool W> inline void STX(Ea ea) { Store<W>(ea, _XRegister); }
    template <bool W> inline void STY(Ea ea) { Store<W>(ea, _YRegister); }
    template <bool W> inline void STZ(Ea ea) { Store<W>(ea, 0); }

    template <bool W> inline void Compare(uint32_t reg, uint32_t m) {
        const uint32_t difference = reg + (~m & Mask<W>) + 1;
        FlagC = difference > Mask<W> ? 1 : 0;
        SetNZ<W>(difference);
    }
    template <bool W> inline void CMP(auto ea) { Compare<W>(GetA<W>(), Load<W>(ea)); }
    template <bool W> inline void CPX(auto ea) { Compare<W>(_XRegister, Load<W>(ea)); }
    template <bool W> inline void CPY(auto ea) { Compare<W>(_YRegister, Load<W>(ea)); }

    template <bool W> inline void BIT(Ea ea) {
        const uint32_t m = Load<W>(ea);
        FlagN = static_cast<uint8_t>(W ? m >> 8 : m);
        FlagV = (m & (TopBit<W> >> 1)) ? 1 : 0;
        FlagZ = static_cast<uint16_t>(m & GetA<W>());
    }

    // A + m + C (ADC), or A + NOT m + C, which is A - m - (1 - C) (SBC); in
    // decimal mode digit by digit (DecimalSum).
    template <bool W, bool Subtract> inline void AddWithCarry(uint32_t m) {
        const int32_t a = static_cast<int32_t>(GetA<W>());
        const int32_t b = static_cast<int32_t>((Subtract ? ~m : m) & Mask<W>);
        const int32_t carry = FlagC ? 1 : 0;
        int32_t r;
        if (!FlagD) {
            r = a + b + carry;
            FlagV = (~(a ^ b) & (a ^ r) & static_cast<int32_t>(TopBit<W>)) ? 1 : 0;
        } else {
            const DecimalResult sum = DecimalSum<W, Subtract>(a, b, carry);
            r = sum.value;
            FlagV = sum.overflow;
        }
        FlagC = r > static_cast<int32_t>(Mask<W>) ? 1 : 0;
        SetA<W>(static_cast<uint32_t>(r) & Mask<W>);
        SetNZ<W>(GetA<W>());
    }
    template <bool W> inline void ADC(auto ea) { AddWithCarry<W, false>(Load<W>(ea)); }
    template <bool W> inline void SBC(auto ea) { AddWithCarry<W, true>(Load<W>(ea)); }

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

    // An instruction of `length` bytes that jumps to itself (BRA *, a branch
    // to itself whose condition holds, BRL *, JMP *) repeats with nothing
    // changing but the cycle count until the line ends: in a run the rest of
    // the line's iterations are charged at once, leaving the count where the
    // last of them would (the line ends at the first one that takes it
    // below 0). Not where fetching it reads an I/O register, which may
    // change something each time.
    inline void IdleToLineEnd(int32_t cyclesPerLoop, uint16_t length) {
        if (!idleSkip || Cycles < 0) return;
        const uint32_t first = ProgramBank | ProgramCounter;
        const uint32_t last = ProgramBank | static_cast<uint16_t>(ProgramCounter + length - 1);
        if (SUPERFAMICOM_MemoryType[first >> PageShift] == MemoryTypeIO ||
            SUPERFAMICOM_MemoryType[last >> PageShift] == MemoryTypeIO) {
            return;
        }
        Cycles -= cyclesPerLoop * (Cycles / cyclesPerLoop + 1);
    }

    inline void Branch(bool taken) {
        const int8_t displacement = static_cast<int8_t>(FetchByte());
        if (taken) {
            ProgramCounter = static_cast<uint16_t>(ProgramCounter + displacement);
            --Cycles;
            if (displacement == -2) IdleToLineEnd(BranchCycles + 1, 2);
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
        SetProgramBank(0);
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

    // ---- Opcode handlers ---------------------------------------------------------------------
    // InstructionXX works on 16-bit data, InstructionXXByte on 8-bit data; the
    // width loop picks one by its accumulator width (M) or index width (X).
    // Opcodes with one handler do not depend on the widths.

    inline void Instruction00() {  // BRK
        SoftwareInterrupt(VectorNativeBRK, VectorEmulationIRQ);
        KeyBreak = -1;
    }
    inline void Instruction01() { ORA<true>(DirectIndexedIndirect()); }  // ORA (d,x)
    inline void Instruction01Byte() { ORA<false>(DirectIndexedIndirect()); }  // ORA (d,x)
    inline void Instruction02() { SoftwareInterrupt(VectorNativeCOP, VectorEmulationCOP); }  // COP
    inline void Instruction03() { ORA<true>(StackRelative()); }  // ORA d,s
    inline void Instruction03Byte() { ORA<false>(StackRelative()); }  // ORA d,s
    inline void Instruction04() { TSB<true>(Direct()); }  // TSB d
    inline void Instruction04Byte() { TSB<false>(Direct()); }  // TSB d
    inline void Instruction05() { ORA<true>(Direct()); }  // ORA d
    inline void Instruction05Byte() { ORA<false>(Direct()); }  // ORA d
    inline void Instruction06() { ASL<true>(Direct()); }  // ASL d
    inline void Instruction06Byte() { ASL<false>(Direct()); }  // ASL d
    inline void Instruction07() { ORA<true>(DirectIndirectLong()); }  // ORA [d]
    inline void Instruction07Byte() { ORA<false>(DirectIndirectLong()); }  // ORA [d]
    inline void Instruction08() { Push8(GetStatusByte()); }  // PHP
    inline void Instruction0B() {  // PHD
        PushN16(DirectRegister);
        EndNewStack();
    }
    inline void Instruction0C() { TSB<true>(Absolute()); }  // TSB a
    inline void Instruction0CByte() { TSB<false>(Absolute()); }  // TSB a
    inline void Instruction0D() { ORA<true>(Absolute()); }  // ORA a
    inline void Instruction0DByte() { ORA<false>(Absolute()); }  // ORA a
    inline void Instruction0E() { ASL<true>(Absolute()); }  // ASL a
    inline void Instruction0EByte() { ASL<false>(Absolute()); }  // ASL a
    inline void Instruction0F() { ORA<true>(AbsoluteLong()); }  // ORA al
    inline void Instruction0FByte() { ORA<false>(AbsoluteLong()); }  // ORA al
    inline void Instruction10() { Branch((FlagN & 0x80) == 0); }  // BPL
    inline void Instruction11() { ORA<true>(DirectIndirectIndexed()); }  // ORA (d),y
    inline void Instruction11Byte() { ORA<false>(DirectIndirectIndexed()); }  // ORA (d),y
    inline void Instruction12() { ORA<true>(DirectIndirect()); }  // ORA (d)
    inline void Instruction12Byte() { ORA<false>(DirectIndirect()); }  // ORA (d)
    inline void Instruction13() { ORA<true>(StackRelativeIndirectY()); }  // ORA (d,s),y
    inline void Instruction13Byte() { ORA<false>(StackRelativeIndirectY()); }  // ORA (d,s),y
    inline void Instruction14() { TRB<true>(Direct()); }  // TRB d
    inline void Instruction14Byte() { TRB<false>(Direct()); }  // TRB d
    inline void Instruction15() { ORA<true>(DirectX()); }  // ORA d,x
    inline void Instruction15Byte() { ORA<false>(DirectX()); }  // ORA d,x
    inline void Instruction16() { ASL<true>(DirectX()); }  // ASL d,x
    inline void Instruction16Byte() { ASL<false>(DirectX()); }  // ASL d,x
    inline void Instruction17() { ORA<true>(DirectIndirectLongY()); }  // ORA [d],y
    inline void Instruction17Byte() { ORA<false>(DirectIndirectLongY()); }  // ORA [d],y
    inline void Instruction19() { ORA<true>(AbsoluteY()); }  // ORA a,y
    inline void Instruction19Byte() { ORA<false>(AbsoluteY()); }  // ORA a,y
    inline void Instruction1C() { TRB<true>(Absolute()); }  // TRB a
    inline void Instruction1CByte() { TRB<false>(Absolute()); }  // TRB a
    inline void Instruction1D() { ORA<true>(AbsoluteX()); }  // ORA a,x
    inline void Instruction1DByte() { ORA<false>(AbsoluteX()); }  // ORA a,x
    inline void Instruction1E() { ASL<true>(AbsoluteX()); }  // ASL a,x
    inline void Instruction1EByte() { ASL<false>(AbsoluteX()); }  // ASL a,x
    inline void Instruction1F() { ORA<true>(AbsoluteLongX()); }  // ORA al,x
    inline void Instruction1FByte() { ORA<false>(AbsoluteLongX()); }  // ORA al,x
    inline void Instruction20() {  // JSR a
        const uint16_t target = FetchWord();
        Push16(static_cast<uint16_t>(ProgramCounter - 1));
        ProgramCounter = target;
    }
    inline void Instruction21() { AND<true>(DirectIndexedIndirect()); }  // AND (d,x)
    inline void Instruction21Byte() { AND<false>(DirectIndexedIndirect()); }  // AND (d,x)
    inline void Instruction22() {  // JSL al
        const uint32_t target = FetchLong();
        PushN8(ProgramBank >> 16);
        PushN16(static_cast<uint16_t>(ProgramCounter - 1));
        EndNewStack();
        ProgramCounter = static_cast<uint16_t>(target);
        SetProgramBank(target & 0xFF0000);
    }
    inline void Instruction23() { AND<true>(StackRelative()); }  // AND d,s
    inline void Instruction23Byte() { AND<false>(StackRelative()); }  // AND d,s
    inline void Instruction24() { BIT<true>(Direct()); }  // BIT d
    inline void Instruction24Byte() { BIT<false>(Direct()); }  // BIT d
    inline void Instruction25() { AND<true>(Direct()); }  // AND d
    inline void Instruction25Byte() { AND<false>(Direct()); }  // AND d
    inline void Instruction26() { ROL<true>(Direct()); }  // ROL d
    inline void Instruction26Byte() { ROL<false>(Direct()); }  // ROL d
    inline void Instruction27() { AND<true>(DirectIndirectLong()); }  // AND [d]
    inline void Instruction27Byte() { AND<false>(DirectIndirectLong()); }  // AND [d]
    inline void Instruction28() {  // PLP
        SetStatusByte(Pull8());
        ChangeFlag = 1;
    }
    inline void Instruction2B() {  // PLD
        DirectRegister = PullN16();
        EndNewStack();
        SetNZ<true>(DirectRegister);
    }
    inline void Instruction2C() { BIT<true>(Absolute()); }  // BIT a
    inline void Instruction2CByte() { BIT<false>(Absolute()); }  // BIT a
    inline void Instruction2D() { AND<true>(Absolute()); }  // AND a
    inline void Instruction2DByte() { AND<false>(Absolute()); }  // AND a
    inline void Instruction2E() { ROL<true>(Absolute()); }  // ROL a
    inline void Instruction2EByte() { ROL<false>(Absolute()); }  // ROL a
    inline void Instruction2F() { AND<true>(AbsoluteLong()); }  // AND al
    inline void Instruction2FByte() { AND<false>(AbsoluteLong()); }  // AND al
    inline void Instruction30() { Branch((FlagN & 0x80) != 0); }  // BMI
    inline void Instruction31() { AND<true>(DirectIndirectIndexed()); }  // AND (d),y
    inline void Instruction31Byte() { AND<false>(DirectIndirectIndexed()); }  // AND (d),y
    inline void Instruction32() { AND<true>(DirectIndirect()); }  // AND (d)
    inline void Instruction32Byte() { AND<false>(DirectIndirect()); }  // AND (d)
    inline void Instruction33() { AND<true>(StackRelativeIndirectY()); }  // AND (d,s),y
    inline void Instruction33Byte() { AND<false>(StackRelativeIndirectY()); }  // AND (d,s),y
    inline void Instruction34() { BIT<true>(DirectX()); }  // BIT d,x
    inline void Instruction34Byte() { BIT<false>(DirectX()); }  // BIT d,x
    inline void Instruction35() { AND<true>(DirectX()); }  // AND d,x
    inline void Instruction35Byte() { AND<false>(DirectX()); }  // AND d,x
    inline void Instruction36() { ROL<true>(DirectX()); }  // ROL d,x
    inline void Instruction36Byte() { ROL<false>(DirectX()); }  // ROL d,x
    inline void Instruction37() { AND<true>(DirectIndirectLongY()); }  // AND [d],y
    inline void Instruction37Byte() { AND<false>(DirectIndirectLongY()); }  // AND [d],y
    inline void Instruction39() { AND<true>(AbsoluteY()); }  // AND a,y
    inline void Instruction39Byte() { AND<false>(AbsoluteY()); }  // AND a,y
    inline void Instruction3C() { BIT<true>(AbsoluteX()); }  // BIT a,x
    inline void Instruction3CByte() { BIT<false>(AbsoluteX()); }  // BIT a,x
    inline void Instruction3D() { AND<true>(AbsoluteX()); }  // AND a,x
    inline void Instruction3DByte() { AND<false>(AbsoluteX()); }  // AND a,x
    inline void Instruction3E() { ROL<true>(AbsoluteX()); }  // ROL a,x
    inline void Instruction3EByte() { ROL<false>(AbsoluteX()); }  // ROL a,x
    inline void Instruction3F() { AND<true>(AbsoluteLongX()); }  // AND al,x
    inline void Instruction3FByte() { AND<false>(AbsoluteLongX()); }  // AND al,x
    inline void Instruction40() {  // RTI
        SetStatusByte(Pull8());
        ProgramCounter = Pull16();
        if (!FlagE) SetProgramBank(static_cast<uint32_t>(Pull8()) << 16);
        ChangeFlag = 1;
    }
    inline void Instruction41() { EOR<true>(DirectIndexedIndirect()); }  // EOR (d,x)
    inline void Instruction41Byte() { EOR<false>(DirectIndexedIndirect()); }  // EOR (d,x)
    inline void Instruction43() { EOR<true>(StackRelative()); }  // EOR d,s
    inline void Instruction43Byte() { EOR<false>(StackRelative()); }  // EOR d,s
    inline void Instruction44() { BlockMove<true>(-1); }  // MVP
    inline void Instruction44Byte() { BlockMove<false>(-1); }  // MVP
    inline void Instruction45() { EOR<true>(Direct()); }  // EOR d
    inline void Instruction45Byte() { EOR<false>(Direct()); }  // EOR d
    inline void Instruction46() { LSR<true>(Direct()); }  // LSR d
    inline void Instruction46Byte() { LSR<false>(Direct()); }  // LSR d
    inline void Instruction47() { EOR<true>(DirectIndirectLong()); }  // EOR [d]
    inline void Instruction47Byte() { EOR<false>(DirectIndirectLong()); }  // EOR [d]
    inline void Instruction48() { Push16(_Accumulater); }  // PHA
    inline void Instruction4C() {  // JMP a
        const uint16_t at = static_cast<uint16_t>(ProgramCounter - 1);
        ProgramCounter = FetchWord();
        --Cycles;
        if (ProgramCounter == at) IdleToLineEnd(CPUCycles[0x4C] + 1, 3);
    }
    inline void Instruction4D() { EOR<true>(Absolute()); }  // EOR a
    inline void Instruction4DByte() { EOR<false>(Absolute()); }  // EOR a
    inline void Instruction4E() { LSR<true>(Absolute()); }  // LSR a
    inline void Instruction4EByte() { LSR<false>(Absolute()); }  // LSR a
    inline void Instruction4F() { EOR<true>(AbsoluteLong()); }  // EOR al
    inline void Instruction4FByte() { EOR<false>(AbsoluteLong()); }  // EOR al
    inline void Instruction50() { Branch(FlagV == 0); }  // BVC
    inline void Instruction51() { EOR<true>(DirectIndirectIndexed()); }  // EOR (d),y
    inline void Instruction51Byte() { EOR<false>(DirectIndirectIndexed()); }  // EOR (d),y
    inline void Instruction52() { EOR<true>(DirectIndirect()); }  // EOR (d)
    inline void Instruction52Byte() { EOR<false>(DirectIndirect()); }  // EOR (d)
    inline void Instruction53() { EOR<true>(StackRelativeIndirectY()); }  // EOR (d,s),y
    inline void Instruction53Byte() { EOR<false>(StackRelativeIndirectY()); }  // EOR (d,s),y
    inline void Instruction54() { BlockMove<true>(1); }  // MVN
    inline void Instruction54Byte() { BlockMove<false>(1); }  // MVN
    inline void Instruction55() { EOR<true>(DirectX()); }  // EOR d,x
    inline void Instruction55Byte() { EOR<false>(DirectX()); }  // EOR d,x
    inline void Instruction56() { LSR<true>(DirectX()); }  // LSR d,x
    inline void Instruction56Byte() { LSR<false>(DirectX()); }  // LSR d,x
    inline void Instruction57() { EOR<true>(DirectIndirectLongY()); }  // EOR [d],y
    inline void Instruction57Byte() { EOR<false>(DirectIndirectLongY()); }  // EOR [d],y
    inline void Instruction59() { EOR<true>(AbsoluteY()); }  // EOR a,y
    inline void Instruction59Byte() { EOR<false>(AbsoluteY()); }  // EOR a,y
    inline void Instruction5A() { Push16(_YRegister); }  // PHY
    inline void Instruction5C() {  // JML al
        const uint32_t target = FetchLong();
        ProgramCounter = static_cast<uint16_t>(target);
        SetProgramBank(target & 0xFF0000);
    }
    inline void Instruction5D() { EOR<true>(AbsoluteX()); }  // EOR a,x
    inline void Instruction5DByte() { EOR<false>(AbsoluteX()); }  // EOR a,x
    inline void Instruction5E() { LSR<true>(AbsoluteX()); }  // LSR a,x
    inline void Instruction5EByte() { LSR<false>(AbsoluteX()); }  // LSR a,x
    inline void Instruction5F() { EOR<true>(AbsoluteLongX()); }  // EOR al,x
    inline void Instruction5FByte() { EOR<false>(AbsoluteLongX()); }  // EOR al,x
    inline void Instruction61() { ADC<true>(DirectIndexedIndirect()); }  // ADC (d,x)
    inline void Instruction61Byte() { ADC<false>(DirectIndexedIndirect()); }  // ADC (d,x)
    inline void Instruction62() {  // PER
        const uint16_t offset = FetchWord();
        PushN16(static_cast<uint16_t>(ProgramCounter + offset));
        EndNewStack();
    }
    inline void Instruction63() { ADC<true>(StackRelative()); }  // ADC d,s
    inline void Instruction63Byte() { ADC<false>(StackRelative()); }  // ADC d,s
    inline void Instruction64() { STZ<true>(Direct()); }  // STZ d
    inline void Instruction64Byte() { STZ<false>(Direct()); }  // STZ d
    inline void Instruction65() { ADC<true>(Direct()); }  // ADC d
    inline void Instruction65Byte() { ADC<false>(Direct()); }  // ADC d
    inline void Instruction66() { ROR<true>(Direct()); }  // ROR d
    inline void Instruction66Byte() { ROR<false>(Direct()); }  // ROR d
    inline void Instruction67() { ADC<true>(DirectIndirectLong()); }  // ADC [d]
    inline void Instruction67Byte() { ADC<false>(DirectIndirectLong()); }  // ADC [d]
    inline void Instruction68() {  // PLA
        _Accumulater = Pull16();
        SetNZ<true>(GetA<true>());
    }
    inline void Instruction69() { ADC<true>(Immediate<true>()); }  // ADC #
    inline void Instruction69Byte() { ADC<false>(Immediate<false>()); }  // ADC #
    inline void Instruction6B() {  // RTL
        ProgramCounter = static_cast<uint16_t>(PullN16() + 1);
        SetProgramBank(static_cast<uint32_t>(PullN8()) << 16);
        EndNewStack();
    }
    inline void Instruction6C() {  // JMP (a)
        ProgramCounter = ReadWord(FetchWord(), true);
        --Cycles;
    }
    inline void Instruction6D() { ADC<true>(Absolute()); }  // ADC a
    inline void Instruction6DByte() { ADC<false>(Absolute()); }  // ADC a
    inline void Instruction6E() { ROR<true>(Absolute()); }  // ROR a
    inline void Instruction6EByte() { ROR<false>(Absolute()); }  // ROR a
    inline void Instruction6F() { ADC<true>(AbsoluteLong()); }  // ADC al
    inline void Instruction6FByte() { ADC<false>(AbsoluteLong()); }  // ADC al
    inline void Instruction70() { Branch(FlagV != 0); }  // BVS
    inline void Instruction71() { ADC<true>(DirectIndirectIndexed()); }  // ADC (d),y
    inline void Instruction71Byte() { ADC<false>(DirectIndirectIndexed()); }  // ADC (d),y
    inline void Instruction72() { ADC<true>(DirectIndirect()); }  // ADC (d)
    inline void Instruction72Byte() { ADC<false>(DirectIndirect()); }  // ADC (d)
    inline void Instruction73() { ADC<true>(StackRelativeIndirectY()); }  // ADC (d,s),y
    inline void Instruction73Byte() { ADC<false>(StackRelativeIndirectY()); }  // ADC (d,s),y
    inline void Instruction74() { STZ<true>(DirectX()); }  // STZ d,x
    inline void Instruction74Byte() { STZ<false>(DirectX()); }  // STZ d,x
    inline void Instruction75() { ADC<true>(DirectX()); }  // ADC d,x
    inline void Instruction75Byte() { ADC<false>(DirectX()); }  // ADC d,x
    inline void Instruction76() { ROR<true>(DirectX()); }  // ROR d,x
    inline void Instruction76Byte() { ROR<false>(DirectX()); }  // ROR d,x
    inline void Instruction77() { ADC<true>(DirectIndirectLongY()); }  // ADC [d],y
    inline void Instruction77Byte() { ADC<false>(DirectIndirectLongY()); }  // ADC [d],y
    inline void Instruction79() { ADC<true>(AbsoluteY()); }  // ADC a,y
    inline void Instruction79Byte() { ADC<false>(AbsoluteY()); }  // ADC a,y
    inline void Instruction7A() {  // PLY
        _YRegister = Pull16();
        SetNZ<true>(_YRegister);
    }
    inline void Instruction7C() {  // JMP (a,x)
        const uint16_t pointer = static_cast<uint16_t>(FetchWord() + _XRegister);
        ProgramCounter = ReadWord(ProgramBank | pointer, true);
        --Cycles;
    }
    inline void Instruction7D() { ADC<true>(AbsoluteX()); }  // ADC a,x
    inline void Instruction7DByte() { ADC<false>(AbsoluteX()); }  // ADC a,x
    inline void Instruction7E() { ROR<true>(AbsoluteX()); }  // ROR a,x
    inline void Instruction7EByte() { ROR<false>(AbsoluteX()); }  // ROR a,x
    inline void Instruction7F() { ADC<true>(AbsoluteLongX()); }  // ADC al,x
    inline void Instruction7FByte() { ADC<false>(AbsoluteLongX()); }  // ADC al,x
    inline void Instruction80() { Branch(true); }  // BRA
    inline void Instruction81() { STA<true>(DirectIndexedIndirect()); }  // STA (d,x)
    inline void Instruction81Byte() { STA<false>(DirectIndexedIndirect()); }  // STA (d,x)
    inline void Instruction82() {  // BRL
        const uint16_t offset = FetchWord();
        ProgramCounter = static_cast<uint16_t>(ProgramCounter + offset);
        --Cycles;
        if (offset == 0xFFFD) IdleToLineEnd(CPUCycles[0x82] + 1, 3);
    }
    inline void Instruction83() { STA<true>(StackRelative()); }  // STA d,s
    inline void Instruction83Byte() { STA<false>(StackRelative()); }  // STA d,s
    inline void Instruction84() { STY<true>(Direct()); }  // STY d
    inline void Instruction84Byte() { STY<false>(Direct()); }  // STY d
    inline void Instruction85() { STA<true>(Direct()); }  // STA d
    inline void Instruction85Byte() { STA<false>(Direct()); }  // STA d
    inline void Instruction86() { STX<true>(Direct()); }  // STX d
    inline void Instruction86Byte() { STX<false>(Direct()); }  // STX d
    inline void Instruction87() { STA<true>(DirectIndirectLong()); }  // STA [d]
    inline void Instruction87Byte() { STA<false>(DirectIndirectLong()); }  // STA [d]
    inline void Instruction8C() { STY<true>(Absolute()); }  // STY a
    inline void Instruction8CByte() { STY<false>(Absolute()); }  // STY a
    inline void Instruction8D() { STA<true>(Absolute()); }  // STA a
    inline void Instruction8DByte() { STA<false>(Absolute()); }  // STA a
    inline void Instruction8E() { STX<true>(Absolute()); }  // STX a
    inline void Instruction8EByte() { STX<false>(Absolute()); }  // STX a
    inline void Instruction8F() { STA<true>(AbsoluteLong()); }  // STA al
    inline void Instruction8FByte() { STA<false>(AbsoluteLong()); }  // STA al
    inline void Instruction90() { Branch(FlagC == 0); }  // BCC
    inline void Instruction91() { STA<true>(DirectIndirectIndexed()); }  // STA (d),y
    inline void Instruction91Byte() { STA<false>(DirectIndirectIndexed()); }  // STA (d),y
    inline void Instruction92() { STA<true>(DirectIndirect()); }  // STA (d)
    inline void Instruction92Byte() { STA<false>(DirectIndirect()); }  // STA (d)
    inline void Instruction93() { STA<true>(StackRelativeIndirectY()); }  // STA (d,s),y
    inline void Instruction93Byte() { STA<false>(StackRelativeIndirectY()); }  // STA (d,s),y
    inline void Instruction94() { STY<true>(DirectX()); }  // STY d,x
    inline void Instruction94Byte() { STY<false>(DirectX()); }  // STY d,x
    inline void Instruction95() { STA<true>(DirectX()); }  // STA d,x
    inline void Instruction95Byte() { STA<false>(DirectX()); }  // STA d,x
    inline void Instruction96() { STX<true>(DirectY()); }  // STX d,y
    inline void Instruction96Byte() { STX<false>(DirectY()); }  // STX d,y
    inline void Instruction97() { STA<true>(DirectIndirectLongY()); }  // STA [d],y
    inline void Instruction97Byte() { STA<false>(DirectIndirectLongY()); }  // STA [d],y
    inline void Instruction99() { STA<true>(AbsoluteY()); }  // STA a,y
    inline void Instruction99Byte() { STA<false>(AbsoluteY()); }  // STA a,y
    inline void Instruction9C() { STZ<true>(Absolute()); }  // STZ a
    inline void Instruction9CByte() { STZ<false>(Absolute()); }  // STZ a
    inline void Instruction9D() { STA<true>(AbsoluteX()); }  // STA a,x
    inline void Instruction9DByte() { STA<false>(AbsoluteX()); }  // STA a,x
    inline void Instruction9E() { STZ<true>(AbsoluteX()); }  // STZ a,x
    inline void Instruction9EByte() { STZ<false>(AbsoluteX()); }  // STZ a,x
    inline void Instruction9F() { STA<true>(AbsoluteLongX()); }  // STA al,x
    inline void Instruction9FByte() { STA<false>(AbsoluteLongX()); }  // STA al,x
    inline void InstructionA1() { LDA<true>(DirectIndexedIndirect()); }  // LDA (d,x)
    inline void InstructionA1Byte() { LDA<false>(DirectIndexedIndirect()); }  // LDA (d,x)
    inline void InstructionA3() { LDA<true>(StackRelative()); }  // LDA d,s
    inline void InstructionA3Byte() { LDA<false>(StackRelative()); }  // LDA d,s
    inline void InstructionA4() { LDY<true>(Direct()); }  // LDY d
    inline void InstructionA4Byte() { LDY<false>(Direct()); }  // LDY d
    inline void InstructionA5() { LDA<true>(Direct()); }  // LDA d
    inline void InstructionA5Byte() { LDA<false>(Direct()); }  // LDA d
    inline void InstructionA6() { LDX<true>(Direct()); }  // LDX d
    inline void InstructionA6Byte() { LDX<false>(Direct()); }  // LDX d
    inline void InstructionA7() { LDA<true>(DirectIndirectLong()); }  // LDA [d]
    inline void InstructionA7Byte() { LDA<false>(DirectIndirectLong()); }  // LDA [d]
    inline void InstructionAC() { LDY<true>(Absolute()); }  // LDY a
    inline void InstructionACByte() { LDY<false>(Absolute()); }  // LDY a
    inline void InstructionAD() { LDA<true>(Absolute()); }  // LDA a
    inline void InstructionADByte() { LDA<false>(Absolute()); }  // LDA a
    inline void InstructionAE() { LDX<true>(Absolute()); }  // LDX a
    inline void InstructionAEByte() { LDX<false>(Absolute()); }  // LDX a
    inline void InstructionAF() { LDA<true>(AbsoluteLong()); }  // LDA al
    inline void InstructionAFByte() { LDA<false>(AbsoluteLong()); }  // LDA al
    inline void InstructionB0() { Branch(FlagC != 0); }  // BCS
    inline void InstructionB1() { LDA<true>(DirectIndirectIndexed()); }  // LDA (d),y
    inline void InstructionB1Byte() { LDA<false>(DirectIndirectIndexed()); }  // LDA (d),y
    inline void InstructionB2() { LDA<true>(DirectIndirect()); }  // LDA (d)
    inline void InstructionB2Byte() { LDA<false>(DirectIndirect()); }  // LDA (d)
    inline void InstructionB3() { LDA<true>(StackRelativeIndirectY()); }  // LDA (d,s),y
    inline void InstructionB3Byte() { LDA<false>(StackRelativeIndirectY()); }  // LDA (d,s),y
    inline void InstructionB4() { LDY<true>(DirectX()); }  // LDY d,x
    inline void InstructionB4Byte() { LDY<false>(DirectX()); }  // LDY d,x
    inline void InstructionB5() { LDA<true>(DirectX()); }  // LDA d,x
    inline void InstructionB5Byte() { LDA<false>(DirectX()); }  // LDA d,x
    inline void InstructionB6() { LDX<true>(DirectY()); }  // LDX d,y
    inline void InstructionB6Byte() { LDX<false>(DirectY()); }  // LDX d,y
    inline void InstructionB7() { LDA<true>(DirectIndirectLongY()); }  // LDA [d],y
    inline void InstructionB7Byte() { LDA<false>(DirectIndirectLongY()); }  // LDA [d],y
    inline void InstructionB9() { LDA<true>(AbsoluteY()); }  // LDA a,y
    inline void InstructionB9Byte() { LDA<false>(AbsoluteY()); }  // LDA a,y
    inline void InstructionBC() { LDY<true>(AbsoluteX()); }  // LDY a,x
    inline void InstructionBCByte() { LDY<false>(AbsoluteX()); }  // LDY a,x
    inline void InstructionBD() { LDA<true>(AbsoluteX()); }  // LDA a,x
    inline void InstructionBDByte() { LDA<false>(AbsoluteX()); }  // LDA a,x
    inline void InstructionBE() { LDX<true>(AbsoluteY()); }  // LDX a,y
    inline void InstructionBEByte() { LDX<false>(AbsoluteY()); }  // LDX a,y
    inline void InstructionBF() { LDA<true>(AbsoluteLongX()); }  // LDA al,x
    inline void InstructionBFByte() { LDA<false>(AbsoluteLongX()); }  // LDA al,x
    inline void InstructionC1() { CMP<true>(DirectIndexedIndirect()); }  // CMP (d,x)
    inline void InstructionC1Byte() { CMP<false>(DirectIndexedIndirect()); }  // CMP (d,x)
    inline void InstructionC2() {  // REP #
        SetStatusByte(GetStatusByte() & static_cast<uint8_t>(~FetchByte()));
        ChangeFlag = 1;
    }
    inline void InstructionC3() { CMP<true>(StackRelative()); }  // CMP d,s
    inline void InstructionC3Byte() { CMP<false>(StackRelative()); }  // CMP d,s
    inline void InstructionC4() { CPY<true>(Direct()); }  // CPY d
    inline void InstructionC4Byte() { CPY<false>(Direct()); }  // CPY d
    inline void InstructionC5() { CMP<true>(Direct()); }  // CMP d
    inline void InstructionC5Byte() { CMP<false>(Direct()); }  // CMP d
    inline void InstructionC6() { DEC<true>(Direct()); }  // DEC d
    inline void InstructionC6Byte() { DEC<false>(Direct()); }  // DEC d
    inline void InstructionC7() { CMP<true>(DirectIndirectLong()); }  // CMP [d]
    inline void InstructionC7Byte() { CMP<false>(DirectIndirectLong()); }  // CMP [d]
    inline void InstructionCC() { CPY<true>(Absolute()); }  // CPY a
    inline void InstructionCCByte() { CPY<false>(Absolute()); }  // CPY a
    inline void InstructionCD() { CMP<true>(Absolute()); }  // CMP a
    inline void InstructionCDByte() { CMP<false>(Absolute()); }  // CMP a
    inline void InstructionCE() { DEC<true>(Absolute()); }  // DEC a
    inline void InstructionCEByte() { DEC<false>(Absolute()); }  // DEC a
    inline void InstructionCF() { CMP<true>(AbsoluteLong()); }  // CMP al
    inline void InstructionCFByte() { CMP<false>(AbsoluteLong()); }  // CMP al
    inline void InstructionD0() { Branch(FlagZ != 0); }  // BNE
    inline void InstructionD1() { CMP<true>(DirectIndirectIndexed()); }  // CMP (d),y
    inline void InstructionD1Byte() { CMP<false>(DirectIndirectIndexed()); }  // CMP (d),y
    inline void InstructionD2() { CMP<true>(DirectIndirect()); }  // CMP (d)
    inline void InstructionD2Byte() { CMP<false>(DirectIndirect()); }  // CMP (d)
    inline void InstructionD3() { CMP<true>(StackRelativeIndirectY()); }  // CMP (d,s),y
    inline void InstructionD3Byte() { CMP<false>(StackRelativeIndirectY()); }  // CMP (d,s),y
    inline void InstructionD4() {  // PEI (d)
        const uint16_t at = static_cast<uint16_t>(DirectRegister + FetchByte());
        PushN16(ReadWord(at, true));
        EndNewStack();
    }
    inline void InstructionD5() { CMP<true>(DirectX()); }  // CMP d,x
    inline void InstructionD5Byte() { CMP<false>(DirectX()); }  // CMP d,x
    inline void InstructionD6() { DEC<true>(DirectX()); }  // DEC d,x
    inline void InstructionD6Byte() { DEC<false>(DirectX()); }  // DEC d,x
    inline void InstructionD7() { CMP<true>(DirectIndirectLongY()); }  // CMP [d],y
    inline void InstructionD7Byte() { CMP<false>(DirectIndirectLongY()); }  // CMP [d],y
    inline void InstructionD9() { CMP<true>(AbsoluteY()); }  // CMP a,y
    inline void InstructionD9Byte() { CMP<false>(AbsoluteY()); }  // CMP a,y
    inline void InstructionDA() { Push16(_XRegister); }  // PHX
    inline void InstructionDC() {  // JML [a]
        const uint16_t pointer = FetchWord();
        const uint16_t target = ReadWord(pointer, true);
        SetProgramBank(static_cast<uint32_t>(ReadByte(static_cast<uint16_t>(pointer + 2))) << 16);
        ProgramCounter = target;
    }
    inline void InstructionDD() { CMP<true>(AbsoluteX()); }  // CMP a,x
    inline void InstructionDDByte() { CMP<false>(AbsoluteX()); }  // CMP a,x
    inline void InstructionDE() { DEC<true>(AbsoluteX()); }  // DEC a,x
    inline void InstructionDEByte() { DEC<false>(AbsoluteX()); }  // DEC a,x
    inline void InstructionDF() { CMP<true>(AbsoluteLongX()); }  // CMP al,x
    inline void InstructionDFByte() { CMP<false>(AbsoluteLongX()); }  // CMP al,x
    inline void InstructionE1() { SBC<true>(DirectIndexedIndirect()); }  // SBC (d,x)
    inline void InstructionE1Byte() { SBC<false>(DirectIndexedIndirect()); }  // SBC (d,x)
    inline void InstructionE2() {  // SEP #
        SetStatusByte(GetStatusByte() | FetchByte());
        ChangeFlag = 1;
    }
    inline void InstructionE3() { SBC<true>(StackRelative()); }  // SBC d,s
    inline void InstructionE3Byte() { SBC<false>(StackRelative()); }  // SBC d,s
    inline void InstructionE4() { CPX<true>(Direct()); }  // CPX d
    inline void InstructionE4Byte() { CPX<false>(Direct()); }  // CPX d
    inline void InstructionE5() { SBC<true>(Direct()); }  // SBC d
    inline void InstructionE5Byte() { SBC<false>(Direct()); }  // SBC d
    inline void InstructionE6() { INC<true>(Direct()); }  // INC d
    inline void InstructionE6Byte() { INC<false>(Direct()); }  // INC d
    inline void InstructionE7() { SBC<true>(DirectIndirectLong()); }  // SBC [d]
    inline void InstructionE7Byte() { SBC<false>(DirectIndirectLong()); }  // SBC [d]
    inline void InstructionE9() { SBC<true>(Immediate<true>()); }  // SBC #
    inline void InstructionE9Byte() { SBC<false>(Immediate<false>()); }  // SBC #
    inline void InstructionEC() { CPX<true>(Absolute()); }  // CPX a
    inline void InstructionECByte() { CPX<false>(Absolute()); }  // CPX a
    inline void InstructionED() { SBC<true>(Absolute()); }  // SBC a
    inline void InstructionEDByte() { SBC<false>(Absolute()); }  // SBC a
    inline void InstructionEE() { INC<true>(Absolute()); }  // INC a
    inline void InstructionEEByte() { INC<false>(Absolute()); }  // INC a
    inline void InstructionEF() { SBC<true>(AbsoluteLong()); }  // SBC al
    inline void InstructionEFByte() { SBC<false>(AbsoluteLong()); }  // SBC al
    inline void InstructionF0() { Branch(FlagZ == 0); }  // BEQ
    inline void InstructionF1() { SBC<true>(DirectIndirectIndexed()); }  // SBC (d),y
    inline void InstructionF1Byte() { SBC<false>(DirectIndirectIndexed()); }  // SBC (d),y
    inline void InstructionF2() { SBC<true>(DirectIndirect()); }  // SBC (d)
    inline void InstructionF2Byte() { SBC<false>(DirectIndirect()); }  // SBC (d)
    inline void InstructionF3() { SBC<true>(StackRelativeIndirectY()); }  // SBC (d,s),y
    inline void InstructionF3Byte() { SBC<false>(StackRelativeIndirectY()); }  // SBC (d,s),y
    inline void InstructionF4() {  // PEA
        PushN16(FetchWord());
        EndNewStack();
    }
    inline void InstructionF5() { SBC<true>(DirectX()); }  // SBC d,x
    inline void InstructionF5Byte() { SBC<false>(DirectX()); }  // SBC d,x
    inline void InstructionF6() { INC<true>(DirectX()); }  // INC d,x
    inline void InstructionF6Byte() { INC<false>(DirectX()); }  // INC d,x
    inline void InstructionF7() { SBC<true>(DirectIndirectLongY()); }  // SBC [d],y
    inline void InstructionF7Byte() { SBC<false>(DirectIndirectLongY()); }  // SBC [d],y
    inline void InstructionF9() { SBC<true>(AbsoluteY()); }  // SBC a,y
    inline void InstructionF9Byte() { SBC<false>(AbsoluteY()); }  // SBC a,y
    inline void InstructionFA() {  // PLX
        _XRegister = Pull16();
        SetNZ<true>(_XRegister);
    }
    inline void InstructionFC() {  // JSR (a,x)
        const uint16_t pointer = static_cast<uint16_t>(FetchWord() + _XRegister);
        PushN16(static_cast<uint16_t>(ProgramCounter - 1));
        EndNewStack();
        ProgramCounter = ReadWord(ProgramBank | pointer, true);
    }
    inline void InstructionFD() { SBC<true>(AbsoluteX()); }  // SBC a,x
    inline void InstructionFDByte() { SBC<false>(AbsoluteX()); }  // SBC a,x
    inline void InstructionFE() { INC<true>(AbsoluteX()); }  // INC a,x
    inline void InstructionFEByte() { INC<false>(AbsoluteX()); }  // INC a,x
    inline void InstructionFF() { SBC<true>(AbsoluteLongX()); }  // SBC al,x
    inline void InstructionFFByte() { SBC<false>(AbsoluteLongX()); }  // SBC al,x

    // ---- The width loop --------------------------------------------------------------------------------

    // An opcode's entry of the cycle table, charged before it runs. Each case
    // of the switch charges its own opcode, a constant there: a subtraction
    // of an immediate, where one charge before the switch would load the
    // entry of every instruction from the table.
    inline void Charge(uint8_t opcode) { Cycles -= CPUCycles[opcode]; }

    // One instruction at fixed widths: fetch, charge, execute.
    template <bool WideM, bool WideX> inline void Execute() {
        constexpr bool M = WideM;
        constexpr bool X = WideX;
        const uint8_t opcode = FetchByte();
        switch (opcode) {
            case 0x00: Charge(0x00); Instruction00(); break;                     // BRK
            case 0x01: Charge(0x01); M ? Instruction01() : Instruction01Byte(); break;  // ORA (d,x)
            case 0x02: Charge(0x02); Instruction02(); break;                     // COP
            case 0x03: Charge(0x03); M ? Instruction03() : Instruction03Byte(); break;  // ORA d,s
            case 0x04: Charge(0x04); M ? Instruction04() : Instruction04Byte(); break;  // TSB d
            case 0x05: Charge(0x05); M ? Instruction05() : Instruction05Byte(); break;  // ORA d
            case 0x06: Charge(0x06); M ? Instruction06() : Instruction06Byte(); break;  // ASL d
            case 0x07: Charge(0x07); M ? Instruction07() : Instruction07Byte(); break;  // ORA [d]
            case 0x08: Charge(0x08); Instruction08(); break;                     // PHP
            case 0x09: Charge(0x09); ORA<M>(Immediate<M>()); break;              // ORA #
            case 0x0A: Charge(0x0A); SetA<M>(AslValue<M>(GetA<M>())); break;     // ASL A
            case 0x0B: Charge(0x0B); Instruction0B(); break;                     // PHD
            case 0x0C: Charge(0x0C); M ? Instruction0C() : Instruction0CByte(); break;  // TSB a
            case 0x0D: Charge(0x0D); M ? Instruction0D() : Instruction0DByte(); break;  // ORA a
            case 0x0E: Charge(0x0E); M ? Instruction0E() : Instruction0EByte(); break;  // ASL a
            case 0x0F: Charge(0x0F); M ? Instruction0F() : Instruction0FByte(); break;  // ORA al
            case 0x10: Charge(0x10); Instruction10(); break;                     // BPL
            case 0x11: Charge(0x11); M ? Instruction11() : Instruction11Byte(); break;  // ORA (d),y
            case 0x12: Charge(0x12); M ? Instruction12() : Instruction12Byte(); break;  // ORA (d)
            case 0x13: Charge(0x13); M ? Instruction13() : Instruction13Byte(); break;  // ORA (d,s),y
            case 0x14: Charge(0x14); M ? Instruction14() : Instruction14Byte(); break;  // TRB d
            case 0x15: Charge(0x15); M ? Instruction15() : Instruction15Byte(); break;  // ORA d,x
            case 0x16: Charge(0x16); M ? Instruction16() : Instruction16Byte(); break;  // ASL d,x
            case 0x17: Charge(0x17); M ? Instruction17() : Instruction17Byte(); break;  // ORA [d],y
            case 0x18: Charge(0x18); FlagC = 0; break;                           // CLC
            case 0x19: Charge(0x19); M ? Instruction19() : Instruction19Byte(); break;  // ORA a,y
            case 0x1A: Charge(0x1A); SetA<M>(IncValue<M>(GetA<M>())); break;     // INC A
            case 0x1B: Charge(0x1B);                                             // TCS
                _StackPointer = FlagE ? static_cast<uint16_t>(0x100 | (_Accumulater & 0xFF)) : _Accumulater;
                break;
            case 0x1C: Charge(0x1C); M ? Instruction1C() : Instruction1CByte(); break;  // TRB a
            case 0x1D: Charge(0x1D); M ? Instruction1D() : Instruction1DByte(); break;  // ORA a,x
            case 0x1E: Charge(0x1E); M ? Instruction1E() : Instruction1EByte(); break;  // ASL a,x
            case 0x1F: Charge(0x1F); M ? Instruction1F() : Instruction1FByte(); break;  // ORA al,x
            case 0x20: Charge(0x20); Instruction20(); break;                     // JSR a
            case 0x21: Charge(0x21); M ? Instruction21() : Instruction21Byte(); break;  // AND (d,x)
            case 0x22: Charge(0x22); Instruction22(); break;                     // JSL al
            case 0x23: Charge(0x23); M ? Instruction23() : Instruction23Byte(); break;  // AND d,s
            case 0x24: Charge(0x24); M ? Instruction24() : Instruction24Byte(); break;  // BIT d
            case 0x25: Charge(0x25); M ? Instruction25() : Instruction25Byte(); break;  // AND d
            case 0x26: Charge(0x26); M ? Instruction26() : Instruction26Byte(); break;  // ROL d
            case 0x27: Charge(0x27); M ? Instruction27() : Instruction27Byte(); break;  // AND [d]
            case 0x28: Charge(0x28); Instruction28(); break;                     // PLP
            case 0x29: Charge(0x29); AND<M>(Immediate<M>()); break;              // AND #
            case 0x2A: Charge(0x2A); SetA<M>(RolValue<M>(GetA<M>())); break;     // ROL A
            case 0x2B: Charge(0x2B); Instruction2B(); break;                     // PLD
            case 0x2C: Charge(0x2C); M ? Instruction2C() : Instruction2CByte(); break;  // BIT a
            case 0x2D: Charge(0x2D); M ? Instruction2D() : Instruction2DByte(); break;  // AND a
            case 0x2E: Charge(0x2E); M ? Instruction2E() : Instruction2EByte(); break;  // ROL a
            case 0x2F: Charge(0x2F); M ? Instruction2F() : Instruction2FByte(); break;  // AND al
            case 0x30: Charge(0x30); Instruction30(); break;                     // BMI
            case 0x31: Charge(0x31); M ? Instruction31() : Instruction31Byte(); break;  // AND (d),y
            case 0x32: Charge(0x32); M ? Instruction32() : Instruction32Byte(); break;  // AND (d)
            case 0x33: Charge(0x33); M ? Instruction33() : Instruction33Byte(); break;  // AND (d,s),y
            case 0x34: Charge(0x34); M ? Instruction34() : Instruction34Byte(); break;  // BIT d,x
            case 0x35: Charge(0x35); M ? Instruction35() : Instruction35Byte(); break;  // AND d,x
            case 0x36: Charge(0x36); M ? Instruction36() : Instruction36Byte(); break;  // ROL d,x
            case 0x37: Charge(0x37); M ? Instruction37() : Instruction37Byte(); break;  // AND [d],y
            case 0x38: Charge(0x38); FlagC = 1; break;                           // SEC
            case 0x39: Charge(0x39); M ? Instruction39() : Instruction39Byte(); break;  // AND a,y
            case 0x3A: Charge(0x3A); SetA<M>(DecValue<M>(GetA<M>())); break;     // DEC A
            case 0x3B: Charge(0x3B); _Accumulater = _StackPointer; SetNZ<true>(_Accumulater); break;  // TSC
            case 0x3C: Charge(0x3C); M ? Instruction3C() : Instruction3CByte(); break;  // BIT a,x
            case 0x3D: Charge(0x3D); M ? Instruction3D() : Instruction3DByte(); break;  // AND a,x
            case 0x3E: Charge(0x3E); M ? Instruction3E() : Instruction3EByte(); break;  // ROL a,x
            case 0x3F: Charge(0x3F); M ? Instruction3F() : Instruction3FByte(); break;  // AND al,x
            case 0x40: Charge(0x40); Instruction40(); break;                     // RTI
            case 0x41: Charge(0x41); M ? Instruction41() : Instruction41Byte(); break;  // EOR (d,x)
            case 0x42: Charge(0x42); ++ProgramCounter; break;                    // WDM (skips its signature byte)
            case 0x43: Charge(0x43); M ? Instruction43() : Instruction43Byte(); break;  // EOR d,s
            case 0x44: Charge(0x44); X ? Instruction44() : Instruction44Byte(); break;  // MVP
            case 0x45: Charge(0x45); M ? Instruction45() : Instruction45Byte(); break;  // EOR d
            case 0x46: Charge(0x46); M ? Instruction46() : Instruction46Byte(); break;  // LSR d
            case 0x47: Charge(0x47); M ? Instruction47() : Instruction47Byte(); break;  // EOR [d]
            case 0x48: Charge(0x48);                                             // PHA
                if constexpr (M) Instruction48();
                else Push8(_Accumulater);
                break;
            case 0x49: Charge(0x49); EOR<M>(Immediate<M>()); break;              // EOR #
            case 0x4A: Charge(0x4A); SetA<M>(LsrValue<M>(GetA<M>())); break;     // LSR A
            case 0x4B: Charge(0x4B); Push8(ProgramBank >> 16); break;            // PHK
            case 0x4C: Charge(0x4C); Instruction4C(); break;                     // JMP a
            case 0x4D: Charge(0x4D); M ? Instruction4D() : Instruction4DByte(); break;  // EOR a
            case 0x4E: Charge(0x4E); M ? Instruction4E() : Instruction4EByte(); break;  // LSR a
            case 0x4F: Charge(0x4F); M ? Instruction4F() : Instruction4FByte(); break;  // EOR al
            case 0x50: Charge(0x50); Instruction50(); break;                     // BVC
            case 0x51: Charge(0x51); M ? Instruction51() : Instruction51Byte(); break;  // EOR (d),y
            case 0x52: Charge(0x52); M ? Instruction52() : Instruction52Byte(); break;  // EOR (d)
            case 0x53: Charge(0x53); M ? Instruction53() : Instruction53Byte(); break;  // EOR (d,s),y
            case 0x54: Charge(0x54); X ? Instruction54() : Instruction54Byte(); break;  // MVN
            case 0x55: Charge(0x55); M ? Instruction55() : Instruction55Byte(); break;  // EOR d,x
            case 0x56: Charge(0x56); M ? Instruction56() : Instruction56Byte(); break;  // LSR d,x
            case 0x57: Charge(0x57); M ? Instruction57() : Instruction57Byte(); break;  // EOR [d],y
            case 0x58: Charge(0x58); FlagI = 0; break;                           // CLI
            case 0x59: Charge(0x59); M ? Instruction59() : Instruction59Byte(); break;  // EOR a,y
            case 0x5A: Charge(0x5A);                                             // PHY
                if constexpr (X) Instruction5A();
                else Push8(_YRegister);
                break;
            case 0x5B: Charge(0x5B); DirectRegister = _Accumulater; SetNZ<true>(DirectRegister); break;  // TCD
            case 0x5C: Charge(0x5C); Instruction5C(); break;                     // JML al
            case 0x5D: Charge(0x5D); M ? Instruction5D() : Instruction5DByte(); break;  // EOR a,x
            case 0x5E: Charge(0x5E); M ? Instruction5E() : Instruction5EByte(); break;  // LSR a,x
            case 0x5F: Charge(0x5F); M ? Instruction5F() : Instruction5FByte(); break;  // EOR al,x
            case 0x60: Charge(0x60); ProgramCounter = static_cast<uint16_t>(Pull16() + 1); break;  // RTS
            case 0x61: Charge(0x61); M ? Instruction61() : Instruction61Byte(); break;  // ADC (d,x)
            case 0x62: Charge(0x62); Instruction62(); break;                     // PER
            case 0x63: Charge(0x63); M ? Instruction63() : Instruction63Byte(); break;  // ADC d,s
            case 0x64: Charge(0x64); M ? Instruction64() : Instruction64Byte(); break;  // STZ d
            case 0x65: Charge(0x65); M ? Instruction65() : Instruction65Byte(); break;  // ADC d
            case 0x66: Charge(0x66); M ? Instruction66() : Instruction66Byte(); break;  // ROR d
            case 0x67: Charge(0x67); M ? Instruction67() : Instruction67Byte(); break;  // ADC [d]
            case 0x68: Charge(0x68);                                             // PLA
                if constexpr (M) {
                    Instruction68();
                } else {
                    SetA<false>(Pull8());
                    SetNZ<false>(GetA<false>());
                }
                break;
            case 0x69: Charge(0x69); M ? Instruction69() : Instruction69Byte(); break;  // ADC #
            case 0x6A: Charge(0x6A); SetA<M>(RorValue<M>(GetA<M>())); break;     // ROR A
            case 0x6B: Charge(0x6B); Instruction6B(); break;                     // RTL
            case 0x6C: Charge(0x6C); Instruction6C(); break;                     // JMP (a)
            case 0x6D: Charge(0x6D); M ? Instruction6D() : Instruction6DByte(); break;  // ADC a
            case 0x6E: Charge(0x6E); M ? Instruction6E() : Instruction6EByte(); break;  // ROR a
            case 0x6F: Charge(0x6F); M ? Instruction6F() : Instruction6FByte(); break;  // ADC al
            case 0x70: Charge(0x70); Instruction70(); break;                     // BVS
            case 0x71: Charge(0x71); M ? Instruction71() : Instruction71Byte(); break;  // ADC (d),y
            case 0x72: Charge(0x72); M ? Instruction72() : Instruction72Byte(); break;  // ADC (d)
            case 0x73: Charge(0x73); M ? Instruction73() : Instruction73Byte(); break;  // ADC (d,s),y
            case 0x74: Charge(0x74); M ? Instruction74() : Instruction74Byte(); break;  // STZ d,x
            case 0x75: Charge(0x75); M ? Instruction75() : Instruction75Byte(); break;  // ADC d,x
            case 0x76: Charge(0x76); M ? Instruction76() : Instruction76Byte(); break;  // ROR d,x
            case 0x77: Charge(0x77); M ? Instruction77() : Instruction77Byte(); break;  // ADC [d],y
            case 0x78: Charge(0x78); FlagI = 1; break;                           // SEI
            case 0x79: Charge(0x79); M ? Instruction79() : Instruction79Byte(); break;  // ADC a,y
            case 0x7A: Charge(0x7A);                                             // PLY
                if constexpr (X) {
                    Instruction7A();
                } else {
                    _YRegister = Pull8();
                    SetNZ<false>(_YRegister);
                }
                break;
            case 0x7B: Charge(0x7B); _Accumulater = DirectRegister; SetNZ<true>(_Accumulater); break;  // TDC
            case 0x7C: Charge(0x7C); Instruction7C(); break;                     // JMP (a,x)
            case 0x7D: Charge(0x7D); M ? Instruction7D() : Instruction7DByte(); break;  // ADC a,x
            case 0x7E: Charge(0x7E); M ? Instruction7E() : Instruction7EByte(); break;  // ROR a,x
            case 0x7F: Charge(0x7F); M ? Instruction7F() : Instruction7FByte(); break;  // ADC al,x
            case 0x80: Charge(0x80); Instruction80(); break;                     // BRA
            case 0x81: Charge(0x81); M ? Instruction81() : Instruction81Byte(); break;  // STA (d,x)
            case 0x82: Charge(0x82); Instruction82(); break;                     // BRL
            case 0x83: Charge(0x83); M ? Instruction83() : Instruction83Byte(); break;  // STA d,s
            case 0x84: Charge(0x84); X ? Instruction84() : Instruction84Byte(); break;  // STY d
            case 0x85: Charge(0x85); M ? Instruction85() : Instruction85Byte(); break;  // STA d
            case 0x86: Charge(0x86); X ? Instruction86() : Instruction86Byte(); break;  // STX d
            case 0x87: Charge(0x87); M ? Instruction87() : Instruction87Byte(); break;  // STA [d]
            case 0x88: Charge(0x88); _YRegister = Index<X>(_YRegister - 1u); SetNZ<X>(_YRegister); break;  // DEY
            case 0x89: Charge(0x89);                                             // BIT #
                FlagZ = static_cast<uint16_t>(Load<M>(Immediate<M>()) & GetA<M>());
                break;
            case 0x8A: Charge(0x8A); SetA<M>(_XRegister); SetNZ<M>(GetA<M>()); break;  // TXA
            case 0x8B: Charge(0x8B); Push8(DataBank >> 16); break;               // PHB
            case 0x8C: Charge(0x8C); X ? Instruction8C() : Instruction8CByte(); break;  // STY a
            case 0x8D: Charge(0x8D); M ? Instruction8D() : Instruction8DByte(); break;  // STA a
            case 0x8E: Charge(0x8E); X ? Instruction8E() : Instruction8EByte(); break;  // STX a
            case 0x8F: Charge(0x8F); M ? Instruction8F() : Instruction8FByte(); break;  // STA al
            case 0x90: Charge(0x90); Instruction90(); break;                     // BCC
            case 0x91: Charge(0x91); M ? Instruction91() : Instruction91Byte(); break;  // STA (d),y
            case 0x92: Charge(0x92); M ? Instruction92() : Instruction92Byte(); break;  // STA (d)
            case 0x93: Charge(0x93); M ? Instruction93() : Instruction93Byte(); break;  // STA (d,s),y
            case 0x94: Charge(0x94); X ? Instruction94() : Instruction94Byte(); break;  // STY d,x
            case 0x95: Charge(0x95); M ? Instruction95() : Instruction95Byte(); break;  // STA d,x
            case 0x96: Charge(0x96); X ? Instruction96() : Instruction96Byte(); break;  // STX d,y
            case 0x97: Charge(0x97); M ? Instruction97() : Instruction97Byte(); break;  // STA [d],y
            case 0x98: Charge(0x98); SetA<M>(_YRegister); SetNZ<M>(GetA<M>()); break;  // TYA
            case 0x99: Charge(0x99); M ? Instruction99() : Instruction99Byte(); break;  // STA a,y
            case 0x9A: Charge(0x9A);                                             // TXS
                _StackPointer = FlagE ? static_cast<uint16_t>(0x100 | (_XRegister & 0xFF)) : _XRegister;
                break;
            case 0x9B: Charge(0x9B); _YRegister = _XRegister; SetNZ<X>(_YRegister); break;  // TXY
            case 0x9C: Charge(0x9C); M ? Instruction9C() : Instruction9CByte(); break;  // STZ a
            case 0x9D: Charge(0x9D); M ? Instruction9D() : Instruction9DByte(); break;  // STA a,x
            case 0x9E: Charge(0x9E); M ? Instruction9E() : Instruction9EByte(); break;  // STZ a,x
            case 0x9F: Charge(0x9F); M ? Instruction9F() : Instruction9FByte(); break;  // STA al,x
            case 0xA0: Charge(0xA0); LDY<X>(Immediate<X>()); break;              // LDY #
            case 0xA1: Charge(0xA1); M ? InstructionA1() : InstructionA1Byte(); break;  // LDA (d,x)
            case 0xA2: Charge(0xA2); LDX<X>(Immediate<X>()); break;              // LDX #
            case 0xA3: Charge(0xA3); M ? InstructionA3() : InstructionA3Byte(); break;  // LDA d,s
            case 0xA4: Charge(0xA4); X ? InstructionA4() : InstructionA4Byte(); break;  // LDY d
            case 0xA5: Charge(0xA5); M ? InstructionA5() : InstructionA5Byte(); break;  // LDA d
            case 0xA6: Charge(0xA6); X ? InstructionA6() : InstructionA6Byte(); break;  // LDX d
            case 0xA7: Charge(0xA7); M ? InstructionA7() : InstructionA7Byte(); break;  // LDA [d]
            case 0xA8: Charge(0xA8); _YRegister = Index<X>(_Accumulater); SetNZ<X>(_YRegister); break;  // TAY
            case 0xA9: Charge(0xA9); LDA<M>(Immediate<M>()); break;              // LDA #
            case 0xAA: Charge(0xAA); _XRegister = Index<X>(_Accumulater); SetNZ<X>(_XRegister); break;  // TAX
            case 0xAB: Charge(0xAB);                                             // PLB
                DataBank = static_cast<uint32_t>(PullN8()) << 16;
                EndNewStack();
                SetNZ<false>(DataBank >> 16);
                break;
            case 0xAC: Charge(0xAC); X ? InstructionAC() : InstructionACByte(); break;  // LDY a
            case 0xAD: Charge(0xAD); M ? InstructionAD() : InstructionADByte(); break;  // LDA a
            case 0xAE: Charge(0xAE); X ? InstructionAE() : InstructionAEByte(); break;  // LDX a
            case 0xAF: Charge(0xAF); M ? InstructionAF() : InstructionAFByte(); break;  // LDA al
            case 0xB0: Charge(0xB0); InstructionB0(); break;                     // BCS
            case 0xB1: Charge(0xB1); M ? InstructionB1() : InstructionB1Byte(); break;  // LDA (d),y
            case 0xB2: Charge(0xB2); M ? InstructionB2() : InstructionB2Byte(); break;  // LDA (d)
            case 0xB3: Charge(0xB3); M ? InstructionB3() : InstructionB3Byte(); break;  // LDA (d,s),y
            case 0xB4: Charge(0xB4); X ? InstructionB4() : InstructionB4Byte(); break;  // LDY d,x
            case 0xB5: Charge(0xB5); M ? InstructionB5() : InstructionB5Byte(); break;  // LDA d,x
            case 0xB6: Charge(0xB6); X ? InstructionB6() : InstructionB6Byte(); break;  // LDX d,y
            case 0xB7: Charge(0xB7); M ? InstructionB7() : InstructionB7Byte(); break;  // LDA [d],y
            case 0xB8: Charge(0xB8); FlagV = 0; break;                           // CLV
            case 0xB9: Charge(0xB9); M ? InstructionB9() : InstructionB9Byte(); break;  // LDA a,y
            case 0xBA: Charge(0xBA); _XRegister = Index<X>(_StackPointer); SetNZ<X>(_XRegister); break;  // TSX
            case 0xBB: Charge(0xBB); _XRegister = _YRegister; SetNZ<X>(_XRegister); break;  // TYX
            case 0xBC: Charge(0xBC); X ? InstructionBC() : InstructionBCByte(); break;  // LDY a,x
            case 0xBD: Charge(0xBD); M ? InstructionBD() : InstructionBDByte(); break;  // LDA a,x
            case 0xBE: Charge(0xBE); X ? InstructionBE() : InstructionBEByte(); break;  // LDX a,y
            case 0xBF: Charge(0xBF); M ? InstructionBF() : InstructionBFByte(); break;  // LDA al,x
            case 0xC0: Charge(0xC0); CPY<X>(Immediate<X>()); break;              // CPY #
            case 0xC1: Charge(0xC1); M ? InstructionC1() : InstructionC1Byte(); break;  // CMP (d,x)
            case 0xC2: Charge(0xC2); InstructionC2(); break;                     // REP #
            case 0xC3: Charge(0xC3); M ? InstructionC3() : InstructionC3Byte(); break;  // CMP d,s
            case 0xC4: Charge(0xC4); X ? InstructionC4() : InstructionC4Byte(); break;  // CPY d
            case 0xC5: Charge(0xC5); M ? InstructionC5() : InstructionC5Byte(); break;  // CMP d
            case 0xC6: Charge(0xC6); M ? InstructionC6() : InstructionC6Byte(); break;  // DEC d
            case 0xC7: Charge(0xC7); M ? InstructionC7() : InstructionC7Byte(); break;  // CMP [d]
            case 0xC8: Charge(0xC8); _YRegister = Index<X>(_YRegister + 1u); SetNZ<X>(_YRegister); break;  // INY
            case 0xC9: Charge(0xC9); CMP<M>(Immediate<M>()); break;              // CMP #
            case 0xCA: Charge(0xCA); _XRegister = Index<X>(_XRegister - 1u); SetNZ<X>(_XRegister); break;  // DEX
            case 0xCB: Charge(0xCB);                          // WAI: wait on the opcode, give up the line
                ProgramCounter = static_cast<uint16_t>(ProgramCounter - 1);
                Waiting = 1;
                Cycles = -1;
                break;
            case 0xCC: Charge(0xCC); X ? InstructionCC() : InstructionCCByte(); break;  // CPY a
            case 0xCD: Charge(0xCD); M ? InstructionCD() : InstructionCDByte(); break;  // CMP a
            case 0xCE: Charge(0xCE); M ? InstructionCE() : InstructionCEByte(); break;  // DEC a
            case 0xCF: Charge(0xCF); M ? InstructionCF() : InstructionCFByte(); break;  // CMP al
            case 0xD0: Charge(0xD0); InstructionD0(); break;                     // BNE
            case 0xD1: Charge(0xD1); M ? InstructionD1() : InstructionD1Byte(); break;  // CMP (d),y
            case 0xD2: Charge(0xD2); M ? InstructionD2() : InstructionD2Byte(); break;  // CMP (d)
            case 0xD3: Charge(0xD3); M ? InstructionD3() : InstructionD3Byte(); break;  // CMP (d,s),y
            case 0xD4: Charge(0xD4); InstructionD4(); break;                     // PEI (d)
            case 0xD5: Charge(0xD5); M ? InstructionD5() : InstructionD5Byte(); break;  // CMP d,x
            case 0xD6: Charge(0xD6); M ? InstructionD6() : InstructionD6Byte(); break;  // DEC d,x
            case 0xD7: Charge(0xD7); M ? InstructionD7() : InstructionD7Byte(); break;  // CMP [d],y
            case 0xD8: Charge(0xD8); FlagD = 0; break;                           // CLD
            case 0xD9: Charge(0xD9); M ? InstructionD9() : InstructionD9Byte(); break;  // CMP a,y
            case 0xDA: Charge(0xDA);                                             // PHX
                if constexpr (X) InstructionDA();
                else Push8(_XRegister);
                break;
            case 0xDB: Charge(0xDB);                                             // STP: stopped until a reset
                ProgramCounter = static_cast<uint16_t>(ProgramCounter - 1);
                Stopped = 1;
                Cycles = -1;
                break;
            case 0xDC: Charge(0xDC); InstructionDC(); break;                     // JML [a]
            case 0xDD: Charge(0xDD); M ? InstructionDD() : InstructionDDByte(); break;  // CMP a,x
            case 0xDE: Charge(0xDE); M ? InstructionDE() : InstructionDEByte(); break;  // DEC a,x
            case 0xDF: Charge(0xDF); M ? InstructionDF() : InstructionDFByte(); break;  // CMP al,x
            case 0xE0: Charge(0xE0); CPX<X>(Immediate<X>()); break;              // CPX #
            case 0xE1: Charge(0xE1); M ? InstructionE1() : InstructionE1Byte(); break;  // SBC (d,x)
            case 0xE2: Charge(0xE2); InstructionE2(); break;                     // SEP #
            case 0xE3: Charge(0xE3); M ? InstructionE3() : InstructionE3Byte(); break;  // SBC d,s
            case 0xE4: Charge(0xE4); X ? InstructionE4() : InstructionE4Byte(); break;  // CPX d
            case 0xE5: Charge(0xE5); M ? InstructionE5() : InstructionE5Byte(); break;  // SBC d
            case 0xE6: Charge(0xE6); M ? InstructionE6() : InstructionE6Byte(); break;  // INC d
            case 0xE7: Charge(0xE7); M ? InstructionE7() : InstructionE7Byte(); break;  // SBC [d]
            case 0xE8: Charge(0xE8); _XRegister = Index<X>(_XRegister + 1u); SetNZ<X>(_XRegister); break;  // INX
            case 0xE9: Charge(0xE9); M ? InstructionE9() : InstructionE9Byte(); break;  // SBC #
            case 0xEA: Charge(0xEA); break;                                      // NOP
            case 0xEB: Charge(0xEB);                                             // XBA
                _Accumulater = static_cast<uint16_t>(_Accumulater << 8 | _Accumulater >> 8);
                SetNZ<false>(_Accumulater);
                break;
            case 0xEC: Charge(0xEC); X ? InstructionEC() : InstructionECByte(); break;  // CPX a
            case 0xED: Charge(0xED); M ? InstructionED() : InstructionEDByte(); break;  // SBC a
            case 0xEE: Charge(0xEE); M ? InstructionEE() : InstructionEEByte(); break;  // INC a
            case 0xEF: Charge(0xEF); M ? InstructionEF() : InstructionEFByte(); break;  // SBC al
            case 0xF0: Charge(0xF0); InstructionF0(); break;                     // BEQ
            case 0xF1: Charge(0xF1); M ? InstructionF1() : InstructionF1Byte(); break;  // SBC (d),y
            case 0xF2: Charge(0xF2); M ? InstructionF2() : InstructionF2Byte(); break;  // SBC (d)
            case 0xF3: Charge(0xF3); M ? InstructionF3() : InstructionF3Byte(); break;  // SBC (d,s),y
            case 0xF4: Charge(0xF4); InstructionF4(); break;                     // PEA
            case 0xF5: Charge(0xF5); M ? InstructionF5() : InstructionF5Byte(); break;  // SBC d,x
            case 0xF6: Charge(0xF6); M ? InstructionF6() : InstructionF6Byte(); break;  // INC d,x
            case 0xF7: Charge(0xF7); M ? InstructionF7() : InstructionF7Byte(); break;  // SBC [d],y
            case 0xF8: Charge(0xF8); FlagD = 1; break;                           // SED
            case 0xF9: Charge(0xF9); M ? InstructionF9() : InstructionF9Byte(); break;  // SBC a,y
            case 0xFA: Charge(0xFA);                                             // PLX
                if constexpr (X) {
                    InstructionFA();
                } else {
                    _XRegister = Pull8();
                    SetNZ<false>(_XRegister);
                }
                break;
            case 0xFB: Charge(0xFB); ExchangeCarryEmulation(); break;            // XCE
            case 0xFC: Charge(0xFC); InstructionFC(); break;                     // JSR (a,x)
            case 0xFD: Charge(0xFD); M ? InstructionFD() : InstructionFDByte(); break;  // SBC a,x
            case 0xFE: Charge(0xFE); M ? InstructionFE() : InstructionFEByte(); break;  // INC a,x
            case 0xFF: Charge(0xFF); M ? InstructionFF() : InstructionFFByte(); break;  // SBC al,x
        }
    }
};

// Once a line; kept out of the width loops, which would otherwise take in the
// whole line tick (drawing, the frame call).
[[gnu::noinline]] void LineEnd() {
    // WAI and STP give up what is left of the line.
    if (Waiting || Stopped) Cycles = 0;
    if (SUPERFAMICOM_InterruptRequest() != 0) InterruptRequestRegister |= IRQPending;
    if (SUPERFAMICOM_NonMaskableInterrupt() != 0) InterruptRequestRegister |= NMIPending;
    Cycles += CyclesPerTimer;
}

// Instructions until the line is spent or the widths may have changed.
// Everything it calls is inlined into it (flatten) except what is marked to
// stay out, so the locals of `cpu` can live in registers.
template <bool WideM, bool WideX> [[gnu::flatten]] void RunWidthLoop() {
    Cpu cpu;
    cpu.Load();
    cpu.idleSkip = true;
    cpu.ChangeFlag = 0;   // as the run loop set it; only REP, SEP, PLP, RTI and XCE set it
    for (;;) {
        cpu.Execute<WideM, WideX>();
        if (cpu.Cycles < 0) {
            cpu.Store();
            LineEnd();
            return;
        }
        if (cpu.ChangeFlag != 0) {
            cpu.Store();
            return;
        }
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
    Cpu cpu;
    cpu.Load();
    return cpu.GetStatusByte();
}

void SetStatusByte(uint8_t p) {
    Cpu cpu;
    cpu.Load();
    cpu.SetStatusByte(p);
    cpu.Store();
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
    Cycles = CyclesPerTimer;
    Cpu cpu;
    cpu.Load();
    ProgramCounter = cpu.ReadVector(VectorReset);
}

void SUPERFAMICOM_TakeInterrupts() {
    if (Stopped) return;
    Cpu cpu;
    cpu.Load();
    if (InterruptRequestRegister & NMIPending) {
        InterruptRequestRegister &= static_cast<uint16_t>(~NMIPending);
        cpu.EnterInterrupt(VectorNativeNMI, VectorEmulationNMI, true);
    }
    if (InterruptRequestRegister & IRQPending) {
        if (!FlagI) {
            InterruptRequestRegister &= static_cast<uint16_t>(~IRQPending);
            cpu.EnterInterrupt(VectorNativeIRQ, VectorEmulationIRQ, true);
        } else if (Waiting) {
            // A masked IRQ ends a wait: the program goes on after the WAI.
            cpu.ProgramCounter = static_cast<uint16_t>(cpu.ProgramCounter + 1);
            Waiting = 0;
        }
    }
    cpu.Store();
}

// A run goes on with what is left of the line where the last one stopped: a
// host request, which ends a run at a line end, changes nothing of what the
// program computes. A reset and a state load (whose file does not hold the
// count) start a whole line.
void SUPERFAMICOM_EmulateCPU() {
    CPURunning = -1;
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
    Cpu cpu;
    cpu.Load();
    if (FlagE || (FlagM && FlagX)) cpu.Execute<false, false>();
    else if (FlagX) cpu.Execute<true, false>();
    else if (FlagM) cpu.Execute<false, true>();
    else cpu.Execute<true, true>();
    cpu.Store();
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

int ReadCPUSection(CPUState& state) {
    if (CheckTag(CPUStateTag) != 0) return -1;
    state.a = LoadWord();
    state.x = LoadWord();
    state.y = LoadWord();
    state.s = LoadWord();
    state.pc = LoadWord();
    state.p = LoadWord();
    state.irq = LoadWord();
    state.haveExtra = false;
    // What this machine never writes: a status word above 8 bits, pending
    // bits beyond IRQ and NMI, 8-bit index registers with a high byte (a short
    // read gives 0xFFFF and fails here too).
    if (state.p > 0xFF || (state.irq & ~(IRQPending | NMIPending)) != 0) return -1;
    if ((state.p & 0x10) != 0 && (state.x > 0xFF || state.y > 0xFF)) return -1;
    return 0;
}

int ReadCPUExtraSection(CPUState& state) {
    if (CheckTag(CPUExtraStateTag) != 0) return -1;
    state.d = LoadWord();
    state.pb = LoadByte();
    state.db = LoadByte();
    state.e = LoadByte();
    state.waiting = LoadByte();
    state.stopped = LoadByte();
    if (state.e > 1 || state.waiting > 1 || state.stopped > 1) return -1;
    // Emulation mode keeps M and X set and the stack in page 1.
    if (state.e != 0 && ((state.p & 0x30) != 0x30 || (state.s >> 8) != 0x01)) return -1;
    state.haveExtra = true;
    return 0;
}

int SaveCPUExtraSection() {
    if (SaveTag(CPUExtraStateTag) != 0 || SaveWord(DirectRegister) != 0 || SaveByte(ProgramBank >> 16) != 0 ||
        SaveByte(DataBank >> 16) != 0 || SaveByte(FlagE ? 1 : 0) != 0 || SaveByte(Waiting) != 0 ||
        SaveByte(Stopped) != 0) {
        return -1;
    }
    return 0;
}

void CommitCPU(const CPUState& state) {
    _Accumulater = state.a;
    _XRegister = state.x;
    _YRegister = state.y;
    _StackPointer = state.s;
    ProgramCounter = state.pc;
    // Without the trailing section the processor comes back in native mode
    // with D, PB and DB as they stand.
    FlagE = state.haveExtra ? state.e : 0;
    SetStatusByte(static_cast<uint8_t>(state.p));
    InterruptRequestRegister = state.irq;
    Waiting = state.haveExtra ? state.waiting : 0;
    Stopped = state.haveExtra ? state.stopped : 0;
    Cycles = CyclesPerTimer;
    if (state.haveExtra) {
        DirectRegister = state.d;
        ProgramBank = static_cast<uint32_t>(state.pb) << 16;
        DataBank = static_cast<uint32_t>(state.db) << 16;
    }
}

int SUPERFAMICOM_LoadCPU() {
    CPUState state;
    if (ReadCPUSection(state) != 0) return -1;
    CommitCPU(state);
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
