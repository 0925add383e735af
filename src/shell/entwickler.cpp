/*
 * Decides which overrides developer mode admits when the host starts, and words the diagnostics
 * that go with it. The interface and core overrides pass through one gate that hides them outside
 * developer mode, while inspector addresses have a rule of their own because an automation run may
 * use them too. One variable, WIVONOTE_UI, serves two choosers: istAdresse splits its values, so a
 * folder goes to uiOrdnerWaehlen and an address to the server check. The App methods at the end
 * report on the page and the core, and restart the core in two steps: kernNeuStarten asks for it,
 * kernNeuGestartet tells the outcome.
 */
#include "shell/entwickler.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstdio>

#include "shell/app.h"
#include "shell/einstellungen.h"
#include "util/terminal_text.h"
#include "util/uri.h"

namespace wivo {
namespace {

// The gate for the overrides: outside developer mode a set variable looks unset, and an empty
// value counts as unset too, so callers need no test of their own.
std::optional<std::string> entwicklerVariable(const Umgebung& umgebung, std::string_view name) {
  if (!entwicklerModus(umgebung)) return std::nullopt;
  auto wert = umgebung.variable(name);
  if (!wert || wert->empty()) return std::nullopt;
  return wert;
}

}  // namespace

bool loopbackAdresse(std::string_view adresse) {
  // The last colon separates the port, so an unbracketed "::1:9222" splits into "::1" and "9222".
  // A bare "::1" splits into ":" and "1" and fails as an address further down.
  const auto trenner = adresse.rfind(':');
  if (trenner == std::string_view::npos) return false;
  std::string_view rechner = adresse.substr(0, trenner);
  const std::string_view port = adresse.substr(trenner + 1);
  // Five digits at most keep the sum below 100000, so it cannot overflow before the range test.
  if (port.empty() || port.size() > 5) return false;
  unsigned long nummer = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    nummer = nummer * 10 + static_cast<unsigned long>(c - '0');
  }
  if (nummer == 0 || nummer > 65535) return false;
  if (rechner.size() >= 2 && rechner.front() == '[' && rechner.back() == ']') {
    rechner = rechner.substr(1, rechner.size() - 2);
  }
  // The C library reads up to the first NUL, which would make "[::1\0anything]" loopback.
  if (rechner.find('\0') != std::string_view::npos) return false;
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string text(rechner);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

InspektorEntscheidung inspektorEntscheiden(bool automation, bool entwickler,
                                           std::string_view adresse) {
  // Empty, WebKit starts no server either.
  if ((!automation && !entwickler) || adresse.empty()) return {};
  // The fields are behalten, then ablehnen. The empty result above sets neither, so the variable
  // is dropped without a line on standard error.
  if (loopbackAdresse(adresse)) return {true, false};
  return {false, true};
}

std::string inspektorAbgelehnt(std::string_view variable, std::string_view adresse) {
  std::string aus = "wivonote: ";
  aus += variable;
  aus += '=';
  appendTerminalSafe(aus, adresse);
  aus +=
      " is not a loopback address (127.0.0.1:port or [::1]:port): nothing listens on it, remote "
      "inspection stays off\n";
  return aus;
}

bool entwicklerModus(const Umgebung& umgebung) {
  const auto wert = umgebung.variable("WIVONOTE_ENTWICKLER");
  // Exactly "1" switches the mode on; "true", "01" or "1 " leave it off.
  return wert && *wert == "1";
}

std::string uiOrdnerWaehlen(const Umgebung& umgebung) {
  if (auto ordner = entwicklerVariable(umgebung, "WIVONOTE_UI"); ordner && !istAdresse(*ordner)) {
    return *ordner;
  }
  // An address in WIVONOTE_UI also ends here, even one that the server check refuses.
  return uiOrdnerBestimmen(umgebung.paketOrdner);
}

bool istAdresse(std::string_view wert) {
  const auto schema = uri::scheme(wert);
  return schema && wert.substr(schema->size()).starts_with("://");
}

namespace {

// A decimal number 0-255 without leading zeros, as the web view writes an IPv4 address.
bool oktett(std::string_view t, int& wert) {
  if (t.empty() || t.size() > 3 || (t.size() > 1 && t[0] == '0')) return false;
  wert = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    wert = wert * 10 + (c - '0');
  }
  return wert <= 255;
}

// Takes one piece per round up to the next dot. "127.1" is refused for having two parts, and
// "127.0.0.1." because its last piece is empty.
bool loopbackV4(std::string_view host) {
  int teile = 0;
  int erstes = -1;
  while (true) {
    const auto punkt = host.find('.');
    int wert = 0;
    if (!oktett(host.substr(0, punkt), wert)) return false;
    if (teile++ == 0) erstes = wert;
    if (punkt == std::string_view::npos) break;
    host.remove_prefix(punkt + 1);
  }
  return teile == 4 && erstes == 127;
}

std::string kleinbuchstaben(std::string_view t) {
  std::string aus(t);
  for (char& c : aus) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return aus;
}

}  // namespace

std::variant<EntwicklerServer, std::string> entwicklerServerPruefen(std::string_view url) {
  const auto teile = uri::split(url);
  if (!teile || !teile->authority || !istAdresse(url) || !uri::isWellFormed(url)) {
    return std::string("is no address of the form http://127.0.0.1:PORT/");
  }
  if (kleinbuchstaben(teile->scheme) != "http") {
    return "uses " + kleinbuchstaben(teile->scheme) + ":, only http:// on this machine is served";
  }
  const std::string_view autoritaet = *teile->authority;
  if (autoritaet.find('@') != std::string_view::npos) {
    return std::string("has user information in it, which no development server needs");
  }
  std::string_view host = autoritaet;
  std::string_view port;
  // An IPv6 host contains colons itself, so its port is sought after the bracket. The host keeps
  // its brackets for the comparison with "[::1]", and the port keeps its colon until the check
  // below.
  if (host.starts_with('[')) {
    const auto zu = host.find(']');
    if (zu == std::string_view::npos) return std::string("has an unclosed [ in its host");
    port = host.substr(zu + 1);
    host = host.substr(0, zu + 1);
  } else if (const auto doppel = host.find(':'); doppel != std::string_view::npos) {
    port = host.substr(doppel);
    host = host.substr(0, doppel);
  }
  if (!port.empty()) {
    if (!port.starts_with(':')) return std::string("has something after its host's ]");
    port.remove_prefix(1);
    int wert = 0;
    // A colon with nothing after it is refused, as is a leading zero, which also rules out port 0.
    bool gut = !port.empty() && port.size() <= 5 && port[0] != '0';
    for (char c : port) {
      gut = gut && c >= '0' && c <= '9';
      if (gut) wert = wert * 10 + (c - '0');
    }
    if (!gut || wert > 65535) return std::string("has no valid port number");
    if (wert == 80) port = {};
  }
  if (host != "[::1]" && !loopbackV4(host)) {
    if (kleinbuchstaben(host) == "localhost") {
      return std::string(
          "names the host localhost, which goes through the resolver and could be changed to "
          "point elsewhere; write 127.0.0.1 or [::1] (and start the server on that address)");
    }
    return std::string(
        "is not on the loopback interface: only 127.0.0.1 (any 127.x.y.z) and [::1], written as "
        "numbers, are taken");
  }
  std::string herkunft = "http://" + std::string(host);
  if (!port.empty()) herkunft += ":" + std::string(port);
  // The path, query and fragment as given; an address without a path asks for "/".
  std::string rest(url.substr(teile->scheme.size() + 3 + autoritaet.size()));
  if (rest.empty() || (rest[0] != '/')) rest.insert(0, "/");
  return EntwicklerServer{herkunft + rest, herkunft};
}

std::optional<std::variant<EntwicklerServer, std::string>> entwicklerServerWaehlen(
    const Umgebung& umgebung) {
  auto wert = entwicklerVariable(umgebung, "WIVONOTE_UI");
  if (!wert || !istAdresse(*wert)) return std::nullopt;
  return entwicklerServerPruefen(*wert);
}

std::optional<std::string> kernProgrammWaehlen(const Umgebung& umgebung) {
  return entwicklerVariable(umgebung, "WIVONOTE_KERN");
}

bool dateiVorhanden(const std::string& pfad) {
  struct stat info {};
  // stat follows links, so a dangling link gives false, as does a folder or a path that cannot be
  // reached.
  return ::stat(pfad.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string fehlendeSeite(std::string_view ordner) {
  std::string html =
      "<!doctype html><meta charset=\"utf-8\"><title>index.html</title>"
      "<body style=\"font:16px sans-serif;margin:2em;color:#222;background:#eee\">"
      "<h1 style=\"font-size:20px\">No index.html</h1><p>The interface folder <code>";
  // The folder name is text inside markup and must not be read as tags. The replaced characters
  // are ASCII, so multi-byte UTF-8 passes through intact.
  for (char c : ordner) {
    switch (c) {
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '&':
        html += "&amp;";
        break;
      case '"':
        html += "&quot;";
        break;
      default:
        html += c;
    }
  }
  html +=
      "</code> has no <code>index.html</code>, so there is no page to show. Put the page's "
      "<code>index.html</code> there (or point <code>WIVONOTE_UI</code> at the folder that has "
      "it), then press F5.</p>";
  return html;
}

std::string konsolenZeile(std::string_view ebene, std::string_view quelle, long zeile,
                          std::string_view text) {
  std::string aus = "page console.";
  appendTerminalSafe(aus, ebene);
  if (!quelle.empty()) {
    aus += ' ';
    appendTerminalSafe(aus, quelle);
    if (zeile > 0) aus += ':' + std::to_string(zeile);
  }
  aus += ": ";
  appendTerminalSafe(aus, text);
  aus += '\n';
  return aus;
}

void App::didReceiveConsoleMessage(std::string_view level, std::string_view source, long line,
                                   std::string_view text) {
  const std::string zeile = konsolenZeile(level, source, line, text);
  // Written by length, so a percent sign or NUL in the page's text has no effect on the output.
  std::fwrite(zeile.data(), 1, zeile.size(), stderr);
}

void App::zeileVerworfen(std::string_view zeile) {
  if (!entwickler()) return;
  constexpr std::size_t kZeigen = 120;
  std::string text = "a U line of the core is not one JSON value and was dropped: ";
  text += zeile.substr(0, kZeigen);
  // The size given is that of the whole line, of which the first 120 bytes are shown.
  if (zeile.size() > kZeigen) text += "... (" + std::to_string(zeile.size()) + " bytes)";
  melden(text);
}

void App::schliessenAbwarten() {
  // The flag allows one pending timer at a time, however often closing is requested.
  if (!entwickler() || schliessenWartet_) return;
  schliessenWartet_ = true;
  constexpr double kAntwortFrist = 10.0;
  // The weak pointer keeps the timer from prolonging the App's life.
  queue().postAfter(kAntwortFrist, [schwach = weak_from_this()] {
    auto app = schwach.lock();
    if (!app) return;
    // Cleared before the test below, so a later request can start a new wait whatever the outcome.
    app->schliessenWartet_ = false;
    if (app->beendigung_.beschlossen()) return;
    app->melden(
        "the page was asked to close and has not answered (no fenster.beenden within 10 s of "
        "schliessenFragen)");
  });
}

void App::developerRestartCore() { kernNeuStarten(); }

void App::kernNeuStarten() {
  if (!entwickler() || beendigung_.beschlossen()) return;
  // Read before neuStarten, which may change the state it reports.
  const bool lief = kern->laeuft();
  if (!kern->neuStarten()) {
    melden("developer mode: a restart of the core is already under way");
    return;
  }
  if (lief) melden("developer mode: the core was asked to quit and starts again once it has ended");
}

void App::kernNeuGestartet(const std::optional<Error>& fehler) {
  if (fehler) {
    melden("developer mode: the core could not be started again: " + fehler->description);
    // Returns before the event, so kernLaeuft is raised only after a successful start.
    return;
  }
  melden("developer mode: the core runs again");
  ereignis("kernLaeuft");
}

// The WebDriver client ended its session: the test is over, so the app ends as a quit that was
// decided (the core still gets its orderly end); the page is not asked.
void App::automationSessionDidEnd() { beenden(); }

}  // namespace wivo
