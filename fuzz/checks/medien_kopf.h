#pragma once

// The head of a request to the media server, which any program on this machine can send.
//
// Input: the head, up to (not including) its empty line.
//
// Checked against a plain reading: a head whose first line is "<method> <target> HTTP/1.x" gives
// that method and target, the last Host and Range values without the blanks around them (and
// nothing for a second Host); and a request read from it is answered only with the server's own
// Host, and with 405 for every method but GET and HEAD, whatever else it holds.

#include <string>
#include <vector>

#include "fuzz/checks/gemeinsam.h"
#include "services/medien.h"

namespace wivo::fuzz {

inline std::string kleinSchreiben(std::string_view s) {
  std::string aus(s);
  for (char& c : aus) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return aus;
}

inline std::string_view ohneBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

inline void medienKopfPruefen(std::string_view kopf) {
  const auto anfrage = medienKopfLesen(kopf);

  // The plain reading: lines at CR LF; the first is the request line.
  std::vector<std::string_view> zeilen;
  for (std::size_t pos = 0;;) {
    const std::size_t ende = kopf.find("\r\n", pos);
    zeilen.push_back(kopf.substr(pos, ende == std::string_view::npos ? kopf.npos : ende - pos));
    if (ende == std::string_view::npos) break;
    pos = ende + 2;
    if (pos >= kopf.size()) break;
  }
  const std::string_view erste = zeilen.front();
  const std::size_t a = erste.find(' ');
  const std::size_t b = erste.rfind(' ');
  bool gueltig =
      a != std::string_view::npos && a != b && erste.substr(b + 1).starts_with("HTTP/1.");
  std::string host;
  std::optional<std::string> bereich;
  int hosts = 0;
  for (std::size_t i = 1; gueltig && i < zeilen.size(); ++i) {
    const std::size_t doppel = zeilen[i].find(':');
    if (doppel == std::string_view::npos) continue;
    const std::string name = kleinSchreiben(zeilen[i].substr(0, doppel));
    const std::string_view wert = ohneBlanks(zeilen[i].substr(doppel + 1));
    if (name == "host") {
      ++hosts;
      host = wert;
    } else if (name == "range") {
      bereich = std::string(wert);
    }
  }
  if (hosts > 1) gueltig = false;
  if (anfrage.has_value() != gueltig) {
    verletzt(std::string(anfrage ? "read" : "refused") + " a head the plain reading " +
             (gueltig ? "reads" : "refuses") + ": " + zeige(kopf));
  }
  if (!anfrage) return;
  if (anfrage->methode != erste.substr(0, a) || anfrage->ziel != erste.substr(a + 1, b - a - 1)) {
    verletzt("the request line read otherwise: " + zeige(kopf));
  }
  if (anfrage->host != host) verletzt("the Host read otherwise: " + zeige(kopf));
  if (anfrage->bereich != bereich) verletzt("the Range read otherwise: " + zeige(kopf));

  // The decision, for a folder that does not exist: nothing is served, and the rules above hold.
  constexpr std::uint16_t kPort = 4711;
  const std::string praefix = "/0123456789abcdef0123456789abcdef";
  const MedienAntwort antwort =
      medienAntwort(*anfrage, praefix, kPort, "/nonexistent/wivo-fuzz-ui");
  const bool methodeGut = anfrage->methode == "GET" || anfrage->methode == "HEAD";
  if (!methodeGut && antwort.status != 405) verletzt("a method answered: " + zeige(kopf));
  if (methodeGut && anfrage->host != "127.0.0.1:" + std::to_string(kPort) &&
      antwort.status != 403) {
    verletzt("a request for another host answered: " + zeige(kopf));
  }
  if (antwort.status == 200 || antwort.status == 206) {
    verletzt("a file of a folder that does not exist served: " + zeige(kopf));
  }
  const std::string kopfzeilen = medienKopf(antwort);
  if (!kopfzeilen.ends_with("\r\n\r\n")) verletzt("an answer's head without its end");
}

}  // namespace wivo::fuzz
