// Side files beside games from outside: names near the file system's limit,
// side files that are links, battery files that exist but cannot be read,
// and battery files shorter or longer than the RAM they hold. Run through
// the test machine, as a machine and a host use the core.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_machine.h"
#include "vesk/core_internal.h"
#include "vesk/machine.h"

using namespace testmachine;
namespace fs = std::filesystem;

namespace {

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class SideFiles : public testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
    TempDir dir;
};

// A game named with 245 bytes: its state slot and its battery file (250
// bytes with ".sav") are written at every save, not only the first.
TEST_F(SideFiles, GameWithALongNameSavesEveryTime) {
    const std::string stem(242, 'g');
    const std::string game = dir / (stem + ".gb");
    ASSERT_EQ(fs::path(game).filename().string().size(), 245u);
    WriteText(game, "a game");
    const int failures = WriteFailureCount();
    int written = 0;
    EXPECT_EQ(RunGame(FileCart(game),
                      [&](int f) {
                          const uint8_t ram[2] = {'r', static_cast<uint8_t>(f)};
                          const ImageBlock block{ram, 2};
                          written += WriteBatteryFile(".sav", &block, 1) == 0 ? 1 : 0;
                          script.saveBytes = {static_cast<uint8_t>(f)};
                          if (f < 3) SaveState(".st1");
                          if (f == 3) Quit();
                      }),
              0);
    EXPECT_EQ(written, 3);
    EXPECT_EQ(CoreErrorMessage(), nullptr);
    EXPECT_EQ(WriteFailureCount(), failures);
    EXPECT_EQ(ReadBytes(dir / (stem + ".st1")), std::vector<uint8_t>{2});
    EXPECT_EQ(ReadBytes(dir / (stem + ".sav")), (std::vector<uint8_t>{'r', 3}));
    EXPECT_EQ(Names(dir.path), (std::set<std::string>{stem + ".gb", stem + ".st1", stem + ".sav"}));
}

}  // namespace
