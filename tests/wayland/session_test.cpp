// The host in a Wayland session under sway: a Wayland client by default, through XWayland when
// asked to, and as on X11 for dialogs, quitting and the single instance.

#include "tests/wayland/wayland_harness.h"

namespace wivo::e2e {
namespace {

class WaylandSession : public WaylandTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WaylandTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(startSway());
  }

  // The answer to question `hid`, once the core has it.
  std::optional<Json> waitForA(int hid) {
    std::optional<Json> antwort;
    waitUntil([&] {
      for (auto& payload : zeilen('A')) {
        auto json = Json::readIn(payload);
        if (json && (*json)["hid"].number() == hid) antwort = (*json)["d"];
      }
      return antwort.has_value();
    });
    return antwort;
  }

  std::size_t windowNumber() const { return sway_->windowOf(host_).size(); }

  // The host's save dialog in the compositor's tree, while there is one.
  std::optional<Json> dialog() const {
    for (auto& f : sway_->windowOf(host_)) {
      if (f["name"].text() == "Sichern") return f;
    }
    return std::nullopt;
  }

  // Whether the compositor has given the host's main window the focus.
  bool hatFocus() const {
    auto node = mainNode();
    return node && (*node)["focused"].yes() == true;
  }

  // A window of the host's other than its main window, while there is one.
  std::optional<Json> otherWindow() const {
    auto window = sway_->windowOf(host_);
    if (window.size() < 2) return std::nullopt;
    return window.back();
  }

  // The ids of the floating windows in sway's tree.
  std::vector<double> pendingOnes() const {
    std::vector<double> ids;
    const auto from = sway_->msg({"-t", "get_tree", "-r"});
    std::function<void(const Json&)> go = [&](const Json& node) {
      if (auto* pending = node["floating_nodes"].list()) {
        for (auto& k : *pending) {
          if (auto id = k["id"].number()) ids.push_back(*id);
        }
      }
      if (auto* kinder = node["nodes"].list()) {
        for (auto& kind : *kinder) go(kind);
      }
    };
    if (auto b = Json::readIn(from.text)) go(*b);
    return ids;
  }

  int schliessenFragen() const {
    return countSamples(
        [](const Json& p) { return p["e"].text() == "schliessenFragen" && p["d"].isNull(); });
  }

  static constexpr int kCtrl = 29;
  static constexpr int kInput = 28;
  static constexpr int kEscape = 1;
};

TEST_F(WaylandSession, TheHostIsAWaylandClientByDefaultAndFillsItsTile) {
  // A session with both: WAYLAND_DISPLAY and XWayland's DISPLAY, and no GDK_BACKEND.
  backend_.clear();
  xDisplay_ = sway_->xDisplay();
  ASSERT_FALSE(xDisplay_.empty()) << "sway started no XWayland";
  ASSERT_NO_FATAL_FAILURE(startWayland());
  const auto node = mainNode();
  ASSERT_TRUE(node);
  EXPECT_EQ((*node)["shell"].text(), "xdg_shell");
  // Tiled alone on the output, the window fills it, which counts as maximised.
  EXPECT_EQ(waitForRect({0, 0, 1920, 1080}), (Geometry{0, 0, 1920, 1080}));
  auto antwort = fensterAufruf("fenster.nichts", 1);
  ASSERT_TRUE(antwort);
  EXPECT_EQ((*antwort)["d"]["max"].yes(), true);
}

TEST_F(WaylandSession, GdkBackendX11RunsTheHostThroughXWayland) {
  backend_ = "x11";
  xDisplay_ = sway_->xDisplay();
  ASSERT_FALSE(xDisplay_.empty()) << "sway started no XWayland";
  ASSERT_NO_FATAL_FAILURE(startWayland());
  const auto node = mainNode();
  ASSERT_TRUE(node);
  EXPECT_EQ((*node)["shell"].text(), "xwayland");
}

TEST_F(WaylandSession, ASaveDialogAnswersTheTypedPathOrNothingWhenClosed) {
  ASSERT_NO_FATAL_FAILURE(startWayland());
  const std::string target = (data_ / "gespeichert.txt").string();

  ASSERT_NO_FATAL_FAILURE(
      kernWrites(R"(H{"art":"speichern","p":{"name":"x.txt","titel":"Sichern"},"hid":7})"));
  ASSERT_TRUE(waitUntil([&] { return dialog().has_value(); })) << "no save dialog";
  EXPECT_EQ((*dialog())["shell"].text(), "xdg_shell");
  ASSERT_TRUE(waitForQuiet(host_));
  // The name field has the focus: the proposed name gives way to a whole path.
  auto& input = sway_->input();
  ASSERT_TRUE(input.keys({kCtrl, 30}));
  ASSERT_TRUE(input.type(target));
  ASSERT_TRUE(input.keys({kInput}));
  const auto antwort = waitForA(7);
  ASSERT_TRUE(antwort) << "no answer to the save question";
  EXPECT_EQ(antwort->text(), target);
  EXPECT_TRUE(waitUntil([&] { return windowNumber() == 1; })) << "the dialog stayed";

  // Closed by the compositor, as by its title bar, the dialog answers as cancelled.
  ASSERT_NO_FATAL_FAILURE(kernWrites(R"(H{"art":"speichern","p":{"titel":"Sichern"},"hid":8})"));
  ASSERT_TRUE(waitUntil([&] { return dialog().has_value(); })) << "no second save dialog";
  const auto id = std::to_string(int((*dialog())["id"].number().value_or(0)));
  ASSERT_EQ(sway_->msg({"[con_id=" + id + "]", "kill"}).status, 0);
  const auto cancelled = waitForA(8);
  ASSERT_TRUE(cancelled) << "no answer to the closed dialog's question";
  EXPECT_TRUE(cancelled->isNull());
  EXPECT_TRUE(waitUntil([&] { return windowNumber() == 1; })) << "the dialog stayed";
  EXPECT_TRUE(runs());
}

TEST_F(WaylandSession, CtrlQAndClosingTheWindowAskAReadyPageWhichEndsTheApplication) {
  ASSERT_NO_FATAL_FAILURE(startWayland());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  ASSERT_TRUE(sway_->input().keys({kCtrl, 16}));
  ASSERT_TRUE(waitUntil([&] { return schliessenFragen() == 1; })) << "ctrl+q did not ask the page";
  // The compositor asks the window to close, as its title bar or its key would.
  ASSERT_EQ(sway_->msg({"[pid=" + std::to_string(host_) + "]", "kill"}).status, 0);
  ASSERT_TRUE(waitUntil([&] { return schliessenFragen() == 2; })) << "closing did not ask the page";
  EXPECT_TRUE(runs());
  EXPECT_EQ(windowNumber(), 1u);

  ASSERT_NO_FATAL_FAILURE(js("melden({m: 'fenster.beenden', id: 2})"));
  EXPECT_EQ(waitForEnd(), 0) << endText();
  ASSERT_TRUE(waitUntil([&] { return !log().empty() && log().back() == "Q"; }));
}

// F10's menu is a popup of the compositor's: it takes the keys, and its items act as on X11.
TEST_F(WaylandSession, F10OpensTheMenuAndItsItemsWork) {
  ASSERT_NO_FATAL_FAILURE(startWayland());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  constexpr int kF10 = 68;
  constexpr int kRight = 106;
  constexpr int kDown = 108;
  auto& input = sway_->input();
  // Opens the menu and walks the way to an item, one key at a time.
  auto choose = [&](std::vector<int> gone) {
    ASSERT_TRUE(waitForQuiet(host_));
    ASSERT_TRUE(input.keys({kF10}));
    gone.push_back(kInput);
    for (int taste : gone) {
      ASSERT_TRUE(waitForQuiet(host_));
      ASSERT_TRUE(input.keys({taste}));
    }
  };

  {
    SCOPED_TRACE("About");
    ASSERT_NO_FATAL_FAILURE(choose({kRight}));
    std::string name;
    EXPECT_TRUE(waitUntil([&] {
      if (auto f = otherWindow()) name = (*f)["name"].text();
      return name.find("About") != std::string::npos;
    })) << name;
    ASSERT_TRUE(waitForQuiet(host_));
    ASSERT_TRUE(input.keys({kEscape}));
    EXPECT_TRUE(waitUntil([&] { return windowNumber() == 1; })) << "the about panel stayed";
  }
  {
    SCOPED_TRACE("Quit");
    ASSERT_NO_FATAL_FAILURE(choose({kRight, kDown, kDown, kDown}));
    EXPECT_TRUE(waitUntil([&] { return schliessenFragen() == 1; })) << "the page was not asked";
    EXPECT_TRUE(runs());
  }
}

TEST_F(WaylandSession, ASecondStartHandsItsFileToTheFirstAndEnds) {
  ASSERT_NO_FATAL_FAILURE(startWayland());
  const std::string file = (root_ / "dateien/c.txt").string();
  writeFile(file, "c");

  ASSERT_NO_FATAL_FAILURE(secondStartHandsOver(file));
  const auto list = Json::readIn(zeilen('O').front());
  ASSERT_TRUE(list) << zeilen('O').front();
  EXPECT_EQ(list->texts(), (std::vector<std::string>{file}));
  EXPECT_EQ(kernStarts(), 1) << "the second start started a core";
  EXPECT_EQ(windowNumber(), 1u);
  EXPECT_TRUE(runs());
}

TEST_F(WaylandSession, ASecondStartBringsTheWindowForwardWithItsLaunchersToken) {
  ASSERT_NO_FATAL_FAILURE(startWayland());
  ASSERT_TRUE(waitUntil([&] { return hatFocus(); })) << "the new window did not get the focus";

  // A launcher hands the program it starts a token under either name, the newer and the older.
  for (const std::string name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
    SCOPED_TRACE(name);
    // The user has gone to another workspace, away from the window.
    ASSERT_EQ(sway_->msg({"workspace", name}).status, 0);
    ASSERT_TRUE(waitUntil([&] { return !hatFocus(); }));
    const std::string token = sway_->input().token();
    ASSERT_FALSE(token.empty()) << "sway gave no activation token";

    extraEnvironment_ = {name + "=" + token};
    const pid_t second = startHost({});
    ASSERT_GT(second, 0);
    int status = 0;
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(second, &status, WNOHANG) == second; }))
        << "the second start did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(waitUntil([&] { return hatFocus(); })) << "the window did not come forward";
  }
  extraEnvironment_.clear();
  EXPECT_EQ(kernStarts(), 1);
  EXPECT_EQ(windowNumber(), 1u);
}

TEST_F(WaylandSession, ThePrintDialogIsTheWindowsAndCancelsCleanly) {
  ASSERT_NO_FATAL_FAILURE(startWayland());
  js("melden({m: 'fenster.drucken', id: 5, p: {}})");
  ASSERT_TRUE(waitUntil([&] { return otherWindow().has_value(); })) << "no print dialog";
  const auto dialog = *otherWindow();
  EXPECT_EQ(dialog["shell"].text(), "xdg_shell");
  // sway tiles a window of its own beside the host's and floats one that belongs to another
  // window: the dialog floats over the tiled main window.
  const auto pending = pendingOnes();
  EXPECT_NE(std::find(pending.begin(), pending.end(), dialog["id"].number().value_or(-1)),
            pending.end())
      << "the print dialog is a window of its own";
  EXPECT_EQ(waitForRect({0, 0, 1920, 1080}), (Geometry{0, 0, 1920, 1080}));

  ASSERT_TRUE(waitForQuiet(host_));
  ASSERT_TRUE(sway_->input().keys({kEscape}));
  const auto antwort = waitForAntwort(5);
  ASSERT_TRUE(antwort) << "no reply after the dialog was cancelled";
  EXPECT_TRUE((*antwort)["d"].isNull());
  EXPECT_TRUE(waitUntil([&] { return windowNumber() == 1; })) << "the dialog stayed";
  EXPECT_TRUE(fensterAufruf("fenster.bereit", 6)) << "the host no longer answers the page";
  EXPECT_TRUE(waitUntil([&] { return hatFocus(); }))
      << "the main window did not get the focus back";
}

TEST_F(WaylandSession, AFileDraggedFromAnotherWaylandClientIsDroppedOnThePage) {
  ASSERT_NO_FATAL_FAILURE(startWayland());
  const std::string a = (root_ / "dateien/a.txt").string();
  const std::string b = (root_ / "dateien/b ä.txt").string();
  writeFile(a, "a");
  writeFile(b, "b");
  const std::string uriB = "file://" + (root_ / "dateien").string() + "/b%20%C3%A4.txt";

  // A GTK window offering the files as text/uri-list, itself a Wayland client: the drag is the
  // compositor's, from one client's data source to the other's data device.
  const pid_t dragSource = startProcess(
      {std::string(WIVO_FIXTURE_DIR) + "/e2e_ziehquelle", "0", "0", "file://" + a, uriB});
  ASSERT_GT(dragSource, 0);
  std::optional<Geometry> source;
  ASSERT_TRUE(waitUntil([&] {
    for (auto& f : sway_->windowOf(dragSource)) {
      const Json& r = f["rect"];
      source =
          Geometry{int(r["x"].number().value_or(-1)), int(r["y"].number().value_or(-1)),
                   int(r["width"].number().value_or(-1)), int(r["height"].number().value_or(-1))};
    }
    return source && source->x == 20 && source->width == 200;
  })) << "the drag source did not show where it was put";
  EXPECT_EQ(sway_->windowOf(dragSource).front()["shell"].text(), "xdg_shell");

  // The page reports the first time it is asked whether it takes the drag: its answer goes to
  // the compositor after that, and only a drag the target has accepted is dropped on release.
  js("document.addEventListener('dragover', () => {"
     "  if (!window.ueber) { window.ueber = true; melden({ziehen: 'ueber'}); } })");
  auto& pointer = sway_->input();
  ASSERT_TRUE(pointer.after(source->x + 100, source->y + 100, Sway::kWidth, Sway::kHeight));
  ASSERT_TRUE(pointer.press());
  // Out of the source in small steps, past GTK's drag threshold, then onto the page.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(pointer.command("rel 10 0"));
  ASSERT_TRUE(pointer.um(600, 300));
  const bool over = waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["ziehen"].text() == "ueber") return true;
    }
    pointer.command("rel 1 1");
    return false;
  });
  // The host has answered once it is idle again.
  const bool quiet = over && waitForQuiet(host_);
  pointer.command("rel 1 1");
  ASSERT_TRUE(pointer.release());
  ASSERT_TRUE(over) << "the drag never reached the page";
  ASSERT_TRUE(quiet);

  std::optional<RZeile> drop;
  ASSERT_TRUE(waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (!z.rJson["drop"].missing()) drop = z;
    }
    return drop.has_value();
  })) << "the page saw no drop";
  // The page's drop event happened, and the core gets the full paths beside it, in order.
  EXPECT_EQ(drop->r.rfind("{\"drop\":", 0), 0u) << drop->r;
  EXPECT_EQ(drop->object["z"]["pfade"].texts(), (std::vector<std::string>{a, b}));
  EXPECT_TRUE(runs());
}

}  // namespace
}  // namespace wivo::e2e
