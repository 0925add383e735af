#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "corelink/kern_base.h"

namespace wivo {

// A channel to the core that can start the core again, for developer mode: it stands in for one
// channel after another, each made by `build`, so that whoever holds it keeps one channel for the
// whole run. Everything else is the current channel's.
//
// Main thread only, as the channels it holds.
class KernRestart final : public KernBase {
 public:
  using Build = std::function<std::unique_ptr<KernBase>()>;
  explicit KernRestart(Build build);

  // After `startNew`: the new core runs (nothing), or the error it could not start with.
  std::function<void(std::optional<Error>)> newStarted;

  std::optional<Error> start() override;
  void send(std::string zeile) override { inner_->send(std::move(zeile)); }
  void sendLarge(MappedText zeile) override { inner_->sendLarge(std::move(zeile)); }
  MappedText zeilenBuffer(std::size_t capacity) override { return inner_->zeilenBuffer(capacity); }
  void beenden() override;
  bool runs() const override { return inner_->runs(); }
  std::optional<ProcessEnd> endAt() const override { return inner_->endAt(); }
  void hold() override;
  void resume() override;

  // Starts a new core. A core that still runs gets its quit line first, and the new one starts
  // once it has ended (it is not reported as `ended`); one that has ended is replaced at once.
  // Nothing once the application's quit has been sent, or while a restart waits. False then.
  bool startNew();
  bool restartWaits() const { return waits_; }

 private:
  void connectTo(KernBase& k);
  void replace();

  const Build build_;
  std::unique_ptr<KernBase> inner_;
  std::unique_ptr<KernBase> alt_;
  // Lets a callback of a replaced channel do nothing.
  std::shared_ptr<int> generation_ = std::make_shared<int>(0);
  bool held_ = false;
  bool quit_ = false;
  bool waits_ = false;
};

}  // namespace wivo
