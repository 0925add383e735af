#pragma once

// Typing into a program's window from outside, as a user would: keys go in through the X
// server's test extension (XTest). The screen is read back with Bildschirm (bildschirm.h).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "bench/host/bildschirm.h"

struct _XDisplay;

namespace wivo::bench {

// The rectangle cut to a screen of this size; nothing when no pixel of it is on the screen.
std::optional<Rechteck> aufBildschirm(Rechteck r, int breite, int hoehe);

// A connection of its own to the X server. Use it from one thread only.
class Tastatur {
 public:
  // Opens the display of DISPLAY; offen() is false when there is none or it lacks XTest.
  Tastatur();
  ~Tastatur();
  Tastatur(const Tastatur&) = delete;
  Tastatur& operator=(const Tastatur&) = delete;

  bool offen() const { return anzeige_ != nullptr; }
  const std::string& fehler() const { return fehler_; }

  // The largest viewable top-level window of the process, in root coordinates.
  std::optional<Rechteck> fensterVon(pid_t pid);

  // Gives the window found last the keyboard focus and moves the pointer to its lower right
  // corner, away from what is measured.
  void fokussieren();

  // Presses and releases the key of the keysym (X11 names: "x", "BackSpace"); the time just
  // before the press went out, nothing when the keyboard has no such key.
  std::optional<std::int64_t> druecken(const std::string& taste);

  // Resizes the window found last, as a window manager would, and waits until the X server has
  // done it. False without a window.
  bool groesseSetzen(int breite, int hoehe);

 private:
  ::_XDisplay* anzeige_ = nullptr;
  unsigned long fenster_ = 0;
  Rechteck rahmen_;
  std::string fehler_;
};

}  // namespace wivo::bench
