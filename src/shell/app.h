#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/bruecke.h"
#include "corelink/kern_basis.h"
#include "corelink/kern_neustart.h"
#include "corelink/kern_router.h"
#include "corelink/page_delivery.h"
#include "dateien/drop_spur.h"
#include "dateien/geoeffnete_dateien.h"
#include "fenster/fenster_steuerung.h"
#include "platform/desktop.h"
#include "platform/main_queue.h"
#include "services/beendigung.h"
#include "services/drucken.h"
#include "services/fragen.h"
#include "services/medien_server.h"
#include "services/navigation.h"
#include "shell/menue.h"
#include "util/json.h"

namespace wivo {

// What the host reads of its surroundings: the environment and the package folder.
struct Umgebung {
  // The value of an environment variable, or nothing when it is not set.
  std::function<std::optional<std::string>(std::string_view)> variable;
  // The folder holding the host executable: the core lies beside it, the page in ui/.
  std::string paketOrdner;
  // This machine's host name: a file URL may name it as its host.
  std::string rechner;
  // Where the host tells what it had to leave out (standard error); one line per call, without
  // its line feed. Nothing is written when it is not set.
  std::function<void(std::string_view)> fehlerAusgabe;

  static Umgebung prozess(std::string paketOrdner);
};

// The exit status of a run whose core was missing or could not be started.
inline constexpr int kStartFehlerStatus = 1;

// The application delegate. It holds one of each component, wires them, and answers every desktop
// callback by delegating to them. What it still does itself (the launch, reading the desktop's
// file URLs, the alert when the core ends) is defined in shell/.
class App final : public DesktopDelegate,
                  public KernHandler,
                  public std::enable_shared_from_this<App> {
 public:
  App(Desktop& desktop, MainQueue& queue, Umgebung umgebung,
      const std::function<std::unique_ptr<KernBasis>()>& kernBauen);

  const std::string datenOrdner;

  // ---- folders, settings, language, colours (shell/) ----
  const std::string& uiOrdner() const;
  bool englisch() const;
  Colour hintergrund() const;
  void hinweis(std::string_view text);
  // One line on standard error, for what the host could not carry out without a question asked.
  void melden(std::string_view text) const;
  void menueBauen();

  // ---- routing (corelink/) ----
  // `zeile` is followed by kZeilenPolster readable bytes, as the channel hands its lines on.
  void vomKern(const KernZeile& zeile);
  void anOberflaeche(std::string_view text) override;
  void anOberflaecheImBlock(std::string_view text, std::shared_ptr<char[]> block) override;
  void ereignis(std::string_view name, std::string_view d = "null");
  void zeileVerworfen(std::string_view zeile) override;

  // ---- quitting (services/beendigung) ----
  // Whether the end is decided: nothing more is carried out from then on.
  bool endeBeschlossen() const override { return beendigung_.beschlossen(); }
  // Quits without asking the page.
  void beenden() override;

  // ---- page messages and window calls (bridge/) ----
  Bruecke& bruecke() { return bruecke_; }

  // ---- services (services/) ----
  void hostFrage(std::string_view art, const JsonObjekt& p, AntwortRueckruf antwort) override;

  // ---- desktop callbacks ----
  void applicationDidFinishLaunching() override;
  void applicationOpenURLs(const std::vector<std::string>& urls) override;
  bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
  TerminateReply applicationShouldTerminate() override;
  int exitStatus() const override { return startFehlgeschlagen_ ? kStartFehlerStatus : 0; }
  void applicationMustTerminate() override;
  bool windowShouldClose() override;
  void windowWillClose() override;
  void windowDidResize() override;
  void windowDidChangeState() override;
  void performMenuAction(MenuAction action) override;
  void didReceiveScriptMessage(std::optional<std::string_view> body) override;
  std::optional<SchemeResponse> startURLSchemeTask(const std::optional<std::string>& url) override;
  bool decidePolicyForNavigation(const std::optional<std::string>& url) override;
  bool decidePermission(PermissionKind kind, const std::optional<std::string>& pageUrl) override;
  void createWebView(const std::optional<std::string>& url) override;
  void webContentProcessDidTerminate(const WebProcessEnd& end) override;
  void didReceiveConsoleMessage(std::string_view level, std::string_view source, long line,
                                std::string_view text) override;
  void automationSessionDidEnd() override;
  void mediaAddressRequested() override;
  void developerRestartCore() override;

  Desktop& desktop() const { return desktop_; }
  MainQueue& queue() const { return queue_; }
  const Umgebung& umgebung() const { return umgebung_; }

 private:
  Desktop& desktop_;
  MainQueue& queue_;
  Umgebung umgebung_;
  mutable std::optional<std::string> uiOrdner_;
  // The core was missing or could not be started: the run ends with kStartFehlerStatus.
  bool startFehlgeschlagen_ = false;

  // The local paths of the file URLs among `urls` that can be handed to the core; each one left
  // out, not being UTF-8, is reported on standard error. Nothing when there was no file URL.
  std::optional<std::vector<std::string>> dateienLesen(const std::vector<std::string>& urls);
  // The core ended: unless quitting was decided, standard error says how, the page gets
  // "kernBeendet", and the user is told, in the language of this moment.
  void kernEnde();
  // Developer mode: the core is started again (Shift+F5, fenster.kernNeustarten).
  void kernNeuStarten();
  void kernNeuGestartet(const std::optional<Error>& fehler);
  bool entwickler() const;
  // Developer mode: a page asked to close that has not ended the application 10 s later is
  // reported once on standard error.
  void schliessenAbwarten();
  bool schliessenWartet_ = false;
  const std::unique_ptr<KernNeustart> kern;
  FensterSteuerung fenster_;
  // Made after the window and gone before it.
  std::unique_ptr<WebView> web;
  Beendigung beendigung_;
  DropSpur drop_;
  GeoeffneteDateien dateien_;

  PageDelivery seiten_;
  KernRouter router_;
  Fragen fragen_;
  Navigation navigation_;
  Hauptmenue menue_;
  // Started on the page's first media address; before that no socket is open.
  std::unique_ptr<MedienServer> medien_;
  Drucken drucken_;
  Bruecke bruecke_;
};

}  // namespace wivo
