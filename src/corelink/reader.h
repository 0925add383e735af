#pragma once

#include <memory>
#include <thread>

#include "corelink/block_pool.h"
#include "corelink/fd.h"
#include "corelink/line_delivery.h"
#include "corelink/main_reader.h"

namespace wivo {

// The reader thread: reads the core's standard output into blocks from the pool, cuts it into
// lines and hands runs of them to the delivery. While the core is quiet after short lines it lends
// the output to the main thread, when there is a `MainReader`. It stops at the end of the output,
// when `stopFd` becomes readable, or when the pool is stopped.
class Reader {
 public:
  // `output` is the non-blocking reading end of the core's standard output. `stopFd` is an
  // eventfd owned by the caller that outlives the thread.
  Reader(Fd output, int stopFd, std::shared_ptr<BlockPool> pool,
         std::shared_ptr<LineDelivery> delivery, std::shared_ptr<MainReader> mainReader);
  // Joins the thread; the caller has made it stop first (stopFd and BlockPool::stop).
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

 private:
  void run();

  // Used by the reader thread only, after construction.
  const Fd output_;
  const int stopFd_;
  const std::shared_ptr<BlockPool> pool_;
  const std::shared_ptr<LineDelivery> delivery_;
  const std::shared_ptr<MainReader> mainReader_;  // may be null
  std::thread thread_;
};

}  // namespace wivo
