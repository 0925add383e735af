#pragma once

// The page's messages: classification into window calls and requests for the core, and the "R"
// lines built for the latter, on an App on the fake desktop.
//
// Input: segments separated by the byte FF (which no UTF-8 text holds). A segment that begins with
// the byte FE (nor does this) is a control:
//   FE "d" paths     files dropped on the web view, the paths separated by tabs (each handed over
//                    as a file URL with every other byte escaped; one not beginning with "/" as a
//                    web link);
//   FE "t" n         the clock moves on by n/4 seconds (n one byte);
//   FE "n"           a message whose body is no text.
// Every other segment is the text of one message.
//
// Checked against a model of the rules: a message is a window call exactly when it is a JSON object
// whose last member "m" is a text beginning with "fenster."; a window call sends nothing to the
// core and is answered with its id, the print call once printing is over; every other message
// sends exactly one line "R" + {"r":<the text without "#drop">,"z":null or {"pfade":[...]}}, the
// paths being those of a drop younger than 10 seconds that no earlier marked message took, unless
// the text is no UTF-8, when nothing is sent. A dropped path is the absolute path without trailing
// slashes; one that is no UTF-8 is left out; a drop without any file records nothing.

#include "bridge/nachricht.h"
#include "fenster/rahmen.h"
#include "fuzz/checks/gemeinsam.h"
#include "tests/support/app_harness.h"
#include "util/json_backend.h"

namespace wivo::fuzz {

struct ModellAufruf {
  std::string methode;
  std::optional<std::string> id;  // nothing: beyond 64 bits, where only the value is fixed
};

// How the rules classify a message: a window call, or nothing for a message for the core.
inline std::optional<ModellAufruf> referenzEinordnung(std::string_view text) {
  RefDokument doc;
  if (referenzLesen(text, doc) != Urteil::json || !doc.IsObject()) return std::nullopt;
  const RefWert* m = letztesMitglied(doc, "m");
  if (m == nullptr || !m->IsString() || !alsText(*m).starts_with("fenster.")) return std::nullopt;
  std::optional<std::string> id = referenzGanzzahl(letztesMitglied(doc, "id"));
  if (id->find_first_not_of("-0123456789") != std::string::npos) id.reset();
  return ModellAufruf{std::string(alsText(*m)), std::move(id)};
}

// Checks that `zeile` is the request line for `text` with the drop's `pfade`.
inline void anfragePruefen(const std::string& zeile, std::string_view text,
                           const std::optional<std::vector<std::string>>& pfade) {
  if (zeile.find('\n') != std::string::npos) verletzt("request line holds a raw line feed");
  simdjson::dom::object o;
  if (!zeile.starts_with("R") ||
      jsonParser().parse(zeile.data() + 1, zeile.size() - 1).get(o) != kOk) {
    verletzt("request line is not R and a JSON object: " + zeige(zeile));
  }
  if (o.size() != 2) verletzt("request has other members than r and z: " + zeige(zeile));
  std::string_view r;
  if (o["r"].get(r) != kOk) verletzt("request r is no text: " + zeige(zeile));
  if (r != text) verletzt("request r is " + zeige(r) + ", the message was " + zeige(text));
  simdjson::dom::element z;
  if (o["z"].get(z) != kOk) verletzt("request has no z: " + zeige(zeile));
  if (!pfade) {
    if (!z.is_null()) verletzt("request z should be null: " + zeige(zeile));
    return;
  }
  simdjson::dom::object zo;
  simdjson::dom::array liste;
  if (z.get(zo) != kOk || zo.size() != 1 || zo["pfade"].get(liste) != kOk) {
    verletzt("request z is not {\"pfade\":[...]}: " + zeige(zeile));
  }
  std::vector<std::string> gelesen;
  for (auto p : liste) {
    std::string_view s;
    if (p.get(s) != kOk) verletzt("a dropped path is no text: " + zeige(zeile));
    gelesen.emplace_back(s);
  }
  if (gelesen != *pfade) verletzt("request carries other paths than the drop: " + zeige(zeile));
}

// Whether the window fills its screen's visible frame, as the desktop shows it.
inline bool fensterMax(test::AppHarness& h) {
  const auto sichtbar = h.window().screen ? h.window().screen : h.desktop.mainScreen;
  return sichtbar && fuelltSichtbar(*sichtbar, h.window().frame());
}

inline void nachrichtPruefen(std::string_view eingabe) {
  test::AppHarness h;
  h.launched();
  h.sent().clear();
  h.web().scripts.clear();
  // The page's scripts from `ab` on; a batch's calls of the page function read as plain calls.
  auto skripteAb = [&](std::size_t ab) {
    static constexpr std::string_view kStapel = "window.__wivoAufruf(";
    std::string alle;
    for (std::size_t i = ab; i < h.web().scripts.size(); ++i) {
      std::string_view skript = h.web().scripts[i];
      if (skript.starts_with("window.__wivoAufruf||")) continue;
      for (auto pos = skript.find(kStapel); pos != skript.npos; pos = skript.find(kStapel)) {
        alle.append(skript.substr(0, pos)).append(kSeitenAufruf);
        skript.remove_prefix(pos + kStapel.size());
      }
      alle.append(skript);
    }
    return alle;
  };

  std::vector<std::string> modellDrop;
  double modellDropZeit = -1e300;
  std::vector<std::string> druckIds;

  for (auto segment : teilen(eingabe, '\xFF')) {
    if (segment.starts_with('\xFE')) {
      const std::string_view wert = segment.substr(std::min<std::size_t>(2, segment.size()));
      const char art = segment.size() > 1 ? segment[1] : 0;
      if (art == 'd') {
        std::vector<std::string> urls, pfade;
        bool dateien = false;
        if (!wert.empty()) {
          for (auto p : teilen(wert, '\t')) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            std::string url = p.starts_with('/') ? "file://" : "https://example.org/";
            for (unsigned char c : p) {
              if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-') {
                url.push_back(static_cast<char>(c));
              } else {
                url.append({'%', kHex[c >> 4], kHex[c & 15]});
              }
            }
            urls.push_back(std::move(url));
            if (!p.starts_with('/') || p.find('\0') != std::string_view::npos) continue;
            dateien = true;
            while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
            if (istUtf8(p)) pfade.emplace_back(p);
          }
        }
        if (dateien) {
          modellDrop = pfade;
          modellDropZeit = h.queue.now();
        }
        h.web().dropped(std::move(urls));
      } else if (art == 't' && !wert.empty()) {
        h.queue.advance(static_cast<unsigned char>(wert[0]) / 4.0);
      } else if (art == 'n') {
        const std::size_t vorher = h.sent().size();
        h.app->didReceiveScriptMessage(std::nullopt);
        if (h.sent().size() != vorher) verletzt("a message without text reached the core");
      }
      continue;
    }

    if (h.app->endeBeschlossen()) {
      h.scripts();
      const std::size_t vorher = h.sent().size();
      const std::size_t skripteVorher = h.web().scripts.size();
      h.app->didReceiveScriptMessage(segment);
      h.scripts();
      if (h.sent().size() != vorher || h.web().scripts.size() != skripteVorher) {
        verletzt("a message was carried out after the quit: " + zeige(segment));
      }
      continue;
    }

    std::string_view text = segment;
    std::optional<std::vector<std::string>> pfade;
    if (text.starts_with("#drop")) {
      text.remove_prefix(5);
      if (h.queue.now() - modellDropZeit < 10.0 && !modellDrop.empty()) pfade = modellDrop;
      modellDrop.clear();
    }
    const auto aufruf = referenzEinordnung(text);

    const std::size_t vorher = h.sent().size();
    const std::size_t skripteVorher = h.web().scripts.size();
    h.app->didReceiveScriptMessage(segment);
    h.scripts();
    std::vector<std::string> anfragen;
    for (std::size_t i = vorher; i < h.sent().size(); ++i) {
      if (h.sent()[i].starts_with("R")) anfragen.push_back(h.sent()[i]);
    }

    if (aufruf) {
      if (!anfragen.empty()) verletzt("a window call went to the core: " + zeige(text));
      if (aufruf->methode == kDruckMethode) {
        if (aufruf->id) druckIds.push_back(*aufruf->id);
      } else if (!h.app->endeBeschlossen() && aufruf->id) {
        const std::string skripte = skripteAb(skripteVorher);
        const std::string antwort =
            std::string(kSeitenAufruf) + fensterAntwort(*aufruf->id, fensterMax(h)) + ")";
        if (skripte.find(antwort) == std::string::npos) {
          verletzt("no reply " + zeige(antwort) + " to the window call " + zeige(text));
        }
      }
      continue;
    }
    const bool utf8 = istUtf8(text);
    if (anfragen.size() != (utf8 ? 1u : 0u)) {
      verletzt(std::to_string(anfragen.size()) + " request lines for the message " +
               zeige(segment));
    }
    if (utf8) anfragePruefen(anfragen.front(), text, pfade);
  }

  // Printing ends once no dialog is attached; the fake desktop has none.
  h.queue.advance(5);
  h.scripts();
  const std::string skripte = skripteAb(0);
  std::size_t stelle = 0;
  for (const auto& id : druckIds) {
    const std::string antwort = std::string(kSeitenAufruf) + druckAntwort(id) + ")";
    stelle = skripte.find(antwort, stelle);
    if (stelle == std::string::npos) verletzt("no reply " + zeige(antwort) + " after printing");
    stelle += antwort.size();
  }
}

}  // namespace wivo::fuzz
