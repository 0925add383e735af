/*
 * Reads pixels from the X root window and finds out when an area of the screen first meets a
 * condition. Screen::take copies a rectangle into 0xRRGGBB values with the times around the
 * request, and waitIt repeats it until a condition holds or the time is up. A Watch does the same
 * for several targets on a thread with a connection of its own. The thread and its callers share
 * only atomics: a time per target, where 0 means not seen yet, and the flags to stop and to say it
 * has ended.
 */
#include "bench/host/screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstdlib>
#include <future>
#include <mutex>

#include "bench/host/protocol.h"

namespace wivo::bench {
namespace {

// Xlib's default handler ends the process on any protocol error; a sample the server refuses
// (a screen that changed under us) is only a sample that did not come.
int skipError(Display*, XErrorEvent*) { return 0; }

// The value of the channel that `mask` selects, scaled to 0–255.
std::uint32_t channel(unsigned long pixel, unsigned long mask) {
  // A visual without colour masks gives 0; shifting by the zero count of an empty mask would be
  // undefined.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long width = mask >> shift;
  // Multiplies before dividing to keep the precision. A 5-bit channel with mask 0xf800 has shift
  // 11 and a largest value of 31, so 31 becomes 255 and 16 becomes 131.
  return std::uint32_t(((pixel & mask) >> shift) * 255 / width);
}

// Compares the three colour bytes one by one, with the tolerance included: 0x070d16 and 0x090d16
// are near at a tolerance of 2, not at 1.
bool nah(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int s = 0; s < 24; s += 8) {
    const int d = int((a >> s) & 0xff) - int((b >> s) & 0xff);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

}  // namespace

bool everywhere(const Probe& probe, std::uint32_t farbe, int tolerance) {
  // Without this, a probe with no pixels would pass as being of any colour.
  if (probe.pixel.empty()) return false;
  for (std::uint32_t p : probe.pixel) {
    if (!nah(p, farbe, tolerance)) return false;
  }
  return true;
}

struct Screen::XConnection {
  Display* x = nullptr;
  Window root = 0;
};

Screen::Screen(const std::string& display) {
  static std::once_flag once;
  // The error handler belongs to the whole process, not to a connection, so it is set once, before
  // the first display is opened.
  std::call_once(once, [] { XSetErrorHandler(&skipError); });
  Display* x = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!x) return;
  connection_ = new XConnection{x, DefaultRootWindow(x)};
  width_ = DisplayWidth(x, DefaultScreen(x));
  height_ = DisplayHeight(x, DefaultScreen(x));
}

Screen::~Screen() {
  if (!connection_) return;
  XCloseDisplay(connection_->x);
  delete connection_;
}

std::optional<Probe> Screen::take(const Rect& r) {
  // XGetImage fails with a protocol error for an area that reaches beyond the root window, so such
  // a rectangle is turned away first, against the size read when the screen was opened.
  if (!connection_ || r.width <= 0 || r.height <= 0 || r.x < 0 || r.y < 0 ||
      r.x + r.width > width_ || r.y + r.height > height_) {
    return std::nullopt;
  }
  Probe p;
  p.area = r;
  p.requestNs = nowNs();
  XImage* image = XGetImage(connection_->x, connection_->root, r.x, r.y, unsigned(r.width),
                            unsigned(r.height), AllPlanes, ZPixmap);
  // Taken before the pixels are converted, so that the cost of the loop below does not count
  // towards the time of the sample.
  p.timeNs = nowNs();
  if (!image) return std::nullopt;
  p.pixel.reserve(std::size_t(r.width) * std::size_t(r.height));
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      const unsigned long v = XGetPixel(image, x, y);
      p.pixel.push_back(channel(v, image->red_mask) << 16 | channel(v, image->green_mask) << 8 |
                        channel(v, image->blue_mask));
    }
  }
  XDestroyImage(image);
  return p;
}

std::optional<Probe> Screen::waitIt(const Rect& r, const Condition& condition, std::int64_t untilNs,
                                    std::chrono::microseconds distance) {
  // Takes at least one sample, even if `untilNs` has already passed. A sample that failed counts
  // as a condition not met.
  for (;;) {
    auto p = take(r);
    if (p && condition(*p)) return p;
    if (nowNs() >= untilNs) return std::nullopt;
    std::this_thread::sleep_for(distance);
  }
}

Watch::Watch(std::vector<Target> targets, std::chrono::microseconds distance,
             const std::string& display)
    : targets_(std::move(targets)), times_(new std::atomic<std::int64_t>[targets_.size()]) {
  for (std::size_t i = 0; i < targets_.size(); ++i) times_[i] = 0;
  // The first sample is taken before the constructor returns, so that nothing the caller starts
  // afterwards can come before the watch.
  std::promise<bool> bereit;
  auto opened = bereit.get_future();
  thread_ = std::thread([this, display, distance, b = std::move(bereit)]() mutable {
    Screen screen(display);
    b.set_value(screen.isOpen());
    if (!screen.isOpen()) {
      done_ = true;
      return;
    }
    while (!halt_) {
      bool all = true;
      for (std::size_t i = 0; i < targets_.size(); ++i) {
        // A target that has been seen is not sampled again, so its first time stands and later
        // passes cost less.
        if (times_[i] != 0) continue;
        auto p = screen.take(targets_[i].area);
        if (p && targets_[i].condition(*p)) {
          times_[i] = p->timeNs;
        } else {
          all = false;
        }
      }
      if (all) break;
      std::this_thread::sleep_for(distance);
    }
    done_ = true;
  });
  // Waits only for the thread's attempt to open the display; the sampling goes on by itself.
  open_ = opened.get();
}

Watch::~Watch() { hold(); }

void Watch::hold() {
  halt_ = true;
  // The thread uses the members of this object, so it has to be joined before they go. A second
  // call finds nothing to join, which lets the destructor follow an earlier hold().
  if (thread_.joinable()) thread_.join();
}

std::optional<std::int64_t> Watch::when(std::size_t i) const {
  const std::int64_t t = i < targets_.size() ? times_[i].load() : 0;
  if (t == 0) return std::nullopt;
  return t;
}

// Looks at the times every millisecond, and at least once even after the deadline. Without targets
// it is true at once; if the display could not be opened, `done_` spares the caller the full wait.
bool Watch::allUntil(std::int64_t untilNs) const {
  for (;;) {
    bool all = true;
    for (std::size_t i = 0; i < targets_.size(); ++i) all = all && times_[i] != 0;
    if (all) return true;
    if (done_ || nowNs() >= untilNs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace wivo::bench
