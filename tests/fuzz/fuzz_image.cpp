// libFuzzer target: the input is a game image for one machine (chosen when
// the target is built: VESK_FUZZ_MACHINE), handed to Emulate as an image in
// memory with the machine forced. The game runs a few frames (a reset
// half-way), every frame's picture and sound taken in every host format;
// a crash, a leak, undefined behaviour or a run that never ends fails.
// VESK_FUZZ_FRAMES sets the number of frames (default 6).
//
// With VESK_FUZZ_STATES=1 the image is a file instead (in a folder in
// memory) and the run also saves the machine's state after frame 2 and
// loads it after frame 3 through the core's requests: a state the machine
// saved must load, whatever the game did.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "fuzz_cdhost.h"
#include "vesk/cdrom.h"
#include "vesk/core_internal.h"

#ifndef VESK_FUZZ_MACHINE
#error "VESK_FUZZ_MACHINE names the machine (a MachineType number)"
#endif

namespace {
int FramesToRun = 6;
bool WithStates = false;
std::filesystem::path Folder;

bool Shown(const char* text) {
    const char* message = CoreErrorMessage();
    return message != nullptr && std::strcmp(message, text) == 0;
}

void RunWithStates(const uint8_t* data, size_t size) {
    const std::filesystem::path game = Folder / "game.img";
    if (!vfuzz::WriteFile(game, data, size)) std::abort();
    vfuzz::Host host;
    host.framesToRun = FramesToRun < 6 ? 6 : FramesToRun;
    bool saved = false;
    host.perFrame = [&](int frame) {
        if (frame == 2) SaveState(".st");
        if (frame == 3) {
            saved = !Shown("Save Error");
            if (saved) LoadState(".st");
        }
        if (frame == 4 && saved && Shown("Load Error")) {
            std::fflush(stdout);
            std::fprintf(stderr, "fuzz_image: a state the machine saved does not load\n");
            std::abort();
        }
        if (frame == 5) Reset();
    };
    const std::string path = game.string();
    const std::string base = (Folder / "game").string();
    (void)vfuzz::Run(vfuzz::FileCartridge(path, base, VESK_FUZZ_MACHINE | CartridgeAllowSideFiles), host);
    vfuzz::ClearFolder(Folder);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vfuzz::QuietLog();
    FramesToRun = vfuzz::EnvironmentNumber("VESK_FUZZ_FRAMES", FramesToRun);
    WithStates = vfuzz::EnvironmentNumber("VESK_FUZZ_STATES", 0) == 1;
    if (WithStates) Folder = vfuzz::ScratchFolder("vesk-fuzz-image-");
    // A disc for the PC Engine's CD-ROM unit, should the game switch it on.
    SetCDROMHost(vfuzz::FakeDiscHost());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Bigger than any cartridge: not worth building.
    if (size == 0 || size > (8u << 20)) return -1;
    ResetCoreForTest();
    if (WithStates) {
        RunWithStates(data, size);
        return 0;
    }
    vfuzz::Host host;
    host.framesToRun = FramesToRun;
    host.perFrame = [](int frame) {
        if (frame == FramesToRun / 2) Reset();
    };
    (void)vfuzz::Run(vfuzz::MemoryCartridge(data, size, VESK_FUZZ_MACHINE), host);
    return 0;
}
