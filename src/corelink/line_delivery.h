#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "corelink/block_pool.h"
#include "corelink/kern_base.h"
#include "corelink/line_cutter.h"
#include "platform/main_queue.h"

namespace wivo {

// What the reader found of the first line of a run while reading it (KernZeile).
struct FirstZeile {
  Payload payload = Payload::Unchecked;
  bool headroom = false;
};

// Hands the lines the reader thread has cut to the Kern's owner on the main thread, in the order
// they were read, and holds them while the owner has paused the channel.
//
// While a delivery task waits in the main queue, the reader adds to it instead of posting another,
// so a busy main thread is woken once per turn rather than once per read. Posted tasks hold the
// delivery weakly, so they do nothing once the Kern is gone.
class LineDelivery : public std::enable_shared_from_this<LineDelivery> {
 public:
  LineDelivery(MainQueue& queue, KernBase& owner) : queue_(queue), owner_(&owner) {}

  // Reader thread: the lines `lines` of `block`, in order.
  void push(Block block, std::vector<LineCutter::Span> lines, FirstZeile first = {});
  // Main thread: the lines `lines` of `block`, read on the main thread, after every line pushed
  // or added before; they are handed on by the next `deliverNow` or delivery task.
  void add(Block block, std::vector<LineCutter::Span> lines);
  // Main thread: hands on the waiting lines now, unless paused. Inside a line's callback it
  // leaves them to the delivery that runs.
  void deliverNow() { deliver(); }

  // Main thread. While paused, no line is handed on; `resume` delivers the held lines from the
  // main queue, as the owner may be in the middle of handling a line.
  void pause() { paused_ = true; }
  bool paused() const { return paused_; }
  void resume();
  // Main thread: the owner is gone; nothing is delivered any more.
  void detach() { owner_ = nullptr; }

 private:
  struct Run {
    Block block;
    std::vector<LineCutter::Span> lines;
    FirstZeile first;
  };

  void schedule();
  void deliver();
  void deliverWaiting();

  MainQueue& queue_;

  // Lines read but not yet taken over by the main thread. Written by the reader thread, taken by
  // the main thread; guarded by `mutex_`.
  std::mutex mutex_;
  std::vector<Run> incoming_;
  bool scheduled_ = false;  // a delivery task waits in the main queue

  // Main thread only.
  KernBase* owner_;          // null once the Kern is gone
  std::deque<Run> waiting_;  // taken over from `incoming_`, not yet handed on
  std::size_t next_ = 0;     // the first line of waiting_.front() not yet handed on
  bool paused_ = false;
  bool delivering_ = false;  // a delivery runs; one called inside it leaves the lines to it
  bool again_ = false;       // lines came while the delivery ran
};

}  // namespace wivo
