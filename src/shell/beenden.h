#pragma once

#include <functional>

#include "corelink/kern_basis.h"
#include "platform/desktop.h"

namespace wivo {

// The quit and close policy. While the page is ready and the core runs, the page decides: it is
// asked and answers with "fenster.beenden" when the user agrees. Otherwise a request to quit or
// to close ends the application. Once the end is decided nothing more is carried out.
class Beendigung {
 public:
  // `seiteFragen` brings the window forward and asks the page.
  Beendigung(Desktop& desktop, KernBasis& kern, std::function<void()> seiteFragen);

  // The page has said it is ready to be asked.
  void seiteBereit() { bereit_ = true; }
  bool bereit() const { return bereit_; }
  // Whether the end is decided: from then on no line of the core, no message of the page and no
  // answer to a question is carried out.
  bool beschlossen() const { return beschlossen_; }

  // A request to quit (the menu, a signal of the desktop): Now when the application ends.
  TerminateReply sollBeenden();
  // A request to close the window: true when it may close, which ends the application.
  bool sollSchliessen();
  // Quits without asking: the page agreed, or the core asked for it.
  void beenden();
  // Decides the end: the instance's name is given up, then the core gets its quit line.
  void endeBeschliessen();

 private:
  bool seiteEntscheidet() const;

  Desktop& desktop_;
  KernBasis& kern_;
  std::function<void()> seiteFragen_;
  bool bereit_ = false;
  bool beschlossen_ = false;
};

}  // namespace wivo
