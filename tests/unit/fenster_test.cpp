#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenster/rahmen.h"
#include "tests/support/app_harness.h"
#include "tests/support/fenster_aufbau.h"

namespace wivo::test {
namespace {

constexpr Frame kSichtbar{0, 0, 1920, 1050};  // the fake's main screen
constexpr Frame kNormal{100, 100, 1200, 800};

// Builds the exact event text, for example {"e":"fenster","d":{"max":true}}, since the tests
// compare whole strings.
std::string fensterEreignis(bool max) {
  return std::string(R"({"e":"fenster","d":{"max":)") + (max ? "true" : "false") + "}}";
}

class Fenster : public ::testing::Test {
 protected:
  // Takes away what the launch sent to the page and the frames it set, so that the tests can
  // compare complete lists. The page has not yet been declared ready here; a test that needs
  // events sends "bereit" itself.
  void SetUp() override {
    h.launched();
    seite(h);
    h.window().frameSets.clear();
  }
  AppHarness h;
};

TEST(FensterSteuerung, MaximisedMeansWithinTwoPointsOfTheVisibleFrame) {
  FensterAufbau h;
  struct Fall {
    Frame rahmen;
    bool max;
  };
  // Position and size are compared value by value, and each must be less than 2 points off. A
  // width of 1918.01 is 1.99 short of 1920 and passes; 1918 is exactly 2 short and fails, even
  // with the other three values matching.
  const std::vector<Fall> faelle = {
      {kSichtbar, true},
      {{1.5, -1.5, 1921.5, 1048.5}, true},
      {{-1.99, 1.99, 1918.01, 1051.99}, true},
      {{2, 0, 1920, 1050}, false},
      {{0, -2, 1920, 1050}, false},
      {{0, 0, 1918, 1050}, false},
      {{0, 0, 1920, 1052}, false},
      {{10, 10, 1900, 1030}, false},
      {kNormal, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(::testing::Message() << f.rahmen.x << "," << f.rahmen.y << " " << f.rahmen.width
                                      << "x" << f.rahmen.height);
    h.window().frame_ = f.rahmen;
    EXPECT_EQ(h.steuerung->istMax(), f.max);
  }
}

TEST(FensterSteuerung, TheWindowsScreenComesBeforeTheMainScreen) {
  FensterAufbau h;
  const Frame zweiter{1920, 0, 1280, 1000};
  h.window().screen = zweiter;
  h.window().frame_ = zweiter;
  EXPECT_TRUE(h.steuerung->istMax());

  // The frame still lies at x = 1920, which is far from the main screen's origin, so it no longer
  // counts as maximised.
  h.window().screen.reset();
  EXPECT_FALSE(h.steuerung->istMax());
  h.window().frame_ = kSichtbar;
  EXPECT_TRUE(h.steuerung->istMax()) << "a window on no screen is measured against the main screen";

  // With no screen at all there is nothing to measure against: the window is not maximised, and
  // toggling sets no frame.
  h.desktop.mainScreen.reset();
  EXPECT_FALSE(h.steuerung->istMax());
  h.steuerung->maxUmschalten();
  EXPECT_TRUE(h.window().frameSets.empty());
}

TEST(FensterSteuerung, RestoringWithoutANormalFrameCentresTheDefaultSize) {
  struct Fall {
    Frame sichtbar;
    Frame ziel;
  };
  // Centring adds half of the spare room to the screen's origin: (2560 - 1400) / 2 = 580 across
  // and 40 + (1400 - 880) / 2 = 300 down. The 80 % sizes and their positions are rounded to the
  // nearest point: 1024 gives 819.2, so 819, and the rest of 205 gives 102.5, so 103. At 1402 ×
  // 882 the default size is exactly 2 points smaller, which no longer counts as filling the
  // screen, so it is kept.
  const std::vector<Fall> faelle = {
      {kSichtbar, {260, 85, 1400, 880}},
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
  for (const auto& f : faelle) {
    SCOPED_TRACE(::testing::Message() << f.sichtbar.x << "," << f.sichtbar.y << " "
                                      << f.sichtbar.width << "x" << f.sichtbar.height);
    // A new window for each case, because a frame recorded in an earlier one would be used in
    // place of the default size.
    FensterAufbau g;
    g.window().screen = f.sichtbar;
    g.window().frame_ = f.sichtbar;
    g.steuerung->maxUmschalten();
    ASSERT_FALSE(g.window().frameSets.empty());
    EXPECT_EQ(g.window().frameSets.back().frame, f.ziel);
    EXPECT_TRUE(g.window().frameSets.back().animate);
    EXPECT_FALSE(g.steuerung->istMax()) << "a restored window must not count as maximised";
    EXPECT_FALSE(g.steuerung->normalRahmen()) << "restoring records no frame";
  }
}

TEST(FensterSteuerung, ARecordedFrameIsFittedToTheScreenItIsRestoredOn) {
  constexpr Frame kNetbook{0, 0, 1024, 600};
  struct Fall {
    const char* was;
    Frame sichtbar;
    Frame normal;
    Frame ziel;
  };
  const std::vector<Fall> faelle = {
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
      {"a large screen", kSichtbar, {-200, 500, 1800, 900}, {-200, 500, 1800, 900}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.was);
    EXPECT_EQ(wiederhergestellterRahmen(f.normal, f.sichtbar), f.ziel);

    // Maximised on a large screen, restored on this one.
    FensterAufbau g(Frame{-4000, -4000, 10000, 10000});
    g.window().frame_ = f.normal;
    g.steuerung->maxUmschalten();
    g.window().screen = f.sichtbar;
    g.window().frame_ = f.sichtbar;
    g.steuerung->maxUmschalten();
    EXPECT_EQ(g.window().frame(), f.ziel);
    EXPECT_EQ(g.steuerung->normalRahmen(), f.normal) << "restoring keeps the recorded frame";
  }
}

TEST(FensterSteuerung, RestoringTakesItsSizeFromTheScreenTheWindowIsMaximisedOn) {
  // 1920 × 1080 with 1280 × 1024 on its right, their tops aligned (y up: the small one's bottom is
  // 56 points higher), and the same pair one above the other.
  struct Fall {
    const char* was;
    Frame gross;
    Frame klein;
  };
  const std::vector<Fall> faelle = {
      {"side by side", {0, 0, 1920, 1080}, {1920, 56, 1280, 1024}},
      {"one above the other", {0, 1024, 1920, 1080}, {0, 0, 1280, 1024}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.was);
    // Launched maximised on the small screen: the default size, fitted to it.
    FensterAufbau g(f.gross);
    g.desktop.screens = {f.klein};
    g.window().screen = f.klein;
    g.window().frame_ = f.klein;
    g.steuerung->maxUmschalten();
    EXPECT_EQ(g.window().frame(), (Frame{f.klein.midX() - 640, f.klein.midY() - 440, 1280, 880}));

    // Maximised there, moved over to the large screen while maximised, and restored there: the
    // recorded frame fits it and comes back centred on it, not at the small screen's size.
    const Frame normal = g.window().frame();
    g.steuerung->maxUmschalten();
    g.window().screen = f.gross;
    g.window().frame_ = f.gross;
    g.steuerung->maxUmschalten();
    EXPECT_EQ(g.window().frame(), (Frame{f.gross.midX() - 640, f.gross.midY() - 440, 1280, 880}));
    EXPECT_EQ(g.steuerung->normalRahmen(), normal);

    // Launched maximised on the large screen and restored on the small one: the default size is
    // fitted to the screen it is restored on.
    FensterAufbau n(f.gross);
    n.window().screen = f.klein;
    n.window().frame_ = f.klein;
    n.steuerung->maxUmschalten();
    EXPECT_EQ(n.window().frame(), (Frame{f.klein.midX() - 640, f.klein.midY() - 440, 1280, 880}));
  }
}

TEST(FensterOnASmallScreen, TheWindowStartsMaximisedAndMaxRestoresAndMaximises) {
  // A 1024 × 600 netbook and 1920 × 1080 at scale 2, both below the drag minimum of 1000 × 640.
  struct Fall {
    Frame sichtbar;
    Frame klein;
  };
  for (const Fall& f :
       {Fall{{0, 0, 1024, 600}, {103, 60, 819, 480}}, Fall{{0, 0, 960, 540}, {96, 54, 768, 432}}}) {
    SCOPED_TRACE(::testing::Message() << f.sichtbar.width << "x" << f.sichtbar.height);
    AppHarness h;
    h.desktop.mainScreen = f.sichtbar;
    h.launched();
    EXPECT_EQ(h.window().frame(), f.sichtbar);
    h.app->bruecke().fensterAufruf("bereit", {});
    seite(h);

    h.app->bruecke().fensterAufruf("max", {});
    EXPECT_EQ(h.window().frame(), f.klein);
    h.app->bruecke().fensterAufruf("max", {});
    EXPECT_EQ(h.window().frame(), f.sichtbar);
    h.app->bruecke().fensterAufruf("max", {});
    EXPECT_EQ(h.window().frame(), f.klein);
    EXPECT_EQ(seite(h), (std::vector<std::string>{fensterEreignis(false), fensterEreignis(true),
                                                  fensterEreignis(false)}));
  }
}

TEST(FensterSteuerung, MaximisingRemembersTheFrameToReturnTo) {
  FensterAufbau h;
  h.window().frame_ = kNormal;
  h.steuerung->maxUmschalten();
  EXPECT_EQ(h.window().frame(), kSichtbar);
  EXPECT_TRUE(h.window().frameSets.back().animate);
  EXPECT_EQ(h.steuerung->normalRahmen(), kNormal);

  h.steuerung->maxUmschalten();
  EXPECT_EQ(h.window().frame(), kNormal);
  EXPECT_EQ(h.steuerung->normalRahmen(), kNormal) << "restoring keeps the frame";

  // A window that the user sized by hand to the screen counts as maximised and goes back to the
  // frame recorded at the last maximising.
  h.window().userSetsFrame(Frame{1, 1, 1919, 1049});
  // The frame is 1 point off in each value, so this toggle restores. Had it maximised instead, it
  // would have recorded the hand-made frame over kNormal.
  h.steuerung->maxUmschalten();
  EXPECT_EQ(h.window().frame(), kNormal);
}

TEST_F(Fenster, Commands) {
  // Unknown commands, including those that differ only in case, do nothing.
  for (const char* befehl : {"", "Max", "MIN", "zu ", "unbekannt", "fenster.max"}) {
    SCOPED_TRACE(befehl);
    h.app->bruecke().fensterAufruf(befehl, {});
    EXPECT_TRUE(h.window().frameSets.empty());
    EXPECT_FALSE(h.window().minimized);
    EXPECT_FALSE(h.window().closed);
  }
  h.window().userSetsFrame(kNormal);
  EXPECT_TRUE(seite(h).empty()) << "none of them made the page ready";
  h.window().userSetsFrame(kSichtbar);

  h.app->bruecke().fensterAufruf("bereit", {});
  h.app->bruecke().fensterAufruf("bereit", {});
  EXPECT_TRUE(seite(h).empty());

  h.app->bruecke().fensterAufruf("max", {});
  EXPECT_EQ(h.window().frame(), (Frame{260, 85, 1400, 880}));

  h.app->bruecke().fensterAufruf("min", {});
  EXPECT_TRUE(h.window().minimized);
}

TEST_F(Fenster, ColourCommandSetsOnlyValidColours) {
  const Colour vorher = h.window().background;
  for (const JsonObjekt& p :
       {JsonObjekt{}, JsonObjekt{{"hg", 255.0}}, JsonObjekt{{"hg", std::string("#fff")}},
        JsonObjekt{{"hg", std::string()}}, JsonObjekt{{"farbe", std::string("#ff0000")}}}) {
    h.app->bruecke().fensterAufruf("farbe", p);
    EXPECT_EQ(h.window().background, vorher);
  }
  h.app->bruecke().fensterAufruf("farbe", {{"hg", std::string(" 00ff00\t")}});
  EXPECT_EQ(h.window().background, (Colour{0, 1, 0, 1}));
}

TEST_F(Fenster, ResizeCommandWithoutAnEdgeMoves) {
  h.window().frame_ = kNormal;
  h.desktop.buttons = 1;
  for (const JsonObjekt& p : {JsonObjekt{}, JsonObjekt{{"r", 1.0}}, JsonObjekt{{"r", true}}}) {
    h.desktop.pointer = {500, 500};
    h.app->bruecke().fensterAufruf("groesse", p);
    h.desktop.drag({530, 480});
    EXPECT_EQ(h.window().frame(), (Frame{130, 80, 1200, 800}));
    h.desktop.sendEvent(EventType::LeftMouseUp);
    h.window().frame_ = kNormal;
  }
  EXPECT_TRUE(h.window().frameSets.empty());
}

TEST_F(Fenster, AStateChangeWithoutANewSizeIsToldWhenThePageWasToldOtherwise) {
  // Where the compositor places the window (a tiling one lets it float at the size it had).
  h.app->bruecke().fensterAufruf("bereit", {});
  h.window().kompositorMax = true;
  h.app->didReceiveScriptMessage(R"({"m":"fenster.nichts","id":1,"p":{}})");
  h.window().zustandAendert(false);
  h.window().zustandAendert(false);
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"id":1,"ok":true,"d":{"max":true}})",
                                                fensterEreignis(false)}));

  // A state that the page was told already, by a reply or an event, is not told again.
  h.window().kompositorMax = true;
  h.app->didReceiveScriptMessage(R"({"m":"fenster.nichts","id":2,"p":{}})");
  h.window().zustandAendert(true);
  h.window().userSetsFrame(kNormal);
  h.window().zustandAendert(true);
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"id":2,"ok":true,"d":{"max":true}})",
                                                fensterEreignis(true)}));
}

TEST_F(Fenster, WhereTheCompositorPlacesTheWindowMaxRepliesWithItsAnswer) {
  // "max" asks the compositor to restore the window; it takes the window out of its maximised
  // state, and only then does the reply come, with that state.
  h.app->bruecke().fensterAufruf("bereit", {});
  h.window().kompositorMax = true;
  h.window().frame_ = Frame{260, 85, 1400, 880};  // the size asked for: no resize to report
  h.app->didReceiveScriptMessage(R"({"m":"fenster.max","id":1,"p":{}})");
  EXPECT_TRUE(seite(h).empty()) << "replied before the compositor answered";
  h.window().zustandAendert(false);
  EXPECT_EQ(seite(h), std::vector<std::string>{R"({"id":1,"ok":true,"d":{"max":false}})"});

  // A tiling compositor keeps the window filling the output and changes nothing: the reply
  // comes after half a second, with the state the window has then.
  h.window().kompositorMax = true;
  h.app->didReceiveScriptMessage(R"({"m":"fenster.max","id":2,"p":{}})");
  h.queue.advance(0.4);
  EXPECT_TRUE(seite(h).empty());
  h.queue.advance(0.1);
  EXPECT_EQ(seite(h), std::vector<std::string>{R"({"id":2,"ok":true,"d":{"max":true}})"});
  h.queue.advance(1);
  EXPECT_TRUE(seite(h).empty()) << "one reply per call";
}

TEST_F(Fenster, SizeChangesAreReportedOnceThePageIsReady) {
  h.window().userSetsFrame(kNormal);
  EXPECT_TRUE(seite(h).empty());

  h.app->bruecke().fensterAufruf("bereit", {});
  h.window().userSetsFrame(Frame{0, 0, 1000, 700});
  h.window().userSetsFrame(kSichtbar);
  h.window().setFrameOrigin({50, 50});  // moving alone is no size change
  EXPECT_EQ(seite(h), (std::vector<std::string>{fensterEreignis(false), fensterEreignis(true)}));

  // The event tells the state after the change.
  h.window().frame_ = kNormal;
  h.app->bruecke().fensterAufruf("max", {});
  EXPECT_EQ(seite(h), std::vector<std::string>{fensterEreignis(true)});
}

}  // namespace
}  // namespace wivo::test
