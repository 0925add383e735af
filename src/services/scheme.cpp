#include "services/scheme.h"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "util/uri.h"

namespace wivo {

namespace {

namespace fs = std::filesystem;

// True when `pfad` lies strictly below `ordner`; the folder itself does not count.
bool liegtUnter(std::string_view pfad, std::string_view ordner) {
  std::string praefix(ordner);
  if (!praefix.ends_with('/')) praefix += '/';
  return pfad.size() > praefix.size() && pfad.starts_with(praefix);
}

std::optional<std::string> echterPfad(const std::string& pfad) {
  std::unique_ptr<char, decltype(&std::free)> echt(::realpath(pfad.c_str(), nullptr), &std::free);
  if (!echt) return std::nullopt;
  return std::string(echt.get());
}

std::string endung(std::string_view pfad) {
  std::string_view name = pfad.substr(pfad.rfind('/') + 1);
  std::size_t punkt = name.rfind('.');
  if (punkt == std::string_view::npos) return {};
  // ASCII lower-casing is enough: no non-ASCII letter lower-cases into an extension of the table.
  std::string aus(name.substr(punkt + 1));
  for (char& c : aus) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return aus;
}

std::string_view inhaltsTyp(std::string_view endung) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> tabelle{{
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      // A module script loads only with a JavaScript type, and WebAssembly compiles while it
      // streams only with its own.
      {"mjs", "text/javascript; charset=utf-8"},
      {"wasm", "application/wasm"},
      {"css", "text/css; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"bmp", "image/bmp"},
      {"ico", "image/x-icon"},
      {"wav", "audio/wav"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"json", "application/json"},
  }};
  for (const auto& [e, typ] : tabelle) {
    if (e == endung) return typ;
  }
  return "application/octet-stream";
}

// A regular file read where it lies, piece by piece, with pread: a mapping would fault its reader
// with SIGBUS once the file shrank. After every piece the file's size and modification time are
// compared with those it had when it was opened, so that a file that is cut short, grows or is
// written to fails the read instead of arriving cut or mixed. The change time is left out: a file
// that is deleted or replaced by a rename while it is served changes only its link count, and its
// bytes still arrive whole.
class DateiStrom final : public BodyStream {
 public:
  DateiStrom(int fd, const struct stat& stand) : fd_(fd), stand_(stand) {}
  ~DateiStrom() override { ::close(fd_); }
  DateiStrom(const DateiStrom&) = delete;
  DateiStrom& operator=(const DateiStrom&) = delete;

  std::uint64_t size() const override { return static_cast<std::uint64_t>(stand_.st_size); }

  std::optional<std::size_t> read(std::uint64_t offset, char* buffer, std::size_t length) override {
    if (offset > size()) return std::nullopt;
    const auto gewollt = static_cast<std::size_t>(std::min<std::uint64_t>(length, size() - offset));
    std::size_t gelesen = 0;
    while (gelesen < gewollt) {
      const ssize_t n =
          ::pread(fd_, buffer + gelesen, gewollt - gelesen, static_cast<off_t>(offset + gelesen));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;  // a read error, or the file ends before its size
      gelesen += static_cast<std::size_t>(n);
    }
    if (!unveraendert()) return std::nullopt;
    return gelesen;
  }

 private:
  bool unveraendert() const {
    struct stat jetzt {};
    return ::fstat(fd_, &jetzt) == 0 && jetzt.st_size == stand_.st_size &&
           jetzt.st_mtim.tv_sec == stand_.st_mtim.tv_sec &&
           jetzt.st_mtim.tv_nsec == stand_.st_mtim.tv_nsec;
  }

  int fd_;
  struct stat stand_;
};

// Files up to this size are read at once and held: the answer then needs no open file.
constexpr std::size_t kGanzBis = 256 * 1024;

// The body of the regular file at `pfad`: held when small, else a stream over it; nothing when it
// is no regular file or cannot be read. O_NONBLOCK keeps a FIFO in the folder from blocking the
// main thread; regular files ignore it.
std::optional<SchemeResponse> dateiKoerper(const std::string& pfad) {
  int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  SchemeResponse antwort;
  auto strom = std::make_shared<DateiStrom>(fd, st);
  if (strom->size() > kGanzBis) {
    antwort.stream = std::move(strom);
    return antwort;
  }
  auto inhalt = std::make_shared<std::string>(strom->size(), '\0');
  if (strom->read(0, inhalt->data(), inhalt->size()) != inhalt->size()) return std::nullopt;
  antwort.body = Bytes{inhalt->data(), inhalt->size(), inhalt};
  return antwort;
}

SchemeResponse fehlschlag(const std::string& url) {
  SchemeResponse antwort;
  antwort.status = 404;
  antwort.url = url;
  antwort.headers = {{"Content-Type", "text/plain"}};
  antwort.body = Bytes{"", 0, nullptr};
  return antwort;
}

// The file that `url` names inside `uiOrdner`, as appended (not normalised), or nothing when the
// URL names none or a place outside the folder.
std::optional<std::string> kandidat(const std::string& url, const std::string& uiOrdner) {
  auto teile = uri::split(url);
  if (!teile) return std::nullopt;
  // A URL whose path does not decode, or not to UTF-8, has no path to offer.
  auto utf8 = [](const std::optional<std::string>& t) {
    return t && simdjson::validate_utf8(t->data(), t->size());
  };
  auto pfad = uri::percentDecode(teile->path);
  if (!utf8(pfad)) return std::nullopt;
  if (auto zweimal = uri::percentDecode(*pfad); utf8(zweimal)) pfad = std::move(zweimal);

  std::string_view resource(*pfad);
  while (resource.starts_with('/')) resource.remove_prefix(1);
  if (resource.empty()) resource = "index.html";

  std::string datei = uiOrdner;
  if (!datei.ends_with('/')) datei += '/';
  datei += resource;

  if (!liegtUnter(fs::path(datei).lexically_normal().native(),
                  fs::path(uiOrdner).lexically_normal().native())) {
    return std::nullopt;
  }
  // The lexical test alone would let a symbolic link inside the folder reach any file; compare
  // the places the file system actually resolves instead.
  auto echteDatei = echterPfad(datei);
  auto echterOrdner = echterPfad(uiOrdner);
  if (!echteDatei || !echterOrdner || !liegtUnter(*echteDatei, *echterOrdner)) return std::nullopt;
  return datei;
}

}  // namespace

std::optional<SchemeResponse> schemeAntwort(const std::optional<std::string>& url,
                                            const std::string& uiOrdner) {
  if (!url) return std::nullopt;
  auto datei = kandidat(*url, uiOrdner);
  if (!datei) return fehlschlag(*url);
  auto antwort = dateiKoerper(*datei);
  if (!antwort) return fehlschlag(*url);

  const std::uint64_t laenge = antwort->stream ? antwort->stream->size() : antwort->body.size;
  antwort->status = 200;
  antwort->url = *url;
  antwort->headers = {{"Content-Type", std::string(inhaltsTyp(endung(*datei)))},
                      {"Cache-Control", "no-store"},
                      {"Content-Length", std::to_string(laenge)}};
  return antwort;
}

std::optional<std::string> ganzerKoerper(const SchemeResponse& antwort) {
  if (!antwort.stream) return std::string(antwort.body.view());
  std::string aus(antwort.stream->size(), '\0');
  std::size_t gelesen = 0;
  while (gelesen < aus.size()) {
    auto n = antwort.stream->read(gelesen, aus.data() + gelesen, aus.size() - gelesen);
    if (!n || *n == 0) return std::nullopt;
    gelesen += *n;
  }
  char rest;
  if (antwort.stream->read(gelesen, &rest, 1) != 0u) return std::nullopt;
  return aus;
}

}  // namespace wivo
