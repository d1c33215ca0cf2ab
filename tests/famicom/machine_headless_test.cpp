// End to end through the headless host: the cc65-built program
// frame_counter counts vertical-blank interrupts in battery RAM. The host
// quits inside the call-back of frame N, and the interrupt of a frame comes
// right after its call-back, so after N frames the count is N - 1; the
// battery file carries it into the next run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "famicom_test_support.h"

namespace {

uint32_t CountInBatteryFile(const std::filesystem::path& path) {
    auto bytes = fctest::ReadFile(path);
    if (bytes.size() != 8192) return 0xFFFFFFFF;
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

int RunHeadless(const std::string& arguments) {
    std::string command = fctest::HeadlessPath() + " " + arguments + " > /dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Headless, FrameCounterInBatteryRam) {
    const std::string rom = fctest::TestRom("frame_counter");
    if (rom.empty()) GTEST_SKIP() << "cc65 is not installed: the test program was not assembled";
    if (fctest::HeadlessPath().empty() || !std::filesystem::exists(fctest::HeadlessPath())) {
        GTEST_SKIP() << "vesk-headless is not built";
    }
    fctest::TempFolder folder;
    const std::string base = (folder.path / "counter").string();
    const std::filesystem::path save = folder.path / "counter.sav";

    ASSERT_EQ(RunHeadless("--frames 100 --base " + base + " " + rom), 0);
    EXPECT_EQ(CountInBatteryFile(save), 99u);

    // The next run starts from the battery file.
    ASSERT_EQ(RunHeadless("--frames 37 --base " + base + " " + rom), 0);
    EXPECT_EQ(CountInBatteryFile(save), 99u + 36u);
}

// A state saved after frame 50 and loaded after frame 80 of the next run
// turns the count back: frames 81 to 120 then add 40 to the count of frame 50.
TEST(Headless, StateSavedAndLoadedAcrossRuns) {
    const std::string rom = fctest::TestRom("frame_counter");
    if (rom.empty()) GTEST_SKIP() << "cc65 is not installed: the test program was not assembled";
    if (fctest::HeadlessPath().empty() || !std::filesystem::exists(fctest::HeadlessPath())) {
        GTEST_SKIP() << "vesk-headless is not built";
    }
    fctest::TempFolder folder;
    const std::string base = (folder.path / "counter").string();
    ASSERT_EQ(RunHeadless("--frames 60 --save-state 50:.st1 --base " + base + " " + rom), 0);
    ASSERT_TRUE(std::filesystem::exists(folder.path / "counter.st1"));
    EXPECT_EQ(CountInBatteryFile(folder.path / "counter.sav"), 59u);
    std::filesystem::remove(folder.path / "counter.sav");

    ASSERT_EQ(RunHeadless("--frames 120 --load-state 80:.st1 --base " + base + " " + rom), 0);
    // At frame 50 the count was 49 (and that frame's interrupt was pending);
    // after the load, frames 81-120 are 40 call-backs of which the last one's
    // interrupt never runs, plus the pending one: 49 + 40.
    EXPECT_EQ(CountInBatteryFile(folder.path / "counter.sav"), 49u + 40u);
}

}  // namespace
