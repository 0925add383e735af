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
#include "util/json_pruefer.h"

namespace wivo {
namespace {

// A block with less room than this is replaced, so that reads stay large.
constexpr std::size_t kMindestLesen = std::size_t{64} << 10;
// After a read shorter than this the core is taken to be quiet, not flooding, once the pipe is
// empty: the output is lent to the main thread.
constexpr std::size_t kKurzeLesung = MainReader::kRead;
static_assert(kMindestLesen >= MainReader::kRead);
// An incomplete line of this length is checked as JSON while the rest of it is read, so that its
// verdict is there with its last byte, and it is moved once to the front of a large block, behind
// room of its own, which then grows with it without moving it: a call for the page can be built
// around it where it lies, and the kept large block has its pages touched already.
constexpr std::size_t kPruefenAb = std::size_t{256} << 10;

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
  // Every block's lines begin behind kZeilenVorraum bytes, so that the first line has room.
  std::size_t ende = kZeilenVorraum;
  LineCutter cutter;
  cutter.moved(kZeilenVorraum);
  std::vector<LineCutter::Span> zeilen;
  std::string uebernahme;
  // Bytes of the last read; none yet, so the first quiet moment lends the output.
  std::size_t letzteLesung = 0;
  // The long line being checked: where it starts in `block` and how far its payload is checked.
  JsonPruefer pruefer;
  bool prueft = false;
  std::size_t geprueftBis = 0;
  // `block` is a large block (BlockPool::takeLarge): it holds one long line, at its front.
  bool gross = false;
  for (;;) {
    if (!pool_->waitForRoom(kapazitaet)) return;
    const std::size_t laenge = ende - cutter.rest();
    // A large block holds its long line alone, at its front. The line grows where it lies: no
    // line before it shares the block and none after it has been read, so the block is the
    // reader's own. Once the line has ended, what follows is read into a block of the usual size,
    // and the large one goes back to the pool as soon as the page has its line. A line that
    // reaches kPruefenAb in a block of the usual size moves to the front of a large one.
    bool umziehen;
    if (gross) {
      umziehen = cutter.rest() != kZeilenVorraum ||
                 (kapazitaet - ende < kMindestLesen &&
                  !pool_->growLarge(block, kapazitaet, ende + kMindestLesen));
    } else {
      umziehen = laenge >= kPruefenAb || kapazitaet - ende < kMindestLesen;
    }
    if (umziehen) {
      // Blocks already handed on stay untouched until the main thread has delivered their lines.
      std::size_t neu = kZeilenVorraum + laenge + kMindestLesen;
      const bool lang = laenge >= kPruefenAb || neu > BlockPool::kBlock;
      if (!lang) neu = BlockPool::kBlock;
      Block naechster = lang ? pool_->takeLarge(neu) : pool_->take(neu);
      std::memcpy(naechster.get() + kZeilenVorraum, block.get() + cutter.rest(), laenge);
      if (prueft) geprueftBis = geprueftBis - cutter.rest() + kZeilenVorraum;
      block = std::move(naechster);
      kapazitaet = neu;
      gross = lang;
      ende = kZeilenVorraum + laenge;
      cutter.moved(kZeilenVorraum);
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

    ErsteZeile erste;
    if (prueft && cutter.rest() != kZeilenVorraum) {
      // The line being checked has ended; it is the run's first line unless the cutter dropped it.
      prueft = false;
      if (!zeilen.empty() && zeilen.front().start == kZeilenVorraum) {
        const std::size_t zeilenEnde = kZeilenVorraum + zeilen.front().length;
        pruefer.weiter({block.get() + geprueftBis, zeilenEnde - geprueftBis});
        erste = {pruefer.fertig() ? Nutzlast::Json : Nutzlast::KeinJson, true};
      } else {
        pruefer.fertig();
      }
    }
    if (!prueft && cutter.rest() == kZeilenVorraum && ende - kZeilenVorraum >= kPruefenAb) {
      prueft = true;
      geprueftBis = kZeilenVorraum + 1;
    }
    if (prueft) {
      pruefer.weiter({block.get() + geprueftBis, ende - geprueftBis});
      geprueftBis = ende;
    }

    if (!zeilen.empty()) {
      // After a long line the core is taken to write long lines, not to be quiet: the next one is
      // read here at once, rather than wait for the main thread's turn to read its first part.
      if (zeilen.back().length >= kKurzeLesung) letzteLesung = kKurzeLesung;
      const std::size_t anzahl = zeilen.size();
      const std::size_t letztesEnde = zeilen.back().start + zeilen.back().length;
      delivery_->push(block, std::move(zeilen), erste);
      zeilen = {};
      zeilen.reserve(anzahl);
      // The main thread may read kZeilenPolster bytes past the last line handed on while this
      // thread reads on into the same block: a rest too short to keep the next read out of them
      // moves behind them. (A block without room for that is left at the next turn anyway.)
      if (ende < letztesEnde + kZeilenPolster && ende + kZeilenPolster <= kapazitaet) {
        const std::size_t rest = cutter.rest();
        std::memcpy(block.get() + rest + kZeilenPolster, block.get() + rest, ende - rest);
        cutter.moved(rest + kZeilenPolster);
        ende += kZeilenPolster;
      }
    }
  }
}

}  // namespace wivo
