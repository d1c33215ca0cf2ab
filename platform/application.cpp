// The application object over Qt: the toolkit, the message loop on the UI
// thread, posting from any thread, and quitting on signals and session end.
#include "platform/application.h"

#include <QApplication>
#include <QEventLoop>
#include <QSessionManager>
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

// A signal handler may call only async-signal-safe functions such as write(), so no Qt call or
// message is made here. The result can be ignored: if the pipe is full, unread bytes already wake
// the notifier.
void OnSignal(int) {
    char byte = 1;
    ssize_t ignored = write(signalPipe[1], &byte, 1);
    (void)ignored;
}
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
    QSocketNotifier* signalNotifier = nullptr;
    std::vector<Window*> windows;
};

Application::Application(const char* signature, int argc, char** argv) : inside(std::make_unique<Inside>()) {
    InitToolkit();
    inside->signature = signature ? signature : "";
    inside->argc = argc;
    inside->argv = argv;
    inside->receiver = new QObject();
    // Published after the receiver exists, because PostMessage needs it as soon as another thread
    // finds this object.
    current.store(this);

    // Made by the first Application and reused by later ones. O_NONBLOCK keeps the handler from
    // blocking on a full pipe and lets the draining loop below end once the pipe is empty.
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
            // Drains the pipe, so several signals that arrive close together become one quit
            // message.
            while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            PostMessage(QuitRequestedMessage);
        });
    }
    // The cast is null when the process already had a plain QCoreApplication, which InitToolkit
    // leaves in place.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(gui, &QGuiApplication::commitDataRequest, inside->receiver,
                         [this](QSessionManager&) { PostMessage(QuitRequestedMessage); });
    }
}

Application::~Application() {
    // Windows belong to the application; delete the newest first.
    while (!inside->windows.empty()) delete inside->windows.back();
    if (inside->signalNotifier) {
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
    }
    delete inside->receiver;   // pending posted work for this application is dropped with it
    // Clears the pointer only if it still names this object, since a newer Application may have
    // replaced it. The exchange overwrites its first argument on failure, hence the local copy.
    Application* self = this;
    current.compare_exchange_strong(self, nullptr);
}

Application* Application::Current() { return current.load(); }

const char* Application::Signature() const { return inside->signature.c_str(); }

int Application::Run() {
    QEventLoop loop;
    // Set before exec(), so a Quit queued ahead of Run finds the loop when its turn comes.
    inside->loop = &loop;
    QMetaObject::invokeMethod(
        inside->receiver,
        [this] {
            if (inside->argc > 1) ArgvReceived(inside->argc, inside->argv);
            ReadyToRun();
        },
        Qt::QueuedConnection);
    loop.exec();
    inside->loop = nullptr;
    return 0;
}

void Application::Quit() {
    QMetaObject::invokeMethod(
        inside->receiver, [this] {
            if (inside->loop) inside->loop->exit(0);
        },
        Qt::QueuedConnection);
}

Status Application::PostMessage(const Message& message) {
    QMetaObject::invokeMethod(
        inside->receiver,
        [this, message] {
            // The captured message is const inside the lambda, while the hooks take a pointer to a
            // mutable one.
            Message copy = message;
            switch (copy.what) {
            case QuitRequestedMessage:
                if (QuitRequested()) {
                    // Walks a copy of the list, so a window that leaves the list during Quit
                    // cannot upset the iteration.
                    for (Window* w : std::vector<Window*>(inside->windows)) w->Quit();
                    if (inside->loop) inside->loop->exit(0);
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
