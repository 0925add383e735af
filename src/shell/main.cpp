#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corelink/kern.h"
#include "corelink/process.h"
#include "platform/application.h"
#include "shell/app.h"
#include "shell/befehlszeile.h"
#include "shell/entwickler.h"
#include "shell/produkt.h"

extern char** environ;

namespace {

// WebKit opens its inspector server on the address in these variables when it makes its web
// context, and a WebDriver server hands a driven run its address so. Developers often have one set
// for other programs; a normal run must not listen on it. Runs before any thread or the toolkit
// starts, as it changes the environment.
void inspektorVariablenPruefen(bool automation) {
  // NOLINTBEGIN(concurrency-mt-unsafe): no other thread runs yet.
  const char* modus = std::getenv("WIVONOTE_ENTWICKLER");
  const bool entwickler = modus != nullptr && std::strcmp(modus, "1") == 0;
  for (const char* name : wivo::kInspektorVariablen) {
    const char* wert = std::getenv(name);
    if (wert == nullptr) continue;
    const auto wahl = wivo::inspektorEntscheiden(automation, entwickler, wert);
    if (wahl.ablehnen) {
      const std::string zeile = wivo::inspektorAbgelehnt(name, wert);
      std::fwrite(zeile.data(), 1, zeile.size(), stderr);
    }
    if (!wahl.behalten) ::unsetenv(name);
  }
  // NOLINTEND(concurrency-mt-unsafe)
}

}  // namespace

int main(int argc, char** argv) {
  // The host starts itself as the watcher that stops a core still running 2 s after its quit
  // line, also once the host has gone; as such it does nothing else.
  if (auto status = wivo::Process::alsWaechter(argc, argv)) return *status;
  wivo::Process::waechterSetzen("/proc/self/exe");

  // A write to a core that has ended must fail with an error rather than end the host.
  std::signal(SIGPIPE, SIG_IGN);

  wivo::Befehlszeile befehlszeile = wivo::befehlszeileLesen(argc, argv);
  wivo::StartOptionen optionen;
  // Only the command line makes a driven run: a WebDriver client passes --automation in the
  // browser's arguments.
  optionen.automation = befehlszeile.automation;
  inspektorVariablenPruefen(optionen.automation);

  // The user's environment, before the host sets anything for itself (such as GDK_GL): the core
  // gets this one. The launcher's token and the inspector's address are meant for this start of
  // the host only.
  auto kernUmgebung =
      wivo::umgebungOhne(environ, {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID",
                                   wivo::kInspektorVariablen[0], wivo::kInspektorVariablen[1]});
  optionen.ohneSandkasten = befehlszeile.ohneSandkasten;

  return wivo::desktopAusfuehren(
      int(befehlszeile.rest.size()) - 1, befehlszeile.rest.data(),
      wivo::ApplicationIdentity{std::string(wivo::kProduktName), WIVO_APP_ID},
      [&kernUmgebung](wivo::Desktop& desktop, wivo::MainQueue& queue,
                      const std::string& paketOrdner) {
        auto umgebung = wivo::Umgebung::prozess(paketOrdner);
        const std::string programm = wivo::kernProgrammWaehlen(umgebung).value_or("");
        // In developer mode the core's standard error is the author's to read.
        const bool fehler = wivo::entwicklerModus(umgebung);
        return std::make_shared<wivo::App>(desktop, queue, std::move(umgebung),
                                           [&queue, paketOrdner, programm, kernUmgebung, fehler] {
                                             return std::make_unique<wivo::Kern>(
                                                 queue, paketOrdner, programm, kernUmgebung,
                                                 fehler);
                                           });
      },
      optionen);
}
