#include "corelink/reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "corelink/kern_base.h"
#include "corelink/line_cutter.h"
#include "util/json_checker.h"

namespace wivo {
namespace {

// A block with less room than this is replaced, so that reads stay large.
constexpr std::size_t readKMinimum = std::size_t{64} << 10;
// After a read shorter than this the core is taken to be quiet, not flooding, once the pipe is
// empty: the output is lent to the main thread.
constexpr std::size_t kShortReading = MainReader::kRead;
static_assert(readKMinimum >= MainReader::kRead);
// An incomplete line of this length is checked as JSON while the rest of it is read, so that its
// verdict is there with its last byte, and it is moved once to the front of a large block, behind
// room of its own, which then grows with it without moving it: a call for the page can be built
// around it where it lies, and the kept large block has its pages touched already.
constexpr std::size_t kCheckAb = std::size_t{256} << 10;

}  // namespace

Reader::Reader(Fd output, int stopFd, std::shared_ptr<BlockPool> pool,
               std::shared_ptr<LineDelivery> delivery, std::shared_ptr<MainReader> mainReader)
    : output_(std::move(output)),
      stopFd_(stopFd),
      pool_(std::move(pool)),
      delivery_(std::move(delivery)),
      mainReader_(std::move(mainReader)),
      thread_([this] { run(); }) {}

Reader::~Reader() { thread_.join(); }

void Reader::run() {
  std::size_t capacity = BlockPool::kBlock;
  Block block = pool_->take(capacity);
  // Every block's lines begin behind kZeilenHeadroom bytes, so that the first line has room.
  std::size_t endAt = kZeilenHeadroom;
  LineCutter cutter;
  cutter.moved(kZeilenHeadroom);
  std::vector<LineCutter::Span> zeilen;
  std::string takeover;
  // Bytes of the last read; none yet, so the first quiet moment lends the output.
  std::size_t lastReading = 0;
  // The long line being checked: where it starts in `block` and how far its payload is checked.
  JsonChecker checker;
  bool checks = false;
  std::size_t checkedUntil = 0;
  // `block` is a large block (BlockPool::takeLarge): it holds one long line, at its front.
  bool big = false;
  for (;;) {
    if (!pool_->waitForRoom(capacity)) return;
    const std::size_t length = endAt - cutter.rest();
    // A large block holds its long line alone, at its front. The line grows where it lies: no
    // line before it shares the block and none after it has been read, so the block is the
    // reader's own. Once the line has ended, what follows is read into a block of the usual size,
    // and the large one goes back to the pool as soon as the page has its line. A line that
    // reaches kCheckAb in a block of the usual size moves to the front of a large one.
    bool relocate;
    if (big) {
      relocate = cutter.rest() != kZeilenHeadroom ||
                 (capacity - endAt < readKMinimum &&
                  !pool_->growLarge(block, capacity, endAt + readKMinimum));
    } else {
      relocate = length >= kCheckAb || capacity - endAt < readKMinimum;
    }
    if (relocate) {
      // Blocks already handed on stay untouched until the main thread has delivered their lines.
      std::size_t fresh = kZeilenHeadroom + length + readKMinimum;
      const bool large = length >= kCheckAb || fresh > BlockPool::kBlock;
      if (!large) fresh = BlockPool::kBlock;
      Block next = large ? pool_->takeLarge(fresh) : pool_->take(fresh);
      std::memcpy(next.get() + kZeilenHeadroom, block.get() + cutter.rest(), length);
      if (checks) checkedUntil = checkedUntil - cutter.rest() + kZeilenHeadroom;
      block = std::move(next);
      capacity = fresh;
      big = large;
      endAt = kZeilenHeadroom + length;
      cutter.moved(kZeilenHeadroom);
    }
    ssize_t n;
    if (!takeover.empty()) {
      // What the main thread read of an incomplete line, at most MainReader::kRead, which the
      // room kept for a read always holds.
      n = static_cast<ssize_t>(takeover.size());
      std::memcpy(block.get() + endAt, takeover.data(), takeover.size());
      takeover.clear();
    } else {
      n = ::read(output_.get(), block.get() + endAt, capacity - endAt);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return;
        if (mainReader_ && endAt == cutter.rest() && lastReading < kShortReading) {
          if (!mainReader_->lend(stopFd_, takeover)) return;
          // Given back: a long line or a flood has begun.
          lastReading = kShortReading;
          continue;
        }
        if (pool_->waitReadable(output_.get(), stopFd_)) continue;
        return;
      }
      // End of output: an incomplete last line is dropped.
      if (n == 0) return;
      lastReading = static_cast<std::size_t>(n);
    }
    endAt += static_cast<std::size_t>(n);
    // The room behind every line handed on: what follows the bytes read is set, not left as it
    // came from the allocator.
    std::memset(block.get() + endAt, 0, kZeilenPadding);
    cutter.cut(block.get(), endAt, zeilen);

    FirstZeile first;
    if (checks && cutter.rest() != kZeilenHeadroom) {
      // The line being checked has ended; it is the run's first line unless the cutter dropped it.
      checks = false;
      if (!zeilen.empty() && zeilen.front().start == kZeilenHeadroom) {
        const std::size_t zeilenEnd = kZeilenHeadroom + zeilen.front().length;
        checker.feed({block.get() + checkedUntil, zeilenEnd - checkedUntil});
        first = {checker.done() ? Payload::Json : Payload::NoJson, true};
      } else {
        checker.done();
      }
    }
    if (!checks && cutter.rest() == kZeilenHeadroom && endAt - kZeilenHeadroom >= kCheckAb) {
      checks = true;
      checkedUntil = kZeilenHeadroom + 1;
    }
    if (checks) {
      checker.feed({block.get() + checkedUntil, endAt - checkedUntil});
      checkedUntil = endAt;
    }

    if (!zeilen.empty()) {
      // After a long line the core is taken to write long lines, not to be quiet: the next one is
      // read here at once, rather than wait for the main thread's turn to read its first part.
      if (zeilen.back().length >= kShortReading) lastReading = kShortReading;
      const std::size_t howMany = zeilen.size();
      const std::size_t lastEnd = zeilen.back().start + zeilen.back().length;
      delivery_->push(block, std::move(zeilen), first);
      zeilen = {};
      zeilen.reserve(howMany);
      // The main thread may read kZeilenPadding bytes past the last line handed on while this
      // thread reads on into the same block: a rest too short to keep the next read out of them
      // moves behind them. (A block without room for that is left at the next turn anyway.)
      if (endAt < lastEnd + kZeilenPadding && endAt + kZeilenPadding <= capacity) {
        const std::size_t rest = cutter.rest();
        std::memcpy(block.get() + rest + kZeilenPadding, block.get() + rest, endAt - rest);
        cutter.moved(rest + kZeilenPadding);
        endAt += kZeilenPadding;
      }
    }
  }
}

}  // namespace wivo
