#pragma once

// The page's media files over loopback HTTP: WebKit's media player loads no custom scheme, so
// <audio> and <video> reach the interface folder through a server bound to 127.0.0.1 that only
// the host's own mapping names. These are its decisions, made without a socket; the server that
// carries them out is services/medien_server.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/types.h"

namespace wivo {

// The only origin that may read the media answers by CORS (Web Audio from an element, a video
// drawn into a canvas).
inline constexpr std::string_view kMedienHerkunft = "wivo://app";

// The part of a request the server decides on: its method, its request target as it came, and
// the values of its Host and Range headers (empty when missing).
struct MedienAnfrage {
  std::string methode;
  std::string ziel;
  std::string host;
  std::optional<std::string> bereich;
};

// The request line and the two headers that matter, read from a request's head (up to, not
// including, its empty line); nothing for a head that is no HTTP/1.x request or names Host twice.
std::optional<MedienAnfrage> medienKopfLesen(std::string_view kopf);

// Whether the Host header names the server exactly as the host's own mapping does
// ("127.0.0.1:<port>"): a page elsewhere that rebinds a name of its own to 127.0.0.1 sends that
// name, and is refused.
bool medienHostErlaubt(std::string_view host, std::uint16_t port);

// A Range header read against a file of `groesse` bytes.
struct Bereich {
  std::uint64_t anfang = 0;
  std::uint64_t laenge = 0;
};
struct BereichUnerfuellbar {};
// Nothing: answer the whole file (no header, a unit other than bytes, several ranges or a header
// that does not parse, which a server may ignore). A single range that lies beyond the end, or
// any range of an empty file, is unerfuellbar (416).
using BereichsWahl = std::variant<std::monostate, Bereich, BereichUnerfuellbar>;
BereichsWahl bereichLesen(const std::optional<std::string>& kopf, std::uint64_t groesse);

// The content type of a media file by its extension (the scheme's table where it has one).
std::string medienTyp(std::string_view pfad);

// A fresh unguessable path prefix for one run: "/" and 32 hex digits of the system's random
// source, or nothing when it has none to give.
std::optional<std::string> medienPraefix();

// What the server sends for one request: status, headers, and the bytes [anfang, anfang+laenge)
// of `koerper` unless the method was HEAD. `koerper` is the scheme's answer for the same file, so
// media reach exactly the files a page's own loads reach, read as the scheme reads them.
struct MedienAntwort {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<SchemeResponse> koerper;
  std::uint64_t anfang = 0;
  std::uint64_t laenge = 0;
  bool mitKoerper = false;
};

// Decides one request. Only GET and HEAD are answered (405 otherwise), only with the right Host
// (403 otherwise), only for targets below `praefix` (404 otherwise, as for every file the scheme
// would not serve). The file is read with the scheme's containment rules inside `uiOrdner`.
MedienAntwort medienAntwort(const MedienAnfrage& anfrage, std::string_view praefix,
                            std::uint16_t port, const std::string& uiOrdner);

// The status line and headers of `antwort`, ending in the empty line.
std::string medienKopf(const MedienAntwort& antwort);

}  // namespace wivo
