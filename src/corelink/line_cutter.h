#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wivo {

// Cuts the byte stream from the core into lines. The bytes live in a buffer that the caller owns
// and appends to, so the reader can read straight into it and hand whole runs of lines on without
// copying them. The cutter remembers where the incomplete line starts and how far it has already
// looked for a line feed, so a long line arriving in many pieces is scanned only once.
//
// A line is delivered when its line feed has arrived, it is not empty and it is valid UTF-8. A
// carriage return is an ordinary byte. Bytes after the last line feed wait for more input.
class LineCutter {
 public:
  struct Zeile {
    std::size_t anfang;
    std::size_t laenge;
  };

  // `daten[0, ende)` holds the bytes received so far; the bytes the previous calls saw are
  // unchanged. Appends the lines completed since then to `zeilen`, in order.
  void schneiden(const char* daten, std::size_t ende, std::vector<Zeile>& zeilen);

  // The offset at which the incomplete line starts; every byte before it has been cut.
  std::size_t rest() const { return anfang_; }

  // The caller has moved the bytes from rest() on to the front of a buffer.
  void verschoben() {
    gesucht_ -= anfang_;
    anfang_ = 0;
  }

 private:
  std::size_t anfang_ = 0;
  std::size_t gesucht_ = 0;
};

// The cutter with a buffer of its own: feed it chunks as they arrive, it calls back with each
// complete line. For tools and tests that have no buffer of their own to manage.
class LineAssembler {
 public:
  template <class F>
  void annehmen(std::string_view chunk, F&& zeile) {
    puffer_.append(chunk);
    cutter_.schneiden(puffer_.data(), puffer_.size(), zeilen_);
    for (const auto& z : zeilen_) zeile(std::string_view(puffer_.data() + z.anfang, z.laenge));
    zeilen_.clear();
    // Dropping the cut bytes only once they outweigh the rest keeps a long line that arrives in
    // small pieces from being moved again and again.
    if (cutter_.rest() >= puffer_.size() - cutter_.rest()) {
      puffer_.erase(0, cutter_.rest());
      cutter_.verschoben();
    }
  }

  // The bytes that wait for their line feed.
  std::string_view wartend() const { return std::string_view(puffer_).substr(cutter_.rest()); }

 private:
  std::string puffer_;
  LineCutter cutter_;
  std::vector<LineCutter::Zeile> zeilen_;
};

}  // namespace wivo
