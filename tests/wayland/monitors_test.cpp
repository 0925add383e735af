// The window on two outputs of different scales under sway, which tiles windows and has no
// maximised state of its own: what the page is told as the user moves the window between the
// outputs, lets it float and moves it full screen, and the window's app_id against the desktop
// entry's id.

#include "tests/wayland/wayland_harness.h"

namespace wivo::e2e {
namespace {

class WaylandMonitors : public WaylandTest {
 protected:
  std::optional<bool> max(int id) {
    auto antwort = fensterAufruf("fenster.max", id);
    if (!antwort) return std::nullopt;
    return (*antwort)["d"]["max"].yes();
  }

  // A command for the host's window, as the user gives it with sway's keys.
  bool command(const std::string& was) {
    return sway_->msg({"[pid=" + std::to_string(host_) + "]", was}).status == 0;
  }
};

TEST_F(WaylandMonitors, SwayTilesAndFloatsAcrossOutputsOfTwoScales) {
  ASSERT_NO_FATAL_FAILURE(startSway({.secondOutput = true}));
  ASSERT_NO_FATAL_FAILURE(startWayland());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));

  // The compositor knows the window by the desktop entry's id.
  EXPECT_EQ((*mainNode())["app_id"].text(), fs::path(WIVO_DESKTOP_ENTRY).stem().string());

  // Tiled on the first output it fills it, and the page is told it is maximised. sway has no
  // state to restore the window to: "max" leaves it tiled and says so.
  EXPECT_EQ(waitForRect({0, 0, 1920, 1080}), (Geometry{0, 0, 1920, 1080}));
  EXPECT_EQ(istMax(2), true);
  EXPECT_EQ(max(3), true) << "sway keeps a tiled window's size";
  EXPECT_EQ(mainRect(), (Geometry{0, 0, 1920, 1080}));

  // Moved to the output at scale 2, and back: the page gets an event with the scale it is on.
  ASSERT_TRUE(command("move container to output HEADLESS-2"));
  EXPECT_EQ(waitForRect({1920, 0, 1280, 720}), (Geometry{1920, 0, 1280, 720}));
  EXPECT_TRUE(lastEvent(true, 2)) << windowEvents().size();
  EXPECT_EQ((*seitenMass())["dpr"].number(), 2);
  ASSERT_TRUE(command("move container to output HEADLESS-1"));
  EXPECT_EQ(waitForRect({0, 0, 1920, 1080}), (Geometry{0, 0, 1920, 1080}));
  EXPECT_TRUE(lastEvent(true, 1));

  // Floating, it is no longer maximised. sway does not maximise a floating window: "max" asks,
  // sway answers without a change, and the reply says the window stays as it is.
  ASSERT_TRUE(command("floating enable"));
  EXPECT_TRUE(lastEvent(false, 1));
  const auto pending = mainRect();
  ASSERT_TRUE(pending);
  EXPECT_EQ(max(4), false) << "sway does not maximise a floating window";
  EXPECT_EQ(mainRect(), pending);
  EXPECT_EQ(istMax(5), false);
  EXPECT_TRUE(lastEvent(false, 1));

  // Floating on the output at scale 2, the page gets an event with that scale too.
  ASSERT_TRUE(command("move container to output HEADLESS-2"));
  EXPECT_TRUE(lastEvent(false, 2));
  EXPECT_EQ((*seitenMass())["dpr"].number(), 2);

  // Back on the first output it keeps its size: it was not maximised. Made full screen there,
  // moved to the second output full screen and let go of there: sway gives it back the floating
  // size it had on the first, and the host makes it the frame "max" restores to on the second,
  // 80 % of it, held at the smallest height of 640. Where it goes is sway's choice.
  ASSERT_TRUE(command("move container to output HEADLESS-1"));
  EXPECT_TRUE(lastEvent(false, 1));
  const auto floating = mainRect();
  ASSERT_TRUE(floating);
  EXPECT_EQ(floating->width, pending->width);
  EXPECT_EQ(floating->height, pending->height);
  ASSERT_TRUE(command("fullscreen enable"));
  EXPECT_EQ(waitForRect({0, 0, 1920, 1080}), (Geometry{0, 0, 1920, 1080}));
  EXPECT_TRUE(lastEvent(true, 1));
  ASSERT_TRUE(command("move container to output HEADLESS-2"));
  EXPECT_EQ(waitForRect({1920, 0, 1280, 720}), (Geometry{1920, 0, 1280, 720}));
  EXPECT_TRUE(lastEvent(true, 2));
  ASSERT_TRUE(command("fullscreen disable"));
  const auto mass = waitForSeitenGroesse(1024, 640);
  ASSERT_TRUE(mass);
  EXPECT_EQ((*mass)["w"].number(), 1024) << "the first output's size on the second";
  EXPECT_EQ((*mass)["h"].number(), 640);
  EXPECT_TRUE(lastEvent(false, 2));
  const auto restored = mainRect();
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->width, 1024);
  EXPECT_EQ(restored->height, 640);
  EXPECT_EQ(istMax(6), false);
}

TEST_F(WaylandMonitors, ThroughXWaylandTheWindowFillsTheOutputItIsShownOn) {
  // X windows float, and sway shows a new one on the focused output, the second, centred there.
  ASSERT_NO_FATAL_FAILURE(startSway({.secondOutput = true, .xPending = true}));
  backend_ = "x11";
  xDisplay_ = sway_->xDisplay();
  ASSERT_FALSE(xDisplay_.empty()) << "sway started no XWayland";
  ASSERT_EQ(sway_->msg({"focus", "output", "HEADLESS-2"}).status, 0);
  ASSERT_NO_FATAL_FAILURE(startWayland());
  ASSERT_EQ((*mainNode())["shell"].text(), "xwayland");
  EXPECT_EQ((*mainNode())["window_properties"]["class"].text(),
            fs::path(WIVO_DESKTOP_ENTRY).stem().string());

  // It fills that output's 1280 × 720 points, not the primary's 1920 × 1080 across both.
  const Geometry second{1920, 0, 1280, 720};
  EXPECT_EQ(waitForRect(second), second);
  EXPECT_EQ(istMax(1), true);

  // Restored there: 1400 × 880 would fill it shrunk, so 80 % of it, centred; and back.
  EXPECT_EQ(max(2), false);
  const Geometry small{1920 + 128, 72, 1024, 576};
  EXPECT_EQ(waitForRect(small), small);
  EXPECT_EQ(max(3), true);
  EXPECT_EQ(waitForRect(second), second);
}

}  // namespace
}  // namespace wivo::e2e
