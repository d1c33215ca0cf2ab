// Bitmaps, the layer's 8-bit screen palette and the display modes.
#include "platform/bitmap.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "internal.h"

namespace platform {

// Failure is recorded in status, not thrown: a rejected bitmap keeps null bits and zero rowBytes,
// so check InitCheck before writing through Bits.
Bitmap::Bitmap(Rect frame, ColorSpace colorSpace, bool) : bounds(frame), space(colorSpace) {
    int depth = BitsPerPixel(colorSpace);
    int width = frame.PixelWidth(), height = frame.PixelHeight();
    // The upper limit also keeps sizes within int32_t: 16384 pixels at 32 bits make 65536 bytes a
    // row, and 16384 such rows make 2^30 bytes, which BitsLength can still multiply without
    // overflow.
    if (depth == 0 || width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        status = StatusBadValue;
        return;
    }
    // Rounds each row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32
    // gives 3 words, so 12 bytes.
    rowBytes = int32_t(((int64_t(width) * depth + 31) / 32) * 4);
    // The trailing parentheses zero the buffer, and nothrow turns a failed allocation into the
    // null tested next.
    bits = new (std::nothrow) uint8_t[size_t(rowBytes) * size_t(height)]();
    status = bits ? StatusOk : StatusNoMemory;
}

Bitmap::~Bitmap() { delete[] bits; }

Status Bitmap::InitCheck() const { return status; }
void* Bitmap::Bits() const { return bits; }
int32_t Bitmap::BytesPerRow() const { return rowBytes; }
// The status test matters after a failed allocation, when rowBytes is already set but there is no
// buffer.
int32_t Bitmap::BitsLength() const { return status == StatusOk ? rowBytes * bounds.PixelHeight() : 0; }
Rect Bitmap::Bounds() const { return bounds; }
ColorSpace Bitmap::GetColorSpace() const { return space; }

namespace {

// Greys at 0-19 and 236-255, the cube in red-major order from 20.
constexpr std::array<uint32_t, 256> MakePalette() {
    std::array<uint32_t, 256> palette{};
    // One ramp of 40 greys split in two: step 19 (level 124) lands at index 19, step 20 (level
    // 130) at 216 + 20 = 236, and step 39 (level 255) at 255.
    for (int i = 0; i < 40; ++i) {
        uint32_t level = uint32_t(i * 255 / 39);
        int index = i < 20 ? i : 216 + i;
        palette[size_t(index)] = 0xFF000000u | (level << 16) | (level << 8) | level;
    }
    // The last cube entry is 20 + 180 + 30 + 5 = 235, just below the upper greys, so the two fills
    // never overlap.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette[size_t(20 + 36 * r + 6 * g + b)] =
                    0xFF000000u | (uint32_t(51 * r) << 16) | (uint32_t(51 * g) << 8) | uint32_t(51 * b);
    return palette;
}

constexpr std::array<uint32_t, 256> Palette = MakePalette();
static_assert(Palette[20] == 0xFF000000u && Palette[20 + 36 * 5] == 0xFFFF0000u);
static_assert(Palette[255] == 0xFFFFFFFFu && Palette[0] == 0xFF000000u);

// Guards the four mode variables below.
std::mutex modesMutex;
bool haveMode = false;
DisplayMode currentMode;
bool modeListReplaced = false;
std::vector<DisplayMode> replacedModes;

}  // namespace

namespace internal {

uint32_t PaletteRGB(uint8_t index) { return Palette[index]; }

// The primary screen, asked of the toolkit on the UI thread only; other
// threads (full screen is switched from the emulation thread) get nullptr
// and use the last answer, which each caller keeps.
static QScreen* ScreenOnUIThread() {
    QCoreApplication* app = QCoreApplication::instance();
    // The cast yields null for a null app too, so app->thread() is reached only when an
    // application exists.
    if (!qobject_cast<QGuiApplication*>(app) || QThread::currentThread() != app->thread()) return nullptr;
    return QGuiApplication::primaryScreen();
}

// Until a call on the UI thread finds a screen, every thread gets the 1024 x 768 default;
// InitToolkit calls this early for that reason.
DisplayMode DesktopMode() {
    static std::mutex cacheMutex;
    static DisplayMode cached{1024, 768, ColorRGB32};
    std::lock_guard<std::mutex> hold(cacheMutex);
    if (QScreen* screen = ScreenOnUIThread()) {
        QSize size = screen->size();
        if (size.width() > 0 && size.height() > 0) cached = {size.width(), size.height(), ColorRGB32};
    }
    return cached;
}

Rect AvailableArea() {
    static std::mutex cacheMutex;
    static Rect cached(0, 0, 1023, 767);
    std::lock_guard<std::mutex> hold(cacheMutex);
    if (QScreen* screen = ScreenOnUIThread()) {
        // Converted to inclusive edges: x 0 and width 1920 give right 1919.
        QRect area = screen->availableGeometry();
        if (area.width() > 0 && area.height() > 0)
            cached = Rect(float(area.x()), float(area.y()), float(area.x() + area.width() - 1),
                          float(area.y() + area.height() - 1));
    }
    return cached;
}

// DesktopMode takes its own lock while modesMutex is held. It must never take modesMutex itself,
// or the two could deadlock.
DisplayMode CurrentMode() {
    std::lock_guard<std::mutex> hold(modesMutex);
    return haveMode ? currentMode : DesktopMode();
}

}  // namespace internal

Screen::Screen(const Window* owner) : window(owner) {}

// A linear search where only a strictly smaller distance replaces the best, so the lowest index
// wins a tie: black gives 0, not 20, and white gives the cube's 235, not 255.
uint8_t Screen::IndexForColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t) const {
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < 256; ++i) {
        uint32_t c = Palette[size_t(i)];
        long dr = long((c >> 16) & 0xFF) - red, dg = long((c >> 8) & 0xFF) - green, db = long(c & 0xFF) - blue;
        long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return uint8_t(best);
}

RGBColor Screen::ColorForIndex(uint8_t index) const {
    uint32_t c = Palette[index];
    return {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255};
}

Rect Screen::Frame() const {
    DisplayMode desktop = internal::DesktopMode();
    return Rect(0, 0, float(desktop.virtualWidth - 1), float(desktop.virtualHeight - 1));
}

Rect Screen::AvailableFrame() const { return internal::AvailableArea(); }

Status Screen::GetMode(DisplayMode* mode) const {
    if (!mode) return StatusBadValue;
    *mode = internal::CurrentMode();
    return StatusOk;
}

Status Screen::GetModeList(std::vector<DisplayMode>* modes) const {
    if (!modes) return StatusBadValue;
    {
        std::lock_guard<std::mutex> hold(modesMutex);
        // A replaced list is copied out even when empty, so the caller's old entries go although
        // the call fails.
        if (modeListReplaced) {
            *modes = replacedModes;
            return replacedModes.empty() ? StatusError : StatusOk;
        }
    }
    DisplayMode desktop = internal::DesktopMode();
    modes->clear();
    for (ColorSpace space : {ColorRGB16, ColorRGB32}) {
        modes->push_back({640, 480, space});
        modes->push_back({800, 600, space});
        // Avoids listing a size twice: a 1920 x 1080 desktop yields six entries, an 800 x 600 one
        // four.
        if (!(desktop.virtualWidth == 640 && desktop.virtualHeight == 480) &&
            !(desktop.virtualWidth == 800 && desktop.virtualHeight == 600))
            modes->push_back({desktop.virtualWidth, desktop.virtualHeight, space});
    }
    return StatusOk;
}

Status Screen::SetMode(const DisplayMode* mode, bool) {
    if (!mode || mode->virtualWidth <= 0 || mode->virtualHeight <= 0 || mode->virtualWidth > 16384 ||
        mode->virtualHeight > 16384 || BitsPerPixel(mode->space) == 0)
        return StatusBadValue;
    {
        std::lock_guard<std::mutex> hold(modesMutex);
        currentMode = *mode;
        haveMode = true;
    }
    // Called after the lock is released, because modesMutex is not recursive and a call to
    // CurrentMode from there would block on it.
    internal::ModeChanged();
    return StatusOk;
}

// Affects GetModeList only; SetMode does not consult the list.
void Screen::SetModeListForTesting(const std::vector<DisplayMode>& modes) {
    std::lock_guard<std::mutex> hold(modesMutex);
    modeListReplaced = true;
    replacedModes = modes;
}

void Screen::ResetModesForTesting() {
    {
        std::lock_guard<std::mutex> hold(modesMutex);
        modeListReplaced = false;
        replacedModes.clear();
        // currentMode keeps its old value, but CurrentMode ignores it while this is false.
        haveMode = false;
    }
    internal::ModeChanged();
}

}  // namespace platform
