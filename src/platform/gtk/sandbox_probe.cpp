#include "platform/gtk/sandbox_probe.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace wivo::gtk {

namespace {

// Where WebKit itself looks for it; WebKit does not search the PATH.
constexpr const char* kBwrap = "/usr/bin/bwrap";

}  // namespace

SandboxCheck::SandboxCheck() {
  if (::access(kBwrap, X_OK) != 0) {
    result_ = SandboxProbe::NoProgram;
    return;
  }
  // The namespaces of a web process: its own user (where the system lets bubblewrap make one),
  // mount, process, IPC, host name and network, a /proc and /dev of its own, dying with its
  // parent. What fails here would fail WebKit's launch of the web process the same way.
  const char* arguments[] = {kBwrap,
                             "--unshare-all",
                             "--die-with-parent",
                             "--new-session",
                             "--ro-bind",
                             "/",
                             "/",
                             "--proc",
                             "/proc",
                             "--dev",
                             "/dev",
                             "--",
                             "/bin/true",
                             nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // bubblewrap's complaint is for this check, not for the user's terminal: the decision says why.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): posix_spawn's argv is not const.
  if (posix_spawn(&pid, kBwrap, &actions, nullptr, const_cast<char**>(arguments), environ) == 0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
}

SandboxCheck::~SandboxCheck() { result(); }

SandboxProbe SandboxCheck::result() {
  if (pid_ < 0) return result_;
  int status = 0;
  pid_t r = -1;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  pid_ = -1;
  result_ = r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? SandboxProbe::Bereit
                                                                   : SandboxProbe::Failed;
  return result_;
}

}  // namespace wivo::gtk
