/*
 * Paths collect in `wartend_` until `kernLaeuft` sets `kernGestartet_`; from then on `oeffnen`
 * passes them straight to `anKern`, which sends a list as one "O" line.
 */
#include "dateien/geoeffnete_dateien.h"

#include <iterator>
#include <utility>

#include "util/json.h"

namespace wivo {

GeoeffneteDateien::GeoeffneteDateien(KernBasis& kern, FensterSteuerung& fenster)
    : kern_(kern), fenster_(fenster) {}

void GeoeffneteDateien::oeffnen(std::vector<std::string> pfade) {
  if (!kernGestartet_) {
    wartend_.insert(wartend_.end(), std::make_move_iterator(pfade.begin()),
                    std::make_move_iterator(pfade.end()));
    return;
  }
  // The user opened something, so the window comes forward even when every file was left out.
  anKern(pfade);
  // `nachVorne` would activate the application even without a window, hence the test.
  if (fenster_.fenster()) fenster_.nachVorne();
}

void GeoeffneteDateien::kernLaeuft() {
  kernGestartet_ = true;
  // With nothing waiting, `anKern` returns early and sends no line.
  anKern(std::exchange(wartend_, {}));
}

void GeoeffneteDateien::wiederGestartet() {
  if (kernGestartet_) fenster_.hervorholen();
}

void GeoeffneteDateien::anKern(const std::vector<std::string>& pfade) {
  if (pfade.empty()) return;
  if (auto liste = jsonTextListe(pfade)) kern_.senden("O" + *liste);
}

}  // namespace wivo
