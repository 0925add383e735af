/*
 * Starts programs with posix_spawn, stops and reaps them, and answers questions about running
 * processes from /proc. The /proc half rests on allPids and on statFields, whose indexes the other
 * functions use directly. Processes can end between being listed and being read, so the number of
 * fields is checked before one is used. waitForQuiet combines CPU time and thread states to judge
 * whether an application has settled.
 */
#include "tests/support/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <sstream>

#include "tests/support/files.h"

extern char** environ;

namespace wivo::support {

// ---- Starting and stopping ----

pid_t startProgram(const Start& start) {
  if (start.arguments.empty()) {
    errno = EINVAL;
    return -1;
  }
  std::vector<char*> argv;
  // The arrays only point into the strings of `start`, which must therefore stay unchanged until
  // the spawn call has returned.
  for (auto& a : start.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (start.environment) {
    for (auto& e : *start.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }

  // The child carries these actions out in the order they are added.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!start.workFolder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, start.workFolder.c_str());
  }
  if (start.a >= 0) {
    // The copy that dup2 makes does not close on exec, so a descriptor opened with O_CLOEXEC still
    // reaches the program as its standard input.
    posix_spawn_file_actions_adddup2(&actions, start.a, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (start.from >= 0) posix_spawn_file_actions_adddup2(&actions, start.from, STDOUT_FILENO);
  if (!start.outputInherit) {
    const std::string log = start.log.empty() ? "/dev/null" : start.log.string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Has to follow the opening of standard error, as it copies that descriptor. Both streams then
    // share one open file.
    if (start.from < 0) posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  }
  posix_spawnattr_t attribute;
  posix_spawnattr_init(&attribute);
  if (start.ownGroup) {
    // Group 0 stands for the child's own pid, which is why stopProgram can use the pid as the
    // group.
    posix_spawnattr_setpgroup(&attribute, 0);
    posix_spawnattr_setflags(&attribute, POSIX_SPAWN_SETPGROUP);
  }
  pid_t pid = -1;
  const int failure = posix_spawnp(&pid, argv[0], &actions, &attribute, argv.data(),
                                   start.environment ? envp.data() : environ);
  posix_spawnattr_destroy(&attribute);
  posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) {
    // posix_spawnp returns its error instead of setting errno. It is stored after the clean-up
    // calls, which could change errno.
    errno = failure;
    return -1;
  }
  return pid;
}

void stopProgram(pid_t pid, double deadline, bool group) {
  // A failed start gives -1, and kill would take that as every process it may signal; 0 would mean
  // the caller's own group.
  if (pid <= 0) return;
  ::kill(group ? -pid : pid, SIGTERM);
  // Waits for `pid` itself, not for the rest of its group. A successful waitpid reaps it, so the
  // pid must not be waited for again.
  if (!waitUntil([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, deadline)) {
    ::kill(group ? -pid : pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

Output run(const std::vector<std::string>& arguments, double deadline) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  // The parent's write end is closed straight after this, because a read reports the end only when
  // no copy of that end is open.
  const pid_t pid = startProgram({.arguments = arguments, .from = pipeEnds[1]});
  ::close(pipeEnds[1]);
  Output from;
  if (pid < 0) {
    ::close(pipeEnds[0]);
    return from;
  }
  ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
  const auto endAt = Clock::now() + std::chrono::duration<double>(deadline);
  char buffer[4096];
  bool isOpen = true;
  int status = 0;
  for (;;) {
    // Emptied on every round before asking whether the program has ended: one that fills the pipe
    // would block in its write and never end. A read that finds nothing yet gives -1 and leaves
    // isOpen set.
    while (isOpen) {
      const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
      if (n > 0) {
        from.text.append(buffer, static_cast<std::size_t>(n));
      } else {
        if (n == 0) isOpen = false;
        break;
      }
    }
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    if (Clock::now() > endAt) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ::close(pipeEnds[0]);
      // The status stays -1, but the output collected so far is returned.
      return from;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Picks up what was written between the last read and the exit. It stops at an empty pipe rather
  // than waiting for its end, since a process the program left behind may still hold the write
  // end.
  while (isOpen) {
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    from.text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeEnds[0]);
  from.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return from;
}

// ---- /proc ----

std::vector<pid_t> allPids() {
  std::vector<pid_t> pids;
  std::error_code failure;
  for (auto& entry : fs::directory_iterator("/proc", failure)) {
    const std::string n = entry.path().filename();
    if (!n.empty() && n.find_first_not_of("0123456789") == std::string::npos) {
      pids.push_back(std::stoi(n));
    }
  }
  return pids;
}

std::vector<std::string> statFields(const fs::path& file) {
  const std::string stat = readFile(file);
  // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so cut at the last ')'.
  const auto bracket = stat.rfind(')');
  if (bracket == std::string::npos) return {};
  // Three empty places make the indexes match proc(5). "7 (a) b) S 1 7" is cut after "b)", so [3]
  // is "S", [4] is "1" and [5] is "7".
  std::vector<std::string> fields(3);
  std::istringstream rest(stat.substr(bracket + 1));
  for (std::string field; rest >> field;) fields.push_back(std::move(field));
  return fields;
}

std::vector<std::string> procStat(pid_t pid) {
  return statFields(fs::path("/proc") / std::to_string(pid) / "stat");
}

std::string processName(pid_t pid) {
  std::string name = readFile(fs::path("/proc") / std::to_string(pid) / "comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::vector<pid_t> descendants(pid_t ancestor, bool (*leaveOut)(pid_t)) {
  std::multimap<pid_t, pid_t> kinder;  // parent, child
  for (pid_t pid : allPids()) {
    const auto fields = procStat(pid);
    if (fields.size() > 4) kinder.emplace(std::stoi(fields[4]), pid);
  }
  std::vector<pid_t> from;
  std::vector<pid_t> isOpen{ancestor};
  // Goes breadth first by index, as the list grows while it is walked. If 1 has the children 2 and
  // 3, and 2 has the child 4, the result is 2, 3, 4.
  for (std::size_t i = 0; i < isOpen.size(); ++i) {
    auto [of, until] = kinder.equal_range(isOpen[i]);
    for (auto k = of; k != until; ++k) {
      // Skipped before it is queued, so its own children are never looked up.
      if (leaveOut && leaveOut(k->second)) continue;
      from.push_back(k->second);
      isOpen.push_back(k->second);
    }
  }
  return from;
}

std::vector<pid_t> descendants(pid_t ancestor, std::string_view name) {
  std::vector<pid_t> hit;
  for (pid_t pid : descendants(ancestor)) {
    // The kernel cuts command names to 15 characters, so a longer name has to be given in its cut
    // form.
    if (processName(pid).starts_with(name)) hit.push_back(pid);
  }
  return hit;
}

std::vector<pid_t> groupsProcesses(pid_t group) {
  std::vector<pid_t> hit;
  for (pid_t pid : allPids()) {
    const auto fields = procStat(pid);
    if (fields.size() > 5 && fields[3] != "Z" && fields[5] == std::to_string(group)) {
      hit.push_back(pid);
    }
  }
  return hit;
}

std::vector<pid_t> processesFrom(const fs::path& folder) {
  // The exe links hold resolved paths, hence the canonical form. The final slash keeps /tmp/ab
  // from counting as below /tmp/a.
  const std::string prefix = fs::weakly_canonical(folder).string() + "/";
  std::vector<pid_t> hit;
  for (pid_t pid : allPids()) {
    std::error_code failure;
    const auto program = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", failure);
    if (!failure && program.string().starts_with(prefix)) hit.push_back(pid);
  }
  return hit;
}

long long cpuTicksOf(pid_t pid) {
  const auto fields = procStat(pid);
  if (fields.size() <= 15) return 0;
  return std::stoll(fields[14]) + std::stoll(fields[15]);
}

std::vector<pid_t> appProcesses(pid_t group) {
  const std::string fuehrer = std::to_string(group);
  // The first pass finds the groups, the second their members. With leader 100 and its child 105
  // leading group 105, a process 110 in group 105 is found too, though its parent is not 100. Only
  // direct children of the leader add a group.
  std::vector<std::string> groups{fuehrer};
  for (pid_t pid : allPids()) {
    const auto fields = procStat(pid);
    if (fields.size() > 5 && fields[4] == fuehrer && fields[5] != fuehrer) {
      groups.push_back(fields[5]);
    }
  }
  std::vector<pid_t> hit;
  for (pid_t pid : allPids()) {
    const auto fields = procStat(pid);
    if (fields.size() > 5 && fields[3] != "Z" &&
        std::find(groups.begin(), groups.end(), fields[5]) != groups.end()) {
      hit.push_back(pid);
    }
  }
  return hit;
}

long long cpuTicks(pid_t group) {
  // Covers only processes still alive, so the sum can fall between two calls when one ends.
  long long sum = 0;
  for (pid_t pid : appProcesses(group)) sum += cpuTicksOf(pid);
  return sum;
}

bool ready(pid_t group) {
  for (pid_t pid : appProcesses(group)) {
    std::error_code failure;
    // Looks at each thread, because the stat file of the process gives the state of its main
    // thread alone. State R covers both running and waiting for a processor.
    for (auto& thread :
         fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", failure)) {
      const auto fields = statFields(thread.path() / "stat");
      if (fields.size() > 3 && fields[3] == "R") return true;
    }
  }
  return false;
}

bool waitForQuiet(pid_t group, double deadline) {
  using namespace std::chrono_literals;
  // A blinking caret costs a tick now and then; a page at work costs many in this time. On a
  // loaded machine a busy process may get too little of a processor to show, but then one of its
  // threads waits to run.
  constexpr auto kWindow = 250ms;
  constexpr long long kAtMost = 2;
  constexpr int kQuietWindow = 3;
  const auto endAt = Clock::now() + std::chrono::duration<double>(deadline);
  int quiet = 0;
  long long before = cpuTicks(group);
  while (Clock::now() < endAt) {
    std::this_thread::sleep_for(kWindow);
    const long long now = cpuTicks(group);
    // One busy window starts the count again: sums of 100, 102, 103 and 109 give quiet 1, 2 and
    // then 0. Success thus takes at least three windows, 750 ms, so a shorter deadline may leave
    // no time for it.
    quiet = now - before <= kAtMost && !ready(group) ? quiet + 1 : 0;
    if (quiet == kQuietWindow) return true;
    before = now;
  }
  return false;
}

}  // namespace wivo::support
