// The state file: a busy program's state saved, loaded into a freshly built
// machine and saved again gives the same bytes; every truncation, every
// damaged tag and an out-of-range line counter fail the load and leave the
// running machine exactly as it was (its own state saved before and after
// compares equal).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "machine_test_support.h"

using namespace pcengine;
using pctest::BuildCard;
using pctest::PutCode;

namespace {

// Maps the battery RAM at $6000, starts the timer, turns the display on,
// writes a video RAM word and a sound register, then counts in zero page and
// battery RAM and strobes the pad port forever.
std::vector<uint8_t> BusyCard() {
    std::vector<uint8_t> card = BuildCard(16);
    // The closing BRA counts from the instruction after it: 0xEF is -17, and 0xE036 - 17 = 0xE025,
    // the loop's start. Bytes added before the loop move that address, which another test below
    // also uses as its program counter.
    PutCode(card, 0xE000, {
        0xA9, 0xF7, 0x53, 0x08,         // E000 LDA #$F7 / TAM #$08 (MPR3)
        0xA9, 0x05, 0x8D, 0x00, 0x0C,   // E004 LDA #$05 / STA $0C00 (timer reload)
        0xA9, 0x01, 0x8D, 0x01, 0x0C,   // E009 LDA #$01 / STA $0C01 (timer on)
        0x03, 0x05, 0x13, 0xC8, 0x23, 0x00,   // E00E ST0 #5 / ST1 #$C8 / ST2 #0
        0x03, 0x00, 0x13, 0x40, 0x23, 0x00,   // E014 ST0 #0 / ST1 #$40 / ST2 #0
        0x03, 0x02, 0x13, 0x34, 0x23, 0x12,   // E01A ST0 #2 / ST1 #$34 / ST2 #$12
        0xA9, 0x1F, 0x8D, 0x01, 0x08,   // E020 LDA #$1F / STA $0801 (sound)
        0xE6, 0x00,                     // E025 loop: INC $00
        0xEE, 0x00, 0x60,               // E027 INC $6000
        0xA5, 0x00, 0x8D, 0x00, 0x10,   // E02A LDA $00 / STA $1000
        0xAD, 0x00, 0x10, 0x85, 0x01,   // E02F LDA $1000 / STA $01
        0x80, 0xEF,                     // E034 BRA loop
    });
    return card;
}

// Returns true only once the file is committed. If the save fails, the image is closed without a
// commit, so the next open does not meet one left over.
bool SaveTo(const char* extension) {
    if (OpenImage(extension, 1) == 0) return false;
    if (PCEngine_Save() != 0) {
        CloseImage();
        return false;
    }
    return CommitImage() == 0;
}

int LoadFrom(const char* extension) {
    // A file that cannot be opened gives -2, apart from the -1 of a refused load, so a missing
    // file cannot pass for a correctly refused one.
    if (OpenImage(extension, 0) == 0) return -2;
    const int result = PCEngine_Load();
    CloseImage();
    return result;
}

// Gives the position of the text's first byte, without looking for a terminating zero, or npos if
// it does not occur. The start position must lie within the bytes, so an npos from an earlier
// search must not be passed on.
size_t Find(const std::vector<uint8_t>& bytes, const char* text, size_t from = 0) {
    const size_t length = std::strlen(text);
    auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), text, text + length);
    return it == bytes.end() ? std::string::npos : static_cast<size_t>(it - bytes.begin());
}

TEST(StateFile, SaveLoadIntoAFreshMachineSaveGivesTheSameBytes) {
    pctest::FileGame game(BusyCard());
    // A failed ASSERT inside the lambda leaves only the lambda; the checks after the call still
    // run, on whatever files were written.
    ASSERT_EQ(pctest::WithFileGame(game.path, game.base,
                                   [&] {
                                       ASSERT_EQ(PCEngine_Init(), 0);
                                       PCEngine_SetParameter(9, 1);
                                       // A held pad gives the state something other than idle
                                       // input to carry.
                                       const EmuPadState pads{{0x15, 0, 0, 0}};
                                       PCEngine_SetPadState(&pads);
                                       pctest::RunFrames(3);
                                       ASSERT_TRUE(SaveTo(".st1"));
                                       // The machine is torn down and built again before loading,
                                       // so equal files mean that the state came through the file.
                                       PCEngine_Trash();

                                       ASSERT_EQ(PCEngine_Init(), 0);
                                       EXPECT_EQ(LoadFrom(".st1"), 0);
                                       ASSERT_TRUE(SaveTo(".st2"));
                                       // And it runs on from there.
                                       EXPECT_EQ(pctest::RunFrames(1), 1);
                                       PCEngine_Trash();
                                       // Puts the parameter back to 0 so that the setting does not
                                       // carry over into later tests.
                                       PCEngine_SetParameter(9, 0);
                                   }),
              0);
    const auto first = pctest::ReadFile(game.Side(".st1"));
    const auto second = pctest::ReadFile(game.Side(".st2"));
    ASSERT_GT(first.size(), 8192u + 32768u + 8192u);
    EXPECT_TRUE(first == second) << "sizes " << first.size() << " and " << second.size();
    // The version tag and the line counter open the file.
    const std::string version = "VESK PC-Engine state file Version 0.27";
    ASSERT_GE(first.size(), version.size() + 4);
    EXPECT_EQ(std::string(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(version.size())), version);
    // The low half of the 32-bit line counter: 0x40 + 0x01 x 256 = 320, the value just below the
    // first one that the damage cases expect to be refused.
    EXPECT_EQ(first[version.size()] | (first[version.size() + 1] << 8), 320);
    // The version text is followed by exactly four counter bytes, then the processor section.
    EXPECT_EQ(Find(first, "PC-Engine CPU"), version.size() + 4);
}

TEST(StateFile, ProcessorAndMemorySectionsHoldTheirFields) {
    pctest::FileGame game(BusyCard());
    ASSERT_EQ(pctest::WithFileGame(game.path, game.base,
                                   [&] {
                                       ASSERT_EQ(PCEngine_Init(), 0);
                                       pctest::RunFrames(2);
                                       // The registers are set after the last frame, because
                                       // running the program would change them before the save.
                                       Accumulater = 0x12;
                                       XRegister = 0x34;
                                       YRegister = 0x56;
                                       StackPointer = 0x78;
                                       ProgramCounter = 0xE025;
                                       TimerCycles = 0x1234;
                                       ASSERT_TRUE(SaveTo(".sta"));
                                       PCEngine_Trash();
                                   }),
              0);
    const auto bytes = pctest::ReadFile(game.Side(".sta"));
    const size_t cpu = Find(bytes, "PC-Engine CPU");
    ASSERT_NE(cpu, std::string::npos);
    // Skips the 13 characters of the tag. A, X, Y, stack pointer and the two-byte program counter
    // fill the next six bytes, which is why the timer checks count from f + 6.
    const size_t f = cpu + 13;
    EXPECT_EQ(bytes[f], 0x12);
    EXPECT_EQ(bytes[f + 1], 0x34);
    EXPECT_EQ(bytes[f + 2], 0x56);
    EXPECT_EQ(bytes[f + 3], 0x78);
    EXPECT_EQ(bytes[f + 4] | (bytes[f + 5] << 8), 0xE025);
    // The 5 and the 1 below are what the card program wrote to $0C00 and $0C01.
    EXPECT_EQ(bytes[f + 6 + 7], 5);      // timer reload
    EXPECT_EQ(bytes[f + 6 + 9], 1);      // timer running
    EXPECT_EQ(bytes[f + 6 + 10], 0x34);  // low byte of the phase
    const size_t memory = Find(bytes, "PC-Engine Memory");
    // The processor section holds 6 + 13 bytes after its tag, with nothing between it and the
    // memory section.
    ASSERT_EQ(memory, f + 6 + 13);
    const size_t m = memory + 16;
    EXPECT_EQ(bytes[m] | bytes[m + 1] | bytes[m + 2] | bytes[m + 3], 0);   // no extension RAM
    // The mapping registers come after the 16-byte tag, the extension RAM word and three memory
    // blocks of 8192, 32768 and 8192 bytes.
    const size_t mapping = m + 4 + 8192 + 32768 + 8192;
    EXPECT_EQ(bytes[mapping], 0xFF);
    EXPECT_EQ(bytes[mapping + 1], 0xF8);
    // TAM #$08 has bit 3 set, so the program's 0xF7 lands in mapping register 3, which covers
    // $6000.
    EXPECT_EQ(bytes[mapping + 3], 0xF7);
    EXPECT_EQ(Find(bytes, "PC-Engine Video"), mapping + 8);
}

TEST(StateFile, ExtensionRamTravelsWithTheState) {
    pctest::FileGame game(BusyCard());
    ASSERT_EQ(pctest::WithFileGame(game.path, game.base,
                                   [&] {
                                       ASSERT_EQ(PCEngine_Init(), 0);
                                       ASSERT_EQ(PCEngine_InitializeCDXMemory(), 0);
                                       // Marks the last byte of the 256 KB, so a block saved or
                                       // loaded short would lose it.
                                       CDRAMBank[262143] = 0x99;
                                       ASSERT_TRUE(SaveTo(".sta"));
                                       PCEngine_Trash();
                                       ASSERT_EQ(PCEngine_Init(), 0);
                                       // Bank 0x87 is mapped before the load, and the extension
                                       // RAM is not set up again here. The load itself has to
                                       // bring it back.
                                       PCEngine_SetMappingRegister(4, 0x87);
                                       ASSERT_EQ(LoadFrom(".sta"), 0);
                                       EXPECT_EQ(CDExtention, 1);
                                       // Bank 0x87 is the last of 32 banks of 8192 bytes. Its
                                       // final byte is 31 x 8192 + 8191 = 262143, the one marked
                                       // before the save.
                                       EXPECT_EQ(PCEngine_BankMap[0x87], CDRAMBank + 31 * 8192);
                                       EXPECT_EQ(PCEngine_BankMap[0x87][8191], 0x99);
                                       PCEngine_Trash();
                                   }),
              0);
    const auto bytes = pctest::ReadFile(game.Side(".sta"));
    const size_t memory = Find(bytes, "PC-Engine Memory");
    ASSERT_NE(memory, std::string::npos);
    // The section is exactly 262144 bytes longer than it is without extension RAM.
    EXPECT_EQ(Find(bytes, "PC-Engine Video"), memory + 16 + 4 + 8192 + 32768 + 8192 + 262144 + 8);
}

// ---- Damaged files -----------------------------------------------------------------------

struct Damage {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Builds the bad files from one good state, each with a single kind of damage. The good file must
// contain all the section tags, since the cuts and changes are placed relative to them.
std::vector<Damage> DamagedCopies(const std::vector<uint8_t>& good) {
    std::vector<Damage> cases;
    auto truncated = [&](const std::string& name, size_t size) {
        cases.push_back({name, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size))});
    };
    const size_t cpu = Find(good, "PC-Engine CPU");
    const size_t memory = Find(good, "PC-Engine Memory");
    const size_t video = Find(good, "PC-Engine Video");
    const size_t sound = Find(good, "PC-Engine Sound", video);
    const size_t pad = Find(good, "PC-Engine Pad", sound);
    truncated("InVersion", 10);
    // Leaves two of the line counter's four bytes.
    truncated("InLine", cpu - 2);
    truncated("InProcessorTag", cpu + 5);
    truncated("InProcessor", cpu + 20);
    // Cuts exactly between two sections: the processor part is complete, yet it must not be
    // applied when the memory part is missing.
    truncated("BeforeMemory", memory);
    // Ends 1000 bytes into the 32768-byte block, past the tag, the extension word and the first
    // 8192 bytes.
    truncated("InWorkRam", memory + 16 + 4 + 8192 + 1000);
    // Five of the eight mapping registers are left.
    truncated("InMappingRegisters", video - 3);
    truncated("InVideo", video + 40000);
    truncated("BeforeSound", sound);
    truncated("BeforePad", pad);
    truncated("InPadTag", good.size() - 1);
    auto retagged = [&](const std::string& name, size_t at) {
        std::vector<uint8_t> bytes = good;
        // Changes the case of one letter, for example "PC-Engine" to "PC-engine" at cpu + 3. The
        // places differ from tag to tag, up to the last letter of the sound tag.
        bytes[at] ^= 0x20;
        cases.push_back({name, bytes});
    };
    retagged("VersionTag", 30);
    retagged("ProcessorTag", cpu + 3);
    retagged("MemoryTag", memory + 12);
    retagged("VideoTag", video + 1);
    retagged("SoundTag", sound + 14);
    retagged("PadTag", pad + 10);
    std::vector<uint8_t> line = good;
    // Low byte 0x41 and next byte 0x01 make 0x141 = 321, one more than the counter of an undamaged
    // file.
    line[cpu - 4] = 0x41;   // line 321 + 0x100 * n
    line[cpu - 3] = 0x01;
    cases.push_back({"LineOutOfRange", line});
    std::vector<uint8_t> negative = good;
    // Sets the top bit of the counter, which makes it negative as a signed number; a check of the
    // upper limit alone would let it through.
    negative[cpu - 1] = 0x80;
    cases.push_back({"NegativeLine", negative});
    return cases;
}

TEST(StateFile, DamagedFilesFailAndLeaveTheMachineAsItWas) {
    pctest::FileGame game(BusyCard());
    ASSERT_EQ(pctest::WithFileGame(game.path, game.base,
                                   [&] {
                                       ASSERT_EQ(PCEngine_Init(), 0);
                                       pctest::RunFrames(2);
                                       ASSERT_TRUE(SaveTo(".st1"));
                                       // The running machine moves on from the saved state.
                                       pctest::RunFrames(1);
                                       // Gives the running machine a mapping that the saved state
                                       // lacks, so a load that gets partly applied can be noticed.
                                       PCEngine_SetMappingRegister(5, 0x33);
                                       ASSERT_TRUE(SaveTo(".st2"));
                                       const auto good = pctest::ReadFile(game.Side(".st1"));
                                       const auto before = pctest::ReadFile(game.Side(".st2"));
                                       // If both states were equal, a wrongly applied load would
                                       // go unseen in every case below.
                                       ASSERT_FALSE(good == before);
                                       for (const Damage& damage : DamagedCopies(good)) {
                                           pctest::WriteFile(game.Side(".st3"), damage.bytes);
                                           EXPECT_EQ(LoadFrom(".st3"), -1) << damage.name;
                                           // Saving again compares the whole stored state with the
                                           // one from before the damaged loads. That baseline is
                                           // never renewed, so a change made by one case would
                                           // show in the later ones too.
                                           ASSERT_TRUE(SaveTo(".st4"));
                                           EXPECT_TRUE(pctest::ReadFile(game.Side(".st4")) == before) << damage.name;
                                           // The state file holds the mapping register's number,
                                           // not the pointer derived from it, so the pointer is
                                           // checked separately.
                                           EXPECT_EQ(PCEngine_MemoryMap[5], PCEngine_BankMap[0x33]) << damage.name;
                                       }
                                       // The undamaged file still loads.
                                       EXPECT_EQ(LoadFrom(".st1"), 0);
                                       ASSERT_TRUE(SaveTo(".st4"));
                                       // Shows that the refusals did not block later loads: the
                                       // good file replaces the machine's state completely.
                                       EXPECT_TRUE(pctest::ReadFile(game.Side(".st4")) == good);
                                       PCEngine_Trash();
                                   }),
              0);
}

}  // namespace
