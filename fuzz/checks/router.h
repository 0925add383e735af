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

// Checks that the scripts evaluated in the page call window.wivoEingang with exactly `erwartet`, in
// order: a lone call in its plain form, several as a list of calls of the page function, each
// batch right after the script that defines that function. Each payload is JSON (or empty), so the
// text of a call cannot hide inside one.
inline void seitenAufrufePruefen(const std::vector<std::string>& skripte,
                                 const std::vector<std::string>& erwartet) {
  static constexpr std::string_view kEinzeln = "window.wivoEingang && window.wivoEingang(";
  static constexpr std::string_view kStapel = "window.__wivoAufruf(";
  static constexpr std::string_view kFunktion =
      "window.__wivoAufruf||Object.defineProperty(window,\"__wivoAufruf\",{configurable:true,"
      "value:function(){try{window.wivoEingang&&window.wivoEingang.apply(window,arguments)}"
      "catch(e){setTimeout(function(){throw e})}}});";
  std::size_t i = 0;
  auto naechster = [&](std::string_view rest) -> const std::string& {
    if (i == erwartet.size()) verletzt("the page got a call no line asked for: " + zeige(rest));
    const auto& nutzlast = erwartet[i];
    if (!nutzlast.empty() && !istJsonWert(nutzlast)) {
      verletzt("a script is built from a payload that is no JSON: " + zeige(nutzlast));
    }
    return nutzlast;
  };
  bool definiert = false;
  for (const std::string_view skript : skripte) {
    if (skript == kFunktion) {
      definiert = true;
      continue;
    }
    if (skript.starts_with(kStapel)) {
      if (!definiert) verletzt("a batch without the page function before it");
      std::string_view rest = skript;
      std::size_t anzahl = 0;
      while (!rest.empty()) {
        const auto& nutzlast = naechster(rest);
        if (!rest.starts_with(kStapel) ||
            rest.compare(kStapel.size(), nutzlast.size(), nutzlast) != 0 ||
            rest.compare(kStapel.size() + nutzlast.size(), 2, ");") != 0) {
          verletzt("call " + std::to_string(i) + " is " + zeige(rest) + ", expected " +
                   zeige(nutzlast));
        }
        rest.remove_prefix(kStapel.size() + nutzlast.size() + 2);
        ++i;
        ++anzahl;
      }
      if (anzahl < 2) verletzt("a batch carries " + std::to_string(anzahl) + " calls");
    } else {
      const auto& nutzlast = naechster(skript);
      if (skript != std::string(kEinzeln) + nutzlast + ")") {
        verletzt("call " + std::to_string(i) + " is " + zeige(skript) + ", expected " +
                 zeige(nutzlast));
      }
      ++i;
    }
    definiert = false;
  }
  if (i != erwartet.size()) verletzt("call " + std::to_string(i) + " never reached the page");
}

// Checks the form of an answer line and gives its hid, as a key that compares values.
inline std::string antwortPruefen(const std::string& zeile) {
  if (zeile.find('\n') != std::string::npos) verletzt("answer line holds a line feed");
  RefDokument doc;
  if (referenzLesen(std::string_view(zeile).substr(1), doc) != Urteil::json || !doc.IsObject()) {
    verletzt("answer is no JSON object: " + zeige(zeile));
  }
  if (doc.MemberCount() != 2) verletzt("answer has other members than hid and d: " + zeige(zeile));
  const RefWert* hid = letztesMitglied(doc, "hid");
  if (hid == nullptr || !hid->IsNumber()) verletzt("answer hid is no number: " + zeige(zeile));
  const std::string schluessel = referenzGanzzahl(hid);
  if (schluessel == "0" && !(hid->IsInt64() && hid->GetInt64() == 0)) {
    verletzt("answer hid is no integer: " + zeige(zeile));
  }
  const RefWert* d = letztesMitglied(doc, "d");
  if (d == nullptr) verletzt("answer has no d: " + zeige(zeile));
  bool gut = d->IsNull() || d->IsString();
  if (d->IsArray()) {
    gut = true;
    for (const auto& t : d->GetArray()) gut = gut && t.IsString();
  }
  if (!gut) verletzt("answer d is neither null, a text nor a list of texts: " + zeige(zeile));
  return schluessel;
}

inline void routerPruefen(std::string_view eingabe) {
  test::AppHarness h;
  h.launched();
  h.sent().clear();
  h.web().scripts.clear();

  std::vector<std::string> seite;   // payloads that must reach the page
  std::vector<std::string> fragen;  // hids of the questions, as keys that compare values
  bool quit = false;
  bool weg = false;
  std::size_t offenBeimAbbau = 0;
  std::size_t offenBeimQuit = 0;     // dialogs whose answers come too late to be sent
  std::vector<std::string> skripte;  // what the page got before the App went

  auto dialogBeenden = [&](int antwort, std::vector<std::string> pfade) {
    if (h.desktop.sheets.empty()) return;
    h.desktop.endSheet(0, antwort, std::move(pfade));
  };

  for (auto zeile : teilen(eingabe, '\n')) {
    if (zeile.starts_with("#")) {
      if (zeile == "#-" && !weg) {
        h.scripts();
        offenBeimAbbau = h.desktop.sheets.size();
        skripte = h.web().scripts;
        h.app.reset();
        // The fake desktop outlives the window the App owned.
        h.desktop.window = nullptr;
        h.desktop.web = nullptr;
        weg = true;
      } else if (zeile.size() >= 2 && (zeile[1] == '0' || zeile[1] == '1')) {
        // Paths come from the file system's dialog as bytes, which need not be UTF-8; the
        // question is answered all the same.
        std::vector<std::string> pfade;
        if (zeile.size() > 2) {
          for (auto p : teilen(zeile.substr(2), '\t')) pfade.emplace_back(p);
        }
        dialogBeenden(zeile[1] - '0', std::move(pfade));
      }
      continue;
    }
    if (weg) continue;
    // Once the end is decided no line of the core is routed any more.
    if (quit) {
      h.kernObjekt->says(zeile);
      continue;
    }

    const std::string_view nutzlast = zeile.empty() ? zeile : zeile.substr(1);
    RefDokument doc;
    const Urteil urteil = referenzLesen(nutzlast, doc);
    if (zeile.starts_with("U")) {
      if (nutzlast.starts_with(R"({"e":"beenden")")) {
        quit = true;
        h.kernObjekt->says(zeile);
        offenBeimQuit = h.desktop.sheets.size();
        continue;
      } else {
        const bool json = istJsonWert(nutzlast);
        if (json != (urteil == Urteil::json)) {
          verletzt("interface payload read as " + std::string(json ? "" : "no ") +
                   "JSON: " + zeige(nutzlast));
        }
        if (nutzlast.empty() || json) seite.emplace_back(nutzlast);
      }
    } else if (zeile.starts_with("H")) {
      const bool objekt = objektLesen(nutzlast).has_value();
      const bool refObjekt = urteil == Urteil::json && doc.IsObject();
      if (objekt != refObjekt) {
        verletzt("question payload read as " + std::string(objekt ? "an" : "no") +
                 " object: " + zeige(nutzlast));
      }
      if (objekt) fragen.push_back(referenzGanzzahl(letztesMitglied(doc, "hid")));
    }
    h.kernObjekt->says(zeile);
  }
  while (!h.desktop.sheets.empty()) dialogBeenden(0, {});
  if (weg) {
    h.queue.drain();
  } else {
    h.scripts();
  }

  std::vector<std::string> hids;
  std::size_t qs = 0;
  for (const auto& gesendet : h.sent()) {
    if (gesendet == "Q") {
      ++qs;
      continue;
    }
    if (qs > 0) verletzt("a line after the quit line: " + zeige(gesendet));
    if (!gesendet.starts_with("A")) {
      verletzt("the core got a line no question asked for: " + zeige(gesendet));
    }
    hids.push_back(antwortPruefen(gesendet));
  }
  if (qs != (quit ? 1u : 0u)) verletzt("quit lines: " + std::to_string(qs));
  // Dialogs still open when the quit came, or when the App went, are never answered.
  const std::size_t unbeantwortet = quit ? offenBeimQuit : offenBeimAbbau;
  if (hids.size() != fragen.size() - unbeantwortet) {
    verletzt(std::to_string(hids.size()) + " answers to " + std::to_string(fragen.size()) +
             " questions, " + std::to_string(unbeantwortet) + " of them left open");
  }
  // Dialogs answer out of order, so hids are compared as a multiset.
  std::sort(hids.begin(), hids.end());
  for (const auto& frage : fragen) {
    if (unbeantwortet > 0) continue;
    auto it = std::lower_bound(hids.begin(), hids.end(), frage);
    if (it == hids.end() || *it != frage) verletzt("no answer carries the hid " + frage);
    hids.erase(it);
  }
  seitenAufrufePruefen(weg ? skripte : h.web().scripts, seite);
}

}  // namespace wivo::fuzz
