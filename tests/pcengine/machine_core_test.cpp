// The PC Engine machine run by the core end to end: a card program counts
// vertical-blank interrupts in battery RAM and copies the pad port there.
// The host quits inside the call-back of frame N and the interrupt of a
// frame comes right after its call-back, so after N frames the count is
// N - 1; the battery file carries it out. States go through the core's
// requests; a damaged one shows "Load Error" and the game runs on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <vector>

#include "machine_test_support.h"
#include "vesk/core_internal.h"

using namespace pcengine;
using pctest::BuildCard;
using pctest::PutCode;
using pctest::PutVector;

namespace {

std::vector<uint8_t> CounterCard() {
    std::vector<uint8_t> card = BuildCard(16);
    PutCode(card, 0xE000, {
        0xA9, 0xF7, 0x53, 0x08,               // E000 LDA #$F7 / TAM #$08: battery RAM at $6000
        0x03, 0x05, 0x13, 0x08, 0x23, 0x00,   // E004 ST0 #5 / ST1 #$08 / ST2 #0: vertical-blank IRQ
        0x58,                                 // E00A CLI
        0xA9, 0x03, 0x8D, 0x00, 0x10,         // E00B loop: LDA #3 / STA $1000 (SEL and CLR)
        0xA9, 0x01, 0x8D, 0x00, 0x10,         // E010 LDA #1 / STA $1000
        0xAD, 0x00, 0x10, 0x8D, 0x02, 0x60,   // E015 LDA $1000 / STA $6002 (directions)
        0x9C, 0x00, 0x10,                     // E01B STZ $1000
        0xAD, 0x00, 0x10, 0x8D, 0x03, 0x60,   // E01E LDA $1000 / STA $6003 (buttons)
        0x80, 0xE5,                           // E024 BRA loop
    });
    PutCode(card, 0xE100, {
        0xAD, 0x00, 0x00,                     // E100 LDA $0000: display status
        0xEE, 0x00, 0x60,                     // E103 INC $6000
        0xD0, 0x03,                           // E106 BNE +3
        0xEE, 0x01, 0x60,                     // E108 INC $6001
        0x40,                                 // E10B RTI
    });
    PutVector(card, 0xFFF8, 0xE100);
    return card;
}

int Count() { return SRAMBank[0] | (SRAMBank[1] << 8); }

int CountInBatteryFile(const std::filesystem::path& path) {
    const auto bytes = pctest::ReadFile(path);
    if (bytes.size() != 8192) return -1;
    return bytes[0] | (bytes[1] << 8);
}

// Runs a game file through the core as a PC Engine game; the hook sees each
// frame's number and returns false to quit.
std::function<bool(int)>& Hook() {
    static std::function<bool(int)> hook;
    return hook;
}
int Frame = 0;
int FrameCallback(int, int) {
    ++Frame;
    if (!Hook() || !Hook()(Frame)) Quit();
    return 0;
}

int RunGame(const pctest::FileGame& game, std::function<bool(int)> hook) {
    Hook() = std::move(hook);
    Frame = 0;
    Cartridge cart{};
    cart.source = CartridgeFromFile;
    cart.path = game.path.c_str();
    cart.basePath = game.base.c_str();
    cart.flags = MachinePCEngine | CartridgeAllowSideFiles;
    cart.frameCallback = FrameCallback;
    const int result = Emulate(&cart);
    Hook() = nullptr;
    return result;
}

bool LastLoadFailed() { return CoreErrorMessage() != nullptr && std::string(CoreErrorMessage()) == "Load Error"; }

class CoreRun : public testing::Test {
protected:
    void SetUp() override { ResetCoreForTest(); }
    void TearDown() override { ResetCoreForTest(); }
};

TEST_F(CoreRun, CountsFramesAndReadsThePadIntoTheBatteryFile) {
    pctest::FileGame game(CounterCard());
    int width = 0;
    ASSERT_EQ(RunGame(game,
                      [&](int frame) {
                          if (frame == 1) {
                              EXPECT_EQ(VirtualMachine, MachinePCEngine);
                              const EmuPadState pads{{PadUp | PadButton1 | PadRight, 0, 0, 0}};
                              SetPadState(&pads);
                          }
                          width = ScreenWidth;
                          return frame < 100;
                      }),
              0);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(CountInBatteryFile(game.Side(".sav")), 99);
    const auto bytes = pctest::ReadFile(game.Side(".sav"));
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_EQ(bytes[2], 0xDC);   // up and right low
    EXPECT_EQ(bytes[3], 0xDE);   // button I low

    // The next run starts from the battery file.
    ASSERT_EQ(RunGame(game, [](int frame) { return frame < 10; }), 0);
    EXPECT_EQ(CountInBatteryFile(game.Side(".sav")), 99 + 9);
}

TEST_F(CoreRun, StateRequestsTurnTheCountBackAndDamagedStatesFail) {
    pctest::FileGame game(CounterCard());
    int savedCount = -1;
    int countBeforeBadLoad = -1;
    ASSERT_EQ(RunGame(game,
                      [&](int frame) {
                          if (frame == 20) {
                              savedCount = Count();
                              SaveState(".st1");
                          }
                          if (frame == 40) LoadState(".st1");
                          if (frame == 41) {
                              EXPECT_EQ(Count(), savedCount + 1);
                              EXPECT_EQ(CoreErrorMessage(), nullptr);
                              auto bytes = pctest::ReadFile(game.Side(".st1"));
                              bytes.resize(bytes.size() / 2);
                              pctest::WriteFile(game.Side(".st3"), bytes);
                          }
                          if (frame == 50) {
                              countBeforeBadLoad = Count();
                              LoadState(".st3");
                          }
                          if (frame == 51) {
                              EXPECT_TRUE(LastLoadFailed());
                              EXPECT_EQ(Count(), countBeforeBadLoad + 1);
                          }
                          return frame < 60;
                      }),
              0);
    EXPECT_EQ(savedCount, 19);
    EXPECT_EQ(countBeforeBadLoad, 19 + 1 + 9);
}

TEST_F(CoreRun, ClockParameterAndResetWhileRunning) {
    pctest::FileGame game(CounterCard());
    ASSERT_EQ(RunGame(game,
                      [&](int frame) {
                          if (frame == 2) {
                              SetParameter(ParameterCPUSpeed, 1790);
                              EXPECT_EQ(GetParameter(ParameterCPUSpeed), 1766);
                              EXPECT_EQ(CyclesPerTimer, 46);
                          }
                          if (frame == 5) {
                              SetParameter(ParameterCPUSpeed, 7373);
                              Reset();
                          }
                          return frame < 12;
                      }),
              0);
    EXPECT_EQ(CyclesPerTimer, 192);
    // The reset ran the program again from its start and it counts on; the
    // interrupt of frame 5, taken as the machine stopped for the reset, never
    // reached its handler.
    EXPECT_EQ(CountInBatteryFile(game.Side(".sav")), 10);
}

// ---- A request leaves the machine's course alone -------------------------------------------
// Two cards whose course depends on every cycle of the tick budget and on the
// idle-loop skip. Each keeps a running 16-bit count in $10-$11 that the
// vertical-blank handler logs per frame into battery RAM ($6000 low bytes,
// $6100 high bytes) and shows as the background colour (palette entry 0).
// "busy": the loop's backward jumps alternate between two targets, so the
// skip never fires and the count follows the budget; "waiting": a loop to
// itself, which the skip ends every tick once it has gone round 256 times.
std::vector<uint8_t> CountingCard(bool waiting) {
    std::vector<uint8_t> card = BuildCard(16);
    PutCode(card, 0xE000, {
        0xA9, 0xF7, 0x53, 0x08,               // E000 LDA #$F7 / TAM #$08: battery RAM at $6000
        0x03, 0x05, 0x13, 0x08, 0x23, 0x00,   // E004 ST0 #5 / ST1 #$08 / ST2 #0: vertical-blank IRQ
        0x58,                                 // E00A CLI
    });
    if (waiting) {
        PutCode(card, 0xE00B, {
            0xE6, 0x10,                       // E00B loop: INC $10
            0x80, 0xFC,                       // E00D BRA loop
        });
    } else {
        PutCode(card, 0xE00B, {
            0xE6, 0x10,                       // E00B a: INC $10
            0xD0, 0x02,                       // E00D BNE b
            0xE6, 0x11,                       // E00F INC $11
            0x80, 0x02,                       // E011 b: BRA d
            0x80, 0xF6,                       // E013 c: BRA a
            0x80, 0xFC,                       // E015 d: BRA c
        });
    }
    PutCode(card, 0xE100, {
        0xAD, 0x00, 0x00,                     // E100 LDA $0000: acknowledge
        0x9C, 0x02, 0x04, 0x9C, 0x03, 0x04,   // E103 STZ $0402 / STZ $0403: palette entry 0
        0xA5, 0x10, 0x8D, 0x04, 0x04,         // E109 LDA $10 / STA $0404
        0xA5, 0x11, 0x8D, 0x05, 0x04,         // E10E LDA $11 / STA $0405
        0xA6, 0x12,                           // E113 LDX $12: the frame's log slot
        0xA5, 0x10, 0x9D, 0x00, 0x60,         // E115 LDA $10 / STA $6000,X
        0xA5, 0x11, 0x9D, 0x00, 0x61,         // E11A LDA $11 / STA $6100,X
        0xE6, 0x12,                           // E11F INC $12
        0x40,                                 // E121 RTI
    });
    PutVector(card, 0xFFF8, 0xE100);
    return card;
}

using vesktest::MachineSnapshot;

// What the machine has computed by a frame call-back: the processor with its
// budget, work and battery RAM, and the picture.
MachineSnapshot Snapshot() {
    MachineSnapshot snapshot;
    snapshot.processor = {ProgramCounter, Accumulater, XRegister, YRegister, StackPointer,
                          AssembleFlags(), Cycles, TimerCycles, BranchCounter, RasterLine};
    snapshot.ram.assign(PCEngine_RAMBank, PCEngine_RAMBank + 8192);
    snapshot.battery.assign(SRAMBank, SRAMBank + 8192);
    snapshot.picture.assign(static_cast<size_t>(ScreenWidth) * ScreenHeight, 0);
    EmuScreen screen{snapshot.picture.data(), ScreenWidth, ScreenHeight, ScreenWidth * 4, 32, 0, 0xFF0000, 0xFF00,
                     0xFF, 0};
    EXPECT_EQ(PCEngine_MakeImage(&screen), 0);
    return snapshot;
}

class RequestLeavesTheCourse
    : public CoreRun, public testing::WithParamInterface<std::tuple<bool, vesktest::HostRequest>> {};

// The machine stops for a request at the end of frame 5's tick and goes on
// after it: frame 29 must be what it is in a run without the request.
TEST_P(RequestLeavesTheCourse, LaterFrameIsTheSame) {
    const auto& [waiting, request] = GetParam();
    const auto runs = vesktest::RunWithoutAndWithRequest<MachineSnapshot>(
        request,
        [&](std::function<bool(int)> hook) {
            pctest::FileGame game(CountingCard(waiting));
            return RunGame(game, std::move(hook));
        },
        Snapshot);
    EXPECT_EQ(vesktest::Fault(runs), "");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RequestLeavesTheCourse,
    testing::Combine(testing::Bool(), testing::ValuesIn(vesktest::RequestsThatGoOn())),
    [](const testing::TestParamInfo<std::tuple<bool, vesktest::HostRequest>>& param) {
        return std::string(std::get<0>(param.param) ? "Waiting" : "Busy") + std::get<1>(param.param).name;
    });

TEST_F(CoreRun, UnreadableCardFailsTheStart) {
    pctest::FileGame game(std::vector<uint8_t>(300, 0x42));
    int frames = 0;
    ASSERT_EQ(RunGame(game,
                      [&](int frame) {
                          frames = frame;
                          return frame < 3;
                      }),
              -1);
    EXPECT_EQ(frames, 0);
}

// ---- Through the headless host ------------------------------------------------------------

std::string HeadlessPath() {
#ifdef VESK_HEADLESS_PATH
    return VESK_HEADLESS_PATH;
#else
    return {};
#endif
}

int RunHeadless(const std::string& arguments) {
    const std::string command = HeadlessPath() + " " + arguments + " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Headless, CardRunsWithPadWordsAndStates) {
    if (HeadlessPath().empty() || !std::filesystem::exists(HeadlessPath())) GTEST_SKIP() << "vesk-headless is not built";
    pctest::FileGame game(CounterCard());
    const std::string card = game.folder.path / "counter.pce";
    pctest::WriteFile(card, CounterCard());
    ASSERT_EQ(RunHeadless("--frames 30 --pad 1:1:0x24 --save-state 10:.st1 --base " + game.base + " " + card), 0);
    EXPECT_EQ(CountInBatteryFile(game.Side(".sav")), 29);
    const auto bytes = pctest::ReadFile(game.Side(".sav"));
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_EQ(bytes[2], 0xDB);   // down
    EXPECT_EQ(bytes[3], 0xDB);   // select
    // Loading the state of frame 10 at frame 20 turns the count back by 10
    // (the battery RAM is part of the state).
    ASSERT_EQ(RunHeadless("--frames 30 --load-state 20:.st1 --base " + game.base + " " + card), 0);
    EXPECT_EQ(CountInBatteryFile(game.Side(".sav")), 29 - 10);
}

}  // namespace
