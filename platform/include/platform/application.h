// The application object: owns the toolkit and the UI thread's message loop.
//
// Derive from Application and override the hooks. All hooks run on the UI
// thread (rule 1 in base.h), one at a time, with no platform lock held.
// Start-up: the constructor makes the toolkit (Qt) when none exists yet, so
// windows, menus and views may be made in the derived constructor. Run() then
// delivers, in order: messages posted before Run (if any), ArgvReceived (only
// when argc > 1), ReadyToRun, and every later message until the loop ends.
//
// Quitting: posting QuitRequestedMessage (from any thread; also sent by the
// layer on SIGINT, SIGTERM, SIGHUP and when the desktop session ends, i.e.
// the session manager's "die", not its save requests, which also come for
// checkpoints) calls QuitRequested on the UI thread; when it returns true
// every window still open is closed without its own QuitRequested hook, and
// Run() returns. Quit() ends the loop without asking. Should the toolkit end
// the loop by itself, Run() calls QuitRequested before it returns.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/base.h"
#include "platform/message.h"

namespace platform {

class Window;

class Application {
public:
    // `signature` names the program for the file-type registration
    // ("application/x-vnd.<maker>.<name>"). argc and argv are kept for
    // ArgvReceived; pass those of main.
    Application(const char* signature, int argc, char** argv);
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The running application object (nullptr when none exists).
    static Application* Current();

    const char* Signature() const;

    // Runs the message loop on the calling (UI) thread until the quit.
    // Returns 0.
    int Run();
    // Ends the loop (from any thread) without calling QuitRequested.
    void Quit();

    // Queues a message for the UI thread; callable from any thread. Codes:
    // QuitRequestedMessage, RefsReceivedMessage (field "refs": EntryRef
    // values) and AboutRequestedMessage reach the hooks of the same names,
    // every other code reaches MessageReceived.
    Status PostMessage(const Message& message);
    Status PostMessage(uint32_t code) { return PostMessage(Message(code)); }

    // True once the quit came from outside the program: SIGINT, SIGTERM,
    // SIGHUP or the end of the desktop session (UI thread). Nobody may be
    // there to answer an alert then; alerts do not wait (Alert::Run).
    bool QuitFromOutside() const;
    // What the layer does on such a quit: marks it, ends the alerts waiting
    // for their button and posts QuitRequestedMessage.
    void QuitAskedFromOutside();

    // Hooks.
    virtual bool QuitRequested() { return true; }
    virtual void ReadyToRun() {}
    virtual void ArgvReceived(int32_t argc, char** argv) { (void)argc, (void)argv; }
    virtual void RefsReceived(Message* message) { (void)message; }
    virtual void AboutRequested() {}
    virtual void MessageReceived(Message* message) { (void)message; }

    // The layer's own bookkeeping of windows (used by Window).
    void AddWindow(Window* window);
    void RemoveWindow(Window* window);

    struct Inside;

private:
    void EndLoop();
    std::unique_ptr<Inside> inside;
};

// Runs pending UI-thread work (posted messages, repaints) without a Run()
// loop, for tests on the UI thread; returns when nothing is left.
void ProcessEvents();

// Makes the toolkit once for the whole process (idempotent). Application
// calls it; tests that build windows or menus without an Application may
// call it themselves. Honours QT_QPA_PLATFORM (tests use "offscreen").
void InitToolkit();

}  // namespace platform
