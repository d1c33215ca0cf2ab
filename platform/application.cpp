// The application object over Qt: the toolkit, the message loop on the UI
// thread, posting from any thread, and quitting on signals and session end.
//
// The session's end: the session manager first asks every client to save
// (the toolkit's commitDataRequest), then tells it to die, which the toolkit
// turns into a quit event for the application. The save request also comes
// for a checkpoint of a session that goes on, so only the quit event ends
// the program: it becomes the quit message, as a signal does.
#include "platform/application.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "internal.h"
#include "platform/window.h"

namespace platform {

namespace {
// Moves work to the UI thread as queued calls on one QObject, the receiver, which is made and
// destroyed with the Application. PostMessage and Quit add to that queue, and the loop in Run
// takes the calls in order and hands messages to the hooks. Signals take a longer path: the
// handler writes a byte to a pipe, a notifier sees it on the UI thread, and only there is a quit
// message posted. The pipe, the toolkit and the current pointer are shared by the process; the
// window list and loop pointer belong to one Application.
std::atomic<Application*> current{nullptr};
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    char byte = 1;
    ssize_t ignored = write(signalPipe[1], &byte, 1);
    (void)ignored;
}

// The toolkit's quit event for the application (the session manager's
// "die") becomes the quit message; left to the toolkit it would end every
// event loop at once, without QuitRequested.
class QuitEventFilter : public QObject {
public:
    explicit QuitEventFilter(Application* owner) : application(owner) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit) return false;
        application->QuitAskedFromOutside();
        return true;
    }

private:
    Application* application;
};
}  // namespace

void InitToolkit() {
    if (QCoreApplication::instance()) return;
    // QApplication keeps references to argc and argv, so both must live as long as it does; hence
    // the statics.
    static int argc = 1;
    static char name[] = "vesk";
    static char* argv[] = {name, nullptr};
    // Made once and kept for the life of the process, so tests may make and
    // destroy several Application objects.
    auto* app = new QApplication(argc, argv);
    app->setQuitOnLastWindowClosed(false);
    (void)internal::DesktopMode();   // the desktop's size, for other threads
}

void ProcessEvents() {
    if (!QCoreApplication::instance()) return;
    // Work run in one round may queue more, so the rounds repeat; the fixed limit keeps work that
    // always requeues itself from looping forever.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}


struct Application::Inside {
    std::string signature;
    int argc = 0;
    char** argv = nullptr;
    QObject* receiver = nullptr;          // lives on the UI thread; posted work runs in its context
    QEventLoop* loop = nullptr;
    bool loopEndedHere = false;           // the layer ended the loop (Quit, or the quit message)
    QSocketNotifier* signalNotifier = nullptr;
    QuitEventFilter* quitFilter = nullptr;
    std::vector<Window*> windows;
    bool quitFromOutside = false;         // UI thread
};

Application::Application(const char* signature, int argc, char** argv) : inside(std::make_unique<Inside>()) {
    InitToolkit();
    inside->signature = signature ? signature : "";
    inside->argc = argc;
    inside->argv = argv;
    inside->receiver = new QObject();
    current.store(this);

    if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) signalPipe[0] = signalPipe[1] = -1;
    if (signalPipe[0] >= 0) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGHUP, &action, nullptr);
        inside->signalNotifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, inside->receiver);
        QObject::connect(inside->signalNotifier, &QSocketNotifier::activated, inside->receiver, [this] {
            char bytes[16];
            while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            QuitAskedFromOutside();
        });
    }
    inside->quitFilter = new QuitEventFilter(this);
    QCoreApplication::instance()->installEventFilter(inside->quitFilter);
}

Application::~Application() {
    // Windows belong to the application; delete the newest first.
    while (!inside->windows.empty()) delete inside->windows.back();
    delete inside->quitFilter;   // leaves the toolkit's list of filters
    if (inside->signalNotifier) {
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
    }
    delete inside->receiver;   // pending posted work for this application is dropped with it
    Application* self = this;
    current.compare_exchange_strong(self, nullptr);
}

Application* Application::Current() { return current.load(); }

void Application::QuitAskedFromOutside() {
    inside->quitFromOutside = true;
    // An alert waiting for its button would keep the program until someone
    // pressed it.
    internal::EndAlerts();
    (void)PostMessage(QuitRequestedMessage);
}

bool Application::QuitFromOutside() const { return inside->quitFromOutside; }

const char* Application::Signature() const { return inside->signature.c_str(); }

int Application::Run() {
    QEventLoop loop;
    inside->loop = &loop;
    QMetaObject::invokeMethod(
        inside->receiver,
        [this] {
            if (inside->argc > 1) ArgvReceived(inside->argc, inside->argv);
            ReadyToRun();
        },
        Qt::QueuedConnection);
    inside->loopEndedHere = false;
    loop.exec();
    inside->loop = nullptr;
    if (!inside->loopEndedHere) {
        // The toolkit ended every loop itself (its own quit): the program
        // ends all the same, through QuitRequested so that nothing is lost.
        // No loop runs again in this process, whatever the hook answers.
        inside->quitFromOutside = true;
        internal::EndAlerts();
        if (QuitRequested())
            for (Window* w : std::vector<Window*>(inside->windows)) w->Quit();
    }
    return 0;
}

void Application::Quit() {
    QMetaObject::invokeMethod(
        inside->receiver, [this] {
            if (inside->loop) EndLoop();
        },
        Qt::QueuedConnection);
}

void Application::EndLoop() {
    inside->loopEndedHere = true;
    inside->loop->exit(0);
}

Status Application::PostMessage(const Message& message) {
    QMetaObject::invokeMethod(
        inside->receiver,
        [this, message] {
            Message copy = message;
            switch (copy.what) {
            case QuitRequestedMessage:
                if (QuitRequested()) {
                    for (Window* w : std::vector<Window*>(inside->windows)) w->Quit();
                    if (inside->loop) EndLoop();
                }
                return;
            case RefsReceivedMessage: RefsReceived(&copy); return;
            case AboutRequestedMessage: AboutRequested(); return;
            default: MessageReceived(&copy); return;
            }
        },
        Qt::QueuedConnection);
    return StatusOk;
}

void Application::AddWindow(Window* window) { inside->windows.push_back(window); }

// Does nothing for a window that is not listed. The destructor's loop depends on the list
// shrinking with each window it deletes.
void Application::RemoveWindow(Window* window) {
    auto& list = inside->windows;
    list.erase(std::remove(list.begin(), list.end(), window), list.end());
}

}  // namespace platform
