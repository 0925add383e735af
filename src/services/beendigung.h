#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "corelink/kern_basis.h"
#include "platform/desktop.h"
#include "platform/main_queue.h"

namespace wivo {

// How the quit policy tells a page that does not answer from one that decides to stay open.
struct Haengepruefung {
  MainQueue& queue;
  // Runs a trivial script in the page and calls back once the page has run it; false when there
  // is no page to run it in.
  std::function<bool(std::function<void()>)> pruefen;
  // The language of the moment.
  std::function<bool()> englisch;
};

// The quit and close policy. While the page is ready and the core runs, the page decides: it is
// asked and answers with "fenster.beenden" when the user agrees. Otherwise a request to quit or
// to close ends the application. Once the end is decided nothing more is carried out.
//
// A page that runs a script for ever cannot answer, and asking it again would change nothing.
// So each request that asks the page also probes it; when the probe has not come back
// `kAntwortFrist` seconds after the first unanswered request, an alert offers to quit without
// the page ("Quit", the default) or to wait. A page that runs the probe, however late, is
// answering: it is never interrupted, and an alert it finds open is withdrawn, leaving the page
// with the question it was asked.
class Beendigung {
 public:
  static constexpr double kAntwortFrist = 3.0;

  // `seiteFragen` brings the window forward and asks the page. Without `pruefung` a page that
  // does not answer is never found out.
  Beendigung(Desktop& desktop, KernBasis& kern, std::function<void()> seiteFragen,
             std::optional<Haengepruefung> pruefung = std::nullopt);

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
  void fragen();
  void probeZurueck();
  void fristUm(unsigned runde);

  Desktop& desktop_;
  KernBasis& kern_;
  std::function<void()> seiteFragen_;
  std::optional<Haengepruefung> pruefung_;
  bool bereit_ = false;
  bool beschlossen_ = false;
  // A probe is in the page and has not come back.
  bool probeUnterwegs_ = false;
  // The time of the first unanswered request runs: its check is due.
  bool fristLaeuft_ = false;
  // Counts the checks, so that one made stale by the page's answer does nothing.
  unsigned runde_ = 0;
  // Withdraws the open alert; empty while none is open.
  std::function<void()> alertZurueckziehen_;
  // Tasks and callbacks hold this weakly: they may come after the policy is gone.
  std::shared_ptr<int> lebt_ = std::make_shared<int>(0);
};

}  // namespace wivo
