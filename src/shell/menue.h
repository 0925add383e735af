#pragma once

#include <functional>

#include "fenster/fenster_steuerung.h"
#include "platform/desktop.h"

namespace wivo {

// The main menu: application, Edit and Window menus, in German or English.
MenuTree menueBaum(bool englisch);

// The main menu as the application carries it out. The desktop shows it and reports the chosen
// item; what the item does is decided here: the application's items go to the desktop (quitting
// through its request to terminate, which the quit policy answers), the Edit items to the page,
// and the Window items to the window control, whose maximising is the application's own.
//
// Main thread only.
class Hauptmenue {
 public:
  // `web` gives the web view, or null while there is none.
  Hauptmenue(Desktop& desktop, FensterSteuerung& fenster, std::function<WebView*()> web);

  // Builds the menu and installs it. It is built once, so it keeps the language of the launch.
  void bauen(bool englisch);
  void ausfuehren(MenuAction aktion);

 private:
  Desktop& desktop_;
  FensterSteuerung& fenster_;
  const std::function<WebView*()> web_;
};

}  // namespace wivo
