#include "shell/beenden.h"

#include <utility>

namespace wivo {

Beendigung::Beendigung(Desktop& desktop, KernBasis& kern, std::function<void()> seiteFragen)
    : desktop_(desktop), kern_(kern), seiteFragen_(std::move(seiteFragen)) {}

bool Beendigung::seiteEntscheidet() const { return !beschlossen_ && bereit_ && kern_.laeuft(); }

TerminateReply Beendigung::sollBeenden() {
  if (seiteEntscheidet()) {
    seiteFragen_();
    return TerminateReply::Cancel;
  }
  endeBeschliessen();
  return TerminateReply::Now;
}

bool Beendigung::sollSchliessen() {
  if (!seiteEntscheidet()) return true;
  seiteFragen_();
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

}  // namespace wivo
