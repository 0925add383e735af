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

class E2eKernEnvironment : public E2eTest {
 protected:
  pid_t kernPid() const {
    for (auto& zeile : log()) {
      if (zeile.starts_with("#start ")) return std::atoi(zeile.c_str() + 7);
    }
    return -1;
  }
};

std::vector<std::string> environmentOf(pid_t pid) {
  std::vector<std::string> entries;
  const std::string text = readFile("/proc/" + std::to_string(pid) + "/environ");
  std::size_t opening = 0;
  for (std::size_t endAt; (endAt = text.find('\0', opening)) != std::string::npos;
       opening = endAt + 1) {
    entries.push_back(text.substr(opening, endAt - opening));
  }
  return entries;
}

// The host keeps GL from GDK for itself (GDK_GL=disable) and takes the launcher's token and a
// developer's inspector address for this start; the core sees none of that, only the user's
// environment with telemetry switched off.
TEST_F(E2eKernEnvironment, TheCoreGetsTheUsersEnvironmentAndNothingTheHostSetForItself) {
  extraEnvironment_ = {"XDG_ACTIVATION_TOKEN=token-des-starters", "DESKTOP_STARTUP_ID=start-id",
                       "WEBKIT_INSPECTOR_SERVER=127.0.0.1:1",
                       "WIVO_E2E_NUTZER=mit = und Leerzeichen", "DOTNET_CLI_TELEMETRY_OPTOUT=0"};
  ASSERT_NO_FATAL_FAILURE(start());
  const pid_t kern = kernPid();
  ASSERT_GT(kern, 0);

  std::vector<std::string> expected;
  for (const auto& e : environment()) {
    const auto name = e.substr(0, e.find('='));
    if (name != "XDG_ACTIVATION_TOKEN" && name != "DESKTOP_STARTUP_ID" &&
        name != "WEBKIT_INSPECTOR_SERVER" && name != "DOTNET_CLI_TELEMETRY_OPTOUT") {
      expected.push_back(e);
    }
  }
  expected.emplace_back("DOTNET_CLI_TELEMETRY_OPTOUT=1");
  auto get = environmentOf(kern);
  std::sort(expected.begin(), expected.end());
  std::sort(get.begin(), get.end());
  EXPECT_EQ(get, expected);
}

bool lives(pid_t pid) {
  const auto fields = procStat(pid);
  // A stopped core that nobody has reaped yet is gone all the same.
  return fields.size() > 3 && fields[3] != "Z";
}

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A core that ignores its quit line and the end of its input does not outlive the host: the
// window, the instance and the host go at once, and the core gets SIGTERM 2 s after its quit line
// all the same.
TEST_F(E2eKernEnvironment, ACoreThatIgnoresItsQuitIsStoppedTwoSecondsLaterThoughTheHostHasGone) {
  fs::create_symlink(fs::path(WIVO_FIXTURE_DIR) / "kern_ignores_quit",
                     package_ / "wivonote-kern-x64");
  host_ = startHost({});
  ASSERT_GT(host_, 0);
  ASSERT_TRUE(waitUntil([&] { return searchMainWindow(); })) << "no window was shown";
  pid_t kern = -1;
  ASSERT_TRUE(waitUntil([&] {
    const auto kerne = descendants(host_, "wivonote-kern-x");
    if (kerne.size() == 1) kern = kerne.front();
    return kern > 0;
  }));

  const auto quit = std::chrono::steady_clock::now();
  keys(mainWindow_, {"ctrl+q"});
  EXPECT_EQ(waitForEnd(), 0) << endText();
  // Far less than the core's 2 s: the host did not wait for it.
  if (secondsSince(quit) < 1.5) {
    EXPECT_TRUE(lives(kern)) << "the core was stopped at once";
  }
  EXPECT_TRUE(waitUntil([&] { return !lives(kern); }, 10.0)) << "the core outlived the host";
  const double gone = secondsSince(quit);
  EXPECT_GE(gone, 1.9);
  EXPECT_LT(gone, 3.5);
}

}  // namespace
}  // namespace wivo::e2e
