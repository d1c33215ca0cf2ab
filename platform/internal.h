// What the layer's own files share (not installed).
#pragma once

#include <cstdint>

#include "platform/base.h"

namespace platform::internal {

// Screen (bitmap.cpp).
DisplayMode CurrentMode();
DisplayMode DesktopMode();
Rect AvailableArea();
uint32_t PaletteRGB(uint8_t index);   // 0xFFRRGGBB

// Windows (window.cpp): the current mode changed; full-screen windows take
// the new canvas.
void ModeChanged();

// Alerts (dialogs.cpp): the program is asked to end from outside (a signal,
// the session's end). Alerts waiting for their button in Run() end, and
// later ones return at once: nobody may be there to press the button.
void EndAlerts();

// Keys (input.cpp): key events of the layer's windows; returns the key's
// code (0 for a key the layer does not know).
uint8_t KeyEvent(uint32_t nativeScanCode, int qtKey, bool down);

}  // namespace platform::internal

namespace platform::internal {

// Starts SDL's audio and joystick parts once (no video); false when SDL
// cannot start them. `joystick` selects the joystick part, else audio.
bool StartSdl(bool joystick);

}  // namespace platform::internal
