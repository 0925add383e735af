// Moving and resizing from the page as the compositor's interactive move and resize, under sway
// with the host's window floating at 1400 × 880 in the middle of the 1920 × 1080 output, and the
// pointer driven through the compositor like a hand's.

#include "tests/wayland/wayland_harness.h"

namespace wivo::e2e {
namespace {

constexpr Geometrie kMitte{260, 100, 1400, 880};

class WaylandZiehen : public WaylandTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WaylandTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(swayStarten({.schwebend = true}));
    ASSERT_NO_FATAL_FAILURE(waylandStarten());
    ASSERT_EQ(warteAufRechteck(kMitte), kMitte);
    // The page counts its releases and keeps the buttons of the last move it saw.
    js("window.auf = 0; window.tasten = -1;"
       "document.addEventListener('mouseup', () => melden({auf: ++window.auf}));"
       "document.addEventListener('mousemove', (e) => { window.tasten = e.buttons; });");
  }

  // Presses the left button at (x, y) with the page set to post `nachricht` on a press, and
  // waits until the host has answered that window call, so the drag is running.
  void druecken(int x, int y, const std::string& nachricht, int id) {
    ASSERT_NO_FATAL_FAILURE(js("beimDruecken = " + jsonString(nachricht)));
    ASSERT_NO_FATAL_FAILURE(kernSchreibt(R"(U{"e":"gesetzt"})"));
    ASSERT_TRUE(warteAufProbe([](const Json& p) { return p["e"].text() == "gesetzt"; }));
    ASSERT_TRUE(sway_->eingabe().nach(x, y, Sway::kBreite, Sway::kHoehe));
    ASSERT_TRUE(sway_->eingabe().druecken());
    ASSERT_TRUE(warteAufAntwort(id)) << "the page's press did not reach the host";
  }

  // The buttons the page saw held on a move of the pointer over it after everything before.
  std::optional<double> tastenBeiBewegung(int nummer) {
    sway_->eingabe().um(8, 8);
    js("melden({bewegt: " + std::to_string(nummer) + ", tasten: window.tasten})");
    auto meldung = warteAufMeldung("bewegt", nummer);
    if (!meldung) return std::nullopt;
    return (*meldung)["tasten"].zahl();
  }
};

TEST_F(WaylandZiehen, AMoveFollowsThePointerAndThePageSeesTheRelease) {
  ASSERT_NO_FATAL_FAILURE(
      druecken(kMitte.x + 700, kMitte.y + 440, R"({"m":"fenster.ziehen","id":1})", 1));
  ASSERT_TRUE(sway_->eingabe().um(100, 48));
  const Geometrie bewegt{kMitte.x + 100, kMitte.y + 48, kMitte.breite, kMitte.hoehe};
  EXPECT_EQ(warteAufRechteck(bewegt), bewegt);
  ASSERT_TRUE(sway_->eingabe().loslassen());

  // The compositor kept the release to itself; the page got one all the same, and does not take
  // the next move for a drag.
  EXPECT_TRUE(warteAufMeldung("auf", 1)) << "the page never saw the button go up";
  EXPECT_EQ(tastenBeiBewegung(1), 0) << "the page believes the button is still down";

  // With the button up the window stays where it is.
  ASSERT_TRUE(sway_->eingabe().um(40, 40));
  EXPECT_EQ(tastenBeiBewegung(2), 0);
  EXPECT_EQ(hauptRechteck(), bewegt);
}

TEST_F(WaylandZiehen, AResizeByAnEdgeStopsAtTheMinimumAndKeepsTheOppositeEdges) {
  // The top left corner pulled far in: the window stops at 1000 × 640, its right and bottom
  // edges where they were. The presses are inside the page: on the window's very edge sway
  // starts a resize of its own.
  ASSERT_NO_FATAL_FAILURE(druecken(kMitte.x + 300, kMitte.y + 200,
                                   R"({"m":"fenster.groesse","id":1,"p":{"r":"lo"}})", 1));
  ASSERT_TRUE(sway_->eingabe().um(800, 600));
  const Geometrie klein{kMitte.x + 400, kMitte.y + 240, 1000, 640};
  EXPECT_EQ(warteAufRechteck(klein), klein);
  ASSERT_TRUE(sway_->eingabe().loslassen());
  EXPECT_TRUE(warteAufMeldung("auf", 1));

  // The bottom right corner pulled out: it grows there, its top left corner stays.
  ASSERT_NO_FATAL_FAILURE(druecken(klein.x + klein.breite / 2, klein.y + klein.hoehe / 2,
                                   R"({"m":"fenster.groesse","id":2,"p":{"r":"ru"}})", 2));
  ASSERT_TRUE(sway_->eingabe().um(200, 100));
  std::optional<Geometrie> gross;
  EXPECT_TRUE(warteBis([&] {
    gross = hauptRechteck();
    return gross && gross->breite > klein.breite && gross->hoehe > klein.hoehe;
  })) << "the window did not grow";
  EXPECT_EQ(gross->x, klein.x);
  EXPECT_EQ(gross->y, klein.y);
  ASSERT_TRUE(sway_->eingabe().loslassen());
  EXPECT_TRUE(warteAufMeldung("auf", 2));
  EXPECT_EQ(tastenBeiBewegung(1), 0);
}

}  // namespace
}  // namespace wivo::e2e
