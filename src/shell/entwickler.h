#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace wivo {

struct Umgebung;

// WIVONOTE_ENTWICKLER=1: the inspector, the page's console on standard error, reload keys, and
// another interface folder or core without building a package.
bool entwicklerModus(const Umgebung& umgebung);

// The interface folder: WIVONOTE_UI in developer mode when set, not empty and no address, else the
// package's ui/ folder.
std::string uiOrdnerWaehlen(const Umgebung& umgebung);

// A page served by a development server on this machine, as WIVONOTE_UI may name it in developer
// mode: `url` is the page loaded at the start, `herkunft` its origin ("http://127.0.0.1:5173"),
// written as the web view writes the URLs it reports, so that a URL is of this origin exactly
// when it is `herkunft` followed by nothing or by "/", "?" or "#".
struct EntwicklerServer {
  std::string url;
  std::string herkunft;
};

// Whether a text is meant as an address rather than a folder: it begins with a scheme and "://".
bool istAdresse(std::string_view wert);

// The decision on an address for the page: an http:// URL whose host is written as a loopback
// address (127.x.y.z as four decimal numbers, or [::1]) is taken; anything else is refused with
// the reason, in English, for standard error. A host name, "localhost" too, is refused: the web
// view would resolve it through the system's resolver, which a hosts file or another resolver can
// point elsewhere, and the whole bridge would go with it. User information, https and any other
// scheme are refused as well.
std::variant<EntwicklerServer, std::string> entwicklerServerPruefen(std::string_view url);

// Where the page comes from at the start: the dev server when WIVONOTE_UI names an address in
// developer mode (or the reason it was refused), else nothing and the page is the folder's.
std::optional<std::variant<EntwicklerServer, std::string>> entwicklerServerWaehlen(
    const Umgebung& umgebung);

// Another core executable to run instead of the one beside the host: WIVONOTE_KERN in developer
// mode when set and not empty.
std::optional<std::string> kernProgrammWaehlen(const Umgebung& umgebung);

// WebKit listens for remote inspection (and, with automation allowed, for WebDriver) on the
// address in these variables as soon as the web context exists.
inline constexpr const char* kInspektorVariablen[] = {"WEBKIT_INSPECTOR_SERVER",
                                                      "WEBKIT_INSPECTOR_HTTP_SERVER"};

// Whether `adresse` ("host:port") names a loopback address by number with a port: 127.0.0.0/8,
// ::1 (bracketed or not) or ::1's IPv4-mapped form. A name is never taken: what it resolves to is
// not the host's to decide.
bool loopbackAdresse(std::string_view adresse);

// What becomes of an inspector variable (`kInspektorVariablen`) at the start. Only a driven run
// (--automation) or developer mode keep it, and then only for a loopback address: whoever
// connects gets script access to the page and, through it, to the core. `ablehnen`: one line on
// standard error says that the address was refused.
struct InspektorEntscheidung {
  bool behalten = false;
  bool ablehnen = false;
};
InspektorEntscheidung inspektorEntscheiden(bool automation, bool entwickler,
                                           std::string_view adresse);

// The line for standard error when `variable`'s address was refused, its value shown, not obeyed.
std::string inspektorAbgelehnt(std::string_view variable, std::string_view adresse);

// Whether a regular file (or a link to one) is at `pfad`.
bool dateiVorhanden(const std::string& pfad);

// The plain page developer mode shows in place of an interface folder's missing index.html.
std::string fehlendeSeite(std::string_view ordner);

// One line for standard error from a console message of the page. `ebene` is the console method
// ("log", "error", "uncaught", ...); control characters in the page's text become '?', so a page
// cannot move the terminal's cursor or change its colours.
std::string konsolenZeile(std::string_view ebene, std::string_view quelle, long zeile,
                          std::string_view text);

}  // namespace wivo
