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

std::string mountNamespace(pid_t pid) {
  std::error_code failure;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", failure).string();
}

int tally(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

class E2eSandbox : public E2eTest {
 protected:
  // The web content processes below the host (inside the sandbox, below bubblewrap's).
  std::vector<pid_t> webProcesses() const { return descendants(host_, "WebKitWebProces"); }

  // Starts the host in a mount namespace of its own in which /usr/bin/bwrap is `ersatz`.
  void withBwrap(const fs::path& ersatz, const std::vector<std::string>& arguments = {}) {
    if (::geteuid() != 0) GTEST_SKIP() << "replacing bubblewrap for one process needs root";
    if (!fs::exists(package_ / "wivonote-kern-x64")) {
      fs::create_symlink(fs::path(WIVO_FIXTURE_DIR) / "e2e_kern", package_ / "wivonote-kern-x64");
    }
    std::vector<std::string> all{"unshare",
                                 "--mount",
                                 "--propagation",
                                 "private",
                                 "sh",
                                 "-c",
                                 "mount --bind \"$1\" /usr/bin/bwrap && shift && exec \"$@\"",
                                 "sh",
                                 ersatz.string(),
                                 (package_ / "wivonote").string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    host_ = startProcess(all);
    ASSERT_GT(host_, 0);
  }
};

TEST_F(E2eSandbox, TheWebProcessHasItsOwnMountsAndDoesNotSeeTheHomeFolder) {
  const fs::path secret = root_ / "home" / "geheim.txt";
  fs::create_directories(secret.parent_path());
  writeFile(secret, "nur fuer den Nutzer");
  const fs::path notiz = data_ / "notiz.md";
  fs::create_directories(data_);
  writeFile(notiz, "# Notiz");
  ASSERT_NO_FATAL_FAILURE(start());
  const auto web = webProcesses();
  ASSERT_FALSE(web.empty()) << "no web content process found";
  EXPECT_EQ(readFile("/proc/" + std::to_string(host_) + "/root" + secret.string()),
            "nur fuer den Nutzer");
  for (pid_t pid : web) {
    EXPECT_NE(mountNamespace(pid), mountNamespace(host_)) << "web process " << pid;
    std::error_code failure;
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid) + "/root" + secret.string(), failure))
        << "the web process sees the home folder";
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid) + "/root" + notiz.string(), failure))
        << "the web process sees the notes";
  }
  EXPECT_EQ(tally(readFile(root_ / "host.out"), "without its sandbox"), 0);
}

// Where bubblewrap cannot make its namespaces (a container without user namespaces), the app
// runs as before, in the host's mounts, and says why once.
TEST_F(E2eSandbox, WhereBubblewrapFailsTheAppRunsWithoutItAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(withBwrap("/bin/false"));
  ASSERT_TRUE(waitUntil([&] { return loaded() > 0 || !runs(); })) << "the page did not load";
  ASSERT_TRUE(runs()) << endText();
  const auto web = webProcesses();
  ASSERT_FALSE(web.empty()) << "no web content process found";
  for (pid_t pid : web) EXPECT_EQ(mountNamespace(pid), mountNamespace(host_));
  const std::string from = readFile(root_ / "host.out");
  EXPECT_EQ(tally(from, "without its sandbox: bubblewrap cannot make its namespaces"), 1) << from;
}

// The check passes but WebKit's own launch of the web process fails: the web process dies before
// it has reported to WebKit, which then ends the host itself (the app's alert is for a process
// that dies later, before the page has loaded: tests/unit/dienste_test.cpp). Either way there is
// one launch, never a loop of crash and reload.
TEST_F(E2eSandbox, AWebProcessThatDiesAtItsLaunchEndsTheAppAfterOneLaunch) {
  const fs::path calls = root_ / "bwrap-aufrufe";
  const fs::path real = root_ / "bwrap-echt";
  const fs::path ersatz = root_ / "bwrap";
  fs::copy_file("/usr/bin/bwrap", real);
  // Counts the launches of web processes and lets each die as soon as bubblewrap has started it;
  // the app's check and WebKit's D-Bus proxy run as they are.
  writeFile(ersatz, "#!/bin/sh\ncase \"$*\" in *WebKitWebProcess*) echo web >>'" + calls.string() +
                        "';; esac\nfor a; do shift; case \"$a\" in */WebKitWebProcess) "
                        "a=/usr/bin/false;; esac; set -- \"$@\" \"$a\"; done\nexec '" +
                        real.string() + "' \"$@\"\n");
  for (const auto& p : {real, ersatz}) {
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                           fs::perms::group_exec | fs::perms::others_exec);
  }
  ASSERT_NO_FATAL_FAILURE(withBwrap(ersatz));
  const auto endAt = waitForEnd();
  ASSERT_TRUE(endAt.has_value()) << "the host still runs";
  EXPECT_NE(*endAt, 0);
  EXPECT_EQ(loaded(), 0);
  EXPECT_EQ(readFile(calls), "web\n");
}

// The switch runs the web content without the sandbox, in the host's mounts.
TEST_F(E2eSandbox, NoSandboxRunsTheWebProcessInTheHostsMounts) {
  ASSERT_NO_FATAL_FAILURE(start({"--no-sandbox"}));
  const auto web = webProcesses();
  ASSERT_FALSE(web.empty()) << "no web content process found";
  for (pid_t pid : web) EXPECT_EQ(mountNamespace(pid), mountNamespace(host_));
  EXPECT_EQ(tally(readFile(root_ / "host.out"), "--no-sandbox was given"), 1);
}

}  // namespace
}  // namespace wivo::e2e
