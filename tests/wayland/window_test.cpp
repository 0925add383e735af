// The window as a Wayland client under weston, whose maximised state leaves its panel free: the
// launch maximised, and "max" between that state and the usual size, seen from the page.

#include "tests/wayland/wayland_harness.h"

namespace wivo::e2e {
namespace {

class WaylandWindow : public WaylandTest {
 protected:
  std::optional<bool> max(int id) {
    auto antwort = fensterAufruf("fenster.max", id);
    if (!antwort) return std::nullopt;
    return (*antwort)["d"]["max"].yes();
  }

  int windowEvents(bool maximised) const {
    return countSamples([maximised](const Json& p) {
      return p["e"].text() == "fenster" && p["d"]["max"].yes() == maximised;
    });
  }
};

TEST_F(WaylandWindow, TheWindowStartsMaximisedAndMaxTogglesTheUsualSize) {
  ASSERT_NO_FATAL_FAILURE(startWeston());
  ASSERT_NO_FATAL_FAILURE(startWayland());

  // Maximised by the compositor: the output's whole width, its height less the panel.
  std::optional<Json> full;
  ASSERT_TRUE(waitUntil([&] {
    full = seitenMass();
    return full && (*full)["w"].number() == 1920;
  })) << "the window does not fill the output's width";
  const int fullHeight = int((*full)["h"].number().value_or(0));
  EXPECT_GT(fullHeight, 1000);
  EXPECT_LT(fullHeight, 1080) << "the maximised window covers the panel";
  EXPECT_EQ(istMax(1), true);
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 2));

  // Restored to the usual size, without an earlier frame...
  EXPECT_EQ(max(3), false);
  auto mass = waitForSeitenGroesse(1400, 880);
  EXPECT_EQ((*mass)["w"].number(), 1400);
  EXPECT_EQ((*mass)["h"].number(), 880);
  EXPECT_EQ(istMax(4), false);
  EXPECT_TRUE(waitUntil([&] { return windowEvents(false) == 1; }))
      << "the ready page did not hear of the restore";

  // ...maximised again...
  EXPECT_EQ(max(5), true);
  mass = waitForSeitenGroesse(1920, fullHeight);
  EXPECT_EQ((*mass)["h"].number(), fullHeight);
  EXPECT_TRUE(waitUntil([&] { return windowEvents(true) == 1; }));

  // ...and back to the size it had before.
  EXPECT_EQ(max(6), false);
  mass = waitForSeitenGroesse(1400, 880);
  EXPECT_EQ((*mass)["w"].number(), 1400);
  // One event for each change of size, no more.
  EXPECT_TRUE(waitUntil([&] { return windowEvents(false) == 2; }));
  EXPECT_EQ(windowEvents(true), 1);
}

}  // namespace
}  // namespace wivo::e2e
