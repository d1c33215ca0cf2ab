// The Game Boy's processor: the 8-bit processor of the Game Boy and Game Boy
// Color (with the CB page of rotates, shifts and bit operations), interpreted
// one instruction at a time through one switch on the opcode, inside the
// loop, with the registers, flags and budget in locals for the whole run.
// Each instruction's fixed cost is charged against the budget; the budget
// runs to the next event (gameboy.cpp): the slice ends in between only
// count and are caught up before anything can see them. At the event the
// slice ends (the interrupt sources are polled) and pending interrupts are
// taken.
//
// Memory traffic: opcode and operand bytes come straight from the page map at
// any address (high RAM lies in the I/O byte area, which is page 15), through
// the current code page. Data reads go through the page map below FE00 and
// in high RAM, the I/O dispatch for the registers; data writes below 8000 go
// to the bank controller, A000-BFFF to the cartridge RAM hook, the registers
// to the I/O dispatch, the rest straight into the page map.
//
// Flags are kept lazily: FlagZ is the result byte (Z set when it is 0), FlagC
// is 0 or 1, FlagH and FlagN are set when nonzero. The flag byte is built
// only for PUSH AF and the accessors.
#include <algorithm>
#include <cstdint>
#include <limits>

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

// ---- Memory ---------------------------------------------------------------------
// The running machine: the page map, the bank controller and the I/O dispatch.
struct MachineBus {
    static constexpr bool Running = true;
};

// A flat 64 KB memory with no hooks, for single-instruction tests.
struct FlatBus {
    static constexpr bool Running = false;
    static inline uint8_t* memory = nullptr;
    static uint8_t Fetch(uint32_t address) { return memory[address & 0xFFFF]; }
};

// The I/O registers (FE00-FF7F and FFFF) see the machine as it is at the
// start of the instruction that reaches them: the slice ends put off until
// then are caught up first. `start` is the budget at that point; a write
// can change what comes next, so it returns the budget planned anew, and
// CheckInterrupt tells whether it asked for an interrupt check.
uint8_t ReadRegister(uint32_t address, int start) {
    Cycles = start;
    GAMEBOY_CatchUp();
    return static_cast<uint8_t>(GAMEBOY_ReadIO(address));
}

int WriteRegister(uint32_t address, uint8_t value, int start) {
    Cycles = start;
    GAMEBOY_CatchUp();
    CheckInterrupt = 0;
    (void)GAMEBOY_WriteIO(address, value);
    GAMEBOY_Reschedule();
    return Cycles;
}

// DIV and TIMA: bytes of the I/O byte area that change as slices pass.
constexpr bool CountsInPlace(uint16_t address) { return address == 0xFF04 || address == 0xFF05; }

// A fetch from F000-FFFF. DIV and TIMA count in the I/O byte area, so a
// fetch there sees them caught up to the start of the instruction; the other
// bytes hold what was last written and need nothing.
uint8_t FetchFromTopPage(uint32_t address, int start) {
    if (CountsInPlace(static_cast<uint16_t>(address))) {
        Cycles = start;
        GAMEBOY_CatchUp();
    }
    return GAMEBOY_MemoryMap[PageCount - 1][address & 0xFFF];
}

// High RAM (FF80-FFFE) is plain memory in the I/O byte area: stored and read
// back with nothing else to it.
constexpr bool IsRegister(uint32_t address) { return address >= 0xFE00 && (address < 0xFF80 || address == 0xFFFF); }
static_assert(IsRegister(0xFF44) && IsRegister(0xFFFF) && IsRegister(0xFE00) && !IsRegister(0xFF80) &&
              !IsRegister(0xFFFE) && !IsRegister(0xFDFF));

// ---- Registers --------------------------------------------------------------------
// Register numbers of the opcode fields; (HL) is the byte HL points at.
enum Register8 : int { RB = 0, RC = 1, RD = 2, RE = 3, RH = 4, RL = 5, RHLI = 6, RA = 7 };

inline uint8_t High(uint16_t pair) { return static_cast<uint8_t>(pair >> 8); }
inline uint8_t Low(uint16_t pair) { return static_cast<uint8_t>(pair); }
inline void SetHigh(uint16_t& pair, uint8_t value) { pair = static_cast<uint16_t>((pair & 0x00FF) | (value << 8)); }
inline void SetLow(uint16_t& pair, uint8_t value) { pair = static_cast<uint16_t>((pair & 0xFF00) | value); }

inline uint8_t GetA() { return High(AF); }

inline uint8_t FlagByte() {
    return static_cast<uint8_t>((FlagZ == 0 ? 0x80 : 0) | (FlagN != 0 ? 0x40 : 0) | (FlagH != 0 ? 0x20 : 0) |
                                (FlagC != 0 ? 0x10 : 0));
}

// The processor while it runs: registers, flags and the budget live here,
// read from the machine's globals when a run starts and written back before
// anything outside can look at them (the slice end with its frame call,
// STOP, the end of the run). The I/O handlers never touch these registers;
// they may change IF, IE and KEY1 and ask for an interrupt check.
template <typename Bus> struct Processor {
    uint16_t pc = 0, sp = 0, bc = 0, de = 0, hl = 0;
    uint8_t a = 0;
    uint8_t fz = 1, fc = 0, fh = 0, fn = 0;   // FlagZ, FlagC, FlagH, FlagN
    int cycles = 0;                           // the budget (Cycles)
    int start = 0;                            // the budget as the instruction began
    // The check after an instruction runs when the budget is below
    // `checkBelow`: 0, so once the budget is spent, or CheckAsked, above any
    // budget, when this instruction asked for the interrupt check. One test
    // after every instruction covers both.
    static constexpr int CheckAsked = std::numeric_limits<int>::max();
    int checkBelow = 0;

    [[gnu::always_inline]] void Load() {
        pc = PC;
        sp = SP;
        a = High(AF);
        bc = BC;
        de = DE;
        hl = HL;
        fz = FlagZ;
        fc = FlagC;
        fh = FlagH;
        fn = FlagN;
        cycles = Cycles;
        checkBelow = CheckInterrupt != 0 ? CheckAsked : 0;
        ForgetCodePage();
    }

    [[gnu::always_inline]] void Store() const {
        PC = pc;
        SP = sp;
        SetHigh(AF, a);
        BC = bc;
        DE = de;
        HL = hl;
        FlagZ = fz;
        FlagC = fc;
        FlagH = fh;
        FlagN = fn;
        Cycles = cycles;
        CheckInterrupt = checkBelow == CheckAsked ? 1 : 0;
    }

    // ---- Memory traffic ----
    // The page of the code being run, so that most fetches skip the page
    // map; looked up again after anything that can change the map (a bank
    // controller or I/O write, a slice end with its frame call, STOP).
    const uint8_t* codePage = nullptr;
    int codePageNumber = -1;

    [[gnu::always_inline]] void ForgetCodePage() { codePageNumber = -1; }

    // Page 15 is never kept: code run from the I/O byte area fetches DIV and
    // TIMA as they stand after the slice ends put off so far.
    [[gnu::always_inline]] uint8_t Fetch(uint32_t address) {
        if constexpr (Bus::Running) {
            const int number = static_cast<int>((address >> 12) & 15);
            if (number != codePageNumber) {
                if (number == PageCount - 1) return FetchFromTopPage(address, start);
                codePage = GAMEBOY_MemoryMap[number];
                codePageNumber = number;
            }
            return codePage[address & 0xFFF];
        } else {
            return Bus::Fetch(address);
        }
    }

    [[gnu::always_inline]] uint8_t Read(uint32_t address) {
        address &= 0xFFFF;
        if constexpr (Bus::Running) {
            if (IsRegister(address)) return ReadRegister(address, start);
            return GAMEBOY_MemoryMap[address >> 12][address & 0xFFF];
        } else {
            return Bus::memory[address];
        }
    }

    [[gnu::always_inline]] void Write(uint32_t address, uint8_t value) {
        address &= 0xFFFF;
        if constexpr (Bus::Running) {
            if (address < 0x8000) {
                GAMEBOY_WriteROM(address, value);
                ForgetCodePage();
            } else if (address >= 0xA000 && address < 0xC000) {
                GAMEBOY_WriteRAM(address, value);
            } else if (IsRegister(address)) {
                const int planned = WriteRegister(address, value, start);
                ForgetCodePage();
                cycles += planned - start;
                start = planned;
                if (CheckInterrupt != 0) checkBelow = CheckAsked;
            } else {
                GAMEBOY_MemoryMap[address >> 12][address & 0xFFF] = value;
            }
        } else {
            Bus::memory[address] = value;
        }
    }

    // Operands follow the opcode; each one read moves PC past it. Every
    // instruction reads all of its operands, so PC ends up advanced by the
    // instruction's length (PCIncrements) before any jump, call or return
    // sets it, as if the whole length were added at the fetch; the length is
    // then a constant of each case instead of a table look-up on the way to
    // the next fetch.
    [[gnu::always_inline]] uint8_t Operand8() {
        const uint8_t value = Fetch(pc);
        pc = static_cast<uint16_t>(pc + 1);
        return value;
    }
    [[gnu::always_inline]] uint16_t Operand16() {
        const uint8_t low = Operand8();
        return static_cast<uint16_t>(low | (Operand8() << 8));
    }

    [[gnu::always_inline]] uint16_t Read16(uint16_t address) {
        const uint8_t low = Read(address);
        return static_cast<uint16_t>(low | (Read(static_cast<uint16_t>(address + 1)) << 8));
    }
    [[gnu::always_inline]] void Write16(uint16_t address, uint16_t value) {
        Write(address, Low(value));
        Write(static_cast<uint16_t>(address + 1), High(value));
    }
    [[gnu::always_inline]] void Push(uint16_t value) {
        sp = static_cast<uint16_t>(sp - 2);
        Write16(sp, value);
    }
    [[gnu::always_inline]] uint16_t Pop() {
        const uint16_t value = Read16(sp);
        sp = static_cast<uint16_t>(sp + 2);
        return value;
    }

    // ---- Registers by field number ----
    template <int R> [[gnu::always_inline]] uint8_t Get8() {
        if constexpr (R == RB) return High(bc);
        else if constexpr (R == RC) return Low(bc);
        else if constexpr (R == RD) return High(de);
        else if constexpr (R == RE) return Low(de);
        else if constexpr (R == RH) return High(hl);
        else if constexpr (R == RL) return Low(hl);
        else if constexpr (R == RHLI) return Read(hl);
        else return a;
    }

    template <int R> [[gnu::always_inline]] void Set8(uint8_t value) {
        if constexpr (R == RB) SetHigh(bc, value);
        else if constexpr (R == RC) SetLow(bc, value);
        else if constexpr (R == RD) SetHigh(de, value);
        else if constexpr (R == RE) SetLow(de, value);
        else if constexpr (R == RH) SetHigh(hl, value);
        else if constexpr (R == RL) SetLow(hl, value);
        else if constexpr (R == RHLI) Write(hl, value);
        else a = value;
    }

    [[gnu::always_inline]] uint8_t Flags() const {
        return static_cast<uint8_t>((fz == 0 ? 0x80 : 0) | (fn != 0 ? 0x40 : 0) | (fh != 0 ? 0x20 : 0) |
                                    (fc != 0 ? 0x10 : 0));
    }

    [[gnu::always_inline]] void ApplyFlags(uint8_t flags) {
        fz = (flags & 0x80) ? 0 : 1;
        fn = (flags >> 6) & 1;
        fh = (flags >> 5) & 1;
        fc = (flags >> 4) & 1;
    }

    // ---- Arithmetic and logic on A ----
    [[gnu::always_inline]] void Add(uint8_t value) {
        const uint32_t result = uint32_t{a} + value;
        fh = ((a & 0xF) + (value & 0xF)) > 0xF;
        fc = result > 0xFF;
        fn = 0;
        fz = static_cast<uint8_t>(result);
        a = static_cast<uint8_t>(result);
    }

    [[gnu::always_inline]] void Adc(uint8_t value) {
        const uint32_t carry = fc;
        const uint32_t result = uint32_t{a} + value + carry;
        fh = ((a & 0xF) + (value & 0xF) + carry) > 0xF;
        fc = result > 0xFF;
        fn = 0;
        fz = static_cast<uint8_t>(result);
        a = static_cast<uint8_t>(result);
    }

    // A - value - carry with the flags set; the result byte.
    [[gnu::always_inline]] uint8_t Subtract(uint8_t value, uint32_t carry) {
        const uint32_t result = uint32_t{a} - value - carry;
        fh = (a & 0xFu) < (value & 0xFu) + carry;
        fc = a < value + carry;
        fn = 1;
        fz = static_cast<uint8_t>(result);
        return static_cast<uint8_t>(result);
    }

    [[gnu::always_inline]] void Sub(uint8_t value) { a = Subtract(value, 0); }
    [[gnu::always_inline]] void Sbc(uint8_t value) { a = Subtract(value, fc); }
    [[gnu::always_inline]] void Cp(uint8_t value) { (void)Subtract(value, 0); }

    [[gnu::always_inline]] void And(uint8_t value) {
        a = static_cast<uint8_t>(a & value);
        fz = a;
        fn = 0;
        fh = 1;
        fc = 0;
    }

    [[gnu::always_inline]] void Or(uint8_t value) {
        a = static_cast<uint8_t>(a | value);
        fz = a;
        fn = 0;
        fh = 0;
        fc = 0;
    }

    [[gnu::always_inline]] void Xor(uint8_t value) {
        a = static_cast<uint8_t>(a ^ value);
        fz = a;
        fn = 0;
        fh = 0;
        fc = 0;
    }

    [[gnu::always_inline]] uint8_t Inc(uint8_t value) {
        const uint8_t result = static_cast<uint8_t>(value + 1);
        fz = result;
        fn = 0;
        fh = (result & 0xF) == 0;
        return result;
    }

    [[gnu::always_inline]] uint8_t Dec(uint8_t value) {
        const uint8_t result = static_cast<uint8_t>(value - 1);
        fz = result;
        fn = 1;
        fh = (value & 0xF) == 0;
        return result;
    }

    template <int R> [[gnu::always_inline]] void IncRegister() { Set8<R>(Inc(Get8<R>())); }
    template <int R> [[gnu::always_inline]] void DecRegister() { Set8<R>(Dec(Get8<R>())); }

    [[gnu::always_inline]] void AddHL(uint16_t value) {
        const uint32_t result = uint32_t{hl} + value;
        fh = ((hl & 0xFFF) + (value & 0xFFF)) > 0xFFF;
        fc = result > 0xFFFF;
        fn = 0;
        hl = static_cast<uint16_t>(result);
    }

    // SP plus a signed byte, for ADD SP,e and LD HL,SP+e: Z and N clear, H and C
    // from the unsigned sum of the low bytes (carries out of bits 3 and 7).
    [[gnu::always_inline]] uint16_t AddSPOffset(uint8_t offset) {
        const uint16_t result = static_cast<uint16_t>(sp + static_cast<int8_t>(offset));
        fz = 1;
        fn = 0;
        fh = ((sp & 0xF) + (offset & 0xF)) > 0xF;
        fc = ((sp & 0xFF) + offset) > 0xFF;
        return result;
    }

    // Decimal adjust after an addition (N clear) or a subtraction (N set).
    // The adjustments are chosen without branches: the digits of A are data,
    // so a branch on them would mostly be guessed wrong.
    [[gnu::always_inline]] void Daa() {
        uint32_t value = a;
        if (fn == 0) {
            const bool high = (fc != 0) | (value > 0x99);
            const bool low = (fh != 0) | ((value & 0x0F) > 0x09);
            value += (high ? 0x60u : 0u) + (low ? 0x06u : 0u);
            fc = high ? 1 : 0;
        } else {
            value -= (fc != 0 ? 0x60u : 0u) + (fh != 0 ? 0x06u : 0u);
        }
        fh = 0;
        fz = static_cast<uint8_t>(value);
        a = static_cast<uint8_t>(value);
    }

    // ---- Rotates and shifts (the CB page; the A forms clear Z) ----
    [[gnu::always_inline]] uint8_t RotateLeftCircular(uint8_t value) {
        fc = value >> 7;
        return static_cast<uint8_t>((value << 1) | fc);
    }
    [[gnu::always_inline]] uint8_t RotateRightCircular(uint8_t value) {
        fc = value & 1;
        return static_cast<uint8_t>((value >> 1) | (fc << 7));
    }
    [[gnu::always_inline]] uint8_t RotateLeft(uint8_t value) {
        const uint8_t carry = fc;
        fc = value >> 7;
        return static_cast<uint8_t>((value << 1) | carry);
    }
    [[gnu::always_inline]] uint8_t RotateRight(uint8_t value) {
        const uint8_t carry = fc;
        fc = value & 1;
        return static_cast<uint8_t>((value >> 1) | (carry << 7));
    }
    // RLCA, RRCA, RLA and RRA: Z, N and H cleared.
    [[gnu::always_inline]] void RotateA(uint8_t result) {
        a = result;
        fz = 1;
        fn = 0;
        fh = 0;
    }

    // Shift or rotate number y of the CB page (0 RLC ... 7 SRL); Z from the result.
    [[gnu::always_inline]] uint8_t ShiftOperation(int y, uint8_t value) {
        uint8_t result = value;
        switch (y) {
        case 0: result = RotateLeftCircular(value); break;
        case 1: result = RotateRightCircular(value); break;
        case 2: result = RotateLeft(value); break;
        case 3: result = RotateRight(value); break;
        case 4:
            fc = value >> 7;
            result = static_cast<uint8_t>(value << 1);
            break;
        case 5:
            fc = value & 1;
            result = static_cast<uint8_t>((value >> 1) | (value & 0x80));
            break;
        case 6:
            fc = 0;
            result = static_cast<uint8_t>((value >> 4) | (value << 4));
            break;
        default:
            fc = value & 1;
            result = static_cast<uint8_t>(value >> 1);
            break;
        }
        fz = result;
        fn = 0;
        fh = 0;
        return result;
    }

    // The CB page by operand register, so that the register is a constant
    // of each case.
    template <int R> [[gnu::always_inline]] void ExecuteCBOn(uint8_t opcode) {
        const int y = (opcode >> 3) & 7;
        switch (opcode >> 6) {
        case 0: Set8<R>(ShiftOperation(y, Get8<R>())); break;
        case 1:  // BIT y
            fz = static_cast<uint8_t>(Get8<R>() & (1u << y));
            fn = 0;
            fh = 1;
            break;
        case 2: Set8<R>(static_cast<uint8_t>(Get8<R>() & ~(1u << y))); break;
        default: Set8<R>(static_cast<uint8_t>(Get8<R>() | (1u << y))); break;
        }
    }

    [[gnu::always_inline]] void ExecuteCB(uint8_t opcode) {
        switch (opcode & 7) {
        case RB: ExecuteCBOn<RB>(opcode); break;
        case RC: ExecuteCBOn<RC>(opcode); break;
        case RD: ExecuteCBOn<RD>(opcode); break;
        case RE: ExecuteCBOn<RE>(opcode); break;
        case RH: ExecuteCBOn<RH>(opcode); break;
        case RL: ExecuteCBOn<RL>(opcode); break;
        case RHLI: ExecuteCBOn<RHLI>(opcode); break;
        default: ExecuteCBOn<RA>(opcode); break;
        }
    }

    // ---- Control flow ----
    [[gnu::always_inline]] bool ConditionNZ() const { return fz != 0; }
    [[gnu::always_inline]] bool ConditionZ() const { return fz == 0; }
    [[gnu::always_inline]] bool ConditionNC() const { return fc == 0; }
    [[gnu::always_inline]] bool ConditionC() const { return fc != 0; }

    [[gnu::always_inline]] void JumpRelative(bool condition) {
        const auto offset = static_cast<int8_t>(Operand8());
        if (condition) pc = static_cast<uint16_t>(pc + offset);
    }
    [[gnu::always_inline]] void JumpAbsolute(bool condition) {
        const uint16_t target = Operand16();
        if (condition) pc = target;
    }
    [[gnu::always_inline]] void Call(bool condition) {
        const uint16_t target = Operand16();
        if (condition) {
            Push(pc);
            pc = target;
        }
    }
    [[gnu::always_inline]] void Return(bool condition) {
        if (condition) pc = Pop();
    }
    [[gnu::always_inline]] void Restart(uint16_t target) {
        Push(pc);
        pc = target;
    }

    // JR. One to itself changes nothing but the clock until the budget runs
    // out, so its remaining rounds are counted at once (the state at the
    // coming event is the same as after running them one by one), unless
    // DIV or TIMA is one of its two bytes.
    [[gnu::always_inline]] void JumpRelativeAlways() {
        const auto offset = static_cast<int8_t>(Operand8());
        pc = static_cast<uint16_t>(pc + offset);
        if constexpr (Bus::Running) {
            const bool itself = offset == -2 && !CountsInPlace(pc) && !CountsInPlace(static_cast<uint16_t>(pc + 1));
            if (itself && checkBelow != CheckAsked && cycles >= 0) cycles -= CPUCycles[0x18] * (cycles / CPUCycles[0x18] + 1);
        }
    }

    // HALT: with interrupts enabled the processor stays on it, one slice at a
    // time, until the interrupt check steps it past; disabled, it does
    // nothing. Each slice it stays ends at once, so with no request waiting
    // it stays until the coming event; with one waiting, only this slice ends
    // before the check takes it.
    // A HALT that DIV or TIMA stands for (run from FF04 or FF05) may be
    // another instruction at the next slice, so it too ends only its slice.
    [[gnu::always_inline]] void Halt() {
        if (FlagI != 0) return;
        pc = static_cast<uint16_t>(pc - 1);
        cycles = -1;
        if constexpr (Bus::Running) {
            const bool waiting = (InterruptRequestRegister & InterruptEnableRegister & 0x1F) != 0;
            if (waiting || CountsInPlace(pc)) {
                // The quiet slice ends not passed when the HALT began stay
                // ahead; the first of them ends this slice.
                const int ahead = std::min(QuietSlices, start / CyclesPerTimer);
                cycles += CyclesPerTimer * ahead;
                if (waiting) checkBelow = CheckAsked;
            }
        }
    }

    [[gnu::always_inline]] void Stop() {
        if constexpr (Bus::Running) {
            // The slice length may change: the coming slice end is planned
            // again under the new one.
            Cycles = start;
            GAMEBOY_PlanNextSliceEnd();
            cycles += Cycles - start;
            start = Cycles;
        }
        Store();
        ExecuteSTOP();
        Load();
    }

    [[gnu::always_inline]] void Undefined(uint8_t opcode) const {
        const uint16_t address = static_cast<uint16_t>(pc - 1);
        OutputInfo("Undefined Instruction %02X at %04X\n", opcode, address);
        KeyBreak = 1;
    }

    // Takes the lowest enabled request, if interrupts are enabled: leaves a HALT,
    // clears the request, pushes PC and jumps to 0040 + 8 x bit. Costs no clocks.
    [[gnu::always_inline]] void DispatchInterrupt() {
        const uint8_t pending = InterruptRequestRegister & InterruptEnableRegister & 0x1F;
        if (pending == 0) return;
        if (Fetch(pc) == 0x76) pc = static_cast<uint16_t>(pc + 1);
        int bit = 0;
        while ((pending & (1u << bit)) == 0) ++bit;
        InterruptRequestRegister = static_cast<uint8_t>(InterruptRequestRegister & ~(1u << bit));
        Push(pc);
        pc = static_cast<uint16_t>(0x40 + 8 * bit);
        FlagI = 1;
    }

    // ---- One instruction ----
    // Fetches, charges and runs the instruction at PC.
    [[gnu::always_inline]] void Step() {
        start = cycles;
        const uint8_t opcode = Fetch(pc);
        pc = static_cast<uint16_t>(pc + 1);
        cycles -= CPUCycles[opcode];
        Execute(opcode);
    }

    // PC is past the opcode (each operand read moves it on) and the cost is charged.
    [[gnu::always_inline]] void Execute(uint8_t opcode) {
        switch (opcode) {
        case 0x00: break;                                                           // NOP
        case 0x01: bc = Operand16(); break;                                         // LD BC,d16
        case 0x02: Write(bc, a); break;                                             // LD (BC),A
        case 0x03: bc = static_cast<uint16_t>(bc + 1); break;                       // INC BC
        case 0x04: IncRegister<RB>(); break;                                        // INC B
        case 0x05: DecRegister<RB>(); break;                                        // DEC B
        case 0x06: Set8<RB>(Operand8()); break;                                     // LD B,d8
        case 0x07: RotateA(RotateLeftCircular(a)); break;                           // RLCA
        case 0x08: Write16(Operand16(), sp); break;                                 // LD (a16),SP
        case 0x09: AddHL(bc); break;                                                // ADD HL,BC
        case 0x0A: a = Read(bc); break;                                             // LD A,(BC)
        case 0x0B: bc = static_cast<uint16_t>(bc - 1); break;                       // DEC BC
        case 0x0C: IncRegister<RC>(); break;                                        // INC C
        case 0x0D: DecRegister<RC>(); break;                                        // DEC C
        case 0x0E: Set8<RC>(Operand8()); break;                                     // LD C,d8
        case 0x0F: RotateA(RotateRightCircular(a)); break;                          // RRCA
        case 0x10: Stop(); break;                                                   // STOP
        case 0x11: de = Operand16(); break;                                         // LD DE,d16
        case 0x12: Write(de, a); break;                                             // LD (DE),A
        case 0x13: de = static_cast<uint16_t>(de + 1); break;                       // INC DE
        case 0x14: IncRegister<RD>(); break;                                        // INC D
        case 0x15: DecRegister<RD>(); break;                                        // DEC D
        case 0x16: Set8<RD>(Operand8()); break;                                     // LD D,d8
        case 0x17: RotateA(RotateLeft(a)); break;                                   // RLA
        case 0x18: JumpRelativeAlways(); break;                                     // JR r8
        case 0x19: AddHL(de); break;                                                // ADD HL,DE
        case 0x1A: a = Read(de); break;                                             // LD A,(DE)
        case 0x1B: de = static_cast<uint16_t>(de - 1); break;                       // DEC DE
        case 0x1C: IncRegister<RE>(); break;                                        // INC E
        case 0x1D: DecRegister<RE>(); break;                                        // DEC E
        case 0x1E: Set8<RE>(Operand8()); break;                                     // LD E,d8
        case 0x1F: RotateA(RotateRight(a)); break;                                  // RRA
        case 0x20: JumpRelative(ConditionNZ()); break;                              // JR NZ,r8
        case 0x21: hl = Operand16(); break;                                         // LD HL,d16
        case 0x22: Write(hl, a); hl = static_cast<uint16_t>(hl + 1); break;         // LD (HL+),A
        case 0x23: hl = static_cast<uint16_t>(hl + 1); break;                       // INC HL
        case 0x24: IncRegister<RH>(); break;                                        // INC H
        case 0x25: DecRegister<RH>(); break;                                        // DEC H
        case 0x26: Set8<RH>(Operand8()); break;                                     // LD H,d8
        case 0x27: Daa(); break;                                                    // DAA
        case 0x28: JumpRelative(ConditionZ()); break;                               // JR Z,r8
        case 0x29: AddHL(hl); break;                                                // ADD HL,HL
        case 0x2A: a = Read(hl); hl = static_cast<uint16_t>(hl + 1); break;         // LD A,(HL+)
        case 0x2B: hl = static_cast<uint16_t>(hl - 1); break;                       // DEC HL
        case 0x2C: IncRegister<RL>(); break;                                        // INC L
        case 0x2D: DecRegister<RL>(); break;                                        // DEC L
        case 0x2E: Set8<RL>(Operand8()); break;                                     // LD L,d8
        case 0x2F: a = static_cast<uint8_t>(~a); fn = 1; fh = 1; break;             // CPL
        case 0x30: JumpRelative(ConditionNC()); break;                              // JR NC,r8
        case 0x31: sp = Operand16(); break;                                         // LD SP,d16
        case 0x32: Write(hl, a); hl = static_cast<uint16_t>(hl - 1); break;         // LD (HL-),A
        case 0x33: sp = static_cast<uint16_t>(sp + 1); break;                       // INC SP
        case 0x34: IncRegister<RHLI>(); break;                                      // INC (HL)
        case 0x35: DecRegister<RHLI>(); break;                                      // DEC (HL)
        case 0x36: Write(hl, Operand8()); break;                                    // LD (HL),d8
        case 0x37: fn = 0; fh = 0; fc = 1; break;                                   // SCF
        case 0x38: JumpRelative(ConditionC()); break;                               // JR C,r8
        case 0x39: AddHL(sp); break;                                                // ADD HL,SP
        case 0x3A: a = Read(hl); hl = static_cast<uint16_t>(hl - 1); break;         // LD A,(HL-)
        case 0x3B: sp = static_cast<uint16_t>(sp - 1); break;                       // DEC SP
        case 0x3C: IncRegister<RA>(); break;                                        // INC A
        case 0x3D: DecRegister<RA>(); break;                                        // DEC A
        case 0x3E: a = Operand8(); break;                                           // LD A,d8
        case 0x3F: fn = 0; fh = 0; fc ^= 1; break;                                  // CCF
        // 40-7F: LD r,r' (76 HALT); 80-BF: ADD ADC SUB SBC AND XOR OR CP with r
        case 0x40: Set8<RB>(Get8<RB>()); break;
        case 0x41: Set8<RB>(Get8<RC>()); break;
        case 0x42: Set8<RB>(Get8<RD>()); break;
        case 0x43: Set8<RB>(Get8<RE>()); break;
        case 0x44: Set8<RB>(Get8<RH>()); break;
        case 0x45: Set8<RB>(Get8<RL>()); break;
        case 0x46: Set8<RB>(Get8<RHLI>()); break;
        case 0x47: Set8<RB>(Get8<RA>()); break;
        case 0x48: Set8<RC>(Get8<RB>()); break;
        case 0x49: Set8<RC>(Get8<RC>()); break;
        case 0x4A: Set8<RC>(Get8<RD>()); break;
        case 0x4B: Set8<RC>(Get8<RE>()); break;
        case 0x4C: Set8<RC>(Get8<RH>()); break;
        case 0x4D: Set8<RC>(Get8<RL>()); break;
        case 0x4E: Set8<RC>(Get8<RHLI>()); break;
        case 0x4F: Set8<RC>(Get8<RA>()); break;
        case 0x50: Set8<RD>(Get8<RB>()); break;
        case 0x51: Set8<RD>(Get8<RC>()); break;
        case 0x52: Set8<RD>(Get8<RD>()); break;
        case 0x53: Set8<RD>(Get8<RE>()); break;
        case 0x54: Set8<RD>(Get8<RH>()); break;
        case 0x55: Set8<RD>(Get8<RL>()); break;
        case 0x56: Set8<RD>(Get8<RHLI>()); break;
        case 0x57: Set8<RD>(Get8<RA>()); break;
        case 0x58: Set8<RE>(Get8<RB>()); break;
        case 0x59: Set8<RE>(Get8<RC>()); break;
        case 0x5A: Set8<RE>(Get8<RD>()); break;
        case 0x5B: Set8<RE>(Get8<RE>()); break;
        case 0x5C: Set8<RE>(Get8<RH>()); break;
        case 0x5D: Set8<RE>(Get8<RL>()); break;
        case 0x5E: Set8<RE>(Get8<RHLI>()); break;
        case 0x5F: Set8<RE>(Get8<RA>()); break;
        case 0x60: Set8<RH>(Get8<RB>()); break;
        case 0x61: Set8<RH>(Get8<RC>()); break;
        case 0x62: Set8<RH>(Get8<RD>()); break;
        case 0x63: Set8<RH>(Get8<RE>()); break;
        case 0x64: Set8<RH>(Get8<RH>()); break;
        case 0x65: Set8<RH>(Get8<RL>()); break;
        case 0x66: Set8<RH>(Get8<RHLI>()); break;
        case 0x67: Set8<RH>(Get8<RA>()); break;
        case 0x68: Set8<RL>(Get8<RB>()); break;
        case 0x69: Set8<RL>(Get8<RC>()); break;
        case 0x6A: Set8<RL>(Get8<RD>()); break;
        case 0x6B: Set8<RL>(Get8<RE>()); break;
        case 0x6C: Set8<RL>(Get8<RH>()); break;
        case 0x6D: Set8<RL>(Get8<RL>()); break;
        case 0x6E: Set8<RL>(Get8<RHLI>()); break;
        case 0x6F: Set8<RL>(Get8<RA>()); break;
        case 0x70: Set8<RHLI>(Get8<RB>()); break;
        case 0x71: Set8<RHLI>(Get8<RC>()); break;
        case 0x72: Set8<RHLI>(Get8<RD>()); break;
        case 0x73: Set8<RHLI>(Get8<RE>()); break;
        case 0x74: Set8<RHLI>(Get8<RH>()); break;
        case 0x75: Set8<RHLI>(Get8<RL>()); break;
        case 0x76: Halt(); break;
        case 0x77: Set8<RHLI>(Get8<RA>()); break;
        case 0x78: Set8<RA>(Get8<RB>()); break;
        case 0x79: Set8<RA>(Get8<RC>()); break;
        case 0x7A: Set8<RA>(Get8<RD>()); break;
        case 0x7B: Set8<RA>(Get8<RE>()); break;
        case 0x7C: Set8<RA>(Get8<RH>()); break;
        case 0x7D: Set8<RA>(Get8<RL>()); break;
        case 0x7E: Set8<RA>(Get8<RHLI>()); break;
        case 0x7F: Set8<RA>(Get8<RA>()); break;
        case 0x80: Add(Get8<RB>()); break;
        case 0x81: Add(Get8<RC>()); break;
        case 0x82: Add(Get8<RD>()); break;
        case 0x83: Add(Get8<RE>()); break;
        case 0x84: Add(Get8<RH>()); break;
        case 0x85: Add(Get8<RL>()); break;
        case 0x86: Add(Get8<RHLI>()); break;
        case 0x87: Add(Get8<RA>()); break;
        case 0x88: Adc(Get8<RB>()); break;
        case 0x89: Adc(Get8<RC>()); break;
        case 0x8A: Adc(Get8<RD>()); break;
        case 0x8B: Adc(Get8<RE>()); break;
        case 0x8C: Adc(Get8<RH>()); break;
        case 0x8D: Adc(Get8<RL>()); break;
        case 0x8E: Adc(Get8<RHLI>()); break;
        case 0x8F: Adc(Get8<RA>()); break;
        case 0x90: Sub(Get8<RB>()); break;
        case 0x91: Sub(Get8<RC>()); break;
        case 0x92: Sub(Get8<RD>()); break;
        case 0x93: Sub(Get8<RE>()); break;
        case 0x94: Sub(Get8<RH>()); break;
        case 0x95: Sub(Get8<RL>()); break;
        case 0x96: Sub(Get8<RHLI>()); break;
        case 0x97: Sub(Get8<RA>()); break;
        case 0x98: Sbc(Get8<RB>()); break;
        case 0x99: Sbc(Get8<RC>()); break;
        case 0x9A: Sbc(Get8<RD>()); break;
        case 0x9B: Sbc(Get8<RE>()); break;
        case 0x9C: Sbc(Get8<RH>()); break;
        case 0x9D: Sbc(Get8<RL>()); break;
        case 0x9E: Sbc(Get8<RHLI>()); break;
        case 0x9F: Sbc(Get8<RA>()); break;
        case 0xA0: And(Get8<RB>()); break;
        case 0xA1: And(Get8<RC>()); break;
        case 0xA2: And(Get8<RD>()); break;
        case 0xA3: And(Get8<RE>()); break;
        case 0xA4: And(Get8<RH>()); break;
        case 0xA5: And(Get8<RL>()); break;
        case 0xA6: And(Get8<RHLI>()); break;
        case 0xA7: And(Get8<RA>()); break;
        case 0xA8: Xor(Get8<RB>()); break;
        case 0xA9: Xor(Get8<RC>()); break;
        case 0xAA: Xor(Get8<RD>()); break;
        case 0xAB: Xor(Get8<RE>()); break;
        case 0xAC: Xor(Get8<RH>()); break;
        case 0xAD: Xor(Get8<RL>()); break;
        case 0xAE: Xor(Get8<RHLI>()); break;
        case 0xAF: Xor(Get8<RA>()); break;
        case 0xB0: Or(Get8<RB>()); break;
        case 0xB1: Or(Get8<RC>()); break;
        case 0xB2: Or(Get8<RD>()); break;
        case 0xB3: Or(Get8<RE>()); break;
        case 0xB4: Or(Get8<RH>()); break;
        case 0xB5: Or(Get8<RL>()); break;
        case 0xB6: Or(Get8<RHLI>()); break;
        case 0xB7: Or(Get8<RA>()); break;
        case 0xB8: Cp(Get8<RB>()); break;
        case 0xB9: Cp(Get8<RC>()); break;
        case 0xBA: Cp(Get8<RD>()); break;
        case 0xBB: Cp(Get8<RE>()); break;
        case 0xBC: Cp(Get8<RH>()); break;
        case 0xBD: Cp(Get8<RL>()); break;
        case 0xBE: Cp(Get8<RHLI>()); break;
        case 0xBF: Cp(Get8<RA>()); break;
        case 0xC0: Return(ConditionNZ()); break;                                    // RET NZ
        case 0xC1: bc = Pop(); break;                                               // POP BC
        case 0xC2: JumpAbsolute(ConditionNZ()); break;                              // JP NZ,a16
        case 0xC3: JumpAbsolute(true); break;                                       // JP a16
        case 0xC4: Call(ConditionNZ()); break;                                      // CALL NZ,a16
        case 0xC5: Push(bc); break;                                                 // PUSH BC
        case 0xC6: Add(Operand8()); break;                                          // ADD A,d8
        case 0xC7: Restart(0x00); break;                                            // RST 00
        case 0xC8: Return(ConditionZ()); break;                                     // RET Z
        case 0xC9: Return(true); break;                                             // RET
        case 0xCA: JumpAbsolute(ConditionZ()); break;                               // JP Z,a16
        case 0xCB: {                                                                // CB page
            const uint8_t second = Fetch(pc);
            pc = static_cast<uint16_t>(pc + 1);
            cycles -= CPUCyclesCB[second];
            ExecuteCB(second);
            break;
        }
        case 0xCC: Call(ConditionZ()); break;                                       // CALL Z,a16
        case 0xCD: Call(true); break;                                               // CALL a16
        case 0xCE: Adc(Operand8()); break;                                          // ADC A,d8
        case 0xCF: Restart(0x08); break;                                            // RST 08
        case 0xD0: Return(ConditionNC()); break;                                    // RET NC
        case 0xD1: de = Pop(); break;                                               // POP DE
        case 0xD2: JumpAbsolute(ConditionNC()); break;                              // JP NC,a16
        case 0xD3: Undefined(opcode); break;
        case 0xD4: Call(ConditionNC()); break;                                      // CALL NC,a16
        case 0xD5: Push(de); break;                                                 // PUSH DE
        case 0xD6: Sub(Operand8()); break;                                          // SUB d8
        case 0xD7: Restart(0x10); break;                                            // RST 10
        case 0xD8: Return(ConditionC()); break;                                     // RET C
        case 0xD9:                                                                  // RETI
            pc = Pop();
            FlagI = 0;
            checkBelow = CheckAsked;
            break;
        case 0xDA: JumpAbsolute(ConditionC()); break;                               // JP C,a16
        case 0xDB: Undefined(opcode); break;
        case 0xDC: Call(ConditionC()); break;                                       // CALL C,a16
        case 0xDD: Undefined(opcode); break;
        case 0xDE: Sbc(Operand8()); break;                                          // SBC A,d8
        case 0xDF: Restart(0x18); break;                                            // RST 18
        case 0xE0: Write(0xFF00u | Operand8(), a); break;                           // LDH (a8),A
        case 0xE1: hl = Pop(); break;                                               // POP HL
        case 0xE2: Write(0xFF00u | Low(bc), a); break;                              // LD (C),A
        case 0xE3: Undefined(opcode); break;
        case 0xE4: Undefined(opcode); break;
        case 0xE5: Push(hl); break;                                                 // PUSH HL
        case 0xE6: And(Operand8()); break;                                          // AND d8
        case 0xE7: Restart(0x20); break;                                            // RST 20
        case 0xE8: sp = AddSPOffset(Operand8()); break;                             // ADD SP,r8
        case 0xE9: pc = hl; break;                                                  // JP (HL)
        case 0xEA: Write(Operand16(), a); break;                                    // LD (a16),A
        case 0xEB: Undefined(opcode); break;
        case 0xEC: Undefined(opcode); break;
        case 0xED: Undefined(opcode); break;
        case 0xEE: Xor(Operand8()); break;                                          // XOR d8
        case 0xEF: Restart(0x28); break;                                            // RST 28
        case 0xF0: a = Read(0xFF00u | Operand8()); break;                           // LDH A,(a8)
        case 0xF1: {                                                                // POP AF
            const uint16_t value = Pop();
            a = High(value);
            ApplyFlags(Low(value));
            break;
        }
        case 0xF2: a = Read(0xFF00u | Low(bc)); break;                              // LD A,(C)
        case 0xF3: FlagI = 1; break;                                                // DI
        case 0xF4: Undefined(opcode); break;
        case 0xF5: Push(static_cast<uint16_t>((a << 8) | Flags())); break;          // PUSH AF
        case 0xF6: Or(Operand8()); break;                                           // OR d8
        case 0xF7: Restart(0x30); break;                                            // RST 30
        case 0xF8: hl = AddSPOffset(Operand8()); break;                             // LD HL,SP+r8
        case 0xF9: sp = hl; break;                                                  // LD SP,HL
        case 0xFA: a = Read(Operand16()); break;                                    // LD A,(a16)
        case 0xFB:                                                                  // EI
            EIPending = true;
            checkBelow = CheckAsked;
            break;
        case 0xFC: Undefined(opcode); break;
        case 0xFD: Undefined(opcode); break;
        case 0xFE: Cp(Operand8()); break;                                           // CP d8
        case 0xFF: Restart(0x38); break;                                            // RST 38
        }
    }

    // ---- The check after an instruction ----
    // After an instruction that spent the budget (the coming event's slice
    // end is due) or asked for it: the slice end, then pending interrupts,
    // EI's delayed enable and the stop request.
    // Returns false when the run is to end.
    [[gnu::always_inline]] bool CheckAfterInstruction() {
        start = cycles;
        if (cycles < 0) {
            // The frame call in there may save, load or reset the machine.
            Store();
            GAMEBOY_RunEvent();
            Load();
            start = cycles;
        }
        const bool wasEI = EIPending;
        if (FlagI == 0 && !wasEI) DispatchInterrupt();
        checkBelow = 0;
        if (wasEI) {
            EIPending = false;
            FlagI = 0;
            checkBelow = CheckAsked;
        }
        return CPURunning != 0;
    }

    [[gnu::always_inline]] void Run() {
        // Two steps a round: each has a dispatch of its own, which the
        // processor's branch prediction tells apart.
        for (;;) {
            Step();
            if (cycles < checkBelow && !CheckAfterInstruction()) return;
            Step();
            if (cycles < checkBelow && !CheckAfterInstruction()) return;
        }
    }
};

// A whole slice's budget (of the current slice length), no slice ends
// planned ahead and no interrupt check or delayed enable pending.
void StartFreshSlice() {
    Cycles = CyclesPerTimer;
    QuietSlices = 0;
    CheckInterrupt = 0;
    EIPending = false;
}

}  // namespace

// ---- The loop ----------------------------------------------------------------------
// A run goes on where the last one stopped, with what is left of the slice,
// the slice ends planned ahead and a pending interrupt check: a host request,
// which ends a run at a check, changes nothing of what the program computes.
// A reset and a state load (whose file holds none of them) start afresh
// (StartFreshSlice).
void GAMEBOY_EmulateCPU() {
    CPURunning = -1;
    Processor<MachineBus> processor;
    processor.Load();
    processor.Run();
    processor.Store();
}

int GAMEBOY_StepFlat(uint8_t* memory) {
    FlatBus::memory = memory;
    const int before = Cycles;
    Processor<FlatBus> processor;
    processor.Load();
    processor.Step();
    processor.Store();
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
    StartFreshSlice();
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
    StartFreshSlice();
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
