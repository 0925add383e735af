#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "corelink/kern_basis.h"

namespace wivo {

// A channel to the core that can start the core again, for developer mode: it stands in for one
// channel after another, each made by `bauen`, so that whoever holds it keeps one channel for the
// whole run. Everything else is the current channel's.
//
// Main thread only, as the channels it holds.
class KernNeustart final : public KernBasis {
 public:
  using Bauen = std::function<std::unique_ptr<KernBasis>()>;
  explicit KernNeustart(Bauen bauen);

  // After `neuStarten`: the new core runs (nothing), or the error it could not start with.
  std::function<void(std::optional<Error>)> neuGestartet;

  std::optional<Error> starten() override;
  void senden(std::string zeile) override { innen_->senden(std::move(zeile)); }
  void sendenGross(MappedText zeile) override { innen_->sendenGross(std::move(zeile)); }
  MappedText zeilenPuffer(std::size_t kapazitaet) override {
    return innen_->zeilenPuffer(kapazitaet);
  }
  void beenden() override;
  bool laeuft() const override { return innen_->laeuft(); }
  std::optional<ProzessEnde> ende() const override { return innen_->ende(); }
  void anhalten() override;
  void fortsetzen() override;

  // Starts a new core. A core that still runs gets its quit line first, and the new one starts
  // once it has ended (it is not reported as `beendet`); one that has ended is replaced at once.
  // Nothing once the application's quit has been sent, or while a restart waits. False then.
  bool neuStarten();
  bool neustartWartet() const { return wartet_; }

 private:
  void verbinden(KernBasis& k);
  void ersetzen();

  const Bauen bauen_;
  std::unique_ptr<KernBasis> innen_;
  std::unique_ptr<KernBasis> alt_;
  // Lets a callback of a replaced channel do nothing.
  std::shared_ptr<int> generation_ = std::make_shared<int>(0);
  bool angehalten_ = false;
  bool quit_ = false;
  bool wartet_ = false;
};

}  // namespace wivo
