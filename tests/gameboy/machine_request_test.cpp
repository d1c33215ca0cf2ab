// A host request (a state save, a capture, the end of a recording) ends a run
// of the machine at a slice end, and the core enters it again: what the
// program computes from then on must be what it computes without the
// request. Programs whose course depends on every clock of the slice budget,
// on the slice ends planned ahead and on the interrupt check after EI; the
// machine at frame 29 of a run with a request at frame 5 against one without.
// A state load, whose file holds none of these, starts a fresh slice: two
// runs that load the same state after different lives go the same way.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "gameboy_internal.h"
#include "gameboy_test_support.h"
#include "gbvideo.h"
#include "vesk/core_internal.h"
#include "vesk/machines.h"

using namespace gameboy;

namespace {

// ---- Counting programs -----------------------------------------------------------
// A cartridge with battery RAM whose main loop counts in BC. The vertical-
// blank handler logs BC per frame into cartridge RAM (A000 + n low bytes,
// A100 + n high bytes, n counted in FF80) and shows the low byte as the
// background palette, so the picture follows the count. A timer handler
// counts its calls in FF81.
constexpr int LogHandlerCost = 152;   // JP 0200 and the handler up to its RETI

std::vector<uint8_t> CountingCartridge(const std::vector<uint8_t>& code, bool colour) {
    gbtest::ImageSpec spec;
    spec.type = 0x03;      // MBC1 with battery RAM
    spec.ramSize = 0x02;   // 8 KB
    spec.colour = colour ? 0x80 : 0x00;
    std::vector<uint8_t> image = gbtest::Program(code, spec);
    gbtest::Put(image, 0x40, {0xC3, 0x00, 0x02});   // JP 0200 (12)
    gbtest::Put(image, 0x50, {0xC3, 0x40, 0x02});   // JP 0240
    gbtest::Put(image, 0x200, {
        0xF5, 0xE5,         // PUSH AF / PUSH HL (16 each)
        0xF0, 0x80,         // LDH A,(80): the frame's log slot (12)
        0x6F, 0x26, 0xA0,   // LD L,A / LD H,A0 (4, 8)
        0x71,               // LD (HL),C (8)
        0x24, 0x70,         // INC H / LD (HL),B (4, 8)
        0x3C, 0xE0, 0x80,   // INC A / LDH (80),A (4, 12)
        0x79, 0xE0, 0x47,   // LD A,C / LDH (47),A: the palette (4, 12)
        0xE1, 0xF1,         // POP HL / POP AF (12 each)
        0xD9,               // RETI (8)
    });
    gbtest::Put(image, 0x240, {
        0xF5,               // PUSH AF
        0xF0, 0x81, 0x3C,   // LDH A,(81) / INC A
        0xE0, 0x81,         // LDH (81),A
        0xF1, 0xD9,         // POP AF / RETI
    });
    gbtest::FixHeaderChecksum(image);
    return image;
}

// Cartridge RAM on, then the LCD with the background on.
const std::vector<uint8_t> CountingStart = {
    0x3E, 0x0A, 0xEA, 0x00, 0x00,   // LD A,0A / LD (0000),A: cartridge RAM on (8, 16)
    0x3E, 0x91, 0xE0, 0x40,         // LD A,91 / LDH (40),A: LCD and background on (8, 12)
};

struct CountingCase {
    const char* name;
    bool doubleSpeed;   // a colour cartridge switched to 72-clock slices
    bool timer;         // TIMA at 262,144 Hz with its interrupt: an event every few slices
};
void PrintTo(const CountingCase& c, std::ostream* out) { *out << c.name; }

std::vector<uint8_t> CountingProgram(const CountingCase& c) {
    std::vector<uint8_t> code = CountingStart;
    if (c.doubleSpeed) {
        code.insert(code.end(), {0x3E, 0x01, 0xE0, 0x4D,   // LD A,1 / LDH (4D),A: prepare the switch
                                 0x10, 0x00});             // STOP
    }
    if (c.timer) code.insert(code.end(), {0x3E, 0x05, 0xE0, 0x07});   // LD A,05 / LDH (07),A
    code.insert(code.end(), {
        0x3E, c.timer ? uint8_t{0x05} : uint8_t{0x01}, 0xE0, 0xFF,   // LD A,IE / LDH (FF),A
        0xFB,                                    // EI
        0x03, 0x00, 0x00, 0x00,                  // loop: INC BC / NOP / NOP / NOP (8, 4, 4, 4)
        0x18, 0xFA,                              // JR loop (8)
    });
    return CountingCartridge(code, c.doubleSpeed);
}

using vesktest::MachineSnapshot;

// What the machine has computed by a frame call-back: the processor with its
// budget and plan, the LCD's place, the timer accumulators, work RAM with the
// I/O byte area, the battery RAM and the picture; what a run carries on with
// is the budget, the plan and the pending check.
MachineSnapshot Snapshot() {
    MachineSnapshot snapshot;
    snapshot.processor = {PC, SP, GAMEBOY_GetAFRegister(), BC, DE, HL, FlagI, InterruptRequestRegister,
                          InterruptEnableRegister, Cycles, QuietSlices, CheckInterrupt, gameboy::CyclesPerTimer,
                          divider, timer, LCDRegister[RegisterLine], RasterTickCount};
    snapshot.ram.assign(InternalRAM, InternalRAM + InternalRAMSize);
    snapshot.battery.assign(RAMBank[0], RAMBank[0] + RAMBankSize);
    snapshot.picture.assign(160 * 144, 0);
    EmuScreen screen{snapshot.picture.data(), 160, 144, 160 * 4, 32, 0, 0xFF0000, 0xFF00, 0xFF, 0};
    EXPECT_EQ(GAMEBOY_MakeImage(&screen), 0);
    snapshot.budget = {Cycles, QuietSlices, CheckInterrupt};
    return snapshot;
}

// Runs `image` as "game.gb" in `folder`, side files beside it.
int RunCartridge(const std::filesystem::path& folder, const std::vector<uint8_t>& image,
                 std::function<bool(int)> hook) {
    ResetCoreForTest();
    const std::string game = (folder / "game.gb").string();
    gbtest::WriteFile(game, image);
    return gbtest::RunFile(game, (folder / "game").string(), std::move(hook));
}

// `image` run without and with `request`, each in a folder of its own.
vesktest::RunsAroundRequest<MachineSnapshot> RunsAround(const std::vector<uint8_t>& image,
                                                        const vesktest::HostRequest& request,
                                                        const std::function<void(int)>& observe = {}) {
    return vesktest::RunWithoutAndWithRequest<MachineSnapshot>(
        request,
        [&](std::function<bool(int)> hook) {
            gbtest::TempFolder folder;
            return RunCartridge(folder.path, image, [&](int frame) {
                if (observe) observe(frame);
                return hook(frame);
            });
        },
        Snapshot);
}

const std::vector<CountingCase> CountingCases = {
    {"Busy", false, false},
    {"DoubleSpeed", true, false},
    {"Timer", false, true},
};

// ---- A request at a slice end --------------------------------------------------------
class RequestLeavesTheCourse
    : public testing::TestWithParam<std::tuple<CountingCase, vesktest::HostRequest>> {};

// The machine stops for a request at frame 5's slice end and goes on after
// it: frame 29 must be what it is in a run without the request.
TEST_P(RequestLeavesTheCourse, LaterFrameIsTheSame) {
    const auto& [program, request] = GetParam();
    EXPECT_EQ(vesktest::Fault(RunsAround(CountingProgram(program), request)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RequestLeavesTheCourse,
    testing::Combine(testing::ValuesIn(CountingCases), testing::ValuesIn(vesktest::RequestsThatGoOn())),
    [](const testing::TestParamInfo<std::tuple<CountingCase, vesktest::HostRequest>>& param) {
        return std::string(std::get<0>(param.param).name) + std::get<1>(param.param).name;
    });

// ---- A request right after EI ----------------------------------------------------------
// Interrupts are off but for a window: EI, INC BC (the interrupt check after
// it takes a waiting request), DI. The main loop takes one frame to the
// clock (66,528 clocks with the vertical-blank handler it runs once a
// frame) and starts at the phase at which EI is the instruction that ends
// the slice of the frame call: the vertical-blank request raised there is
// taken after the INC BC. A run that came back from a request without the
// pending check would go past DI with the request still waiting and take it
// in the next round, logging a later count.
constexpr uint16_t WindowDelayIterations = 2764;   // 24 clocks each
constexpr uint16_t StartDelayIterations = 2591;    // the phase, found by trying them all
constexpr int StartDelayNops = 1;
static_assert(4 + 8 + 4 + 12 + 24 * WindowDelayIterations + 4 + 8 + LogHandlerCost == 66528);

// LD DE,n / loop: DEC DE / LD A,D / OR E / JR NZ,loop: 12 + 24 n clocks.
void PutDelay(std::vector<uint8_t>& code, uint16_t iterations) {
    code.insert(code.end(), {0x11, static_cast<uint8_t>(iterations), static_cast<uint8_t>(iterations >> 8),
                             0x1B, 0x7A, 0xB3, 0x20, 0xFB});
}

std::vector<uint8_t> EnableWindowProgram() {
    std::vector<uint8_t> code = CountingStart;
    code.insert(code.end(), {0x3E, 0x01, 0xE0, 0xFF});   // LD A,1 / LDH (FF),A: vertical blank
    PutDelay(code, StartDelayIterations);
    code.insert(code.end(), StartDelayNops, 0x00);
    const size_t loop = code.size();
    code.insert(code.end(), {0xFB, 0x03, 0xF3});          // loop: EI / INC BC / DI (4, 8, 4)
    PutDelay(code, WindowDelayIterations);
    code.push_back(0x00);                                  // NOP (4)
    code.insert(code.end(), {0x18, static_cast<uint8_t>(loop - (code.size() + 2))});   // JR loop (8)
    return CountingCartridge(code, false);
}

class RequestAfterEnable : public testing::TestWithParam<vesktest::HostRequest> {};

TEST_P(RequestAfterEnable, WaitingInterruptIsTakenAfterTheNextInstruction) {
    int alignedRuns = 0;
    const auto runs = RunsAround(EnableWindowProgram(), GetParam(), [&](int frame) {
        // At the frame call EI has run, its enable still to come.
        const uint16_t last = static_cast<uint16_t>(PC - 1);
        if (frame == 5 && FlagI == 1 && GAMEBOY_MemoryMap[last >> 12][last & 0xFFF] == 0xFB) ++alignedRuns;
    });
    ASSERT_EQ(alignedRuns, 2) << "EI no longer ends the slice of the frame call";
    EXPECT_EQ(vesktest::Fault(runs), "");
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestAfterEnable, testing::ValuesIn(vesktest::RequestsThatGoOn()),
                         [](const testing::TestParamInfo<vesktest::HostRequest>& param) { return param.param.name; });

// ---- A state load ------------------------------------------------------------------
class StateLoad : public testing::TestWithParam<CountingCase> {};

// The runs reach the load with different budgets: each starts a fresh slice
// there, so from then on they are one. The loads are 15 frames apart, after
// which the divider and timer accumulators, which the state file does not
// hold and a load keeps, are back at the same phase (each frame moves them
// by a fifteenth of an emulated second's steps).
TEST_P(StateLoad, StartsAFreshSliceWhateverCameBefore) {
    gbtest::TempFolder folder;
    const std::vector<uint8_t> image = CountingProgram(GetParam());
    const auto runs = vesktest::LoadOneStateAtTwoFrames<MachineSnapshot>(
        [&](std::function<bool(int)> hook) { return RunCartridge(folder.path, image, std::move(hook)); }, Snapshot,
        6, 21);
    EXPECT_EQ(vesktest::Fault(runs), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, StateLoad, testing::ValuesIn(CountingCases),
                         [](const testing::TestParamInfo<CountingCase>& param) { return param.param.name; });

}  // namespace

