#pragma once

// The JSON check of a text that arrives in pieces (JsonChecker), against the check of the whole
// text that the router makes of a line's payload.
//
// Input: the text. It is fed whole, byte by byte, in every cut into two pieces, for texts of up to
// 64 bytes in every cut into three, and in pieces whose lengths the text's own bytes give.
//
// Checked: for every valid UTF-8 text the verdict of every way of feeding it is that of
// isJsonValuePadded on the whole text, and that of the reference reading; after a verdict the
// checker starts again, and a checker that calls a text impossible keeps calling it so.

#include <string>
#include <vector>

#include "fuzz/checks/gemeinsam.h"
#include "util/json.h"
#include "util/json_checker.h"

namespace wivo::fuzz {

inline bool piecewise(JsonChecker& checker, std::string_view text,
                      const std::vector<std::size_t>& cuts) {
  std::size_t of = 0;
  for (const std::size_t until : cuts) {
    checker.feed(text.substr(of, until - of));
    of = until;
  }
  checker.feed(text.substr(of));
  const bool possible = checker.possible();
  const bool good = checker.done();
  if (good && !possible) violated("a text called impossible is one JSON value: " + show(text));
  return good;
}

inline void checkJsonChecker(std::string_view text) {
  if (!isUtf8(text)) return;
  // The router's check reads the payload where it lies, with room behind it.
  std::string padded(text);
  padded.append(kJsonPadding, '\0');
  const bool expected = isJsonValuePadded(std::string_view(padded).substr(0, text.size()));
  RefDocument doc;
  if (expected != (readReference(text, doc) == Verdict::json)) {
    violated("the router's check and the reference disagree on " + show(text));
  }

  // One checker for every way of feeding: each verdict must leave it ready for the next text.
  JsonChecker checker;
  auto compare = [&](const std::vector<std::size_t>& cuts) {
    if (piecewise(checker, text, cuts) == expected) return;
    std::string wo;
    for (auto s : cuts) wo += " " + std::to_string(s);
    violated(std::string(expected ? "refused" : "accepted") + " in pieces cut at" + wo + ": " +
             show(text));
  };
  compare({});
  std::vector<std::size_t> bytewise;
  for (std::size_t i = 1; i < text.size(); ++i) bytewise.push_back(i);
  compare(bytewise);
  for (std::size_t i = 0; i <= text.size(); ++i) {
    compare({i});
    if (text.size() > 64) continue;
    for (std::size_t j = i; j <= text.size(); ++j) compare({i, j});
  }
  std::vector<std::size_t> own;
  for (std::size_t i = 0, step = 1; i < text.size(); i += step) {
    step = 1 + static_cast<unsigned char>(text[i]) % 37;
    own.push_back(i);
  }
  compare(own);
}

}  // namespace wivo::fuzz
