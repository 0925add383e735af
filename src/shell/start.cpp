#include <cerrno>
#include <string>
#include <variant>

#include "corelink/kern.h"
#include "services/medien_skript.h"
#include "shell/app.h"
#include "shell/einstellungen.h"
#include "shell/entwickler.h"
#include "shell/produkt.h"
#include "shell/rechtschreibung.h"
#include "util/terminal_text.h"

namespace wivo {
namespace {

constexpr Frame kOhneBildschirm{0, 0, 1400, 880};
constexpr std::string_view kStartseite = "wivo://app/index.html";
constexpr double kLadeFrist = 60.0;

}  // namespace

void App::applicationDidFinishLaunching() {
  menueBauen();

  if (!entwicklerModus(umgebung())) {
    for (const char* name : {"WIVONOTE_UI", "WIVONOTE_KERN"}) {
      if (umgebung().variable(name)) {
        melden(std::string(name) +
               " is set and was ignored: it is read in developer mode only "
               "(WIVONOTE_ENTWICKLER=1)");
      }
    }
  }

  // A development server is decided on before anything starts or loads: one elsewhere than on
  // this machine never gets a request.
  std::string startseite(kStartseite);
  if (auto server = entwicklerServerWaehlen(umgebung())) {
    if (const auto* grund = std::get_if<std::string>(&*server)) {
      const std::string text = "WIVONOTE_UI " + terminalSafe(*umgebung().variable("WIVONOTE_UI")) +
                               " is refused: it " + *grund + ".";
      melden(text);
      const std::string name(kProduktName);
      hinweis(englisch() ? name + " could not start: " + text
                         : name + " ließ sich nicht starten: " + text);
      desktop().terminate();
      return;
    }
    const auto& s = std::get<EntwicklerServer>(*server);
    melden("developer mode: the page comes from " + s.url +
           ". Whatever listens on that port "
           "gets the whole bridge to the core (its files, its questions, quitting), also another "
           "user's program that took the port first.");
    navigation_.herkunftSetzen(s.herkunft);
    startseite = s.url;
  }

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
  kern->neuGestartet = [schwach](const std::optional<Error>& fehler) {
    if (auto app = schwach.lock()) app->kernNeuGestartet(fehler);
  };

  if (auto fehler = kern->starten()) {
    const std::string pfad = kernProgrammWaehlen(umgebung())
                                 .value_or(umgebung().paketOrdner + "/" + std::string(kKernName));
    melden(fehler->code == EACCES && fehler->domain == kProduktName
               ? "the core " + pfad + " is not executable (chmod +x, or it is no file)"
               : "the core " + pfad + " could not be started: " + fehler->description);
    const std::string name(kProduktName);
    // Set before the alert, which runs the main loop: a signal during it ends the run too.
    startFehlgeschlagen_ = true;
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
                      daten && !daten->empty() ? datenOrdner + "/Webspeicher" : "", kMedienSkript});

  web->setDropHandler([schwach, this](const std::vector<std::string>& urls) {
    if (!schwach.lock()) return;
    if (auto pfade = dateienLesen(urls)) drop_.gezogen(std::move(*pfade), queue().now());
  });

  // An interface folder without its page would show only the window's colour: developer mode
  // says why, in the window and on standard error. The scheme still answers 404 for it.
  if (entwicklerModus(umgebung()) && startseite == kStartseite &&
      !dateiVorhanden(uiOrdner() + "/index.html")) {
    melden("the interface folder " + uiOrdner() + " has no index.html");
    web->loadAlternateHtml(fehlendeSeite(uiOrdner()), startseite);
  } else {
    web->load(startseite, kLadeFrist);
  }
  fenster.setFrame(r, false);
  fenster.bringToFront();
  desktop().activateApplication();
}

}  // namespace wivo
