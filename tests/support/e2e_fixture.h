#pragma once

// The fixture of the end-to-end tests: the real host binary in a temporary package with the
// fixture core (tests/fixtures/e2e_kern.cpp) and the fixture page (tests/e2e/page/), started with
// a controlled environment on the test's X display and D-Bus session. The test talks to the page
// through the core: it writes lines for the core to send into a FIFO and reads what the host sent
// the core from the core's log. xdotool drives the pointer and the keyboard and reads window
// geometry; without a window manager X root coordinates are the window frames directly.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/dbus.h"
#include "tests/support/files.h"
#include "tests/support/json_dom.h"
#include "tests/support/processes.h"
#include "tests/support/wait.h"
#include "tests/support/x11.h"

namespace wivo::e2e {

using namespace wivo::support;

// One R line as the core received it: the whole object, and its "r" read as JSON when it is JSON.
struct RZeile {
  Json object;
  std::string r;
  Json rJson;
};

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // ---- Starting and stopping the host ----

  void withoutKern() { withKern_ = false; }

  // The host's environment. A test's own variables (`extraEnvironment_`) come first: the first of
  // two equal names is the one that counts.
  virtual std::vector<std::string> environment() const;

  // Starts a host of the package with these arguments.
  pid_t startHost(const std::vector<std::string>& arguments);

  // Starts a second host with this file while the first runs: the second ends on its own, with
  // status 0, and the first one's core gets an "O" line.
  void secondStartHandsOver(const std::string& file);

  // Starts a program with the test's environment, in a process group of its own, its output
  // going to host.out; in `workFolder` when one is given, else in the test's working directory.
  // The teardown kills the group with everything the program started.
  pid_t startProcess(const std::vector<std::string>& all, const fs::path& workFolder = {});

  // Starts the host and, with a core, waits until the core runs and the page has loaded.
  void start(const std::vector<std::string>& arguments = {});

  // Before a further start in the same test: the earlier instance has let go of its name on the
  // session bus (or the new one would hand over to it and end), and its state is forgotten.
  void beforeNewStart();

  // Whether the host still runs; reaps it once it has ended.
  bool runs();

  // The host's exit code once it has ended within the time allowed; -1 after a signal.
  std::optional<int> waitForEnd(double deadline = kDeadline);

  std::string endText() const;

  // ---- The core's side ----

  std::vector<std::string> log() const { return zeilenOf(readFile(logPath_)); }

  int kernStarts() const;

  // Lets the core write this line to the host.
  void kernWrites(std::string_view zeile);

  // Runs a script in the page, through the core and the host.
  void js(std::string_view script);

  // Lines of one kind that the core received, without their kind letter.
  std::vector<std::string> zeilen(char art) const;

  std::vector<RZeile> rZeilen() const;

  // What the page received, in order: the objects it reported back as probes.
  std::vector<Json> samples() const;

  int countSamples(const std::function<bool(const Json&)>& fits) const;

  // Waits until the page has received something that fits and gives the first such thing.
  std::optional<Json> waitForProbe(const std::function<bool(const Json&)>& fits,
                                   double deadline = kDeadline);

  // The reply envelope of the host to the window call with this id, once the page has it.
  std::optional<Json> waitForAntwort(int id);

  // Posts a window call from the page and waits for the host's reply to it.
  std::optional<Json> fensterAufruf(std::string_view method, int id,
                                    std::string_view parameter = "{}");

  int loaded() const;

  std::vector<std::string> urls() const { return zeilenOf(readFile(urlLog_)); }

  // ---- Windows ----

  // The host's windows that are mapped on the display.
  std::vector<std::string> visibleWindow() const;

  bool searchMainWindow();

  std::optional<Geometry> mainGeometry() const { return geometry(mainWindow_); }

  // Waits for the main window to take this frame; gives the last frame seen.
  std::optional<Geometry> waitForGeometry(const Geometry& target);

  // A window of the host other than the main window, once one is shown (an alert or a dialog).
  std::optional<std::string> waitForDialog(double deadline = kDeadline);

  // ---- The pointer, for drags the page starts ----

  // Presses the left button at (x, y) with the page set to post `message` on a press, and waits
  // until the host has answered that window call, so the drag is running.
  void press(int x, int y, const std::string& message, int id);
  // Moves the pointer by (dx, dy) pixels in `steps` steps, as a hand does.
  void ziehen(int dx, int dy, int steps = 4);
  // Lets go of the button and waits until the page has seen it, so the drag is over.
  void release();

  // Types keys into a window: the pointer rests on it and it gets the input focus.
  void keys(const std::string& window, const std::vector<std::string>& keys);

  // Types a text; `delay` is the time in milliseconds from one key to the next.
  void type(const std::string& window, const std::string& text, int delay = 5);

  // Another program owns the clipboard with this text for the rest of the test, so that a dialog
  // takes it in one piece with ctrl+v: typed, a key the keymap lacks is mapped to a spare key for
  // a moment, which another test typing on the same display can undo, and a field with completion
  // loses keys that come faster than it lists a folder.
  void setClipboard(const std::string& text);

  // ---- The session bus ----

  // The well-known names that the host owns on the session bus, so that teardown can wait until
  // the bus has let them go: the next test's host must find itself the only instance.
  void rememberBusNames() { busNames_ = busNamesOf(host_); }

  void releaseNames() { waitForFreeNames(busNames_); }

  fs::path root_, package_, data_, logPath_, urlLog_, controlPath_;
  int controlFd_ = -1;
  bool withKern_ = true;
  // Variables ("NAME=value") that a test adds to the host's environment or puts in place of the
  // harness's own.
  std::vector<std::string> extraEnvironment_;
  pid_t host_ = -1;
  std::optional<int> hostStatus_;
  std::vector<pid_t> processes_;
  std::string mainWindow_;
  std::vector<std::string> busNames_;

 private:
  std::unique_ptr<TempFolder> folder_;
};

}  // namespace wivo::e2e
