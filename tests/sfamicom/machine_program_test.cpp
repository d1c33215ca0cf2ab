// Whole programs on the whole machine: an assembled program (asm/picture.s)
// builds its picture with DMA, computes with the ports and moves a sprite by
// the pad from its NMI handler; its picture is compared pixel for pixel with
// one computed here from the same tiles, map and palette. Small programs
// from bytes run under both layouts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "machine_support.h"
#include "vesk/core_internal.h"

using namespace sfamicom;

namespace {

std::string TestRom(const char* name) {
#ifdef SFAMICOM_TEST_ROM_DIR
    const std::filesystem::path path = std::filesystem::path(SFAMICOM_TEST_ROM_DIR) / (std::string(name) + ".sfc");
    if (std::filesystem::exists(path)) return path.string();
#endif
    (void)name;
    return {};
}

// ---- The picture asm/picture.s sets up, computed here -------------------------------
// Layer 1 scrolled 3 to the left; map entry at (row, column): tile
// (row + column) & 1 with palette row & 7. Tile 0 is colour 1 everywhere,
// tile 1 colour 2 with colour 3 on its diagonal. Background colour i:
// red (i & 15) * 2, green i >> 4. Sprites: tile 2, a frame of colour 5,
// palette 0 (entry 0x85: blue 5, red 31).
uint16_t ProgramColour(int index) {
    if (index >= 0x80) return static_cast<uint16_t>(((index - 0x80) << 10) | 31);
    return static_cast<uint16_t>(((index & 15) * 2) | ((index >> 4) << 5));
}

int ProgramIndex(int x, int y, int sprite0X) {
    // Entries 2-127 stay at (0, 0) with tile 0 of the sprite table, which is
    // background tile 0 (colour 1 everywhere), and lie on top.
    if (x < 8 && y < 8) return 0x81;
    for (const auto& [sx, sy] : {std::pair{200, 30}, std::pair{sprite0X, 100}}) {
        if (x >= sx && x < sx + 8 && y >= sy && y < sy + 8) {
            const bool border = x == sx || x == sx + 7 || y == sy || y == sy + 7;
            if (border) return 0x85;
        }
    }
    const int px = x + 3;
    const int row = y / 8, column = (px / 8) & 63;
    if (column >= 32) return 1;   // the right half of the map is empty: tile 0, palette 0
    const int tile = (row + column) & 1;
    const int palette = row & 7;
    const int pixel = tile == 0 ? 1 : 2 + ((px % 8) == (y % 8) ? 1 : 0);
    return palette * 16 + pixel;
}

TEST(AssembledProgram, PictureComputedFromItsOwnDataAndPadMovesTheSprite) {
    const std::string rom = TestRom("picture");
    if (rom.empty()) GTEST_SKIP() << "cc65 is not installed: asm/picture.s was not assembled";
    sftest::TempFolder folder;
    SkipFrames = 0;
    Frames = 0;
    sftest::Screen32 screen(256, 240);
    int comparedFrames = 0;
    int spriteX = -1;
    int nmis = -1;
    ASSERT_EQ(sftest::RunFile(rom, (folder.path / "picture").string(),
                              [&](int frame) {
                                  if (frame == 1) {
                                      // The ports' results are in work RAM.
                                      EXPECT_EQ(RAMBank[0x10], 0x78);   // 1,400
                                      EXPECT_EQ(RAMBank[0x11], 0x05);
                                      EXPECT_EQ(RAMBank[0x12], 0x23);   // 0x1234 / 0x10
                                      EXPECT_EQ(RAMBank[0x13], 0x01);
                                      EXPECT_EQ(RAMBank[0x14], 0x04);
                                  }
                                  if (frame == 3 || frame == 12) {
                                      // The picture of this frame shows sprite 0 where the
                                      // last NMI put it.
                                      spriteX = RAMBank[0x21];
                                      EXPECT_EQ(OAM[0], spriteX);
                                      EXPECT_EQ(MakeImage(&screen.screen), 0);
                                      int mismatches = 0;
                                      for (int y = 0; y < 240; ++y) {
                                          for (int x = 0; x < 256; ++x) {
                                              const uint32_t expected =
                                                  sftest::Host32(ProgramColour(ProgramIndex(x, y, spriteX)));
                                              if (screen.At(x, y) != expected && ++mismatches <= 3) {
                                                  ADD_FAILURE() << "frame " << frame << " pixel (" << x << ", "
                                                                << y << ")";
                                              }
                                          }
                                      }
                                      EXPECT_EQ(mismatches, 0);
                                      ++comparedFrames;
                                  }
                                  // Right held from frame 4 to frame 8 (five frames), then left once.
                                  EmuPadState pads{};
                                  if (frame >= 4 && frame <= 8) pads.pad[0] = PadRight;
                                  if (frame == 9) pads.pad[0] = PadLeft;
                                  SetPadState(&pads);
                                  if (frame == 12) nmis = RAMBank[0x20];
                                  return frame < 12;
                              }),
              0);
    EXPECT_EQ(comparedFrames, 2);
    EXPECT_EQ(spriteX, 40 + 5 - 1);
    EXPECT_EQ(nmis, 11);   // one NMI per frame, the twelfth still to come
}

// ---- Small programs under both layouts ---------------------------------------------------
// LDA #7 / STA $4202 / LDA #200 / STA $4203 / LDA $4216 / STA $7E0000 /
// LDA $4217 / STA $7E0001 / LDA $8000 / STA $7E0002 / BRA *
TEST(BytesProgram, RunsFromTheResetVectorOfEitherLayout) {
    for (sftest::Layout layout : {sftest::Layout::LoROM, sftest::Layout::HiROM}) {
        SCOPED_TRACE(layout == sftest::Layout::LoROM ? "LoROM" : "HiROM");
        for (bool header : {false, true}) {
            SCOPED_TRACE(header ? "with copier header" : "without header");
            std::vector<uint8_t> rom = sftest::BuildRom(0x20000, layout);
            sftest::PutProgram(rom, layout,
                               {0xA9, 0x07, 0x8D, 0x02, 0x42, 0xA9, 0xC8, 0x8D, 0x03, 0x42, 0xAD, 0x16, 0x42,
                                0x8F, 0x00, 0x00, 0x7E, 0xAD, 0x17, 0x42, 0x8F, 0x01, 0x00, 0x7E, 0xAD, 0x00,
                                0x80, 0x8F, 0x02, 0x00, 0x7E, 0x80, 0xFE});
            const std::vector<uint8_t> image = header ? sftest::WithCopierHeader(rom) : rom;
            ASSERT_TRUE(sftest::InsideMachine(image, [] {
                EXPECT_EQ(RAMBank[0], 0x78);
                EXPECT_EQ(RAMBank[1], 0x05);
                EXPECT_EQ(RAMBank[2], 0xA9);   // the program's own first byte
            }));
        }
    }
}

// Every way an instruction changes the program bank, each landing in the
// page of the same addresses in another bank, whose bytes differ: the code
// of the new bank runs (marks 1-6 at 7E:0000). The run loop reads the
// instruction stream through the page it last came from, so this holds only
// while each bank change leaves that page behind.
//   00:8000 CLC / XCE / JML $01:8000
//   01:8000 mark 1 / JSL $02:9000 / mark 3 / COP / mark 5 /
//           the pointer 03:8000 at 00:0010 / JML [$0010]
//   02:9000 mark 2 / RTL
//   00:8100 (COP) mark 4 / RTI
//   03:8000 mark 6 / BRA *
TEST(BytesProgram, EveryChangeOfTheProgramBankRunsTheNewBanksCode) {
    std::vector<uint8_t> rom = sftest::BuildRom(0x20000, sftest::Layout::LoROM);
    const auto mark = [](uint8_t n) {
        return std::vector<uint8_t>{0xA9, n, 0x8F, static_cast<uint8_t>(n - 1), 0x00, 0x7E};
    };
    const auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> code;
        for (const std::vector<uint8_t>& part : parts) code.insert(code.end(), part.begin(), part.end());
        return code;
    };
    sftest::PutProgram(rom, sftest::Layout::LoROM, {0x18, 0xFB, 0x5C, 0x00, 0x80, 0x01});
    vesktest::Put(rom, 0x0100, join({mark(4), {0x40}}));
    rom[sftest::ProgramOffset(sftest::Layout::LoROM, VectorNativeCOP)] = 0x00;
    rom[sftest::ProgramOffset(sftest::Layout::LoROM, VectorNativeCOP) + 1] = 0x81;
    vesktest::Put(rom, 0x8000,
                  join({mark(1), {0x22, 0x00, 0x90, 0x02}, mark(3), {0x02, 0x00}, mark(5),
                        {0xA9, 0x00, 0x8D, 0x10, 0x00, 0xA9, 0x80, 0x8D, 0x11, 0x00, 0xA9, 0x03, 0x8D, 0x12, 0x00},
                        {0xDC, 0x10, 0x00}}));
    vesktest::Put(rom, 0x11000, join({mark(2), {0x6B}}));
    vesktest::Put(rom, 0x18000, join({mark(6), {0x80, 0xFE}}));
    ASSERT_TRUE(sftest::InsideMachine(rom, [] {
        for (int n = 1; n <= 6; ++n) EXPECT_EQ(RAMBank[n - 1], n) << "mark " << n;
        EXPECT_EQ(Get65C816ProgramBank(), 3);
    }));
}

// ---- The same program end to end through the headless host ---------------------------------
// The host hands over a pad word given for frame F at the end of frame F - 1,
// and writes the picture of frame F for a capture of frame F. Right given for
// frames 5-9 reaches the NMIs of frames 4-8: sprite 0 stands at 45 from the
// picture of frame 10 on.
struct Bitmap {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;   // 0xRRGGBB, top row first
};

Bitmap ReadBitmap(const std::filesystem::path& path) {
    const std::vector<uint8_t> file = sftest::ReadFile(path);
    Bitmap bitmap;
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return bitmap;
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(file[at] | (file[at + 1] << 8) | (file[at + 2] << 16)) |
               (static_cast<uint32_t>(file[at + 3]) << 24);
    };
    const uint32_t offset = u32(10);
    const int width = static_cast<int>(u32(18));
    const int height = static_cast<int>(u32(22));
    const int bits = file[28] | (file[29] << 8);
    if ((bits != 24 && bits != 32) || width <= 0 || height <= 0) return bitmap;
    const size_t bytes = static_cast<size_t>(bits / 8);
    const size_t stride = (static_cast<size_t>(width) * bytes + 3) & ~size_t{3};
    if (file.size() < offset + stride * static_cast<size_t>(height)) return bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = file.data() + offset + stride * static_cast<size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + bytes * static_cast<size_t>(x);
            bitmap.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(p[2] << 16 | p[1] << 8 | p[0]);
        }
    }
    return bitmap;
}

TEST(AssembledProgram, HeadlessHostCapturesThePictureAndPassesThePads) {
#ifdef VESK_HEADLESS_PATH
    const std::string rom = TestRom("picture");
    if (rom.empty()) GTEST_SKIP() << "cc65 is not installed: asm/picture.s was not assembled";
    sftest::TempFolder folder;
    const std::filesystem::path early = folder.path / "early.bmp";
    const std::filesystem::path late = folder.path / "late.bmp";
    const std::string command = std::string(VESK_HEADLESS_PATH) + " --frames 12 --machine 4 --depth 32" +
                                " --pad 5:1:0x80 --pad 10:1:0 --capture 3:" + early.string() +
                                " --capture 12:" + late.string() + " --base " + (folder.path / "picture").string() +
                                " " + rom + " > " + (folder.path / "log.txt").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const auto& [path, spriteX] : {std::pair{early, 40}, std::pair{late, 45}}) {
        SCOPED_TRACE(path.filename().string());
        const Bitmap bitmap = ReadBitmap(path);
        ASSERT_EQ(bitmap.width, 256);
        ASSERT_EQ(bitmap.height, 240);
        int mismatches = 0;
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 256; ++x) {
                const uint32_t expected = sftest::Host32(ProgramColour(ProgramIndex(x, y, spriteX)));
                if (bitmap.pixels[static_cast<size_t>(y) * 256 + x] != expected && ++mismatches <= 3) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
#else
    GTEST_SKIP() << "the headless host is not built";
#endif
}

// A state saved in the middle of the program and loaded by a new process
// that has lived a different life before (no pads, the load at frame 2):
// from there on its pictures are the saving run's, frame for frame, while
// the pads move the sprite in both. The loading run is 28 frames behind.
// ---- A request leaves the machine's course alone -------------------------------------------
// A program whose course depends on every cycle of the line budget: a
// running 16-bit count in $10-$11, logged per frame by the NMI handler into
// work RAM ($0100 low bytes, $0200 high bytes) and shown as the background
// colour (palette entry 0, which the zeroed VRAM shows everywhere).
std::vector<uint8_t> CountingRom() {
    std::vector<uint8_t> rom = sftest::BuildRom(0x10000, sftest::Layout::LoROM);
    sftest::PutProgram(rom, sftest::Layout::LoROM, {
        0x18, 0xFB,                   // 8000 CLC / XCE: native, 8-bit A and index
        0xA9, 0x80, 0x8D, 0x00, 0x42, // 8002 LDA #$80 / STA $4200: NMI on
        0xE6, 0x10,                   // 8007 loop: INC $10
        0xD0, 0xFC,                   // 8009 BNE loop
        0xE6, 0x11,                   // 800B INC $11
        0x80, 0xF8,                   // 800D BRA loop
    });
    vesktest::Put(rom, sftest::ProgramOffset(sftest::Layout::LoROM, 0x8100), {
        0x9C, 0x21, 0x21,             // 8100 STZ $2121: palette entry 0
        0xA5, 0x10, 0x8D, 0x22, 0x21, // 8103 LDA $10 / STA $2122
        0xA5, 0x11, 0x8D, 0x22, 0x21, // 8108 LDA $11 / STA $2122
        0xA6, 0x12,                   // 810D LDX $12: the frame's log slot
        0xA5, 0x10, 0x9D, 0x00, 0x01, // 810F LDA $10 / STA $0100,X
        0xA5, 0x11, 0x9D, 0x00, 0x02, // 8114 LDA $11 / STA $0200,X
        0xE6, 0x12,                   // 8119 INC $12
        0x40,                         // 811B RTI
    });
    vesktest::Put(rom, sftest::ProgramOffset(sftest::Layout::LoROM, 0xFFEA), {0x00, 0x81});   // native NMI
    return rom;
}

using vesktest::MachineSnapshot;

// What the machine has computed by a frame call-back: the processor with
// what is left of its line, work RAM and the picture.
MachineSnapshot Snapshot() {
    MachineSnapshot snapshot;
    snapshot.processor = {Get65C816ProgramCounter(), Get65C816Accumulater(), Get65C816XRegister(),
                          Get65C816YRegister(), Get65C816StackPointer(), Get65C816Flags(), Cycles};
    snapshot.ram.assign(RAMBank, RAMBank + RAMBankSize);
    sftest::Screen32 host(256, 240);
    EXPECT_EQ(SUPERFAMICOM_MakeImage(&host.screen), 0);
    snapshot.picture = host.pixels;
    return snapshot;
}

class RequestLeavesTheCourse : public testing::TestWithParam<vesktest::HostRequest> {};

// The machine stops for a request at the end of frame 5's line and goes on
// after it: frame 29 must be what it is in a run without the request.
TEST_P(RequestLeavesTheCourse, LaterFrameIsTheSame) {
    const auto runs = vesktest::RunWithoutAndWithRequest<MachineSnapshot>(
        GetParam(),
        [](std::function<bool(int)> hook) {
            ResetCoreForTest();
            sftest::TempFolder folder;
            const std::string game = (folder.path / "game.smc").string();
            sftest::WriteFile(game, CountingRom());
            return sftest::RunFile(game, (folder.path / "game").string(), std::move(hook));
        },
        Snapshot);
    EXPECT_EQ(vesktest::Fault(runs), "");
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestLeavesTheCourse, testing::ValuesIn(vesktest::RequestsThatGoOn()),
                         [](const testing::TestParamInfo<vesktest::HostRequest>& param) { return param.param.name; });

TEST(AssembledProgram, StateLoadedInANewProcessGoesOnAsTheRunThatSaved) {
#ifdef VESK_HEADLESS_PATH
    const std::string rom = TestRom("picture");
    if (rom.empty()) GTEST_SKIP() << "cc65 is not installed: asm/picture.s was not assembled";
    sftest::TempFolder folder;
    constexpr int SaveFrame = 30;
    constexpr int LoadFrame = 2;
    constexpr int Behind = SaveFrame - LoadFrame;
    constexpr int Compared = 60;
    // The capture of frame F is asked for at frame F - 1: one request per frame.
    constexpr int FirstCapture = SaveFrame + 2;
    const auto captures = [&](const char* run, int first) {
        std::string options;
        for (int f = first; f < first + Compared; ++f) {
            options += " --capture " + std::to_string(f) + ":" +
                       (folder.path / (std::string(run) + std::to_string(f) + ".bmp")).string();
        }
        return options;
    };
    const auto run = [&](const std::string& options) {
        const std::string command = std::string(VESK_HEADLESS_PATH) + " --machine 4 --depth 32" + options + " " + rom +
                                    " >> " + (folder.path / "log.txt").string() + " 2>&1";
        return std::system(command.c_str());
    };
    // Right from frame 5 to 19, then left from 40 to 49 (12 to 21 for the loader).
    const std::string saver = " --frames " + std::to_string(FirstCapture + Compared) +
                              " --pad 5:1:0x80 --pad 20:1:0 --pad 40:1:0x40 --pad 50:1:0" +
                              " --save-state " + std::to_string(SaveFrame) + ":.st1" +
                              captures("saved", FirstCapture) + " --base " + (folder.path / "saver").string();
    ASSERT_EQ(run(saver), 0) << saver;
    std::filesystem::copy_file(folder.path / "saver.st1", folder.path / "loader.st1");
    const std::string loader = " --frames " + std::to_string(FirstCapture - Behind + Compared) +
                               " --pad 12:1:0x40 --pad 22:1:0" + " --load-state " + std::to_string(LoadFrame) +
                               ":.st1" + captures("loaded", FirstCapture - Behind) + " --base " +
                               (folder.path / "loader").string();
    ASSERT_EQ(run(loader), 0) << loader;
    // The core logs a failed load (a missing battery file fails before it).
    const std::vector<uint8_t> bytes = sftest::ReadFile(folder.path / "log.txt");
    const std::string log(bytes.begin(), bytes.end());
    const size_t load = log.find("Load State");
    ASSERT_NE(load, std::string::npos) << log;
    EXPECT_EQ(log.find("Failed", load), std::string::npos) << log;

    for (int f = FirstCapture; f < FirstCapture + Compared; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const std::vector<uint8_t> saved = sftest::ReadFile(folder.path / ("saved" + std::to_string(f) + ".bmp"));
        const std::vector<uint8_t> loaded =
            sftest::ReadFile(folder.path / ("loaded" + std::to_string(f - Behind) + ".bmp"));
        ASSERT_FALSE(saved.empty());
        EXPECT_TRUE(saved == loaded);
    }
    // The sprite stood at 55 when the state was saved and at 45 at the end.
    EXPECT_EQ(ReadBitmap(folder.path / ("saved" + std::to_string(FirstCapture) + ".bmp")).pixels[100 * 256 + 55],
              sftest::Host32(ProgramColour(0x85)));
    EXPECT_EQ(ReadBitmap(folder.path / ("loaded" + std::to_string(FirstCapture - Behind + Compared - 1) + ".bmp"))
                  .pixels[100 * 256 + 45],
              sftest::Host32(ProgramColour(0x85)));
#else
    GTEST_SKIP() << "the headless host is not built";
#endif
}

}  // namespace
