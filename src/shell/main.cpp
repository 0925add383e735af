#include <csignal>
#include <memory>

#include "corelink/kern.h"
#include "platform/application.h"
#include "shell/app.h"

#ifndef WIVO_APP_ID
#define WIVO_APP_ID "app.wivonote.Desktop"
#endif

int main(int argc, char** argv) {
  // A write to a core that has ended must fail with an error rather than end the host.
  std::signal(SIGPIPE, SIG_IGN);

  return wivo::desktopAusfuehren(
      argc, argv, WIVO_APP_ID,
      [](wivo::Desktop& desktop, wivo::MainQueue& queue, const std::string& paketOrdner) {
        return std::make_shared<wivo::App>(desktop, queue, wivo::Umgebung::prozess(paketOrdner),
                                           [&queue, paketOrdner] {
                                             return std::make_unique<wivo::Kern>(queue, paketOrdner);
                                           });
      });
}
