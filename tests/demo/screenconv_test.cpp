// The shared screen conversion: placement (centred or cropped), row order,
// double size and scan lines, and the byte layout of each depth. Expected
// placements are worked out by hand; every host byte of the buffer is
// checked, so a pixel written outside the band shows up as well.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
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

}  // namespace
