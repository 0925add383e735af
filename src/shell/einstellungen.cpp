#include "shell/einstellungen.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "shell/produkt.h"
#include "util/json.h"

namespace wivo {

namespace {

std::optional<std::string> gesetzt(const Variable& variable, std::string_view name) {
  auto wert = variable(name);
  if (!wert || wert->empty()) return std::nullopt;
  return wert;
}

// HOME is what every desktop program takes as the home folder; the user database only stands in
// when a stripped-down environment lacks it.
std::string heimOrdner(const Variable& variable) {
  if (auto heim = gesetzt(variable, "HOME")) return *heim;
  long groesse = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string puffer(groesse > 0 ? static_cast<std::size_t>(groesse) : 16384, '\0');
  passwd eintrag{};
  passwd* ergebnis = nullptr;
  if (getpwuid_r(getuid(), &eintrag, puffer.data(), puffer.size(), &ergebnis) == 0 && ergebnis &&
      ergebnis->pw_dir && ergebnis->pw_dir[0] != '\0') {
    return ergebnis->pw_dir;
  }
  return "/";
}

std::string ohneSchlussStriche(std::string pfad) {
  while (pfad.size() > 1 && pfad.back() == '/') pfad.pop_back();
  return pfad;
}

// ---- reading the settings file ----

// The whole file, or nothing. Only a regular file counts: a folder in its place fails, and a FIFO
// must not block the main thread (hence O_NONBLOCK, which regular files ignore).
std::optional<std::string> dateiLesen(const std::string& pfad) {
  int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> inhalt;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string puffer;
    puffer.reserve(static_cast<std::size_t>(st.st_size));
    char stueck[16384];
    for (;;) {
      ssize_t n = ::read(fd, stueck, sizeof stueck);
      if (n > 0) {
        puffer.append(stueck, static_cast<std::size_t>(n));
      } else if (n == 0) {
        inhalt = std::move(puffer);
        break;
      } else if (errno != EINTR) {
        break;
      }
    }
  }
  ::close(fd);
  return inhalt;
}

enum class Kodierung { utf8, utf16le, utf16be, utf32le, utf32be };

struct Erkennung {
  Kodierung kodierung;
  std::size_t bomLaenge;
};

// The detection of a standard JSON reader: a byte order mark decides; without one, the pattern of
// NUL bytes at the start does, since a JSON text begins with two ASCII characters (or one, in a
// text as short as "1", which does not matter here because such a top level is refused anyway).
Erkennung erkennen(std::string_view b) {
  auto byte = [&](std::size_t i) -> int {
    return i < b.size() ? static_cast<unsigned char>(b[i]) : -1;
  };
  if (byte(0) == 0x00 && byte(1) == 0x00 && byte(2) == 0xFE && byte(3) == 0xFF)
    return {Kodierung::utf32be, 4};
  if (byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0x00 && byte(3) == 0x00)
    return {Kodierung::utf32le, 4};
  if (byte(0) == 0xFE && byte(1) == 0xFF) return {Kodierung::utf16be, 2};
  if (byte(0) == 0xFF && byte(1) == 0xFE) return {Kodierung::utf16le, 2};
  if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return {Kodierung::utf8, 3};
  if (b.size() >= 4) {
    if (byte(0) == 0 && byte(1) == 0 && byte(2) == 0 && byte(3) != 0)
      return {Kodierung::utf32be, 0};
    if (byte(0) != 0 && byte(1) == 0 && byte(2) == 0 && byte(3) == 0)
      return {Kodierung::utf32le, 0};
  }
  if (b.size() >= 2) {
    if (byte(0) == 0 && byte(1) != 0) return {Kodierung::utf16be, 0};
    if (byte(0) != 0 && byte(1) == 0) return {Kodierung::utf16le, 0};
  }
  return {Kodierung::utf8, 0};
}

void utf8Anhaengen(std::string& aus, char32_t c) {
  if (c < 0x80) {
    aus += static_cast<char>(c);
  } else if (c < 0x800) {
    aus += static_cast<char>(0xC0 | (c >> 6));
    aus += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    aus += static_cast<char>(0xE0 | (c >> 12));
    aus += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    aus += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    aus += static_cast<char>(0xF0 | (c >> 18));
    aus += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    aus += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    aus += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::uint32_t einheit(std::string_view b, std::size_t i, std::size_t breite, bool gross) {
  std::uint32_t wert = 0;
  for (std::size_t k = 0; k < breite; ++k) {
    std::size_t stelle = gross ? i + k : i + breite - 1 - k;
    wert = (wert << 8) | static_cast<unsigned char>(b[stelle]);
  }
  return wert;
}

// UTF-16 or UTF-32 to UTF-8. Unpaired surrogates, values beyond U+10FFFF and a trailing partial
// unit make the whole text invalid.
std::optional<std::string> nachUtf8(std::string_view b, Kodierung kodierung) {
  const bool gross = kodierung == Kodierung::utf16be || kodierung == Kodierung::utf32be;
  const std::size_t breite =
      (kodierung == Kodierung::utf16le || kodierung == Kodierung::utf16be) ? 2 : 4;
  if (b.size() % breite != 0) return std::nullopt;
  std::string aus;
  aus.reserve(b.size());
  for (std::size_t i = 0; i < b.size(); i += breite) {
    std::uint32_t c = einheit(b, i, breite, gross);
    if (breite == 2 && c >= 0xD800 && c <= 0xDBFF) {
      if (i + 2 >= b.size()) return std::nullopt;
      std::uint32_t tief = einheit(b, i + 2, 2, gross);
      if (tief < 0xDC00 || tief > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (tief - 0xDC00);
      i += 2;
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      return std::nullopt;
    }
    utf8Anhaengen(aus, static_cast<char32_t>(c));
  }
  return aus;
}

// ---- languages ----

bool istBuchstabe(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool istZiffer(char c) { return c >= '0' && c <= '9'; }
char klein(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char gross(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A locale name, language[_territory][.codeset][@modifier], as a language tag: "de_DE.UTF-8" gives
// "de-DE". Codeset and modifier carry no language. Anything that does not look like a language
// (C, POSIX, a path to a locale file, stray punctuation) gives nothing.
std::optional<std::string> sprachTag(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return std::nullopt;
  std::string tag;
  std::size_t teil = 0;
  std::size_t anfang = 0;
  while (anfang <= name.size()) {
    std::size_t ende = name.find_first_of("_-", anfang);
    if (ende == std::string_view::npos) ende = name.size();
    std::string_view stueck = name.substr(anfang, ende - anfang);
    if (stueck.empty() || stueck.size() > 8) return std::nullopt;
    for (char c : stueck) {
      if (!istBuchstabe(c) && !(teil > 0 && istZiffer(c))) return std::nullopt;
    }
    if (teil == 0 && stueck.size() < 2) return std::nullopt;
    if (teil > 0) tag += '-';
    // Tags are compared by their beginning, so the conventional case matters: lower-case language,
    // upper-case two-letter region.
    bool region = teil > 0 && stueck.size() == 2 && istBuchstabe(stueck[0]);
    for (char c : stueck) tag += (teil == 0) ? klein(c) : (region ? gross(c) : c);
    ++teil;
    anfang = ende + 1;
  }
  return tag;
}

}  // namespace

std::string datenOrdnerBestimmen(const Variable& variable) {
  if (auto daten = gesetzt(variable, "WIVONOTE_DATEN")) return *daten;
  std::string basis;
  if (auto xdg = gesetzt(variable, "XDG_DATA_HOME"); xdg && xdg->front() == '/') {
    basis = ohneSchlussStriche(*xdg);
  } else {
    basis = ohneSchlussStriche(heimOrdner(variable)) + "/.local/share";
  }
  if (basis == "/") basis.clear();
  return basis + "/" + std::string(kProduktName);
}

std::string uiOrdnerBestimmen(std::string_view paketOrdner) {
  std::string ordner(paketOrdner);
  if (ordner.empty() || ordner.back() != '/') ordner += '/';
  return ordner + "ui";
}

std::optional<std::string> einstellungLesen(std::string_view datenOrdner,
                                            std::string_view schluessel) {
  std::string pfad(datenOrdner);
  pfad += "/einstellungen.json";
  auto roh = dateiLesen(pfad);
  if (!roh) return std::nullopt;

  std::string_view bytes(*roh);
  Erkennung erkannt = erkennen(bytes);
  bytes.remove_prefix(erkannt.bomLaenge);
  std::optional<std::string> text;
  if (erkannt.kodierung == Kodierung::utf8) {
    text = std::string(bytes);  // the parser validates UTF-8 itself
  } else {
    text = nachUtf8(bytes, erkannt.kodierung);
  }
  if (!text) return std::nullopt;

  // With a key given twice, the later member wins, as it does when a reader fills a dictionary.
  auto objekt = objektLesen(*text);
  if (!objekt) return std::nullopt;
  return textVon(objekt->werte, schluessel);
}

std::vector<std::string> bevorzugteSprachen(const Variable& variable) {
  std::vector<std::string> sprachen;
  auto aufnehmen = [&](std::string_view name) {
    auto tag = sprachTag(name);
    if (!tag) return;
    for (const auto& da : sprachen) {
      if (da == *tag) return;
    }
    sprachen.push_back(std::move(*tag));
  };

  // LANGUAGE is the user's ordered list of wishes for messages. The C library ignores it while the
  // locale is C, but we take it regardless: the host's texts do not come from the C library, the
  // desktop toolkit also reads LANGUAGE first whatever the locale, and a locale of C is more often
  // an accident of a script's environment than a choice of language.
  if (auto liste = gesetzt(variable, "LANGUAGE")) {
    std::string_view rest(*liste);
    while (!rest.empty()) {
      std::size_t ende = rest.find(':');
      aufnehmen(rest.substr(0, ende));
      if (ende == std::string_view::npos) break;
      rest.remove_prefix(ende + 1);
    }
  }
  // The first of these that is set decides the locale, as in the C library; when that locale is C
  // or POSIX, a later variable does not stand in for it.
  for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto wert = gesetzt(variable, name)) {
      aufnehmen(*wert);
      break;
    }
  }
  return sprachen;
}

bool englischRegel(const std::optional<std::string>& sprache,
                   const std::vector<std::string>& sprachen) {
  if (sprache) return *sprache == "en";
  std::string_view erste = sprachen.empty() ? std::string_view("de") : sprachen.front();
  return !erste.starts_with("de");
}

}  // namespace wivo
