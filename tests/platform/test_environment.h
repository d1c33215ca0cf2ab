// Included once per test program: runs the toolkit headless and the sound
// output into SDL's dummy driver unless the caller chose otherwise.
#pragma once

#include <cstdlib>

namespace vesk_test {
inline const bool HeadlessEnvironment = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();
}  // namespace vesk_test
