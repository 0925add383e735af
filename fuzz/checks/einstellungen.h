#pragma once

// The settings file and the language rule.
//
// Input: one mode byte, then the data.
//   Mode below 0x80, settings: the data is the settings file. Mode % 10 == 0 writes it unchanged;
//   1 to 9 take it as a UTF-8 text and write it as UTF-8 with a byte order mark, or as UTF-16 LE,
//   UTF-16 BE, UTF-32 LE or UTF-32 BE, each without and with a byte order mark.
//   Mode 0x80 and above, languages: the data is split at NUL bytes into the values of LANGUAGE,
//   LC_ALL, LC_MESSAGES and LANG, and a `sprache` setting; missing parts are unset.
//
// Checked for the settings: `sprache` and `hgFarbe` read as the reference reading of the same text
// does (the last member of that name when it is a string); the encoding of the text changes
// nothing; the language and background rules follow from what was read. For the languages: every
// tag is well formed and listed once; the list is LANGUAGE's entries followed by the locale of the
// first variable set, each read as the locale alone would be; and English is the rule's result.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "fenster/farbe.h"
#include "fuzz/checks/farbe.h"
#include "fuzz/checks/gemeinsam.h"
#include "shell/einstellungen.h"

namespace wivo::fuzz {

class EinstellungsOrdner {
 public:
  static const EinstellungsOrdner& get() {
    static const EinstellungsOrdner ordner;
    return ordner;
  }

  void schreiben(std::string_view inhalt) const {
    const int fd = ::open(datei.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write the settings file");
    std::size_t geschrieben = 0;
    while (geschrieben < inhalt.size()) {
      const ssize_t n = ::write(fd, inhalt.data() + geschrieben, inhalt.size() - geschrieben);
      if (n <= 0) break;
      geschrieben += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }

  std::string pfad;
  std::string datei;

  EinstellungsOrdner(const EinstellungsOrdner&) = delete;
  EinstellungsOrdner& operator=(const EinstellungsOrdner&) = delete;

 private:
  EinstellungsOrdner() {
    // The file is rewritten for every input; on a disk file system truncating and rewriting it
    // waits for the disk, in memory it does not.
    const std::filesystem::path speicher = "/dev/shm";
    const auto basis =
        ::access(speicher.c_str(), W_OK) == 0 ? speicher : std::filesystem::temp_directory_path();
    std::string muster = (basis / "wivo-settings-fuzz-XXXXXX").string();
    if (::mkdtemp(muster.data()) == nullptr) throw std::runtime_error("no temporary folder");
    pfad = muster;
    datei = pfad + "/einstellungen.json";
  }
  ~EinstellungsOrdner() {
    std::error_code fehler;
    std::filesystem::remove_all(pfad, fehler);
  }
};

// UTF-8 to UTF-16 or UTF-32 in either byte order, written independently of the host's decoder.
inline std::string kodieren(std::string_view utf8, int breite, bool gross) {
  std::string aus;
  auto einheit = [&](std::uint32_t u) {
    for (int k = 0; k < breite; ++k) {
      const int verschiebung = gross ? 8 * (breite - 1 - k) : 8 * k;
      aus += static_cast<char>((u >> verschiebung) & 0xFF);
    }
  };
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    std::uint32_t c = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < n; ++k)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    if (breite == 2 && c >= 0x10000) {
      einheit(0xD800 + ((c - 0x10000) >> 10));
      einheit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      einheit(c);
    }
  }
  return aus;
}

inline std::string optText(const std::optional<std::string>& t) {
  return t ? zeige(*t) : std::string("nothing");
}

// The two keys the host reads.
struct Gelesen {
  std::optional<std::string> sprache;
  std::optional<std::string> hgFarbe;
  bool operator==(const Gelesen&) const = default;
};

// Both keys, read from `inhalt` written as the settings file.
inline Gelesen lesen(std::string_view inhalt) {
  const auto& ordner = EinstellungsOrdner::get();
  ordner.schreiben(inhalt);
  Gelesen g{einstellungLesen(ordner.pfad, "sprache"), einstellungLesen(ordner.pfad, "hgFarbe")};
  for (const auto* wert : {&g.sprache, &g.hgFarbe}) {
    if (*wert && !istUtf8(**wert)) verletzt("a setting read as no UTF-8: " + optText(*wert));
  }
  return g;
}

inline void mitReferenzVergleichen(std::string_view inhalt, const Gelesen& g) {
  std::string_view text = inhalt;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Other byte order marks and NUL bytes select another encoding.
  if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE") ||
      text.find('\0') != std::string_view::npos) {
    return;
  }
  RefDokument doc;
  const Urteil urteil = referenzLesen(text, doc);
  const bool objekt = urteil == Urteil::json && doc.IsObject();
  for (auto [name, wert] : {std::pair{"sprache", &g.sprache}, std::pair{"hgFarbe", &g.hgFarbe}}) {
    std::optional<std::string> erwartet;
    if (objekt) {
      const RefWert* m = letztesMitglied(doc, name);
      if (m && m->IsString()) erwartet = std::string(alsText(*m));
    }
    if (*wert != erwartet) {
      verletzt(std::string(name) + " read as " + optText(*wert) + ", expected " +
               optText(erwartet) + " from " + zeige(inhalt));
    }
  }
}

inline void einstellungenPruefen(std::string_view daten, unsigned modus) {
  const Gelesen roh = lesen(daten);
  mitReferenzVergleichen(daten, roh);

  const bool englisch = englischRegel(roh.sprache, {"de-DE"});
  if (englisch != (roh.sprache ? *roh.sprache == "en" : false)) {
    verletzt("language rule with the setting " + optText(roh.sprache));
  }
  const Colour hg = hintergrundAus(roh.hgFarbe);
  const auto gelesen = roh.hgFarbe ? farbe(*roh.hgFarbe) : std::nullopt;
  if (hg != (gelesen ? *gelesen : *farbe("#070d16"))) {
    verletzt("background for " + optText(roh.hgFarbe));
  }

  const unsigned art = modus % 10;
  if (art == 0 || !istUtf8(daten) || daten.find('\0') != std::string_view::npos) return;
  std::string_view text = daten;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const bool bom = art % 2 == 1;
  // Without a mark, the encoding is told from the first two characters, which in a JSON text
  // are ASCII; a text that starts otherwise may be taken for another encoding, and rightly so.
  if (!bom && (text.size() < 2 || static_cast<unsigned char>(text[0]) >= 0x80 ||
               static_cast<unsigned char>(text[1]) >= 0x80)) {
    return;
  }
  std::string datei;
  if (art == 1) {
    datei = "\xEF\xBB\xBF" + std::string(text);
  } else {
    const int breite = art <= 5 ? 2 : 4;
    const bool gross = art == 4 || art == 5 || art == 8 || art == 9;
    if (bom) datei = kodieren("\xEF\xBB\xBF", breite, gross);
    datei += kodieren(text, breite, gross);
  }
  const Gelesen kodiert = lesen(datei);
  if (kodiert != roh) {
    verletzt("encoding " + std::to_string(art) + " reads sprache " + optText(kodiert.sprache) +
             " and hgFarbe " + optText(kodiert.hgFarbe) + " where UTF-8 reads " +
             optText(roh.sprache) + " and " + optText(roh.hgFarbe));
  }
}

// ---- languages ----

inline bool istTag(std::string_view tag) {
  auto teile = teilen(tag, '-');
  for (std::size_t i = 0; i < teile.size(); ++i) {
    const auto t = teile[i];
    if (t.empty() || t.size() > 8 || (i == 0 && t.size() < 2)) return false;
    for (char c : t) {
      const bool klein = c >= 'a' && c <= 'z';
      const bool gross = c >= 'A' && c <= 'Z';
      const bool ziffer = c >= '0' && c <= '9';
      if (i == 0 ? !klein : !(klein || gross || ziffer)) return false;
    }
  }
  return true;
}

using Umgebungswerte = std::map<std::string, std::string, std::less<>>;

inline void sprachenPruefen(std::string_view daten) {
  static constexpr const char* kNamen[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  const auto teile = teilen(daten, '\0');
  Umgebungswerte env;
  for (std::size_t i = 0; i < 4 && i < teile.size(); ++i) env[kNamen[i]] = std::string(teile[i]);
  auto variable = [](const Umgebungswerte& e) -> Variable {
    return [e](std::string_view name) -> std::optional<std::string> {
      auto it = e.find(name);
      if (it == e.end()) return std::nullopt;
      return it->second;
    };
  };
  const auto sprachen = bevorzugteSprachen(variable(env));

  for (std::size_t i = 0; i < sprachen.size(); ++i) {
    if (!istTag(sprachen[i])) verletzt("not a language tag: " + zeige(sprachen[i]));
    for (std::size_t k = 0; k < i; ++k) {
      if (sprachen[k] == sprachen[i]) verletzt("listed twice: " + zeige(sprachen[i]));
    }
  }

  // Each entry as the only locale.
  auto allein = [&](std::string_view wert) {
    return bevorzugteSprachen(variable(Umgebungswerte{{"LANG", std::string(wert)}}));
  };
  std::vector<std::string> erwartet;
  auto aufnehmen = [&](const std::vector<std::string>& tags) {
    if (tags.size() > 1) verletzt("one locale gave several languages");
    for (const auto& t : tags) {
      if (std::find(erwartet.begin(), erwartet.end(), t) == erwartet.end()) erwartet.push_back(t);
    }
  };
  if (auto it = env.find("LANGUAGE"); it != env.end() && !it->second.empty()) {
    for (auto eintrag : teilen(it->second, ':')) aufnehmen(allein(eintrag));
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto it = env.find(name); it != env.end() && !it->second.empty()) {
      aufnehmen(allein(it->second));
      break;
    }
  }
  if (sprachen != erwartet) verletzt("the list of languages is not LANGUAGE then the locale");

  std::optional<std::string> sprache;
  if (teile.size() > 4) sprache = std::string(teile[4]);
  const bool erwartetEnglisch =
      sprache ? *sprache == "en" : !sprachen.empty() && !sprachen.front().starts_with("de");
  if (englischRegel(sprache, sprachen) != erwartetEnglisch) {
    verletzt("language rule for " + optText(sprache) + " on " +
             (sprachen.empty() ? std::string("no languages") : zeige(sprachen.front())));
  }
}

inline void einstellungenOderSprachenPruefen(std::string_view eingabe) {
  if (eingabe.empty()) return;
  const auto modus = static_cast<unsigned char>(eingabe[0]);
  if (modus >= 0x80) {
    sprachenPruefen(eingabe.substr(1));
  } else {
    einstellungenPruefen(eingabe.substr(1), modus);
  }
}

}  // namespace wivo::fuzz
