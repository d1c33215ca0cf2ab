// Small value types shared by the whole platform layer: results, four-character
// codes, inclusive rectangles, pixel formats, display modes and fonts.
//
// Threading rules of the layer (every header refers to these):
//  1. One UI thread (the thread that made the Application, normally main)
//     runs every application and window hook.
//  2. No platform lock is held while a hook runs. The only lock order is the
//     application's own lock (a Locker it keeps), then a window's lock.
//  3. No thread ever waits for the UI thread. Window calls made from another
//     thread (ResizeTo, MoveTo, View::DrawBitmap, SetFullScreen) update the
//     window's model at once under the window lock, so Bounds() is right in
//     the same frame; the real toolkit work is posted to the UI thread.
//  4. Locking a window fails once it is closed; the Window object itself
//     lives until the Application is destroyed.
//  5. MenuItem::Invoke posts its message; nothing is dispatched
//     synchronously, so a menu command may rebuild the menu bar.
//  6. Rectangles are inclusive: (0, 0, 255, 239) covers 256 x 240 pixels and
//     Width() is right - left (255).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Results: 0 is success, anything negative a failure.
using Status = int32_t;
constexpr Status StatusOk = 0;
constexpr Status StatusError = -1;
constexpr Status StatusBadValue = -2;
constexpr Status StatusNotFound = -3;
constexpr Status StatusNoMemory = -4;
constexpr Status StatusNotAllowed = -5;

// A four-character code packed big-endian: FourCC("xCMn") == 0x78434D6E.
consteval uint32_t FourCC(const char (&text)[5]) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

struct Point {
    float x = 0;
    float y = 0;
};

// Inclusive rectangle (rule 6).
struct Rect {
    float left = 0;
    float top = 0;
    float right = -1;
    float bottom = -1;

    Rect() = default;
    Rect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
    // Pixels covered across and down (Width() + 1, at least 0).
    int PixelWidth() const;
    int PixelHeight() const;
    bool IsValid() const { return right >= left && bottom >= top; }
    Point LeftTop() const { return {left, top}; }
    bool operator==(const Rect&) const = default;
};

// Pixel formats of bitmaps and screens. The numbers are this layer's own;
// they are printed in messages, so they stay fixed.
enum ColorSpace : int32_t {
    ColorSpaceNone = 0,
    ColorCMAP8 = 1,    // one byte per pixel, an index into the screen palette
    ColorRGB15 = 2,    // 16-bit little-endian x-5-5-5 (red 0x7C00, green 0x03E0, blue 0x001F)
    ColorRGBA15 = 3,   // the same with the top bit as alpha
    ColorRGB16 = 4,    // 16-bit little-endian 5-6-5 (red 0xF800, green 0x07E0, blue 0x001F)
    ColorRGB24 = 5,    // three bytes blue, green, red (value 0xRRGGBB least significant first)
    ColorRGB32 = 6,    // 32-bit little-endian 0x00RRGGBB
    ColorRGBA32 = 7,   // 32-bit little-endian 0xAARRGGBB
};
int BitsPerPixel(ColorSpace space);   // 0 for ColorSpaceNone and unknown values

// One entry of the screen's mode list (see Screen).
struct DisplayMode {
    int32_t virtualWidth = 0;
    int32_t virtualHeight = 0;
    ColorSpace space = ColorSpaceNone;
    bool operator==(const DisplayMode&) const = default;
};

// A font for menus: only the family is used; an empty family is the default.
struct Font {
    std::string family;
    std::string style;
};

// Modifier bit for menu shortcuts: the Ctrl key on this platform.
constexpr uint32_t CommandKey = 0x1;

}  // namespace platform
