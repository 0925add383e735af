#include "shell/menue.h"

#include "shell/app.h"

namespace wivo {
namespace {

MenuItem eintrag(std::string titel, MenuAction aktion, std::string taste,
                 unsigned modifikatoren = kModifierPrimary) {
  return MenuItem{false, std::move(titel), aktion, std::move(taste), modifikatoren};
}

MenuItem trenner() { return MenuItem{true, {}, MenuAction::About, {}, 0}; }

}  // namespace

MenuTree menueBaum(bool englisch) {
  auto t = [englisch](const char* de, const char* en) { return std::string(englisch ? en : de); };

  MenuTree baum;
  baum.menus.push_back(
      Menu{"",
           {
               eintrag(t("Über WIVO Note", "About WIVO Note"), MenuAction::About, ""),
               trenner(),
               eintrag(t("WIVO Note ausblenden", "Hide WIVO Note"), MenuAction::Hide, "h"),
               eintrag(t("Andere ausblenden", "Hide Others"), MenuAction::HideOthers, "h",
                       kModifierAlt | kModifierPrimary),
               trenner(),
               eintrag(t("WIVO Note beenden", "Quit WIVO Note"), MenuAction::Quit, "q"),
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
  baum.windowsMenu = 2;
  return baum;
}

void App::menueBauen() { desktop().setMainMenu(menueBaum(englisch())); }

}  // namespace wivo
