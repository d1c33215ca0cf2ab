// What window.cpp needs of the menus.
#pragma once

class QMenuBar;
class QWidget;

namespace platform {
class MenuBar;
class Window;
}  // namespace platform

namespace platform::internal {

QMenuBar* MenuBarWidget(MenuBar* bar);
// Puts the bar into `widget` of `window` (both nullptr: takes it out), and
// lets the window answer the shortcuts of its items.
void AttachMenuBar(MenuBar* bar, Window* window, QWidget* widget);

}  // namespace platform::internal
