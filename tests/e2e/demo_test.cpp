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
    prefix_ = root_ / "praefix";
    notizen_ = data_ / "Notizen";
    const auto installation =
        run({"cmake", "--install", WIVO_BUILD_DIR, "--prefix", prefix_.string()}, 60);
    ASSERT_EQ(installation.status, 0) << installation.text;

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    artefacts_ = fs::path(WIVO_BUILD_DIR) / "tests/artefakte" /
                 (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(artefacts_);
    fs::create_directories(artefacts_);
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "screenshots: " << artefacts_.string() << "\n";
    E2eTest::TearDown();
  }

  // Starts the installed app through its launcher from the root folder and waits until its page
  // has settled. An earlier instance must have let go of its name on the session bus first, or
  // the new one would hand over to it and end.
  void startApp() {
    beforeNewStart();
    host_ = startProcess({(prefix_ / "bin/wivonote").string()}, "/");
    ASSERT_GT(host_, 0);
    ASSERT_TRUE(waitUntil([&] { return searchMainWindow() || !runs(); })) << "no window was shown";
    ASSERT_TRUE(runs()) << "the app ended at once (" << endText() << ")";
    ASSERT_TRUE(waitUntil([&] { return kernLaeuft(); }))
        << "the core beside the installed host was not started";
    rememberBusNames();
    ASSERT_TRUE(waitForQuiet(host_)) << "the app did not settle after starting";
  }

  bool kernLaeuft() const {
    for (pid_t pid : processesFrom(prefix_)) {
      std::error_code failure;
      const auto program = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", failure);
      if (!failure && program.filename() == "wivonote-kern-x64") return true;
    }
    return false;
  }

  // A key to the main window, then time for the page to handle it.
  void taste(const std::string& taste) {
    keys(mainWindow_, {taste});
    quiet();
  }

  // Typed at a pace the page keeps up with on a loaded machine.
  void enter(const std::string& text) {
    type(mainWindow_, text, 30);
    quiet();
  }

  void quiet() { EXPECT_TRUE(waitForQuiet(host_)) << "the app did not settle"; }

  // A click into the editor's text, which fills the window right of the note list.
  void clickInsTextField() {
    const auto g = mainGeometry();
    ASSERT_TRUE(g);
    xdo({"mousemove", std::to_string(g->x + g->width * 2 / 3),
         std::to_string(g->y + g->height / 2)});
    ASSERT_EQ(xdo({"click", "1"}).status, 0);
    quiet();
  }

  void photo(const std::string& name) {
    std::string ordinal = std::to_string(++photos_);
    if (ordinal.size() < 2) ordinal.insert(0, "0");
    EXPECT_TRUE(screenshot(artefacts_ / (ordinal + "-" + name + ".xwd"))) << name;
  }

  std::set<std::string> notizFiles() const { return fileNames(notizen_); }

  std::string notizenText() const {
    std::string text;
    for (auto& name : notizFiles()) text += " [" + name + "]";
    return text;
  }

  bool notizIs(const std::string& file, const std::string& content) const {
    return fs::exists(notizen_ / file) && readFile(notizen_ / file) == content;
  }

  // After the app has ended, none of its processes is left: not the web processes in the host's
  // group and not the core.
  void nothingStays() {
    const bool emptyIt =
        waitUntil([&] { return groupsProcesses(host_).empty() && processesFrom(prefix_).empty(); });
    if (emptyIt) return;
    std::string rest;
    for (pid_t pid : groupsProcesses(host_)) rest += " " + std::to_string(pid);
    for (pid_t pid : processesFrom(prefix_)) rest += " " + std::to_string(pid);
    ADD_FAILURE() << "processes of the app outlived it:" << rest;
  }

  fs::path prefix_, notizen_, artefacts_;
  int photos_ = 0;
};

TEST_F(E2eDemo, ANoteWrittenInThePageOutlivesQuittingAndIsOpenAgainAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(startApp());
  photo("gestartet");
  // The first start greets with a note of its own.
  EXPECT_EQ(notizFiles(), std::set<std::string>{"Willkommen.md"});

  // A new note is a file at once, under a title the page then has selected for typing over.
  taste("ctrl+n");
  ASSERT_TRUE(waitUntil([&] { return fs::exists(notizen_ / "Neue Notiz.md"); }))
      << "ctrl+n made no note:" << notizenText();
  quiet();
  enter("Einkauf am Samstag");
  taste("Return");
  enter("Milch und Brot");
  photo("getippt");
  taste("ctrl+s");
  ASSERT_TRUE(waitUntil([&] { return notizIs("Einkauf am Samstag.md", "Milch und Brot"); }))
      << "ctrl+s did not save the typed title and text:" << notizenText();
  EXPECT_FALSE(fs::exists(notizen_ / "Neue Notiz.md")) << "the note was copied, not renamed";
  photo("gespeichert");

  // With nothing unsaved the page lets the app quit without a question.
  keys(mainWindow_, {"ctrl+q"});
  EXPECT_EQ(waitForEnd(), 0) << endText();
  ASSERT_NO_FATAL_FAILURE(nothingStays());
  photo("beendet");
  EXPECT_EQ(notizFiles(), (std::set<std::string>{"Einkauf am Samstag.md", "Willkommen.md"}));

  // Started again, the page opens the most recently changed note, which is ours: what is typed at
  // the end of the editor's text lands at the end of that note's file.
  ASSERT_NO_FATAL_FAILURE(startApp());
  photo("wieder-gestartet");
  ASSERT_NO_FATAL_FAILURE(clickInsTextField());
  taste("ctrl+End");
  enter(" und Eier");

  // Now something is unsaved: the page asks, and its default answer saves and quits.
  taste("ctrl+q");
  photo("frage");
  EXPECT_TRUE(runs()) << "the app quit with unsaved changes without asking: " << endText();
  keys(mainWindow_, {"Return"});
  EXPECT_EQ(waitForEnd(), 0) << endText();
  ASSERT_NO_FATAL_FAILURE(nothingStays());
  EXPECT_EQ(readFile(notizen_ / "Einkauf am Samstag.md"), "Milch und Brot und Eier");
  EXPECT_EQ(notizFiles(), (std::set<std::string>{"Einkauf am Samstag.md", "Willkommen.md"}));
  EXPECT_FALSE(fs::exists(data_ / "Gerettet")) << "the core had to rescue a draft";
}

TEST_F(E2eDemo, TheQuestionAboutUnsavedChangesCancelsOrDiscardsAsChosen) {
  ASSERT_NO_FATAL_FAILURE(startApp());
  taste("ctrl+n");
  ASSERT_TRUE(waitUntil([&] { return fs::exists(notizen_ / "Neue Notiz.md"); }))
      << "ctrl+n made no note:" << notizenText();
  quiet();
  enter("Entwurf");
  taste("Return");
  enter("erste Fassung");

  // While the page asks, the app runs on and the page's own shortcuts rest: ctrl+s saves nothing.
  taste("ctrl+q");
  photo("frage");
  EXPECT_TRUE(runs()) << "the app quit with unsaved changes without asking: " << endText();
  taste("ctrl+s");
  EXPECT_FALSE(fs::exists(notizen_ / "Entwurf.md")) << "no question was shown: ctrl+s saved";

  // Escape cancels: the app stays, and the page takes its shortcuts again.
  taste("Escape");
  photo("abgebrochen");
  EXPECT_TRUE(runs()) << endText();
  taste("ctrl+s");
  ASSERT_TRUE(waitUntil([&] { return notizIs("Entwurf.md", "erste Fassung"); }))
      << "after cancelling, ctrl+s did not save:" << notizenText();

  // A later change is discarded when asked to: the file keeps what was saved before.
  ASSERT_NO_FATAL_FAILURE(clickInsTextField());
  taste("ctrl+End");
  enter(" und eine zweite");
  taste("ctrl+q");
  // The buttons read "discard", "cancel", "save", and "save" has the focus.
  taste("shift+Tab");
  taste("shift+Tab");
  photo("verwerfen-gewaehlt");
  keys(mainWindow_, {"Return"});
  EXPECT_EQ(waitForEnd(), 0) << endText();
  ASSERT_NO_FATAL_FAILURE(nothingStays());
  EXPECT_EQ(readFile(notizen_ / "Entwurf.md"), "erste Fassung");
  EXPECT_EQ(notizFiles(), (std::set<std::string>{"Entwurf.md", "Willkommen.md"}));
  EXPECT_FALSE(fs::exists(data_ / "Gerettet")) << "a discarded change was rescued";
}

}  // namespace
}  // namespace wivo::e2e
