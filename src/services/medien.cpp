/*
 * Turns a media request's text into the answer to send, without touching a socket. medienKopfLesen
 * splits the head into method, target, Host and Range; medienAntwort checks method, host and
 * prefix in that order, lets schemeAntwort find the file, and applies bereichLesen to its size;
 * medienKopf writes the result out as header text. A refusal leaves early through ohneDatei,
 * before any file is looked up. medienPraefix supplies the random path prefix that medienAntwort
 * later expects at the front of each target. No state is kept between calls.
 */
#include "services/medien.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>

#include "services/scheme.h"

namespace wivo {

namespace {

std::string_view ohneLeerraum(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Digits only, as the header's grammar has them; no sign, no space, no overflow.
std::optional<std::uint64_t> zahl(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t wert = 0;
  // from_chars reports a value beyond 64 bits as an error, and the end pointer shows whether every
  // character was consumed; either failure gives nothing, which bereichLesen turns into "send the
  // whole file".
  auto [rest, fehler] = std::from_chars(s.data(), s.data() + s.size(), wert);
  if (fehler != std::errc() || rest != s.data() + s.size()) return std::nullopt;
  return wert;
}

// Lowers ASCII letters only, so the result does not depend on the process's locale.
std::string kleinbuchstaben(std::string_view s) {
  std::string aus(s);
  for (char& c : aus) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return aus;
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

// An answer without a body: mitKoerper keeps its default, so nothing follows the headers. A 405
// also has to name the methods that are allowed.
MedienAntwort ohneDatei(int status) {
  MedienAntwort a;
  a.status = status;
  a.headers = {{"Content-Type", "text/plain"}, {"Content-Length", "0"}};
  if (status == 405) a.headers.emplace_back("Allow", "GET, HEAD");
  return a;
}

// A header's value without the blanks around it (and a stray carriage return at its end).
std::string_view feldWert(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// The sizes are compared first because std::equal is given no end for b and would otherwise read
// past it.
bool gleichOhneGross(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto k = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return k(x) == k(y);
         });
}

}  // namespace

std::optional<MedienAnfrage> medienKopfLesen(std::string_view kopf) {
  MedienAnfrage anfrage;
  const std::size_t zeilenEnde = kopf.find("\r\n");
  const std::string_view zeile = kopf.substr(0, zeilenEnde);
  const std::size_t a = zeile.find(' ');
  const std::size_t b = zeile.rfind(' ');
  // The first and last blank delimit the target, so two different ones are needed: "GET /x" has a
  // single blank, a equals b, and the head is refused.
  if (a == std::string_view::npos || a == b) return std::nullopt;
  if (!zeile.substr(b + 1).starts_with("HTTP/1.")) return std::nullopt;
  anfrage.methode = zeile.substr(0, a);
  anfrage.ziel = zeile.substr(a + 1, b - a - 1);
  bool hostGesehen = false;
  // A head that is only a request line has no line end; starting at its size skips the header
  // loop, leaving host empty and bereich unset.
  std::size_t pos = zeilenEnde == std::string_view::npos ? kopf.size() : zeilenEnde + 2;
  while (pos < kopf.size()) {
    std::size_t ende = kopf.find("\r\n", pos);
    if (ende == std::string_view::npos) ende = kopf.size();
    const std::string_view feld = kopf.substr(pos, ende - pos);
    pos = ende + 2;
    const std::size_t doppel = feld.find(':');
    if (doppel == std::string_view::npos) continue;
    const std::string_view name = feld.substr(0, doppel);
    const std::string_view wert = feldWert(feld.substr(doppel + 1));
    if (gleichOhneGross(name, "host")) {
      // Two Host lines would leave it open which one the host check judges, so the whole head is
      // refused. A repeated Range is tolerated, and the last one counts.
      if (hostGesehen) return std::nullopt;
      hostGesehen = true;
      anfrage.host = wert;
    } else if (gleichOhneGross(name, "range")) {
      anfrage.bereich = std::string(wert);
    }
  }
  return anfrage;
}

bool medienHostErlaubt(std::string_view host, std::uint16_t port) {
  return host == "127.0.0.1:" + std::to_string(port);
}

BereichsWahl bereichLesen(const std::optional<std::string>& kopf, std::uint64_t groesse) {
  if (!kopf) return std::monostate{};
  std::string_view k = ohneLeerraum(*kopf);
  const std::size_t gleich = k.find('=');
  if (gleich == std::string_view::npos) return std::monostate{};
  if (kleinbuchstaben(ohneLeerraum(k.substr(0, gleich))) != "bytes") return std::monostate{};
  std::string_view spanne = ohneLeerraum(k.substr(gleich + 1));
  // Several ranges would need a multipart answer; the whole file serves them as well.
  if (spanne.find(',') != std::string_view::npos) return std::monostate{};
  const std::size_t strich = spanne.find('-');
  if (strich == std::string_view::npos) return std::monostate{};
  const std::string_view vorn = ohneLeerraum(spanne.substr(0, strich));
  const std::string_view hinten = ohneLeerraum(spanne.substr(strich + 1));

  // Of 1000 bytes, "bytes=-200" gives start 800 and length 200; "bytes=-5000" is cut to the whole
  // file, which also keeps the subtraction from wrapping below zero.
  if (vorn.empty()) {  // the last n bytes
    const auto n = zahl(hinten);
    if (!n) return std::monostate{};
    if (*n == 0 || groesse == 0) return BereichUnerfuellbar{};
    const std::uint64_t laenge = std::min(*n, groesse);
    return Bereich{groesse - laenge, laenge};
  }
  const auto anfang = zahl(vorn);
  if (!anfang) return std::monostate{};
  std::uint64_t ende = groesse == 0 ? 0 : groesse - 1;
  if (!hinten.empty()) {
    const auto e = zahl(hinten);
    // The order is checked against the end as it was sent, before clamping: "5-2" is malformed and
    // ignored, while "2000-3000" of 1000 bytes is well formed and reaches the 416 below.
    if (!e || *e < *anfang) return std::monostate{};
    ende = std::min(*e, ende);
  }
  // Must come before the length is computed: past this point anfang <= ende holds, so the unsigned
  // subtraction cannot wrap. An empty file always stops here. Of 1000 bytes, "500-" gives start
  // 500, length 500.
  if (*anfang >= groesse) return BereichUnerfuellbar{};
  return Bereich{*anfang, ende - *anfang + 1};
}

std::string medienTyp(std::string_view pfad) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> tabelle{{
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
  // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the name.
  // Cutting at the slash first keeps a dot in a folder name from passing for an extension.
  const std::string_view name = pfad.substr(pfad.rfind('/') + 1);
  const std::size_t punkt = name.rfind('.');
  const std::string endung =
      punkt == std::string_view::npos ? std::string() : kleinbuchstaben(name.substr(punkt + 1));
  for (const auto& [e, typ] : tabelle) {
    if (e == endung) return std::string(typ);
  }
  return "application/octet-stream";
}

std::optional<std::string> medienPraefix() {
  std::array<unsigned char, 16> zufall{};
  std::size_t da = 0;
  while (da < zufall.size()) {
    // getrandom may deliver fewer bytes than asked for, or be interrupted by a signal, so the loop
    // goes on until all 16 are filled.
    const ssize_t n = ::getrandom(zufall.data() + da, zufall.size() - da, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    da += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string aus = "/";
  for (unsigned char b : zufall) {
    aus += kHex[b >> 4];
    aus += kHex[b & 15];
  }
  return aus;
}

MedienAntwort medienAntwort(const MedienAnfrage& anfrage, std::string_view praefix,
                            std::uint16_t port, const std::string& uiOrdner) {
  const bool kopfAllein = anfrage.methode == "HEAD";
  if (anfrage.methode != "GET" && !kopfAllein) return ohneDatei(405);
  if (!medienHostErlaubt(anfrage.host, port)) return ohneDatei(403);

  // Only the origin form below the run's prefix names a file; the prefix is compared whole, so
  // that a guess that shares its beginning learns nothing from the answer.
  const std::string_view ziel = anfrage.ziel;
  // The length check comes first, since it makes the indexing here and in the loop below valid. It
  // also turns away a target that ends right after the prefix's slash.
  if (praefix.size() < 2 || ziel.size() <= praefix.size() + 1 || ziel[praefix.size()] != '/') {
    return ohneDatei(404);
  }
  unsigned char unterschied = 0;
  for (std::size_t i = 0; i < praefix.size(); ++i) {
    unterschied |= static_cast<unsigned char>(ziel[i] ^ praefix[i]);
  }
  if (unterschied != 0) return ohneDatei(404);

  // The scheme decides which file this is, as it would for the page's own load of it.
  const std::string rest(ziel.substr(praefix.size()));
  auto datei = schemeAntwort(std::string(kMedienHerkunft) + rest, uiOrdner);
  if (!datei || datei->status != 200) return ohneDatei(404);

  const std::uint64_t groesse = datei->stream ? datei->stream->size() : datei->body.size;
  MedienAntwort a;
  const std::string pfad = rest.substr(0, rest.find_first_of("?#"));
  // The table above wins; for other extensions the scheme's first header supplies the type, so
  // that header has to be its content type.
  a.headers = {
      {"Content-Type", medienTyp(pfad) == "application/octet-stream" ? datei->headers.front().second
                                                                     : medienTyp(pfad)},
      {"Accept-Ranges", "bytes"},
      {"Cache-Control", "no-store"},
      {"Access-Control-Allow-Origin", std::string(kMedienHerkunft)}};
  const BereichsWahl wahl = bereichLesen(anfrage.bereich, groesse);
  if (std::holds_alternative<BereichUnerfuellbar>(wahl)) {
    a.status = 416;
    a.headers.emplace_back("Content-Range", "bytes */" + std::to_string(groesse));
    a.headers.emplace_back("Content-Length", "0");
    return a;
  }
  // Content-Range names the last byte inclusively: start 800 and length 200 of 1000 become "bytes
  // 800-999/1000".
  if (const auto* b = std::get_if<Bereich>(&wahl)) {
    a.status = 206;
    a.anfang = b->anfang;
    a.laenge = b->laenge;
    a.headers.emplace_back("Content-Range", "bytes " + std::to_string(b->anfang) + "-" +
                                                std::to_string(b->anfang + b->laenge - 1) + "/" +
                                                std::to_string(groesse));
  } else {
    a.status = 200;
    a.laenge = groesse;
  }
  a.headers.emplace_back("Content-Length", std::to_string(a.laenge));
  // HEAD gets the same headers as GET, Content-Length included, but no bytes.
  a.mitKoerper = !kopfAllein && a.laenge > 0;
  a.koerper = std::move(datei);
  return a;
}

std::string medienKopf(const MedienAntwort& antwort) {
  std::string aus = "HTTP/1.1 " + std::to_string(antwort.status) + " ";
  aus += statusText(antwort.status);
  aus += "\r\n";
  for (const auto& [name, wert] : antwort.headers) {
    aus += name;
    aus += ": ";
    aus += wert;
    aus += "\r\n";
  }
  // One request per connection: the player opens another for a seek anyway.
  aus += "Connection: close\r\n\r\n";
  return aus;
}

}  // namespace wivo
