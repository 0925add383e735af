// The screen sampler against windows of known colours that the test maps itself, on the display
// of the test run.

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

#include "bench/host/bildschirm.h"
#include "bench/host/protokoll.h"

namespace wivo::bench {
namespace {

constexpr std::int64_t kSekunde = 1'000'000'000;

// A plain window of one colour at a place of its own; override-redirect, so that a window
// manager, if one runs, neither moves nor decorates it.
class Flaeche {
 public:
  Flaeche(const Rechteck& r, std::uint32_t farbe) : x_(XOpenDisplay(nullptr)) {
    if (!x_) return;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = farbe;  // a 24-bit TrueColor screen, as Xvfb runs it
    fenster_ = XCreateWindow(x_, DefaultRootWindow(x_), r.x, r.y, unsigned(r.breite),
                             unsigned(r.hoehe), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel, &a);
  }
  ~Flaeche() {
    if (!x_) return;
    XDestroyWindow(x_, fenster_);
    XCloseDisplay(x_);
  }
  bool offen() const { return x_ != nullptr; }
  void zeigen() {
    XMapRaised(x_, fenster_);
    XSync(x_, False);
  }
  void faerben(std::uint32_t farbe) {
    XSetWindowBackground(x_, fenster_, farbe);
    XClearWindow(x_, fenster_);
    XSync(x_, False);
  }

 private:
  Display* x_;
  Window fenster_ = 0;
};

TEST(Bildschirm, SamplesTheColoursOfAWindowPixelByPixel) {
  Bildschirm schirm;
  ASSERT_TRUE(schirm.offen());
  Flaeche links({100, 100, 20, 20}, 0x070d16);
  Flaeche rechts({120, 100, 20, 20}, 0xff00c8);
  ASSERT_TRUE(links.offen());
  links.zeigen();
  rechts.zeigen();
  const auto p = schirm.aufnehmen({110, 105, 20, 4});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->at(0, 0), 0x070d16u);
  EXPECT_EQ(p->at(9, 3), 0x070d16u);
  EXPECT_EQ(p->at(10, 0), 0xff00c8u);
  EXPECT_EQ(p->at(19, 3), 0xff00c8u);
  EXPECT_FALSE(ueberall(*p, 0x070d16));
  EXPECT_LE(p->anfrageNs, p->zeitNs);

  const auto l = schirm.aufnehmen({100, 100, 20, 20});
  ASSERT_TRUE(l);
  EXPECT_TRUE(ueberall(*l, 0x070d16));
  EXPECT_TRUE(ueberall(*l, 0x080c17, 1));
  EXPECT_FALSE(ueberall(*l, 0x090d16, 1));
}

TEST(Bildschirm, RefusesRectanglesOffTheScreen) {
  Bildschirm schirm;
  ASSERT_TRUE(schirm.offen());
  for (const Rechteck r :
       {Rechteck{-1, 0, 4, 4}, Rechteck{0, -1, 4, 4}, Rechteck{schirm.breite() - 3, 0, 4, 4},
        Rechteck{0, schirm.hoehe() - 3, 4, 4}, Rechteck{0, 0, 0, 4}}) {
    EXPECT_FALSE(schirm.aufnehmen(r)) << r.x << "," << r.y << " " << r.breite << "×" << r.hoehe;
  }
  EXPECT_TRUE(schirm.aufnehmen({schirm.breite() - 4, schirm.hoehe() - 4, 4, 4}));
}

TEST(Bildschirm, WaitsForAColourAndGivesUpAtTheDeadline) {
  Bildschirm schirm;
  ASSERT_TRUE(schirm.offen());
  Flaeche f({200, 200, 30, 30}, 0x101010);
  f.zeigen();
  const Rechteck r{205, 205, 8, 8};
  auto rot = [](const Probe& p) { return ueberall(p, 0xff0000); };

  const std::int64_t vorher = jetztNs();
  EXPECT_FALSE(schirm.warten(r, rot, vorher + kSekunde / 20));
  EXPECT_GE(jetztNs() - vorher, kSekunde / 20);

  f.faerben(0xff0000);
  const std::int64_t gefaerbt = jetztNs();
  const auto p = schirm.warten(r, rot, jetztNs() + 5 * kSekunde);
  ASSERT_TRUE(p);
  EXPECT_GE(p->zeitNs, gefaerbt);
  EXPECT_TRUE(ueberall(*p, 0xff0000));
}

// The watch keeps the first time each target held, and a target that never holds stays open.
TEST(Wache, TimesEachTargetWhenItFirstHolds) {
  Flaeche a({300, 300, 20, 20}, 0x000000);
  Flaeche b({340, 300, 20, 20}, 0x000000);
  a.zeigen();
  b.zeigen();
  Wache wache({{{305, 305, 4, 4}, [](const Probe& p) { return ueberall(p, 0x00ff00); }},
               {{345, 305, 4, 4}, [](const Probe& p) { return ueberall(p, 0x0000ff); }},
               {{345, 305, 4, 4}, [](const Probe& p) { return ueberall(p, 0xffffff); }}});
  ASSERT_TRUE(wache.offen());
  const std::int64_t beginn = jetztNs();
  EXPECT_FALSE(wache.zeit(0));

  a.faerben(0x00ff00);
  const std::int64_t aGefaerbt = jetztNs();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  b.faerben(0x0000ff);
  const std::int64_t bGefaerbt = jetztNs();
  EXPECT_FALSE(wache.alleBis(jetztNs() + kSekunde / 5));

  ASSERT_TRUE(wache.zeit(0));
  ASSERT_TRUE(wache.zeit(1));
  EXPECT_FALSE(wache.zeit(2));
  EXPECT_GE(*wache.zeit(0), aGefaerbt);
  EXPECT_LT(*wache.zeit(0), bGefaerbt);
  EXPECT_GE(*wache.zeit(1), bGefaerbt);
  EXPECT_GT(*wache.zeit(0), beginn);
  // Sampled about every millisecond: seen well within the 30 ms between the two.
  EXPECT_LT(*wache.zeit(0) - aGefaerbt, 30'000'000);

  // Stopping keeps what was found; a colour that comes later is not seen.
  wache.anhalten();
  b.faerben(0xffffff);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(wache.zeit(2));
  EXPECT_TRUE(wache.zeit(1));
}

}  // namespace
}  // namespace wivo::bench
