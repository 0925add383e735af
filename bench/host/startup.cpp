// Start-up: the first message, the window's colour and the page's mark on the screen, and
// the start with a cold page cache.

#include "bench/host/driver.h"

namespace wivo::bench {

namespace {

// Where the screen watch looks, on the window that host and floor place at the work area's
// origin (the whole screen of Xvfb, without a window manager): a patch far from anything the page
// paints, where only the window's colour ever shows, and one inside the page's mark.
constexpr Rect kHintergrundArea{1600, 800, 8, 8};
constexpr Rect kMarkArea{100, 260, 8, 8};
// Software rendering gives the colours exactly; a little room for rounding all the same.
constexpr int kColourTolerance = 2;

std::vector<Watch::Target> windowTargets() {
  return {{kHintergrundArea,
           [](const Probe& p) { return everywhere(p, kWindowFarbe, kColourTolerance); }},
          {kMarkArea, [](const Probe& p) { return everywhere(p, kMarkFarbe, kColourTolerance); }}};
}

// Waits until the last run's window has left the screen, so that its colours are not taken for
// the next run's.
void screenEmpty() {
  Screen screen;
  if (!screen.isOpen()) cancel("cannot open the X display to watch the screen");
  const auto emptyIt = [&] {
    for (const auto& target : windowTargets()) {
      const auto p = screen.take(target.area);
      if (!p) cancel("the screen is smaller than the watched patches");
      if (target.condition(*p)) return false;
    }
    return true;
  };
  if (!waitUntil(emptyIt, 10)) cancel("the last run's window stays on the screen");
}

}  // namespace

// One start-up run: the page's first message and, when the screen is watched, when the window's
// colour and the page's mark first showed.
void startRun(const Environment& u, Target z, int ordinal, bool wayland, bool screen, Values& w) {
  std::optional<Watch> watch;
  if (screen) {
    screenEmpty();
    watch.emplace(windowTargets());
  }
  Run run(u, z, ordinal, wayland);
  w.startMs.push_back(helloMs(run));
  if (!watch) return;
  if (!watch->allUntil(nowNs() + 10'000'000'000)) {
    cancel(std::string(name(z)) + ": the window's colour or the page's mark never showed");
  }
  w.hintergrundMs.push_back(double(*watch->when(0) - run.start()) / 1e6);
  w.markMs.push_back(double(*watch->when(1) - run.start()) / 1e6);
}

// A start with nothing of either program in the page cache: everything written is written back
// first, then the cache is dropped (root only). False when the cache could not be dropped.
bool coldStart(const Environment& u, Target z, int ordinal, Values& w) {
  ::sync();
  {
    std::ofstream fallen("/proc/sys/vm/drop_caches");
    if (!(fallen << "3\n")) return false;
  }
  Run run(u, z, ordinal);
  w.coldMs.push_back(helloMs(run));
  return true;
}

}  // namespace wivo::bench
