#include "shell/beenden.h"

#include <utility>

#include "shell/app.h"

namespace wivo {
namespace {

constexpr const char* kKernEndeDe =
    "Der Kern von WIVO Note wurde beendet. Bitte das Programm neu starten. Einzelheiten stehen in "
    "fehler.log.";
constexpr const char* kKernEndeEn =
    "The core of WIVO Note has stopped. Please restart the program. Details are in fehler.log.";

}  // namespace

// While the page is ready and the core runs, the page decides: it is asked and answers with
// "fenster.beenden" when the user agrees.
TerminateReply App::applicationShouldTerminate() {
  if (!wirklichBeenden && bereit && kern->laeuft()) {
    fenster_.nachVorne();
    ereignis("schliessenFragen");
    return TerminateReply::Cancel;
  }
  endeBeschliessen();
  return TerminateReply::Now;
}

void App::applicationMustTerminate() { beenden(); }

bool App::windowShouldClose() {
  if (wirklichBeenden || !bereit || !kern->laeuft()) return true;
  fenster_.nachVorne();
  ereignis("schliessenFragen");
  return false;
}

void App::windowWillClose() { beenden(); }

void App::beenden() {
  if (!wirklichBeenden || kern->laeuft()) endeBeschliessen();
  desktop().terminate();
}

// From here on nothing more is carried out: no line of the core, no message of the page, no
// answer to a question. The name goes first, so that whoever sees the quit line and starts the
// application again gets a new instance rather than this one.
void App::endeBeschliessen() {
  if (!std::exchange(wirklichBeenden, true)) desktop().relinquishInstance();
  kern->beenden();
}

void kernEndeMelden(App& app) {
  if (app.wirklichBeenden) return;
  app.hinweis(app.englisch() ? kKernEndeEn : kKernEndeDe);
}

}  // namespace wivo
