/*
 * Stands in front of a succession of inner channels, so the core can be started anew while the
 * owner's callbacks stay in place. neuStarten replaces an ended core at once; a running one is
 * asked to quit, and its beendet callback then leads to ersetzen. That builds, connects and starts
 * the next channel and reports the result through neuGestartet.
 */
#include "corelink/kern_neustart.h"

#include <utility>

namespace wivo {

KernNeustart::KernNeustart(Bauen bauen) : bauen_(std::move(bauen)), innen_(bauen_()) {}

void KernNeustart::verbinden(KernBasis& k) {
  std::weak_ptr<int> gen = generation_;
  const int diese = *generation_;
  k.zeileEmpfangen = [this, gen, diese](const KernZeile& zeile) {
    // The lock fails once this object is destroyed, so the captured pointer is not used after
    // that.
    auto g = gen.lock();
    if (g && *g == diese && zeileEmpfangen) zeileEmpfangen(zeile);
  };
  k.beendet = [this, gen, diese] {
    auto g = gen.lock();
    if (!g || *g != diese) return;
    // A quit sent while a restart waits wins: the end goes to the owner and no new core starts.
    if (wartet_ && !quit_) {
      ersetzen();
      return;
    }
    wartet_ = false;
    if (beendet) beendet();
  };
}

std::optional<Error> KernNeustart::starten() {
  verbinden(*innen_);
  return innen_->starten();
}

void KernNeustart::beenden() {
  quit_ = true;
  innen_->beenden();
}

void KernNeustart::anhalten() {
  angehalten_ = true;
  innen_->anhalten();
}

void KernNeustart::fortsetzen() {
  angehalten_ = false;
  innen_->fortsetzen();
}

bool KernNeustart::neuStarten() {
  if (quit_ || wartet_) return false;
  if (innen_->laeuft()) {
    wartet_ = true;
    innen_->beenden();
    return true;
  }
  wartet_ = true;
  ersetzen();
  return true;
}

void KernNeustart::ersetzen() {
  wartet_ = false;
  ++*generation_;
  // Nothing of the old channel reaches the owner any more. It is kept until the next restart, as
  // this may run inside its own callback.
  alt_ = std::move(innen_);
  innen_ = bauen_();
  if (angehalten_) innen_->anhalten();
  verbinden(*innen_);
  auto fehler = innen_->starten();
  if (neuGestartet) neuGestartet(std::move(fehler));
}

}  // namespace wivo
