// libFuzzer target: state loads of one machine (VESK_FUZZ_MACHINE). The
// first input byte picks one of the machine's test programs (the files of
// the folder VESK_FUZZ_GAMES, sorted by name), the rest is a state file.
// The program runs from a file with its side files in a folder in memory;
// after frame 1 the core's load-state request loads the state, and the
// machine runs a few more frames (VESK_FUZZ_FRAMES, default 5). A crash, a
// leak, undefined behaviour or a run that never ends fails, and so do
//  - a load that fails but changes the machine: its state saved after
//    frame 2 must then be the one of a run whose load found no file;
//  - a load that succeeds, after which the machine saves a state it cannot
//    load: the state saved after frame 2 is loaded again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz_cdhost.h"
#include "fuzz_support.h"
#include "vesk/core_internal.h"
#include "vesk/machine.h"
#include "vesk/machines.h"

#if !defined(VESK_FUZZ_MACHINE) || !defined(VESK_FUZZ_GAMES)
#error "VESK_FUZZ_MACHINE names the machine (a MachineType number), VESK_FUZZ_GAMES its programs"
#endif

namespace {

int FramesToRun = 5;
std::vector<std::string> Games;
std::filesystem::path Folder;
std::map<size_t, std::vector<uint8_t>> UnchangedState;   // by game, made once

int SaveRunningMachine() {
    switch (VESK_FUZZ_MACHINE) {
#if defined(VESK_FUZZ_HAVE_PCENGINE)
    case MachinePCEngine:
        return PCEngine_Save();
#endif
#if defined(VESK_FUZZ_HAVE_FAMICOM)
    case MachineFamicom:
        return FAMICOM_Save();
#endif
#if defined(VESK_FUZZ_HAVE_GAMEBOY)
    case MachineGameBoy:
        return GAMEBOY_Save();
#endif
#if defined(VESK_FUZZ_HAVE_SUPERFAMICOM)
    case MachineSuperFamicom:
        return SUPERFAMICOM_Save();
#endif
    default:
        return -1;
    }
}

// The running machine's state as a file's bytes (the way a test saves from
// the frame call-back); empty when it cannot be saved.
std::vector<uint8_t> SaveNow() {
    if (OpenImage(".chk", 1) == 0) return {};
    if (SaveRunningMachine() != 0) {
        CloseImage();
        return {};
    }
    if (CommitImage() != 0) return {};
    return vfuzz::ReadFile(Folder / "game.chk");
}

bool LoadFailed() {
    const char* message = CoreErrorMessage();
    return message != nullptr && std::strcmp(message, "Load Error") == 0;
}

// Runs game `index`, asking after frame 1 for the state in `extension`;
// the state after frame 2 when the load failed, else empty. A state that
// loaded is saved again after frame 2 and that file loaded: what the machine
// writes must load.
std::vector<uint8_t> RunWithLoad(size_t index, const char* extension) {
    const std::string base = (Folder / "game").string();
    std::vector<uint8_t> afterFailedLoad;
    bool savedAgain = false;
    vfuzz::Host host;
    host.framesToRun = FramesToRun;
    host.perFrame = [&](int frame) {
        if (frame == 1) LoadState(extension);
        if (frame == 2 && LoadFailed()) afterFailedLoad = SaveNow();
        if (frame == 2 && !LoadFailed() && !SaveNow().empty()) {
            savedAgain = true;
            LoadState(".chk");
        }
        if (frame == 3 && savedAgain && LoadFailed()) {
            std::fflush(stdout);
            std::fprintf(stderr, "fuzz_state: a state the machine saved after a load does not load (%s)\n",
                         Games[index].c_str());
            std::abort();
        }
    };
    // Side files allowed, so the check can save; the battery files written
    // at the end are removed before the next run.
    const int result = vfuzz::Run(
        vfuzz::FileCartridge(Games[index], base, VESK_FUZZ_MACHINE | CartridgeAllowSideFiles), host);
    if (result != 0) {
        std::fprintf(stderr, "fuzz_state: the program %s can not be built\n", Games[index].c_str());
        std::abort();
    }
    vfuzz::ClearFolder(Folder);
    ResetCoreForTest();
    return afterFailedLoad;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vfuzz::QuietLog();
    FramesToRun = vfuzz::EnvironmentNumber("VESK_FUZZ_FRAMES", FramesToRun);
    if (FramesToRun < 3) FramesToRun = 3;
    SetCDROMHost(vfuzz::FakeDiscHost());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(VESK_FUZZ_GAMES, error))
        if (entry.is_regular_file()) Games.push_back(entry.path().string());
    std::sort(Games.begin(), Games.end());
    if (Games.empty()) {
        std::fprintf(stderr, "fuzz_state: no programs in %s\n", VESK_FUZZ_GAMES);
        std::abort();
    }
    Folder = vfuzz::ScratchFolder("vesk-fuzz-state-");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (4u << 20)) return -1;
    const size_t index = data[0] % Games.size();
    auto unchanged = UnchangedState.find(index);
    if (unchanged == UnchangedState.end()) {
        ResetCoreForTest();
        unchanged = UnchangedState.emplace(index, RunWithLoad(index, ".none")).first;
        if (unchanged->second.empty()) {
            std::fprintf(stderr, "fuzz_state: the program %s can not save its state\n", Games[index].c_str());
            std::abort();
        }
    }
    if (!vfuzz::WriteFile(Folder / "game.fz", data + 1, size - 1)) std::abort();
    ResetCoreForTest();
    const std::vector<uint8_t> afterFailedLoad = RunWithLoad(index, ".fz");
    if (!afterFailedLoad.empty() && afterFailedLoad != unchanged->second) {
        std::fflush(stdout);
        size_t at = 0;
        while (at < afterFailedLoad.size() && at < unchanged->second.size() && afterFailedLoad[at] == unchanged->second[at])
            ++at;
        std::fprintf(stderr, "fuzz_state: a failed load changed the machine (%s): its state differs from byte %zu "
                             "(%zu bytes, unchanged %zu)\n",
                     Games[index].c_str(), at, afterFailedLoad.size(), unchanged->second.size());
        // Both states for a closer look.
        if (const char* dump = std::getenv("VESK_FUZZ_DUMP")) {
            (void)vfuzz::WriteFile(std::filesystem::path(dump) / "unchanged.sta", unchanged->second.data(),
                                   unchanged->second.size());
            (void)vfuzz::WriteFile(std::filesystem::path(dump) / "changed.sta", afterFailedLoad.data(),
                                   afterFailedLoad.size());
        }
        std::abort();
    }
    return 0;
}
