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
#include "tests/kern/kern_fixture.h"

extern char** environ;

namespace wivo::test {
namespace {

using KernRunning = KernTest;

using support::unhex;

TEST(KernStart, MissingCoreFailsWithTheExactErrorAndLaunchesNothing) {
  FakeQueue queue;
  Paket paket;
  Kern kern(queue, paket.ordner());
  bool beendet = false;
  kern.beendet = [&] { beendet = true; };
  const auto fehler = kern.starten();
  ASSERT_TRUE(fehler.has_value());
  EXPECT_EQ(fehler->domain, "WIVO Note");
  EXPECT_EQ(fehler->code, 1);
  EXPECT_EQ(fehler->description, "wivonote-kern-x64 fehlt im Programmpaket.");
  EXPECT_FALSE(kern.laeuft());
  // Quitting a core that never ran neither waits nor fails.
  const auto anfang = Uhr::now();
  kern.beenden();
  EXPECT_LT(sekundenSeit(anfang), 1.0);
  queue.waitAndDrain(0.2);
  EXPECT_FALSE(beendet);
}

// How the core ended is known once its end is reported: its exit status, or the signal.
TEST(KernStart, TheCoresEndIsKnownAsItsExitStatusOrItsSignal) {
  struct Fall {
    const char* skript;
    ProzessEnde ende;
  };
  for (const Fall& f :
       {Fall{"#!/bin/sh\nexit 7\n", {false, 7}}, Fall{"#!/bin/sh\nkill -KILL $$\n", {true, 9}}}) {
    FakeQueue queue;
    Paket paket;
    std::ofstream(paket.kern()) << f.skript;
    ::chmod(paket.kern().c_str(), 0755);
    Kern kern(queue, paket.ordner());
    bool beendet = false;
    kern.beendet = [&] { beendet = true; };
    EXPECT_FALSE(kern.ende());
    ASSERT_FALSE(kern.starten());
    for (int i = 0; i < 100 && !beendet; ++i) queue.waitAndDrain(0.1);
    ASSERT_TRUE(beendet) << f.skript;
    EXPECT_EQ(kern.ende(), f.ende) << f.skript;
  }
}

struct Untauglich {
  const char* name;
  const char* inhalt;
  mode_t rechte;
  int errnoWert;
};

void PrintTo(const Untauglich& u, std::ostream* os) { *os << u.name; }

class KernStartRefused : public ::testing::TestWithParam<Untauglich> {};

// Whether the file can run is the system's to decide at launch; its refusal reaches the caller
// unchanged.
TEST_P(KernStartRefused, LaunchFailureReportsTheSystemError) {
  FakeQueue queue;
  Paket paket;
  std::ofstream(paket.kern()) << GetParam().inhalt;
  ::chmod(paket.kern().c_str(), GetParam().rechte);
  Kern kern(queue, paket.ordner());
  const auto fehler = kern.starten();
  ASSERT_TRUE(fehler.has_value());
  EXPECT_EQ(fehler->domain, "POSIX");
  EXPECT_EQ(fehler->code, GetParam().errnoWert);
  EXPECT_EQ(fehler->description, std::strerror(GetParam().errnoWert));
  EXPECT_FALSE(kern.laeuft());
}

INSTANTIATE_TEST_SUITE_P(Files, KernStartRefused,
                         ::testing::Values(Untauglich{"NoProgram", "kein Programm", 0755, ENOEXEC}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file without the execute permission, or a folder, is refused before a launch is tried, with
// its path named.
TEST(KernStart, ACoreThatCannotBeRunIsNamed) {
  FakeQueue queue;
  Paket paket;
  std::ofstream(paket.kern()) << "#!/bin/sh\n";
  ::chmod(paket.kern().c_str(), 0644);
  Kern kern(queue, paket.ordner());
  auto fehler = kern.starten();
  ASSERT_TRUE(fehler.has_value());
  EXPECT_EQ(fehler->code, EACCES);
  EXPECT_EQ(fehler->description, paket.kern() + " ist nicht ausführbar.");
  EXPECT_FALSE(kern.laeuft());

  const std::string ordner = paket.ordner() + "/ein-ordner";
  ::mkdir(ordner.c_str(), 0755);
  Kern imOrdner(queue, paket.ordner(), ordner);
  fehler = imOrdner.starten();
  ASSERT_TRUE(fehler.has_value());
  EXPECT_EQ(fehler->description, ordner + " ist nicht ausführbar.");
}

struct UmgebungsFall {
  const char* name;
  std::optional<const char*> telemetrieVorher;
};

void PrintTo(const UmgebungsFall& u, std::ostream* os) { *os << u.name; }

class KernEnvironment : public KernTest, public ::testing::WithParamInterface<UmgebungsFall> {
 protected:
  void SetUp() override {
    for (const char* name : {"DOTNET_CLI_TELEMETRY_OPTOUT", "WIVO_TEST_MARKE"}) {
      if (const char* wert = std::getenv(name)) gerettet_.emplace_back(name, wert);
    }
  }
  void TearDown() override {
    ::unsetenv("DOTNET_CLI_TELEMETRY_OPTOUT");
    ::unsetenv("WIVO_TEST_MARKE");
    for (auto& [name, wert] : gerettet_) ::setenv(name.c_str(), wert.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> gerettet_;
};

TEST_P(KernEnvironment, CoreGetsTheHostEnvironmentWithTelemetryOff) {
  if (GetParam().telemetrieVorher) {
    ::setenv("DOTNET_CLI_TELEMETRY_OPTOUT", *GetParam().telemetrieVorher, 1);
  } else {
    ::unsetenv("DOTNET_CLI_TELEMETRY_OPTOUT");
  }
  ::setenv("WIVO_TEST_MARKE", "mit = und Leerzeichen", 1);
  std::vector<std::string> erwartet;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "DOTNET_CLI_TELEMETRY_OPTOUT=", 28) != 0) erwartet.emplace_back(*e);
  }
  erwartet.emplace_back("DOTNET_CLI_TELEMETRY_OPTOUT=1");

  starte("kern_script");
  kern->senden("v");
  ASSERT_TRUE(pumpe([&] { return hatZeile("v."); }));
  std::vector<std::string> bekommen;
  for (const auto& zeile : zeilen) {
    if (zeile != "v.") bekommen.push_back(unhex(std::string_view(zeile).substr(1)));
  }
  std::sort(erwartet.begin(), erwartet.end());
  std::sort(bekommen.begin(), bekommen.end());
  EXPECT_EQ(bekommen, erwartet);
}

INSTANTIATE_TEST_SUITE_P(Telemetry, KernEnvironment,
                         ::testing::Values(UmgebungsFall{"Unset", std::nullopt},
                                           UmgebungsFall{"OtherValue", "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KernRunning, CoreEndingByItselfIsReportedOnceAndSendingAfterwardsIsHarmless) {
  starte("kern_script");
  EXPECT_TRUE(kern->laeuft());
  kern->senden("exit3");
  ASSERT_TRUE(pumpe([&] { return enden > 0; }));
  EXPECT_FALSE(laeuftBeimEnde);
  EXPECT_FALSE(kern->laeuft());

  // The pipe to the core is closed now: the writes fail, quietly, and the host goes on.
  for (int i = 0; i < 100; ++i) kern->senden("nach dem Ende " + std::to_string(i));
  kern->senden(std::string(1 << 20, 'g'));
  const auto anfang = Uhr::now();
  kern->beenden();
  EXPECT_LT(sekundenSeit(anfang), 1.5) << "failed writes must count as done";
  pumpeFuer(0.3);
  EXPECT_EQ(enden, 1);
  EXPECT_TRUE(zeilen.empty());
  EXPECT_FALSE(fremdeThreads);
}

TEST_F(KernRunning, QuitLineFollowsEveryEarlierLine) {
  starte("kern_script");
  for (int i = 0; i < 2000; ++i) kern->senden("vor dem Ende " + std::to_string(i));
  kern->beenden();
  ASSERT_TRUE(pumpe([&] { return enden == 1 && zeilen.size() == 2000; }));
  EXPECT_EQ(zeilen.back(), "=vor dem Ende 1999");
}

TEST_F(KernRunning, CoreIgnoringQuitGetsSigtermAfterTwoSecondsAndQAsItsLastLine) {
  starte("kern_ignores_quit");
  ASSERT_TRUE(pumpe([&] { return hatZeile("bereit"); }));
  const auto anfang = Uhr::now();
  kern->beenden();
  kern->beenden();
  // The quit line is the last one: what is sent later does not go out.
  kern->senden("danach");
  kern->senden(std::string(1 << 20, 'g'));
  EXPECT_TRUE(kern->laeuft());
  ASSERT_TRUE(pumpe([&] { return enden == 1 && zeilen.size() == 2; }, 15));
  // The core reports the signal, how many quit lines it had read by then, and how many after.
  EXPECT_EQ(zeilen[1], "t1 0");
  EXPECT_GE(sekundenSeit(anfang), 2.0);
  EXPECT_FALSE(kern->laeuft());
}

// The host's own watcher process sends the stop, so that it also comes once the host has gone
// (tests/e2e/kern_umgebung_test.cpp); here it is seen to stop the core at the same time.
TEST_F(KernRunning, TheWatcherProcessStopsACoreIgnoringQuitAfterTwoSeconds) {
  const std::string host = std::string(WIVO_PAKET_DIR) + "/wivonote";
  ASSERT_TRUE(std::filesystem::exists(host));
  Process::waechterSetzen(host);
  starte("kern_ignores_quit");
  ASSERT_TRUE(pumpe([&] { return hatZeile("bereit"); }));
  const auto anfang = Uhr::now();
  kern->beenden();
  Process::waechterSetzen("");
  // The watcher waits as a child of this process, in a session of its own.
  bool waechter = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream kinder(task.path() / "children");
    for (pid_t pid; kinder >> pid;) {
      std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
      const std::string text((std::istreambuf_iterator<char>(cmdline)), {});
      waechter = waechter || text.find("--kern-waechter") != std::string::npos;
    }
  }
  EXPECT_TRUE(waechter);
  ASSERT_TRUE(pumpe([&] { return enden == 1 && zeilen.size() == 2; }, 15));
  EXPECT_EQ(zeilen[1], "t1 0");
  EXPECT_GE(sekundenSeit(anfang), 2.0);
}

// A core that stopped reading would hold the main thread forever once the pipe is full; quitting
// waits for the quit line only for a while, and the forced stop still follows.
TEST_F(KernRunning, QuitWaitsForAFullPipeOnlyForAWhile) {
  starte("kern_never_reads");
  ASSERT_TRUE(pumpe([&] { return hatZeile("bereit"); }));
  for (int i = 0; i < 8; ++i) kern->senden(std::string(1 << 20, 'v'));
  const auto anfang = Uhr::now();
  kern->beenden();
  const double gewartet = sekundenSeit(anfang);
  EXPECT_GE(gewartet, 1.5);
  EXPECT_LT(gewartet, 6.0);
  ASSERT_TRUE(pumpe([&] { return enden == 1; }, 15));
  EXPECT_FALSE(kern->laeuft());
}

TEST_F(KernRunning, PendingLinesAndEndAreDroppedOnceTheKernIsGone) {
  // Lines read on the main thread are handed on at once; these come through the reader thread.
  queue.direkt = false;
  starte("kern_script");
  int aufrufe = 0;
  kern->zeileEmpfangen = [&](std::string_view) { ++aufrufe; };
  kern->beendet = [&] { ++aufrufe; };
  schreibLassen("a\nb\n");
  kern->senden("exit0");
  const auto anfang = Uhr::now();
  while (queue.gepostet < 2 && sekundenSeit(anfang) < 20) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(queue.gepostet, 2);
  kern.reset();
  EXPECT_EQ(queue.inner.drain(), 2);
  EXPECT_EQ(aufrufe, 0);
}

// Every thread of a Kern stops when it goes, whatever it is waiting for: a core that reads
// nothing, a flood held back for the main thread, a pending forced stop, a core still running.
TEST(KernTeardown, DestroyingKernsInAnyStateNeverHangs) {
  FakeQueue queue;
  for (int runde = 0; runde < 5; ++runde) {
    {
      Paket paket("kern_never_reads");
      Kern kern(queue, paket.ordner());
      ASSERT_FALSE(kern.starten());
      for (int i = 0; i < 4; ++i) kern.senden(std::string(1 << 20, 'v'));
    }
    {
      Paket paket("kern_flood");
      Kern kern(queue, paket.ordner());
      kern.zeileEmpfangen = [](std::string_view) {};
      ASSERT_FALSE(kern.starten());
      kern.senden("100000 4000");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    {
      Paket paket("kern_ignores_quit");
      Kern kern(queue, paket.ordner());
      ASSERT_FALSE(kern.starten());
      kern.beenden();
    }
    for (int i = 0; i < 10; ++i) {
      Paket paket("kern_script");
      Kern kern(queue, paket.ordner());
      ASSERT_FALSE(kern.starten());
      kern.senden("eins");
    }
  }
  queue.drain();
}

}  // namespace
}  // namespace wivo::test
