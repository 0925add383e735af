// The demo app as a user meets it: installed with `cmake --install`, started from its launcher in
// an unrelated working directory, and driven only through the page with keyboard and pointer.
// What the page shows cannot be read back, so the tests judge by the notes on disk, by whether the
// app runs and how it ends; the screenshots they take along the way are kept for people to look
// at when a run fails.

#include <set>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

class E2eDemo : public E2eTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eTest::SetUp());
    praefix_ = wurzel_ / "praefix";
    notizen_ = daten_ / "Notizen";
    const auto installation =
        ausfuehren({"cmake", "--install", WIVO_BUILD_DIR, "--prefix", praefix_.string()}, 60);
    ASSERT_EQ(installation.status, 0) << installation.text;

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    artefakte_ = fs::path(WIVO_BUILD_DIR) / "tests/artefakte" /
                 (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(artefakte_);
    fs::create_directories(artefakte_);
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "screenshots: " << artefakte_.string() << "\n";
    E2eTest::TearDown();
  }

  // Starts the installed app through its launcher from the root folder and waits until its page
  // has settled. An earlier instance must have let go of its name on the session bus first, or
  // the new one would hand over to it and end.
  void appStarten() {
    vorNeuemStart();
    host_ = prozessStarten({(praefix_ / "bin/wivonote").string()}, "/");
    ASSERT_GT(host_, 0);
    ASSERT_TRUE(warteBis([&] { return hauptfensterSuchen() || !laeuft(); }))
        << "no window was shown";
    ASSERT_TRUE(laeuft()) << "the app ended at once (" << endeText() << ")";
    ASSERT_TRUE(warteBis([&] { return kernLaeuft(); }))
        << "the core beside the installed host was not started";
    busNamenMerken();
    ASSERT_TRUE(warteAufRuhe(host_)) << "the app did not settle after starting";
  }

  bool kernLaeuft() const {
    for (pid_t pid : prozesseAus(praefix_)) {
      std::error_code fehler;
      const auto programm = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", fehler);
      if (!fehler && programm.filename() == "wivonote-kern-x64") return true;
    }
    return false;
  }

  // A key to the main window, then time for the page to handle it.
  void taste(const std::string& taste) {
    tasten(hauptfenster_, {taste});
    ruhe();
  }

  // Typed at a pace the page keeps up with on a loaded machine.
  void eingeben(const std::string& text) {
    tippen(hauptfenster_, text, 30);
    ruhe();
  }

  void ruhe() { EXPECT_TRUE(warteAufRuhe(host_)) << "the app did not settle"; }

  // A click into the editor's text, which fills the window right of the note list.
  void insTextfeldKlicken() {
    const auto g = hauptGeometrie();
    ASSERT_TRUE(g);
    xdo({"mousemove", std::to_string(g->x + g->breite * 2 / 3),
         std::to_string(g->y + g->hoehe / 2)});
    ASSERT_EQ(xdo({"click", "1"}).status, 0);
    ruhe();
  }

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

  std::string notizenText() const {
    std::string text;
    for (auto& name : notizDateien()) text += " [" + name + "]";
    return text;
  }

  bool notizIst(const std::string& datei, const std::string& inhalt) const {
    return fs::exists(notizen_ / datei) && dateiLesen(notizen_ / datei) == inhalt;
  }

  // After the app has ended, none of its processes is left: not the web processes in the host's
  // group and not the core.
  void nichtsBleibt() {
    const bool leer =
        warteBis([&] { return gruppenProzesse(host_).empty() && prozesseAus(praefix_).empty(); });
    if (leer) return;
    std::string reste;
    for (pid_t pid : gruppenProzesse(host_)) reste += " " + std::to_string(pid);
    for (pid_t pid : prozesseAus(praefix_)) reste += " " + std::to_string(pid);
    ADD_FAILURE() << "processes of the app outlived it:" << reste;
  }

  fs::path praefix_, notizen_, artefakte_;
  int fotos_ = 0;
};

TEST_F(E2eDemo, ANoteWrittenInThePageOutlivesQuittingAndIsOpenAgainAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(appStarten());
  foto("gestartet");
  // The first start greets with a note of its own.
  EXPECT_EQ(notizDateien(), std::set<std::string>{"Willkommen.md"});

  // A new note is a file at once, under a title the page then has selected for typing over.
  taste("ctrl+n");
  ASSERT_TRUE(warteBis([&] { return fs::exists(notizen_ / "Neue Notiz.md"); }))
      << "ctrl+n made no note:" << notizenText();
  ruhe();
  eingeben("Einkauf am Samstag");
  taste("Return");
  eingeben("Milch und Brot");
  foto("getippt");
  taste("ctrl+s");
  ASSERT_TRUE(warteBis([&] { return notizIst("Einkauf am Samstag.md", "Milch und Brot"); }))
      << "ctrl+s did not save the typed title and text:" << notizenText();
  EXPECT_FALSE(fs::exists(notizen_ / "Neue Notiz.md")) << "the note was copied, not renamed";
  foto("gespeichert");

  // With nothing unsaved the page lets the app quit without a question.
  tasten(hauptfenster_, {"ctrl+q"});
  EXPECT_EQ(warteAufEnde(), 0) << endeText();
  ASSERT_NO_FATAL_FAILURE(nichtsBleibt());
  foto("beendet");
  EXPECT_EQ(notizDateien(), (std::set<std::string>{"Einkauf am Samstag.md", "Willkommen.md"}));

  // Started again, the page opens the most recently changed note, which is ours: what is typed at
  // the end of the editor's text lands at the end of that note's file.
  ASSERT_NO_FATAL_FAILURE(appStarten());
  foto("wieder-gestartet");
  ASSERT_NO_FATAL_FAILURE(insTextfeldKlicken());
  taste("ctrl+End");
  eingeben(" und Eier");

  // Now something is unsaved: the page asks, and its default answer saves and quits.
  taste("ctrl+q");
  foto("frage");
  EXPECT_TRUE(laeuft()) << "the app quit with unsaved changes without asking: " << endeText();
  tasten(hauptfenster_, {"Return"});
  EXPECT_EQ(warteAufEnde(), 0) << endeText();
  ASSERT_NO_FATAL_FAILURE(nichtsBleibt());
  EXPECT_EQ(dateiLesen(notizen_ / "Einkauf am Samstag.md"), "Milch und Brot und Eier");
  EXPECT_EQ(notizDateien(), (std::set<std::string>{"Einkauf am Samstag.md", "Willkommen.md"}));
  EXPECT_FALSE(fs::exists(daten_ / "Gerettet")) << "the core had to rescue a draft";
}

TEST_F(E2eDemo, TheQuestionAboutUnsavedChangesCancelsOrDiscardsAsChosen) {
  ASSERT_NO_FATAL_FAILURE(appStarten());
  taste("ctrl+n");
  ASSERT_TRUE(warteBis([&] { return fs::exists(notizen_ / "Neue Notiz.md"); }))
      << "ctrl+n made no note:" << notizenText();
  ruhe();
  eingeben("Entwurf");
  taste("Return");
  eingeben("erste Fassung");

  // While the page asks, the app runs on and the page's own shortcuts rest: ctrl+s saves nothing.
  taste("ctrl+q");
  foto("frage");
  EXPECT_TRUE(laeuft()) << "the app quit with unsaved changes without asking: " << endeText();
  taste("ctrl+s");
  EXPECT_FALSE(fs::exists(notizen_ / "Entwurf.md")) << "no question was shown: ctrl+s saved";

  // Escape cancels: the app stays, and the page takes its shortcuts again.
  taste("Escape");
  foto("abgebrochen");
  EXPECT_TRUE(laeuft()) << endeText();
  taste("ctrl+s");
  ASSERT_TRUE(warteBis([&] { return notizIst("Entwurf.md", "erste Fassung"); }))
      << "after cancelling, ctrl+s did not save:" << notizenText();

  // A later change is discarded when asked to: the file keeps what was saved before.
  ASSERT_NO_FATAL_FAILURE(insTextfeldKlicken());
  taste("ctrl+End");
  eingeben(" und eine zweite");
  taste("ctrl+q");
  // The buttons read "discard", "cancel", "save", and "save" has the focus.
  taste("shift+Tab");
  taste("shift+Tab");
  foto("verwerfen-gewaehlt");
  tasten(hauptfenster_, {"Return"});
  EXPECT_EQ(warteAufEnde(), 0) << endeText();
  ASSERT_NO_FATAL_FAILURE(nichtsBleibt());
  EXPECT_EQ(dateiLesen(notizen_ / "Entwurf.md"), "erste Fassung");
  EXPECT_EQ(notizDateien(), (std::set<std::string>{"Entwurf.md", "Willkommen.md"}));
  EXPECT_FALSE(fs::exists(daten_ / "Gerettet")) << "a discarded change was rescued";
}

}  // namespace
}  // namespace wivo::e2e
