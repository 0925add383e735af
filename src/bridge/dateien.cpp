// Files that reach the application from the desktop, and bringing the window to the front.

#include "bridge/dateiurl.h"
#include "shell/app.h"

namespace wivo {

void App::applicationOpenURLs(const std::vector<std::string>& urls) {
  std::vector<std::string> pfade;
  for (const auto& url : urls) {
    if (auto pfad = dateiPfad(url)) pfade.push_back(std::move(*pfad));
  }
  if (pfade.empty()) return;

  if (kernGestartet) {
    dateienAnKern(pfade);
    if (fenster) nachVorne();
  } else {
    // The launch sends them as one line once the core runs.
    wartendeDateien.insert(wartendeDateien.end(), std::make_move_iterator(pfade.begin()),
                           std::make_move_iterator(pfade.end()));
  }
}

bool App::applicationShouldHandleReopen(bool /*hasVisibleWindows*/) {
  if (fenster) {
    if (fenster->isMiniaturized()) fenster->deminiaturize();
    fenster->makeKeyAndOrderFront();
  }
  return true;
}

void App::dateienAnKern(const std::vector<std::string>& pfade) {
  if (pfade.empty()) return;
  if (auto liste = jsonTextListe(pfade)) kern->senden("O" + *liste);
}

void App::nachVorne() {
  if (fenster) {
    if (fenster->isMiniaturized()) fenster->deminiaturize();
    fenster->makeKeyAndOrderFront();
  }
  desktop().activateIgnoringOtherApps();
}

}  // namespace wivo
