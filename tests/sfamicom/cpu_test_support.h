// The processor tests' bus: 16 MB of flat RAM behind every page of the map
// (page n at offset n * 8 KB, so a 24-bit address is its own offset), with
// single pages switched to ROM or to the I/O registers when a test asks. The
// machine's own map is put back afterwards. Cases run one instruction at a
// time (SUPERFAMICOM_StepCPU): no line ends, so nothing else of the machine
// is reached unless a page is made an I/O page.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sfamicom_internal.h"

namespace sfcputest {

using namespace sfamicom;

class CpuBus {
public:
    static constexpr uint32_t Size = 0x1000000;

    void Install() {
        memory.assign(Size + BufferSpare, 0);
        io.assign(IOBankSize, 0);
        for (int page = 0; page < PageCount; ++page) {
            savedMap[page] = SUPERFAMICOM_MemoryMap[page];
            savedType[page] = SUPERFAMICOM_MemoryType[page];
            SUPERFAMICOM_MemoryMap[page] = memory.data() + static_cast<size_t>(page) * PageSize;
            SUPERFAMICOM_MemoryType[page] = MemoryTypeRAM;
        }
        savedIO = SUPERFAMICOM_IOBank;
        SUPERFAMICOM_IOBank = io.data();
    }
    void Remove() {
        for (int page = 0; page < PageCount; ++page) {
            SUPERFAMICOM_MemoryMap[page] = savedMap[page];
            SUPERFAMICOM_MemoryType[page] = savedType[page];
        }
        SUPERFAMICOM_IOBank = savedIO;
    }
    uint8_t& At(uint32_t address) { return memory[address & 0xFFFFFF]; }
    uint8_t& IO(uint32_t address) { return io[(address & 0xFFFF) - 0x2000]; }
    void MakeROM(uint32_t address) { SUPERFAMICOM_MemoryType[PageOf(address)] = MemoryTypeROM; }
    // The page then reaches the machine's I/O registers (through the I/O
    // bank of this bus).
    void MakeIO(uint32_t address) { SUPERFAMICOM_MemoryType[PageOf(address)] = MemoryTypeIO; }

private:
    std::vector<uint8_t> memory;
    std::vector<uint8_t> io;
    uint8_t* savedMap[PageCount] = {};
    uint8_t savedType[PageCount] = {};
    uint8_t* savedIO = nullptr;
};

// Registers as a case names them; P is the status byte, E the emulation bit.
enum class R { A, X, Y, S, D, DB, PB, PC, P, E };
struct Set {
    R reg;
    uint32_t value;
};
struct Byte {
    uint32_t address;
    uint8_t value;
};

struct Registers {
    uint32_t a = 0, x = 0, y = 0, s = 0x01FF, d = 0, db = 0, pb = 0, pc = 0x8000, p = 0x30, e = 0;
    uint32_t& operator[](R reg) {
        switch (reg) {
            case R::A: return a;
            case R::X: return x;
            case R::Y: return y;
            case R::S: return s;
            case R::D: return d;
            case R::DB: return db;
            case R::PB: return pb;
            case R::PC: return pc;
            case R::P: return p;
            case R::E: return e;
        }
        return a;
    }
};

inline void LoadRegisters(const Registers& r) {
    FlagE = static_cast<uint8_t>(r.e);
    SetStatusByte(static_cast<uint8_t>(r.p));
    _Accumulater = static_cast<uint16_t>(r.a);
    _XRegister = static_cast<uint16_t>(r.x);
    _YRegister = static_cast<uint16_t>(r.y);
    _StackPointer = static_cast<uint16_t>(r.s);
    DirectRegister = static_cast<uint16_t>(r.d);
    DataBank = r.db << 16;
    ProgramBank = r.pb << 16;
    ProgramCounter = static_cast<uint16_t>(r.pc);
    InterruptRequestRegister = 0;
    Waiting = 0;
    Stopped = 0;
    ChangeFlag = 0;
}

inline Registers CurrentRegisters() {
    Registers r;
    r.a = _Accumulater;
    r.x = _XRegister;
    r.y = _YRegister;
    r.s = _StackPointer;
    r.d = DirectRegister;
    r.db = DataBank >> 16;
    r.pb = ProgramBank >> 16;
    r.pc = ProgramCounter;
    r.p = GetStatusByte();
    r.e = FlagE ? 1 : 0;
    return r;
}

inline std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

inline void ExpectRegisters(const Registers& want, const Registers& got) {
    static const char* const names[] = {"A", "X", "Y", "S", "D", "DB", "PB", "PC", "P", "E"};
    Registers w = want;
    Registers g = got;
    for (int i = 0; i < 10; ++i) {
        const R reg = static_cast<R>(i);
        EXPECT_EQ(Hex(g[reg]), Hex(w[reg])) << "register " << names[i];
    }
}

// One instruction (or a few) from hand-assembled bytes at PB:PC.
struct CpuCase {
    const char* name;
    std::vector<uint8_t> code;
    std::vector<Set> before;      // registers (the rest: A X Y D DB PB 0, S 0x01FF, PC 0x8000, P 0x30, E 0)
    std::vector<Byte> memory;     // memory before
    std::vector<Set> after;       // registers that change (PC defaults to past the code)
    std::vector<Byte> expect;     // memory after
    int steps = 1;
    int cycles = -1;              // cycles charged, when checked
};

inline std::string CaseName(const ::testing::TestParamInfo<CpuCase>& info) { return info.param.name; }

class CpuTableTest : public ::testing::TestWithParam<CpuCase> {
protected:
    CpuBus bus;
    void SetUp() override { bus.Install(); }
    void TearDown() override { bus.Remove(); }

    void RunCase(const CpuCase& c) {
        Registers before;
        for (const Set& set : c.before) before[set.reg] = set.value;
        for (size_t i = 0; i < c.code.size(); ++i)
            bus.At((before.pb << 16) | ((before.pc + i) & 0xFFFF)) = c.code[i];
        for (const Byte& byte : c.memory) bus.At(byte.address) = byte.value;
        LoadRegisters(before);
        Registers want = before;
        want.pc = (before.pc + static_cast<uint32_t>(c.code.size())) & 0xFFFF;
        for (const Set& set : c.after) want[set.reg] = set.value;
        const int32_t budget = 1 << 20;
        Cycles = budget;
        for (int step = 0; step < c.steps; ++step) SUPERFAMICOM_StepCPU();
        ExpectRegisters(want, CurrentRegisters());
        for (const Byte& byte : c.expect) {
            EXPECT_EQ(Hex(bus.At(byte.address)), Hex(byte.value)) << "memory at " << Hex(byte.address);
        }
        if (c.cycles >= 0) {
            EXPECT_EQ(budget - Cycles, c.cycles) << "cycles";
        }
    }
};

}  // namespace sfcputest
