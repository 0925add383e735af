#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "corelink/block_pool.h"
#include "corelink/fd.h"
#include "corelink/line_cutter.h"
#include "corelink/line_delivery.h"
#include "platform/main_queue.h"

namespace wivo {

// Short lines read where they are delivered. A line that the reader thread reads wakes two
// threads, the reader and then the main thread for its delivery; a round trip pays both. So while
// the core is quiet and no line is incomplete, the reader thread lends the core's output to the
// main thread, which reads it when its main loop finds it readable and hands the complete lines
// on at once. The main thread gives the output back, with the bytes of an incomplete line, as soon
// as a read leaves a line incomplete or fills a whole read (a long line or a flood), the channel
// is held, or the output ends: long lines and floods are read by the reader thread.
//
// Exactly one of the two threads reads at a time; the turn passes under `mutex_`, and lines read
// before a hand-over reach the delivery before any read after it.
class MainReader : public std::enable_shared_from_this<MainReader> {
 public:
  // Main thread. Null where the queue cannot watch the descriptor. `output` is the non-blocking
  // reading end of the core's standard output; it stays open until `stop` has been called.
  static std::shared_ptr<MainReader> make(MainQueue& queue, int output,
                                          std::shared_ptr<BlockPool> pool,
                                          std::shared_ptr<LineDelivery> delivery);
  MainReader(const MainReader&) = delete;
  MainReader& operator=(const MainReader&) = delete;

  // Main thread: nothing more is read here.
  void stop() { watch_.reset(); }

  // Reader thread: lends the output to the main thread and waits until it is given back. The
  // bytes of the incomplete line the main thread read then are in `tail` (at most kRead). False
  // once `stopFd` is readable.
  bool lend(int stopFd, std::string& tail);

  // The most the main thread reads at once.
  static constexpr std::size_t kRead = std::size_t{64} << 10;

 private:
  MainReader(MainQueue& queue, int output, Fd turn, std::shared_ptr<BlockPool> pool,
             std::shared_ptr<LineDelivery> delivery);

  void readable();
  void giveBack(std::string tail);

  MainQueue& queue_;
  const int output_;
  const Fd turn_;  // an eventfd: readable once the main thread has given the output back
  const std::shared_ptr<BlockPool> pool_;
  const std::shared_ptr<LineDelivery> delivery_;

  // Guarded by `mutex_`.
  std::mutex mutex_;
  bool mainTurn_ = false;  // the main thread reads now; the reader thread waits for the turn
  std::string tail_;       // handed back to the reader thread with the turn

  // Main thread only.
  std::unique_ptr<MainQueue::Watch> watch_;  // null once stopped
  Block block_;                              // read into while lines end where the reads end
  std::size_t end_ = 0;
  LineCutter cutter_;
};

}  // namespace wivo
