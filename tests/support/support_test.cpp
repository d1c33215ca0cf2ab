// The shared test helpers: where temporary folders go and that they leave
// nothing behind, files as bytes, bytes put into images.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vesk_test_support.h"

namespace {

namespace fs = std::filesystem;

// Checks the shared test helpers against the real file system and on small byte vectors. The
// folder test runs once for each root choice and compares the helper's path with a root worked out
// separately. The file tests make a temporary folder first and work inside it, so its destructor
// cleans up after them.
struct FolderCase {
    const char* prefix;
    vesktest::TempRoot root;
};

class TempFolderTest : public ::testing::TestWithParam<FolderCase> {};

// The inner block sets the folder's lifetime: its destructor runs at the closing brace, and only
// then can the removal be checked. The path is copied to a variable outside the block for that
// reason.
TEST_P(TempFolderTest, MadeUnderItsRootAndRemovedWithWhatItHolds) {
    const FolderCase c = GetParam();
    fs::path made;
    {
        vesktest::TempFolder folder(c.prefix, c.root);
        made = folder.path;
        std::error_code error;
        // Repeats the helper's choice of root, so the test also holds on systems without /dev/shm.
        const fs::path root = c.root == vesktest::TempRoot::MemoryFirst && fs::is_directory("/dev/shm", error)
                                  ? fs::path("/dev/shm")
                                  : fs::temp_directory_path();
        EXPECT_EQ(made.parent_path(), root);
        const std::string name = made.filename().string();
        // mkdtemp fills in six characters, so "vesk-test-" with its 10 gives 16.
        ASSERT_EQ(name.size(), std::string(c.prefix).size() + 6) << name;
        EXPECT_EQ(name.substr(0, std::string(c.prefix).size()), c.prefix);
        ASSERT_TRUE(fs::is_directory(made));

        // Same prefix while the first folder still exists: the names must differ.
        vesktest::TempFolder other(c.prefix, c.root);
        EXPECT_NE(other.path, made);

        // Nested content makes sure that the removal is recursive.
        fs::create_directories(made / "inner" / "deeper");
        vesktest::WriteFile(made / "inner" / "deeper" / "file.bin", {1, 2, 3});
        vesktest::WriteFile(made / "top.sav", {4});
    }
    EXPECT_FALSE(fs::exists(made)) << made;
}

INSTANTIATE_TEST_SUITE_P(Roots, TempFolderTest,
                         ::testing::Values(FolderCase{"vesk-test-", vesktest::TempRoot::MemoryFirst},
                                           FolderCase{"vesk-test-", vesktest::TempRoot::System}));

TEST(SupportFiles, WriteReplacesTheWholeFileAndReadGivesItBack) {
    vesktest::TempFolder folder("vesk-test-");
    const fs::path path = folder.path / "data.bin";
    // Zero bytes, line ends and 0x1A would suffer from text mode or from string handling.
    const std::vector<uint8_t> first = {0x00, 0xFF, 0x1A, 0x0A, 0x0D, 0x00, 0x80};
    vesktest::WriteFile(path, first);
    EXPECT_EQ(vesktest::ReadFile(path), first);
    // Two bytes over seven: without truncation the last five old bytes would remain.
    vesktest::WriteFile(path, {0x42, 0x00});
    EXPECT_EQ(vesktest::ReadFile(path), (std::vector<uint8_t>{0x42, 0x00}));
    EXPECT_EQ(fs::file_size(path), 2u);
    // An empty file and a missing one both read as empty, so existence is checked separately.
    vesktest::WriteFile(path, {});
    EXPECT_TRUE(vesktest::ReadFile(path).empty());
    EXPECT_TRUE(fs::exists(path));
}

TEST(SupportFiles, MissingFileReadsEmpty) {
    vesktest::TempFolder folder("vesk-test-");
    EXPECT_TRUE(vesktest::ReadFile(folder.path / "absent.bin").empty());
}

TEST(SupportFiles, ExistingFileOnlyWhenThere) {
    vesktest::TempFolder folder("vesk-test-");
    // Kept in a named string because the c_str() pointers below must stay valid.
    const std::string dir = folder.path.string();
    EXPECT_EQ(vesktest::ExistingFile(dir.c_str(), "game", ".nes"), "");
    vesktest::WriteFile(folder.path / "game.nes", {1});
    EXPECT_EQ(vesktest::ExistingFile(dir.c_str(), "game", ".nes"), (folder.path / "game.nes").string());
    EXPECT_EQ(vesktest::ExistingFile(dir.c_str(), "game", ".sfc"), "");
}

// Covers both overloads, the list and the vector. Put does not grow the image; the second call
// ends exactly at its last byte, index 7.
TEST(SupportBytes, PutWritesAtTheOffsetAndNothingElse) {
    std::vector<uint8_t> image(8, 0xEE);
    vesktest::Put(image, 1, {0x01, 0x02});
    vesktest::Put(image, 5, std::vector<uint8_t>{0x05, 0x06, 0x07});
    EXPECT_EQ(image, (std::vector<uint8_t>{0xEE, 0x01, 0x02, 0xEE, 0xEE, 0x05, 0x06, 0x07}));
}

}  // namespace
