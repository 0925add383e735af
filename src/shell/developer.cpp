/*
 * Decides what developer mode changes and does the reporting that goes with it. developerMode is
 * the gate for the environment's overrides of page and core: without it they count as not set.
 * WIVONOTE_UI has two readings, told apart by isAddress: a folder is used by chooseUiFolder, an
 * address goes through chooseDeveloperServer to checkDeveloperServer, which accepts only numeric
 * loopback hosts. The App methods restart the core and report console messages, dropped core lines
 * and unanswered close requests.
 */
#include "shell/developer.h"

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

// An empty variable counts as not set, so callers never get an empty folder, address or program
// path.
std::optional<std::string> developerVariable(const Environment& environment,
                                             std::string_view name) {
  if (!developerMode(environment)) return std::nullopt;
  auto value = environment.variable(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

bool loopbackAddress(std::string_view address) {
  // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:9222"
  // gives the host "[::1]" and the port "9222".
  const auto separator = address.rfind(':');
  if (separator == std::string_view::npos) return false;
  std::string_view host = address.substr(0, separator);
  const std::string_view port = address.substr(separator + 1);
  // Five digits at most keep the number at 99999 or below, so the sum cannot overflow before the
  // range check.
  if (port.empty() || port.size() > 5) return false;
  unsigned long ordinal = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    ordinal = ordinal * 10 + static_cast<unsigned long>(c - '0');
  }
  if (ordinal == 0 || ordinal > 65535) return false;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // The C library reads up to the first NUL, which would make "[::1\0anything]" loopback.
  if (host.find('\0') != std::string_view::npos) return false;
  const std::string text(host);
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

InspectorDecision decideInspector(bool automation, bool developer, std::string_view address) {
  // Empty, WebKit starts no server either.
  if ((!automation && !developer) || address.empty()) return {};
  if (loopbackAddress(address)) return {true, false};
  return {false, true};
}

// The address is outside text and is escaped before it reaches the terminal. The result already
// ends in a line feed.
std::string inspectorRefused(std::string_view variable, std::string_view address) {
  std::string from = "wivonote: ";
  from += variable;
  from += '=';
  appendTerminalSafe(from, address);
  from +=
      " is not a loopback address (127.0.0.1:port or [::1]:port): nothing listens on it, remote "
      "inspection stays off\n";
  return from;
}

// Only the exact value "1" switches the mode on; unset, empty or "true" leaves it off.
bool developerMode(const Environment& environment) {
  const auto value = environment.variable("WIVONOTE_ENTWICKLER");
  return value && *value == "1";
}

std::string chooseUiFolder(const Environment& environment) {
  // An address in WIVONOTE_UI is no folder, so the package's own folder is used here and
  // chooseDeveloperServer deals with the address.
  if (auto folder = developerVariable(environment, "WIVONOTE_UI"); folder && !isAddress(*folder)) {
    return *folder;
  }
  return determineUiFolder(environment.packageFolder);
}

bool isAddress(std::string_view value) {
  const auto schema = uri::scheme(value);
  return schema && value.substr(schema->size()).starts_with("://");
}

namespace {

// A decimal number 0-255 without leading zeros, as the web view writes an IPv4 address.
bool octet(std::string_view t, int& value) {
  // Leading zeros are refused because some parsers read "010" as octal 8. With three digits at
  // most, value stays at 999 or below until the final range check.
  if (t.empty() || t.size() > 3 || (t.size() > 1 && t[0] == '0')) return false;
  value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

// Exactly four parts are required, so the short form "127.1" is refused, and "127.0.0." fails on
// its empty last part.
bool loopbackV4(std::string_view host) {
  int parts = 0;
  int first = -1;
  while (true) {
    const auto point = host.find('.');
    int value = 0;
    if (!octet(host.substr(0, point), value)) return false;
    if (parts++ == 0) first = value;
    if (point == std::string_view::npos) break;
    host.remove_prefix(point + 1);
  }
  return parts == 4 && first == 127;
}

std::string lowercase(std::string_view t) {
  std::string from(t);
  for (char& c : from) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return from;
}

}  // namespace

// Gives the server, or the reason for refusing it, worded to follow the name of the thing refused
// ("is no address...", "has no valid port number").
std::variant<DeveloperServer, std::string> checkDeveloperServer(std::string_view url) {
  const auto parts = uri::split(url);
  if (!parts || !parts->authority || !isAddress(url) || !uri::isWellFormed(url)) {
    return std::string("is no address of the form http://127.0.0.1:PORT/");
  }
  if (lowercase(parts->scheme) != "http") {
    return "uses " + lowercase(parts->scheme) + ":, only http:// on this machine is served";
  }
  const std::string_view authority = *parts->authority;
  // An @ would also fail the host or port checks further down; testing it here gives the more
  // precise reason.
  if (authority.find('@') != std::string_view::npos) {
    return std::string("has user information in it, which no development server needs");
  }
  std::string_view host = authority;
  std::string_view port;
  if (host.starts_with('[')) {
    const auto to = host.find(']');
    if (to == std::string_view::npos) return std::string("has an unclosed [ in its host");
    // port keeps its leading colon for now. That tells a missing port, which is allowed, from a
    // bare ":" with no digits, which is refused below.
    port = host.substr(to + 1);
    host = host.substr(0, to + 1);
  } else if (const auto twin = host.find(':'); twin != std::string_view::npos) {
    port = host.substr(twin);
    host = host.substr(0, twin);
  }
  if (!port.empty()) {
    if (!port.starts_with(':')) return std::string("has something after its host's ]");
    port.remove_prefix(1);
    int value = 0;
    // Once good is false no more digits are added, so value stays small. "65536" passes the digit
    // test and is caught by the range check.
    bool good = !port.empty() && port.size() <= 5 && port[0] != '0';
    for (char c : port) {
      good = good && c >= '0' && c <= '9';
      if (good) value = value * 10 + (c - '0');
    }
    if (!good || value > 65535) return std::string("has no valid port number");
    if (value == 80) port = {};
  }
  // The IPv6 host is compared as text, so longer spellings of the same address are refused.
  if (host != "[::1]" && !loopbackV4(host)) {
    if (lowercase(host) == "localhost") {
      return std::string(
          "names the host localhost, which goes through the resolver and could be changed to "
          "point elsewhere; write 127.0.0.1 or [::1] (and start the server on that address)");
    }
    return std::string(
        "is not on the loopback interface: only 127.0.0.1 (any 127.x.y.z) and [::1], written as "
        "numbers, are taken");
  }
  std::string origin = "http://" + std::string(host);
  if (!port.empty()) origin += ":" + std::string(port);
  // The path, query and fragment as given; an address without a path asks for "/".
  std::string rest(url.substr(parts->scheme.size() + 3 + authority.size()));
  if (rest.empty() || (rest[0] != '/')) rest.insert(0, "/");
  return DeveloperServer{origin + rest, origin};
}

std::optional<std::variant<DeveloperServer, std::string>> chooseDeveloperServer(
    const Environment& environment) {
  // Nothing means that no server was asked for; a refused address comes back as its reason
  // instead, so the two cases stay distinct.
  auto value = developerVariable(environment, "WIVONOTE_UI");
  if (!value || !isAddress(*value)) return std::nullopt;
  return checkDeveloperServer(*value);
}

std::optional<std::string> chooseKernProgram(const Environment& environment) {
  return developerVariable(environment, "WIVONOTE_KERN");
}

bool filePresent(const std::string& path) {
  // stat follows symbolic links, so a link to a regular file counts as present, while a folder or
  // a dangling link does not.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string missingSeite(std::string_view folder) {
  std::string html =
      "<!doctype html><meta charset=\"utf-8\"><title>index.html</title>"
      "<body style=\"font:16px sans-serif;margin:2em;color:#222;background:#eee\">"
      "<h1 style=\"font-size:20px\">No index.html</h1><p>The interface folder <code>";
  // A folder name may contain characters that HTML gives a meaning; unescaped, they would be read
  // as markup.
  for (char c : folder) {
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

std::string consoleZeile(std::string_view level, std::string_view source, long zeile,
                         std::string_view text) {
  std::string from = "page console.";
  appendTerminalSafe(from, level);
  if (!source.empty()) {
    from += ' ';
    appendTerminalSafe(from, source);
    if (zeile > 0) from += ':' + std::to_string(zeile);
  }
  from += ": ";
  appendTerminalSafe(from, text);
  from += '\n';
  return from;
}

void App::didReceiveConsoleMessage(std::string_view level, std::string_view source, long line,
                                   std::string_view text) {
  const std::string zeile = consoleZeile(level, source, line, text);
  // The line already has its own prefix and line feed, so it is written directly rather than
  // through report.
  std::fwrite(zeile.data(), 1, zeile.size(), stderr);
}

void App::zeileDiscarded(std::string_view zeile) {
  if (!developer()) return;
  constexpr std::size_t showK = 120;
  std::string text = "a U line of the core is not one JSON value and was dropped: ";
  // Only the first 120 bytes are shown, since a line can be very long; the full size is added when
  // something was cut.
  text += zeile.substr(0, showK);
  if (zeile.size() > showK) text += "... (" + std::to_string(zeile.size()) + " bytes)";
  report(text);
}

void App::awaitClose() {
  // closeWaits_ allows one timer at a time: requests at 0 s and 4 s lead to a single check at 10
  // s. The timer holds a weak pointer, so it does not keep App alive.
  if (!developer() || closeWaits_) return;
  closeWaits_ = true;
  constexpr double kAntwortDeadline = 10.0;
  queue().postAfter(kAntwortDeadline, [weak = weak_from_this()] {
    auto app = weak.lock();
    if (!app) return;
    app->closeWaits_ = false;
    if (app->beendigung_.decided()) return;
    app->report(
        "the page was asked to close and has not answered (no fenster.beenden within 10 s of "
        "schliessenFragen)");
  });
}

void App::developerRestartCore() { startKernNew(); }

void App::startKernNew() {
  if (!developer() || beendigung_.decided()) return;
  // Read before startNew, which may change it: the last message is only right if the core was
  // running when the restart was requested.
  const bool ran = kern_->runs();
  if (!kern_->startNew()) {
    report("developer mode: a restart of the core is already under way");
    return;
  }
  if (ran) report("developer mode: the core was asked to quit and starts again once it has ended");
}

// The page gets "kernLaeuft" only after a successful start, as the counterpart of the
// "kernBeendet" that kernEnd sends.
void App::kernNewStarted(const std::optional<Error>& failure) {
  if (failure) {
    report("developer mode: the core could not be started again: " + failure->description);
    return;
  }
  report("developer mode: the core runs again");
  event("kernLaeuft");
}

// The WebDriver client ended its session: the test is over, so the app ends as a quit that was
// decided (the core still gets its orderly end); the page is not asked.
void App::automationSessionDidEnd() { beenden(); }

}  // namespace wivo
