// Side files beside games from outside: names near the file system's limit,
// side files that are links, battery files that exist but cannot be read,
// and battery files shorter or longer than the RAM they hold. Run through
// the test machine, as a machine and a host use the core.

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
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

std::string Message() { return CoreErrorMessage() != nullptr ? CoreErrorMessage() : ""; }

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The lines WriteFailureTexts gained since `before` of them.
std::vector<std::string> LinesSince(size_t before) {
    std::vector<std::string> all = WriteFailureTexts();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
}

class SideFiles : public testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
    TempDir dir;
};

// A game folder from elsewhere (games/) beside the player's own files
// (home/) and a folder the player synchronises (sync/).
class HostileFolder : public SideFiles {
protected:
    void SetUp() override {
        SideFiles::SetUp();
        fs::create_directory(dir.path / "games");
        fs::create_directory(dir.path / "home");
        fs::create_directory(dir.path / "sync");
        WriteText(dir / "games/g.bin", "a game");
        WriteText(dir / "home/.bashrc", "export PATH=/bin\n");
        home = fs::canonical(dir.path / "home").string();
    }
    void Link(const std::string& name, const std::string& target) {
        fs::create_symlink(target, dir.path / "games" / name);
    }
    std::string Game(const std::string& name) const { return dir / ("games/" + name); }
    static std::string Refused(const std::string& side, const std::string& target, const char* ending) {
        return side + ": a link to " + target + ", which is not a " + ending + " file: not read or written";
    }
    std::string home;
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

// Links in a downloaded folder that lead to the player's files (or to where
// one would be made) are neither read nor written, whatever asks for them:
// battery RAM, a state load and save, a capture, a recording. Each says so
// once, in the line the host shows, and counts as a failed save.
TEST_F(HostileFolder, LinksToFilesOfAnotherKindAreNeitherReadNorWritten) {
    Link("g.sav", "../home/.bashrc");
    Link("g.st1", "../home/new-autostart.desktop");   // dangling
    Link("g.st2", "../home/.bashrc");
    Link("g.bmp", "../home/.profile");                // dangling
    Link("g.wav", "../home/.bashrc");
    WriteText(dir / "sync/g.st3", "old state");       // a chain whose last step leaves the kind
    fs::create_symlink("../home/.bashrc", dir.path / "sync/g.st3.link.st3");
    Link("g.st3", "../sync/g.st3.link.st3");
    fs::remove(dir.path / "sync/g.st3");
    const size_t before = WriteFailureTexts().size();
    const int failures = WriteFailureCount();
    script.saveBytes = {'o', 'w', 'n', 'e', 'd'};
    uint8_t ram[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t read = 99;
    int written = 0;
    std::vector<std::string> messages;
    std::vector<uint8_t> pixels(4 * 4 * 2);
    EmuScreen screen{pixels.data(), 4, 4, 8, 16, 0, 0xF800, 0x07E0, 0x001F, 0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunGame(FileCart(Game("g.bin")),
                      [&](int f) {
                          // What the request of the frame before gave (each differs from the one before it).
                          if (f >= 2 && f != 5) messages.push_back(Message());
                          if (f == 1) {
                              const ImageBuffer buffer{ram, sizeof ram};
                              read = ReadBatteryFile(".sav", &buffer, 1, sizeof ram);
                              SaveState(".st1");
                          }
                          if (f == 2) LoadState(".st2");
                          if (f == 3) SaveState(".st3");
                          if (f == 4) CaptureScreen(nullptr);
                          if (f == 5) {
                              (void)MakeImage(&screen);
                              messages.push_back(Message());
                              RecordSound(".wav");
                          }
                          if (f == 6) {
                              const ImageBlock block{"mine", 4};
                              written = WriteBatteryFile(".sav", &block, 1);
                              Quit();
                          }
                      }),
              0);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(std::vector<uint8_t>(ram, ram + 8), std::vector<uint8_t>(8, 0));   // the game runs with empty RAM
    EXPECT_EQ(written, -1);
    EXPECT_EQ(messages,
              (std::vector<std::string>{"Save Error", "Load Error", "Save Error", "Capture Error", "Rec. Error"}));
    EXPECT_EQ(CountCalls("demo.Load"), 0);
    EXPECT_EQ(CountCalls("demo.Save"), 0);
    const std::string bashrc = home + "/.bashrc";
    const std::vector<std::string> expected = {
        Refused(Game("g.sav"), bashrc, ".sav"), Refused(Game("g.st1"), home + "/new-autostart.desktop", ".st1"),
        Refused(Game("g.st2"), bashrc, ".st2"), Refused(Game("g.st3"), bashrc, ".st3"),
        Refused(Game("g.bmp"), home + "/.profile", ".bmp"), Refused(Game("g.wav"), bashrc, ".wav")};
    EXPECT_EQ(LinesSince(before), expected);
    EXPECT_EQ(WriteFailureCount(), failures + 6);
    std::string said;
    for (const std::string& line : expected) said += "VESK: can not write " + line + "\n";
    EXPECT_EQ(warnings, said);
    // The player's files as they were, nothing made beside them, the links as they were.
    EXPECT_EQ(Text(ReadBytes(bashrc)), "export PATH=/bin\n");
    EXPECT_EQ(Names(dir.path / "home"), std::set<std::string>{".bashrc"});
    for (const char* name : {"g.sav", "g.st1", "g.st2", "g.st3", "g.bmp", "g.wav"}) {
        EXPECT_TRUE(fs::is_symlink(Game(name))) << name;
    }
    EXPECT_EQ(Names(dir.path / "games"),
              (std::set<std::string>{"g.bin", "g.sav", "g.st1", "g.st2", "g.st3", "g.bmp", "g.wav"}));
}

// Links a player makes on purpose, to a file of the same kind (a save kept
// in a synchronised folder), are followed for reading and writing, through
// a chain too, to a file that is not there yet too; they stay links.
TEST_F(HostileFolder, LinksToTheSameKindOfFileAreFollowed) {
    WriteText(dir / "sync/g.sav", "saved");
    WriteText(dir / "sync/clock.tim", "12345");
    fs::create_symlink("clock.tim", dir.path / "sync/clock-link");
    Link("g.sav", "../sync/g.sav");
    Link("g.tim", "../sync/clock-link");         // the file it finally leads to is a .tim
    Link("g.st1", "../sync/slot-one.st1");       // not there yet
    const int failures = WriteFailureCount();
    script.saveBytes = {'S', 'T'};
    std::string ram(5, '\0');
    std::string clock(5, '\0');
    int written = -1;
    EXPECT_EQ(RunGame(FileCart(Game("g.bin")),
                      [&](int f) {
                          if (f == 1) {
                              const ImageBuffer ramBuffer{ram.data(), 5};
                              const ImageBuffer clockBuffer{clock.data(), 5};
                              EXPECT_EQ(ReadBatteryFile(".sav", &ramBuffer, 1, 5), 5u);
                              EXPECT_EQ(ReadBatteryFile(".tim", &clockBuffer, 1, 5), 5u);
                              SaveState(".st1");
                          }
                          if (f == 2) {
                              const ImageBlock ramBlock{"SAVED", 5};
                              const ImageBlock clockBlock{"54321", 5};
                              written = WriteBatteryFile(".sav", &ramBlock, 1) |
                                        WriteBatteryFile(".tim", &clockBlock, 1);
                              Quit();
                          }
                      }),
              0);
    EXPECT_EQ(ram, "saved");
    EXPECT_EQ(clock, "12345");
    EXPECT_EQ(written, 0);
    EXPECT_EQ(CoreErrorMessage(), nullptr);
    EXPECT_EQ(WriteFailureCount(), failures);
    EXPECT_EQ(Text(ReadBytes(dir / "sync/g.sav")), "SAVED");
    EXPECT_EQ(Text(ReadBytes(dir / "sync/clock.tim")), "54321");
    EXPECT_EQ(Text(ReadBytes(dir / "sync/slot-one.st1")), "ST");
    for (const char* name : {"g.sav", "g.tim", "g.st1"}) EXPECT_TRUE(fs::is_symlink(Game(name))) << name;
    EXPECT_TRUE(fs::is_symlink(dir.path / "sync/clock-link"));
    EXPECT_EQ(Names(dir.path / "sync"), (std::set<std::string>{"g.sav", "clock.tim", "clock-link", "slot-one.st1"}));
}

// ---- Battery files that exist but cannot be read -----------------------------

// Runs `body` in a child process without the power to read every file (root
// has it: the child becomes "nobody" then) and gives what the body printed
// to its standard output, or "child failed".
std::string InUnprivilegedChild(const std::function<void()>& body) {
    std::fflush(stdout);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return "child failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        if (::dup2(pipeEnds[1], STDOUT_FILENO) < 0) ::_exit(2);
        (void)!::freopen("/dev/null", "w", stderr);
        body();
        std::fflush(stdout);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child failed";
    }
    return said;
}

// What a game does with a battery file: reads it into RAM (two banks), then
// writes the RAM back at tear-down; and all of it once more, as a reload
// would. Printed besides the log: "run:" with what was read, the RAM and
// the write's result, for each run; "line:" for each new line of
// WriteFailureTexts; "count:" with what WriteFailureCount gained.
void TwoRunsOfAGameWithBattery(const Cartridge& cart) {
    const size_t before = WriteFailureTexts().size();
    const int failures = WriteFailureCount();
    for (int run = 0; run < 2; ++run) {
        (void)RunOnce(cart, [&] {
            uint8_t ram[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            const ImageBuffer banks[2] = {{ram, 4}, {ram + 4, 4}};
            const uint32_t read = ReadBatteryFile(".sav", banks, 2, 8);
            const ImageBlock blocks[2] = {{"RAM:", 4}, {"game", 4}};
            const int written = WriteBatteryFile(".sav", blocks, 2);
            std::printf("run: read %u ram", static_cast<unsigned>(read));
            for (uint8_t byte : ram) std::printf(" %u", byte);
            std::printf(" written %d\n", written);
        });
    }
    for (const std::string& line : LinesSince(before)) std::printf("line: %s\n", line.c_str());
    std::printf("count: %d\n", WriteFailureCount() - failures);
}

// The lines of `text` that start with `prefix`.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0) lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// A battery file that exists but cannot be read (no permission, a folder,
// not a regular file): the game runs with empty RAM, the file is never
// written over in this run, and that is said once, naming the file and why,
// and counted as a failed save.
TEST_F(SideFiles, BatteryFileThatCannotBeReadIsKeptAsItIs) {
    struct Case {
        const char* name;
        std::function<void(const std::string& save)> make;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"no permission",
         [](const std::string& save) {
             WriteText(save, "precious");
             ASSERT_EQ(::chmod(save.c_str(), 0), 0);
         },
         "Permission denied"},
        {"a folder", [](const std::string& save) { fs::create_directory(save); }, "Is a directory"},
        {"a FIFO",
         [](const std::string& save) {
             ASSERT_EQ(::mkfifo(save.c_str(), 0600), 0);
             ASSERT_EQ(::chmod(save.c_str(), 0666), 0);
         },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        ASSERT_EQ(::chmod(folder.path.c_str(), 0777), 0);   // the child may run as "nobody"
        WriteText(folder / "g.bin", "a game");
        ASSERT_EQ(::chmod((folder / "g.bin").c_str(), 0644), 0);
        const std::string save = folder / "g.sav";
        c.make(save);
        const Cartridge cart = FileCart(folder / "g.bin");
        const std::string said = InUnprivilegedChild([&] { TwoRunsOfAGameWithBattery(cart); });
        const std::string run = "run: read 0 ram 0 0 0 0 0 0 0 0 written -1";
        EXPECT_EQ(LinesStarting(said, "run: "), (std::vector<std::string>{run, run})) << said;
        EXPECT_EQ(LinesStarting(said, "line: "),
                  std::vector<std::string>{"line: " + save + ": could not be read (" + c.why +
                                           "); it is kept as it is and not written over"})
            << said;
        EXPECT_EQ(LinesStarting(said, "count: "), std::vector<std::string>{"count: 1"}) << said;
        EXPECT_EQ(LinesStarting(said, "  Writing to").size(), 0u) << said;
        EXPECT_EQ(LinesStarting(said, "  Keeping " + save + " as it is").size(), 2u) << said;
        ::chmod(save.c_str(), 0600);
        if (fs::is_regular_file(save)) {
            EXPECT_EQ(Text(ReadBytes(save)), "precious");
        }
        EXPECT_EQ(Names(folder.path), (std::set<std::string>{"g.bin", "g.sav"}));
    }
}

// ---- Battery files shorter or longer than the RAM -------------------------------

// Read into two banks (3 and 5 bytes) of a game that keeps 8, then written
// back: a short file gives what it has, the rest zero, with a warning that
// is no failure; a longer one fills the RAM and keeps what lies beyond it,
// which goes back after the RAM unchanged.
TEST_F(SideFiles, ShortAndLongBatteryFiles) {
    struct Case {
        std::string file;
        uint32_t read;
        std::string ram;       // after reading
        std::string warning;   // "" none; else what follows the file's name
        std::string written;   // the file after the write-back of "ABCDEFGH"
    };
    const std::string shortWarning =
        " holds 2 bytes, fewer than the 8 the game keeps in it: the rest starts as zeros\n";
    const std::vector<Case> cases = {
        {"ab", 2, std::string("ab\0\0\0\0\0\0", 8), shortWarning, "ABCDEFGH"},
        {"abcdefgh", 8, "abcdefgh", "", "ABCDEFGH"},
        {"abcdefgh+clock", 8, "abcdefgh", "", "ABCDEFGH+clock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string save = dir / "g.sav";
        WriteText(save, c.file);
        const int failures = WriteFailureCount();
        std::string ram(8, 'x');
        uint32_t read = 0;
        int written = -1;
        testing::internal::CaptureStderr();
        (void)RunOnce(FileCart(dir / "g.bin"), [&] {
            const ImageBuffer banks[2] = {{ram.data(), 3}, {ram.data() + 3, 5}};
            std::fill(ram.begin(), ram.end(), '\0');
            read = ReadBatteryFile(".sav", banks, 2, 8);
            const ImageBlock blocks[2] = {{"ABC", 3}, {"DEFGH", 5}};
            written = WriteBatteryFile(".sav", blocks, 2);
        });
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(ram, c.ram);
        EXPECT_EQ(warning, c.warning.empty() ? "" : "VESK: " + save + c.warning);
        EXPECT_EQ(written, 0);
        EXPECT_EQ(Text(ReadBytes(save)), c.written);
        EXPECT_EQ(WriteFailureCount(), failures);
    }
}

// More beyond the RAM than is ever kept in memory (a file of another kind,
// say): the RAM is read, but the file is kept as it is, said and counted.
TEST_F(SideFiles, BatteryFileFarLongerThanTheRamIsKeptAsItIs) {
    const std::string save = dir / "g.sav";
    std::vector<uint8_t> file(8 + (1u << 20) + 1, 0x5A);
    file[0] = 'a';
    WriteBytes(save, file);
    const size_t before = WriteFailureTexts().size();
    const int failures = WriteFailureCount();
    uint8_t ram[8] = {};
    uint32_t read = 0;
    int written = 0;
    testing::internal::CaptureStderr();
    (void)RunOnce(FileCart(dir / "g.bin"), [&] {
        const ImageBuffer bank{ram, 8};
        read = ReadBatteryFile(".sav", &bank, 1, 8);
        const ImageBlock block{"ABCDEFGH", 8};
        written = WriteBatteryFile(".sav", &block, 1);
    });
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(read, 8u);
    EXPECT_EQ(ram[0], 'a');
    EXPECT_EQ(written, -1);
    EXPECT_EQ(LinesSince(before),
              std::vector<std::string>{save + ": holds " + std::to_string(file.size()) +
                                       " bytes, too many to keep beyond the 8 the game keeps in it; it is kept as it "
                                       "is and not written over"});
    EXPECT_EQ(WriteFailureCount(), failures + 1);
    EXPECT_EQ(ReadBytes(save), file);
}

}  // namespace
