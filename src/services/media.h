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
inline constexpr std::string_view kMediaOrigin = "wivo://app";

// The part of a request the server decides on: its method, its request target as it came, and
// the values of its Host and Range headers (empty when missing).
struct MediaRequest {
  std::string method;
  std::string target;
  std::string host;
  std::optional<std::string> range;
};

// The request line and the two headers that matter, read from a request's head (up to, not
// including, its empty line); nothing for a head that is no HTTP/1.x request or names Host twice.
std::optional<MediaRequest> readMediaHead(std::string_view head);

// Whether the Host header names the server exactly as the host's own mapping does
// ("127.0.0.1:<port>"): a page elsewhere that rebinds a name of its own to 127.0.0.1 sends that
// name, and is refused.
bool mediaHostAllowed(std::string_view host, std::uint16_t port);

// A Range header read against a file of `groesse` bytes.
struct Range {
  std::uint64_t opening = 0;
  std::uint64_t length = 0;
};
struct RangeUnsatisfiable {};
// Nothing: answer the whole file (no header, a unit other than bytes, several ranges or a header
// that does not parse, which a server may ignore). A single range that lies beyond the end, or
// any range of an empty file, is unerfuellbar (416).
using RangeChoice = std::variant<std::monostate, Range, RangeUnsatisfiable>;
RangeChoice readRange(const std::optional<std::string>& head, std::uint64_t groesse);

// The content type of a media file by its extension (the scheme's table where it has one).
std::string mediaType(std::string_view path);

// A fresh unguessable path prefix for one run: "/" and 32 hex digits of the system's random
// source, or nothing when it has none to give.
std::optional<std::string> mediaPrefix();

// What the server sends for one request: status, headers, and the bytes [anfang, anfang+laenge)
// of `body` unless the method was HEAD. `body` is the scheme's answer for the same file, so
// media reach exactly the files a page's own loads reach, read as the scheme reads them.
struct MediaAntwort {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<SchemeResponse> body;
  std::uint64_t opening = 0;
  std::uint64_t length = 0;
  bool withBody = false;
};

// Decides one request. Only GET and HEAD are answered (405 otherwise), only with the right Host
// (403 otherwise), only for targets below `prefix` (404 otherwise, as for every file the scheme
// would not serve). The file is read with the scheme's containment rules inside `uiFolder`.
MediaAntwort mediaAntwort(const MediaRequest& request, std::string_view prefix, std::uint16_t port,
                          const std::string& uiFolder);

// The status line and headers of `antwort`, ending in the empty line.
std::string mediaHead(const MediaAntwort& antwort);

}  // namespace wivo
