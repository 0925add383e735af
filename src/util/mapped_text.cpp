#include "util/mapped_text.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace wivo {
namespace {

constexpr std::size_t kGrosseSeite = std::size_t{2} << 20;

std::size_t aufSeiten(std::size_t n) {
  return (n + kGrosseSeite - 1) / kGrosseSeite * kGrosseSeite;
}

// A mapping of `laenge` bytes (a multiple of 2 MiB) that starts on a 2 MiB boundary, so that the
// kernel can back all of it with huge pages: one more page is mapped and the ends cut off.
char* abbilden(std::size_t laenge) {
  void* p = ::mmap(nullptr, laenge + kGrosseSeite, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto anfang = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t ausgerichtet = (anfang + kGrosseSeite - 1) & ~(kGrosseSeite - 1);
  if (ausgerichtet > anfang) ::munmap(p, ausgerichtet - anfang);
  const std::size_t hinten = kGrosseSeite - (ausgerichtet - anfang);
  if (hinten > 0) ::munmap(reinterpret_cast<char*>(ausgerichtet + laenge), hinten);
  char* daten = reinterpret_cast<char*>(ausgerichtet);
  ::madvise(daten, laenge, MADV_HUGEPAGE);
  return daten;
}

}  // namespace

MappedText::MappedText(std::size_t capacity)
    : data_(abbilden(aufSeiten(capacity))), capacity_(aufSeiten(capacity)) {}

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
  const std::size_t neu = aufSeiten(std::max(size_ + more, capacity_ + capacity_ / 2));
  void* p = ::mremap(data_, capacity_, neu, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(p);
  capacity_ = neu;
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
