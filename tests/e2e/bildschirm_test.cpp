// The window on screens smaller than its drag minimum of 1000 × 640 points: a 1024 × 600 netbook
// screen, and a 1920 × 1080 screen at scale 2, whose 960 × 540 points the host works in while X
// works in pixels. Each test has an X server of its own with that screen and no window manager, so
// the work area is the whole screen.

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

// Whether a frame lies wholly on a screen of this size.
bool aufDemBildschirm(const Geometrie& g, const Geometrie& schirm) {
  return g.x >= 0 && g.y >= 0 && g.x + g.breite <= schirm.breite && g.y + g.hoehe <= schirm.hoehe;
}

class E2eScreen : public E2eTest {
 protected:
  E2eScreen(int breite, int hoehe) : breite_(breite), hoehe_(hoehe) {}

  void SetUp() override {
    eigener_.emplace(breite_, hoehe_);
    ASSERT_FALSE(eigener_->display().empty()) << "no X server of the test's own";
    E2eTest::SetUp();
  }

  void TearDown() override {
    E2eTest::TearDown();
    eigener_.reset();
  }

  Geometrie voll() const { return {0, 0, breite_, hoehe_}; }

  // The maximised state that the host reports in its reply to a window call with no effect.
  std::optional<bool> istMax(int id) {
    auto antwort = fensterAufruf("fenster.nichts", id);
    if (!antwort) return std::nullopt;
    return (*antwort)["d"]["max"].wahr();
  }

  // "max", and whether the reply calls the window maximised afterwards.
  std::optional<bool> max(int id) {
    auto antwort = fensterAufruf("fenster.max", id);
    if (!antwort) return std::nullopt;
    return (*antwort)["d"]["max"].wahr();
  }

 private:
  int breite_;
  int hoehe_;
  std::optional<EigenerBildschirm> eigener_;
};

class E2eNetbook : public E2eScreen {
 protected:
  E2eNetbook() : E2eScreen(1024, 600) {}

  // The restored frame without an earlier one: 80 % of the work area, centred, since the usual
  // 1400 × 880 would fill it and leave the window maximised.
  static constexpr Geometrie kKlein{103, 60, 819, 480};
};

TEST_F(E2eNetbook, TheWindowStartsMaximisedAndMaxRestoresOntoTheScreen) {
  ASSERT_NO_FATAL_FAILURE(starten());
  EXPECT_EQ(warteAufGeometrie(voll()), voll()) << "the window does not fill the work area";
  EXPECT_EQ(istMax(1), true) << "the window filling the work area does not count as maximised";

  EXPECT_EQ(max(2), false);
  EXPECT_EQ(warteAufGeometrie(kKlein), kKlein);

  EXPECT_EQ(max(3), true);
  EXPECT_EQ(warteAufGeometrie(voll()), voll());

  // The frame recorded at maximising is the one the window goes back to.
  EXPECT_EQ(max(4), false);
  EXPECT_EQ(warteAufGeometrie(kKlein), kKlein);
}

TEST_F(E2eNetbook, DraggingKeepsTheWindowOnTheScreen) {
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_EQ(warteAufGeometrie(voll()), voll());

  // Pulled off its maximised place by the title bar, the window takes the size "max" restores to,
  // not one larger than the screen, and stays under the pointer.
  ASSERT_NO_FATAL_FAILURE(druecken(512, 20, R"({"m":"fenster.ziehen","id":1})", 1));
  ziehen(100, 48);
  ASSERT_TRUE(warteBis([&] {
    const auto g = hauptGeometrie();
    return g && g->breite == kKlein.breite && g->hoehe == kKlein.hoehe && g->y == 48;
  })) << *hauptGeometrie();
  ASSERT_NO_FATAL_FAILURE(loslassen());
  const Geometrie geloest = *hauptGeometrie();
  EXPECT_NEAR(geloest.x, 612 - kKlein.breite / 2, 1) << "the pointer left the middle of the window";
  EXPECT_TRUE(aufDemBildschirm(geloest, voll())) << geloest;
  EXPECT_EQ(istMax(2), false);

  // Resized by its top right corner, the window grows by the pointer's way. Smaller than the
  // minimum of 1000 × 640 already, it neither jumps to that size nor shrinks below its own.
  const Geometrie start = geloest;
  ASSERT_NO_FATAL_FAILURE(druecken(start.x + start.breite / 2, start.y + start.hoehe / 2,
                                   R"({"m":"fenster.groesse","id":3,"p":{"r":"ro"}})", 3));
  ziehen(40, -20);
  const Geometrie groesser{start.x, start.y - 20, start.breite + 40, start.hoehe + 20};
  EXPECT_EQ(warteAufGeometrie(groesser), groesser);
  ziehen(-400, 400);
  EXPECT_EQ(warteAufGeometrie(start), start);
  ASSERT_NO_FATAL_FAILURE(loslassen());
  EXPECT_TRUE(aufDemBildschirm(*hauptGeometrie(), voll())) << *hauptGeometrie();
}

class E2eScaled : public E2eScreen {
 protected:
  E2eScaled() : E2eScreen(1920, 1080) { zusatzUmgebung_.push_back("GDK_SCALE=2"); }

  // 768 × 432 points at (96, 54): 80 % of the 960 × 540 points of the work area, in pixels.
  static constexpr Geometrie kKlein{192, 108, 1536, 864};
};

TEST_F(E2eScaled, FramesAreInPointsAtScaleTwo) {
  ASSERT_NO_FATAL_FAILURE(starten());
  EXPECT_EQ(warteAufGeometrie(voll()), voll());
  EXPECT_EQ(istMax(1), true);
  ASSERT_NO_FATAL_FAILURE(
      js("melden({probe: {seite: [innerWidth, innerHeight, devicePixelRatio]}})"));
  const auto seite = warteAufProbe([](const Json& p) { return !p["seite"].fehlt(); });
  ASSERT_TRUE(seite);
  EXPECT_EQ((*seite)["seite"][0].zahl(), 960);
  EXPECT_EQ((*seite)["seite"][1].zahl(), 540);
  EXPECT_EQ((*seite)["seite"][2].zahl(), 2);

  EXPECT_EQ(max(2), false);
  EXPECT_EQ(warteAufGeometrie(kKlein), kKlein);
  EXPECT_EQ(max(3), true);
  EXPECT_EQ(warteAufGeometrie(voll()), voll());
  EXPECT_EQ(max(4), false);
  ASSERT_EQ(warteAufGeometrie(kKlein), kKlein);

  // The pointer's way in pixels is the window's way in pixels: 100 × 48 pixels are 50 × 24
  // points, by which the frame moves.
  ASSERT_NO_FATAL_FAILURE(druecken(960, 540, R"({"m":"fenster.ziehen","id":5})", 5));
  ziehen(100, 48);
  const Geometrie bewegt{kKlein.x + 100, kKlein.y + 48, kKlein.breite, kKlein.hoehe};
  EXPECT_EQ(warteAufGeometrie(bewegt), bewegt);
  ASSERT_NO_FATAL_FAILURE(loslassen());

  ASSERT_NO_FATAL_FAILURE(druecken(bewegt.x + bewegt.breite / 2, bewegt.y + bewegt.hoehe / 2,
                                   R"({"m":"fenster.groesse","id":6,"p":{"r":"r"}})", 6));
  ziehen(200, 0);
  const Geometrie breiter{bewegt.x, bewegt.y, bewegt.breite + 200, bewegt.hoehe};
  EXPECT_EQ(warteAufGeometrie(breiter), breiter);
  ASSERT_NO_FATAL_FAILURE(loslassen());
}

}  // namespace
}  // namespace wivo::e2e
