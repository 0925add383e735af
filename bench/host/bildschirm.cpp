/*
 * Reads rectangles of an X root window and notes when a condition on their pixels first holds. A
 * sample becomes 0xRRGGBB values with the clock read on both sides of the server request; waiting
 * repeats such samples until one fits or the deadline passes. The watch does the same for several
 * targets on its own thread, which opens its own display connection. That thread and the caller
 * share only atomics: one time per target, where 0 means not seen, and the stop and finished
 * flags.
 */
#include "bench/host/bildschirm.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstdlib>
#include <future>
#include <mutex>

#include "bench/host/protokoll.h"

namespace wivo::bench {
namespace {

// Xlib's default handler ends the process on any protocol error; a sample the server refuses
// (a screen that changed under us) is only a sample that did not come.
int fehlerUebergehen(Display*, XErrorEvent*) { return 0; }

// The value of the channel that `maske` selects, scaled to 0–255.
std::uint32_t kanal(unsigned long pixel, unsigned long maske) {
  // An empty mask has no lowest set bit to shift to and would make the divisor below zero.
  if (maske == 0) return 0;
  const int verschiebung = std::countr_zero(maske);
  const unsigned long breite = maske >> verschiebung;
  // With mask 0xf800 the shift is 11 and the maximum 31, so a raw 16 gives 16 * 255 / 31 = 131.
  return std::uint32_t(((pixel & maske) >> verschiebung) * 255 / breite);
}

bool nah(std::uint32_t a, std::uint32_t b, int toleranz) {
  for (int s = 0; s < 24; s += 8) {
    // Signed, so that a darker channel gives a negative difference instead of wrapping.
    const int d = int((a >> s) & 0xff) - int((b >> s) & 0xff);
    if (d > toleranz || d < -toleranz) return false;
  }
  return true;
}

}  // namespace

bool ueberall(const Probe& probe, std::uint32_t farbe, int toleranz) {
  // Without this an empty sample would match every colour, as the loop would find nothing to
  // reject.
  if (probe.pixel.empty()) return false;
  for (std::uint32_t p : probe.pixel) {
    if (!nah(p, farbe, toleranz)) return false;
  }
  return true;
}

struct Bildschirm::Anzeige {
  Display* x = nullptr;
  Window wurzel = 0;
};

Bildschirm::Bildschirm(const std::string& display) {
  static std::once_flag einmal;
  std::call_once(einmal, [] { XSetErrorHandler(&fehlerUebergehen); });
  Display* x = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!x) return;
  anzeige_ = new Anzeige{x, DefaultRootWindow(x)};
  breite_ = DisplayWidth(x, DefaultScreen(x));
  hoehe_ = DisplayHeight(x, DefaultScreen(x));
}

Bildschirm::~Bildschirm() {
  if (!anzeige_) return;
  XCloseDisplay(anzeige_->x);
  delete anzeige_;
}

std::optional<Probe> Bildschirm::aufnehmen(const Rechteck& r) {
  if (!anzeige_ || r.breite <= 0 || r.hoehe <= 0 || r.x < 0 || r.y < 0 ||
      r.x + r.breite > breite_ || r.y + r.hoehe > hoehe_) {
    return std::nullopt;
  }
  Probe p;
  p.flaeche = r;
  p.anfrageNs = jetztNs();
  XImage* bild = XGetImage(anzeige_->x, anzeige_->wurzel, r.x, r.y, unsigned(r.breite),
                           unsigned(r.hoehe), AllPlanes, ZPixmap);
  // Read before the pixels are converted, so the conversion does not count towards the sample's
  // time.
  p.zeitNs = jetztNs();
  // A refused request ends up here, because the error handler lets the process go on.
  if (!bild) return std::nullopt;
  p.pixel.reserve(std::size_t(r.breite) * std::size_t(r.hoehe));
  for (int y = 0; y < r.hoehe; ++y) {
    for (int x = 0; x < r.breite; ++x) {
      const unsigned long v = XGetPixel(bild, x, y);
      p.pixel.push_back(kanal(v, bild->red_mask) << 16 | kanal(v, bild->green_mask) << 8 |
                        kanal(v, bild->blue_mask));
    }
  }
  XDestroyImage(bild);
  return p;
}

std::optional<Probe> Bildschirm::warten(const Rechteck& r, const Bedingung& bedingung,
                                        std::int64_t bisNs, std::chrono::microseconds abstand) {
  for (;;) {
    auto p = aufnehmen(r);
    if (p && bedingung(*p)) return p;
    // Checked after sampling, so even a deadline already past gets one sample.
    if (jetztNs() >= bisNs) return std::nullopt;
    std::this_thread::sleep_for(abstand);
  }
}

Wache::Wache(std::vector<Ziel> ziele, std::chrono::microseconds abstand, const std::string& display)
    : ziele_(std::move(ziele)), zeiten_(new std::atomic<std::int64_t>[ziele_.size()]) {
  for (std::size_t i = 0; i < ziele_.size(); ++i) zeiten_[i] = 0;
  // The first sample is taken before the constructor returns, so that nothing the caller starts
  // afterwards can come before the watch.
  std::promise<bool> bereit;
  auto geoeffnet = bereit.get_future();
  faden_ = std::thread([this, display, abstand, b = std::move(bereit)]() mutable {
    Bildschirm schirm(display);
    b.set_value(schirm.offen());
    if (!schirm.offen()) {
      fertig_ = true;
      return;
    }
    while (!halt_) {
      bool alle = true;
      for (std::size_t i = 0; i < ziele_.size(); ++i) {
        // A target that has held is not sampled again, which keeps its first time.
        if (zeiten_[i] != 0) continue;
        auto p = schirm.aufnehmen(ziele_[i].flaeche);
        if (p && ziele_[i].bedingung(*p)) {
          zeiten_[i] = p->zeitNs;
        } else {
          alle = false;
        }
      }
      if (alle) break;
      std::this_thread::sleep_for(abstand);
    }
    fertig_ = true;
  });
  offen_ = geoeffnet.get();
}

Wache::~Wache() { anhalten(); }

void Wache::anhalten() {
  halt_ = true;
  // The thread uses the members, so it must end before they go; `joinable` lets the destructor
  // follow an explicit stop.
  if (faden_.joinable()) faden_.join();
}

std::optional<std::int64_t> Wache::zeit(std::size_t i) const {
  const std::int64_t t = i < ziele_.size() ? zeiten_[i].load() : 0;
  if (t == 0) return std::nullopt;
  return t;
}

bool Wache::alleBis(std::int64_t bisNs) const {
  for (;;) {
    bool alle = true;
    for (std::size_t i = 0; i < ziele_.size(); ++i) alle = alle && zeiten_[i] != 0;
    if (alle) return true;
    // Once the thread has finished, no further times can come, so waiting on would be pointless.
    if (fertig_ || jetztNs() >= bisNs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace wivo::bench
