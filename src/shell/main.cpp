#include <csignal>
#include <cstdlib>
#include <memory>

#include "corelink/kern.h"
#include "platform/application.h"
#include "shell/app.h"
#include "shell/befehlszeile.h"
#include "shell/entwickler.h"
#include "shell/produkt.h"

int main(int argc, char** argv) {
  // A write to a core that has ended must fail with an error rather than end the host.
  std::signal(SIGPIPE, SIG_IGN);

  wivo::Befehlszeile befehlszeile = wivo::befehlszeileLesen(argc, argv);
  wivo::StartOptionen optionen;
  // WebKit's WebDriver server starts a browser it was given by path with no option of ours, only
  // with the address of its inspector server in the environment.
  // No other thread runs yet.
  optionen.automation = befehlszeile.automation ||
                        std::getenv("WEBKIT_INSPECTOR_SERVER");  // NOLINT(concurrency-mt-unsafe)

  return wivo::desktopAusfuehren(
      int(befehlszeile.rest.size()) - 1, befehlszeile.rest.data(),
      wivo::ApplicationIdentity{std::string(wivo::kProduktName), WIVO_APP_ID},
      [](wivo::Desktop& desktop, wivo::MainQueue& queue, const std::string& paketOrdner) {
        auto umgebung = wivo::Umgebung::prozess(paketOrdner);
        const std::string programm = wivo::kernProgrammWaehlen(umgebung).value_or("");
        return std::make_shared<wivo::App>(
            desktop, queue, std::move(umgebung), [&queue, paketOrdner, programm] {
              return std::make_unique<wivo::Kern>(queue, paketOrdner, programm);
            });
      },
      optionen);
}
