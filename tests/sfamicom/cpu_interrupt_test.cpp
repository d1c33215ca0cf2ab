// The 65C816's reset, BRK, COP, NMI and IRQ entries, RTI, WAI and STP, in
// native and emulation mode, over the flat test bus; the order of the bytes
// of 16-bit accesses to the I/O registers; stores to ROM; and a running
// machine whose program waits for the vertical-blank NMI.
#include <cstdint>
#include <vector>

#include "cpu_test_support.h"
#include "machine_support.h"

namespace sfcputest {
namespace {

using enum R;

// Drives the processor core through its global registers and checks what each entry or return
// leaves in them and on the stack. A case calls Start to load registers and place code at PB:PC,
// then mixes SUPERFAMICOM_StepCPU, which runs one instruction, with SUPERFAMICOM_TakeInterrupts,
// which acts on the bits in InterruptRequestRegister. SetUp gives each vector its own target, so
// the program counter alone tells which one was read. The registers are process-wide, so a case
// has to set what it relies on. The last tests run ROM images for six frames and read counters
// from work RAM.
class CpuInterruptTest : public ::testing::Test {
protected:
    CpuBus bus;
    void SetUp() override {
        bus.Install();
        // Every vector points somewhere of its own: 0xA0xx with xx the vector's low byte.
        for (uint32_t vector = 0xFFE4; vector < 0x10000; vector += 2) {
            // Low byte first: the vector at 0xFFEA holds 0xEA, 0xA0 and so leads to 0xA0EA, the
            // value Target computes.
            bus.At(vector) = static_cast<uint8_t>(vector & 0xFF);
            bus.At(vector + 1) = 0xA0;
        }
        // LoadRegisters does not touch this one, so without the line the -1 of an earlier BRK
        // would still be there when CopUsesItsOwnVectors expects 0.
        KeyBreak = 0;
    }
    void TearDown() override { bus.Remove(); }

    // The sets are applied before the code is copied, so PB and PC among them decide where the
    // bytes go; addresses wrap at 0xFFFF inside the bank. Registers not named keep the defaults:
    // native mode, P 0x30, S 0x01FF, PC 0x8000.
    void Start(std::vector<Set> sets, std::vector<uint8_t> code = {}) {
        Registers r;
        for (const Set& set : sets) r[set.reg] = set.value;
        for (size_t i = 0; i < code.size(); ++i) bus.At((r.pb << 16) | ((r.pc + i) & 0xFFFF)) = code[i];
        LoadRegisters(r);
        // Far more cycles than a case uses, so that no line ends during a step.
        Cycles = 1 << 20;
    }
    static uint16_t Target(uint16_t vector) { return static_cast<uint16_t>(0xA000 | (vector & 0xFF)); }
};

TEST_F(CpuInterruptTest, ResetStartsInEmulationModeAtTheResetVector) {
    // Nonzero leftovers in the registers, the banks and the pending bits, so that the zeros
    // checked below have to come from the reset.
    _Accumulater = 0x1234;
    _XRegister = 0x5678;
    DirectRegister = 0x4321;
    DataBank = 0x7E0000;
    ProgramBank = 0x050000;
    InterruptRequestRegister = 3;
    SUPERFAMICOM_ResetCPU();
    EXPECT_EQ(ProgramCounter, 0xA0FC);
    EXPECT_EQ(_StackPointer, 0x01FF);
    // Bit 8 is E and the low byte is P: 0x100 for emulation mode plus 0x34 for M, X and I.
    EXPECT_EQ(Get65C816Flags(), 0x134);
    EXPECT_EQ(_Accumulater | _XRegister | _YRegister | DirectRegister, 0);
    EXPECT_EQ(ProgramBank | DataBank, 0u);
    EXPECT_EQ(InterruptRequestRegister, 0);

    // CLC / XCE: native mode, both widths still 8 bits; REP #$30: both 16.
    bus.At(0xA0FC) = 0x18;
    bus.At(0xA0FD) = 0xFB;
    bus.At(0xA0FE) = 0xC2;
    bus.At(0xA0FF) = 0x30;
    bus.At(0xA100) = 0xA9;   // LDA #$BEEF, three bytes only in the 16-bit width
    bus.At(0xA101) = 0xEF;
    bus.At(0xA102) = 0xBE;
    SUPERFAMICOM_StepCPU();
    // XCE swaps C and E. CLC left C at 0 and E was 1, so 0x134 turns into 0x035.
    SUPERFAMICOM_StepCPU();
    EXPECT_EQ(Get65C816Flags(), 0x035);   // C holds the old E
    SUPERFAMICOM_StepCPU();
    // REP #$30 takes M and X out of 0x35, which leaves 0x05, and raises ChangeFlag.
    EXPECT_EQ(ChangeFlag, 1u);
    EXPECT_EQ(Get65C816Flags(), 0x005);
    SUPERFAMICOM_StepCPU();
    EXPECT_EQ(_Accumulater, 0xBEEF);
    EXPECT_EQ(ProgramCounter, 0xA103);
}

// The return address skips the byte after the opcode: from 12:8000 BRK pushes 0x12, 0x80, 0x02 and
// then P, four bytes that take S from 0x01FF to 0x01FB.
TEST_F(CpuInterruptTest, BrkNativePushesBankAddressAndStatus) {
    Start({{P, 0x38}, {PB, 0x12}, {A, 0x1234}}, {0x00, 0xEA});   // BRK with D set, 8-bit widths
    SUPERFAMICOM_StepCPU();
    EXPECT_EQ(bus.At(0x01FF), 0x12);
    EXPECT_EQ(bus.At(0x01FE), 0x80);
    EXPECT_EQ(bus.At(0x01FD), 0x02);
    EXPECT_EQ(bus.At(0x01FC), 0x38);
    EXPECT_EQ(_StackPointer, 0x01FB);
    EXPECT_EQ(ProgramCounter, Target(VectorNativeBRK));
    EXPECT_EQ(ProgramBank, 0u);
    EXPECT_EQ(GetStatusByte(), 0x34);   // I set, D clear
    EXPECT_EQ(KeyBreak, -1);
    EXPECT_EQ(ChangeFlag, 0u);
}

// The entry adds only I, so P goes from 0x00 to 0x04. If it also forced 8-bit index registers, X
// would be cut to 0x34.
TEST_F(CpuInterruptTest, BrkNativeKeepsSixteenBitIndex) {
    Start({{P, 0x00}, {X, 0x1234}}, {0x00, 0x00});
    SUPERFAMICOM_StepCPU();
    EXPECT_EQ(bus.At(0x01FC), 0x00);
    EXPECT_EQ(GetStatusByte(), 0x04);
    EXPECT_EQ(_XRegister, 0x1234);
}

// No bank byte is pushed in emulation mode, so three pushes end at 0x01FC. BRK shares its vector
// with IRQ here; a handler tells them apart by bit 4 of the pushed P, set in this 0x30 and clear
// in the 0x20 of IrqEmulationUsesTheSharedVector.
TEST_F(CpuInterruptTest, BrkEmulationPushesAddressAndStatusWithBreakBit) {
    Start({{E, 1}, {S, 0x01FF}}, {0x00, 0xEA});
    SUPERFAMICOM_StepCPU();
    EXPECT_EQ(bus.At(0x01FF), 0x80);
    EXPECT_EQ(bus.At(0x01FE), 0x02);
    EXPECT_EQ(bus.At(0x01FD), 0x30);
    EXPECT_EQ(_StackPointer, 0x01FC);
    EXPECT_EQ(ProgramCounter, Target(VectorEmulationIRQ));
    EXPECT_EQ(Get65C816Flags(), 0x134);
}

TEST_F(CpuInterruptTest, CopUsesItsOwnVectors) {
    Start({{P, 0x01}, {PB, 0x03}}, {0x02, 0x55});
    SUPERFAMICOM_StepCPU();
    EXPECT_EQ(ProgramCounter, Target(VectorNativeCOP));
    EXPECT_EQ(_StackPointer, 0x01FB);
    EXPECT_EQ(bus.At(0x01FF), 0x03);
    EXPECT_EQ(bus.At(0x01FC), 0x01);
    EXPECT_EQ(KeyBreak, 0);

    // Start puts S back to 0x01FF, so these pushes overwrite the native ones: 0x01FF changes from
    // the bank 0x03 to the high address byte 0x80.
    Start({{E, 1}}, {0x02, 0x55});
    SUPERFAMICOM_StepCPU();
    EXPECT_EQ(ProgramCounter, Target(VectorEmulationCOP));
    EXPECT_EQ(_StackPointer, 0x01FC);
    EXPECT_EQ(bus.At(0x01FF), 0x80);
    EXPECT_EQ(bus.At(0x01FE), 0x02);
}

TEST_F(CpuInterruptTest, NmiNativeIsEnteredWhateverTheIFlag) {
    Start({{P, 0x0C}, {PB, 0x12}, {PC, 0x3456}});
    InterruptRequestRegister = NMIPending;
    SUPERFAMICOM_TakeInterrupts();
    EXPECT_EQ(InterruptRequestRegister, 0);
    EXPECT_EQ(bus.At(0x01FF), 0x12);
    EXPECT_EQ(bus.At(0x01FE), 0x34);
    EXPECT_EQ(bus.At(0x01FD), 0x56);
    EXPECT_EQ(bus.At(0x01FC), 0x0C);
    EXPECT_EQ(_StackPointer, 0x01FB);
    EXPECT_EQ(ProgramCounter, Target(VectorNativeNMI));
    EXPECT_EQ(ProgramBank, 0u);
    EXPECT_EQ(GetStatusByte(), 0x04);
}

TEST_F(CpuInterruptTest, NmiEmulationPushesNoBankAndClearsTheBreakBit) {
    Start({{E, 1}, {PC, 0x3456}, {P, 0x31}});
    InterruptRequestRegister = NMIPending;
    SUPERFAMICOM_TakeInterrupts();
    EXPECT_EQ(bus.At(0x01FF), 0x34);
    EXPECT_EQ(bus.At(0x01FE), 0x56);
    // 0x31 is pushed as 0x21: bit 4 reads 0 for a hardware interrupt, while C is carried over.
    EXPECT_EQ(bus.At(0x01FD), 0x21);
    EXPECT_EQ(_StackPointer, 0x01FC);
    EXPECT_EQ(ProgramCounter, Target(VectorEmulationNMI));
}

TEST_F(CpuInterruptTest, IrqEntersOnlyWhileIIsClear) {
    Start({{P, 0x34}, {PC, 0x8000}});
    InterruptRequestRegister = IRQPending;
    // Called twice to show that a masked IRQ stays pending and pushes nothing, however often it is
    // looked at.
    SUPERFAMICOM_TakeInterrupts();
    SUPERFAMICOM_TakeInterrupts();
    EXPECT_EQ(InterruptRequestRegister, IRQPending);
    EXPECT_EQ(ProgramCounter, 0x8000);
    EXPECT_EQ(_StackPointer, 0x01FF);

    bus.At(0x8000) = 0xC2;   // REP #$04
    bus.At(0x8001) = 0x04;
    SUPERFAMICOM_StepCPU();
    EXPECT_EQ(ChangeFlag, 1u);
    SUPERFAMICOM_TakeInterrupts();
    EXPECT_EQ(InterruptRequestRegister, 0);
    EXPECT_EQ(ProgramCounter, Target(VectorNativeIRQ));
    EXPECT_EQ(bus.At(0x01FE), 0x80);
    EXPECT_EQ(bus.At(0x01FD), 0x02);
    EXPECT_EQ(bus.At(0x01FC), 0x30);
}

TEST_F(CpuInterruptTest, IrqEmulationUsesTheSharedVector) {
    Start({{E, 1}, {PC, 0x8000}});
    InterruptRequestRegister = IRQPending;
    SUPERFAMICOM_TakeInterrupts();
    EXPECT_EQ(ProgramCounter, Target(VectorEmulationIRQ));
    EXPECT_EQ(bus.At(0x01FD), 0x20);
    EXPECT_EQ(_StackPointer, 0x01FC);
}

TEST_F(CpuInterruptTest, NmiFirstThenTheIrqWaits) {
    Start({{P, 0x30}, {PC, 0x8000}});
    InterruptRequestRegister = NMIPending | IRQPending;
    SUPERFAMICOM_TakeInterrupts();
    EXPECT_EQ(ProgramCounter, Target(VectorNativeNMI));
    EXPECT_EQ(InterruptRequestRegister, IRQPending);
}

// Pulls in the reverse order of the native push: P, address low, address high, bank, with S going
// from 0x01FB to 0x01FF. The address is used as pulled, without the one that RTS adds.
TEST_F(CpuInterruptTest, RtiNativeRestoresStatusAddressAndBank) {
    Start({{P, 0x00}, {X, 0x1234}, {Y, 0x5678}, {S, 0x01FB}}, {0x40});
    bus.At(0x01FC) = 0x13;   // P: X set, Z, C
    bus.At(0x01FD) = 0x56;
    bus.At(0x01FE) = 0x34;
    bus.At(0x01FF) = 0x12;
    SUPERFAMICOM_StepCPU();
    EXPECT_EQ(ProgramCounter, 0x3456);
    EXPECT_EQ(ProgramBank, 0x120000u);
    EXPECT_EQ(GetStatusByte(), 0x13);
    // The pulled P sets X, which narrows the index registers at once: 0x1234 keeps 0x34 and 0x5678
    // keeps 0x78.
    EXPECT_EQ(_XRegister, 0x34);
    EXPECT_EQ(_YRegister, 0x78);
    EXPECT_EQ(_StackPointer, 0x01FF);
    EXPECT_EQ(ChangeFlag, 1u);
}

TEST_F(CpuInterruptTest, RtiEmulationPullsThreeBytes) {
    Start({{E, 1}, {S, 0x01FC}, {PB, 0x00}}, {0x40});
    bus.At(0x01FD) = 0xC1;
    bus.At(0x01FE) = 0x56;
    bus.At(0x01FF) = 0x34;
    SUPERFAMICOM_StepCPU();
    EXPECT_EQ(ProgramCounter, 0x3456);
    EXPECT_EQ(ProgramBank, 0u);
    // M and X stay set in emulation mode whatever is pulled, so 0xC1 reads back as 0xF1.
    EXPECT_EQ(GetStatusByte(), 0xF1);
    EXPECT_EQ(_StackPointer, 0x01FF);
}

TEST_F(CpuInterruptTest, InterruptAndRtiRoundTrip) {
    for (int emulation = 0; emulation < 2; ++emulation) {
        // The emulation pass stays in bank 0, because its entry pushes no bank and RTI could not
        // restore another.
        Start({{E, static_cast<uint32_t>(emulation)}, {P, 0xC9}, {PB, emulation ? 0u : 0x05u}, {PC, 0x4321}});
        // Read back after Start instead of built from the sets: 0xC9 has M and X clear, which
        // emulation mode does not keep.
        const Registers before = CurrentRegisters();
        const uint16_t vector = emulation ? VectorEmulationNMI : VectorNativeNMI;
        // The handler is a lone RTI, so a single step after the entry must give back every
        // register, including the D flag that the entry clears.
        bus.At(Target(vector)) = 0x40;   // RTI
        InterruptRequestRegister = NMIPending;
        SUPERFAMICOM_TakeInterrupts();
        SUPERFAMICOM_StepCPU();
        ExpectRegisters(before, CurrentRegisters());
    }
}

// PC stays on the WAI while Waiting is 1. SUPERFAMICOM_TakeInterrupts moves it past the
// instruction before pushing, so the handler returns to 0x8001; without that move RTI would land
// on the WAI and wait once more.
TEST_F(CpuInterruptTest, WaiHoldsUntilAnInterruptThenReturnsPastIt) {
    Start({}, {0xCB, 0xEA});
    SUPERFAMICOM_StepCPU();
    EXPECT_EQ(ProgramCounter, 0x8000);
    EXPECT_EQ(Waiting, 1);
    EXPECT_LT(Cycles, 0);   // the rest of the line is given up
    // Restores the budget, so that what holds the next step is Waiting and not a lack of cycles.
    Cycles = 1 << 20;
    SUPERFAMICOM_StepCPU();
    EXPECT_EQ(ProgramCounter, 0x8000);
    InterruptRequestRegister = NMIPending;
    SUPERFAMICOM_TakeInterrupts();
    EXPECT_EQ(Waiting, 0);
    EXPECT_EQ(bus.At(0x01FE), 0x80);
    EXPECT_EQ(bus.At(0x01FD), 0x01);
    bus.At(Target(VectorNativeNMI)) = 0x40;
    SUPERFAMICOM_StepCPU();
    EXPECT_EQ(ProgramCounter, 0x8001);
}

TEST_F(CpuInterruptTest, WaiEndsOnAMaskedIrqWithoutEnteringIt) {
    Start({{P, 0x34}}, {0xCB, 0xEA});
    SUPERFAMICOM_StepCPU();
    InterruptRequestRegister = IRQPending;
    SUPERFAMICOM_TakeInterrupts();
    EXPECT_EQ(ProgramCounter, 0x8001);
    EXPECT_EQ(Waiting, 0);
    EXPECT_EQ(_StackPointer, 0x01FF);
    EXPECT_EQ(InterruptRequestRegister, IRQPending);
}

// The move past a WAI depends on Waiting, not on the opcode at PC. Here the WAI has not run yet,
// so 0x8000 is pushed and it still runs after the handler.
TEST_F(CpuInterruptTest, AnInterruptBeforeAWaiDoesNotSkipIt) {
    Start({{PC, 0x8000}}, {0xCB});
    InterruptRequestRegister = NMIPending;
    SUPERFAMICOM_TakeInterrupts();
    EXPECT_EQ(bus.At(0x01FD), 0x00);   // returns to the WAI itself
    EXPECT_EQ(bus.At(0x01FE), 0x80);
}

// Unlike after WAI, a pending NMI moves neither PC nor the stack, and the following step does
// nothing; the reset is what clears Stopped.
TEST_F(CpuInterruptTest, StpIgnoresInterruptsUntilReset) {
    Start({}, {0xDB, 0xEA});
    SUPERFAMICOM_StepCPU();
    EXPECT_EQ(Stopped, 1);
    InterruptRequestRegister = NMIPending;
    SUPERFAMICOM_TakeInterrupts();
    SUPERFAMICOM_StepCPU();
    EXPECT_EQ(ProgramCounter, 0x8000);
    EXPECT_EQ(_StackPointer, 0x01FF);
    SUPERFAMICOM_ResetCPU();
    EXPECT_EQ(Stopped, 0);
    EXPECT_EQ(ProgramCounter, 0xA0FC);
}

// ---- I/O pages and ROM pages ------------------------------------------------------------

TEST_F(CpuInterruptTest, SixteenBitStoreToRegistersWritesLowByteFirst) {
    // Turns the 8 KB page 0x4000-0x5FFF into I/O. The code at 0x8000 lies in another page and is
    // still read as RAM.
    bus.MakeIO(0x004000);
    // REP #$20 / LDA #$0507 / STA $4202: 0x4202 = 7 first, then 0x4203 = 5 runs the multiply.
    Start({}, {0xC2, 0x20, 0xA9, 0x07, 0x05, 0x8D, 0x02, 0x42, 0xAD, 0x16, 0x42});
    // With the high byte first, the multiply would run while 0x4202 still held 0 and give 0
    // instead of 35.
    for (int i = 0; i < 4; ++i) SUPERFAMICOM_StepCPU();
    EXPECT_EQ(bus.IO(0x4216), 35);
    EXPECT_EQ(bus.IO(0x4217), 0);
    EXPECT_EQ(_Accumulater, 35);   // LDA $4216 read both result bytes
}

TEST_F(CpuInterruptTest, SixteenBitReadModifyWriteToRegistersWritesHighByteFirst) {
    bus.MakeIO(0x004000);
    // Placed straight in the I/O bank, so no register write happens and no product exists before
    // the INC. A low byte written first would give 6 x 2 = 12.
    bus.IO(0x4202) = 0x05;
    bus.IO(0x4203) = 0x02;
    // INC $4202 with a 16-bit accumulator: 0x0206 goes back high byte first,
    // so the multiply runs on the old low byte (5 x 2).
    Start({{P, 0x00}}, {0xEE, 0x02, 0x42});
    SUPERFAMICOM_StepCPU();
    EXPECT_EQ(bus.IO(0x4216), 10);
    EXPECT_EQ(bus.IO(0x4202), 0x06);
    EXPECT_EQ(bus.IO(0x4203), 0x02);
}

TEST_F(CpuInterruptTest, StoresToRomAreDroppedButFlagsAreSet) {
    bus.MakeROM(0x7E0000);
    // At reaches the memory behind a page whatever its type, so it can fill a ROM page that the
    // processor cannot store to.
    bus.At(0x7E0000) = 0xFF;
    bus.At(0x7E0001) = 0xFF;
    // STA $7E0000 (16-bit), then INC $0000 with DB = 0x7E.
    Start({{P, 0x00}, {A, 0x1234}, {DB, 0x7E}}, {0x8F, 0x00, 0x00, 0x7E, 0xEE, 0x00, 0x00});
    SUPERFAMICOM_StepCPU();
    SUPERFAMICOM_StepCPU();
    EXPECT_EQ(bus.At(0x7E0000), 0xFF);
    EXPECT_EQ(bus.At(0x7E0001), 0xFF);
    // This also shows that the STA was dropped: INC would otherwise have read 0x1234 and left Z
    // clear.
    EXPECT_EQ(GetStatusByte(), 0x02);   // 0xFFFF + 1 = 0: Z
}

// ---- A running machine -------------------------------------------------------------------

// A frame is 321 lines of 400 cycles: a loop of INC a (6 cycles) and BRA
// (3 cycles) runs 128,400 / 9 = 14,266.7 times per frame.
TEST(CpuMachineTiming, AFrameHoldsTheCyclesOf321Lines) {
    std::vector<uint8_t> rom = sftest::BuildRom(0x10000, sftest::Layout::LoROM);
    sftest::PutProgram(rom, sftest::Layout::LoROM,
                       {
                           0x78,               // 8000 SEI
                           0x18, 0xFB,         // 8001 CLC / XCE
                           0xC2, 0x20,         // 8003 REP #$20
                           0xEE, 0x00, 0x00,   // 8005 INC $0000
                           0x80, 0xFB,         // 8008 BRA $8005
                       });
    std::vector<int> counts;
    const int result = sftest::RunImage(rom, [&](int frame) {
        counts.push_back(sftest::Peek(0x000000) | sftest::Peek(0x000001) << 8);
        return frame < 6;
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(counts.size(), 6u);
    int total = 0;
    for (size_t i = 2; i < counts.size(); ++i) {
        // The counter has 16 bits and wraps during the run, since five steps of 14,266 make
        // 71,330. The mask keeps the difference right: 5,000 - 56,270 = -51,270, which becomes
        // 14,266.
        const int step = (counts[i] - counts[i - 1]) & 0xFFFF;
        EXPECT_GE(step, 14266);
        EXPECT_LE(step, 14267);
        total += step;
    }
    // Four frames: 513,600 cycles, 57,066.7 iterations.
    EXPECT_GE(total, 57066);
    EXPECT_LE(total, 57067);
}


// The main code adds one at $0000 after each wake and the handler adds one at $0002 for each NMI.
// nmiVector is the vector of the mode the program runs in, the one that must lead to 00:9000.
struct WaitProgram {
    const char* name;
    std::vector<uint8_t> main;      // at 00:8000
    uint16_t nmiVector;
    std::vector<uint8_t> handler;   // at 00:9000
};

class CpuMachineTest : public ::testing::TestWithParam<WaitProgram> {};

TEST_P(CpuMachineTest, WaitsForEveryVerticalBlankNmi) {
    const WaitProgram& program = GetParam();
    std::vector<uint8_t> rom = sftest::BuildRom(0x10000, sftest::Layout::LoROM);
    for (size_t i = 0; i < program.main.size(); ++i) rom[sftest::ProgramOffset(sftest::Layout::LoROM, 0x8000) + i] = program.main[i];
    for (size_t i = 0; i < program.handler.size(); ++i) rom[sftest::ProgramOffset(sftest::Layout::LoROM, 0x9000) + i] = program.handler[i];
    // Reset vector 0x8000, low byte first; the NMI vector gets 0x9000 in the same way.
    rom[sftest::ProgramOffset(sftest::Layout::LoROM, 0xFFFC)] = 0x00;
    rom[sftest::ProgramOffset(sftest::Layout::LoROM, 0xFFFD)] = 0x80;
    rom[sftest::ProgramOffset(sftest::Layout::LoROM, program.nmiVector)] = 0x00;
    rom[sftest::ProgramOffset(sftest::Layout::LoROM, program.nmiVector + 1)] = 0x90;
    // Neither start value can match the 5 expected below, so a run that ends before frame 6 fails.
    int wakes = -1, nmis = -1;
    const int result = sftest::RunImage(rom, [&](int frame) {
        if (frame < 6) return true;
        // The NMI of this frame comes after the frame call.
        wakes = sftest::Peek(0x000000) | sftest::Peek(0x000001) << 8;
        nmis = sftest::Peek(0x000002) | sftest::Peek(0x000003) << 8;
        return false;
    });
    EXPECT_EQ(result, 0);
    // Five NMIs have passed by the sixth call. Equal counts mean that each one ended exactly one
    // WAI: a missed wake would leave wakes lower, and a WAI that fell through would leave it
    // higher.
    EXPECT_EQ(nmis, 5);
    EXPECT_EQ(wakes, 5);
}

// SEI does not hold back the NMI. In Native16 the entry keeps the 16-bit widths, so the INC in the
// handler is 16 bits wide too, and the STA also writes 0 to $4201.
const WaitProgram WaitPrograms[] = {
    {"Emulation",
     {
         0x78,               // 8000 SEI
         0xA9, 0x80,         // 8001 LDA #$80
         0x8D, 0x00, 0x42,   // 8003 STA $4200: NMI on
         0xCB,               // 8006 WAI
         0xEE, 0x00, 0x00,   // 8007 INC $0000
         0x80, 0xFA,         // 800A BRA $8006
     },
     VectorEmulationNMI,
     {0xEE, 0x02, 0x00, 0x40}},   // INC $0002 / RTI
    {"Native16",
     {
         0x78,               // 8000 SEI
         0x18, 0xFB,         // 8001 CLC / XCE
         0xC2, 0x30,         // 8003 REP #$30
         0xA9, 0x80, 0x00,   // 8005 LDA #$0080
         0x8D, 0x00, 0x42,   // 8008 STA $4200
         0xCB,               // 800B WAI
         0xEE, 0x00, 0x00,   // 800C INC $0000 (16-bit)
         0x80, 0xFA,         // 800F BRA $800B
     },
     VectorNativeNMI,
     {0xEE, 0x02, 0x00, 0x40}},   // INC $0002 / RTI
};
// GoogleTest needs distinct names of letters, digits and underscores here, so the name fields have
// to keep to that.
std::string ProgramName(const ::testing::TestParamInfo<WaitProgram>& param) { return param.param.name; }
INSTANTIATE_TEST_SUITE_P(Programs, CpuMachineTest, ::testing::ValuesIn(WaitPrograms), ProgramName);

}  // namespace
}  // namespace sfcputest
