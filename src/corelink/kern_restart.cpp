/*
 * Passes calls on to the current inner channel and swaps it for a fresh one on request. startNew
 * reaches replace directly or, for a running core, through that core's ended callback. The
 * generation number shared with the callbacks decides whose events still count.
 */
#include "corelink/kern_restart.h"

#include <utility>

namespace wivo {

KernRestart::KernRestart(Build build) : build_(std::move(build)), inner_(build_()) {}

void KernRestart::connectTo(KernBase& k) {
  std::weak_ptr<int> gen = generation_;
  const int these = *generation_;
  k.zeileReceived = [this, gen, these](const KernZeile& zeile) {
    auto g = gen.lock();
    if (g && *g == these && zeileReceived) zeileReceived(zeile);
  };
  k.ended = [this, gen, these] {
    auto g = gen.lock();
    if (!g || *g != these) return;
    if (waits_ && !quit_) {
      replace();
      return;
    }
    waits_ = false;
    if (ended) ended();
  };
}

std::optional<Error> KernRestart::start() {
  connectTo(*inner_);
  return inner_->start();
}

void KernRestart::beenden() {
  quit_ = true;
  inner_->beenden();
}

void KernRestart::hold() {
  held_ = true;
  inner_->hold();
}

void KernRestart::resume() {
  held_ = false;
  inner_->resume();
}

bool KernRestart::startNew() {
  if (quit_ || waits_) return false;
  if (inner_->runs()) {
    waits_ = true;
    inner_->beenden();
    return true;
  }
  waits_ = true;
  replace();
  return true;
}

void KernRestart::replace() {
  waits_ = false;
  // Must precede connectTo, which captures the number: raised from 0 to 1, it makes old callbacks
  // holding 0 return.
  ++*generation_;
  // Nothing of the old channel reaches the owner any more. It is kept until the next restart, as
  // this may run inside its own callback.
  alt_ = std::move(inner_);
  inner_ = build_();
  // A fresh channel knows nothing of an earlier hold, so it is told before its core starts.
  if (held_) inner_->hold();
  connectTo(*inner_);
  auto failure = inner_->start();
  if (newStarted) newStarted(std::move(failure));
}

}  // namespace wivo
