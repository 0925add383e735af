#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "corelink/kern_router.h"
#include "platform/desktop.h"
#include "util/json.h"
#include "window/window_control.h"

namespace wivo {

// The host questions of the core: a link or a file handed to the system ("oeffnen"), a file shown
// in the file manager ("zeigen"), and the folder, open and save dialogs ("ordner", "dateien",
// "speichern"), attached to the window. Every question is answered exactly once: at once, or when
// its dialog ends; a kind it does not know is answered with nothing.
//
// Main thread only.
class Fragen {
 public:
  // `english` is read at each question, so dialogs follow a changed language at once. `report`
  // takes a line for standard error: what could not be handed to the core. Both may be called
  // until the questions are gone; a dialog that ends later answers without them.
  Fragen(Desktop& desktop, WindowControl& window, std::function<bool()> english,
         std::function<void(std::string_view)> report);
  Fragen(const Fragen&) = delete;
  Fragen& operator=(const Fragen&) = delete;

  void answer(std::string_view art, const JsonObject& p, AntwortCallback antwort);

 private:
  void dialog(std::string_view art, const JsonObject& p, AntwortCallback antwort);

  Desktop& desktop_;
  WindowControl& window_;
  const std::function<bool()> english_;
  // Dialog answers hold this weakly: a dialog may end after the questions are gone.
  const std::shared_ptr<const std::function<void(std::string_view)>> report_;
};

}  // namespace wivo
