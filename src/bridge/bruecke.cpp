/*
 * Splits the page's messages into window calls, which run here, and requests, which become lines
 * for the core. A window call is answered after it has run, so its reply carries the resulting
 * maximised state. Print replies come from a callback, and max replies that must wait come from a
 * timer or a window event, which share the list of waiting ids. Once the end is decided, no new
 * message is taken and no waiting max reply goes out.
 */
#include "bridge/bruecke.h"

#include <string>
#include <utility>
#include <vector>

#include "bridge/nachricht.h"
#include "fenster/farbe.h"

namespace wivo {

Bruecke::Bruecke(MainQueue& queue, Beendigung& beendigung, FensterSteuerung& fenster,
                 DropSpur& drop, KernBasis& kern, Drucken& drucken, PageDelivery& seite,
                 Entwickler entwickler)
    : queue_(queue),
      beendigung_(beendigung),
      fenster_(fenster),
      drop_(drop),
      kern_(kern),
      drucken_(drucken),
      seite_(seite),
      entwickler_(std::move(entwickler)) {}

void Bruecke::nachricht(std::optional<std::string_view> body) {
  // Once the end is decided the page has nothing more to say: messages it posted in the same
  // turn as its quit are not carried out.
  if (!body || beendigung_.beschlossen()) return;
  std::string_view text = *body;

  std::optional<std::vector<std::string>> pfade;
  // The mark comes off first, so that only the text behind it is read as a window call, measured
  // and forwarded.
  if (text.starts_with(kDropMarke)) {
    text.remove_prefix(kDropMarke.size());
    pfade = drop_.nehmen(queue_.now());
  }

  if (auto aufruf = fensterAufrufLesen(text)) {
    if (entwickler_.an && entwickler_.an() && entwickler_.melden) {
      if (auto fehler = fensterAufrufFehler(*aufruf, true)) {
        entwickler_.melden("window call: " + *fehler);
      }
    }
    std::string id = aufruf->id;
    if (aufruf->methode == kDruckMethode) {
      // The id goes in by copy because the callback may run after this method has returned, and
      // `this` is touched only once alive_ proves to exist still.
      drucken_.drucken([this, lebt = std::weak_ptr<char>(alive_), id] {
        if (lebt.lock()) seite_.call(druckAntwort(id));
      });
      return;
    }
    fensterAufruf(std::string_view(aufruf->methode).substr(kFensterPraefix.size()), aufruf->p);
    // A command that ended the application ("beenden", or "zu" once the window may close) leaves
    // no page to answer.
    if (beendigung_.beschlossen()) return;
    if (aufruf->methode == "fenster.max" && fenster_.kompositorPlatziert()) {
      maxAntwortAufschieben(std::move(id));
      return;
    }
    seite_.call(fensterAntwort(id, fenster_.maxMelden()));
    return;
  }

  const auto* p = pfade ? &*pfade : nullptr;
  // The size counts without the drop mark. When no line can be built, nothing is sent.
  if (text.size() >= kGrosseNachricht) {
    auto zeile = grosseKernAnfrageZeile(text, p, kern_.zeilenPuffer(anfrageGroesse(text, p)));
    if (zeile) kern_.sendenGross(std::move(*zeile));
  } else if (auto zeile = kernAnfrageZeile(text, p)) {
    kern_.senden(std::move(*zeile));
  }
}

void Bruecke::fensterAufruf(std::string_view befehl, const JsonObjekt& p) {
  Window* fenster = fenster_.fenster();
  if (befehl == "bereit") {
    beendigung_.seiteBereit();
  } else if (befehl == "beenden") {
    beendigung_.beenden();
  } else if (befehl == kNeustartMethode.substr(kFensterPraefix.size())) {
    // The default Entwickler leaves this function empty, and calling an empty std::function
    // throws.
    if (entwickler_.kernNeustarten) entwickler_.kernNeustarten();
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
    // Without a text in "r" this comes to the same call as "ziehen".
    fenster_.ziehen(textVon(p, "r"));
  } else if (befehl == "farbe") {
    if (auto text = textVon(p, "hg")) {
      if (auto colour = farbe(*text)) fenster->setBackground(*colour);
    }
  }
}

void Bruecke::maxAntwortAufschieben(std::string id) {
  maxAntworten_.push_back(std::move(id));
  // Calls at 0 and 0.3 s start rounds 1 and 2: the timer at 0.5 s finds round 2 and does nothing,
  // the one at 0.8 s answers both ids unless a window event did so before.
  const unsigned runde = ++maxRunde_;
  queue_.postAfter(kKompositorFrist, [this, lebt = std::weak_ptr<char>(alive_), runde] {
    if (lebt.lock() && maxRunde_ == runde) maxAntwortenGeben();
  });
}

void Bruecke::maxAntwortenGeben() {
  if (beendigung_.beschlossen()) return;
  // The list is emptied before the first reply, so no id is answered twice and an id added
  // meanwhile cannot disturb the loop.
  for (const std::string& id : std::exchange(maxAntworten_, {})) {
    seite_.call(fensterAntwort(id, fenster_.maxMelden()));
  }
}

void Bruecke::fensterGeaendert() {
  maxAntwortenGeben();
  if (!beendigung_.bereit()) return;
  seite_.event("fenster", fenster_.maxMelden() ? "{\"max\":true}" : "{\"max\":false}");
}

void Bruecke::zustandGeaendert() {
  maxAntwortenGeben();
  if (!beendigung_.bereit()) return;
  // The test asks whether there is a change to tell; the value may be false and is still sent.
  if (auto max = fenster_.maxGeaendert()) {
    seite_.event("fenster", *max ? "{\"max\":true}" : "{\"max\":false}");
  }
}

}  // namespace wivo
