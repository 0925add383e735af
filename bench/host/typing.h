#pragma once

// Typing into a program's window from outside, as a user would: keys go in through the X
// server's test extension (XTest). The screen is read back with Screen (bildschirm.h).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "bench/host/screen.h"

struct _XDisplay;

namespace wivo::bench {

// The rectangle cut to a screen of this size; nothing when no pixel of it is on the screen.
std::optional<Rect> onScreen(Rect r, int width, int height);

// A connection of its own to the X server. Use it from one thread only.
class Keyboard {
 public:
  // Opens the display of DISPLAY; offen() is false when there is none or it lacks XTest.
  Keyboard();
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  bool isOpen() const { return connection_ != nullptr; }
  const std::string& failure() const { return error_; }

  // The largest viewable top-level window of the process, in root coordinates.
  std::optional<Rect> windowOf(pid_t pid);

  // Gives the window found last the keyboard focus and moves the pointer to its lower right
  // corner, away from what is measured.
  void focus();

  // Presses and releases the key of the keysym (X11 names: "x", "BackSpace"); the time just
  // before the press went out, nothing when the keyboard has no such key.
  std::optional<std::int64_t> press(const std::string& taste);

  // Resizes the window found last, as a window manager would, and waits until the X server has
  // done it. False without a window.
  bool setGroesse(int width, int height);

 private:
  ::_XDisplay* connection_ = nullptr;
  unsigned long window_ = 0;
  Rect rahmen_;
  std::string error_;
};

}  // namespace wivo::bench
