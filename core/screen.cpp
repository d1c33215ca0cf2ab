// Frame skipping and the colour helpers of the screen conversion: host pixels
// from cube levels, from components placed with the screen's masks, and from
// 15-bit colours. (The copy into the host buffer is ConvertScreen.)

#include <bit>

#include "vesk/emulator.h"
#include "vesk/screen.h"

const uint8_t CubeLevel5[32] = {
    0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5,
};

bool FrameIsDropped(int& frames) {
    ++frames;
    if (frames <= SkipFrames) {
        return true;
    }
    frames = 0;
    return false;
}

bool FrameWillBeDropped(int frames) { return frames + 1 <= SkipFrames; }

namespace {

// Places a component of `bits` width so that its top bit lands on the mask's
// top bit: shifted left, or right when the mask is narrower than the
// component. Computed in unsigned 32 bits; a zero mask contributes nothing.
uint32_t Place(uint32_t component, uint32_t mask, int bits) {
    if (mask == 0 || bits <= 0 || bits > 32) {
        return 0;
    }
    int top = 31 - std::countl_zero(mask);
    int shift = top - (bits - 1);
    uint32_t value = component & (bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1u);
    value = shift >= 0 ? value << shift : value >> -shift;
    return value & mask;
}

}  // namespace

uint32_t MaskPixel(const EmuScreen* screen, uint32_t red, uint32_t green, uint32_t blue, int bits) {
    return Place(red, screen->redMask, bits) | Place(green, screen->greenMask, bits) |
           Place(blue, screen->blueMask, bits);
}

uint32_t CubePixel(const EmuScreen* screen, int redLevel, int greenLevel, int blueLevel) {
    if (screen->bitsPerPixel == 8) {
        return static_cast<uint32_t>(screen->paletteBase + redLevel + 6 * greenLevel + 36 * blueLevel) & 0xFFu;
    }
    // Level l becomes the 5-bit component 6 l (0, 6, ..., 30).
    return MaskPixel(screen, static_cast<uint32_t>(6 * redLevel), static_cast<uint32_t>(6 * greenLevel),
                     static_cast<uint32_t>(6 * blueLevel), 5);
}

uint32_t Pixel15(const EmuScreen* screen, uint32_t colour) {
    uint32_t red = colour & 0x1F;
    uint32_t green = (colour >> 5) & 0x1F;
    uint32_t blue = (colour >> 10) & 0x1F;
    if (screen->bitsPerPixel == 8) {
        return static_cast<uint32_t>(screen->paletteBase + CubeLevel5[red] + 6 * CubeLevel5[green] +
                                     36 * CubeLevel5[blue]) & 0xFFu;
    }
    return MaskPixel(screen, red, green, blue, 5);
}
