#pragma once

// Addresses from the environment and from the page: a development server's URL (WIVONOTE_UI),
// an inspector address (WEBKIT_INSPECTOR_SERVER), the URL of a navigation or a new window, and a
// console message on its way to the terminal.
//
// Input: the text.
//
// Checked against plain readings: a development server is taken only for "http://" and a host
// written as 127.a.b.c by four decimal numbers or as [::1], with no user part, and its own page
// URL is of its origin and allowed to navigate; an inspector address that is kept is loopback by
// number with a port, and kept only in a driven or developer run; a navigation is allowed only on
// wivo: (or the server's origin) and handed to the system only for http, https and mailto, never
// both; a console line is one line without control characters.

#include <string>

#include "fuzz/checks/gemeinsam.h"
#include "services/navigation.h"
#include "shell/developer.h"
#include "util/uri.h"

namespace wivo::fuzz {

inline bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "127.a.b.c", each a decimal number up to 255.
inline bool loopbackV4(std::string_view host) {
  const auto parts = share(host, '.');
  if (parts.size() != 4 || parts[0].find_first_not_of('0') == std::string_view::npos) return false;
  for (auto t : parts) {
    if (!digits(t) || t.size() > 3 || std::stoi(std::string(t)) > 255) return false;
  }
  return std::stoi(std::string(parts[0])) == 127;
}

inline void checkServer(std::string_view text) {
  const auto choice = checkDeveloperServer(text);
  const auto* server = std::get_if<DeveloperServer>(&choice);
  if (!server) {
    if (std::get<std::string>(choice).find('\n') != std::string::npos) {
      violated("a refusal of more than one line for " + show(text));
    }
    return;
  }
  const std::string& h = server->origin;
  if (!h.starts_with("http://")) violated("a server not on http:// taken: " + show(text));
  std::string_view authority = std::string_view(h).substr(7);
  if (authority.find('@') != std::string_view::npos) violated("a user part taken: " + show(text));
  std::string_view host = authority;
  if (host.starts_with('[')) {
    host = host.substr(0, host.find(']') + 1);
    if (host != "[::1]") violated("an IPv6 host other than [::1] taken: " + show(text));
  } else {
    host = host.substr(0, host.find(':'));
    if (!loopbackV4(host)) violated("a host not loopback by number taken: " + show(text));
  }
  if (!ofOrigin(server->url, h)) violated("the server's page is not of its origin: " + show(text));
  if (!decideNavigation(server->url, h).allow) {
    violated("the server's own page may not navigate: " + show(text));
  }
}

inline void checkInspector(std::string_view text) {
  const bool loopback = loopbackAddress(text);
  if (loopback) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || !digits(text.substr(colon + 1))) {
      violated("a loopback address without a port: " + show(text));
    }
    for (char c : text.substr(0, colon)) {
      if ((c >= 'a' && c <= 'z' && c != 'f') || (c >= 'A' && c <= 'Z' && c != 'F')) {
        violated("a name taken for a loopback address: " + show(text));
      }
    }
  }
  for (int caseIt = 0; caseIt < 4; ++caseIt) {
    const bool automation = caseIt & 1;
    const bool developer = caseIt & 2;
    const auto e = decideInspector(automation, developer, text);
    if (e.keep && e.refuse) violated("kept and refused at once: " + show(text));
    if (e.keep && (!loopback || !(automation || developer))) {
      violated("an inspector address kept where it must not be: " + show(text));
    }
  }
}

inline void checkNavigation(std::string_view text) {
  const std::string url(text);
  const auto schema = uri::scheme(url);
  const auto n = decideNavigation(url);
  if (n.allow && n.anSystem) violated("allowed and handed on at once: " + show(text));
  if (n.allow && schema != "wivo") violated("a navigation off wivo: allowed: " + show(text));
  const bool systemSchema = schema == "http" || schema == "https" || schema == "mailto";
  if (n.anSystem && !systemSchema) violated("handed to the system: " + show(text));
  if (newWindowAnSystem(url) && schema != "http" && schema != "https") {
    violated("a new window handed to the system: " + show(text));
  }
  if (permissionAllowed(PermissionKind::ClipboardRead, url) && schema != "wivo") {
    violated("the clipboard for a page off wivo: " + show(text));
  }
}

inline void checkConsole(std::string_view text) {
  const std::string zeile = consoleZeile(text, text, 7, text);
  if (zeile.empty() || zeile.back() != '\n') violated("a console line without its end");
  for (std::size_t i = 0; i + 1 < zeile.size(); ++i) {
    const auto c = static_cast<unsigned char>(zeile[i]);
    const bool c1 = c == 0xc2 && static_cast<unsigned char>(zeile[i + 1]) < 0xa0;
    if ((c < 0x20 && c != '\t') || c == 0x7f || c1) {
      violated("a console line keeps a control character: " + show(text));
    }
  }
  if (!isUtf8(zeile)) violated("a console line that is not UTF-8: " + show(text));
}

inline void checkAddresses(std::string_view text) {
  checkServer(text);
  checkInspector(text);
  checkNavigation(text);
  checkConsole(text);
}

}  // namespace wivo::fuzz
