#include "corelink/block_pool.h"

#include "corelink/kern_basis.h"

namespace wivo {
namespace {

// Enough for the blocks in flight while the main thread keeps up.
constexpr std::size_t kVorrat = 16;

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
  return Block(speicher.release(),
               [pool = shared_from_this(), size](char* p) { pool->give(p, size); });
}

void BlockPool::give(char* p, std::size_t size) {
  HeapBytes speicher(p);
  bool wecken;
  {
    std::lock_guard lock(mutex_);
    wecken = bytes_ > kUnterwegsGrenze;
    bytes_ -= size;
    if (size == kBlock && spares_.size() < kVorrat) spares_.push_back(std::move(speicher));
  }
  if (wecken) room_.notify_one();
}

bool BlockPool::waitForRoom(std::size_t own) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return stopped_ || bytes_ - own <= kUnterwegsGrenze; });
  return !stopped_;
}

void BlockPool::dropSpares() {
  std::lock_guard lock(mutex_);
  spares_.clear();
}

void BlockPool::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  room_.notify_all();
}

}  // namespace wivo
