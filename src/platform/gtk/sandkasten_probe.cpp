#include "platform/gtk/sandkasten_probe.h"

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

SandkastenPruefung::SandkastenPruefung() {
  if (::access(kBwrap, X_OK) != 0) {
    ergebnis_ = SandkastenProbe::KeinProgramm;
    return;
  }
  // The namespaces of a web process: its own user (where the system lets bubblewrap make one),
  // mount, process, IPC, host name and network, a /proc and /dev of its own, dying with its
  // parent. What fails here would fail WebKit's launch of the web process the same way.
  const char* argumente[] = {kBwrap,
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
  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  // bubblewrap's complaint is for this check, not for the user's terminal: the decision says why.
  posix_spawn_file_actions_addopen(&aktionen, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&aktionen, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&aktionen, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): posix_spawn's argv is not const.
  if (posix_spawn(&pid, kBwrap, &aktionen, nullptr, const_cast<char**>(argumente), environ) == 0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&aktionen);
}

SandkastenPruefung::~SandkastenPruefung() { ergebnis(); }

SandkastenProbe SandkastenPruefung::ergebnis() {
  if (pid_ < 0) return ergebnis_;
  int status = 0;
  pid_t r = -1;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  pid_ = -1;
  ergebnis_ = r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? SandkastenProbe::Bereit
                                                                     : SandkastenProbe::Versagt;
  return ergebnis_;
}

}  // namespace wivo::gtk
