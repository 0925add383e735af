#pragma once

// The X display as tests drive and read it: xdotool for the pointer, the keyboard and window
// geometry, xwd for pictures, xclip for the clipboard, and an Xvfb server of a test's own.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/processes.h"

namespace wivo::support {

struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Geometry& g);

Output xdo(const std::vector<std::string>& arguments);

// A window's frame in X root coordinates; nothing when the window is gone.
std::optional<Geometry> geometry(const std::string& window);

// The size of the display's screen.
Geometry screen();

// Writes a picture of the whole display to `file`, as an X window dump (xwd).
bool screenshot(const fs::path& file);

struct Point {
  int x = 0;
  int y = 0;
};

// The colours (0xRRGGBB) that the display shows at these points of its root window, all from one
// picture (xwd); nothing when xwd fails or a point lies off the screen.
std::optional<std::vector<std::uint32_t>> screenColours(const std::vector<Point>& points);

// Whether two colours (0xRRGGBB) are the same but for rounding: each channel within 2.
inline bool sameColour(std::uint32_t a, std::uint32_t b) {
  for (int s = 0; s < 24; s += 8) {
    const int d = int((a >> s) & 0xff) - int((b >> s) & 0xff);
    if (d < -2 || d > 2) return false;
  }
  return true;
}

// The command that owns the clipboard with `text` until it is stopped or another program takes
// the clipboard: start it and wait until `clipboard()` gives the text.
std::vector<std::string> clipboardCommand(const std::string& text);

// The text on the clipboard.
std::string clipboard();

// An X server of the test's own (Xvfb, no window manager) with one screen of this size in pixels,
// for tests that need another screen than the suite's. While it lives, DISPLAY names it in the
// test's process, so xdotool and every host started from then on use it.
class OwnScreen {
 public:
  OwnScreen(int width, int height);
  ~OwnScreen();
  OwnScreen(const OwnScreen&) = delete;
  OwnScreen& operator=(const OwnScreen&) = delete;

  // The display's name once the server accepts clients; empty when it could not be started.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::optional<std::string> before_;
};

// An X server of the test's own with two monitors: Xorg with the dummy video driver, its first
// output 1920 × 1080 (the primary monitor, at the origin) and its second 1280 × 1024, beside it
// on the right or above it. No window manager, so each monitor's work area is the whole monitor.
// While it lives, DISPLAY names it in the test's process. Xorg runs only for root here.
class TwoMonitors {
 public:
  enum class Position { Beside, Above };
  explicit TwoMonitors(Position position);
  ~TwoMonitors();
  TwoMonitors(const TwoMonitors&) = delete;
  TwoMonitors& operator=(const TwoMonitors&) = delete;

  // Empty when the server or its monitors could not be set up; `failure` then says why.
  const std::string& display() const { return display_; }
  const std::string& failure() const { return error_; }
  // The monitors in root coordinates: the primary first.
  Geometry big() const { return large_; }
  Geometry small() const { return small_; }

 private:
  std::unique_ptr<TempFolder> folder_;
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
  std::optional<std::string> before_;
  Geometry large_;
  Geometry small_;
};

}  // namespace wivo::support
