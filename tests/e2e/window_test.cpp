// The real window under the page's window calls: maximising and restoring, moving and resizing by
// dragging with the pointer. Xvfb has no window manager, so the work area is the whole screen.

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

class E2eWindow : public E2eTest {
 protected:
  // The frame that restoring a maximised window without an earlier frame gives: 1400 × 880,
  // centred on the work area.
  Geometry centred() const {
    const Geometry s = screen();
    return {s.width / 2 - 700, s.height / 2 - 440, 1400, 880};
  }
};

TEST_F(E2eWindow, MaxTogglesBetweenTheWorkAreaAndTheCentredFrame) {
  ASSERT_NO_FATAL_FAILURE(start());
  const Geometry full = screen();
  EXPECT_EQ(waitForGeometry(full), full) << "the window does not start on the work area";

  // The window starts maximised, so the first "max" restores it to the centred frame...
  auto antwort = fensterAufruf("fenster.max", 1);
  ASSERT_TRUE(antwort);
  EXPECT_EQ((*antwort)["d"]["max"].yes(), false);
  EXPECT_EQ(waitForGeometry(centred()), centred());

  // ...and the second maximises it again.
  antwort = fensterAufruf("fenster.max", 2);
  ASSERT_TRUE(antwort);
  EXPECT_EQ((*antwort)["d"]["max"].yes(), true);
  EXPECT_EQ(waitForGeometry(full), full);

  // The third returns to the frame that the window had before it was maximised.
  antwort = fensterAufruf("fenster.max", 3);
  ASSERT_TRUE(antwort);
  EXPECT_EQ((*antwort)["d"]["max"].yes(), false);
  EXPECT_EQ(waitForGeometry(centred()), centred());
}

TEST_F(E2eWindow, ReadyPageIsToldOfSizeChanges) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(fensterAufruf("fenster.max", 1));
  ASSERT_TRUE(waitForGeometry(centred()) == centred());
  // Before the page is ready it hears of no size change.
  EXPECT_EQ(countSamples([](const Json& p) { return p["e"].text() == "fenster"; }), 0);

  ASSERT_TRUE(fensterAufruf("fenster.bereit", 2));
  ASSERT_TRUE(fensterAufruf("fenster.max", 3));
  const auto event = waitForProbe(
      [](const Json& p) { return p["e"].text() == "fenster" && p["d"]["max"].yes() == true; });
  EXPECT_TRUE(event) << "no \"fenster\" event with max true";
}

TEST_F(E2eWindow, DraggingMovesAndResizesTheWindow) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(fensterAufruf("fenster.max", 1));
  const Geometry start = centred();
  ASSERT_EQ(waitForGeometry(start), start);

  // A move: the window follows the pointer by the same amount.
  const int mx = start.x + start.width / 2;
  const int my = start.y + start.height / 2;
  ASSERT_NO_FATAL_FAILURE(press(mx, my, R"({"m":"fenster.ziehen","id":2})", 2));
  ziehen(100, 48);
  const Geometry moved{start.x + 100, start.y + 48, start.width, start.height};
  EXPECT_EQ(waitForGeometry(moved), moved);
  xdo({"mouseup", "1"});

  // After the button is up the window no longer follows the pointer.
  ziehen(40, 40);
  ASSERT_NO_FATAL_FAILURE(kernWrites(R"(U{"e":"danach"})"));
  ASSERT_TRUE(waitForProbe([](const Json& p) { return p["e"].text() == "danach"; }));
  EXPECT_EQ(mainGeometry(), moved);

  // A resize by the right edge, dragged far to the left: the width stops at the minimum of 1000
  // and the left edge stays where it was.
  ASSERT_NO_FATAL_FAILURE(press(moved.x + moved.width / 2, moved.y + moved.height / 2,
                                R"({"m":"fenster.groesse","id":3,"p":{"r":"r"}})", 3));
  ziehen(-800, 0);
  const Geometry narrow{moved.x, moved.y, 1000, moved.height};
  EXPECT_EQ(waitForGeometry(narrow), narrow);
  xdo({"mouseup", "1"});
}

}  // namespace
}  // namespace wivo::e2e
