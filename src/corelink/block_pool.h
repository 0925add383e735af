#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "corelink/large_buffer.h"

namespace wivo {

// A block of bytes read from the core. Lines are handed on as views into it; it goes back to its
// pool when the last holder lets go.
using Block = std::shared_ptr<char[]>;

// The blocks the reader reads into. Bytes in blocks that the reader or posted lines still refer
// to count against a limit; the reader waits while there are too many. Blocks of the usual size
// are kept for reuse once free: fresh memory takes a page fault for every 4 KiB, and under a flood
// those faults cost more than the reads that fill the pages.
//
// Shared by the reader thread (which takes blocks and waits for room), the main thread (which
// drops blocks once their lines are delivered) and the Kern (which stops the pool). Every member
// is guarded by `mutex_`.
class BlockPool : public std::enable_shared_from_this<BlockPool> {
 public:
  // The usual size of a block.
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  // Bytes the reader may have handed on before it stops reading. A core that floods its output
  // while the main thread is busy then waits in its write instead of filling the host's memory;
  // nothing is lost, the pipe just stays full until the main thread catches up.
  static constexpr std::size_t kUnterwegsGrenze = std::size_t{64} << 20;

  // A block of `size` bytes followed by kZeilenPolster more; counts against the limit until it
  // is freed.
  Block take(std::size_t size);
  // For a line longer than a block: a block of at least `size` bytes, the kept large block when
  // it is large enough; `size` becomes its size.
  Block takeLarge(std::size_t& size);
  // Blocks until the bytes held, apart from `own` (the reader's block, whose line must be read to
  // its end however long), are within the limit. False once the pool is stopped.
  bool waitForRoom(std::size_t own);
  // Waits until `fd` is readable, freeing the kept blocks once it has been quiet for a while.
  // False once `stopFd` is readable or the wait fails.
  bool waitReadable(int fd, int stopFd);
  // Wakes the reader from `waitForRoom` for good.
  void stop();

 private:
  void give(char* p, std::size_t size);
  void dropSpares();

  std::mutex mutex_;
  std::condition_variable room_;
  std::size_t bytes_ = 0;
  bool stopped_ = false;
  std::vector<HeapBytes> spares_;
  // The largest block of a long line, kept for the next: a long message is often followed by
  // another, and a block of fresh memory costs more than filling it.
  HeapBytes large_;
  std::size_t largeSize_ = 0;
};

}  // namespace wivo
