// Bitmaps and the screen: pixel buffers, the 8-bit screen palette and the
// display modes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base.h"

namespace platform {

class Window;

// A pixel buffer of Bounds() (inclusive: (0, 0, 255, 239) is 256 x 240
// pixels), rows BytesPerRow() apart (a multiple of 4), zero-filled when made.
// Any thread.
class Bitmap {
public:
    Bitmap(Rect bounds, ColorSpace space, bool acceptsViews = false);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    Status InitCheck() const;     // StatusOk, or StatusBadValue / StatusNoMemory
    bool IsValid() const { return InitCheck() == StatusOk; }
    void* Bits() const;
    int32_t BytesPerRow() const;
    int32_t BitsLength() const;   // BytesPerRow() x rows
    Rect Bounds() const;
    ColorSpace GetColorSpace() const;

private:
    Rect bounds;
    ColorSpace space;
    int32_t rowBytes = 0;
    uint8_t* bits = nullptr;
    Status status = StatusError;
};

// The 8-bit screen palette is this layer's own: greys at 0-19 and 236-255,
// and the 216 colours of the 6 x 6 x 6 cube (levels 0, 51, ... 255) from 20
// in red-major order (20 + 36r + 6g + b). That order differs from the
// machines' cube index (r + 6g + 36b), so cube indices must be remapped
// through IndexForColor before an 8-bit bitmap is drawn.
struct RGBColor {
    uint8_t red, green, blue, alpha;
};

// The screen of a window, or the main screen. Any thread.
class Screen {
public:
    explicit Screen(const Window* window = nullptr);

    // Nearest palette entry (squared distance; alpha ignored).
    uint8_t IndexForColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255) const;
    RGBColor ColorForIndex(uint8_t index) const;
    // The desktop's format in a window (ColorRGB32); the current mode's in
    // full screen.
    ColorSpace GetColorSpace() const;
    // The desktop: (0, 0, width - 1, height - 1).
    Rect Frame() const;
    // The part of the desktop that windows may take (without panels and
    // docks), in the same coordinates.
    Rect AvailableFrame() const;

    // The current mode: the desktop's own size in ColorRGB32 until SetMode.
    Status GetMode(DisplayMode* mode) const;
    // 640 x 480, 800 x 600 and the desktop's own size, each in ColorRGB16 and
    // ColorRGB32 (a test may replace the list).
    Status GetModeList(std::vector<DisplayMode>* modes) const;
    // Makes `mode` current: a full-screen window's canvas takes its size and
    // format. The monitor itself is never switched; `makeDefault` is ignored.
    // StatusBadValue for a mode of no size or an unknown format.
    Status SetMode(const DisplayMode* mode, bool makeDefault = false);

    // Test seams: replace the mode list (empty vector: unavailable, GetModeList
    // fails) or restore the built-in one.
    static void SetModeListForTesting(const std::vector<DisplayMode>& modes);
    static void ResetModesForTesting();

private:
    const Window* window;
};

}  // namespace platform
