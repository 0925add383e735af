#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wivo {

struct Umgebung;

// WIVONOTE_ENTWICKLER=1: the inspector, the page's console on standard error, reload keys, and
// another interface folder or core without building a package.
bool entwicklerModus(const Umgebung& umgebung);

// The interface folder: WIVONOTE_UI in developer mode when set and not empty, else the package's
// ui/ folder.
std::string uiOrdnerWaehlen(const Umgebung& umgebung);

// Another core executable to run instead of the one beside the host: WIVONOTE_KERN in developer
// mode when set and not empty.
std::optional<std::string> kernProgrammWaehlen(const Umgebung& umgebung);

// One line for standard error from a console message of the page. `ebene` is the console method
// ("log", "error", "uncaught", ...); control characters in the page's text become '?', so a page
// cannot move the terminal's cursor or change its colours.
std::string konsolenZeile(std::string_view ebene, std::string_view quelle, long zeile,
                          std::string_view text);

}  // namespace wivo
