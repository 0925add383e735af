#include "dateien/dateiurl.h"

#include <simdjson.h>

#include "util/uri.h"

namespace wivo {

DateiPfade dateiPfade(const std::vector<std::string>& urls, std::string_view rechner) {
  DateiPfade ergebnis;
  for (const auto& url : urls) {
    auto pfad = uri::filePath(url, rechner);
    if (!pfad) continue;
    (istUtf8(*pfad) ? ergebnis.pfade : ergebnis.unlesbar).push_back(std::move(*pfad));
  }
  return ergebnis;
}

bool istUtf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

}  // namespace wivo
