/*
 * Describes the main menu as plain data and carries out the chosen items. The tree holds only
 * MenuAction values, which bauen hands to the desktop; ausfuehren later maps such a value to a
 * call on the desktop, the web view or the window control. A new kind of item therefore needs both
 * an entry in the tree and a case in the switch.
 */
#include "shell/menue.h"

#include <string>
#include <utility>

#include "shell/produkt.h"

namespace wivo {
namespace {

// The primary modifier is filled in even for items whose key is empty, such as About and Zoom.
MenuItem eintrag(std::string titel, MenuAction aktion, std::string taste,
                 unsigned modifikatoren = kModifierPrimary) {
  return MenuItem{false, std::move(titel), aktion, std::move(taste), modifikatoren};
}

// The leading true marks the separator; About is there only because the action field needs some
// value.
MenuItem trenner() { return MenuItem{true, {}, MenuAction::About, {}, 0}; }

}  // namespace

MenuTree menueBaum(bool englisch) {
  // Both texts are built before one is chosen. The views may point into temporaries such as "Hide
  // " + name, so the choice is copied into a string of its own before they end.
  auto t = [englisch](std::string_view de, std::string_view en) {
    return std::string(englisch ? en : de);
  };
  const std::string name(kProduktName);

  MenuTree baum;
  baum.menus.push_back(
      Menu{"",
           {
               eintrag(t("Über " + name, "About " + name), MenuAction::About, ""),
               trenner(),
               eintrag(t(name + " ausblenden", "Hide " + name), MenuAction::Hide, "h"),
               eintrag(t("Andere ausblenden", "Hide Others"), MenuAction::HideOthers, "h",
                       kModifierAlt | kModifierPrimary),
               trenner(),
               eintrag(t(name + " beenden", "Quit " + name), MenuAction::Quit, "q"),
           }});
  baum.menus.push_back(Menu{t("Bearbeiten", "Edit"),
                            {
                                eintrag(t("Ausschneiden", "Cut"), MenuAction::Cut, "x"),
                                eintrag(t("Kopieren", "Copy"), MenuAction::Copy, "c"),
                                eintrag(t("Einsetzen", "Paste"), MenuAction::Paste, "v"),
                            }});
  baum.menus.push_back(
      Menu{t("Fenster", "Window"),
           {
               eintrag(t("Im Dock ablegen", "Minimize"), MenuAction::Minimize, "m"),
               eintrag(t("Zoomen", "Zoom"), MenuAction::Zoom, ""),
           }});
  // Zero-based position in baum.menus: application 0, Edit 1, Window 2. A menu inserted before the
  // Window menu must raise it.
  baum.windowsMenu = 2;
  return baum;
}

// Takes a function instead of a pointer because the menu can be built before a web view exists;
// each editing command asks for the current one.
Hauptmenue::Hauptmenue(Desktop& desktop, FensterSteuerung& fenster, std::function<WebView*()> web)
    : desktop_(desktop), fenster_(fenster), web_(std::move(web)) {}

void Hauptmenue::bauen(bool englisch) { desktop_.setMainMenu(menueBaum(englisch)); }

void Hauptmenue::ausfuehren(MenuAction aktion) {
  const auto bearbeiten = [this](EditingCommand befehl) {
    // Without a web view the editing command is dropped silently.
    if (WebView* web = web_()) web->performEditingCommand(befehl);
  };
  switch (aktion) {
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
      bearbeiten(EditingCommand::Cut);
      break;
    case MenuAction::Copy:
      bearbeiten(EditingCommand::Copy);
      break;
    case MenuAction::Paste:
      bearbeiten(EditingCommand::Paste);
      break;
    case MenuAction::Minimize:
      fenster_.minimieren();
      break;
    case MenuAction::Zoom:
      fenster_.maxUmschalten();
      break;
  }
}

}  // namespace wivo
