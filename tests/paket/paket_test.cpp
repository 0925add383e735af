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

class PackageTest : public E2eTest {
 protected:
  void SetUp() override {
    const char* root = std::getenv("WIVO_PAKET_WURZEL");
    if (!root || !*root) GTEST_SKIP() << "WIVO_PAKET_WURZEL names no root with the package";
    system_ = fs::canonical(root);
    // The test's folders lie inside the root, where the app sees them at the same path less the
    // root's own.
    fs::create_directories(system_ / "tmp");
    ::setenv("TMPDIR", (system_ / "tmp").c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(E2eTest::SetUp());
    notizen_ = data_ / "Notizen";

    // Xvfb lets in only clients that show its cookie, and the app reads it from inside the root.
    if (const char* xauth = std::getenv("XAUTHORITY"); xauth && *xauth) {
      const fs::path target = system_ / fs::path(xauth).relative_path();
      fs::create_directories(target.parent_path());
      fs::copy_file(xauth, target, fs::copy_options::overwrite_existing);
    }

    // The session bus listens on a socket file outside the root; the app reaches it at the same
    // path inside. (An abstract socket, like the X server's, needs nothing.)
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      const std::string_view address(bus);
      if (address.rfind("unix:path=", 0) == 0) {
        const fs::path socket(std::string(address.substr(10, address.find(',') - 10)));
        busSocket_ = system_ / socket.relative_path();
        fs::create_directories(busSocket_.parent_path());
        writeFile(busSocket_, "");
        ASSERT_EQ(run({"mount", "--bind", socket.string(), busSocket_.string()}).status, 0)
            << "the session bus could not be made visible in the root";
      }
    }

    artefacts_ = fs::path(WIVO_BUILD_DIR) / "tests/artefakte/paket";
    fs::remove_all(artefacts_);
    fs::create_directories(artefacts_);
  }

  void TearDown() override {
    if (system_.empty()) return;
    if (HasFailure()) std::cerr << "screenshots: " << artefacts_.string() << "\n";
    E2eTest::TearDown();
    if (!busSocket_.empty()) {
      run({"umount", busSocket_.string()});
      fs::remove(busSocket_);
    }
  }

  // A path below the root as the app inside it sees it.
  std::string inner(const fs::path& path) const {
    return "/" + fs::relative(path, system_).string();
  }

  // Runs a program inside the root with the test's environment, its folders named as seen there.
  pid_t startInSystem(const std::vector<std::string>& command) {
    std::vector<std::string> all{"/usr/sbin/chroot", system_.string(), "/usr/bin/env"};
    for (const char* folder : {"HOME=home", "XDG_CONFIG_HOME=config", "XDG_DATA_HOME=data",
                               "XDG_CACHE_HOME=cache", "XDG_RUNTIME_DIR=run"}) {
      const std::string_view e(folder);
      const auto equal = e.find('=');
      all.push_back(std::string(e.substr(0, equal + 1)) +
                    inner(root_ / std::string(e.substr(equal + 1))));
    }
    all.push_back("WIVONOTE_DATEN=" + inner(data_));
    all.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
    if (const char* xauth = std::getenv("XAUTHORITY"))
      all.push_back(std::string("XAUTHORITY=") + xauth);
    all.insert(all.end(), command.begin(), command.end());
    return startProcess(all);
  }

  // The launcher's command line from the installed desktop entry, with these files for %F.
  std::vector<std::string> starterCommand(const std::vector<std::string>& files) const {
    const auto entry =
        readFile(system_ / "usr/share/applications" / (std::string(kAppId) + ".desktop"));
    std::vector<std::string> command;
    for (auto& zeile : zeilenOf(entry)) {
      if (zeile.rfind("Exec=", 0) != 0) continue;
      std::istringstream words(zeile.substr(5));
      for (std::string word; words >> word;) {
        if (word == "%F" || word == "%U") {
          command.insert(command.end(), files.begin(), files.end());
        } else {
          command.push_back(word);
        }
      }
    }
    return command;
  }

  void startApp() {
    beforeNewStart();
    const auto command = starterCommand({});
    ASSERT_FALSE(command.empty()) << "the installed desktop entry has no Exec line";
    host_ = startInSystem(command);
    ASSERT_GT(host_, 0);
    ASSERT_TRUE(waitUntil([&] { return searchMainWindow() || !runs(); }, 60))
        << "no window was shown";
    ASSERT_TRUE(runs()) << "the app ended at once (" << endText() << ")";
    ASSERT_TRUE(waitUntil([&] { return kernLaeuft(); }))
        << "the core of the installed package was not started";
    rememberBusNames();
    ASSERT_TRUE(waitForQuiet(host_)) << "the app did not settle after starting";
  }

  bool kernLaeuft() const {
    for (pid_t pid : processesFrom(system_ / "usr/lib/wivonote")) {
      std::error_code failure;
      const auto program = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", failure);
      if (!failure && program.filename() == "wivonote-kern-x64") return true;
    }
    return false;
  }

  void taste(const std::string& t) {
    keys(mainWindow_, {t});
    quiet();
  }
  void enter(const std::string& text) {
    type(mainWindow_, text, 30);
    quiet();
  }
  void quiet() { EXPECT_TRUE(waitForQuiet(host_)) << "the app did not settle"; }

  void photo(const std::string& name) {
    std::string ordinal = std::to_string(++photos_);
    if (ordinal.size() < 2) ordinal.insert(0, "0");
    EXPECT_TRUE(screenshot(artefacts_ / (ordinal + "-" + name + ".xwd"))) << name;
  }

  std::set<std::string> notizFiles() const { return fileNames(notizen_); }
  bool notizIs(const std::string& file, const std::string& content) const {
    return fs::exists(notizen_ / file) && readFile(notizen_ / file) == content;
  }

  void nothingStays() {
    EXPECT_TRUE(waitUntil([&] {
      return groupsProcesses(host_).empty() && processesFrom(system_ / "usr/lib/wivonote").empty();
    })) << "processes of the app outlived it";
  }

  fs::path system_, notizen_, artefacts_, busSocket_;
  int photos_ = 0;
};

TEST_F(PackageTest, TheInstalledAppSavesANoteTakesAnOpenedFileAndOpensTheNoteAgain) {
  ASSERT_NO_FATAL_FAILURE(startApp());
  photo("gestartet");
  EXPECT_EQ(notizFiles(), std::set<std::string>{"Willkommen.md"});

  // A file opened through the desktop entry, as a file manager's "Open with" does, goes to the
  // running instance: the second start hands it over and ends, and the core imports it.
  const fs::path file = root_ / "dateien" / "Gruss.md";
  writeFile(file, "Hallo aus dem Dateimanager");
  const pid_t first = host_;
  const pid_t second = startInSystem(starterCommand({inner(file)}));
  ASSERT_GT(second, 0);
  int status = -1;
  ASSERT_TRUE(waitUntil([&] { return ::waitpid(second, &status, WNOHANG) == second; }))
      << "the second start did not hand over and end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(runs()) << "the running instance ended: " << endText();
  ASSERT_TRUE(waitUntil([&] { return notizIs("Gruss.md", "Hallo aus dem Dateimanager"); }))
      << "the opened file did not arrive in the running instance";
  EXPECT_EQ(host_, first);
  quiet();
  photo("geoeffnet");

  // A note made and saved through the page's keys.
  taste("ctrl+n");
  ASSERT_TRUE(waitUntil([&] { return fs::exists(notizen_ / "Neue Notiz.md"); }))
      << "the page did not answer ctrl+n";
  quiet();
  enter("Einkauf am Samstag");
  taste("Return");
  enter("Milch und Brot");
  taste("ctrl+s");
  ASSERT_TRUE(waitUntil([&] { return notizIs("Einkauf am Samstag.md", "Milch und Brot"); }))
      << "ctrl+s did not save the note";
  photo("gespeichert");

  keys(mainWindow_, {"ctrl+q"});
  EXPECT_EQ(waitForEnd(), 0) << endText();
  nothingStays();

  // The second start opens the most recently changed note, ours: what is typed at the end of the
  // editor lands at the end of that file.
  ASSERT_NO_FATAL_FAILURE(startApp());
  photo("wieder-gestartet");
  const auto g = mainGeometry();
  ASSERT_TRUE(g);
  xdo({"mousemove", std::to_string(g->x + g->width * 2 / 3), std::to_string(g->y + g->height / 2)});
  ASSERT_EQ(xdo({"click", "1"}).status, 0);
  quiet();
  taste("ctrl+End");
  enter(" und Eier");
  taste("ctrl+q");
  keys(mainWindow_, {"Return"});
  EXPECT_EQ(waitForEnd(), 0) << endText();
  nothingStays();
  EXPECT_EQ(readFile(notizen_ / "Einkauf am Samstag.md"), "Milch und Brot und Eier");
}

}  // namespace
}  // namespace wivo::e2e
