// The shared screen conversion: placement (centred or cropped), row order,
// double size and scan lines, and the byte layout of each depth. Expected
// placements are worked out by hand; every host byte of the buffer is
// checked, so a pixel written outside the band shows up as well. The same
// for 16-bit sources through a 512-entry table, every index of it, and the
// table sizes the mask allows; and for pictures in two byte layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "vesk/screen.h"

namespace {

constexpr uint8_t Sentinel = 0xA5;

struct PlacementCase {
    const char* name;
    int width, height;     // host buffer in pixels
    int flags;
    // Expected by hand (in cells): first source column/row, first cell column/row, copied size.
    int sourceColumn, sourceRow, cellColumn, cellRow, copiedWidth, copiedHeight;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

// Source picture of 320 x 240, as the demo game's.
const PlacementCase PlacementCases[] = {
    {"exact", 320, 240, 0, 0, 0, 0, 0, 320, 240},
    {"larger_is_centred", 640, 480, 0, 0, 0, 160, 120, 320, 240},
    {"smaller_is_cropped", 200, 100, 0, 60, 70, 0, 0, 200, 100},
    {"one_wider_starts_at_zero", 321, 241, 0, 0, 0, 0, 0, 320, 240},
    {"three_wider", 323, 243, 0, 0, 0, 1, 1, 320, 240},
    {"one_narrower_crops_right", 319, 239, 0, 0, 0, 0, 0, 319, 239},
    {"three_narrower_odd_column_right", 317, 237, 0, 1, 1, 0, 0, 317, 237},
    {"double_fills", 640, 480, EmuScreenDouble, 0, 0, 0, 0, 320, 240},
    {"double_odd_size_truncates", 641, 481, EmuScreenDouble, 0, 0, 0, 0, 320, 240},
    {"double_smaller", 300, 200, EmuScreenDouble, 85, 70, 0, 0, 150, 100},
    {"double_larger", 800, 600, EmuScreenDouble, 0, 0, 40, 30, 320, 240},
    {"scan_lines", 640, 480, EmuScreenDouble | EmuScreenScanLines, 0, 0, 0, 0, 320, 240},
    {"scan_lines_without_double_is_normal", 320, 240, EmuScreenScanLines, 0, 0, 0, 0, 320, 240},
    {"bottom_up_extra_row", 320, 241, EmuScreenBottomUp, 0, 0, 0, 0, 320, 240},
    {"bottom_up_centred", 640, 480, EmuScreenBottomUp, 0, 0, 160, 120, 320, 240},
    {"bottom_up_double", 640, 482, EmuScreenBottomUp | EmuScreenDouble, 0, 0, 0, 0, 320, 240},
    {"bottom_up_cropped", 200, 100, EmuScreenBottomUp, 60, 70, 0, 0, 200, 100},
    {"bottom_up_scan_lines", 700, 500, EmuScreenBottomUp | EmuScreenDouble | EmuScreenScanLines, 0, 0, 15, 5, 320,
     240},
};

constexpr int SourceWidth = 320;
constexpr int SourceHeight = 240;
constexpr int SourcePitch = 400;
constexpr int OriginRow = 32;
constexpr int OriginColumn = 32;

// A source byte that differs between neighbours in both directions.
uint8_t SourceByte(int column, int row) { return static_cast<uint8_t>(column * 3 + row * 7 + (row >> 5)); }

// Host pixels that show where they came from: three distinct bytes per entry.
uint32_t TablePixel(int index) { return 0x01000000u * static_cast<uint32_t>(index ^ 0x5A) + 0x00010000u * 0x11u +
                                        0x100u * static_cast<uint32_t>(255 - index) + static_cast<uint32_t>(index); }

std::vector<uint8_t> MakeSource() {
    std::vector<uint8_t> buffer(SourcePitch * 400, 0xEE);
    for (int row = 0; row < SourceHeight; ++row)
        for (int column = 0; column < SourceWidth; ++column)
            buffer[(OriginRow + row) * SourcePitch + OriginColumn + column] = SourceByte(column, row);
    return buffer;
}

// The bytes one host pixel of `value` takes at `depth`, in memory order.
void PixelBytes(uint32_t value, int depth, uint8_t out[4]) {
    switch (depth) {
    case 8: out[0] = static_cast<uint8_t>(value); break;
    case 16: {
        const uint16_t word = static_cast<uint16_t>(value);
        std::memcpy(out, &word, 2);
        break;
    }
    case 24:
        out[0] = static_cast<uint8_t>(value);
        out[1] = static_cast<uint8_t>(value >> 8);
        out[2] = static_cast<uint8_t>(value >> 16);
        break;
    case 32: std::memcpy(out, &value, 4); break;
    }
}

class Placement : public ::testing::TestWithParam<std::tuple<PlacementCase, int>> {};

TEST_P(Placement, EveryHostByteAsExpected) {
    const PlacementCase& c = std::get<0>(GetParam());
    const int depth = std::get<1>(GetParam());
    const int bytes = depth / 8;
    const int pitch = c.width * bytes + 6;   // rows with a gap, as some hosts have
    std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * c.height + 16, Sentinel);
    EmuScreen screen{};
    screen.pixels = pixels.data();
    screen.width = c.width;
    screen.height = c.height;
    screen.pitch = pitch;
    screen.bitsPerPixel = depth;
    screen.flags = c.flags;
    uint32_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = TablePixel(i);
    const std::vector<uint8_t> source = MakeSource();

    ASSERT_EQ(0, ConvertScreen(&screen, source.data() + OriginRow * SourcePitch + OriginColumn, SourcePitch,
                               SourceWidth, SourceHeight, table));

    const bool doubled = (c.flags & EmuScreenDouble) != 0;
    const bool scanLines = doubled && (c.flags & EmuScreenScanLines) != 0;
    const bool bottomUp = (c.flags & EmuScreenBottomUp) != 0;
    int mismatches = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const int cellX = doubled ? x / 2 : x;
            const int cellY = doubled ? y / 2 : y;
            const bool secondLine = doubled && (y % 2) == 1;
            const bool inBand = cellX >= c.cellColumn && cellX < c.cellColumn + c.copiedWidth &&
                                cellY >= c.cellRow && cellY < c.cellRow + c.copiedHeight;
            uint8_t expected[4] = {Sentinel, Sentinel, Sentinel, Sentinel};
            if (inBand && !(scanLines && secondLine)) {
                const int sourceColumn = c.sourceColumn + (cellX - c.cellColumn);
                const int bandRow = bottomUp ? c.cellRow + c.copiedHeight - 1 - cellY : cellY - c.cellRow;
                const int sourceRow = c.sourceRow + bandRow;
                PixelBytes(table[SourceByte(sourceColumn, sourceRow)], depth, expected);
            }
            const uint8_t* actual = pixels.data() + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * bytes;
            if (std::memcmp(actual, expected, bytes) != 0 && ++mismatches <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") at depth " << depth;
        }
        // The gap at the end of every row stays as it was.
        for (int k = c.width * bytes; k < pitch; ++k)
            if (pixels[static_cast<size_t>(y) * pitch + k] != Sentinel && ++mismatches <= 5)
                ADD_FAILURE() << "row gap written at row " << y;
    }
    for (size_t k = static_cast<size_t>(pitch) * c.height; k < pixels.size(); ++k)
        EXPECT_EQ(Sentinel, pixels[k]) << "written past the buffer";
    EXPECT_EQ(0, mismatches);
}

INSTANTIATE_TEST_SUITE_P(Cases, Placement,
                         ::testing::Combine(::testing::ValuesIn(PlacementCases), ::testing::Values(8, 16, 24, 32)),
                         [](const ::testing::TestParamInfo<Placement::ParamType>& param) {
                             return std::string(std::get<0>(param.param).name) + "_" +
                                    std::to_string(std::get<1>(param.param));
                         });

TEST(ScreenConversion, UnsupportedDepthDrawsNothing) {
    for (int depth : {0, 1, 4, 12, 15, 64, -8}) {
        std::vector<uint8_t> pixels(320 * 240 * 4, Sentinel);
        EmuScreen screen{};
        screen.pixels = pixels.data();
        screen.width = 320;
        screen.height = 240;
        screen.pitch = 320 * 4;
        screen.bitsPerPixel = depth;
        uint32_t table[256] = {};
        const std::vector<uint8_t> source = MakeSource();
        EXPECT_EQ(0, ConvertScreen(&screen, source.data(), SourcePitch, SourceWidth, SourceHeight, table));
        EXPECT_EQ(std::vector<uint8_t>(320 * 240 * 4, Sentinel), pixels) << "depth " << depth;
    }
}

TEST(ScreenConversion, EmptyOrTinyBuffersAreSafe) {
    // Sizes of 0 and 1 cells (1 pixel with double size) draw nothing or one cell.
    const struct {
        int width, height, flags, written;
    } cases[] = {
        {0, 0, 0, 0}, {0, 10, 0, 0}, {1, 1, EmuScreenDouble, 0}, {-4, -4, 0, 0}, {1, 1, 0, 1}, {2, 2, EmuScreenDouble, 4},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> pixels(64, Sentinel);
        EmuScreen screen{};
        screen.pixels = pixels.data();
        screen.width = c.width;
        screen.height = c.height;
        screen.pitch = 8;
        screen.bitsPerPixel = 8;
        screen.flags = c.flags;
        uint32_t table[256];
        for (int i = 0; i < 256; ++i)
            table[i] = 0x42;
        const std::vector<uint8_t> source = MakeSource();
        EXPECT_EQ(0, ConvertScreen(&screen, source.data(), SourcePitch, SourceWidth, SourceHeight, table));
        int written = 0;
        for (uint8_t byte : pixels)
            written += byte == 0x42;
        EXPECT_EQ(c.written, written) << c.width << "x" << c.height;
    }
}

// ---- 16-bit sources through larger tables ------------------------------------------------------

// Host pixels of a 512-entry table: the low 16 bits are i times an odd
// number, so all 512 differ at 16, 24 and 32 bits; the high byte differs
// from the low bytes so a byte taken from the wrong place shows.
uint32_t WidePixel(uint32_t index) {
    return ((index * 40503u) & 0xFFFFu) | (((index * 0x3Bu + 0x5Cu) & 0xFFu) << 16) | (((index ^ 0xC3u) & 0xFFu) << 24);
}

// A source element whose high bits lie beyond a 512 table: only the low nine
// choose the pixel.
uint16_t SourceWord(int column, int row) {
    return static_cast<uint16_t>((column * 5 + row * 11 + (row >> 3)) | ((column ^ row) & 0x7F) << 9);
}

constexpr int WidePitch = 410;   // elements, not bytes

std::vector<uint16_t> MakeWideSource() {
    std::vector<uint16_t> buffer(static_cast<size_t>(WidePitch) * 300, 0xEEEE);
    for (int row = 0; row < SourceHeight; ++row)
        for (int column = 0; column < SourceWidth; ++column)
            buffer[static_cast<size_t>((OriginRow + row) * WidePitch + OriginColumn + column)] =
                SourceWord(column, row);
    return buffer;
}

// A host buffer of sentinels with a gap at the end of every row.
struct HostBuffer {
    int pitch;
    std::vector<uint8_t> pixels;
    EmuScreen screen{};
    HostBuffer(int width, int height, int depth, int flags)
        : pitch(width * (depth / 8) + 6),
          pixels(static_cast<size_t>(pitch) * (height > 0 ? height : 0) + 16, Sentinel) {
        screen.pixels = pixels.data();
        screen.width = width;
        screen.height = height;
        screen.pitch = pitch;
        screen.bitsPerPixel = depth;
        screen.flags = flags;
    }
    const uint8_t* At(int x, int y) const {
        return pixels.data() + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * (screen.bitsPerPixel / 8);
    }
};

class WidePlacement : public ::testing::TestWithParam<std::tuple<PlacementCase, int>> {};

TEST_P(WidePlacement, EveryHostByteAsExpected) {
    const PlacementCase& c = std::get<0>(GetParam());
    const int depth = std::get<1>(GetParam());
    const int bytes = depth / 8;
    HostBuffer host(c.width, c.height, depth, c.flags);
    std::vector<uint32_t> table(512);
    for (uint32_t i = 0; i < 512; ++i)
        table[i] = WidePixel(i);
    const std::vector<uint16_t> source = MakeWideSource();

    ASSERT_EQ(0, ConvertScreen16(&host.screen, source.data() + OriginRow * WidePitch + OriginColumn, WidePitch,
                                 SourceWidth, SourceHeight, table.data(), 512));

    const bool doubled = (c.flags & EmuScreenDouble) != 0;
    const bool scanLines = doubled && (c.flags & EmuScreenScanLines) != 0;
    const bool bottomUp = (c.flags & EmuScreenBottomUp) != 0;
    int mismatches = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const int cellX = doubled ? x / 2 : x;
            const int cellY = doubled ? y / 2 : y;
            const bool secondLine = doubled && (y % 2) == 1;
            const bool inBand = cellX >= c.cellColumn && cellX < c.cellColumn + c.copiedWidth &&
                                cellY >= c.cellRow && cellY < c.cellRow + c.copiedHeight;
            uint8_t expected[4] = {Sentinel, Sentinel, Sentinel, Sentinel};
            if (inBand && !(scanLines && secondLine)) {
                const int sourceColumn = c.sourceColumn + (cellX - c.cellColumn);
                const int bandRow = bottomUp ? c.cellRow + c.copiedHeight - 1 - cellY : cellY - c.cellRow;
                const int sourceRow = c.sourceRow + bandRow;
                PixelBytes(table[SourceWord(sourceColumn, sourceRow) & 511u], depth, expected);
            }
            if (std::memcmp(host.At(x, y), expected, bytes) != 0 && ++mismatches <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") at depth " << depth;
        }
        for (int k = c.width * bytes; k < host.pitch; ++k)
            if (host.pixels[static_cast<size_t>(y) * host.pitch + k] != Sentinel && ++mismatches <= 5)
                ADD_FAILURE() << "row gap written at row " << y;
    }
    for (size_t k = static_cast<size_t>(host.pitch) * c.height; k < host.pixels.size(); ++k)
        EXPECT_EQ(Sentinel, host.pixels[k]) << "written past the buffer";
    EXPECT_EQ(0, mismatches);
}

INSTANTIATE_TEST_SUITE_P(Cases, WidePlacement,
                         ::testing::Combine(::testing::ValuesIn(PlacementCases), ::testing::Values(8, 16, 24, 32)),
                         [](const ::testing::TestParamInfo<WidePlacement::ParamType>& param) {
                             return std::string(std::get<0>(param.param).name) + "_" +
                                    std::to_string(std::get<1>(param.param));
                         });

// Every index of a 512 table, each once as it is and once with high bits
// set, at every depth in normal and double size: each shows its own entry,
// and at 16 bits and more all 512 pixels come out different.
TEST(WideScreenConversion, EveryIndexOfA512Table) {
    constexpr int Columns = 32;
    constexpr int Rows = 32;   // rows 0-15 the indices, 16-31 the same with high bits
    std::vector<uint16_t> source(Columns * Rows);
    for (int row = 0; row < Rows; ++row)
        for (int column = 0; column < Columns; ++column) {
            const int index = (row % 16) * Columns + column;
            source[static_cast<size_t>(row * Columns + column)] =
                static_cast<uint16_t>(index + (row >= 16 ? 512 * (1 + (index * 13) % 127) : 0));
        }
    std::vector<uint32_t> table(512);
    for (uint32_t i = 0; i < 512; ++i)
        table[i] = WidePixel(i);
    for (int depth : {8, 16, 24, 32})
        for (int flags : {0, EmuScreenDouble}) {
            SCOPED_TRACE(::testing::Message() << "depth " << depth << " flags " << flags);
            const int scale = flags != 0 ? 2 : 1;
            const int bytes = depth / 8;
            HostBuffer host(Columns * scale, Rows * scale, depth, flags);
            ASSERT_EQ(0, ConvertScreen16(&host.screen, source.data(), Columns, Columns, Rows, table.data(), 512));
            std::vector<std::vector<uint8_t>> shown;
            int wrong = 0;
            for (int y = 0; y < Rows * scale; ++y)
                for (int x = 0; x < Columns * scale; ++x) {
                    const int index = ((y / scale) % 16) * Columns + x / scale;
                    uint8_t expected[4];
                    PixelBytes(table[static_cast<size_t>(index)], depth, expected);
                    if (std::memcmp(host.At(x, y), expected, bytes) != 0)
                        ++wrong;
                    if (y < 16 * scale)
                        shown.emplace_back(host.At(x, y), host.At(x, y) + bytes);
                }
            EXPECT_EQ(0, wrong);
            std::sort(shown.begin(), shown.end());
            shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
            EXPECT_EQ(depth == 8 ? 256u : 512u, shown.size()) << "distinct host pixels";
        }
}

// The mask follows the table's size; a size that is not a power of two from
// 1 to 65,536, or a missing table or source, draws nothing.
TEST(WideScreenConversion, TableSizes) {
    constexpr int Columns = 256;
    constexpr int Rows = 256;
    std::vector<uint16_t> source(Columns * Rows);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint16_t>(i * 40503u);   // every 16-bit value once
    std::vector<uint32_t> table(65536);
    for (uint32_t i = 0; i < 65536; ++i)
        table[i] = 0x80000000u | (i * 0x9E3779B1u >> 1);
    for (int size : {1, 2, 256, 512, 4096, 65536}) {
        SCOPED_TRACE(size);
        HostBuffer host(Columns, Rows, 32, 0);
        ASSERT_EQ(0, ConvertScreen16(&host.screen, source.data(), Columns, Columns, Rows, table.data(), size));
        int wrong = 0;
        for (int y = 0; y < Rows; ++y)
            for (int x = 0; x < Columns; ++x) {
                uint32_t got;
                std::memcpy(&got, host.At(x, y), 4);
                const uint32_t index = source[static_cast<size_t>(y * Columns + x)] & static_cast<uint32_t>(size - 1);
                if (got != table[index])
                    ++wrong;
            }
        EXPECT_EQ(0, wrong);
    }
    for (int size : {0, -1, -512, 3, 255, 500, 513, 65535, 65537, 131072}) {
        HostBuffer host(Columns, Rows, 32, 0);
        EXPECT_EQ(0, ConvertScreen16(&host.screen, source.data(), Columns, Columns, Rows, table.data(), size));
        EXPECT_EQ(std::vector<uint8_t>(host.pixels.size(), Sentinel), host.pixels) << "size " << size;
    }
    HostBuffer host(Columns, Rows, 32, 0);
    EXPECT_EQ(0, ConvertScreen16(&host.screen, source.data(), Columns, Columns, Rows, nullptr, 512));
    EXPECT_EQ(0, ConvertScreen16(&host.screen, nullptr, Columns, Columns, Rows, table.data(), 512));
    EXPECT_EQ(0, ConvertScreen16(nullptr, source.data(), Columns, Columns, Rows, table.data(), 512));
    host.screen.bitsPerPixel = 15;
    EXPECT_EQ(0, ConvertScreen16(&host.screen, source.data(), Columns, Columns, Rows, table.data(), 512));
    EXPECT_EQ(std::vector<uint8_t>(host.pixels.size(), Sentinel), host.pixels);
}

// The same picture through both entry points gives the same bytes: a 16-bit
// source holding the bytes of an 8-bit one, through the same 256 entries.
TEST(WideScreenConversion, SameAsTheByteConversionForTheSameIndices) {
    const std::vector<uint8_t> narrow = MakeSource();
    std::vector<uint16_t> wide(narrow.size());
    for (size_t i = 0; i < narrow.size(); ++i)
        wide[i] = static_cast<uint16_t>(narrow[i] | 0xAB00);   // high byte masked off by a 256 table
    uint32_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = TablePixel(i);
    for (int depth : {8, 16, 24, 32})
        for (int flags : {0, EmuScreenDouble, EmuScreenDouble | EmuScreenScanLines | EmuScreenBottomUp}) {
            SCOPED_TRACE(::testing::Message() << "depth " << depth << " flags " << flags);
            HostBuffer byHost(500, 300, depth, flags);
            HostBuffer byWide(500, 300, depth, flags);
            ASSERT_EQ(0, ConvertScreen(&byHost.screen, narrow.data() + OriginRow * SourcePitch + OriginColumn,
                                       SourcePitch, SourceWidth, SourceHeight, table));
            ASSERT_EQ(0, ConvertScreen16(&byWide.screen, wide.data() + OriginRow * SourcePitch + OriginColumn,
                                         SourcePitch, SourceWidth, SourceHeight, table, 256));
            EXPECT_EQ(byHost.pixels, byWide.pixels);
        }
}

// ---- Two byte layers through 512 entries ------------------------------------------------------

// The upper layer: runs of three nonzero bytes in every seven, shifted from
// row to row, so groups of four columns come with no upper byte, with some
// and with all.
uint8_t UpperByte(int column, int row) {
    return (column + 2 * row) % 7 < 3 ? static_cast<uint8_t>((column * 29 + row * 3) | 1) : 0;
}

std::vector<uint8_t> MakeUpperLayer() {
    std::vector<uint8_t> buffer(SourcePitch * 400, 0);
    for (int row = 0; row < SourceHeight; ++row)
        for (int column = 0; column < SourceWidth; ++column)
            buffer[(OriginRow + row) * SourcePitch + OriginColumn + column] = UpperByte(column, row);
    return buffer;
}

uint32_t LayerEntry(int column, int row) {
    const uint32_t upper = UpperByte(column, row);
    return upper != 0 ? 256 + upper : SourceByte(column, row);
}

class LayerPlacement : public ::testing::TestWithParam<std::tuple<PlacementCase, int>> {};

TEST_P(LayerPlacement, EveryHostByteAsExpected) {
    const PlacementCase& c = std::get<0>(GetParam());
    const int depth = std::get<1>(GetParam());
    const int bytes = depth / 8;
    HostBuffer host(c.width, c.height, depth, c.flags);
    uint32_t table[512];
    for (uint32_t i = 0; i < 512; ++i)
        table[i] = WidePixel(i);
    const std::vector<uint8_t> lower = MakeSource();
    const std::vector<uint8_t> upper = MakeUpperLayer();
    const int origin = OriginRow * SourcePitch + OriginColumn;

    ASSERT_EQ(0, ConvertScreenLayers(&host.screen, lower.data() + origin, upper.data() + origin, SourcePitch,
                                     SourceWidth, SourceHeight, table));

    const bool doubled = (c.flags & EmuScreenDouble) != 0;
    const bool scanLines = doubled && (c.flags & EmuScreenScanLines) != 0;
    const bool bottomUp = (c.flags & EmuScreenBottomUp) != 0;
    int mismatches = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const int cellX = doubled ? x / 2 : x;
            const int cellY = doubled ? y / 2 : y;
            const bool secondLine = doubled && (y % 2) == 1;
            const bool inBand = cellX >= c.cellColumn && cellX < c.cellColumn + c.copiedWidth &&
                                cellY >= c.cellRow && cellY < c.cellRow + c.copiedHeight;
            uint8_t expected[4] = {Sentinel, Sentinel, Sentinel, Sentinel};
            if (inBand && !(scanLines && secondLine)) {
                const int sourceColumn = c.sourceColumn + (cellX - c.cellColumn);
                const int bandRow = bottomUp ? c.cellRow + c.copiedHeight - 1 - cellY : cellY - c.cellRow;
                PixelBytes(table[LayerEntry(sourceColumn, c.sourceRow + bandRow)], depth, expected);
            }
            if (std::memcmp(host.At(x, y), expected, bytes) != 0 && ++mismatches <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") at depth " << depth;
        }
        for (int k = c.width * bytes; k < host.pitch; ++k)
            if (host.pixels[static_cast<size_t>(y) * host.pitch + k] != Sentinel && ++mismatches <= 5)
                ADD_FAILURE() << "row gap written at row " << y;
    }
    for (size_t k = static_cast<size_t>(host.pitch) * c.height; k < host.pixels.size(); ++k)
        EXPECT_EQ(Sentinel, host.pixels[k]) << "written past the buffer";
    EXPECT_EQ(0, mismatches);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayerPlacement,
                         ::testing::Combine(::testing::ValuesIn(PlacementCases), ::testing::Values(8, 16, 24, 32)),
                         [](const ::testing::TestParamInfo<LayerPlacement::ParamType>& param) {
                             return std::string(std::get<0>(param.param).name) + "_" +
                                    std::to_string(std::get<1>(param.param));
                         });

// Two layers of `pitch` x `rows` bytes converted at every width from 1 to
// `widest`, every depth and the plain, doubled and doubled scan-line
// bottom-up forms, give what the 16-bit conversion gives for their entries
// (upper byte u over anything: 256 + u; else the lower byte).
void ExpectLayersAsTheirEntries(const std::vector<uint8_t>& lower, const std::vector<uint8_t>& upper, int pitch,
                                int rows, int widest) {
    uint32_t table[512];
    for (uint32_t i = 0; i < 512; ++i)
        table[i] = WidePixel(i);
    std::vector<uint16_t> entries(lower.size());
    for (size_t at = 0; at < entries.size(); ++at)
        entries[at] = static_cast<uint16_t>(upper[at] != 0 ? 256 + upper[at] : lower[at]);
    for (int width = 1; width <= widest; ++width)
        for (int depth : {8, 16, 24, 32})
            for (int flags : {0, EmuScreenDouble, EmuScreenDouble | EmuScreenScanLines | EmuScreenBottomUp}) {
                SCOPED_TRACE(::testing::Message() << "width " << width << " depth " << depth << " flags " << flags);
                const int scale = (flags & EmuScreenDouble) != 0 ? 2 : 1;
                HostBuffer byLayers(width * scale, rows * scale, depth, flags);
                HostBuffer byEntries(width * scale, rows * scale, depth, flags);
                ASSERT_EQ(0, ConvertScreenLayers(&byLayers.screen, lower.data(), upper.data(), pitch, width, rows,
                                                 table));
                ASSERT_EQ(0, ConvertScreen16(&byEntries.screen, entries.data(), pitch, width, rows, table, 512));
                EXPECT_EQ(byEntries.pixels, byLayers.pixels);
            }
}

// Every lower byte under no upper byte and every upper byte over a varying
// lower one, in pictures of every width from 1 to 9 (whole and partial
// groups of columns).
TEST(LayerScreenConversion, SameAsTheWideConversionOfTheEntries) {
    constexpr int Pitch = 37;
    constexpr int Rows = 512 / 4;
    std::vector<uint8_t> lower(Pitch * Rows), upper(Pitch * Rows);
    for (int row = 0; row < Rows; ++row)
        for (int column = 0; column < Pitch; ++column) {
            const int at = row * Pitch + column;
            lower[at] = static_cast<uint8_t>(row * 2 + column * 7);
            upper[at] = row < Rows / 2 ? 0 : static_cast<uint8_t>((row - Rows / 2) * 4 + column % 4);
        }
    ExpectLayersAsTheirEntries(lower, upper, Pitch, Rows, 9);
}

// Flat stretches: runs of eight equal lower bytes (every byte value), some
// lined up with the groups of eight columns, some across two groups, some
// with one upper byte inside; every width from 1 to 20 (whole and partial
// groups).
TEST(LayerScreenConversion, FlatStretchesSameAsTheWideConversion) {
    constexpr int Pitch = 29;
    constexpr int Rows = 256;
    std::vector<uint8_t> lower(Pitch * Rows), upper(Pitch * Rows, 0);
    for (int row = 0; row < Rows; ++row)
        for (int column = 0; column < Pitch; ++column) {
            const int at = row * Pitch + column;
            const int shift = row % 4 == 1 ? row % 8 : 0;
            lower[at] = static_cast<uint8_t>(row + 11 * ((column + shift) / 8));
            if (row % 3 == 2 && column == row % 20)
                upper[at] = static_cast<uint8_t>(1 + row % 255);
        }
    ExpectLayersAsTheirEntries(lower, upper, Pitch, Rows, 20);
}

// Long flat stretches: rows of one lower byte over whole chunks of 64
// columns and more, broken in some rows by one other lower byte or one upper
// byte at a column that moves from row to row (inside the first eight
// columns of a stretch, in the middle, at its end); every width from 1 to
// 140 (whole chunks and partial ones after them).
TEST(LayerScreenConversion, LongFlatStretchesSameAsTheWideConversion) {
    constexpr int Pitch = 150;
    constexpr int Rows = 96;
    std::vector<uint8_t> lower(Pitch * Rows), upper(Pitch * Rows, 0);
    for (int row = 0; row < Rows; ++row) {
        const int column = (row * 37) % Pitch;
        for (int x = 0; x < Pitch; ++x)
            lower[row * Pitch + x] = static_cast<uint8_t>(row * 5 + 1);
        if (row % 3 == 1)
            lower[row * Pitch + column] = static_cast<uint8_t>(row * 5 + 2);
        if (row % 3 == 2)
            upper[row * Pitch + column] = static_cast<uint8_t>(row + 1);
    }
    ExpectLayersAsTheirEntries(lower, upper, Pitch, Rows, 140);
}

TEST(LayerScreenConversion, MissingPartsOrUnsupportedDepthDrawNothing) {
    std::vector<uint8_t> layer(64 * 64, 3);
    uint32_t table[512] = {};
    HostBuffer host(64, 64, 32, 0);
    EXPECT_EQ(0, ConvertScreenLayers(&host.screen, layer.data(), layer.data(), 64, 64, 64, nullptr));
    EXPECT_EQ(0, ConvertScreenLayers(&host.screen, nullptr, layer.data(), 64, 64, 64, table));
    EXPECT_EQ(0, ConvertScreenLayers(&host.screen, layer.data(), nullptr, 64, 64, 64, table));
    EXPECT_EQ(0, ConvertScreenLayers(nullptr, layer.data(), layer.data(), 64, 64, 64, table));
    host.screen.bitsPerPixel = 12;
    EXPECT_EQ(0, ConvertScreenLayers(&host.screen, layer.data(), layer.data(), 64, 64, 64, table));
    EXPECT_EQ(std::vector<uint8_t>(host.pixels.size(), Sentinel), host.pixels);
}

}  // namespace
