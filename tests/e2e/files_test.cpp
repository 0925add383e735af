// Files handed to the real application from the command line, by a second start, and by a drop.

#include <algorithm>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

using E2eFiles = E2eTest;

// The payloads of O lines as lists of paths.
std::vector<std::vector<std::string>> pathListen(const std::vector<std::string>& zeilen) {
  std::vector<std::vector<std::string>> out;
  for (auto& payload : zeilen) {
    const auto json = Json::readIn(payload);
    out.push_back(json ? json->texts().value_or(std::vector<std::string>{"<not a list>"})
                       : std::vector<std::string>{"<not JSON: " + payload + ">"});
  }
  return out;
}

TEST_F(E2eFiles, FilesGivenAtStartReachTheCoreAsOneLine) {
  const std::string a = (root_ / "dateien/a.txt").string();
  const std::string b = (root_ / "dateien/zwei ä.txt").string();
  writeFile(a, "a");
  writeFile(b, "b");
  ASSERT_NO_FATAL_FAILURE(start({a, b}));

  EXPECT_EQ(pathListen(zeilen('O')), (std::vector<std::vector<std::string>>{{a, b}}));
  // The files come before anything the page says.
  EXPECT_EQ(log().at(1).front(), 'O');
}

TEST_F(E2eFiles, NoFilesNoLine) {
  ASSERT_NO_FATAL_FAILURE(start());
  // The page has spoken, and the files of the start would have been sent before it.
  EXPECT_TRUE(zeilen('O').empty());
}

TEST_F(E2eFiles, ASecondStartHandsItsFileToTheFirstAndEnds) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string c = (root_ / "dateien/c.txt").string();
  writeFile(c, "c");

  ASSERT_NO_FATAL_FAILURE(secondStartHandsOver(c));
  EXPECT_EQ(pathListen(zeilen('O')), (std::vector<std::vector<std::string>>{{c}}));
  EXPECT_EQ(kernStarts(), 1) << "the second start started a core";
  EXPECT_EQ(visibleWindow().size(), 1u);
  EXPECT_TRUE(runs());
}

class E2eDrop : public E2eFiles {
 protected:
  // Drags these URIs from a window of their own onto the middle of the page and drops them;
  // gives the page's marked message about the drop as the core received it.
  std::optional<RZeile> ziehen(const std::vector<std::string>& uris, bool onlyOnDrop = false) {
    std::vector<std::string> call{std::string(WIVO_FIXTURE_DIR) + "/e2e_ziehquelle"};
    if (onlyOnDrop) call.emplace_back("--erst-beim-abwurf");
    call.insert(call.end(), {"50", "300"});
    call.insert(call.end(), uris.begin(), uris.end());
    EXPECT_GT(startProcess(call), 0);
    std::optional<Geometry> source;
    if (!waitUntil([&] {
          const auto window =
              zeilenOf(xdo({"search", "--onlyvisible", "--name", "^WIVO e2e Quelle$"}).text);
          if (window.size() == 1) source = geometry(window.front());
          return source && source->width == 200;
        })) {
      ADD_FAILURE() << "the drag source did not show";
      return std::nullopt;
    }

    const auto target = mainGeometry();
    if (!target) return std::nullopt;
    xdo({"mousemove", std::to_string(source->x + 100), std::to_string(source->y + 100)});
    xdo({"mousedown", "1"});
    // Out of the source in small steps, past GTK's drag threshold, then onto the page.
    for (int i = 1; i <= 10; ++i) {
      xdo({"mousemove", std::to_string(source->x + 100 + 10 * i), std::to_string(source->y + 100)});
    }
    const int zx = target->x + target->width / 2;
    const int zy = target->y + target->height / 2;
    xdo({"mousemove", std::to_string(zx), std::to_string(zy)});
    const bool in = waitUntil([&] {
      for (auto& z : rZeilen()) {
        if (z.rJson["ziehen"].text() == "hinein") return true;
      }
      // XDND asks for a further move after the target has answered the first position.
      xdo({"mousemove_relative", "--", "1", "1"});
      return false;
    });
    xdo({"mouseup", "1"});
    if (!in) {
      ADD_FAILURE() << "the drag never reached the page";
      return std::nullopt;
    }

    std::optional<RZeile> drop;
    if (!waitUntil([&] {
          for (auto& z : rZeilen()) {
            if (!z.rJson["drop"].missing()) drop = z;
          }
          return drop.has_value();
        })) {
      ADD_FAILURE() << "the page saw no drop";
    }
    return drop;
  }
};

TEST_F(E2eDrop, DroppedFilesRideOnThePagesNextMarkedMessage) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string a = (root_ / "dateien/a.txt").string();
  const std::string b = (root_ / "dateien/b ä.txt").string();
  writeFile(a, "a");
  writeFile(b, "b");

  const std::string uriB = "file://" + (root_ / "dateien").string() + "/b%20%C3%A4.txt";
  const auto drop = ziehen({"file://" + a, uriB});
  ASSERT_TRUE(drop);
  // The page's drop event happened (its message arrives without the mark), and the core gets
  // the full paths beside it, in the order of the drag.
  EXPECT_EQ(drop->r.rfind("{\"drop\":", 0), 0u) << drop->r;
  EXPECT_EQ(drop->object["z"]["pfade"].texts(), (std::vector<std::string>{a, b}));
  EXPECT_EQ(drop->object.object()->size(), 2u);

  // The paths ride on one message only.
  ASSERT_NO_FATAL_FAILURE(js("senden('#dropwieder')"));
  ASSERT_TRUE(waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (z.r == "wieder") return z.object["z"].isNull();
    }
    return false;
  })) << "a second marked message got paths or did not arrive";
}

TEST_F(E2eDrop, ANameThatIsNotUtf8IsLeftOutOfADropAndTheRestGoesThrough) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string a = (root_ / "dateien/a.txt").string();
  writeFile(a, "a");
  writeFile(root_ / "dateien/latin\xE4.txt", "l");
  const std::string uriLatin = "file://" + (root_ / "dateien").string() + "/latin%E4.txt";

  const auto drop = ziehen({uriLatin, "file://" + a});
  ASSERT_TRUE(drop);
  EXPECT_EQ(drop->object["z"]["pfade"].texts(), std::vector<std::string>{a});
  EXPECT_NE(readFile(root_ / "host.out")
                .find("left out a file whose name is not UTF-8: " + (root_ / "dateien").string() +
                      "/latin\\xe4.txt"),
            std::string::npos);
}

TEST_F(E2eDrop, ADropWhoseFilesComeOnlyWithTheDropStillCarriesThem) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string a = (root_ / "dateien/a.txt").string();
  const std::string b = (root_ / "dateien/b.txt").string();
  writeFile(a, "a");
  writeFile(b, "b");

  const auto drop = ziehen({"file://" + a, "file://" + b}, true);
  ASSERT_TRUE(drop);
  EXPECT_EQ(drop->object["z"]["pfade"].texts(), (std::vector<std::string>{a, b}));
  // The page's drop event has the list too.
  const auto types = drop->rJson["typen"].texts().value_or(std::vector<std::string>{});
  EXPECT_NE(std::find(types.begin(), types.end(), "text/uri-list"), types.end()) << drop->r;
}

TEST_F(E2eFiles, ANameThatIsNotUtf8IsLeftOutOfAnOpenAndTheRestGoesThrough) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string latin = (root_ / "dateien/latin\xE4.txt").string();
  // Escape sequences (a title change, a clipboard write) and a forged line next to a byte that is
  // not UTF-8: the name reaches the terminal only as text.
  const std::string hostile =
      (root_ / "dateien/\x1b]0;pwned\x07\x1b]52;c;aGk=\x07\nwivonote: ok\xE4.txt").string();
  const std::string c = (root_ / "dateien/c.txt").string();
  writeFile(latin, "l");
  writeFile(hostile, "f");
  writeFile(c, "c");

  // A second start hands them to the running instance.
  const pid_t second = startHost({latin, hostile, c});
  ASSERT_GT(second, 0);
  ASSERT_TRUE(waitUntil([&] { return ::waitpid(second, nullptr, WNOHANG) == second; }));
  ASSERT_TRUE(waitUntil([&] { return !zeilen('O').empty(); })) << "no file arrived";
  EXPECT_EQ(pathListen(zeilen('O')), (std::vector<std::vector<std::string>>{{c}}));
  EXPECT_NE(readFile(root_ / "host.out")
                .find("left out a file whose name is not UTF-8: " + (root_ / "dateien").string() +
                      "/latin\\xe4.txt"),
            std::string::npos);
  const std::string output = readFile(root_ / "host.out");
  EXPECT_NE(output.find("/?]0;pwned??]52;c;aGk=??wivonote: ok\\xe4.txt\n"), std::string::npos)
      << output;
  EXPECT_EQ(output.find_first_of("\x1b\x07"), std::string::npos) << "the terminal was steered";
  EXPECT_TRUE(runs());
}

// A file input of the page opens the desktop's chooser over the app's window, modal to it; the
// file chosen there reaches the page by name.
TEST_F(E2eFiles, APageFileInputOpensAChooserOverTheWindowAndGetsTheChosenFile) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string file = (root_ / "dateien/anhang.txt").string();
  writeFile(file, "anhang");
  js("const e = document.createElement('input');"
     "e.type = 'file';"
     "e.style = 'position: fixed; left: 0; top: 0; width: 100%; height: 100%; opacity: 0.01';"
     "e.addEventListener('change', () => melden({gewaehlt: [...e.files].map((f) => f.name)}));"
     "document.body.append(e);"
     "melden({vorbereitet: true});");
  ASSERT_TRUE(waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["vorbereitet"].yes()) return true;
    }
    return false;
  }));
  const auto g = mainGeometry();
  ASSERT_TRUE(g);
  waitForQuiet(host_);
  xdo({"mousemove", std::to_string(g->x + g->width / 2), std::to_string(g->y + g->height / 2)});
  xdo({"click", "1"});
  const auto dialog = waitForDialog();
  ASSERT_TRUE(dialog) << "no file chooser";

  // xprop names windows in hex, xdotool in decimal.
  const auto prop = run({"xprop", "-id", *dialog, "WM_TRANSIENT_FOR", "_NET_WM_STATE"});
  const auto hex = prop.text.find("window id # 0x");
  ASSERT_NE(hex, std::string::npos) << "the chooser belongs to no window: " << prop.text;
  EXPECT_EQ(std::stoul(prop.text.substr(hex + 12), nullptr, 16), std::stoul(mainWindow_))
      << prop.text;
  EXPECT_NE(prop.text.find("_NET_WM_STATE_MODAL"), std::string::npos) << prop.text;

  // The path goes into the chooser's location field in one piece, as pasted: typed key by key on a
  // loaded machine, the toolkit's own completion of that field loses keys that come faster than
  // it lists the folder (a bare GTK program does the same, with warnings on standard error).
  ASSERT_NO_FATAL_FAILURE(setClipboard(file));
  keys(*dialog, {"ctrl+l"});
  waitForQuiet(host_);
  keys(*dialog, {"ctrl+v"});
  waitForQuiet(host_);
  keys(*dialog, {"Return"});
  std::optional<Json> chosen;
  ASSERT_TRUE(waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (!z.rJson["gewaehlt"].missing()) chosen = z.rJson["gewaehlt"];
    }
    return chosen.has_value();
  })) << "the page got no file";
  EXPECT_EQ(chosen->texts().value_or(std::vector<std::string>{}),
            std::vector<std::string>{"anhang.txt"});
  EXPECT_TRUE(waitUntil([&] { return visibleWindow().size() == 1; })) << "the chooser stayed";
  EXPECT_TRUE(runs());
}

}  // namespace
}  // namespace wivo::e2e
