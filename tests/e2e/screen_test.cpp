// The window on screens smaller than its drag minimum of 1000 × 640 points: a 1024 × 600 netbook
// screen, and a 1920 × 1080 screen at scale 2, whose 960 × 540 points the host works in while X
// works in pixels. Each test has an X server of its own with that screen and no window manager, so
// the work area is the whole screen.

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

// Whether a frame lies wholly on a screen of this size.
bool onTheScreen(const Geometry& g, const Geometry& screen) {
  return g.x >= 0 && g.y >= 0 && g.x + g.width <= screen.width && g.y + g.height <= screen.height;
}

class E2eScreen : public E2eTest {
 protected:
  E2eScreen(int width, int height) : width_(width), height_(height) {}

  void SetUp() override {
    own_.emplace(width_, height_);
    ASSERT_FALSE(own_->display().empty()) << "no X server of the test's own";
    E2eTest::SetUp();
  }

  void TearDown() override {
    E2eTest::TearDown();
    own_.reset();
  }

  Geometry full() const { return {0, 0, width_, height_}; }

  // The maximised state that the host reports in its reply to a window call with no effect.
  std::optional<bool> istMax(int id) {
    auto antwort = fensterAufruf("fenster.nichts", id);
    if (!antwort) return std::nullopt;
    return (*antwort)["d"]["max"].yes();
  }

  // "max", and whether the reply calls the window maximised afterwards.
  std::optional<bool> max(int id) {
    auto antwort = fensterAufruf("fenster.max", id);
    if (!antwort) return std::nullopt;
    return (*antwort)["d"]["max"].yes();
  }

 private:
  int width_;
  int height_;
  std::optional<OwnScreen> own_;
};

class E2eNetbook : public E2eScreen {
 protected:
  E2eNetbook() : E2eScreen(1024, 600) {}

  // The restored frame without an earlier one: 80 % of the work area, centred, since the usual
  // 1400 × 880 would fill it and leave the window maximised.
  static constexpr Geometry kSmall{103, 60, 819, 480};
};

TEST_F(E2eNetbook, TheWindowStartsMaximisedAndMaxRestoresOntoTheScreen) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(waitForGeometry(full()), full()) << "the window does not fill the work area";
  EXPECT_EQ(istMax(1), true) << "the window filling the work area does not count as maximised";

  EXPECT_EQ(max(2), false);
  EXPECT_EQ(waitForGeometry(kSmall), kSmall);

  EXPECT_EQ(max(3), true);
  EXPECT_EQ(waitForGeometry(full()), full());

  // The frame recorded at maximising is the one the window goes back to.
  EXPECT_EQ(max(4), false);
  EXPECT_EQ(waitForGeometry(kSmall), kSmall);
}

TEST_F(E2eNetbook, DraggingKeepsTheWindowOnTheScreen) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(waitForGeometry(full()), full());

  // Pulled off its maximised place by the title bar, the window takes the size "max" restores to,
  // not one larger than the screen, and stays under the pointer.
  ASSERT_NO_FATAL_FAILURE(press(512, 20, R"({"m":"fenster.ziehen","id":1})", 1));
  ziehen(100, 48);
  ASSERT_TRUE(waitUntil([&] {
    const auto g = mainGeometry();
    return g && g->width == kSmall.width && g->height == kSmall.height && g->y == 48;
  })) << *mainGeometry();
  ASSERT_NO_FATAL_FAILURE(release());
  const Geometry solved = *mainGeometry();
  EXPECT_NEAR(solved.x, 612 - kSmall.width / 2, 1) << "the pointer left the middle of the window";
  EXPECT_TRUE(onTheScreen(solved, full())) << solved;
  EXPECT_EQ(istMax(2), false);

  // Resized by its top right corner, the window grows by the pointer's way. Smaller than the
  // minimum of 1000 × 640 already, it neither jumps to that size nor shrinks below its own.
  const Geometry start = solved;
  ASSERT_NO_FATAL_FAILURE(press(start.x + start.width / 2, start.y + start.height / 2,
                                R"({"m":"fenster.groesse","id":3,"p":{"r":"ro"}})", 3));
  ziehen(40, -20);
  const Geometry larger{start.x, start.y - 20, start.width + 40, start.height + 20};
  EXPECT_EQ(waitForGeometry(larger), larger);
  ziehen(-400, 400);
  EXPECT_EQ(waitForGeometry(start), start);
  ASSERT_NO_FATAL_FAILURE(release());
  EXPECT_TRUE(onTheScreen(*mainGeometry(), full())) << *mainGeometry();
}

class E2eScaled : public E2eScreen {
 protected:
  E2eScaled() : E2eScreen(1920, 1080) { extraEnvironment_.push_back("GDK_SCALE=2"); }

  // 768 × 432 points at (96, 54): 80 % of the 960 × 540 points of the work area, in pixels.
  static constexpr Geometry kSmall{192, 108, 1536, 864};
};

TEST_F(E2eScaled, FramesAreInPointsAtScaleTwo) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(waitForGeometry(full()), full());
  EXPECT_EQ(istMax(1), true);
  ASSERT_NO_FATAL_FAILURE(
      js("melden({probe: {seite: [innerWidth, innerHeight, devicePixelRatio]}})"));
  const auto seite = waitForProbe([](const Json& p) { return !p["seite"].missing(); });
  ASSERT_TRUE(seite);
  EXPECT_EQ((*seite)["seite"][0].number(), 960);
  EXPECT_EQ((*seite)["seite"][1].number(), 540);
  EXPECT_EQ((*seite)["seite"][2].number(), 2);

  EXPECT_EQ(max(2), false);
  EXPECT_EQ(waitForGeometry(kSmall), kSmall);
  EXPECT_EQ(max(3), true);
  EXPECT_EQ(waitForGeometry(full()), full());
  EXPECT_EQ(max(4), false);
  ASSERT_EQ(waitForGeometry(kSmall), kSmall);

  // The pointer's way in pixels is the window's way in pixels: 100 × 48 pixels are 50 × 24
  // points, by which the frame moves.
  ASSERT_NO_FATAL_FAILURE(press(960, 540, R"({"m":"fenster.ziehen","id":5})", 5));
  ziehen(100, 48);
  const Geometry moved{kSmall.x + 100, kSmall.y + 48, kSmall.width, kSmall.height};
  EXPECT_EQ(waitForGeometry(moved), moved);
  ASSERT_NO_FATAL_FAILURE(release());

  ASSERT_NO_FATAL_FAILURE(press(moved.x + moved.width / 2, moved.y + moved.height / 2,
                                R"({"m":"fenster.groesse","id":6,"p":{"r":"r"}})", 6));
  ziehen(200, 0);
  const Geometry wider{moved.x, moved.y, moved.width + 200, moved.height};
  EXPECT_EQ(waitForGeometry(wider), wider);
  ASSERT_NO_FATAL_FAILURE(release());
}

}  // namespace
}  // namespace wivo::e2e
