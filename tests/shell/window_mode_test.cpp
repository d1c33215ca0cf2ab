// The program's window: its title, menu messages, the close box, the canvas
// description, and the display-mode choice for full screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <vector>

#include "platform/application.h"
#include "platform/bitmap.h"
#include "veskwin.h"
#include "xcf.h"

using platform::ColorRGB15;
using platform::ColorRGB16;
using platform::ColorRGB32;
using platform::ColorRGBA15;
using platform::ColorCMAP8;
using platform::DisplayMode;

// Checks how VeskWindow picks a display mode from a list, what it passes on when a menu message or
// a close request comes, and how it enters and leaves full screen. FakeClient records the actions
// and frames given to it, and QuitCounter counts quit requests and refuses them. Messages and
// window events are handled in ProcessEvents, so the tests call it before they look at the
// results. The tests that go to full screen set their own mode list first and reset it at the end.
TEST(DisplayModeChoice, FollowsTheWalkOverTheModeList) {
    struct Case {
        const char* what;
        std::vector<DisplayMode> modes;
        // An index into modes, or -1 when none of them suits.
        int chosen;
    };
    // Where no 640x480 mode is present, width decides first and then height: in the equal-width
    // row 350 lines beat 400, and the later 360 does not beat 350, so index 1 stays. The limit of
    // 800x600 is exact, so 800x601 is passed over.
    const Case cases[] = {
        {"no modes", {}, -1},
        {"800x600 and 640x400 in 16 bits: the narrower wins first",
         {{800, 600, ColorRGB16}, {640, 400, ColorRGB16}}, 1},
        {"a 640x480 16-bit mode anywhere wins",
         {{640, 400, ColorRGB16}, {320, 240, ColorRGB15}, {1024, 768, ColorRGB16}, {640, 480, ColorRGB16}, {512, 384, ColorRGB16}}, 3},
        {"the first 640x480 16-bit-class mode stops the walk",
         {{640, 480, ColorRGBA15}, {640, 480, ColorRGB16}}, 0},
        {"only 32-bit modes up to 800x600 and a 640x480 32-bit mode",
         {{800, 600, ColorRGB32}, {640, 480, ColorRGB32}, {320, 240, ColorRGB32}}, 1},
        {"modes larger than 800x600 are passed over", {{1024, 768, ColorRGB16}, {800, 601, ColorRGB16}}, -1},
        {"other depths are passed over", {{640, 400, ColorRGB32}, {320, 200, ColorCMAP8}}, -1},
        {"equal width: the lower wins", {{640, 400, ColorRGB16}, {640, 350, ColorRGB16}, {640, 360, ColorRGB16}}, 1},
        {"a 16-bit mode replaces a 640x480 32-bit best",
         {{640, 480, ColorRGB32}, {800, 600, ColorRGB16}}, 1},
        {"a later 640x480 32-bit mode replaces a 16-bit best",
         {{640, 400, ColorRGB16}, {640, 480, ColorRGB32}}, 1},
        {"a wider 16-bit mode does not replace a narrower one",
         {{512, 384, ColorRGB16}, {800, 600, ColorRGB16}}, 0},
        {"the layer's own list picks 640x480 in 16 bits",
         {{640, 480, ColorRGB16}, {800, 600, ColorRGB16}, {1280, 1024, ColorRGB16}, {640, 480, ColorRGB32},
          {800, 600, ColorRGB32}, {1280, 1024, ColorRGB32}}, 0},
    };
    // ChooseDisplayMode is static and works on the list alone, so this test needs neither an
    // application nor a window.
    for (const Case& c : cases) EXPECT_EQ(VeskWindow::ChooseDisplayMode(c.modes), c.chosen) << c.what;
}

namespace {

class FakeClient : public VeskWindowClient {
public:
    int MenuAction(platform::Message* message) override {
        // Stays 0 if the message has no action field, so such a message would be recorded as
        // action 0.
        int32_t code = 0;
        message->FindInt32("action", &code);
        // The message carries the packed action as a signed number; the cast back restores the
        // same 32 bits.
        actions.push_back(uint32_t(code));
        return 0;
    }
    void SaveWindowPosition(platform::Rect frame) override { frames.push_back(frame); }
    std::vector<uint32_t> actions;
    std::vector<platform::Rect> frames;
};

class QuitCounter : public platform::Application {
public:
    QuitCounter() : platform::Application("application/x-vnd.test.window", 0, nullptr) {}
    bool QuitRequested() override {
        ++quits;
        // Refusing keeps the application alive after the close box, so the test can go on and see
        // whether a second request arrives.
        return false;
    }
    void MessageReceived(platform::Message* message) override { others.push_back(message->what); }
    int quits = 0;
    std::vector<uint32_t> others;
};

QWidget* ToolkitWindow(const char* title) {
    // Visibility is checked as well as the title, since a window that is closed may still be in
    // Qt's list. The result is null if none matches.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QLatin1String(title) && w->isVisible()) return w;
    return nullptr;
}

}  // namespace

TEST(VeskWindowTest, MenuMessagesGoToTheClientAndTheCloseBoxQuitsOnce) {
    QuitCounter app;
    FakeClient client;
    auto* window = new VeskWindow(platform::Rect(64, 64, 383, 303), &client);
    EXPECT_STREQ(window->Title(), "VESK");
    window->Show();
    platform::ProcessEvents();

    platform::Message menu(Xcf::MenuMessage);
    menu.AddInt32("action", int32_t(Xcf::PackAction("Sc2x")));
    window->PostMessage(menu);
    // A message of another kind must not reach the client, so just one action is expected after
    // both are posted.
    window->PostMessage(platform::Message(platform::FourCC("othr")));
    platform::ProcessEvents();
    ASSERT_EQ(client.actions.size(), 1u);
    EXPECT_EQ(client.actions[0], Xcf::PackAction("Sc2x"));

    QWidget* toolkit = ToolkitWindow("VESK");
    ASSERT_NE(toolkit, nullptr);
    // Closing the Qt widget takes the path of the user's close box, unlike a call to the window's
    // own Quit.
    toolkit->close();
    platform::ProcessEvents();
    ASSERT_EQ(client.frames.size(), 1u) << "the frame is stored before the window goes";
    // Rectangles include their right and bottom edges: 64 to 383 is 320 pixels and 64 to 303 is
    // 240.
    EXPECT_EQ(client.frames[0], platform::Rect(64, 64, 383, 303));
    EXPECT_EQ(app.quits, 1) << "exactly one quit request";
    EXPECT_FALSE(window->Lock()) << "closed";
    // A second close of the same widget must neither store the frame again nor send another quit
    // request.
    toolkit->close();
    platform::ProcessEvents();
    EXPECT_EQ(app.quits, 1);
    EXPECT_EQ(client.frames.size(), 1u);
}

TEST(VeskWindowTest, ClosedInFullScreenItStoresItsPlaceAsAWindow) {
    QuitCounter app;
    FakeClient client;
    // With a single 640x480 mode in the list, the choice does not depend on the machine's display.
    platform::Screen::SetModeListForTesting({{640, 480, ColorRGB16}});
    auto* window = new VeskWindow(platform::Rect(64, 64, 383, 303), &client);
    window->Show();
    platform::ProcessEvents();
    ASSERT_EQ(window->SetFullScreen(true), platform::StatusOk);
    platform::ProcessEvents();
    QWidget* toolkit = ToolkitWindow("VESK");
    ASSERT_NE(toolkit, nullptr);
    toolkit->close();
    platform::ProcessEvents();
    ASSERT_EQ(client.frames.size(), 1u);
    // The frame from before the switch is what the next start needs; the canvas here would be 0,
    // 0, 639, 479.
    EXPECT_EQ(client.frames[0], platform::Rect(64, 64, 383, 303)) << "not the full-screen canvas";
    (void)window->RecoverScreen();
    // The mode list is shared by all screens in the process, so it has to be put back for the
    // tests that follow.
    platform::Screen::ResetModesForTesting();
}

TEST(VeskWindowTest, TheCanvasDescriptionIsThereOnlyWhileConnected) {
    platform::InitToolkit();
    FakeClient client;
    VeskWindow window(platform::Rect(0, 0, 255, 239), &client);
    EXPECT_EQ(window.LockBufferInfo(), nullptr) << "not connected before it is shown";
    window.Show();
    platform::ProcessEvents();
    // A pointer that is not null comes with the lock held and has to be paired with
    // UnlockBufferInfo, as below; the null cases here are not unlocked.
    platform::DirectBufferInfo* info = window.LockBufferInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->pixelFormat, ColorRGB32);
    window.UnlockBufferInfo();
    platform::DirectBufferInfo stop;
    stop.bufferState = platform::DirectStop;
    // Calls the hook directly with a stop state, which must withdraw the description while the
    // window itself is still open.
    window.DirectConnected(&stop);
    EXPECT_EQ(window.LockBufferInfo(), nullptr);
    window.Quit();
    platform::ProcessEvents();
}

TEST(VeskWindowTest, FullScreenTakesTheChosenModeAndGivesItBack) {
    platform::InitToolkit();
    // The suitable mode is neither first nor last: 640x480 in 16 bits at index 1 must win over
    // both 800x600 modes.
    platform::Screen::SetModeListForTesting({{800, 600, ColorRGB32}, {640, 480, ColorRGB16}, {800, 600, ColorRGB16}});
    FakeClient client;
    VeskWindow window(platform::Rect(64, 64, 383, 303), &client);
    window.Show();
    platform::ProcessEvents();
    platform::Screen screen(&window);
    DisplayMode before;
    // Whatever mode the screen starts in is kept here, so the checks for its return do not assume
    // a particular one.
    ASSERT_EQ(screen.GetMode(&before), platform::StatusOk);

    EXPECT_EQ(window.SetFullScreen(true), platform::StatusOk);
    EXPECT_TRUE(window.IsFullScreen());
    EXPECT_EQ(window.Bounds(), platform::Rect(0, 0, 639, 479));
    DisplayMode now;
    ASSERT_EQ(screen.GetMode(&now), platform::StatusOk);
    EXPECT_EQ(now, (DisplayMode{640, 480, ColorRGB16}));
    // Lets the canvas for the new mode connect before its description is read.
    platform::ProcessEvents();
    platform::DirectBufferInfo* info = window.LockBufferInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->pixelFormat, ColorRGB16) << "the canvas format reaches the description";
    window.UnlockBufferInfo();

    EXPECT_EQ(window.SetFullScreen(false), platform::StatusOk);
    EXPECT_FALSE(window.IsFullScreen());
    EXPECT_EQ(window.Frame(), platform::Rect(64, 64, 383, 303));
    ASSERT_EQ(screen.GetMode(&now), platform::StatusOk);
    EXPECT_EQ(now, before) << "the saved mode is back";

    // No suitable mode: nothing happens and the result is still 0.
    platform::Screen::SetModeListForTesting({{1024, 768, ColorRGB32}});
    // The status does not tell whether the switch took place, so a caller has to ask IsFullScreen.
    EXPECT_EQ(window.SetFullScreen(true), platform::StatusOk);
    EXPECT_FALSE(window.IsFullScreen());
    platform::Screen::SetModeListForTesting({});
    EXPECT_EQ(window.SetFullScreen(true), platform::StatusOk);
    EXPECT_FALSE(window.IsFullScreen());

    platform::Screen::SetModeListForTesting({{640, 480, ColorRGB16}});
    EXPECT_EQ(window.SetFullScreen(true), platform::StatusOk);
    // RecoverScreen brings the saved mode back without a call to SetFullScreen(false).
    EXPECT_EQ(window.RecoverScreen(), platform::StatusOk);
    ASSERT_EQ(screen.GetMode(&now), platform::StatusOk);
    EXPECT_EQ(now, before);
    window.Quit();
    platform::ProcessEvents();
    platform::Screen::ResetModesForTesting();
}
