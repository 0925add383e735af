// The real window under the page's window calls: maximising and restoring, moving and resizing by
// dragging with the pointer. Xvfb has no window manager, so the work area is the whole screen.

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

class E2eWindow : public E2eTest {
 protected:
  // The frame that restoring a maximised window without an earlier frame gives: 1400 × 880,
  // centred on the work area.
  Geometrie mittig() const {
    const Geometrie s = bildschirm();
    return {s.breite / 2 - 700, s.hoehe / 2 - 440, 1400, 880};
  }
};

TEST_F(E2eWindow, MaxTogglesBetweenTheWorkAreaAndTheCentredFrame) {
  ASSERT_NO_FATAL_FAILURE(starten());
  const Geometrie voll = bildschirm();
  EXPECT_EQ(warteAufGeometrie(voll), voll) << "the window does not start on the work area";

  // The window starts maximised, so the first "max" restores it to the centred frame...
  auto antwort = fensterAufruf("fenster.max", 1);
  ASSERT_TRUE(antwort);
  EXPECT_EQ((*antwort)["d"]["max"].wahr(), false);
  EXPECT_EQ(warteAufGeometrie(mittig()), mittig());

  // ...and the second maximises it again.
  antwort = fensterAufruf("fenster.max", 2);
  ASSERT_TRUE(antwort);
  EXPECT_EQ((*antwort)["d"]["max"].wahr(), true);
  EXPECT_EQ(warteAufGeometrie(voll), voll);

  // The third returns to the frame that the window had before it was maximised.
  antwort = fensterAufruf("fenster.max", 3);
  ASSERT_TRUE(antwort);
  EXPECT_EQ((*antwort)["d"]["max"].wahr(), false);
  EXPECT_EQ(warteAufGeometrie(mittig()), mittig());
}

TEST_F(E2eWindow, ReadyPageIsToldOfSizeChanges) {
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_TRUE(fensterAufruf("fenster.max", 1));
  ASSERT_TRUE(warteAufGeometrie(mittig()) == mittig());
  // Before the page is ready it hears of no size change.
  EXPECT_EQ(zaehleProben([](const Json& p) { return p["e"].text() == "fenster"; }), 0);

  ASSERT_TRUE(fensterAufruf("fenster.bereit", 2));
  ASSERT_TRUE(fensterAufruf("fenster.max", 3));
  const auto ereignis = warteAufProbe(
      [](const Json& p) { return p["e"].text() == "fenster" && p["d"]["max"].wahr() == true; });
  EXPECT_TRUE(ereignis) << "no \"fenster\" event with max true";
}

TEST_F(E2eWindow, DraggingMovesAndResizesTheWindow) {
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_TRUE(fensterAufruf("fenster.max", 1));
  const Geometrie start = mittig();
  ASSERT_EQ(warteAufGeometrie(start), start);

  // A move: the window follows the pointer by the same amount.
  const int mx = start.x + start.breite / 2;
  const int my = start.y + start.hoehe / 2;
  ASSERT_NO_FATAL_FAILURE(druecken(mx, my, R"({"m":"fenster.ziehen","id":2})", 2));
  ziehen(100, 48);
  const Geometrie bewegt{start.x + 100, start.y + 48, start.breite, start.hoehe};
  EXPECT_EQ(warteAufGeometrie(bewegt), bewegt);
  xdo({"mouseup", "1"});

  // After the button is up the window no longer follows the pointer.
  ziehen(40, 40);
  ASSERT_NO_FATAL_FAILURE(kernSchreibt(R"(U{"e":"danach"})"));
  ASSERT_TRUE(warteAufProbe([](const Json& p) { return p["e"].text() == "danach"; }));
  EXPECT_EQ(hauptGeometrie(), bewegt);

  // A resize by the right edge, dragged far to the left: the width stops at the minimum of 1000
  // and the left edge stays where it was.
  ASSERT_NO_FATAL_FAILURE(druecken(bewegt.x + bewegt.breite / 2, bewegt.y + bewegt.hoehe / 2,
                                   R"({"m":"fenster.groesse","id":3,"p":{"r":"r"}})", 3));
  ziehen(-800, 0);
  const Geometrie schmal{bewegt.x, bewegt.y, 1000, bewegt.hoehe};
  EXPECT_EQ(warteAufGeometrie(schmal), schmal);
  xdo({"mouseup", "1"});
}

}  // namespace
}  // namespace wivo::e2e
