#include "corelink/block_pool.h"

#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <utility>

#include "corelink/kern_base.h"

namespace wivo {
namespace {

// Enough for the blocks in flight while the main thread keeps up.
constexpr std::size_t kStock = 16;
// Kept blocks pay off while lines flow; once the core has been quiet this long (in milliseconds)
// they go.
constexpr int kStockDeadline = 1000;

// Large blocks are mappings in whole 2 MiB pages, taken in huge pages where the kernel allows.
constexpr std::size_t kSeite = std::size_t{2} << 20;

std::size_t onSeiten(std::size_t n) { return (n + kSeite - 1) / kSeite * kSeite; }

// A mapping of `length` bytes (a multiple of 2 MiB) on a 2 MiB boundary: one page more is mapped
// and the ends cut off.
char* map(std::size_t length) {
  void* p =
      ::mmap(nullptr, length + kSeite, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto opening = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (opening + kSeite - 1) & ~(kSeite - 1);
  if (aligned > opening) ::munmap(p, aligned - opening);
  const std::size_t back = kSeite - (aligned - opening);
  if (back > 0) ::munmap(reinterpret_cast<char*>(aligned + length), back);
  char* blob = reinterpret_cast<char*>(aligned);
  ::madvise(blob, length, MADV_HUGEPAGE);
  return blob;
}

// The mapping `p` of `alt` bytes made `fresh` bytes long. The kernel moves page tables, not bytes:
// the pages touched so far stay as they are.
char* grow(char* p, std::size_t alt, std::size_t fresh) {
  void* q = ::mremap(p, alt, fresh, MREMAP_MAYMOVE);
  if (q == MAP_FAILED) throw std::bad_alloc();
  ::madvise(q, fresh, MADV_HUGEPAGE);
  return static_cast<char*>(q);
}

}  // namespace

BlockPool::~BlockPool() {
  if (large_) ::munmap(large_, largeSize_ + kZeilenPadding);
}

Block BlockPool::take(std::size_t size) {
  HeapBytes memory;
  {
    std::lock_guard lock(mutex_);
    bytes_ += size;
    if (size == kBlock && !spares_.empty()) {
      memory = std::move(spares_.back());
      spares_.pop_back();
    }
  }
  if (!memory) memory = allocateBytes(size + kZeilenPadding);
  return Block(memory.release(), Result{shared_from_this(), size, false});
}

Block BlockPool::takeLarge(std::size_t& size) {
  // The room behind the line belongs to the mapping; `size` is what is left in front of it.
  const std::size_t wanted = onSeiten(size + kZeilenPadding);
  char* p = nullptr;
  std::size_t length = 0;
  {
    std::lock_guard lock(mutex_);
    p = std::exchange(large_, nullptr);
    length = p ? std::exchange(largeSize_, 0) + kZeilenPadding : 0;
  }
  if (!p) {
    length = wanted;
    p = map(length);
  } else if (length < wanted) {
    try {
      p = grow(p, length, wanted);
    } catch (const std::bad_alloc&) {
      ::munmap(p, length);
      throw;
    }
    length = wanted;
  }
  size = length - kZeilenPadding;
  {
    std::lock_guard lock(mutex_);
    bytes_ += size;
  }
  return Block(p, Result{shared_from_this(), size, true});
}

bool BlockPool::growLarge(Block& block, std::size_t& size, std::size_t needed) {
  Result* result = std::get_deleter<Result>(block);
  if (result == nullptr || !result->large || block.use_count() != 1) return false;
  // At least twice as long, so that a very long line grows a few times only.
  const std::size_t fresh = onSeiten(std::max(needed, 2 * size) + kZeilenPadding);
  char* p = grow(block.get(), size + kZeilenPadding, fresh);
  // The old holder no longer owns the mapping: the new one does, with the new length.
  result->gone = true;
  const std::size_t alt = size;
  size = fresh - kZeilenPadding;
  {
    std::lock_guard lock(mutex_);
    bytes_ += size - alt;
  }
  block = Block(p, Result{shared_from_this(), size, true});
  return true;
}

void BlockPool::give(char* p, std::size_t size, bool large) {
  HeapBytes memory(large ? nullptr : p);
  char* gone = nullptr;  // unmapped outside the lock
  std::size_t goneLength = 0;
  bool wake;
  {
    std::lock_guard lock(mutex_);
    wake = bytes_ > kUnderwayLimit;
    bytes_ -= size;
    if (!large) {
      if (size == kBlock && spares_.size() < kStock) spares_.push_back(std::move(memory));
    } else if (size <= kUnderwayLimit && size > largeSize_) {
      gone = std::exchange(large_, p);
      goneLength = std::exchange(largeSize_, size);
    } else {
      gone = p;
      goneLength = size;
    }
  }
  if (gone) ::munmap(gone, goneLength + kZeilenPadding);
  if (wake) room_.notify_one();
}

bool BlockPool::waitForRoom(std::size_t own) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return stopped_ || bytes_ - own <= kUnderwayLimit; });
  return !stopped_;
}

bool BlockPool::waitReadable(int fd, int stopFd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  int deadline = kStockDeadline;
  for (;;) {
    const int bereit = ::poll(fds, 2, deadline);
    if (bereit > 0) break;
    if (bereit == 0) {
      dropSpares();
      deadline = -1;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return (fds[1].revents & POLLIN) == 0;
}

void BlockPool::dropSpares() {
  std::vector<HeapBytes> small;
  char* big = nullptr;
  std::size_t largeLength = 0;
  {
    std::lock_guard lock(mutex_);
    small.swap(spares_);
    big = std::exchange(large_, nullptr);
    largeLength = std::exchange(largeSize_, 0);
  }
  if (big) ::munmap(big, largeLength + kZeilenPadding);
}

void BlockPool::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  room_.notify_all();
}

}  // namespace wivo
