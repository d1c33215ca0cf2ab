// Windows, the direct (full-screen capable) window and views.
//
// A Window keeps a model (frame, bounds, full-screen state, children and the
// picture its views have drawn) guarded by its own lock; the toolkit window
// follows the model on the UI thread (rule 3 in base.h). Lock()/Unlock() are
// the window lock: take it around View::MoveTo and View::DrawBitmap from any
// thread, after the application's own lock when both are needed (rule 2).
// Operations without a note take the lock themselves and may be called from
// any thread.
//
// Client area: Bounds() is (0, 0, width, height) inclusive, so a window of
// Bounds (0, 0, 255, 239) shows 256 x 240 pixels. Frame() is the window's
// place on the screen: its left and top are those of the window with its
// decorations (title bar and border, as the window manager draws them; the
// client area's own corner without a window manager), its width and height
// those of the client area. MoveTo places the window by that corner, so the
// title bar of a window moved to (0, 0) is on the screen. The window is not
// resizable by the user.
//
// Lifetime: a Window is made on the UI thread and then belongs to the
// Application, which deletes it when it is destroyed; never delete one
// yourself. Once closed (close box, Quit(), application quit) Lock() fails
// and drawing does nothing, but the object stays valid (rule 4).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base.h"
#include "platform/message.h"

namespace platform {

class Bitmap;
class MenuBar;
class View;

class Window {
public:
    Window(Rect frame, const char* title);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // False once the window is closed; else true with the lock held
    // (recursive: each Lock needs an Unlock).
    bool Lock();
    void Unlock();
    bool IsLocked() const;
    bool IsClosed() const;

    void Show();                      // UI thread; the window appears
    void Quit();                      // closes without asking QuitRequested
    const char* Title() const;

    Rect Bounds() const;              // (0, 0, width, height) of the client area
    Rect Frame() const;               // the window's place (above); the canvas in full screen
    // The window's place as a window: Frame(), or in full screen the place
    // it had before and gets back when it leaves full screen.
    Rect WindowedFrame() const;
    void MoveTo(float x, float y);    // the decorated window's top-left corner
    void ResizeTo(float width, float height);   // Bounds becomes (0, 0, width, height)

    // Children, UI thread only. The window takes ownership of what is
    // added; RemoveChild gives it back. A child deleted while in the window
    // leaves it first. A menu bar spans the top of the
    // client area at (0, 0); its Frame() tells its height.
    void AddChild(View* view);
    void AddChild(MenuBar* menuBar);
    bool RemoveChild(View* view);
    bool RemoveChild(MenuBar* menuBar);
    // The menu bar whose shortcuts the window answers (the last added bar
    // by default).
    void SetKeyMenuBar(MenuBar* menuBar);
    MenuBar* KeyMenuBar() const;

    // Queues a message for this window's MessageReceived on the UI thread
    // (from any thread). Dropped when the window is closed.
    Status PostMessage(const Message& message);

    // Hooks (UI thread).
    virtual void MessageReceived(Message* message) { (void)message; }
    // The close box: return true to close the window.
    virtual bool QuitRequested() { return true; }
    // A key pressed in the window (not a repeat), after the key-state
    // snapshot took it: the key code as in KeyInfo (input.h), 0 for a key
    // without one.
    virtual void KeyDown(uint8_t keyCode) { (void)keyCode; }

    struct Inside;
    Inside& Internals() const { return *inside; }

protected:
    std::unique_ptr<Inside> inside;
};

// What a direct window reports of its screen canvas (DirectConnected).
enum DirectBufferState : uint32_t {
    DirectStart = 0,      // the canvas exists (window shown)
    DirectStop = 1,       // the canvas is gone (window hidden or closed)
    DirectModify = 2,     // the canvas changed (size or pixel format)
    DirectModeMask = 15,
};

struct DirectBufferInfo {
    uint32_t bufferState = DirectStop;   // DirectStart / DirectStop / DirectModify
    ColorSpace pixelFormat = ColorSpaceNone;   // format of the canvas
    int32_t bitsPerPixel = 0;
    int32_t bytesPerRow = 0;
    Rect windowBounds;                   // the canvas in screen coordinates
    Rect clipBounds;                     // the visible part (all of it here)
};

// A window that can go full screen. Full screen never changes the
// monitor's mode: the screen's current DisplayMode (Screen::SetMode) becomes
// a canvas of that size and pixel format, which is shown scaled to the whole
// monitor with its aspect kept (nearest neighbour, black borders). While in
// full screen Bounds() and Frame() are the canvas (0, 0, w - 1, h - 1),
// MoveTo and ResizeTo change nothing, and the menu bar is not shown (its
// shortcuts still work). Leaving full screen restores the window as it was.
class DirectWindow : public Window {
public:
    DirectWindow(Rect frame, const char* title);
    ~DirectWindow() override;

    // Any thread: the model switches at once, the toolkit follows.
    Status SetFullScreen(bool enable);
    bool IsFullScreen() const;

    // Hook, UI thread: called when the window is shown (DirectStart), when
    // the canvas changes size or format (DirectModify) and when the window
    // is closed (DirectStop). In a window the canvas is the client area in
    // the desktop's format (ColorRGB32).
    virtual void DirectConnected(DirectBufferInfo* info) { (void)info; }
};

// Resizing modes of a view.
enum ViewResizing : uint32_t {
    FollowNone = 0,       // keeps its size and place
    FollowAll = 1,        // keeps its distance to every side of the window
};

// A rectangle of a window where bitmaps are drawn. Made free; added to a
// window (which then owns it).
class View {
public:
    View(Rect frame, const char* name, ViewResizing resizing);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    const char* Name() const;
    Window* GetWindow() const;     // nullptr until added
    Rect Frame() const;            // in the window's coordinates
    Rect Bounds() const;           // (0, 0, width, height)
    // Hold the window lock (when the view is in a window).
    void MoveTo(float x, float y);
    void ResizeTo(float width, float height);
    // Copies the bitmap into the window's picture with its top-left corner
    // at `where` of the view (clipped to the view), then has the toolkit
    // repaint. Hold the window lock. 8-bit bitmaps go through the screen
    // palette (Screen::ColorForIndex).
    void DrawBitmap(const Bitmap* bitmap, Point where);

    struct Inside;
    Inside& Internals() const { return *inside; }

private:
    std::unique_ptr<Inside> inside;
};

}  // namespace platform
