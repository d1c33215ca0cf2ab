// Windows over Qt. Each Window keeps a model (frame, full-screen state,
// children, the picture drawn by its views) under its own lock; a QWidget on
// the UI thread follows the model and paints the picture.
#include "platform/window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#if defined(VESK_HAVE_XCB)
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "internal.h"
#include "menu_internal.h"
#include "platform/application.h"
#include "platform/bitmap.h"
#include "platform/input.h"
#include "platform/locker.h"
#include "platform/menu.h"

namespace platform {

// Keeps each window's state and picture in a model guarded by the window lock, and has a Qt widget
// follow it on the UI thread. Geometry and full-screen changes go into the model first, then a
// queued Sync applies them to the widget; DrawBitmap converts pixels into the surface and queues a
// repaint, which paintEvent serves. User moves and closes travel the other way, from widget events
// into the model. Direct windows also hear of start, changes and stop through DirectConnected.
// Once closed is set it stays set, and Lock, PostMessage and DrawBitmap then refuse work.
class WindowWidget;

// A rectangle of the same size with its top-left corner at (x, y).
static Rect MovedTo(const Rect& r, float x, float y) { return Rect(x, y, x + r.Width(), y + r.Height()); }

struct View::Inside {
    std::string name;
    Rect frame;
    ViewResizing resizing = FollowNone;
    // Null while the view is in no window. AddChild sets it; RemoveChild and the window's
    // destructor clear it.
    Window* window = nullptr;
    void FollowWindow(float dw, float dh);
};

struct Window::Inside {
    Window* self = nullptr;
    bool direct = false;
    mutable Locker lock;                  // the window lock
    std::atomic<bool> closed{false};
    std::string title;
    Rect frame;                           // client area on the screen, in a window
    bool fullScreen = false;
    Rect savedFrame;                      // the window's frame before full screen
    DisplayMode canvas;                   // full screen: the canvas
    QImage surface;                       // what the views drew, client or canvas size
    std::vector<View*> views;
    std::vector<MenuBar*> bars;
    MenuBar* keyBar = nullptr;
    QPointer<WindowWidget> widget;
    std::atomic<bool> repaintPosted{false};
    std::atomic<bool> syncPosted{false};
    bool shown = false;
    // UI thread: the client area's offset from the decorated frame's corner,
    // measured as a window just before full screen (the window manager
    // drops the decorations there, and the toolkit knows them again only
    // some time after the window is back).
    QPoint clientOffset;
    bool clientOffsetKnown = false;
    // UI thread: set while a window back from full screen waits for the
    // toolkit to learn its decorations, to be put in its place once more;
    // its moves meanwhile are not the window's own place.
    int placing = 0;                      // timers of PlaceWhenDecorated running
    // The model's place was set (made, MoveTo): the toolkit window is moved
    // there at the next Sync. Other Syncs leave the place to the toolkit,
    // whose idea of it is exact only once it knows the decorations.
    bool moveWanted = true;

    // The frame's top-left corner goes to (x, y), its size kept; the lock
    // is held.
    void MoveCorner(float x, float y) { frame = MovedTo(frame, x, y); }
    void MoveCorner(QPoint corner) { MoveCorner(float(corner.x()), float(corner.y())); }
    Rect BoundsLocked() const {
        if (fullScreen) return Rect(0, 0, float(canvas.virtualWidth - 1), float(canvas.virtualHeight - 1));
        return Rect(0, 0, frame.Width(), frame.Height());
    }
    void ResizeSurface();
    void PostRepaint();
    void PostSync();
    void Sync();                          // UI thread
    void PlaceWhenDecorated();            // UI thread
    void RefreshPlace();                  // UI thread: the model takes the toolkit's place
    void Connect(uint32_t state);         // UI thread: the DirectConnected hook
    void CloseNow();                      // UI thread
};

namespace {

// Guards allWindows, the list ModeChanged walks to reach every window.
std::mutex windowsMutex;
std::vector<Window*> allWindows;

bool IsOurWindow(QObject* object);
void KeyDownHook(QObject* object, uint8_t code);

// Key presses and releases of every window of the program, whichever widget
// has the focus; all keys read as up when the program loses the focus.
class KeyFilter : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Only keys that reach one of our windows: not those typed into
            // an open menu or the file panel.
            if (!key->isAutoRepeat() && IsOurWindow(object)) {
                const bool down = event->type() == QEvent::KeyPress;
                const uint8_t code = internal::KeyEvent(key->nativeScanCode(), key->key(), down);
                if (down) KeyDownHook(object, code);
            }
            break;
        }
        case QEvent::ApplicationDeactivate: ClearKeyStates(); break;
        default: break;
        }
        return false;
    }
};

// Installs one filter for the whole program, however many windows are made. If no application
// object exists yet, nothing is recorded and the next window tries again.
void InstallKeyFilter() {
    static KeyFilter* filter = nullptr;
    if (filter || !QCoreApplication::instance()) return;
    filter = new KeyFilter;
    QCoreApplication::instance()->installEventFilter(filter);
}

}  // namespace

class WindowWidget : public QWidget {
public:
    explicit WindowWidget(Window::Inside* owner) : model(owner) {
        // Qt will not clear the background before painting, so paintEvent has to cover the whole
        // widget itself; both of its branches start with a black fill.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
        setAcceptDrops(true);
        // There is no maximize button, because Sync gives the widget a fixed size taken from the
        // model.
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowCloseButtonHint);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Autolock hold(model->lock);
        if (model->fullScreen) {
            painter.fillRect(rect(), Qt::black);
            QSize canvas = model->surface.size();
            if (canvas.isEmpty()) return;
            // Fits the canvas into the widget without distortion and centres it. A 640 x 480
            // canvas on a 1920 x 1080 screen becomes 1440 x 1080, placed at x = (1920 - 1440) / 2
            // = 240, with black bars at the sides.
            QSize target = canvas.scaled(size(), Qt::KeepAspectRatio);
            QRect place((width() - target.width()) / 2, (height() - target.height()) / 2, target.width(),
                        target.height());
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(place, model->surface);
        } else {
            painter.fillRect(rect(), Qt::black);
            painter.drawImage(0, 0, model->surface);
        }
    }

    void closeEvent(QCloseEvent* event) override {
        // Qt must not close the widget on its own: QuitRequested may refuse. If it agrees,
        // CloseNow sends the stop hook and hides the widget, which lives on until the Window is
        // destroyed.
        event->ignore();
        if (model->closed.load()) return;
        if (model->self->QuitRequested()) model->CloseNow();
    }

    void moveEvent(QMoveEvent*) override {
        // The place is that of the window with its decorations (pos()), so
        // a window put back there has its title bar where it was. Moves
        // while the toolkit window is (still) full screen are not the
        // window's own place.
        if (!isVisible() || isFullScreen() || model->placing > 0) return;
        Autolock hold(model->lock);
        if (model->fullScreen || model->closed.load()) return;
        model->MoveCorner(pos());
    }

    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        // Key releases that happen while another window is active do not arrive here, so a held
        // key would otherwise stay down.
        if (!isActiveWindow()) ClearKeyStates();
    }

    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasUrls()) event->acceptProposedAction();
    }

    void dropEvent(QDropEvent* event) override {
        Message refs(RefsReceivedMessage);
        // All dropped local files go into one message. Links to other places are skipped, and a
        // drop with nothing but those is left unaccepted.
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile()) refs.AddRef("refs", EntryRef{url.toLocalFile().toStdString()});
        if (refs.CountValues("refs") == 0) return;
        event->acceptProposedAction();
        if (Application* app = Application::Current()) app->PostMessage(refs);
    }

public:
    Window::Inside* Model() const { return model; }

private:
    Window::Inside* model;
};

namespace {
bool IsOurWindow(QObject* object) { return dynamic_cast<WindowWidget*>(object) != nullptr; }

// True when the toolkit runs on X and a window manager there says it runs
// (_NET_SUPPORTING_WM_CHECK on the root window). Without one nothing
// decorates windows and nothing waits for it.
bool DecoratingWindowManager() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
#if defined(VESK_HAVE_XCB)
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return true;
    static const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (!atom) return true;
    const xcb_atom_t check = atom->atom;
    std::free(atom);
    if (check == XCB_ATOM_NONE) return false;   // no client ever named it: no such manager
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (!property) return true;
    const bool running = xcb_get_property_value_length(property) > 0;
    std::free(property);
    return running;
#else
    return true;
#endif
}

void KeyDownHook(QObject* object, uint8_t code) {
    auto* widget = static_cast<WindowWidget*>(object);
    Window::Inside* model = widget->Model();
    if (model->closed.load()) return;
    model->self->KeyDown(code);
}
}  // namespace

// Called with the lock held, or from the constructor. The old picture is kept at the top left and
// new area starts black, so content survives until the views draw again. The size is at least 1 x
// 1, so the image is not null even for an empty frame.
void Window::Inside::ResizeSurface() {
    Rect bounds = BoundsLocked();
    QSize size(std::max(bounds.PixelWidth(), 1), std::max(bounds.PixelHeight(), 1));
    if (surface.size() == size) return;
    QImage fresh(size, QImage::Format_RGB32);
    fresh.fill(Qt::black);
    if (!surface.isNull()) {
        QPainter painter(&fresh);
        painter.drawImage(0, 0, surface);
    }
    surface = fresh;
}

void Window::Inside::PostRepaint() {
    // Merges requests: while one repaint is queued, further draws add nothing, and the one update
    // shows them all.
    if (repaintPosted.exchange(true)) return;
    QPointer<WindowWidget> target = widget;
    Inside* model = this;
    if (!target) return;
    QMetaObject::invokeMethod(
        target.data(), [model, target] {
            model->repaintPosted.store(false);
            if (target) target->update();
        },
        Qt::QueuedConnection);
}

void Window::Inside::PostSync() {
    if (syncPosted.exchange(true)) return;
    QPointer<WindowWidget> target = widget;
    Inside* model = this;
    if (!target) return;
    QMetaObject::invokeMethod(
        target.data(), [model, target] {
            // Cleared before Sync reads the model, so a change made while Sync runs posts another
            // one instead of being lost.
            model->syncPosted.store(false);
            if (target) model->Sync();
        },
        Qt::QueuedConnection);
}

// Makes the toolkit window match the model.
void Window::Inside::Sync() {
    if (!widget) return;
    bool full, move;
    Rect place, bounds;
    {
        Autolock hold(lock);
        full = fullScreen;
        place = frame;
        bounds = BoundsLocked();
        move = moveWanted && !full;
        if (move) moveWanted = false;
    }
    int w = std::max(bounds.PixelWidth(), 1), h = std::max(bounds.PixelHeight(), 1);
    if (full) {
        if (widget->isVisible() && !widget->isFullScreen()) {
            clientOffset = widget->geometry().topLeft() - widget->pos();
            clientOffsetKnown = true;
        }
        widget->setMinimumSize(0, 0);
        widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        for (MenuBar* bar : bars) internal::MenuBarWidget(bar)->hide();
        if (shown && !widget->isFullScreen()) widget->showFullScreen();
    } else {
        const bool leaving = widget->isFullScreen();
        // Started in full screen the offset was never measured, and until
        // the decorations are back the toolkit reports the client area's
        // corner as the window's: the place is settled once they are (from
        // before the first move the toolkit reports).
        if (leaving) PlaceWhenDecorated();
        if (leaving) widget->showNormal();
        widget->setFixedSize(w, h);
        // Placed by its decorated frame, so the title bar lands where the
        // frame says. Right after full screen the toolkit does not know the
        // decorations yet: the client area goes where the offset measured
        // before puts it.
        if (leaving && clientOffsetKnown)
            widget->setGeometry(int(place.left) + clientOffset.x(), int(place.top) + clientOffset.y(), w, h);
        else if (leaving || move)
            widget->move(int(place.left), int(place.top));
        for (MenuBar* bar : bars) {
            QMenuBar* q = internal::MenuBarWidget(bar);
            q->setGeometry(0, 0, w, q->sizeHint().height());
            q->show();
        }
    }
    widget->update();
}

// Until the toolkit knows the window's decorations, a move by the decorated
// corner places the client area there and the decorations land above it;
// a resize in that time may do the same. Once they are known the window is
// put where it belongs (without a window manager they never are: after two
// seconds the place is left as it is).
void Window::Inside::PlaceWhenDecorated() {
    // Only an X window manager draws decorations the toolkit learns late.
    if (!widget || !DecoratingWindowManager()) return;
    ++placing;
    QPointer<WindowWidget> target = widget;
    Inside* model = this;
    auto* timer = new QTimer(widget.data());
    timer->setInterval(50);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [model, target, timer, ticks] {
        bool done = !target || model->closed.load();
        QPoint corner;
        if (!done) {
            Autolock hold(model->lock);
            done = model->fullScreen;
            corner = QPoint(int(model->frame.left), int(model->frame.top));
        }
        if (!done && target->geometry().topLeft() != target->pos()) {
            if (target->pos() != corner) target->move(corner);
            done = true;
        }
        if (!done && ++*ticks < 40) return;
        timer->stop();
        timer->deleteLater();
        if (!target) return;
        --model->placing;
        model->RefreshPlace();
    });
    timer->start();
}

void Window::Inside::RefreshPlace() {
    if (!widget || QThread::currentThread() != widget->thread()) return;
    if (!widget->isVisible() || widget->isFullScreen() || placing > 0) return;
    QPoint p = widget->pos();
    Autolock hold(lock);
    if (fullScreen || closed.load() || moveWanted) return;
    MoveCorner(p);
}

void Window::Inside::Connect(uint32_t state) {
    if (!direct) return;
    DirectBufferInfo info;
    {
        Autolock hold(lock);
        info.bufferState = state;
        info.pixelFormat = fullScreen ? canvas.space : ColorRGB32;
        info.bitsPerPixel = BitsPerPixel(info.pixelFormat);
        Rect bounds = BoundsLocked();
        // For example, a canvas 640 pixels wide at 16 bits per pixel gives 640 * 16 / 8 = 1280
        // bytes.
        info.bytesPerRow = bounds.PixelWidth() * info.bitsPerPixel / 8;
        info.windowBounds = fullScreen ? bounds : frame;
        info.clipBounds = info.windowBounds;
    }
    // Called with the lock released, so the hook does not hold up threads that draw. info is a
    // local, so its address is good only during the call.
    static_cast<DirectWindow*>(self)->DirectConnected(&info);
}

void Window::Inside::CloseNow() {
    {
        Autolock hold(lock);
        // The exchange lets a single caller go on, so repeated closes send one DirectStop. Setting
        // it under the lock means no holder of the lock sees the window close halfway through its
        // work.
        if (closed.exchange(true)) return;
    }
    if (shown) Connect(DirectStop);
    if (widget) widget->hide();
}

// --- Window ---

Window::Window(Rect frame, const char* title) : inside(std::make_unique<Inside>()) {
    // The order matters: the toolkit must be up before a widget is made, the frame must be set
    // before ResizeSurface measures it, and Sync needs the widget. Application::AddWindow comes
    // last, when the window is complete.
    InitToolkit();
    InstallKeyFilter();
    inside->self = this;
    inside->title = title ? title : "";
    inside->frame = frame;
    inside->ResizeSurface();
    inside->widget = new WindowWidget(inside.get());
    inside->widget->setWindowTitle(QString::fromStdString(inside->title));
    inside->Sync();
    {
        std::lock_guard<std::mutex> hold(windowsMutex);
        allWindows.push_back(this);
    }
    if (Application* app = Application::Current()) app->AddWindow(this);
}

Window::~Window() {
    {
        std::lock_guard<std::mutex> hold(windowsMutex);
        allWindows.erase(std::remove(allWindows.begin(), allWindows.end(), this), allWindows.end());
    }
    if (Application* app = Application::Current()) app->RemoveWindow(this);
    inside->closed.store(true);
    // The window owns its remaining children and deletes them. The lists are emptied and each
    // view's window pointer cleared first, so a view's destructor does not call RemoveChild on the
    // window being destroyed.
    std::vector<View*> views = std::move(inside->views);
    std::vector<MenuBar*> bars = std::move(inside->bars);
    inside->views.clear();
    inside->bars.clear();
    inside->keyBar = nullptr;
    for (View* view : views) {
        view->Internals().window = nullptr;
        delete view;
    }
    for (MenuBar* bar : bars) {
        internal::AttachMenuBar(bar, nullptr, nullptr);
        delete bar;
    }
    delete inside->widget.data();
}

bool Window::Lock() {
    if (inside->closed.load()) return false;
    inside->lock.Lock();
    // The window may have closed while this thread waited for the lock, so the test is repeated.
    // On false the lock is not held and the caller must not call Unlock.
    if (inside->closed.load()) {
        inside->lock.Unlock();
        return false;
    }
    return true;
}

void Window::Unlock() { inside->lock.Unlock(); }
bool Window::IsLocked() const { return inside->lock.IsLocked(); }
bool Window::IsClosed() const { return inside->closed.load(); }
const char* Window::Title() const { return inside->title.c_str(); }

void Window::Show() {
    if (inside->closed.load() || inside->shown) return;
    inside->shown = true;
    inside->Sync();
    if (inside->fullScreen) {
        inside->widget->showFullScreen();
    } else {
        inside->PlaceWhenDecorated();
        inside->widget->show();
    }
    inside->widget->activateWindow();
    inside->Connect(DirectStart);
}

void Window::Quit() {
    if (inside->closed.load()) return;
    QPointer<WindowWidget> target = inside->widget;
    Inside* model = inside.get();
    if (!target) {
        inside->closed.store(true);
        return;
    }
    // Closed in the model at once; the toolkit follows on the UI thread.
    {
        Autolock hold(inside->lock);
        if (!inside->shown) {
            inside->closed.store(true);
            target->hide();
            return;
        }
    }
    if (QThread::currentThread() == target->thread()) {
        model->CloseNow();
        return;
    }
    // On other threads the model closes at once and the toolkit work is queued. CloseNow cannot be
    // used for that, since it returns early when closed is already set, so the queued call sends
    // the stop and hides the widget itself.
    if (model->closed.exchange(true)) return;
    QMetaObject::invokeMethod(
        target.data(), [model, target] {
            if (!target) return;
            model->Connect(DirectStop);
            target->hide();
        },
        Qt::QueuedConnection);
}

Rect Window::Bounds() const {
    Autolock hold(inside->lock);
    return inside->BoundsLocked();
}

Rect Window::Frame() const {
    inside->RefreshPlace();
    Autolock hold(inside->lock);
    return inside->fullScreen ? inside->BoundsLocked() : inside->frame;
}

Rect Window::WindowedFrame() const {
    inside->RefreshPlace();
    Autolock hold(inside->lock);
    return inside->fullScreen ? inside->savedFrame : inside->frame;
}

void Window::MoveTo(float x, float y) {
    {
        Autolock hold(inside->lock);
        if (inside->fullScreen) return;
        inside->MoveCorner(x, y);
        inside->moveWanted = true;
    }
    inside->PostSync();
}

void Window::ResizeTo(float width, float height) {
    {
        Autolock hold(inside->lock);
        if (inside->fullScreen) return;
        float dw = width - inside->frame.Width(), dh = height - inside->frame.Height();
        inside->frame.right = inside->frame.left + width;
        inside->frame.bottom = inside->frame.top + height;
        // Views receive the change in size, not the new size. Widening a window from 300 to 340
        // passes dw = 40, which moves the right edge of a FollowAll view by 40.
        for (View* view : inside->views) view->Internals().FollowWindow(dw, dh);
        inside->ResizeSurface();
    }
    inside->PostSync();
}

void Window::AddChild(View* view) {
    if (!view) return;
    Autolock hold(inside->lock);
    view->Internals().window = this;
    inside->views.push_back(view);
}

void Window::AddChild(MenuBar* bar) {
    if (!bar) return;
    {
        Autolock hold(inside->lock);
        inside->bars.push_back(bar);
        // The newest bar becomes the key bar; when it is removed, the role falls to the last bar
        // still in the list.
        inside->keyBar = bar;
    }
    internal::AttachMenuBar(bar, this, inside->widget.data());
    inside->Sync();
}

bool Window::RemoveChild(View* view) {
    Autolock hold(inside->lock);
    auto& views = inside->views;
    auto it = std::find(views.begin(), views.end(), view);
    if (it == views.end()) return false;
    views.erase(it);
    // Ownership goes back to the caller: the window's destructor no longer deletes this view.
    view->Internals().window = nullptr;
    return true;
}

bool Window::RemoveChild(MenuBar* bar) {
    {
        Autolock hold(inside->lock);
        auto& bars = inside->bars;
        auto it = std::find(bars.begin(), bars.end(), bar);
        if (it == bars.end()) return false;
        bars.erase(it);
        if (inside->keyBar == bar) inside->keyBar = bars.empty() ? nullptr : bars.back();
    }
    internal::AttachMenuBar(bar, nullptr, nullptr);
    return true;
}

void Window::SetKeyMenuBar(MenuBar* bar) {
    Autolock hold(inside->lock);
    inside->keyBar = bar;
}

MenuBar* Window::KeyMenuBar() const {
    Autolock hold(inside->lock);
    return inside->keyBar;
}

Status Window::PostMessage(const Message& message) {
    if (inside->closed.load() || !inside->widget) return StatusNotAllowed;
    QPointer<WindowWidget> target = inside->widget;
    Window* self = this;
    Inside* model = inside.get();
    QMetaObject::invokeMethod(
        target.data(), [self, model, target, message] {
            // The captured message is const inside the lambda, so the hook gets a copy it may
            // change. closed is tested again on delivery, so StatusOk means queued, not received.
            Message copy = message;
            if (target && !model->closed.load()) self->MessageReceived(&copy);
        },
        Qt::QueuedConnection);
    return StatusOk;
}

// --- DirectWindow ---

DirectWindow::DirectWindow(Rect frame, const char* title) : Window(frame, title) { inside->direct = true; }

DirectWindow::~DirectWindow() = default;

Status DirectWindow::SetFullScreen(bool enable) {
    {
        Autolock hold(inside->lock);
        if (inside->closed.load()) return StatusNotAllowed;
        if (inside->fullScreen == enable) return StatusOk;
        if (enable) {
            // Kept so that leaving full screen brings the window back to its old place and size.
            // MoveTo, ResizeTo and moveEvent leave the frame alone in between.
            inside->savedFrame = inside->frame;
            inside->canvas = internal::CurrentMode();
            inside->fullScreen = true;
        } else {
            inside->fullScreen = false;
            inside->frame = inside->savedFrame;
        }
        inside->ResizeSurface();
    }
    inside->PostSync();
    QPointer<WindowWidget> target = inside->widget;
    Inside* model = inside.get();
    // Queued after the sync on the same widget, so DirectModify arrives once the widget has been
    // switched.
    if (target)
        QMetaObject::invokeMethod(
            target.data(), [model, target] {
                if (target && model->shown && !model->closed.load()) model->Connect(DirectModify);
            },
            Qt::QueuedConnection);
    return StatusOk;
}

bool DirectWindow::IsFullScreen() const {
    Autolock hold(inside->lock);
    return inside->fullScreen;
}

namespace internal {

void ModeChanged() {
    std::vector<Window*> windows;
    {
        std::lock_guard<std::mutex> hold(windowsMutex);
        windows = allWindows;
    }
    DisplayMode mode = CurrentMode();
    for (Window* window : windows) {
        Window::Inside& w = window->Internals();
        {
            Autolock hold(w.lock);
            // Only open direct windows in full screen follow the display mode, and an unchanged
            // mode is skipped so that no needless DirectModify is sent.
            if (!w.direct || !w.fullScreen || w.closed.load() || w.canvas == mode) continue;
            w.canvas = mode;
            w.ResizeSurface();
        }
        w.PostSync();
        QPointer<WindowWidget> target = w.widget;
        Window::Inside* model = &w;
        if (target)
            QMetaObject::invokeMethod(
                target.data(), [model, target] {
                    if (target && model->shown && !model->closed.load()) model->Connect(DirectModify);
                },
                Qt::QueuedConnection);
    }
}

}  // namespace internal

ColorSpace Screen::GetColorSpace() const {
    if (window) {
        Window::Inside& w = window->Internals();
        Autolock hold(w.lock);
        // A windowed surface is 32-bit whatever the display mode; this agrees with the pixel
        // format Connect reports.
        if (w.fullScreen) return w.canvas.space;
    }
    return ColorRGB32;
}

// --- View ---

View::View(Rect frame, const char* name, ViewResizing resizing) : inside(std::make_unique<Inside>()) {
    inside->name = name ? name : "";
    inside->frame = frame;
    inside->resizing = resizing;
}

// A view deleted while in a window leaves it first.
View::~View() {
    if (inside->window) inside->window->RemoveChild(this);
}

const char* View::Name() const { return inside->name.c_str(); }
Window* View::GetWindow() const { return inside->window; }

Rect View::Frame() const {
    Window* w = inside->window;
    if (!w) return inside->frame;
    Autolock hold(w->Internals().lock);
    return inside->frame;
}

Rect View::Bounds() const {
    Rect f = Frame();
    return Rect(0, 0, f.Width(), f.Height());
}

void View::MoveTo(float x, float y) {
    Window* w = inside->window;
    if (w) w->Internals().lock.Lock();
    inside->frame = MovedTo(inside->frame, x, y);
    if (w) w->Internals().lock.Unlock();
}

void View::ResizeTo(float width, float height) {
    Window* w = inside->window;
    if (w) w->Internals().lock.Lock();
    inside->frame.right = inside->frame.left + width;
    inside->frame.bottom = inside->frame.top + height;
    if (w) w->Internals().lock.Unlock();
}

void View::Inside::FollowWindow(float dw, float dh) {
    // The caller holds the window lock. With any other resizing mode the view keeps its size and
    // place.
    if (resizing != FollowAll) return;
    frame.right += dw;
    frame.bottom += dh;
}

namespace {

// One row of bitmap pixels to 0xFFRRGGBB.
void ConvertRow(const uint8_t* from, ColorSpace space, uint32_t* to, int count) {
    switch (space) {
    case ColorCMAP8:
        for (int i = 0; i < count; ++i) to[i] = internal::PaletteRGB(from[i]);
        return;
    case ColorRGB15:
    case ColorRGBA15:
        for (int i = 0; i < count; ++i) {
            uint32_t v = uint32_t(from[2 * i]) | (uint32_t(from[2 * i + 1]) << 8);
            uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            // Repeats the top bits in the low ones so the full range is reached: 31 becomes 248 |
            // 7 = 255, and 16 becomes 128 | 4 = 132. A plain shift would stop at 248.
            to[i] = 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
        }
        return;
    case ColorRGB16:
        for (int i = 0; i < count; ++i) {
            uint32_t v = uint32_t(from[2 * i]) | (uint32_t(from[2 * i + 1]) << 8);
            uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
            // Green has six bits here, so it shifts by two and repeats its top two: 63 becomes 252
            // | 3 = 255.
            to[i] = 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
        }
        return;
    case ColorRGB24:
        for (int i = 0; i < count; ++i)
            to[i] = 0xFF000000u | (uint32_t(from[3 * i + 2]) << 16) | (uint32_t(from[3 * i + 1]) << 8) | from[3 * i];
        return;
    case ColorRGB32:
    case ColorRGBA32:
        for (int i = 0; i < count; ++i) {
            uint32_t v;
            // Copied bytewise because the row need not be aligned for a 32-bit read. The top byte
            // is then replaced by 0xFF, so source alpha has no effect.
            std::memcpy(&v, from + 4 * i, 4);
            to[i] = 0xFF000000u | (v & 0xFFFFFFu);
        }
        return;
    case ColorSpaceNone: return;
    }
}

}  // namespace

void View::DrawBitmap(const Bitmap* bitmap, Point where) {
    Window* w = inside->window;
    if (!bitmap || !bitmap->IsValid() || !w || w->IsClosed()) return;
    Window::Inside& model = w->Internals();
    {
        Autolock hold(model.lock);
        QImage& surface = model.surface;
        Rect view = inside->frame;
        // The bitmap's top left corner in window coordinates; it may lie outside the view or be
        // negative.
        int left = int(view.left + where.x), top = int(view.top + where.y);
        // Clip to the view and to the picture.
        int clipLeft = std::max({int(view.left), 0, left});
        int clipTop = std::max({int(view.top), 0, top});
        // The clip edges include their last pixel, hence the - 1 here and the + 1 in the count
        // passed to ConvertRow.
        int clipRight = std::min({int(view.right), surface.width() - 1, left + bitmap->Bounds().PixelWidth() - 1});
        int clipBottom = std::min({int(view.bottom), surface.height() - 1, top + bitmap->Bounds().PixelHeight() - 1});
        if (clipRight < clipLeft || clipBottom < clipTop) return;
        int bytes = BitsPerPixel(bitmap->GetColorSpace()) / 8;
        const uint8_t* bits = static_cast<const uint8_t*>(bitmap->Bits());
        for (int y = clipTop; y <= clipBottom; ++y) {
            // Skips the clipped rows and columns of the bitmap. With the view at 10 and where.x =
            // -4, left is 6 and clipLeft 10, so each row starts 4 pixels in, or 8 bytes at 2 bytes
            // per pixel.
            const uint8_t* row = bits + size_t(y - top) * size_t(bitmap->BytesPerRow()) + size_t(clipLeft - left) * size_t(bytes);
            auto* out = reinterpret_cast<uint32_t*>(surface.scanLine(y)) + clipLeft;
            ConvertRow(row, bitmap->GetColorSpace(), out, clipRight - clipLeft + 1);
        }
    }
    model.PostRepaint();
}

}  // namespace platform
