// State files through the core's requests: the 147 bytes of the body, a
// save loaded into a freshly built machine saves the same bytes again, and
// every truncated or damaged file fails with "Load Error" and leaves the
// machine as it was. Also the sound-state section of a sound recording.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vesk/core_internal.h"

#include "machine_support.h"

using namespace sfamicom;

namespace {

// CLC / XCE / REP #$30 / LDA #$1234 / LDX #$5678 / LDY #$9ABC / idle: BRA idle (at 800D)
std::vector<uint8_t> RegisterProgram() {
    // The 13 bytes ahead of the loop put BRA at offset 0x0D, which is 800D when the program starts
    // at 8000. OtherProgram must keep its loop at the same address, because a state carries PC but
    // not the program.
    std::vector<uint8_t> rom = sftest::BuildRom(0x10000, sftest::Layout::LoROM);
    sftest::PutProgram(rom, sftest::Layout::LoROM,
                       {0x18, 0xFB, 0xC2, 0x30, 0xA9, 0x34, 0x12, 0xA2, 0x78, 0x56, 0xA0, 0xBC, 0x9A, 0x80, 0xFE});
    return rom;
}

// Other values, then the same idle loop at 800D:
// CLC / XCE / SEP #$30 / LDA #$11 / LDX #$22 / LDY #$33 / JMP $800D / (800D) BRA *
std::vector<uint8_t> OtherProgram() {
    std::vector<uint8_t> rom = sftest::BuildRom(0x10000, sftest::Layout::LoROM);
    // JMP $800D goes to the very next instruction. Its three bytes fill the room left by the
    // shorter 8-bit immediates, so 800D holds BRA * in both programs and a PC loaded from the
    // other one's state lands on the idle loop.
    sftest::PutProgram(rom, sftest::Layout::LoROM,
                       {0x18, 0xFB, 0xE2, 0x30, 0xA9, 0x11, 0xA2, 0x22, 0xA0, 0x33, 0x4C, 0x0D, 0x80, 0x80, 0xFE});
    return rom;
}

// 41 characters, compared by strlen, so the file holds no terminating zero after them. The offsets
// in Damages count on this length.
constexpr const char* Version = "VESK SUPERFAMICOM State File Version 0.27";

class StateFiles : public ::testing::Test {
protected:
    // Must stay declared before game and base: members are initialised in declaration order and
    // both read folder.path.
    sftest::TempFolder folder;
    std::string game = (folder.path / "game.smc").string();
    std::string base = (folder.path / "game").string();
    std::filesystem::path File(const char* extension) const { return folder.path / (std::string("game") + extension); }

    void SetUp() override { ResetCoreForTest(); }

    // Runs `rom` as a file; the hook gets the frame number and returns false to quit.
    int Run(const std::vector<uint8_t>& rom, std::function<bool(int)> hook) {
        // Each run overwrites game.smc but keeps the state files beside it, which is how one run
        // can load what an earlier one saved under the same base name.
        sftest::WriteFile(game, rom);
        return sftest::RunFile(game, base, std::move(hook));
    }

    // Saves the state of `rom` into `extension` in its first frame.
    std::vector<uint8_t> SaveOf(const std::vector<uint8_t>& rom, const char* extension) {
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. Callers check the size themselves.
        EXPECT_EQ(Run(rom,
                      [&](int frame) {
                          if (frame == 1) SaveState(extension);
                          return frame < 2;
                      }),
                  0);
        return sftest::ReadFile(File(extension));
    }
};

TEST_F(StateFiles, BodyHoldsTheTagsAndTheProcessorWords) {
    const std::vector<uint8_t> state = SaveOf(RegisterProgram(), ".sta");
    ASSERT_EQ(state.size(), 147u);
    size_t offset = 0;
    // Checks one tag at offset and steps past it, so the calls must follow the order of the file.
    const auto expectText = [&](const char* text) {
        const size_t length = std::strlen(text);
        EXPECT_EQ(std::string(state.begin() + offset, state.begin() + offset + length), text);
        offset += length;
    };
    // Little-endian word counted from the current offset, so it reads the processor words only
    // between the CPU tag and the step of 14. There offset is 41 + 17 = 58, and word(0) is bytes
    // 58 and 59, 0x34 and 0x12.
    const auto word = [&](size_t index) { return state[offset + 2 * index] | (state[offset + 2 * index + 1] << 8); };
    expectText(Version);
    expectText("SUPER FAMICOM CPU");
    EXPECT_EQ(word(0), 0x1234);   // A
    EXPECT_EQ(word(1), 0x5678);   // X
    EXPECT_EQ(word(2), 0x9ABC);   // Y
    EXPECT_EQ(word(3), 0x01FF);   // S
    EXPECT_EQ(word(4), 0x800D);   // PC on the idle loop
    EXPECT_EQ(word(5) & 0x30, 0); // P: 16-bit accumulator and index
    // P is an 8-bit register stored as a word, so its high byte is 0.
    EXPECT_EQ(word(5) >> 8, 0);
    EXPECT_EQ(word(6), 0);        // nothing pending
    // Seven words of two bytes each.
    offset += 14;
    expectText("SUPER FAMICOM Memory");
    expectText("SUPER FAMICOM Video");
    expectText("SUPER FAMICOM Sound");
    expectText("SUPER FAMICOM Pad");
    // The last four sections are bare tags: 41 + 17 + 14 + 20 + 19 + 19 + 17 = 147.
    EXPECT_EQ(offset, state.size());
    EXPECT_EQ(CoreErrorMessage(), nullptr);
}

TEST_F(StateFiles, LoadedIntoAFreshMachineSavesTheSameBytes) {
    const std::vector<uint8_t> first = SaveOf(RegisterProgram(), ".st1");
    ASSERT_EQ(first.size(), 147u);
    std::filesystem::copy_file(File(".st1"), File(".sta"));
    ASSERT_EQ(Run(OtherProgram(),
                  [&](int frame) {
                      if (frame == 1) {
                          // Only the low byte is compared, since SEP #$30 makes LDA #$11 load 8
                          // bits. It shows that the 0x1234 seen a frame later came from the file.
                          EXPECT_EQ(Get65C816Accumulater() & 0xFF, 0x11);
                          LoadState(".sta");
                      }
                      if (frame == 2) {
                          EXPECT_EQ(Get65C816Accumulater(), 0x1234);
                          EXPECT_EQ(Get65C816XRegister(), 0x5678);
                          SaveState(".st2");
                      }
                      return frame < 3;
                  }),
              0);
    EXPECT_EQ(CoreErrorMessage(), nullptr);
    // Covers what the register checks above leave out: Y, S, PC and P, which has to go back from
    // 8-bit to 16-bit registers.
    EXPECT_EQ(sftest::ReadFile(File(".st2")), first);
}

TEST_F(StateFiles, LoadRestoresRegistersButNotMemory) {
    ASSERT_EQ(Run(RegisterProgram(),
                  [&](int frame) {
                      if (frame == 1) {
                          sftest::Poke(0x7E0300, 0x11);
                          SaveState(".sta");
                      }
                      if (frame == 2) {
                          // Changed after the save, so a load that restored memory would bring
                          // back 0x11.
                          sftest::Poke(0x7E0300, 0x22);
                          LoadState(".sta");
                      }
                      if (frame == 3) {
                          EXPECT_EQ(sftest::Peek(0x7E0300), 0x22);
                          EXPECT_EQ(Get65C816Accumulater(), 0x1234);
                      }
                      return frame < 3;
                  }),
              0);
    EXPECT_EQ(CoreErrorMessage(), nullptr);
}

// ---- Truncated and damaged files ---------------------------------------------------------
struct Damage {
    const char* name;
    size_t keep;        // bytes kept (truncation); 147 = whole file
    int flipOffset;     // byte flipped, -1 for none
};

// Sections end at 41 (version), 58 (CPU tag), 72 (processor words), 92 (memory), 111 (video), 130
// (sound) and 147 (pad). Cuts fall both on these borders and inside sections. The flips all hit
// tag text, none the register values in bytes 58-71. A change to any tag's length moves every
// later offset here.
const Damage Damages[] = {
    {"empty", 0, -1},
    {"one byte", 1, -1},
    {"version cut", 40, -1},
    {"version only", 41, -1},
    {"cpu tag cut", 50, -1},
    {"cpu words cut", 60, -1},
    {"cpu section only", 72, -1},
    {"memory tag cut", 80, -1},
    {"before video", 92, -1},
    {"before sound", 111, -1},
    {"before pad", 130, -1},
    {"last byte missing", 146, -1},
    {"version byte", 147, 5},
    {"version number", 147, 40},
    {"cpu tag", 147, 41},
    {"cpu tag end", 147, 57},
    {"memory tag", 147, 72},
    {"video tag", 147, 92},
    {"sound tag end", 147, 129},
    {"pad tag", 147, 130},
    {"pad tag end", 147, 146},
};

// StateFiles already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class StateDamage : public StateFiles, public ::testing::WithParamInterface<Damage> {};

TEST_P(StateDamage, LoadFailsAndTheMachineIsAsItWas) {
    const Damage& d = GetParam();
    // A good file from the other program's registers, damaged.
    std::vector<uint8_t> damaged = SaveOf(OtherProgram(), ".good");
    ASSERT_EQ(damaged.size(), 147u);
    // Flipping 0x20 turns 'S' into 's' and the '7' at offset 40 into 0x17, so the tag no longer
    // matches while the size stays 147.
    if (d.flipOffset >= 0) damaged[static_cast<size_t>(d.flipOffset)] ^= 0x20;
    damaged.resize(d.keep);
    sftest::WriteFile(File(".bad"), damaged);
    ResetCoreForTest();

    std::vector<uint8_t> before;
    ASSERT_EQ(Run(RegisterProgram(),
                  [&](int frame) {
                      // The idle loop changes no register, so .before and .after can differ only
                      // through the load between them. The damaged file holds 0x11 and 0x22 for A
                      // and X, so even a partly applied load would show.
                      if (frame == 1) SaveState(".before");
                      if (frame == 2) LoadState(".bad");
                      if (frame == 3) {
                          EXPECT_STREQ(CoreErrorMessage(), "Load Error");
                          EXPECT_EQ(Get65C816Accumulater(), 0x1234);
                          EXPECT_EQ(Get65C816XRegister(), 0x5678);
                          SaveState(".after");
                      }
                      return frame < 4;
                  }),
              0);
    EXPECT_EQ(sftest::ReadFile(File(".after")), sftest::ReadFile(File(".before")));
    // Two empty files would also compare equal, so the size is checked too.
    EXPECT_EQ(sftest::ReadFile(File(".before")).size(), 147u);
}

std::string DamageName(const ::testing::TestParamInfo<Damage>& param) {
    std::string name;
    // Test names may hold only letters, digits and underscores, so "cpu tag end" becomes
    // cpu_tag_end. Names in Damages must stay unique.
    for (const char* p = param.param.name; *p != '\0'; ++p) name += *p == ' ' ? '_' : *p;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, StateDamage, ::testing::ValuesIn(Damages), DamageName);

TEST_F(StateFiles, OtherMachinesFileIsRefused) {
    // Full size on purpose: the length is right and the text first differs at offset 5, 'F' where
    // this machine has 'S'.
    std::vector<uint8_t> foreign(147, 0);
    const char* tag = "VESK FAMICOM State File Version 0.27";
    std::memcpy(foreign.data(), tag, std::strlen(tag));
    sftest::WriteFile(File(".sta"), foreign);
    ASSERT_EQ(Run(RegisterProgram(),
                  [&](int frame) {
                      if (frame == 1) LoadState(".sta");
                      if (frame == 2) {
                          EXPECT_STREQ(CoreErrorMessage(), "Load Error");
                          EXPECT_EQ(Get65C816Accumulater(), 0x1234);
                      }
                      return frame < 2;
                  }),
              0);
}

// ---- Sound recording ---------------------------------------------------------------------
TEST_F(StateFiles, SoundFileHoldsTheSoundTagAsItsSection) {
    ASSERT_EQ(Run(RegisterProgram(),
                  [&](int frame) {
                      if (frame == 1) RecordSound(".snd");
                      if (frame == 4) RecordEnd();
                      return frame < 5;
                  }),
              0);
    const std::vector<uint8_t> file = sftest::ReadFile(File(".snd"));
    // The 18-byte file header runs straight into the same 19-byte sound tag that state files use,
    // with no separator.
    const std::string head = "VESK Sound File SFSUPER FAMICOM Sound";
    // Guards the iterator range and the unsigned subtraction below against a short file.
    ASSERT_GE(file.size(), head.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + static_cast<long>(head.size())), head);
    // After it only end-of-frame marks: the machine writes no sound registers.
    ASSERT_EQ((file.size() - head.size()) % 3, 0u);
    for (size_t i = head.size(); i < file.size(); ++i) EXPECT_EQ(file[i], 0xFF) << i;
}

}  // namespace
