#pragma once

// Reads what an X screen shows: a rectangle of the root window, sampled again and again, so that
// a benchmark can tell when a colour appears on screen. Times are CLOCK_MONOTONIC nanoseconds, as
// everywhere in the driver (bench/host/protokoll.h).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wivo::bench {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 1;
  int height = 1;
};

// One sample of a rectangle. The server read the pixels between `requestNs` (just before the
// request) and `timeNs` (just after the answer): what it shows was on screen by `timeNs`.
struct Probe {
  Rect area;
  std::vector<std::uint32_t> pixel;  // 0xRRGGBB, row by row
  std::int64_t requestNs = 0;
  std::int64_t timeNs = 0;

  std::uint32_t at(int x, int y) const {
    return pixel[std::size_t(y) * std::size_t(area.width) + std::size_t(x)];
  }
};

// Whether every pixel of the sample is `farbe` (0xRRGGBB), each channel within `tolerance`.
bool everywhere(const Probe& probe, std::uint32_t farbe, int tolerance = 0);

using Condition = std::function<bool(const Probe&)>;

// A connection of its own to the X server. Use it from one thread only.
class Screen {
 public:
  // The display of the environment's DISPLAY when `display` is empty.
  explicit Screen(const std::string& display = "");
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  bool isOpen() const { return connection_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }

  // One sample; nothing when the rectangle does not lie wholly on the screen or the server
  // refuses.
  std::optional<Probe> take(const Rect& r);

  // Samples `r` every `distance` until `condition` holds, and gives that first sample; nothing
  // when it has not held by `untilNs`.
  std::optional<Probe> waitIt(const Rect& r, const Condition& condition, std::int64_t untilNs,
                              std::chrono::microseconds distance = std::chrono::milliseconds(1));

 private:
  struct XConnection;
  XConnection* connection_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

// Watches several rectangles from a thread of its own while the caller does something else
// (starts a program, reads its answers): samples each every `distance` from construction on and
// keeps the time of the first sample at which its condition held.
class Watch {
 public:
  struct Target {
    Rect area;
    Condition condition;
  };

  explicit Watch(std::vector<Target> targets,
                 std::chrono::microseconds distance = std::chrono::milliseconds(1),
                 const std::string& display = "");
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // False when the display could not be opened; then nothing is ever seen.
  bool isOpen() const { return open_; }

  // The `timeNs` of the first sample at which target `i` held; nothing while it has not.
  std::optional<std::int64_t> when(std::size_t i) const;

  // Waits until every target has held, at most until `untilNs`; true when all have.
  bool allUntil(std::int64_t untilNs) const;

  // Stops sampling; the times found so far stay.
  void hold();

 private:
  void run(std::string display, std::chrono::microseconds distance);

  std::vector<Target> targets_;
  std::unique_ptr<std::atomic<std::int64_t>[]> times_;  // 0 while not seen
  std::atomic<bool> halt_{false};
  std::atomic<bool> done_{false};
  bool open_ = false;
  std::thread thread_;
};

}  // namespace wivo::bench
