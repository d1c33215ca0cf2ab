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
// reached through MPR1 like any data access, as on the chip. While MPR1
// maps RAM (battery or work RAM, whose blocks never move), their reads and
// writes go straight to its block: the same bytes the general paths reach,
// with one test instead of the register look-ups.
#include <cstdint>

#include "pcengine_internal.h"

namespace pcengine {

// The registers are unsigned types of the chip's own width, so increments, decrements and the
// program counter wrap without masking.
uint8_t Accumulater = 0;
uint8_t XRegister = 0;
uint8_t YRegister = 0;
uint8_t StackPointer = 0xFF;
uint16_t ProgramCounter = 0;
// Must hold exactly 0 or 1: AddWithCarry and SubtractWithCarry add it as a number, ROL ORs it in
// and ROR shifts it up to bit 7.
uint8_t FlagC = 0;
// Holds the value that was tested, not the flag: the Z flag counts as set when this is 0. The
// start value 1 therefore means Z clear.
uint8_t FlagZ = 1;
// Bit 7 alone counts; the other bits are whatever the last result left there, so test it with &
// 0x80.
uint8_t FlagN = 0;
// Any nonzero value means set: ADC and SBC leave 0x80 here, BIT, TSB, TRB and TST leave 0x40.
uint8_t FlagV = 0;
uint8_t FlagI = 1;
uint8_t FlagD = 0;
uint8_t FlagB = 1;
uint8_t FlagT = 0;
// What is left of the current tick. It counts down, and Run steps the timer and the line counter
// once it is below zero.
int32_t Cycles = 0;
// Nonzero makes Run leave its fast path after the current instruction even though budget is left;
// Run clears it there.
int CheckInterrupt = 0;
// Target of the last counted backward jump; BranchCounter holds how often it has been repeated
// since. Both belong to CountBackwardJump.
uint16_t PreviousBranchAddress = 0;
int BranchCounter = 0;

uint8_t TimerReloadRegister = 0;
uint8_t TimerDownCounter = 0;
uint8_t TimerControlRegister = 0;
// Phase of the timer's divider: the part of a timer step gathered so far, kept from tick to tick
// by PCEngine_TimerInterrupt.
int32_t TimerCycles = 0;
// A set bit blocks the request with the same bit in InterruptRequestRegister; the blocked request
// stays latched.
uint8_t InterruptDisableRegister = 0;
// Requests latched by Run. IRQ1 and IRQ2 are cleared when taken, the timer bit by a write to the
// interrupt controller.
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
// Anchor entries. The table is positional, and with a fixed bound of 256 a forgotten entry would
// shift all later costs and leave a zero at the end without changing the size, so these spot
// values catch what the size check can't.
static_assert(CPUCycles[0x00] == 8 && CPUCycles[0x73] == 17 && CPUCycles[0x44] == 8);
static_assert(CPUCycles[0x54] == 0 && CPUCycles[0xD4] == 0 && CPUCycles[0xF4] == 2);
static_assert(CPUCycles[0x93] == 8 && CPUCycles[0x80] == 4 && CPUCycles[0xE2] == 0);

// The longest instruction: a block transfer of 65,535 bytes.
constexpr int32_t LongestInstructionCycles = CPUCycles[0x73] + 4 * 0xFFFF;
static_assert(LongestInstructionCycles == 262157);

namespace {

// Logical addresses of the zero page and the stack page.
constexpr uint16_t ZeroPage = 0x2000;
// The low byte is zero, so the stack pointer can be ORed in; the same holds for the zero page and
// its offsets.
constexpr uint16_t StackPage = 0x2100;
// Shared by IRQ2 and BRK; the handler tells them apart by the B bit in the pushed flags.
constexpr uint16_t VectorIRQ2 = 0xFFF6;
constexpr uint16_t VectorIRQ1 = 0xFFF8;
constexpr uint16_t VectorTimer = 0xFFFA;
constexpr uint16_t VectorReset = 0xFFFE;

// ---- Memory access ----------------------------------------------------------
[[gnu::always_inline]] inline uint8_t FetchByte(uint16_t address) { return PCEngine_MemoryMap[address >> 13][address & 0x1FFF]; }

// The rare paths stay out of line so that the common ones inline small.
// The I/O handlers and the memory module's write path read none of the
// processor's state, so the registers stay in locals across them; what they
// can change for the processor (a window's block, CheckInterrupt) is picked
// up right after the call.
[[gnu::noinline]] uint8_t ReadIOByte(uint16_t address) { return static_cast<uint8_t>(PCEngine_ReadIO(address & 0x1FFF)); }

[[gnu::noinline]] void WriteOutsideRAM(uint16_t address, uint8_t value) {
    if (PCEngine_MappingRegister[address >> 13] == BankIO) {
        PCEngine_WriteIO(address & 0x1FFF, value);
    } else {
        PCEngine_WriteROM(address, value);
    }
}

// Also reads the pointers of the indirect jumps. The high byte comes from the next address even
// across a page: a pointer at 0x30FF uses 0x30FF and 0x3100.
inline uint16_t ReadVector(uint16_t address) {
    return static_cast<uint16_t>(FetchByte(address) | (FetchByte(static_cast<uint16_t>(address + 1)) << 8));
}

// An address in MPR1's window below $2200: zero page (0x000-0x0FF) or stack
// page (0x100-0x1FF), as an offset into the window's block.
struct PageOneAddress {
    uint16_t offset;
};

enum class LogicOp { Or, And, Xor, Add };
enum class ShiftOp { ASL, LSR, ROL, ROR, INC, DEC };
// The kinds differ in how the addresses move after each byte: both up, both down, destination
// fixed, destination alternating between two neighbours, or source alternating.
enum class TransferKind { TII, TDD, TIN, TIA, TAI };

// The longest instruction in bytes: a block transfer's opcode and its three
// 16-bit operands.
constexpr int LongestInstructionBytes = 7;

void StepNearWindowEnd();

// The processor's state as locals for a run of instructions: Load() takes it
// from the namespace variables, Store() puts it back before anything that
// can look at it runs (the tick end with its frame call-back, the end of
// the run). Everything here inlines into the loop, so the compiler keeps
// the state in registers; no call gets its address.
//
// The loop (Processor<false>) fetches operand bytes without looking for the
// end of the window: an instruction that may run past it (its opcode in the
// window's last 6 bytes) is stepped apart by Processor<true>, which looks at
// every byte.
template <bool CheckEveryFetch> struct Processor {
    // The program counter as a pointer to its byte in the block of its
    // window: fetches read straight through it. codeBlock is that block,
    // codeWindow the window's first address; beyond codeLimit the fetches
    // must look for the window's end (every fetch at the block's end, or,
    // in the loop, each instruction that begins in the block's last 6
    // bytes).
    const uint8_t* code;
    const uint8_t* codeBlock;
    const uint8_t* codeLimit;
    uint16_t codeWindow;
    uint8_t a, x, y, s;
    uint8_t flagC, flagZ, flagN, flagV, flagD;
    // The budget left in the tick is cycles + heldCycles. The loop tests
    // only cycles after each instruction; an instruction that must end the
    // run of instructions early (the interrupt check, SET) sets cycles to -1
    // and holds the rest aside (Hold).
    int32_t cycles;
    int32_t heldCycles;
    // MPR1's block while MPR1 maps RAM, else nullptr (see FindZeroPage).
    uint8_t* zeroPage;

    [[gnu::always_inline]] void Load() {
        SetPC(ProgramCounter);
        FindZeroPage();
        a = Accumulater;
        x = XRegister;
        y = YRegister;
        s = StackPointer;
        flagC = FlagC;
        flagZ = FlagZ;
        flagN = FlagN;
        flagV = FlagV;
        flagD = FlagD;
        cycles = Cycles;
        heldCycles = 0;
    }

    [[gnu::always_inline]] void Store() const {
        ProgramCounter = PC();
        Accumulater = a;
        XRegister = x;
        YRegister = y;
        StackPointer = s;
        FlagC = flagC;
        FlagZ = flagZ;
        FlagN = flagN;
        FlagV = flagV;
        FlagD = flagD;
        Cycles = cycles + heldCycles;
    }

    // ---- The program counter, operands and the stack -----------------------------------
    [[gnu::always_inline]] uint16_t PC() const {
        return static_cast<uint16_t>(codeWindow + (code - codeBlock));
    }

    [[gnu::always_inline]] void SetPC(uint16_t address) {
        const uint8_t* block = PCEngine_MemoryMap[address >> 13];
        codeWindow = address & 0xE000;
        code = block + (address & 0x1FFF);
        codeBlock = block;
        codeLimit = block + (CheckEveryFetch ? BankSize : BankSize - (LongestInstructionBytes - 1));
    }

    // After a window changed its block (TAM, the CD-ROM² reset, a 2.5 MB
    // card's page switch: all writes), fetches go on from the new one.
    [[gnu::always_inline]] void Remapped() {
        SetPC(PC());
        FindZeroPage();
    }

    // The banks of battery and work RAM keep their blocks for good: only a
    // change of MPR1 (TAM, a write that remaps) moves the zero page.
    [[gnu::always_inline]] void FindZeroPage() {
        const uint8_t bank = PCEngine_MappingRegister[1];
        zeroPage = bank >= BankSRAM && bank <= BankRAMLast ? PCEngine_MemoryMap[1] : nullptr;
    }

    // The end of the current instruction leaves the run of instructions;
    // the budget stays what it is.
    [[gnu::always_inline]] void Hold() {
        heldCycles += cycles + 1;
        cycles = -1;
    }

    [[gnu::always_inline]] void Release() {
        cycles += heldCycles;
        heldCycles = 0;
    }

    // After a call out: an interrupt check it asked for (the ADPCM
    // transfer) comes right after the current instruction.
    [[gnu::always_inline]] void CalledOut() {
        if (CheckInterrupt != 0) [[unlikely]] Hold();
    }

    [[gnu::always_inline]] uint8_t Fetch() {
        // Past the end of a window the next one follows (after $FFFF, $0000).
        if constexpr (CheckEveryFetch) {
            if (code == codeLimit) [[unlikely]] SetPC(static_cast<uint16_t>(codeWindow + BankSize));
        }
        return *code++;
    }

    // The loop's instructions near the end of a window go through the
    // stepping processor, over the namespace variables.
    [[gnu::always_inline]] bool NearWindowEnd() const {
        if constexpr (CheckEveryFetch) {
            return false;
        } else {
            return code >= codeLimit;
        }
    }

    [[gnu::always_inline]] void StepApart() {
        Store();
        StepNearWindowEnd();
        Load();
        CalledOut();
        if (FlagT != 0) Hold();
    }

    [[gnu::always_inline]] uint16_t FetchWord() {
        const uint8_t low = Fetch();
        return static_cast<uint16_t>(low | (Fetch() << 8));
    }

    [[gnu::always_inline]] uint8_t Read(uint16_t address) {
        const unsigned window = address >> 13;
        if (PCEngine_MappingRegister[window] != BankIO) [[likely]] return PCEngine_MemoryMap[window][address & 0x1FFF];
        const uint8_t value = ReadIOByte(address);
        CalledOut();
        return value;
    }

    [[gnu::always_inline]] uint8_t Read(PageOneAddress address) {
        if (zeroPage != nullptr) [[likely]] return zeroPage[address.offset];
        return Read(static_cast<uint16_t>(ZeroPage | address.offset));
    }

    [[gnu::always_inline]] uint8_t ReadZeroPage(uint8_t offset) { return Read(PageOneAddress{offset}); }

    [[gnu::always_inline]] void Write(uint16_t address, uint8_t value) {
        const unsigned window = address >> 13;
        const uint8_t bank = PCEngine_MappingRegister[window];
        if (bank >= BankSRAM && bank <= BankRAMLast) [[likely]] {
            PCEngine_MemoryMap[window][address & 0x1FFF] = value;
        } else {
            WriteOutsideRAM(address, value);
            Remapped();
            CalledOut();
        }
    }

    [[gnu::always_inline]] void Write(PageOneAddress address, uint8_t value) {
        if (zeroPage != nullptr) [[likely]] {
            zeroPage[address.offset] = value;
        } else {
            Write(static_cast<uint16_t>(ZeroPage | address.offset), value);
        }
    }

    // ST0, ST1, ST2: straight to the display controller's ports.
    [[gnu::always_inline]] void StoreToVideo(uint32_t port) {
        PCEngine_WriteHuC6270(port, Fetch());
        CalledOut();
    }

    [[gnu::always_inline]] void Push(uint8_t value) {
        Write(PageOneAddress{static_cast<uint16_t>((StackPage & 0x1FFF) | s)}, value);
        --s;
    }

    [[gnu::always_inline]] uint8_t Pull() {
        ++s;
        return Read(PageOneAddress{static_cast<uint16_t>((StackPage & 0x1FFF) | s)});
    }

    [[gnu::always_inline]] void PushWord(uint16_t value) {
        Push(static_cast<uint8_t>(value >> 8));
        Push(static_cast<uint8_t>(value));
    }

    [[gnu::always_inline]] uint16_t PullWord() {
        const uint8_t low = Pull();
        return static_cast<uint16_t>(low | (Pull() << 8));
    }

    // ---- Effective addresses --------------------------------------------------------
    [[gnu::always_inline]] PageOneAddress AddressZP() { return {Fetch()}; }
    [[gnu::always_inline]] PageOneAddress AddressZPX() { return {static_cast<uint8_t>(Fetch() + x)}; }
    [[gnu::always_inline]] PageOneAddress AddressZPY() { return {static_cast<uint8_t>(Fetch() + y)}; }
    [[gnu::always_inline]] uint16_t AddressAbs() { return FetchWord(); }
    [[gnu::always_inline]] uint16_t AddressAbsX() { return static_cast<uint16_t>(FetchWord() + x); }
    [[gnu::always_inline]] uint16_t AddressAbsY() { return static_cast<uint16_t>(FetchWord() + y); }
    [[gnu::always_inline]] uint16_t PointerAt(uint8_t zp) {
        return static_cast<uint16_t>(ReadZeroPage(zp) | (ReadZeroPage(static_cast<uint8_t>(zp + 1)) << 8));
    }
    [[gnu::always_inline]] uint16_t AddressIndirectX() { return PointerAt(static_cast<uint8_t>(Fetch() + x)); }
    [[gnu::always_inline]] uint16_t AddressIndirectY() { return static_cast<uint16_t>(PointerAt(Fetch()) + y); }
    [[gnu::always_inline]] uint16_t AddressIndirect() { return PointerAt(Fetch()); }

    // ---- Flags ------------------------------------------------------------------------
    [[gnu::always_inline]] void SetNZ(uint8_t value) {
        flagZ = value;
        flagN = value;
    }

    // The flags byte as the processor pushes it (bit 5 is T; B as it stands).
    [[gnu::always_inline]] uint8_t Flags() const {
        return static_cast<uint8_t>((flagC & 1) | (flagZ == 0 ? 0x02 : 0) | (FlagI ? 0x04 : 0) | (flagD ? 0x08 : 0) |
                                    (FlagB ? 0x10 : 0) | (FlagT ? 0x20 : 0) | (flagV ? 0x40 : 0) | (flagN & 0x80));
    }

    [[gnu::always_inline]] void SetFlags(uint8_t flags) {
        flagC = flags & 1;
        flagZ = (flags & 0x02) ? 0 : 1;
        FlagI = (flags >> 2) & 1;
        flagD = (flags >> 3) & 1;
        FlagB = (flags >> 4) & 1;
        FlagT = (flags >> 5) & 1;
        flagV = flags & 0x40;
        flagN = flags & 0x80;
    }

    // ---- Arithmetic and logic -----------------------------------------------------------
    [[gnu::always_inline]] uint8_t AddWithCarry(uint8_t first, uint8_t m) {
        if (flagD) [[unlikely]] {
            // The low digit's carry is a carry of one into the high digit, also
            // for digits above 9.
            unsigned low = (first & 0x0F) + (m & 0x0F) + flagC;
            if (low > 9) low = ((low + 6) & 0x0F) | 0x10;
            unsigned sum = (first & 0xF0) + (m & 0xF0) + low;
            if (sum > 0x9F) sum += 0x60;
            flagC = sum > 0xFF ? 1 : 0;
            const uint8_t result = static_cast<uint8_t>(sum);
            SetNZ(result);
            return result;
        }
        const unsigned sum = first + m + flagC;
        const uint8_t result = static_cast<uint8_t>(sum);
        flagC = static_cast<uint8_t>(sum >> 8);
        flagV = static_cast<uint8_t>(((first ^ result) & (m ^ result)) & 0x80);
        SetNZ(result);
        return result;
    }

    [[gnu::always_inline]] uint8_t SubtractWithCarry(uint8_t first, uint8_t m) {
        if (flagD) [[unlikely]] {
            // The low digit's borrow is a borrow of one from the high digit.
            int low = (first & 0x0F) - (m & 0x0F) - (1 - flagC);
            if (low < 0) low = ((low - 6) & 0x0F) - 0x10;
            int difference = (first & 0xF0) - (m & 0xF0) + low;
            const int binary = first - m - (1 - flagC);
            if (difference < 0) difference -= 0x60;
            flagC = binary >= 0 ? 1 : 0;
            const uint8_t result = static_cast<uint8_t>(difference & 0xFF);
            SetNZ(result);
            return result;
        }
        const unsigned sum = first + (m ^ 0xFF) + flagC;
        const uint8_t result = static_cast<uint8_t>(sum);
        flagC = static_cast<uint8_t>((sum >> 8) & 1);
        flagV = static_cast<uint8_t>(((first ^ m) & (first ^ result)) & 0x80);
        SetNZ(result);
        return result;
    }

    // ORA, AND, EOR and ADC on a first operand: A, or, right after SET, the
    // zero-page byte that X points at.
    [[gnu::always_inline]] uint8_t Combine(LogicOp op, uint8_t first, uint8_t m) {
        uint8_t result = 0;
        switch (op) {
        case LogicOp::Or: result = first | m; SetNZ(result); break;
        case LogicOp::And: result = first & m; SetNZ(result); break;
        case LogicOp::Xor: result = first ^ m; SetNZ(result); break;
        case LogicOp::Add: result = AddWithCarry(first, m); break;
        }
        return result;
    }

    [[gnu::always_inline]] void ORA(uint8_t m) { a = Combine(LogicOp::Or, a, m); }
    [[gnu::always_inline]] void AND(uint8_t m) { a = Combine(LogicOp::And, a, m); }
    [[gnu::always_inline]] void EOR(uint8_t m) { a = Combine(LogicOp::Xor, a, m); }
    [[gnu::always_inline]] void ADC(uint8_t m) { a = Combine(LogicOp::Add, a, m); }
    [[gnu::always_inline]] void SBC(uint8_t m) { a = SubtractWithCarry(a, m); }

    [[gnu::always_inline]] void Compare(uint8_t reg, uint8_t m) {
        const unsigned sum = reg + (m ^ 0xFF) + 1u;
        flagC = static_cast<uint8_t>((sum >> 8) & 1);
        SetNZ(static_cast<uint8_t>(reg - m));
    }

    [[gnu::always_inline]] void BIT(uint8_t m) {
        flagN = m;
        flagV = m & 0x40;
        flagZ = a & m;
    }

    [[gnu::always_inline]] uint8_t ASL(uint8_t value) {
        flagC = value >> 7;
        const uint8_t r = static_cast<uint8_t>(value << 1);
        SetNZ(r);
        return r;
    }
    [[gnu::always_inline]] uint8_t LSR(uint8_t value) {
        flagC = value & 1;
        const uint8_t r = value >> 1;
        SetNZ(r);
        return r;
    }
    [[gnu::always_inline]] uint8_t ROL(uint8_t value) {
        const uint8_t r = static_cast<uint8_t>((value << 1) | flagC);
        flagC = value >> 7;
        SetNZ(r);
        return r;
    }
    [[gnu::always_inline]] uint8_t ROR(uint8_t value) {
        const uint8_t r = static_cast<uint8_t>((value >> 1) | (flagC << 7));
        flagC = value & 1;
        SetNZ(r);
        return r;
    }
    [[gnu::always_inline]] uint8_t INC(uint8_t value) {
        const uint8_t r = static_cast<uint8_t>(value + 1);
        SetNZ(r);
        return r;
    }
    [[gnu::always_inline]] uint8_t DEC(uint8_t value) {
        const uint8_t r = static_cast<uint8_t>(value - 1);
        SetNZ(r);
        return r;
    }

    [[gnu::always_inline]] uint8_t Shift(ShiftOp op, uint8_t value) {
        switch (op) {
        case ShiftOp::ASL: return ASL(value);
        case ShiftOp::LSR: return LSR(value);
        case ShiftOp::ROL: return ROL(value);
        case ShiftOp::ROR: return ROR(value);
        case ShiftOp::INC: return INC(value);
        case ShiftOp::DEC: return DEC(value);
        }
        return value;
    }

    template <typename Address> [[gnu::always_inline]] void Modify(ShiftOp op, Address address) { Write(address, Shift(op, Read(address))); }

    template <typename Address> [[gnu::always_inline]] void TSB(Address address) {
        const uint8_t m = Read(address);
        const uint8_t r = m | a;
        flagN = m;
        flagV = m & 0x40;
        flagZ = m & a;
        Write(address, r);
    }

    template <typename Address> [[gnu::always_inline]] void TRB(Address address) {
        const uint8_t m = Read(address);
        const uint8_t r = m & static_cast<uint8_t>(~a);
        flagN = m;
        flagV = m & 0x40;
        flagZ = m & a;
        Write(address, r);
    }

    // TST #imm, address: the immediate byte was fetched before the address.
    template <typename Address> [[gnu::always_inline]] void TST(uint8_t immediate, Address address) {
        const uint8_t m = Read(address);
        flagN = m;
        flagV = m & 0x40;
        flagZ = immediate & m;
    }

    // ---- Branches and the idle-loop skip ----------------------------------------------
    // A backward jump to the same target more than 256 times in a row ends the
    // tick at once: the program is waiting for an interrupt or a flag.
    [[gnu::always_inline]] void CountBackwardJump(uint16_t target) {
        if (target == PreviousBranchAddress) {
            ++BranchCounter;
        } else {
            BranchCounter = 0;
            PreviousBranchAddress = target;
        }
        if (BranchCounter > 256) {
            cycles = -1;
            heldCycles = 0;
        }
    }

    [[gnu::always_inline]] void TakeBranch(int8_t offset) {
        // Mostly within the window: the pointer just moves.
        const uint8_t* block = codeBlock;
        const int at = static_cast<int>(code - block) + offset;
        uint16_t target;
        if (static_cast<unsigned>(at) < BankSize) [[likely]] {
            code = block + at;
            target = static_cast<uint16_t>(codeWindow + at);
        } else {
            target = static_cast<uint16_t>(codeWindow + at);
            SetPC(target);
        }
        if (offset <= 0) CountBackwardJump(target);
    }

    [[gnu::always_inline]] void Branch(bool condition) {
        const int8_t offset = static_cast<int8_t>(Fetch());
        if (condition) {
            cycles -= 1;
            TakeBranch(offset);
        }
    }

    [[gnu::always_inline]] void BranchOnBit(int bit, bool whenSet) {
        const uint8_t m = ReadZeroPage(Fetch());
        const int8_t offset = static_cast<int8_t>(Fetch());
        if ((((m >> bit) & 1) != 0) == whenSet) {
            cycles -= 1;
            TakeBranch(offset);
        }
    }

    [[gnu::always_inline]] void Jump(uint16_t operandAddress, uint16_t target) {
        SetPC(target);
        if (target <= operandAddress) CountBackwardJump(target);
    }

    [[gnu::always_inline]] void ResetBit(int bit) {
        const PageOneAddress address = AddressZP();
        Write(address, static_cast<uint8_t>(Read(address) & ~(1u << bit)));
    }

    [[gnu::always_inline]] void SetBit(int bit) {
        const PageOneAddress address = AddressZP();
        Write(address, static_cast<uint8_t>(Read(address) | (1u << bit)));
    }

    // ---- HuC6280 additions ----------------------------------------------------------------
    // The mapping registers an operand selects: on the chip every set bit takes
    // part (TAM writes all of them, TMA reads their OR).
    [[gnu::always_inline]] void TransferToMapping(uint8_t selection) {
        if (selection == 0) OutputInfo("TMA or TAM operand error\n");
        for (int n = 0; n < 8; ++n) {
            if (selection & (1u << n)) PCEngine_SetMappingRegister(n, a);
        }
        Remapped();
    }

    [[gnu::always_inline]] void TransferFromMapping(uint8_t selection) {
        if (selection == 0) {
            OutputInfo("TMA or TAM operand error\n");
            a = PCEngine_MappingRegister[0];
            return;
        }
        uint8_t value = 0;
        for (int n = 0; n < 8; ++n) {
            if (selection & (1u << n)) value |= PCEngine_MappingRegister[n];
        }
        a = value;
    }

    [[gnu::always_inline]] void BlockTransfer(TransferKind kind) {
        uint16_t source = FetchWord();
        uint16_t destination = FetchWord();
        const uint16_t length = FetchWord();
        cycles -= 4 * static_cast<int32_t>(length);
        const uint32_t count = length == 0 ? 0x10000u : length;
        const uint16_t sourceBase = source;
        const uint16_t destinationBase = destination;
        // The chip keeps Y, A and X on the stack while it moves the bytes and
        // takes them back afterwards (a transfer over those stack bytes changes
        // the registers).
        Push(y);
        Push(a);
        Push(x);
        for (uint32_t i = 0; i < count; ++i) {
            Write(destination, Read(source));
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
        x = Pull();
        a = Pull();
        y = Pull();
    }

    // ---- Interrupts ---------------------------------------------------------------------
    [[gnu::always_inline]] void TakeInterrupt(uint16_t vector) {
        PushWord(PC());
        // A hardware interrupt pushes B clear, so a handler can tell it from BRK.
        Push(static_cast<uint8_t>(Flags() & ~0x10));
        FlagB = 0;
        flagD = 0;
        FlagT = 0;
        FlagI = 1;
        SetPC(ReadVector(vector));
    }

    [[gnu::always_inline]] void DispatchInterrupt() {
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
    // One instruction: fetch and execute (each case charges its cost).
    [[gnu::always_inline]] void Step() {
        if (NearWindowEnd()) [[unlikely]] return StepApart();
        Execute(Fetch());
    }

    // Right after SET, the 36 ORA, AND, EOR and ADC opcodes (groups 0-3 of
    // the bits 5-7, with the addressing modes 01, 05, 09, 0D, 11, 12, 15,
    // 19 and 1D in the bits 0-4) work on the zero-page byte X points at, A
    // unchanged; any other instruction runs as usual.
    [[gnu::always_inline]] bool SetChangesNext() const {
        const uint8_t opcode = code != codeBlock + BankSize ? *code : FetchByte(PC());
        constexpr uint32_t Modes = 0x22262222;
        return (opcode >> 5) <= 3 && ((Modes >> (opcode & 0x1F)) & 1) != 0;
    }

    // That instruction (SetChangesNext() holds).
    [[gnu::always_inline]] void StepAfterSet() {
        if (NearWindowEnd()) [[unlikely]] return StepApart();
        const uint8_t opcode = Fetch();
        cycles -= CPUCycles[opcode];
        FlagT = 0;
        uint8_t m = 0;
        switch (opcode & 0x1F) {
        case 0x01: m = Read(AddressIndirectX()); break;
        case 0x05: m = Read(AddressZP()); break;
        case 0x09: m = Fetch(); break;
        case 0x0D: m = Read(AddressAbs()); break;
        case 0x11: m = Read(AddressIndirectY()); break;
        case 0x12: m = Read(AddressIndirect()); break;
        case 0x15: m = Read(AddressZPX()); break;
        case 0x19: m = Read(AddressAbsY()); break;
        default: m = Read(AddressAbsX()); break;   // 0x1D
        }
        constexpr LogicOp ops[4] = {LogicOp::Or, LogicOp::And, LogicOp::Xor, LogicOp::Add};
        const PageOneAddress target{x};
        Write(target, Combine(ops[opcode >> 5], Read(target), m));
    }

    // The end of an instruction that spent the tick's budget, asked for the
    // interrupt check or was SET: the tick (timer, line counter, frame
    // call-back), the interrupt requests and one interrupt. False when the
    // run ends here.
    [[gnu::always_inline]] bool EndOfInstruction() {
        Release();
        if (CheckInterrupt == 0 && cycles >= 0) return true;
        CheckInterrupt = 0;
        if (cycles < 0) {
            if (PCEngine_TimerInterrupt() != 0) InterruptRequestRegister |= RequestTimer;
            // Of the tick's steps only the frame call-back (in the line
            // counter's) looks at the registers: it sees them, and what it
            // changes counts.
            const bool frameEnds = PCEngine_FrameCallbackDue();
            if (frameEnds) Store();
            if (PCEngine_InterruptRequest1() != 0) InterruptRequestRegister |= RequestIRQ1;
            if (frameEnds) Load();
            cycles += CyclesPerTimer;
            // A budget below the instructions' cost (a clock of 0 or of a
            // few kHz) never pays the overrun off; it is carried no further
            // than one longest instruction, so it cannot run out of range.
            // Such a clock ends a tick after every instruction either way.
            if (cycles < -LongestInstructionCycles) cycles = -LongestInstructionCycles;
        }
        if (PCEngine_InterruptRequest2() != 0) InterruptRequestRegister |= RequestIRQ2;
        if (FlagI == 0) DispatchInterrupt();
        // SET and the instruction it changes stay together: the state file
        // has no place for the T flag.
        if (CPURunning == 0 && FlagT == 0) {
            Store();
            return false;
        }
        // A check asked for during the tick's step comes after the next
        // instruction.
        CalledOut();
        return true;
    }

    // The opcode's cost from the table, charged at fetch. Each case charges
    // its own: the cost is then a constant, not a look-up through the
    // opcode on the way to every instruction (a quarter of the loop's time).
    [[gnu::always_inline]] void Charge(uint8_t opcode) { cycles -= CPUCycles[opcode]; }

    [[gnu::always_inline]] void Execute(uint8_t opcode) {
        switch (opcode) {
        case 0x00: {   // BRK
            Charge(0x00);
            PushWord(static_cast<uint16_t>(PC() + 1));
            Push(static_cast<uint8_t>(Flags() | 0x10));
            flagD = 0;
            FlagI = 1;
            SetPC(ReadVector(VectorIRQ2));
            break;
        }
        case 0x01: Charge(0x01); ORA(Read(AddressIndirectX())); break;
        case 0x02: { Charge(0x02); const uint8_t t = x; x = y; y = t; break; }   // SXY
        case 0x03: Charge(0x03); StoreToVideo(0); break;   // ST0
        case 0x04: Charge(0x04); TSB(AddressZP()); break;
        case 0x05: Charge(0x05); ORA(Read(AddressZP())); break;
        case 0x06: Charge(0x06); Modify(ShiftOp::ASL, AddressZP()); break;
        case 0x07: Charge(0x07); ResetBit(0); break;
        case 0x08: Charge(0x08); Push(static_cast<uint8_t>(Flags() | 0x10)); break;   // PHP
        case 0x09: Charge(0x09); ORA(Fetch()); break;
        case 0x0A: Charge(0x0A); a = ASL(a); break;
        case 0x0C: Charge(0x0C); TSB(AddressAbs()); break;
        case 0x0D: Charge(0x0D); ORA(Read(AddressAbs())); break;
        case 0x0E: Charge(0x0E); Modify(ShiftOp::ASL, AddressAbs()); break;
        case 0x0F: Charge(0x0F); BranchOnBit(0, false); break;

        case 0x10: Charge(0x10); Branch((flagN & 0x80) == 0); break;   // BPL
        case 0x11: Charge(0x11); ORA(Read(AddressIndirectY())); break;
        case 0x12: Charge(0x12); ORA(Read(AddressIndirect())); break;
        case 0x13: Charge(0x13); StoreToVideo(2); break;   // ST1
        case 0x14: Charge(0x14); TRB(AddressZP()); break;
        case 0x15: Charge(0x15); ORA(Read(AddressZPX())); break;
        case 0x16: Charge(0x16); Modify(ShiftOp::ASL, AddressZPX()); break;
        case 0x17: Charge(0x17); ResetBit(1); break;
        case 0x18: Charge(0x18); flagC = 0; break;
        case 0x19: Charge(0x19); ORA(Read(AddressAbsY())); break;
        case 0x1A: Charge(0x1A); a = INC(a); break;
        case 0x1C: Charge(0x1C); TRB(AddressAbs()); break;
        case 0x1D: Charge(0x1D); ORA(Read(AddressAbsX())); break;
        case 0x1E: Charge(0x1E); Modify(ShiftOp::ASL, AddressAbsX()); break;
        case 0x1F: Charge(0x1F); BranchOnBit(1, false); break;

        case 0x20: {   // JSR: pushes the address of its last operand byte
            Charge(0x20);
            const uint16_t target = FetchWord();
            PushWord(static_cast<uint16_t>(PC() - 1));
            SetPC(target);   // a call is no loop: not counted
            break;
        }
        case 0x21: Charge(0x21); AND(Read(AddressIndirectX())); break;
        case 0x22: { Charge(0x22); const uint8_t t = a; a = x; x = t; break; }   // SAX
        case 0x23: Charge(0x23); StoreToVideo(3); break;   // ST2
        case 0x24: Charge(0x24); BIT(Read(AddressZP())); break;
        case 0x25: Charge(0x25); AND(Read(AddressZP())); break;
        case 0x26: Charge(0x26); Modify(ShiftOp::ROL, AddressZP()); break;
        case 0x27: Charge(0x27); ResetBit(2); break;
        case 0x28:   // PLP: there is no B flag to load; a T bit pulled acts like SET
            Charge(0x28);
            SetFlags(Pull() & 0xEF);
            if (FlagT) Hold();
            break;
        case 0x29: Charge(0x29); AND(Fetch()); break;
        case 0x2A: Charge(0x2A); a = ROL(a); break;
        case 0x2C: Charge(0x2C); BIT(Read(AddressAbs())); break;
        case 0x2D: Charge(0x2D); AND(Read(AddressAbs())); break;
        case 0x2E: Charge(0x2E); Modify(ShiftOp::ROL, AddressAbs()); break;
        case 0x2F: Charge(0x2F); BranchOnBit(2, false); break;

        case 0x30: Charge(0x30); Branch((flagN & 0x80) != 0); break;   // BMI
        case 0x31: Charge(0x31); AND(Read(AddressIndirectY())); break;
        case 0x32: Charge(0x32); AND(Read(AddressIndirect())); break;
        case 0x34: Charge(0x34); BIT(Read(AddressZPX())); break;
        case 0x35: Charge(0x35); AND(Read(AddressZPX())); break;
        case 0x36: Charge(0x36); Modify(ShiftOp::ROL, AddressZPX()); break;
        case 0x37: Charge(0x37); ResetBit(3); break;
        case 0x38: Charge(0x38); flagC = 1; break;
        case 0x39: Charge(0x39); AND(Read(AddressAbsY())); break;
        case 0x3A: Charge(0x3A); a = DEC(a); break;
        case 0x3C: Charge(0x3C); BIT(Read(AddressAbsX())); break;
        case 0x3D: Charge(0x3D); AND(Read(AddressAbsX())); break;
        case 0x3E: Charge(0x3E); Modify(ShiftOp::ROL, AddressAbsX()); break;
        case 0x3F: Charge(0x3F); BranchOnBit(3, false); break;

        case 0x40:   // RTI
            Charge(0x40);
            SetFlags(Pull() & 0xEF);
            SetPC(PullWord());
            CheckInterrupt = -1;
            Hold();
            break;
        case 0x41: Charge(0x41); EOR(Read(AddressIndirectX())); break;
        case 0x42: { Charge(0x42); const uint8_t t = a; a = y; y = t; break; }   // SAY
        case 0x43: Charge(0x43); TransferFromMapping(Fetch()); break;   // TMA
        case 0x44: {   // BSR: pushes the address of its offset byte
            Charge(0x44);
            const int8_t offset = static_cast<int8_t>(Fetch());
            const uint16_t next = PC();
            PushWord(static_cast<uint16_t>(next - 1));
            SetPC(static_cast<uint16_t>(next + offset));   // a call: not counted
            break;
        }
        case 0x45: Charge(0x45); EOR(Read(AddressZP())); break;
        case 0x46: Charge(0x46); Modify(ShiftOp::LSR, AddressZP()); break;
        case 0x47: Charge(0x47); ResetBit(4); break;
        case 0x48: Charge(0x48); Push(a); break;
        case 0x49: Charge(0x49); EOR(Fetch()); break;
        case 0x4A: Charge(0x4A); a = LSR(a); break;
        case 0x4C: { Charge(0x4C); const uint16_t operand = PC(); Jump(operand, FetchWord()); break; }
        case 0x4D: Charge(0x4D); EOR(Read(AddressAbs())); break;
        case 0x4E: Charge(0x4E); Modify(ShiftOp::LSR, AddressAbs()); break;
        case 0x4F: Charge(0x4F); BranchOnBit(4, false); break;

        case 0x50: Charge(0x50); Branch(flagV == 0); break;   // BVC
        case 0x51: Charge(0x51); EOR(Read(AddressIndirectY())); break;
        case 0x52: Charge(0x52); EOR(Read(AddressIndirect())); break;
        case 0x53: Charge(0x53); TransferToMapping(Fetch()); break;   // TAM
        case 0x54: Charge(0x54); break;   // CSL: no clock switch
        case 0x55: Charge(0x55); EOR(Read(AddressZPX())); break;
        case 0x56: Charge(0x56); Modify(ShiftOp::LSR, AddressZPX()); break;
        case 0x57: Charge(0x57); ResetBit(5); break;
        case 0x58: Charge(0x58); FlagI = 0; CheckInterrupt = -1; Hold(); break;   // CLI
        case 0x59: Charge(0x59); EOR(Read(AddressAbsY())); break;
        case 0x5A: Charge(0x5A); Push(y); break;
        case 0x5D: Charge(0x5D); EOR(Read(AddressAbsX())); break;
        case 0x5E: Charge(0x5E); Modify(ShiftOp::LSR, AddressAbsX()); break;
        case 0x5F: Charge(0x5F); BranchOnBit(5, false); break;

        case 0x60: Charge(0x60); SetPC(static_cast<uint16_t>(PullWord() + 1)); break;   // RTS
        case 0x61: Charge(0x61); ADC(Read(AddressIndirectX())); break;
        case 0x62: Charge(0x62); a = 0; break;   // CLA
        case 0x64: Charge(0x64); Write(AddressZP(), 0); break;
        case 0x65: Charge(0x65); ADC(Read(AddressZP())); break;
        case 0x66: Charge(0x66); Modify(ShiftOp::ROR, AddressZP()); break;
        case 0x67: Charge(0x67); ResetBit(6); break;
        case 0x68: Charge(0x68); a = Pull(); SetNZ(a); break;
        case 0x69: Charge(0x69); ADC(Fetch()); break;
        case 0x6A: Charge(0x6A); a = ROR(a); break;
        case 0x6C: {   // JMP (abs)
            Charge(0x6C);
            const uint16_t operand = PC();
            Jump(operand, ReadVector(FetchWord()));
            break;
        }
        case 0x6D: Charge(0x6D); ADC(Read(AddressAbs())); break;
        case 0x6E: Charge(0x6E); Modify(ShiftOp::ROR, AddressAbs()); break;
        case 0x6F: Charge(0x6F); BranchOnBit(6, false); break;

        case 0x70: Charge(0x70); Branch(flagV != 0); break;   // BVS
        case 0x71: Charge(0x71); ADC(Read(AddressIndirectY())); break;
        case 0x72: Charge(0x72); ADC(Read(AddressIndirect())); break;
        case 0x73: Charge(0x73); BlockTransfer(TransferKind::TII); break;
        case 0x74: Charge(0x74); Write(AddressZPX(), 0); break;
        case 0x75: Charge(0x75); ADC(Read(AddressZPX())); break;
        case 0x76: Charge(0x76); Modify(ShiftOp::ROR, AddressZPX()); break;
        case 0x77: Charge(0x77); ResetBit(7); break;
        case 0x78: Charge(0x78); FlagI = 1; break;   // SEI
        case 0x79: Charge(0x79); ADC(Read(AddressAbsY())); break;
        case 0x7A: Charge(0x7A); y = Pull(); SetNZ(y); break;
        case 0x7C: {   // JMP (abs,X)
            Charge(0x7C);
            const uint16_t operand = PC();
            Jump(operand, ReadVector(static_cast<uint16_t>(FetchWord() + x)));
            break;
        }
        case 0x7D: Charge(0x7D); ADC(Read(AddressAbsX())); break;
        case 0x7E: Charge(0x7E); Modify(ShiftOp::ROR, AddressAbsX()); break;
        case 0x7F: Charge(0x7F); BranchOnBit(7, false); break;

        case 0x80: Charge(0x80); TakeBranch(static_cast<int8_t>(Fetch())); break;   // BRA
        case 0x81: Charge(0x81); Write(AddressIndirectX(), a); break;
        case 0x82: Charge(0x82); x = 0; break;   // CLX
        case 0x83: { Charge(0x83); const uint8_t imm = Fetch(); TST(imm, AddressZP()); break; }
        case 0x84: Charge(0x84); Write(AddressZP(), y); break;
        case 0x85: Charge(0x85); Write(AddressZP(), a); break;
        case 0x86: Charge(0x86); Write(AddressZP(), x); break;
        case 0x87: Charge(0x87); SetBit(0); break;
        case 0x88: Charge(0x88); --y; SetNZ(y); break;
        case 0x89: Charge(0x89); BIT(Fetch()); break;
        case 0x8A: Charge(0x8A); a = x; SetNZ(a); break;
        case 0x8C: Charge(0x8C); Write(AddressAbs(), y); break;
        case 0x8D: Charge(0x8D); Write(AddressAbs(), a); break;
        case 0x8E: Charge(0x8E); Write(AddressAbs(), x); break;
        case 0x8F: Charge(0x8F); BranchOnBit(0, true); break;

        case 0x90: Charge(0x90); Branch(flagC == 0); break;   // BCC
        case 0x91: Charge(0x91); Write(AddressIndirectY(), a); break;
        case 0x92: Charge(0x92); Write(AddressIndirect(), a); break;
        case 0x93: { Charge(0x93); const uint8_t imm = Fetch(); TST(imm, AddressAbs()); break; }
        case 0x94: Charge(0x94); Write(AddressZPX(), y); break;
        case 0x95: Charge(0x95); Write(AddressZPX(), a); break;
        case 0x96: Charge(0x96); Write(AddressZPY(), x); break;
        case 0x97: Charge(0x97); SetBit(1); break;
        case 0x98: Charge(0x98); a = y; SetNZ(a); break;
        case 0x99: Charge(0x99); Write(AddressAbsY(), a); break;
        case 0x9A: Charge(0x9A); s = x; break;   // TXS
        case 0x9C: Charge(0x9C); Write(AddressAbs(), 0); break;
        case 0x9D: Charge(0x9D); Write(AddressAbsX(), a); break;
        case 0x9E: Charge(0x9E); Write(AddressAbsX(), 0); break;
        case 0x9F: Charge(0x9F); BranchOnBit(1, true); break;

        case 0xA0: Charge(0xA0); y = Fetch(); SetNZ(y); break;
        case 0xA1: Charge(0xA1); a = Read(AddressIndirectX()); SetNZ(a); break;
        case 0xA2: Charge(0xA2); x = Fetch(); SetNZ(x); break;
        case 0xA3: { Charge(0xA3); const uint8_t imm = Fetch(); TST(imm, AddressZPX()); break; }
        case 0xA4: Charge(0xA4); y = Read(AddressZP()); SetNZ(y); break;
        case 0xA5: Charge(0xA5); a = Read(AddressZP()); SetNZ(a); break;
        case 0xA6: Charge(0xA6); x = Read(AddressZP()); SetNZ(x); break;
        case 0xA7: Charge(0xA7); SetBit(2); break;
        case 0xA8: Charge(0xA8); y = a; SetNZ(y); break;
        case 0xA9: Charge(0xA9); a = Fetch(); SetNZ(a); break;
        case 0xAA: Charge(0xAA); x = a; SetNZ(x); break;
        case 0xAC: Charge(0xAC); y = Read(AddressAbs()); SetNZ(y); break;
        case 0xAD: Charge(0xAD); a = Read(AddressAbs()); SetNZ(a); break;
        case 0xAE: Charge(0xAE); x = Read(AddressAbs()); SetNZ(x); break;
        case 0xAF: Charge(0xAF); BranchOnBit(2, true); break;

        case 0xB0: Charge(0xB0); Branch(flagC != 0); break;   // BCS
        case 0xB1: Charge(0xB1); a = Read(AddressIndirectY()); SetNZ(a); break;
        case 0xB2: Charge(0xB2); a = Read(AddressIndirect()); SetNZ(a); break;
        case 0xB3: { Charge(0xB3); const uint8_t imm = Fetch(); TST(imm, AddressAbsX()); break; }
        case 0xB4: Charge(0xB4); y = Read(AddressZPX()); SetNZ(y); break;
        case 0xB5: Charge(0xB5); a = Read(AddressZPX()); SetNZ(a); break;
        case 0xB6: Charge(0xB6); x = Read(AddressZPY()); SetNZ(x); break;
        case 0xB7: Charge(0xB7); SetBit(3); break;
        case 0xB8: Charge(0xB8); flagV = 0; break;
        case 0xB9: Charge(0xB9); a = Read(AddressAbsY()); SetNZ(a); break;
        case 0xBA: Charge(0xBA); x = s; SetNZ(x); break;
        case 0xBC: Charge(0xBC); y = Read(AddressAbsX()); SetNZ(y); break;
        case 0xBD: Charge(0xBD); a = Read(AddressAbsX()); SetNZ(a); break;
        case 0xBE: Charge(0xBE); x = Read(AddressAbsY()); SetNZ(x); break;
        case 0xBF: Charge(0xBF); BranchOnBit(3, true); break;

        case 0xC0: Charge(0xC0); Compare(y, Fetch()); break;
        case 0xC1: Charge(0xC1); Compare(a, Read(AddressIndirectX())); break;
        case 0xC2: Charge(0xC2); y = 0; break;   // CLY
        case 0xC3: Charge(0xC3); BlockTransfer(TransferKind::TDD); break;
        case 0xC4: Charge(0xC4); Compare(y, Read(AddressZP())); break;
        case 0xC5: Charge(0xC5); Compare(a, Read(AddressZP())); break;
        case 0xC6: Charge(0xC6); Modify(ShiftOp::DEC, AddressZP()); break;
        case 0xC7: Charge(0xC7); SetBit(4); break;
        case 0xC8: Charge(0xC8); ++y; SetNZ(y); break;
        case 0xC9: Charge(0xC9); Compare(a, Fetch()); break;
        case 0xCA: Charge(0xCA); --x; SetNZ(x); break;
        case 0xCC: Charge(0xCC); Compare(y, Read(AddressAbs())); break;
        case 0xCD: Charge(0xCD); Compare(a, Read(AddressAbs())); break;
        case 0xCE: Charge(0xCE); Modify(ShiftOp::DEC, AddressAbs()); break;
        case 0xCF: Charge(0xCF); BranchOnBit(4, true); break;

        case 0xD0: Charge(0xD0); Branch(flagZ != 0); break;   // BNE
        case 0xD1: Charge(0xD1); Compare(a, Read(AddressIndirectY())); break;
        case 0xD2: Charge(0xD2); Compare(a, Read(AddressIndirect())); break;
        case 0xD3: Charge(0xD3); BlockTransfer(TransferKind::TIN); break;
        case 0xD4: Charge(0xD4); break;   // CSH: no clock switch
        case 0xD5: Charge(0xD5); Compare(a, Read(AddressZPX())); break;
        case 0xD6: Charge(0xD6); Modify(ShiftOp::DEC, AddressZPX()); break;
        case 0xD7: Charge(0xD7); SetBit(5); break;
        case 0xD8: Charge(0xD8); flagD = 0; break;
        case 0xD9: Charge(0xD9); Compare(a, Read(AddressAbsY())); break;
        case 0xDA: Charge(0xDA); Push(x); break;
        case 0xDD: Charge(0xDD); Compare(a, Read(AddressAbsX())); break;
        case 0xDE: Charge(0xDE); Modify(ShiftOp::DEC, AddressAbsX()); break;
        case 0xDF: Charge(0xDF); BranchOnBit(5, true); break;

        case 0xE0: Charge(0xE0); Compare(x, Fetch()); break;
        case 0xE1: Charge(0xE1); SBC(Read(AddressIndirectX())); break;
        case 0xE3: Charge(0xE3); BlockTransfer(TransferKind::TIA); break;
        case 0xE4: Charge(0xE4); Compare(x, Read(AddressZP())); break;
        case 0xE5: Charge(0xE5); SBC(Read(AddressZP())); break;
        case 0xE6: Charge(0xE6); Modify(ShiftOp::INC, AddressZP()); break;
        case 0xE7: Charge(0xE7); SetBit(6); break;
        case 0xE8: Charge(0xE8); ++x; SetNZ(x); break;
        case 0xE9: Charge(0xE9); SBC(Fetch()); break;
        case 0xEA: Charge(0xEA); break;   // NOP
        case 0xEC: Charge(0xEC); Compare(x, Read(AddressAbs())); break;
        case 0xED: Charge(0xED); SBC(Read(AddressAbs())); break;
        case 0xEE: Charge(0xEE); Modify(ShiftOp::INC, AddressAbs()); break;
        case 0xEF: Charge(0xEF); BranchOnBit(6, true); break;

        case 0xF0: Charge(0xF0); Branch(flagZ == 0); break;   // BEQ
        case 0xF1: Charge(0xF1); SBC(Read(AddressIndirectY())); break;
        case 0xF2: Charge(0xF2); SBC(Read(AddressIndirect())); break;
        case 0xF3: Charge(0xF3); BlockTransfer(TransferKind::TAI); break;
        case 0xF4: Charge(0xF4); FlagT = 1; Hold(); break;   // SET: the next instruction works on (X)
        case 0xF5: Charge(0xF5); SBC(Read(AddressZPX())); break;
        case 0xF6: Charge(0xF6); Modify(ShiftOp::INC, AddressZPX()); break;
        case 0xF7: Charge(0xF7); SetBit(7); break;
        case 0xF8: Charge(0xF8); flagD = 1; break;
        case 0xF9: Charge(0xF9); SBC(Read(AddressAbsY())); break;
        case 0xFA: Charge(0xFA); x = Pull(); SetNZ(x); break;
        case 0xFD: Charge(0xFD); SBC(Read(AddressAbsX())); break;
        case 0xFE: Charge(0xFE); Modify(ShiftOp::INC, AddressAbsX()); break;
        case 0xFF: Charge(0xFF); BranchOnBit(7, true); break;

        case 0x0B: case 0x1B: case 0x2B: case 0x33: case 0x3B: case 0x4B: case 0x5B: case 0x5C:
        case 0x63: case 0x6B: case 0x7B: case 0x8B: case 0x9B: case 0xAB: case 0xBB: case 0xCB:
        case 0xDB: case 0xDC: case 0xE2: case 0xEB: case 0xFB: case 0xFC:
            Charge(opcode);
            OutputInfo("Undefined Instruction %02X\n", opcode);
            break;
        }
    }
};

template <bool SingleStep> void Run() {
    Processor<SingleStep> cpu;
    cpu.Load();
    if constexpr (SingleStep) {
        if (FlagT != 0 && cpu.SetChangesNext()) {
            cpu.StepAfterSet();
        } else {
            FlagT = 0;
            cpu.Step();
        }
        cpu.Store();
        return;
    }
    // An interrupt check asked for before the run comes after its first
    // instruction.
    if (CheckInterrupt != 0) cpu.Hold();
    for (;;) {
        // Right after SET (also when the run begins there).
        while (FlagT != 0) {
            if (!cpu.SetChangesNext()) {
                FlagT = 0;
                break;
            }
            cpu.StepAfterSet();
            if (cpu.cycles >= 0) break;
            if (!cpu.EndOfInstruction()) return;
        }
        // A run that was to end in a tick that ended right after SET ends
        // now: a loop whose length divides the tick's would end every tick
        // there and put it off for ever.
        if (CPURunning == 0) [[unlikely]] {
            cpu.Store();
            return;
        }
        do {
            cpu.Step();
        } while (cpu.cycles >= 0);
        if (!cpu.EndOfInstruction()) return;
    }
}

// The processor section read by PCEngine_LoadCPU, applied by PCEngine_CommitCPU.
struct LoadedCPU {
    // The fields are filled by position in PCEngine_LoadCPU, so their order is part of the code:
    // it follows the order in which PCEngine_SaveCPU writes the values.
    uint8_t a, x, y, s;
    uint16_t pc;
    uint8_t c, z, v, b, d, i, n;
    uint8_t timerReload, timerCounter, timerControl, timerPhase;
    uint8_t disable, request;
};
// Staging copy: filled by the load, moved to the live registers by the commit.
LoadedCPU Loaded{};

void StepNearWindowEnd() { Run<true>(); }

// A whole tick's budget and no backward jumps counted yet.
void StartFreshTick() {
    Cycles = CyclesPerTimer;
    PreviousBranchAddress = 0;
    BranchCounter = 0;
}

}  // namespace

uint8_t AssembleFlags() {
    Processor<true> cpu;
    cpu.Load();
    return cpu.Flags();
}

void ApplyFlags(uint8_t flags) {
    Processor<true> cpu;
    cpu.Load();
    cpu.SetFlags(flags);
    cpu.Store();
}

// A run goes on from where the last one stopped: the tick's budget and the
// idle-loop count stay as they were, so a host request, which ends a run at a
// tick end, changes nothing of what the program computes. A reset and a state
// load (which does not hold them) start both afresh (StartFreshTick).
void PCEngine_EmulateCPU() {
    CPURunning = -1;
    Run<false>();
}

// Charges its cost to Cycles but does not refill it; PCEngine_EmulateCPU sets a new budget when it
// starts.
void PCEngine_StepCPU() { Run<true>(); }

void PCEngine_ResetCPU() {
    TimerReloadRegister = 0;
    TimerDownCounter = 0;
    TimerControlRegister = 0;
    TimerCycles = 0;
    InterruptDisableRegister = 0;
    InterruptRequestRegister = 0;
    CheckInterrupt = 0;
    StartFreshTick();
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
    PCEngine_SetMappingRegister(0, BankIO);
    PCEngine_SetMappingRegister(1, BankRAMFirst);
    for (int n = 2; n < 8; ++n) PCEngine_SetMappingRegister(n, 0);
    // MPR7 now maps bank 0, so the vector is read from its block.
    const uint8_t* bank0 = PCEngine_BankMap[0];
    constexpr unsigned vector = VectorReset & 0x1FFF;
    ProgramCounter = bank0 != nullptr ? static_cast<uint16_t>(bank0[vector] | (bank0[vector + 1] << 8)) : 0;
}

// The order and size of the writes are the file format: tag, four registers, the program counter,
// then 13 single bytes. PCEngine_LoadCPU reads them the same way, so a change here needs one
// there.
int PCEngine_SaveCPU() {
    if (SaveTag("PC-Engine CPU") != 0) return -1;
    const uint8_t registers[4] = {Accumulater, XRegister, YRegister, StackPointer};
    if (SaveBlock(registers, sizeof(registers)) != 0 || SaveWord(ProgramCounter) != 0) return -1;
    // The flags are stored in their internal form, so FlagZ is the tested value and not a 0 or 1
    // flag bit.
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

// Reads into locals and fills Loaded only after all reads have succeeded, so a failed load leaves
// the running processor and the staging copy as they were.
int PCEngine_LoadCPU() {
    if (CheckTag("PC-Engine CPU") != 0) return -1;
    uint8_t registers[4];
    if (LoadBlock(registers, sizeof(registers)) != 0) return -1;
    const uint16_t pc = LoadWord();
    uint8_t fields[13];
    // The word read above returns no status, so ImageShortRead is asked as well before the data is
    // accepted.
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
    StartFreshTick();
}

// ---- Timer ---------------------------------------------------------------------------
int PCEngine_TimerInterrupt() {
    // A stopped timer keeps its phase and its count.
    if (TimerControlRegister == 0) return 0;
    // Run calls this once per tick, and the phase spreads the timer steps evenly over the ticks.
    // With a step of 3 and a limit of 10 it would go 3, 6, 9, 12; the fourth call steps the timer
    // and carries 2 over, giving 3 steps in 10 calls.
    TimerCycles += TimerStep;
    if (TimerCycles <= TicksPerSecond - 1) return 0;
    TimerCycles -= TicksPerSecond;
    // Zero is a full step of its own, so the period is the reload value plus one: from 3 the count
    // goes 2, 1, 0, and the fourth step requests the interrupt and reloads.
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
        // A running count is not disturbed; the new value is used at the next expiry or start.
        TimerReloadRegister = static_cast<uint8_t>(value & 0x7F);
        return;
    }
    TimerControlRegister = static_cast<uint8_t>(value & 1);
    // Each write with bit 0 set restarts the count, even if the timer was already running; the
    // divider phase is kept.
    if (TimerControlRegister) TimerDownCounter = TimerReloadRegister;
}

// ---- Interrupt controller ----------------------------------------------------------------
int PCEngine_ReadHuC6280Interrupt(uint32_t reg) {
    // Only the two low bits select, so the registers repeat every four addresses; 0 and 1 read as
    // 0.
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
// A window number outside 0-7 gives 0 and does not read past the eight registers.
int GetHuC6280MappingRegister(int n) { return n >= 0 && n <= 7 ? PCEngine_MappingRegister[n] : 0; }
int GetHuC6280Flags() { return AssembleFlags(); }
// Keeps the low 16 bits and changes nothing else, so a T flag left by SET would apply to the
// instruction at the new address.
void SetHuC6280ProgramCounter(int pc) { ProgramCounter = static_cast<uint16_t>(pc); }

}  // namespace pcengine
