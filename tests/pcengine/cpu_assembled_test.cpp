// The HuC6280's own instructions as cc65 encodes them (asm/huc6280_extras.s),
// run on the machine through the core: the program leaves its results in
// battery RAM, which the battery file carries out.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "machine_test_support.h"

namespace {

std::string TestRom(const char* name) {
#ifdef PCENGINE_TEST_ROM_DIR
    const std::filesystem::path path = std::filesystem::path(PCENGINE_TEST_ROM_DIR) / (std::string(name) + ".pce");
    if (std::filesystem::exists(path)) return path.string();
#else
    (void)name;
#endif
    return {};
}

int Frames = 0;
int Machine = -1;
int QuitAfterFiveFrames(int, int) {
    Machine = VirtualMachine;
    if (++Frames >= 5) Quit();
    return 0;
}

TEST(AssembledProgram, ExtraInstructionsGiveTheirResults) {
    const std::string rom = TestRom("huc6280_extras");
    if (rom.empty()) GTEST_SKIP() << "cc65 is not installed: the test program was not assembled";
    pctest::TempFolder folder;
    const std::string base = (folder.path / "extras").string();
    Frames = 0;
    Cartridge cart{};
    cart.source = CartridgeFromFile;
    cart.path = rom.c_str();
    cart.basePath = base.c_str();
    cart.flags = CartridgeAllowSideFiles;   // recognised by its ".pce" ending
    cart.frameCallback = QuitAfterFiveFrames;
    ASSERT_EQ(Emulate(&cart), 0);
    EXPECT_EQ(Machine, MachinePCEngine);

    const auto ram = pctest::ReadFile(base + ".sav");
    ASSERT_EQ(ram.size(), 8192u);
    EXPECT_EQ(ram[0x06], 0x5A) << "a check failed";
    EXPECT_EQ(std::vector<uint8_t>(ram.begin(), ram.begin() + 6), (std::vector<uint8_t>{0x03, 0x02, 0x01, 0xF7, 0x30, 0xCF}));
    EXPECT_EQ(ram[0x08], 0x5A);
    EXPECT_EQ(ram[0x09], 0x00);
    EXPECT_EQ(ram[0x0A], 0x04);
    EXPECT_EQ(ram[0x0B], 0x01);
    EXPECT_EQ(std::vector<uint8_t>(ram.begin() + 0x10, ram.begin() + 0x18),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x11, 0x22}));
}

}  // namespace
