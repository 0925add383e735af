#include "services/beendigung.h"

#include <string>
#include <utility>

#include "shell/product.h"

namespace wivo {

Beendigung::Beendigung(Desktop& desktop, KernBase& kern, std::function<void()> seiteFragen,
                       std::optional<HangCheck> check)
    : desktop_(desktop),
      kern_(kern),
      seiteFragen_(std::move(seiteFragen)),
      check_(std::move(check)) {}

bool Beendigung::seiteDecides() const { return !decided_ && bereit_ && kern_.runs(); }

TerminateReply Beendigung::shouldBeenden() {
  if (seiteDecides()) {
    fragen();
    return TerminateReply::Cancel;
  }
  decideEnd();
  return TerminateReply::Now;
}

bool Beendigung::shouldClose() {
  if (!seiteDecides()) return true;
  fragen();
  return false;
}

void Beendigung::beenden() {
  if (!decided_ || kern_.runs()) decideEnd();
  desktop_.terminate();
}

// The name goes first, so that whoever sees the quit line and starts the application again gets
// a new instance rather than this one.
void Beendigung::decideEnd() {
  if (!std::exchange(decided_, true)) desktop_.relinquishInstance();
  kern_.beenden();
}

void Beendigung::fragen() {
  seiteFragen_();
  // Time runs from the first request the page has left unanswered; an open alert stands.
  if (!check_ || deadlineRuns_ || alertZurueckziehen_) return;
  std::weak_ptr<int> lives = lives_;
  // A probe still out from an earlier request serves: a second one would wait behind it.
  if (!probeUnderway_) {
    probeUnderway_ = check_->check([this, lives] {
      if (!lives.expired()) probeBack();
    });
    if (!probeUnderway_) return;
  }
  deadlineRuns_ = true;
  check_->queue.postAfter(kAntwortDeadline, [this, lives, roundNo = ++round_] {
    if (!lives.expired()) deadlineUm(roundNo);
  });
}

void Beendigung::probeBack() {
  probeUnderway_ = false;
  deadlineRuns_ = false;
  ++round_;
  // The page has come back while the alert was open: it answers the question it was asked.
  if (auto back = std::exchange(alertZurueckziehen_, nullptr)) back();
}

void Beendigung::deadlineUm(unsigned roundNo) {
  if (roundNo != round_) return;
  deadlineRuns_ = false;
  if (!probeUnderway_ || decided_) return;
  const bool english = check_->english();
  const std::string name(kProductName);
  std::weak_ptr<int> lives = lives_;
  alertZurueckziehen_ = desktop_.askAlert(
      english ? name + " is not responding" : name + " reagiert nicht",
      english ? "The page does not answer. If you quit now, the core keeps what it has saved."
              : "Die Seite antwortet nicht. Wenn Sie jetzt beenden, behält der Kern, was er "
                "gespeichert hat.",
      english ? "Quit" : "Beenden", english ? "Wait" : "Warten", [this, lives](bool beenden) {
        if (lives.expired()) return;
        alertZurueckziehen_ = nullptr;
        // Waiting keeps everything as it is: the next request asks the page and, still without
        // an answer, shows the alert again.
        if (beenden) this->beenden();
      });
}

}  // namespace wivo
