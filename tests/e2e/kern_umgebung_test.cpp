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

}  // namespace
}  // namespace wivo::e2e
