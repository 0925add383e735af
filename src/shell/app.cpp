/*
 * Builds the host's components around one window, one core link and one web view, and passes
 * desktop callbacks on to them. Page messages enter through bridge_, core lines through router_,
 * and text for the page leaves through seiten_. beendigung_ is the shared gate: once it has
 * decided the end, newly opened files are dropped and the core's end raises no alert. The web view
 * is looked up at each use because web_ is still empty while the constructor runs.
 */
#include "shell/app.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "files/file_urls.h"
#include "platform/sandbox.h"
#include "services/scheme.h"
#include "shell/developer.h"
#include "shell/einstellungen.h"
#include "shell/kern_end.h"
#include "shell/product.h"
#include "util/json.h"
#include "util/terminal_text.h"
#include "window/farbe.h"

namespace wivo {
namespace {

std::string kernEndText(bool english) {
  const std::string name(kProductName);
  return english ? "The core of " + name +
                       " has stopped. Please restart the program. Details are in fehler.log."
                 : "Der Kern von " + name +
                       " wurde beendet. Bitte das Programm neu starten. Einzelheiten stehen in "
                       "fehler.log.";
}

}  // namespace

Environment Environment::process(std::string packageFolder) {
  // One byte less than the array is offered, so the last byte stays zero even when a long name is
  // cut without a terminator. A failed call leaves an empty host name.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return Environment{[](std::string_view name) -> std::optional<std::string> {
                       // Read on the main thread only, the one thread where the environment is ever
                       // changed (by the toolkit while it starts).
                       const char* value =
                           std::getenv(std::string(name).c_str());  // NOLINT(concurrency-mt-unsafe)
                       if (!value) return std::nullopt;
                       return std::string(value);
                     },
                     std::move(packageFolder), host,
                     [](std::string_view zeile) {
                       // Host lines carry outside text (file names, for one); none of it may steer
                       // the terminal.
                       const std::string safe = terminalSafe(zeile);
                       std::fprintf(stderr, "wivonote: %s\n", safe.c_str());
                     }};
}

// Members are initialised in the order the class declares them, whatever the order written here.
// datenOrdner is declared first and so reads the parameter before it is moved into environment_.
// The lambdas fetch web_, the language and the mode only when called, so they can be stored before
// a web view exists. bridge_ comes last because it takes references to members built before it.
App::App(Desktop& desktop, MainQueue& queue, Environment environment,
         const std::function<std::unique_ptr<KernBase>()>& buildKern)
    : datenOrdner(determineDatenOrdner(environment.variable)),
      desktop_(desktop),
      queue_(queue),
      environment_(std::move(environment)),
      kern_(std::make_unique<KernRestart>(buildKern)),
      window_(desktop),
      beendigung_(
          desktop, *kern_,
          [this] {
            // The window comes to the front before the page is asked, so that the user can see the
            // question. awaitClose then watches for the answer, in developer mode only.
            window_.afterFront();
            event("schliessenFragen");
            awaitClose();
          },
          HangCheck{queue,
                    [this](std::function<void()> back) {
                      // Without a web view there is nothing to probe: false is returned and back
                      // is never called.
                      if (!web_) return false;
                      // Straight to the view: the page's delivery holds calls
                      // back while the page runs one.
                      web_->evaluateJavaScript("0", std::move(back));
                      return true;
                    },
                    [this] { return english(); }}),
      files_(*kern_, window_),
      seiten_([this] { return web_.get(); }, kern_.get()),
      router_(*this, *kern_),
      fragen_(
          desktop, window_, [this] { return english(); },
          [this](std::string_view text) { report(text); }),
      navigation_(
          desktop, [this] { return web_.get(); }, [this] { seiten_.pageLost(); },
          [this] {
            std::fprintf(stderr, "wivonote: the sandbox for the web content failed to start it\n");
            notice(kSandboxFailedText);
            desktop_.terminate();
          }),
      menu_(desktop, window_, [this] { return web_.get(); }),
      drucken_(queue, window_, [this] { return web_.get(); }),
      bridge_(queue, beendigung_, window_, drop_, *kern_, drucken_, seiten_,
              Bridge::Developer{[this] { return developer(); },
                                [this](std::string_view text) { report(text); },
                                [this] { startKernNew(); }}) {}

// The folder is chosen on first use and then kept, so page files and media files come from the
// same place for the whole run.
const std::string& App::uiFolder() const {
  if (!uiFolder_) uiFolder_ = chooseUiFolder(environment_);
  return *uiFolder_;
}

// Nothing is kept here: the setting and the preferred languages are read again on each call, so an
// alert uses the language as it is at that moment.
bool App::english() const {
  return englishRule(readEinstellung(datenOrdner, "sprache"),
                     preferredLanguages(environment_.variable));
}

Colour App::hintergrund() const { return hintergrundFrom(readEinstellung(datenOrdner, "hgFarbe")); }

void App::notice(std::string_view text) { desktop_.runAlert(kProductName, text, "OK"); }

void App::buildMenu() { menu_.build(english()); }

void App::performMenuAction(MenuAction action) { menu_.run(action); }

void App::report(std::string_view text) const {
  if (environment_.errorOutput) environment_.errorOutput(text);
}

// ---- quitting ----

TerminateReply App::applicationShouldTerminate() { return beendigung_.shouldBeenden(); }

void App::applicationMustTerminate() { beendigung_.beenden(); }

bool App::windowShouldClose() { return beendigung_.shouldClose(); }

void App::windowWillClose() { beendigung_.beenden(); }

void App::beenden() { beendigung_.beenden(); }

// After a decided end the core is expected to stop, so nobody is told. Otherwise endAt is read
// once, so that the line on standard error and the page's event describe the same end.
void App::kernEnd() {
  if (beendigung_.decided()) return;
  const auto endAt = kern_->endAt();
  report(kernEndZeile(endAt));
  if (developer()) {
    report("developer mode: Shift+F5 or the window call fenster.kernNeustarten starts it again");
  }
  event("kernBeendet", kernEndData(endAt));
  notice(kernEndText(english()));
}

bool App::developer() const { return developerMode(environment_); }

// ---- routing ----

void App::vomKern(const KernZeile& zeile) { router_.route(zeile); }

void App::anOberflaeche(std::string_view text) { seiten_.call(text); }

void App::anOberflaecheInBlock(std::string_view text, std::shared_ptr<char[]> block) {
  seiten_.call(text, std::move(block));
}

void App::event(std::string_view name, std::string_view d) { seiten_.event(name, d); }

// ---- services ----

void App::hostFrage(std::string_view art, const JsonObject& p, AntwortCallback antwort) {
  fragen_.answer(art, p, std::move(antwort));
}

bool App::decidePolicyForNavigation(const std::optional<std::string>& url) {
  return navigation_.navigate(url);
}

bool App::decidePermission(PermissionKind kind, const std::optional<std::string>& pageUrl) {
  return permissionAllowed(kind, pageUrl, navigation_.origin());
}

void App::createWebView(const std::optional<std::string>& url) { navigation_.newWindow(url); }

void App::webContentProcessDidTerminate(const WebProcessEnd& end) { navigation_.processEnded(end); }

std::optional<SchemeResponse> App::startURLSchemeTask(const std::optional<std::string>& url) {
  return schemeAntwort(url, uiFolder());
}

// ---- page messages and window calls ----

void App::didReceiveScriptMessage(std::optional<std::string_view> body) { bridge_.message(body); }

void App::windowDidResize() {
  window_.followCompositor();
  bridge_.windowChanged();
}

void App::windowDidChangeState() {
  window_.followCompositor();
  bridge_.stateChanged();
}

void App::windowDidEndMove() {
  window_.compositorMoveEnded();
  bridge_.stateChanged();
}

// ---- files from the desktop ----

std::optional<std::vector<std::string>> App::readFiles(const std::vector<std::string>& urls) {
  // Unreadable names are reported even when other files can be opened. They are escaped here
  // because errorOutput can be any function, not just the escaping one from process().
  FilePfade readBack = filePfade(urls, environment().host);
  for (const auto& path : readBack.unreadable) {
    report("left out a file whose name is not UTF-8: " + terminalSafe(path));
  }
  if (readBack.noFiles()) return std::nullopt;
  return std::move(readBack.pfade);
}

void App::applicationOpenURLs(const std::vector<std::string>& urls) {
  // Checked before the URLs are read, so a decided end also suppresses the reports about
  // unreadable names.
  if (beendigung_.decided()) return;
  if (auto pfade = readFiles(urls)) files_.opened(std::move(*pfade));
}

bool App::applicationShouldHandleReopen(bool /*hasVisibleWindows*/) {
  files_.againStarted();
  return true;
}

// ---- media ----

void App::mediaAddressRequested() {
  if (!web_) return;
  // The server starts with the first request and later requests reuse it. If starting fails,
  // media_ stays empty and the next request tries again.
  if (!media_) {
    std::function<void(std::string)> reporter;
    // What the server refused is the developer's business: it tells why a media file is missing.
    if (developerMode(environment())) {
      // App owns the server, so a strong pointer held by the reporter would form a cycle and keep
      // both alive. The weak one is locked only when the queue runs the posted line; if App is
      // gone by then, the line is dropped.
      std::weak_ptr<App> weak = weak_from_this();
      reporter = [weak, &queue = queue()](std::string zeile) {
        queue.post([weak, zeile = std::move(zeile)] {
          if (auto app = weak.lock()) app->report("media: " + zeile);
        });
      };
    }
    media_ = MediaServer::start(uiFolder(), std::move(reporter));
    if (!media_) {
      report("media files cannot be served: no loopback socket");
      return;
    }
  }
  const auto base = jsonText(media_->base());
  // The && leaves a page that has not defined __wivoMedien alone instead of raising a script
  // error.
  web_->evaluateJavaScript("window.__wivoMedien && window.__wivoMedien(" + *base + ")");
}

}  // namespace wivo
