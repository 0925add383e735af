// Window commands of the page, and maximising: a window counts as maximised when its frame fills
// its screen's visible frame, so the state is read from the frame whenever it is asked for.

#include "bridge/rahmen.h"
#include "shell/app.h"
#include "shell/farbe.h"

namespace wivo {
namespace {

// The visible frame of the window's screen, or of the main screen when the window is on none.
std::optional<Frame> sichtbarerRahmen(const App& app) {
  if (app.fenster) {
    if (auto rahmen = app.fenster->screenVisibleFrame()) return rahmen;
  }
  return app.desktop().mainScreenVisibleFrame();
}

}  // namespace

void App::fensterAufruf(std::string_view befehl, const JsonObjekt& p) {
  if (befehl == "bereit") {
    bereit = true;
  } else if (befehl == "beenden") {
    beenden();
  } else if (!fenster) {
    // Every other command acts on the window, which the launch makes before the page can speak.
  } else if (befehl == "min") {
    fenster->miniaturize();
  } else if (befehl == "max") {
    maxUmschalten();
  } else if (befehl == "zu") {
    fenster->performClose();
  } else if (befehl == "ziehen") {
    ziehen(std::nullopt);
  } else if (befehl == "groesse") {
    ziehen(textVon(p, "r"));
  } else if (befehl == "farbe") {
    if (auto text = textVon(p, "hg")) {
      if (auto colour = farbe(*text)) fenster->setBackground(*colour);
    }
  }
}

bool App::istMax() const {
  if (!fenster) return false;
  const auto sichtbar = sichtbarerRahmen(*this);
  return sichtbar && fuelltSichtbar(*sichtbar, fenster->frame());
}

void App::maxUmschalten() {
  if (!fenster) return;
  const auto sichtbar = sichtbarerRahmen(*this);
  if (!sichtbar) return;

  const Frame jetzt = fenster->frame();
  Frame ziel;
  if (fuelltSichtbar(*sichtbar, jetzt)) {
    ziel = wiederhergestellterRahmen(normalRahmen, *sichtbar);
  } else {
    normalRahmen = jetzt;
    ziel = *sichtbar;
  }
  fenster->setFrame(ziel, true);
}

void App::windowDidResize() {
  if (!bereit) return;
  ereignis("fenster", istMax() ? "{\"max\":true}" : "{\"max\":false}");
}

}  // namespace wivo
