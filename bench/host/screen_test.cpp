// The screen sampler against windows of known colours that the test maps itself, on the display
// of the test run.

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

#include "bench/host/protocol.h"
#include "bench/host/screen.h"

namespace wivo::bench {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

// A plain window of one colour at a place of its own; override-redirect, so that a window
// manager, if one runs, neither moves nor decorates it.
class Area {
 public:
  Area(const Rect& r, std::uint32_t farbe) : x_(XOpenDisplay(nullptr)) {
    if (!x_) return;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = farbe;  // a 24-bit TrueColor screen, as Xvfb runs it
    window_ = XCreateWindow(x_, DefaultRootWindow(x_), r.x, r.y, unsigned(r.width),
                            unsigned(r.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &a);
  }
  ~Area() {
    if (!x_) return;
    XDestroyWindow(x_, window_);
    XCloseDisplay(x_);
  }
  bool isOpen() const { return x_ != nullptr; }
  void show() {
    XMapRaised(x_, window_);
    XSync(x_, False);
  }
  void colour(std::uint32_t farbe) {
    XSetWindowBackground(x_, window_, farbe);
    XClearWindow(x_, window_);
    XSync(x_, False);
  }

 private:
  Display* x_;
  Window window_ = 0;
};

TEST(Screen, SamplesTheColoursOfAWindowPixelByPixel) {
  Screen screen;
  ASSERT_TRUE(screen.isOpen());
  Area links({100, 100, 20, 20}, 0x070d16);
  Area right({120, 100, 20, 20}, 0xff00c8);
  ASSERT_TRUE(links.isOpen());
  links.show();
  right.show();
  const auto p = screen.take({110, 105, 20, 4});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->at(0, 0), 0x070d16u);
  EXPECT_EQ(p->at(9, 3), 0x070d16u);
  EXPECT_EQ(p->at(10, 0), 0xff00c8u);
  EXPECT_EQ(p->at(19, 3), 0xff00c8u);
  EXPECT_FALSE(everywhere(*p, 0x070d16));
  EXPECT_LE(p->requestNs, p->timeNs);

  const auto l = screen.take({100, 100, 20, 20});
  ASSERT_TRUE(l);
  EXPECT_TRUE(everywhere(*l, 0x070d16));
  EXPECT_TRUE(everywhere(*l, 0x080c17, 1));
  EXPECT_FALSE(everywhere(*l, 0x090d16, 1));
}

TEST(Screen, RefusesRectanglesOffTheScreen) {
  Screen screen;
  ASSERT_TRUE(screen.isOpen());
  for (const Rect r : {Rect{-1, 0, 4, 4}, Rect{0, -1, 4, 4}, Rect{screen.width() - 3, 0, 4, 4},
                       Rect{0, screen.height() - 3, 4, 4}, Rect{0, 0, 0, 4}}) {
    EXPECT_FALSE(screen.take(r)) << r.x << "," << r.y << " " << r.width << "×" << r.height;
  }
  EXPECT_TRUE(screen.take({screen.width() - 4, screen.height() - 4, 4, 4}));
}

TEST(Screen, WaitsForAColourAndGivesUpAtTheDeadline) {
  Screen screen;
  ASSERT_TRUE(screen.isOpen());
  Area f({200, 200, 30, 30}, 0x101010);
  f.show();
  const Rect r{205, 205, 8, 8};
  auto rot = [](const Probe& p) { return everywhere(p, 0xff0000); };

  const std::int64_t before = nowNs();
  EXPECT_FALSE(screen.waitIt(r, rot, before + kSecond / 20));
  EXPECT_GE(nowNs() - before, kSecond / 20);

  f.colour(0xff0000);
  const std::int64_t coloured = nowNs();
  const auto p = screen.waitIt(r, rot, nowNs() + 5 * kSecond);
  ASSERT_TRUE(p);
  EXPECT_GE(p->timeNs, coloured);
  EXPECT_TRUE(everywhere(*p, 0xff0000));
}

// The watch keeps the first time each target held, and a target that never holds stays open.
TEST(Watch, TimesEachTargetWhenItFirstHolds) {
  Area a({300, 300, 20, 20}, 0x000000);
  Area b({340, 300, 20, 20}, 0x000000);
  a.show();
  b.show();
  Watch watch({{{305, 305, 4, 4}, [](const Probe& p) { return everywhere(p, 0x00ff00); }},
               {{345, 305, 4, 4}, [](const Probe& p) { return everywhere(p, 0x0000ff); }},
               {{345, 305, 4, 4}, [](const Probe& p) { return everywhere(p, 0xffffff); }}});
  ASSERT_TRUE(watch.isOpen());
  const std::int64_t onset = nowNs();
  EXPECT_FALSE(watch.when(0));

  a.colour(0x00ff00);
  const std::int64_t aColoured = nowNs();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  b.colour(0x0000ff);
  const std::int64_t bColoured = nowNs();
  EXPECT_FALSE(watch.allUntil(nowNs() + kSecond / 5));

  ASSERT_TRUE(watch.when(0));
  ASSERT_TRUE(watch.when(1));
  EXPECT_FALSE(watch.when(2));
  EXPECT_GE(*watch.when(0), aColoured);
  EXPECT_LT(*watch.when(0), bColoured);
  EXPECT_GE(*watch.when(1), bColoured);
  EXPECT_GT(*watch.when(0), onset);
  // Sampled about every millisecond: seen well within the 30 ms between the two.
  EXPECT_LT(*watch.when(0) - aColoured, 30'000'000);

  // Stopping keeps what was found; a colour that comes later is not seen.
  watch.hold();
  b.colour(0xffffff);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(watch.when(2));
  EXPECT_TRUE(watch.when(1));
}

}  // namespace
}  // namespace wivo::bench
