#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/window_setup.h"

namespace wivo::test {
namespace {

constexpr Frame kVisible{0, 0, 1920, 1050};  // the fake's main screen
// 200 wider and 160 higher than the smallest size, 1000 × 640.
constexpr Frame kStart{100, 100, 1200, 800};
constexpr Point kHandle{500, 500};

class WindowControlZiehen : public ::testing::Test {
 protected:
  void SetUp() override { onset(kStart, kHandle); }

  // Puts the window at `rahmen` and the pointer at `handle` with the left button down, as when the
  // page asks for a drag.
  void onset(Frame rahmen, Point handle) {
    if (h.control->drags()) h.desktop.sendEvent(EventType::LeftMouseUp);
    h.window().frame_ = rahmen;
    h.window().frameSets.clear();
    h.window().originSets.clear();
    h.desktop.buttons = 1;
    h.desktop.pointer = handle;
  }

  // Drags to `handle` moved by (dx, dy); true when the event went on to the page.
  bool um(double dx, double dy) { return h.desktop.drag({kHandle.x + dx, kHandle.y + dy}); }

  WindowSetup h;
};

TEST_F(WindowControlZiehen, ResizeByEdgeKeepsTheOppositeEdge) {
  struct Case {
    std::string edge;
    double dx, dy;
    Frame rahmen;
  };
  const std::vector<Case> cases = {
      {"r", 50, 70, {100, 100, 1250, 800}},
      {"r", -300, 0, {100, 100, 1000, 800}},
      {"l", -50, 70, {50, 100, 1250, 800}},
      {"l", 300, 0, {300, 100, 1000, 800}},  // stops at the smallest width, right edge stays
      {"o", 30, 40, {100, 100, 1200, 840}},
      {"o", 0, -500, {100, 100, 1200, 640}},
      {"u", 0, -100, {100, 0, 1200, 900}},
      {"u", 0, 300, {100, 260, 1200, 640}},  // stops at the smallest height, top edge stays
      {"ro", 10, 20, {100, 100, 1210, 820}},
      {"ru", 10, -20, {100, 80, 1210, 820}},
      {"lo", -10, 20, {90, 100, 1210, 820}},
      {"lu", -10, -20, {90, 80, 1210, 820}},
      {"lu", 500, 500, {300, 260, 1000, 640}},
      {"ro", -500, -500, {100, 100, 1000, 640}},
      // Texts outside the table keep the start frame.
      {"x", 50, 50, kStart},
      {"", 50, 50, kStart},
      {"R", 50, 50, kStart},
      {"or", 50, 50, kStart},
      {"rol", 50, 50, kStart},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << f.edge << "\" " << f.dx << "," << f.dy);
    onset(kStart, kHandle);
    h.control->ziehen(f.edge);
    EXPECT_FALSE(um(f.dx, f.dy)) << "drag events are consumed";
    ASSERT_EQ(h.window().frameSets.size(), 1u);
    EXPECT_EQ(h.window().frameSets.back().frame, f.rahmen);
    EXPECT_FALSE(h.window().frameSets.back().animate);
  }
}

TEST_F(WindowControlZiehen, AFrameBelowTheMinimumStopsAtItsOwnSize) {
  // Smaller than 1000 × 640, as a restored window on a small screen is: the minimum would make
  // the first drag event jump it to 1000 × 640, larger than such a screen.
  constexpr Frame kSmall{100, 100, 800, 500};
  // Below the minimum in height only.
  constexpr Frame kFlat{100, 100, 1200, 500};
  struct Case {
    Frame start;
    std::string edge;
    double dx, dy;
    Frame rahmen;
  };
  const std::vector<Case> cases = {
      {kSmall, "r", 1, 0, {100, 100, 801, 500}},
      {kSmall, "r", -300, 0, kSmall},
      {kSmall, "l", 100, 0, kSmall},
      {kSmall, "l", -50, 0, {50, 100, 850, 500}},
      {kSmall, "o", 0, 10, {100, 100, 800, 510}},
      {kSmall, "o", 0, -10, kSmall},
      {kSmall, "u", 0, 200, kSmall},
      {kSmall, "lu", -50, -50, {50, 50, 850, 550}},
      {kSmall, "ro", 300, 200, {100, 100, 1100, 700}},
      {kFlat, "ro", -300, -300, {100, 100, 1000, 500}},
      {kFlat, "lu", 300, 300, {300, 100, 1000, 500}},
      {kFlat, "u", 0, -20, {100, 80, 1200, 520}},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(::testing::Message() << f.start.width << "x" << f.start.height << " \"" << f.edge
                                      << "\" " << f.dx << "," << f.dy);
    onset(f.start, kHandle);
    h.control->ziehen(f.edge);
    um(f.dx, f.dy);
    ASSERT_EQ(h.window().frameSets.size(), 1u);
    EXPECT_EQ(h.window().frameSets.back().frame, f.rahmen);
  }
}

TEST_F(WindowControlZiehen, EveryDragEventIsMeasuredFromTheStart) {
  h.control->ziehen("r");
  um(50, 0);
  um(100, 0);
  um(-20, 0);
  std::vector<double> widths;
  for (const auto& s : h.window().frameSets) widths.push_back(s.frame.width);
  EXPECT_EQ(widths, (std::vector<double>{1250, 1300, 1180}));
}

TEST_F(WindowControlZiehen, NothingHappensWithoutTheLeftButton) {
  for (unsigned keys : {0u, 2u, 4u}) {
    h.desktop.buttons = keys;
    h.control->ziehen(std::nullopt);
    h.control->ziehen("r");
    EXPECT_FALSE(h.control->drags());
    EXPECT_TRUE(h.desktop.monitors.empty());
  }
}

TEST_F(WindowControlZiehen, AMaximisedWindowIsNotResized) {
  onset(kVisible, kHandle);
  h.control->ziehen("r");
  h.control->ziehen("");
  EXPECT_FALSE(h.control->drags());
  EXPECT_TRUE(h.desktop.monitors.empty());

  h.control->ziehen(std::nullopt);
  EXPECT_TRUE(h.control->drags()) << "a maximised window may still be moved";
}

TEST_F(WindowControlZiehen, MoveFollowsThePointer) {
  h.control->ziehen(std::nullopt);
  EXPECT_EQ(h.desktop.monitorMask,
            eventMask(EventType::LeftMouseUp) | eventMask(EventType::LeftMouseDragged));
  EXPECT_FALSE(um(30, -20));
  EXPECT_FALSE(um(-400, 600));
  EXPECT_EQ(h.window().frame(), (Frame{-300, 700, 1200, 800}));
  EXPECT_EQ(h.window().originSets.size(), 2u);
  EXPECT_TRUE(h.window().frameSets.empty());
}

TEST_F(WindowControlZiehen, AMaximisedWindowLeavesItsPlaceAtFourPoints) {
  // Held at a quarter of its width; without a recorded frame it returns to 1400 × 880 with the
  // pointer 350 points right of its left edge and its top edge moved with the pointer.
  const Point handle{480, 1000};
  struct Case {
    double dx, dy;
    bool solved;
  };
  const std::vector<Case> cases = {
      {0, 0, false}, {3, 3, false}, {-3, -3, false}, {3.99, -3.99, false},
      {4, 0, true},  {0, -4, true}, {-4, 3, true},   {120, -10, true},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(::testing::Message() << f.dx << "," << f.dy);
    onset(kVisible, handle);
    h.control->ziehen(std::nullopt);
    const Point pointer{handle.x + f.dx, handle.y + f.dy};
    EXPECT_FALSE(h.desktop.drag(pointer));
    EXPECT_TRUE(h.window().originSets.empty());
    if (!f.solved) {
      EXPECT_TRUE(h.window().frameSets.empty());
      EXPECT_EQ(h.window().frame(), kVisible);
      continue;
    }
    ASSERT_EQ(h.window().frameSets.size(), 1u);
    const Frame r = h.window().frameSets.back().frame;
    EXPECT_EQ(r, (Frame{pointer.x - 350, 1050 - 880 + f.dy, 1400, 880}));
    EXPECT_EQ(pointer.x - r.x, 350);
    EXPECT_EQ(r.maxY(), kVisible.maxY() + f.dy);
    EXPECT_FALSE(h.window().frameSets.back().animate);
  }
}

TEST_F(WindowControlZiehen, ARestoredWindowTakesItsRecordedSizeAndStaysUnderThePointer) {
  onset(Frame{300, 200, 1100, 700}, kHandle);
  h.control->maxUmschalten();
  onset(kVisible, {960, 1040});  // held in the middle
  h.control->ziehen(std::nullopt);
  h.desktop.drag({1000, 1000});
  EXPECT_EQ(h.window().frame(), (Frame{1000 - 550, 1050 - 700 - 40, 1100, 700}));
  EXPECT_EQ(h.control->normalRahmen(), (Frame{300, 200, 1100, 700}));

  // The rest of the drag moves the restored window along with the pointer.
  EXPECT_FALSE(h.desktop.drag({1100, 900}));
  EXPECT_FALSE(h.desktop.drag({1102, 901}));
  EXPECT_EQ(h.window().frame(), (Frame{552, 211, 1100, 700}));
  EXPECT_EQ(h.window().frameSets.size(), 1u) << "restored once only";
}

TEST_F(WindowControlZiehen, OnASmallScreenAMaximisedWindowLeavesWithTheSizeMaxRestoresTo) {
  constexpr Frame kNetbook{0, 0, 1024, 600};
  struct Case {
    const char* was;
    std::optional<Frame> normal;
    Size groesse;
  };
  const std::vector<Case> cases = {
      {"no recorded frame: 80 % of the screen, not 1400 × 880", std::nullopt, {819, 480}},
      {"a recorded frame larger than the screen", Frame{300, 200, 1200, 800}, {819, 480}},
      {"a recorded frame too high", Frame{0, 0, 900, 700}, {900, 600}},
      {"a recorded frame that fits", Frame{50, 50, 800, 500}, {800, 500}},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(f.was);
    h.fresh();
    h.window().screen = kNetbook;
    if (f.normal) {
      h.window().frame_ = *f.normal;
      h.control->maxUmschalten();
    }
    onset(kNetbook, {512, 590});  // held in the middle of the top edge
    h.control->ziehen(std::nullopt);
    h.desktop.drag({612, 560});
    ASSERT_EQ(h.window().frameSets.size(), 1u);
    const Frame r = h.window().frame();
    EXPECT_EQ(r.width, f.groesse.width);
    EXPECT_EQ(r.height, f.groesse.height);
    EXPECT_EQ(r.x, 612 - f.groesse.width / 2) << "the pointer keeps its share of the width";
    EXPECT_EQ(r.maxY(), 600 - 30) << "the top edge follows the pointer";
    EXPECT_EQ(h.control->normalRahmen(), f.normal);
  }
}

TEST_F(WindowControlZiehen, APulledWindowTakesTheRestoredSizeOfTheScreenUnderThePointer) {
  // 1280 × 1024 on the left of 1920 × 1080, tops aligned (y up).
  constexpr Frame kSmall{-1280, 56, 1280, 1024};
  constexpr Frame kLarge{0, 0, 1920, 1080};
  struct Case {
    const char* was;
    std::optional<Frame> normal;
    Size onSmall;  // while the pointer is on the small screen
    Size onLarge;  // once it is on the large one
  };
  const std::vector<Case> cases = {
      {"no recorded frame", std::nullopt, {1280, 880}, {1400, 880}},
      {"a recorded frame larger than the small screen",
       Frame{100, 100, 1600, 900},
       {1280, 900},
       {1600, 900}},
      {"a recorded frame that fits both", Frame{-1200, 100, 1000, 700}, {1000, 700}, {1000, 700}},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(f.was);
    h.desktop.mainScreen = kLarge;
    h.fresh();
    h.desktop.screens = {kSmall};
    if (f.normal) {
      h.window().frame_ = *f.normal;
      h.control->maxUmschalten();
    }
    h.window().screen = kSmall;
    // Held at a quarter of its width, ten points below the top edge.
    const Point handle{-960, 1070};
    onset(kSmall, handle);
    h.control->ziehen(std::nullopt);
    ASSERT_FALSE(h.desktop.drag({-900, 1060}));
    Frame r = h.window().frame();
    EXPECT_EQ(r.width, f.onSmall.width);
    EXPECT_EQ(r.height, f.onSmall.height);
    EXPECT_EQ(r.x, -900 - f.onSmall.width / 4);
    EXPECT_EQ(r.maxY(), 1070);

    // Across the edge: the window takes the large screen's size, the pointer keeps its share of
    // the width and the top edge follows the pointer.
    ASSERT_FALSE(h.desktop.drag({100, 1040}));
    r = h.window().frame();
    EXPECT_EQ(r.width, f.onLarge.width);
    EXPECT_EQ(r.height, f.onLarge.height);
    EXPECT_EQ(r.x, 100 - f.onLarge.width / 4);
    EXPECT_EQ(r.maxY(), 1070 - 20);

    // The rest of the drag moves it along with the pointer, at that size.
    ASSERT_FALSE(h.desktop.drag({300, 940}));
    EXPECT_EQ(h.window().frame(), (Frame{r.x + 200, r.y - 100, r.width, r.height}));
    h.desktop.sendEvent(EventType::LeftMouseUp);
    EXPECT_EQ(h.control->normalRahmen(), f.normal) << "pulling records no frame";
  }
}

TEST_F(WindowControlZiehen, AWindowThatWasNotMaximisedKeepsItsSizeAcrossScreens) {
  h.desktop.screens = {Frame{1920, 0, 1280, 1024}};
  h.control->ziehen(std::nullopt);
  EXPECT_FALSE(um(1500, 0));
  EXPECT_EQ(h.window().frame(), (Frame{kStart.x + 1500, kStart.y, kStart.width, kStart.height}));
  EXPECT_TRUE(h.window().frameSets.empty());
}

TEST_F(WindowControlZiehen, ANewDragReplacesTheMonitorAndStartsWhereThingsAreNow) {
  h.control->ziehen(std::nullopt);
  ASSERT_EQ(h.desktop.monitors.size(), 1u);
  const MonitorId first = h.desktop.monitors.begin()->first;
  um(100, 0);
  h.desktop.pointer = {700, 500};
  h.control->ziehen("r");
  EXPECT_TRUE(h.control->drags());
  ASSERT_EQ(h.desktop.monitors.size(), 1u);
  EXPECT_NE(h.desktop.monitors.begin()->first, first);

  h.desktop.drag({750, 500});
  EXPECT_EQ(h.window().frame(), (Frame{200, 100, 1250, 800}));
}

TEST_F(WindowControlZiehen, TheMouseUpEndsTheDragAndReachesThePage) {
  h.control->ziehen(std::nullopt);
  EXPECT_TRUE(h.desktop.sendEvent(EventType::LeftMouseUp));
  EXPECT_FALSE(h.control->drags());
  EXPECT_TRUE(h.desktop.monitors.empty());
  um(50, 50);
  EXPECT_EQ(h.window().frame(), kStart);
}

TEST_F(WindowControlZiehen, WithoutAMonitorTheWindowStays) {
  h.desktop.monitorsAvailable = false;
  h.control->ziehen(std::nullopt);
  EXPECT_FALSE(h.control->drags());
  um(50, 50);
  EXPECT_EQ(h.window().frame(), kStart);
}

TEST_F(WindowControlZiehen, TheDragEndsWithTheWindowControlAndAKeptHandlerPassesEvents) {
  h.control->ziehen("r");
  ASSERT_EQ(h.desktop.monitors.size(), 1u);
  const MonitorHandler keep = h.desktop.monitors.begin()->second;
  h.control.reset();
  h.desktop.window = nullptr;
  EXPECT_TRUE(h.desktop.monitors.empty());
  EXPECT_TRUE(keep(Event{EventType::LeftMouseDragged}));
  EXPECT_TRUE(keep(Event{EventType::LeftMouseUp}));
}

}  // namespace
}  // namespace wivo::test
