#include "corelink/reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "corelink/kern_basis.h"
#include "corelink/line_cutter.h"

namespace wivo {
namespace {

// A block with less room than this is replaced, so that reads stay large.
constexpr std::size_t kMindestLesen = std::size_t{64} << 10;
// After a read shorter than this the core is taken to be quiet, not flooding, once the pipe is
// empty: the output is lent to the main thread.
constexpr std::size_t kKurzeLesung = MainReader::kRead;
static_assert(kMindestLesen >= MainReader::kRead);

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
  std::size_t kapazitaet = BlockPool::kBlock;
  Block block = pool_->take(kapazitaet);
  std::size_t ende = 0;
  LineCutter cutter;
  std::vector<LineCutter::Span> zeilen;
  std::string uebernahme;
  // Bytes of the last read; none yet, so the first quiet moment lends the output.
  std::size_t letzteLesung = 0;
  for (;;) {
    if (!pool_->waitForRoom(kapazitaet)) return;
    if (kapazitaet - ende < kMindestLesen) {
      // The incomplete line moves to a fresh block; blocks already handed on stay untouched
      // until the main thread has delivered their lines. A line that outgrows its block
      // quadruples the next one, so a very long line is copied only a few times, and the pool
      // keeps the largest for the next long line.
      const std::size_t laenge = ende - cutter.rest();
      std::size_t neu = std::max(BlockPool::kBlock, 4 * laenge + kMindestLesen);
      Block naechster = neu == BlockPool::kBlock ? pool_->take(neu) : pool_->takeLarge(neu);
      std::memcpy(naechster.get(), block.get() + cutter.rest(), laenge);
      block = std::move(naechster);
      kapazitaet = neu;
      ende = laenge;
      cutter.moved();
    }
    ssize_t n;
    if (!uebernahme.empty()) {
      // What the main thread read of an incomplete line, at most MainReader::kRead, which the
      // room kept for a read always holds.
      n = static_cast<ssize_t>(uebernahme.size());
      std::memcpy(block.get() + ende, uebernahme.data(), uebernahme.size());
      uebernahme.clear();
    } else {
      n = ::read(output_.get(), block.get() + ende, kapazitaet - ende);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return;
        if (mainReader_ && ende == cutter.rest() && letzteLesung < kKurzeLesung) {
          if (!mainReader_->lend(stopFd_, uebernahme)) return;
          // Given back: a long line or a flood has begun.
          letzteLesung = kKurzeLesung;
          continue;
        }
        if (pool_->waitReadable(output_.get(), stopFd_)) continue;
        return;
      }
      // End of output: an incomplete last line is dropped.
      if (n == 0) return;
      letzteLesung = static_cast<std::size_t>(n);
    }
    ende += static_cast<std::size_t>(n);
    // The room behind every line handed on: what follows the bytes read is set, not left as it
    // came from the allocator.
    std::memset(block.get() + ende, 0, kZeilenPolster);
    cutter.cut(block.get(), ende, zeilen);
    if (!zeilen.empty()) {
      const std::size_t anzahl = zeilen.size();
      delivery_->push(block, std::move(zeilen));
      zeilen = {};
      zeilen.reserve(anzahl);
    }
  }
}

}  // namespace wivo
