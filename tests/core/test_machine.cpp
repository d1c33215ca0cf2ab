/*
 * Takes the demo game's place by defining its VESK4STAR_ entry points, and gives tests the means
 * to run the core against it. `script` decides what the entry points return, while `calls`,
 * `lastPads` and `padCalls` collect what the core did. RunGame stores the test's body in `onFrame`
 * and calls Emulate; the machine's loop then advances `frame` and calls InternalCallback, and
 * HostCallback runs the body until a Quit ends the loop. All this state is global, so a test
 * should begin with ResetAll.
 */
#include "test_machine.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <list>
#include <thread>

#include "vesk/core_internal.h"
#include "vesk/machine.h"
#include "vesk/machines.h"

namespace testmachine {

Script script;
std::vector<Call> calls;
// Set to 0 by RunGame and advanced by VESK4STAR_Execute. A reload within one run does not set it
// back.
int frame = 0;
EmuPadState lastPads{};
int padCalls = 0;
FrameBody onFrame;

// Asks from a thread of its own, because the caller may be the owner: try_lock on a std::mutex one
// already owns is undefined, and a recursive mutex would let its owner in.
bool SoundLockHeldElsewhere() {
    std::atomic<bool> held{false};
    std::thread probe([&held] {
        if (CoreSoundMutex().try_lock()) {
            CoreSoundMutex().unlock();
        } else {
            held = true;
        }
    });
    // The probe writes to the local `held`, so it must have ended before the value is read and the
    // function returns.
    probe.join();
    return held;
}

void Log(const std::string& name) { calls.push_back({name, SoundLockHeldElsewhere()}); }

std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const Call& call : calls) {
        names.push_back(call.name);
    }
    return names;
}

// Compares whole names, arguments included: "fc.Write 4000=01" does not count a write of another
// value to 4000.
int CountCalls(const std::string& name) {
    int count = 0;
    for (const Call& call : calls) {
        count += call.name == name ? 1 : 0;
    }
    return count;
}

// Clears the test's side first and then the core's own state. SkipFrames is a setting of the core
// that a test may have changed.
void ResetAll() {
    script = Script{};
    calls.clear();
    frame = 0;
    lastPads = {};
    padCalls = 0;
    onFrame = nullptr;
    SkipFrames = 0;
    ResetCoreForTest();
}

int HostCallback(int, int) {
    if (onFrame) {
        onFrame(frame);
    }
    // Stops a body that never quits. The check follows the body, so frame 10,000 is still handed
    // to it.
    if (frame >= 10000) {
        Quit();
    }
    return script.callbackResult;
}

TempDir::TempDir() {
    // mkdtemp writes the folder's name over the six X's, so it needs a string it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-core-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    path = made != nullptr ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
}

TempDir::~TempDir() {
    // With an error_code, remove_all reports a file-system error here and does not throw it out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

Cartridge FileCart(const std::string& path, const char* basePath, int flags) {
    // The record keeps its texts alive until the test ends (callers hand over
    // temporaries); the core itself copies them.
    static std::list<std::string> texts;
    // A std::list never moves its elements, so pointers from earlier c_str() calls stay valid as
    // texts are added. In a vector, short strings would move with their characters.
    texts.push_back(path);
    Cartridge cart{};
    cart.source = CartridgeFromFile;
    cart.path = texts.back().c_str();
    if (basePath != nullptr) {
        texts.push_back(basePath);
        cart.basePath = texts.back().c_str();
    }
    cart.flags = flags;
    cart.frameCallback = HostCallback;
    return cart;
}

// Stores a pointer into `image` and copies nothing: the vector must outlive the cart's use and
// must not be resized meanwhile.
Cartridge MemoryCart(const std::vector<uint8_t>& image, int flags) {
    Cartridge cart{};
    cart.source = CartridgeFromMemory;
    cart.path = nullptr;
    cart.basePath = nullptr;
    cart.image = image.data();
    cart.imageSize = static_cast<uint32_t>(image.size());
    cart.flags = flags;
    cart.frameCallback = HostCallback;
    return cart;
}

// Leaves `calls` alone, so a test with several runs clears them itself. `onFrame` is emptied
// afterwards because the body may refer to locals of the test that are about to end.
int RunGame(const Cartridge& cart, FrameBody body) {
    frame = 0;
    onFrame = std::move(body);
    int result = Emulate(&cart);
    onFrame = nullptr;
    return result;
}

int RunOnce(const Cartridge& cart, const std::function<void()>& body) {
    return RunGame(cart, [&body](int) {
        body();
        Quit();
    });
}

// A missing file gives an empty vector, the same as an empty file; Exists tells the two apart.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces an existing file. The stream is closed on return, so the core can open the complete
// file straight afterwards.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Low byte first: 78 56 34 12 gives 0x12345678. Each byte is widened before its shift, as a set
// top bit shifted by 24 would not fit an int. at() throws if fewer than four bytes are left.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(bytes.at(at)) | (static_cast<uint32_t>(bytes.at(at + 1)) << 8) |
           (static_cast<uint32_t>(bytes.at(at + 2)) << 16) | (static_cast<uint32_t>(bytes.at(at + 3)) << 24);
}

uint32_t Le16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(bytes.at(at)) | (static_cast<uint32_t>(bytes.at(at + 1)) << 8);
}

}  // namespace testmachine

// ---- The test machine in the demo game's place ------------------------------------

using namespace testmachine;

// Uses up one scripted result per call: with {-1, 0} the first Init fails, the second succeeds,
// and later ones return 0.
int VESK4STAR_Init() {
    Log("demo.Init");
    if (script.initResults.empty()) {
        return 0;
    }
    int result = script.initResults.front();
    script.initResults.erase(script.initResults.begin());
    return result;
}

int VESK4STAR_Execute() {
    for (;;) {
        ++frame;
        for (const auto& [address, value] : script.recordPerFrame) {
            (void)RecordByte(address, value);
        }
        // `frame` is at least 1 here, so the default quitAtFrame of 0 never matches. The call-back
        // below still runs in the frame that quits.
        if (frame == script.quitAtFrame) {
            Quit();
        }
        script.callbackResults.push_back(InternalCallback(320, 240));
        if (CPURunning == 0) {
            return 0;
        }
    }
}

int VESK4STAR_Reset() {
    Log("demo.Reset");
    return 0;
}

int VESK4STAR_Load() {
    Log("demo.Load");
    // Keeps only the values of the latest Load. They are read before loadResult is returned, so
    // even a scripted failure has read from the file.
    script.loadedInts.clear();
    for (int i = 0; i < script.loadInts; ++i) {
        script.loadedInts.push_back(LoadInt());
    }
    return script.loadResult;
}

int VESK4STAR_Save() {
    Log("demo.Save");
    // A failed write gives -1 whatever saveResult says. With no bytes scripted, SaveBlock is not
    // called at all.
    if (!script.saveBytes.empty() &&
        SaveBlock(script.saveBytes.data(), static_cast<uint32_t>(script.saveBytes.size())) != 0) {
        return -1;
    }
    return script.saveResult;
}

int VESK4STAR_Trash() {
    Log("demo.Trash");
    return 0;
}

int VESK4STAR_MakeImage(EmuScreen* screen) {
    if (script.imageResult == 0 && script.imageFill >= 0) {
        uint8_t* pixels = static_cast<uint8_t*>(screen->pixels);
        // Fills row by row and only the visible part: at 64 pixels of 32 bits that is 256 bytes,
        // and padding up to `pitch` keeps its contents.
        for (int y = 0; y < screen->height; ++y) {
            SetBlock(pixels + static_cast<size_t>(y) * static_cast<size_t>(screen->pitch), script.imageFill,
                     static_cast<size_t>(screen->width) * static_cast<size_t>(screen->bitsPerPixel / 8));
        }
    }
    return script.imageResult;
}

// Keeps a copy and a count but logs nothing, so pad updates do not appear in the lists of calls
// that tests compare.
void VESK4STAR_SetPadState(const EmuPadState* pads) {
    lastPads = *pads;
    ++padCalls;
}

// Two fixed answers that a test can recognise as the demo machine's.
int VESK4STAR_GetParameter(int id) { return id == ParameterHighScore ? 4444 : -7; }

void VESK4STAR_SetParameter(int id, int value) { Log("demo.SetParameter " + std::to_string(id) + "=" + std::to_string(value)); }
