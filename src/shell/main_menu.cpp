/*
 * Builds the menu tree in one of two languages and carries out the item chosen from it. `build`
 * hands the tree to the desktop, and `run` takes a chosen item's action and passes it to the
 * desktop, the window control or the page. Items hold an action rather than a callback, so a new
 * action needs both an entry in `menuTree` and a case in `run`.
 */
#include "shell/main_menu.h"

#include <string>
#include <utility>

#include "shell/product.h"

namespace wivo {
namespace {

// "Hide Others" passes its own modifiers, adding Alt, because it shares the letter h with "Hide".
MenuItem entry(std::string title, MenuAction action, std::string taste,
               unsigned modifiers = kModifierPrimary) {
  return MenuItem{false, std::move(title), action, std::move(taste), modifiers};
}

// The leading true marks the separator; About merely fills the action field.
MenuItem separator() { return MenuItem{true, {}, MenuAction::About, {}, 0}; }

}  // namespace

MenuTree menuTree(bool english) {
  // Returns a string of its own, since titles joined with the name are temporaries that end with
  // the call's statement.
  auto t = [english](std::string_view de, std::string_view en) {
    return std::string(english ? en : de);
  };
  const std::string name(kProductName);

  MenuTree tree;
  tree.menus.push_back(
      Menu{"",
           {
               entry(t("Über " + name, "About " + name), MenuAction::About, ""),
               separator(),
               entry(t(name + " ausblenden", "Hide " + name), MenuAction::Hide, "h"),
               entry(t("Andere ausblenden", "Hide Others"), MenuAction::HideOthers, "h",
                     kModifierAlt | kModifierPrimary),
               separator(),
               entry(t(name + " beenden", "Quit " + name), MenuAction::Quit, "q"),
           }});
  tree.menus.push_back(Menu{t("Bearbeiten", "Edit"),
                            {
                                entry(t("Ausschneiden", "Cut"), MenuAction::Cut, "x"),
                                entry(t("Kopieren", "Copy"), MenuAction::Copy, "c"),
                                entry(t("Einsetzen", "Paste"), MenuAction::Paste, "v"),
                            }});
  tree.menus.push_back(Menu{t("Fenster", "Window"),
                            {
                                entry(t("Im Dock ablegen", "Minimize"), MenuAction::Minimize, "m"),
                                entry(t("Zoomen", "Zoom"), MenuAction::Zoom, ""),
                            }});
  // Counts from 0: application 0, Edit 1, Window 2. A menu put in before Window must raise it.
  tree.windowsMenu = 2;
  return tree;
}

MainMenu::MainMenu(Desktop& desktop, WindowControl& window, std::function<WebView*()> web)
    : desktop_(desktop), window_(window), web_(std::move(web)) {}

void MainMenu::build(bool english) { desktop_.setMainMenu(menuTree(english)); }

void MainMenu::run(MenuAction action) {
  // Asks for the web view at each command instead of keeping it; while there is none, the command
  // is dropped.
  const auto edit = [this](EditingCommand command) {
    if (WebView* web = web_()) web->performEditingCommand(command);
  };
  switch (action) {
    case MenuAction::About:
      desktop_.showAboutPanel();
      break;
    case MenuAction::Hide:
      desktop_.hideApplication();
      break;
    case MenuAction::HideOthers:
      desktop_.hideOtherApplications();
      break;
    case MenuAction::Quit:
      desktop_.terminate();
      break;
    case MenuAction::Cut:
      edit(EditingCommand::Cut);
      break;
    case MenuAction::Copy:
      edit(EditingCommand::Copy);
      break;
    case MenuAction::Paste:
      edit(EditingCommand::Paste);
      break;
    case MenuAction::Minimize:
      window_.minimise();
      break;
    case MenuAction::Zoom:
      window_.maxUmschalten();
      break;
  }
}

}  // namespace wivo
