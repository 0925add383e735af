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

// True when `path` lies strictly below `folder`; the folder itself does not count.
bool liesUnder(std::string_view path, std::string_view folder) {
  std::string prefix(folder);
  if (!prefix.ends_with('/')) prefix += '/';
  return path.size() > prefix.size() && path.starts_with(prefix);
}

std::optional<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

std::string extension(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') + 1);
  std::size_t point = name.rfind('.');
  if (point == std::string_view::npos) return {};
  // ASCII lower-casing is enough: no non-ASCII letter lower-cases into an extension of the table.
  std::string from(name.substr(point + 1));
  for (char& c : from) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return from;
}

std::string_view contentType(std::string_view extension) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> table{{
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
  for (const auto& [e, type] : table) {
    if (e == extension) return type;
  }
  return "application/octet-stream";
}

// A regular file read where it lies, piece by piece, with pread: a mapping would fault its reader
// with SIGBUS once the file shrank. After every piece the file's size and modification time are
// compared with those it had when it was opened, so that a file that is cut short, grows or is
// written to fails the read instead of arriving cut or mixed. The change time is left out: a file
// that is deleted or replaced by a rename while it is served changes only its link count, and its
// bytes still arrive whole.
class FileStream final : public BodyStream {
 public:
  FileStream(int fd, const struct stat& stand) : fd_(fd), stand_(stand) {}
  ~FileStream() override { ::close(fd_); }
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  std::uint64_t size() const override { return static_cast<std::uint64_t>(stand_.st_size); }

  std::optional<std::size_t> read(std::uint64_t offset, char* buffer, std::size_t length) override {
    if (offset > size()) return std::nullopt;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, size() - offset));
    std::size_t readBack = 0;
    while (readBack < wanted) {
      const ssize_t n =
          ::pread(fd_, buffer + readBack, wanted - readBack, static_cast<off_t>(offset + readBack));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;  // a read error, or the file ends before its size
      readBack += static_cast<std::size_t>(n);
    }
    if (!unchanged()) return std::nullopt;
    return readBack;
  }

 private:
  bool unchanged() const {
    struct stat now {};
    return ::fstat(fd_, &now) == 0 && now.st_size == stand_.st_size &&
           now.st_mtim.tv_sec == stand_.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == stand_.st_mtim.tv_nsec;
  }

  int fd_;
  struct stat stand_;
};

// Files up to this size are read at once and held: the answer then needs no open file.
constexpr std::size_t kWholeUntil = 256 * 1024;

// The body of the regular file at `path`: held when small, else a stream over it; nothing when it
// is no regular file or cannot be read. O_NONBLOCK keeps a FIFO in the folder from blocking the
// main thread; regular files ignore it.
std::optional<SchemeResponse> fileBody(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  SchemeResponse antwort;
  auto stream = std::make_shared<FileStream>(fd, st);
  if (stream->size() > kWholeUntil) {
    antwort.stream = std::move(stream);
    return antwort;
  }
  auto content = std::make_shared<std::string>(stream->size(), '\0');
  if (stream->read(0, content->data(), content->size()) != content->size()) return std::nullopt;
  antwort.body = Bytes{content->data(), content->size(), content};
  return antwort;
}

SchemeResponse failure(const std::string& url) {
  SchemeResponse antwort;
  antwort.status = 404;
  antwort.url = url;
  antwort.headers = {{"Content-Type", "text/plain"}};
  antwort.body = Bytes{"", 0, nullptr};
  return antwort;
}

// The file that `url` names inside `uiFolder`, as appended (not normalised), or nothing when the
// URL names none or a place outside the folder.
std::optional<std::string> candidate(const std::string& url, const std::string& uiFolder) {
  auto parts = uri::split(url);
  if (!parts) return std::nullopt;
  // A URL whose path does not decode, or not to UTF-8, has no path to offer.
  auto utf8 = [](const std::optional<std::string>& t) {
    return t && simdjson::validate_utf8(t->data(), t->size());
  };
  auto path = uri::percentDecode(parts->path);
  if (!utf8(path)) return std::nullopt;
  if (auto twice = uri::percentDecode(*path); utf8(twice)) path = std::move(twice);

  std::string_view resource(*path);
  while (resource.starts_with('/')) resource.remove_prefix(1);
  if (resource.empty()) resource = "index.html";

  std::string file = uiFolder;
  if (!file.ends_with('/')) file += '/';
  file += resource;

  if (!liesUnder(fs::path(file).lexically_normal().native(),
                 fs::path(uiFolder).lexically_normal().native())) {
    return std::nullopt;
  }
  // The lexical test alone would let a symbolic link inside the folder reach any file; compare
  // the places the file system actually resolves instead.
  auto realFile = realPath(file);
  auto realFolder = realPath(uiFolder);
  if (!realFile || !realFolder || !liesUnder(*realFile, *realFolder)) return std::nullopt;
  return file;
}

}  // namespace

std::optional<SchemeResponse> schemeAntwort(const std::optional<std::string>& url,
                                            const std::string& uiFolder) {
  if (!url) return std::nullopt;
  auto file = candidate(*url, uiFolder);
  if (!file) return failure(*url);
  auto antwort = fileBody(*file);
  if (!antwort) return failure(*url);

  const std::uint64_t length = antwort->stream ? antwort->stream->size() : antwort->body.size;
  antwort->status = 200;
  antwort->url = *url;
  antwort->headers = {{"Content-Type", std::string(contentType(extension(*file)))},
                      {"Cache-Control", "no-store"},
                      {"Content-Length", std::to_string(length)}};
  return antwort;
}

std::optional<std::string> wholeBody(const SchemeResponse& antwort) {
  if (!antwort.stream) return std::string(antwort.body.view());
  std::string from(antwort.stream->size(), '\0');
  std::size_t readBack = 0;
  while (readBack < from.size()) {
    auto n = antwort.stream->read(readBack, from.data() + readBack, from.size() - readBack);
    if (!n || *n == 0) return std::nullopt;
    readBack += *n;
  }
  char rest;
  if (antwort.stream->read(readBack, &rest, 1) != 0u) return std::nullopt;
  return from;
}

}  // namespace wivo
