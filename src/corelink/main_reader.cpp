#include "corelink/main_reader.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "corelink/kern_base.h"

namespace wivo {

MainReader::MainReader(MainQueue& queue, int output, Fd turn, std::shared_ptr<BlockPool> pool,
                       std::shared_ptr<LineDelivery> delivery)
    : queue_(queue),
      output_(output),
      turn_(std::move(turn)),
      pool_(std::move(pool)),
      delivery_(std::move(delivery)) {}

std::shared_ptr<MainReader> MainReader::make(MainQueue& queue, int output,
                                             std::shared_ptr<BlockPool> pool,
                                             std::shared_ptr<LineDelivery> delivery) {
  Fd turn(::eventfd(0, EFD_CLOEXEC));
  if (!turn) return nullptr;
  std::shared_ptr<MainReader> self(
      new MainReader(queue, output, std::move(turn), std::move(pool), std::move(delivery)));
  self->watch_ = queue.watchReadable(output, [weak = std::weak_ptr<MainReader>(self)] {
    if (const auto reader = weak.lock()) reader->readable();
  });
  if (!self->watch_) return nullptr;
  return self;
}

bool MainReader::lend(int stopFd, std::string& tail) {
  {
    std::lock_guard lock(mutex_);
    mainTurn_ = true;
  }
  // Only the main thread may switch its watch on; this costs the one wake-up that each read on
  // the main thread saves, but once per hand-over, not per line.
  queue_.post([weak = weak_from_this()] {
    const auto self = weak.lock();
    if (self && self->watch_) self->watch_->setOn(true);
  });
  if (!pool_->waitReadable(turn_.get(), stopFd)) return false;
  std::uint64_t counter = 0;
  [[maybe_unused]] const auto n = ::read(turn_.get(), &counter, sizeof counter);
  std::lock_guard lock(mutex_);
  tail = std::move(tail_);
  tail_.clear();
  return true;
}

void MainReader::giveBack(std::string tail) {
  if (watch_) watch_->setOn(false);
  {
    std::lock_guard lock(mutex_);
    mainTurn_ = false;
    tail_ = std::move(tail);
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(turn_.get(), &one, sizeof one);
}

void MainReader::readable() {
  {
    std::lock_guard lock(mutex_);
    if (!mainTurn_ || !watch_) return;
  }
  // Lines wait while the channel is held; the reader thread reads on within the pool's limit.
  if (delivery_->paused()) {
    giveBack({});
    return;
  }
  if (!block_ || BlockPool::kBlock - end_ < kRead) {
    block_ = pool_->take(BlockPool::kBlock);
    end_ = 0;
    cutter_ = LineCutter();
  }
  const ssize_t n = ::read(output_, block_.get() + end_, kRead);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // The end of the output, or a failed read: the reader thread sees it too, and ends.
  if (n <= 0) {
    giveBack({});
    return;
  }
  end_ += static_cast<std::size_t>(n);
  std::memset(block_.get() + end_, 0, kZeilenPadding);
  std::vector<LineCutter::Span> zeilen;
  cutter_.cut(block_.get(), end_, zeilen);
  if (!zeilen.empty()) delivery_->add(block_, std::move(zeilen));
  const std::size_t rest = end_ - cutter_.rest();
  if (rest > 0 || static_cast<std::size_t>(n) == kRead) {
    // The lines are with the delivery before the reader thread reads on, so they keep their
    // place; the next turn here starts a fresh block.
    giveBack(std::string(block_.get() + cutter_.rest(), rest));
    block_.reset();
  }
  // Last, because a line's callback may run a main loop that reads here again.
  delivery_->deliverNow();
}

}  // namespace wivo
