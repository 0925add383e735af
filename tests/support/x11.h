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

struct Punkt {
  int x = 0;
  int y = 0;
};

// The colours (0xRRGGBB) that the display shows at these points of its root window, all from one
// picture (xwd); nothing when xwd fails or a point lies off the screen.
std::optional<std::vector<std::uint32_t>> bildschirmFarben(const std::vector<Punkt>& punkte);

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

// An X server of the test's own with two monitors: Xorg with the dummy video driver, its first
// output 1920 × 1080 (the primary monitor, at the origin) and its second 1280 × 1024, beside it
// on the right or above it. No window manager, so each monitor's work area is the whole monitor.
// While it lives, DISPLAY names it in the test's process. Xorg runs only for root here.
class ZweiMonitore {
 public:
  enum class Lage { Daneben, Darueber };
  explicit ZweiMonitore(Lage lage);
  ~ZweiMonitore();
  ZweiMonitore(const ZweiMonitore&) = delete;
  ZweiMonitore& operator=(const ZweiMonitore&) = delete;

  // Empty when the server or its monitors could not be set up; `fehler` then says why.
  const std::string& display() const { return display_; }
  const std::string& fehler() const { return fehler_; }
  // The monitors in root coordinates: the primary first.
  Geometrie gross() const { return gross_; }
  Geometrie klein() const { return klein_; }

 private:
  std::unique_ptr<TempFolder> ordner_;
  pid_t pid_ = -1;
  std::string display_;
  std::string fehler_;
  std::optional<std::string> vorher_;
  Geometrie gross_;
  Geometrie klein_;
};

}  // namespace wivo::support
