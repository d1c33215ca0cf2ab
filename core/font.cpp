// The built-in 8x8 font with four values per pixel (0 transparent, 1-3 a
// colour), drawn over the host's picture (PutFont, PutString) or into a
// machine's 8-bit back buffer (WriteFont, WriteString), and the core's log.
//
// Glyph map: 0-32 empty; 33-126 printable ASCII in two tones (value 3 the
// letter, value 2 its shadow one pixel down and right; column 7 stays empty),
// 92 drawn as a yen sign; 127 a diagonal line; sprite tiles of the demo game
// with values 1-3: the ship 128/129/144/145, three phases of the enemy
// 130/132/134 (each with its right and lower neighbours), three sizes of ball
// 136/137/138, eight explosion frames 160-174 (even, with neighbours; 161
// stays empty, so the first frame is a small spark); everything else empty.
// Pixel i of a row (0 leftmost) is (row >> 2i) & 3.

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vesk/machine.h"
#include "vesk/screen.h"

namespace {

// Each row packs eight 2-bit pixels into 16 bits, so a glyph takes eight consecutive entries
// starting at glyph * 8. The array sits in a struct because a function cannot return a bare array,
// and BuildFont hands the whole table back by value.
struct FontTable {
    uint16_t rows[256 * 8];
};

// Neither this nor SetValue checks its arguments: glyph must be 0-255 and x and y 0-7. While the
// table is built at compile time, an index outside the array stops the build.
constexpr int Value(const FontTable& font, int glyph, int x, int y) {
    return (font.rows[glyph * 8 + y] >> (2 * x)) & 3;
}

constexpr void SetValue(FontTable& font, int glyph, int x, int y, int value) {
    uint16_t& row = font.rows[glyph * 8 + y];
    // The two bits are cleared before the new ones go in, so a later write replaces an earlier
    // one, even with 0. For x = 2 and value 3 the mask is 0x30. A value above 3 would spill into
    // the pixel to the right.
    row = static_cast<uint16_t>((row & ~(3u << (2 * x))) | (static_cast<unsigned>(value) << (2 * x)));
}

// Printable ASCII 33-126 as 5 x 7 dots, one byte per row, bit 4 leftmost.
constexpr uint8_t Letters[94][7] = {
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04},  // !
    {0x0A, 0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00},  // "
    {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A},  // #
    {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04},  // $
    {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03},  // %
    {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D},  // &
    {0x0C, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00},  // '
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02},  // (
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},  // )
    {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00},  // *
    {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},  // +
    {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08},  // ,
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},  // -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C},  // .
    {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00},  // /
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00},  // :
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08},  // ;
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02},  // <
    {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00},  // =
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08},  // >
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},  // ?
    {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E},  // @
    {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11},  // A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},  // B
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},  // C
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C},  // D
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},  // F
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},  // G
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // H
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // I
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},  // J
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},  // L
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},  // M
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},  // N
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // O
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},  // P
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},  // Q
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},  // R
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},  // S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},  // V
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},  // W
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},  // X
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04},  // Y
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},  // Z
    {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E},  // [
    {0x11, 0x0A, 0x1F, 0x04, 0x1F, 0x04, 0x04},  // yen sign in place of the backslash
    {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E},  // ]
    {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00},  // ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},  // _
    {0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00},  // `
    {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F},  // a
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E},  // b
    {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E},  // c
    {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F},  // d
    {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E},  // e
    {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08},  // f
    {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E},  // g
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11},  // h
    {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E},  // i
    {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C},  // j
    {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12},  // k
    {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // l
    {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11},  // m
    {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11},  // n
    {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E},  // o
    {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10},  // p
    {0x00, 0x00, 0x0D, 0x13, 0x0F, 0x01, 0x01},  // q
    {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10},  // r
    {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E},  // s
    {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06},  // t
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D},  // u
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04},  // v
    {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A},  // w
    {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11},  // x
    {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E},  // y
    {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F},  // z
    {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02},  // {
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // |
    {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08},  // }
    {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00},  // ~
};

// A letter: value 3 for its dots, value 2 for the shadow one pixel down and right.
constexpr void AddLetter(FontTable& font, int glyph, const uint8_t (&dots)[7]) {
    // Dots are 5 bits wide with bit 4 on the left, while glyph rows have pixel 0 in the lowest
    // bits, hence 4 - x. All dots are placed before any shadow is considered.
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 5; ++x) {
            if ((dots[y] >> (4 - x)) & 1) {
                SetValue(font, glyph, x, y, 3);
            }
        }
    }
    // A shadow goes only where the pixel is still 0, so it never dims a dot of the letter. For
    // '-', whose only dots are 0x1F in row 3, row 3 gets value 3 in columns 0-4 and row 4 gets
    // value 2 in columns 1-5. Shadows reach at most column 5 and row 7, so x + 1 and y + 1 stay
    // inside the glyph.
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 5; ++x) {
            if (((dots[y] >> (4 - x)) & 1) && Value(font, glyph, x + 1, y + 1) == 0) {
                SetValue(font, glyph, x + 1, y + 1, 2);
            }
        }
    }
}

// Turns one drawing character into a pixel value. The throw is a compile-time check: reaching it
// while BuiltFont is evaluated makes the expression non-constant, so a mistyped drawing fails to
// build.
constexpr int Digit(char c) {
    if (c == '.') {
        return 0;
    }
    if (c < '1' || c > '3') {
        throw "sprite rows hold only '.', '1', '2' and '3'";
    }
    return c - '0';
}

// An 8 x 8 tile from eight rows of eight characters.
constexpr void AddTile(FontTable& font, int glyph, const char* const (&rows)[8]) {
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The terminator test comes first and x only rises, so a short row is caught before
            // anything past its end is read. At x = 7 the next character must be the terminator,
            // which catches rows that are too long.
            if (rows[y][x] == '\0' || (x == 7 && rows[y][8] != '\0')) {
                throw "tile rows are eight characters long";
            }
            SetValue(font, glyph, x, y, Digit(rows[y][x]));
        }
    }
}

// A 16 x 16 sprite made of glyphs g, g + 1 (right), g + 16 (below), g + 17.
constexpr void SetSpriteValue(FontTable& font, int glyph, int x, int y, int value) {
    // The glyph map is treated as 16 glyphs per line, so the tile below is 16 further on. For
    // glyph 128, x = 9 and y = 12 the tile is 128 + 1 + 16 = 145 and the pixel inside it is (1,
    // 4).
    int tile = glyph + (x / 8) + 16 * (y / 8);
    SetValue(font, tile, x % 8, y % 8, value);
}

// Takes full sixteen-character rows, for drawings without left-right symmetry such as Spark. Dots
// are written as zeros too, so the sprite replaces whatever its four glyphs held.
constexpr void AddSprite(FontTable& font, int glyph, const char* const (&rows)[16]) {
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            if (rows[y][x] == '\0' || (x == 15 && rows[y][16] != '\0')) {
                throw "sprite rows are sixteen characters long";
            }
            SetSpriteValue(font, glyph, x, y, Digit(rows[y][x]));
        }
    }
}

// A left-right symmetric sprite from the left halves of its rows.
constexpr void AddMirroredSprite(FontTable& font, int glyph, const char* const (&halves)[16]) {
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) {
            if (halves[y][x] == '\0' || (x == 7 && halves[y][8] != '\0')) {
                throw "half rows are eight characters long";
            }
            int value = Digit(halves[y][x]);
            SetSpriteValue(font, glyph, x, y, value);
            // Column 0 is copied to 15 and column 7 to 8, so the last character of each half row
            // touches the axis and appears twice side by side. The ship's first row, with a 3 only
            // at the end, becomes a tip two pixels wide.
            SetSpriteValue(font, glyph, 15 - x, y, value);
        }
    }
}

// Left half only, outer edge first; AddMirroredSprite supplies the right half. An edit here
// therefore changes both sides of the ship.
constexpr const char* const Ship[16] = {
    ".......3", "......32", "......32", "......31", ".....321", ".....321", "..3..322", "..3.3222",
    ".32.3222", ".3232223", "32222223", "32222233", "32211223", ".31..122", "......12", ".......1",
};

// The enemy with its wings up, level and down.
constexpr const char* const EnemyWingsUp[16] = {
    "........", "3.......", "23......", "123....1", ".123..13", ".1223.32", "..122322", "..112222",
    "...12233", "....1223", "....1232", ".....122", "......12", ".....1.1", "....1...", "........",
};
constexpr const char* const EnemyWingsLevel[16] = {
    "........", "........", "........", ".......1", "......13", "......32", "3....322", "23..1222",
    "12322233", ".1122223", "...11232", ".....122", "......12", ".....1.1", "....1...", "........",
};
constexpr const char* const EnemyWingsDown[16] = {
    "........", "........", "........", ".......1", "......13", "......32", ".....322", "....1222",
    "...12233", "..122223", ".1223232", ".123.122", "123...12", "23...1.1", "3...1...", "........",
};

// SmallBall and MiddleBall are both centred on column 3, row 4, so switching between them does not
// shift the ball. LargeBall fills the whole tile, which puts its centre half a pixel further right
// and up.
constexpr const char* const SmallBall[8] = {
    "........", "........", "........", "..121...", "..232...", "..121...", "........", "........",
};
constexpr const char* const MiddleBall[8] = {
    "........", "........", "..111...", ".12221..", ".12321..", ".12221..", "..111...", "........",
};
constexpr const char* const LargeBall[8] = {
    "..1111..", ".122221.", "12233221", "12333321", "12333321", "12233221", ".122221.", "..1111..",
};

// The first explosion frame: a small spark that keeps out of glyph 161.
constexpr const char* const Spark[16] = {
    "................", "................", "................", "................",
    "................", "................", "....1..1........", ".....1.2........",
    "......232..1....", "....1233321.....", "......232.......", ".....1.2.1......",
    "....1..1..1.....", "................", "................", "................",
};

// Explosion frames 1 to 7 in half-pixel units around the sprite's centre:
// a growing fireball, a ring, then eight clumps that fly apart and fade.
constexpr int Square(int v) { return v * v; }

// Gives the value of one pixel of frame 1 to 7; frame 0 is the drawn Spark and must not be asked
// for here, as it would fall through to the clumps. Doubling the coordinates puts pixel centres on
// odd numbers and the sprite's centre on 16, so the distances stay whole and symmetric.
constexpr int FireballValue(int frame, int x, int y) {
    int d2 = Square(2 * x + 1 - 16) + Square(2 * y + 1 - 16);
    // The limits are squared distances tested from the inside out, and the first one that fits
    // decides. In frame 1, pixel (8, 8) has d2 = 1 + 1 = 2 and gets 3, while (9, 8) has 9 + 1 = 10
    // and gets 2.
    switch (frame) {
    case 1:
        return d2 < 8 ? 3 : d2 < 20 ? 2 : d2 < 36 ? 1 : 0;
    case 2:
        return d2 < 26 ? 3 : d2 < 64 ? 2 : d2 < 100 ? 1 : 0;
    case 3:
        return d2 < 50 ? 3 : d2 < 122 ? 2 : d2 < 210 ? 1 : 0;
    case 4:
        // The ring: the middle has already faded to 1 and the brightest band lies at 100-169. A
        // pixel in the outermost row or column has d2 of at least 225 + 1 = 226, so the limit of
        // 226 keeps the sprite's border empty.
        return d2 < 36 ? 1 : d2 < 100 ? 2 : d2 < 170 ? 3 : d2 < 226 ? 2 : 0;
    default:
        break;
    }
    // Eight clumps at 45 degree steps, further out and fainter each frame.
    constexpr int Direction[8][2] = {{10, 0}, {7, 7}, {0, 10}, {-7, 7}, {-10, 0}, {-7, -7}, {0, -10}, {7, -7}};
    // The directions are about 10 half-pixels long, so reach acts as a scale in tenths: 10 leaves
    // them as they are, and 12 and 14 push the clumps outwards.
    int reach = frame == 5 ? 10 : frame == 6 ? 12 : 14;
    // Larger than any distance possible in a 16 x 16 sprite, so the first direction always
    // replaces it.
    int best = 1 << 20;
    for (const auto& direction : Direction) {
        // Multiplying before dividing keeps the fraction until the end. Integer division rounds
        // towards zero, so opposite clumps stay symmetric: in frame 6, 7 * 12 / 10 is 8 and -7 *
        // 12 / 10 is -8, which puts the clump of {7, -7} at (24, 8).
        int cx = 16 + direction[0] * reach / 10;
        int cy = 16 + direction[1] * reach / 10;
        int d = Square(2 * x + 1 - cx) + Square(2 * y + 1 - cy);
        // Only the nearest clump counts, so clumps that touch merge instead of adding up.
        best = d < best ? d : best;
    }
    switch (frame) {
    case 5:
        return best < 4 ? 3 : best < 14 ? 2 : best < 24 ? 1 : 0;
    case 6:
        return best < 4 ? 2 : best < 12 ? 1 : 0;
    default:
        // Frame 7, the last one. Clumps on the axes are centred between pixels and leave 2 x 2
        // dots, while the diagonal ones are centred on a pixel and leave a single dot.
        return best < 4 ? 1 : 0;
    }
}

// Builds the table from zeros, so a glyph that no step below draws stays empty. The steps use
// separate glyphs; a new sprite needs all four of its tiles free, since the later writer wins.
constexpr FontTable BuildFont() {
    FontTable font{};
    for (int c = 33; c <= 126; ++c) {
        AddLetter(font, c, Letters[c - 33]);
    }
    for (int i = 0; i < 8; ++i) {
        SetValue(font, 127, i, i, 3);
    }
    AddMirroredSprite(font, 128, Ship);
    AddMirroredSprite(font, 130, EnemyWingsUp);
    AddMirroredSprite(font, 132, EnemyWingsLevel);
    AddMirroredSprite(font, 134, EnemyWingsDown);
    AddTile(font, 136, SmallBall);
    AddTile(font, 137, MiddleBall);
    AddTile(font, 138, LargeBall);
    AddSprite(font, 160, Spark);
    // Each frame is two glyphs wide, hence the step of 2: frame 1 uses 162, 163, 178 and 179, and
    // frame 7 uses 174, 175, 190 and 191.
    for (int frame = 1; frame < 8; ++frame) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                SetSpriteValue(font, 160 + 2 * frame, x, y, FireballValue(frame, x, y));
            }
        }
    }
    return font;
}

// Being constexpr, the table is computed by the compiler and is ready before any code runs, so the
// static_asserts below can inspect it.
constexpr FontTable BuiltFont = BuildFont();

constexpr bool GlyphIsEmpty(int glyph) {
    for (int y = 0; y < 8; ++y) {
        if (BuiltFont.rows[glyph * 8 + y] != 0) {
            return false;
        }
    }
    return true;
}

constexpr bool RangeIsEmpty(int first, int last) {
    for (int glyph = first; glyph <= last; ++glyph) {
        if (!GlyphIsEmpty(glyph)) {
            return false;
        }
    }
    return true;
}

// Holds when every printable glyph has at least one pixel of value 3 and none of value 1, which is
// reserved for the sprite tiles.
constexpr bool TextUsesTwoTones() {
    for (int glyph = 33; glyph <= 126; ++glyph) {
        bool seen3 = false;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                int v = Value(BuiltFont, glyph, x, y);
                if (v == 1) {
                    return false;
                }
                seen3 = seen3 || v == 3;
            }
        }
        if (!seen3) {
            return false;
        }
    }
    return true;
}

// Guards the gaps around the drawn tiles. A sprite given a wrong glyph number, or a Spark that
// strays into its upper right quarter (glyph 161), stops the build here.
static_assert(RangeIsEmpty(0, 32) && RangeIsEmpty(139, 143) && RangeIsEmpty(152, 159) &&
              RangeIsEmpty(161, 161) && RangeIsEmpty(192, 255));
static_assert(TextUsesTwoTones());
// Pins the bit order with MiddleBall, which sits off centre in its tile, so a mirrored row would
// not match. Row 3, ".12221..", gives 0x004 + 0x020 + 0x080 + 0x200 + 0x400 = 0x06A4.
static_assert(BuiltFont.rows[137 * 8 + 2] == 0x0150 && BuiltFont.rows[137 * 8 + 3] == 0x06A4 &&
              BuiltFont.rows[137 * 8 + 4] == 0x06E4 && BuiltFont.rows[137 * 8 + 5] == 0x06A4 &&
              BuiltFont.rows[137 * 8 + 6] == 0x0150 && BuiltFont.rows[137 * 8 + 7] == 0);

// Stores one host pixel of the screen's depth.
inline void StorePixel(uint8_t* at, int bytes, uint32_t pixel) {
    switch (bytes) {
    case 1:
        *at = static_cast<uint8_t>(pixel);
        break;
    case 2: {
        uint16_t value = static_cast<uint16_t>(pixel);
        // memcpy stores the value in the machine's own byte order and works at any address, even
        // when the host's rows are not aligned to the pixel size.
        std::memcpy(at, &value, 2);
        break;
    }
    // No integer type is three bytes wide, so the bytes are written one by one, lowest first.
    case 3:
        at[0] = static_cast<uint8_t>(pixel);
        at[1] = static_cast<uint8_t>(pixel >> 8);
        at[2] = static_cast<uint8_t>(pixel >> 16);
        break;
    default:
        std::memcpy(at, &pixel, 4);
        break;
    }
}

}  // namespace

const uint16_t (&Fonts)[256 * 8] = BuiltFont.rows;

// Here x and y count emulated pixels, not host pixels, and palette entry 0 is never read because
// value 0 is transparent. The result is 0 whether or not anything was drawn.
int PutFont(EmuScreen* screen, int x, int y, int glyph, const uint16_t palette[4]) {
    if (screen == nullptr || screen->pixels == nullptr || palette == nullptr) {
        return 0;
    }
    int bits = screen->bitsPerPixel;
    bool twice = (screen->flags & EmuScreenDouble) != 0;
    // Counted in emulated pixels and never less than the glyph's 8, so the loops below stay inside
    // the picture. The test further down is strict: with 320 cells, x may be at most 311 with a
    // margin of 8, but only 295 at 24 bits.
    int margin = 0;
    switch (bits) {
    case 8:
    case 16:
        margin = 8;
        break;
    case 24:
        margin = 24;
        break;
    case 32:
        margin = twice ? 16 : 8;
        break;
    default:
        return 0;
    }
    int cellsWide = twice ? screen->width / 2 : screen->width;
    int cellsHigh = twice ? screen->height / 2 : screen->height;
    // Drawn only when the whole glyph fits with the margin; no partial clipping.
    if (x < 0 || y < 0 || x + margin >= cellsWide || y + margin >= cellsHigh) {
        return 0;
    }
    // The three colours are converted once per glyph rather than for each pixel. Entry 0 only
    // fills the slot, so that a glyph value can be used directly as an index.
    uint32_t colours[4] = {0, Pixel15(screen, palette[1]), Pixel15(screen, palette[2]),
                           Pixel15(screen, palette[3])};
    int bytes = bits / 8;
    const uint16_t* rows = &Fonts[(glyph & 0xFF) * 8];
    uint8_t* pixels = static_cast<uint8_t*>(screen->pixels);
    // When doubling, the first pass draws the even host lines and the second the odd ones. With
    // scan lines the second pass is dropped, and those lines keep the picture that was there.
    int passes = twice && !(screen->flags & EmuScreenScanLines) ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (int r = 0; r < 8; ++r) {
            int cellRow = y + r;
            if (screen->flags & EmuScreenBottomUp) {
                cellRow = cellsHigh - 1 - cellRow;
            }
            ptrdiff_t line = twice ? 2 * static_cast<ptrdiff_t>(cellRow) + pass : cellRow;
            uint8_t* target = pixels + line * screen->pitch;
            for (int i = 0; i < 8; ++i) {
                int value = (rows[r] >> (2 * i)) & 3;
                if (value == 0) {
                    continue;
                }
                // A doubled pixel covers two neighbouring host columns: x = 10 and i = 3 give
                // columns 26 and 27, at byte offsets 52 and 54 for 16 bits.
                if (twice) {
                    uint8_t* at = target + static_cast<ptrdiff_t>(2 * (x + i)) * bytes;
                    StorePixel(at, bytes, colours[value]);
                    StorePixel(at + bytes, bytes, colours[value]);
                } else {
                    StorePixel(target + static_cast<ptrdiff_t>(x + i) * bytes, bytes, colours[value]);
                }
            }
        }
    }
    return 0;
}

// Moves 8 emulated pixels per byte with no line wrap or control codes. PutFont skips glyphs that
// do not fit while x still advances, so long text is cut at a whole glyph, and text starting at x
// = -8 loses only its first character. Bytes from 128 up select the sprite tiles.
int PutString(EmuScreen* screen, int x, int y, const char* text, const uint16_t palette[4]) {
    if (text == nullptr) {
        return 0;
    }
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
        PutFont(screen, x, y, *c, palette);
        x += 8;
    }
    return 0;
}

// Works on one byte per pixel, with pitch in bytes. Unlike PutFont it does no bounds test, so the
// caller must make sure the whole 8 x 8 block lies inside the buffer.
int WriteFont(uint8_t* buffer, int x, int y, int pitch, int glyph, int colour) {
    const uint16_t* rows = &Fonts[(glyph & 0xFF) * 8];
    for (int r = 0; r < 8; ++r) {
        uint8_t* target = buffer + static_cast<ptrdiff_t>(y + r) * pitch + x;
        for (int i = 0; i < 8; ++i) {
            int value = (rows[r] >> (2 * i)) & 3;
            if (value != 0) {
                // The glyph value goes into the low two bits, so colour should have them clear:
                // 0x10 gives 0x11 to 0x13. With bits already set the tones run together, as 0x11 |
                // 2 is 0x13.
                target[i] = static_cast<uint8_t>(colour | value);
            }
        }
    }
    return 0;
}

// The text must not be null, a case only PutString accepts, and the buffer needs room for 8 pixels
// per character from x on.
int WriteString(uint8_t* buffer, int x, int y, int pitch, const char* text, int colour) {
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
        WriteFont(buffer, x, y, pitch, *c, colour);
        x += 8;
    }
    return 0;
}

// Prints to standard output and returns vprintf's result: the number of characters written, or a
// negative number on failure. The format follows printf rules, so the arguments must match it and
// a literal percent sign must be doubled.
int OutputInfo(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int written = std::vprintf(format, arguments);
    va_end(arguments);
    return written;
}
