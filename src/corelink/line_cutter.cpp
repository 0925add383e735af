#include "corelink/line_cutter.h"

#include <simdjson.h>

#include <cstring>

namespace wivo {

void LineCutter::schneiden(const char* daten, std::size_t ende, std::vector<Zeile>& zeilen) {
  const std::size_t erste = zeilen.size();
  const std::size_t erstesByte = anfang_;
  std::size_t suche = gesucht_;
  while (suche < ende) {
    const auto* lf = static_cast<const char*>(std::memchr(daten + suche, '\n', ende - suche));
    if (lf == nullptr) break;
    const auto stelle = static_cast<std::size_t>(lf - daten);
    if (stelle > anfang_) zeilen.push_back({anfang_, stelle - anfang_});
    anfang_ = stelle + 1;
    suche = anfang_;
  }
  gesucht_ = ende;
  if (zeilen.size() == erste) return;

  // A line feed is a whole character in UTF-8, so a run of lines is valid exactly when each of
  // them is. One pass over the run is far cheaper than one call per short line; only a run that
  // fails is checked line by line to find the lines to drop.
  if (simdjson::validate_utf8(daten + erstesByte, anfang_ - 1 - erstesByte)) return;
  std::size_t behalten = erste;
  for (std::size_t i = erste; i < zeilen.size(); ++i) {
    if (simdjson::validate_utf8(daten + zeilen[i].anfang, zeilen[i].laenge)) {
      zeilen[behalten++] = zeilen[i];
    }
  }
  zeilen.resize(behalten);
}

}  // namespace wivo
