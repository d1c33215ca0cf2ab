// A fake host for the application's logic: a fake clock, a core that
// records its calls (or the real core), a bitmap in memory with guard bytes
// after it, and a palette that is not the identity, so a missing
// colour-cube remap shows.
#pragma once

#include "app_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakehost {

using namespace app;

// The fake screen palette: cube index i sits at palette entry 255 - i.
inline uint8_t FakePaletteIndex(uint8_t r, uint8_t g, uint8_t b)
{
    // Integer division by 51 maps a channel of 0 to 255 onto levels 0 to 5, so values between
    // levels round down. Red weighs 1, green 6 and blue 36: (255, 0, 0) gives cube 5, and (255,
    // 255, 255) gives 5 + 30 + 180 = 215.
    const int cube = r / 51 + 6 * (g / 51) + 36 * (b / 51);
    // Cube indexes 0 to 215 land on entries 255 down to 40, so pure red ends at 250. The value and
    // its cube index never coincide, because 255 is odd.
    return uint8_t(255 - cube);
}

// Number of extra bytes CreateBitmap appends after the last row and GuardIntact checks.
constexpr size_t Guard = 4096;

// Tests set the public fields to steer what the engine is told, then read the log and the recorded
// values. The emulation thread and the test thread both enter this object, so the log is locked
// and several counters are atomic. Plain fields such as realCore and the std::function hooks have
// no such protection and belong in place before SpawnEmulationThread.
class FakeHost : public AppHost {
public:
    std::vector<std::string> log;
    std::mutex logLock;
    void Log(const std::string& line)
    {
        // The mutex is not recursive, so Log, Logged and IndexOf must not be called by code that
        // already holds logLock.
        std::lock_guard guard(logLock);
        log.push_back(line);
    }
    bool Logged(const std::string& line)
    {
        std::lock_guard guard(logLock);
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Gives the position of the first matching entry, or -1, so a test can compare two calls for
    // order. A call logged several times is reported at its earliest place.
    int IndexOf(const std::string& line)
    {
        std::lock_guard guard(logLock);
        auto it = std::find(log.begin(), log.end(), line);
        return it == log.end() ? -1 : int(it - log.begin());
    }

    // Clock.
    int64_t now = 1'000'000;
    int64_t SystemTime() override { return now; }
    // Advances the fake clock instead of waiting. A time already past leaves it alone, so the
    // clock never runs backwards here: with now at 1000, a snooze until 900 returns at once and
    // now stays 1000.
    bool SnoozeUntil(int64_t when) override
    {
        if (when > now) now = when;
        return true;
    }

    // Core.
    int skipFrames = 0;
    int makeImageResult = 0;
    // A raw cube index, not a palette entry. Painting 5 should therefore show up as 250 once the
    // remap through IndexForColor has been applied.
    uint8_t drawIndex = 0;           // cube index MakeImage paints
    std::function<void()> duringMakeImage;
    std::function<int(const Cartridge*)> emulate;
    std::atomic<bool> quitCalled{false};
    // With realCore the calls are logged and then reach the real core.
    bool realCore = false;
    int CoreEmulate(const Cartridge* cart) override
    {
        // This call leaves no log entry. Without the real core or an emulate function it returns 0
        // immediately.
        if (realCore) return AppHost::CoreEmulate(cart);
        return emulate ? emulate(cart) : 0;
    }
    void CoreReload(const Cartridge* cart) override
    {
        // The entry is written before the real core is entered, so it precedes whatever the core
        // logs through this host.
        Log(std::string("Reload ") + cart->path);
        if (realCore) AppHost::CoreReload(cart);
    }
    void CoreReset() override
    {
        Log("Reset");
        if (realCore) AppHost::CoreReset();
    }
    void CoreQuit() override
    {
        Log("Quit");
        // Atomic, so an emulate function running on the emulation thread can watch it and return
        // once the quit arrives. Nothing here sets it back to false.
        quitCalled = true;
        if (realCore) AppHost::CoreQuit();
    }
    void CoreLoadState(const char* extension) override
    {
        Log(std::string("LoadState ") + extension);
        if (realCore) AppHost::CoreLoadState(extension);
    }
    void CoreSaveState(const char* extension) override
    {
        Log(std::string("SaveState ") + extension);
        if (realCore) AppHost::CoreSaveState(extension);
    }
    void CoreSetParameter(int id, int value) override
    {
        Log("SetParameter " + std::to_string(id) + " " + std::to_string(value));
        if (realCore) AppHost::CoreSetParameter(id, value);
    }
    // Counts only pictures the real core completed with result 0; the fake path leaves it alone.
    std::atomic<int> pictures{0};
    int CoreMakeImage(EmuScreen* screen) override
    {
        Log("MakeImage");
        if (realCore) {
            const int result = AppHost::CoreMakeImage(screen);
            if (result == 0) ++pictures;
            return result;
        }
        // A copy of the descriptor, not of the picture: its pixels pointer still refers to the
        // caller's buffer.
        lastScreen = *screen;
        // Runs after the call is logged and recorded but before any pixel is written, so a test
        // can act in the middle of a picture.
        if (duringMakeImage) duringMakeImage();
        // A failing result or another depth leaves the buffer as it was.
        if (makeImageResult == 0 && screen->bitsPerPixel == 8) {
            // Paint the whole buffer the way the conversion would fill it.
            auto* row = static_cast<uint8_t*>(screen->pixels);
            // Rows advance by pitch but only width bytes are set. With width 5 and pitch 8, the 3
            // padding bytes keep their old value.
            for (int y = 0; y < screen->height; ++y, row += screen->pitch)
                std::memset(row, drawIndex, size_t(screen->width));
        }
        return makeImageResult;
    }
    std::atomic<int> soundPulls{0};
    int CoreMakeSound(EmuSoundBuffer* buffer) override
    {
        // Counted in both modes, before the real core can fail. The fake path then keeps the
        // descriptor and returns -1 without filling the buffer.
        ++soundPulls;
        if (realCore) return AppHost::CoreMakeSound(buffer);
        lastSound = *buffer;
        return -1;
    }
    int CoreSkipFrames() override { return realCore ? AppHost::CoreSkipFrames() : skipFrames; }
    // The fake path stores the value where CoreSkipFrames reads it, so a set followed by a get
    // agrees in either mode.
    void CoreSetSkipFrames(int frames) override
    {
        if (realCore)
            AppHost::CoreSetSkipFrames(frames);
        else
            skipFrames = frames;
    }
    EmuScreen lastScreen{};
    EmuSoundBuffer lastSound{};

    // Sound.
    bool soundPlayer = true;
    bool HasSoundPlayer() override { return soundPlayer; }
    void StartSound() override { Log("StartSound"); }
    void StopSound() override { Log("StopSound"); }

    // Window.
    bool windowOpen = true;
    // Edges are inclusive, as ResizeWindowTo shows: 0 to 319 and 0 to 259 mean 320 by 260 pixels.
    Rect bounds{0, 0, 319, 259};
    bool LockWindow() override { return windowOpen; }
    void UnlockWindow() override {}
    void MoveView(int x, int y) override { Log("MoveView " + std::to_string(x) + " " + std::to_string(y)); }
    void SetWindowFullScreen(bool on) override { Log(std::string("FullScreen ") + (on ? "on" : "off")); }
    Rect WindowBounds() override { return bounds; }
    void MoveWindowTo(int x, int y) override { Log("MoveWindow " + std::to_string(x) + " " + std::to_string(y)); }
    void ResizeWindowTo(int width, int height) override
    {
        Log("ResizeWindow " + std::to_string(width) + " " + std::to_string(height));
        // The top left corner stays put. A resize to 640 by 480 from the default bounds gives
        // right 639 and bottom 479.
        bounds.right = bounds.left + float(width - 1);
        bounds.bottom = bounds.top + float(height - 1);
    }
    bool connected = false;
    ColorSpace screenFormat = ColorSpaceRGB32;
    bool LockBufferInfo(ColorSpace* format) override
    {
        // The caller's format is left untouched when there is no connection.
        if (!connected) return false;
        *format = screenFormat;
        return true;
    }
    void UnlockBufferInfo() override {}

    // Bitmap of w x h pixels; guard bytes follow.
    std::vector<uint8_t> memory;
    int bitmapWidth = -1, bitmapHeight = -1, bitmapPitch = 0;
    ColorSpace bitmapSpace = ColorSpaceNone;
    bool failBitmap = false;
    bool CreateBitmap(int width, int height, ColorSpace space, BitmapMemory* out) override
    {
        Log("CreateBitmap " + std::to_string(width) + " " + std::to_string(height) + " " +
            std::to_string(int(space)));
        // Returns before anything changes, so out and the previous bitmap's fields keep their
        // values.
        if (failBitmap) return false;
        // Bytes per pixel. The last test depends on the numeric order of the ColorSpace
        // enumerators, so adding or reordering them means checking this line again.
        const int bytes = space == ColorSpaceCMAP8 ? 1 : space == ColorSpaceRGB24 ? 3 : space <= ColorSpaceRGB16 ? 2 : 4;
        // Rounds the row up to a multiple of 4 bytes. At width 5, 8-bit rows take 8 bytes and
        // 24-bit rows go from 15 to 16.
        bitmapPitch = (width * bytes + 3) & ~3;
        // Pixels and guard alike start as 0xEE, so pixels nobody has drawn are recognisable too.
        // Refilling may move the storage, which invalidates bits pointers handed out earlier.
        memory.assign(size_t(bitmapPitch) * size_t(height) + Guard, 0xEE);
        bitmapWidth = width;
        bitmapHeight = height;
        bitmapSpace = space;
        out->bits = memory.data();
        out->bytesPerRow = bitmapPitch;
        return true;
    }
    // Only the size is marked as gone; the memory stays allocated until the next CreateBitmap
    // replaces it.
    void DeleteBitmap() override { bitmapWidth = bitmapHeight = -1; }
    std::atomic<int> draws{0};
    std::vector<uint8_t> lastDrawn;   // copy of the bitmap as drawn, under logLock
    void DrawBitmap() override
    {
        ++draws;
        Log("DrawBitmap");
        // Taken only after Log has released the same mutex; locking it before that call would
        // deadlock.
        std::lock_guard guard(logLock);
        // Copies whole rows with their padding and leaves the guard out, so a test indexes the
        // copy by bitmapPitch.
        lastDrawn.assign(memory.begin(), memory.begin() + ptrdiff_t(size_t(bitmapPitch) * size_t(bitmapHeight)));
    }
    // Returns a copy made under the lock, so the test can examine it while the emulation thread
    // goes on drawing.
    std::vector<uint8_t> Drawn()
    {
        std::lock_guard guard(logLock);
        return lastDrawn;
    }
    uint8_t IndexForColor(uint8_t r, uint8_t g, uint8_t b, uint8_t) override { return FakePaletteIndex(r, g, b); }
    bool GuardIntact() const
    {
        // Offset of the first guard byte, just past the last row's padding.
        const size_t end = size_t(bitmapPitch) * size_t(bitmapHeight);
        for (size_t i = end; i < memory.size(); ++i)
            if (memory[i] != 0xEE) return false;
        return true;
    }

    std::atomic<int> polls{0};
    // Pad word of player 1 handed to the real core at every poll.
    std::atomic<uint32_t> pad0{0};
    std::function<void()> onPoll;   // emulation thread, once per drawn frame
    void PollInput() override
    {
        ++polls;
        // Runs before pad0 is read, so a hook that changes pad0 affects this very poll.
        if (onPoll) onPoll();
        if (realCore) {
            // Zeroed first, so the pads other than player 1's report nothing pressed.
            EmuPadState pads{};
            pads.pad[0] = pad0;
            SetPadState(&pads);
        }
    }
    std::vector<std::string> warnings;
    void Warning(const std::string& text) override
    {
        Log("Warning " + text);
        warnings.push_back(text);
    }

    // Start-up.
    bool settingsOpen = true, windowMade = true, viewMade = true, playerMade = true;
    std::map<std::string, int> types{{"screensize", 0}, {"screenmode", 1}, {"cpuspeed", 4},
                                     {"frameskip", 0}, {"sound", 0}};
    std::map<std::string, std::string> contents{{"language", "English"}, {"cdrom", "/dev/cdrom"}};
    int barHeight = 20;
    void RegisterFileTypes() override { Log("RegisterFileTypes"); }
    bool OpenSettings() override
    {
        Log("OpenSettings");
        return settingsOpen;
    }
    Rect storedRect{100, 50, 420, 290};
    Rect screenArea{0, 0, 1023, 767};
    Rect createdRect{};
    Rect GetWindowRect(const char* name) override
    {
        Log(std::string("GetWindowRect ") + name);
        return storedRect;
    }
    Rect ScreenArea() override { return screenArea; }
    bool CreateWindow(const Rect& frame) override
    {
        Log("CreateWindow");
        // Recorded even when windowMade is false, so the computed frame can be checked on the
        // failure path too.
        createdRect = frame;
        return windowMade;
    }
    void SelectLanguage(const std::string& name) override { Log("SelectLanguage " + name); }
    int CreateMenuBar() override
    {
        Log("CreateMenuBar");
        return barHeight;
    }
    int OptionType(const char* name) override
    {
        auto it = types.find(name);
        // A name missing from the map reads as 0, the same as an entry stored with 0.
        return it == types.end() ? 0 : it->second;
    }
    std::string OptionContent(const char* name) override
    {
        auto it = contents.find(name);
        return it == contents.end() ? "" : it->second;
    }
    std::vector<uint32_t> marks;
    void MarkMenuItem(uint32_t code) override { marks.push_back(code); }
    bool CreateView() override
    {
        Log("CreateView");
        return viewMade;
    }
    void AddViewToWindow() override { Log("AddView"); }
    void ShowWindow() override { Log("ShowWindow"); }
    bool CreateSoundPlayer() override
    {
        Log("CreateSoundPlayer");
        // Keeps HasSoundPlayer in agreement with the outcome of this call.
        soundPlayer = playerMade;
        return playerMade;
    }
    void OpenInput() override { Log("OpenInput"); }

    // Threads.
    AppEngine* engine = nullptr;
    std::thread emulationThread;
    void SpawnEmulationThread() override
    {
        // Logged before the thread exists, so this entry comes ahead of everything the thread
        // logs.
        Log("SpawnEmulationThread");
        // engine must be set by now, and both it and this host must outlive the thread. An earlier
        // thread must have been joined, since assigning over a joinable std::thread terminates the
        // program.
        emulationThread = std::thread([this] { engine->EmulationThread(); });
    }
    void WaitForEmulationThread() override
    {
        Log("WaitForEmulationThread");
        // The check lets the call succeed when no thread was started or it was already joined. A
        // started thread has to pass through here before the host is destroyed, for the same
        // reason as above.
        if (emulationThread.joinable()) emulationThread.join();
        // Written after the join, so every entry the emulation thread made stands before it.
        Log("EmulationThreadEnded");
    }
    // The progress log of the first build, and the failure report (which
    // posts the quit).
    std::string startLog;
    void BeginStartLog() override { Log("BeginStartLog"); }
    std::string EndStartLog() override
    {
        Log("EndStartLog");
        return startLog;
    }
    std::atomic<int> quitPosts{0};
    std::string failureText;
    StartFailure failure;
    void StartFailed(const StartFailure& failed) override
    {
        Log("StartFailed");
        failure = failed;
        failureText = StartFailureText(failed);
        // Raised last, so a thread that waits for this atomic count to change finds failure and
        // failureText already filled in.
        ++quitPosts;
    }

    // Shutdown.
    void DeleteSoundPlayer() override { Log("DeleteSoundPlayer"); }
    void CloseInput() override { Log("CloseInput"); }
    bool WindowFrame(Rect* frame) override
    {
        // frame is written only on success. The rectangle is fixed and does not follow bounds or
        // storedRect.
        if (!windowOpen) return false;
        *frame = Rect{100, 50, 420, 290};
        return true;
    }
    void SaveWindowRect(const Rect&) override { Log("SaveWindowRect"); }
    void RecoverScreen() override { Log("RecoverScreen"); }
    std::string CurrentLocaleName() override { return "English"; }
    void SetOptType(const char* name, int value) override
    {
        Log(std::string("SetOptType ") + name + " " + std::to_string(value));
    }
    void SetOptContent(const char* name, const std::string& text) override
    {
        Log(std::string("SetOptContent ") + name + " " + text);
    }
    std::string settingsFailure;   // what CloseSettings says could not be written
    std::string CloseSettings() override
    {
        Log("CloseSettings");
        return settingsFailure;
    }
    std::vector<std::string> writeFailures;   // what the core says could not be written
    std::vector<std::string> CoreWriteFailureTexts() override
    {
        return realCore ? AppHost::CoreWriteFailureTexts() : writeFailures;
    }
    std::vector<std::string> reportedFailures;
    void WriteFailuresAtQuit(const std::vector<std::string>& lines) override
    {
        Log("WriteFailuresAtQuit");
        // Keeps the lines as passed in, so a test can compare them with writeFailures and
        // settingsFailure.
        reportedFailures = lines;
    }
};

}  // namespace fakehost
