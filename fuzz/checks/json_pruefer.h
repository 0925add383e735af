#pragma once

// The JSON check of a text that arrives in pieces (JsonPruefer), against the check of the whole
// text that the router makes of a line's payload.
//
// Input: the text. It is fed whole, byte by byte, in every cut into two pieces, for texts of up to
// 64 bytes in every cut into three, and in pieces whose lengths the text's own bytes give.
//
// Checked: for every valid UTF-8 text the verdict of every way of feeding it is that of
// istJsonWertGepolstert on the whole text, and that of the reference reading; after a verdict the
// checker starts again, and a checker that calls a text impossible keeps calling it so.

#include <string>
#include <vector>

#include "fuzz/checks/gemeinsam.h"
#include "util/json.h"
#include "util/json_pruefer.h"

namespace wivo::fuzz {

inline bool stueckweise(JsonPruefer& pruefer, std::string_view text,
                        const std::vector<std::size_t>& schnitte) {
  std::size_t von = 0;
  for (const std::size_t bis : schnitte) {
    pruefer.weiter(text.substr(von, bis - von));
    von = bis;
  }
  pruefer.weiter(text.substr(von));
  const bool moeglich = pruefer.moeglich();
  const bool gut = pruefer.fertig();
  if (gut && !moeglich) verletzt("a text called impossible is one JSON value: " + zeige(text));
  return gut;
}

inline void jsonPrueferPruefen(std::string_view text) {
  if (!istUtf8(text)) return;
  // The router's check reads the payload where it lies, with room behind it.
  std::string gepolstert(text);
  gepolstert.append(kJsonPolster, '\0');
  const bool erwartet = istJsonWertGepolstert(std::string_view(gepolstert).substr(0, text.size()));
  RefDokument doc;
  if (erwartet != (referenzLesen(text, doc) == Urteil::json)) {
    verletzt("the router's check and the reference disagree on " + zeige(text));
  }

  // One checker for every way of feeding: each verdict must leave it ready for the next text.
  JsonPruefer pruefer;
  auto vergleichen = [&](const std::vector<std::size_t>& schnitte) {
    if (stueckweise(pruefer, text, schnitte) == erwartet) return;
    std::string wo;
    for (auto s : schnitte) wo += " " + std::to_string(s);
    verletzt(std::string(erwartet ? "refused" : "accepted") + " in pieces cut at" + wo + ": " +
             zeige(text));
  };
  vergleichen({});
  std::vector<std::size_t> byteweise;
  for (std::size_t i = 1; i < text.size(); ++i) byteweise.push_back(i);
  vergleichen(byteweise);
  for (std::size_t i = 0; i <= text.size(); ++i) {
    vergleichen({i});
    if (text.size() > 64) continue;
    for (std::size_t j = i; j <= text.size(); ++j) vergleichen({i, j});
  }
  std::vector<std::size_t> eigene;
  for (std::size_t i = 0, schritt = 1; i < text.size(); i += schritt) {
    schritt = 1 + static_cast<unsigned char>(text[i]) % 37;
    eigene.push_back(i);
  }
  vergleichen(eigene);
}

}  // namespace wivo::fuzz
