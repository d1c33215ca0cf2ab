// Quitting while a game runs writes its battery file beside the game: the
// application's logic hosts the real core with a Famicom cartridge that has
// battery RAM, and the quit from the application thread makes the machine
// write it. State slots land beside the game too.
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
// mapper 0. The program stores `first`, 0x17 at $6000 and then loops.
std::vector<uint8_t> BatteryCartridge(uint8_t first)
{
    std::vector<uint8_t> image(16 + 16384 + 8192, 0);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, 1, 0x02, 0};
    std::copy(std::begin(header), std::end(header), image.begin());
    const uint8_t program[] = {
        0x78,                // $C000 SEI
        0xA9, first,         // LDA #first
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

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadStart(const std::filesystem::path& path, size_t count)
{
    std::vector<uint8_t> bytes(count);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(count));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

class Battery : public ::testing::Test {
protected:
    std::filesystem::path directory;
    std::filesystem::path old;

    void SetUp() override
    {
        char name[] = "/tmp/vesk-app-battery-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        directory = name;
        old = std::filesystem::current_path();
        // The program runs in a folder of its own, away from the games.
        std::filesystem::create_directories(directory / "started-here");
        std::filesystem::current_path(directory / "started-here");
    }
    void TearDown() override
    {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(directory);
    }

    // Runs the game through the application's logic and the real core for
    // some frames, saves the state into slot 1 when asked, then quits.
    // False when the Famicom machine is not built into the core.
    bool Play(const std::filesystem::path& game, bool saveState)
    {
        FakeHost host;
        host.realCore = true;
        AppEngine engine(host);
        host.engine = &engine;
        RunningEngine = &engine;
        std::string failure;
        EXPECT_EQ(engine.StartUp(&failure), 0);
        engine.SetGameBeforeStart(game.string());
        engine.ReadyToRun();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto waitFor = [&](auto done) {
            while (!done() && !engine.EmulationFailed() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        waitFor([&] { return host.polls >= 10; });
        const bool running = host.polls >= 10 && VirtualMachine == MachineFamicom;
        if (running && saveState) {
            (void)engine.MenuAction(true, ActionCode("SS_1"));
            waitFor([&] { return host.Logged("SaveState .st1") && host.polls >= 20; });
        }
        EXPECT_TRUE(engine.QuitRequested());
        RunningEngine = nullptr;
        // The machine wrote its cartridge RAM when it was trashed, before
        // the settings were closed.
        EXPECT_TRUE(host.Logged("CloseSettings"));
        return running;
    }
};

TEST_F(Battery, SideFilesGoBesideTheGameWhereverTheProgramStarted)
{
    // Two games of the same file name in two folders.
    const std::filesystem::path one = directory / "one" / "battery.nes";
    const std::filesystem::path two = directory / "two" / "battery.nes";
    std::filesystem::create_directories(one.parent_path());
    std::filesystem::create_directories(two.parent_path());
    WriteFile(one, BatteryCartridge(0x42));
    WriteFile(two, BatteryCartridge(0x99));

    if (!Play(one, true)) GTEST_SKIP() << "the Famicom machine is not built into this core";
    ASSERT_TRUE(Play(two, false));

    // Each game keeps its own battery file, named after the game's file.
    const std::filesystem::path saveOne = directory / "one" / "battery.nes.sav";
    const std::filesystem::path saveTwo = directory / "two" / "battery.nes.sav";
    ASSERT_TRUE(std::filesystem::exists(saveOne));
    ASSERT_TRUE(std::filesystem::exists(saveTwo));
    EXPECT_EQ(std::filesystem::file_size(saveOne), 8192u);
    EXPECT_EQ(ReadStart(saveOne, 2), (std::vector<uint8_t>{0x42, 0x17}));
    EXPECT_EQ(ReadStart(saveTwo, 2), (std::vector<uint8_t>{0x99, 0x17}));
    // The state slot lands beside its game as well.
    EXPECT_TRUE(std::filesystem::exists(directory / "one" / "battery.nes.st1"));
    EXPECT_FALSE(std::filesystem::exists(directory / "two" / "battery.nes.st1"));
    // Nothing is left in the folder the program was started in.
    EXPECT_TRUE(std::filesystem::is_empty(directory / "started-here"));
}

}  // namespace
