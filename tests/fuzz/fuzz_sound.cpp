// libFuzzer target: the input is a sound file, handed to Emulate as an image
// in memory for the sound-file player. It plays a number of frames
// (VESK_FUZZ_FRAMES, default 30), the sound of each taken with and without
// interpolation; a crash, a leak, undefined behaviour or a run that never
// ends fails.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "vesk/core_internal.h"

namespace {
int FramesToRun = 30;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vfuzz::QuietLog();
    FramesToRun = vfuzz::EnvironmentNumber("VESK_FUZZ_FRAMES", FramesToRun);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (4u << 20)) return -1;
    ResetCoreForTest();
    vfuzz::Host host;
    host.framesToRun = FramesToRun;
    (void)vfuzz::Run(vfuzz::MemoryCartridge(data, size, MachineSoundPlayer), host);
    return 0;
}
