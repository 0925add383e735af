#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wivo {

// Screen geometry in points, origin at the lower left of the primary screen, y growing upwards.
struct Point {
  double x = 0;
  double y = 0;
};

struct Size {
  double width = 0;
  double height = 0;
};

struct Frame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  bool operator==(const Frame&) const = default;
};

// sRGB components from 0 to 1.
struct Colour {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  bool operator==(const Colour&) const = default;
};

// A read-only run of bytes whose storage is kept alive by `owner` (a mapped file, a string, ...),
// so a body can cross into the toolkit without being copied.
struct Bytes {
  const char* data = nullptr;
  std::size_t size = 0;
  std::shared_ptr<const void> owner;

  std::string_view view() const { return {data, size}; }
};

// A body read piece by piece from where it lies, so that serving it never costs its size.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  virtual std::uint64_t size() const = 0;
  // Copies up to `length` bytes from `offset` into `buffer` and gives their count, 0 only at the
  // end. Nothing once the source no longer holds the body it held when the answer was made.
  virtual std::optional<std::size_t> read(std::uint64_t offset, char* buffer,
                                          std::size_t length) = 0;
};

struct SchemeResponse {
  int status = 404;
  std::string url;  // the request's URL, unchanged
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;                          // unless `stream` is set
  std::shared_ptr<BodyStream> stream;  // a body too large to hold, read while it is sent
};

// An error as the user is shown it: its description is what `notice` displays.
struct Error {
  std::string domain;
  int code = 0;
  std::string description;
};

}  // namespace wivo
