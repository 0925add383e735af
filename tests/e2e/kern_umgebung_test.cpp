// What the real host hands its core of its own surroundings: the environment it was started with,
// nothing it set for itself, and no core that outlives it.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

class E2eKernUmgebung : public E2eTest {
 protected:
  pid_t kernPid() const {
    for (auto& zeile : log()) {
      if (zeile.starts_with("#start ")) return std::atoi(zeile.c_str() + 7);
    }
    return -1;
  }
};

std::vector<std::string> umgebungVon(pid_t pid) {
  std::vector<std::string> eintraege;
  const std::string text = dateiLesen("/proc/" + std::to_string(pid) + "/environ");
  std::size_t anfang = 0;
  for (std::size_t ende; (ende = text.find('\0', anfang)) != std::string::npos; anfang = ende + 1) {
    eintraege.push_back(text.substr(anfang, ende - anfang));
  }
  return eintraege;
}

// The host keeps GL from GDK for itself (GDK_GL=disable) and takes the launcher's token and a
// developer's inspector address for this start; the core sees none of that, only the user's
// environment with telemetry switched off.
TEST_F(E2eKernUmgebung, TheCoreGetsTheUsersEnvironmentAndNothingTheHostSetForItself) {
  zusatzUmgebung_ = {"XDG_ACTIVATION_TOKEN=token-des-starters", "DESKTOP_STARTUP_ID=start-id",
                     "WEBKIT_INSPECTOR_SERVER=127.0.0.1:1", "WIVO_E2E_NUTZER=mit = und Leerzeichen",
                     "DOTNET_CLI_TELEMETRY_OPTOUT=0"};
  ASSERT_NO_FATAL_FAILURE(starten());
  const pid_t kern = kernPid();
  ASSERT_GT(kern, 0);

  std::vector<std::string> erwartet;
  for (const auto& e : umgebung()) {
    const auto name = e.substr(0, e.find('='));
    if (name != "XDG_ACTIVATION_TOKEN" && name != "DESKTOP_STARTUP_ID" &&
        name != "WEBKIT_INSPECTOR_SERVER" && name != "DOTNET_CLI_TELEMETRY_OPTOUT") {
      erwartet.push_back(e);
    }
  }
  erwartet.emplace_back("DOTNET_CLI_TELEMETRY_OPTOUT=1");
  auto bekommen = umgebungVon(kern);
  std::sort(erwartet.begin(), erwartet.end());
  std::sort(bekommen.begin(), bekommen.end());
  EXPECT_EQ(bekommen, erwartet);
}

bool lebt(pid_t pid) {
  const auto felder = procStat(pid);
  // A stopped core that nobody has reaped yet is gone all the same.
  return felder.size() > 3 && felder[3] != "Z";
}

double sekundenSeit(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A core that ignores its quit line and the end of its input does not outlive the host: the
// window, the instance and the host go at once, and the core gets SIGTERM 2 s after its quit line
// all the same.
TEST_F(E2eKernUmgebung, ACoreThatIgnoresItsQuitIsStoppedTwoSecondsLaterThoughTheHostHasGone) {
  fs::create_symlink(fs::path(WIVO_FIXTURE_DIR) / "kern_ignores_quit",
                     paket_ / "wivonote-kern-x64");
  host_ = hostStarten({});
  ASSERT_GT(host_, 0);
  ASSERT_TRUE(warteBis([&] { return hauptfensterSuchen(); })) << "no window was shown";
  pid_t kern = -1;
  ASSERT_TRUE(warteBis([&] {
    const auto kerne = nachkommen(host_, "wivonote-kern-x");
    if (kerne.size() == 1) kern = kerne.front();
    return kern > 0;
  }));

  const auto quit = std::chrono::steady_clock::now();
  tasten(hauptfenster_, {"ctrl+q"});
  EXPECT_EQ(warteAufEnde(), 0) << endeText();
  // Far less than the core's 2 s: the host did not wait for it.
  if (sekundenSeit(quit) < 1.5) {
    EXPECT_TRUE(lebt(kern)) << "the core was stopped at once";
  }
  EXPECT_TRUE(warteBis([&] { return !lebt(kern); }, 10.0)) << "the core outlived the host";
  const double weg = sekundenSeit(quit);
  EXPECT_GE(weg, 1.9);
  EXPECT_LT(weg, 3.5);
}

}  // namespace
}  // namespace wivo::e2e
