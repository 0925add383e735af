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

  // Whether the compositor has given the host's main window the focus.
  bool hatFokus() const {
    auto knoten = hauptknoten();
    return knoten && (*knoten)["focused"].wahr() == true;
  }

  // A window of the host's other than its main window, while there is one.
  std::optional<Json> nebenfenster() const {
    auto fenster = sway_->fensterVon(host_);
    if (fenster.size() < 2) return std::nullopt;
    return fenster.back();
  }

  // The ids of the floating windows in sway's tree.
  std::vector<double> schwebende() const {
    std::vector<double> ids;
    const auto aus = sway_->msg({"-t", "get_tree", "-r"});
    std::function<void(const Json&)> gehen = [&](const Json& knoten) {
      if (auto* schwebend = knoten["floating_nodes"].liste()) {
        for (auto& k : *schwebend) {
          if (auto id = k["id"].zahl()) ids.push_back(*id);
        }
      }
      if (auto* kinder = knoten["nodes"].liste()) {
        for (auto& kind : *kinder) gehen(kind);
      }
    };
    if (auto b = Json::lesen(aus.text)) gehen(*b);
    return ids;
  }

  int schliessenFragen() const {
    return zaehleProben(
        [](const Json& p) { return p["e"].text() == "schliessenFragen" && p["d"].istNull(); });
  }

  static constexpr int kStrg = 29;
  static constexpr int kEingabe = 28;
  static constexpr int kEscape = 1;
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

// F10's menu is a popup of the compositor's: it takes the keys, and its items act as on X11.
TEST_F(WaylandSitzung, F10OpensTheMenuAndItsItemsWork) {
  ASSERT_NO_FATAL_FAILURE(waylandStarten());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  constexpr int kF10 = 68;
  constexpr int kRechts = 106;
  constexpr int kRunter = 108;
  auto& eingabe = sway_->eingabe();
  // Opens the menu and walks the way to an item, one key at a time.
  auto waehlen = [&](std::vector<int> weg) {
    ASSERT_TRUE(warteAufRuhe(host_));
    ASSERT_TRUE(eingabe.tasten({kF10}));
    weg.push_back(kEingabe);
    for (int taste : weg) {
      ASSERT_TRUE(warteAufRuhe(host_));
      ASSERT_TRUE(eingabe.tasten({taste}));
    }
  };

  {
    SCOPED_TRACE("About");
    ASSERT_NO_FATAL_FAILURE(waehlen({kRechts}));
    std::string name;
    EXPECT_TRUE(warteBis([&] {
      if (auto f = nebenfenster()) name = (*f)["name"].text();
      return name.find("About") != std::string::npos;
    })) << name;
    ASSERT_TRUE(warteAufRuhe(host_));
    ASSERT_TRUE(eingabe.tasten({kEscape}));
    EXPECT_TRUE(warteBis([&] { return fensterZahl() == 1; })) << "the about panel stayed";
  }
  {
    SCOPED_TRACE("Quit");
    ASSERT_NO_FATAL_FAILURE(waehlen({kRechts, kRunter, kRunter, kRunter}));
    EXPECT_TRUE(warteBis([&] { return schliessenFragen() == 1; })) << "the page was not asked";
    EXPECT_TRUE(laeuft());
  }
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

TEST_F(WaylandSitzung, ASecondStartBringsTheWindowForwardWithItsLaunchersToken) {
  ASSERT_NO_FATAL_FAILURE(waylandStarten());
  ASSERT_TRUE(warteBis([&] { return hatFokus(); })) << "the new window did not get the focus";

  // A launcher hands the program it starts a token under either name, the newer and the older.
  for (const std::string name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
    SCOPED_TRACE(name);
    // The user has gone to another workspace, away from the window.
    ASSERT_EQ(sway_->msg({"workspace", name}).status, 0);
    ASSERT_TRUE(warteBis([&] { return !hatFokus(); }));
    const std::string token = sway_->eingabe().token();
    ASSERT_FALSE(token.empty()) << "sway gave no activation token";

    zusatzUmgebung_ = {name + "=" + token};
    const pid_t zweiter = hostStarten({});
    ASSERT_GT(zweiter, 0);
    int status = 0;
    ASSERT_TRUE(warteBis([&] { return ::waitpid(zweiter, &status, WNOHANG) == zweiter; }))
        << "the second start did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(warteBis([&] { return hatFokus(); })) << "the window did not come forward";
  }
  zusatzUmgebung_.clear();
  EXPECT_EQ(kernStarts(), 1);
  EXPECT_EQ(fensterZahl(), 1u);
}

TEST_F(WaylandSitzung, ThePrintDialogIsTheWindowsAndCancelsCleanly) {
  ASSERT_NO_FATAL_FAILURE(waylandStarten());
  js("melden({m: 'fenster.drucken', id: 5, p: {}})");
  ASSERT_TRUE(warteBis([&] { return nebenfenster().has_value(); })) << "no print dialog";
  const auto dialog = *nebenfenster();
  EXPECT_EQ(dialog["shell"].text(), "xdg_shell");
  // sway tiles a window of its own beside the host's and floats one that belongs to another
  // window: the dialog floats over the tiled main window.
  const auto schwebend = schwebende();
  EXPECT_NE(std::find(schwebend.begin(), schwebend.end(), dialog["id"].zahl().value_or(-1)),
            schwebend.end())
      << "the print dialog is a window of its own";
  EXPECT_EQ(warteAufRechteck({0, 0, 1920, 1080}), (Geometrie{0, 0, 1920, 1080}));

  ASSERT_TRUE(warteAufRuhe(host_));
  ASSERT_TRUE(sway_->eingabe().tasten({kEscape}));
  const auto antwort = warteAufAntwort(5);
  ASSERT_TRUE(antwort) << "no reply after the dialog was cancelled";
  EXPECT_TRUE((*antwort)["d"].istNull());
  EXPECT_TRUE(warteBis([&] { return fensterZahl() == 1; })) << "the dialog stayed";
  EXPECT_TRUE(fensterAufruf("fenster.bereit", 6)) << "the host no longer answers the page";
  EXPECT_TRUE(warteBis([&] { return hatFokus(); })) << "the main window did not get the focus back";
}

TEST_F(WaylandSitzung, AFileDraggedFromAnotherWaylandClientIsDroppedOnThePage) {
  ASSERT_NO_FATAL_FAILURE(waylandStarten());
  const std::string a = (wurzel_ / "dateien/a.txt").string();
  const std::string b = (wurzel_ / "dateien/b ä.txt").string();
  dateiSchreiben(a, "a");
  dateiSchreiben(b, "b");
  const std::string uriB = "file://" + (wurzel_ / "dateien").string() + "/b%20%C3%A4.txt";

  // A GTK window offering the files as text/uri-list, itself a Wayland client: the drag is the
  // compositor's, from one client's data source to the other's data device.
  const pid_t ziehquelle = prozessStarten(
      {std::string(WIVO_FIXTURE_DIR) + "/e2e_ziehquelle", "0", "0", "file://" + a, uriB});
  ASSERT_GT(ziehquelle, 0);
  std::optional<Geometrie> quelle;
  ASSERT_TRUE(warteBis([&] {
    for (auto& f : sway_->fensterVon(ziehquelle)) {
      const Json& r = f["rect"];
      quelle = Geometrie{int(r["x"].zahl().value_or(-1)), int(r["y"].zahl().value_or(-1)),
                         int(r["width"].zahl().value_or(-1)), int(r["height"].zahl().value_or(-1))};
    }
    return quelle && quelle->x == 20 && quelle->breite == 200;
  })) << "the drag source did not show where it was put";
  EXPECT_EQ(sway_->fensterVon(ziehquelle).front()["shell"].text(), "xdg_shell");

  // The page reports the first time it is asked whether it takes the drag: its answer goes to
  // the compositor after that, and only a drag the target has accepted is dropped on release.
  js("document.addEventListener('dragover', () => {"
     "  if (!window.ueber) { window.ueber = true; melden({ziehen: 'ueber'}); } })");
  auto& zeiger = sway_->eingabe();
  ASSERT_TRUE(zeiger.nach(quelle->x + 100, quelle->y + 100, Sway::kBreite, Sway::kHoehe));
  ASSERT_TRUE(zeiger.druecken());
  // Out of the source in small steps, past GTK's drag threshold, then onto the page.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(zeiger.befehl("rel 10 0"));
  ASSERT_TRUE(zeiger.um(600, 300));
  const bool ueber = warteBis([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["ziehen"].text() == "ueber") return true;
    }
    zeiger.befehl("rel 1 1");
    return false;
  });
  // The host has answered once it is idle again.
  const bool ruhig = ueber && warteAufRuhe(host_);
  zeiger.befehl("rel 1 1");
  ASSERT_TRUE(zeiger.loslassen());
  ASSERT_TRUE(ueber) << "the drag never reached the page";
  ASSERT_TRUE(ruhig);

  std::optional<RZeile> abwurf;
  ASSERT_TRUE(warteBis([&] {
    for (auto& z : rZeilen()) {
      if (!z.rJson["drop"].fehlt()) abwurf = z;
    }
    return abwurf.has_value();
  })) << "the page saw no drop";
  // The page's drop event happened, and the core gets the full paths beside it, in order.
  EXPECT_EQ(abwurf->r.rfind("{\"drop\":", 0), 0u) << abwurf->r;
  EXPECT_EQ(abwurf->objekt["z"]["pfade"].texte(), (std::vector<std::string>{a, b}));
  EXPECT_TRUE(laeuft());
}

}  // namespace
}  // namespace wivo::e2e
