// The "PC-Engine Video" state section: its size and layout, a round trip
// into a freshly built display, the values rebuilt after a load, and damaged
// sections refused without touching the running display.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "pcengine_internal.h"
#include "video_test_support.h"
#include "vesk/machine.h"

namespace {

using namespace pcvtest;

// Offsets in the section.
constexpr size_t TagBytes = 15;
constexpr size_t SizesAt = TagBytes;                       // eight int32
constexpr size_t VRAMAt = SizesAt + 8 * 4;
// Video RAM is 65536 words of two bytes, so the sprite lines begin at 47 + 131072 = 131119.
constexpr size_t SATAt = VRAMAt + 65536 * 2;
// A line holds 64 slots of 7 bytes and then an int32 count, 452 bytes in all. SectionLayout reads
// a slot as a word at 0, x as a word at 2 and three single bytes at 4 to 6.
constexpr size_t SATLineBytes = 64 * 7 + 4;
constexpr size_t PaletteAt = SATAt + 400 * SATLineBytes;
constexpr size_t ControlAt = PaletteAt + 512 * 2;
constexpr size_t ColourAddressAt = ControlAt + 1;
constexpr size_t AddressAt = ColourAddressAt + 2;
constexpr size_t StatusAt = AddressAt + 1;
constexpr size_t RegistersAt = StatusAt + 1;
// Pins the sum of all the fields, with 64 bytes of registers at the end. A changed field size
// stops the build here instead of shifting every later offset unnoticed.
static_assert(RegistersAt + 64 == 313012);

// Gives each test its own folder and drives the section code through real files, so a test
// compares whole sections byte for byte.
class VideoState : public VideoFixture {
protected:
    std::filesystem::path folder;
    void SetUp() override {
        VideoFixture::SetUp();
        // The test name is part of the path, so different tests running at the same time do not
        // overwrite each other's files.
        folder = std::filesystem::temp_directory_path() /
                 ("pcvideo-state-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing, so cleanup cannot
        // fail a test.
        std::filesystem::remove_all(folder, ignored);
        VideoFixture::TearDown();
    }

    std::vector<uint8_t> Save() {
        const std::string name = (folder / "video.sta").string();
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning a vector does not allow.
        EXPECT_NE(0u, OpenFileImage(name.c_str(), 1));
        EXPECT_EQ(0, PCEngine_SaveVideo());
        EXPECT_EQ(0, CommitImage());
        std::ifstream in(name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Loads `bytes` as a section; commits only when the load succeeded.
    int Load(const std::vector<uint8_t>& bytes) {
        const std::string name = (folder / "load.sta").string();
        {
            // The inner block ends the stream's life, which flushes and closes the file before
            // OpenFileImage reads it.
            std::ofstream out(name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        // -2 keeps a file that would not open apart from the -1 the damage tests expect for a
        // refused section.
        if (OpenFileImage(name.c_str(), 0) == 0) return -2;
        const int result = PCEngine_LoadVideo();
        CloseImage();
        if (result == 0) PCEngine_CommitVideo();
        return result;
    }

    // A display in a state far from the start-up one.
    static void Busy() {
        SetRegister(9, 0x50);            // 64 x 512
        // The width follows from the low bits as (0x2A + 1) * 8 = 344.
        SetRegister(11, 0x2A);           // 344 wide
        SetRegister(13, 0x0E0);          // 224 lines
        SetRegister(12, 0x0F02);
        SelectRegister(14);
        Port(2, 0x0C);
        SetRegister(5, 0x08CC);          // step 32, both interrupts, both layers
        SetRegister(6, 0x0099);
        SetRegister(7, 0x0123);
        SetRegister(8, 0x0045);
        SetRegister(19, 0x7F00);
        SetRegister(5, 0x0000);          // step 1 for the fill
        SetRegister(0, 0);
        SelectRegister(2);
        // Fills words 0 to 0x7EFF and stops just short of the sprite table at 0x7F00. Word 100,
        // for example, gets low byte 700 & 0xFF = 0xBC and high byte 12, so 0x0CBC.
        for (uint32_t i = 0; i < 0x7F00; ++i) {
            Port(2, (i * 7) & 0xFF);
            Port(3, (i >> 3) & 0xFF);
        }
        // Four words per sprite: y, x, pattern, attributes. Sprite 63 gets y 259, x 347, pattern
        // 0x13F << 1 and attributes 0x118F, the values SectionLayout works from.
        for (uint32_t i = 0; i < 64; ++i) {
            PokeVRAM(0x7F00 + 4 * i, {static_cast<uint16_t>(70 + i * 3), static_cast<uint16_t>(32 + i * 5),
                                      static_cast<uint16_t>((0x100 + i) << 1), static_cast<uint16_t>(0x1180 | (i & 15))});
        }
        // Puts back the control value the fill replaced; SectionLayout looks for it in register 5
        // and the round trip expects its step of 32.
        SetRegister(5, 0x08CC);
        for (int e = 0; e < 512; ++e) SetColour(e, static_cast<uint32_t>((e * 5 + 3) & 0x1FF));
        PCEngine_WriteHuC6260(0, 0x05);
        PCEngine_WriteHuC6260(2, 0x34);
        (void)PCEngine_VDispInterrupt();   // sprite table, status, scroll back
        // Leaves 7 as the selected register, which the section stores as its address byte.
        SelectRegister(7);
    }
};

TEST_F(VideoState, SectionLayout) {
    Busy();
    const std::vector<uint8_t> bytes = Save();
    // ASSERT stops the test here on a wrong size, since the reads below index the vector
    // unchecked.
    ASSERT_EQ(VideoSectionSize, bytes.size());
    EXPECT_EQ("PC-Engine Video", std::string(bytes.begin(), bytes.begin() + TagBytes));
    auto int32 = [&](size_t at) {
        // The top byte is widened to unsigned first, so a set high bit is not shifted into the
        // sign of an int.
        return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                    static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    auto word = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8; };
    const int sizes[8] = {64, 512, 32, 0, 344, 224, 0x0F, 0x0B};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(sizes[i], int32(SizesAt + 4 * static_cast<size_t>(i))) << i;
    EXPECT_EQ(VRAM[0x1234], word(VRAMAt + 2 * 0x1234));
    // Sprite 63 is appended first on its first line (y 259 - 1).
    const size_t line = SATAt + 258 * SATLineBytes;
    // 0x13F << 6 is 0x4FC0, and clearing bits 6 and 7 leaves 0x4F00.
    EXPECT_EQ(((0x100 + 63) << 6) & ~0xC0, word(line));   // 32 x 32: bits 6 and 7 cleared
    EXPECT_EQ(32 + 63 * 5, word(line + 2));
    EXPECT_EQ(0, bytes[line + 4]);
    EXPECT_EQ(15 << 4, bytes[line + 5]);
    EXPECT_EQ(1, bytes[line + 6]);
    EXPECT_EQ(SpriteNumber[258], int32(line + 64 * 7));
    // Colour 300 was set to 1503 & 0x1FF = 479.
    EXPECT_EQ((5 * 300 + 3) & 0x1FF, word(PaletteAt + 2 * 300));
    EXPECT_EQ(0x05, bytes[ControlAt]);
    EXPECT_EQ(0x34, word(ColourAddressAt));
    EXPECT_EQ(7, bytes[AddressAt]);
    EXPECT_EQ(StatusRegister, bytes[StatusAt]);
    EXPECT_EQ(StatusVBlank, StatusRegister & StatusVBlank);
    EXPECT_EQ(0x08CC, word(RegistersAt + 2 * 5));
    EXPECT_EQ(0x0045, word(RegistersAt + 2 * 8));
}

TEST_F(VideoState, RoundTripIntoAFreshDisplay) {
    Busy();
    Picture before(344, 224);
    // The reference picture is drawn before saving, so the section holds the state the display has
    // after that frame.
    ASSERT_EQ(0, Frame(&before.screen));
    const std::vector<uint8_t> first = Save();

    PCEngine_TrashVideo();
    ASSERT_EQ(0, PCEngine_InitVideo());
    // Shows that the display is back at its start-up width, so the 344 below can only come from
    // the load.
    EXPECT_EQ(256, pcengine::ScreenWidth);
    ASSERT_EQ(0, Load(first));
    EXPECT_EQ(first, Save());
    EXPECT_EQ(344, pcengine::ScreenWidth);
    EXPECT_EQ(224, pcengine::ScreenHeight);

    // The tile cache is rebuilt from the loaded video RAM, the data port
    // steps as the loaded CR says and the scroll comes back from register 8.
    Picture after(344, 224);
    ASSERT_EQ(0, Frame(&after.screen));
    EXPECT_EQ(before.pixels, after.pixels);
    EXPECT_EQ(32, IncrementWidth);
    EXPECT_EQ(0x0045, LatchedBGYScrollRegister);
    EXPECT_EQ(0x0045, HuC6270Register[8]);
}

// The tile cache and the decoded sprite cells hold what the video RAM held
// before the load: after it, both show the loaded video RAM.
TEST_F(VideoState, LoadedVideoRAMIsConvertedAgain) {
    SetColour(0, 0);
    for (int e = 1; e < 512; ++e) SetColour(e, static_cast<uint32_t>((e * 7 + 1) & 0x1FF));
    SetRegister(9, 0x10);
    SetRegister(5, 0xC0);
    SetRegister(19, 0x7F00);
    // Tile 0x200 under the whole map; cell 0x100 in a 16 x 16 sprite, a
    // flipped 32 x 32 sprite (cells 0x100-0x103) and one behind the tiles.
    TilePixels tile{};
    CellPixels cell{};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) tile[y][x] = static_cast<uint8_t>((x * y) % 3 == 0 ? 0 : (x + y) % 16);
    for (int m = 0; m < 16; ++m)
        for (int i = 0; i < 16; ++i) cell[m][i] = static_cast<uint8_t>((i + m) % 4 == 0 ? 0 : (3 * i + m) % 16);
    PokeVRAM(0, std::vector<uint16_t>(64 * 32, 0x3200));
    PokeVRAM(0x2000, EncodeTile(tile));
    for (uint32_t c = 0; c < 4; ++c) PokeVRAM(0x4000 + 64 * c, EncodeCell(cell));
    PokeVRAM(0x7F00, {100, 50, 0x100 << 1, 0x0081, 120, 90, 0x100 << 1, 0x9982, 110, 60, 0x100 << 1, 0x0003});
    (void)PCEngine_VDispInterrupt();
    Picture saved(256, 240);
    ASSERT_EQ(0, Frame(&saved.screen));
    const std::vector<uint8_t> state = Save();

    // Other art in the same tile and cells, drawn once so the caches hold it.
    TilePixels otherTile{};
    CellPixels otherCell{};
    for (auto& row : otherTile) row.fill(9);
    for (auto& row : otherCell) row.fill(12);
    PokeVRAM(0x2000, EncodeTile(otherTile));
    for (uint32_t c = 0; c < 4; ++c) PokeVRAM(0x4000 + 64 * c, EncodeCell(otherCell));
    Picture other(256, 240);
    ASSERT_EQ(0, Frame(&other.screen));
    ASSERT_NE(saved.pixels, other.pixels);

    ASSERT_EQ(0, Load(state));
    Picture loaded(256, 240);
    ASSERT_EQ(0, Frame(&loaded.screen));
    EXPECT_EQ(saved.pixels, loaded.pixels);
}

// A sprite line table from a file is drawn as its entries say, also entries
// the table builder never makes: a row address that is not a cell's first
// 16 words (its planes 16, 32 and 48 words on, wrapping at the end of video
// RAM) and palette bytes that are no multiple of 16 (the pixel byte is
// their sum with the colour, modulo 256; a sum of 0 is no sprite pixel).
TEST_F(VideoState, SpriteLineEntriesFromAFile) {
    SetRegister(5, 0x40);   // sprites only
    std::vector<uint8_t> bytes = Save();
    auto putWord = [&](size_t at, uint32_t value) {
        bytes[at] = static_cast<uint8_t>(value);
        bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    struct Entry {
        uint16_t address, x;
        uint8_t flip, palette, front;
    };
    const Entry entries[] = {
        {0xFFE5, 40, 0, 0xF5, 1},    // planes at 0xFFE5, 0xFFF5, 0x0005, 0x0015
        {0x4023, 70, 1, 0x13, 0},    // the 16 words from the cell's row 3 on: 0x4023, 0x4033, 0x4043, 0x4053
        {0x4100, 100, 1, 0x80, 1},   // a cell's first row, flipped
        {0x4100, 44, 0, 0x0B, 1},    // over the first entry
    };
    constexpr int Line = 150;
    const size_t line = SATAt + Line * SATLineBytes;
    for (size_t e = 0; e < std::size(entries); ++e) {
        putWord(line + 7 * e, entries[e].address);
        putWord(line + 7 * e + 2, entries[e].x);
        bytes[line + 7 * e + 4] = entries[e].flip;
        bytes[line + 7 * e + 5] = entries[e].palette;
        bytes[line + 7 * e + 6] = entries[e].front;
    }
    bytes[line + 64 * 7] = static_cast<uint8_t>(std::size(entries));
    // Plane words: every address a different pattern.
    for (uint32_t a : {0xFFE5u, 0xFFF5u, 0x0005u, 0x0015u, 0x4023u, 0x4033u, 0x4043u, 0x4053u, 0x4100u, 0x4110u,
                       0x4120u, 0x4130u})
        putWord(VRAMAt + 2 * a, (a * 0x9E37u) ^ (a >> 3));
    ASSERT_EQ(0, Load(bytes));
    Lines(1, 319);

    // What the entries draw, pixel by pixel from the words in the file.
    std::vector<uint8_t> expected(LinePitch, 0);
    int wrapped = 0;
    for (const Entry& entry : entries)
        for (int i = 0; i < 16; ++i) {
            const int bit = entry.flip != 0 ? i : 15 - i;
            int colour = 0;
            for (int p = 0; p < 4; ++p) {
                const uint32_t a = (entry.address + 16u * static_cast<uint32_t>(p)) & 0xFFFF;
                const uint32_t word = bytes[VRAMAt + 2 * a] | (bytes[VRAMAt + 2 * a + 1] << 8);
                colour |= static_cast<int>((word >> bit) & 1) << p;
            }
            if (colour == 0) continue;
            expected[entry.x + static_cast<size_t>(i)] = static_cast<uint8_t>(entry.palette + colour);
            if (entry.palette + colour > 0xFF) ++wrapped;
        }
    const uint8_t* drawn = SPBuf + static_cast<size_t>(Line) * LinePitch;
    for (int column = 32; column < 32 + 256; ++column)
        EXPECT_EQ(expected[static_cast<size_t>(column)], drawn[column]) << "column " << column;
    EXPECT_GT(wrapped, 0) << "some sums pass 255";
}

struct Damage {
    const char* what;
    size_t offset;
    uint32_t value;
    int bytes;
};

const Damage Damages[] = {
    {"tag", 3, 'X', 1},
    {"map width 48", SizesAt, 48, 4},
    {"map height 300", SizesAt + 4, 300, 4},
    {"left 4", SizesAt + 8, 4, 4},
    {"left 1000", SizesAt + 8, 1000, 4},
    {"top -1", SizesAt + 12, 0xFFFFFFFF, 4},
    {"top 200", SizesAt + 12, 200, 4},
    {"left at the top of the range", SizesAt + 8, 0x7FFFFFFF, 4},
    {"top at the top of the range", SizesAt + 12, 0x7FFFFFFF, 4},
    {"width 520", SizesAt + 16, 520, 4},
    {"width 260", SizesAt + 16, 260, 4},
    {"width 0", SizesAt + 16, 0, 4},
    {"height 321", SizesAt + 20, 321, 4},
    {"height 16", SizesAt + 20, 16, 4},
    {"65 entries", SATAt + 100 * SATLineBytes + 64 * 7, 65, 4},
    {"negative entries", SATAt + 399 * SATLineBytes + 64 * 7, 0xFFFFFFFF, 4},
    {"entry x 1009", SATAt + 5 * SATLineBytes + 63 * 7 + 2, 1009, 2},
    {"colour address 0x200", ColourAddressAt, 0x200, 2},
    {"address register 0x20", AddressAt, 0x20, 1},
};

TEST_F(VideoState, DamagedSectionsChangeNothing) {
    Busy();
    const std::vector<uint8_t> good = Save();

    // Another state in the display.
    PCEngine_TrashVideo();
    ASSERT_EQ(0, PCEngine_InitVideo());
    SetRegister(7, 0x0011);
    PokeVRAM(0x100, 0xCAFE);
    SetColour(3, 0x0AA);
    SetRegister(11, 0x1F);
    SetRegister(13, 0x0EF);
    const std::vector<uint8_t> other = Save();
    // If both states saved alike, the comparisons below could not tell a refused load from an
    // applied one.
    ASSERT_NE(good, other);

    for (const Damage& d : Damages) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> bad = good;
        // Writes the value low byte first, so 0x200 over two bytes becomes 00 02.
        for (int i = 0; i < d.bytes; ++i) bad[d.offset + static_cast<size_t>(i)] = static_cast<uint8_t>(d.value >> (8 * i));
        EXPECT_EQ(-1, Load(bad));
        EXPECT_EQ(other, Save());
        // Looks at the running display's own variable as well as at the saved bytes.
        EXPECT_EQ(239, pcengine::ScreenHeight);
    }
    // The cuts fall inside the tag, right after it, inside video RAM and one byte before the end.
    for (size_t length : {size_t{10}, TagBytes, VRAMAt + 100, good.size() - 1}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(-1, Load(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length))));
        EXPECT_EQ(other, Save());
    }
    // A load that read and checked the section applies nothing until committed.
    {
        const std::string name = (folder / "load.sta").string();
        // The temporary stream is destroyed at the end of this statement, so the file is complete
        // before it is opened.
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(good.data()),
                                                     static_cast<std::streamsize>(good.size()));
        ASSERT_NE(0u, OpenFileImage(name.c_str(), 0));
        ASSERT_EQ(0, PCEngine_LoadVideo());
        CloseImage();
        EXPECT_EQ(other, Save());
        PCEngine_CommitVideo();
        EXPECT_EQ(good, Save());
        PCEngine_CommitVideo();   // nothing left to apply
        EXPECT_EQ(good, Save());
    }
    // The largest values that are in range load.
    std::vector<uint8_t> edge = good;
    // 0x03F0 is 1008, one less than the refused 1009 in the table; 0x1FF and 0x1F below likewise
    // sit just under the refused 0x200 and 0x20.
    edge[SATAt + 7 * SATLineBytes + 2] = 0xF0;   // entry x 1008
    edge[SATAt + 7 * SATLineBytes + 3] = 0x03;
    edge[ColourAddressAt] = 0xFF;
    edge[ColourAddressAt + 1] = 0x01;
    edge[AddressAt] = 0x1F;
    EXPECT_EQ(0, Load(edge));
    EXPECT_EQ(edge, Save());
}

}  // namespace
