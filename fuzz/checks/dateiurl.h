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

#include "dateien/dateiurl.h"
#include "fuzz/checks/gemeinsam.h"
#include "util/terminal_text.h"
#include "util/uri.h"

namespace wivo::fuzz {

inline bool schlicht(std::string_view s) {
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

inline void pfadPruefen(const std::string& pfad, std::string_view rechner) {
  if (pfad.empty() || pfad.front() != '/') verletzt("a path that is not absolute: " + zeige(pfad));
  if (pfad.find('\0') != std::string::npos) verletzt("a path with a NUL byte: " + zeige(pfad));
  if (pfad.size() > 1 && pfad.back() == '/') verletzt("a path ending in /: " + zeige(pfad));
  const auto zurueck = uri::filePath(uri::fileUrl(pfad), rechner);
  if (!zurueck || *zurueck != pfad) verletzt("a path's own URL reads otherwise: " + zeige(pfad));
  // As a path goes to a terminal: valid UTF-8 without a control character.
  const std::string gezeigt = terminalSafe(pfad);
  if (!istUtf8(gezeigt)) verletzt("a path shown on a terminal is not UTF-8: " + zeige(pfad));
  for (std::size_t i = 0; i < gezeigt.size(); ++i) {
    const auto c = static_cast<unsigned char>(gezeigt[i]);
    const bool c1 =
        c == 0xc2 && i + 1 < gezeigt.size() && static_cast<unsigned char>(gezeigt[i + 1]) < 0xa0;
    if ((c < 0x20 && c != '\t') || c == 0x7f || c1) {
      verletzt("a path shown on a terminal keeps a control character: " + zeige(pfad));
    }
  }
}

inline void dateiUrlPruefen(std::string_view eingabe) {
  auto zeilen = teilen(eingabe, '\n');
  const std::string rechner(zeilen.front());
  std::vector<std::string> urls;
  for (std::size_t i = 1; i < zeilen.size(); ++i) urls.emplace_back(zeilen[i]);
  const DateiPfade d = dateiPfade(urls, rechner);

  if (d.pfade.size() + d.unlesbar.size() > urls.size()) verletzt("more paths than URLs");
  std::size_t gut = 0;
  std::size_t schlecht = 0;
  for (const auto& url : urls) {
    const auto pfad = uri::filePath(url, rechner);
    if (url.starts_with("file:///") && schlicht(url.substr(7))) {
      std::string erwartet = url.substr(7);
      while (erwartet.size() > 1 && erwartet.back() == '/') erwartet.pop_back();
      if (!pfad || *pfad != erwartet) verletzt("a plain file URL misread: " + zeige(url));
    }
    if (!pfad) continue;
    pfadPruefen(*pfad, rechner);
    auto& liste = istUtf8(*pfad) ? d.pfade : d.unlesbar;
    auto& stelle = istUtf8(*pfad) ? gut : schlecht;
    if (stelle >= liste.size() || liste[stelle] != *pfad) {
      verletzt("paths out of order or missing for " + zeige(url));
    }
    ++stelle;
  }
  if (gut != d.pfade.size() || schlecht != d.unlesbar.size()) verletzt("paths of no URL");
}

}  // namespace wivo::fuzz
