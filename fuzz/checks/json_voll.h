#pragma once

// The full-grammar JSON reader (the host's fallback for what simdjson refuses), against the
// reference reading.
//
// Input: the text.
//
// Checked: for valid UTF-8 the reader takes a text exactly when the reference reading does, and
// reads an object out of it exactly when the text is one JSON object; a text that is not UTF-8 is
// never JSON.

#include "fuzz/checks/gemeinsam.h"
#include "util/json_leser.h"

namespace wivo::fuzz {

inline void jsonVollPruefen(std::string_view text) {
  const bool gueltig = json_voll::gueltig(text);
  const bool objekt = json_voll::objektLesen(text).has_value();
  if (!istUtf8(text)) {
    if (gueltig || objekt) verletzt("a text that is not UTF-8 read as JSON: " + zeige(text));
    return;
  }
  RefDokument doc;
  const bool referenz = referenzLesen(text, doc) == Urteil::json;
  if (gueltig != referenz) {
    verletzt(std::string(gueltig ? "taken" : "refused") + " where the reference " +
             (referenz ? "takes" : "refuses") + " it: " + zeige(text));
  }
  if (objekt != (referenz && doc.IsObject())) {
    verletzt(std::string(objekt ? "an object read" : "no object read") + " from " + zeige(text));
  }
}

}  // namespace wivo::fuzz
