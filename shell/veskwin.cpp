// The program's window: menu messages to the application, the close box,
// the canvas description for the full-screen path, and the display-mode
// choice for full screen.
#include "veskwin.h"

#include "platform/application.h"
#include "platform/bitmap.h"
#include "xcf.h"

namespace {

// Forwards menu, key and close events to a client and switches the display between a window and
// full screen. DirectConnected stores a copy of the buffer description under bufferLock, and
// LockBufferInfo returns a pointer to that copy with the lock still held, so each non-null result
// needs one UnlockBufferInfo. SetFullScreen(true) fills savedMode, which SetFullScreen(false) and
// RecoverScreen apply later.
bool SixteenBitClass(platform::ColorSpace space) {
    return space == platform::ColorRGB16 || space == platform::ColorRGB15 || space == platform::ColorRGBA15;
}

}  // namespace

// The cast gives null when there is no current application or it is not a VeskWindowClient, so
// every use of client is guarded.
VeskWindow::VeskWindow(platform::Rect frame, VeskWindowClient* owner)
    : platform::DirectWindow(frame, "VESK"),
      client(owner ? owner : dynamic_cast<VeskWindowClient*>(platform::Application::Current())) {}

VeskWindow::~VeskWindow() = default;

void VeskWindow::MessageReceived(platform::Message* message) {
    if (message->what == Xcf::MenuMessage) {
        if (client) client->MenuAction(message);
        return;
    }
    platform::DirectWindow::MessageReceived(message);
}

bool VeskWindow::QuitRequested() {
    // The place as a window, also when closed in full screen: the next
    // start puts the window back there.
    if (client) client->SaveWindowPosition(WindowedFrame());
    if (platform::Application* app = platform::Application::Current())
        app->PostMessage(platform::QuitRequestedMessage);
    return true;
}

void VeskWindow::KeyDown(uint8_t keyCode) {
    if (client) client->KeyDown(keyCode);
}

void VeskWindow::DirectConnected(platform::DirectBufferInfo* info) {
    // The flag and the copy change under one lock, so a reader never pairs a new state with an old
    // description.
    bufferLock.Lock();
    connected = (info->bufferState & platform::DirectModeMask) != platform::DirectStop;
    bufferInfo = *info;
    bufferLock.Unlock();
}

platform::DirectBufferInfo* VeskWindow::LockBufferInfo() {
    bufferLock.Lock();
    if (connected) return &bufferInfo;
    bufferLock.Unlock();
    return nullptr;
}

void VeskWindow::UnlockBufferInfo() { bufferLock.Unlock(); }

int VeskWindow::ChooseDisplayMode(const std::vector<platform::DisplayMode>& modes) {
    int exact = -1, best = -1;
    for (size_t i = 0; i < modes.size(); ++i) {
        const platform::DisplayMode& mode = modes[i];
        if (mode.virtualWidth == 640 && mode.virtualHeight == 480) {
            if (SixteenBitClass(mode.space)) {
                exact = int(i);
                break;
            }
            // This choice is provisional. With 640x480 of another class at index 0 and 800x600 of
            // 16-bit class at index 1, best goes from 0 to 1; a 16-bit 640x480 at index 2 would
            // then end the walk.
            best = int(i);
        }
        if (mode.virtualWidth > 800 || mode.virtualHeight > 600) continue;
        if (!SixteenBitClass(mode.space)) continue;
        if (best < 0) {
            best = int(i);
            continue;
        }
        const platform::DisplayMode& b = modes[size_t(best)];
        if (!SixteenBitClass(b.space) || b.virtualWidth > mode.virtualWidth ||
            (b.virtualWidth <= mode.virtualWidth && b.virtualHeight > mode.virtualHeight))
            best = int(i);
    }
    return exact >= 0 ? exact : best;
}

platform::Status VeskWindow::SetFullScreen(bool on) {
    platform::Screen screen(this);
    if (on) {
        platform::DisplayMode current;
        platform::Status status = screen.GetMode(&current);
        if (status != platform::StatusOk) return status;
        savedMode = current;
        std::vector<platform::DisplayMode> modes;
        if (screen.GetModeList(&modes) != platform::StatusOk) modes.clear();
        int chosen = ChooseDisplayMode(modes);
        // Nothing has been switched yet, so an empty or unsuitable list leaves the window as it
        // was.
        if (chosen < 0) return platform::StatusOk;
        status = platform::DirectWindow::SetFullScreen(true);
        if (status == platform::StatusOk) status = screen.SetMode(&modes[size_t(chosen)], false);
        return status;
    }
    // The mode goes back first; if that fails, the window stays in full screen and the caller gets
    // the status.
    platform::Status status = screen.SetMode(&savedMode, false);
    if (status == platform::StatusOk) status = platform::DirectWindow::SetFullScreen(false);
    return status;
}

platform::Status VeskWindow::RecoverScreen() {
    platform::Screen screen;
    return screen.SetMode(&savedMode, false);
}
