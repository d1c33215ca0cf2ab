// State files through the core's requests: the body and its trailing
// sections, a save loaded into another machine brings back every part of it
// and saves the same bytes again, a file of the body alone still loads (the
// registers only), and every truncated or damaged file fails with
// "Load Error" and leaves the machine as it was. Also the sound-state
// section of a sound recording.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core_internal.h"

#include "machine_support.h"

using namespace sfamicom;
using sftest::Write;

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

// The file's sections in order: tag and the bytes after it. The first six
// are the body of every file; the rest trail it in the files written now.
struct Section {
    const char* tag;
    size_t dataBytes;
};
const Section Layout[] = {
    {Version, 0},
    {"SUPER FAMICOM CPU", 14},
    {"SUPER FAMICOM Memory", 0},
    {"SUPER FAMICOM Video", 0},
    {"SUPER FAMICOM Sound", 0},
    {"SUPER FAMICOM Pad", 0},
    {"SUPER FAMICOM CPU Extra", 7},             // D (word), PB, DB, E, waiting, stopped
    {"SUPER FAMICOM Work RAM", 128 * 1024},
    {"SUPER FAMICOM Cartridge RAM", 512 * 1024},
    {"SUPER FAMICOM VRAM", 64 * 1024},
    {"SUPER FAMICOM Palette", 256 * 2 + 2},     // colours, address, byte selector
    {"SUPER FAMICOM OAM", 544},
    {"SUPER FAMICOM Video Registers", 31 * 2},
    {"SUPER FAMICOM DMA", 8 * 8},
    {"SUPER FAMICOM IO", 16 * 1024},
    {"SUPER FAMICOM Sound Ports", 2},
};
constexpr size_t BaseSections = 6;
constexpr size_t BaseBytes = 147;

// Offset of a section's tag, and of its data.
size_t TagOffset(const char* tag) {
    size_t offset = 0;
    for (const Section& section : Layout) {
        if (std::strcmp(section.tag, tag) == 0) return offset;
        offset += std::strlen(section.tag) + section.dataBytes;
    }
    ADD_FAILURE() << "no section " << tag;
    return 0;
}
size_t DataOffset(const char* tag) { return TagOffset(tag) + std::strlen(tag); }
size_t FileBytes() {
    size_t size = 0;
    for (const Section& section : Layout) size += std::strlen(section.tag) + section.dataBytes;
    return size;
}

// ---- What a state holds beyond the processor's main registers ---------------------
// Distinct values for variant 1 and 2 in every part of the machine that a
// state file restores, written between frames while the program idles.
void Scribble(uint32_t v) {
    sftest::Poke(0x7E0300, static_cast<uint8_t>(0x10 + v));
    RAMBank[0x1FFFF] = static_cast<uint8_t>(0x20 + v);
    SRAMBank[0] = static_cast<uint8_t>(0x30 + v);
    SRAMBank[0x7FFFF] = static_cast<uint8_t>(0x40 + v);
    VRAM[0x0000] = static_cast<uint8_t>(0x50 + v);
    VRAM[0xFFFF] = static_cast<uint8_t>(0x60 + v);
    CGRAM[7] = static_cast<uint16_t>(0x1234 * v);
    CGRAM[255] = static_cast<uint16_t>(0x8000 | v);
    CGAddressRegister = static_cast<uint8_t>(10 + v);
    CGAddressHigh = static_cast<uint8_t>(v - 1);
    OAM[0] = static_cast<uint8_t>(0x70 + v);
    OAM[543] = static_cast<uint8_t>(0x80 + v);
    OAMAddressRegister = static_cast<uint16_t>(0x100 + v);
    OBJNameAddress = static_cast<uint16_t>(v * 0x4000);
    OBJNameSelect = static_cast<uint16_t>(v * 0x2000);
    BGScreenAddress[1] = static_cast<uint16_t>(v * 0x400);
    BGNameAddress[2] = static_cast<uint16_t>(v * 0x1000);
    BGXScroll[0] = static_cast<uint16_t>(v * 3);
    BGYScroll[3] = static_cast<uint16_t>(v * 0x105);
    VRAMControlRegister = static_cast<uint16_t>(0x80 | v);
    VRAMAddressIncrement = VRAMIncrementOf(VRAMControlRegister);
    VRAMAddressRegister = static_cast<uint16_t>(0x1000 * v);
    Matrix[0] = static_cast<int16_t>(-static_cast<int32_t>(v));
    Matrix[5] = static_cast<int16_t>(v * 7);
    VerticalScanlineHigh = static_cast<uint8_t>(v - 1);
    DMAControlRegister[5] = static_cast<uint8_t>(v);
    DMADestinationRegister[6] = static_cast<uint8_t>(0x18 + v);
    DMASourceRegister[3] = 0x7E0000 + v;
    DMALengthRegister[7] = static_cast<uint16_t>(0x100 * v);
    DMALineRegister[2] = static_cast<uint8_t>(v);
    IOByte(0x4202) = static_cast<uint8_t>(0x90 + v);
    IOByte(0x5FFF) = static_cast<uint8_t>(0xA0 + v);
    returnstate = static_cast<uint8_t>(10 * v);
    returnvalue = static_cast<uint8_t>(v);
    _Accumulater = static_cast<uint16_t>(0x1111 * v);
    _YRegister = static_cast<uint16_t>(FlagX ? 0x33 * v : 0x3333 * v);   // 8-bit index: high byte 0
    DirectRegister = static_cast<uint16_t>(0x100 * v);
    DataBank = v << 16;
    // Banks 0x80 and up mirror the program's bank 0.
    ProgramBank = v == 2 ? 0x800000 : 0;
}

// The values Scribble sets, and the processor's registers and modes.
std::vector<uint32_t> Snapshot() {
    return {sftest::Peek(0x7E0300), RAMBank[0x1FFFF], SRAMBank[0], SRAMBank[0x7FFFF], VRAM[0], VRAM[0xFFFF],
            CGRAM[7], CGRAM[255], CGAddressRegister, CGAddressHigh, OAM[0], OAM[543], OAMAddressRegister,
            OBJNameAddress, OBJNameSelect, BGScreenAddress[1], BGNameAddress[2], BGXScroll[0], BGYScroll[3],
            VRAMControlRegister, VRAMAddressIncrement, VRAMAddressRegister, static_cast<uint16_t>(Matrix[0]),
            static_cast<uint16_t>(Matrix[5]), VerticalScanlineHigh, DMAControlRegister[5],
            DMADestinationRegister[6], DMASourceRegister[3], DMALengthRegister[7], DMALineRegister[2],
            IOByte(0x4202), IOByte(0x5FFF), returnstate, returnvalue, DirectRegister, DataBank, ProgramBank,
            static_cast<uint32_t>(Get65C816Accumulater()), static_cast<uint32_t>(Get65C816XRegister()),
            static_cast<uint32_t>(Get65C816YRegister()), static_cast<uint32_t>(Get65C816StackPointer()),
            static_cast<uint32_t>(Get65C816Flags()), Waiting, Stopped, static_cast<uint32_t>(RasterLine),
            static_cast<uint32_t>(LastRasterLine)};
}

// One ROM holding programs that idle in the states a file must bring back,
// each idling in code of its own, so a state of one loaded into a machine
// running another goes on where it was saved. `entry` picks the program the
// reset vector starts.
enum class Idle : uint16_t {
    Native16 = 0x8100,    // CLC / XCE / REP #$30 / LDA #$1234 / LDX #$5678 / JMP $9000
    Native8 = 0x8200,     // CLC / XCE / SEP #$30 / LDX #$22 / JMP $9000
    Emulation = 0x8300,   // LDA #$5A / JMP $9000
    Waiting = 0x8400,     // CLC / XCE / REP #$10 / LDX #$1234 / JMP $9010
    Stopped = 0x8500,     // CLC / XCE / JMP $9020
};
std::vector<uint8_t> IdleProgram(Idle entry) {
    std::vector<uint8_t> rom = sftest::BuildRom(0x10000, sftest::Layout::LoROM);
    const auto put = [&](uint32_t address, std::initializer_list<uint8_t> code) {
        vesktest::Put(rom, sftest::ProgramOffset(sftest::Layout::LoROM, address), code);
    };
    put(0x8100, {0x18, 0xFB, 0xC2, 0x30, 0xA9, 0x34, 0x12, 0xA2, 0x78, 0x56, 0x4C, 0x00, 0x90});
    put(0x8200, {0x18, 0xFB, 0xE2, 0x30, 0xA2, 0x22, 0x4C, 0x00, 0x90});
    put(0x8300, {0xA9, 0x5A, 0x4C, 0x00, 0x90});
    put(0x8400, {0x18, 0xFB, 0xC2, 0x10, 0xA2, 0x34, 0x12, 0x4C, 0x10, 0x90});
    put(0x8500, {0x18, 0xFB, 0x4C, 0x20, 0x90});
    put(0x9000, {0x80, 0xFE});         // BRA *
    put(0x9010, {0xCB, 0x80, 0xFD});   // WAI / BRA back to it (no interrupt comes)
    put(0x9020, {0xDB});               // STP
    const uint16_t reset = static_cast<uint16_t>(entry);
    rom[sftest::ProgramOffset(sftest::Layout::LoROM, 0xFFFC)] = static_cast<uint8_t>(reset);
    rom[sftest::ProgramOffset(sftest::Layout::LoROM, 0xFFFD)] = static_cast<uint8_t>(reset >> 8);
    return rom;
}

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

    // Saves the state of `rom` into `extension` in its first frame, after
    // Scribble(variant) when variant is nonzero.
    std::vector<uint8_t> SaveOf(const std::vector<uint8_t>& rom, const char* extension, uint32_t variant = 0) {
        EXPECT_EQ(Run(rom,
                      [&](int frame) {
                          if (frame == 1) {
                              if (variant != 0) Scribble(variant);
                              SaveState(extension);
                          }
                          return frame < 2;
                      }),
                  0);
        return sftest::ReadFile(File(extension));
    }
};

TEST_F(StateFiles, BodyHoldsTheTagsTheProcessorWordsAndTheTrailingSections) {
    const std::vector<uint8_t> state = SaveOf(RegisterProgram(), ".sta", 1);
    ASSERT_EQ(state.size(), FileBytes());
    ASSERT_EQ(FileBytes(), BaseBytes + 738688u);
    for (const Section& section : Layout) {
        const size_t at = TagOffset(section.tag);
        EXPECT_EQ(std::string(state.begin() + at, state.begin() + at + std::strlen(section.tag)), section.tag);
    }
    const auto word = [&](size_t at) { return state[at] | (state[at + 1] << 8); };
    const size_t cpu = DataOffset("SUPER FAMICOM CPU");
    EXPECT_EQ(word(cpu + 0), 0x1111);   // A, as Scribble(1) left it
    EXPECT_EQ(word(cpu + 2), 0x5678);   // X
    EXPECT_EQ(word(cpu + 4), 0x3333);   // Y
    EXPECT_EQ(word(cpu + 6), 0x01FF);   // S
    EXPECT_EQ(word(cpu + 8), 0x800D);   // PC on the idle loop
    EXPECT_EQ(word(cpu + 10) & 0x30, 0); // P: 16-bit accumulator and index
    EXPECT_EQ(word(cpu + 10) >> 8, 0);
    EXPECT_EQ(word(cpu + 12), 0);       // nothing pending

    // What Scribble(1) left, at the places the layout gives.
    const size_t extra = DataOffset("SUPER FAMICOM CPU Extra");
    EXPECT_EQ(word(extra), 0x0100);      // D
    EXPECT_EQ(state[extra + 2], 0x00);   // PB
    EXPECT_EQ(state[extra + 3], 0x01);   // DB
    EXPECT_EQ(state[extra + 4], 0);      // E: native
    EXPECT_EQ(state[extra + 5], 0);      // not waiting
    EXPECT_EQ(state[extra + 6], 0);      // not stopped
    EXPECT_EQ(state[DataOffset("SUPER FAMICOM Work RAM") + 0x300], 0x11);
    EXPECT_EQ(state[DataOffset("SUPER FAMICOM Work RAM") + 0x1FFFF], 0x21);
    EXPECT_EQ(state[DataOffset("SUPER FAMICOM Cartridge RAM") + 0x7FFFF], 0x41);
    EXPECT_EQ(state[DataOffset("SUPER FAMICOM VRAM") + 0xFFFF], 0x61);
    const size_t palette = DataOffset("SUPER FAMICOM Palette");
    EXPECT_EQ(word(palette + 7 * 2), 0x1234);
    EXPECT_EQ(word(palette + 255 * 2), 0x8001);
    EXPECT_EQ(state[palette + 512], 11);   // palette address
    EXPECT_EQ(state[palette + 513], 0);    // byte selector
    EXPECT_EQ(state[DataOffset("SUPER FAMICOM OAM") + 543], 0x81);
    const size_t video = DataOffset("SUPER FAMICOM Video Registers");
    // OAM address, sprite names, 4 map addresses, 4 pattern addresses, 4 x
    // and 4 y scrolls, VRAM control and address, 6 latches, then the scan
    // line byte selector and the three line counters.
    EXPECT_EQ(word(video + 0), 0x101);
    EXPECT_EQ(word(video + 2), 0x4000);
    EXPECT_EQ(word(video + 4), 0x2000);
    EXPECT_EQ(word(video + 2 * (3 + 1)), 0x400);          // BGScreenAddress[1]
    EXPECT_EQ(word(video + 2 * (7 + 2)), 0x1000);         // BGNameAddress[2]
    EXPECT_EQ(word(video + 2 * 11), 3);                   // BGXScroll[0]
    EXPECT_EQ(word(video + 2 * (15 + 3)), 0x105);         // BGYScroll[3]
    EXPECT_EQ(word(video + 2 * 19), 0x81);                // VRAM control
    EXPECT_EQ(word(video + 2 * 20), 0x1000);              // VRAM address
    EXPECT_EQ(word(video + 2 * 21), 0xFFFF);              // Matrix[0] = -1
    EXPECT_EQ(word(video + 2 * 26), 7);                   // Matrix[5]
    EXPECT_EQ(word(video + 2 * 27), 0);                   // scan line byte selector
    EXPECT_EQ(word(video + 2 * 28), 256);                 // the line of the frame call
    EXPECT_EQ(word(video + 2 * 29), 256);
    EXPECT_EQ(word(video + 2 * 30), 500);                 // no more lines this frame
    const size_t dma = DataOffset("SUPER FAMICOM DMA");
    EXPECT_EQ(state[dma + 5 * 8 + 0], 1);                 // channel 5 control
    EXPECT_EQ(state[dma + 6 * 8 + 1], 0x19);              // channel 6 B address
    EXPECT_EQ(state[dma + 3 * 8 + 2], 0x01);              // channel 3 source, low to bank
    EXPECT_EQ(state[dma + 3 * 8 + 3], 0x00);
    EXPECT_EQ(state[dma + 3 * 8 + 4], 0x7E);
    EXPECT_EQ(word(dma + 7 * 8 + 5), 0x100);              // channel 7 length
    EXPECT_EQ(state[dma + 2 * 8 + 7], 1);                 // channel 2 line byte
    EXPECT_EQ(state[DataOffset("SUPER FAMICOM IO") + 0x4202 - 0x2000], 0x91);
    EXPECT_EQ(state[DataOffset("SUPER FAMICOM IO") + 0x3FFF], 0xA1);
    EXPECT_EQ(state[DataOffset("SUPER FAMICOM Sound Ports")], 10);
    EXPECT_EQ(state[DataOffset("SUPER FAMICOM Sound Ports") + 1], 1);
    EXPECT_EQ(CoreErrorMessage(), nullptr);
}

// A state saved from one program and loaded into a machine running another
// (other modes, other values everywhere) brings back every part of the
// machine, and saves the same bytes again.
struct RoundTrip {
    const char* name;
    Idle saved;
    Idle loadedInto;
};
const RoundTrip RoundTrips[] = {
    {"native 16 bit", Idle::Native16, Idle::Native8},
    {"native 8 bit", Idle::Native8, Idle::Emulation},
    {"emulation", Idle::Emulation, Idle::Native16},
    {"waiting", Idle::Waiting, Idle::Stopped},
    {"stopped", Idle::Stopped, Idle::Waiting},
};

class StateRoundTrip : public StateFiles, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(StateRoundTrip, LoadedIntoAnotherMachineEverythingComesBack) {
    std::vector<uint32_t> saved;
    ASSERT_EQ(Run(IdleProgram(GetParam().saved),
                  [&](int frame) {
                      if (frame == 1) {
                          Scribble(1);
                          saved = Snapshot();
                          SaveState(".st1");
                      }
                      return frame < 2;
                  }),
              0);
    const std::vector<uint8_t> first = sftest::ReadFile(File(".st1"));
    ASSERT_EQ(first.size(), FileBytes());

    // The load comes in at frame 1, the check and the second save at frame 2
    // (the idle code changes nothing in between).
    ASSERT_EQ(Run(IdleProgram(GetParam().loadedInto),
                  [&](int frame) {
                      if (frame == 1) {
                          Scribble(2);
                          EXPECT_NE(Snapshot(), saved);
                          LoadState(".st1");
                      }
                      if (frame == 2) {
                          EXPECT_EQ(Snapshot(), saved);
                          SaveState(".st2");
                      }
                      return frame < 3;
                  }),
              0);
    EXPECT_EQ(CoreErrorMessage(), nullptr);
    EXPECT_EQ(sftest::ReadFile(File(".st2")), first);
}

std::string RoundTripName(const ::testing::TestParamInfo<RoundTrip>& param) {
    std::string name;
    for (const char* p = param.param.name; *p != '\0'; ++p) name += *p == ' ' ? '_' : *p;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, StateRoundTrip, ::testing::ValuesIn(RoundTrips), RoundTripName);

// A sprite moved by a load is drawn where the state has it: the picture
// follows the loaded sprite table, not the one before the load. The sprite
// is moved and drawn at its new place before the load, so the lines found
// for it then are the ones the load must replace.
TEST_F(StateFiles, LoadedSpriteTableIsDrawn) {
    const auto setSpriteY = [](int y) {
        Write(0x2102, 0);
        Write(0x2103, 0);
        Write(0x2104, 0);   // x
        Write(0x2104, y);
    };
    const auto row = [](int line) { return BG1Buf + line * BufferPitch + BufferLeft; };
    SkipFrames = 0;   // every frame drawn
    Frames = 0;
    ASSERT_EQ(Run(RegisterProgram(),
                  [&](int frame) {
                      if (frame == 1) {
                          VRAM[0] = 0xFF;   // tile 0, row 0: colour 1 (sprites: 0x81)
                          Write(0x2101, 0);  // sprite patterns from VRAM 0 (kept across builds)
                          setSpriteY(40);
                          SaveState(".sta");
                      }
                      if (frame == 2) {
                          EXPECT_EQ(row(40)[0], 0x81);
                          setSpriteY(120);
                      }
                      if (frame == 3) {
                          EXPECT_EQ(row(40)[0], 0x01);
                          EXPECT_EQ(row(120)[0], 0x81);
                          LoadState(".sta");
                      }
                      if (frame == 4) {
                          EXPECT_EQ(OAM[1], 40);
                          EXPECT_EQ(row(40)[0], 0x81);
                          EXPECT_EQ(row(120)[0], 0x01);   // layer 1 only
                      }
                      return frame < 4;
                  }),
              0);
    EXPECT_EQ(CoreErrorMessage(), nullptr);
}

// A file of the body alone, as written before the trailing sections existed,
// still loads: the processor's registers come back (in native mode, D, PB
// and DB as they stand), the memory keeps what the game holds.
TEST_F(StateFiles, FileWithoutTrailingSectionsSetsTheRegistersOnly) {
    std::vector<uint8_t> state = SaveOf(RegisterProgram(), ".sta", 1);
    ASSERT_EQ(state.size(), FileBytes());
    state.resize(BaseBytes);
    sftest::WriteFile(File(".old"), state);
    ASSERT_EQ(Run(IdleProgram(Idle::Emulation),
                  [&](int frame) {
                      if (frame == 1) {
                          Scribble(2);
                          LoadState(".old");
                      }
                      if (frame == 2) {
                          EXPECT_EQ(Get65C816Accumulater(), 0x1111);
                          EXPECT_EQ(Get65C816XRegister(), 0x5678);
                          EXPECT_EQ(Get65C816Flags() & 0x100, 0);   // native
                          EXPECT_EQ(DirectRegister, 0x200);         // kept
                          EXPECT_EQ(DataBank, 0x20000u);
                          EXPECT_EQ(sftest::Peek(0x7E0300), 0x12);
                          EXPECT_EQ(VRAM[0xFFFF], 0x62);
                          EXPECT_EQ(CGRAM[7], 0x2468);
                      }
                      return frame < 2;
                  }),
              0);
    EXPECT_EQ(CoreErrorMessage(), nullptr);
}

// ---- Truncated and damaged files ---------------------------------------------------------
// Built from the layout: a cut inside every tag and inside every section's
// data, a cut at every boundary after the body, the first and last byte of
// every tag flipped, values this machine never writes, and a byte too many.
struct Damage {
    std::string name;
    size_t keep = SIZE_MAX;                       // bytes kept (truncation); SIZE_MAX: all
    std::vector<std::pair<size_t, uint8_t>> sets; // bytes given other values
    size_t flipAt = SIZE_MAX;                     // a byte XORed with 0x20
    bool append = false;                          // a byte too many
};

std::string Identifier(std::string text) {
    for (char& c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return text;
}

std::vector<Damage> Damages() {
    std::vector<Damage> damages;
    const auto cut = [&](const std::string& name, size_t keep) {
        Damage d;
        d.name = Identifier(name);
        d.keep = keep;
        damages.push_back(d);
    };
    const auto set = [&](const std::string& name, std::vector<std::pair<size_t, uint8_t>> sets) {
        Damage d;
        d.name = Identifier(name);
        d.sets = std::move(sets);
        damages.push_back(d);
    };
    const auto flip = [&](const std::string& name, size_t at) {
        Damage d;
        d.name = Identifier(name);
        d.flipAt = at;
        damages.push_back(d);
    };
    cut("empty", 0);
    cut("one byte", 1);
    size_t index = 0;
    for (const Section& section : Layout) {
        const std::string tag = section.tag;
        const size_t at = TagOffset(section.tag);
        cut("cut in " + tag, at + tag.size() / 2);
        if (section.dataBytes > 1) cut("cut in data of " + tag, at + tag.size() + section.dataBytes / 2);
        // Only the end of the body may end a file: a file missing some of
        // the trailing sections is a truncated one.
        if (index > 0 && index != BaseSections) cut("ends before " + tag, at);
        flip("first of " + tag, at);
        flip("last of " + tag, at + tag.size() - 1);
        ++index;
    }
    cut("last byte missing", FileBytes() - 1);
    Damage tooLong;
    tooLong.name = "byte_too_many";
    tooLong.append = true;
    damages.push_back(tooLong);

    // Values this machine never writes. The good file comes from the 8-bit
    // native program (P = 0x30, S = 0x01FF) after Scribble(2).
    const size_t cpu = DataOffset("SUPER FAMICOM CPU");
    const size_t extra = DataOffset("SUPER FAMICOM CPU Extra");
    set("emulation bit 2", {{extra + 4, 2}});
    set("emulation with 16 bit accumulator", {{extra + 4, 1}, {cpu + 10, 0x10}});
    set("emulation with the stack outside page 1", {{extra + 4, 1}, {cpu + 7, 0x02}});
    set("waiting 2", {{extra + 5, 2}});
    set("stopped 2", {{extra + 6, 2}});
    set("palette byte selector 2", {{DataOffset("SUPER FAMICOM Palette") + 513, 2}});
    const size_t video = DataOffset("SUPER FAMICOM Video Registers");
    set("OAM address 0x402", {{video + 1, 0x04}});
    set("sprite pattern address 0x8001", {{video + 2, 0x01}});
    set("sprite pattern offset 0x8000", {{video + 5, 0x80}});
    set("map address 0x0001", {{video + 2 * 3, 0x01}});
    set("pattern address 0x0010", {{video + 2 * 7, 0x10}});
    set("VRAM control 0x182", {{video + 2 * 19 + 1, 0x01}});
    set("scan line selector 2", {{video + 2 * 27, 2}});
    set("line 321", {{video + 2 * 28, 0x41}});
    set("line 512", {{video + 2 * 28 + 1, 0x02}});
    set("shown line 322", {{video + 2 * 29, 0x42}});
    set("drawn up to 400", {{video + 2 * 30, 0x90}});
    return damages;
}

// StateFiles already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class StateDamage : public StateFiles, public ::testing::WithParamInterface<Damage> {};

TEST_P(StateDamage, LoadFailsAndTheMachineIsAsItWas) {
    const Damage& d = GetParam();
    // A good file from the other program, damaged.
    std::vector<uint8_t> damaged = SaveOf(OtherProgram(), ".good", 2);
    ASSERT_EQ(damaged.size(), FileBytes());
    for (const auto& [at, value] : d.sets) damaged[at] = value;
    if (d.flipAt != SIZE_MAX) damaged[d.flipAt] ^= 0x20;
    if (d.keep != SIZE_MAX) damaged.resize(d.keep);
    if (d.append) damaged.push_back(0);
    sftest::WriteFile(File(".bad"), damaged);
    ResetCoreForTest();

    std::vector<uint32_t> before;
    ASSERT_EQ(Run(RegisterProgram(),
                  [&](int frame) {
                      if (frame == 1) {
                          Scribble(1);
                          before = Snapshot();
                          SaveState(".before");
                      }
                      if (frame == 2) LoadState(".bad");
                      if (frame == 3) {
                          EXPECT_STREQ(CoreErrorMessage(), "Load Error");
                          EXPECT_EQ(Snapshot(), before);
                          SaveState(".after");
                      }
                      return frame < 4;
                  }),
              0);
    EXPECT_EQ(sftest::ReadFile(File(".after")), sftest::ReadFile(File(".before")));
    EXPECT_EQ(sftest::ReadFile(File(".before")).size(), FileBytes());
}

std::string DamageName(const ::testing::TestParamInfo<Damage>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Files, StateDamage, ::testing::ValuesIn(Damages()), DamageName);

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

// A machine is built from nothing but its game: the state of a new machine
// does not depend on the one that ran before it in the same process (the
// palette, the line counter and the video registers a reset keeps once
// stayed, so the first frame of the next game came early).
TEST_F(StateFiles, ANewMachineKeepsNothingOfTheGameBefore) {
    ASSERT_EQ(Run(RegisterProgram(), [](int) { return false; }), 0);
    const std::vector<uint8_t> afterQuiet = SaveOf(RegisterProgram(), ".st1");
    ASSERT_EQ(Run(OtherProgram(),
                  [](int) {
                      Scribble(2);
                      (void)sftest::TickLines(37);
                      return false;
                  }),
              0);
    const std::vector<uint8_t> afterBusy = SaveOf(RegisterProgram(), ".st2");
    ASSERT_EQ(afterQuiet.size(), FileBytes());
    EXPECT_TRUE(afterQuiet == afterBusy);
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
