// Whole pictures: test programs assembled with cc65 put a known scene on the
// screen, vesk-headless captures it as a 32-bit BMP, and the capture must
// equal, pixel for pixel, a picture this test draws itself from the scene
// data and character image read out of the same program file.
//
// The reference here is drawn pixel by pixel in the way the console's own
// documentation describes it (for each pixel: the front-most opaque sprite,
// its priority bit against the background, the backdrop otherwise), not
// tile by tile like the machine's line renderer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "famicom_test_support.h"

namespace {

using fctest::ReadFile;
using fctest::TempFolder;

// The 64 colours as red, green and blue levels 0-5.
constexpr uint8_t Levels[64][3] = {
    {2, 2, 2}, {0, 1, 3}, {0, 0, 3}, {1, 0, 3}, {3, 0, 3}, {3, 0, 1}, {3, 0, 0}, {1, 0, 0},
    {1, 1, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {3, 3, 3}, {0, 3, 4}, {1, 1, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 1, 2}, {4, 1, 1},
    {3, 3, 0}, {1, 3, 0}, {0, 3, 0}, {1, 3, 1}, {0, 3, 3}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {4, 4, 4}, {1, 4, 5}, {3, 3, 5}, {4, 1, 5}, {5, 0, 5}, {5, 1, 4}, {5, 2, 2}, {5, 3, 1},
    {4, 4, 0}, {3, 4, 0}, {0, 4, 0}, {1, 4, 1}, {0, 4, 4}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0},
    {5, 5, 5}, {3, 5, 5}, {4, 4, 5}, {5, 3, 5}, {5, 1, 5}, {5, 3, 5}, {5, 4, 4}, {5, 4, 3},
    {5, 5, 1}, {4, 5, 1}, {3, 5, 3}, {4, 5, 4}, {1, 5, 5}, {3, 3, 3}, {0, 0, 0}, {0, 0, 0},
};

// A level becomes the 5-bit component 6 x level, whose top bit lands on the
// top bit of an 8-bit mask: 0, 48, 96, 144, 192, 240.
uint32_t HostColour(uint8_t paletteByte) {
    const uint8_t* level = Levels[paletteByte & 0x3F];
    auto channel = [](int l) { return static_cast<uint32_t>(6 * l) << 3; };
    return (channel(level[0]) << 16) | (channel(level[1]) << 8) | channel(level[2]);
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;   // 0xRRGGBB, top row first
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

uint32_t Little32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

int MaskShift(uint32_t mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// A 32-bit BMP, plain or with bit fields, top-down or bottom-up.
bool ReadBMP(const std::filesystem::path& path, Picture& picture) {
    const std::vector<uint8_t> b = ReadFile(path);
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
    const uint32_t offset = Little32(b, 10);
    const int32_t width = static_cast<int32_t>(Little32(b, 18));
    const int32_t height = static_cast<int32_t>(Little32(b, 22));
    const int bits = b[28] | (b[29] << 8);
    const uint32_t compression = Little32(b, 30);
    if (bits != 32 || width <= 0 || height == 0) return false;
    uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF;
    if (compression == 3) {
        red = Little32(b, 54);
        green = Little32(b, 58);
        blue = Little32(b, 62);
    } else if (compression != 0) {
        return false;
    }
    const bool bottomUp = height > 0;
    const int rows = bottomUp ? height : -height;
    if (b.size() < offset + static_cast<size_t>(width) * rows * 4) return false;
    picture.width = width;
    picture.height = rows;
    picture.pixels.assign(static_cast<size_t>(width) * rows, 0);
    for (int y = 0; y < rows; ++y) {
        const int fileRow = bottomUp ? rows - 1 - y : y;
        for (int x = 0; x < width; ++x) {
            const uint32_t value = Little32(b, offset + (static_cast<size_t>(fileRow) * width + x) * 4);
            const uint32_t r = (value & red) >> MaskShift(red);
            const uint32_t g = (value & green) >> MaskShift(green);
            const uint32_t bl = (value & blue) >> MaskShift(blue);
            picture.pixels[static_cast<size_t>(y) * width + x] = (r << 16) | (g << 8) | bl;
        }
    }
    return true;
}

// ---- The scene, as the test program lays it out at $E000 -------------------------
struct Scene {
    bool vertical = false;
    uint8_t nameTables[4][1024] = {};   // the four name tables after the program's writes
    uint8_t palette[32] = {};           // after the program's writes ($3F10 is $3F00)
    uint8_t control = 0, mask = 0, xTop = 0, xSplit = 0, y = 0, split = 0;
    uint8_t sprites[256] = {};
    const uint8_t* characters = nullptr;
    std::vector<uint8_t> file;
};

constexpr size_t ProgramStart = 16;
size_t SceneOffset(uint16_t address) { return ProgramStart + (address - 0x8000); }

bool ReadScene(const std::string& path, Scene& scene) {
    scene.file = ReadFile(path);
    if (scene.file.size() != 16 + 32768 + 8192) return false;
    const std::vector<uint8_t>& f = scene.file;
    scene.vertical = (f[6] & 1) != 0;
    // Which of the four name tables a 1 KB piece shows up as.
    auto pieceOf = [&](int table) { return scene.vertical ? (table & 1) : (table >> 1); };
    uint8_t pieces[2][1024] = {};
    const int secondTable = (f[SceneOffset(0xE826)] - 0x20) / 4;
    for (int i = 0; i < 1024; ++i) pieces[pieceOf(0)][i] = f[SceneOffset(0xE000) + i];
    for (int i = 0; i < 1024; ++i) pieces[pieceOf(secondTable)][i] = f[SceneOffset(0xE400) + i];
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 1024; ++i) scene.nameTables[t][i] = pieces[pieceOf(t)][i];
    for (int i = 0; i < 32; ++i) scene.palette[i == 0x10 ? 0 : i] = f[SceneOffset(0xE800) + i];
    scene.control = f[SceneOffset(0xE820)];
    scene.mask = f[SceneOffset(0xE821)];
    scene.xTop = f[SceneOffset(0xE822)];
    scene.xSplit = f[SceneOffset(0xE823)];
    scene.y = f[SceneOffset(0xE824)];
    scene.split = f[SceneOffset(0xE825)];
    for (int i = 0; i < 256; ++i) scene.sprites[i] = f[SceneOffset(0xE900) + i];
    scene.characters = f.data() + 16 + 32768;
    return true;
}

int PatternPixel(const Scene& scene, int table, int tile, int row, int bitFromLeft) {
    const uint8_t* t = scene.characters + table * 4096 + tile * 16;
    const int bit = 7 - bitFromLeft;
    return ((t[row] >> bit) & 1) | (((t[row + 8] >> bit) & 1) << 1);
}

// Sprite n's pixel at screen (x, line): colour 0-3, 0 when it does not cover it.
int SpritePixel(const Scene& scene, int n, int x, int line) {
    const uint8_t* s = scene.sprites + 4 * n;
    const int height = (scene.control & 0x20) ? 16 : 8;
    const int r = line - (s[0] + 1);
    const int k = x - s[3];
    if (r < 0 || r >= height || k < 0 || k > 7) return 0;
    const bool flipV = (s[2] & 0x80) != 0, flipH = (s[2] & 0x40) != 0;
    const int rowInSprite = flipV ? height - 1 - r : r;
    const int column = flipH ? 7 - k : k;
    if (height == 16) {
        const int tile = (s[1] & 0xFE) + (rowInSprite >= 8 ? 1 : 0);
        return PatternPixel(scene, s[1] & 1, tile, rowInSprite & 7, column);
    }
    return PatternPixel(scene, (scene.control >> 3) & 1, s[1], rowInSprite, column);
}

// The line at which the sprite-0 hit appears: the first line of sprite 0
// with an opaque pixel anywhere in its row; -1 when there is none.
int SpriteZeroLine(const Scene& scene) {
    const int height = (scene.control & 0x20) ? 16 : 8;
    for (int r = 0; r < height; ++r) {
        const int line = scene.sprites[0] + 1 + r;
        for (int x = 0; x < 8; ++x)
            if (SpritePixel(scene, 0, scene.sprites[3] + x, line) != 0) return line;
    }
    return -1;
}

Picture DrawScene(const Scene& scene) {
    Picture picture;
    picture.width = 256;
    picture.height = 240;
    picture.pixels.assign(256 * 240, 0);
    const int hitLine = scene.split ? SpriteZeroLine(scene) : -1;
    // Y scroll 240-255 starts in the last rows of the lower name table.
    const int top = scene.y >= 240 ? scene.y + 224 : scene.y;
    for (int line = 0; line < 240; ++line) {
        const int scrollX = (hitLine >= 0 && line > hitLine) ? scene.xSplit : scene.xTop;
        const int v = top + line;
        const int y = v % 240;
        const int tableRow = (scene.control & 3) ^ (((v / 240) & 1) ? 2 : 0);
        for (int x = 0; x < 256; ++x) {
            int backgroundColour = 0, backgroundPalette = 0;
            if (scene.mask & 0x08) {
                const int px = x + scrollX;
                const int table = tableRow ^ (px >= 256 ? 1 : 0);
                const int tx = (px & 255) >> 3;
                const uint8_t* nt = scene.nameTables[table];
                const int tile = nt[(y >> 3) * 32 + tx];
                backgroundColour = PatternPixel(scene, (scene.control >> 4) & 1, tile, y & 7, px & 7);
                const int attribute = nt[0x3C0 + (y >> 5) * 8 + (tx >> 2)];
                backgroundPalette = (attribute >> (((tx & 2) ? 2 : 0) + ((y & 16) ? 4 : 0))) & 3;
            }
            int paletteIndex = backgroundColour ? backgroundPalette * 4 + backgroundColour : 0;
            if (scene.mask & 0x10) {
                for (int n = 0; n < 64; ++n) {
                    const int colour = SpritePixel(scene, n, x, line);
                    if (colour == 0) continue;
                    const bool behind = (scene.sprites[4 * n + 2] & 0x20) != 0;
                    if (!behind || backgroundColour == 0)
                        paletteIndex = 0x10 + (scene.sprites[4 * n + 2] & 3) * 4 + colour;
                    break;
                }
            }
            picture.pixels[static_cast<size_t>(line) * 256 + x] = HostColour(scene.palette[paletteIndex]);
        }
    }
    return picture;
}

std::string LogText(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

int RunHeadless(const std::string& arguments, const std::filesystem::path& log) {
    const std::string command = "\"" + fctest::HeadlessPath() + "\" " + arguments + " > \"" + log.string() +
                                "\" 2>&1";
    return std::system(command.c_str());
}

// Reports the first few differing pixels.
::testing::AssertionResult SamePicture(const Picture& expected, const Picture& actual) {
    if (expected.width != actual.width || expected.height != actual.height)
        return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                             << expected.width << "x" << expected.height;
    int differences = 0;
    std::string first;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            if (expected.At(x, y) != actual.At(x, y)) {
                if (++differences <= 5) {
                    char text[96];
                    std::snprintf(text, sizeof text, " (%d,%d): %06X expected %06X;", x, y, actual.At(x, y),
                                  expected.At(x, y));
                    first += text;
                }
            }
    if (differences == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences << " pixels differ:" << first;
}

class PictureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PictureTest, CaptureEqualsThePictureDrawnFromTheSceneData) {
    const std::string rom = fctest::TestRom(GetParam());
    if (rom.empty()) GTEST_SKIP() << "cc65 is not installed: the test program was not assembled";
    if (fctest::HeadlessPath().empty()) GTEST_SKIP() << "vesk-headless is not built";
    Scene scene;
    ASSERT_TRUE(ReadScene(rom, scene)) << rom;
    TempFolder folder;
    const std::filesystem::path capture = folder.path / "capture.bmp";
    ASSERT_EQ(0, RunHeadless("--frames 24 --depth 32 --base \"" + (folder.path / "game").string() +
                                 "\" --capture 20:\"" + capture.string() + "\" \"" + rom + "\"",
                             folder.path / "log.txt"))
        << LogText(folder.path / "log.txt");
    Picture actual;
    ASSERT_TRUE(ReadBMP(capture, actual));
    const Picture expected = DrawScene(scene);
    EXPECT_TRUE(SamePicture(expected, actual));
}

INSTANTIATE_TEST_SUITE_P(Scenes, PictureTest, ::testing::Values("video_scene", "video_tall"));

// The scenes must exercise what they claim: the split, both sprite heights,
// flips, priority and the alias of $3F10, so a reference that ignored one of
// them would not match.
TEST(PictureScenes, CoverSplitFlipsPriorityAndPaletteAlias) {
    const std::string rom = fctest::TestRom("video_scene");
    if (rom.empty()) GTEST_SKIP() << "cc65 is not installed: the test program was not assembled";
    Scene scene;
    ASSERT_TRUE(ReadScene(rom, scene));
    EXPECT_EQ(104, SpriteZeroLine(scene));   // sprite 0 at Y 100, rows 0-2 empty
    EXPECT_NE(scene.file[SceneOffset(0xE800)], scene.palette[0]);   // $3F10 wrote over $3F00
    int flipped = 0, behind = 0;
    for (int n = 0; n < 64; ++n) {
        flipped += (scene.sprites[4 * n + 2] & 0xC0) != 0;
        behind += (scene.sprites[4 * n + 2] & 0x20) != 0;
    }
    EXPECT_GT(flipped, 10);
    EXPECT_GT(behind, 10);
    Scene noSplit = scene;
    noSplit.split = 0;
    EXPECT_FALSE(SamePicture(DrawScene(scene), DrawScene(noSplit)));
}

// Save a state, load it into a fresh machine (another process), run the same
// frames with the same pad: the same picture. The program changes its
// picture every frame (character pages through the serial-register mapper,
// scroll, pad-driven sprites), so a state that lost any of it would differ.
TEST(PictureStateRoundTrip, SameFramesAfterLoadingIntoAFreshMachine) {
    const std::string rom = fctest::TestRom("mapper1_motion");
    if (rom.empty()) GTEST_SKIP() << "cc65 is not installed: the test program was not assembled";
    if (fctest::HeadlessPath().empty()) GTEST_SKIP() << "vesk-headless is not built";
    TempFolder folder;
    const std::string base = "--base \"" + (folder.path / "game").string() + "\" ";
    const std::filesystem::path first = folder.path / "first.bmp";
    const std::filesystem::path second = folder.path / "second.bmp";
    const std::filesystem::path unloaded = folder.path / "unloaded.bmp";
    ASSERT_EQ(0, RunHeadless(base + "--frames 92 --pad 1:1:0x80 --pad 30:1:0x20 --save-state 50:.st1 "
                                    "--capture 90:\"" + first.string() + "\" \"" + rom + "\"",
                             folder.path / "first.txt"));
    ASSERT_TRUE(std::filesystem::exists(folder.path / "game.st1"));
    ASSERT_EQ(0, RunHeadless(base + "--frames 47 --pad 1:1:0x20 --load-state 5:.st1 "
                                    "--capture 45:\"" + second.string() + "\" \"" + rom + "\"",
                             folder.path / "second.txt"));
    ASSERT_EQ(0, RunHeadless(base + "--frames 47 --pad 1:1:0x20 --capture 45:\"" + unloaded.string() + "\" \"" +
                                 rom + "\"",
                             folder.path / "unloaded.txt"));
    Picture a, b, c;
    ASSERT_TRUE(ReadBMP(first, a));
    ASSERT_TRUE(ReadBMP(second, b));
    ASSERT_TRUE(ReadBMP(unloaded, c));
    EXPECT_TRUE(SamePicture(a, b));
    EXPECT_FALSE(SamePicture(a, c));   // without the state the picture is another one
}

}  // namespace
