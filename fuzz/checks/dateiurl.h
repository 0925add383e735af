#pragma once

// File URLs from drops and opened files.
//
// Input: lines; the first is this machine's name, every further one a URL as a drop or the desktop
// hands it over.
//
// Checked: every path read is absolute, holds no NUL byte and ends in no "/" (but the root);
// paths that are UTF-8 (by the reference validator) are handed on and the others set apart, in the
// order of their URLs, never more than there were URLs; a path's own file URL reads back to it;
// a path shown on a terminal is UTF-8 without control characters; and a plain "file:///" URL of
// letters, digits and "/._-" reads as its path.

#include <string>
#include <vector>

#include "files/file_urls.h"
#include "fuzz/checks/gemeinsam.h"
#include "util/terminal_text.h"
#include "util/uri.h"

namespace wivo::fuzz {

inline bool plain(std::string_view s) {
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

inline void checkPath(const std::string& path, std::string_view host) {
  if (path.empty() || path.front() != '/') violated("a path that is not absolute: " + show(path));
  if (path.find('\0') != std::string::npos) violated("a path with a NUL byte: " + show(path));
  if (path.size() > 1 && path.back() == '/') violated("a path ending in /: " + show(path));
  const auto back = uri::filePath(uri::fileUrl(path), host);
  if (!back || *back != path) violated("a path's own URL reads otherwise: " + show(path));
  // As a path goes to a terminal: valid UTF-8 without a control character.
  const std::string shown = terminalSafe(path);
  if (!isUtf8(shown)) violated("a path shown on a terminal is not UTF-8: " + show(path));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    const bool c1 =
        c == 0xc2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xa0;
    if ((c < 0x20 && c != '\t') || c == 0x7f || c1) {
      violated("a path shown on a terminal keeps a control character: " + show(path));
    }
  }
}

inline void checkFileUrl(std::string_view input) {
  auto zeilen = share(input, '\n');
  const std::string host(zeilen.front());
  std::vector<std::string> urls;
  for (std::size_t i = 1; i < zeilen.size(); ++i) urls.emplace_back(zeilen[i]);
  const FilePfade d = filePfade(urls, host);

  if (d.pfade.size() + d.unreadable.size() > urls.size()) violated("more paths than URLs");
  std::size_t good = 0;
  std::size_t bad = 0;
  for (const auto& url : urls) {
    const auto path = uri::filePath(url, host);
    if (url.starts_with("file:///") && plain(url.substr(7))) {
      std::string expected = url.substr(7);
      while (expected.size() > 1 && expected.back() == '/') expected.pop_back();
      if (!path || *path != expected) violated("a plain file URL misread: " + show(url));
    }
    if (!path) continue;
    checkPath(*path, host);
    auto& list = isUtf8(*path) ? d.pfade : d.unreadable;
    auto& place = isUtf8(*path) ? good : bad;
    if (place >= list.size() || list[place] != *path) {
      violated("paths out of order or missing for " + show(url));
    }
    ++place;
  }
  if (good != d.pfade.size() || bad != d.unreadable.size()) violated("paths of no URL");
}

}  // namespace wivo::fuzz
