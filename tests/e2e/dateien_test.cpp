// Files handed to the real application from the command line, by a second start, and by a drop.

#include <algorithm>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

using E2eFiles = E2eTest;

// The payloads of O lines as lists of paths.
std::vector<std::vector<std::string>> pfadListen(const std::vector<std::string>& zeilen) {
  std::vector<std::vector<std::string>> out;
  for (auto& nutzlast : zeilen) {
    const auto json = Json::lesen(nutzlast);
    out.push_back(json ? json->texte().value_or(std::vector<std::string>{"<not a list>"})
                       : std::vector<std::string>{"<not JSON: " + nutzlast + ">"});
  }
  return out;
}

TEST_F(E2eFiles, FilesGivenAtStartReachTheCoreAsOneLine) {
  const std::string a = (wurzel_ / "dateien/a.txt").string();
  const std::string b = (wurzel_ / "dateien/zwei ä.txt").string();
  dateiSchreiben(a, "a");
  dateiSchreiben(b, "b");
  ASSERT_NO_FATAL_FAILURE(starten({a, b}));

  EXPECT_EQ(pfadListen(zeilen('O')), (std::vector<std::vector<std::string>>{{a, b}}));
  // The files come before anything the page says.
  EXPECT_EQ(log().at(1).front(), 'O');
}

TEST_F(E2eFiles, NoFilesNoLine) {
  ASSERT_NO_FATAL_FAILURE(starten());
  // The page has spoken, and the files of the start would have been sent before it.
  EXPECT_TRUE(zeilen('O').empty());
}

TEST_F(E2eFiles, ASecondStartHandsItsFileToTheFirstAndEnds) {
  ASSERT_NO_FATAL_FAILURE(starten());
  const std::string c = (wurzel_ / "dateien/c.txt").string();
  dateiSchreiben(c, "c");

  const pid_t zweiter = hostStarten({c});
  ASSERT_GT(zweiter, 0);
  int status = 0;
  ASSERT_TRUE(warteBis([&] { return ::waitpid(zweiter, &status, WNOHANG) == zweiter; }))
      << "the second start did not end";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  ASSERT_TRUE(warteBis([&] { return !zeilen('O').empty(); })) << "the file did not arrive";
  EXPECT_EQ(pfadListen(zeilen('O')), (std::vector<std::vector<std::string>>{{c}}));
  EXPECT_EQ(kernStarts(), 1) << "the second start started a core";
  EXPECT_EQ(sichtbareFenster().size(), 1u);
  EXPECT_TRUE(laeuft());
}

class E2eDrop : public E2eFiles {
 protected:
  // Drags these URIs from a window of their own onto the middle of the page and drops them;
  // gives the page's marked message about the drop as the core received it.
  std::optional<RZeile> ziehen(const std::vector<std::string>& uris, bool erstBeimAbwurf = false) {
    std::vector<std::string> aufruf{std::string(WIVO_FIXTURE_DIR) + "/e2e_ziehquelle"};
    if (erstBeimAbwurf) aufruf.emplace_back("--erst-beim-abwurf");
    aufruf.insert(aufruf.end(), {"50", "300"});
    aufruf.insert(aufruf.end(), uris.begin(), uris.end());
    EXPECT_GT(prozessStarten(aufruf), 0);
    std::optional<Geometrie> quelle;
    if (!warteBis([&] {
          const auto fenster =
              zeilenVon(xdo({"search", "--onlyvisible", "--name", "^WIVO e2e Quelle$"}).text);
          if (fenster.size() == 1) quelle = geometrie(fenster.front());
          return quelle && quelle->breite == 200;
        })) {
      ADD_FAILURE() << "the drag source did not show";
      return std::nullopt;
    }

    const auto ziel = hauptGeometrie();
    if (!ziel) return std::nullopt;
    xdo({"mousemove", std::to_string(quelle->x + 100), std::to_string(quelle->y + 100)});
    xdo({"mousedown", "1"});
    // Out of the source in small steps, past GTK's drag threshold, then onto the page.
    for (int i = 1; i <= 10; ++i) {
      xdo({"mousemove", std::to_string(quelle->x + 100 + 10 * i), std::to_string(quelle->y + 100)});
    }
    const int zx = ziel->x + ziel->breite / 2;
    const int zy = ziel->y + ziel->hoehe / 2;
    xdo({"mousemove", std::to_string(zx), std::to_string(zy)});
    const bool hinein = warteBis([&] {
      for (auto& z : rZeilen()) {
        if (z.rJson["ziehen"].text() == "hinein") return true;
      }
      // XDND asks for a further move after the target has answered the first position.
      xdo({"mousemove_relative", "--", "1", "1"});
      return false;
    });
    xdo({"mouseup", "1"});
    if (!hinein) {
      ADD_FAILURE() << "the drag never reached the page";
      return std::nullopt;
    }

    std::optional<RZeile> abwurf;
    if (!warteBis([&] {
          for (auto& z : rZeilen()) {
            if (!z.rJson["drop"].fehlt()) abwurf = z;
          }
          return abwurf.has_value();
        })) {
      ADD_FAILURE() << "the page saw no drop";
    }
    return abwurf;
  }
};

TEST_F(E2eDrop, DroppedFilesRideOnThePagesNextMarkedMessage) {
  ASSERT_NO_FATAL_FAILURE(starten());
  const std::string a = (wurzel_ / "dateien/a.txt").string();
  const std::string b = (wurzel_ / "dateien/b ä.txt").string();
  dateiSchreiben(a, "a");
  dateiSchreiben(b, "b");

  const std::string uriB = "file://" + (wurzel_ / "dateien").string() + "/b%20%C3%A4.txt";
  const auto abwurf = ziehen({"file://" + a, uriB});
  ASSERT_TRUE(abwurf);
  // The page's drop event happened (its message arrives without the mark), and the core gets
  // the full paths beside it, in the order of the drag.
  EXPECT_EQ(abwurf->r.rfind("{\"drop\":", 0), 0u) << abwurf->r;
  EXPECT_EQ(abwurf->objekt["z"]["pfade"].texte(), (std::vector<std::string>{a, b}));
  EXPECT_EQ(abwurf->objekt.objekt()->size(), 2u);

  // The paths ride on one message only.
  ASSERT_NO_FATAL_FAILURE(js("senden('#dropwieder')"));
  ASSERT_TRUE(warteBis([&] {
    for (auto& z : rZeilen()) {
      if (z.r == "wieder") return z.objekt["z"].istNull();
    }
    return false;
  })) << "a second marked message got paths or did not arrive";
}

TEST_F(E2eDrop, ANameThatIsNotUtf8IsLeftOutOfADropAndTheRestGoesThrough) {
  ASSERT_NO_FATAL_FAILURE(starten());
  const std::string a = (wurzel_ / "dateien/a.txt").string();
  dateiSchreiben(a, "a");
  dateiSchreiben(wurzel_ / "dateien/latin\xE4.txt", "l");
  const std::string uriLatin = "file://" + (wurzel_ / "dateien").string() + "/latin%E4.txt";

  const auto abwurf = ziehen({uriLatin, "file://" + a});
  ASSERT_TRUE(abwurf);
  EXPECT_EQ(abwurf->objekt["z"]["pfade"].texte(), std::vector<std::string>{a});
  EXPECT_NE(dateiLesen(wurzel_ / "host.out")
                .find("left out a file whose name is not UTF-8: " + (wurzel_ / "dateien").string() +
                      "/latin\\xe4.txt"),
            std::string::npos);
}

TEST_F(E2eDrop, ADropWhoseFilesComeOnlyWithTheDropStillCarriesThem) {
  ASSERT_NO_FATAL_FAILURE(starten());
  const std::string a = (wurzel_ / "dateien/a.txt").string();
  const std::string b = (wurzel_ / "dateien/b.txt").string();
  dateiSchreiben(a, "a");
  dateiSchreiben(b, "b");

  const auto abwurf = ziehen({"file://" + a, "file://" + b}, true);
  ASSERT_TRUE(abwurf);
  EXPECT_EQ(abwurf->objekt["z"]["pfade"].texte(), (std::vector<std::string>{a, b}));
  // The page's drop event has the list too.
  const auto typen = abwurf->rJson["typen"].texte().value_or(std::vector<std::string>{});
  EXPECT_NE(std::find(typen.begin(), typen.end(), "text/uri-list"), typen.end()) << abwurf->r;
}

TEST_F(E2eFiles, ANameThatIsNotUtf8IsLeftOutOfAnOpenAndTheRestGoesThrough) {
  ASSERT_NO_FATAL_FAILURE(starten());
  const std::string latin = (wurzel_ / "dateien/latin\xE4.txt").string();
  // Escape sequences (a title change, a clipboard write) and a forged line next to a byte that is
  // not UTF-8: the name reaches the terminal only as text.
  const std::string feindlich =
      (wurzel_ / "dateien/\x1b]0;pwned\x07\x1b]52;c;aGk=\x07\nwivonote: ok\xE4.txt").string();
  const std::string c = (wurzel_ / "dateien/c.txt").string();
  dateiSchreiben(latin, "l");
  dateiSchreiben(feindlich, "f");
  dateiSchreiben(c, "c");

  // A second start hands them to the running instance.
  const pid_t zweiter = hostStarten({latin, feindlich, c});
  ASSERT_GT(zweiter, 0);
  ASSERT_TRUE(warteBis([&] { return ::waitpid(zweiter, nullptr, WNOHANG) == zweiter; }));
  ASSERT_TRUE(warteBis([&] { return !zeilen('O').empty(); })) << "no file arrived";
  EXPECT_EQ(pfadListen(zeilen('O')), (std::vector<std::vector<std::string>>{{c}}));
  EXPECT_NE(dateiLesen(wurzel_ / "host.out")
                .find("left out a file whose name is not UTF-8: " + (wurzel_ / "dateien").string() +
                      "/latin\\xe4.txt"),
            std::string::npos);
  const std::string ausgabe = dateiLesen(wurzel_ / "host.out");
  EXPECT_NE(ausgabe.find("/?]0;pwned??]52;c;aGk=??wivonote: ok\\xe4.txt\n"), std::string::npos)
      << ausgabe;
  EXPECT_EQ(ausgabe.find_first_of("\x1b\x07"), std::string::npos) << "the terminal was steered";
  EXPECT_TRUE(laeuft());
}

// A file input of the page opens the desktop's chooser over the app's window, modal to it; the
// file chosen there reaches the page by name.
TEST_F(E2eFiles, APageFileInputOpensAChooserOverTheWindowAndGetsTheChosenFile) {
  ASSERT_NO_FATAL_FAILURE(starten());
  const std::string datei = (wurzel_ / "dateien/anhang.txt").string();
  dateiSchreiben(datei, "anhang");
  js("const e = document.createElement('input');"
     "e.type = 'file';"
     "e.style = 'position: fixed; left: 0; top: 0; width: 100%; height: 100%; opacity: 0.01';"
     "e.addEventListener('change', () => melden({gewaehlt: [...e.files].map((f) => f.name)}));"
     "document.body.append(e);"
     "melden({vorbereitet: true});");
  ASSERT_TRUE(warteBis([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["vorbereitet"].wahr()) return true;
    }
    return false;
  }));
  const auto g = hauptGeometrie();
  ASSERT_TRUE(g);
  warteAufRuhe(host_);
  xdo({"mousemove", std::to_string(g->x + g->breite / 2), std::to_string(g->y + g->hoehe / 2)});
  xdo({"click", "1"});
  const auto dialog = warteAufDialog();
  ASSERT_TRUE(dialog) << "no file chooser";

  // xprop names windows in hex, xdotool in decimal.
  const auto prop = ausfuehren({"xprop", "-id", *dialog, "WM_TRANSIENT_FOR", "_NET_WM_STATE"});
  const auto hex = prop.text.find("window id # 0x");
  ASSERT_NE(hex, std::string::npos) << "the chooser belongs to no window: " << prop.text;
  EXPECT_EQ(std::stoul(prop.text.substr(hex + 12), nullptr, 16), std::stoul(hauptfenster_))
      << prop.text;
  EXPECT_NE(prop.text.find("_NET_WM_STATE_MODAL"), std::string::npos) << prop.text;

  // The path goes into the chooser's location field in one piece, as pasted: typed key by key on a
  // loaded machine, the toolkit's own completion of that field loses keys that come faster than
  // it lists the folder (a bare GTK program does the same, with warnings on standard error).
  ASSERT_NO_FATAL_FAILURE(ablageSetzen(datei));
  tasten(*dialog, {"ctrl+l"});
  warteAufRuhe(host_);
  tasten(*dialog, {"ctrl+v"});
  warteAufRuhe(host_);
  tasten(*dialog, {"Return"});
  std::optional<Json> gewaehlt;
  ASSERT_TRUE(warteBis([&] {
    for (auto& z : rZeilen()) {
      if (!z.rJson["gewaehlt"].fehlt()) gewaehlt = z.rJson["gewaehlt"];
    }
    return gewaehlt.has_value();
  })) << "the page got no file";
  EXPECT_EQ(gewaehlt->texte().value_or(std::vector<std::string>{}),
            std::vector<std::string>{"anhang.txt"});
  EXPECT_TRUE(warteBis([&] { return sichtbareFenster().size() == 1; })) << "the chooser stayed";
  EXPECT_TRUE(laeuft());
}

}  // namespace
}  // namespace wivo::e2e
