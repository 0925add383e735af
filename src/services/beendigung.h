#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "corelink/kern_base.h"
#include "platform/desktop.h"
#include "platform/main_queue.h"

namespace wivo {

// How the quit policy tells a page that does not answer from one that decides to stay open.
struct HangCheck {
  MainQueue& queue;
  // Runs a trivial script in the page and calls back once the page has run it; false when there
  // is no page to run it in.
  std::function<bool(std::function<void()>)> check;
  // The language of the moment.
  std::function<bool()> english;
};

// The quit and close policy. While the page is ready and the core runs, the page decides: it is
// asked and answers with "fenster.beenden" when the user agrees. Otherwise a request to quit or
// to close ends the application. Once the end is decided nothing more is carried out.
//
// A page that runs a script for ever cannot answer, and asking it again would change nothing.
// So each request that asks the page also probes it; when the probe has not come back
// `kAntwortDeadline` seconds after the first unanswered request, an alert offers to quit without
// the page ("Quit", the default) or to wait. A page that runs the probe, however late, is
// answering: it is never interrupted, and an alert it finds open is withdrawn, leaving the page
// with the question it was asked.
class Beendigung {
 public:
  static constexpr double kAntwortDeadline = 3.0;

  // `seiteFragen` brings the window forward and asks the page. Without `check` a page that
  // does not answer is never found out.
  Beendigung(Desktop& desktop, KernBase& kern, std::function<void()> seiteFragen,
             std::optional<HangCheck> check = std::nullopt);

  // The page has said it is ready to be asked.
  void seiteBereit() { bereit_ = true; }
  bool bereit() const { return bereit_; }
  // Whether the end is decided: from then on no line of the core, no message of the page and no
  // answer to a question is carried out.
  bool decided() const { return decided_; }

  // A request to quit (the menu, a signal of the desktop): Now when the application ends.
  TerminateReply shouldBeenden();
  // A request to close the window: true when it may close, which ends the application.
  bool shouldClose();
  // Quits without asking: the page agreed, or the core asked for it.
  void beenden();
  // Decides the end: the instance's name is given up, then the core gets its quit line.
  void decideEnd();

 private:
  bool seiteDecides() const;
  void fragen();
  void probeBack();
  void deadlineUm(unsigned roundNo);

  Desktop& desktop_;
  KernBase& kern_;
  std::function<void()> seiteFragen_;
  std::optional<HangCheck> check_;
  bool bereit_ = false;
  bool decided_ = false;
  // A probe is in the page and has not come back.
  bool probeUnderway_ = false;
  // The time of the first unanswered request runs: its check is due.
  bool deadlineRuns_ = false;
  // Counts the checks, so that one made stale by the page's answer does nothing.
  unsigned round_ = 0;
  // Withdraws the open alert; empty while none is open.
  std::function<void()> alertZurueckziehen_;
  // Tasks and callbacks hold this weakly: they may come after the policy is gone.
  std::shared_ptr<int> lives_ = std::make_shared<int>(0);
};

}  // namespace wivo
