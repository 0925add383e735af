#include "util/mapped_text.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace wivo {
namespace {

constexpr std::size_t kLargeSeite = std::size_t{2} << 20;

std::size_t onSeiten(std::size_t n) { return (n + kLargeSeite - 1) / kLargeSeite * kLargeSeite; }

// A mapping of `length` bytes (a multiple of 2 MiB) that starts on a 2 MiB boundary, so that the
// kernel can back all of it with huge pages: one more page is mapped and the ends cut off.
char* map(std::size_t length) {
  void* p = ::mmap(nullptr, length + kLargeSeite, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto opening = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (opening + kLargeSeite - 1) & ~(kLargeSeite - 1);
  if (aligned > opening) ::munmap(p, aligned - opening);
  const std::size_t back = kLargeSeite - (aligned - opening);
  if (back > 0) ::munmap(reinterpret_cast<char*>(aligned + length), back);
  char* blob = reinterpret_cast<char*>(aligned);
  ::madvise(blob, length, MADV_HUGEPAGE);
  return blob;
}

}  // namespace

MappedText::MappedText(std::size_t capacity)
    : data_(map(onSeiten(capacity))), capacity_(onSeiten(capacity)) {}

MappedText::~MappedText() {
  if (data_) ::munmap(data_, capacity_);
}

MappedText::MappedText(MappedText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

MappedText& MappedText::operator=(MappedText&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void MappedText::reserveMore(std::size_t more) {
  if (more <= capacity_ - size_) return;
  if (!data_) {
    *this = MappedText(more);
    return;
  }
  // Half as much again, so that a text that keeps outgrowing its estimate is moved few times.
  const std::size_t fresh = onSeiten(std::max(size_ + more, capacity_ + capacity_ / 2));
  void* p = ::mremap(data_, capacity_, fresh, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(p);
  capacity_ = fresh;
  ::madvise(data_, capacity_, MADV_HUGEPAGE);
}

void MappedText::append(std::string_view part) {
  reserveMore(part.size());
  std::memcpy(end(), part.data(), part.size());
  size_ += part.size();
}

void MappedText::push_back(char c) {
  reserveMore(1);
  data_[size_++] = c;
}

}  // namespace wivo
