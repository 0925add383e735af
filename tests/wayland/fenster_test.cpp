// The window as a Wayland client under weston, whose maximised state leaves its panel free: the
// launch maximised, and "max" between that state and the usual size, seen from the page.

#include "tests/wayland/wayland_harness.h"

namespace wivo::e2e {
namespace {

class WaylandFenster : public WaylandTest {
 protected:
  std::optional<bool> max(int id) {
    auto antwort = fensterAufruf("fenster.max", id);
    if (!antwort) return std::nullopt;
    return (*antwort)["d"]["max"].wahr();
  }

  int fensterEreignisse(bool maximiert) const {
    return zaehleProben([maximiert](const Json& p) {
      return p["e"].text() == "fenster" && p["d"]["max"].wahr() == maximiert;
    });
  }
};

TEST_F(WaylandFenster, TheWindowStartsMaximisedAndMaxTogglesTheUsualSize) {
  ASSERT_NO_FATAL_FAILURE(westonStarten());
  ASSERT_NO_FATAL_FAILURE(waylandStarten());

  // Maximised by the compositor: the output's whole width, its height less the panel.
  std::optional<Json> voll;
  ASSERT_TRUE(warteBis([&] {
    voll = seitenMass();
    return voll && (*voll)["w"].zahl() == 1920;
  })) << "the window does not fill the output's width";
  const int vollHoehe = int((*voll)["h"].zahl().value_or(0));
  EXPECT_GT(vollHoehe, 1000);
  EXPECT_LT(vollHoehe, 1080) << "the maximised window covers the panel";
  EXPECT_EQ(istMax(1), true);
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 2));

  // Restored to the usual size, without an earlier frame...
  EXPECT_EQ(max(3), false);
  auto mass = warteAufSeitenGroesse(1400, 880);
  EXPECT_EQ((*mass)["w"].zahl(), 1400);
  EXPECT_EQ((*mass)["h"].zahl(), 880);
  EXPECT_EQ(istMax(4), false);
  EXPECT_TRUE(warteBis([&] { return fensterEreignisse(false) == 1; }))
      << "the ready page did not hear of the restore";

  // ...maximised again...
  EXPECT_EQ(max(5), true);
  mass = warteAufSeitenGroesse(1920, vollHoehe);
  EXPECT_EQ((*mass)["h"].zahl(), vollHoehe);
  EXPECT_TRUE(warteBis([&] { return fensterEreignisse(true) == 1; }));

  // ...and back to the size it had before.
  EXPECT_EQ(max(6), false);
  mass = warteAufSeitenGroesse(1400, 880);
  EXPECT_EQ((*mass)["w"].zahl(), 1400);
  // One event for each change of size, no more.
  EXPECT_TRUE(warteBis([&] { return fensterEreignisse(false) == 2; }));
  EXPECT_EQ(fensterEreignisse(true), 1);
}

}  // namespace
}  // namespace wivo::e2e
