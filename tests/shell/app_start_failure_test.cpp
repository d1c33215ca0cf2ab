// A damaged game named at the start: the application's logic hosts the real
// core and every machine, with the real copy of the progress log, and the
// reason the alert gives is the loader's own plain words: how short the file
// is against what its header (or the machine) asks for.
#include "app_fake_host.h"
#include "outputlog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace fakehost;

namespace {

// The fake host, but the log of the build is the real one (kept in `log`).
class LoggingHost : public FakeHost {
public:
    std::string log;
    void BeginStartLog() override { outputlog::BeginCapture(); }
    std::string EndStartLog() override
    {
        log = outputlog::EndCapture();
        return log;
    }
};

std::vector<uint8_t> Image(std::vector<uint8_t> start, size_t size)
{
    start.resize(size, 0);
    return start;
}

TEST(StartFailure, DamagedImagesSayHowShortTheyAre)
{
    ASSERT_TRUE(outputlog::Install());
    char name[] = "/tmp/vesk-damaged-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::filesystem::path folder = name;
    std::vector<uint8_t> gameBoy(0x150, 0);
    gameBoy[0x148] = 1;   // 64 KB: four 16 KB banks
    struct Case {
        const char* leaf;
        std::vector<uint8_t> image;
        const char* reason;
    };
    // Sizes: iNES 16-byte header, 16 KB program and 8 KB character banks;
    // Game Boy 16 KB banks; PC Engine and Super Famicom a 512-byte header
    // (the file's size is no multiple of 8 KB) and 8 KB banks.
    const Case cases[] = {
        {"short.nes", Image({'N', 'E', 'S', 0x1A, 4, 1}, 64),
         "the file is shorter than its header says (64 bytes for 73,744)"},
        {"tiny.gb", Image({}, 20), "the file is shorter than the smallest Game Boy cartridge (20 bytes for 16,384)"},
        {"banks.gb", Image(gameBoy, 16384 + 100), "the file is shorter than its header says (16,484 bytes for 65,536)"},
        {"tiny.pce", Image({}, 20), "the file is shorter than its header (20 bytes for 512)"},
        {"banks.pce", Image({4}, 600), "the file is shorter than its header says (600 bytes for 33,280)"},
        {"tiny.smc", Image({}, 20), "the file is shorter than a copier header (20 bytes for 512)"},
        {"banks.smc", Image({}, 8192 + 20),
         "the file is shorter than a copier header and whole 8 KB banks (8,212 bytes for 8,704)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf);
        const std::string path = (folder / c.leaf).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.image.data()), std::streamsize(c.image.size()));
        LoggingHost host;
        host.realCore = true;
        AppEngine engine(host);
        host.engine = &engine;
        std::string failure;
        ASSERT_EQ(engine.StartUp(&failure), 0);
        engine.SetGameBeforeStart(path);
        engine.ReadyToRun();
        ASSERT_TRUE(host.emulationThread.joinable());
        host.emulationThread.join();
        EXPECT_TRUE(engine.EmulationFailed());
        EXPECT_EQ(host.failure.path, path);
        EXPECT_EQ(host.failure.reason, c.reason);
        // On a line of its own, also after a step that was to print its
        // result at the end of its line.
        EXPECT_NE(("\n" + host.log).find(std::string("\n  ... Failed: ") + c.reason + "\n"), std::string::npos)
            << host.log;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
