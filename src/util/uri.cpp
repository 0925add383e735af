/*
 * Cuts URL texts into parts and converts between file URLs and local paths. scheme finds what
 * stands before the first colon, split builds on it, and filePath runs split, a host check and
 * percentDecode in that order; fileUrl goes the other way. The parts are views into the caller's
 * text, so they are valid only as long as that text is.
 */
#include "util/uri.h"

namespace wivo::uri {
namespace {

// ASCII only, whatever the process's locale: URL syntax knows no other letters.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// '%' is not in the list: isWellFormed checks it together with its two digits before it asks here.
bool isUrlCharacter(char c) {
  if (isAlnum(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':  // unreserved
    case ':':
    case '/':
    case '?':
    case '#':
    case '[':
    case ']':
    case '@':  // gen-delims
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':  // sub-delims
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::string_view> scheme(std::string_view url) {
  if (url.empty() || !isAlpha(url.front())) return std::nullopt;
  for (std::size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return url.substr(0, i);
    // A '/' ahead of any colon ends the search, so dir/a:b has no scheme.
    if (!isAlnum(c) && c != '+' && c != '-' && c != '.') break;
  }
  return std::nullopt;
}

std::optional<Parts> split(std::string_view url) {
  const auto s = scheme(url);
  if (!s) return std::nullopt;
  Parts parts{*s, std::nullopt, url.substr(s->size() + 1)};
  parts.path = parts.path.substr(0, parts.path.find_first_of("?#"));
  if (parts.path.starts_with("//")) {
    parts.path.remove_prefix(2);
    const auto slash = parts.path.find('/');
    parts.authority = parts.path.substr(0, slash);
    parts.path = slash == std::string_view::npos ? std::string_view() : parts.path.substr(slash);
  }
  return parts;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') return std::nullopt;
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie within the text: for %4 at the very end i + 2 equals the size.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char c = static_cast<char>(high * 16 + low);
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    // Steps over the two digits. The output is not scanned again, so %2541 gives %41 and not A.
    i += 2;
  }
  return out;
}

bool isWellFormed(std::string_view text) {
  if (!scheme(text)) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) {
        return false;
      }
      i += 2;
    } else if (!isUrlCharacter(c)) {
      return false;
    }
  }
  return true;
}

std::string fileUrl(std::string_view absolutePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  url.reserve(url.size() + absolutePath.size() * 3);
  for (const char c : absolutePath) {
    if (isAlnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      url.push_back(c);
    } else {
      // char may be signed, and a negative value would index outside kHex. The byte 0xC3 gives the
      // digits 12 and 3, so %C3.
      const auto b = static_cast<unsigned char>(c);
      url.push_back('%');
      url.push_back(kHex[b >> 4]);
      url.push_back(kHex[b & 15]);
    }
  }
  return url;
}

std::optional<std::string> filePath(std::string_view url, std::string_view hostName) {
  const auto parts = split(url);
  if (!parts || !equalIgnoringCase(parts->scheme, "file")) return std::nullopt;
  // A file on another machine has no local path to hand on. Host names are case-insensitive.
  if (parts->authority && !parts->authority->empty() &&
      !equalIgnoringCase(*parts->authority, "localhost") &&
      (hostName.empty() || !equalIgnoringCase(*parts->authority, hostName))) {
    return std::nullopt;
  }
  // Turns away file:a.txt, whose path is relative, and a URL that ends right after its host.
  if (!parts->path.starts_with('/')) return std::nullopt;
  // Decoding comes after the cut in split, so %23 in a file name turns into '#' without being
  // taken for the start of a fragment.
  auto path = percentDecode(parts->path);
  if (!path) return std::nullopt;
  // A folder's URL ends in a slash, its path does not; the core gets the same path either way.
  while (path->size() > 1 && path->back() == '/') path->pop_back();
  return path;
}

}  // namespace wivo::uri
