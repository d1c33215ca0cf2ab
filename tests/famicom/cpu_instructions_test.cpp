// The 6502's instructions, one table per family: a few hand-assembled bytes
// at $8000, the registers and memory before, the registers, flags and memory
// after. Expected values are worked out by hand from the NMOS 6502's rules
// (no decimal mode on this chip).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "famicom_internal.h"

using namespace famicom;

namespace {

// Runs small machine-code snippets through the processor core and compares the state it leaves
// with a table row. The fixture points the global memory map at its own arrays. The shared test
// body then copies in a row's code and memory, loads the registers, steps the core and checks
// registers, flags, memory and, where given, cycles. The processor's state is global, so the body
// sets it afresh for each row, and the map must be in place before the first step.
struct Poke {
    uint16_t address;
    uint8_t value;
};

// Rows fill this by position, so a new field belongs at the end with a default; inserted earlier,
// it would shift the values of existing rows.
struct CpuCase {
    const char* name;
    std::vector<uint8_t> code;   // placed at $8000
    uint8_t a, x, y, p;          // before (p as the status byte)
    std::vector<Poke> before;    // memory before (CPU addresses)
    uint8_t ea, ex, ey, ep;      // after
    // Only the addresses listed here are compared; a stray write elsewhere goes unnoticed.
    std::vector<Poke> after;     // memory after
    uint16_t pc;                 // PC after
    uint8_t s = 0xFD;            // S after (S starts at $FD)
    // Zero is a real expectation (UndefinedOpcode44 uses it), so "not checked" has to be negative.
    int cycles = -1;             // cycles charged, when checked
    // Counts instructions, not bytes: JsrThenRts runs two out of five bytes. A row that needs it
    // must also fill in s and cycles, with -1 to leave cycles unchecked.
    int steps = 1;
};

// Memory without the rest of the machine: work RAM, battery RAM at $6000 and
// 32 KB of program at $8000. Line ends never come (a huge budget), so no
// other component is reached.
class CpuTest : public ::testing::TestWithParam<CpuCase> {
protected:
    std::vector<uint8_t> ram = std::vector<uint8_t>(8192, 0);
    std::vector<uint8_t> battery = std::vector<uint8_t>(8192, 0);
    // Filled with $EA, the 6502's NOP, so bytes a row doesn't set are harmless if executed. The
    // four extra bytes lie past $FFFF.
    std::vector<uint8_t> rom = std::vector<uint8_t>(32768 + 4, 0xEA);
    int savedMapper = 0;

    void SetUp() override {
        savedMapper = MapperType;
        MapperType = 0;
        FAMICOM_RAMBank = ram.data();
        // Pages are 2 KB. The first four cover $0000-$1FFF and share one block, which gives the
        // work RAM its mirrors; the next eight, $2000-$5FFF, point there too so that no entry is
        // left null.
        for (int page = 0; page < 12; ++page) FAMICOM_MemoryMap[page] = ram.data();
        // Page 12 starts at 12 * 2048 = $6000, page 16 at $8000.
        for (int page = 12; page < 16; ++page) FAMICOM_MemoryMap[page] = battery.data() + (page - 12) * 2048;
        for (int page = 16; page < 32; ++page) FAMICOM_MemoryMap[page] = rom.data() + (page - 16) * 2048;
    }
    // The arrays die with the fixture while the map is global, so the pointers are cleared rather
    // than left dangling.
    void TearDown() override {
        for (auto& page : FAMICOM_MemoryMap) page = nullptr;
        FAMICOM_RAMBank = nullptr;
        MapperType = savedMapper;
    }
    // Finds the byte behind a CPU address without using the core's map, so setup and checks don't
    // depend on it. $1805 and $0005 give the same byte. Rows must keep out of $2000-$5FFF, which
    // has no array here.
    uint8_t& At(uint16_t address) {
        if (address < 0x2000) return ram[address & 0x7FF];
        if (address >= 0x6000 && address < 0x8000) return battery[address - 0x6000];
        return rom[address - 0x8000];
    }
};

TEST_P(CpuTest, Executes) {
    const CpuCase& c = GetParam();
    for (size_t i = 0; i < c.code.size(); ++i) rom[i] = c.code[i];
    // Done after the code is copied, so a poke into the program area would win over a code byte.
    for (const Poke& poke : c.before) At(poke.address) = poke.value;
    Accumulater = c.a;
    XRegister = c.x;
    YRegister = c.y;
    StackPointer = 0xFD;
    ApplyStatus(c.p);
    ProgramCounter = 0x8000;
    // These globals outlive a test; zeroing them keeps a request left by an earlier row out of
    // this one.
    InterruptRequestRegister = 0;
    CheckInterrupt = 0;
    const int32_t budget = 1 << 30;
    // The core counts this down, so the cycles spent are the budget minus what remains.
    Cycles = budget;
    for (int step = 0; step < c.steps; ++step) FAMICOM_StepCPU();

    EXPECT_EQ(Accumulater, c.ea) << c.name;
    EXPECT_EQ(XRegister, c.ex) << c.name;
    EXPECT_EQ(YRegister, c.ey) << c.name;
    // The whole byte is compared, so a flag the instruction should leave alone is checked as well.
    EXPECT_EQ(AssembleStatus(), c.ep) << c.name;
    EXPECT_EQ(ProgramCounter, c.pc) << c.name;
    EXPECT_EQ(StackPointer, c.s) << c.name;
    for (const Poke& poke : c.after) {
        // The address prints in decimal: $01FD appears as 509.
        EXPECT_EQ(At(poke.address), poke.value) << c.name << " at " << poke.address;
    }
    if (c.cycles >= 0) {
        EXPECT_EQ(budget - Cycles, c.cycles) << c.name;
    }
}

// GoogleTest needs these names to be unique within a table and made of letters, digits or
// underscores.
std::string CaseName(const ::testing::TestParamInfo<CpuCase>& info) { return info.param.name; }

// Status bytes used below: bit 5 always reads set.
constexpr uint8_t P_ = 0x20;
// Each constant already holds bit 5, so they combine with OR: PN | PV is $E0. PC_ is the carry
// flag, not the program counter.
constexpr uint8_t PC_ = 0x21, PZ = 0x22, PI = 0x24, PD = 0x28, PV = 0x60, PN = 0xA0;

// SBC adds the inverted operand plus carry: $50 - $B0 is $50 + $4F + 1 = $A0, with no carry out (a
// borrow) and V set because the sign is wrong. With carry clear one more is taken, so $10 - $01
// gives $0E. AdcIgnoresDecimal gives $58 + $46 + 1 = $9F, where decimal mode would carry. BIT
// takes N and V from the operand but Z from the AND with A, so $C0 against $01 sets all three.
const CpuCase ArithmeticCases[] = {
    // ADC/SBC: binary whatever D says.
    {"AdcBinary", {0x69, 0x10}, 0x20, 0, 0, P_, {}, 0x30, 0, 0, P_, {}, 0x8002, 0xFD, 2},
    {"AdcCarryIn", {0x69, 0x10}, 0x20, 0, 0, PC_, {}, 0x31, 0, 0, P_, {}, 0x8002},
    {"AdcCarryOutZero", {0x69, 0x01}, 0xFF, 0, 0, P_, {}, 0x00, 0, 0, PZ | PC_, {}, 0x8002},
    {"AdcOverflow", {0x69, 0x50}, 0x50, 0, 0, P_, {}, 0xA0, 0, 0, PN | PV, {}, 0x8002},
    {"AdcIgnoresDecimal", {0x69, 0x46}, 0x58, 0, 0, PD | PC_, {}, 0x9F, 0, 0, PN | PV | PD, {}, 0x8002},
    {"SbcOverflow", {0xE9, 0xB0}, 0x50, 0, 0, PC_, {}, 0xA0, 0, 0, PN | PV, {}, 0x8002},
    {"SbcBorrow", {0xE9, 0x01}, 0x00, 0, 0, PC_, {}, 0xFF, 0, 0, PN, {}, 0x8002},
    {"SbcIgnoresDecimal", {0xE9, 0x01}, 0x10, 0, 0, PD | PC_, {}, 0x0F, 0, 0, PD | PC_, {}, 0x8002},
    {"SbcWithoutCarry", {0xE9, 0x01}, 0x10, 0, 0, P_, {}, 0x0E, 0, 0, PC_, {}, 0x8002},
    {"CmpEqual", {0xC9, 0x40}, 0x40, 0, 0, P_, {}, 0x40, 0, 0, PZ | PC_, {}, 0x8002},
    {"CmpLess", {0xC9, 0x41}, 0x40, 0, 0, P_, {}, 0x40, 0, 0, PN, {}, 0x8002},
    {"CpxGreater", {0xE0, 0x10}, 0, 0x80, 0, P_, {}, 0, 0x80, 0, PC_ | 0x00, {}, 0x8002},
    {"CpyZeroPage", {0xC4, 0x10}, 0, 0, 0x05, P_, {{0x0010, 0x06}}, 0, 0, 0x05, PN, {}, 0x8002},
    {"BitSetsNVFromOperand", {0x24, 0x10}, 0x01, 0, 0, P_, {{0x0010, 0xC0}}, 0x01, 0, 0, PN | PV | PZ, {}, 0x8002},
    {"BitNonZero", {0x2C, 0x00, 0x03}, 0x41, 0, 0, P_, {{0x0300, 0x41}}, 0x41, 0, 0, PV, {}, 0x8003},
    {"AndImmediate", {0x29, 0x0F}, 0xF3, 0, 0, P_, {}, 0x03, 0, 0, P_, {}, 0x8002},
    {"OraZeroResult", {0x09, 0x00}, 0x00, 0, 0, PN, {}, 0x00, 0, 0, PZ, {}, 0x8002},
    {"EorNegative", {0x49, 0xFF}, 0x0F, 0, 0, P_, {}, 0xF0, 0, 0, PN, {}, 0x8002},
};
INSTANTIATE_TEST_SUITE_P(Arithmetic, CpuTest, ::testing::ValuesIn(ArithmeticCases), CaseName);

// Zero-page indexing drops the carry: $F0 + $20 reads $10, not $0110. The wrap rows also plant a
// decoy: with the pointer at $FF, the right high byte at $0000 leads to $0305 and $77, while one
// taken from $0100 would lead to $0405 and $99. Pokes at $02FF and $0200 serve the JMP through
// $12FF because both addresses mirror the same RAM.
const CpuCase AddressingCases[] = {
    {"ZeroPageXWraps", {0xB5, 0xF0}, 0, 0x20, 0, P_, {{0x0010, 0x5A}}, 0x5A, 0x20, 0, P_, {}, 0x8002},
    {"ZeroPageYWraps", {0xB6, 0xFF}, 0, 0, 0x02, P_, {{0x0001, 0x81}}, 0, 0x81, 0x02, PN, {}, 0x8002},
    {"AbsoluteYIntoMirror", {0xB9, 0xF8, 0x07}, 0, 0, 0x10, P_, {{0x0008, 0x33}}, 0x33, 0, 0x10, P_, {}, 0x8003},
    {"AbsoluteXWrapsAt64K", {0xBD, 0xFF, 0xFF}, 0, 0x02, 0, P_, {{0x0001, 0x44}}, 0x44, 0x02, 0, P_, {}, 0x8003},
    // (zp,X) and (zp),Y take the pointer's high byte from page zero.
    {"IndirectXWrapsInPageZero", {0xA1, 0xFE}, 0, 0x01, 0, P_,
     {{0x00FF, 0x05}, {0x0000, 0x03}, {0x0100, 0x04}, {0x0305, 0x77}, {0x0405, 0x99}}, 0x77, 0x01, 0, P_, {}, 0x8002},
    {"IndirectYWrapsInPageZero", {0xB1, 0xFF}, 0, 0, 0x05, P_,
     {{0x00FF, 0x00}, {0x0000, 0x03}, {0x0100, 0x04}, {0x0305, 0x88}, {0x0405, 0x11}}, 0x88, 0, 0x05, PN, {}, 0x8002},
    {"IndirectYAddsY", {0xB1, 0x20}, 0, 0, 0x10, P_, {{0x0020, 0xF8}, {0x0021, 0x02}, {0x0308, 0x12}},
     0x12, 0, 0x10, P_, {}, 0x8002},
    {"StaIndirectY", {0x91, 0x20}, 0x66, 0, 0x01, P_, {{0x0020, 0x00}, {0x0021, 0x03}}, 0x66, 0, 0x01, P_,
     {{0x0301, 0x66}}, 0x8002},
    {"StaIndirectX", {0x81, 0x20}, 0x67, 0x02, 0, P_, {{0x0022, 0x10}, {0x0023, 0x60}}, 0x67, 0x02, 0, P_,
     {{0x6010, 0x67}}, 0x8002},
    {"StaAbsoluteMirrorWrite", {0x8D, 0x05, 0x18}, 0x42, 0, 0, P_, {}, 0x42, 0, 0, P_, {{0x0005, 0x42}}, 0x8003},
    {"LdaBatteryRam", {0xAD, 0x34, 0x72}, 0, 0, 0, P_, {{0x7234, 0x90}}, 0x90, 0, 0, PN, {}, 0x8003},
    // JMP (ind) keeps the page: the high byte of ($12FF) comes from $1200.
    {"JmpIndirectPageWrap", {0x6C, 0xFF, 0x12}, 0, 0, 0, P_, {{0x02FF, 0x34}, {0x0200, 0x92}, {0x0300, 0x55}},
     0, 0, 0, P_, {}, 0x9234, 0xFD, 6},
    {"JmpAbsolute", {0x4C, 0x00, 0x90}, 0, 0, 0, P_, {}, 0, 0, 0, P_, {}, 0x9000, 0xFD, 3},
};
INSTANTIATE_TEST_SUITE_P(Addressing, CpuTest, ::testing::ValuesIn(AddressingCases), CaseName);

// Rotates take the old carry in at one end and put the lost bit into carry: ROL of $80 with carry
// set gives $01, carry still set. TxsKeepsFlags starts with N set and X zero, so any flag update
// would show; TSX does update them, $FD setting N.
const CpuCase ShiftCases[] = {
    {"AslAccumulator", {0x0A}, 0x81, 0, 0, P_, {}, 0x02, 0, 0, PC_, {}, 0x8001},
    {"LsrAccumulator", {0x4A}, 0x01, 0, 0, P_, {}, 0x00, 0, 0, PZ | PC_, {}, 0x8001},
    {"RolThroughCarry", {0x2A}, 0x80, 0, 0, PC_, {}, 0x01, 0, 0, PC_, {}, 0x8001},
    {"RorThroughCarry", {0x6A}, 0x01, 0, 0, PC_, {}, 0x80, 0, 0, PN | PC_, {}, 0x8001},
    {"IncZeroPage", {0xE6, 0x10}, 0, 0, 0, P_, {{0x0010, 0xFF}}, 0, 0, 0, PZ, {{0x0010, 0x00}}, 0x8002},
    {"DecAbsoluteX", {0xDE, 0x00, 0x03}, 0, 0x05, 0, P_, {{0x0305, 0x00}}, 0, 0x05, 0, PN, {{0x0305, 0xFF}}, 0x8003,
     0xFD, 6},
    {"AslAbsolute", {0x0E, 0x00, 0x60}, 0, 0, 0, P_, {{0x6000, 0xC0}}, 0, 0, 0, PN | PC_, {{0x6000, 0x80}}, 0x8003},
    {"RorZeroPageX", {0x76, 0x0F}, 0, 0x01, 0, P_, {{0x0010, 0x03}}, 0, 0x01, 0, PC_, {{0x0010, 0x01}}, 0x8002},
    {"InxWraps", {0xE8}, 0, 0xFF, 0, P_, {}, 0, 0x00, 0, PZ, {}, 0x8001},
    {"DeyNegative", {0x88}, 0, 0, 0x00, P_, {}, 0, 0, 0xFF, PN, {}, 0x8001},
    {"TaxFlags", {0xAA}, 0x80, 0, 0, P_, {}, 0x80, 0x80, 0, PN, {}, 0x8001},
    {"TxsKeepsFlags", {0x9A}, 0, 0x00, 0, PN, {}, 0, 0x00, 0, PN, {}, 0x8001, 0x00},
    {"TsxSetsFlags", {0xBA}, 0, 0x00, 0, P_, {}, 0, 0xFD, 0, PN, {}, 0x8001},
};
INSTANTIATE_TEST_SUITE_P(Shifts, CpuTest, ::testing::ValuesIn(ShiftCases), CaseName);

const CpuCase FlowCases[] = {
    // Branches: a taken branch costs one more cycle, page crossing nothing.
    {"BneTaken", {0xD0, 0x10}, 0, 0, 0, P_, {}, 0, 0, 0, P_, {}, 0x8012, 0xFD, 3},
    {"BneNotTaken", {0xD0, 0x10}, 0, 0, 0, PZ, {}, 0, 0, 0, PZ, {}, 0x8002, 0xFD, 2},
    {"BeqBackward", {0xF0, 0xFE}, 0, 0, 0, PZ, {}, 0, 0, 0, PZ, {}, 0x8000, 0xFD, 3},
    {"BmiAcrossPage", {0x30, 0x7F}, 0, 0, 0, PN, {}, 0, 0, 0, PN, {}, 0x8081, 0xFD, 3},
    {"BccTaken", {0x90, 0x02}, 0, 0, 0, P_, {}, 0, 0, 0, P_, {}, 0x8004},
    {"BcsNotTaken", {0xB0, 0x02}, 0, 0, 0, P_, {}, 0, 0, 0, P_, {}, 0x8002},
    {"BvsTaken", {0x70, 0x02}, 0, 0, 0, PV, {}, 0, 0, 0, PV, {}, 0x8004},
    {"BplTaken", {0x10, 0x02}, 0, 0, 0, P_, {}, 0, 0, 0, P_, {}, 0x8004},
    // JSR pushes the address of its last byte, high byte first; RTS adds 1.
    {"Jsr", {0x20, 0x00, 0x90}, 0, 0, 0, P_, {}, 0, 0, 0, P_, {{0x01FD, 0x80}, {0x01FC, 0x02}}, 0x9000, 0xFB, 6},
    {"JsrThenRts", {0x20, 0x04, 0x80, 0xEA, 0x60}, 0, 0, 0, P_, {}, 0, 0, 0, P_, {}, 0x8003, 0xFD, 12, 2},
    // PHP and BRK push bits 4 and 5 set; PLP ignores them.
    {"PhpPushesBreakBits", {0x08}, 0, 0, 0, PC_ | PN, {}, 0, 0, 0, PC_ | PN, {{0x01FD, 0xB1}}, 0x8001, 0xFC},
    {"PlpIgnoresBits4And5", {0x28}, 0, 0, 0, P_, {{0x01FE, 0xFF}}, 0, 0, 0, 0xEF, {}, 0x8001, 0xFE},
    {"PlpClearsAll", {0x28}, 0, 0, 0, 0xEF, {{0x01FE, 0x00}}, 0, 0, 0, P_, {}, 0x8001, 0xFE},
    {"PhaPla", {0x48, 0xA9, 0x00, 0x68}, 0x85, 0, 0, P_, {}, 0x85, 0, 0, PN, {{0x01FD, 0x85}}, 0x8004, 0xFD, -1, 3},
    // BRK: pushes the address two bytes on and P with bits 4-5; I set, D kept.
    {"Brk", {0x00, 0xFF}, 0, 0, 0, PD | PC_, {{0xFFFE, 0x00}, {0xFFFF, 0xA0}}, 0, 0, 0, PD | PC_ | PI,
     {{0x01FD, 0x80}, {0x01FC, 0x02}, {0x01FB, 0x39}}, 0xA000, 0xFA, 7},
    {"FlagInstructions", {0x38, 0xF8, 0x78, 0xB8}, 0, 0, 0, PV, {}, 0, 0, 0, PC_ | PD | PI, {}, 0x8004, 0xFD, 8, 4},
    {"ClcCld", {0x18, 0xD8}, 0, 0, 0, PC_ | PD, {}, 0, 0, 0, P_, {}, 0x8002, 0xFD, 4, 2},
    // Undocumented opcodes: one byte, nothing changes but the table's cost.
    {"UndefinedOpcode44", {0x44, 0xA9}, 0x12, 0, 0, P_, {}, 0x12, 0, 0, P_, {}, 0x8001, 0xFD, 0},
    {"UndefinedOpcodeFF", {0xFF, 0xA9}, 0x12, 0, 0, P_, {}, 0x12, 0, 0, P_, {}, 0x8001, 0xFD, 5},
    {"UndefinedOpcode12", {0x12}, 0, 0, 0, P_, {}, 0, 0, 0, P_, {}, 0x8001, 0xFD, 5},
};
INSTANTIATE_TEST_SUITE_P(Flow, CpuTest, ::testing::ValuesIn(FlowCases), CaseName);

}  // namespace
