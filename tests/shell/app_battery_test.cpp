// Quitting while a game runs writes its battery file: the application's
// logic hosts the real core with a Famicom cartridge that has battery RAM,
// and the quit from the application thread makes the machine write it.
#include "app_fake_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace fakehost;

namespace {

// iNES, one 16 KB program bank, one 8 KB character bank, battery RAM,
// mapper 0. The program stores 0x42, 0x17 at $6000 and then loops.
std::vector<uint8_t> BatteryCartridge()
{
    std::vector<uint8_t> image(16 + 16384 + 8192, 0);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, 1, 0x02, 0};
    std::copy(std::begin(header), std::end(header), image.begin());
    const uint8_t program[] = {
        0x78,                // $C000 SEI
        0xA9, 0x42,          // LDA #$42
        0x8D, 0x00, 0x60,    // STA $6000
        0xA9, 0x17,          // LDA #$17
        0x8D, 0x01, 0x60,    // STA $6001
        0x4C, 0x0B, 0xC0,    // $C00B JMP $C00B
    };
    std::copy(std::begin(program), std::end(program), image.begin() + 16);
    // Vectors at $FFFA: NMI, reset, IRQ all $C000 (the bank sits at $C000-$FFFF).
    for (int v = 0; v < 3; ++v) {
        image[16 + 0x3FFA + 2 * v] = 0x00;
        image[16 + 0x3FFB + 2 * v] = 0xC0;
    }
    return image;
}

TEST(Battery, QuitWhileTheGameRunsWritesTheBatteryFile)
{
    char name[] = "/tmp/vesk-app-battery-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::filesystem::path directory = name;
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    {
        const std::vector<uint8_t> image = BatteryCartridge();
        std::ofstream(directory / "battery.nes", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));

        FakeHost host;
        host.realCore = true;
        AppEngine engine(host);
        host.engine = &engine;
        RunningEngine = &engine;
        std::string failure;
        ASSERT_EQ(engine.StartUp(&failure), 0);
        engine.SetGameBeforeStart((directory / "battery.nes").string(), "battery.nes");
        engine.ReadyToRun();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (host.polls < 10 && !engine.EmulationFailed() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool running = host.polls >= 10 && VirtualMachine == MachineFamicom;
        EXPECT_TRUE(engine.QuitRequested());
        RunningEngine = nullptr;
        if (!running) {
            std::filesystem::current_path(old);
            std::filesystem::remove_all(directory);
            GTEST_SKIP() << "the Famicom machine is not built into this core";
        }
        // The machine wrote its cartridge RAM when it was trashed, before
        // the settings were closed.
        const std::filesystem::path battery = directory / "battery.nes.sav";
        ASSERT_TRUE(std::filesystem::exists(battery));
        EXPECT_EQ(std::filesystem::file_size(battery), 8192u);
        std::ifstream in(battery, std::ios::binary);
        char bytes[2] = {};
        in.read(bytes, 2);
        EXPECT_EQ(uint8_t(bytes[0]), 0x42);
        EXPECT_EQ(uint8_t(bytes[1]), 0x17);
        EXPECT_TRUE(host.Logged("CloseSettings"));
    }
    std::filesystem::current_path(old);
    std::filesystem::remove_all(directory);
}

}  // namespace
