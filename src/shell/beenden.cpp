#include "shell/beenden.h"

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
    nachVorne();
    ereignis("schliessenFragen");
    return TerminateReply::Cancel;
  }
  wirklichBeenden = true;
  kern->beenden();
  return TerminateReply::Now;
}

bool App::windowShouldClose() {
  if (wirklichBeenden || !bereit || !kern->laeuft()) return true;
  nachVorne();
  ereignis("schliessenFragen");
  return false;
}

void App::windowWillClose() { beenden(); }

void App::beenden() {
  if (!wirklichBeenden || kern->laeuft()) {
    wirklichBeenden = true;
    kern->beenden();
  }
  desktop().terminate();
}

void kernEndeMelden(App& app) {
  if (app.wirklichBeenden) return;
  app.hinweis(app.englisch() ? kKernEndeEn : kKernEndeDe);
}

}  // namespace wivo
