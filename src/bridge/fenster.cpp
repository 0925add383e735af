// Window commands of the page.

#include <utility>

#include "bridge/nachricht.h"
#include "shell/app.h"
#include "shell/farbe.h"

namespace wivo {

// The first three commands stand before the null check and so work without a window; the others
// need one and do nothing otherwise. An unknown command falls through silently.
void App::fensterAufruf(std::string_view befehl, const JsonObjekt& p) {
  Window* fenster = fenster_.fenster();
  if (befehl == "bereit") {
    beendigung_.seiteBereit();
  } else if (befehl == "beenden") {
    beenden();
  } else if (befehl == kNeustartMethode.substr(kFensterPraefix.size())) {
    kernNeuStarten();
  } else if (!fenster) {
    // Every other command acts on the window, which the launch makes before the page can speak.
  } else if (befehl == "min") {
    fenster_.minimieren();
  } else if (befehl == "max") {
    fenster_.maxUmschalten();
  } else if (befehl == "zu") {
    fenster->performClose();
  } else if (befehl == "ziehen") {
    fenster_.ziehen(std::nullopt);
  } else if (befehl == "groesse") {
    fenster_.ziehen(textVon(p, "r"));
  } else if (befehl == "farbe") {
    // A missing text or one that farbe cannot read leaves the background as it is.
    if (auto text = textVon(p, "hg")) {
      if (auto colour = farbe(*text)) fenster->setBackground(*colour);
    }
  }
}

void App::maxAntwortAufschieben(std::string id) {
  maxAntworten_.push_back(std::move(id));
  const unsigned runde = ++maxRunde_;
  // The timer holds the App weakly, so a pending wait does not prolong its life; the lock then
  // keeps it alive during the replies. Only the timer of the latest round answers, and it answers
  // all ids still waiting.
  queue().postAfter(kKompositorFrist, [schwach = weak_from_this(), runde] {
    auto app = schwach.lock();
    if (app && app->maxRunde_ == runde) app->maxAntwortenGeben();
  });
}

void App::maxAntwortenGeben() {
  if (beendigung_.beschlossen()) return;
  // Taking the list out first leaves it empty for the next caller, so a timer that follows a
  // window event finds nothing to answer.
  for (const std::string& id : std::exchange(maxAntworten_, {})) {
    anOberflaeche(fensterAntwort(id, fenster_.maxMelden()));
  }
}

// Waiting replies go before the event, even when the page is not ready. The event follows every
// resize, whether or not the maximised state differs.
void App::windowDidResize() {
  maxAntwortenGeben();
  if (!beendigung_.bereit()) return;
  ereignis("fenster", fenster_.maxMelden() ? "{\"max\":true}" : "{\"max\":false}");
}

void App::windowDidChangeState() {
  maxAntwortenGeben();
  if (!beendigung_.bereit()) return;
  // Unlike a resize, this sends an event only when maxGeaendert gives a value.
  if (auto max = fenster_.maxGeaendert()) {
    ereignis("fenster", *max ? "{\"max\":true}" : "{\"max\":false}");
  }
}

}  // namespace wivo
