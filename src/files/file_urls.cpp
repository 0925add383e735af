/*
 * Turns URLs into local paths, skipping those for which uri::filePath gives nothing, and sorts the
 * rest by whether simdjson finds them valid UTF-8.
 */
#include "files/file_urls.h"

#include <simdjson.h>

#include "util/uri.h"

namespace wivo {

FilePfade filePfade(const std::vector<std::string>& urls, std::string_view host) {
  FilePfade result;
  for (const auto& url : urls) {
    auto path = uri::filePath(url, host);
    if (!path) continue;
    (isUtf8(*path) ? result.pfade : result.unreadable).push_back(std::move(*path));
  }
  return result;
}

bool isUtf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

}  // namespace wivo
