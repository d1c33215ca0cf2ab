// The public nestest program: started at $C000 with P = $24 and S = $FD, the
// processor's PC, A, X, Y, P and S before every instruction must equal the
// reference log, line for line, up to the first undocumented opcode (log
// line 5004, PC = $C6BD); the program's result byte $02 is then $00. The
// log's cycle column is not compared (this machine charges no page-crossing
// cycles).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "famicom_internal.h"
#include "famicom_test_support.h"

using namespace famicom;

namespace {

constexpr int LastComparedLine = 5004;

struct TraceLine {
    unsigned pc, a, x, y, p, s;
};

bool ParseLine(const std::string& text, TraceLine& line) {
    if (std::sscanf(text.c_str(), "%4X", &line.pc) != 1) return false;
    size_t at = text.find("A:");
    if (at == std::string::npos) return false;
    return std::sscanf(text.c_str() + at, "A:%2X X:%2X Y:%2X P:%2X SP:%2X", &line.a, &line.x, &line.y, &line.p,
                       &line.s) == 5;
}

TEST(Nestest, DocumentedOpcodesMatchTheReferenceLog) {
    const std::filesystem::path folder = std::filesystem::path(VESK_TESTDATA_DIR) / "nes" / "nestest";
    if (!std::filesystem::exists(folder / "nestest.nes") || !std::filesystem::exists(folder / "nestest.log")) {
        GTEST_SKIP() << "nestest data not found in " << folder
                     << ": the build unpacks it there from testdata/nes/nestest.tar.xz (target vesk_testdata)";
    }
    std::vector<TraceLine> expected;
    {
        std::ifstream log(folder / "nestest.log");
        std::string text;
        while (expected.size() < LastComparedLine && std::getline(log, text)) {
            TraceLine line{};
            ASSERT_TRUE(ParseLine(text, line)) << "unreadable log line " << expected.size() + 1;
            expected.push_back(line);
        }
    }
    ASSERT_EQ(expected.size(), static_cast<size_t>(LastComparedLine));
    ASSERT_EQ(expected.back().pc, 0xC6BDu);

    const std::vector<uint8_t> image = fctest::ReadFile(folder / "nestest.nes");
    std::vector<std::string> mismatches;
    uint8_t result02 = 0xFF;
    bool traced = false;
    // The trace runs inside the first frame call-back, on the machine that
    // the core built; the nested call-backs of later frames do nothing.
    int emulated = fctest::RunMemoryImage(image, [&](int) {
        if (traced) return true;
        traced = true;
        FAMICOM_WriteIO(0x2000, 0);  // no vertical-blank interrupt during the trace
        InterruptRequestRegister = 0;
        ProgramCounter = 0xC000;
        Accumulater = XRegister = YRegister = 0;
        StackPointer = 0xFD;
        ApplyStatus(0x24);
        for (int n = 0; n < LastComparedLine; ++n) {
            const TraceLine& want = expected[n];
            TraceLine got{ProgramCounter, Accumulater, XRegister, YRegister, AssembleStatus(), StackPointer};
            if (got.pc != want.pc || got.a != want.a || got.x != want.x || got.y != want.y || got.p != want.p ||
                got.s != want.s) {
                char text[160];
                std::snprintf(text, sizeof(text),
                              "line %d: want %04X A:%02X X:%02X Y:%02X P:%02X SP:%02X, got %04X A:%02X X:%02X "
                              "Y:%02X P:%02X SP:%02X",
                              n + 1, want.pc, want.a, want.x, want.y, want.p, want.s, got.pc, got.a, got.x, got.y,
                              got.p, got.s);
                mismatches.push_back(text);
                break;
            }
            if (n + 1 < LastComparedLine) FAMICOM_StepCPU();
        }
        result02 = FAMICOM_RAMBank[0x02];
        return false;
    });
    EXPECT_EQ(emulated, 0);
    ASSERT_TRUE(traced);
    for (const std::string& text : mismatches) ADD_FAILURE() << text;
    EXPECT_EQ(result02, 0x00) << "nestest reports a failing documented instruction";
}

}  // namespace
