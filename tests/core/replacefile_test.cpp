// Files replaced only once complete: links followed, modes kept, nothing left
// behind by a process killed while writing, and the named fallback where
// unnamed files are refused. Every case runs with unnamed files (the default)
// and with the named fallback.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_machine.h"
#include "vesk/core_internal.h"
#include "vesk/machine.h"
#include "vesk/replacefile.h"

using namespace testmachine;
namespace fs = std::filesystem;

namespace {

mode_t ProcessUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

bool WriteAll(int fd, const std::string& text) { return ::write(fd, text.data(), text.size()) == ssize_t(text.size()); }

std::string ReadText(const std::string& path) {
    std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

class Replacement : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { vesk::ReplacementFile::UseUnnamedFilesForTest(GetParam()); }
    void TearDown() override { vesk::ReplacementFile::UseUnnamedFilesForTest(true); }
    bool Unnamed() const { return GetParam(); }
    TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(Kinds, Replacement, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& kind) { return kind.param ? "Unnamed" : "Named"; });

TEST_P(Replacement, NewFileTakesTheUmaskModeAndOnlyItsName) {
    vesk::ReplacementFile file;
    int fd = file.Open(dir / "g.sav");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WriteAll(fd, "new"));
    // While it is written an unnamed file has no name at all; the named
    // fallback shows as ".vesk-" with 14 letters of its own.
    std::set<std::string> during = Names(dir.path);
    if (Unnamed()) {
        EXPECT_TRUE(during.empty());
    } else {
        ASSERT_EQ(during.size(), 1u);
        EXPECT_EQ(during.begin()->rfind(".vesk-", 0), 0u);
        EXPECT_EQ(during.begin()->size(), std::string(".vesk-HHHHHHHHXXXXXX").size());
    }
    ASSERT_EQ(file.Commit(), 0);
    EXPECT_EQ(ReadText(dir / "g.sav"), "new");
    EXPECT_EQ(ModeOf(dir / "g.sav"), 0666 & ~ProcessUmask());
    EXPECT_EQ(Names(dir.path), std::set<std::string>{"g.sav"});
}

TEST_P(Replacement, OldFileKeepsItsModeAndIsReplacedWhole) {
    for (mode_t mode : {0600, 0640, 0755, 0444}) {
        WriteText(dir / "g.xcf", "a longer old document");
        ASSERT_EQ(::chmod((dir / "g.xcf").c_str(), mode), 0);
        vesk::ReplacementFile file;
        int fd = file.Open(dir / "g.xcf");
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(WriteAll(fd, "short"));
        ASSERT_EQ(file.Commit(), 0);
        EXPECT_EQ(ReadText(dir / "g.xcf"), "short");
        EXPECT_EQ(ModeOf(dir / "g.xcf"), mode) << std::oct << mode;
        EXPECT_EQ(Names(dir.path), std::set<std::string>{"g.xcf"});
    }
}

TEST_P(Replacement, LinkStaysALinkAndItsTargetIsReplaced) {
    // vesk.xcf in the settings folder links to a file in a dotfiles folder.
    fs::create_directory(dir.path / "dotfiles");
    fs::create_directory(dir.path / "settings");
    WriteText(dir / "dotfiles/vesk.xcf", "old");
    ASSERT_EQ(::chmod((dir / "dotfiles/vesk.xcf").c_str(), 0600), 0);
    fs::create_symlink("../dotfiles/vesk.xcf", dir.path / "settings/vesk.xcf");
    vesk::ReplacementFile file;
    int fd = file.Open(dir / "settings/vesk.xcf");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fs::path(file.FinalPath()).filename(), "vesk.xcf");
    EXPECT_EQ(fs::canonical(fs::path(file.FinalPath()).parent_path()), fs::canonical(dir.path / "dotfiles"));
    ASSERT_TRUE(WriteAll(fd, "new"));
    ASSERT_EQ(file.Commit(), 0);
    EXPECT_TRUE(fs::is_symlink(dir.path / "settings/vesk.xcf"));
    EXPECT_EQ(fs::read_symlink(dir.path / "settings/vesk.xcf"), "../dotfiles/vesk.xcf");
    EXPECT_EQ(ReadText(dir / "dotfiles/vesk.xcf"), "new");
    EXPECT_EQ(ModeOf(dir / "dotfiles/vesk.xcf"), 0600u);
    EXPECT_EQ(Names(dir.path / "dotfiles"), std::set<std::string>{"vesk.xcf"});
    EXPECT_EQ(Names(dir.path / "settings"), std::set<std::string>{"vesk.xcf"});
}

TEST_P(Replacement, ChainsAndDanglingLinksAreFollowed) {
    WriteText(dir / "real", "old");
    fs::create_symlink(dir.path / "real", dir.path / "middle");   // absolute
    fs::create_symlink("middle", dir.path / "first");              // relative
    fs::create_symlink("missing", dir.path / "dangling");
    for (const char* name : {"first", "dangling"}) {
        vesk::ReplacementFile file;
        int fd = file.Open(dir / name);
        ASSERT_GE(fd, 0) << name;
        ASSERT_TRUE(WriteAll(fd, name));
        ASSERT_EQ(file.Commit(), 0);
    }
    EXPECT_EQ(ReadText(dir / "real"), "first");
    EXPECT_EQ(ReadText(dir / "missing"), "dangling");  // made where the link points
    EXPECT_TRUE(fs::is_symlink(dir.path / "first"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "middle"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "dangling"));
    EXPECT_EQ(Names(dir.path), (std::set<std::string>{"dangling", "first", "middle", "missing", "real"}));
}

TEST_P(Replacement, RefusedTargetsChangeNothing) {
    fs::create_symlink("loop-b", dir.path / "loop-a");
    fs::create_symlink("loop-a", dir.path / "loop-b");
    fs::create_directory(dir.path / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        int error;
    };
    for (const Case& c : {Case{"loop-a", ELOOP}, Case{"folder", EISDIR}, Case{"fifo", EINVAL},
                          Case{"no-folder/g.sav", ENOENT}}) {
        vesk::ReplacementFile file;
        errno = 0;
        EXPECT_EQ(file.Open(dir / c.name), -1) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
        EXPECT_EQ(file.Commit(), -1);
    }
    EXPECT_EQ(Names(dir.path), (std::set<std::string>{"fifo", "folder", "loop-a", "loop-b"}));
}

TEST_P(Replacement, AbortAndDestructionKeepTheOldFile) {
    WriteText(dir / "g.st1", "old");
    {
        vesk::ReplacementFile file;
        int fd = file.Open(dir / "g.st1");
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(WriteAll(fd, "half"));
        file.Abort();
        EXPECT_EQ(file.Descriptor(), -1);
        EXPECT_EQ(file.Commit(), -1);
        fd = file.Open(dir / "g.st1");
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(WriteAll(fd, "half again"));
    }  // destroyed uncommitted
    EXPECT_EQ(ReadText(dir / "g.st1"), "old");
    EXPECT_EQ(Names(dir.path), std::set<std::string>{"g.st1"});
}

// The temporary name a writer of `target` gives its file (the named
// fallback, seen while it is written): ".vesk-", a part that depends on the
// target's name, and six letters of its own.
std::string TemporaryNameOf(const std::string& target) {
    vesk::ReplacementFile::UseUnnamedFilesForTest(false);
    const fs::path folder = fs::path(target).parent_path();
    const std::set<std::string> before = Names(folder);
    std::string made;
    {
        vesk::ReplacementFile file;
        EXPECT_GE(file.Open(target), 0);
        for (const std::string& name : Names(folder)) {
            if (before.count(name) == 0) made = name;
        }
    }
    vesk::ReplacementFile::UseUnnamedFilesForTest(true);
    EXPECT_EQ(made.size(), 20u) << made;
    return made;
}

// Names a killed writer left (a finished file linked in under its temporary
// name, or a named temporary file) go with the next commit to that target,
// in today's short form and in the "<name>.vesk-XXXXXX" form of earlier
// versions; a file another writer still holds, other targets' names and the
// user's own files stay.
TEST_P(Replacement, CommitRemovesTemporariesWithoutAWriter) {
    WriteText(dir / "g.sav", "old");
    const std::string stem = TemporaryNameOf(dir / "g.sav").substr(0, 14);   // ".vesk-" + hash
    const std::string otherStem = TemporaryNameOf(dir / "h.sav").substr(0, 14);
    ASSERT_NE(stem, otherStem);
    const std::set<std::string> gone = {"g.sav.vesk-abcdef", "g.sav.vesk-Z01234", stem + "abcdef", stem + "Z01234"};
    const std::set<std::string> kept = {"g.sav",           "g.sav.vesk-live00",  "g.sav.vesk-toolong",
                                        "g.sav.backup",    "h.sav.vesk-abcdef",  "g.sav.vesk-",
                                        "g.sav.vesk-folder", stem + "live00",    stem + "toolong",
                                        otherStem + "abcdef", stem,              ".vesk-abcdef"};
    for (const std::string& name : gone) WriteText(dir / name, "left");
    for (const std::string& name : kept) {
        if (name != "g.sav" && name != "g.sav.vesk-folder") WriteText(dir / name, "left");
    }
    fs::create_directory(dir.path / "g.sav.vesk-folder");
    int live = ::open((dir / "g.sav.vesk-live00").c_str(), O_RDONLY | O_CLOEXEC);
    int liveShort = ::open((dir / (stem + "live00")).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_GE(liveShort, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    ASSERT_EQ(::flock(liveShort, LOCK_EX), 0);
    vesk::ReplacementFile file;
    int fd = file.Open(dir / "g.sav");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WriteAll(fd, "new"));
    ASSERT_EQ(file.Commit(), 0);
    ::close(live);
    ::close(liveShort);
    EXPECT_EQ(ReadText(dir / "g.sav"), "new");
    EXPECT_EQ(Names(dir.path), kept);
}

// A name near the file system's limit of 255 bytes (a game named with 245
// bytes, and ".sav"): saved again and again, in both kinds, with nothing
// left behind, and a name a killed writer left is still found.
TEST_P(Replacement, NameNearTheLimitIsReplacedEveryTime) {
    const std::string name = std::string(246, 'g') + ".sav";
    ASSERT_EQ(name.size(), 250u);
    const std::string target = dir / name;
    const std::string left = TemporaryNameOf(target).substr(0, 14) + "k1ll3d";
    WriteText(dir / left, "left");
    for (const char* text : {"first", "second", "third"}) {
        vesk::ReplacementFile file;
        int fd = file.Open(target);
        ASSERT_GE(fd, 0) << text << ": " << std::strerror(errno);
        ASSERT_TRUE(WriteAll(fd, text));
        ASSERT_EQ(file.Commit(), 0) << text << ": " << std::strerror(errno);
        EXPECT_EQ(ReadText(target), text);
        EXPECT_EQ(Names(dir.path), std::set<std::string>{name});
    }
}

// A child process writes a large file and is killed before it commits; with
// unnamed files (the default) the folder then holds exactly what it held
// before. (A named temporary file would outlive the process by nature.)
TEST(UnnamedReplacement, KilledWhileWritingLeavesNothingBehind) {
    TempDir dir;
    WriteText(dir / "pc.st1", "old");
    const std::string target = dir / "pc.st1";
    for (int round = 0; round < 5; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            vesk::ReplacementFile file;
            int fd = file.Open(target);
            std::string block(64 * 1024, static_cast<char>('a' + round));
            for (int i = 0; fd >= 0 && i < 6; ++i) (void)!::write(fd, block.data(), block.size());
            ::raise(SIGKILL);
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
    }
    EXPECT_EQ(ReadText(target), "old");
    EXPECT_EQ(Names(dir.path), std::set<std::string>{"pc.st1"});
}

// The same through the core's file layer, as a state save writes.
TEST(CoreFileLayer, KilledDuringASaveLeavesOnlyTheOldFile) {
    TempDir dir;
    WriteText(dir / "pc.st1", "old state");
    const std::string target = dir / "pc.st1";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (OpenFileImage(target.c_str(), 1) == 1) {
            std::vector<uint8_t> state(362 * 1024, 0x5A);
            (void)WriteFileImage(state.data(), static_cast<uint32_t>(state.size()));
        }
        ::raise(SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadText(target), "old state");
    EXPECT_EQ(Names(dir.path), std::set<std::string>{"pc.st1"});
}

TEST(CoreFileLayer, CommittedSaveThroughALinkKeepsTheLinkAndMode) {
    TempDir dir;
    fs::create_directory(dir.path / "saves");
    WriteText(dir / "saves/g.st2", "old");
    ASSERT_EQ(::chmod((dir / "saves/g.st2").c_str(), 0600), 0);
    fs::create_symlink("saves/g.st2", dir.path / "g.st2");
    ASSERT_EQ(OpenFileImage((dir / "g.st2").c_str(), 1), 1u);
    ASSERT_EQ(WriteFileImage("new", 3), 0);
    ASSERT_EQ(CommitFileImage(), 0);
    EXPECT_TRUE(fs::is_symlink(dir.path / "g.st2"));
    EXPECT_EQ(ReadText(dir / "saves/g.st2"), "new");
    EXPECT_EQ(ModeOf(dir / "saves/g.st2"), 0600u);
    EXPECT_EQ(Names(dir.path / "saves"), std::set<std::string>{"g.st2"});
}

}  // namespace
