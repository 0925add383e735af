#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "corelink/kern_router.h"
#include "fenster/fenster_steuerung.h"
#include "platform/desktop.h"
#include "util/json.h"

namespace wivo {

// The host questions of the core: a link or a file handed to the system ("oeffnen"), a file shown
// in the file manager ("zeigen"), and the folder, open and save dialogs ("ordner", "dateien",
// "speichern"), attached to the window. Every question is answered exactly once: at once, or when
// its dialog ends; a kind it does not know is answered with nothing.
//
// Main thread only.
class Fragen {
 public:
  // `englisch` is read at each question, so dialogs follow a changed language at once. `melden`
  // takes a line for standard error: what could not be handed to the core. Both may be called
  // until the questions are gone; a dialog that ends later answers without them.
  Fragen(Desktop& desktop, FensterSteuerung& fenster, std::function<bool()> englisch,
         std::function<void(std::string_view)> melden);
  Fragen(const Fragen&) = delete;
  Fragen& operator=(const Fragen&) = delete;

  void beantworten(std::string_view art, const JsonObjekt& p, AntwortRueckruf antwort);

 private:
  void dialog(std::string_view art, const JsonObjekt& p, AntwortRueckruf antwort);

  Desktop& desktop_;
  FensterSteuerung& fenster_;
  const std::function<bool()> englisch_;
  // Dialog answers hold this weakly: a dialog may end after the questions are gone.
  const std::shared_ptr<const std::function<void(std::string_view)>> melden_;
};

}  // namespace wivo
