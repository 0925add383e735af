// Files that reach the application from the desktop.

#include "bridge/dateiurl.h"
#include "shell/app.h"

namespace wivo {

std::vector<std::string> App::dateienLesen(const std::vector<std::string>& urls, bool* dateien) {
  DateiPfade gelesen = dateiPfade(urls, umgebung().rechner);
  for (const auto& pfad : gelesen.unlesbar) {
    melden("left out a file whose name is not UTF-8: " + lesbarerPfad(pfad));
  }
  if (dateien) *dateien = !gelesen.keineDateien();
  return std::move(gelesen.pfade);
}

void App::applicationOpenURLs(const std::vector<std::string>& urls) {
  if (wirklichBeenden) return;
  bool dateien = false;
  std::vector<std::string> pfade = dateienLesen(urls, &dateien);
  if (!dateien) return;

  if (kernGestartet) {
    // The user opened something, so the window comes forward even when every file was left out.
    dateienAnKern(pfade);
    if (fenster_.fenster()) fenster_.nachVorne();
  } else {
    // The launch sends them as one line once the core runs.
    wartendeDateien.insert(wartendeDateien.end(), std::make_move_iterator(pfade.begin()),
                           std::make_move_iterator(pfade.end()));
  }
}

bool App::applicationShouldHandleReopen(bool /*hasVisibleWindows*/) {
  // While the alert about a failed start is up the window is empty, and the application ends
  // once the alert is closed.
  if (kernGestartet) fenster_.hervorholen();
  return true;
}

void App::dateienAnKern(const std::vector<std::string>& pfade) {
  if (pfade.empty()) return;
  if (auto liste = jsonTextListe(pfade)) kern->senden("O" + *liste);
}

}  // namespace wivo
