#pragma once

// The router of the core's lines, on an App on the fake desktop.
//
// Input: lines separated by line feeds, each handed to the App as a line from the core, except
// control lines that begin with "#":
//   "#0..." / "#1..."  end the oldest open dialog with that response digit (1 confirms) and the
//                     tab-separated paths that follow;
//   "#-"              destroys the App; later lines are not routed, open dialogs still end.
// At the end every dialog still open is cancelled.
//
// Checked: every interface line that is not the quit event reaches the page exactly when it is one
// JSON value (or empty), unchanged and in order, and nothing else does; every host question whose
// payload is a JSON object is answered once with an "A" line {"hid":<its hid>,"d":<null, a text or
// a list of texts>}, unless the App was gone first; nothing else goes to the core but one "Q" after
// a quit event.

#include <algorithm>

#include "fuzz/checks/gemeinsam.h"
#include "tests/support/app_harness.h"
#include "util/json.h"

namespace wivo::fuzz {

// Checks that the scripts evaluated in the page call window.wivoEingang with exactly `expected`, in
// order: a lone call in its plain form, several as a list of calls of the page function, each
// batch right after the script that defines that function. Each payload is JSON (or empty), so the
// text of a call cannot hide inside one.
inline void checkSeitenCalls(const std::vector<std::string>& scripts,
                             const std::vector<std::string>& expected) {
  static constexpr std::string_view kSingle = "window.wivoEingang && window.wivoEingang(";
  static constexpr std::string_view kBatch = "window.__wivoAufruf(";
  static constexpr std::string_view kFunction =
      "window.__wivoAufruf||Object.defineProperty(window,\"__wivoAufruf\",{configurable:true,"
      "value:function(){try{window.wivoEingang&&window.wivoEingang.apply(window,arguments)}"
      "catch(e){setTimeout(function(){throw e})}}});";
  std::size_t i = 0;
  auto next = [&](std::string_view rest) -> const std::string& {
    if (i == expected.size()) violated("the page got a call no line asked for: " + show(rest));
    const auto& payload = expected[i];
    if (!payload.empty() && !isJsonValue(payload)) {
      violated("a script is built from a payload that is no JSON: " + show(payload));
    }
    return payload;
  };
  bool defined = false;
  for (const std::string_view script : scripts) {
    if (script == kFunction) {
      defined = true;
      continue;
    }
    if (script.starts_with(kBatch)) {
      if (!defined) violated("a batch without the page function before it");
      std::string_view rest = script;
      std::size_t howMany = 0;
      while (!rest.empty()) {
        const auto& payload = next(rest);
        if (!rest.starts_with(kBatch) ||
            rest.compare(kBatch.size(), payload.size(), payload) != 0 ||
            rest.compare(kBatch.size() + payload.size(), 2, ");") != 0) {
          violated("call " + std::to_string(i) + " is " + show(rest) + ", expected " +
                   show(payload));
        }
        rest.remove_prefix(kBatch.size() + payload.size() + 2);
        ++i;
        ++howMany;
      }
      if (howMany < 2) violated("a batch carries " + std::to_string(howMany) + " calls");
    } else {
      const auto& payload = next(script);
      if (script != std::string(kSingle) + payload + ")") {
        violated("call " + std::to_string(i) + " is " + show(script) + ", expected " +
                 show(payload));
      }
      ++i;
    }
    defined = false;
  }
  if (i != expected.size()) violated("call " + std::to_string(i) + " never reached the page");
}

// Checks the form of an answer line and gives its hid, as a key that compares values.
inline std::string checkAntwort(const std::string& zeile) {
  if (zeile.find('\n') != std::string::npos) violated("answer line holds a line feed");
  RefDocument doc;
  if (readReference(std::string_view(zeile).substr(1), doc) != Verdict::json || !doc.IsObject()) {
    violated("answer is no JSON object: " + show(zeile));
  }
  if (doc.MemberCount() != 2) violated("answer has other members than hid and d: " + show(zeile));
  const RefValue* hid = lastMember(doc, "hid");
  if (hid == nullptr || !hid->IsNumber()) violated("answer hid is no number: " + show(zeile));
  const std::string key = referenceInteger(hid);
  if (key == "0" && !(hid->IsInt64() && hid->GetInt64() == 0)) {
    violated("answer hid is no integer: " + show(zeile));
  }
  const RefValue* d = lastMember(doc, "d");
  if (d == nullptr) violated("answer has no d: " + show(zeile));
  bool good = d->IsNull() || d->IsString();
  if (d->IsArray()) {
    good = true;
    for (const auto& t : d->GetArray()) good = good && t.IsString();
  }
  if (!good) violated("answer d is neither null, a text nor a list of texts: " + show(zeile));
  return key;
}

inline void checkRouter(std::string_view input) {
  test::AppHarness h;
  h.launched();
  h.sent().clear();
  h.web().scripts.clear();

  std::vector<std::string> seite;   // payloads that must reach the page
  std::vector<std::string> fragen;  // hids of the questions, as keys that compare values
  bool quit = false;
  bool gone = false;
  std::size_t openOnTeardown = 0;
  std::size_t openOnQuit = 0;        // dialogs whose answers come too late to be sent
  std::vector<std::string> scripts;  // what the page got before the App went

  auto dialogBeenden = [&](int antwort, std::vector<std::string> pfade) {
    if (h.desktop.sheets.empty()) return;
    h.desktop.endSheet(0, antwort, std::move(pfade));
  };

  for (auto zeile : share(input, '\n')) {
    if (zeile.starts_with("#")) {
      if (zeile == "#-" && !gone) {
        h.scripts();
        openOnTeardown = h.desktop.sheets.size();
        scripts = h.web().scripts;
        h.app.reset();
        // The fake desktop outlives the window the App owned.
        h.desktop.window = nullptr;
        h.desktop.web = nullptr;
        gone = true;
      } else if (zeile.size() >= 2 && (zeile[1] == '0' || zeile[1] == '1')) {
        // Paths come from the file system's dialog as bytes, which need not be UTF-8; the
        // question is answered all the same.
        std::vector<std::string> pfade;
        if (zeile.size() > 2) {
          for (auto p : share(zeile.substr(2), '\t')) pfade.emplace_back(p);
        }
        dialogBeenden(zeile[1] - '0', std::move(pfade));
      }
      continue;
    }
    if (gone) continue;
    // Once the end is decided no line of the core is routed any more.
    if (quit) {
      h.kernObject->says(zeile);
      continue;
    }

    const std::string_view payload = zeile.empty() ? zeile : zeile.substr(1);
    RefDocument doc;
    const Verdict verdict = readReference(payload, doc);
    if (zeile.starts_with("U")) {
      if (payload.starts_with(R"({"e":"beenden")")) {
        quit = true;
        h.kernObject->says(zeile);
        openOnQuit = h.desktop.sheets.size();
        continue;
      } else {
        const bool json = isJsonValue(payload);
        if (json != (verdict == Verdict::json)) {
          violated("interface payload read as " + std::string(json ? "" : "no ") +
                   "JSON: " + show(payload));
        }
        if (payload.empty() || json) seite.emplace_back(payload);
      }
    } else if (zeile.starts_with("H")) {
      const bool object = readObject(payload).has_value();
      const bool refObject = verdict == Verdict::json && doc.IsObject();
      if (object != refObject) {
        violated("question payload read as " + std::string(object ? "an" : "no") +
                 " object: " + show(payload));
      }
      if (object) fragen.push_back(referenceInteger(lastMember(doc, "hid")));
    }
    h.kernObject->says(zeile);
  }
  while (!h.desktop.sheets.empty()) dialogBeenden(0, {});
  if (gone) {
    h.queue.drain();
  } else {
    h.scripts();
  }

  std::vector<std::string> hids;
  std::size_t qs = 0;
  for (const auto& sent : h.sent()) {
    if (sent == "Q") {
      ++qs;
      continue;
    }
    if (qs > 0) violated("a line after the quit line: " + show(sent));
    if (!sent.starts_with("A")) {
      violated("the core got a line no question asked for: " + show(sent));
    }
    hids.push_back(checkAntwort(sent));
  }
  if (qs != (quit ? 1u : 0u)) violated("quit lines: " + std::to_string(qs));
  // Dialogs still open when the quit came, or when the App went, are never answered.
  const std::size_t unanswered = quit ? openOnQuit : openOnTeardown;
  if (hids.size() != fragen.size() - unanswered) {
    violated(std::to_string(hids.size()) + " answers to " + std::to_string(fragen.size()) +
             " questions, " + std::to_string(unanswered) + " of them left open");
  }
  // Dialogs answer out of order, so hids are compared as a multiset.
  std::sort(hids.begin(), hids.end());
  for (const auto& frage : fragen) {
    if (unanswered > 0) continue;
    auto it = std::lower_bound(hids.begin(), hids.end(), frage);
    if (it == hids.end() || *it != frage) violated("no answer carries the hid " + frage);
    hids.erase(it);
  }
  checkSeitenCalls(gone ? scripts : h.web().scripts, seite);
}

}  // namespace wivo::fuzz
