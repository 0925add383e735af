#pragma once

// Programs as tests and benchmarks run them: started with a chosen environment and streams,
// run to their end with their output collected, stopped with their process group; and what
// /proc says about processes (their parents, groups, states and CPU time).

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/wait.h"

namespace wivo::support {

namespace fs = std::filesystem;

// ---- Starting and stopping ----

// How to start a program.
struct Start {
  std::vector<std::string> arguments;  // the program (found on PATH without a slash) first
  // "NAME=value" each; without, the environment of the calling process.
  std::optional<std::vector<std::string>> environment;
  fs::path workFolder;  // empty: the calling process's
  int a = -1;           // becomes standard input; without, /dev/null
  int from = -1;        // becomes standard output; without, `log`
  // Appended to by standard error, and by standard output without `from`; without, /dev/null.
  fs::path log;
  // Standard output (without `from`) and standard error stay those of the calling process.
  bool outputInherit = false;
  // The program leads a process group of its own, so that it can be stopped with all it started.
  bool ownGroup = false;
};

// The started program's process id, or -1 with errno telling why it could not be started.
pid_t startProgram(const Start& start);

// Ends a started program: SIGTERM (to its process group with `group`), SIGKILL when it has not
// ended within `deadline` seconds; reaps it.
void stopProgram(pid_t pid, double deadline, bool group);

struct Output {
  int status = -1;   // exit code, or -1 when the program could not run or was stopped
  std::string text;  // its standard output
};

// Runs a program to its end (at most `deadline` seconds) and collects its standard output.
Output run(const std::vector<std::string>& arguments, double deadline = 10.0);

// ---- /proc ----

std::vector<pid_t> allPids();

// The fields of a /proc/.../stat file after the command name, numbered as proc(5) numbers them:
// [3] is the state, [4] the parent, [5] the process group, [14] and [15] the user and system CPU
// time in clock ticks. Empty when the process or thread has gone.
std::vector<std::string> statFields(const fs::path& file);
std::vector<std::string> procStat(pid_t pid);

// The command name of a process (as /proc/<pid>/comm has it); empty when it has gone.
std::string processName(pid_t pid);

// The processes below `ancestor`, its children first. A process for which `leaveOut` holds is
// left out with everything below it.
std::vector<pid_t> descendants(pid_t ancestor, bool (*leaveOut)(pid_t) = nullptr);

// The descendants of a process whose command name begins with `name`.
std::vector<pid_t> descendants(pid_t ancestor, std::string_view name);

// The live processes of a process group; zombies count as gone.
std::vector<pid_t> groupsProcesses(pid_t group);

// The processes that run an executable from below `folder`, whatever their group.
std::vector<pid_t> processesFrom(const fs::path& folder);

// The CPU time, in clock ticks, that a process has used so far; 0 once it has gone.
long long cpuTicksOf(pid_t pid);

// The live processes of an application started as the leader of group `group`: its group and
// the groups of its children, since the core runs in a process group of its own.
std::vector<pid_t> appProcesses(pid_t group);

// The CPU time, in clock ticks, that the live processes of an application (`appProcesses`) have
// used so far.
long long cpuTicks(pid_t group);

// Whether a thread of an application's live processes is running or waiting for a processor.
bool ready(pid_t group);

// Waits until an application (`appProcesses`) has been close to idle for a while. For an
// application with a web view that means it has handled the input it was given and drawn the
// result. Keys that reach a page while it is still busy with earlier ones have been seen to go
// missing under Xvfb, so tests that type into a page pace themselves with this.
bool waitForQuiet(pid_t group, double deadline = kDeadline);

}  // namespace wivo::support
