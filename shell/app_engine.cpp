#include "app_engine.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace app {

// The core's callback carries no object, so VeskCallback finds the engine here. While it is null,
// callbacks do nothing and return 0.
AppEngine* RunningEngine = nullptr;

void WriteWarning(const std::string& text)
{
    std::fprintf(stderr, "BeVESK: %s\n", text.c_str());
}

Rect ClampWindowRect(const Rect& frame, const Rect& area)
{
    const float areaWidth = area.right - area.left;
    const float areaHeight = area.bottom - area.top;
    // NaN never passes a comparison; such a number reads as the smallest.
    auto fit = [](float value, float smallest, float largest) {
        if (!(value >= smallest)) value = smallest;
        if (largest >= smallest && value > largest) value = largest;
        return value;
    };
    const float width = fit(frame.right - frame.left, SmallestWindowWidth, areaWidth);
    const float height = fit(frame.bottom - frame.top, SmallestWindowHeight, areaHeight);
    const float left = fit(frame.left, area.left, area.right - width);
    const float top = fit(frame.top, area.top, area.bottom - height);
    return Rect{left, top, left + width, top + height};
}

namespace {

// The lines of a text, without blank lines and trailing blanks.
std::vector<std::string> TextLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
        if (!line.empty()) lines.push_back(line);
        from = end + 1;
    }
    return lines;
}

}  // namespace

std::string StartFailureText(const StartFailure& failure)
{
    std::string text = "The game can not be started:\n" + failure.path + "\n";
    if (!failure.reason.empty()) text += "\n" + failure.reason + "\n";
    return text;
}

std::string StartFailureLine(const StartFailure& failure)
{
    std::string line = "The game can not be started: " + failure.path;
    const std::vector<std::string> lines = TextLines(failure.reason);
    if (!lines.empty()) {
        std::string last = lines.back();
        last.erase(0, last.find_first_not_of(" \t"));
        line += ": " + last;
    }
    return line;
}

std::string FailedStepReason(const std::string& log)
{
    static const std::string marker = "... Failed: ";
    const std::vector<std::string> lines = TextLines(log);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const size_t at = line->find(marker);
        if (at != std::string::npos && at + marker.size() < line->size()) return line->substr(at + marker.size());
    }
    return {};
}

std::string StartFailureReason(const std::string& log)
{
    std::string reason = FailedStepReason(log);
    if (!reason.empty()) return reason;
    // No step said why: the steps that were reached, the last one usually
    // being the one that failed.
    constexpr size_t KeptLines = 12;
    const std::vector<std::string> lines = TextLines(log);
    const size_t first = lines.size() > KeptLines ? lines.size() - KeptLines : 0;
    if (first > 0) reason = "...";
    for (size_t i = first; i < lines.size(); ++i) reason += (reason.empty() ? "" : "\n") + lines[i];
    return reason;
}

bool DisplayFound(const char* qtPlatform, const char* x11Display, const char* waylandDisplay)
{
    const bool x11 = x11Display != nullptr && *x11Display != 0;
    const bool wayland = waylandDisplay != nullptr && *waylandDisplay != 0;
    if (qtPlatform == nullptr || *qtPlatform == 0) return x11 || wayland;
    // "wayland;xcb" tries one after the other; "xcb:arguments" gives one
    // platform arguments.
    const std::string list = qtPlatform;
    size_t from = 0;
    while (from <= list.size()) {
        size_t end = list.find(';', from);
        if (end == std::string::npos) end = list.size();
        const std::string entry = list.substr(from, end - from);
        const std::string name = entry.substr(0, entry.find(':'));
        if (name == "xcb") {
            if (x11) return true;
        } else if (name.rfind("wayland", 0) == 0) {
            if (wayland) return true;
        } else if (!name.empty()) {
            return true;   // offscreen, minimal, eglfs, linuxfb, vnc ...: no display variable
        }
        from = end + 1;
    }
    return false;
}

int VeskCallback(int width, int height)
{
    return RunningEngine != nullptr ? RunningEngine->FrameCallback(width, height) : 0;
}

namespace {

// One row of a table searched in both directions. Codes and values must each be unique within a
// table, since the first match wins.
struct CodeValue {
    uint32_t code;
    int value;
};

// A setting of 0 means automatic; n above 0 means skip n - 1 frames, so "FS10" has 11 and "FS1C"
// has 101.
constexpr CodeValue FrameSkipCodes[] = {
    {ActionCode("FS_A"), 0},  {ActionCode("FS_0"), 1}, {ActionCode("FS_1"), 2},
    {ActionCode("FS_2"), 3},  {ActionCode("FS_3"), 4}, {ActionCode("FS_4"), 5},
    {ActionCode("FS_5"), 6},  {ActionCode("FS_6"), 7}, {ActionCode("FS_7"), 8},
    {ActionCode("FS_8"), 9},  {ActionCode("FS10"), 11}, {ActionCode("FS1C"), 101},
};
static_assert(std::size(FrameSkipCodes) == 12);

// Speeds in kHz, all multiples of the 1790 kHz unit. The settings store the factor, so a new entry
// must be a multiple too or it would not survive saving and reading back.
constexpr CodeValue CPUSpeedCodes[] = {
    {ActionCode("TC01"), 1790},  {ActionCode("TC03"), 3580},  {ActionCode("TC05"), 5370},
    {ActionCode("TC07"), 7160},  {ActionCode("TC10"), 10740}, {ActionCode("TC14"), 14320},
    {ActionCode("TC21"), 21480},
};
static_assert(std::size(CPUSpeedCodes) == 7);
static_assert(CPUSpeedCodes[3].value == 4 * CPUSpeedUnitKHz);

// Screen-size items and the EmuScreen flags they stand for.
constexpr CodeValue ScreenSizeCodes[] = {
    {ActionCode("Sc1x"), 0},
    {ActionCode("Sc2x"), EmuScreenDouble},
    {ActionCode("Sc2s"), EmuScreenDouble | EmuScreenScanLines},
};
static_assert(ScreenSizeCodes[1].value == 2 && ScreenSizeCodes[2].value == 6);

template <size_t N> int ValueFor(const CodeValue (&table)[N], uint32_t code)
{
    for (const CodeValue& entry : table)
        if (entry.code == code) return entry.value;
    return 0;
}

template <size_t N> uint32_t CodeFor(const CodeValue (&table)[N], int value)
{
    for (const CodeValue& entry : table)
        if (entry.value == value) return entry.code;
    return 0;
}

// The strings live as long as the program: the core keeps the pointer until
// the request has been carried out.
constexpr const char* SlotExtensions[5] = {".st1", ".st2", ".st3", ".st4", ".st5"};

// Builds the upper 16 bits of an action code: "FS" gives 0x4653. The array length of 3 counts the
// closing zero and so admits exactly two characters.
constexpr uint32_t HighHalf(const char (&text)[3])
{
    return (uint32_t(uint8_t(text[0])) << 8) | uint32_t(uint8_t(text[1]));
}

}  // namespace

int GetFrameSkip(uint32_t code)
{
    return ValueFor(FrameSkipCodes, code);
}

uint32_t GetFrameSkipID(int setting)
{
    return CodeFor(FrameSkipCodes, setting);
}

int GetCPUSpeed(uint32_t code)
{
    return ValueFor(CPUSpeedCodes, code);
}

uint32_t GetCPUSpeedID(int kHz)
{
    return CodeFor(CPUSpeedCodes, kHz);
}

// Applied wherever a speed is handed to the core, so cpuSpeedKHz itself may hold 0.
int EffectiveCPUSpeed(int kHz)
{
    // A speed of 0 would stop the PC Engine's processor clock altogether.
    return kHz == 0 ? DefaultCPUSpeedFactor * CPUSpeedUnitKHz : kHz;
}

// Multiplies in 64 bits because the stored factor can be any number. Factor 4 gives 7160; factor
// 2000000 would give 3580000000 and is cut to INT_MAX.
int CPUSpeedFromFactor(int factor)
{
    const int64_t kHz = int64_t(factor) * CPUSpeedUnitKHz;
    return int(std::clamp<int64_t>(kHz, INT_MIN, INT_MAX));
}

// The first remainder may be negative, and adding 5 corrects it: -1 becomes 4, which is ".st5",
// and 5 becomes 0.
const char* SlotExtension(int argument)
{
    // Arguments come from action codes in the settings document; 'LS_0'
    // would give -1, so the slot is taken modulo 5 without a sign.
    return SlotExtensions[((argument % 5) + 5) % 5];
}

AppEngine::AppEngine(AppHost& hostOfEngine) : host(hostOfEngine) {}

void AppEngine::FillCartridge(const std::string& fullPath, const std::string& base)
{
    gamePath = fullPath;
    gameBase = base;
    cartridge.source = CartridgeFromFile;
    cartridge.path = gamePath.c_str();
    cartridge.basePath = gameBase.c_str();
    cartridge.image = nullptr;
    cartridge.imageSize = uint32_t(gamePath.size());
    cartridge.flags = CartridgeAllowSideFiles;
    cartridge.frameCallback = VeskCallback;
}

void AppEngine::Mark(uint32_t code)
{
    host.MarkMenuItem(code);
}

// Each option is taken only from the values its menu offers. The settings
// are edited by hand, and a value that no item stands for would reach the
// machines as it is ("screensize" 3 is the bottom-up flag of the picture:
// an upside-down double-size picture under a ticked "1x"); such a value
// reads as the option's default, which is what the menu marks and what is
// written back at quit.
void AppEngine::ReadOptions()
{
    screenSize = host.OptionType("screensize");
    if (CodeFor(ScreenSizeCodes, screenSize) == 0) screenSize = 0;
    Mark(CodeFor(ScreenSizeCodes, screenSize));
    fullScreen = host.OptionType("screenmode") == 0;
    Mark(fullScreen ? ActionCode("Sc_F") : ActionCode("Sc_W"));
    cpuSpeedKHz = EffectiveCPUSpeed(CPUSpeedFromFactor(host.OptionType("cpuspeed")));
    if (GetCPUSpeedID(cpuSpeedKHz) == 0) cpuSpeedKHz = EffectiveCPUSpeed(0);
    Mark(GetCPUSpeedID(cpuSpeedKHz));
    frameSkipSetting = host.OptionType("frameskip");
    if (GetFrameSkipID(frameSkipSetting) == 0) frameSkipSetting = 0;
    Mark(GetFrameSkipID(frameSkipSetting));
    soundOn = host.OptionType("sound") == 0;
    Mark(soundOn ? ActionCode("SNDt") : ActionCode("SNDf"));
    cdromDevice = host.OptionContent("cdrom");
    optionsRead = true;
}

int AppEngine::StartUp(std::string* failure)
{
    pendingRequest = RequestNone;
    fullScreen = false;
    autoSkipCounter = 0;

    host.RegisterFileTypes();
    if (!host.OpenSettings()) {
        *failure = "can not open xcf";
        return -1;
    }
    FillCartridge("./default.rom", "default.rom");

    // A rectangle the screen can not hold would ask the toolkit for a
    // window (and picture memory) of any size.
    const Rect frame = ClampWindowRect(host.GetWindowRect("main"), host.ScreenArea());
    if (!host.CreateWindow(frame)) {
        *failure = "can not create window";
        return -1;
    }
    lastFrameWidth = frame.right - frame.left;
    lastFrameHeight = frame.bottom - frame.top;

    host.SelectLanguage(host.OptionContent("language"));
    menuBarHeight = host.CreateMenuBar();

    ReadOptions();

    if (!host.CreateView()) {
        *failure = "can not create view";
        return -1;
    }
    if (!fullScreen) host.MoveView(0, menuBarHeight);
    host.AddViewToWindow();
    if (fullScreen) host.SetWindowFullScreen(true);
    host.ShowWindow();

    if (!host.CreateSoundPlayer()) {
        host.Warning("can not create sound player");
    } else {
        soundRecord = EmuSoundBuffer{};
        soundRecord.rate = 44100;
        soundRecord.bitsPerSample = 16;
        soundRecord.stereo = 1;
        soundRecord.quality = 1;
    }

    host.OpenInput();
    return 0;
}

void AppEngine::SetGameBeforeStart(const std::string& fullPath)
{
    // No lock: the emulation thread does not exist yet. Side files go beside
    // the game, whatever folder the program was started in: the base path
    // is the game's own full path, so they are named "<file name>.sav" and
    // so on, and two games of the same name in two folders keep their own.
    FillCartridge(fullPath, fullPath);
    gameNamed = true;
}

void AppEngine::ChooseGame(const std::string& fullPath)
{
    // The core runs the demo game in place of a file that can not be a game
    // and says nothing of why: the reason goes to standard error.
    const std::string problem = GameFileProblem(fullPath);
    if (!problem.empty()) host.Warning(StartFailureLine({fullPath, problem}));
    std::lock_guard guard(lock);
    FillCartridge(fullPath, fullPath);
    StoreRequest(RequestReload);
}

void AppEngine::ReadyToRun()
{
    // A game named on the command line that can not be a game at all ends
    // the program with the reason; the demo game would run in its place
    // without a word.
    if (gameNamed) {
        const std::string problem = GameFileProblem(gamePath);
        if (!problem.empty()) {
            emulationFailed = true;
            host.StartFailed({gamePath, problem});
            return;
        }
    }
    pendingRequest = RequestStart;
    emulationThreadRunning = true;
    host.SpawnEmulationThread();
}

void AppEngine::OpenStartLog()
{
    startLogOpen = true;
    host.BeginStartLog();
}

std::string AppEngine::CloseStartLog()
{
    if (!startLogOpen) return {};
    startLogOpen = false;
    return host.EndStartLog();
}

int AppEngine::EmulationThread()
{
    OpenStartLog();
    const int result = host.CoreEmulate(&cartridge);
    // Still open when the first game was never built (no frame came).
    const std::string log = CloseStartLog();
    if (result != 0) {
        emulationFailed = true;
        host.StartFailed({gamePath, StartFailureReason(log)});
    }
    return 0;
}

// The slot holds one request, and a newer one replaces one not yet taken. Settings are kept in
// their own fields, so only the action of the older request is lost.
void AppEngine::StoreRequest(int request, int argument)
{
    std::lock_guard guard(lock);
    // Quitting waits for the emulation thread, so a quit must never be lost
    // to a later menu command.
    if (pendingRequest == RequestQuit) return;
    pendingRequest = request;
    requestArgument = argument;
}

void AppEngine::SaveWindowPosition(const Rect& frame)
{
    // A frame whose right edge lies left of its left edge is no real position and is not stored.
    if (frame.right >= frame.left) host.SaveWindowRect(frame);
}

bool AppEngine::QuitRequested()
{
    if (quitDone) return true;
    quitDone = true;

    const bool emulationRan = emulationThreadRunning;
    if (emulationThreadRunning) {
        StoreRequest(RequestQuit);
        host.WaitForEmulationThread();
        emulationThreadRunning = false;
    }
    host.DeleteSoundPlayer();
    host.CloseInput();

    Rect frame;
    if (host.WindowFrame(&frame)) {
        SaveWindowPosition(frame);
        if (fullScreen) host.RecoverScreen();
    }

    // Options that were never read (start-up stopped before them) are not
    // written, so a failed start does not overwrite the stored settings
    // with the defaults.
    if (optionsRead) {
        host.SetOptContent("language", host.CurrentLocaleName());
        host.SetOptType("screensize", screenSize);
        host.SetOptType("screenmode", fullScreen ? 0 : 1);
        host.SetOptType("cpuspeed", cpuSpeedKHz / CPUSpeedUnitKHz);
        host.SetOptType("frameskip", frameSkipSetting);
        host.SetOptType("sound", soundOn ? 0 : 1);
    }
    const std::string settingsNotWritten = host.CloseSettings();

    // The machine has ended and written its battery files: what could not
    // be written in the whole session (and saves that could not be read, so
    // were kept as they were), and the settings if they could not be saved,
    // is said now, not lost on standard error.
    std::vector<std::string> lines;
    if (emulationRan) lines = host.CoreWriteFailureTexts();
    if (!settingsNotWritten.empty()) lines.push_back(settingsNotWritten);
    if (!lines.empty()) {
        writeFailed = true;
        host.WriteFailuresAtQuit(lines);
    }
    return true;
}

int AppEngine::FrameCallback(int width, int height)
{
    // The game was built (or a reload fell back on the demo game): the log
    // of its build is no longer needed, but for what a failed reload's steps
    // said. The core shows "Init Error"; standard error says why.
    const std::string log = CloseStartLog();
    if (reloadLogged) {
        reloadLogged = false;
        const std::string reason = FailedStepReason(log);
        if (!reason.empty()) host.Warning(StartFailureLine({reloadPath, reason}));
    }

    int request, argument, setting, size;
    bool full;
    {
        std::lock_guard guard(lock);
        request = pendingRequest;
        argument = requestArgument;
        setting = frameSkipSetting;
        full = fullScreen;
        size = screenSize;
        // A quit stays in the slot: it is repeated until Emulate returns.
        if (pendingRequest != RequestQuit) pendingRequest = RequestNone;
    }

    const int drawn = ExecEmuRequest(request, argument);
    DiscardSound();
    if (drawn != 0) {
        nextFrameTime = host.SystemTime();
        return 0;
    }

    if (lastFrameWidth != float(width) || lastFrameHeight != float(height) || !HasBitmap()) {
        lastFrameWidth = float(width);
        lastFrameHeight = float(height);
        if (CreateEmuScreen(true, ColorSpaceCMAP8) != 0) return -1;
    }

    // The remap covers the emulated area, taken with the screen size read
    // above and never beyond the bitmap itself: a menu command may change
    // the screen size between two steps of this routine.
    int remapWidth = width;
    int remapHeight = height;
    if (size != 0) {
        remapWidth *= 2;
        remapHeight *= 2;
    }

    if (full) {
        ColorSpace format = ColorSpaceNone;
        if (host.LockBufferInfo(&format)) {
            if (format != bitmapColorSpace) (void)CreateEmuScreen(false, format);
            host.UnlockBufferInfo();
        }
    }

    if (HasBitmap() && host.CoreMakeImage(&screen) == 0) {
        if (bitmapColorSpace == ColorSpaceCMAP8)
            RemapColorCube(std::min(remapWidth, bitmapWidth), std::min(remapHeight, bitmapHeight));
        if (host.LockWindow()) {
            host.DrawBitmap();
            host.UnlockWindow();
        }
    }

    (void)ExecEmuTiming(setting);
    host.PollInput();
    return 0;
}

// The machines advance some of their clocks only in their mixers (the PC
// Engine's ADPCM voice: its position and its end interrupt, which CD games
// wait for). With sound off, or no player at all, the frame's sound is made
// here and thrown away, so those clocks run with the picture.
void AppEngine::DiscardSound()
{
    if (soundPlaying) return;
    discardRecord.samples = discardSamples;
    discardRecord.rate = 44100;
    discardRecord.bitsPerSample = 16;
    discardRecord.stereo = 1;
    discardRecord.frames = SoundFramesPerFrame;
    discardRecord.quality = 1;
    (void)host.CoreMakeSound(&discardRecord);
}

// Replaces colour-cube numbers by the system's palette indices in place, so it may run only once
// for each converted picture. Rows advance by bytesPerRow, which can be larger than the width.
void AppEngine::RemapColorCube(int width, int height)
{
    if (width <= 0 || height <= 0) return;
    auto* row = static_cast<uint8_t*>(bitmap.bits);
    for (int y = 0; y < height; ++y, row += bitmap.bytesPerRow)
        for (int x = 0; x < width; ++x) row[x] = colorCubeTable[row[x]];
}

int AppEngine::ExecEmuRequest(int request, int argument)
{
    switch (request) {
    case RequestNone:
        return 0;
    case RequestReload: {
        std::lock_guard guard(lock);   // the path cannot change under Reload
        // The build runs once this frame has returned; the next frame reads
        // what it logged.
        (void)CloseStartLog();
        OpenStartLog();
        reloadLogged = true;
        reloadPath = gamePath;
        host.CoreReload(&cartridge);
        host.CoreSetParameter(ParameterCPUSpeed, EffectiveCPUSpeed(cpuSpeedKHz));
        return -1;
    }
    case RequestReset:
        host.CoreReset();
        return -1;
    case RequestQuit:
        host.CoreQuit();
        return -1;
    case RequestLoadState:
        host.CoreLoadState(SlotExtension(argument));
        return -1;
    case RequestSaveState:
        host.CoreSaveState(SlotExtension(argument));
        return -1;
    case RequestScreenSize:
        lastFrameWidth = lastFrameHeight = -1;
        return 0;
    case RequestLanguage:
        return -1;
    case RequestCPUSpeed:
        host.CoreSetParameter(ParameterCPUSpeed, EffectiveCPUSpeed(argument));
        return 0;
    case RequestStart: {
        std::lock_guard guard(lock);
        if (soundOn && host.HasSoundPlayer()) {
            soundPlaying = true;
            host.StartSound();
        }
        host.CoreSetParameter(ParameterCPUSpeed, EffectiveCPUSpeed(cpuSpeedKHz));
        return -1;
    }
    case RequestFrameSkip: {
        std::lock_guard guard(lock);
        host.CoreSetSkipFrames(frameSkipSetting != 0 ? frameSkipSetting - 1 : 0);
        return -1;
    }
    case RequestSound: {
        if (!host.HasSoundPlayer()) return 0;
        std::lock_guard guard(lock);
        if (soundOn) {
            // Set first: from here on the player's thread makes the sound.
            soundPlaying = true;
            host.StartSound();
        } else {
            host.StopSound();
            soundPlaying = false;
        }
        return 0;
    }
    case RequestScreenMode: {
        {
            std::lock_guard guard(lock);   // application lock, then the window's
            if (host.LockWindow()) {
                if (fullScreen)
                    host.MoveView(0, 0);
                else
                    host.MoveView(0, menuBarHeight);
                host.UnlockWindow();
            }
            host.SetWindowFullScreen(fullScreen);
        }
        lastFrameWidth = lastFrameHeight = -1;
        return 0;
    }
    default:
        return 0;   // 6-13 and unknown values carry no request
    }
}

int AppEngine::CreateEmuScreen(bool resize, ColorSpace space)
{
    int barHeight, size;
    bool full;
    {
        std::lock_guard guard(lock);
        barHeight = menuBarHeight;
        full = fullScreen;
        // Read once with the others, so the bitmap's size and the flags
        // handed to the core agree.
        size = screenSize;
    }

    // Pixel counts: the bitmap, the picture handed to the core and the
    // window's client area below the menu bar are the same size, so no
    // column or row of the window is left without picture.
    int width, height;
    if (full) {
        const Rect bounds = host.WindowBounds();
        width = PixelsAcross(bounds);
        height = PixelsDown(bounds);
        if (resize) {
            host.MoveWindowTo(0, 0);
            host.ResizeWindowTo(width, height);
        }
    } else {
        width = int(lastFrameWidth);
        height = int(lastFrameHeight);
        if (size != 0) {
            width *= 2;
            height *= 2;
        }
        if (resize) host.ResizeWindowTo(width, barHeight + height);
    }

    host.DeleteBitmap();
    bitmap = BitmapMemory{};
    bitmapWidth = bitmapHeight = 0;
    if (width <= 0 || height <= 0 || !host.CreateBitmap(width, height, space, &bitmap) ||
        bitmap.bits == nullptr) {
        bitmap = BitmapMemory{};
        host.Warning("can not create bitmap");
        return -1;
    }
    bitmapColorSpace = space;
    std::memset(bitmap.bits, 0, size_t(height) * size_t(bitmap.bytesPerRow));

    if (space == ColorSpaceCMAP8) {
        for (int i = 0; i < 216; ++i)
            colorCubeTable[i] = host.IndexForColor(uint8_t(51 * (i % 6)), uint8_t(51 * ((i / 6) % 6)),
                                                   uint8_t(51 * (i / 36)), 255);
    }

    screen = EmuScreen{};
    screen.pixels = bitmap.bits;
    screen.width = width;
    screen.height = height;
    screen.pitch = bitmap.bytesPerRow;
    switch (space) {
    case ColorSpaceCMAP8:
        screen.bitsPerPixel = 8;
        screen.paletteBase = 0;
        break;
    case ColorSpaceRGB15:
    case ColorSpaceRGBA15:
        screen.bitsPerPixel = 16;
        screen.redMask = 0x7C00;
        screen.greenMask = 0x03E0;
        screen.blueMask = 0x001F;
        break;
    case ColorSpaceRGB16:
        screen.bitsPerPixel = 16;
        screen.redMask = 0xF800;
        screen.greenMask = 0x07E0;
        screen.blueMask = 0x001F;
        break;
    case ColorSpaceRGB24:
        screen.bitsPerPixel = 24;
        screen.redMask = 0xFF0000;
        screen.greenMask = 0x00FF00;
        screen.blueMask = 0x0000FF;
        break;
    case ColorSpaceRGB32:
    case ColorSpaceRGBA32:
        screen.bitsPerPixel = 32;
        screen.redMask = 0xFF0000;
        screen.greenMask = 0x00FF00;
        screen.blueMask = 0x0000FF;
        break;
    case ColorSpaceNone:
        break;
    }
    if (screen.bitsPerPixel == 0) {
        // No format the machines can draw into: no bitmap, so no picture is
        // drawn until a usable one is made.
        host.DeleteBitmap();
        bitmap = BitmapMemory{};
        screen = EmuScreen{};
        char text[64];
        std::snprintf(text, sizeof text, "unknown format: %d\n", int(space));
        host.Warning(text);
    }
    if (bitmap.bits != nullptr) {
        bitmapWidth = width;
        bitmapHeight = height;
    }

    std::lock_guard guard(lock);
    screen.flags = size;
    return 0;
}

int AppEngine::ExecEmuTiming(int setting)
{
    const int64_t now = host.SystemTime();
    const int64_t ahead = nextFrameTime - now;
    int result;
    char text[48];
    if (ahead > 0) {
        while (!host.SnoozeUntil(nextFrameTime)) {
        }
        if (setting == 0 && host.CoreSkipFrames() != 0) {
            if (--autoSkipCounter < 0) {
                const int frames = host.CoreSkipFrames() - 1;
                host.CoreSetSkipFrames(frames);
                std::snprintf(text, sizeof text, "Auto Skip %d", frames);
                host.Warning(text);
                autoSkipCounter = AutoSkipCounterReset;
            }
        }
        result = 0;
    } else {
        if (setting == 0) {
            if (++autoSkipCounter > AutoSkipRaiseAfter) {
                nextFrameTime = now;
                const int frames = host.CoreSkipFrames() + 1;
                host.CoreSetSkipFrames(frames);
                std::snprintf(text, sizeof text, "Auto Skip %d", frames);
                host.Warning(text);
                autoSkipCounter = AutoSkipCounterReset;
            }
        }
        result = -1;
    }
    nextFrameTime += FrameMicroseconds;
    return result;
}

void AppEngine::SoundCallback(void* buffer, size_t size)
{
    soundRecord.samples = static_cast<int16_t*>(buffer);
    // Four bytes hold one left and right pair: 4096 bytes are 1024 frames.
    soundRecord.frames = int(size / 4);
    (void)host.CoreMakeSound(&soundRecord);
}

MenuFollowUp AppEngine::MenuAction(bool hasAction, uint32_t code)
{
    if (!hasAction) return MenuFollowUp::None;

    std::lock_guard guard(lock);
    switch (code) {
    case ActionCode("ABUT"):
        return MenuFollowUp::About;
    case ActionCode("DTLS"):
    case ActionCode("HELP"):
        return MenuFollowUp::None;
    case ActionCode("EXIT"):
        return MenuFollowUp::Quit;
    case ActionCode("LANG"):
        StoreRequest(RequestLanguage);
        return MenuFollowUp::Language;
    case ActionCode("OPEN"):
        return MenuFollowUp::OpenPanel;
    case ActionCode("REST"):
        StoreRequest(RequestReset);
        return MenuFollowUp::None;
    case ActionCode("SNDt"):
    case ActionCode("SNDf"):
        soundOn = code == ActionCode("SNDt");
        StoreRequest(RequestSound);
        return MenuFollowUp::None;
    case ActionCode("Sc1x"):
    case ActionCode("Sc2x"):
    case ActionCode("Sc2s"):
        screenSize = ValueFor(ScreenSizeCodes, code);
        StoreRequest(RequestScreenSize);
        return MenuFollowUp::None;
    case ActionCode("Sc_F"):
        if (!fullScreen) {
            fullScreen = true;
            StoreRequest(RequestScreenMode);
        }
        return MenuFollowUp::None;
    case ActionCode("Sc_W"):
        if (fullScreen) {
            fullScreen = false;
            StoreRequest(RequestScreenMode);
        }
        return MenuFollowUp::None;
    default:
        break;
    }

    const uint32_t high = code >> 16;
    if (high == HighHalf("FS")) {
        frameSkipSetting = GetFrameSkip(code);
        StoreRequest(RequestFrameSkip);
    } else if (high == HighHalf("LS")) {
        StoreRequest(RequestLoadState, int(code - ActionCode("LS_1")));
    } else if (high == HighHalf("SS")) {
        StoreRequest(RequestSaveState, int(code - ActionCode("SS_1")));
    } else if (high == HighHalf("TC")) {
        cpuSpeedKHz = GetCPUSpeed(code);
        StoreRequest(RequestCPUSpeed, cpuSpeedKHz);
    }
    return MenuFollowUp::None;
}

// Labels in another language can change the height of the menu bar. The screen size request makes
// the emulation thread resize the window with the new height.
void AppEngine::LanguageSwitched(int newMenuBarHeight)
{
    std::lock_guard guard(lock);
    menuBarHeight = newMenuBarHeight;
    StoreRequest(RequestScreenSize);
    host.MoveView(0, menuBarHeight);
}

}  // namespace app
