// libFuzzer target: the input is a game image for one machine (chosen when
// the target is built: VESK_FUZZ_MACHINE), handed to Emulate as an image in
// memory with the machine forced. The game runs a few frames (a reset
// half-way), every frame's picture and sound taken in every host format;
// a crash, a leak, undefined behaviour or a run that never ends fails.
// VESK_FUZZ_FRAMES sets the number of frames (default 6).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "fuzz_cdhost.h"
#include "vesk/cdrom.h"
#include "vesk/core_internal.h"

#ifndef VESK_FUZZ_MACHINE
#error "VESK_FUZZ_MACHINE names the machine (a MachineType number)"
#endif

namespace {
int FramesToRun = 6;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vfuzz::QuietLog();
    FramesToRun = vfuzz::EnvironmentNumber("VESK_FUZZ_FRAMES", FramesToRun);
    // A disc for the PC Engine's CD-ROM unit, should the game switch it on.
    SetCDROMHost(vfuzz::FakeDiscHost());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Bigger than any cartridge: not worth building.
    if (size == 0 || size > (8u << 20)) return -1;
    ResetCoreForTest();
    vfuzz::Host host;
    host.framesToRun = FramesToRun;
    host.perFrame = [](int frame) {
        if (frame == FramesToRun / 2) Reset();
    };
    (void)vfuzz::Run(vfuzz::MemoryCartridge(data, size, VESK_FUZZ_MACHINE), host);
    return 0;
}
