// End to end through the headless host: a program built here computes
// Fibonacci numbers, decimal-adjusted sums, CB-page results and a
// subroutine's value into battery RAM, counts its vertical-blank interrupts
// and reads the pad in the handler. The host runs it for a number of frames
// with a pad script, quits (the battery file is written at tear-down), and
// the ".sav" file is checked against values worked out here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gameboy_test_support.h"

namespace {

std::vector<uint8_t> ResultProgram() {
    gbtest::ImageSpec spec;
    spec.type = 0x09;      // no controller, RAM and battery
    spec.ramSize = 0x02;   // 8 KB
    std::vector<uint8_t> code = {
        0x31, 0xFE, 0xFF,         // LD SP,FFFE
        0x21, 0x00, 0xA0,         // LD HL,A000
        0xAF,                     // XOR A          a = 0
        0x06, 0x01,               // LD B,1         b = 1
        0x0E, 0x18,               // LD C,24
        // fib:
        0x22,                     // LD (HL+),A
        0x57,                     // LD D,A
        0x78,                     // LD A,B
        0x82,                     // ADD A,D        a + b
        0x5F,                     // LD E,A
        0x78,                     // LD A,B         new a = b
        0x43,                     // LD B,E         new b = a + b
        0x0D,                     // DEC C
        0x20, 0xF6,               // JR NZ,fib
        0xAF,                     // XOR A
        0x0E, 0x14,               // LD C,20
        // bcd:
        0xC6, 0x07,               // ADD A,7
        0x27,                     // DAA
        0x22,                     // LD (HL+),A
        0x0D,                     // DEC C
        0x20, 0xF9,               // JR NZ,bcd
        0x3E, 0x96,               // LD A,96
        0xCB, 0x37, 0x22,         // SWAP A / LD (HL+),A
        0xCB, 0x07, 0x22,         // RLC A / LD (HL+),A
        0xCB, 0x3F, 0x22,         // SRL A / LD (HL+),A
        0xCD, 0x00, 0x02,         // CALL 0200
        0x3E, 0x01, 0xE0, 0xFF,   // IE = VBlank
        0xFB,                     // EI
        0x18, 0xFE,               // JR -2
    };
    std::vector<uint8_t> image = gbtest::BuildImage(spec);
    gbtest::Put(image, 0x150, code);
    gbtest::Put(image, 0x200, {0x3E, 0x5A, 0x22, 0xC9});   // LD A,5A / LD (HL+),A / RET
    gbtest::Put(image, 0x40, {0xF5, 0xE5,                  // PUSH AF / PUSH HL
                              0x21, 0x00, 0xA1, 0x34,      // LD HL,A100 / INC (HL)
                              0x3E, 0x10, 0xE0, 0x00,      // select the buttons
                              0xF0, 0x00, 0xEA, 0x01, 0xA1,   // LDH A,(00) / LD (A101),A
                              0xE1, 0xF1, 0xD9});          // POP HL / POP AF / RETI
    gbtest::FixHeaderChecksum(image);
    return image;
}

std::vector<uint8_t> ExpectedResults() {
    std::vector<uint8_t> out;
    unsigned a = 0, b = 1;
    for (int i = 0; i < 24; ++i) {
        out.push_back(static_cast<uint8_t>(a));
        const unsigned next = (a + b) & 0xFF;
        a = b;
        b = next;
    }
    for (int k = 1; k <= 20; ++k) {
        const int decimal = (7 * k) % 100;
        out.push_back(static_cast<uint8_t>(((decimal / 10) << 4) | (decimal % 10)));
    }
    out.push_back(0x69);   // SWAP 96
    out.push_back(0xD2);   // RLC 69
    out.push_back(0x69);   // SRL D2
    out.push_back(0x5A);   // the subroutine
    return out;
}

TEST(Headless, ProgramResultsReachTheBatteryFile) {
#ifndef VESK_HEADLESS_PATH
    GTEST_SKIP() << "the headless host is not built";
#else
    gbtest::TempFolder folder;
    const std::string game = (folder.path / "result.gb").string();
    const std::string base = (folder.path / "result").string();
    gbtest::WriteFile(game, ResultProgram());
    const std::string command = std::string(VESK_HEADLESS_PATH) + " --frames 30 --pad 5:1:0x01 --base " + base +
                                " " + game + " > " + (folder.path / "log.txt").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto log = gbtest::ReadFile(folder.path / "log.txt");
    const std::string text(log.begin(), log.end());
    EXPECT_NE(text.find("frames 30 in "), std::string::npos) << text;

    const auto sav = gbtest::ReadFile(base + ".sav");
    ASSERT_EQ(sav.size(), 8192u);
    const auto expected = ExpectedResults();
    EXPECT_EQ(std::vector<uint8_t>(sav.begin(), sav.begin() + static_cast<long>(expected.size())), expected);
    // One vertical-blank interrupt per frame; the 30th is requested as the
    // host quits and never handled.
    EXPECT_EQ(sav[0x100], 29);
    // Button A held from frame 5: the buttons group reads 0x2E.
    EXPECT_EQ(sav[0x101], 0x2E);
    // Nothing else was written.
    for (size_t i = expected.size(); i < 0x100; ++i) ASSERT_EQ(sav[i], 0) << i;
#endif
}

}  // namespace
