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

#include "bridge/bridge.h"
#include "corelink/kern_base.h"
#include "corelink/kern_restart.h"
#include "corelink/kern_router.h"
#include "corelink/page_delivery.h"
#include "files/drop_tracker.h"
#include "files/opened_files.h"
#include "platform/desktop.h"
#include "platform/main_queue.h"
#include "services/beendigung.h"
#include "services/drucken.h"
#include "services/fragen.h"
#include "services/media_server.h"
#include "services/navigation.h"
#include "shell/main_menu.h"
#include "util/json.h"
#include "window/window_control.h"

namespace wivo {

// What the host reads of its surroundings: the environment and the package folder.
struct Environment {
  // The value of an environment variable, or nothing when it is not set.
  std::function<std::optional<std::string>(std::string_view)> variable;
  // The folder holding the host executable: the core lies beside it, the page in ui/.
  std::string packageFolder;
  // This machine's host name: a file URL may name it as its host.
  std::string host;
  // Where the host tells what it had to leave out (standard error); one line per call, without
  // its line feed. Nothing is written when it is not set.
  std::function<void(std::string_view)> errorOutput;

  static Environment process(std::string packageFolder);
};

// The exit status of a run whose core was missing or could not be started.
inline constexpr int kStartErrorStatus = 1;

// The application delegate. It holds one of each component, wires them, and answers every desktop
// callback by delegating to them. What it still does itself (the launch, reading the desktop's
// file URLs, the alert when the core ends) is defined in shell/.
class App final : public DesktopDelegate,
                  public KernHandler,
                  public std::enable_shared_from_this<App> {
 public:
  App(Desktop& desktop, MainQueue& queue, Environment environment,
      const std::function<std::unique_ptr<KernBase>()>& buildKern);

  const std::string datenOrdner;

  // ---- folders, settings, language, colours (shell/) ----
  const std::string& uiFolder() const;
  bool english() const;
  Colour hintergrund() const;
  void notice(std::string_view text);
  // One line on standard error, for what the host could not carry out without a question asked.
  void report(std::string_view text) const;
  void buildMenu();

  // ---- routing (corelink/) ----
  // `zeile` is followed by kZeilenPadding readable bytes, as the channel hands its lines on.
  void vomKern(const KernZeile& zeile);
  void anOberflaeche(std::string_view text) override;
  void anOberflaecheInBlock(std::string_view text, std::shared_ptr<char[]> block) override;
  void event(std::string_view name, std::string_view d = "null");
  void zeileDiscarded(std::string_view zeile) override;

  // ---- quitting (services/beendigung) ----
  // Whether the end is decided: nothing more is carried out from then on.
  bool endDecided() const override { return beendigung_.decided(); }
  // Quits without asking the page.
  void beenden() override;

  // ---- page messages and window calls (bridge/) ----
  Bridge& bridge() { return bridge_; }

  // ---- services (services/) ----
  void hostFrage(std::string_view art, const JsonObject& p, AntwortCallback antwort) override;

  // ---- desktop callbacks ----
  void applicationDidFinishLaunching() override;
  void applicationOpenURLs(const std::vector<std::string>& urls) override;
  bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
  TerminateReply applicationShouldTerminate() override;
  int exitStatus() const override { return startFailed_ ? kStartErrorStatus : 0; }
  void applicationMustTerminate() override;
  bool windowShouldClose() override;
  void windowWillClose() override;
  void windowDidResize() override;
  void windowDidChangeState() override;
  void windowDidEndMove() override;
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
  const Environment& environment() const { return environment_; }

 private:
  Desktop& desktop_;
  MainQueue& queue_;
  Environment environment_;
  mutable std::optional<std::string> uiFolder_;
  // The core was missing or could not be started: the run ends with kStartErrorStatus.
  bool startFailed_ = false;

  // The local paths of the file URLs among `urls` that can be handed to the core; each one left
  // out, not being UTF-8, is reported on standard error. Nothing when there was no file URL.
  std::optional<std::vector<std::string>> readFiles(const std::vector<std::string>& urls);
  // The core ended: unless quitting was decided, standard error says how, the page gets
  // "kernBeendet", and the user is told, in the language of this moment.
  void kernEnd();
  // Developer mode: the core is started again (Shift+F5, fenster.kernNeustarten).
  void startKernNew();
  void kernNewStarted(const std::optional<Error>& failure);
  bool developer() const;
  // Developer mode: a page asked to close that has not ended the application 10 s later is
  // reported once on standard error.
  void awaitClose();
  bool closeWaits_ = false;
  const std::unique_ptr<KernRestart> kern_;
  WindowControl window_;
  // Made after the window and gone before it.
  std::unique_ptr<WebView> web_;
  Beendigung beendigung_;
  DropTracker drop_;
  OpenedFiles files_;

  PageDelivery seiten_;
  KernRouter router_;
  Fragen fragen_;
  Navigation navigation_;
  MainMenu menu_;
  // Started on the page's first media address; before that no socket is open.
  std::unique_ptr<MediaServer> media_;
  Drucken drucken_;
  Bridge bridge_;
};

}  // namespace wivo
