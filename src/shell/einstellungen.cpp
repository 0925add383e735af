#include "shell/einstellungen.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "shell/product.h"
#include "util/json.h"

namespace wivo {

namespace {

std::optional<std::string> set(const Variable& variable, std::string_view name) {
  auto value = variable(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// HOME is what every desktop program takes as the home folder; the user database only stands in
// when a stripped-down environment lacks it.
std::string homeFolder(const Variable& variable) {
  if (auto home = set(variable, "HOME")) return *home;
  long groesse = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(groesse > 0 ? static_cast<std::size_t>(groesse) : 16384, '\0');
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir && result->pw_dir[0] != '\0') {
    return result->pw_dir;
  }
  return "/";
}

std::string withoutEndDashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// ---- reading the settings file ----

// The whole file, or nothing. Only a regular file counts: a folder in its place fails, and a FIFO
// must not block the main thread (hence O_NONBLOCK, which regular files ignore).
std::optional<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> content;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string buffer;
    buffer.reserve(static_cast<std::size_t>(st.st_size));
    char piece[16384];
    for (;;) {
      ssize_t n = ::read(fd, piece, sizeof piece);
      if (n > 0) {
        buffer.append(piece, static_cast<std::size_t>(n));
      } else if (n == 0) {
        content = std::move(buffer);
        break;
      } else if (errno != EINTR) {
        break;
      }
    }
  }
  ::close(fd);
  return content;
}

enum class Encoding { utf8, utf16le, utf16be, utf32le, utf32be };

struct Detection {
  Encoding encoding;
  std::size_t bomLength;
};

// The detection of a standard JSON reader: a byte order mark decides; without one, the pattern of
// NUL bytes at the start does, since a JSON text begins with two ASCII characters (or one, in a
// text as short as "1", which does not matter here because such a top level is refused anyway).
Detection recognise(std::string_view b) {
  auto byte = [&](std::size_t i) -> int {
    return i < b.size() ? static_cast<unsigned char>(b[i]) : -1;
  };
  if (byte(0) == 0x00 && byte(1) == 0x00 && byte(2) == 0xFE && byte(3) == 0xFF)
    return {Encoding::utf32be, 4};
  if (byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0x00 && byte(3) == 0x00)
    return {Encoding::utf32le, 4};
  if (byte(0) == 0xFE && byte(1) == 0xFF) return {Encoding::utf16be, 2};
  if (byte(0) == 0xFF && byte(1) == 0xFE) return {Encoding::utf16le, 2};
  if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return {Encoding::utf8, 3};
  if (b.size() >= 4) {
    if (byte(0) == 0 && byte(1) == 0 && byte(2) == 0 && byte(3) != 0) return {Encoding::utf32be, 0};
    if (byte(0) != 0 && byte(1) == 0 && byte(2) == 0 && byte(3) == 0) return {Encoding::utf32le, 0};
  }
  if (b.size() >= 2) {
    if (byte(0) == 0 && byte(1) != 0) return {Encoding::utf16be, 0};
    if (byte(0) != 0 && byte(1) == 0) return {Encoding::utf16le, 0};
  }
  return {Encoding::utf8, 0};
}

void appendUtf8(std::string& from, char32_t c) {
  if (c < 0x80) {
    from += static_cast<char>(c);
  } else if (c < 0x800) {
    from += static_cast<char>(0xC0 | (c >> 6));
    from += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    from += static_cast<char>(0xE0 | (c >> 12));
    from += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    from += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    from += static_cast<char>(0xF0 | (c >> 18));
    from += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    from += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    from += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::uint32_t unit(std::string_view b, std::size_t i, std::size_t width, bool big) {
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < width; ++k) {
    std::size_t place = big ? i + k : i + width - 1 - k;
    value = (value << 8) | static_cast<unsigned char>(b[place]);
  }
  return value;
}

// UTF-16 or UTF-32 to UTF-8. Unpaired surrogates, values beyond U+10FFFF and a trailing partial
// unit make the whole text invalid.
std::optional<std::string> afterUtf8(std::string_view b, Encoding encoding) {
  const bool big = encoding == Encoding::utf16be || encoding == Encoding::utf32be;
  const std::size_t width =
      (encoding == Encoding::utf16le || encoding == Encoding::utf16be) ? 2 : 4;
  if (b.size() % width != 0) return std::nullopt;
  std::string from;
  from.reserve(b.size());
  for (std::size_t i = 0; i < b.size(); i += width) {
    std::uint32_t c = unit(b, i, width, big);
    if (width == 2 && c >= 0xD800 && c <= 0xDBFF) {
      if (i + 2 >= b.size()) return std::nullopt;
      std::uint32_t deep = unit(b, i + 2, 2, big);
      if (deep < 0xDC00 || deep > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (deep - 0xDC00);
      i += 2;
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      return std::nullopt;
    }
    appendUtf8(from, static_cast<char32_t>(c));
  }
  return from;
}

// ---- languages ----

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char small(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char big(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A locale name, language[_territory][.codeset][@modifier], as a language tag: "de_DE.UTF-8" gives
// "de-DE". Codeset and modifier carry no language. Anything that does not look like a language
// (C, POSIX, a path to a locale file, stray punctuation) gives nothing.
std::optional<std::string> languageTag(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return std::nullopt;
  std::string tag;
  std::size_t part = 0;
  std::size_t opening = 0;
  while (opening <= name.size()) {
    std::size_t endAt = name.find_first_of("_-", opening);
    if (endAt == std::string_view::npos) endAt = name.size();
    std::string_view piece = name.substr(opening, endAt - opening);
    if (piece.empty() || piece.size() > 8) return std::nullopt;
    for (char c : piece) {
      if (!isLetter(c) && !(part > 0 && isDigit(c))) return std::nullopt;
    }
    if (part == 0 && piece.size() < 2) return std::nullopt;
    if (part > 0) tag += '-';
    // Tags are compared by their beginning, so the conventional case matters: lower-case language,
    // upper-case two-letter region.
    bool region = part > 0 && piece.size() == 2 && isLetter(piece[0]);
    for (char c : piece) tag += (part == 0) ? small(c) : (region ? big(c) : c);
    ++part;
    opening = endAt + 1;
  }
  return tag;
}

}  // namespace

std::string determineDatenOrdner(const Variable& variable) {
  if (auto blob = set(variable, "WIVONOTE_DATEN")) return *blob;
  std::string base;
  if (auto xdg = set(variable, "XDG_DATA_HOME"); xdg && xdg->front() == '/') {
    base = withoutEndDashes(*xdg);
  } else {
    base = withoutEndDashes(homeFolder(variable)) + "/.local/share";
  }
  if (base == "/") base.clear();
  return base + "/" + std::string(kProductName);
}

std::string determineUiFolder(std::string_view packageFolder) {
  std::string folder(packageFolder);
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + "ui";
}

std::optional<std::string> readEinstellung(std::string_view datenOrdner, std::string_view key) {
  std::string path(datenOrdner);
  path += "/einstellungen.json";
  auto raw = readFile(path);
  if (!raw) return std::nullopt;

  std::string_view bytes(*raw);
  Detection recognised = recognise(bytes);
  bytes.remove_prefix(recognised.bomLength);
  std::optional<std::string> text;
  if (recognised.encoding == Encoding::utf8) {
    text = std::string(bytes);  // the parser validates UTF-8 itself
  } else {
    text = afterUtf8(bytes, recognised.encoding);
  }
  if (!text) return std::nullopt;

  // With a key given twice, the later member wins, as it does when a reader fills a dictionary.
  auto object = readObject(*text);
  if (!object) return std::nullopt;
  return textOf(object->values, key);
}

std::vector<std::string> preferredLanguages(const Variable& variable) {
  std::vector<std::string> languages;
  auto take = [&](std::string_view name) {
    auto tag = languageTag(name);
    if (!tag) return;
    for (const auto& there : languages) {
      if (there == *tag) return;
    }
    languages.push_back(std::move(*tag));
  };

  // LANGUAGE is the user's ordered list of wishes for messages. The C library ignores it while the
  // locale is C, but we take it regardless: the host's texts do not come from the C library, the
  // desktop toolkit also reads LANGUAGE first whatever the locale, and a locale of C is more often
  // an accident of a script's environment than a choice of language.
  if (auto list = set(variable, "LANGUAGE")) {
    std::string_view rest(*list);
    while (!rest.empty()) {
      std::size_t endAt = rest.find(':');
      take(rest.substr(0, endAt));
      if (endAt == std::string_view::npos) break;
      rest.remove_prefix(endAt + 1);
    }
  }
  // The first of these that is set decides the locale, as in the C library; when that locale is C
  // or POSIX, a later variable does not stand in for it.
  for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = set(variable, name)) {
      take(*value);
      break;
    }
  }
  return languages;
}

bool englishRule(const std::optional<std::string>& sprache,
                 const std::vector<std::string>& languages) {
  if (sprache) return *sprache == "en";
  std::string_view first = languages.empty() ? std::string_view("de") : languages.front();
  return !first.starts_with("de");
}

}  // namespace wivo
