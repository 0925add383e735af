#include "corelink/line_delivery.h"

#include <string_view>
#include <utility>

#include "corelink/kern_base.h"

namespace wivo {

void LineDelivery::push(Block block, std::vector<LineCutter::Span> lines, FirstZeile first) {
  bool post;
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back({std::move(block), std::move(lines), first});
    post = !std::exchange(scheduled_, true);
  }
  if (post) schedule();
}

void LineDelivery::add(Block block, std::vector<LineCutter::Span> lines) {
  std::lock_guard lock(mutex_);
  incoming_.push_back({std::move(block), std::move(lines), {}});
}

void LineDelivery::schedule() {
  queue_.post([weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->deliver();
  });
}

void LineDelivery::resume() {
  if (!paused_) return;
  paused_ = false;
  schedule();
}

// A line's callback may run a nested main loop, in which lines read on the main thread ask for
// their delivery: they follow once the callback has returned, as lines delivered by a task would.
void LineDelivery::deliver() {
  if (delivering_) {
    again_ = true;
    return;
  }
  delivering_ = true;
  do {
    again_ = false;
    deliverWaiting();
  } while (again_);
  delivering_ = false;
}

// Hands every waiting line to the owner until the owner pauses the channel. A line's block is held
// while its callback runs, because a nested main loop in the callback may deliver and release the
// lines after it.
void LineDelivery::deliverWaiting() {
  {
    std::lock_guard lock(mutex_);
    for (auto& run : incoming_) waiting_.push_back(std::move(run));
    incoming_.clear();
    scheduled_ = false;
  }
  if (owner_ == nullptr || !owner_->zeileReceived) {
    waiting_.clear();
    next_ = 0;
    return;
  }
  // The callback is read once per task; a copy, because the owner may replace it while it runs.
  const auto received = owner_->zeileReceived;
  while (!waiting_.empty()) {
    if (owner_ == nullptr || paused_) return;
    Run& run = waiting_.front();
    if (next_ == run.lines.size()) {
      waiting_.pop_front();
      next_ = 0;
      continue;
    }
    const bool first = next_ == 0;
    const LineCutter::Span line = run.lines[next_++];
    const Block block = run.block;
    KernZeile zeile(std::string_view(block.get() + line.start, line.length));
    if (first) {
      zeile.payload = run.first.payload;
      if (run.first.headroom) zeile.block = block;
    }
    received(zeile);
  }
}

}  // namespace wivo
