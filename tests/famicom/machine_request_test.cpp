// A host request (a state save, a capture, the end of a recording) ends a run
// of the machine at a scan-line end, and the core enters it again: what the
// program computes from then on must be what it computes without the
// request. Programs whose course depends on every cycle of the line budget,
// the remainder and the debt it carries from line to line; the machine at
// frame 29 of a run with a request at frame 5 against one without. A state
// load, whose file does not hold the budget, starts a whole line: two runs
// that load the same state after different lives go the same way.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "famicom_internal.h"
#include "famicom_test_support.h"
#include "vesk/core_internal.h"
#include "vesk/machines.h"

using namespace famicom;

namespace {

// ---- Counting programs -----------------------------------------------------------
// A 32 KB cartridge with battery RAM whose main loop keeps a running 16-bit
// count in $10-$11. The vertical-blank handler logs it per frame into battery
// RAM ($6000 + n low bytes, $6100 + n high bytes, n counted in $12) and shows
// the low six bits as the backdrop colour (the character tiles are all
// colour 0), so the picture follows the count.
struct CountingCase {
    const char* name;
    bool spriteTransfer;   // a sprite transfer every round: 399 cycles of debt carried over the lines
};
void PrintTo(const CountingCase& c, std::ostream* out) { *out << c.name; }

constexpr uint16_t ResetAt = 0x8000;
constexpr uint16_t NmiAt = 0x8100;

std::vector<uint8_t> CountingProgram(const CountingCase& c) {
    std::vector<uint8_t> main = {
        0xA9, 0x1E, 0x8D, 0x01, 0x20,   // 8000 LDA #$1E / STA $2001: background and sprites on
        0xA9, 0x80, 0x8D, 0x00, 0x20,   // 8005 LDA #$80 / STA $2000: vertical-blank NMI
    };
    const auto loop = static_cast<uint16_t>(ResetAt + main.size());
    if (c.spriteTransfer) main.insert(main.end(), {0xA9, 0x02, 0x8D, 0x14, 0x40});   // LDA #$02 / STA $4014
    main.insert(main.end(), {
        0xE6, 0x10,                                                   // loop: INC $10
        0xD0, 0x02,                                                   // BNE +2
        0xE6, 0x11,                                                   // INC $11
        0x4C, static_cast<uint8_t>(loop), static_cast<uint8_t>(loop >> 8),   // JMP loop
    });
    fctest::ImageSpec spec;
    spec.flags6 = 0x02;   // battery RAM at $6000
    std::vector<uint8_t> image = fctest::BuildImage(spec);
    fctest::Put(image, fctest::ProgramOffset(spec, 0, ResetAt), main);
    fctest::Put(image, fctest::ProgramOffset(spec, 0, NmiAt), {
        0x48,                                 // 8100 PHA
        0xA6, 0x12,                           // LDX $12: the frame's log slot
        0xA5, 0x10, 0x9D, 0x00, 0x60,         // LDA $10 / STA $6000,X
        0xA5, 0x11, 0x9D, 0x00, 0x61,         // LDA $11 / STA $6100,X
        0xE6, 0x12,                           // INC $12
        0xAD, 0x02, 0x20,                     // LDA $2002: the address latch cleared
        0xA9, 0x3F, 0x8D, 0x06, 0x20,         // LDA #$3F / STA $2006
        0xA9, 0x00, 0x8D, 0x06, 0x20,         // LDA #$00 / STA $2006: palette entry 0
        0xA5, 0x10, 0x29, 0x3F, 0x8D, 0x07, 0x20,   // LDA $10 / AND #$3F / STA $2007
        0x68,                                 // PLA
        0x40,                                 // RTI
    });
    fctest::Put(image, fctest::ProgramOffset(spec, 1, 0xFFFA),
                {NmiAt & 0xFF, NmiAt >> 8, ResetAt & 0xFF, ResetAt >> 8, NmiAt & 0xFF, NmiAt >> 8});
    return image;
}

const std::vector<CountingCase> CountingCases = {{"Busy", false}, {"SpriteTransfer", true}};

using vesktest::MachineSnapshot;

// What the machine has computed by a frame call-back: the processor with its
// budget, the scan line, work RAM, battery RAM and the picture.
MachineSnapshot Snapshot() {
    MachineSnapshot snapshot;
    snapshot.processor = {ProgramCounter, Accumulater, XRegister, YRegister, StackPointer, AssembleStatus(),
                          static_cast<int>(InterruptRequestRegister), Cycles, CheckInterrupt, FAMICOM_RasterLine};
    snapshot.ram.assign(FAMICOM_RAMBank, FAMICOM_RAMBank + WorkRAMSize);
    snapshot.battery.assign(BatteryRAM, BatteryRAM + BatteryRAMSize);
    snapshot.picture.assign(256 * 240, 0);
    EmuScreen screen{snapshot.picture.data(), 256, 240, 256 * 4, 32, 0, 0xFF0000, 0xFF00, 0xFF, 0};
    EXPECT_EQ(FAMICOM_MakeImage(&screen), 0);
    snapshot.budget = {Cycles};
    return snapshot;
}

// Runs `image` as "game.nes" in `folder`, side files beside it.
int RunCartridge(const std::filesystem::path& folder, const std::vector<uint8_t>& image,
                 std::function<bool(int)> hook) {
    ResetCoreForTest();
    const std::string game = (folder / "game.nes").string();
    fctest::WriteFile(game, image);
    return fctest::RunFile(game, (folder / "game").string(), std::move(hook));
}

// ---- A request at a line end ----------------------------------------------------------
class RequestLeavesTheCourse
    : public testing::TestWithParam<std::tuple<CountingCase, vesktest::HostRequest>> {};

// The machine stops for a request at the end of frame 5's line 242 and goes
// on after it: frame 29 must be what it is in a run without the request.
TEST_P(RequestLeavesTheCourse, LaterFrameIsTheSame) {
    const auto& [program, request] = GetParam();
    const std::vector<uint8_t> image = CountingProgram(program);
    const auto runs = vesktest::RunWithoutAndWithRequest<MachineSnapshot>(
        request,
        [&](std::function<bool(int)> hook) {
            fctest::TempFolder folder;
            return RunCartridge(folder.path, image, std::move(hook));
        },
        Snapshot);
    EXPECT_EQ(vesktest::Fault(runs), "");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RequestLeavesTheCourse,
    testing::Combine(testing::ValuesIn(CountingCases), testing::ValuesIn(vesktest::RequestsThatGoOn())),
    [](const testing::TestParamInfo<std::tuple<CountingCase, vesktest::HostRequest>>& param) {
        return std::string(std::get<0>(param.param).name) + std::get<1>(param.param).name;
    });

// ---- A state load ------------------------------------------------------------------
class StateLoad : public testing::TestWithParam<CountingCase> {};

// The runs reach the load with different budgets: each starts a whole line
// there, so from then on they are one.
TEST_P(StateLoad, StartsAWholeLineWhateverCameBefore) {
    fctest::TempFolder folder;
    const std::vector<uint8_t> image = CountingProgram(GetParam());
    const auto runs = vesktest::LoadOneStateAtTwoFrames<MachineSnapshot>(
        [&](std::function<bool(int)> hook) { return RunCartridge(folder.path, image, std::move(hook)); }, Snapshot,
        6, 9);
    EXPECT_EQ(vesktest::Fault(runs), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, StateLoad, testing::ValuesIn(CountingCases),
                         [](const testing::TestParamInfo<CountingCase>& param) { return param.param.name; });

}  // namespace
