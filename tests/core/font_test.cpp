// The text font drawn over host pictures of every depth and size, the error
// overlay, and the colour and frame-skip helpers of the screen conversion.
// Expected pixels are worked out by hand from the colour rules.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_machine.h"
#include "vesk/core_internal.h"
#include "vesk/machine.h"
#include "vesk/screen.h"

using namespace testmachine;

namespace {

// Draws glyphs and strings into small host pictures, reads the pixels back and compares them with
// colours held in tables, so each test is a draw followed by a pixel check. Picture supplies the
// buffer and the EmuScreen that points into it, and starts with every byte at 0xAB, which lets a
// test tell an untouched pixel from a drawn black one. Depths feeds the tests that run once per
// pixel format. The overlay tests instead run a game on the test machine and draw from its frame
// callback, because the error count moves with the pictures made there. The last tests call the
// colour and frame-skip helpers directly, without pixels.
constexpr uint16_t Palette[4] = {0x0000, 0x001F, 0x03E0, 0x7FFF};  // -, red, green, white

// Glyph 137 as given: rows 2-6 of a ball, values read from the hex rows
// 0x0150, 0x06A4, 0x06E4, 0x06A4, 0x0150.
constexpr const char* Ball[8] = {
    "........", "........", "..111...", ".12221..", ".12321..", ".12221..", "..111...", "........",
};

// One host format with the pixels it should give. The masks are zero at 8 bits, where a pixel is a
// palette index counted from the base of 16 that Picture sets.
struct Depth {
    int bits;
    uint32_t red, green, white;  // host pixels of the palette's entries 1-3
    uint32_t redMask, greenMask, blueMask;
};

// 8 bits with base 16: red 16 + 5, green 16 + 30, white 16 + 215.
// 5-6-5: the 5-bit component's top bit on the mask's top bit.
// 8-8-8: each component in the top five bits of its byte.
constexpr Depth Depths[] = {
    {8, 21, 46, 231, 0, 0, 0},
    {16, 0xF800, 0x07C0, 0xFFDF, 0xF800, 0x07E0, 0x001F},
    {24, 0xF80000, 0x00F800, 0xF8F8F8, 0xFF0000, 0x00FF00, 0x0000FF},
    {32, 0xF80000, 0x00F800, 0xF8F8F8, 0xFF0000, 0x00FF00, 0x0000FF},
};

// Owns the pixel bytes while screen keeps a raw pointer to them, so a copied Picture would still
// draw into the original's buffer. The pitch has 3 spare bytes: 64 pixels at 16 bits give 131, so
// code that takes width times bytes for the row length lands on wrong pixels.
struct Picture {
    std::vector<uint8_t> pixels;
    EmuScreen screen{};
    Picture(int width, int height, const Depth& depth, int flags = 0) {
        int pitch = width * depth.bits / 8 + 3;
        pixels.assign(static_cast<size_t>(pitch) * static_cast<size_t>(height), 0xAB);
        screen = EmuScreen{pixels.data(), width, height, pitch, depth.bits, 16,
                           depth.redMask, depth.greenMask, depth.blueMask, flags};
    }
    // Reads by memory row, with no flip for bottom-up pictures, and does not check its
    // coordinates. The copy avoids misaligned reads on the odd pitch. It fills the low bytes of
    // value, so the expected numbers hold on a little-endian host.
    uint32_t At(int x, int y) const {
        int bytes = screen.bitsPerPixel / 8;
        uint32_t value = 0;
        std::memcpy(&value, pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(screen.pitch) +
                                static_cast<size_t>(x * bytes),
                    static_cast<size_t>(bytes));
        return value;
    }
    // The value At returns for a pixel nobody wrote: the 0xAB fill repeated over the pixel's
    // bytes.
    uint32_t Untouched() const {
        return screen.bitsPerPixel == 32 ? 0xABABABABu : screen.bitsPerPixel == 24 ? 0xABABABu
               : screen.bitsPerPixel == 16 ? 0xABABu : 0xABu;
    }
    // Looks at the padding after each row as well as at the pixels, so a glyph that runs over the
    // right edge is noticed too.
    bool Changed() const {
        for (uint8_t byte : pixels) {
            if (byte != 0xAB) return true;
        }
        return false;
    }
};

// Turns a digit of Ball into a host pixel. Tests handle '.' before calling, since value 0 is
// transparent and must leave the background.
uint32_t Expected(const Depth& depth, char value) {
    switch (value) {
    case '1': return depth.red;
    case '2': return depth.green;
    case '3': return depth.white;
    default: return 0;
    }
}

class FontDepth : public testing::TestWithParam<Depth> {};

// Glyph row 4, ".12321..", must appear on picture row 24 as red, green, white, green, red at x 11
// to 15. All 64 cells are compared, so a transparent dot painted black fails as well.
TEST_P(FontDepth, NormalSize) {
    const Depth& depth = GetParam();
    Picture picture(64, 48, depth);
    PutFont(&picture.screen, 10, 20, 137, Palette);
    for (int r = 0; r < 8; ++r) {
        for (int i = 0; i < 8; ++i) {
            uint32_t want = Ball[r][i] == '.' ? picture.Untouched() : Expected(depth, Ball[r][i]);
            EXPECT_EQ(picture.At(10 + i, 20 + r), want) << i << "," << r;
        }
    }
    // The pixel just left of the glyph's cell, to catch drawing that starts one column early.
    EXPECT_EQ(picture.At(9, 23), picture.Untouched());
}

// Only the rows are mirrored. In 48 rows, glyph row 0 at y 20 goes to memory row 27 and row 7 to
// memory row 20, while the columns keep their order.
TEST_P(FontDepth, BottomUp) {
    const Depth& depth = GetParam();
    Picture picture(64, 48, depth, EmuScreenBottomUp);
    PutFont(&picture.screen, 10, 20, 137, Palette);
    for (int r = 0; r < 8; ++r) {
        for (int i = 0; i < 8; ++i) {
            uint32_t want = Ball[r][i] == '.' ? picture.Untouched() : Expected(depth, Ball[r][i]);
            EXPECT_EQ(picture.At(10 + i, 47 - (20 + r)), want) << i << "," << r;
        }
    }
}

// Positions are given in unscaled pixels and each becomes a 2 by 2 block, so (10, 20) starts at
// host pixel (20, 40). With scan lines the odd host rows must keep their old contents rather than
// turn black.
TEST_P(FontDepth, DoubleSizeAndScanLines) {
    const Depth& depth = GetParam();
    for (int flags : {EmuScreenDouble, EmuScreenDouble | EmuScreenScanLines}) {
        Picture picture(128, 96, depth, flags);
        PutFont(&picture.screen, 10, 20, 137, Palette);
        bool scanLines = (flags & EmuScreenScanLines) != 0;
        for (int r = 0; r < 8; ++r) {
            for (int i = 0; i < 8; ++i) {
                uint32_t want = Ball[r][i] == '.' ? picture.Untouched() : Expected(depth, Ball[r][i]);
                int x = 2 * (10 + i);
                int y = 2 * (20 + r);
                EXPECT_EQ(picture.At(x, y), want);
                EXPECT_EQ(picture.At(x + 1, y), want);
                EXPECT_EQ(picture.At(x, y + 1), scanLines ? picture.Untouched() : want);
                EXPECT_EQ(picture.At(x + 1, y + 1), scanLines ? picture.Untouched() : want);
            }
        }
    }
}

// The suffix comes from the bit count alone, and test names must be unique, so a second entry of
// the same depth in Depths would need another name.
INSTANTIATE_TEST_SUITE_P(Depths, FontDepth, testing::ValuesIn(Depths),
                         [](const testing::TestParamInfo<Depth>& p) {
                             return "bits" + std::to_string(p.param.bits);
                         });

// Position and picture size with the expected outcome. x and y are unscaled even when flags ask
// for double size, whereas width and height are host pixels.
struct FitCase {
    int bits, flags, width, height, x, y;
    bool drawn;
};

class FontFit : public testing::TestWithParam<FitCase> {};

// A refused glyph must not change a single byte, so partial clipping fails the test. An accepted
// one only has to change something; its exact pixels are checked by FontDepth.
TEST_P(FontFit, WholeGlyphOrNothing) {
    const FitCase& c = GetParam();
    // Picks the entry by index, so this line depends on the order of Depths.
    Depth depth = Depths[c.bits == 8 ? 0 : c.bits == 16 ? 1 : c.bits == 24 ? 2 : 3];
    Picture picture(c.width, c.height, depth, c.flags);
    PutFont(&picture.screen, c.x, c.y, 'W', Palette);
    EXPECT_EQ(picture.Changed(), c.drawn);
}

// The pairs sit on either side of each limit. At 16 bits and width 300, x 291 is drawn but 292 is
// not, although 292 + 8 is exactly 300. At 24 bits the last x is 275, and 276 + 24 is again 300.
// At double size 32 bits stops after 303 and 8 bits after 311. The 200 by 640 case has y 300
// beyond the width, so mixing up width and height would show.
INSTANTIATE_TEST_SUITE_P(
    Table, FontFit,
    testing::Values(FitCase{24, 0, 300, 40, 275, 8, true}, FitCase{24, 0, 300, 40, 276, 8, false},
                    FitCase{16, 0, 300, 40, 291, 8, true}, FitCase{16, 0, 300, 40, 292, 8, false},
                    FitCase{8, 0, 640, 200, 8, 191, true}, FitCase{8, 0, 640, 200, 8, 195, false},
                    FitCase{8, 0, 200, 640, 8, 300, true}, FitCase{8, 0, 200, 40, -1, 8, false},
                    FitCase{8, 0, 200, 40, 8, -1, false},
                    FitCase{32, 0, 300, 40, 291, 8, true}, FitCase{32, 0, 300, 40, 292, 8, false},
                    FitCase{32, EmuScreenDouble, 640, 480, 303, 8, true},
                    FitCase{32, EmuScreenDouble, 640, 480, 304, 8, false},
                    FitCase{8, EmuScreenDouble, 640, 480, 311, 8, true},
                    FitCase{8, EmuScreenDouble, 640, 480, 312, 8, false},
                    FitCase{16, EmuScreenDouble, 640, 480, 8, 231, true},
                    FitCase{16, EmuScreenDouble, 640, 480, 8, 232, false}));

TEST(CoreFont, UnsupportedDepthDrawsNothing) {
    Picture picture(64, 48, Depths[1]);
    // The buffer was built for 16 bits and only the depth is altered, so drawing by a fallback to
    // a 16-bit path would change bytes and fail.
    picture.screen.bitsPerPixel = 15;
    PutFont(&picture.screen, 8, 8, 'W', Palette);
    EXPECT_FALSE(picture.Changed());
}

TEST(CoreFont, StringAdvancesEightPixels) {
    Picture picture(320, 240, Depths[1]);
    PutString(&picture.screen, 8, 8, "REC.", Palette);
    // Dots of R (top left), E (top left), C (top, second column), '.' (row 5).
    EXPECT_EQ(picture.At(8, 8), 0xFFDFu);
    EXPECT_EQ(picture.At(16, 8), 0xFFDFu);
    EXPECT_EQ(picture.At(24, 8), picture.Untouched());
    EXPECT_EQ(picture.At(25, 8), 0xFFDFu);
    EXPECT_EQ(picture.At(33, 13), 0xFFDFu);
    // x 40 is where a fifth character would start, so this shows that drawing stops at the end of
    // the text.
    EXPECT_EQ(picture.At(40, 8), picture.Untouched());
}

// Works on a plain byte buffer with its own pitch, here 16, instead of an EmuScreen. Base 68 has
// its two low bits clear, so OR gives the same as adding: 68 with value 3 is 71. Row 4 of the ball
// is used because it holds all four values.
TEST(CoreFont, WriteFontOrsTheColourBase) {
    std::vector<uint8_t> buffer(16 * 16, 0xEE);
    WriteFont(buffer.data(), 4, 2, 16, 137, 68);
    EXPECT_EQ(buffer[(2 + 4) * 16 + 4 + 3], 71);   // value 3
    EXPECT_EQ(buffer[(2 + 4) * 16 + 4 + 2], 70);   // value 2
    EXPECT_EQ(buffer[(2 + 4) * 16 + 4 + 1], 69);   // value 1
    EXPECT_EQ(buffer[(2 + 4) * 16 + 4 + 0], 0xEE);  // value 0 leaves the byte
    WriteString(buffer.data(), 0, 0, 16, "", 0);
    EXPECT_EQ(buffer[0], 0xEE);
}

// The lambda returns a set of the values found, with bit v standing for value v. Each font row
// packs two bits per dot with the leftmost dot lowest, so 0x0150 gives value 1 in columns 2 to 4.
// The loops then ask that text lacks value 1, that the listed tiles are not blank, and that the
// last group is entirely value 0.
TEST(CoreFont, SpriteTilesUseOnlyValuesOneToThreeAndTextOnlyTwoAndThree) {
    auto values = [](int glyph) {
        int seen = 0;
        for (int r = 0; r < 8; ++r)
            for (int i = 0; i < 8; ++i) seen |= 1 << ((Fonts[glyph * 8 + r] >> (2 * i)) & 3);
        return seen;
    };
    for (int glyph = 33; glyph <= 126; ++glyph) EXPECT_EQ(values(glyph) & 0b0010, 0) << glyph;
    for (int glyph : {128, 129, 144, 145, 130, 132, 134, 136, 137, 138}) EXPECT_NE(values(glyph) & 0b1110, 0) << glyph;
    for (int glyph : {139, 143, 152, 159, 161, 192, 255, 0, 32}) EXPECT_EQ(values(glyph), 0b0001) << glyph;
}

// ---- Error overlay --------------------------------------------------------------------------

class CoreOverlay : public testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    // Runs even after a fatal assertion has ended the test early, so a half-finished game is not
    // left for the next one.
    void TearDown() override { ResetAll(); }
    TempDir dir;
};

// Frame 1 raises the error and each later frame asks for one picture. With every tenth one
// dropped, the 103rd drawn picture comes on frame 115. The run needs 103: 100 with text, one that
// erases it and two that must stay as they were.
TEST_F(CoreOverlay, ErrorTextLastsExactly100DrawnPictures) {
    Cartridge cart = FileCart(dir / "g.bin");
    Picture picture(320, 240, Depths[1]);
    std::vector<uint32_t> at;  // the top-left dot of the 'L' of "Load Error" after each picture
    std::vector<int> counts;
    ASSERT_EQ(RunGame(cart,
                  [&](int f) {
                      if (f == 1) {
                          LoadState(".none");  // fails: "Load Error"
                          return;
                      }
                      // Refilled before every picture, so a white dot was drawn in this very frame
                      // and 0x1111 means nothing was drawn there.
                      std::fill(picture.pixels.begin(), picture.pixels.end(), 0x11);
                      script.imageResult = f % 10 == 0 ? -1 : 0;  // every tenth frame is dropped
                      // Only drawn pictures are recorded. If a dropped frame also lowered the
                      // count, the recorded counts would skip a number and the comparison below
                      // would fail.
                      if (MakeImage(&picture.screen) == 0) {
                          at.push_back(picture.At(8, 8));
                          counts.push_back(CoreErrorMessageCount());
                      }
                      if (at.size() == 103) Quit();
                  }),
              0);
    ASSERT_EQ(at.size(), 103u);
    for (size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(at[i], 0xFFDFu) << i;
        // The count is read after the picture, so the first gives 99 and the hundredth gives 0
        // with the text still on it.
        EXPECT_EQ(counts[i], 99 - static_cast<int>(i));
    }
    EXPECT_EQ(at[100], 0x0000u);  // erased once, in black
    EXPECT_EQ(at[101], 0x1111u);  // then no more
    EXPECT_EQ(at[102], 0x1111u);
}

TEST_F(CoreOverlay, ErrorTextIsDrawnOverTheRecordingMark) {
    Cartridge cart = FileCart(dir / "g.bin");
    Picture picture(320, 240, Depths[1]);
    uint32_t both = 0;
    uint32_t markOnly = 0;
    ASSERT_EQ(RunGame(cart,
                      [&](int f) {
                          if (f == 1) RecordSound(".raw");
                          // Every failing request closes the image, which ends a
                          // recording; a machine's message comes while it runs.
                          if (f == 2) ShowError("Load Error");
                          if (f == 3) {
                              MakeImage(&picture.screen);
                              // At (1, 6) of the first glyph the R's shadow (red) and the
                              // L's stroke (white) meet; at (1, 0) only the R has a dot.
                              both = picture.At(9, 14);
                              // White here proves that the mark was drawn at all. Without this
                              // check a missing mark would also leave the other pixel white, and
                              // the drawing order would go untested.
                              markOnly = picture.At(9, 8);
                              Quit();
                          }
                      }),
              0);
    EXPECT_EQ(both, 0xFFDFu);      // the error text came last
    EXPECT_EQ(markOnly, 0xFFDFu);  // the mark shows where the text has no pixel
}

// The flip is done in unscaled rows and then doubled: 96 host rows make 48 cells, so glyph row 0
// goes to cell row 27, host rows 54 and 55. Two opposite corners of each block are compared.
TEST(CoreFont, DoubleSizeBottomUp) {
    Picture picture(128, 96, Depths[3], EmuScreenDouble | EmuScreenBottomUp);
    PutFont(&picture.screen, 10, 20, 137, Palette);
    for (int r = 0; r < 8; ++r) {
        for (int i = 0; i < 8; ++i) {
            uint32_t want = Ball[r][i] == '.' ? picture.Untouched() : Expected(Depths[3], Ball[r][i]);
            int cellRow = 47 - (20 + r);
            EXPECT_EQ(picture.At(2 * (10 + i), 2 * cellRow), want);
            EXPECT_EQ(picture.At(2 * (10 + i) + 1, 2 * cellRow + 1), want);
        }
    }
}

// Ten pictures on frames 2 to 11 bring the first error's count from 100 to 90. The second error
// must set it back to 100, and it is read on frame 13 before another picture can lower it.
TEST_F(CoreOverlay, NewerErrorRestartsTheCount) {
    Cartridge cart = FileCart(dir / "g.bin", nullptr, 0);
    Picture picture(320, 240, Depths[1]);
    int count = 0;
    std::string text;
    ASSERT_EQ(RunGame(cart,
                  [&](int f) {
                      if (f == 1) LoadState(".none");
                      if (f >= 2 && f < 12) MakeImage(&picture.screen);
                      if (f == 12) SaveState(nullptr);  // refused: "Save Error"
                      if (f == 13) {
                          count = CoreErrorMessageCount();
                          text = CoreErrorMessage();
                          Quit();
                      }
                  }),
              0);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(text, "Save Error");
}

// ---- Colour and frame-skip helpers --------------------------------------------------------------

TEST(CoreColour, FifteenBitToCubeIndex) {
    EmuScreen eight{nullptr, 320, 240, 320, 8, 0, 0, 0, 0, 0};
    // The index is red + 6 * green + 36 * blue, with levels 0 to 5, added to the palette base.
    // White is 5 + 30 + 180 = 215, and with base 40 it reaches 255, the last index a byte can
    // hold.
    EXPECT_EQ(Pixel15(&eight, 0x7FFF), 215u);
    EXPECT_EQ(Pixel15(&eight, 0x001F), 5u);
    EXPECT_EQ(Pixel15(&eight, 0x03E0), 30u);
    EXPECT_EQ(Pixel15(&eight, 0x7C00), 180u);
    EXPECT_EQ(Pixel15(&eight, 0x8000), 0u);  // bit 15 ignored
    eight.paletteBase = 40;
    EXPECT_EQ(Pixel15(&eight, 0x7FFF), 255u);
    EXPECT_EQ(CubePixel(&eight, 1, 2, 3), 40u + 1 + 12 + 108);
}

// A 15-bit colour, red in the low five bits, and the pixel it must become under the three masks.
struct MaskCase {
    uint32_t red, green, blue;  // masks
    uint32_t colour;            // 15-bit colour
    uint32_t pixel;
};

class CoreMasks : public testing::TestWithParam<MaskCase> {};

// The screen is 32 bits deep in every case, even for the narrow masks, so the masks alone decide
// the result.
TEST_P(CoreMasks, PlaceTheTopBitOnTheMasksTopBit) {
    const MaskCase& c = GetParam();
    EmuScreen screen{nullptr, 8, 8, 32, 32, 0, c.red, c.green, c.blue, 0};
    EXPECT_EQ(Pixel15(&screen, c.colour), c.pixel);
}

// In 5-6-5, green 31 moves up by 6 to 0x07C0 and the lowest green bit stays 0, hence 0xFFDF for
// white. In 3-3-2, blue 31 moves down by 3 to 3, and red 16 moves up by 3 to 0x80.
INSTANTIATE_TEST_SUITE_P(
    Table, CoreMasks,
    testing::Values(MaskCase{0xF800, 0x07E0, 0x001F, 0x7FFF, 0xFFDF},            // 5-6-5 white
                    MaskCase{0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x7FFF},            // 5-5-5 white
                    MaskCase{0xFF0000, 0xFF00, 0xFF, 0x001F, 0xF80000},          // 8-8-8 red
                    MaskCase{0xFF000000, 0xFF0000, 0xFF00, 0x7FFF, 0xF8F8F800},  // top bit at 31
                    MaskCase{0xE0, 0x1C, 0x03, 0x7FFF, 0xFF},                    // 3-3-2: shifted right
                    MaskCase{0xE0, 0x1C, 0x03, 0x0010, 0x80},                    // red 16: its top bit only
                    MaskCase{0, 0x07E0, 0x001F, 0x001F, 0x0000},                 // zero mask: nothing
                    MaskCase{0, 0, 0, 0x7FFF, 0x0000}));

TEST(CoreColour, CubeLevelsAtSixteenBitsAreSixTimesTheLevel) {
    EmuScreen screen{nullptr, 8, 8, 16, 16, 0, 0xF800, 0x07E0, 0x001F, 0};
    // Levels 5, 0, 1: components 30, 0, 6.
    EXPECT_EQ(CubePixel(&screen, 5, 0, 1), (30u << 11) | 6u);
}

// With SkipFrames at 2 the pattern is drop, drop, draw. The prediction must be asked first,
// because FrameIsDropped advances the counter while FrameWillBeDropped leaves it alone. SkipFrames
// is shared with the core, so its old value is put back at the end.
TEST(CoreFrameSkip, DropsSOfEverySPlusOne) {
    int saved = SkipFrames;
    SkipFrames = 2;
    int frames = 0;
    std::vector<bool> dropped;
    std::vector<bool> predicted;
    for (int i = 0; i < 6; ++i) {
        predicted.push_back(FrameWillBeDropped(frames));
        dropped.push_back(FrameIsDropped(frames));
    }
    EXPECT_EQ(dropped, (std::vector<bool>{true, true, false, true, true, false}));
    EXPECT_EQ(predicted, dropped);
    SkipFrames = 0;
    EXPECT_FALSE(FrameIsDropped(frames));
    EXPECT_FALSE(FrameIsDropped(frames));
    SkipFrames = saved;
}

}  // namespace
