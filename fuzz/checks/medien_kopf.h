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
#include "services/media.h"

namespace wivo::fuzz {

inline std::string writeSmall(std::string_view s) {
  std::string from(s);
  for (char& c : from) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return from;
}

inline std::string_view withoutBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

inline void checkMediaHead(std::string_view head) {
  const auto request = readMediaHead(head);

  // The plain reading: lines at CR LF; the first is the request line.
  std::vector<std::string_view> zeilen;
  for (std::size_t pos = 0;;) {
    const std::size_t endAt = head.find("\r\n", pos);
    zeilen.push_back(head.substr(pos, endAt == std::string_view::npos ? head.npos : endAt - pos));
    if (endAt == std::string_view::npos) break;
    pos = endAt + 2;
    if (pos >= head.size()) break;
  }
  const std::string_view first = zeilen.front();
  const std::size_t a = first.find(' ');
  const std::size_t b = first.rfind(' ');
  bool valid = a != std::string_view::npos && a != b && first.substr(b + 1).starts_with("HTTP/1.");
  std::string host;
  std::optional<std::string> range;
  int hosts = 0;
  for (std::size_t i = 1; valid && i < zeilen.size(); ++i) {
    const std::size_t twin = zeilen[i].find(':');
    if (twin == std::string_view::npos) continue;
    const std::string name = writeSmall(zeilen[i].substr(0, twin));
    const std::string_view value = withoutBlanks(zeilen[i].substr(twin + 1));
    if (name == "host") {
      ++hosts;
      host = value;
    } else if (name == "range") {
      range = std::string(value);
    }
  }
  if (hosts > 1) valid = false;
  if (request.has_value() != valid) {
    violated(std::string(request ? "read" : "refused") + " a head the plain reading " +
             (valid ? "reads" : "refuses") + ": " + show(head));
  }
  if (!request) return;
  if (request->method != first.substr(0, a) || request->target != first.substr(a + 1, b - a - 1)) {
    violated("the request line read otherwise: " + show(head));
  }
  if (request->host != host) violated("the Host read otherwise: " + show(head));
  if (request->range != range) violated("the Range read otherwise: " + show(head));

  // The decision, for a folder that does not exist: nothing is served, and the rules above hold.
  constexpr std::uint16_t kPort = 4711;
  const std::string prefix = "/0123456789abcdef0123456789abcdef";
  const MediaAntwort antwort = mediaAntwort(*request, prefix, kPort, "/nonexistent/wivo-fuzz-ui");
  const bool methodGood = request->method == "GET" || request->method == "HEAD";
  if (!methodGood && antwort.status != 405) violated("a method answered: " + show(head));
  if (methodGood && request->host != "127.0.0.1:" + std::to_string(kPort) &&
      antwort.status != 403) {
    violated("a request for another host answered: " + show(head));
  }
  if (antwort.status == 200 || antwort.status == 206) {
    violated("a file of a folder that does not exist served: " + show(head));
  }
  const std::string headers = mediaHead(antwort);
  if (!headers.ends_with("\r\n\r\n")) violated("an answer's head without its end");
}

}  // namespace wivo::fuzz
