// Idle loops: an instruction that jumps to itself (BRA *, a taken branch to
// itself, BRL *, JMP *) is charged to the line end at once in a run. That
// must be exact: the line ends with the cycle count that running every
// iteration gives. The same loop as two instructions jumping to each other
// (the same cycles per instruction, never skipped) is the reference; the
// count left at the line end of the frame call shows any difference.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "machine_support.h"

using namespace sfamicom;

namespace {

struct IdleForm {
    const char* name;
    std::vector<uint8_t> setup;    // before the loop
    std::vector<uint8_t> self;     // one instruction jumping to itself (JMP: target patched)
    std::vector<uint8_t> first;    // the reference: first jumps to second, second back
    std::vector<uint8_t> second;
    bool absolute;                 // JMP: the operands are addresses
};

const IdleForm Forms[] = {
    {"BRA", {}, {0x80, 0xFE}, {0x80, 0x00}, {0x80, 0xFC}, false},
    {"BNE", {0xA9, 0x01}, {0xD0, 0xFE}, {0xD0, 0x00}, {0xD0, 0xFC}, false},   // LDA #1: Z clear
    {"BCS", {0x38}, {0xB0, 0xFE}, {0xB0, 0x00}, {0xB0, 0xFC}, false},         // SEC
    {"BRL", {}, {0x82, 0xFD, 0xFF}, {0x82, 0x00, 0x00}, {0x82, 0xFA, 0xFF}, false},
    {"JMP", {}, {0x4C, 0, 0}, {0x4C, 0, 0}, {0x4C, 0, 0}, true},
};

// The program: `nops` NOPs (2 cycles each, to shift the phase of the line
// ends), the setup, then the loop; nothing else ever runs (no interrupts).
std::vector<uint8_t> Program(const IdleForm& form, int nops, bool reference) {
    std::vector<uint8_t> code(static_cast<size_t>(nops), 0xEA);
    code.insert(code.end(), form.setup.begin(), form.setup.end());
    const uint32_t loop = 0x8000 + static_cast<uint32_t>(code.size());
    if (!reference) {
        std::vector<uint8_t> self = form.self;
        if (form.absolute) {
            self[1] = loop & 0xFF;
            self[2] = (loop >> 8) & 0xFF;
        }
        code.insert(code.end(), self.begin(), self.end());
    } else {
        std::vector<uint8_t> first = form.first, second = form.second;
        if (form.absolute) {
            const uint32_t other = loop + 3;
            first[1] = other & 0xFF;
            first[2] = (other >> 8) & 0xFF;
            second[1] = loop & 0xFF;
            second[2] = (loop >> 8) & 0xFF;
        }
        code.insert(code.end(), first.begin(), first.end());
        code.insert(code.end(), second.begin(), second.end());
    }
    std::vector<uint8_t> rom = sftest::BuildRom(0x10000, sftest::Layout::LoROM);
    vesktest::Put(rom, 0, code);
    rom[sftest::ProgramOffset(sftest::Layout::LoROM, 0xFFFC)] = 0x00;
    rom[sftest::ProgramOffset(sftest::Layout::LoROM, 0xFFFD)] = 0x80;
    return rom;
}

// The cycles left (below 0) at the line end of each of the first frame calls.
std::vector<int32_t> CountsAtFrameCalls(const std::vector<uint8_t>& rom) {
    RasterLine = 0;   // the same frame from the start for every program
    PresentRasterLine = 0;
    LastRasterLine = 0;
    std::vector<int32_t> counts;
    EXPECT_EQ(sftest::RunImage(rom,
                               [&](int frame) {
                                   counts.push_back(Cycles);
                                   return frame < 4;
                               }),
              0);
    return counts;
}

class IdleLoop : public ::testing::TestWithParam<IdleForm> {};

TEST_P(IdleLoop, EndsTheLineAsRunningEveryIterationDoes) {
    const IdleForm& form = GetParam();
    std::set<int32_t> seen;
    for (int nops = 0; nops < 6; ++nops) {
        SCOPED_TRACE("NOPs before the loop: " + std::to_string(nops));
        const std::vector<int32_t> self = CountsAtFrameCalls(Program(form, nops, false));
        const std::vector<int32_t> reference = CountsAtFrameCalls(Program(form, nops, true));
        ASSERT_EQ(self.size(), 4u);
        EXPECT_EQ(self, reference);
        seen.insert(self.begin(), self.end());
    }
    // The phases differ, so the comparison covers more than one count.
    EXPECT_GE(seen.size(), 2u);
    for (int32_t count : seen) EXPECT_LT(count, 0);
}

std::string FormName(const ::testing::TestParamInfo<IdleForm>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Forms, IdleLoop, ::testing::ValuesIn(Forms), FormName);

}  // namespace
