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
std::string eintragsId() { return fs::path(WIVO_DESKTOP_ENTRY).stem().string(); }

std::string eintragsZeile(const std::string& schluessel) {
  std::ifstream datei(WIVO_DESKTOP_ENTRY);
  for (std::string zeile; std::getline(datei, zeile);) {
    if (zeile.starts_with(schluessel + "=")) return zeile.substr(schluessel.size() + 1);
  }
  return {};
}

// The middle of a frame.
int mitteX(const Geometrie& g) { return g.x + g.breite / 2; }
int mitteY(const Geometrie& g) { return g.y + g.hoehe / 2; }

bool liegtAuf(const Geometrie& g, const Geometrie& monitor) {
  return mitteX(g) >= monitor.x && mitteX(g) < monitor.x + monitor.breite &&
         mitteY(g) >= monitor.y && mitteY(g) < monitor.y + monitor.hoehe;
}

Geometrie mittig(const Geometrie& monitor, int breite, int hoehe) {
  return {mitteX(monitor) - breite / 2, mitteY(monitor) - hoehe / 2, breite, hoehe};
}

class E2eZweiMonitore : public E2eTest {
 protected:
  explicit E2eZweiMonitore(ZweiMonitore::Lage lage) : lage_(lage) {}

  void SetUp() override {
    monitore_.emplace(lage_);
    if (monitore_->display().empty()) GTEST_SKIP() << monitore_->fehler();
    E2eTest::SetUp();
  }

  void TearDown() override {
    if (monitore_ && !monitore_->display().empty()) E2eTest::TearDown();
    monitore_.reset();
  }

  const ZweiMonitore& monitore() const { return *monitore_; }

  // Drags cross the monitors' edge in eight steps, as a hand does.
  static constexpr int kSchritte = 8;

  std::optional<bool> max(int id) {
    auto antwort = fensterAufruf("fenster.max", id);
    if (!antwort) return std::nullopt;
    return (*antwort)["d"]["max"].wahr();
  }

  // Whether the page's last "fenster" event comes to say `maximiert`.
  bool letztesEreignis(bool maximiert) {
    return warteBis([&] {
      std::optional<bool> letztes;
      for (const Json& p : proben()) {
        if (p["e"].text() == "fenster") letztes = p["d"]["max"].wahr();
      }
      return letztes == maximiert;
    });
  }

  // The whole walk: `weg` is the pointer's way from the large monitor to the small one.
  void gang(int wegX, int wegY) {
    const Geometrie gross = monitore().gross();
    const Geometrie klein = monitore().klein();
    ASSERT_NO_FATAL_FAILURE(starten());

    // Launched on the primary monitor, filling it.
    EXPECT_EQ(warteAufGeometrie(gross), gross);
    ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));

    // The X class is the desktop entry's id, as its StartupWMClass says.
    const auto klasse = ausfuehren({"xprop", "-id", hauptfenster_, "WM_CLASS"}).text;
    EXPECT_NE(klasse.find("\"" + eintragsId() + "\"\n"), std::string::npos) << klasse;
    EXPECT_EQ(eintragsZeile("StartupWMClass"), eintragsId());

    // Restored on the primary: 1400 × 880, centred.
    EXPECT_EQ(max(2), false);
    const Geometrie mitte = mittig(gross, 1400, 880);
    EXPECT_EQ(warteAufGeometrie(mitte), mitte);
    EXPECT_TRUE(letztesEreignis(false));

    // Dragged over to the small monitor, keeping its size, and maximised there: the small
    // monitor, not the primary.
    ASSERT_NO_FATAL_FAILURE(hinueber(mitte, wegX, wegY, 3));
    EXPECT_EQ(max(4), true);
    EXPECT_EQ(warteAufGeometrie(klein), klein);
    EXPECT_TRUE(letztesEreignis(true));

    // Pulled off by the title bar across to the large monitor: it leaves with the size it
    // restores to on the small one, and takes its recorded 1400 × 880 once the pointer is on the
    // large one.
    ASSERT_NO_FATAL_FAILURE(
        druecken(mitteX(klein), klein.y + 20, R"({"m":"fenster.ziehen","id":5})", 5));
    ziehen(-wegX, -wegY + 80, kSchritte);
    ASSERT_TRUE(warteBis([&] {
      const auto g = hauptGeometrie();
      return g && g->breite == 1400 && g->hoehe == 880 && liegtAuf(*g, gross);
    })) << *hauptGeometrie();
    ASSERT_NO_FATAL_FAILURE(loslassen());
    EXPECT_NEAR(mitteX(*hauptGeometrie()), mitteX(klein) - wegX, 2)
        << "the pointer left the window's middle";
    EXPECT_TRUE(letztesEreignis(false));

    // Maximised on the large monitor it fills that one again, and restores to the same frame.
    const Geometrie gezogen = *hauptGeometrie();
    EXPECT_EQ(max(6), true);
    EXPECT_EQ(warteAufGeometrie(gross), gross);
    EXPECT_TRUE(letztesEreignis(true));
    EXPECT_EQ(max(7), false);
    EXPECT_EQ(warteAufGeometrie(gezogen), gezogen);
    EXPECT_TRUE(letztesEreignis(false));

    // Over again, maximised and restored on the small monitor: the recorded frame is wider than
    // this monitor, so it is fitted to it.
    ASSERT_NO_FATAL_FAILURE(hinueber(gezogen, wegX, wegY, 8));
    EXPECT_EQ(max(9), true);
    EXPECT_EQ(warteAufGeometrie(klein), klein);
    EXPECT_EQ(max(10), false);
    ASSERT_TRUE(warteBis([&] {
      const auto g = hauptGeometrie();
      return g && g->breite == 1280 && g->hoehe == 880 && liegtAuf(*g, klein);
    })) << *hauptGeometrie();
    EXPECT_TRUE(letztesEreignis(false));
  }

  // Drags the window `von` by its middle by the way (wegX, wegY), onto the small monitor.
  void hinueber(const Geometrie& von, int wegX, int wegY, int id) {
    ASSERT_NO_FATAL_FAILURE(druecken(
        mitteX(von), mitteY(von), R"({"m":"fenster.ziehen","id":)" + std::to_string(id) + "}", id));
    ziehen(wegX, wegY, kSchritte);
    const Geometrie drueben{von.x + wegX, von.y + wegY, von.breite, von.hoehe};
    EXPECT_EQ(warteAufGeometrie(drueben), drueben);
    ASSERT_NO_FATAL_FAILURE(loslassen());
    ASSERT_TRUE(liegtAuf(drueben, monitore().klein())) << drueben;
  }

 private:
  ZweiMonitore::Lage lage_;
  std::optional<ZweiMonitore> monitore_;
};

class E2eMonitoreDaneben : public E2eZweiMonitore {
 protected:
  E2eMonitoreDaneben() : E2eZweiMonitore(ZweiMonitore::Lage::Daneben) {}
};

class E2eMonitoreDarueber : public E2eZweiMonitore {
 protected:
  E2eMonitoreDarueber() : E2eZweiMonitore(ZweiMonitore::Lage::Darueber) {}
};

TEST_F(E2eMonitoreDaneben, MaxRestoreDragAndPullOnEachMonitor) { gang(1600, 0); }

TEST_F(E2eMonitoreDarueber, MaxRestoreDragAndPullOnEachMonitor) { gang(0, -1000); }

}  // namespace
}  // namespace wivo::e2e
