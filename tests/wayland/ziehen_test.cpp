// Moving and resizing from the page as the compositor's interactive move and resize: under sway
// with the host's window floating at 1400 × 880 in the middle of the 1920 × 1080 output, and
// under mutter from the maximised state, the pointer driven through the compositor like a hand's.

#include "tests/wayland/wayland_harness.h"

namespace wivo::e2e {
namespace {

constexpr Geometry kMiddle{260, 100, 1400, 880};

class WaylandPull : public WaylandTest {
 protected:
  // The page counts its releases and keeps the buttons and the place of the last move it saw;
  // asked to, it reports the next move.
  void seiteWatched() {
    js("window.auf = 0; window.tasten = -1; window.bei = [-1, -1]; window.melde = 0;"
       "document.addEventListener('mouseup', () => melden({auf: ++window.auf}));"
       "document.addEventListener('mousemove', (e) => {"
       "  window.tasten = e.buttons; window.bei = [e.clientX, e.clientY];"
       "  if (window.melde) { melden({gesehen: window.melde}); window.melde = 0; } });");
  }

  // Moves the pointer to (x, y) and waits until the page has seen it there: a compositor may
  // give the window the pointer only with a move after it came out of nowhere.
  void pointerAfter(int x, int y) {
    auto& input = compositor_->input();
    ASSERT_TRUE(input.after(x, y, Sway::kWidth, Sway::kHeight));
    const int ordinal = ++seen_;
    js("window.melde = " + std::to_string(ordinal));
    int hin = 1;
    ASSERT_TRUE(waitUntil([&] {
      for (auto& z : rZeilen()) {
        if (z.rJson["gesehen"].number() == ordinal) return true;
      }
      input.command("rel " + std::to_string(hin) + " 0");
      hin = -hin;
      return false;
    })) << "the page does not see the pointer";
  }

  // Presses the left button at (x, y) with the page set to post `message` on a press, and
  // waits until the host has answered that window call, so the drag is running.
  void press(int x, int y, const std::string& message, int id) {
    ASSERT_NO_FATAL_FAILURE(js("beimDruecken = " + jsonString(message)));
    ASSERT_NO_FATAL_FAILURE(kernWrites(R"(U{"e":"gesetzt"})"));
    ASSERT_TRUE(waitForProbe([](const Json& p) { return p["e"].text() == "gesetzt"; }));
    ASSERT_NO_FATAL_FAILURE(pointerAfter(x, y));
    ASSERT_TRUE(compositor_->input().press());
    ASSERT_TRUE(waitForAntwort(id)) << "the page's press did not reach the host";
  }

  // What the page saw on a move of the pointer over it after everything before: the buttons
  // held ({"tasten"}) and where in the page ({"bei"}: [x, y]).
  std::optional<Json> motion(int ordinal) {
    compositor_->input().um(8, 8);
    js("melden({bewegt: " + std::to_string(ordinal) + ", tasten: window.tasten, bei: window.bei})");
    return waitForMessage("bewegt", ordinal);
  }
  std::optional<double> keysAtMotion(int ordinal) {
    auto message = motion(ordinal);
    if (!message) return std::nullopt;
    return (*message)["tasten"].number();
  }

 private:
  int seen_ = 0;
};

class WaylandZiehen : public WaylandPull {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WaylandTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(startSway({.pending = true}));
    ASSERT_NO_FATAL_FAILURE(startWayland());
    ASSERT_EQ(waitForRect(kMiddle), kMiddle);
    seiteWatched();
  }
};

TEST_F(WaylandZiehen, AMoveFollowsThePointerAndThePageSeesTheRelease) {
  ASSERT_NO_FATAL_FAILURE(
      press(kMiddle.x + 700, kMiddle.y + 440, R"({"m":"fenster.ziehen","id":1})", 1));
  ASSERT_TRUE(sway_->input().um(100, 48));
  const Geometry moved{kMiddle.x + 100, kMiddle.y + 48, kMiddle.width, kMiddle.height};
  EXPECT_EQ(waitForRect(moved), moved);
  ASSERT_TRUE(sway_->input().release());

  // The compositor kept the release to itself; the page got one all the same, and does not take
  // the next move for a drag.
  EXPECT_TRUE(waitForMessage("auf", 1)) << "the page never saw the button go up";
  EXPECT_EQ(keysAtMotion(1), 0) << "the page believes the button is still down";

  // With the button up the window stays where it is.
  ASSERT_TRUE(sway_->input().um(40, 40));
  EXPECT_EQ(keysAtMotion(2), 0);
  EXPECT_EQ(mainRect(), moved);
}

TEST_F(WaylandZiehen, AResizeByAnEdgeStopsAtTheMinimumAndKeepsTheOppositeEdges) {
  // The top left corner pulled far in: the window stops at 1000 × 640, its right and bottom
  // edges where they were. The presses are inside the page: on the window's very edge sway
  // starts a resize of its own.
  ASSERT_NO_FATAL_FAILURE(press(kMiddle.x + 300, kMiddle.y + 200,
                                R"({"m":"fenster.groesse","id":1,"p":{"r":"lo"}})", 1));
  ASSERT_TRUE(sway_->input().um(800, 600));
  const Geometry small{kMiddle.x + 400, kMiddle.y + 240, 1000, 640};
  // On a busy machine sway has been seen to place the window by the last of the four moves while
  // its surface kept the size of the first, until the pointer moved again, as a hand would go on
  // moving: past the minimum a further move in the same direction changes nothing of the goal.
  std::optional<Geometry> seen = waitForRect(small, 3);
  for (int again = 0; again < 3 && seen != small; ++again) {
    ASSERT_TRUE(sway_->input().um(8, 8));
    seen = waitForRect(small, 3);
  }
  EXPECT_EQ(seen, small);
  ASSERT_TRUE(sway_->input().release());
  EXPECT_TRUE(waitForMessage("auf", 1));

  // The bottom right corner pulled out: it grows there, its top left corner stays.
  ASSERT_NO_FATAL_FAILURE(press(small.x + small.width / 2, small.y + small.height / 2,
                                R"({"m":"fenster.groesse","id":2,"p":{"r":"ru"}})", 2));
  ASSERT_TRUE(sway_->input().um(200, 100));
  std::optional<Geometry> big;
  EXPECT_TRUE(waitUntil([&] {
    big = mainRect();
    return big && big->width > small.width && big->height > small.height;
  })) << "the window did not grow";
  EXPECT_EQ(big->x, small.x);
  EXPECT_EQ(big->y, small.y);
  ASSERT_TRUE(sway_->input().release());
  EXPECT_TRUE(waitForMessage("auf", 2));
  EXPECT_EQ(keysAtMotion(1), 0);
}

TEST_F(WaylandPull, AMaximisedWindowPulledAwayIsRestoredUnderThePointer) {
  ASSERT_NO_FATAL_FAILURE(startMutter());
  ASSERT_NO_FATAL_FAILURE(startWayland());
  ASSERT_TRUE(waitForSeitenGroesse(Mutter::kWidth, Mutter::kHeight))
      << "the window was not maximised";
  EXPECT_EQ(istMax(1), true);
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 2));
  seiteWatched();
  // The page notes its size as each "fenster" event arrives.
  js("const eingang = window.wivoEingang; window.wivoEingang = (m) => { eingang(m);"
     "  if (m && m.e === 'fenster') melden({fensterMass: m.d.max, w: innerWidth, h: innerHeight}); "
     "};");

  // Pressed at the middle of the top, then pulled down: the compositor lets go of the maximised
  // state and the window, back at its usual size, follows the pointer.
  const int x = Mutter::kWidth / 2;
  const int y = 200;
  ASSERT_NO_FATAL_FAILURE(press(x, y, R"({"m":"fenster.ziehen","id":3})", 3));
  ASSERT_TRUE(compositor_->input().um(0, 160));
  ASSERT_TRUE(compositor_->input().um(40, 80));
  ASSERT_TRUE(compositor_->input().release());

  std::optional<Json> event;
  ASSERT_TRUE(waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (!z.rJson["fensterMass"].missing()) event = z.rJson;
    }
    return event.has_value();
  })) << "the page heard nothing of the restore";
  EXPECT_EQ((*event)["fensterMass"].yes(), false);
  EXPECT_EQ((*event)["w"].number(), kMiddle.width);
  EXPECT_EQ((*event)["h"].number(), kMiddle.height);
  EXPECT_EQ(istMax(4), false);

  // The page saw the release, and the pointer is over the restored window: the next move reaches
  // the page, within it, with no button held.
  EXPECT_TRUE(waitForMessage("auf", 1)) << "the page never saw the button go up";
  const auto after = motion(1);
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["tasten"].number(), 0) << "the page believes the button is still down";
  const auto at = (*after)["bei"].list();
  ASSERT_TRUE(at && at->size() == 2);
  const double bx = (*at)[0].number().value_or(-1);
  const double by = (*at)[1].number().value_or(-1);
  EXPECT_TRUE(bx >= 0 && bx < kMiddle.width && by >= 0 && by < kMiddle.height)
      << "the pointer is not over the restored window: " << bx << ", " << by;
  // One event for the one change of size.
  EXPECT_EQ(countSamples([](const Json& p) { return p["e"].text() == "fenster"; }), 1);
}

// mutter with a second monitor at scale 2 (1280 × 720 points) right of the first: restored,
// dragged across, maximised and restored there, moved back maximised and restored by mutter, and
// pulled off its maximised place across by mutter's move, with the scale the page sees at each
// event. In either unit of mutter's layout: in pixels GTK reports that monitor at 2560 × 1440.
class WaylandPullOnTwoMonitors : public WaylandPull,
                                 public ::testing::WithParamInterface<MutterLayout> {};

INSTANTIATE_TEST_SUITE_P(Layouts, WaylandPullOnTwoMonitors,
                         ::testing::Values(MutterLayout::kPoints, MutterLayout::kPixels),
                         [](const auto& info) {
                           return info.param == MutterLayout::kPoints ? "InPoints" : "InPixels";
                         });

TEST_P(WaylandPullOnTwoMonitors, OfTwoScalesUnderMutter) {
  ASSERT_NO_FATAL_FAILURE(startMutter(true, GetParam()));
  ASSERT_TRUE(compositor_->input().command("monitore 2")) << "mutter took no second scale";
  ASSERT_NO_FATAL_FAILURE(startWayland());
  // Whether the page comes to measure this size; what it measured last, when not.
  auto seitenGroesse = [&](int width, int height) -> ::testing::AssertionResult {
    const auto mass = waitForSeitenGroesse(width, height);
    if (mass && (*mass)["w"].number() == width && (*mass)["h"].number() == height) {
      return ::testing::AssertionSuccess();
    }
    if (!mass) return ::testing::AssertionFailure() << "no measure";
    return ::testing::AssertionFailure()
           << (*mass)["w"].number().value_or(-1) << " x " << (*mass)["h"].number().value_or(-1);
  };
  ASSERT_TRUE(seitenGroesse(Mutter::kWidth, Mutter::kHeight))
      << "the window was not maximised on the first monitor";
  EXPECT_EQ((*seitenMass())["dpr"].number(), 1);
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  seiteWatched();

  auto max = [&](int id) -> std::optional<bool> {
    auto antwort = fensterAufruf("fenster.max", id);
    if (!antwort) return std::nullopt;
    return (*antwort)["d"]["max"].yes();
  };

  // Restored: 1400 × 880. Where mutter puts it is its own choice (the top left corner after a
  // maximised launch); the pointer below is within the window either way.
  EXPECT_EQ(max(2), false);
  EXPECT_TRUE(seitenGroesse(kMiddle.width, kMiddle.height));
  EXPECT_TRUE(lastEvent(false, 1));

  // Dragged onto the second monitor: the last event comes with its scale.
  ASSERT_NO_FATAL_FAILURE(press(700, 300, R"({"m":"fenster.ziehen","id":3})", 3));
  for (int i = 0; i < 19; ++i) ASSERT_TRUE(compositor_->input().um(100, 0));
  ASSERT_TRUE(compositor_->input().release());
  EXPECT_TRUE(lastEvent(false, 2)) << "no event with the second monitor's scale";
  EXPECT_EQ((*seitenMass())["dpr"].number(), 2);

  // Maximised there: its 1280 × 720 points, not the first monitor's size.
  EXPECT_EQ(max(4), true);
  EXPECT_TRUE(seitenGroesse(1280, 720));
  EXPECT_TRUE(lastEvent(true, 2));

  // Restored there: 1400 × 880 does not fit this monitor and would fill it shrunk, so it takes
  // 80 % of it, 1024 × 576, held at the smallest height of 640.
  EXPECT_EQ(max(5), false);
  EXPECT_TRUE(seitenGroesse(1024, 640));
  EXPECT_TRUE(lastEvent(false, 2));

  // mutter's own keys: maximised there, moved to the first monitor maximised, and restored there
  // by mutter. mutter gives it back the size it had on the second monitor; the host makes it the
  // frame "max" restores to on the first: the recorded 1400 × 880, which fits there.
  constexpr int kSuper = 125, kShift = 42, kLeft = 105, kUp = 103, kDown = 108;
  auto& input = compositor_->input();
  ASSERT_TRUE(input.keys({kSuper, kUp}));
  EXPECT_TRUE(lastEvent(true, 2));
  ASSERT_TRUE(input.keys({kSuper, kShift, kLeft}));
  EXPECT_TRUE(lastEvent(true, 1));
  // In its layout in pixels mutter leaves a window it moved maximised off the scale-2 monitor at
  // a size of its own (1144 × 719 points), short of the first monitor's, while it tells it
  // maximised: the page is told that state.
  if (GetParam() == MutterLayout::kPoints) {
    EXPECT_TRUE(seitenGroesse(Mutter::kWidth, Mutter::kHeight));
  }
  ASSERT_TRUE(input.keys({kSuper, kDown}));
  EXPECT_TRUE(seitenGroesse(kMiddle.width, kMiddle.height))
      << "mutter's size for the other monitor";
  EXPECT_TRUE(lastEvent(false, 1));
  EXPECT_EQ(istMax(6), false);

  // Maximised by mutter, pulled off its place by mutter's move and across onto the second
  // monitor: there it takes that monitor's restored frame, not the 1400 × 880 it left with.
  ASSERT_TRUE(input.keys({kSuper, kUp}));
  EXPECT_TRUE(lastEvent(true, 1));
  // The pointer back on the first monitor, in steps: mutter keeps it on its monitor otherwise.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(input.um(-400, 0));
  ASSERT_NO_FATAL_FAILURE(press(900, 300, R"({"m":"fenster.ziehen","id":7})", 7));
  ASSERT_TRUE(input.um(0, 160));
  for (int i = 0; i < 19; ++i) ASSERT_TRUE(input.um(100, 0));
  ASSERT_TRUE(input.release());
  EXPECT_TRUE(seitenGroesse(1024, 640)) << "the first monitor's size on the second";
  EXPECT_TRUE(lastEvent(false, 2));
  EXPECT_EQ(istMax(8), false);
}

// weston with two outputs, the second at scale 2 (1280 × 720 points) right of the first, each
// with weston's panel of 32 points at the top: launched maximised and restored on the first,
// dragged onto the second, maximised there and pulled, which weston does not move, and restored
// there, with where weston has the window, the replies and the scale the page sees at each step.
TEST_F(WaylandPull, OnTwoOutputsOfTwoScalesUnderWeston) {
  ASSERT_NO_FATAL_FAILURE(startWeston(true));
  auto& weston = dynamic_cast<Weston&>(*compositor_);
  auto& input = compositor_->input();
  // weston shows a new window on the output the pointer is on.
  ASSERT_TRUE(input.after(960, 540, 0, 0));
  ASSERT_NO_FATAL_FAILURE(startWayland());
  auto max = [&](int id) -> std::optional<bool> {
    auto antwort = fensterAufruf("fenster.max", id);
    if (!antwort) return std::nullopt;
    return (*antwort)["d"]["max"].yes();
  };
  // Whether weston comes to have the window there; where it had it last, when not.
  auto at = [&](const Weston::Place& place) -> ::testing::AssertionResult {
    std::optional<Weston::Place> last;
    if (waitUntil([&] { return (last = weston.windowOf(host_)) == place; })) {
      return ::testing::AssertionSuccess();
    }
    if (!last) return ::testing::AssertionFailure() << "no window in the scene graph";
    return ::testing::AssertionFailure()
           << last->rect.x << ", " << last->rect.y << " " << last->rect.width << " x "
           << last->rect.height << " on " << last->output;
  };
  // Whether the page comes to measure this size at this scale.
  auto page = [&](int width, int height, double dpr) {
    const auto mass = waitForSeitenGroesse(width, height);
    return mass && (*mass)["w"].number() == width && (*mass)["h"].number() == height &&
           (*mass)["dpr"].number() == dpr;
  };

  EXPECT_TRUE(at({{0, 32, 1920, 1048}, "X1"})) << "not maximised on the first output";
  EXPECT_TRUE(page(1920, 1048, 1));
  EXPECT_EQ(istMax(1), true);
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 2));
  seiteWatched();

  // Restored: weston puts it in the top left corner of the work area.
  EXPECT_EQ(max(3), false);
  EXPECT_TRUE(at({{0, 32, 1400, 880}, "X1"}));
  EXPECT_TRUE(page(1400, 880, 1));
  EXPECT_TRUE(lastEvent(false, 1));

  // Dragged right by the page from near its left edge. While a button is held weston's x11
  // backend keeps the X pointer within the window of the output it went down on, so the pointer
  // stops at the first output's right edge, and the window with it, mostly on the second output.
  ASSERT_NO_FATAL_FAILURE(press(30, 500, R"({"m":"fenster.ziehen","id":4})", 4));
  for (int i = 0; i < 19; ++i) ASSERT_TRUE(input.um(100, 0));
  ASSERT_TRUE(input.release());
  // The release comes after the moves: once the window stays put, weston has taken them all.
  std::optional<Weston::Place> dragged;
  std::optional<Weston::Place> before;
  EXPECT_TRUE(waitUntil([&] {
    before = dragged;
    dragged = weston.windowOf(host_);
    return dragged && dragged == before && dragged->output == "X2";
  })) << "the window did not come to rest on the second output";
  ASSERT_TRUE(dragged);
  EXPECT_GT(dragged->rect.x, 1800);
  EXPECT_EQ(dragged->rect.y, 32);
  EXPECT_EQ(dragged->rect.width, 1400);
  EXPECT_TRUE(lastEvent(false, 2)) << "no event with the second output's scale";
  EXPECT_TRUE(page(1400, 880, 2));

  // Maximised there: its 1280 × 720 points less the panel.
  EXPECT_EQ(max(5), true);
  EXPECT_TRUE(at({{1920, 32, 1280, 688}, "X2"}));
  EXPECT_TRUE(page(1280, 688, 2));
  EXPECT_TRUE(lastEvent(true, 2));

  // weston moves no maximised window: pulled from the page, it stays maximised there, the page
  // hears of no change, and it sees the button go up.
  const auto events = windowEvents().size();
  ASSERT_NO_FATAL_FAILURE(press(2400, 300, R"({"m":"fenster.ziehen","id":6})", 6));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(input.um(-100, 100));
  ASSERT_TRUE(input.release());
  EXPECT_TRUE(waitForMessage("auf", 2)) << "the page never saw the button go up";
  EXPECT_TRUE(at({{1920, 32, 1280, 688}, "X2"}));
  EXPECT_EQ(istMax(7), true);
  EXPECT_EQ(windowEvents().size(), events);

  // Restored there: 1400 × 880 does not fit this output and would fill it shrunk, so it takes
  // 80 % of it, 1024 × 576, held at the smallest height of 640; weston puts it back where it was.
  EXPECT_EQ(max(8), false);
  EXPECT_TRUE(at({{dragged->rect.x, 32, 1024, 640}, "X2"}));
  EXPECT_TRUE(page(1024, 640, 2));
  EXPECT_TRUE(lastEvent(false, 2));
}

}  // namespace
}  // namespace wivo::e2e
