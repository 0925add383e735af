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

struct Rechteck {
  int x = 0;
  int y = 0;
  int breite = 1;
  int hoehe = 1;
};

// One sample of a rectangle. The server read the pixels between `anfrageNs` (just before the
// request) and `zeitNs` (just after the answer): what it shows was on screen by `zeitNs`.
struct Probe {
  Rechteck flaeche;
  std::vector<std::uint32_t> pixel;  // 0xRRGGBB, row by row
  std::int64_t anfrageNs = 0;
  std::int64_t zeitNs = 0;

  std::uint32_t at(int x, int y) const {
    return pixel[std::size_t(y) * std::size_t(flaeche.breite) + std::size_t(x)];
  }
};

// Whether every pixel of the sample is `farbe` (0xRRGGBB), each channel within `toleranz`.
bool ueberall(const Probe& probe, std::uint32_t farbe, int toleranz = 0);

using Bedingung = std::function<bool(const Probe&)>;

// A connection of its own to the X server. Use it from one thread only.
class Bildschirm {
 public:
  // The display of the environment's DISPLAY when `display` is empty.
  explicit Bildschirm(const std::string& display = "");
  ~Bildschirm();
  Bildschirm(const Bildschirm&) = delete;
  Bildschirm& operator=(const Bildschirm&) = delete;

  bool offen() const { return anzeige_ != nullptr; }
  int breite() const { return breite_; }
  int hoehe() const { return hoehe_; }

  // One sample; nothing when the rectangle does not lie wholly on the screen or the server
  // refuses.
  std::optional<Probe> aufnehmen(const Rechteck& r);

  // Samples `r` every `abstand` until `bedingung` holds, and gives that first sample; nothing
  // when it has not held by `bisNs`.
  std::optional<Probe> warten(const Rechteck& r, const Bedingung& bedingung, std::int64_t bisNs,
                              std::chrono::microseconds abstand = std::chrono::milliseconds(1));

 private:
  struct Anzeige;
  Anzeige* anzeige_ = nullptr;
  int breite_ = 0;
  int hoehe_ = 0;
};

// Watches several rectangles from a thread of its own while the caller does something else
// (starts a program, reads its answers): samples each every `abstand` from construction on and
// keeps the time of the first sample at which its condition held.
class Wache {
 public:
  struct Ziel {
    Rechteck flaeche;
    Bedingung bedingung;
  };

  explicit Wache(std::vector<Ziel> ziele,
                 std::chrono::microseconds abstand = std::chrono::milliseconds(1),
                 const std::string& display = "");
  ~Wache();
  Wache(const Wache&) = delete;
  Wache& operator=(const Wache&) = delete;

  // False when the display could not be opened; then nothing is ever seen.
  bool offen() const { return offen_; }

  // The `zeitNs` of the first sample at which target `i` held; nothing while it has not.
  std::optional<std::int64_t> zeit(std::size_t i) const;

  // Waits until every target has held, at most until `bisNs`; true when all have.
  bool alleBis(std::int64_t bisNs) const;

  // Stops sampling; the times found so far stay.
  void anhalten();

 private:
  void laufen(std::string display, std::chrono::microseconds abstand);

  std::vector<Ziel> ziele_;
  std::unique_ptr<std::atomic<std::int64_t>[]> zeiten_;  // 0 while not seen
  std::atomic<bool> halt_{false};
  std::atomic<bool> fertig_{false};
  bool offen_ = false;
  std::thread faden_;
};

}  // namespace wivo::bench
