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
  std::vector<std::string> argumente;  // the program (found on PATH without a slash) first
  // "NAME=value" each; without, the environment of the calling process.
  std::optional<std::vector<std::string>> umgebung;
  fs::path arbeitsOrdner;  // empty: the calling process's
  int ein = -1;            // becomes standard input; without, /dev/null
  int aus = -1;            // becomes standard output; without, `log`
  // Appended to by standard error, and by standard output without `aus`; without, /dev/null.
  fs::path log;
  // Standard output (without `aus`) and standard error stay those of the calling process.
  bool ausgabeErben = false;
  // The program leads a process group of its own, so that it can be stopped with all it started.
  bool eigeneGruppe = false;
};

// The started program's process id, or -1 with errno telling why it could not be started.
pid_t starteProgramm(const Start& start);

// Ends a started program: SIGTERM (to its process group with `gruppe`), SIGKILL when it has not
// ended within `frist` seconds; reaps it.
void stoppeProgramm(pid_t pid, double frist, bool gruppe);

struct Ausgabe {
  int status = -1;   // exit code, or -1 when the program could not run or was stopped
  std::string text;  // its standard output
};

// Runs a program to its end (at most `frist` seconds) and collects its standard output.
Ausgabe ausfuehren(const std::vector<std::string>& argumente, double frist = 10.0);

// ---- /proc ----

std::vector<pid_t> allePids();

// The fields of a /proc/.../stat file after the command name, numbered as proc(5) numbers them:
// [3] is the state, [4] the parent, [5] the process group, [14] and [15] the user and system CPU
// time in clock ticks. Empty when the process or thread has gone.
std::vector<std::string> statFelder(const fs::path& datei);
std::vector<std::string> procStat(pid_t pid);

// The command name of a process (as /proc/<pid>/comm has it); empty when it has gone.
std::string prozessName(pid_t pid);

// The processes below `vorfahr`, its children first. A process for which `auslassen` holds is
// left out with everything below it.
std::vector<pid_t> nachkommen(pid_t vorfahr, bool (*auslassen)(pid_t) = nullptr);

// The descendants of a process whose command name begins with `name`.
std::vector<pid_t> nachkommen(pid_t vorfahr, std::string_view name);

// The live processes of a process group; zombies count as gone.
std::vector<pid_t> gruppenProzesse(pid_t gruppe);

// The processes that run an executable from below `ordner`, whatever their group.
std::vector<pid_t> prozesseAus(const fs::path& ordner);

// The CPU time, in clock ticks, that a process has used so far; 0 once it has gone.
long long cpuTakteVon(pid_t pid);

// The live processes of an application started as the leader of group `gruppe`: its group and
// the groups of its children, since the core runs in a process group of its own.
std::vector<pid_t> appProzesse(pid_t gruppe);

// The CPU time, in clock ticks, that the live processes of an application (`appProzesse`) have
// used so far.
long long cpuTakte(pid_t gruppe);

// Whether a thread of an application's live processes is running or waiting for a processor.
bool laufbereit(pid_t gruppe);

// Waits until an application (`appProzesse`) has been close to idle for a while. For an application
// with a web view that means it has handled the input it was given and drawn the result. Keys that
// reach a page while it is still busy with earlier ones have been seen to go missing under Xvfb, so
// tests that type into a page pace themselves with this.
bool warteAufRuhe(pid_t gruppe, double frist = kFrist);

}  // namespace wivo::support
