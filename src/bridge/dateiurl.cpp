/*
 * Splits file URLs into paths that are UTF-8 and paths that are not, and makes the latter
 * printable for messages, with istUtf8 deciding in both places.
 */
#include "bridge/dateiurl.h"

#include <simdjson.h>

#include "util/uri.h"

namespace wivo {

DateiPfade dateiPfade(const std::vector<std::string>& urls, std::string_view rechner) {
  DateiPfade ergebnis;
  for (const auto& url : urls) {
    auto pfad = uri::filePath(url, rechner);
    // A URL that yields no path lands in neither list.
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
    // The lead byte sets the length to try: 0xc3 gives 2, 0xe2 gives 3. A stray 0x80 keeps 1,
    // fails validation and comes out as \x80.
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
