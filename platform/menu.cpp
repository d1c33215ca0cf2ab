// Menus over Qt. Each MenuItem owns a QAction; marks follow SetMarked only,
// and picking an item calls its virtual Invoke, which posts.
#include "platform/menu.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <algorithm>

#include "internal.h"
#include "menu_internal.h"
#include "platform/application.h"
#include "platform/window.h"

namespace platform {

// Builds a tree of menus in which items carry Qt actions and menus carry Qt widgets, and turns a
// triggered action into a posted message. Ownership runs downwards: a menu deletes its items and
// an item its submenu, while the superitem and menu pointers lead back up. Invoke climbs those
// back pointers to reach the window of the bar when an item has no target of its own.
// AttachMenuBar ties a bar to a window and registers the plain items' actions with the window's
// widget.
struct MenuItem::Inside {
    MenuItem* self = nullptr;
    std::string label;
    std::unique_ptr<Message> message;
    Menu* submenu = nullptr;              // owned
    Menu* menu = nullptr;                 // the menu holding the item
    Window* target = nullptr;
    bool marked = false;
    bool enabled = true;
    char shortcut = 0;
    uint32_t modifiers = 0;
    QAction* action = nullptr;            // owned, except a submenu's (its QMenu owns it)

    // Shows the mark as a check only on marked items, so an unmarked item
    // has no box and picking any item changes nothing by itself.
    void ShowMark() {
        if (!action || submenu) return;
        action->setCheckable(marked);
        action->setChecked(marked);
    }
};

// Only one of menu and bar is created, chosen by isBar, and Widget() returns that one. The items
// are owned and kept in the order they were added; superitem and window are plain back pointers.
struct Menu::Inside {
    std::string title;
    bool isBar = false;
    std::vector<MenuItem*> items;
    MenuItem* superitem = nullptr;
    QMenu* menu = nullptr;                // a menu
    QMenuBar* bar = nullptr;              // a menu bar
    Window* window = nullptr;             // a menu bar in a window
    QWidget* Widget() const { return isBar ? static_cast<QWidget*>(bar) : static_cast<QWidget*>(menu); }
};

// "Save & Quit" goes to Qt as "Save && Quit" and shows one ampersand; the stored label keeps the
// plain text.
static QString LabelText(const std::string& label) {
    // '&' would mark a mnemonic.
    return QString::fromStdString(label).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// --- MenuItem ---

MenuItem::MenuItem(const char* label, Message* message, char shortcut, uint32_t modifiers)
    : inside(std::make_unique<Inside>()) {
    InitToolkit();
    inside->self = this;
    inside->label = label ? label : "";
    // The item owns the message from here on. Null is allowed: Invoke then needs a message from
    // its caller.
    inside->message.reset(message);
    inside->action = new QAction(LabelText(inside->label));
    Inside* model = inside.get();
    // The action is also the context object, so the connection ends with it. The destructor
    // deletes the action in its body, before the Inside that the lambda points to is freed.
    QObject::connect(inside->action, &QAction::triggered, inside->action, [model] {
        model->ShowMark();   // undo any toggling of the toolkit's own
        if (model->enabled && !model->submenu) model->self->Invoke(nullptr);
    });
    inside->ShowMark();
    if (shortcut) SetShortcut(shortcut, modifiers);
}

// Takes over the submenu and becomes its superitem, the link that Supermenu climbs. No trigger
// handler is connected, so picking the item posts nothing. A null submenu gives an item with an
// empty label and an action of its own.
MenuItem::MenuItem(Menu* submenu) : inside(std::make_unique<Inside>()) {
    InitToolkit();
    inside->self = this;
    inside->submenu = submenu;
    inside->label = submenu ? submenu->Title() : "";
    if (submenu) {
        submenu->Internals().superitem = this;
        inside->action = submenu->Internals().menu->menuAction();
        inside->action->setText(LabelText(inside->label));
    } else {
        inside->action = new QAction(LabelText(inside->label));
    }
}

MenuItem::~MenuItem() {
    if (inside->submenu)
        delete inside->submenu;   // takes its menu action along
    else
        delete inside->action;
}

const char* MenuItem::Label() const { return inside->label.c_str(); }
Message* MenuItem::GetMessage() const { return inside->message.get(); }
Menu* MenuItem::Submenu() const { return inside->submenu; }
Menu* MenuItem::GetMenu() const { return inside->menu; }

void MenuItem::SetMarked(bool marked) {
    inside->marked = marked;
    inside->ShowMark();
}

bool MenuItem::IsMarked() const { return inside->marked; }

void MenuItem::SetEnabled(bool enabled) {
    inside->enabled = enabled;
    if (inside->action) inside->action->setEnabled(enabled);
}

bool MenuItem::IsEnabled() const { return inside->enabled; }

// Key 0 removes the shortcut. 's' with CommandKey becomes Ctrl+S, without it plain S; other
// modifier bits are only stored for Shortcut to report.
void MenuItem::SetShortcut(char key, uint32_t modifiers) {
    inside->shortcut = key;
    inside->modifiers = modifiers;
    if (!inside->action) return;
    if (!key) {
        inside->action->setShortcut(QKeySequence());
        return;
    }
    QChar c = QChar::fromLatin1(key).toUpper();
    QString text = (modifiers & CommandKey) ? QStringLiteral("Ctrl+") + c : QString(c);
    inside->action->setShortcut(QKeySequence(text));
    inside->action->setShortcutContext(Qt::WindowShortcut);
}

char MenuItem::Shortcut(uint32_t* modifiers) const {
    if (modifiers) *modifiers = inside->modifiers;
    return inside->shortcut;
}

void MenuItem::SetTarget(Window* window) { inside->target = window; }

Status MenuItem::Invoke(Message* message) {
    Message* what = message ? message : inside->message.get();
    if (!what) return StatusBadValue;
    Window* window = inside->target;
    // For an item in a File menu on a bar, m is first File, which is no bar, then its supermenu,
    // the bar, whose window is taken. A bar outside a window leaves window null, and the message
    // goes to the application.
    for (Menu* m = inside->menu; !window && m; m = m->Supermenu())
        if (m->Internals().isBar) window = m->Internals().window;
    if (window) return window->PostMessage(*what);
    if (Application* app = Application::Current()) return app->PostMessage(*what);
    return StatusBadValue;
}

SeparatorItem::SeparatorItem() : MenuItem(nullptr, nullptr) {
    Internals().action->setSeparator(true);
    // Sets only the flag, which makes the trigger handler refuse to invoke a separator.
    Internals().enabled = false;
}

// --- Menu ---

Menu::Menu(const char* title) : Menu(title, false) {}

Menu::Menu(const char* title, bool isBar) : inside(std::make_unique<Inside>()) {
    // Qt allows a QMenuBar or QMenu only once a QApplication exists, so this stays ahead of both.
    InitToolkit();
    inside->title = title ? title : "";
    inside->isBar = isBar;
    if (isBar) {
        inside->bar = new QMenuBar();
        // Keeps the bar a widget inside the window instead of handing it to a global menu of the
        // desktop.
        inside->bar->setNativeMenuBar(false);
    } else {
        inside->menu = new QMenu(LabelText(inside->title));
    }
}

Menu::~Menu() {
    // Deleting an item with a submenu deletes that Menu too, so the whole tree below goes with
    // this one.
    for (MenuItem* item : inside->items) delete item;
    inside->items.clear();
    delete inside->Widget();
}

const char* Menu::Title() const { return inside->title.c_str(); }

// Takes ownership only when it returns true; a null item or one already in a menu is refused.
bool Menu::AddItem(MenuItem* item) {
    if (!item || item->GetMenu()) return false;
    item->Internals().menu = this;
    inside->items.push_back(item);
    inside->Widget()->addAction(item->Internals().action);
    if (inside->isBar && inside->window && internal::MenuBarWidget(static_cast<MenuBar*>(this))->parentWidget())
        internal::MenuBarWidget(static_cast<MenuBar*>(this))->parentWidget()->addAction(item->Internals().action);
    return true;
}

bool Menu::AddItem(Menu* submenu) {
    // Tested before an item is made, because a second item around the same menu would delete it
    // twice.
    if (!submenu || submenu->inside->superitem) return false;
    return AddItem(new MenuItem(submenu));
}

bool Menu::AddSeparatorItem() { return AddItem(new SeparatorItem()); }

int32_t Menu::CountItems() const { return int32_t(inside->items.size()); }

MenuItem* Menu::ItemAt(int32_t index) const {
    return index >= 0 && size_t(index) < inside->items.size() ? inside->items[size_t(index)] : nullptr;
}

Menu* Menu::SubmenuAt(int32_t index) const {
    MenuItem* item = ItemAt(index);
    return item ? item->Submenu() : nullptr;
}

MenuItem* Menu::Superitem() const { return inside->superitem; }
Menu* Menu::Supermenu() const { return inside->superitem ? inside->superitem->GetMenu() : nullptr; }

void Menu::SetFont(const Font& font) {
    if (font.family.empty()) return;
    QFont qfont = QApplication::font();
    qfont.setFamily(QString::fromStdString(font.family));
    inside->Widget()->setFont(qfont);
}

// --- MenuBar ---

MenuBar::MenuBar(Rect, const char* name) : Menu(name, true) {}

// A bar deleted while in a window leaves it first.
MenuBar::~MenuBar() {
    // Has to happen here, as ~Menu deletes the QMenuBar afterwards.
    if (Window* window = Internals().window) window->RemoveChild(this);
}

// The right and bottom edges are inclusive: a bar 640 wide and 24 high gives 639 and 23.
Rect MenuBar::Frame() const {
    QMenuBar* bar = Internals().bar;
    int height = std::max(bar->sizeHint().height(), 1);
    int width = bar->parentWidget() ? bar->parentWidget()->width() : std::max(bar->sizeHint().width(), 1);
    return Rect(0, 0, float(width - 1), float(height - 1));
}

Window* MenuBar::GetWindow() const { return Internals().window; }

namespace internal {

QMenuBar* MenuBarWidget(MenuBar* bar) { return bar->Internals().bar; }

// Visits the plain items of the whole tree; a submenu's own action is passed over and its items
// are taken instead.
static void ForEachAction(Menu* menu, QWidget* widget, bool add) {
    for (int32_t i = 0; i < menu->CountItems(); ++i) {
        MenuItem* item = menu->ItemAt(i);
        if (item->Submenu())
            ForEachAction(item->Submenu(), widget, add);
        else if (add)
            widget->addAction(item->Internals().action);
        else
            widget->removeAction(item->Internals().action);
    }
}

void AttachMenuBar(MenuBar* bar, Window* window, QWidget* widget) {
    Menu::Inside& m = bar->Internals();
    // Read before setParent replaces it, so that the former parent gives up the actions and no
    // longer answers their shortcuts.
    QWidget* old = m.bar->parentWidget();
    if (old) ForEachAction(bar, old, false);
    m.window = window;
    m.bar->setParent(widget);
    if (widget) {
        // The window answers the shortcuts also while the bar is hidden
        // (full screen).
        ForEachAction(bar, widget, true);
        // setParent hides a widget, so the bar has to be shown again.
        m.bar->show();
    } else {
        m.bar->hide();
    }
}

}  // namespace internal

}  // namespace platform
