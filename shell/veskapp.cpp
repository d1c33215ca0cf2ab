/*
 * Joins the platform's application loop to app::AppEngine, in both directions. The loop's hooks
 * turn messages, arguments and keys into engine calls, and the engine calls back through the
 * AppHost overrides for its window, menus, sound, bitmap, settings and threads. The constructor
 * runs the engine's whole start-up, so the settings are open or the program has ended before the
 * loop begins. The emulation thread and the sound callback are static functions that get the
 * object back from their cookie; a failed start crosses from the emulation thread to the loop as a
 * posted message. Window, menu bar and view are plain pointers, so the order of creation and the
 * null tests matter.
 */
#include "veskapp.h"

#include "becdrom.h"
#include "outputlog.h"
#include "veskmime.h"

#include "platform/input.h"
#include "platform/storage.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// The build passes the project's version; a build without it still says so.
#ifndef VESK_VERSION_TEXT
#define VESK_VERSION_TEXT "unknown"
#endif

namespace {

// Edges are copied as they are, with no adjustment for size: the inclusive convention (0 to 639
// for 640 pixels) has to hold on both sides.
platform::Rect ToPlatform(const app::Rect& r)
{
    return platform::Rect(r.left, r.top, r.right, r.bottom);
}

app::Rect FromPlatform(const platform::Rect& r)
{
    return app::Rect{r.left, r.top, r.right, r.bottom};
}

}  // namespace

// The engine is the last member declared, so it is built after the settings, input and window
// members its callbacks use, and destroyed before them.
VeskApplication::VeskApplication(int argc, char** argv)
    : platform::Application(VeskSignature, argc, argv), engine(*this)
{
    // Set before StartUp, so the pointer is already valid for whatever start-up calls.
    app::RunningEngine = &engine;
    std::string failure;
    // Abort does not return: the lines after it run with a started engine.
    if (engine.StartUp(&failure) != 0) Abort(failure.c_str());
    // The CD source for the CD-ROM functions, read with the other options.
    cdrom_device = engine.CDROMDevice();
}

VeskApplication::~VeskApplication()
{
    // Cleared only while it still points to this engine, so a pointer set to another engine since
    // then is left alone.
    if (app::RunningEngine == &engine) app::RunningEngine = nullptr;
}

// ---- hooks -----------------------------------------------------------------

bool VeskApplication::QuitRequested()
{
    return engine.QuitRequested();
}

void VeskApplication::ReadyToRun()
{
    engine.ReadyToRun();
}

void VeskApplication::ArgvReceived(int32_t argc, char** argv)
{
    // argv[0] is the program's name; of the rest just the first argument is used, as the game.
    if (argc < 2) return;
    platform::Entry entry(argv[1], true);   // links followed
    platform::Path path;
    // A name that gives no path (an empty one) is still the game asked for:
    // the start says it can not be opened, rather than running the demo.
    if (entry.GetPath(&path) != platform::StatusOk) {
        engine.SetGameBeforeStart(argv[1]);
        return;
    }
    engine.SetGameBeforeStart(path.FullPath());
}

// Takes the first entry of "refs" and hands it to ChooseGame, not to SetGameBeforeStart as
// ArgvReceived does. An entry that gives no path is dropped here, whereas ArgvReceived passes the
// raw name on.
void VeskApplication::RefsReceived(platform::Message* message)
{
    platform::EntryRef ref;
    if (message == nullptr || message->FindRef("refs", &ref) != platform::StatusOk) return;
    platform::Entry entry(ref, false);   // the file itself, not a link's target
    platform::Path path;
    if (entry.GetPath(&path) != platform::StatusOk) return;
    engine.ChooseGame(path.FullPath());
}

void VeskApplication::AboutRequested()
{
    platform::Alert about("About", "VESK " VESK_VERSION_TEXT, "OK");
    about.Go();
}

// Receives what StartFailed posted from the emulation thread, so the alert is run by the
// application's loop and not by that thread.
void VeskApplication::MessageReceived(platform::Message* message)
{
    if (message == nullptr || message->what != StartFailedMessage) return;
    std::string text;
    (void)message->FindString("text", &text);
    // The program ends when the user has read why: a desktop program that
    // vanishes without a word leaves its user guessing.
    platform::Alert alert("Can not start the game", text.c_str(), "OK");
    alert.Run();
    (void)PostMessage(platform::QuitRequestedMessage);
}

// The engine handles the action code itself and returns what is left to do with platform objects:
// an alert, the quit, the file panel or a new menu bar.
int VeskApplication::MenuAction(platform::Message* message)
{
    int32_t code = 0;
    // A message without an "action" field still reaches the engine, with hasAction false, so that
    // code 0 is not mistaken for an action.
    const bool hasAction = message != nullptr && message->FindInt32("action", &code) == platform::StatusOk;
    switch (engine.MenuAction(hasAction, uint32_t(code))) {
    case app::MenuFollowUp::None:
        break;
    case app::MenuFollowUp::About:
        AboutRequested();
        break;
    case app::MenuFollowUp::Quit:
        (void)PostMessage(platform::QuitRequestedMessage);
        break;
    case app::MenuFollowUp::OpenPanel:
        // Made on first use and kept, so later openings show the same panel.
        if (filePanel == nullptr) filePanel = std::make_unique<platform::FilePanel>(true);
        filePanel->Show();
        break;
    case app::MenuFollowUp::Language: {
        std::string name;
        if (message->FindString("language", &name) == platform::StatusOk) ChangeLocale(name.c_str());
        break;
    }
    }
    return 0;
}

// The locale is set first because the new bar is built from it. The old bar must live until its
// marks have been copied, and is taken out after the new one is in place. When no new bar can be
// made, the old one still goes and the window is left without a menu bar.
void VeskApplication::ChangeLocale(const char* name)
{
    (void)settings.SetLocale(name);
    platform::MenuBar* newBar = settings.CreateMenuBar("main");
    if (newBar != nullptr && menuBar != nullptr) {
        // Carry the marks of the settings items over to the new bar.
        Xcf::MenuBarStatus* marks = Xcf::SaveMenuBarStatus(menuBar);
        Xcf::LoadMenuBarStatus(newBar, marks);
        delete marks;
    }
    if (window != nullptr && !window->IsClosed()) {
        if (newBar != nullptr) {
            window->AddChild(newBar);
            window->SetKeyMenuBar(newBar);
        }
        // Deleted only after the window has let go of it; a bar that could not be removed still
        // belongs to the window.
        if (menuBar != nullptr && window->RemoveChild(menuBar)) delete menuBar;
    } else {
        delete menuBar;
    }
    menuBar = newBar;
    // The number of pixel rows the bar takes: frames are inclusive, so a bar whose bottom is 19
    // covers 20 rows and 20 is passed. Without a bar it is 0. CreateMenuBar returns the same
    // measure.
    engine.LanguageSwitched(menuBar != nullptr ? int(menuBar->Frame().bottom) + 1 : 0);
}

void VeskApplication::SaveWindowPosition(platform::Rect frame)
{
    engine.SaveWindowPosition(FromPlatform(frame));
}

void VeskApplication::KeyDown(uint8_t keyCode)
{
    if (keyCode != platform::KeyEscape || input.BindsKey(keyCode)) return;
    {
        // The flag is read under the engine's lock, and the block ends before the action runs, so
        // the lock is not held while the menu item or the engine is called.
        std::lock_guard guard(engine.lock);
        if (!engine.fullScreen) return;
    }
    // Through the window item when there is one, so the menu marks follow.
    Xcf::MenuItem* item = menuBar != nullptr ? Xcf::FindMenuItem(menuBar, app::ActionCode("Sc_W")) : nullptr;
    // A missing or disabled item, or one without a message, can not be invoked; the engine then
    // gets the same action code directly.
    if (item != nullptr && item->IsEnabled() && item->GetMessage() != nullptr)
        (void)item->Invoke(nullptr);
    else
        (void)engine.MenuAction(true, app::ActionCode("Sc_W"));
}

void VeskApplication::Warning(const char* format, ...)
{
    // Longer texts are cut to 1023 characters and the terminating zero.
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    app::WriteWarning(text);
}

void VeskApplication::Abort(const char* text)
{
    // A settings document that does not open: which file and why, on
    // standard error and in an alert that waits for its button.
    std::string message = text;
    // Filled by OpenSettings, so it tells a settings failure from other start-up failures. With
    // text "A" and failure "B", standard error gets "A: B"; the alert adds the advice after a
    // blank line.
    if (!settingsFailure.empty()) {
        message += ": " + settingsFailure;
        Warning("%s", message.c_str());
        // The alert also says what to do about it.
        const std::string advice = settings.OpenAdvice().empty() ? message : message + "\n\n" + settings.OpenAdvice();
        platform::Alert alert("Can not open the settings", advice.c_str(), "OK");
        alert.Run();
    } else {
        // Passed as an argument, not as the format, so a percent sign in the text is printed as it
        // is.
        Warning("%s", text);
    }
    (void)QuitRequested();
    std::fflush(stdout);
    // Exit does not unwind the stack: neither this object's destructor nor the rest of main runs,
    // so the quit hook has to be called before it.
    std::exit(1);
}

// ---- threads and sound -----------------------------------------------------

int32_t VeskApplication::EmulationThreadEntry(void* application)
{
    return static_cast<VeskApplication*>(application)->engine.EmulationThread();
}

void VeskApplication::SoundCallback(void* cookie, void* buffer, size_t size, const platform::AudioFormat&)
{
    // The cookie is the "this" given in CreateSoundPlayer, which also fixed the format; the format
    // argument is therefore not looked at.
    static_cast<VeskApplication*>(cookie)->engine.SoundCallback(buffer, size);
}

void VeskApplication::SpawnEmulationThread()
{
    // The id is stored before the thread is resumed. A negative id means that no thread was made,
    // and WaitForEmulationThread then returns at once.
    emulationThread = platform::SpawnThread(EmulationThreadEntry, "emulation thread", 10, this);
    if (emulationThread >= 0) (void)platform::ResumeThread(emulationThread);
}

void VeskApplication::WaitForEmulationThread()
{
    if (emulationThread < 0) return;
    int32_t result = 0;
    (void)platform::WaitForThread(emulationThread, &result);
    // Forgetting the id makes a second call do nothing instead of waiting for a thread that has
    // ended.
    emulationThread = -1;
}

void VeskApplication::BeginStartLog()
{
    // Standard output is copied from here until EndStartLog. This relies on main having called
    // outputlog::Install; without it the copy stays empty.
    outputlog::BeginCapture();
}

std::string VeskApplication::EndStartLog()
{
    return outputlog::EndCapture();
}

void VeskApplication::StartFailed(const app::StartFailure& failure)
{
    // The line for the log is written at once on the calling thread; the longer-lived text for the
    // user travels in the message.
    app::WriteWarning(app::StartFailureLine(failure));
    platform::Message failed(StartFailedMessage);
    failed.AddString("text", app::StartFailureText(failure));
    (void)PostMessage(failed);
}

int64_t VeskApplication::SystemTime()
{
    return platform::SystemTime();
}

bool VeskApplication::SnoozeUntil(int64_t when)
{
    return platform::SnoozeUntil(when) == platform::StatusOk;
}

bool VeskApplication::CreateSoundPlayer()
{
    // Two 16-bit samples per frame at 44100 frames a second: the engine has to fill 176400 bytes
    // for each second of sound.
    platform::AudioFormat format;
    format.frameRate = 44100.0f;
    format.channelCount = 2;
    format.format = platform::AudioFormatShort;
    format.byteOrder = platform::AudioLittleEndian;
    format.bufferSize = 4096;
    soundPlayer = std::make_unique<platform::SoundPlayer>(&format, "vesk sound", SoundCallback, this);
    // The object exists even when it could not be set up. Dropping it makes HasSoundPlayer false
    // and turns the start and stop calls into no-ops.
    if (soundPlayer->InitCheck() != platform::StatusOk) {
        soundPlayer.reset();
        return false;
    }
    return true;
}

bool VeskApplication::HasSoundPlayer()
{
    return soundPlayer != nullptr;
}

void VeskApplication::StartSound()
{
    if (soundPlayer != nullptr) (void)soundPlayer->Start();
}

void VeskApplication::StopSound()
{
    if (soundPlayer != nullptr) soundPlayer->Stop(true, true);
}

void VeskApplication::DeleteSoundPlayer()
{
    if (soundPlayer == nullptr) return;
    // Stopped before it is destroyed, because its callback reaches into the engine.
    soundPlayer->Stop(true, true);
    soundPlayer.reset();
}

// ---- window, view and bitmap -----------------------------------------------

bool VeskApplication::LockWindow()
{
    // Every true result needs one UnlockWindow. That method uses the window without a test, so it
    // may be called only after a true result.
    return window != nullptr && window->Lock();
}

void VeskApplication::UnlockWindow()
{
    window->Unlock();
}

void VeskApplication::MoveView(int x, int y)
{
    if (emulationView == nullptr) return;
    // A view that is not yet in a window has no window lock to take and is moved directly, as
    // between CreateView and AddViewToWindow.
    if (emulationView->GetWindow() == nullptr) {
        emulationView->MoveTo(float(x), float(y));
        return;
    }
    if (!LockWindow()) return;
    emulationView->MoveTo(float(x), float(y));
    UnlockWindow();
}

void VeskApplication::SetWindowFullScreen(bool on)
{
    if (window == nullptr) return;
    (void)window->SetFullScreen(on);
    // The view follows all sides of the window; the layer resizes followers
    // only when the window is resized, not when its bounds become the
    // full-screen canvas or return from it, so the view is fitted here.
    if (emulationView == nullptr || emulationView->GetWindow() == nullptr || !LockWindow()) return;
    const platform::Rect bounds = window->Bounds();
    const platform::Rect frame = emulationView->Frame();
    // Sizes are inclusive like the rectangles. With bounds 0 to 639 by 0 to 479 and the view's top
    // at 20, it is resized to 639 by 459, which covers rows 20 to 479 and ends at the window's
    // bottom edge.
    emulationView->ResizeTo(bounds.Width() - frame.left, bounds.Height() - frame.top);
    UnlockWindow();
}

app::Rect VeskApplication::WindowBounds()
{
    return window != nullptr ? FromPlatform(window->Bounds()) : app::Rect{};
}

void VeskApplication::MoveWindowTo(int x, int y)
{
    if (window != nullptr) window->MoveTo(float(x), float(y));
}

void VeskApplication::ResizeWindowTo(int width, int height)
{
    // The layer's rectangles are inclusive: a width of w - 1 covers w pixels.
    if (window != nullptr) window->ResizeTo(float(width - 1), float(height - 1));
}

// On false nothing is left locked and the format is not written, so UnlockBufferInfo belongs only
// after true. The pixel format is converted by number, here and in CreateBitmap: both ColorSpace
// enumerations must keep equal values.
bool VeskApplication::LockBufferInfo(app::ColorSpace* format)
{
    if (window == nullptr) return false;
    platform::DirectBufferInfo* info = window->LockBufferInfo();
    if (info == nullptr) return false;
    *format = app::ColorSpace(info->pixelFormat);
    return true;
}

void VeskApplication::UnlockBufferInfo()
{
    window->UnlockBufferInfo();
}

bool VeskApplication::CreateBitmap(int width, int height, app::ColorSpace space, app::BitmapMemory* memory)
{
    // A 256 by 224 bitmap gets the inclusive rectangle 0, 0, 255, 223. Assigning releases the
    // previous bitmap, so pointers handed out for it end here, also when the new one turns out
    // invalid.
    bitmap = std::make_unique<platform::Bitmap>(platform::Rect(0, 0, float(width - 1), float(height - 1)),
                                                platform::ColorSpace(space), true);
    if (!bitmap->IsValid()) {
        bitmap.reset();
        return false;
    }
    // The memory stays the bitmap's: the pointer holds until DeleteBitmap or the next
    // CreateBitmap.
    memory->bits = bitmap->Bits();
    memory->bytesPerRow = bitmap->BytesPerRow();
    return true;
}

void VeskApplication::DeleteBitmap()
{
    bitmap.reset();
}

void VeskApplication::DrawBitmap()
{
    if (emulationView != nullptr && bitmap != nullptr) emulationView->DrawBitmap(bitmap.get(), platform::Point{0, 0});
}

uint8_t VeskApplication::IndexForColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    return platform::Screen(window).IndexForColor(red, green, blue, alpha);
}

void VeskApplication::PollInput()
{
    (void)input.Update();
}

void VeskApplication::Warning(const std::string& text)
{
    app::WriteWarning(text);
}

// ---- start-up --------------------------------------------------------------

void VeskApplication::RegisterFileTypes()
{
    VeskMIME::InstallTypes();
}

bool VeskApplication::OpenSettings()
{
    if (settings.Open("vesk") == 0) return true;
    // The engine learns only that opening failed; the reason is kept here for Abort.
    settingsFailure = settings.OpenFailure();
    return false;
}

app::Rect VeskApplication::GetWindowRect(const char* name)
{
    return FromPlatform(settings.GetWindowRect(name));
}

app::Rect VeskApplication::ScreenArea()
{
    return FromPlatform(platform::Screen().AvailableFrame());
}

bool VeskApplication::CreateWindow(const app::Rect& frame)
{
    // The second argument makes this object the window's client, through which menu messages,
    // frame changes and keys come back. The window stays hidden until ShowWindow.
    window = new VeskWindow(ToPlatform(frame), this);   // the application owns it
    return window != nullptr;
}

void VeskApplication::SelectLanguage(const std::string& name)
{
    (void)settings.SetLocale(name.empty() ? nullptr : name.c_str());
}

int VeskApplication::CreateMenuBar()
{
    // Needs the window and the chosen language first. Once added, the bar is the window's to
    // delete.
    menuBar = settings.CreateMenuBar("main");
    if (menuBar == nullptr) return 0;
    window->AddChild(menuBar);
    return int(menuBar->Frame().bottom) + 1;
}

int VeskApplication::OptionType(const char* name)
{
    return settings.Options().GetType(name, 0);
}

std::string VeskApplication::OptionContent(const char* name)
{
    return settings.Options().GetContent(name, "");
}

void VeskApplication::MarkMenuItem(uint32_t code)
{
    if (menuBar == nullptr || code == 0) return;
    if (Xcf::MenuItem* item = Xcf::FindMenuItem(menuBar, code)) item->SetMarked(true);
}

bool VeskApplication::CreateView()
{
    // Sized from the window, so CreateWindow comes first. The view is not attached until
    // AddViewToWindow, which leaves room to place it before.
    emulationView = new platform::View(window->Bounds(), "emulation view", platform::FollowAll);
    return emulationView != nullptr;
}

void VeskApplication::AddViewToWindow()
{
    window->AddChild(emulationView);
}

void VeskApplication::ShowWindow()
{
    window->Show();
}

void VeskApplication::OpenInput()
{
    (void)input.Open(&settings);
}

// ---- shutdown --------------------------------------------------------------

void VeskApplication::CloseInput()
{
    (void)input.Close();
}

bool VeskApplication::WindowFrame(app::Rect* frame)
{
    // A window closed by its close box has stored its frame itself.
    if (window == nullptr || window->IsClosed()) return false;
    // The window's place as a window, not the full-screen canvas.
    *frame = FromPlatform(window->WindowedFrame());
    return true;
}

void VeskApplication::SaveWindowRect(const app::Rect& frame)
{
    (void)settings.SetWindowRect("main", ToPlatform(frame));
}

void VeskApplication::RecoverScreen()
{
    (void)window->RecoverScreen();
}

std::string VeskApplication::CurrentLocaleName()
{
    return settings.GetCurrentLocale();
}

void VeskApplication::SetOptType(const char* name, int value)
{
    (void)settings.SetOptType(name, value);
}

void VeskApplication::SetOptContent(const char* name, const std::string& text)
{
    (void)settings.SetOptContent(name, text.c_str());
}

std::string VeskApplication::CloseSettings()
{
    // Settings that did not open have nothing to save. Otherwise the failure is asked for after
    // Close, so window rectangle and options must be set before this call.
    if (!settings.IsOpen()) return "";
    (void)settings.Close();
    return settings.SaveFailure();
}

void VeskApplication::WriteFailuresAtQuit(const std::vector<std::string>& lines)
{
    if (QuitFromOutside()) {
        for (const std::string& line : lines) app::WriteWarning("not written: " + line);
        return;
    }
    std::string text = "These files could not be written:\n";
    // Each name goes on its own line; the heading's newline and the first name's together leave
    // one blank line between them.
    for (const std::string& line : lines) text += "\n" + line;
    platform::Alert alert("Some files were not written", text.c_str(), "OK");
    alert.Run();
}
