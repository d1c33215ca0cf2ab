// The open file panel and the alert. UI thread only; neither is modal.
#pragma once

#include <memory>
#include <string>

#include "platform/base.h"

namespace platform {

// An open panel. When the user picks files, a RefsReceivedMessage with one
// EntryRef per file in its repeated field "refs" is posted to the
// Application (RefsReceived hook). The panel hides when done and can be
// shown again.
class FilePanel {
public:
    explicit FilePanel(bool allowMultiple = true);
    ~FilePanel();
    FilePanel(const FilePanel&) = delete;
    FilePanel& operator=(const FilePanel&) = delete;

    void Show();
    void Hide();
    bool IsShowing() const;

    struct Inside;

private:
    std::unique_ptr<Inside> inside;
};

// A message box with one button; Go() shows it and returns at once. The
// box on the screen lives on its own until the button or close box is
// pressed; the Alert object may be destroyed right after Go().
class Alert {
public:
    Alert(const char* title, const char* text, const char* button);
    void Go();
    // Shows the box and waits (running the UI thread's events) until its
    // button or close box is pressed. Returns at once when the toolkit
    // shows nothing to anybody (QT_QPA_PLATFORM offscreen or minimal), and
    // when, or as soon as, the program is asked to end from outside (a
    // signal, the session's end; Application::QuitFromOutside).
    void Run();

private:
    std::string title, text, button;
};

}  // namespace platform
