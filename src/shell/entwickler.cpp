#include "shell/entwickler.h"

#include <cstdio>

#include "shell/app.h"
#include "shell/einstellungen.h"
#include "util/terminal_text.h"

namespace wivo {
namespace {

std::optional<std::string> entwicklerVariable(const Umgebung& umgebung, std::string_view name) {
  if (!entwicklerModus(umgebung)) return std::nullopt;
  auto wert = umgebung.variable(name);
  if (!wert || wert->empty()) return std::nullopt;
  return wert;
}

}  // namespace

bool entwicklerModus(const Umgebung& umgebung) {
  const auto wert = umgebung.variable("WIVONOTE_ENTWICKLER");
  return wert && *wert == "1";
}

std::string uiOrdnerWaehlen(const Umgebung& umgebung) {
  if (auto ordner = entwicklerVariable(umgebung, "WIVONOTE_UI")) return *ordner;
  return uiOrdnerBestimmen(umgebung.paketOrdner);
}

std::optional<std::string> kernProgrammWaehlen(const Umgebung& umgebung) {
  return entwicklerVariable(umgebung, "WIVONOTE_KERN");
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
  std::fwrite(zeile.data(), 1, zeile.size(), stderr);
}

// The WebDriver client ended its session: the test is over, so the app ends as a quit that was
// decided (the core still gets its orderly end); the page is not asked.
void App::automationSessionDidEnd() { beenden(); }

}  // namespace wivo
