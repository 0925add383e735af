#include "services/beendigung.h"

#include <string>
#include <utility>

#include "shell/produkt.h"

namespace wivo {

Beendigung::Beendigung(Desktop& desktop, KernBasis& kern, std::function<void()> seiteFragen,
                       std::optional<Haengepruefung> pruefung)
    : desktop_(desktop),
      kern_(kern),
      seiteFragen_(std::move(seiteFragen)),
      pruefung_(std::move(pruefung)) {}

bool Beendigung::seiteEntscheidet() const { return !beschlossen_ && bereit_ && kern_.laeuft(); }

TerminateReply Beendigung::sollBeenden() {
  if (seiteEntscheidet()) {
    fragen();
    return TerminateReply::Cancel;
  }
  endeBeschliessen();
  return TerminateReply::Now;
}

bool Beendigung::sollSchliessen() {
  if (!seiteEntscheidet()) return true;
  fragen();
  return false;
}

void Beendigung::beenden() {
  if (!beschlossen_ || kern_.laeuft()) endeBeschliessen();
  desktop_.terminate();
}

// The name goes first, so that whoever sees the quit line and starts the application again gets
// a new instance rather than this one.
void Beendigung::endeBeschliessen() {
  if (!std::exchange(beschlossen_, true)) desktop_.relinquishInstance();
  kern_.beenden();
}

void Beendigung::fragen() {
  seiteFragen_();
  // Time runs from the first request the page has left unanswered; an open alert stands.
  if (!pruefung_ || fristLaeuft_ || alertZurueckziehen_) return;
  std::weak_ptr<int> lebt = lebt_;
  // A probe still out from an earlier request serves: a second one would wait behind it.
  if (!probeUnterwegs_) {
    probeUnterwegs_ = pruefung_->pruefen([this, lebt] {
      if (!lebt.expired()) probeZurueck();
    });
    if (!probeUnterwegs_) return;
  }
  fristLaeuft_ = true;
  pruefung_->queue.postAfter(kAntwortFrist, [this, lebt, runde = ++runde_] {
    if (!lebt.expired()) fristUm(runde);
  });
}

void Beendigung::probeZurueck() {
  probeUnterwegs_ = false;
  fristLaeuft_ = false;
  ++runde_;
  // The page has come back while the alert was open: it answers the question it was asked.
  if (auto zurueck = std::exchange(alertZurueckziehen_, nullptr)) zurueck();
}

void Beendigung::fristUm(unsigned runde) {
  if (runde != runde_) return;
  fristLaeuft_ = false;
  if (!probeUnterwegs_ || beschlossen_) return;
  const bool englisch = pruefung_->englisch();
  const std::string name(kProduktName);
  std::weak_ptr<int> lebt = lebt_;
  alertZurueckziehen_ = desktop_.askAlert(
      englisch ? name + " is not responding" : name + " reagiert nicht",
      englisch ? "The page does not answer. If you quit now, the core keeps what it has saved."
               : "Die Seite antwortet nicht. Wenn Sie jetzt beenden, behält der Kern, was er "
                 "gespeichert hat.",
      englisch ? "Quit" : "Beenden", englisch ? "Wait" : "Warten", [this, lebt](bool beenden) {
        if (lebt.expired()) return;
        alertZurueckziehen_ = nullptr;
        // Waiting keeps everything as it is: the next request asks the page and, still without
        // an answer, shows the alert again.
        if (beenden) this->beenden();
      });
}

}  // namespace wivo
