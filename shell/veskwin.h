// The program's one window, titled "VESK": carries the menu bar and the
// emulation view (both added by the application), sends menu messages to
// the application, keeps a copy of the screen canvas description for the
// full-screen path of the per-frame routine, and switches between a window
// and full screen by choosing a display mode.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base.h"
#include "platform/locker.h"
#include "platform/message.h"
#include "platform/window.h"

// What the window needs of the application. VeskApplication implements it;
// the window finds it as platform::Application::Current() unless one is
// given to the constructor.
class VeskWindowClient {
public:
    virtual ~VeskWindowClient() = default;
    // A menu message (code Xcf::MenuMessage), on the UI thread.
    virtual int MenuAction(platform::Message* message) = 0;
    // Stores the window's frame as the rectangle of window "main".
    virtual void SaveWindowPosition(platform::Rect frame) = 0;
    // A key pressed in the window (platform key code), on the UI thread.
    virtual void KeyDown(uint8_t keyCode) { (void)keyCode; }
};

class VeskWindow : public platform::DirectWindow {
public:
    explicit VeskWindow(platform::Rect frame, VeskWindowClient* client = nullptr);
    ~VeskWindow() override;

    // Menu messages go to the client's MenuAction.
    void MessageReceived(platform::Message* message) override;
    // The close box: stores the frame through the client, posts the quit
    // message to the application and closes.
    bool QuitRequested() override;
    // Keys pressed in the window go to the client.
    void KeyDown(uint8_t keyCode) override;
    // Keeps a copy of the canvas description under the description lock.
    void DirectConnected(platform::DirectBufferInfo* info) override;

    // When connected: the description, with the lock kept until
    // UnlockBufferInfo. Otherwise nullptr (no lock kept).
    platform::DirectBufferInfo* LockBufferInfo();
    void UnlockBufferInfo();

    // Full screen in the display mode the choice below picks (the screen's
    // mode in force is saved first; no suitable mode: 0 and nothing
    // changes); back to a window in the saved mode. 0 or the failing status.
    platform::Status SetFullScreen(bool on);
    // Puts the saved display mode back.
    platform::Status RecoverScreen();

    // The display-mode choice, one walk in list order: a 640 x 480 mode of
    // 16-bit class (ColorRGB16, ColorRGB15, ColorRGBA15) wins at once; a
    // 640 x 480 mode of another class becomes the best so far; otherwise a
    // 16-bit-class mode no larger than 800 x 600 becomes the best when there
    // is none yet, or the best is not of the 16-bit class, or is wider, or
    // (not wider) taller. The index into `modes`, or -1 when none qualifies.
    static int ChooseDisplayMode(const std::vector<platform::DisplayMode>& modes);

private:
    VeskWindowClient* client;
    bool connected = false;
    platform::DirectBufferInfo bufferInfo;
    platform::Locker bufferLock;
    platform::DisplayMode savedMode;
};
