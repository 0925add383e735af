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
  struct Span {
    std::size_t start;
    std::size_t length;
  };

  // `data[0, end)` holds the bytes received so far; the bytes the previous calls saw are
  // unchanged. Appends the lines completed since then to `lines`, in order.
  void cut(const char* data, std::size_t end, std::vector<Span>& lines);

  // The offset at which the incomplete line starts; every byte before it has been cut.
  std::size_t rest() const { return start_; }

  // The caller has moved the bytes from rest() on to offset `to` of a buffer.
  void moved(std::size_t to = 0) {
    searched_ = searched_ - start_ + to;
    start_ = to;
  }

 private:
  std::size_t start_ = 0;
  std::size_t searched_ = 0;
};

// The cutter with a buffer of its own: feed it chunks as they arrive, it calls back with each
// complete line. For tools and tests that have no buffer of their own to manage.
class LineAssembler {
 public:
  template <class F>
  void feed(std::string_view chunk, F&& line) {
    buffer_.append(chunk);
    cutter_.cut(buffer_.data(), buffer_.size(), lines_);
    for (const auto& s : lines_) line(std::string_view(buffer_.data() + s.start, s.length));
    lines_.clear();
    // Dropping the cut bytes only once they outweigh the rest keeps a long line that arrives in
    // small pieces from being moved again and again.
    if (cutter_.rest() >= buffer_.size() - cutter_.rest()) {
      buffer_.erase(0, cutter_.rest());
      cutter_.moved();
    }
  }

  // The bytes that wait for their line feed.
  std::string_view pending() const { return std::string_view(buffer_).substr(cutter_.rest()); }

 private:
  std::string buffer_;
  LineCutter cutter_;
  std::vector<LineCutter::Span> lines_;
};

}  // namespace wivo
