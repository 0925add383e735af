// Starting, ending and quitting real child processes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "corelink/process.h"
#include "tests/corelink/kern_fixture.h"

extern char** environ;

namespace wivo::test {
namespace {

using KernRunning = KernTest;

using support::unhex;

TEST(KernStart, MissingCoreFailsWithTheExactErrorAndLaunchesNothing) {
  FakeQueue queue;
  Package package;
  Kern kern(queue, package.folder());
  bool ended = false;
  kern.ended = [&] { ended = true; };
  const auto failure = kern.start();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->domain, "WIVO Note");
  EXPECT_EQ(failure->code, 1);
  EXPECT_EQ(failure->description, "wivonote-kern-x64 fehlt im Programmpaket.");
  EXPECT_FALSE(kern.runs());
  // Quitting a core that never ran neither waits nor fails.
  const auto opening = Clock::now();
  kern.beenden();
  EXPECT_LT(secondsSince(opening), 1.0);
  queue.waitAndDrain(0.2);
  EXPECT_FALSE(ended);
}

// How the core ended is known once its end is reported: its exit status, or the signal.
TEST(KernStart, TheCoresEndIsKnownAsItsExitStatusOrItsSignal) {
  struct Case {
    const char* script;
    ProcessEnd endAt;
  };
  for (const Case& f :
       {Case{"#!/bin/sh\nexit 7\n", {false, 7}}, Case{"#!/bin/sh\nkill -KILL $$\n", {true, 9}}}) {
    FakeQueue queue;
    Package package;
    std::ofstream(package.kern()) << f.script;
    ::chmod(package.kern().c_str(), 0755);
    Kern kern(queue, package.folder());
    bool ended = false;
    kern.ended = [&] { ended = true; };
    EXPECT_FALSE(kern.endAt());
    ASSERT_FALSE(kern.start());
    for (int i = 0; i < 100 && !ended; ++i) queue.waitAndDrain(0.1);
    ASSERT_TRUE(ended) << f.script;
    EXPECT_EQ(kern.endAt(), f.endAt) << f.script;
  }
}

struct Unfit {
  const char* name;
  const char* content;
  mode_t right;
  int errnoValue;
};

void PrintTo(const Unfit& u, std::ostream* os) { *os << u.name; }

class KernStartRefused : public ::testing::TestWithParam<Unfit> {};

// Whether the file can run is the system's to decide at launch; its refusal reaches the caller
// unchanged.
TEST_P(KernStartRefused, LaunchFailureReportsTheSystemError) {
  FakeQueue queue;
  Package package;
  std::ofstream(package.kern()) << GetParam().content;
  ::chmod(package.kern().c_str(), GetParam().right);
  Kern kern(queue, package.folder());
  const auto failure = kern.start();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->domain, "POSIX");
  EXPECT_EQ(failure->code, GetParam().errnoValue);
  EXPECT_EQ(failure->description, std::strerror(GetParam().errnoValue));
  EXPECT_FALSE(kern.runs());
}

INSTANTIATE_TEST_SUITE_P(Files, KernStartRefused,
                         ::testing::Values(Unfit{"NoProgram", "kein Programm", 0755, ENOEXEC}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file without the execute permission, or a folder, is refused before a launch is tried, with
// its path named.
TEST(KernStart, ACoreThatCannotBeRunIsNamed) {
  FakeQueue queue;
  Package package;
  std::ofstream(package.kern()) << "#!/bin/sh\n";
  ::chmod(package.kern().c_str(), 0644);
  Kern kern(queue, package.folder());
  auto failure = kern.start();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->code, EACCES);
  EXPECT_EQ(failure->description, package.kern() + " ist nicht ausführbar.");
  EXPECT_FALSE(kern.runs());

  const std::string folder = package.folder() + "/ein-ordner";
  ::mkdir(folder.c_str(), 0755);
  Kern inFolder(queue, package.folder(), folder);
  failure = inFolder.start();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->description, folder + " ist nicht ausführbar.");
}

struct EnvironmentCase {
  const char* name;
  std::optional<const char*> telemetryBefore;
};

void PrintTo(const EnvironmentCase& u, std::ostream* os) { *os << u.name; }

class KernEnvironment : public KernTest, public ::testing::WithParamInterface<EnvironmentCase> {
 protected:
  void SetUp() override {
    for (const char* name : {"DOTNET_CLI_TELEMETRY_OPTOUT", "WIVO_TEST_MARKE"}) {
      if (const char* value = std::getenv(name)) rescued_.emplace_back(name, value);
    }
  }
  void TearDown() override {
    ::unsetenv("DOTNET_CLI_TELEMETRY_OPTOUT");
    ::unsetenv("WIVO_TEST_MARKE");
    for (auto& [name, value] : rescued_) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> rescued_;
};

TEST_P(KernEnvironment, CoreGetsTheHostEnvironmentWithTelemetryOff) {
  if (GetParam().telemetryBefore) {
    ::setenv("DOTNET_CLI_TELEMETRY_OPTOUT", *GetParam().telemetryBefore, 1);
  } else {
    ::unsetenv("DOTNET_CLI_TELEMETRY_OPTOUT");
  }
  ::setenv("WIVO_TEST_MARKE", "mit = und Leerzeichen", 1);
  std::vector<std::string> expected;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "DOTNET_CLI_TELEMETRY_OPTOUT=", 28) != 0) expected.emplace_back(*e);
  }
  expected.emplace_back("DOTNET_CLI_TELEMETRY_OPTOUT=1");

  start("kern_script");
  kern->send("v");
  ASSERT_TRUE(pump([&] { return hatZeile("v."); }));
  std::vector<std::string> get;
  for (const auto& zeile : zeilen) {
    if (zeile != "v.") get.push_back(unhex(std::string_view(zeile).substr(1)));
  }
  std::sort(expected.begin(), expected.end());
  std::sort(get.begin(), get.end());
  EXPECT_EQ(get, expected);
}

INSTANTIATE_TEST_SUITE_P(Telemetry, KernEnvironment,
                         ::testing::Values(EnvironmentCase{"Unset", std::nullopt},
                                           EnvironmentCase{"OtherValue", "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KernRunning, CoreEndingByItselfIsReportedOnceAndSendingAfterwardsIsHarmless) {
  start("kern_script");
  EXPECT_TRUE(kern->runs());
  kern->send("exit3");
  ASSERT_TRUE(pump([&] { return endAll > 0; }));
  EXPECT_FALSE(runsOnEnd);
  EXPECT_FALSE(kern->runs());

  // The pipe to the core is closed now: the writes fail, quietly, and the host goes on.
  for (int i = 0; i < 100; ++i) kern->send("nach dem Ende " + std::to_string(i));
  kern->send(std::string(1 << 20, 'g'));
  const auto opening = Clock::now();
  kern->beenden();
  EXPECT_LT(secondsSince(opening), 1.5) << "failed writes must count as done";
  pumpFor(0.3);
  EXPECT_EQ(endAll, 1);
  EXPECT_TRUE(zeilen.empty());
  EXPECT_FALSE(foreignThreads);
}

TEST_F(KernRunning, QuitLineFollowsEveryEarlierLine) {
  start("kern_script");
  for (int i = 0; i < 2000; ++i) kern->send("vor dem Ende " + std::to_string(i));
  kern->beenden();
  ASSERT_TRUE(pump([&] { return endAll == 1 && zeilen.size() == 2000; }));
  EXPECT_EQ(zeilen.back(), "=vor dem Ende 1999");
}

TEST_F(KernRunning, CoreIgnoringQuitGetsSigtermAfterTwoSecondsAndQAsItsLastLine) {
  start("kern_ignores_quit");
  ASSERT_TRUE(pump([&] { return hatZeile("bereit"); }));
  const auto opening = Clock::now();
  kern->beenden();
  kern->beenden();
  // The quit line is the last one: what is sent later does not go out.
  kern->send("danach");
  kern->send(std::string(1 << 20, 'g'));
  EXPECT_TRUE(kern->runs());
  ASSERT_TRUE(pump([&] { return endAll == 1 && zeilen.size() == 2; }, 15));
  // The core reports the signal, how many quit lines it had read by then, and how many after.
  EXPECT_EQ(zeilen[1], "t1 0");
  EXPECT_GE(secondsSince(opening), 2.0);
  EXPECT_FALSE(kern->runs());
}

// The host's own watcher process sends the stop, so that it also comes once the host has gone
// (tests/e2e/kern_umgebung_test.cpp); here it is seen to stop the core at the same time.
TEST_F(KernRunning, TheWatcherProcessStopsACoreIgnoringQuitAfterTwoSeconds) {
  const std::string host = std::string(WIVO_PAKET_DIR) + "/wivonote";
  ASSERT_TRUE(std::filesystem::exists(host));
  Process::setWatcher(host);
  start("kern_ignores_quit");
  ASSERT_TRUE(pump([&] { return hatZeile("bereit"); }));
  const auto opening = Clock::now();
  kern->beenden();
  Process::setWatcher("");
  // The watcher waits as a child of this process, in a session of its own.
  bool watcher = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream kinder(task.path() / "children");
    for (pid_t pid; kinder >> pid;) {
      std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
      const std::string text((std::istreambuf_iterator<char>(cmdline)), {});
      watcher = watcher || text.find("--kern-waechter") != std::string::npos;
    }
  }
  EXPECT_TRUE(watcher);
  ASSERT_TRUE(pump([&] { return endAll == 1 && zeilen.size() == 2; }, 15));
  EXPECT_EQ(zeilen[1], "t1 0");
  EXPECT_GE(secondsSince(opening), 2.0);
}

// A core that stopped reading would hold the main thread forever once the pipe is full; quitting
// waits for the quit line only for a while, and the forced stop still follows.
TEST_F(KernRunning, QuitWaitsForAFullPipeOnlyForAWhile) {
  start("kern_never_reads");
  ASSERT_TRUE(pump([&] { return hatZeile("bereit"); }));
  for (int i = 0; i < 8; ++i) kern->send(std::string(1 << 20, 'v'));
  const auto opening = Clock::now();
  kern->beenden();
  const double waited = secondsSince(opening);
  EXPECT_GE(waited, 1.5);
  EXPECT_LT(waited, 6.0);
  ASSERT_TRUE(pump([&] { return endAll == 1; }, 15));
  EXPECT_FALSE(kern->runs());
}

TEST_F(KernRunning, PendingLinesAndEndAreDroppedOnceTheKernIsGone) {
  // Lines read on the main thread are handed on at once; these come through the reader thread.
  queue.direct = false;
  start("kern_script");
  int calls = 0;
  kern->zeileReceived = [&](std::string_view) { ++calls; };
  kern->ended = [&] { ++calls; };
  writeLet("a\nb\n");
  kern->send("exit0");
  const auto opening = Clock::now();
  while (queue.posted < 2 && secondsSince(opening) < 20) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(queue.posted, 2);
  kern.reset();
  EXPECT_EQ(queue.inner.drain(), 2);
  EXPECT_EQ(calls, 0);
}

// Every thread of a Kern stops when it goes, whatever it is waiting for: a core that reads
// nothing, a flood held back for the main thread, a pending forced stop, a core still running.
TEST(KernTeardown, DestroyingKernInAnyStateNeverHangs) {
  FakeQueue queue;
  for (int roundNo = 0; roundNo < 5; ++roundNo) {
    {
      Package package("kern_never_reads");
      Kern kern(queue, package.folder());
      ASSERT_FALSE(kern.start());
      for (int i = 0; i < 4; ++i) kern.send(std::string(1 << 20, 'v'));
    }
    {
      Package package("kern_flood");
      Kern kern(queue, package.folder());
      kern.zeileReceived = [](std::string_view) {};
      ASSERT_FALSE(kern.start());
      kern.send("100000 4000");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    {
      Package package("kern_ignores_quit");
      Kern kern(queue, package.folder());
      ASSERT_FALSE(kern.start());
      kern.beenden();
    }
    for (int i = 0; i < 10; ++i) {
      Package package("kern_script");
      Kern kern(queue, package.folder());
      ASSERT_FALSE(kern.start());
      kern.send("eins");
    }
  }
  queue.drain();
}

}  // namespace
}  // namespace wivo::test
