#pragma once

// The wivo: scheme's URL-to-file resolution, on a fixed package folder:
//
//   basis/geheim.txt, basis/ui2/geheim.txt          secrets beside ui/ (ui2/ shares its prefix)
//   basis/ui/index.html, a.js, sub/s.png, "...", "a..b.js", "x?y", "100%.png", "ü ñ.css", ...
//   basis/ui/raus.txt -> ../geheim.txt, basis/ui/raus/ -> .., basis/ui/nachbar/ -> ../ui2
//   basis/ui/rein.js -> a.js
//
// Input: the URL, as any bytes.
//
// Checked: the answer echoes the URL; a 404 carries only "Content-Type: text/plain" and no body; a
// 200 carries exactly Content-Type (by the table), Cache-Control and Content-Length, and its body
// is the content of a file inside ui/, never a secret. The media server, asked for the same path
// of a wivo://app/ URL, answers the same file or refuses as the scheme does; the input read as a
// Range header gives a range inside the file or none.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "fuzz/checks/gemeinsam.h"
#include "services/medien.h"
#include "services/scheme.h"

namespace wivo::fuzz {

class SchemePaket {
 public:
  static const SchemePaket& get() {
    static const SchemePaket paket;
    return paket;
  }

  std::string ui;
  std::vector<std::string> geheimnisse;
  std::set<std::string, std::less<>> inhalte;  // of every file inside ui/

  SchemePaket(const SchemePaket&) = delete;
  SchemePaket& operator=(const SchemePaket&) = delete;

 private:
  SchemePaket() {
    namespace fs = std::filesystem;
    std::string muster = (fs::temp_directory_path() / "wivo-scheme-fuzz-XXXXXX").string();
    if (::mkdtemp(muster.data()) == nullptr) throw std::runtime_error("no temporary folder");
    basis_ = muster;
    const fs::path u = basis_ / "ui";
    fs::create_directories(u / "sub");
    fs::create_directories(u / "....");
    fs::create_directories(basis_ / "ui2");
    geheim(basis_ / "geheim.txt", "GEHEIM: outside the package's ui folder");
    geheim(basis_ / "ui2" / "geheim.txt", "GEHEIM: in a sibling folder sharing the prefix");
    for (const char* name :
         {"index.html", "a.js", "sub/s.png", "...", "a..b.js", "x?y", "100%.png",
          "\xC3\xBC \xC3\xB1.css", "..../x.js", "a\\b.js", "%41.png", "kaputt%zz.js", "README"}) {
      datei(u / name, std::string("content of ") + name);
    }
    datei(u / "leer.css", "");
    fs::create_symlink("../geheim.txt", u / "raus.txt");
    fs::create_symlink("..", u / "raus");
    fs::create_symlink("../ui2", u / "nachbar");
    fs::create_symlink("a.js", u / "rein.js");
    ui = u.string();
  }

  ~SchemePaket() {
    std::error_code fehler;
    std::filesystem::remove_all(basis_, fehler);
  }

  void datei(const std::filesystem::path& pfad, const std::string& inhalt) {
    std::ofstream(pfad, std::ios::binary) << inhalt;
    inhalte.insert(inhalt);
  }
  void geheim(const std::filesystem::path& pfad, const std::string& inhalt) {
    std::ofstream(pfad, std::ios::binary) << inhalt;
    geheimnisse.push_back(inhalt);
  }

  std::filesystem::path basis_;
};

// Whether `typ` is one of the content-type table's types.
inline bool bekannterTyp(std::string_view typ) {
  for (std::string_view t :
       {"text/html; charset=utf-8", "text/javascript; charset=utf-8", "text/css; charset=utf-8",
        "image/svg+xml", "image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp",
        "image/x-icon", "audio/wav", "font/woff2", "font/ttf", "application/json",
        "application/octet-stream"}) {
    if (t == typ) return true;
  }
  return false;
}

using Kopfzeile = std::pair<std::string, std::string>;

inline void medienVergleichen(const std::string& url, int status, const std::string& body) {
  const std::string eigen = "wivo://app/";
  // The folder itself is the scheme's index page, never a media file.
  if (!url.starts_with(eigen) || url.size() == eigen.size()) return;
  const std::string praefix = "/00112233445566778899aabbccddeeff";
  const auto m = medienAntwort({"GET", praefix + url.substr(eigen.size() - 1), "127.0.0.1:9", {}},
                               praefix, 9, SchemePaket::get().ui);
  if ((m.status == 200) != (status == 200)) {
    verletzt("the media server decides otherwise than the scheme for " + zeige(url));
  }
  if (m.status == 200 && (!m.koerper || ganzerKoerper(*m.koerper).value_or("(changed)") != body)) {
    verletzt("the media server serves another file for " + zeige(url));
  }
}

inline void bereichPruefen(const std::string& kopf) {
  for (std::uint64_t groesse : {0ULL, 1ULL, 1000ULL}) {
    const auto wahl = bereichLesen(kopf, groesse);
    if (const auto* b = std::get_if<Bereich>(&wahl)) {
      if (b->laenge == 0 || b->anfang >= groesse || b->laenge > groesse - b->anfang) {
        verletzt("a range outside the file from " + zeige(kopf));
      }
    }
  }
}

inline void schemePruefen(std::string_view eingabe) {
  const auto& paket = SchemePaket::get();
  const std::string url(eingabe);
  const auto antwort = schemeAntwort(url, paket.ui);
  if (!antwort) verletzt("a request with a URL was left unanswered");
  if (antwort->url != url) verletzt("the answer carries another URL: " + zeige(antwort->url));
  const std::string body = ganzerKoerper(*antwort).value_or("(changed)");
  for (const auto& geheimnis : paket.geheimnisse) {
    if (body == geheimnis) verletzt("a file outside ui/ was served for " + zeige(url));
  }
  medienVergleichen(url, antwort->status, body);
  bereichPruefen(url);

  const auto& k = antwort->headers;
  if (antwort->status == 404) {
    if (k != std::vector<Kopfzeile>{{"Content-Type", "text/plain"}}) {
      verletzt("a 404 with other headers");
    }
    if (!body.empty()) verletzt("a 404 with a body");
    return;
  }
  if (antwort->status != 200) verletzt("status " + std::to_string(antwort->status));
  if (k.size() != 3 || k[0].first != "Content-Type" || !bekannterTyp(k[0].second) ||
      k[1] != Kopfzeile{"Cache-Control", "no-store"} ||
      k[2] != Kopfzeile{"Content-Length", std::to_string(body.size())}) {
    verletzt("a 200 with wrong headers for " + zeige(url));
  }
  if (!paket.inhalte.contains(body)) verletzt("a 200 whose body is no file of ui/: " + zeige(body));
}

}  // namespace wivo::fuzz
