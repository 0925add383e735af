#include "shell/app.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "dateien/dateiurl.h"
#include "fenster/farbe.h"
#include "platform/sandkasten.h"
#include "services/scheme.h"
#include "shell/einstellungen.h"
#include "shell/entwickler.h"
#include "shell/kern_ende.h"
#include "shell/produkt.h"
#include "util/json.h"
#include "util/terminal_text.h"

namespace wivo {
namespace {

std::string kernEndeText(bool englisch) {
  const std::string name(kProduktName);
  return englisch ? "The core of " + name +
                        " has stopped. Please restart the program. Details are in fehler.log."
                  : "Der Kern von " + name +
                        " wurde beendet. Bitte das Programm neu starten. Einzelheiten stehen in "
                        "fehler.log.";
}

}  // namespace

Umgebung Umgebung::prozess(std::string paketOrdner) {
  char rechner[256] = {};
  if (::gethostname(rechner, sizeof rechner - 1) != 0) rechner[0] = '\0';
  return Umgebung{[](std::string_view name) -> std::optional<std::string> {
                    // Read on the main thread only, the one thread where the environment is ever
                    // changed (by the toolkit while it starts).
                    const char* wert =
                        std::getenv(std::string(name).c_str());  // NOLINT(concurrency-mt-unsafe)
                    if (!wert) return std::nullopt;
                    return std::string(wert);
                  },
                  std::move(paketOrdner), rechner,
                  [](std::string_view zeile) {
                    // Host lines carry outside text (file names, for one); none of it may steer the
                    // terminal.
                    const std::string sicher = terminalSafe(zeile);
                    std::fprintf(stderr, "wivonote: %s\n", sicher.c_str());
                  }};
}

App::App(Desktop& desktop, MainQueue& queue, Umgebung umgebung,
         const std::function<std::unique_ptr<KernBasis>()>& kernBauen)
    : datenOrdner(datenOrdnerBestimmen(umgebung.variable)),
      desktop_(desktop),
      queue_(queue),
      umgebung_(std::move(umgebung)),
      kern(std::make_unique<KernNeustart>(kernBauen)),
      fenster_(desktop),
      beendigung_(
          desktop, *kern,
          [this] {
            fenster_.nachVorne();
            ereignis("schliessenFragen");
            schliessenAbwarten();
          },
          Haengepruefung{queue,
                         [this](std::function<void()> zurueck) {
                           if (!web) return false;
                           // Straight to the view: the page's delivery holds calls
                           // back while the page runs one.
                           web->evaluateJavaScript("0", std::move(zurueck));
                           return true;
                         },
                         [this] { return englisch(); }}),
      dateien_(*kern, fenster_),
      seiten_([this] { return web.get(); }, kern.get()),
      router_(*this, *kern),
      fragen_(
          desktop, fenster_, [this] { return englisch(); },
          [this](std::string_view text) { melden(text); }),
      navigation_(
          desktop, [this] { return web.get(); }, [this] { seiten_.pageLost(); },
          [this] {
            std::fprintf(stderr, "wivonote: the sandbox for the web content failed to start it\n");
            hinweis(kSandkastenVersagtText);
            desktop_.terminate();
          }),
      menue_(desktop, fenster_, [this] { return web.get(); }),
      drucken_(queue, fenster_, [this] { return web.get(); }),
      bruecke_(queue, beendigung_, fenster_, drop_, *kern, drucken_, seiten_,
               Bruecke::Entwickler{[this] { return entwickler(); },
                                   [this](std::string_view text) { melden(text); },
                                   [this] { kernNeuStarten(); }}) {}

const std::string& App::uiOrdner() const {
  if (!uiOrdner_) uiOrdner_ = uiOrdnerWaehlen(umgebung_);
  return *uiOrdner_;
}

bool App::englisch() const {
  return englischRegel(einstellungLesen(datenOrdner, "sprache"),
                       bevorzugteSprachen(umgebung_.variable));
}

Colour App::hintergrund() const { return hintergrundAus(einstellungLesen(datenOrdner, "hgFarbe")); }

void App::hinweis(std::string_view text) { desktop_.runAlert(kProduktName, text, "OK"); }

void App::menueBauen() { menue_.bauen(englisch()); }

void App::performMenuAction(MenuAction action) { menue_.ausfuehren(action); }

void App::melden(std::string_view text) const {
  if (umgebung_.fehlerAusgabe) umgebung_.fehlerAusgabe(text);
}

// ---- quitting ----

TerminateReply App::applicationShouldTerminate() { return beendigung_.sollBeenden(); }

void App::applicationMustTerminate() { beendigung_.beenden(); }

bool App::windowShouldClose() { return beendigung_.sollSchliessen(); }

void App::windowWillClose() { beendigung_.beenden(); }

void App::beenden() { beendigung_.beenden(); }

void App::kernEnde() {
  if (beendigung_.beschlossen()) return;
  const auto ende = kern->ende();
  melden(kernEndeZeile(ende));
  if (entwickler()) {
    melden("developer mode: Shift+F5 or the window call fenster.kernNeustarten starts it again");
  }
  ereignis("kernBeendet", kernEndeDaten(ende));
  hinweis(kernEndeText(englisch()));
}

bool App::entwickler() const { return entwicklerModus(umgebung_); }

// ---- routing ----

void App::vomKern(const KernZeile& zeile) { router_.route(zeile); }

void App::anOberflaeche(std::string_view text) { seiten_.call(text); }

void App::anOberflaecheImBlock(std::string_view text, std::shared_ptr<char[]> block) {
  seiten_.call(text, std::move(block));
}

void App::ereignis(std::string_view name, std::string_view d) { seiten_.event(name, d); }

// ---- services ----

void App::hostFrage(std::string_view art, const JsonObjekt& p, AntwortRueckruf antwort) {
  fragen_.beantworten(art, p, std::move(antwort));
}

bool App::decidePolicyForNavigation(const std::optional<std::string>& url) {
  return navigation_.navigieren(url);
}

bool App::decidePermission(PermissionKind kind, const std::optional<std::string>& pageUrl) {
  return erlaubnisEntscheiden(kind, pageUrl, navigation_.herkunft());
}

void App::createWebView(const std::optional<std::string>& url) { navigation_.neuesFenster(url); }

void App::webContentProcessDidTerminate(const WebProcessEnd& end) {
  navigation_.prozessBeendet(end);
}

std::optional<SchemeResponse> App::startURLSchemeTask(const std::optional<std::string>& url) {
  return schemeAntwort(url, uiOrdner());
}

// ---- page messages and window calls ----

void App::didReceiveScriptMessage(std::optional<std::string_view> body) {
  bruecke_.nachricht(body);
}

void App::windowDidResize() { bruecke_.fensterGeaendert(); }

void App::windowDidChangeState() { bruecke_.zustandGeaendert(); }

// ---- files from the desktop ----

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
  if (auto pfade = dateienLesen(urls)) dateien_.oeffnen(std::move(*pfade));
}

bool App::applicationShouldHandleReopen(bool /*hasVisibleWindows*/) {
  dateien_.wiederGestartet();
  return true;
}

// ---- media ----

void App::mediaAddressRequested() {
  if (!web) return;
  if (!medien_) {
    std::function<void(std::string)> bericht;
    // What the server refused is the developer's business: it tells why a media file is missing.
    if (entwicklerModus(umgebung())) {
      std::weak_ptr<App> schwach = weak_from_this();
      bericht = [schwach, &queue = queue()](std::string zeile) {
        queue.post([schwach, zeile = std::move(zeile)] {
          if (auto app = schwach.lock()) app->melden("media: " + zeile);
        });
      };
    }
    medien_ = MedienServer::starten(uiOrdner(), std::move(bericht));
    if (!medien_) {
      melden("media files cannot be served: no loopback socket");
      return;
    }
  }
  const auto basis = jsonText(medien_->basis());
  web->evaluateJavaScript("window.__wivoMedien && window.__wivoMedien(" + *basis + ")");
}

}  // namespace wivo
