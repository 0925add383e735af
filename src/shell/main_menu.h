#pragma once

#include <functional>

#include "platform/desktop.h"
#include "window/window_control.h"

namespace wivo {

// The main menu: application, Edit and Window menus, in German or English.
MenuTree menuTree(bool english);

// The main menu as the application carries it out. The desktop shows it and reports the chosen
// item; what the item does is decided here: the application's items go to the desktop (quitting
// through its request to terminate, which the quit policy answers), the Edit items to the page,
// and the Window items to the window control, whose maximising is the application's own.
//
// Main thread only.
class MainMenu {
 public:
  // `web` gives the web view, or null while there is none.
  MainMenu(Desktop& desktop, WindowControl& window, std::function<WebView*()> web);

  // Builds the menu and installs it. It is built once, so it keeps the language of the launch.
  void build(bool english);
  void run(MenuAction action);

 private:
  Desktop& desktop_;
  WindowControl& window_;
  const std::function<WebView*()> web_;
};

}  // namespace wivo
