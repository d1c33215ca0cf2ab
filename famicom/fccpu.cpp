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
#include <algorithm>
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
constexpr uint8_t OpcodeJumpAbsolute = 0x4C;

inline uint8_t ReadMap(uint32_t address) {
    return FAMICOM_MemoryMap[(address >> 11) & 31][address & 0x7FF];
}

inline uint32_t ReadVector(uint32_t vector) {
    return ReadMap(vector) | (static_cast<uint32_t>(ReadMap(vector + 1)) << 8);
}

// The I/O dispatch and the mapper stay calls from the run loop, which
// inlines everything else it calls: with link-time optimisation it would
// otherwise take in the picture, sound and mapper code behind them.
[[gnu::noinline]] uint8_t ReadIO(uint32_t address) { return static_cast<uint8_t>(FAMICOM_ReadIO(address)); }
[[gnu::noinline]] void WriteIO(uint32_t address, uint8_t value) { FAMICOM_WriteIO(address, value); }
[[gnu::noinline]] void WriteROM(uint32_t address, uint8_t value) { FAMICOM_WriteROM(address, value); }

// The processor's hot state, held in locals for a run of instructions: the
// compiler keeps it in registers as long as nothing takes its address. The
// file-level values are the processor's state everywhere else. Load() and
// Store() move it around the scan-line end, where the hook runs the frame
// call-back (which may look at or change anything). Of the I/O dispatch and
// the mapper only the sprite DMA touches the processor, charging the line
// budget, so only the budget goes back and forth around them; after them the
// page under pc is looked up again, since they may switch banks.
struct Processor {
    uint32_t pc;
    // The memory of the 2 KB page pc lies in, as the memory map had it when
    // pc entered the page or the map last changed: a fetch is one load.
    const uint8_t* page;
    // The line budget. CLI and RTI end the line after themselves (and so
    // does FAMICOM_CheckInterrupt, set before a run): the budget is then
    // kept as forcedBase + cycles with cycles counted down from -1, so that
    // the one test of cycles after every instruction sees the forced line
    // end too, however large the budget has grown. Budget() is the budget
    // itself.
    int32_t cycles;
    bool lineEnd;
    int32_t forcedBase;
    uint8_t a, x, y, s;
    uint8_t c, z, v, i, n;   // as the file-level flag bytes; D and B stay there
    uint8_t* ram;

    void Load() {
        ram = FAMICOM_RAMBank;
        SetPC(ProgramCounter);
        lineEnd = CheckInterrupt != 0;
        forcedBase = 0;
        SetBudget(Cycles);
        a = Accumulater;
        x = XRegister;
        y = YRegister;
        s = StackPointer;
        c = FlagC;
        z = FlagZ;
        v = FlagV;
        i = FlagI;
        n = FlagN;
    }
    void Store() const {
        ProgramCounter = static_cast<uint16_t>(pc);
        Cycles = Budget();
        CheckInterrupt = lineEnd ? 1 : 0;
        Accumulater = a;
        XRegister = x;
        YRegister = y;
        StackPointer = s;
        FlagC = c;
        FlagZ = z;
        FlagV = v;
        FlagI = i;
        FlagN = n;
    }

    int32_t Budget() const { return lineEnd ? forcedBase + cycles : cycles; }
    void SetBudget(int32_t budget) {
        if (lineEnd) {
            forcedBase = budget + 1;
            cycles = -1;
        } else {
            cycles = budget;
        }
    }
    void EndLineAfterThis() {
        if (lineEnd) return;
        lineEnd = true;
        SetBudget(cycles);
    }

    // ---- Memory access ------------------------------------------------------
    void SetPC(uint32_t address) {
        pc = address;
        page = FAMICOM_MemoryMap[address >> 11];
    }
    void RefreshPage() { page = FAMICOM_MemoryMap[pc >> 11]; }

    uint8_t Fetch() {
        const uint8_t value = page[pc & 0x7FF];
        if ((++pc & 0x7FF) == 0) SetPC(pc & 0xFFFFu);
        return value;
    }
    uint32_t Fetch16() {
        const uint32_t low = Fetch();
        return low | (static_cast<uint32_t>(Fetch()) << 8);
    }

    // Data read of an absolute, indexed or indirect effective address.
    uint8_t ReadData(uint32_t address) {
        if (address - 0x2000u >= 0x6000u) return ReadMap(address);
        Cycles = Budget();
        const uint8_t value = ReadIO(address);
        SetBudget(Cycles);
        RefreshPage();
        return value;
    }
    void WriteData(uint32_t address, uint8_t value) {
        if (address < 0x2000u) {
            FAMICOM_MemoryMap[address >> 11][address & 0x7FF] = value;
            return;
        }
        Cycles = Budget();
        if (address < 0x8000u) {
            WriteIO(address, value);
        } else {
            WriteROM(address, value);
        }
        SetBudget(Cycles);
        RefreshPage();
    }

    uint8_t& ZeroPage(uint32_t address) { return ram[address & 0xFF]; }

    void Push(uint8_t value) {
        ram[0x100u + s] = value;
        s = static_cast<uint8_t>(s - 1);
    }
    uint8_t Pull() {
        s = static_cast<uint8_t>(s + 1);
        return ram[0x100u + s];
    }

    // ---- Effective addresses (operand bytes follow the opcode) ---------------
    uint32_t AddressZeroPage() { return Fetch(); }
    uint32_t AddressZeroPageX() { return (Fetch() + x) & 0xFFu; }
    uint32_t AddressZeroPageY() { return (Fetch() + y) & 0xFFu; }
    uint32_t AddressAbsolute() { return Fetch16(); }
    uint32_t AddressAbsoluteX() { return (Fetch16() + x) & 0xFFFFu; }
    uint32_t AddressAbsoluteY() { return (Fetch16() + y) & 0xFFFFu; }
    // The pointer's high byte comes from page zero too ($FF wraps to $00).
    uint32_t AddressIndirectX() {
        const uint32_t pointer = (Fetch() + x) & 0xFFu;
        return ZeroPage(pointer) | (static_cast<uint32_t>(ZeroPage(pointer + 1)) << 8);
    }
    uint32_t AddressIndirectY() {
        const uint32_t pointer = Fetch();
        const uint32_t base = ZeroPage(pointer) | (static_cast<uint32_t>(ZeroPage(pointer + 1)) << 8);
        return (base + y) & 0xFFFFu;
    }

    // ---- Flags ----------------------------------------------------------------
    uint8_t Status() const {
        return static_cast<uint8_t>((c ? 0x01 : 0) | (z == 0 ? 0x02 : 0) | (i ? 0x04 : 0) | (FlagD ? 0x08 : 0) |
                                    0x20 | (v ? 0x40 : 0) | (n & 0x80));
    }
    // Bits 4 and 5 of a pulled status byte are not flags of the chip.
    void SetStatus(uint8_t status) {
        c = status & 0x01;
        z = (status & 0x02) ? 0 : 1;
        i = status & 0x04;
        FlagD = status & 0x08;
        v = status & 0x40;
        n = status & 0x80;
    }
    void SetZN(uint8_t value) { z = n = value; }

    // ---- Operations -------------------------------------------------------------
    void ORA(uint8_t value) { SetZN(a |= value); }
    void AND(uint8_t value) { SetZN(a &= value); }
    void EOR(uint8_t value) { SetZN(a ^= value); }

    // Binary whatever D says: the Famicom's processor has no decimal mode.
    void ADC(uint8_t value) {
        const uint32_t sum = a + value + c;
        v = static_cast<uint8_t>((~(a ^ value) & (a ^ sum) & 0x80) != 0);
        c = static_cast<uint8_t>(sum > 0xFF);
        SetZN(a = static_cast<uint8_t>(sum));
    }
    void SBC(uint8_t value) { ADC(static_cast<uint8_t>(value ^ 0xFF)); }

    void Compare(uint8_t reg, uint8_t value) {
        c = static_cast<uint8_t>(reg >= value);
        SetZN(static_cast<uint8_t>(reg - value));
    }

    void BIT(uint8_t value) {
        n = value;
        v = value & 0x40;
        z = value & a;
    }

    uint8_t ASL(uint8_t value) {
        c = value >> 7;
        const uint8_t result = static_cast<uint8_t>(value << 1);
        SetZN(result);
        return result;
    }
    uint8_t LSR(uint8_t value) {
        c = value & 1;
        const uint8_t result = value >> 1;
        SetZN(result);
        return result;
    }
    uint8_t ROL(uint8_t value) {
        const uint8_t result = static_cast<uint8_t>((value << 1) | c);
        c = value >> 7;
        SetZN(result);
        return result;
    }
    uint8_t ROR(uint8_t value) {
        const uint8_t result = static_cast<uint8_t>((value >> 1) | (c << 7));
        c = value & 1;
        SetZN(result);
        return result;
    }
    uint8_t INC(uint8_t value) {
        const uint8_t result = static_cast<uint8_t>(value + 1);
        SetZN(result);
        return result;
    }
    uint8_t DEC(uint8_t value) {
        const uint8_t result = static_cast<uint8_t>(value - 1);
        SetZN(result);
        return result;
    }

    void Branch(bool taken) {
        const int8_t displacement = static_cast<int8_t>(Fetch());
        if (taken) {
            const uint32_t target = (pc + static_cast<uint32_t>(displacement)) & 0xFFFFu;
            if ((target ^ pc) < CPUPageSize) {
                pc = target;
            } else {
                SetPC(target);
            }
            cycles -= 1;
        }
    }

    // Read-modify-write (one read, one write through the data paths).
    template <uint8_t (Processor::*Operation)(uint8_t)>
    void ModifyZeroPage(uint32_t address) {
        uint8_t& cell = ZeroPage(address);
        cell = (this->*Operation)(cell);
    }
    template <uint8_t (Processor::*Operation)(uint8_t)>
    void ModifyData(uint32_t address) {
        const uint8_t value = ReadData(address);
        WriteData(address, (this->*Operation)(value));
    }

    // JMP to itself spins until the line's budget is spent: take all the
    // remaining passes at once (the same budget and state at the line end).
    void JumpAbsolute(bool runOfInstructions) {
        const uint32_t target = Fetch16();
        if (runOfInstructions && target == ((pc - 3) & 0xFFFFu) && cycles >= 0) {
            constexpr int32_t pass = CPUCycles[OpcodeJumpAbsolute];
            cycles -= pass * (cycles / pass + 1);
        }
        SetPC(target);
    }

    // Interrupt entry: PC and P (bit 4 clear, bit 5 set) pushed, I set. The
    // NMOS 6502 leaves D as it is.
    void EnterInterrupt(uint32_t vector) {
        Push(static_cast<uint8_t>(pc >> 8));
        Push(static_cast<uint8_t>(pc));
        Push(Status());
        i = 1;
        SetPC(ReadVector(vector));
    }
};

// The end of a scan line, on the file-level state (the frame call-back runs
// in the hook). Returns true when the processor loop should stop.
[[gnu::noinline]] bool EndScanLine() {
    CheckInterrupt = 0;
    if (FAMICOM_NonMaskableInterrupt()) InterruptRequestRegister |= RequestNMI;
    if (FAMICOM_InterruptRequest()) InterruptRequestRegister |= RequestIRQ;
    Processor p;
    p.Load();
    if (InterruptRequestRegister & RequestNMI) {
        InterruptRequestRegister &= ~RequestNMI;
        // An NMI steps over the wait opcode, so RTI resumes after it.
        if (ReadMap(p.pc) == OpcodeWait) p.SetPC((p.pc + 1) & 0xFFFFu);
        p.EnterInterrupt(VectorNMI);
    }
    if (p.i == 0 && (InterruptRequestRegister & RequestIRQ)) {
        InterruptRequestRegister &= ~RequestIRQ;
        p.EnterInterrupt(VectorIRQ);
    }
    p.cycles = std::min(p.cycles + CyclesPerTimer, BudgetLimit);
    p.Store();
    return CPURunning == 0;
}

[[gnu::noinline]] void UndefinedInstruction(uint8_t opcode) {
    OutputInfo("Undefined Instruction %02X\n", opcode);
}

// Runs instructions until CPURunning is 0 at a line end; with
// OneInstruction, one instruction and, when the line's budget is spent (or
// CLI / RTI forced it), the line end. Every helper is inlined here: a call
// would take the state's address and keep all of it in memory.
template <bool OneInstruction>
[[gnu::flatten]] void Run() {
    Processor p;
    p.Load();
    for (;;) {
        const uint8_t opcode = p.Fetch();
        p.cycles -= CPUCycles[opcode];
        switch (opcode) {
        case 0x00: {  // BRK: pushes the address two bytes after the opcode, P with bits 4-5 set
            const uint32_t resume = (p.pc + 1) & 0xFFFFu;
            p.Push(static_cast<uint8_t>(resume >> 8));
            p.Push(static_cast<uint8_t>(resume));
            p.Push(static_cast<uint8_t>(p.Status() | 0x10));
            p.i = 1;
            p.SetPC(ReadVector(VectorIRQ));
            break;
        }
        case 0x01: p.ORA(p.ReadData(p.AddressIndirectX())); break;
        case 0x02:  // wait for an interrupt: stay on this opcode and end the line
            p.SetPC((p.pc - 1) & 0xFFFFu);
            p.SetBudget(-1);
            break;
        case 0x05: p.ORA(p.ZeroPage(p.AddressZeroPage())); break;
        case 0x06: p.ModifyZeroPage<&Processor::ASL>(p.AddressZeroPage()); break;
        case 0x08: p.Push(static_cast<uint8_t>(p.Status() | 0x10)); break;  // PHP
        case 0x09: p.ORA(p.Fetch()); break;
        case 0x0A: p.a = p.ASL(p.a); break;
        case 0x0D: p.ORA(p.ReadData(p.AddressAbsolute())); break;
        case 0x0E: p.ModifyData<&Processor::ASL>(p.AddressAbsolute()); break;

        case 0x10: p.Branch((p.n & 0x80) == 0); break;  // BPL
        case 0x11: p.ORA(p.ReadData(p.AddressIndirectY())); break;
        case 0x15: p.ORA(p.ZeroPage(p.AddressZeroPageX())); break;
        case 0x16: p.ModifyZeroPage<&Processor::ASL>(p.AddressZeroPageX()); break;
        case 0x18: p.c = 0; break;  // CLC
        case 0x19: p.ORA(p.ReadData(p.AddressAbsoluteY())); break;
        case 0x1D: p.ORA(p.ReadData(p.AddressAbsoluteX())); break;
        case 0x1E: p.ModifyData<&Processor::ASL>(p.AddressAbsoluteX()); break;

        case 0x20: {  // JSR: pushes the address of its last byte
            const uint32_t target = p.Fetch16();
            const uint32_t last = (p.pc - 1) & 0xFFFFu;
            p.Push(static_cast<uint8_t>(last >> 8));
            p.Push(static_cast<uint8_t>(last));
            p.SetPC(target);
            break;
        }
        case 0x21: p.AND(p.ReadData(p.AddressIndirectX())); break;
        case 0x24: p.BIT(p.ZeroPage(p.AddressZeroPage())); break;
        case 0x25: p.AND(p.ZeroPage(p.AddressZeroPage())); break;
        case 0x26: p.ModifyZeroPage<&Processor::ROL>(p.AddressZeroPage()); break;
        case 0x28: p.SetStatus(p.Pull()); break;  // PLP
        case 0x29: p.AND(p.Fetch()); break;
        case 0x2A: p.a = p.ROL(p.a); break;
        case 0x2C: p.BIT(p.ReadData(p.AddressAbsolute())); break;
        case 0x2D: p.AND(p.ReadData(p.AddressAbsolute())); break;
        case 0x2E: p.ModifyData<&Processor::ROL>(p.AddressAbsolute()); break;

        case 0x30: p.Branch((p.n & 0x80) != 0); break;  // BMI
        case 0x31: p.AND(p.ReadData(p.AddressIndirectY())); break;
        case 0x35: p.AND(p.ZeroPage(p.AddressZeroPageX())); break;
        case 0x36: p.ModifyZeroPage<&Processor::ROL>(p.AddressZeroPageX()); break;
        case 0x38: p.c = 1; break;  // SEC
        case 0x39: p.AND(p.ReadData(p.AddressAbsoluteY())); break;
        case 0x3D: p.AND(p.ReadData(p.AddressAbsoluteX())); break;
        case 0x3E: p.ModifyData<&Processor::ROL>(p.AddressAbsoluteX()); break;

        case 0x40: {  // RTI: ends the line so that a pending interrupt is seen
            p.SetStatus(p.Pull());
            const uint32_t low = p.Pull();
            p.SetPC(low | (static_cast<uint32_t>(p.Pull()) << 8));
            p.EndLineAfterThis();
            break;
        }
        case 0x41: p.EOR(p.ReadData(p.AddressIndirectX())); break;
        case 0x45: p.EOR(p.ZeroPage(p.AddressZeroPage())); break;
        case 0x46: p.ModifyZeroPage<&Processor::LSR>(p.AddressZeroPage()); break;
        case 0x48: p.Push(p.a); break;  // PHA
        case 0x49: p.EOR(p.Fetch()); break;
        case 0x4A: p.a = p.LSR(p.a); break;
        case 0x4C: p.JumpAbsolute(!OneInstruction); break;
        case 0x4D: p.EOR(p.ReadData(p.AddressAbsolute())); break;
        case 0x4E: p.ModifyData<&Processor::LSR>(p.AddressAbsolute()); break;

        case 0x50: p.Branch(p.v == 0); break;  // BVC
        case 0x51: p.EOR(p.ReadData(p.AddressIndirectY())); break;
        case 0x55: p.EOR(p.ZeroPage(p.AddressZeroPageX())); break;
        case 0x56: p.ModifyZeroPage<&Processor::LSR>(p.AddressZeroPageX()); break;
        case 0x58: p.i = 0; p.EndLineAfterThis(); break;  // CLI: ends the line
        case 0x59: p.EOR(p.ReadData(p.AddressAbsoluteY())); break;
        case 0x5D: p.EOR(p.ReadData(p.AddressAbsoluteX())); break;
        case 0x5E: p.ModifyData<&Processor::LSR>(p.AddressAbsoluteX()); break;

        case 0x60: {  // RTS
            const uint32_t low = p.Pull();
            const uint32_t target = low | (static_cast<uint32_t>(p.Pull()) << 8);
            p.SetPC((target + 1) & 0xFFFFu);
            break;
        }
        case 0x61: p.ADC(p.ReadData(p.AddressIndirectX())); break;
        case 0x65: p.ADC(p.ZeroPage(p.AddressZeroPage())); break;
        case 0x66: p.ModifyZeroPage<&Processor::ROR>(p.AddressZeroPage()); break;
        case 0x68: p.SetZN(p.a = p.Pull()); break;  // PLA
        case 0x69: p.ADC(p.Fetch()); break;
        case 0x6A: p.a = p.ROR(p.a); break;
        case 0x6C: {  // JMP (ind): the high byte comes from the same 256-byte page
            const uint32_t pointer = p.Fetch16();
            const uint32_t low = ReadMap(pointer);
            const uint32_t high = ReadMap((pointer & 0xFF00u) | ((pointer + 1) & 0xFFu));
            p.SetPC(low | (high << 8));
            break;
        }
        case 0x6D: p.ADC(p.ReadData(p.AddressAbsolute())); break;
        case 0x6E: p.ModifyData<&Processor::ROR>(p.AddressAbsolute()); break;

        case 0x70: p.Branch(p.v != 0); break;  // BVS
        case 0x71: p.ADC(p.ReadData(p.AddressIndirectY())); break;
        case 0x75: p.ADC(p.ZeroPage(p.AddressZeroPageX())); break;
        case 0x76: p.ModifyZeroPage<&Processor::ROR>(p.AddressZeroPageX()); break;
        case 0x78: p.i = 1; break;  // SEI
        case 0x79: p.ADC(p.ReadData(p.AddressAbsoluteY())); break;
        case 0x7D: p.ADC(p.ReadData(p.AddressAbsoluteX())); break;
        case 0x7E: p.ModifyData<&Processor::ROR>(p.AddressAbsoluteX()); break;

        case 0x81: p.WriteData(p.AddressIndirectX(), p.a); break;
        case 0x84: p.ZeroPage(p.AddressZeroPage()) = p.y; break;
        case 0x85: p.ZeroPage(p.AddressZeroPage()) = p.a; break;
        case 0x86: p.ZeroPage(p.AddressZeroPage()) = p.x; break;
        case 0x88: p.SetZN(--p.y); break;  // DEY
        case 0x8A: p.SetZN(p.a = p.x); break;  // TXA
        case 0x8C: p.WriteData(p.AddressAbsolute(), p.y); break;
        case 0x8D: p.WriteData(p.AddressAbsolute(), p.a); break;
        case 0x8E: p.WriteData(p.AddressAbsolute(), p.x); break;

        case 0x90: p.Branch(p.c == 0); break;  // BCC
        case 0x91: p.WriteData(p.AddressIndirectY(), p.a); break;
        case 0x94: p.ZeroPage(p.AddressZeroPageX()) = p.y; break;
        case 0x95: p.ZeroPage(p.AddressZeroPageX()) = p.a; break;
        case 0x96: p.ZeroPage(p.AddressZeroPageY()) = p.x; break;
        case 0x98: p.SetZN(p.a = p.y); break;  // TYA
        case 0x99: p.WriteData(p.AddressAbsoluteY(), p.a); break;
        case 0x9A: p.s = p.x; break;  // TXS
        case 0x9D: p.WriteData(p.AddressAbsoluteX(), p.a); break;

        case 0xA0: p.SetZN(p.y = p.Fetch()); break;
        case 0xA1: p.SetZN(p.a = p.ReadData(p.AddressIndirectX())); break;
        case 0xA2: p.SetZN(p.x = p.Fetch()); break;
        case 0xA4: p.SetZN(p.y = p.ZeroPage(p.AddressZeroPage())); break;
        case 0xA5: p.SetZN(p.a = p.ZeroPage(p.AddressZeroPage())); break;
        case 0xA6: p.SetZN(p.x = p.ZeroPage(p.AddressZeroPage())); break;
        case 0xA8: p.SetZN(p.y = p.a); break;  // TAY
        case 0xA9: p.SetZN(p.a = p.Fetch()); break;
        case 0xAA: p.SetZN(p.x = p.a); break;  // TAX
        case 0xAC: p.SetZN(p.y = p.ReadData(p.AddressAbsolute())); break;
        case 0xAD: p.SetZN(p.a = p.ReadData(p.AddressAbsolute())); break;
        case 0xAE: p.SetZN(p.x = p.ReadData(p.AddressAbsolute())); break;

        case 0xB0: p.Branch(p.c != 0); break;  // BCS
        case 0xB1: p.SetZN(p.a = p.ReadData(p.AddressIndirectY())); break;
        case 0xB4: p.SetZN(p.y = p.ZeroPage(p.AddressZeroPageX())); break;
        case 0xB5: p.SetZN(p.a = p.ZeroPage(p.AddressZeroPageX())); break;
        case 0xB6: p.SetZN(p.x = p.ZeroPage(p.AddressZeroPageY())); break;
        case 0xB8: p.v = 0; break;  // CLV
        case 0xB9: p.SetZN(p.a = p.ReadData(p.AddressAbsoluteY())); break;
        case 0xBA: p.SetZN(p.x = p.s); break;  // TSX
        case 0xBC: p.SetZN(p.y = p.ReadData(p.AddressAbsoluteX())); break;
        case 0xBD: p.SetZN(p.a = p.ReadData(p.AddressAbsoluteX())); break;
        case 0xBE: p.SetZN(p.x = p.ReadData(p.AddressAbsoluteY())); break;

        case 0xC0: p.Compare(p.y, p.Fetch()); break;
        case 0xC1: p.Compare(p.a, p.ReadData(p.AddressIndirectX())); break;
        case 0xC4: p.Compare(p.y, p.ZeroPage(p.AddressZeroPage())); break;
        case 0xC5: p.Compare(p.a, p.ZeroPage(p.AddressZeroPage())); break;
        case 0xC6: p.ModifyZeroPage<&Processor::DEC>(p.AddressZeroPage()); break;
        case 0xC8: p.SetZN(++p.y); break;  // INY
        case 0xC9: p.Compare(p.a, p.Fetch()); break;
        case 0xCA: p.SetZN(--p.x); break;  // DEX
        case 0xCC: p.Compare(p.y, p.ReadData(p.AddressAbsolute())); break;
        case 0xCD: p.Compare(p.a, p.ReadData(p.AddressAbsolute())); break;
        case 0xCE: p.ModifyData<&Processor::DEC>(p.AddressAbsolute()); break;

        case 0xD0: p.Branch(p.z != 0); break;  // BNE
        case 0xD1: p.Compare(p.a, p.ReadData(p.AddressIndirectY())); break;
        case 0xD5: p.Compare(p.a, p.ZeroPage(p.AddressZeroPageX())); break;
        case 0xD6: p.ModifyZeroPage<&Processor::DEC>(p.AddressZeroPageX()); break;
        case 0xD8: FlagD = 0; break;  // CLD
        case 0xD9: p.Compare(p.a, p.ReadData(p.AddressAbsoluteY())); break;
        case 0xDD: p.Compare(p.a, p.ReadData(p.AddressAbsoluteX())); break;
        case 0xDE: p.ModifyData<&Processor::DEC>(p.AddressAbsoluteX()); break;

        case 0xE0: p.Compare(p.x, p.Fetch()); break;
        case 0xE1: p.SBC(p.ReadData(p.AddressIndirectX())); break;
        case 0xE4: p.Compare(p.x, p.ZeroPage(p.AddressZeroPage())); break;
        case 0xE5: p.SBC(p.ZeroPage(p.AddressZeroPage())); break;
        case 0xE6: p.ModifyZeroPage<&Processor::INC>(p.AddressZeroPage()); break;
        case 0xE8: p.SetZN(++p.x); break;  // INX
        case 0xE9: p.SBC(p.Fetch()); break;
        case 0xEA: break;  // NOP
        case 0xEC: p.Compare(p.x, p.ReadData(p.AddressAbsolute())); break;
        case 0xED: p.SBC(p.ReadData(p.AddressAbsolute())); break;
        case 0xEE: p.ModifyData<&Processor::INC>(p.AddressAbsolute()); break;

        case 0xF0: p.Branch(p.z == 0); break;  // BEQ
        case 0xF1: p.SBC(p.ReadData(p.AddressIndirectY())); break;
        case 0xF5: p.SBC(p.ZeroPage(p.AddressZeroPageX())); break;
        case 0xF6: p.ModifyZeroPage<&Processor::INC>(p.AddressZeroPageX()); break;
        case 0xF8: FlagD = 1; break;  // SED
        case 0xF9: p.SBC(p.ReadData(p.AddressAbsoluteY())); break;
        case 0xFD: p.SBC(p.ReadData(p.AddressAbsoluteX())); break;
        case 0xFE: p.ModifyData<&Processor::INC>(p.AddressAbsoluteX()); break;

        // The undocumented opcodes: one byte, nothing but the cost. Named one
        // by one (no default) so that the jump table covers every byte value.
        case 0x03: case 0x04: case 0x07: case 0x0B: case 0x0C: case 0x0F:
        case 0x12: case 0x13: case 0x14: case 0x17: case 0x1A: case 0x1B: case 0x1C: case 0x1F:
        case 0x22: case 0x23: case 0x27: case 0x2B: case 0x2F:
        case 0x32: case 0x33: case 0x34: case 0x37: case 0x3A: case 0x3B: case 0x3C: case 0x3F:
        case 0x42: case 0x43: case 0x44: case 0x47: case 0x4B: case 0x4F:
        case 0x52: case 0x53: case 0x54: case 0x57: case 0x5A: case 0x5B: case 0x5C: case 0x5F:
        case 0x62: case 0x63: case 0x64: case 0x67: case 0x6B: case 0x6F:
        case 0x72: case 0x73: case 0x74: case 0x77: case 0x7A: case 0x7B: case 0x7C: case 0x7F:
        case 0x80: case 0x82: case 0x83: case 0x87: case 0x89: case 0x8B: case 0x8F:
        case 0x92: case 0x93: case 0x97: case 0x9B: case 0x9C: case 0x9E: case 0x9F:
        case 0xA3: case 0xA7: case 0xAB: case 0xAF:
        case 0xB2: case 0xB3: case 0xB7: case 0xBB: case 0xBF:
        case 0xC2: case 0xC3: case 0xC7: case 0xCB: case 0xCF:
        case 0xD2: case 0xD3: case 0xD4: case 0xD7: case 0xDA: case 0xDB: case 0xDC: case 0xDF:
        case 0xE2: case 0xE3: case 0xE7: case 0xEB: case 0xEF:
        case 0xF2: case 0xF3: case 0xF4: case 0xF7: case 0xFA: case 0xFB: case 0xFC: case 0xFF:
            UndefinedInstruction(opcode);
            break;
        }
        if (p.cycles < 0) {
            p.Store();
            const bool stop = EndScanLine();
            if (stop || OneInstruction) return;
            p.Load();
        } else if (OneInstruction) {
            p.Store();
            return;
        }
    }
}

}  // namespace

uint8_t AssembleStatus() {
    Processor p;
    p.Load();
    return p.Status();
}

void ApplyStatus(uint8_t status) {
    Processor p;
    p.Load();
    p.SetStatus(status);
    p.Store();
}

// A run goes on with what is left of the line where the last one stopped:
// a host request, which ends a run at a line end, changes nothing of what
// the program computes. A reset and a state load (whose file does not hold
// the budget) start a whole line.
void FAMICOM_EmulateCPU() {
    CPURunning = -1;
    Run<false>();
}

void FAMICOM_StepCPU() { Run<true>(); }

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
    Cycles = CyclesPerTimer;
}

int FAMICOM_WaitCPU(int n) {
    Cycles = std::max(Cycles - n, -BudgetLimit);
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
