#include "bridge/dateiurl.h"

namespace wivo {
namespace {

char klein(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool gleichOhneGross(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (klein(a[i]) != klein(b[i])) return false;
  }
  return true;
}

int hexWert(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = klein(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> entschluesselt(std::string_view kodiert) {
  std::string pfad;
  pfad.reserve(kodiert.size());
  for (std::size_t i = 0; i < kodiert.size(); ++i) {
    if (kodiert[i] != '%') {
      pfad.push_back(kodiert[i]);
      continue;
    }
    if (i + 2 >= kodiert.size()) return std::nullopt;
    const int hoch = hexWert(kodiert[i + 1]);
    const int tief = hexWert(kodiert[i + 2]);
    if (hoch < 0 || tief < 0) return std::nullopt;
    const char c = static_cast<char>(hoch * 16 + tief);
    if (c == '\0') return std::nullopt;
    pfad.push_back(c);
    i += 2;
  }
  return pfad;
}

}  // namespace

std::optional<std::string> dateiPfad(std::string_view url) {
  constexpr std::string_view schema = "file:";
  if (url.size() < schema.size() || !gleichOhneGross(url.substr(0, schema.size()), schema)) {
    return std::nullopt;
  }
  std::string_view rest = url.substr(schema.size());
  // A query or a fragment is no part of the path; in a file name these characters come escaped.
  rest = rest.substr(0, rest.find_first_of("?#"));

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto pfadAnfang = rest.find('/');
    const std::string_view rechner = rest.substr(0, pfadAnfang);
    // A file on another machine has no local path to hand to the core.
    if (!rechner.empty() && !gleichOhneGross(rechner, "localhost")) return std::nullopt;
    if (pfadAnfang == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(pfadAnfang);
  }
  if (!rest.starts_with('/')) return std::nullopt;

  auto pfad = entschluesselt(rest);
  if (!pfad) return std::nullopt;
  // A folder's URL ends in a slash, its path does not; the core gets the same path either way.
  while (pfad->size() > 1 && pfad->back() == '/') pfad->pop_back();
  return pfad;
}

}  // namespace wivo
