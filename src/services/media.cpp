/*
 * Answers HTTP requests for media files on a local port. readMediaHead() takes the request's head
 * apart, mediaAntwort() checks method, host and prefix before it looks up the file and applies the
 * range, and mediaHead() writes the result as header text. The body is not sent here: the answer
 * carries the file together with the offset, the length and whether a body follows. The prefix
 * from mediaPrefix() has to be the one later given to mediaAntwort(), and no state is kept between
 * requests.
 */
#include "services/media.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>

#include "services/scheme.h"

namespace wivo {

namespace {

// The result is a view into the caller's text, so that text must outlive it.
std::string_view withoutWhitespace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Digits only, as the header's grammar has them; no sign, no space, no overflow.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  // from_chars reports a value beyond 64 bits as an error, so 18446744073709551616 gives nothing
  // instead of a wrapped number.
  auto [rest, failure] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (failure != std::errc() || rest != s.data() + s.size()) return std::nullopt;
  return value;
}

std::string lowercase(std::string_view s) {
  std::string from(s);
  for (char& c : from) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return from;
}

std::string_view statusText(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Range Not Satisfiable";
    default:
      return "Error";
  }
}

// Answers for requests that end without a file: the length is 0, and a 405 also names the
// permitted methods, as HTTP requires.
MediaAntwort withoutFile(int status) {
  MediaAntwort a;
  a.status = status;
  a.headers = {{"Content-Type", "text/plain"}, {"Content-Length", "0"}};
  if (status == 405) a.headers.emplace_back("Allow", "GET, HEAD");
  return a;
}

// A header's value without the blanks around it (and a stray carriage return at its end).
std::string_view fieldValue(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

bool equalWithoutLarge(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto k = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return k(x) == k(y);
         });
}

}  // namespace

// Gives nothing for a malformed request line or a repeated host field; header lines without a
// colon are skipped.
std::optional<MediaRequest> readMediaHead(std::string_view head) {
  MediaRequest request;
  const std::size_t zeilenEnd = head.find("\r\n");
  const std::string_view zeile = head.substr(0, zeilenEnd);
  // The first and the last space bound the target: in "GET /x HTTP/1.1" they are at 3 and 6, which
  // leaves the two characters "/x". A single space makes both equal, and the line is refused.
  const std::size_t a = zeile.find(' ');
  const std::size_t b = zeile.rfind(' ');
  if (a == std::string_view::npos || a == b) return std::nullopt;
  if (!zeile.substr(b + 1).starts_with("HTTP/1.")) return std::nullopt;
  request.method = zeile.substr(0, a);
  request.target = zeile.substr(a + 1, b - a - 1);
  bool hostSeen = false;
  std::size_t pos = zeilenEnd == std::string_view::npos ? head.size() : zeilenEnd + 2;
  while (pos < head.size()) {
    std::size_t endAt = head.find("\r\n", pos);
    if (endAt == std::string_view::npos) endAt = head.size();
    const std::string_view field = head.substr(pos, endAt - pos);
    pos = endAt + 2;
    const std::size_t twin = field.find(':');
    if (twin == std::string_view::npos) continue;
    const std::string_view name = field.substr(0, twin);
    const std::string_view value = fieldValue(field.substr(twin + 1));
    if (equalWithoutLarge(name, "host")) {
      // The host decides whether the request is served, so two of them would leave open which one
      // counts. A repeated range field simply replaces the earlier one.
      if (hostSeen) return std::nullopt;
      hostSeen = true;
      request.host = value;
    } else if (equalWithoutLarge(name, "range")) {
      request.range = std::string(value);
    }
  }
  return request;
}

bool mediaHostAllowed(std::string_view host, std::uint16_t port) {
  return host == "127.0.0.1:" + std::to_string(port);
}

// A monostate means the header is absent or not usable and the whole file is served;
// RangeUnsatisfiable leads to a 416. For 1000 bytes, "bytes=200-499" gives offset 200 and length
// 300, and "bytes=-100" gives offset 900 and length 100.
RangeChoice readRange(const std::optional<std::string>& head, std::uint64_t groesse) {
  if (!head) return std::monostate{};
  std::string_view k = withoutWhitespace(*head);
  const std::size_t equal = k.find('=');
  if (equal == std::string_view::npos) return std::monostate{};
  if (lowercase(withoutWhitespace(k.substr(0, equal))) != "bytes") return std::monostate{};
  std::string_view span = withoutWhitespace(k.substr(equal + 1));
  // Several ranges would need a multipart answer; the whole file serves them as well.
  if (span.find(',') != std::string_view::npos) return std::monostate{};
  const std::size_t strich = span.find('-');
  if (strich == std::string_view::npos) return std::monostate{};
  const std::string_view vorn = withoutWhitespace(span.substr(0, strich));
  const std::string_view back = withoutWhitespace(span.substr(strich + 1));

  if (vorn.empty()) {  // the last n bytes
    const auto n = number(back);
    if (!n) return std::monostate{};
    if (*n == 0 || groesse == 0) return RangeUnsatisfiable{};
    // Asking for more than the file holds gives the whole file, and the subtraction below cannot
    // wrap.
    const std::uint64_t length = std::min(*n, groesse);
    return Range{groesse - length, length};
  }
  const auto opening = number(vorn);
  if (!opening) return std::monostate{};
  // The last valid offset; the case of an empty file avoids 0 - 1, and the check against the size
  // further down then rejects any opening.
  std::uint64_t endAt = groesse == 0 ? 0 : groesse - 1;
  if (!back.empty()) {
    const auto e = number(back);
    // Compared before the end is clamped, so a reversed range is ignored as malformed: with 1000
    // bytes, "2000-1500" serves the whole file, whereas "2000-" is unsatisfiable.
    if (!e || *e < *opening) return std::monostate{};
    endAt = std::min(*e, endAt);
  }
  // Past this check the opening is at most endAt, so the length is at least 1 and does not wrap.
  if (*opening >= groesse) return RangeUnsatisfiable{};
  return Range{*opening, endAt - *opening + 1};
}

std::string mediaType(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> table{{
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},
      {"opus", "audio/ogg"},
      {"ogv", "video/ogg"},
      {"mp3", "audio/mpeg"},
      {"flac", "audio/flac"},
      {"webm", "video/webm"},
      {"weba", "audio/webm"},
      {"mkv", "video/x-matroska"},
      {"mp4", "video/mp4"},
      {"m4a", "audio/mp4"},
  }};
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole path is the name. Cutting
  // the folders off first keeps a dot in a folder's name from passing for an extension.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const std::size_t point = name.rfind('.');
  const std::string extension =
      point == std::string_view::npos ? std::string() : lowercase(name.substr(point + 1));
  for (const auto& [e, type] : table) {
    if (e == extension) return std::string(type);
  }
  return "application/octet-stream";
}

// Gives "/" and 32 hex digits, 33 characters in all, or nothing when the system yields no random
// bytes; there is no weaker fallback.
std::optional<std::string> mediaPrefix() {
  std::array<unsigned char, 16> random{};
  std::size_t there = 0;
  // getrandom may be interrupted or deliver fewer bytes than asked, so the loop goes on from what
  // is already there.
  while (there < random.size()) {
    const ssize_t n = ::getrandom(random.data() + there, random.size() - there, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    there += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string from = "/";
  for (unsigned char b : random) {
    from += kHex[b >> 4];
    from += kHex[b & 15];
  }
  return from;
}

MediaAntwort mediaAntwort(const MediaRequest& request, std::string_view prefix, std::uint16_t port,
                          const std::string& uiFolder) {
  const bool headAlone = request.method == "HEAD";
  if (request.method != "GET" && !headAlone) return withoutFile(405);
  if (!mediaHostAllowed(request.host, port)) return withoutFile(403);

  // Only the origin form below the run's prefix names a file; the prefix is compared whole, so
  // that a guess that shares its beginning learns nothing from the answer.
  const std::string_view target = request.target;
  // Requires a prefix longer than "/" and a target with a slash and at least one more character
  // after it. It has to come before the comparison, which indexes the target up to the prefix's
  // length.
  if (prefix.size() < 2 || target.size() <= prefix.size() + 1 || target[prefix.size()] != '/') {
    return withoutFile(404);
  }
  // Differing bits of all positions are gathered without an early exit, so the loop's length does
  // not depend on where the first mismatch lies.
  unsigned char unterschied = 0;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    unterschied |= static_cast<unsigned char>(target[i] ^ prefix[i]);
  }
  if (unterschied != 0) return withoutFile(404);

  // The scheme decides which file this is, as it would for the page's own load of it.
  const std::string rest(target.substr(prefix.size()));
  // The rest keeps its leading slash: with the prefix "/ab", the target "/ab/x.mp3" asks for
  // "/x.mp3" below the origin.
  auto file = schemeAntwort(std::string(kMediaOrigin) + rest, uiFolder);
  if (!file || file->status != 200) return withoutFile(404);

  const std::uint64_t groesse = file->stream ? file->stream->size() : file->body.size;
  MediaAntwort a;
  // The query and the fragment are cut off first, or "x.mp3?t=1" would have the extension
  // "mp3?t=1".
  const std::string path = rest.substr(0, rest.find_first_of("?#"));
  // When the table does not know the extension, the value of the file's first header serves as the
  // type, so schemeAntwort() has to put its Content-Type first.
  a.headers = {
      {"Content-Type", mediaType(path) == "application/octet-stream" ? file->headers.front().second
                                                                     : mediaType(path)},
      {"Accept-Ranges", "bytes"},
      {"Cache-Control", "no-store"},
      {"Access-Control-Allow-Origin", std::string(kMediaOrigin)}};
  const RangeChoice choice = readRange(request.range, groesse);
  if (std::holds_alternative<RangeUnsatisfiable>(choice)) {
    a.status = 416;
    a.headers.emplace_back("Content-Range", "bytes */" + std::to_string(groesse));
    a.headers.emplace_back("Content-Length", "0");
    return a;
  }
  // The header names the last byte inclusively: offset 200 and length 300 of 1000 bytes give
  // "bytes 200-499/1000".
  if (const auto* b = std::get_if<Range>(&choice)) {
    a.status = 206;
    a.opening = b->opening;
    a.length = b->length;
    a.headers.emplace_back("Content-Range", "bytes " + std::to_string(b->opening) + "-" +
                                                std::to_string(b->opening + b->length - 1) + "/" +
                                                std::to_string(groesse));
  } else {
    a.status = 200;
    a.length = groesse;
  }
  a.headers.emplace_back("Content-Length", std::to_string(a.length));
  // A HEAD request gets the same headers as a GET, the real length included, but no body.
  a.withBody = !headAlone && a.length > 0;
  // Moved last, because the size and the headers above are read from the file; from here on the
  // answer keeps it for sending.
  a.body = std::move(file);
  return a;
}

// Names and values are written unchanged, so they must not contain line breaks; the empty line at
// the end closes the head.
std::string mediaHead(const MediaAntwort& antwort) {
  std::string from = "HTTP/1.1 " + std::to_string(antwort.status) + " ";
  from += statusText(antwort.status);
  from += "\r\n";
  for (const auto& [name, value] : antwort.headers) {
    from += name;
    from += ": ";
    from += value;
    from += "\r\n";
  }
  // One request per connection: the player opens another for a seek anyway.
  from += "Connection: close\r\n\r\n";
  return from;
}

}  // namespace wivo
