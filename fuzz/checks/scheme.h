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
#include "services/media.h"
#include "services/scheme.h"

namespace wivo::fuzz {

class SchemePackage {
 public:
  static const SchemePackage& get() {
    static const SchemePackage package;
    return package;
  }

  std::string ui;
  std::vector<std::string> secrets;
  std::set<std::string, std::less<>> contents;  // of every file inside ui/

  SchemePackage(const SchemePackage&) = delete;
  SchemePackage& operator=(const SchemePackage&) = delete;

 private:
  SchemePackage() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "wivo-scheme-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    base_ = pattern;
    const fs::path u = base_ / "ui";
    fs::create_directories(u / "sub");
    fs::create_directories(u / "....");
    fs::create_directories(base_ / "ui2");
    secret(base_ / "geheim.txt", "GEHEIM: outside the package's ui folder");
    secret(base_ / "ui2" / "geheim.txt", "GEHEIM: in a sibling folder sharing the prefix");
    for (const char* name :
         {"index.html", "a.js", "sub/s.png", "...", "a..b.js", "x?y", "100%.png",
          "\xC3\xBC \xC3\xB1.css", "..../x.js", "a\\b.js", "%41.png", "kaputt%zz.js", "README"}) {
      file(u / name, std::string("content of ") + name);
    }
    file(u / "leer.css", "");
    fs::create_symlink("../geheim.txt", u / "raus.txt");
    fs::create_symlink("..", u / "raus");
    fs::create_symlink("../ui2", u / "nachbar");
    fs::create_symlink("a.js", u / "rein.js");
    ui = u.string();
  }

  ~SchemePackage() {
    std::error_code failure;
    std::filesystem::remove_all(base_, failure);
  }

  void file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    contents.insert(content);
  }
  void secret(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    secrets.push_back(content);
  }

  std::filesystem::path base_;
};

// Whether `type` is one of the content-type table's types.
inline bool knownType(std::string_view type) {
  for (std::string_view t :
       {"text/html; charset=utf-8", "text/javascript; charset=utf-8", "text/css; charset=utf-8",
        "image/svg+xml", "image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp",
        "image/x-icon", "audio/wav", "font/woff2", "font/ttf", "application/json",
        "application/octet-stream"}) {
    if (t == type) return true;
  }
  return false;
}

using Header = std::pair<std::string, std::string>;

inline void compareMedia(const std::string& url, int status, const std::string& body) {
  const std::string own = "wivo://app/";
  // The folder itself is the scheme's index page, never a media file.
  if (!url.starts_with(own) || url.size() == own.size()) return;
  const std::string prefix = "/00112233445566778899aabbccddeeff";
  const auto m = mediaAntwort({"GET", prefix + url.substr(own.size() - 1), "127.0.0.1:9", {}},
                              prefix, 9, SchemePackage::get().ui);
  if ((m.status == 200) != (status == 200)) {
    violated("the media server decides otherwise than the scheme for " + show(url));
  }
  if (m.status == 200 && (!m.body || wholeBody(*m.body).value_or("(changed)") != body)) {
    violated("the media server serves another file for " + show(url));
  }
}

inline void checkRange(const std::string& head) {
  for (std::uint64_t groesse : {0ULL, 1ULL, 1000ULL}) {
    const auto choice = readRange(head, groesse);
    if (const auto* b = std::get_if<Range>(&choice)) {
      if (b->length == 0 || b->opening >= groesse || b->length > groesse - b->opening) {
        violated("a range outside the file from " + show(head));
      }
    }
  }
}

inline void checkScheme(std::string_view input) {
  const auto& package = SchemePackage::get();
  const std::string url(input);
  const auto antwort = schemeAntwort(url, package.ui);
  if (!antwort) violated("a request with a URL was left unanswered");
  if (antwort->url != url) violated("the answer carries another URL: " + show(antwort->url));
  const std::string body = wholeBody(*antwort).value_or("(changed)");
  for (const auto& secret : package.secrets) {
    if (body == secret) violated("a file outside ui/ was served for " + show(url));
  }
  compareMedia(url, antwort->status, body);
  checkRange(url);

  const auto& k = antwort->headers;
  if (antwort->status == 404) {
    if (k != std::vector<Header>{{"Content-Type", "text/plain"}}) {
      violated("a 404 with other headers");
    }
    if (!body.empty()) violated("a 404 with a body");
    return;
  }
  if (antwort->status != 200) violated("status " + std::to_string(antwort->status));
  if (k.size() != 3 || k[0].first != "Content-Type" || !knownType(k[0].second) ||
      k[1] != Header{"Cache-Control", "no-store"} ||
      k[2] != Header{"Content-Length", std::to_string(body.size())}) {
    violated("a 200 with wrong headers for " + show(url));
  }
  if (!package.contents.contains(body))
    violated("a 200 whose body is no file of ui/: " + show(body));
}

}  // namespace wivo::fuzz
