#pragma once

// The X display as tests drive and read it: xdotool for the pointer, the keyboard and window
// geometry, xwd for pictures, xclip for the clipboard, and an Xvfb server of a test's own.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/processes.h"

namespace wivo::support {

struct Geometrie {
  int x = 0;
  int y = 0;
  int breite = 0;
  int hoehe = 0;
  bool operator==(const Geometrie&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Geometrie& g);

Ausgabe xdo(const std::vector<std::string>& argumente);

// A window's frame in X root coordinates; nothing when the window is gone.
std::optional<Geometrie> geometrie(const std::string& fenster);

// The size of the display's screen.
Geometrie bildschirm();

// Writes a picture of the whole display to `datei`, as an X window dump (xwd).
bool bildschirmfoto(const fs::path& datei);

// The command that owns the clipboard with `text` until it is stopped or another program takes
// the clipboard: start it and wait until `ablage()` gives the text.
std::vector<std::string> ablageBefehl(const std::string& text);

// The text on the clipboard.
std::string ablage();

// An X server of the test's own (Xvfb, no window manager) with one screen of this size in pixels,
// for tests that need another screen than the suite's. While it lives, DISPLAY names it in the
// test's process, so xdotool and every host started from then on use it.
class EigenerBildschirm {
 public:
  EigenerBildschirm(int breite, int hoehe);
  ~EigenerBildschirm();
  EigenerBildschirm(const EigenerBildschirm&) = delete;
  EigenerBildschirm& operator=(const EigenerBildschirm&) = delete;

  // The display's name once the server accepts clients; empty when it could not be started.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::optional<std::string> vorher_;
};

}  // namespace wivo::support
