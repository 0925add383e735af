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
  ~BlockPool();
  // The usual size of a block.
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  // Bytes the reader may have handed on before it stops reading. A core that floods its output
  // while the main thread is busy then waits in its write instead of filling the host's memory;
  // nothing is lost, the pipe just stays full until the main thread catches up.
  static constexpr std::size_t kUnderwayLimit = std::size_t{64} << 20;

  // A block of `size` bytes followed by kZeilenPadding more; counts against the limit until it
  // is freed.
  Block take(std::size_t size);
  // For a long line: a block of at least `size` bytes in a mapping of its own, the kept one when
  // there is one (grown to `size` if it is smaller); `size` becomes its size.
  Block takeLarge(std::size_t& size);
  // Makes `block`, a large block that its caller alone holds, at least `needed` bytes long by
  // growing its mapping: the bytes stay where they are in memory, only their addresses may move,
  // so the line is neither copied nor read into fresh pages. `size` is its size before and after.
  // False for a block of the usual size.
  bool growLarge(Block& block, std::size_t& size, std::size_t needed);
  // Blocks until the bytes held, apart from `own` (the reader's block, whose line must be read to
  // its end however long), are within the limit. False once the pool is stopped.
  bool waitForRoom(std::size_t own);
  // Waits until `fd` is readable, freeing the kept blocks once it has been quiet for a while.
  // False once `stopFd` is readable or the wait fails.
  bool waitReadable(int fd, int stopFd);
  // Wakes the reader from `waitForRoom` for good.
  void stop();

 private:
  // Gives a block back when its last holder lets go; one that has grown gives nothing.
  struct Result {
    std::shared_ptr<BlockPool> pool;
    std::size_t size;
    bool large;
    bool gone = false;
    void operator()(char* p) const {
      if (!gone) pool->give(p, size, large);
    }
  };

  void give(char* p, std::size_t size, bool large);
  void dropSpares();

  std::mutex mutex_;
  std::condition_variable room_;
  std::size_t bytes_ = 0;
  bool stopped_ = false;
  std::vector<HeapBytes> spares_;
  // The mapping of the longest line lately, kept for the next: a long message is often followed by
  // another, and fresh memory costs more than filling it. Its pages stay resident, as far as the
  // longest line touched them, until the core has been quiet for kStockDeadline.
  char* large_ = nullptr;
  std::size_t largeSize_ = 0;
};

}  // namespace wivo
