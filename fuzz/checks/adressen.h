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
#include "shell/entwickler.h"
#include "util/uri.h"

namespace wivo::fuzz {

inline bool ziffern(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "127.a.b.c", each a decimal number up to 255.
inline bool loopbackV4(std::string_view host) {
  const auto teile = teilen(host, '.');
  if (teile.size() != 4 || teile[0].find_first_not_of('0') == std::string_view::npos) return false;
  for (auto t : teile) {
    if (!ziffern(t) || t.size() > 3 || std::stoi(std::string(t)) > 255) return false;
  }
  return std::stoi(std::string(teile[0])) == 127;
}

inline void serverPruefen(std::string_view text) {
  const auto wahl = entwicklerServerPruefen(text);
  const auto* server = std::get_if<EntwicklerServer>(&wahl);
  if (!server) {
    if (std::get<std::string>(wahl).find('\n') != std::string::npos) {
      verletzt("a refusal of more than one line for " + zeige(text));
    }
    return;
  }
  const std::string& h = server->herkunft;
  if (!h.starts_with("http://")) verletzt("a server not on http:// taken: " + zeige(text));
  std::string_view autoritaet = std::string_view(h).substr(7);
  if (autoritaet.find('@') != std::string_view::npos) verletzt("a user part taken: " + zeige(text));
  std::string_view host = autoritaet;
  if (host.starts_with('[')) {
    host = host.substr(0, host.find(']') + 1);
    if (host != "[::1]") verletzt("an IPv6 host other than [::1] taken: " + zeige(text));
  } else {
    host = host.substr(0, host.find(':'));
    if (!loopbackV4(host)) verletzt("a host not loopback by number taken: " + zeige(text));
  }
  if (!vonHerkunft(server->url, h))
    verletzt("the server's page is not of its origin: " + zeige(text));
  if (!navigationEntscheiden(server->url, h).erlauben) {
    verletzt("the server's own page may not navigate: " + zeige(text));
  }
}

inline void inspektorPruefen(std::string_view text) {
  const bool loopback = loopbackAdresse(text);
  if (loopback) {
    const auto doppelpunkt = text.rfind(':');
    if (doppelpunkt == std::string_view::npos || !ziffern(text.substr(doppelpunkt + 1))) {
      verletzt("a loopback address without a port: " + zeige(text));
    }
    for (char c : text.substr(0, doppelpunkt)) {
      if ((c >= 'a' && c <= 'z' && c != 'f') || (c >= 'A' && c <= 'Z' && c != 'F')) {
        verletzt("a name taken for a loopback address: " + zeige(text));
      }
    }
  }
  for (int fall = 0; fall < 4; ++fall) {
    const bool automation = fall & 1;
    const bool entwickler = fall & 2;
    const auto e = inspektorEntscheiden(automation, entwickler, text);
    if (e.behalten && e.ablehnen) verletzt("kept and refused at once: " + zeige(text));
    if (e.behalten && (!loopback || !(automation || entwickler))) {
      verletzt("an inspector address kept where it must not be: " + zeige(text));
    }
  }
}

inline void navigationPruefen(std::string_view text) {
  const std::string url(text);
  const auto schema = uri::scheme(url);
  const auto n = navigationEntscheiden(url);
  if (n.erlauben && n.anSystem) verletzt("allowed and handed on at once: " + zeige(text));
  if (n.erlauben && schema != "wivo") verletzt("a navigation off wivo: allowed: " + zeige(text));
  const bool systemSchema = schema == "http" || schema == "https" || schema == "mailto";
  if (n.anSystem && !systemSchema) verletzt("handed to the system: " + zeige(text));
  if (neuesFensterAnSystem(url) && schema != "http" && schema != "https") {
    verletzt("a new window handed to the system: " + zeige(text));
  }
  if (erlaubnisEntscheiden(PermissionKind::ClipboardRead, url) && schema != "wivo") {
    verletzt("the clipboard for a page off wivo: " + zeige(text));
  }
}

inline void konsolePruefen(std::string_view text) {
  const std::string zeile = konsolenZeile(text, text, 7, text);
  if (zeile.empty() || zeile.back() != '\n') verletzt("a console line without its end");
  for (std::size_t i = 0; i + 1 < zeile.size(); ++i) {
    const auto c = static_cast<unsigned char>(zeile[i]);
    const bool c1 = c == 0xc2 && static_cast<unsigned char>(zeile[i + 1]) < 0xa0;
    if ((c < 0x20 && c != '\t') || c == 0x7f || c1) {
      verletzt("a console line keeps a control character: " + zeige(text));
    }
  }
  if (!istUtf8(zeile)) verletzt("a console line that is not UTF-8: " + zeige(text));
}

inline void adressenPruefen(std::string_view text) {
  serverPruefen(text);
  inspektorPruefen(text);
  navigationPruefen(text);
  konsolePruefen(text);
}

}  // namespace wivo::fuzz
