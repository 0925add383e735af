// The web process in WebKit's sandbox: on by default, confined to a mount namespace of its own;
// where bubblewrap cannot work, the app runs without it and says so once; a web process that the
// sandbox kills as it starts is not started again and again.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

std::string mountNamensraum(pid_t pid) {
  std::error_code fehler;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", fehler).string();
}

int zaehle(const std::string& text, const std::string& teil) {
  int n = 0;
  for (auto pos = text.find(teil); pos != std::string::npos; pos = text.find(teil, pos + 1)) ++n;
  return n;
}

class E2eSandkasten : public E2eTest {
 protected:
  // The web content processes below the host (inside the sandbox, below bubblewrap's).
  std::vector<pid_t> webProzesse() const { return nachkommen(host_, "WebKitWebProces"); }

  // Starts the host in a mount namespace of its own in which /usr/bin/bwrap is `ersatz`.
  void mitBwrap(const fs::path& ersatz, const std::vector<std::string>& argumente = {}) {
    if (::geteuid() != 0) GTEST_SKIP() << "replacing bubblewrap for one process needs root";
    if (!fs::exists(paket_ / "wivonote-kern-x64")) {
      fs::create_symlink(fs::path(WIVO_FIXTURE_DIR) / "e2e_kern", paket_ / "wivonote-kern-x64");
    }
    std::vector<std::string> alle{"unshare",
                                  "--mount",
                                  "--propagation",
                                  "private",
                                  "sh",
                                  "-c",
                                  "mount --bind \"$1\" /usr/bin/bwrap && shift && exec \"$@\"",
                                  "sh",
                                  ersatz.string(),
                                  (paket_ / "wivonote").string()};
    alle.insert(alle.end(), argumente.begin(), argumente.end());
    host_ = prozessStarten(alle);
    ASSERT_GT(host_, 0);
  }
};

TEST_F(E2eSandkasten, TheWebProcessHasItsOwnMountsAndDoesNotSeeTheHomeFolder) {
  const fs::path geheim = wurzel_ / "home" / "geheim.txt";
  fs::create_directories(geheim.parent_path());
  dateiSchreiben(geheim, "nur fuer den Nutzer");
  const fs::path notiz = daten_ / "notiz.md";
  fs::create_directories(daten_);
  dateiSchreiben(notiz, "# Notiz");
  ASSERT_NO_FATAL_FAILURE(starten());
  const auto web = webProzesse();
  ASSERT_FALSE(web.empty()) << "no web content process found";
  EXPECT_EQ(dateiLesen("/proc/" + std::to_string(host_) + "/root" + geheim.string()),
            "nur fuer den Nutzer");
  for (pid_t pid : web) {
    EXPECT_NE(mountNamensraum(pid), mountNamensraum(host_)) << "web process " << pid;
    std::error_code fehler;
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid) + "/root" + geheim.string(), fehler))
        << "the web process sees the home folder";
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid) + "/root" + notiz.string(), fehler))
        << "the web process sees the notes";
  }
  EXPECT_EQ(zaehle(dateiLesen(wurzel_ / "host.out"), "without its sandbox"), 0);
}

// Where bubblewrap cannot make its namespaces (a container without user namespaces), the app
// runs as before, in the host's mounts, and says why once.
TEST_F(E2eSandkasten, WhereBubblewrapFailsTheAppRunsWithoutItAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(mitBwrap("/bin/false"));
  ASSERT_TRUE(warteBis([&] { return geladen() > 0 || !laeuft(); })) << "the page did not load";
  ASSERT_TRUE(laeuft()) << endeText();
  const auto web = webProzesse();
  ASSERT_FALSE(web.empty()) << "no web content process found";
  for (pid_t pid : web) EXPECT_EQ(mountNamensraum(pid), mountNamensraum(host_));
  const std::string aus = dateiLesen(wurzel_ / "host.out");
  EXPECT_EQ(zaehle(aus, "without its sandbox: bubblewrap cannot make its namespaces"), 1) << aus;
}

// The check passes but WebKit's own launch of the web process fails: the web process dies before
// it has reported to WebKit, which then ends the host itself (the app's alert is for a process
// that dies later, before the page has loaded: tests/unit/dienste_test.cpp). Either way there is
// one launch, never a loop of crash and reload.
TEST_F(E2eSandkasten, AWebProcessThatDiesAtItsLaunchEndsTheAppAfterOneLaunch) {
  const fs::path aufrufe = wurzel_ / "bwrap-aufrufe";
  const fs::path echt = wurzel_ / "bwrap-echt";
  const fs::path ersatz = wurzel_ / "bwrap";
  fs::copy_file("/usr/bin/bwrap", echt);
  // Counts the launches of web processes and lets each die as soon as bubblewrap has started it;
  // the app's check and WebKit's D-Bus proxy run as they are.
  dateiSchreiben(ersatz, "#!/bin/sh\ncase \"$*\" in *WebKitWebProcess*) echo web >>'" +
                             aufrufe.string() +
                             "';; esac\nfor a; do shift; case \"$a\" in */WebKitWebProcess) "
                             "a=/usr/bin/false;; esac; set -- \"$@\" \"$a\"; done\nexec '" +
                             echt.string() + "' \"$@\"\n");
  for (const auto& p : {echt, ersatz}) {
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                           fs::perms::group_exec | fs::perms::others_exec);
  }
  ASSERT_NO_FATAL_FAILURE(mitBwrap(ersatz));
  const auto ende = warteAufEnde();
  ASSERT_TRUE(ende.has_value()) << "the host still runs";
  EXPECT_NE(*ende, 0);
  EXPECT_EQ(geladen(), 0);
  EXPECT_EQ(dateiLesen(aufrufe), "web\n");
}

// The switch runs the web content without the sandbox, in the host's mounts.
TEST_F(E2eSandkasten, NoSandboxRunsTheWebProcessInTheHostsMounts) {
  ASSERT_NO_FATAL_FAILURE(starten({"--no-sandbox"}));
  const auto web = webProzesse();
  ASSERT_FALSE(web.empty()) << "no web content process found";
  for (pid_t pid : web) EXPECT_EQ(mountNamensraum(pid), mountNamensraum(host_));
  EXPECT_EQ(zaehle(dateiLesen(wurzel_ / "host.out"), "--no-sandbox was given"), 1);
}

}  // namespace
}  // namespace wivo::e2e
