#include "shell/app.h"
#include "shell/einstellungen.h"
#include "shell/entwickler.h"
#include "shell/produkt.h"
#include "shell/rechtschreibung.h"

namespace wivo {
namespace {

constexpr Frame kOhneBildschirm{0, 0, 1400, 880};
constexpr const char* kStartseite = "wivo://app/index.html";
constexpr double kLadeFrist = 60.0;

}  // namespace

void App::applicationDidFinishLaunching() {
  menueBauen();

  // The core starts before the window and the web view are made, so that its start-up runs
  // beside WebKit's, which takes most of the launch. Its lines reach the page only once this
  // turn of the main loop is over, when the web view exists.
  std::weak_ptr<App> schwach = weak_from_this();
  // The callbacks must be in place before the start: the channel delivers only through them.
  kern->zeileEmpfangen = [schwach](const KernZeile& zeile) {
    if (auto app = schwach.lock()) app->vomKern(zeile);
  };
  kern->beendet = [schwach] {
    if (auto app = schwach.lock()) app->kernEnde();
  };

  if (auto fehler = kern->starten()) {
    const std::string name(kProduktName);
    hinweis(englisch() ? name + " could not start: " + fehler->description
                       : name + " ließ sich nicht starten: " + fehler->description);
    desktop().terminate();
    return;
  }

  dateien_.kernLaeuft();

  const Frame r = desktop().mainScreenVisibleFrame().value_or(kOhneBildschirm);
  Window& fenster = fenster_.oeffnen(
      WindowSettings{r, std::string(kProduktName), hintergrund(), FensterSteuerung::kMindest});

  // A data folder of its own is a profile of its own: the page's storage goes with it.
  const auto daten = umgebung().variable("WIVONOTE_DATEN");
  web = desktop().createWebView(
      fenster,
      WebViewSettings{entwicklerModus(umgebung()),
                      rechtschreibSprachen(englisch(), bevorzugteSprachen(umgebung().variable)),
                      daten && !daten->empty() ? datenOrdner + "/Webspeicher" : ""});

  web->setDropHandler([schwach, this](const std::vector<std::string>& urls) {
    if (!schwach.lock()) return;
    if (auto pfade = dateienLesen(urls)) drop_.gezogen(std::move(*pfade), queue().now());
  });

  web->load(kStartseite, kLadeFrist);
  fenster.setFrame(r, false);
  fenster.bringToFront();
  desktop().activateApplication();
}

}  // namespace wivo
