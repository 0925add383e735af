// The Debian package as a user meets it on a fresh system: installed by apt into a root of its
// own (tests/paket/debootstrap_test.sh makes it and names it in WIVO_PAKET_WURZEL), started there
// through chroot from the menu's launcher on the test's X display and session bus, and driven
// only through the page. Nothing of the build tree is used: what the app needs and the package
// forgot is missing in that root, and the app fails there.

#include <set>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

constexpr const char* kAppId = "app.wivonote.Desktop";

class PaketTest : public E2eTest {
 protected:
  void SetUp() override {
    const char* wurzel = std::getenv("WIVO_PAKET_WURZEL");
    if (!wurzel || !*wurzel) GTEST_SKIP() << "WIVO_PAKET_WURZEL names no root with the package";
    system_ = fs::canonical(wurzel);
    // The test's folders lie inside the root, where the app sees them at the same path less the
    // root's own.
    fs::create_directories(system_ / "tmp");
    ::setenv("TMPDIR", (system_ / "tmp").c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(E2eTest::SetUp());
    notizen_ = daten_ / "Notizen";

    // Xvfb lets in only clients that show its cookie, and the app reads it from inside the root.
    if (const char* xauth = std::getenv("XAUTHORITY"); xauth && *xauth) {
      const fs::path ziel = system_ / fs::path(xauth).relative_path();
      fs::create_directories(ziel.parent_path());
      fs::copy_file(xauth, ziel, fs::copy_options::overwrite_existing);
    }

    // The session bus listens on a socket file outside the root; the app reaches it at the same
    // path inside. (An abstract socket, like the X server's, needs nothing.)
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      const std::string_view adresse(bus);
      if (adresse.rfind("unix:path=", 0) == 0) {
        const fs::path socket(std::string(adresse.substr(10, adresse.find(',') - 10)));
        busSocket_ = system_ / socket.relative_path();
        fs::create_directories(busSocket_.parent_path());
        dateiSchreiben(busSocket_, "");
        ASSERT_EQ(ausfuehren({"mount", "--bind", socket.string(), busSocket_.string()}).status, 0)
            << "the session bus could not be made visible in the root";
      }
    }

    artefakte_ = fs::path(WIVO_BUILD_DIR) / "tests/artefakte/paket";
    fs::remove_all(artefakte_);
    fs::create_directories(artefakte_);
  }

  void TearDown() override {
    if (system_.empty()) return;
    if (HasFailure()) std::cerr << "screenshots: " << artefakte_.string() << "\n";
    E2eTest::TearDown();
    if (!busSocket_.empty()) {
      ausfuehren({"umount", busSocket_.string()});
      fs::remove(busSocket_);
    }
  }

  // A path below the root as the app inside it sees it.
  std::string innen(const fs::path& pfad) const {
    return "/" + fs::relative(pfad, system_).string();
  }

  // Runs a program inside the root with the test's environment, its folders named as seen there.
  pid_t imSystemStarten(const std::vector<std::string>& befehl) {
    std::vector<std::string> alle{"/usr/sbin/chroot", system_.string(), "/usr/bin/env"};
    for (const char* ordner : {"HOME=home", "XDG_CONFIG_HOME=config", "XDG_DATA_HOME=data",
                               "XDG_CACHE_HOME=cache", "XDG_RUNTIME_DIR=run"}) {
      const std::string_view e(ordner);
      const auto gleich = e.find('=');
      alle.push_back(std::string(e.substr(0, gleich + 1)) +
                     innen(wurzel_ / std::string(e.substr(gleich + 1))));
    }
    alle.push_back("WIVONOTE_DATEN=" + innen(daten_));
    alle.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
    if (const char* xauth = std::getenv("XAUTHORITY"))
      alle.push_back(std::string("XAUTHORITY=") + xauth);
    alle.insert(alle.end(), befehl.begin(), befehl.end());
    return prozessStarten(alle);
  }

  // The launcher's command line from the installed desktop entry, with these files for %F.
  std::vector<std::string> starterBefehl(const std::vector<std::string>& dateien) const {
    const auto eintrag =
        dateiLesen(system_ / "usr/share/applications" / (std::string(kAppId) + ".desktop"));
    std::vector<std::string> befehl;
    for (auto& zeile : zeilenVon(eintrag)) {
      if (zeile.rfind("Exec=", 0) != 0) continue;
      std::istringstream woerter(zeile.substr(5));
      for (std::string wort; woerter >> wort;) {
        if (wort == "%F" || wort == "%U") {
          befehl.insert(befehl.end(), dateien.begin(), dateien.end());
        } else {
          befehl.push_back(wort);
        }
      }
    }
    return befehl;
  }

  void appStarten() {
    vorNeuemStart();
    const auto befehl = starterBefehl({});
    ASSERT_FALSE(befehl.empty()) << "the installed desktop entry has no Exec line";
    host_ = imSystemStarten(befehl);
    ASSERT_GT(host_, 0);
    ASSERT_TRUE(warteBis([&] { return hauptfensterSuchen() || !laeuft(); }, 60))
        << "no window was shown";
    ASSERT_TRUE(laeuft()) << "the app ended at once (" << endeText() << ")";
    ASSERT_TRUE(warteBis([&] { return kernLaeuft(); }))
        << "the core of the installed package was not started";
    busNamenMerken();
    ASSERT_TRUE(warteAufRuhe(host_)) << "the app did not settle after starting";
  }

  bool kernLaeuft() const {
    for (pid_t pid : prozesseAus(system_ / "usr/lib/wivonote")) {
      std::error_code fehler;
      const auto programm = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", fehler);
      if (!fehler && programm.filename() == "wivonote-kern-x64") return true;
    }
    return false;
  }

  void taste(const std::string& t) {
    tasten(hauptfenster_, {t});
    ruhe();
  }
  void eingeben(const std::string& text) {
    tippen(hauptfenster_, text, 30);
    ruhe();
  }
  void ruhe() { EXPECT_TRUE(warteAufRuhe(host_)) << "the app did not settle"; }

  void foto(const std::string& name) {
    std::string nummer = std::to_string(++fotos_);
    if (nummer.size() < 2) nummer.insert(0, "0");
    EXPECT_TRUE(bildschirmfoto(artefakte_ / (nummer + "-" + name + ".xwd"))) << name;
  }

  std::set<std::string> notizDateien() const {
    std::set<std::string> namen;
    std::error_code fehler;
    for (auto& eintrag : fs::directory_iterator(notizen_, fehler)) {
      namen.insert(eintrag.path().filename());
    }
    return namen;
  }
  bool notizIst(const std::string& datei, const std::string& inhalt) const {
    return fs::exists(notizen_ / datei) && dateiLesen(notizen_ / datei) == inhalt;
  }

  void nichtsBleibt() {
    EXPECT_TRUE(warteBis([&] {
      return gruppenProzesse(host_).empty() && prozesseAus(system_ / "usr/lib/wivonote").empty();
    })) << "processes of the app outlived it";
  }

  fs::path system_, notizen_, artefakte_, busSocket_;
  int fotos_ = 0;
};

TEST_F(PaketTest, TheInstalledAppSavesANoteTakesAnOpenedFileAndOpensTheNoteAgain) {
  ASSERT_NO_FATAL_FAILURE(appStarten());
  foto("gestartet");
  EXPECT_EQ(notizDateien(), std::set<std::string>{"Willkommen.md"});

  // A file opened through the desktop entry, as a file manager's "Open with" does, goes to the
  // running instance: the second start hands it over and ends, and the core imports it.
  const fs::path datei = wurzel_ / "dateien" / "Gruss.md";
  dateiSchreiben(datei, "Hallo aus dem Dateimanager");
  const pid_t erster = host_;
  const pid_t zweiter = imSystemStarten(starterBefehl({innen(datei)}));
  ASSERT_GT(zweiter, 0);
  int status = -1;
  ASSERT_TRUE(warteBis([&] { return ::waitpid(zweiter, &status, WNOHANG) == zweiter; }))
      << "the second start did not hand over and end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(laeuft()) << "the running instance ended: " << endeText();
  ASSERT_TRUE(warteBis([&] { return notizIst("Gruss.md", "Hallo aus dem Dateimanager"); }))
      << "the opened file did not arrive in the running instance";
  EXPECT_EQ(host_, erster);
  ruhe();
  foto("geoeffnet");

  // A note made and saved through the page's keys.
  taste("ctrl+n");
  ASSERT_TRUE(warteBis([&] { return fs::exists(notizen_ / "Neue Notiz.md"); }))
      << "the page did not answer ctrl+n";
  ruhe();
  eingeben("Einkauf am Samstag");
  taste("Return");
  eingeben("Milch und Brot");
  taste("ctrl+s");
  ASSERT_TRUE(warteBis([&] { return notizIst("Einkauf am Samstag.md", "Milch und Brot"); }))
      << "ctrl+s did not save the note";
  foto("gespeichert");

  tasten(hauptfenster_, {"ctrl+q"});
  EXPECT_EQ(warteAufEnde(), 0) << endeText();
  nichtsBleibt();

  // The second start opens the most recently changed note, ours: what is typed at the end of the
  // editor lands at the end of that file.
  ASSERT_NO_FATAL_FAILURE(appStarten());
  foto("wieder-gestartet");
  const auto g = hauptGeometrie();
  ASSERT_TRUE(g);
  xdo({"mousemove", std::to_string(g->x + g->breite * 2 / 3), std::to_string(g->y + g->hoehe / 2)});
  ASSERT_EQ(xdo({"click", "1"}).status, 0);
  ruhe();
  taste("ctrl+End");
  eingeben(" und Eier");
  taste("ctrl+q");
  tasten(hauptfenster_, {"Return"});
  EXPECT_EQ(warteAufEnde(), 0) << endeText();
  nichtsBleibt();
  EXPECT_EQ(dateiLesen(notizen_ / "Einkauf am Samstag.md"), "Milch und Brot und Eier");
}

}  // namespace
}  // namespace wivo::e2e
