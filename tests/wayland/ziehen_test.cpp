// Moving and resizing from the page as the compositor's interactive move and resize: under sway
// with the host's window floating at 1400 × 880 in the middle of the 1920 × 1080 output, and
// under mutter from the maximised state, the pointer driven through the compositor like a hand's.

#include "tests/wayland/wayland_harness.h"

namespace wivo::e2e {
namespace {

constexpr Geometrie kMitte{260, 100, 1400, 880};

class WaylandZug : public WaylandTest {
 protected:
  // The page counts its releases and keeps the buttons and the place of the last move it saw;
  // asked to, it reports the next move.
  void seiteBeobachtet() {
    js("window.auf = 0; window.tasten = -1; window.bei = [-1, -1]; window.melde = 0;"
       "document.addEventListener('mouseup', () => melden({auf: ++window.auf}));"
       "document.addEventListener('mousemove', (e) => {"
       "  window.tasten = e.buttons; window.bei = [e.clientX, e.clientY];"
       "  if (window.melde) { melden({gesehen: window.melde}); window.melde = 0; } });");
  }

  // Moves the pointer to (x, y) and waits until the page has seen it there: a compositor may
  // give the window the pointer only with a move after it came out of nowhere.
  void zeigerNach(int x, int y) {
    auto& eingabe = kompositor_->eingabe();
    ASSERT_TRUE(eingabe.nach(x, y, Sway::kBreite, Sway::kHoehe));
    const int nummer = ++gesehen_;
    js("window.melde = " + std::to_string(nummer));
    int hin = 1;
    ASSERT_TRUE(warteBis([&] {
      for (auto& z : rZeilen()) {
        if (z.rJson["gesehen"].zahl() == nummer) return true;
      }
      eingabe.befehl("rel " + std::to_string(hin) + " 0");
      hin = -hin;
      return false;
    })) << "the page does not see the pointer";
  }

  // Presses the left button at (x, y) with the page set to post `nachricht` on a press, and
  // waits until the host has answered that window call, so the drag is running.
  void druecken(int x, int y, const std::string& nachricht, int id) {
    ASSERT_NO_FATAL_FAILURE(js("beimDruecken = " + jsonString(nachricht)));
    ASSERT_NO_FATAL_FAILURE(kernSchreibt(R"(U{"e":"gesetzt"})"));
    ASSERT_TRUE(warteAufProbe([](const Json& p) { return p["e"].text() == "gesetzt"; }));
    ASSERT_NO_FATAL_FAILURE(zeigerNach(x, y));
    ASSERT_TRUE(kompositor_->eingabe().druecken());
    ASSERT_TRUE(warteAufAntwort(id)) << "the page's press did not reach the host";
  }

  // What the page saw on a move of the pointer over it after everything before: the buttons
  // held ({"tasten"}) and where in the page ({"bei"}: [x, y]).
  std::optional<Json> bewegung(int nummer) {
    kompositor_->eingabe().um(8, 8);
    js("melden({bewegt: " + std::to_string(nummer) + ", tasten: window.tasten, bei: window.bei})");
    return warteAufMeldung("bewegt", nummer);
  }
  std::optional<double> tastenBeiBewegung(int nummer) {
    auto meldung = bewegung(nummer);
    if (!meldung) return std::nullopt;
    return (*meldung)["tasten"].zahl();
  }

 private:
  int gesehen_ = 0;
};

class WaylandZiehen : public WaylandZug {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WaylandTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(swayStarten({.schwebend = true}));
    ASSERT_NO_FATAL_FAILURE(waylandStarten());
    ASSERT_EQ(warteAufRechteck(kMitte), kMitte);
    seiteBeobachtet();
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

TEST_F(WaylandZug, AMaximisedWindowPulledAwayIsRestoredUnderThePointer) {
  ASSERT_NO_FATAL_FAILURE(mutterStarten());
  ASSERT_NO_FATAL_FAILURE(waylandStarten());
  ASSERT_TRUE(warteAufSeitenGroesse(Mutter::kBreite, Mutter::kHoehe))
      << "the window was not maximised";
  EXPECT_EQ(istMax(1), true);
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 2));
  seiteBeobachtet();
  // The page notes its size as each "fenster" event arrives.
  js("const eingang = window.wivoEingang; window.wivoEingang = (m) => { eingang(m);"
     "  if (m && m.e === 'fenster') melden({fensterMass: m.d.max, w: innerWidth, h: innerHeight}); "
     "};");

  // Pressed at the middle of the top, then pulled down: the compositor lets go of the maximised
  // state and the window, back at its usual size, follows the pointer.
  const int x = Mutter::kBreite / 2;
  const int y = 200;
  ASSERT_NO_FATAL_FAILURE(druecken(x, y, R"({"m":"fenster.ziehen","id":3})", 3));
  ASSERT_TRUE(kompositor_->eingabe().um(0, 160));
  ASSERT_TRUE(kompositor_->eingabe().um(40, 80));
  ASSERT_TRUE(kompositor_->eingabe().loslassen());

  std::optional<Json> ereignis;
  ASSERT_TRUE(warteBis([&] {
    for (auto& z : rZeilen()) {
      if (!z.rJson["fensterMass"].fehlt()) ereignis = z.rJson;
    }
    return ereignis.has_value();
  })) << "the page heard nothing of the restore";
  EXPECT_EQ((*ereignis)["fensterMass"].wahr(), false);
  EXPECT_EQ((*ereignis)["w"].zahl(), kMitte.breite);
  EXPECT_EQ((*ereignis)["h"].zahl(), kMitte.hoehe);
  EXPECT_EQ(istMax(4), false);

  // The page saw the release, and the pointer is over the restored window: the next move reaches
  // the page, within it, with no button held.
  EXPECT_TRUE(warteAufMeldung("auf", 1)) << "the page never saw the button go up";
  const auto danach = bewegung(1);
  ASSERT_TRUE(danach);
  EXPECT_EQ((*danach)["tasten"].zahl(), 0) << "the page believes the button is still down";
  const auto bei = (*danach)["bei"].liste();
  ASSERT_TRUE(bei && bei->size() == 2);
  const double bx = (*bei)[0].zahl().value_or(-1);
  const double by = (*bei)[1].zahl().value_or(-1);
  EXPECT_TRUE(bx >= 0 && bx < kMitte.breite && by >= 0 && by < kMitte.hoehe)
      << "the pointer is not over the restored window: " << bx << ", " << by;
  // One event for the one change of size.
  EXPECT_EQ(zaehleProben([](const Json& p) { return p["e"].text() == "fenster"; }), 1);
}

// mutter with a second monitor at scale 2 (1280 × 720 points) right of the first: restored,
// dragged across, maximised and restored there, with the scale the page sees at each event.
TEST_F(WaylandZug, OnTwoMonitorsOfTwoScalesUnderMutter) {
  ASSERT_NO_FATAL_FAILURE(mutterStarten(true));
  ASSERT_TRUE(kompositor_->eingabe().befehl("monitore 2")) << "mutter took no second scale";
  ASSERT_NO_FATAL_FAILURE(waylandStarten());
  // Whether the page comes to measure this size; what it measured last, when not.
  auto seitenGroesse = [&](int breite, int hoehe) -> ::testing::AssertionResult {
    const auto mass = warteAufSeitenGroesse(breite, hoehe);
    if (mass && (*mass)["w"].zahl() == breite && (*mass)["h"].zahl() == hoehe) {
      return ::testing::AssertionSuccess();
    }
    if (!mass) return ::testing::AssertionFailure() << "no measure";
    return ::testing::AssertionFailure()
           << (*mass)["w"].zahl().value_or(-1) << " x " << (*mass)["h"].zahl().value_or(-1);
  };
  ASSERT_TRUE(seitenGroesse(Mutter::kBreite, Mutter::kHoehe))
      << "the window was not maximised on the first monitor";
  EXPECT_EQ((*seitenMass())["dpr"].zahl(), 1);
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  seiteBeobachtet();

  auto max = [&](int id) -> std::optional<bool> {
    auto antwort = fensterAufruf("fenster.max", id);
    if (!antwort) return std::nullopt;
    return (*antwort)["d"]["max"].wahr();
  };

  // Restored: 1400 × 880. Where mutter puts it is its own choice (the top left corner after a
  // maximised launch); the pointer below is within the window either way.
  EXPECT_EQ(max(2), false);
  EXPECT_TRUE(seitenGroesse(kMitte.breite, kMitte.hoehe));
  EXPECT_TRUE(letztesEreignis(false, 1));

  // Dragged onto the second monitor: the last event comes with its scale.
  ASSERT_NO_FATAL_FAILURE(druecken(700, 300, R"({"m":"fenster.ziehen","id":3})", 3));
  for (int i = 0; i < 19; ++i) ASSERT_TRUE(kompositor_->eingabe().um(100, 0));
  ASSERT_TRUE(kompositor_->eingabe().loslassen());
  EXPECT_TRUE(letztesEreignis(false, 2)) << "no event with the second monitor's scale";
  EXPECT_EQ((*seitenMass())["dpr"].zahl(), 2);

  // Maximised there: its 1280 × 720 points, not the first monitor's size.
  EXPECT_EQ(max(4), true);
  EXPECT_TRUE(seitenGroesse(1280, 720));
  EXPECT_TRUE(letztesEreignis(true, 2));

  // Restored there: 1400 × 880 does not fit this monitor and would fill it shrunk, so it takes
  // 80 % of it, 1024 × 576, held at the smallest height of 640.
  EXPECT_EQ(max(5), false);
  EXPECT_TRUE(seitenGroesse(1024, 640));
  EXPECT_TRUE(letztesEreignis(false, 2));
}

}  // namespace
}  // namespace wivo::e2e
