/*
 * Runs the real host in a temporary folder tree with a scripted core and drives it from outside.
 * Commands go to the core as lines through a FIFO; what the core and the page report comes back as
 * lines of a log, which the waiting functions read again until a line fits. Input and window
 * lookups go through xdo. The host's exit status and main window are kept between calls, so
 * beforeNewStart() has to come before a further start in the same test.
 */
#include "tests/support/e2e_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace wivo::e2e {

void E2eTest::SetUp() {
  folder_ = std::make_unique<TempFolder>("wivo-e2e");
  ASSERT_FALSE(folder_->path().empty()) << "no temporary folder";
  root_ = folder_->path();
  package_ = root_ / "paket";
  data_ = root_ / "daten";
  for (const char* folder :
       {"paket", "daten", "home", "config", "data/applications", "cache", "run", "dateien"}) {
    fs::create_directories(root_ / folder);
  }
  // This folder becomes XDG_RUNTIME_DIR, which by the XDG rules only its owner may access.
  fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  logPath_ = root_ / "kern.log";
  urlLog_ = root_ / "urls.log";
  controlPath_ = root_ / "steuer";
  ASSERT_EQ(::mkfifo(controlPath_.c_str(), 0600), 0);
  // Held open for reading and writing, so that the test can write before the core has opened
  // the FIFO and the core never sees its end while the test runs.
  controlFd_ = ::open(controlPath_.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(controlFd_, 0);

  // A stand-in for the default browser and mail program: it records the URLs it is given.
  const fs::path handler = root_ / "url-handler";
  writeFile(handler, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + urlLog_.string() + "'\n");
  fs::permissions(handler, fs::perms::owner_all);
  const std::string desktopFile =
      "[Desktop Entry]\nType=Application\nName=WIVO e2e URL\nNoDisplay=true\n"
      "MimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;\n";
  // XDG_DATA_HOME and XDG_CONFIG_HOME point at these two folders, so the lookup of a default
  // program for a link ends at the handler above.
  writeFile(root_ / "data/applications/wivo-e2e-url.desktop",
            desktopFile + "Exec=" + handler.string() + " %u\n");
  writeFile(root_ / "config/mimeapps.list",
            "[Default Applications]\n"
            "x-scheme-handler/https=wivo-e2e-url.desktop\n"
            "x-scheme-handler/http=wivo-e2e-url.desktop\n"
            "x-scheme-handler/mailto=wivo-e2e-url.desktop\n");

  fs::copy(fs::path(WIVO_SOURCE_DIR) / "tests/e2e/page", package_ / "ui",
           fs::copy_options::recursive);
  // The host finds its core and page beside its own executable, so it is copied, not linked.
  fs::copy_file(fs::path(WIVO_PAKET_DIR) / "wivonote", package_ / "wivonote");
}

void E2eTest::TearDown() {
  // A negative pid signals a whole process group, which works because startProcess() gives each
  // program its own. For a process that runs() has already reaped, waitpid fails at once instead
  // of blocking.
  for (pid_t pid : processes_) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // The host's WebKit processes share its process group, but one that outlives its parent must
  // not linger either.
  for (pid_t pid : processes_) ::kill(-pid, SIGKILL);
  // The fixture cores run in process groups of their own, each led by the core.
  for (auto& zeile : log()) {
    // The pid of the core follows the seven characters of "#start ". The log has to be read here,
    // before the folder is let go below.
    if (zeile.starts_with("#start ")) ::kill(-std::atoi(zeile.c_str() + 7), SIGKILL);
  }
  releaseNames();
  if (HasFailure()) {
    std::cerr << "---- core log ----\n"
              << readFile(logPath_) << "---- host output ----\n"
              << readFile(root_ / "host.out") << "---- URLs ----\n"
              << readFile(urlLog_) << "----\n";
  }
  if (controlFd_ >= 0) ::close(controlFd_);
  folder_.reset();
}

std::vector<std::string> E2eTest::environment() const {
  std::vector<std::string> env(extraEnvironment_.begin(), extraEnvironment_.end());
  for (const char* name : {"PATH", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"}) {
    // A variable that is unset here is left out, not passed on as empty.
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  const auto w = root_.string();
  for (std::string e :
       {"HOME=" + w + "/home", "XDG_CONFIG_HOME=" + w + "/config", "XDG_DATA_HOME=" + w + "/data",
        "XDG_CACHE_HOME=" + w + "/cache", "XDG_RUNTIME_DIR=" + w + "/run",
        "WIVONOTE_DATEN=" + data_.string(), "WIVO_E2E_LOG=" + logPath_.string(),
        "WIVO_E2E_STEUER=" + controlPath_.string()}) {
    env.push_back(std::move(e));
  }
  // The display is Xvfb without a window manager or GPU. The web process runs in its sandbox, as
  // for a user. Accessibility, portals, dconf and gvfs are kept out: they would only start
  // services on the test's bus.
  for (const char* e : {"GDK_BACKEND=x11", "LANG=C.UTF-8", "NO_AT_BRIDGE=1", "GTK_A11Y=none",
                        "GTK_USE_PORTAL=0", "GSETTINGS_BACKEND=memory", "GIO_USE_VFS=local",
                        "LIBGL_ALWAYS_SOFTWARE=1", "WEBKIT_DISABLE_COMPOSITING_MODE=1"}) {
    env.emplace_back(e);
  }
  return env;
}

// Needs a first instance that is already running. Any 'O' line in the log ends the last wait, so
// it shows this file's arrival only if none was logged before.
void E2eTest::secondStartHandsOver(const std::string& file) {
  const pid_t second = startHost({file});
  ASSERT_GT(second, 0);
  int status = 0;
  ASSERT_TRUE(waitUntil([&] { return ::waitpid(second, &status, WNOHANG) == second; }))
      << "the second start did not end";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(waitUntil([&] { return !zeilen('O').empty(); })) << "the file did not arrive";
}

// The link to the fixture core is set or removed at each start, so a test can change withKern_
// between two starts. Removing a link that is not there is no error.
pid_t E2eTest::startHost(const std::vector<std::string>& arguments) {
  if (!withKern_) {
    fs::remove(package_ / "wivonote-kern-x64");
  } else if (!fs::exists(package_ / "wivonote-kern-x64")) {
    fs::create_symlink(fs::path(WIVO_FIXTURE_DIR) / "e2e_kern", package_ / "wivonote-kern-x64");
  }
  std::vector<std::string> all{(package_ / "wivonote").string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return startProcess(all);
}

// A failed start is recorded as a test failure and gives -1, so callers check for a pid above 0.
// Only a started process joins the list that TearDown() kills.
pid_t E2eTest::startProcess(const std::vector<std::string>& all, const fs::path& workFolder) {
  const pid_t pid = startProgram(Start{.arguments = all,
                                       .environment = environment(),
                                       .workFolder = workFolder,
                                       .log = root_ / "host.out",
                                       .ownGroup = true});
  if (pid < 0) {
    ADD_FAILURE() << all.at(0) << " could not be started: " << std::strerror(errno);
    return -1;
  }
  processes_.push_back(pid);
  return pid;
}

void E2eTest::start(const std::vector<std::string>& arguments) {
  host_ = startHost(arguments);
  ASSERT_GT(host_, 0);
  // Without a core nothing writes the log lines awaited below, so the caller itself must wait for
  // what it expects.
  if (!withKern_) return;
  // The wait also ends when the host dies, so that the next check reports its exit status at once
  // instead of after the full deadline.
  ASSERT_TRUE(waitUntil([&] { return kernStarts() > 0 || !runs(); })) << "the core was not started";
  ASSERT_TRUE(runs()) << "the host ended at once (" << endText()
                      << "); is another instance still registered on the session bus?";
  ASSERT_TRUE(waitUntil([&] { return loaded() > 0; })) << "the page did not load";
  ASSERT_TRUE(waitUntil([&] { return searchMainWindow(); })) << "no window was shown";
  rememberBusNames();
}

// The names are released before their list is emptied. Were the old status kept, runs() would
// report the new host as ended without asking the system.
void E2eTest::beforeNewStart() {
  releaseNames();
  busNames_.clear();
  hostStatus_.reset();
  mainWindow_.clear();
}

// waitpid hands out an exit status only once, so it is kept here for later calls and for
// waitForEnd() and endText().
bool E2eTest::runs() {
  if (hostStatus_) return false;
  int status = 0;
  if (::waitpid(host_, &status, WNOHANG) == host_) {
    hostStatus_ = status;
    return false;
  }
  return true;
}

// Gives nothing if the host still runs at the deadline, and -1 if a signal ended it; endText()
// then names the signal.
std::optional<int> E2eTest::waitForEnd(double deadline) {
  if (!waitUntil([&] { return !runs(); }, deadline)) return std::nullopt;
  return WIFEXITED(*hostStatus_) ? WEXITSTATUS(*hostStatus_) : -1;
}

std::string E2eTest::endText() const {
  if (!hostStatus_) return "running";
  if (WIFEXITED(*hostStatus_)) return "exit code " + std::to_string(WEXITSTATUS(*hostStatus_));
  return "signal " + std::to_string(WTERMSIG(*hostStatus_));
}

int E2eTest::kernStarts() const {
  int n = 0;
  for (auto& zeile : log()) n += zeile.starts_with("#start");
  return n;
}

void E2eTest::kernWrites(std::string_view zeile) {
  const std::string text = std::string(zeile) + "\n";
  ASSERT_EQ(::write(controlFd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// The script travels as a JSON string, which keeps its quotes and line breaks from ending the
// command early: js("f()") writes U{"e":"js","d":"f()"}.
void E2eTest::js(std::string_view script) {
  kernWrites("U{\"e\":\"js\",\"d\":" + jsonString(script) + "}");
}

// The first character of a log line is its kind and is cut off: for 'R', the line R{"r":"x"} gives
// {"r":"x"}.
std::vector<std::string> E2eTest::zeilen(char art) const {
  std::vector<std::string> out;
  for (auto& zeile : log()) {
    if (!zeile.empty() && zeile[0] == art) out.push_back(zeile.substr(1));
  }
  return out;
}

// The member "r" is a text that may itself hold JSON, so it is parsed a second time. A line that
// fails either parse still gets an entry, with that part left at its default.
std::vector<RZeile> E2eTest::rZeilen() const {
  std::vector<RZeile> out;
  for (auto& payload : zeilen('R')) {
    RZeile z;
    if (auto object = Json::readIn(payload)) z.object = *object;
    z.r = z.object["r"].text();
    if (auto r = Json::readIn(z.r)) z.rJson = *r;
    out.push_back(std::move(z));
  }
  return out;
}

std::vector<Json> E2eTest::samples() const {
  std::vector<Json> out;
  for (auto& z : rZeilen()) {
    if (!z.rJson["probe"].missing()) out.push_back(z.rJson["probe"]);
  }
  return out;
}

int E2eTest::countSamples(const std::function<bool(const Json&)>& fits) const {
  int n = 0;
  for (auto& p : samples()) n += fits(p);
  return n;
}

// Nothing is consumed from the log: every poll starts at its beginning, so the earliest fitting
// sample wins, even one logged before this call. Gives nothing when the deadline passes.
std::optional<Json> E2eTest::waitForProbe(const std::function<bool(const Json&)>& fits,
                                          double deadline) {
  std::optional<Json> found;
  waitUntil(
      [&] {
        for (auto& p : samples()) {
          if (fits(p)) {
            found = p;
            return true;
          }
        }
        return false;
      },
      deadline);
  return found;
}

// An answer without a true "ok" does not count, so a refused call runs into the deadline. Use a
// new id for each call in a test, or an older answer fits at once.
std::optional<Json> E2eTest::waitForAntwort(int id) {
  return waitForProbe([id](const Json& p) { return p["id"].number() == id && p["ok"].yes(); });
}

// The method name is quoted here, but `parameter` goes into the script as it is and must be a
// valid expression, such as {"hg":"#cc6633"}.
std::optional<Json> E2eTest::fensterAufruf(std::string_view method, int id,
                                           std::string_view parameter) {
  js("melden({m: " + jsonString(method) + ", id: " + std::to_string(id) +
     ", p: " + std::string(parameter) + "})");
  return waitForAntwort(id);
}

void E2eTest::press(int x, int y, const std::string& message, int id) {
  ASSERT_NO_FATAL_FAILURE(js("beimDruecken = " + jsonString(message)));
  // This event follows the script through the same FIFO, so the wait for its echo keeps the mouse
  // from being pressed before the page knows what to send. The button stays down until release().
  ASSERT_NO_FATAL_FAILURE(kernWrites(R"(U{"e":"gesetzt"})"));
  ASSERT_TRUE(waitForProbe([](const Json& p) { return p["e"].text() == "gesetzt"; }));
  xdo({"mousemove", std::to_string(x), std::to_string(y)});
  xdo({"mousedown", "1"});
  ASSERT_TRUE(waitForAntwort(id)) << "the page's press did not reach the host";
}

// The division drops the remainder: 100 pixels in 8 steps move 12 each, 96 in all. The "--" keeps
// xdotool from taking a negative distance for an option.
void E2eTest::ziehen(int dx, int dy, int steps) {
  for (int i = 0; i < steps; ++i) {
    xdo({"mousemove_relative", "--", std::to_string(dx / steps), std::to_string(dy / steps)});
  }
}

void E2eTest::release() {
  xdo({"mouseup", "1"});
  ASSERT_NO_FATAL_FAILURE(kernWrites(R"(U{"e":"losgelassen"})"));
  ASSERT_TRUE(waitForProbe([](const Json& p) { return p["e"].text() == "losgelassen"; }));
}

// Counts over the whole log, so a reload shows as a rise above an earlier count.
int E2eTest::loaded() const {
  int n = 0;
  for (auto& z : rZeilen()) n += z.rJson["geladen"].yes() == true;
  return n;
}

std::vector<std::string> E2eTest::visibleWindow() const {
  return zeilenOf(xdo({"search", "--onlyvisible", "--pid", std::to_string(host_)}).text);
}

// Succeeds only while the host shows exactly one window; with none, or with a dialog open, the
// remembered window stays as it was.
bool E2eTest::searchMainWindow() {
  auto window = visibleWindow();
  const bool only = window.size() == 1;
  if (only) mainWindow_ = std::move(window.front());
  return only;
}

// Gives the last geometry seen even if it never matched, so that the caller's comparison can show
// the difference.
std::optional<Geometry> E2eTest::waitForGeometry(const Geometry& target) {
  std::optional<Geometry> last;
  waitUntil([&] {
    last = mainGeometry();
    return last == target;
  });
  return last;
}

// Any visible window but the remembered main one counts as a dialog, so searchMainWindow() must
// have succeeded before.
std::optional<std::string> E2eTest::waitForDialog(double deadline) {
  std::optional<std::string> dialog;
  waitUntil(
      [&] {
        for (auto& f : visibleWindow()) {
          if (f != mainWindow_) dialog = f;
        }
        return dialog.has_value();
      },
      deadline);
  return dialog;
}

void E2eTest::keys(const std::string& window, const std::vector<std::string>& keys) {
  if (auto g = geometry(window)) {
    xdo({"mousemove", std::to_string(g->x + g->width / 2), std::to_string(g->y + 10)});
  }
  // There is no window manager to hand out the keyboard focus, so it is set directly.
  xdo({"windowfocus", window});
  for (auto& t : keys) {
    EXPECT_EQ(xdo({"key", "--clearmodifiers", t}).status, 0) << t;
  }
}

void E2eTest::type(const std::string& window, const std::string& text, int delay) {
  xdo({"windowfocus", window});
  EXPECT_EQ(xdo({"type", "--clearmodifiers", "--delay", std::to_string(delay), text}).status, 0);
}

// An X selection is served by the program that owns it, so the process is started without waiting
// for its end. It takes ownership at some later moment, hence the reading back until the text
// matches.
void E2eTest::setClipboard(const std::string& text) {
  ASSERT_GT(startProcess(clipboardCommand(text)), 0);
  ASSERT_TRUE(waitUntil([&] { return clipboard() == text; })) << "xclip did not take the clipboard";
}

}  // namespace wivo::e2e
