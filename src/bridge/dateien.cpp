// Files that reach the application from the desktop.

#include "bridge/dateiurl.h"
#include "shell/app.h"
#include "util/terminal_text.h"

namespace wivo {

// Names that are not UTF-8 are reported and left out. If they were the only files, the result is
// an empty list; nothing comes back only when no URL named a local file.
std::optional<std::vector<std::string>> App::dateienLesen(const std::vector<std::string>& urls) {
  DateiPfade gelesen = dateiPfade(urls, umgebung().rechner);
  for (const auto& pfad : gelesen.unlesbar) {
    melden("left out a file whose name is not UTF-8: " + terminalSafe(pfad));
  }
  if (gelesen.keineDateien()) return std::nullopt;
  return std::move(gelesen.pfade);
}

void App::applicationOpenURLs(const std::vector<std::string>& urls) {
  if (beendigung_.beschlossen()) return;
  // The list handed on may be empty, for the reason above.
  if (auto pfade = dateienLesen(urls)) dateien_.oeffnen(std::move(*pfade));
}

bool App::applicationShouldHandleReopen(bool /*hasVisibleWindows*/) {
  dateien_.wiederGestartet();
  return true;
}

}  // namespace wivo
