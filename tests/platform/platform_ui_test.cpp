// The toolkit side, headless: application loop and messages, menus and
// marks, windows and their model, drawing and full screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <thread>
#include <vector>

#include "platform/platform.h"
#include "test_environment.h"

// Under LeakSanitizer: the toolkit's font and desktop-bus libraries keep
// allocations for the life of the process. Those reports are not ours and
// would fail every sanitizer run of this test program, so they are left out.
// (The sanitizer asks the program for this function by its fixed name.)
extern "C" const char* __lsan_default_suppressions()
{
    // One pattern per line; a leak is dropped when a pattern matches a module, function or source
    // file in its allocation stack.
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

using namespace platform;

namespace {

constexpr uint32_t Command = FourCC("xCMn");

// Gives the first top-level widget with this title, so a test needs a title that no other living
// window has. Menus are top-level widgets too and are skipped. Gives nullptr when nothing matches.
QWidget* ToolkitWindow(const char* title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QLatin1String(title) && !w->inherits("QMenu")) return w;
    return nullptr;
}

// The toolkit's action of a menu item, found by its text.
QAction* FindAction(QWidget* window, const QString& text) {
    // Depth-first search with an explicit stack, so submenus of any depth are reached. The last
    // action pushed is looked at first: for File with Open, Sound and Help, File is expanded and
    // Help is tested before Open. Menu titles are actions as well and can match.
    std::vector<QAction*> pending;
    for (QMenuBar* bar : window->findChildren<QMenuBar*>())
        for (QAction* a : bar->actions()) pending.push_back(a);
    while (!pending.empty()) {
        QAction* a = pending.back();
        pending.pop_back();
        if (a->text() == text) return a;
        if (a->menu())
            for (QAction* b : a->menu()->actions()) pending.push_back(b);
    }
    return nullptr;
}

// A window that logs what the platform calls on it, so tests can check the hooks after running the
// event loop.
class RecordingWindow : public DirectWindow {
public:
    RecordingWindow(Rect frame, const char* title) : DirectWindow(frame, title) {}
    // Stores a copy, so the tests can read the message after the call has returned.
    void MessageReceived(Message* message) override { received.push_back(*message); }
    // Counts the question even when the answer is no, which lets a test tell a refused close from
    // one that was not asked about.
    bool QuitRequested() override {
        ++quitAsked;
        return allowClose;
    }
    // Appended in order of arrival, so connections.back() is the latest state told to the window.
    void DirectConnected(DirectBufferInfo* info) override { connections.push_back(*info); }
    std::vector<Message> received;
    std::vector<DirectBufferInfo> connections;
    int quitAsked = 0;
    bool allowClose = true;
};

// Owns the windows made through MakeWindow and deletes them after each test, so a test must not
// delete them itself.
class PlatformUiTest : public ::testing::Test {
protected:
    void SetUp() override { InitToolkit(); }
    // The events left over from deleting the windows run here, before the next test starts, and a
    // mode list replaced by a test is put back.
    void TearDown() override {
        for (Window* w : windows) delete w;
        ProcessEvents();
        Screen::ResetModesForTesting();
    }
    RecordingWindow* MakeWindow(Rect frame, const char* title) {
        auto* w = new RecordingWindow(frame, title);
        windows.push_back(w);
        return w;
    }
    std::vector<Window*> windows;
};

}  // namespace

TEST_F(PlatformUiTest, PickingAnItemPostsItsMessageAndLeavesTheMarkAlone) {
    RecordingWindow* window = MakeWindow(Rect(10, 20, 329, 259), "menus");
    auto* bar = new MenuBar(Rect(), "main");
    auto* menu = new Menu("File");
    Message* open = new Message(Command);
    // The menu messages share one code; this field is what identifies Open when the message
    // arrives.
    open->AddInt32("action", int32_t(FourCC("OPEN")));
    auto* openItem = new MenuItem("Open", open, 'O', CommandKey);
    auto* sound = new MenuItem("Sound", new Message(Command));
    auto* help = new MenuItem("Help", new Message(Command));
    menu->AddItem(openItem);
    menu->AddSeparatorItem();
    menu->AddItem(sound);
    menu->AddItem(help);
    bar->AddItem(menu);
    window->AddChild(bar);
    sound->SetMarked(true);
    help->SetEnabled(false);
    // The toolkit's side is looked up after showing the window and running its events, because the
    // checks below read the toolkit's own actions.
    window->Show();
    ProcessEvents();

    QWidget* toolkit = ToolkitWindow("menus");
    ASSERT_NE(toolkit, nullptr);
    QAction* openAction = FindAction(toolkit, "Open");
    QAction* soundAction = FindAction(toolkit, "Sound");
    QAction* helpAction = FindAction(toolkit, "Help");
    ASSERT_TRUE(openAction && soundAction && helpAction);
    EXPECT_EQ(openAction->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_FALSE(helpAction->isEnabled());
    EXPECT_TRUE(soundAction->isChecked());
    // Four items: Open, the separator, Sound and Help. The separator takes an index like the
    // others, here 1.
    EXPECT_EQ(menu->CountItems(), 4);
    EXPECT_TRUE(menu->ItemAt(1)->IsSeparator());

    openAction->trigger();
    EXPECT_TRUE(window->received.empty()) << "Invoke posts; nothing arrives before the loop runs";
    soundAction->trigger();
    // Help is disabled, so triggering it does nothing: three triggers, but two messages below.
    helpAction->trigger();
    ProcessEvents();
    ASSERT_EQ(window->received.size(), 2u);
    int32_t code = 0;
    EXPECT_EQ(window->received[0].FindInt32("action", &code), StatusOk);
    // The field is a signed 32-bit integer, so the code is cast back to unsigned for the
    // comparison.
    EXPECT_EQ(uint32_t(code), FourCC("OPEN"));
    EXPECT_FALSE(openItem->IsMarked());
    EXPECT_FALSE(openAction->isChecked()) << "the toolkit must not mark a picked item";
    // Qt toggles a checkable action when it is triggered. The mark belongs to the program, so both
    // the item and the toolkit's action must still be marked after the pick.
    EXPECT_TRUE(sound->IsMarked());
    EXPECT_TRUE(soundAction->isChecked()) << "the toolkit must not unmark a picked item";
    sound->SetMarked(false);
    EXPECT_FALSE(soundAction->isChecked());
}

TEST_F(PlatformUiTest, MenuBarSpansTheWindowTop) {
    RecordingWindow* window = MakeWindow(Rect(0, 0, 319, 239), "bar");
    auto* bar = new MenuBar(Rect(), "main");
    bar->AddItem(new Menu("File"));
    window->AddChild(bar);
    // The bar was made with an empty Rect; adding it to the window gives it its place. Edges are
    // inclusive, so a window from 0 to 319 gives a right edge of 319. The height follows the font,
    // hence a range and not a number.
    Rect frame = bar->Frame();
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 0);
    EXPECT_EQ(frame.right, 319);
    EXPECT_GT(frame.bottom, 8);
    EXPECT_LT(frame.bottom, 80);
    EXPECT_EQ(window->KeyMenuBar(), bar);
    EXPECT_EQ(bar->GetWindow(), window);
    EXPECT_TRUE(window->RemoveChild(bar));
    EXPECT_EQ(window->KeyMenuBar(), nullptr);
    // Once removed, the bar no longer belongs to the window, so the test has to delete it.
    delete bar;
}

TEST_F(PlatformUiTest, ModelChangesAtOnceFromAnotherThread) {
    RecordingWindow* window = MakeWindow(Rect(50, 60, 305, 299), "model");
    window->Show();
    ProcessEvents();
    // The main thread waits in join and runs no events meanwhile. ResizeTo, MoveTo and Bounds must
    // therefore answer from the model; waiting for the toolkit's thread here would hang.
    std::thread([&] {
        window->ResizeTo(511, 479);
        window->MoveTo(0, 0);
        Rect b = window->Bounds();
        EXPECT_EQ(b, Rect(0, 0, 511, 479));
        EXPECT_EQ(window->Frame(), Rect(0, 0, 511, 479));
    }).join();
    // Now the toolkit's window catches up with the model. Right edge 511 is inclusive, so the
    // widget is 512 wide.
    ProcessEvents();
    QWidget* toolkit = ToolkitWindow("model");
    ASSERT_NE(toolkit, nullptr);
    EXPECT_EQ(toolkit->width(), 512);
    EXPECT_EQ(toolkit->height(), 480);
}

TEST_F(PlatformUiTest, ViewsFollowTheWindowAndDrawThroughThePalette) {
    RecordingWindow* window = MakeWindow(Rect(0, 0, 63, 63), "draw");
    auto* view = new View(Rect(0, 16, 63, 63), "emulation view", FollowAll);
    window->AddChild(view);
    window->Show();
    // The window grows from 64x64 to 128x80. FollowAll keeps the distance to all four edges, so
    // the view's right edge moves by 64 to 127 and its bottom by 16 to 79, while left and top
    // stay.
    window->ResizeTo(127, 79);
    EXPECT_EQ(view->Frame(), Rect(0, 16, 127, 79));

    Bitmap bitmap(Rect(0, 0, 3, 1), ColorCMAP8);
    auto* bits = static_cast<uint8_t*>(bitmap.Bits());
    Screen screen;
    bits[0] = screen.IndexForColor(255, 0, 0);
    bits[1] = screen.IndexForColor(0, 255, 0);
    // The second row starts BytesPerRow() bytes in, which may be more than the four pixels of the
    // width.
    bits[bitmap.BytesPerRow()] = screen.IndexForColor(0, 0, 255);
    ASSERT_TRUE(window->Lock());
    // The point is in the view's coordinates. The view starts at y 16 of the window, so the
    // bitmap's first row lands at y 16 and its second at 17.
    view->DrawBitmap(&bitmap, Point{0, 0});
    window->Unlock();
    ProcessEvents();
    QImage shot = ToolkitWindow("draw")->grab().toImage();
    // The mask drops the alpha byte and leaves red, green and blue.
    EXPECT_EQ(shot.pixel(0, 16) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shot.pixel(1, 16) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(shot.pixel(0, 17) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(shot.pixel(0, 15) & 0xFFFFFF, 0x000000u) << "nothing drawn outside the view";

    // 16-bit pixels hold 5 bits of red, 6 of green and 5 of blue. A full field has to widen to
    // 255: 0xF800 becomes 0xFF0000. Drawn at (4, 4) in the view, the first pixel is at (4, 20) in
    // the window.
    Bitmap wide(Rect(0, 0, 1, 0), ColorRGB16);
    auto* px = static_cast<uint16_t*>(wide.Bits());
    px[0] = 0xF800;   // red
    px[1] = 0x07E0;   // green
    ASSERT_TRUE(window->Lock());
    view->DrawBitmap(&wide, Point{4, 4});
    window->Unlock();
    ProcessEvents();
    shot = ToolkitWindow("draw")->grab().toImage();
    EXPECT_EQ(shot.pixel(4, 20) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shot.pixel(5, 20) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(PlatformUiTest, ClosedWindowsRefuseTheLockButStayValid) {
    RecordingWindow* window = MakeWindow(Rect(0, 0, 99, 99), "close");
    window->Show();
    ProcessEvents();
    ASSERT_TRUE(window->Lock());
    window->Unlock();
    // First round: the window refuses, so the close must be dropped and the lock still granted.
    window->allowClose = false;
    ToolkitWindow("close")->close();   // the close box
    ProcessEvents();
    EXPECT_EQ(window->quitAsked, 1);
    EXPECT_TRUE(window->Lock()) << "a refused close keeps the window";
    window->Unlock();
    window->allowClose = true;
    ToolkitWindow("close")->close();
    ProcessEvents();
    EXPECT_EQ(window->quitAsked, 2);
    // A refused lock is not held, so there is no Unlock after it.
    EXPECT_FALSE(window->Lock());
    EXPECT_TRUE(window->IsClosed());
    ASSERT_FALSE(window->connections.empty());
    // Closing ends the direct connection, and DirectStop is the last state the window hears of.
    EXPECT_EQ(window->connections.back().bufferState, uint32_t(DirectStop));
    EXPECT_EQ(window->PostMessage(Message(Command)), StatusNotAllowed);
    // The window object lives until TearDown, and its geometry can still be read.
    EXPECT_EQ(window->Bounds(), Rect(0, 0, 99, 99));
}

TEST_F(PlatformUiTest, FullScreenIsACanvasOfTheCurrentMode) {
    // Two fixed modes make the test independent of the real screen; TearDown puts the usual list
    // back.
    Screen::SetModeListForTesting({{640, 480, ColorRGB16}, {800, 600, ColorRGB32}});
    RecordingWindow* window = MakeWindow(Rect(30, 40, 285, 279), "full");
    window->Show();
    ProcessEvents();
    ASSERT_FALSE(window->connections.empty());
    EXPECT_EQ(window->connections.back().bufferState, uint32_t(DirectStart));
    EXPECT_EQ(window->connections.back().pixelFormat, ColorRGB32);

    Screen screen(window);
    // Kept so that the mode from before full screen can be set again below.
    DisplayMode desktop;
    ASSERT_EQ(screen.GetMode(&desktop), StatusOk);
    EXPECT_EQ(window->SetFullScreen(true), StatusOk);
    DisplayMode mode{640, 480, ColorRGB16};
    EXPECT_EQ(screen.SetMode(&mode), StatusOk);
    // No events have run since SetMode, so this reads the model and not the toolkit. A 640x480
    // mode gives the inclusive edges 639 and 479.
    EXPECT_EQ(window->Bounds(), Rect(0, 0, 639, 479)) << "the model follows at once";
    EXPECT_EQ(window->Frame(), Rect(0, 0, 639, 479));
    EXPECT_EQ(window->WindowedFrame(), Rect(30, 40, 285, 279)) << "the place as a window is kept";
    EXPECT_EQ(screen.GetColorSpace(), ColorRGB16);
    window->MoveTo(5, 5);                      // ignored in full screen
    ProcessEvents();
    // The direct hooks are checked after ProcessEvents, unlike the geometry above. A change of
    // mode arrives as DirectModify with the new pixel format, not as a stop and a new start.
    EXPECT_EQ(window->connections.back().bufferState, uint32_t(DirectModify));
    EXPECT_EQ(window->connections.back().pixelFormat, ColorRGB16);
    EXPECT_EQ(window->connections.back().bitsPerPixel, 16);

    EXPECT_EQ(screen.SetMode(&desktop), StatusOk);
    EXPECT_EQ(window->SetFullScreen(false), StatusOk);
    // This also shows that MoveTo(5, 5) left the remembered place alone; otherwise the frame would
    // start at 5, 5.
    EXPECT_EQ(window->Frame(), Rect(30, 40, 285, 279)) << "leaving full screen restores the window";
    ProcessEvents();
    EXPECT_EQ(window->connections.back().pixelFormat, ColorRGB32);
    EXPECT_EQ(screen.GetColorSpace(), ColorRGB32);
}

TEST(PlatformScreenModes, TheListOffersBothDepthsOfTheUsualSizes) {
    // No fixture here, so the test starts the toolkit and resets the modes itself.
    InitToolkit();
    Screen::ResetModesForTesting();
    std::vector<DisplayMode> modes;
    ASSERT_EQ(Screen().GetModeList(&modes), StatusOk);
    auto has = [&](DisplayMode m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
    EXPECT_TRUE(has({640, 480, ColorRGB16}));
    EXPECT_TRUE(has({640, 480, ColorRGB32}));
    EXPECT_TRUE(has({800, 600, ColorRGB16}));
    EXPECT_TRUE(has({800, 600, ColorRGB32}));
    DisplayMode desktop;
    ASSERT_EQ(Screen().GetMode(&desktop), StatusOk);
    EXPECT_TRUE(has(desktop));
    Screen::SetModeListForTesting({});
    EXPECT_NE(Screen().GetModeList(&modes), StatusOk);
    // Puts the usual modes back before the next check, so that SetMode fails for the zero width
    // and not for an empty list.
    Screen::ResetModesForTesting();
    DisplayMode bad{0, 480, ColorRGB16};
    EXPECT_EQ(Screen().SetMode(&bad), StatusBadValue);
}

namespace {

// Logs the application's hooks as text in the order they run. ReadyToRun also starts the end of
// the loop, in one of three ways, so that Run returns; raiseSignal goes before toolkitQuit if both
// are set.
class RecordingApp : public Application {
public:
    RecordingApp(int argc, char** argv) : Application("application/x-vnd.test.app", argc, argv) {}
    // Uses the first argument after the program's name. The tests that pass just the name expect
    // no "argv" entry in the log.
    void ArgvReceived(int32_t argc, char** argv) override {
        events.push_back("argv " + std::to_string(argc) + " " + argv[1]);
    }
    void ReadyToRun() override {
        events.push_back("ready");
        if (raiseSignal) {
            raise(SIGTERM);
        } else if (toolkitQuit) {
            // What the toolkit does when the session manager says "die".
            QEvent quit(QEvent::Quit);
            // sendEvent delivers before it returns, so the event can live on the stack.
            QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        } else {
            PostMessage(QuitRequestedMessage);
        }
    }
    void MessageReceived(Message* m) override { events.push_back("message " + std::to_string(m->what)); }
    void RefsReceived(Message* m) override {
        EntryRef ref;
        m->FindRef("refs", &ref);
        events.push_back("refs " + ref.path);
    }
    // Agreeing lets the quit go through; the log shows whether the program was asked at all.
    bool QuitRequested() override {
        events.push_back("quit");
        return true;
    }
    std::vector<std::string> events;
    bool raiseSignal = false;
    bool toolkitQuit = false;
};

}  // namespace

TEST(PlatformApplicationLoop, ArgumentsThenReadyThenMessagesThenQuit) {
    char arg0[] = "vesk", arg1[] = "game.nes";
    char* argv[] = {arg0, arg1, nullptr};
    RecordingApp app(2, argv);
    EXPECT_EQ(Application::Current(), &app);
    Message refs(RefsReceivedMessage);
    refs.AddRef("refs", EntryRef{"/x/a.nes"});
    // The join comes before Run, so both messages are already queued when the loop starts, with
    // the refs first. That fixes the order checked below, and shows that posting from another
    // thread works.
    std::thread([&] {
        app.PostMessage(refs);
        app.PostMessage(FourCC("tEST"));
    }).join();
    auto* window = new RecordingWindow(Rect(0, 0, 9, 9), "app window");
    window->Show();
    EXPECT_EQ(app.Run(), 0);
    ASSERT_EQ(app.events.size(), 5u);
    EXPECT_EQ(app.events[0], "refs /x/a.nes");   // posted before Run, delivered in order
    EXPECT_EQ(app.events[1], "message " + std::to_string(FourCC("tEST")));
    EXPECT_EQ(app.events[2], "argv 2 game.nes");
    EXPECT_EQ(app.events[3], "ready");
    EXPECT_EQ(app.events[4], "quit");
    EXPECT_TRUE(window->IsClosed()) << "quitting closes the windows";
    EXPECT_EQ(window->quitAsked, 0) << "without asking them";
    EXPECT_FALSE(app.QuitFromOutside()) << "the program asked for its own quit";
}

TEST(PlatformApplicationLoop, TerminationSignalBecomesTheQuitMessage) {
    char arg0[] = "vesk";
    char* argv[] = {arg0, nullptr};
    RecordingApp app(1, argv);
    app.raiseSignal = true;
    EXPECT_EQ(app.Run(), 0);
    ASSERT_EQ(app.events.size(), 2u);
    EXPECT_EQ(app.events[0], "ready");
    EXPECT_EQ(app.events[1], "quit");
    // Nobody may be at the screen: alerts are not to wait for an answer.
    EXPECT_TRUE(app.QuitFromOutside());
}

// The session's end reaches the program as the toolkit's quit event for the
// application: it becomes the quit message, so QuitRequested runs (settings
// and battery files are written there) and the windows close, instead of
// the toolkit ending the loop under the program. Catches a quit without
// writing the settings.
TEST(PlatformApplicationLoop, TheToolkitsQuitBecomesTheQuitMessage) {
    char arg0[] = "vesk";
    char* argv[] = {arg0, nullptr};
    RecordingApp app(1, argv);
    app.toolkitQuit = true;
    auto* window = new RecordingWindow(Rect(0, 0, 9, 9), "session window");
    window->Show();
    EXPECT_EQ(app.Run(), 0);
    // Comparing the whole log also shows that QuitRequested ran once and that the quit did not
    // reach MessageReceived as an ordinary message.
    EXPECT_EQ(app.events, (std::vector<std::string>{"ready", "quit"}));
    EXPECT_TRUE(window->IsClosed());
    EXPECT_TRUE(app.QuitFromOutside());
}

TEST_F(PlatformUiTest, KeysOfTheWindowReachTheKeyState) {
    RecordingWindow* window = MakeWindow(Rect(0, 0, 99, 99), "keys");
    window->Show();
    ProcessEvents();
    QWidget* toolkit = ToolkitWindow("keys");
    ASSERT_NE(toolkit, nullptr);
    // The key state is shared by the whole process, so the test starts from a cleared one.
    ClearKeyStates();
    // One bit per key, lowest bit first: code 19 is bit 3 of byte 2. The state is read afresh on
    // each call.
    auto held = [](uint8_t code) {
        KeyInfo info;
        GetKeyInfo(&info);
        return (info.keyStates[code / 8] >> (code % 8)) & 1;
    };
    // X11 gives the Linux code + 8: left is 105 + 8.
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, 113, 0, 0);
    QCoreApplication::sendEvent(toolkit, &left);
    EXPECT_TRUE(held(KeyLeft));
    // Without a scan code (this headless backend) the toolkit's key is used.
    QKeyEvent z(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, 0, 0, 0, QStringLiteral("z"));
    QCoreApplication::sendEvent(toolkit, &z);
    EXPECT_TRUE(held(KeyZ));
    // The last argument marks the event as auto-repeat. A held key may send such releases between
    // its presses, and taking them for real ones would make the key flicker.
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Z, Qt::NoModifier, 0, 0, 0, QStringLiteral("z"), true);
    QCoreApplication::sendEvent(toolkit, &repeat);
    EXPECT_TRUE(held(KeyZ)) << "auto-repeat releases are not releases";
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier, 113, 0, 0);
    QCoreApplication::sendEvent(toolkit, &up);
    EXPECT_FALSE(held(KeyLeft));
    // Left is already up, so Z is the key still held that has to be let go when the program loses
    // the focus.
    QEvent away(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &away);
    EXPECT_FALSE(held(KeyZ)) << "leaving the program lets every key go";
}

TEST(PlatformDialogs, TheFilePanelAndDroppedFilesPostRefs) {
    char arg0[] = "vesk";
    char* argv[] = {arg0, nullptr};
    // The panel and the window below send their files to the current application, so one must
    // exist. Run is not called; ProcessEvents delivers its messages.
    RecordingApp app(1, argv);
    // A writable array, because mkdtemp replaces the XXXXXX in place.
    char name[] = "/tmp/vesk-panel-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    std::string folder = name;
    std::string game = folder + "/game.nes";
    // An empty file is enough, but it has to exist: the dialog is in the mode that accepts
    // existing files.
    fclose(fopen(game.c_str(), "w"));

    FilePanel panel(true);
    panel.Show();
    ProcessEvents();
    EXPECT_TRUE(panel.IsShowing());
    QFileDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    // As a person would: type the name and press Open.
    auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameEdit, nullptr);
    nameEdit->setText(QString::fromStdString(game));
    // accept is not public in QFileDialog, so it is called by name through the meta-object; the
    // result tells whether it was found.
    ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "accept"));
    ProcessEvents();
    EXPECT_FALSE(panel.IsShowing()) << "the panel hides when done";
    ASSERT_EQ(app.events.size(), 1u);
    EXPECT_EQ(app.events[0], "refs " + game);

    auto* window = new RecordingWindow(Rect(0, 0, 99, 99), "drop");
    window->Show();
    ProcessEvents();
    QMimeData data;
    // Two URLs are dropped, one of them not a local file. A single refs entry is expected, so the
    // remote one must be left out.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(game)), QUrl("https://example.invalid/x.nes")});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QWidget* target = ToolkitWindow("drop");
    ASSERT_NE(target, nullptr);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted()) << "the window takes files";
    QCoreApplication::sendEvent(target, &drop);
    ProcessEvents();
    ASSERT_EQ(app.events.size(), 2u);
    EXPECT_EQ(app.events[1], "refs " + game);
    EXPECT_TRUE(window->received.empty()) << "dropped files go to the application";
    // The file goes first, since rmdir removes empty folders only.
    unlink(game.c_str());
    rmdir(folder.c_str());
}

TEST_F(PlatformUiTest, ChildrenDeletedWhileInAWindowLeaveIt) {
    RecordingWindow* window = MakeWindow(Rect(0, 0, 99, 99), "children");
    auto* bar = new MenuBar(Rect(), "main");
    bar->AddItem(new Menu("File"));
    auto* view = new View(Rect(0, 20, 99, 99), "view", FollowAll);
    auto* kept = new View(Rect(0, 0, 9, 9), "kept", FollowNone);
    window->AddChild(bar);
    window->AddChild(view);
    window->AddChild(kept);
    window->Show();
    ProcessEvents();
    // Closes the window but does not delete it, so the three children are still in it when two of
    // them are deleted below.
    window->Quit();
    ProcessEvents();
    delete bar;    // closed window, bar still in it
    delete view;
    // The deleted bar must have taken itself out of the window; otherwise the window would keep a
    // pointer to freed memory and delete it again in TearDown.
    EXPECT_EQ(window->KeyMenuBar(), nullptr);
    EXPECT_FALSE(window->RemoveChild(view));
    EXPECT_EQ(kept->GetWindow(), window);
    // TearDown deletes the window and with it the remaining view, once.
}
