#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace wivo {

struct FreeBytes {
  void operator()(char* p) const { std::free(p); }
};
using HeapBytes = std::unique_ptr<char, FreeBytes>;

// Sizes from which a buffer comes from huge pages. Fresh memory costs a page fault per 4 KiB on
// first touch, which on a virtual machine is dearer than copying the page; a buffer for a message
// of several MiB is filled at once, so it is worth taking in 2 MiB pages.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

inline HeapBytes allocateBytes(std::size_t size) {
  if (size < kHugePage) {
    HeapBytes b(static_cast<char*>(std::malloc(size)));
    if (!b) throw std::bad_alloc();
    return b;
  }
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  HeapBytes b(static_cast<char*>(std::aligned_alloc(kHugePage, rounded)));
  if (!b) throw std::bad_alloc();
  ::madvise(b.get(), rounded, MADV_HUGEPAGE);
  return b;
}

// A text in such a buffer, of a capacity fixed when it is made.
class LargeText {
 public:
  LargeText() = default;
  explicit LargeText(std::size_t capacity) : bytes_(allocateBytes(capacity)) {}
  void append(std::string_view part) {
    std::memcpy(bytes_.get() + size_, part.data(), part.size());
    size_ += part.size();
  }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  HeapBytes bytes_;
  std::size_t size_ = 0;
};

}  // namespace wivo
