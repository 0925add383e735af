/*
 * Lends buffers whose shared_ptr deleter returns them through give, so a block finds its way back
 * from whichever thread drops it last. Taking adds the block's size to bytes_ and giving subtracts
 * the same size, whether the memory is then kept or freed. waitForRoom sleeps on that count until
 * give or stop wakes it, and waitReadable empties the kept memory after a quiet second.
 */
#include "corelink/block_pool.h"

#include <poll.h>

#include <cerrno>
#include <utility>

#include "corelink/kern_basis.h"

namespace wivo {
namespace {

// Enough for the blocks in flight while the main thread keeps up.
constexpr std::size_t kVorrat = 16;
// Kept blocks pay off while lines flow; once the core has been quiet this long (in milliseconds)
// they go.
constexpr int kVorratFrist = 1000;

}  // namespace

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
  // The deleter's reference keeps the pool alive until the block is back.
  return Block(speicher.release(),
               [pool = shared_from_this(), size](char* p) { pool->give(p, size); });
}

Block BlockPool::takeLarge(std::size_t& size) {
  HeapBytes speicher;
  {
    std::lock_guard lock(mutex_);
    if (large_ && largeSize_ >= size) {
      speicher = std::move(large_);
      // A kept 3 MiB block serves a 2 MiB request and counts as 3 MiB, the size give later
      // subtracts.
      size = std::exchange(largeSize_, 0);
    }
    bytes_ += size;
  }
  if (!speicher) speicher = allocateBytes(size + kZeilenPolster);
  const std::size_t groesse = size;
  return Block(speicher.release(),
               [pool = shared_from_this(), groesse](char* p) { pool->give(p, groesse); });
}

void BlockPool::give(char* p, std::size_t size) {
  HeapBytes speicher(p);
  HeapBytes kleiner;  // freed outside the lock
  bool wecken;
  {
    std::lock_guard lock(mutex_);
    // Read before the subtraction: a waiter sleeps only while bytes_ exceeds the limit, so
    // otherwise nobody needs waking.
    wecken = bytes_ > kUnterwegsGrenze;
    bytes_ -= size;
    if (size == kBlock && spares_.size() < kVorrat) {
      spares_.push_back(std::move(speicher));
    } else if (size > kBlock && size <= kUnterwegsGrenze && size > largeSize_) {
      kleiner = std::exchange(large_, std::move(speicher));
      largeSize_ = size;
    }
  }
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
      // Nothing is kept now, so the next wait needs no timeout.
      frist = -1;
    } else if (errno != EINTR) {
      return false;
    }
  }
  // A readable stopFd wins over pending input; a hang-up on fd alone returns true.
  return (fds[1].revents & POLLIN) == 0;
}

void BlockPool::dropSpares() {
  std::vector<HeapBytes> kleine;
  HeapBytes gross;
  {
    std::lock_guard lock(mutex_);
    kleine.swap(spares_);
    gross = std::move(large_);
    largeSize_ = 0;
  }
}

void BlockPool::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  room_.notify_all();
}

}  // namespace wivo
