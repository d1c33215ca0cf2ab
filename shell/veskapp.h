// The application object: owns everything that lives as long as the program
// (settings document, window, view, input devices, sound player, screen
// bitmap, the game record) and runs the emulation thread. The logic lives in
// app::AppEngine; this class gives it the platform.
#pragma once

#include "app_engine.h"
#include "beinput.h"
#include "veskwin.h"
#include "xcf.h"

#include "platform/application.h"
#include "platform/bitmap.h"
#include "platform/dialogs.h"
#include "platform/menu.h"
#include "platform/message.h"
#include "platform/sound.h"
#include "platform/thread.h"
#include "platform/window.h"

#include <memory>
#include <string>

constexpr const char* VeskSignature = "application/x-vnd.mosswick.vesk";
// Posted by the emulation thread when the first game can not be built;
// string field "text": what the alert says.
constexpr uint32_t StartFailedMessage = app::ActionCode("xSFl");

class VeskApplication : public platform::Application, public VeskWindowClient, private app::AppHost {
public:
    VeskApplication(int argc, char** argv);
    ~VeskApplication() override;

    // Hooks of the application loop.
    bool QuitRequested() override;
    void ReadyToRun() override;
    void ArgvReceived(int32_t argc, char** argv) override;
    void RefsReceived(platform::Message* message) override;
    void AboutRequested() override;
    // The start failure's alert (StartFailedMessage), then the quit.
    void MessageReceived(platform::Message* message) override;

    // Menu messages from the window; the release status of the lock (0).
    int MenuAction(platform::Message* message) override;
    void SaveWindowPosition(platform::Rect frame) override;
    // Escape leaves full screen (the menu bar is hidden there), unless the
    // settings bind it to a pad.
    void KeyDown(uint8_t keyCode) override;
    // Switches the menus to another language.
    void ChangeLocale(const char* name);

    // "BeVESK: ", the formatted text and "\n" on standard error.
    static void Warning(const char* format, ...);
    // Warning with the text, the quit hook, then exit status 1.
    [[noreturn]] void Abort(const char* text);

    // Exit status for main: 1 when the first game could not be started or
    // files of the session could not be written.
    int ExitStatus() const { return engine.EmulationFailed() || engine.WriteFailed() ? 1 : 0; }

    app::AppEngine& Engine() { return engine; }
    VeskWindow* GetVeskWindow() const { return window; }
    platform::MenuBar* GetMenuBar() const { return menuBar; }
    Xcf& Settings() { return settings; }

private:
    static int32_t EmulationThreadEntry(void* application);
    static void SoundCallback(void* cookie, void* buffer, size_t size, const platform::AudioFormat& format);

    // app::AppHost
    int64_t SystemTime() override;
    bool SnoozeUntil(int64_t when) override;
    bool HasSoundPlayer() override;
    void StartSound() override;
    void StopSound() override;
    bool LockWindow() override;
    void UnlockWindow() override;
    void MoveView(int x, int y) override;
    void SetWindowFullScreen(bool on) override;
    app::Rect WindowBounds() override;
    void MoveWindowTo(int x, int y) override;
    void ResizeWindowTo(int width, int height) override;
    bool LockBufferInfo(app::ColorSpace* format) override;
    void UnlockBufferInfo() override;
    bool CreateBitmap(int width, int height, app::ColorSpace space, app::BitmapMemory* memory) override;
    void DeleteBitmap() override;
    void DrawBitmap() override;
    uint8_t IndexForColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) override;
    void PollInput() override;
    void Warning(const std::string& text) override;
    void RegisterFileTypes() override;
    bool OpenSettings() override;
    app::Rect GetWindowRect(const char* name) override;
    app::Rect ScreenArea() override;
    bool CreateWindow(const app::Rect& frame) override;
    void SelectLanguage(const std::string& name) override;
    int CreateMenuBar() override;
    int OptionType(const char* name) override;
    std::string OptionContent(const char* name) override;
    void MarkMenuItem(uint32_t code) override;
    bool CreateView() override;
    void AddViewToWindow() override;
    void ShowWindow() override;
    bool CreateSoundPlayer() override;
    void OpenInput() override;
    void BeginStartLog() override;
    std::string EndStartLog() override;
    void StartFailed(const app::StartFailure& failure) override;
    void SpawnEmulationThread() override;
    void WaitForEmulationThread() override;
    void DeleteSoundPlayer() override;
    void CloseInput() override;
    bool WindowFrame(app::Rect* frame) override;
    void SaveWindowRect(const app::Rect& frame) override;
    void RecoverScreen() override;
    std::string CurrentLocaleName() override;
    void SetOptType(const char* name, int value) override;
    void SetOptContent(const char* name, const std::string& text) override;
    std::string CloseSettings() override;
    // An alert naming each file; on standard error instead when the quit
    // came from outside (a signal, the session's end), with nobody there.
    void WriteFailuresAtQuit(const std::vector<std::string>& lines) override;

    platform::ThreadId emulationThread = -1;
    Xcf settings;
    std::string settingsFailure;   // which file and why, when the settings did not open
    platform::MenuBar* menuBar = nullptr;            // owned by the window once added
    std::unique_ptr<platform::FilePanel> filePanel;
    VeskWindow* window = nullptr;                    // owned by the platform application
    platform::View* emulationView = nullptr;         // owned by the window once added
    BeInput input;
    std::unique_ptr<platform::SoundPlayer> soundPlayer;
    std::unique_ptr<platform::Bitmap> bitmap;        // emulation thread only
    app::AppEngine engine;
};
