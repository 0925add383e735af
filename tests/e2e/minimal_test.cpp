// The minimal starter (examples/minimal): its Python core alone, speaking lines with the test as
// the host would; and the staged package as a user meets it, the real host with that core and
// its one-file page, driven with the keyboard.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

const fs::path kMinimalPackage = fs::path(WIVO_BUILD_DIR) / "minimal-paket";

// The core of the staged package as a child process, with pipes to its standard input and output.
class KernProcess {
 public:
  KernProcess(const fs::path& program, const fs::path& blob) {
    int a[2], from[2];
    if (::pipe2(a, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) return;
    std::vector<std::string> env{"WIVONOTE_DATEN=" + blob.string(), "LANG=C.UTF-8"};
    if (const char* p = std::getenv("PATH")) env.push_back(std::string("PATH=") + p);
    pid_ = startProgram(
        {.arguments = {program.string()}, .environment = env, .a = a[0], .from = from[1]});
    ::close(a[0]);
    ::close(from[1]);
    input_ = a[1];
    output_ = from[0];
  }

  ~KernProcess() {
    closeInput();
    if (output_ >= 0) ::close(output_);
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool runs() const { return pid_ > 0; }

  void writeOut(std::string_view zeile) {
    const std::string text = std::string(zeile) + "\n";
    ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // The next line the core writes, or nothing when none comes within `deadline` seconds.
  std::optional<std::string> zeile(double deadline = 10.0) {
    const auto endAt = Clock::now() + std::chrono::duration<double>(deadline);
    for (;;) {
      if (auto pos = buffer_.find('\n'); pos != std::string::npos) {
        std::string z = buffer_.substr(0, pos);
        buffer_.erase(0, pos + 1);
        return z;
      }
      const auto rest =
          std::chrono::duration_cast<std::chrono::milliseconds>(endAt - Clock::now()).count();
      if (rest <= 0) return std::nullopt;
      pollfd p{output_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(rest)) <= 0) continue;
      char piece[4096];
      const ssize_t n = ::read(output_, piece, sizeof piece);
      if (n <= 0) return std::nullopt;
      buffer_.append(piece, static_cast<std::size_t>(n));
    }
  }

  // The next line, read as the JSON payload of a line of kind `art`.
  Json message(char art) {
    const auto z = zeile();
    if (!z || z->empty() || z->front() != art) {
      ADD_FAILURE() << "expected a line of kind " << art << ", got: " << z.value_or("<none>");
      return {};
    }
    auto json = Json::readIn(std::string_view(*z).substr(1));
    if (!json) ADD_FAILURE() << "not JSON: " << *z;
    return json.value_or(Json{});
  }

  // Posts a page request as the host forwards it: inside an R line.
  void request(std::string_view m, int id, std::string_view p = "{}") {
    const std::string r = "{\"m\":" + jsonString(m) + ",\"id\":" + std::to_string(id) +
                          ",\"p\":" + std::string(p) + "}";
    writeOut("R{\"r\":" + jsonString(r) + ",\"z\":null}");
  }

  void closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  void signal(int ordinal) { ::kill(pid_, ordinal); }

  // The exit code once the core has ended; -1 after a signal; nothing if it runs on.
  std::optional<int> endAt(double deadline = 10.0) {
    waitUntil(
        [&] {
          int s = 0;
          if (::waitpid(pid_, &s, WNOHANG) == pid_) status_ = s;
          return status_.has_value();
        },
        deadline);
    if (!status_) return std::nullopt;
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

class MinimalCore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.path().empty());
    // The data folder does not exist yet: the core makes it when it first saves.
    data_ = root_ / "daten";
    ASSERT_TRUE(fs::exists(kMinimalPackage / "wivonote-kern-x64")) << "the package was not staged";
  }

  fs::path saved() const { return data_ / "minimal.txt"; }

  TempFolder root_{"wivo-minimal"};
  fs::path data_;
};

TEST_F(MinimalCore, AnswersThePageAndWritesAnExportWhereTheSaveDialogSays) {
  KernProcess kern(kMinimalPackage / "wivonote-kern-x64", data_);
  ASSERT_TRUE(kern.runs());

  kern.request("hallo", 1);
  auto hello = kern.message('U');
  EXPECT_EQ(hello["id"].number(), 1);
  EXPECT_EQ(hello["ok"].yes(), true);
  EXPECT_EQ(hello["d"]["text"].text(), "");
  EXPECT_EQ(hello["d"]["datei"].text(), saved().string());

  // A text with a line break, quotes and letters beyond ASCII crosses as one line each way.
  const std::string text = "Zeile eins\nZweite \"Zeile\" mit ä und €";
  kern.request("text", 2, "{\"text\":" + jsonString(text) + "}");
  EXPECT_EQ(kern.message('U')["id"].number(), 2);

  // Exporting asks the host where; the core answers the page only once the host has answered.
  kern.request("exportieren", 3);
  auto frage = kern.message('H');
  EXPECT_EQ(frage["art"].text(), "speichern");
  EXPECT_FALSE(frage["p"]["name"].text().empty());
  ASSERT_TRUE(frage["hid"].number());
  const int hid = static_cast<int>(*frage["hid"].number());

  // Meanwhile the core goes on answering: requests are not held up by an open dialog.
  kern.request("hallo", 4);
  auto meanwhile = kern.message('U');
  EXPECT_EQ(meanwhile["id"].number(), 4);
  EXPECT_EQ(meanwhile["d"]["text"].text(), text);

  const fs::path target = root_ / "export.txt";
  kern.writeOut("A{\"hid\":" + std::to_string(hid) + ",\"d\":" + jsonString(target.string()) + "}");
  auto exported = kern.message('U');
  EXPECT_EQ(exported["id"].number(), 3);
  EXPECT_EQ(exported["d"]["pfad"].text(), target.string());
  EXPECT_EQ(readFile(target), text);

  // Cancelled, the dialog answers null, and so does the core; nothing is written.
  kern.request("exportieren", 5);
  auto second = kern.message('H');
  ASSERT_TRUE(second["hid"].number());
  EXPECT_NE(*second["hid"].number(), hid) << "two questions share a number";
  kern.writeOut("A{\"hid\":" + std::to_string(static_cast<int>(*second["hid"].number())) +
                ",\"d\":null}");
  auto cancelled = kern.message('U');
  EXPECT_EQ(cancelled["id"].number(), 5);
  EXPECT_TRUE(cancelled["d"].isNull());

  // Nothing was saved yet: the core writes its file on Q.
  EXPECT_FALSE(fs::exists(saved()));
  kern.writeOut("Q");
  EXPECT_EQ(kern.endAt(), 0);
  EXPECT_EQ(readFile(saved()), text);
}

TEST_F(MinimalCore, IgnoresLinesItDoesNotUnderstandAndKeepsAnswering) {
  KernProcess kern(kMinimalPackage / "wivonote-kern-x64", data_);
  ASSERT_TRUE(kern.runs());
  for (const char* zeile : {
           "",                                   // an empty line
           "X{\"m\":\"hallo\"}",                 // a kind no host sends
           "R",                                  // no payload
           "Rnicht json",                        // no JSON
           "R[1,2]",                             // JSON, not an object
           "R{\"r\":5,\"z\":null}",              // "r" not a text
           "R{\"r\":\"kein json\",\"z\":null}",  // a page message that is not JSON
           "R{\"r\":\"[]\",\"z\":null}",         // a page message that is not an object
           "A{\"hid\":99,\"d\":\"/x\"}",         // an answer to no question
           "A{\"hid\":[1],\"d\":null}",          // a number that is no number
           "O[\"/tmp/irgendwas.txt\"]",          // files opened with the app: not this core's
       }) {
    kern.writeOut(zeile);
  }
  kern.request("gibtsnicht", 7);
  auto unknown = kern.message('U');
  EXPECT_EQ(unknown["id"].number(), 7);
  EXPECT_EQ(unknown["ok"].yes(), false);
  EXPECT_FALSE(unknown["fehler"].text().empty());

  kern.request("hallo", 8);
  EXPECT_EQ(kern.message('U')["id"].number(), 8) << "a line before made the core answer twice";
  kern.writeOut("Q");
  EXPECT_EQ(kern.endAt(), 0);
}

// However the core is told to end, it saves first: the host's Q, the end of its input when the
// host has gone without one, and SIGTERM when the session ends.
TEST_F(MinimalCore, SavesOnQuitOnTheEndOfItsInputAndOnSigterm) {
  struct Case {
    const char* name;
    std::function<void(KernProcess&)> beenden;
  };
  const std::vector<Case> cases{
      {"Q", [](KernProcess& k) { k.writeOut("Q"); }},
      {"end of input", [](KernProcess& k) { k.closeInput(); }},
      {"SIGTERM", [](KernProcess& k) { k.signal(SIGTERM); }},
  };
  int n = 0;
  for (const auto& caseIt : cases) {
    SCOPED_TRACE(caseIt.name);
    // Each case starts from the text the one before saved, which the core reads at its start.
    const std::string before = readFile(saved());
    const std::string text = before + "Fall " + std::to_string(++n) + ";";
    KernProcess kern(kMinimalPackage / "wivonote-kern-x64", data_);
    ASSERT_TRUE(kern.runs());
    kern.request("hallo", 1);
    EXPECT_EQ(kern.message('U')["d"]["text"].text(), before);
    kern.request("text", 2, "{\"text\":" + jsonString(text) + "}");
    // The answer shows that the core has taken the text before it is told to end.
    EXPECT_EQ(kern.message('U')["id"].number(), 2);
    caseIt.beenden(kern);
    EXPECT_EQ(kern.endAt(), 0);
    EXPECT_EQ(readFile(saved()), text);
  }
  // Writes go through a temporary file that is renamed over the old one; none is left behind.
  std::vector<std::string> files;
  for (auto& e : fs::directory_iterator(data_)) files.push_back(e.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"minimal.txt"});
}

// ---- The staged package with the real host -------------------------------------------------

class E2eMinimal : public E2eTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eTest::SetUp());
    // The staged package as it is, in place of the fixture core and page.
    fs::remove_all(package_);
    fs::copy(kMinimalPackage, package_, fs::copy_options::recursive);
    ASSERT_TRUE(fs::exists(package_ / "wivonote-kern-x64"));
  }

  void startApp() {
    beforeNewStart();
    host_ = startHost({});
    ASSERT_GT(host_, 0);
    ASSERT_TRUE(waitUntil([&] { return searchMainWindow() || !runs(); })) << "no window was shown";
    ASSERT_TRUE(runs()) << "the app ended at once (" << endText() << ")";
    ASSERT_TRUE(waitUntil([&] { return kernLaeuft(); })) << "the Python core was not started";
    rememberBusNames();
    ASSERT_TRUE(waitForQuiet(host_)) << "the app did not settle after starting";
  }

  // The core runs as the interpreter named in its #! line, with the core's path as an argument.
  bool kernLaeuft() const {
    const std::string kern = (package_ / "wivonote-kern-x64").string();
    for (pid_t pid : allPids()) {
      // Read without a stream: a process that ends meanwhile makes a stream throw.
      std::string command;
      const int fd = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY);
      if (fd < 0) continue;
      char buffer[4096];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) command.append(buffer, n);
      ::close(fd);
      std::replace(command.begin(), command.end(), '\0', '\n');
      for (auto& part : zeilenOf(command)) {
        if (part == kern) return true;
      }
    }
    return false;
  }

  void quiet() { EXPECT_TRUE(waitForQuiet(host_)) << "the app did not settle"; }

  void enter(const std::string& text) {
    type(mainWindow_, text, 30);
    quiet();
  }

  // A click into the text, which fills the window below the title bar, and the caret to its end.
  void ansTextEnd() {
    const auto g = mainGeometry();
    ASSERT_TRUE(g);
    xdo({"mousemove", std::to_string(g->x + g->width / 2), std::to_string(g->y + g->height / 2)});
    ASSERT_EQ(xdo({"click", "1"}).status, 0);
    keys(mainWindow_, {"ctrl+End"});
    quiet();
  }

  fs::path saved() const { return data_ / "minimal.txt"; }

  bool fileIs(const fs::path& path, const std::string& content) const {
    return fs::exists(path) && readFile(path) == content;
  }
};

TEST_F(E2eMinimal, TextTypedInThePageIsSavedOnQuitLoadedAgainAndExportedThroughTheSaveDialog) {
  ASSERT_NO_FATAL_FAILURE(startApp());
  enter("Hallo aus Python");

  // Ctrl+Q asks the page; it lets the app quit, and the core saves on Q.
  keys(mainWindow_, {"ctrl+q"});
  EXPECT_EQ(waitForEnd(), 0) << endText();
  EXPECT_TRUE(waitUntil([&] { return groupsProcesses(host_).empty(); }))
      << "processes of the app outlived it";
  EXPECT_EQ(readFile(saved()), "Hallo aus Python");

  // Started again, the page shows the saved text: what is typed at its end is added to it.
  ASSERT_NO_FATAL_FAILURE(startApp());
  ASSERT_NO_FATAL_FAILURE(ansTextEnd());
  enter(" und Eier");

  // Ctrl+E makes the core ask the host for a place to export to.
  keys(mainWindow_, {"ctrl+e"});
  auto dialog = waitForDialog();
  ASSERT_TRUE(dialog) << "no save dialog";
  const fs::path target = root_ / "dateien" / "Export.txt";
  keys(*dialog, {"ctrl+a"});
  type(*dialog, target.string());
  keys(*dialog, {"Return"});
  EXPECT_TRUE(waitUntil([&] { return fileIs(target, "Hallo aus Python und Eier"); }))
      << "the export holds: " << readFile(target);
  ASSERT_TRUE(waitUntil([&] { return visibleWindow().size() == 1; })) << "the dialog stayed";
  EXPECT_EQ(readFile(saved()), "Hallo aus Python") << "saved before the app ended";

  // The host ends without a Q (killed here): the core sees the end of its input and saves.
  quiet();
  ASSERT_NO_FATAL_FAILURE(ansTextEnd());
  enter(" und Milch");
  ::kill(host_, SIGKILL);
  EXPECT_TRUE(waitUntil([&] { return fileIs(saved(), "Hallo aus Python und Eier und Milch"); }))
      << "after the host was killed the file holds: " << readFile(saved());
}

}  // namespace
}  // namespace wivo::e2e
