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
#include "util/json_reader.h"

namespace wivo::fuzz {

inline void checkJsonFull(std::string_view text) {
  const bool valid = json_full::valid(text);
  const bool object = json_full::readObject(text).has_value();
  if (!isUtf8(text)) {
    if (valid || object) violated("a text that is not UTF-8 read as JSON: " + show(text));
    return;
  }
  RefDocument doc;
  const bool reference = readReference(text, doc) == Verdict::json;
  if (valid != reference) {
    violated(std::string(valid ? "taken" : "refused") + " where the reference " +
             (reference ? "takes" : "refuses") + " it: " + show(text));
  }
  if (object != (reference && doc.IsObject())) {
    violated(std::string(object ? "an object read" : "no object read") + " from " + show(text));
  }
}

}  // namespace wivo::fuzz
