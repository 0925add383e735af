#include "corelink/block_pool.h"

#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <utility>

#include "corelink/kern_basis.h"

namespace wivo {
namespace {

// Enough for the blocks in flight while the main thread keeps up.
constexpr std::size_t kVorrat = 16;
// Kept blocks pay off while lines flow; once the core has been quiet this long (in milliseconds)
// they go.
constexpr int kVorratFrist = 1000;

// Large blocks are mappings in whole 2 MiB pages, taken in huge pages where the kernel allows.
constexpr std::size_t kSeite = std::size_t{2} << 20;

std::size_t aufSeiten(std::size_t n) { return (n + kSeite - 1) / kSeite * kSeite; }

// A mapping of `laenge` bytes (a multiple of 2 MiB) on a 2 MiB boundary: one page more is mapped
// and the ends cut off.
char* abbilden(std::size_t laenge) {
  void* p =
      ::mmap(nullptr, laenge + kSeite, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto anfang = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t ausgerichtet = (anfang + kSeite - 1) & ~(kSeite - 1);
  if (ausgerichtet > anfang) ::munmap(p, ausgerichtet - anfang);
  const std::size_t hinten = kSeite - (ausgerichtet - anfang);
  if (hinten > 0) ::munmap(reinterpret_cast<char*>(ausgerichtet + laenge), hinten);
  char* daten = reinterpret_cast<char*>(ausgerichtet);
  ::madvise(daten, laenge, MADV_HUGEPAGE);
  return daten;
}

// The mapping `p` of `alt` bytes made `neu` bytes long. The kernel moves page tables, not bytes:
// the pages touched so far stay as they are.
char* wachsen(char* p, std::size_t alt, std::size_t neu) {
  void* q = ::mremap(p, alt, neu, MREMAP_MAYMOVE);
  if (q == MAP_FAILED) throw std::bad_alloc();
  ::madvise(q, neu, MADV_HUGEPAGE);
  return static_cast<char*>(q);
}

}  // namespace

BlockPool::~BlockPool() {
  if (large_) ::munmap(large_, largeSize_ + kZeilenPolster);
}

Block BlockPool::take(std::size_t size) {
  HeapBytes speicher;
  {
    std::lock_guard lock(mutex_);
    bytes_ += size;
    if (size == kBlock && !spares_.empty()) {
      speicher = std::move(spares_.back());
      spares_.pop_back();
    }
  }
  if (!speicher) speicher = allocateBytes(size + kZeilenPolster);
  return Block(speicher.release(), Rueckgabe{shared_from_this(), size, false});
}

Block BlockPool::takeLarge(std::size_t& size) {
  // The room behind the line belongs to the mapping; `size` is what is left in front of it.
  const std::size_t gewuenscht = aufSeiten(size + kZeilenPolster);
  char* p = nullptr;
  std::size_t laenge = 0;
  {
    std::lock_guard lock(mutex_);
    p = std::exchange(large_, nullptr);
    laenge = p ? std::exchange(largeSize_, 0) + kZeilenPolster : 0;
  }
  if (!p) {
    laenge = gewuenscht;
    p = abbilden(laenge);
  } else if (laenge < gewuenscht) {
    try {
      p = wachsen(p, laenge, gewuenscht);
    } catch (const std::bad_alloc&) {
      ::munmap(p, laenge);
      throw;
    }
    laenge = gewuenscht;
  }
  size = laenge - kZeilenPolster;
  {
    std::lock_guard lock(mutex_);
    bytes_ += size;
  }
  return Block(p, Rueckgabe{shared_from_this(), size, true});
}

bool BlockPool::growLarge(Block& block, std::size_t& size, std::size_t needed) {
  Rueckgabe* rueckgabe = std::get_deleter<Rueckgabe>(block);
  if (rueckgabe == nullptr || !rueckgabe->large || block.use_count() != 1) return false;
  // At least twice as long, so that a very long line grows a few times only.
  const std::size_t neu = aufSeiten(std::max(needed, 2 * size) + kZeilenPolster);
  char* p = wachsen(block.get(), size + kZeilenPolster, neu);
  // The old holder no longer owns the mapping: the new one does, with the new length.
  rueckgabe->gone = true;
  const std::size_t alt = size;
  size = neu - kZeilenPolster;
  {
    std::lock_guard lock(mutex_);
    bytes_ += size - alt;
  }
  block = Block(p, Rueckgabe{shared_from_this(), size, true});
  return true;
}

void BlockPool::give(char* p, std::size_t size, bool large) {
  HeapBytes speicher(large ? nullptr : p);
  char* weg = nullptr;  // unmapped outside the lock
  std::size_t wegLaenge = 0;
  bool wecken;
  {
    std::lock_guard lock(mutex_);
    wecken = bytes_ > kUnterwegsGrenze;
    bytes_ -= size;
    if (!large) {
      if (size == kBlock && spares_.size() < kVorrat) spares_.push_back(std::move(speicher));
    } else if (size <= kUnterwegsGrenze && size > largeSize_) {
      weg = std::exchange(large_, p);
      wegLaenge = std::exchange(largeSize_, size);
    } else {
      weg = p;
      wegLaenge = size;
    }
  }
  if (weg) ::munmap(weg, wegLaenge + kZeilenPolster);
  if (wecken) room_.notify_one();
}

bool BlockPool::waitForRoom(std::size_t own) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return stopped_ || bytes_ - own <= kUnterwegsGrenze; });
  return !stopped_;
}

bool BlockPool::waitReadable(int fd, int stopFd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  int frist = kVorratFrist;
  for (;;) {
    const int bereit = ::poll(fds, 2, frist);
    if (bereit > 0) break;
    if (bereit == 0) {
      dropSpares();
      frist = -1;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return (fds[1].revents & POLLIN) == 0;
}

void BlockPool::dropSpares() {
  std::vector<HeapBytes> kleine;
  char* gross = nullptr;
  std::size_t grossLaenge = 0;
  {
    std::lock_guard lock(mutex_);
    kleine.swap(spares_);
    gross = std::exchange(large_, nullptr);
    grossLaenge = std::exchange(largeSize_, 0);
  }
  if (gross) ::munmap(gross, grossLaenge + kZeilenPolster);
}

void BlockPool::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  room_.notify_all();
}

}  // namespace wivo
