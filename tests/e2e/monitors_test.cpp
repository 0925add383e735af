// The window on two monitors of different sizes: Xorg with the dummy driver, 1920 × 1080 (the
// primary) and 1280 × 1024, beside each other and one above the other, no window manager. One
// launch per layout goes through the steps a user takes: launch, restore and maximise on each
// monitor, a drag from one to the other and a pull off the maximised state across, checking the
// frame, the reply and the page's last "fenster" event at each step.

#include <fstream>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

// The desktop entry's id: its file name without ".desktop".
std::string entryId() { return fs::path(WIVO_DESKTOP_ENTRY).stem().string(); }

std::string entryZeile(const std::string& key) {
  std::ifstream file(WIVO_DESKTOP_ENTRY);
  for (std::string zeile; std::getline(file, zeile);) {
    if (zeile.starts_with(key + "=")) return zeile.substr(key.size() + 1);
  }
  return {};
}

// The middle of a frame.
int middleX(const Geometry& g) { return g.x + g.width / 2; }
int middleY(const Geometry& g) { return g.y + g.height / 2; }

bool liesOn(const Geometry& g, const Geometry& monitor) {
  return middleX(g) >= monitor.x && middleX(g) < monitor.x + monitor.width &&
         middleY(g) >= monitor.y && middleY(g) < monitor.y + monitor.height;
}

Geometry centred(const Geometry& monitor, int width, int height) {
  return {middleX(monitor) - width / 2, middleY(monitor) - height / 2, width, height};
}

class E2eTwoMonitors : public E2eTest {
 protected:
  explicit E2eTwoMonitors(TwoMonitors::Position position) : position_(position) {}

  void SetUp() override {
    monitors_.emplace(position_);
    if (monitors_->display().empty()) GTEST_SKIP() << monitors_->failure();
    E2eTest::SetUp();
  }

  void TearDown() override {
    if (monitors_ && !monitors_->display().empty()) E2eTest::TearDown();
    monitors_.reset();
  }

  const TwoMonitors& monitors() const { return *monitors_; }

  // Drags cross the monitors' edge in eight steps, as a hand does.
  static constexpr int kSteps = 8;

  std::optional<bool> max(int id) {
    auto antwort = fensterAufruf("fenster.max", id);
    if (!antwort) return std::nullopt;
    return (*antwort)["d"]["max"].yes();
  }

  // Whether the page's last "fenster" event comes to say `maximised`.
  bool lastEvent(bool maximised) {
    return waitUntil([&] {
      std::optional<bool> last;
      for (const Json& p : samples()) {
        if (p["e"].text() == "fenster") last = p["d"]["max"].yes();
      }
      return last == maximised;
    });
  }

  // The whole walk: `gone` is the pointer's way from the large monitor to the small one.
  void gang(int goneX, int goneY) {
    const Geometry big = monitors().big();
    const Geometry small = monitors().small();
    ASSERT_NO_FATAL_FAILURE(start());

    // Launched on the primary monitor, filling it.
    EXPECT_EQ(waitForGeometry(big), big);
    ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));

    // The X class is the desktop entry's id, as its StartupWMClass says.
    const auto kind = run({"xprop", "-id", mainWindow_, "WM_CLASS"}).text;
    EXPECT_NE(kind.find("\"" + entryId() + "\"\n"), std::string::npos) << kind;
    EXPECT_EQ(entryZeile("StartupWMClass"), entryId());

    // Restored on the primary: 1400 × 880, centred.
    EXPECT_EQ(max(2), false);
    const Geometry middle = centred(big, 1400, 880);
    EXPECT_EQ(waitForGeometry(middle), middle);
    EXPECT_TRUE(lastEvent(false));

    // Dragged over to the small monitor, keeping its size, and maximised there: the small
    // monitor, not the primary.
    ASSERT_NO_FATAL_FAILURE(across(middle, goneX, goneY, 3));
    EXPECT_EQ(max(4), true);
    EXPECT_EQ(waitForGeometry(small), small);
    EXPECT_TRUE(lastEvent(true));

    // Pulled off by the title bar across to the large monitor: it leaves with the size it
    // restores to on the small one, and takes its recorded 1400 × 880 once the pointer is on the
    // large one.
    ASSERT_NO_FATAL_FAILURE(
        press(middleX(small), small.y + 20, R"({"m":"fenster.ziehen","id":5})", 5));
    ziehen(-goneX, -goneY + 80, kSteps);
    ASSERT_TRUE(waitUntil([&] {
      const auto g = mainGeometry();
      return g && g->width == 1400 && g->height == 880 && liesOn(*g, big);
    })) << *mainGeometry();
    ASSERT_NO_FATAL_FAILURE(release());
    EXPECT_NEAR(middleX(*mainGeometry()), middleX(small) - goneX, 2)
        << "the pointer left the window's middle";
    EXPECT_TRUE(lastEvent(false));

    // Maximised on the large monitor it fills that one again, and restores to the same frame.
    const Geometry dropped = *mainGeometry();
    EXPECT_EQ(max(6), true);
    EXPECT_EQ(waitForGeometry(big), big);
    EXPECT_TRUE(lastEvent(true));
    EXPECT_EQ(max(7), false);
    EXPECT_EQ(waitForGeometry(dropped), dropped);
    EXPECT_TRUE(lastEvent(false));

    // Over again, maximised and restored on the small monitor: the recorded frame is wider than
    // this monitor, so it is fitted to it.
    ASSERT_NO_FATAL_FAILURE(across(dropped, goneX, goneY, 8));
    EXPECT_EQ(max(9), true);
    EXPECT_EQ(waitForGeometry(small), small);
    EXPECT_EQ(max(10), false);
    ASSERT_TRUE(waitUntil([&] {
      const auto g = mainGeometry();
      return g && g->width == 1280 && g->height == 880 && liesOn(*g, small);
    })) << *mainGeometry();
    EXPECT_TRUE(lastEvent(false));
  }

  // Drags the window `of` by its middle by the way (goneX, goneY), onto the small monitor.
  void across(const Geometry& of, int goneX, int goneY, int id) {
    ASSERT_NO_FATAL_FAILURE(press(middleX(of), middleY(of),
                                  R"({"m":"fenster.ziehen","id":)" + std::to_string(id) + "}", id));
    ziehen(goneX, goneY, kSteps);
    const Geometry there{of.x + goneX, of.y + goneY, of.width, of.height};
    EXPECT_EQ(waitForGeometry(there), there);
    ASSERT_NO_FATAL_FAILURE(release());
    ASSERT_TRUE(liesOn(there, monitors().small())) << there;
  }

 private:
  TwoMonitors::Position position_;
  std::optional<TwoMonitors> monitors_;
};

class E2eMonitorsBeside : public E2eTwoMonitors {
 protected:
  E2eMonitorsBeside() : E2eTwoMonitors(TwoMonitors::Position::Beside) {}
};

class E2eMonitorsAbove : public E2eTwoMonitors {
 protected:
  E2eMonitorsAbove() : E2eTwoMonitors(TwoMonitors::Position::Above) {}
};

TEST_F(E2eMonitorsBeside, MaxRestoreDragAndPullOnEachMonitor) { gang(1600, 0); }

TEST_F(E2eMonitorsAbove, MaxRestoreDragAndPullOnEachMonitor) { gang(0, -1000); }

}  // namespace
}  // namespace wivo::e2e
