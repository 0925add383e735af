#include "bridge/dateiurl.h"

#include <simdjson.h>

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

std::optional<std::string> dateiPfad(std::string_view url, std::string_view rechner) {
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
    const std::string_view host = rest.substr(0, pfadAnfang);
    // A file on another machine has no local path to hand to the core. Host names are
    // case-insensitive.
    if (!host.empty() && !gleichOhneGross(host, "localhost") &&
        (rechner.empty() || !gleichOhneGross(host, rechner))) {
      return std::nullopt;
    }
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

DateiPfade dateiPfade(const std::vector<std::string>& urls, std::string_view rechner) {
  DateiPfade ergebnis;
  for (const auto& url : urls) {
    auto pfad = dateiPfad(url, rechner);
    if (!pfad) continue;
    (istUtf8(*pfad) ? ergebnis.pfade : ergebnis.unlesbar).push_back(std::move(*pfad));
  }
  return ergebnis;
}

bool istUtf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

std::string lesbarerPfad(std::string_view pfad) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string aus;
  aus.reserve(pfad.size() + 8);
  std::size_t i = 0;
  while (i < pfad.size()) {
    // The longest run from here that is UTF-8 is kept as it is; the byte that ends it is escaped.
    std::size_t laenge = 1;
    const auto c = static_cast<unsigned char>(pfad[i]);
    if (c >= 0xc0) laenge = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    if (i + laenge <= pfad.size() && istUtf8(pfad.substr(i, laenge))) {
      aus.append(pfad.substr(i, laenge));
      i += laenge;
    } else {
      aus.append("\\x").push_back(kHex[c >> 4]);
      aus.push_back(kHex[c & 15]);
      ++i;
    }
  }
  return aus;
}

}  // namespace wivo
