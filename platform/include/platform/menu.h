// Menus: a menu bar holds menus, a menu holds items, separators and
// submenus. UI thread only (made, changed and deleted there).
//
// Marks change only when the code calls SetMarked: picking an item never
// toggles its mark by itself. Picking an enabled item calls its virtual
// Invoke() on the UI thread; the base Invoke posts a copy of the item's
// message (rule 5), so nothing is dispatched while the menu is open.
// Shortcuts with CommandKey are Ctrl + key and work while the window's key
// menu bar holds the item, also in full screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base.h"
#include "platform/message.h"

namespace platform {

class Menu;
class Window;

class MenuItem {
public:
    // An item sending `message` (owned; may be nullptr) when picked.
    MenuItem(const char* label, Message* message, char shortcut = 0, uint32_t modifiers = 0);
    // The item that opens a submenu (owns it).
    explicit MenuItem(Menu* submenu);
    virtual ~MenuItem();
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    const char* Label() const;
    Message* GetMessage() const;          // nullptr when none
    Menu* Submenu() const;                // nullptr for a plain item
    Menu* GetMenu() const;                // the menu holding the item
    virtual bool IsSeparator() const { return false; }

    void SetMarked(bool marked);
    bool IsMarked() const;
    void SetEnabled(bool enabled);
    bool IsEnabled() const;
    void SetShortcut(char key, uint32_t modifiers);
    char Shortcut(uint32_t* modifiers = nullptr) const;

    // Where Invoke posts: the window whose menu bar holds the item, else
    // the application. A target set here wins.
    void SetTarget(Window* window);

    // Posts a copy of `message` (the item's own when nullptr) unchanged to
    // the target. StatusBadValue when there is nothing to post or nowhere
    // to post it.
    virtual Status Invoke(Message* message = nullptr);

    struct Inside;
    Inside& Internals() const { return *inside; }

protected:
    std::unique_ptr<Inside> inside;
};

class SeparatorItem : public MenuItem {
public:
    SeparatorItem();
    bool IsSeparator() const override { return true; }
};

class Menu {
public:
    explicit Menu(const char* title);
    virtual ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    const char* Title() const;
    // The menu takes ownership of what is added.
    bool AddItem(MenuItem* item);
    bool AddItem(Menu* submenu);          // wrapped in a MenuItem(submenu)
    bool AddSeparatorItem();
    int32_t CountItems() const;           // separators and submenu items count
    MenuItem* ItemAt(int32_t index) const;
    Menu* SubmenuAt(int32_t index) const;
    MenuItem* Superitem() const;          // the item opening this menu, or nullptr
    Menu* Supermenu() const;
    void SetFont(const Font& font);       // this menu's own items and title

    struct Inside;
    Inside& Internals() const { return *inside; }

protected:
    explicit Menu(const char* title, bool isBar);
    std::unique_ptr<Inside> inside;
};

// A menu shown as the bar across the top of a window (Window::AddChild).
class MenuBar : public Menu {
public:
    // `frame` is only a hint: the bar spans the window and is as high as
    // its font needs.
    MenuBar(Rect frame, const char* name);
    ~MenuBar() override;
    // (0, 0, width - 1, height - 1) in the window; Frame().bottom + 1 is the
    // height of the bar.
    Rect Frame() const;
    Window* GetWindow() const;            // nullptr until added
};

}  // namespace platform
