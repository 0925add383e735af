// The page's messages on the channel "wivo": window calls are carried out here, everything else
// goes to the core as a request line.

#include <utility>

#include "bridge/nachricht.h"
#include "shell/app.h"

namespace wivo {

void App::didReceiveScriptMessage(std::optional<std::string_view> body) {
  // Once the end is decided the page has nothing more to say: messages it posted in the same
  // turn as its quit are not carried out.
  if (!body || beendigung_.beschlossen()) return;
  std::string_view text = *body;

  std::optional<std::vector<std::string>> pfade;
  if (text.starts_with(kDropMarke)) {
    text.remove_prefix(kDropMarke.size());
    pfade = drop_.nehmen(queue().now());
  }

  if (auto aufruf = fensterAufrufLesen(text)) {
    if (entwickler()) {
      if (auto fehler = fensterAufrufFehler(*aufruf, true)) melden("window call: " + *fehler);
    }
    std::string id = aufruf->id;
    if (aufruf->methode == kDruckMethode) {
      drucken([selbst = weak_from_this(), id] {
        if (auto app = selbst.lock()) app->anOberflaeche(druckAntwort(id));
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
    anOberflaeche(fensterAntwort(id, fenster_.maxMelden()));
    return;
  }

  const auto* p = pfade ? &*pfade : nullptr;
  if (text.size() >= kGrosseNachricht) {
    auto zeile = grosseKernAnfrageZeile(text, p, kern->zeilenPuffer(anfrageGroesse(text, p)));
    if (zeile) kern->sendenGross(std::move(*zeile));
  } else if (auto zeile = kernAnfrageZeile(text, p)) {
    kern->senden(std::move(*zeile));
  }
}

}  // namespace wivo
