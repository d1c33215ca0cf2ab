// The application's own logic, kept apart from the window system so tests can
// drive it with a fake clock and a fake or real core: the pending-request slot
// and its table, the per-frame routine (request, screen bitmap, picture,
// 60 Hz pacing with automatic frame skip, input), menu commands, the options
// carried between runs, and the order of start-up and shutdown.
//
// Everything the logic needs from the outside world goes through AppHost.
// VeskApplication implements it over the platform layer; tests implement it
// with fakes.
#pragma once

#include <vesk/emulator.h>
#include <vesk/gamefile.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace app {

// The single pending request of the application (0 = none). Values 6-13 carry
// no request.
enum EmulationRequest : int {
    RequestNone = 0,
    RequestReload = 1,
    RequestReset = 2,
    RequestQuit = 3,
    RequestLoadState = 4,
    RequestSaveState = 5,
    RequestScreenSize = 14,
    RequestLanguage = 15,
    RequestCPUSpeed = 16,
    RequestStart = 17,
    RequestFrameSkip = 18,
    RequestSound = 19,
    RequestScreenMode = 20,
};

// Four characters packed big-endian: 'SS_1' = 0x53535F31.
constexpr uint32_t ActionCode(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}
static_assert(ActionCode("SS_1") == 0x53535F31);

// The message code every settings menu item sends.
constexpr uint32_t MenuMessageCode = ActionCode("xCMn");

// Frame-skip codes <-> settings (0 automatic, else frames skipped + 1).
[[nodiscard]] int GetFrameSkip(uint32_t code);
[[nodiscard]] uint32_t GetFrameSkipID(int setting);
// Processor-speed codes <-> kHz (1790 x factor); 0 when not in the table.
[[nodiscard]] int GetCPUSpeed(uint32_t code);
[[nodiscard]] uint32_t GetCPUSpeedID(int kHz);

constexpr int CPUSpeedUnitKHz = 1790;
// The factor the shipped settings document uses; a speed of 0 (option missing,
// unknown menu code) means this.
constexpr int DefaultCPUSpeedFactor = 4;
// A stored speed as the PC Engine machine should get it.
[[nodiscard]] int EffectiveCPUSpeed(int kHz);
// Option "cpuspeed" type -> kHz, without overflowing on absurd factors.
[[nodiscard]] int CPUSpeedFromFactor(int factor);

// ".st1" ... ".st5" for a slot argument, taken modulo 5 (never negative).
[[nodiscard]] const char* SlotExtension(int argument);

// One frame at 60 Hz.
constexpr int64_t FrameMicroseconds = 16666;
// The sound of one emulated frame at 44,100 Hz.
constexpr int SoundFramesPerFrame = 44100 / 60;
static_assert(SoundFramesPerFrame == 735);
// Hysteresis of the automatic frame skip.
constexpr int AutoSkipRaiseAfter = 5;
constexpr int AutoSkipCounterReset = 2;

// Pixel formats of the screen bitmap. The numbers are this program's own; the
// platform adapter maps its formats onto them.
enum ColorSpace : int {
    ColorSpaceNone = 0,
    ColorSpaceCMAP8 = 1,
    ColorSpaceRGB15 = 2,
    ColorSpaceRGBA15 = 3,
    ColorSpaceRGB16 = 4,
    ColorSpaceRGB24 = 5,
    ColorSpaceRGB32 = 6,
    ColorSpaceRGBA32 = 7,
};

struct BitmapMemory {
    void* bits = nullptr;
    int bytesPerRow = 0;
};

// Rectangles are inclusive: width = right - left, and they cover
// width + 1 pixels across.
struct Rect {
    float left = 0, top = 0, right = 0, bottom = 0;
};
[[nodiscard]] inline int PixelsAcross(const Rect& r) { return int(r.right - r.left) + 1; }
[[nodiscard]] inline int PixelsDown(const Rect& r) { return int(r.bottom - r.top) + 1; }

// Why a game can not be started: its path, and the reason in plain words
// (one line or more, without a final newline; empty when nothing is known).
struct StartFailure {
    std::string path;
    std::string reason;
};

// What the menu dispatcher leaves for the UI side to do once the lock is
// released.
enum class MenuFollowUp { None, About, Quit, OpenPanel, Language };

// The operations of the outside world. The core calls default to the real
// core; everything else is the host's.
class AppHost {
public:
    virtual ~AppHost() = default;

    // Clock, microseconds.
    virtual int64_t SystemTime() = 0;
    // Sleeps until the time; false when the sleep was interrupted early.
    virtual bool SnoozeUntil(int64_t when) = 0;

    // The core.
    virtual int CoreEmulate(const Cartridge* cart) { return Emulate(cart); }
    virtual void CoreReload(const Cartridge* cart) { Reload(cart); }
    virtual void CoreReset() { Reset(); }
    virtual void CoreQuit() { Quit(); }
    virtual void CoreLoadState(const char* extension) { LoadState(extension); }
    virtual void CoreSaveState(const char* extension) { SaveState(extension); }
    virtual void CoreSetParameter(int id, int value) { SetParameter(id, value); }
    virtual int CoreMakeImage(EmuScreen* screen) { return MakeImage(screen); }
    virtual int CoreMakeSound(EmuSoundBuffer* buffer) { return MakeSound(buffer); }
    virtual int CoreSkipFrames() { return SkipFrames; }
    virtual void CoreSetSkipFrames(int frames) { SkipFrames = frames; }
    virtual std::vector<std::string> CoreWriteFailureTexts() { return WriteFailureTexts(); }

    // Sound player.
    virtual bool HasSoundPlayer() = 0;
    virtual void StartSound() = 0;
    virtual void StopSound() = 0;   // blocking; the call-back no longer runs after it

    // Window and view. LockWindow fails once the window has closed.
    virtual bool LockWindow() = 0;
    virtual void UnlockWindow() = 0;
    virtual void MoveView(int x, int y) = 0;
    virtual void SetWindowFullScreen(bool on) = 0;
    virtual Rect WindowBounds() = 0;
    virtual void MoveWindowTo(int x, int y) = 0;
    // The window's client area (menu bar and picture) becomes width x height
    // pixels.
    virtual void ResizeWindowTo(int width, int height) = 0;
    // Full-screen buffer: true when connected, with the screen's pixel format
    // and the description lock held until UnlockBufferInfo.
    virtual bool LockBufferInfo(ColorSpace* format) = 0;
    virtual void UnlockBufferInfo() = 0;

    // Screen bitmap of width x height pixels; replaces the old one.
    virtual bool CreateBitmap(int width, int height, ColorSpace space, BitmapMemory* memory) = 0;
    virtual void DeleteBitmap() = 0;
    // Draws the bitmap into the view at (0, 0); the window is locked.
    virtual void DrawBitmap() = 0;
    // The screen palette's index nearest to a colour.
    virtual uint8_t IndexForColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) = 0;

    // Polls the input devices and hands the pad words to the core.
    virtual void PollInput() = 0;
    // One line for standard error; the text has no prefix and no newline.
    virtual void Warning(const std::string& text) = 0;

    // Start-up steps, in the order StartUp calls them.
    virtual void RegisterFileTypes() = 0;
    [[nodiscard]] virtual bool OpenSettings() = 0;
    virtual Rect GetWindowRect(const char* name) = 0;
    // The part of the screen windows may take.
    virtual Rect ScreenArea() = 0;
    [[nodiscard]] virtual bool CreateWindow(const Rect& frame) = 0;
    virtual void SelectLanguage(const std::string& name) = 0;
    // Builds menu bar "main" and adds it to the window; its frame bottom + 1,
    // or 0 without a menu bar.
    virtual int CreateMenuBar() = 0;
    virtual int OptionType(const char* name) = 0;        // 0 when missing
    virtual std::string OptionContent(const char* name) = 0;  // "" when missing
    virtual void MarkMenuItem(uint32_t code) = 0;
    [[nodiscard]] virtual bool CreateView() = 0;
    virtual void AddViewToWindow() = 0;
    virtual void ShowWindow() = 0;
    [[nodiscard]] virtual bool CreateSoundPlayer() = 0;
    virtual void OpenInput() = 0;

    // A copy of the progress log from the start of a game's build until its
    // first frame: the core and the machines say there why a game can not
    // be built. EndStartLog returns what was copied and stops copying.
    virtual void BeginStartLog() = 0;
    virtual std::string EndStartLog() = 0;
    // The first game could not be started: tells the user why (on standard
    // error, StartFailureLine, and in an alert, StartFailureText), then
    // posts the quit request message.
    virtual void StartFailed(const StartFailure& failure) = 0;

    // The emulation thread: runs AppEngine::EmulationThread.
    virtual void SpawnEmulationThread() = 0;
    virtual void WaitForEmulationThread() = 0;

    // Shutdown steps, in the order QuitRequested calls them.
    virtual void DeleteSoundPlayer() = 0;
    virtual void CloseInput() = 0;
    // The window's frame, false when the window no longer exists.
    virtual bool WindowFrame(Rect* frame) = 0;
    virtual void SaveWindowRect(const Rect& frame) = 0;
    virtual void RecoverScreen() = 0;
    virtual std::string CurrentLocaleName() = 0;
    virtual void SetOptType(const char* name, int value) = 0;
    virtual void SetOptContent(const char* name, const std::string& text) = 0;
    // Writes the settings back and closes them: "" when they were written
    // (or there was nothing to write), else the line for the user ("PATH:
    // REASON" as below).
    virtual std::string CloseSettings() = 0;
    // Last of all, after the emulation thread has ended (the machine's
    // battery files written): the files that could not be written, one line
    // each ("PATH: REASON"), for the user to be told before the program ends.
    virtual void WriteFailuresAtQuit(const std::vector<std::string>& lines) = 0;
};

class AppEngine {
public:
    explicit AppEngine(AppHost& host);
    AppEngine(const AppEngine&) = delete;
    AppEngine& operator=(const AppEngine&) = delete;

    // Start-up: file types, settings, cartridge record, window, language and
    // menu bar, options, view, sound player, input. Returns 0, or -1 with
    // the reason in *failure ("can not open xcf", ...) for Abort.
    [[nodiscard]] int StartUp(std::string* failure);
    // Command line: a game file chosen before the emulation starts. Its side
    // files are named after its full path (base path = the path).
    void SetGameBeforeStart(const std::string& fullPath);
    // A game dropped or picked while running: reload at the next frame.
    void ChooseGame(const std::string& fullPath);
    // Queues the start request and starts the emulation thread.
    void ReadyToRun();
    // Body of the emulation thread.
    int EmulationThread();
    // Shutdown in order; true.
    bool QuitRequested();

    // The per-frame routine, on the emulation thread: 0, or -1 when the bitmap
    // cannot be made.
    int FrameCallback(int width, int height);
    int ExecEmuRequest(int request, int argument);
    int CreateEmuScreen(bool resize, ColorSpace space);
    int ExecEmuTiming(int setting);
    // The sound player's fill call-back, on the audio thread.
    void SoundCallback(void* buffer, size_t size);

    // Menu command with its action code (hasAction false: the message had no
    // "action" field). The lock is released before returning.
    MenuFollowUp MenuAction(bool hasAction, uint32_t code);
    // After the menu bar was rebuilt for another language.
    void LanguageSwitched(int newMenuBarHeight);
    // Stores a request; a stored quit is never replaced. Takes the lock.
    void StoreRequest(int request, int argument = 0);
    // Remembers the window frame as that of window "main" (when not empty).
    void SaveWindowPosition(const Rect& frame);

    // True when the first game could not be started.
    bool EmulationFailed() const { return emulationFailed; }
    // True when files of the session could not be written (known at quit).
    bool WriteFailed() const { return writeFailed; }
    const Cartridge& GameRecord() const { return cartridge; }
    const EmuScreen& ScreenRecord() const { return screen; }
    const EmuSoundBuffer& SoundRecord() const { return soundRecord; }
    const uint8_t* ColorCubeTable() const { return colorCubeTable; }
    bool HasBitmap() const { return bitmap.bits != nullptr; }
    // True while the sound player pulls the machine's sound (emulation thread).
    bool SoundPlaying() const { return soundPlaying; }
    ColorSpace BitmapColorSpace() const { return bitmapColorSpace; }
    const std::string& CDROMDevice() const { return cdromDevice; }

    // The application lock: guards the request slot and the settings below.
    std::recursive_mutex lock;
    int pendingRequest = RequestNone;
    int requestArgument = 0;
    int menuBarHeight = 0;
    int screenSize = 0;          // 0 1x, 2 2x, 6 2x with scan lines: EmuScreen flags
    bool soundOn = false;
    int frameSkipSetting = 0;    // 0 automatic, 1-9, 11, 101
    int cpuSpeedKHz = 0;
    bool fullScreen = false;

    // Emulation-thread state.
    float lastFrameWidth = 0;
    float lastFrameHeight = 0;
    int64_t nextFrameTime = 0;
    int autoSkipCounter = 0;

private:
    void ReadOptions();
    void Mark(uint32_t code);
    void FillCartridge(const std::string& fullPath, const std::string& base);
    void RemapColorCube(int width, int height);
    void OpenStartLog();
    std::string CloseStartLog();
    void DiscardSound();

    AppHost& host;
    bool emulationThreadRunning = false;
    bool emulationFailed = false;
    bool writeFailed = false;
    bool optionsRead = false;
    bool quitDone = false;
    bool startLogOpen = false;   // emulation thread only
    bool reloadLogged = false;   // emulation thread: the log copied is that of a reload
    std::string reloadPath;      // emulation thread: the game of that reload
    bool gameNamed = false;      // a game was named on the command line
    // Emulation thread: whether the player was started (and not stopped
    // since). While it is not, each frame's sound is made and thrown away.
    bool soundPlaying = false;
    EmuSoundBuffer discardRecord{};
    int16_t discardSamples[2 * SoundFramesPerFrame] = {};

    std::string gamePath;
    std::string gameBase;
    Cartridge cartridge{};
    EmuSoundBuffer soundRecord{};
    std::string cdromDevice;

    uint8_t colorCubeTable[256] = {};
    BitmapMemory bitmap;
    EmuScreen screen{};
    ColorSpace bitmapColorSpace = ColorSpaceNone;
    int bitmapWidth = 0;
    int bitmapHeight = 0;
};

// The smallest picture any machine makes (the Game Boy's), as an inclusive
// rectangle's width and height: no window is made smaller.
constexpr float SmallestWindowWidth = 159;
constexpr float SmallestWindowHeight = 143;
// A window rectangle from the settings made to fit: its width and height at
// least the smallest picture and at most the area's, then moved into the
// area. The settings are edited by hand, so any numbers may come.
[[nodiscard]] Rect ClampWindowRect(const Rect& frame, const Rect& area);

// What the alert says when the first game can not be started:
// "The game can not be started:", the path, then the reason.
[[nodiscard]] std::string StartFailureText(const StartFailure& failure);
// The same on one line for standard error (the reason's last line).
[[nodiscard]] std::string StartFailureLine(const StartFailure& failure);
// Why a game could not be built, from the progress log of the attempt: the
// reason of its last "... Failed: REASON" line when a step gave one, else
// the log's last lines (the steps that were reached).
[[nodiscard]] std::string StartFailureReason(const std::string& log);
// The reason of the log's last "... Failed: REASON" line, or "".
[[nodiscard]] std::string FailedStepReason(const std::string& log);
// Why a file can not be a game at all (vesk/gamefile.h).
using vesk::GameFileProblem;

// True when the toolkit can reach a display: QT_QPA_PLATFORM (a list
// separated by ';') names a platform that needs none (offscreen, minimal,
// ...) or one whose display variable is set, or, when it is unset, DISPLAY
// or WAYLAND_DISPLAY is set. Null and empty values count as unset.
[[nodiscard]] bool DisplayFound(const char* qtPlatform, const char* x11Display, const char* waylandDisplay);

// Writes "BeVESK: ", the text and "\n" to standard error.
void WriteWarning(const std::string& text);

// The running application's engine, for the frame call-back.
extern AppEngine* RunningEngine;
// The Cartridge frame call-back: forwards to RunningEngine.
int VeskCallback(int width, int height);

}  // namespace app
