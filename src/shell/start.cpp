#include <cerrno>
#include <string>
#include <variant>

#include "corelink/kern.h"
#include "services/media_script.h"
#include "shell/app.h"
#include "shell/developer.h"
#include "shell/einstellungen.h"
#include "shell/product.h"
#include "shell/spell_checking.h"
#include "util/terminal_text.h"

namespace wivo {
namespace {

constexpr Frame kWithoutScreen{0, 0, 1400, 880};
constexpr std::string_view kStartPage = "wivo://app/index.html";
constexpr double kLoadDeadline = 60.0;

}  // namespace

void App::applicationDidFinishLaunching() {
  buildMenu();

  if (!developerMode(environment())) {
    for (const char* name : {"WIVONOTE_UI", "WIVONOTE_KERN"}) {
      if (environment().variable(name)) {
        report(std::string(name) +
               " is set and was ignored: it is read in developer mode only "
               "(WIVONOTE_ENTWICKLER=1)");
      }
    }
  }

  // A development server is decided on before anything starts or loads: one elsewhere than on
  // this machine never gets a request.
  std::string startPage(kStartPage);
  if (auto server = chooseDeveloperServer(environment())) {
    if (const auto* reason = std::get_if<std::string>(&*server)) {
      const std::string text = "WIVONOTE_UI " +
                               terminalSafe(*environment().variable("WIVONOTE_UI")) +
                               " is refused: it " + *reason + ".";
      report(text);
      const std::string name(kProductName);
      notice(english() ? name + " could not start: " + text
                       : name + " ließ sich nicht starten: " + text);
      desktop().terminate();
      return;
    }
    const auto& s = std::get<DeveloperServer>(*server);
    report("developer mode: the page comes from " + s.url +
           ". Whatever listens on that port "
           "gets the whole bridge to the core (its files, its questions, quitting), also another "
           "user's program that took the port first.");
    navigation_.setOrigin(s.origin);
    startPage = s.url;
  }

  // The core starts before the window and the web view are made, so that its start-up runs
  // beside WebKit's, which takes most of the launch. Its lines reach the page only once this
  // turn of the main loop is over, when the web view exists.
  std::weak_ptr<App> weak = weak_from_this();
  // The callbacks must be in place before the start: the channel delivers only through them.
  kern_->zeileReceived = [weak](const KernZeile& zeile) {
    if (auto app = weak.lock()) app->vomKern(zeile);
  };
  kern_->ended = [weak] {
    if (auto app = weak.lock()) app->kernEnd();
  };
  kern_->newStarted = [weak](const std::optional<Error>& failure) {
    if (auto app = weak.lock()) app->kernNewStarted(failure);
  };

  if (auto failure = kern_->start()) {
    const std::string path =
        chooseKernProgram(environment())
            .value_or(environment().packageFolder + "/" + std::string(kKernName));
    report(failure->code == EACCES && failure->domain == kProductName
               ? "the core " + path + " is not executable (chmod +x, or it is no file)"
               : "the core " + path + " could not be started: " + failure->description);
    const std::string name(kProductName);
    // Set before the alert, which runs the main loop: a signal during it ends the run too.
    startFailed_ = true;
    notice(english() ? name + " could not start: " + failure->description
                     : name + " ließ sich nicht starten: " + failure->description);
    desktop().terminate();
    return;
  }

  files_.kernLaeuft();

  const Frame r = desktop().mainScreenVisibleFrame().value_or(kWithoutScreen);
  Window& window = window_.opened(
      WindowSettings{r, std::string(kProductName), hintergrund(), WindowControl::kMinimum});

  // A data folder of its own is a profile of its own: the page's storage goes with it.
  const auto blob = environment().variable("WIVONOTE_DATEN");
  web_ = desktop().createWebView(
      window,
      WebViewSettings{developerMode(environment()),
                      spellingLanguages(english(), preferredLanguages(environment().variable)),
                      blob && !blob->empty() ? datenOrdner + "/Webspeicher" : "", kMediaScript});

  web_->setDropHandler([weak, this](const std::vector<std::string>& urls) {
    if (!weak.lock()) return;
    if (auto pfade = readFiles(urls)) drop_.dropped(std::move(*pfade), queue().now());
  });

  // An interface folder without its page would show only the window's colour: developer mode
  // says why, in the window and on standard error. The scheme still answers 404 for it.
  if (developerMode(environment()) && startPage == kStartPage &&
      !filePresent(uiFolder() + "/index.html")) {
    report("the interface folder " + uiFolder() + " has no index.html");
    web_->loadAlternateHtml(missingSeite(uiFolder()), startPage);
  } else {
    web_->load(startPage, kLoadDeadline);
  }
  window.setFrame(r, false);
  window.bringToFront();
  desktop().activateApplication();
}

}  // namespace wivo
