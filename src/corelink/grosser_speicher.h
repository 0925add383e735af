#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace wivo {

struct Freigeben {
  void operator()(char* p) const { std::free(p); }
};
using Speicher = std::unique_ptr<char, Freigeben>;

// Sizes from which a buffer comes from huge pages. Fresh memory costs a page fault per 4 KiB on
// first touch, which on a virtual machine is dearer than copying the page; a buffer for a message
// of several MiB is filled at once, so it is worth taking in 2 MiB pages.
inline constexpr std::size_t kGrosseSeite = std::size_t{2} << 20;

inline Speicher speicherHolen(std::size_t groesse) {
  if (groesse < kGrosseSeite) {
    Speicher s(static_cast<char*>(std::malloc(groesse)));
    if (!s) throw std::bad_alloc();
    return s;
  }
  const std::size_t gerundet = (groesse + kGrosseSeite - 1) / kGrosseSeite * kGrosseSeite;
  Speicher s(static_cast<char*>(std::aligned_alloc(kGrosseSeite, gerundet)));
  if (!s) throw std::bad_alloc();
  ::madvise(s.get(), gerundet, MADV_HUGEPAGE);
  return s;
}

// A text in such a buffer.
class GrosserText {
 public:
  GrosserText() = default;
  explicit GrosserText(std::size_t kapazitaet) : speicher_(speicherHolen(kapazitaet)) {}
  void anhaengen(std::string_view teil) {
    std::memcpy(speicher_.get() + groesse_, teil.data(), teil.size());
    groesse_ += teil.size();
  }
  std::string_view sicht() const { return {speicher_.get(), groesse_}; }

 private:
  Speicher speicher_;
  std::size_t groesse_ = 0;
};

}  // namespace wivo
