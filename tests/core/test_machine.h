// A recording test machine in the demo game's place, and the helpers the
// core's tests share: temporary folders, game records, files as bytes, and
// a host whose frame call-back runs a test's script.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vesk/emulator.h"

namespace testmachine {

// What the test machine does when the core calls it.
struct Script {
    std::vector<int> initResults;       // VESK4STAR_Init results in turn (then 0)
    int loadResult = 0;                 // VESK4STAR_Load
    int saveResult = 0;                 // VESK4STAR_Save
    int loadInts = 0;                   // 32-bit values Load reads first
    std::vector<int32_t> loadedInts;    // what they were
    std::vector<uint8_t> saveBytes;     // bytes Save writes first
    int imageResult = 0;                // VESK4STAR_MakeImage
    int imageFill = -1;                 // byte MakeImage fills the host buffer with (-1: none)
    std::vector<std::pair<uint32_t, uint32_t>> recordPerFrame;  // RecordByte calls each frame
    int quitAtFrame = 0;                // the machine itself calls Quit at this frame
    int callbackResult = 0;             // what the host's call-back returns
    std::vector<int> callbackResults;   // what InternalCallback returned to the machine
};

struct Call {
    std::string name;     // "demo.Init", "demo.Trash", "fc.Init", ...
    bool soundLocked;     // the sound lock was held (seen from another thread)
};

extern Script script;
extern std::vector<Call> calls;
extern int frame;   // frames the test machine emulated in this RunGame
extern EmuPadState lastPads;
extern int padCalls;

// The host's per-frame script: called with the frame number inside the
// frame call-back, on the emulation thread.
using FrameBody = std::function<void(int frame)>;
extern FrameBody onFrame;
int HostCallback(int width, int height);

// True when another thread cannot take the core's sound lock right now.
bool SoundLockHeldElsewhere();
void Log(const std::string& name);
std::vector<std::string> CallNames();
int CountCalls(const std::string& name);

void ResetAll();

// ---- Helpers ------------------------------------------------------------------

struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// A file game with side files allowed and the test host's call-back.
Cartridge FileCart(const std::string& path, const char* basePath = nullptr,
                   int flags = CartridgeAllowSideFiles);
Cartridge MemoryCart(const std::vector<uint8_t>& image, int flags = CartridgeAllowSideFiles);

// Runs Emulate with `body` as the frame script; the body calls Quit when done
// (after 10,000 frames the host quits by itself).
int RunGame(const Cartridge& cart, FrameBody body);
// Runs `body` once inside the first frame, then quits.
int RunOnce(const Cartridge& cart, const std::function<void()>& body);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);
bool Exists(const std::string& path);
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at);
uint32_t Le16(const std::vector<uint8_t>& bytes, size_t at);

}  // namespace testmachine
