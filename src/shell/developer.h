#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace wivo {

struct Environment;

// WIVONOTE_ENTWICKLER=1: the inspector, the page's console on standard error, reload keys, and
// another interface folder or core without building a package.
bool developerMode(const Environment& environment);

// The interface folder: WIVONOTE_UI in developer mode when set, not empty and no address, else the
// package's ui/ folder.
std::string chooseUiFolder(const Environment& environment);

// A page served by a development server on this machine, as WIVONOTE_UI may name it in developer
// mode: `url` is the page loaded at the start, `origin` its origin ("http://127.0.0.1:5173"),
// written as the web view writes the URLs it reports, so that a URL is of this origin exactly
// when it is `origin` followed by nothing or by "/", "?" or "#".
struct DeveloperServer {
  std::string url;
  std::string origin;
};

// Whether a text is meant as an address rather than a folder: it begins with a scheme and "://".
bool isAddress(std::string_view value);

// The decision on an address for the page: an http:// URL whose host is written as a loopback
// address (127.x.y.z as four decimal numbers, or [::1]) is taken; anything else is refused with
// the reason, in English, for standard error. A host name, "localhost" too, is refused: the web
// view would resolve it through the system's resolver, which a hosts file or another resolver can
// point elsewhere, and the whole bridge would go with it. User information, https and any other
// scheme are refused as well.
std::variant<DeveloperServer, std::string> checkDeveloperServer(std::string_view url);

// Where the page comes from at the start: the dev server when WIVONOTE_UI names an address in
// developer mode (or the reason it was refused), else nothing and the page is the folder's.
std::optional<std::variant<DeveloperServer, std::string>> chooseDeveloperServer(
    const Environment& environment);

// Another core executable to run instead of the one beside the host: WIVONOTE_KERN in developer
// mode when set and not empty.
std::optional<std::string> chooseKernProgram(const Environment& environment);

// WebKit listens for remote inspection (and, with automation allowed, for WebDriver) on the
// address in these variables as soon as the web context exists.
inline constexpr const char* kInspectorVariables[] = {"WEBKIT_INSPECTOR_SERVER",
                                                      "WEBKIT_INSPECTOR_HTTP_SERVER"};

// Whether `address` ("host:port") names a loopback address by number with a port: 127.0.0.0/8,
// ::1 (bracketed or not) or ::1's IPv4-mapped form. A name is never taken: what it resolves to is
// not the host's to decide.
bool loopbackAddress(std::string_view address);

// What becomes of an inspector variable (`kInspectorVariables`) at the start. Only a driven run
// (--automation) or developer mode keep it, and then only for a loopback address: whoever
// connects gets script access to the page and, through it, to the core. `refuse`: one line on
// standard error says that the address was refused.
struct InspectorDecision {
  bool keep = false;
  bool refuse = false;
};
InspectorDecision decideInspector(bool automation, bool developer, std::string_view address);

// The line for standard error when `variable`'s address was refused, its value shown, not obeyed.
std::string inspectorRefused(std::string_view variable, std::string_view address);

// Whether a regular file (or a link to one) is at `path`.
bool filePresent(const std::string& path);

// The plain page developer mode shows in place of an interface folder's missing index.html.
std::string missingSeite(std::string_view folder);

// One line for standard error from a console message of the page. `level` is the console method
// ("log", "error", "uncaught", ...); control characters in the page's text become '?', so a page
// cannot move the terminal's cursor or change its colours.
std::string consoleZeile(std::string_view level, std::string_view source, long zeile,
                         std::string_view text);

}  // namespace wivo
