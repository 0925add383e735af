#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/app_harness.h"
#include "tests/support/window_setup.h"
#include "window/rahmen.h"

namespace wivo::test {
namespace {

constexpr Frame kVisible{0, 0, 1920, 1050};  // the fake's main screen
constexpr Frame kNormal{100, 100, 1200, 800};

std::string windowEvent(bool max) {
  return std::string(R"({"e":"fenster","d":{"max":)") + (max ? "true" : "false") + "}}";
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    h.launched();
    seite(h);
    h.window().frameSets.clear();
  }
  AppHarness h;
};

TEST(WindowControl, MaximisedMeansWithinTwoPointsOfTheVisibleFrame) {
  WindowSetup h;
  struct Case {
    Frame rahmen;
    bool max;
  };
  const std::vector<Case> cases = {
      {kVisible, true},
      {{1.5, -1.5, 1921.5, 1048.5}, true},
      {{-1.99, 1.99, 1918.01, 1051.99}, true},
      {{2, 0, 1920, 1050}, false},
      {{0, -2, 1920, 1050}, false},
      {{0, 0, 1918, 1050}, false},
      {{0, 0, 1920, 1052}, false},
      {{10, 10, 1900, 1030}, false},
      {kNormal, false},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(::testing::Message() << f.rahmen.x << "," << f.rahmen.y << " " << f.rahmen.width
                                      << "x" << f.rahmen.height);
    h.window().frame_ = f.rahmen;
    EXPECT_EQ(h.control->istMax(), f.max);
  }
}

TEST(WindowControl, TheWindowsScreenComesBeforeTheMainScreen) {
  WindowSetup h;
  const Frame second{1920, 0, 1280, 1000};
  h.window().screen = second;
  h.window().frame_ = second;
  EXPECT_TRUE(h.control->istMax());

  h.window().screen.reset();
  EXPECT_FALSE(h.control->istMax());
  h.window().frame_ = kVisible;
  EXPECT_TRUE(h.control->istMax()) << "a window on no screen is measured against the main screen";

  h.desktop.mainScreen.reset();
  EXPECT_FALSE(h.control->istMax());
  h.control->maxUmschalten();
  EXPECT_TRUE(h.window().frameSets.empty());
}

TEST(WindowControl, RestoringWithoutANormalFrameCentresTheDefaultSize) {
  struct Case {
    Frame visible;
    Frame target;
  };
  const std::vector<Case> cases = {
      {kVisible, {260, 85, 1400, 880}},
      {{0, 40, 2560, 1400}, {580, 300, 1400, 880}},
      // Shrunk to fit in one direction, and centred by the size it has.
      {{0, 0, 1300, 1000}, {0, 60, 1300, 880}},
      {{0, 0, 1600, 700}, {100, 0, 1400, 700}},
      // Where the default size would fill the screen, 80 % of it in whole points: a 1024 × 600
      // netbook, 1920 × 1080 at scale 2, a screen just within the tolerance of 1400 × 880.
      {{0, 0, 1024, 600}, {103, 60, 819, 480}},
      {{100, 40, 1024, 600}, {203, 100, 819, 480}},
      {{0, 0, 960, 540}, {96, 54, 768, 432}},
      {{0, 0, 900, 700}, {90, 70, 720, 560}},
      {{0, 0, 1401, 881}, {140, 88, 1121, 705}},
      {{0, 0, 1402, 882}, {1, 1, 1400, 880}},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(::testing::Message() << f.visible.x << "," << f.visible.y << " " << f.visible.width
                                      << "x" << f.visible.height);
    WindowSetup g;
    g.window().screen = f.visible;
    g.window().frame_ = f.visible;
    g.control->maxUmschalten();
    ASSERT_FALSE(g.window().frameSets.empty());
    EXPECT_EQ(g.window().frameSets.back().frame, f.target);
    EXPECT_TRUE(g.window().frameSets.back().animate);
    EXPECT_FALSE(g.control->istMax()) << "a restored window must not count as maximised";
    EXPECT_FALSE(g.control->normalRahmen()) << "restoring records no frame";
  }
}

TEST(WindowControl, ARecordedFrameIsFittedToTheScreenItIsRestoredOn) {
  constexpr Frame kNetbook{0, 0, 1024, 600};
  struct Case {
    const char* was;
    Frame visible;
    Frame normal;
    Frame target;
  };
  const std::vector<Case> cases = {
      {"fits", kNetbook, {50, 40, 800, 500}, {50, 40, 800, 500}},
      // Where the user put it: fits in size, partly off the screen.
      {"placed", kNetbook, {-100, 300, 800, 500}, {-100, 300, 800, 500}},
      // Recorded on the screen beside it: centred here, where it would fill it, so 80 % of it.
      {"on another screen", kNetbook, {1024, 0, 1024, 600}, {103, 60, 819, 480}},
      {"on another screen, smaller", kNetbook, {1100, 20, 600, 400}, {212, 100, 600, 400}},
      // Shrunk, and moved onto the screen.
      {"too high", kNetbook, {500, 100, 900, 700}, {124, 0, 900, 600}},
      {"too wide", kNetbook, {-300, 50, 1200, 500}, {0, 50, 1024, 500}},
      // Shrunk, it would fill the screen.
      {"larger both ways", kNetbook, {300, 200, 1200, 800}, {103, 60, 819, 480}},
      {"within the tolerance", kNetbook, {1, -1, 1023, 601}, {103, 60, 819, 480}},
      {"a large screen", kVisible, {-200, 500, 1800, 900}, {-200, 500, 1800, 900}},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(f.was);
    EXPECT_EQ(restoredRahmen(f.normal, f.visible), f.target);

    // Maximised on a large screen, restored on this one.
    WindowSetup g(Frame{-4000, -4000, 10000, 10000});
    g.window().frame_ = f.normal;
    g.control->maxUmschalten();
    g.window().screen = f.visible;
    g.window().frame_ = f.visible;
    g.control->maxUmschalten();
    EXPECT_EQ(g.window().frame(), f.target);
    EXPECT_EQ(g.control->normalRahmen(), f.normal) << "restoring keeps the recorded frame";
  }
}

TEST(WindowControl, RestoringTakesItsSizeFromTheScreenTheWindowIsMaximisedOn) {
  // 1920 × 1080 with 1280 × 1024 on its right, their tops aligned (y up: the small one's bottom is
  // 56 points higher), and the same pair one above the other.
  struct Case {
    const char* was;
    Frame big;
    Frame small;
  };
  const std::vector<Case> cases = {
      {"side by side", {0, 0, 1920, 1080}, {1920, 56, 1280, 1024}},
      {"one above the other", {0, 1024, 1920, 1080}, {0, 0, 1280, 1024}},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(f.was);
    // Launched maximised on the small screen: the default size, fitted to it.
    WindowSetup g(f.big);
    g.desktop.screens = {f.small};
    g.window().screen = f.small;
    g.window().frame_ = f.small;
    g.control->maxUmschalten();
    EXPECT_EQ(g.window().frame(), (Frame{f.small.midX() - 640, f.small.midY() - 440, 1280, 880}));

    // Maximised there, moved over to the large screen while maximised, and restored there: the
    // recorded frame fits it and comes back centred on it, not at the small screen's size.
    const Frame normal = g.window().frame();
    g.control->maxUmschalten();
    g.window().screen = f.big;
    g.window().frame_ = f.big;
    g.control->maxUmschalten();
    EXPECT_EQ(g.window().frame(), (Frame{f.big.midX() - 640, f.big.midY() - 440, 1280, 880}));
    EXPECT_EQ(g.control->normalRahmen(), normal);

    // Launched maximised on the large screen and restored on the small one: the default size is
    // fitted to the screen it is restored on.
    WindowSetup n(f.big);
    n.window().screen = f.small;
    n.window().frame_ = f.small;
    n.control->maxUmschalten();
    EXPECT_EQ(n.window().frame(), (Frame{f.small.midX() - 640, f.small.midY() - 440, 1280, 880}));
  }
}

TEST(WindowOnASmallScreen, TheWindowStartsMaximisedAndMaxRestoresAndMaximises) {
  // A 1024 × 600 netbook and 1920 × 1080 at scale 2, both below the drag minimum of 1000 × 640.
  struct Case {
    Frame visible;
    Frame small;
  };
  for (const Case& f :
       {Case{{0, 0, 1024, 600}, {103, 60, 819, 480}}, Case{{0, 0, 960, 540}, {96, 54, 768, 432}}}) {
    SCOPED_TRACE(::testing::Message() << f.visible.width << "x" << f.visible.height);
    AppHarness h;
    h.desktop.mainScreen = f.visible;
    h.launched();
    EXPECT_EQ(h.window().frame(), f.visible);
    h.app->bridge().fensterAufruf("bereit", {});
    seite(h);

    h.app->bridge().fensterAufruf("max", {});
    EXPECT_EQ(h.window().frame(), f.small);
    h.app->bridge().fensterAufruf("max", {});
    EXPECT_EQ(h.window().frame(), f.visible);
    h.app->bridge().fensterAufruf("max", {});
    EXPECT_EQ(h.window().frame(), f.small);
    EXPECT_EQ(seite(h), (std::vector<std::string>{windowEvent(false), windowEvent(true),
                                                  windowEvent(false)}));
  }
}

TEST(WindowControl, MaximisingRemembersTheFrameToReturnTo) {
  WindowSetup h;
  h.window().frame_ = kNormal;
  h.control->maxUmschalten();
  EXPECT_EQ(h.window().frame(), kVisible);
  EXPECT_TRUE(h.window().frameSets.back().animate);
  EXPECT_EQ(h.control->normalRahmen(), kNormal);

  h.control->maxUmschalten();
  EXPECT_EQ(h.window().frame(), kNormal);
  EXPECT_EQ(h.control->normalRahmen(), kNormal) << "restoring keeps the frame";

  // A window that the user sized by hand to the screen counts as maximised and goes back to the
  // frame recorded at the last maximising.
  h.window().userSetsFrame(Frame{1, 1, 1919, 1049});
  h.control->maxUmschalten();
  EXPECT_EQ(h.window().frame(), kNormal);
}

TEST_F(Window, Commands) {
  // Unknown commands, including those that differ only in case, do nothing.
  for (const char* command : {"", "Max", "MIN", "zu ", "unbekannt", "fenster.max"}) {
    SCOPED_TRACE(command);
    h.app->bridge().fensterAufruf(command, {});
    EXPECT_TRUE(h.window().frameSets.empty());
    EXPECT_FALSE(h.window().minimized);
    EXPECT_FALSE(h.window().closed);
  }
  h.window().userSetsFrame(kNormal);
  EXPECT_TRUE(seite(h).empty()) << "none of them made the page ready";
  h.window().userSetsFrame(kVisible);

  h.app->bridge().fensterAufruf("bereit", {});
  h.app->bridge().fensterAufruf("bereit", {});
  EXPECT_TRUE(seite(h).empty());

  h.app->bridge().fensterAufruf("max", {});
  EXPECT_EQ(h.window().frame(), (Frame{260, 85, 1400, 880}));

  h.app->bridge().fensterAufruf("min", {});
  EXPECT_TRUE(h.window().minimized);
}

TEST_F(Window, ColourCommandSetsOnlyValidColours) {
  const Colour before = h.window().background;
  for (const JsonObject& p :
       {JsonObject{}, JsonObject{{"hg", 255.0}}, JsonObject{{"hg", std::string("#fff")}},
        JsonObject{{"hg", std::string()}}, JsonObject{{"farbe", std::string("#ff0000")}}}) {
    h.app->bridge().fensterAufruf("farbe", p);
    EXPECT_EQ(h.window().background, before);
  }
  h.app->bridge().fensterAufruf("farbe", {{"hg", std::string(" 00ff00\t")}});
  EXPECT_EQ(h.window().background, (Colour{0, 1, 0, 1}));
}

TEST_F(Window, ResizeCommandWithoutAnEdgeMoves) {
  h.window().frame_ = kNormal;
  h.desktop.buttons = 1;
  for (const JsonObject& p : {JsonObject{}, JsonObject{{"r", 1.0}}, JsonObject{{"r", true}}}) {
    h.desktop.pointer = {500, 500};
    h.app->bridge().fensterAufruf("groesse", p);
    h.desktop.drag({530, 480});
    EXPECT_EQ(h.window().frame(), (Frame{130, 80, 1200, 800}));
    h.desktop.sendEvent(EventType::LeftMouseUp);
    h.window().frame_ = kNormal;
  }
  EXPECT_TRUE(h.window().frameSets.empty());
}

TEST_F(Window, AStateChangeWithoutANewSizeIsToldWhenThePageWasToldOtherwise) {
  // Where the compositor places the window (a tiling one lets it float at the size it had).
  h.app->bridge().fensterAufruf("bereit", {});
  h.window().compositorMax = true;
  h.app->didReceiveScriptMessage(R"({"m":"fenster.nichts","id":1,"p":{}})");
  h.window().stateChanges(false);
  h.window().stateChanges(false);
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"id":1,"ok":true,"d":{"max":true}})",
                                                windowEvent(false)}));

  // A state that the page was told already, by a reply or an event, is not told again.
  h.window().compositorMax = true;
  h.app->didReceiveScriptMessage(R"({"m":"fenster.nichts","id":2,"p":{}})");
  h.window().stateChanges(true);
  h.window().userSetsFrame(kNormal);
  h.window().stateChanges(true);
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"id":2,"ok":true,"d":{"max":true}})",
                                                windowEvent(true)}));
}

TEST_F(Window, WhereTheCompositorPlacesTheWindowMaxRepliesWithItsAnswer) {
  // "max" asks the compositor to restore the window; it takes the window out of its maximised
  // state, and only then does the reply come, with that state.
  h.app->bridge().fensterAufruf("bereit", {});
  h.window().compositorMax = true;
  h.window().frame_ = Frame{260, 85, 1400, 880};  // the size asked for: no resize to report
  h.app->didReceiveScriptMessage(R"({"m":"fenster.max","id":1,"p":{}})");
  EXPECT_TRUE(seite(h).empty()) << "replied before the compositor answered";
  h.window().stateChanges(false);
  EXPECT_EQ(seite(h), std::vector<std::string>{R"({"id":1,"ok":true,"d":{"max":false}})"});

  // A tiling compositor keeps the window filling the output and changes nothing: the reply
  // comes after half a second, with the state the window has then.
  h.window().compositorMax = true;
  h.app->didReceiveScriptMessage(R"({"m":"fenster.max","id":2,"p":{}})");
  h.queue.advance(0.4);
  EXPECT_TRUE(seite(h).empty());
  h.queue.advance(0.1);
  EXPECT_EQ(seite(h), std::vector<std::string>{R"({"id":2,"ok":true,"d":{"max":true}})"});
  h.queue.advance(1);
  EXPECT_TRUE(seite(h).empty()) << "one reply per call";
}

// Where the compositor places the window it gives a window it unmaximises the size the window
// had before, fitted to the monitor it had then. 1280 × 720 beside the main screen: "max" would
// restore the window there to 80 % of it.
constexpr Frame kSmall{1920, 0, 1280, 720};
constexpr Frame kFittedToSmall{2048, 72, 1024, 576};
constexpr Frame kDefault{260, 85, 1400, 880};
// The compositor's frame of that size on the small screen, centred there as the desktop gives it.
constexpr Frame kDefaultOnSmall{1860, -80, 1400, 880};

TEST_F(Window, WhereTheCompositorRestoresTheWindowOnAnotherScreenItGetsTheFrameMaxRestoresThere) {
  struct Case {
    const char* was;
    // Seen maximised on the main screen before the compositor moved it to `screen`.
    bool seenOnMain;
    Frame screen;
    Frame restored;  // the compositor's
    std::optional<Frame> target;
  };
  const std::vector<Case> cases = {
      {"moved to the small screen maximised", true, kSmall, kDefaultOnSmall, kFittedToSmall},
      {"launched maximised on the small screen", false, kSmall, kDefaultOnSmall, kFittedToSmall},
      {"restored on the screen it was maximised on", true, kVisible, kDefault, std::nullopt},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(f.was);
    AppHarness g;
    g.launched();
    g.app->bridge().fensterAufruf("bereit", {});
    g.window().frameSets.clear();
    if (f.seenOnMain) g.window().stateChanges(true);
    g.window().compositorMax = true;
    g.window().screen = f.screen;
    g.window().userSetsFrame(f.screen);
    g.window().compositorMax = false;
    g.window().userSetsFrame(f.restored);
    if (f.target) {
      ASSERT_EQ(g.window().frameSets.size(), 1u);
      EXPECT_EQ(g.window().frameSets.back().frame, *f.target);
    } else {
      EXPECT_TRUE(g.window().frameSets.empty()) << "the compositor's size fits here";
    }
    EXPECT_EQ(seite(g).back(), windowEvent(false));

    // Maximised and restored again by the compositor on that screen, it keeps its size.
    g.window().frameSets.clear();
    g.window().stateChanges(true);
    g.window().userSetsFrame(f.screen);
    g.window().compositorMax = false;
    g.window().userSetsFrame(Frame{f.screen.x, f.screen.y, 1000, 640});
    EXPECT_TRUE(g.window().frameSets.empty());
  }

  // Restored by "max" on the other screen it gets that screen's frame once, from the request.
  h.app->bridge().fensterAufruf("bereit", {});
  h.window().stateChanges(true);
  h.window().screen = kSmall;
  h.window().userSetsFrame(kSmall);
  h.app->bridge().fensterAufruf("max", {});
  h.window().stateChanges(false);
  ASSERT_EQ(h.window().frameSets.size(), 1u);
  EXPECT_EQ(h.window().frameSets.back().frame, kFittedToSmall);
}

TEST_F(Window, ARestoreByMaxIsNotFittedAgainWhenTheWindowThenCountsAsOnAnotherScreen) {
  h.app->bridge().fensterAufruf("bereit", {});
  h.window().screen = kSmall;
  h.window().stateChanges(true);
  h.window().userSetsFrame(kSmall);
  h.window().frameSets.clear();
  // A pull from the page that the compositor does not carry out: it moves no maximised window.
  h.desktop.buttons = 1;
  h.app->bridge().fensterAufruf("ziehen", {});
  ASSERT_EQ(h.window().compositorMoves, 1);
  h.app->bridge().fensterAufruf("max", {});
  ASSERT_EQ(h.window().frameSets.size(), 1u);
  EXPECT_EQ(h.window().frameSets.back().frame, kFittedToSmall);

  // The compositor puts it back where it was, reaching over onto the main screen, which the
  // desktop then counts it on: it keeps the size fitted to the small screen.
  h.window().screen = kVisible;
  h.window().stateChanges(false);
  h.window().userSetsFrame(Frame{1888, 32, 1024, 640});
  EXPECT_EQ(h.window().frameSets.size(), 1u) << "fitted again to the main screen";
  h.window().userSetsFrame(Frame{1888, 32, 1024, 641});
  EXPECT_EQ(h.window().frameSets.size(), 1u) << "fitted again to the main screen later";
  EXPECT_EQ(seite(h).back(), windowEvent(false));
}

TEST_F(Window, AWindowTheCompositorPullsOffItsMaximisedPlaceIsFittedToTheScreenItLandsOn) {
  h.app->bridge().fensterAufruf("bereit", {});
  h.window().compositorMax = false;
  h.window().frame_ = kDefault;
  h.app->bridge().fensterAufruf("max", {});
  h.window().stateChanges(true);
  h.window().frameSets.clear();

  // The compositor's move takes it out of the maximised state where it is, at the size it had.
  h.desktop.buttons = 1;
  h.app->bridge().fensterAufruf("ziehen", {});
  ASSERT_EQ(h.window().compositorMoves, 1);
  h.window().compositorMax = false;
  h.window().userSetsFrame(kDefault);
  EXPECT_TRUE(h.window().frameSets.empty());

  // It lets go of the window on the small screen: there the window takes the frame "max" would
  // restore it to, once.
  h.window().screen = kSmall;
  h.window().moveEnds();
  ASSERT_EQ(h.window().frameSets.size(), 1u);
  EXPECT_EQ(h.window().frameSets.back().frame, kFittedToSmall);
  EXPECT_EQ(seite(h).back(), windowEvent(false));

  // Moved on by the compositor, not maximised, it keeps its size.
  h.window().screen = kVisible;
  h.window().stateChanges(false);
  h.window().moveEnds();
  EXPECT_EQ(h.window().frameSets.size(), 1u);

  // A move that began unmaximised keeps the window's size too.
  h.app->bridge().fensterAufruf("ziehen", {});
  h.window().screen = kSmall;
  h.window().moveEnds();
  EXPECT_EQ(h.window().compositorMoves, 2);
  EXPECT_EQ(h.window().frameSets.size(), 1u);
}

TEST_F(Window, SizeChangesAreReportedOnceThePageIsReady) {
  h.window().userSetsFrame(kNormal);
  EXPECT_TRUE(seite(h).empty());

  h.app->bridge().fensterAufruf("bereit", {});
  h.window().userSetsFrame(Frame{0, 0, 1000, 700});
  h.window().userSetsFrame(kVisible);
  h.window().setFrameOrigin({50, 50});  // moving alone is no size change
  EXPECT_EQ(seite(h), (std::vector<std::string>{windowEvent(false), windowEvent(true)}));

  // The event tells the state after the change.
  h.window().frame_ = kNormal;
  h.app->bridge().fensterAufruf("max", {});
  EXPECT_EQ(seite(h), std::vector<std::string>{windowEvent(true)});
}

}  // namespace
}  // namespace wivo::test
