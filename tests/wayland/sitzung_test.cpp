// The host in a Wayland session under sway: a Wayland client by default, through XWayland when
// asked to, and as on X11 for dialogs, quitting and the single instance.

#include "tests/wayland/wayland_harness.h"

namespace wivo::e2e {
namespace {

class WaylandSitzung : public WaylandTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WaylandTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(swayStarten());
  }

  // The answer to question `hid`, once the core has it.
  std::optional<Json> warteAufA(int hid) {
    std::optional<Json> antwort;
    warteBis([&] {
      for (auto& nutzlast : zeilen('A')) {
        auto json = Json::lesen(nutzlast);
        if (json && (*json)["hid"].zahl() == hid) antwort = (*json)["d"];
      }
      return antwort.has_value();
    });
    return antwort;
  }

  std::size_t fensterZahl() const { return sway_->fensterVon(host_).size(); }

  // The host's save dialog in the compositor's tree, while there is one.
  std::optional<Json> dialog() const {
    for (auto& f : sway_->fensterVon(host_)) {
      if (f["name"].text() == "Sichern") return f;
    }
    return std::nullopt;
  }

  int schliessenFragen() const {
    return zaehleProben(
        [](const Json& p) { return p["e"].text() == "schliessenFragen" && p["d"].istNull(); });
  }

  static constexpr int kStrg = 29;
  static constexpr int kEingabe = 28;
};

TEST_F(WaylandSitzung, TheHostIsAWaylandClientByDefaultAndFillsItsTile) {
  // A session with both: WAYLAND_DISPLAY and XWayland's DISPLAY, and no GDK_BACKEND.
  backend_.clear();
  xDisplay_ = sway_->xDisplay();
  ASSERT_FALSE(xDisplay_.empty()) << "sway started no XWayland";
  ASSERT_NO_FATAL_FAILURE(waylandStarten());
  const auto knoten = hauptknoten();
  ASSERT_TRUE(knoten);
  EXPECT_EQ((*knoten)["shell"].text(), "xdg_shell");
  // Tiled alone on the output, the window fills it, which counts as maximised.
  EXPECT_EQ(warteAufRechteck({0, 0, 1920, 1080}), (Geometrie{0, 0, 1920, 1080}));
  auto antwort = fensterAufruf("fenster.nichts", 1);
  ASSERT_TRUE(antwort);
  EXPECT_EQ((*antwort)["d"]["max"].wahr(), true);
}

TEST_F(WaylandSitzung, GdkBackendX11RunsTheHostThroughXWayland) {
  backend_ = "x11";
  xDisplay_ = sway_->xDisplay();
  ASSERT_FALSE(xDisplay_.empty()) << "sway started no XWayland";
  ASSERT_NO_FATAL_FAILURE(waylandStarten());
  const auto knoten = hauptknoten();
  ASSERT_TRUE(knoten);
  EXPECT_EQ((*knoten)["shell"].text(), "xwayland");
}

TEST_F(WaylandSitzung, ASaveDialogAnswersTheTypedPathOrNothingWhenClosed) {
  ASSERT_NO_FATAL_FAILURE(waylandStarten());
  const std::string ziel = (daten_ / "gespeichert.txt").string();

  ASSERT_NO_FATAL_FAILURE(
      kernSchreibt(R"(H{"art":"speichern","p":{"name":"x.txt","titel":"Sichern"},"hid":7})"));
  ASSERT_TRUE(warteBis([&] { return dialog().has_value(); })) << "no save dialog";
  EXPECT_EQ((*dialog())["shell"].text(), "xdg_shell");
  ASSERT_TRUE(warteAufRuhe(host_));
  // The name field has the focus: the proposed name gives way to a whole path.
  auto& eingabe = sway_->eingabe();
  ASSERT_TRUE(eingabe.tasten({kStrg, 30}));
  ASSERT_TRUE(eingabe.tippen(ziel));
  ASSERT_TRUE(eingabe.tasten({kEingabe}));
  const auto antwort = warteAufA(7);
  ASSERT_TRUE(antwort) << "no answer to the save question";
  EXPECT_EQ(antwort->text(), ziel);
  EXPECT_TRUE(warteBis([&] { return fensterZahl() == 1; })) << "the dialog stayed";

  // Closed by the compositor, as by its title bar, the dialog answers as cancelled.
  ASSERT_NO_FATAL_FAILURE(kernSchreibt(R"(H{"art":"speichern","p":{"titel":"Sichern"},"hid":8})"));
  ASSERT_TRUE(warteBis([&] { return dialog().has_value(); })) << "no second save dialog";
  const auto id = std::to_string(int((*dialog())["id"].zahl().value_or(0)));
  ASSERT_EQ(sway_->msg({"[con_id=" + id + "]", "kill"}).status, 0);
  const auto abgebrochen = warteAufA(8);
  ASSERT_TRUE(abgebrochen) << "no answer to the closed dialog's question";
  EXPECT_TRUE(abgebrochen->istNull());
  EXPECT_TRUE(warteBis([&] { return fensterZahl() == 1; })) << "the dialog stayed";
  EXPECT_TRUE(laeuft());
}

TEST_F(WaylandSitzung, CtrlQAndClosingTheWindowAskAReadyPageWhichEndsTheApplication) {
  ASSERT_NO_FATAL_FAILURE(waylandStarten());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  ASSERT_TRUE(sway_->eingabe().tasten({kStrg, 16}));
  ASSERT_TRUE(warteBis([&] { return schliessenFragen() == 1; })) << "ctrl+q did not ask the page";
  // The compositor asks the window to close, as its title bar or its key would.
  ASSERT_EQ(sway_->msg({"[pid=" + std::to_string(host_) + "]", "kill"}).status, 0);
  ASSERT_TRUE(warteBis([&] { return schliessenFragen() == 2; })) << "closing did not ask the page";
  EXPECT_TRUE(laeuft());
  EXPECT_EQ(fensterZahl(), 1u);

  ASSERT_NO_FATAL_FAILURE(js("melden({m: 'fenster.beenden', id: 2})"));
  EXPECT_EQ(warteAufEnde(), 0) << endeText();
  ASSERT_TRUE(warteBis([&] { return !log().empty() && log().back() == "Q"; }));
}

TEST_F(WaylandSitzung, ASecondStartHandsItsFileToTheFirstAndEnds) {
  ASSERT_NO_FATAL_FAILURE(waylandStarten());
  const std::string datei = (wurzel_ / "dateien/c.txt").string();
  dateiSchreiben(datei, "c");

  const pid_t zweiter = hostStarten({datei});
  ASSERT_GT(zweiter, 0);
  int status = 0;
  ASSERT_TRUE(warteBis([&] { return ::waitpid(zweiter, &status, WNOHANG) == zweiter; }))
      << "the second start did not end";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  ASSERT_TRUE(warteBis([&] { return !zeilen('O').empty(); })) << "the file did not arrive";
  const auto liste = Json::lesen(zeilen('O').front());
  ASSERT_TRUE(liste) << zeilen('O').front();
  EXPECT_EQ(liste->texte(), (std::vector<std::string>{datei}));
  EXPECT_EQ(kernStarts(), 1) << "the second start started a core";
  EXPECT_EQ(fensterZahl(), 1u);
  EXPECT_TRUE(laeuft());
}

}  // namespace
}  // namespace wivo::e2e
