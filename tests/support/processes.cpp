/*
 * Spawns child programs, ends and reaps them, and reads facts about processes out of /proc.
 * `starteProgramm` turns a `Start` into a posix_spawnp call; `ausfuehren` builds on it and reaps
 * its child itself, while a caller that starts a program directly has to reap it, as
 * `stoppeProgramm` does. The /proc half lists pids with `allePids` and parses stat files through
 * `statFelder`. A process may vanish between the two steps, so the number of fields is checked
 * before one is indexed. `warteAufRuhe` sits on top and samples CPU time until it stays nearly
 * still.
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

pid_t starteProgramm(const Start& start) {
  // `argv[0]` is read below, so an empty list is refused here, in the same form as a failed spawn.
  if (start.argumente.empty()) {
    errno = EINVAL;
    return -1;
  }
  // These arrays point into the strings of `start`, which has to stay unchanged until the spawn
  // returns. Both end in a null pointer, as exec requires.
  std::vector<char*> argv;
  for (auto& a : start.argumente) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (start.umgebung) {
    for (auto& e : *start.umgebung) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }

  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  if (!start.arbeitsOrdner.empty()) {
    posix_spawn_file_actions_addchdir_np(&aktionen, start.arbeitsOrdner.c_str());
  }
  if (start.ein >= 0) {
    posix_spawn_file_actions_adddup2(&aktionen, start.ein, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&aktionen, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  // dup2 clears close-on-exec on the copy, so the caller may pass a descriptor opened with
  // O_CLOEXEC and the child gets it as standard output alone.
  if (start.aus >= 0) posix_spawn_file_actions_adddup2(&aktionen, start.aus, STDOUT_FILENO);
  if (!start.ausgabeErben) {
    const std::string log = start.log.empty() ? "/dev/null" : start.log.string();
    posix_spawn_file_actions_addopen(&aktionen, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The child carries out the actions in the order they were added, so standard error is already
    // the log here. Copying it, instead of opening the log twice, gives both streams one open
    // file.
    if (start.aus < 0) posix_spawn_file_actions_adddup2(&aktionen, STDERR_FILENO, STDOUT_FILENO);
  }
  posix_spawnattr_t attribute;
  posix_spawnattr_init(&attribute);
  if (start.eigeneGruppe) {
    // Group 0 means that the child's own pid becomes its group id, which is why `stoppeProgramm`
    // can signal the group as `-pid`.
    posix_spawnattr_setpgroup(&attribute, 0);
    posix_spawnattr_setflags(&attribute, POSIX_SPAWN_SETPGROUP);
  }
  pid_t pid = -1;
  const int fehler = posix_spawnp(&pid, argv[0], &aktionen, &attribute, argv.data(),
                                  start.umgebung ? envp.data() : environ);
  posix_spawnattr_destroy(&attribute);
  posix_spawn_file_actions_destroy(&aktionen);
  // posix_spawnp returns its error instead of setting errno. It is copied after the two destroy
  // calls, so they cannot overwrite it.
  if (fehler != 0) {
    errno = fehler;
    return -1;
  }
  return pid;
}

void stoppeProgramm(pid_t pid, double frist, bool gruppe) {
  // To kill, a pid of 0 means the caller's own group and -1 every process it may signal, so the -1
  // of a failed start must not get that far.
  if (pid <= 0) return;
  ::kill(gruppe ? -pid : pid, SIGTERM);
  // The condition reaps the child as soon as it has ended; the blocking waitpid is reached only
  // after SIGKILL.
  if (!warteBis([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, frist)) {
    ::kill(gruppe ? -pid : pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

Ausgabe ausfuehren(const std::vector<std::string>& argumente, double frist) {
  int rohr[2];
  if (::pipe2(rohr, O_CLOEXEC) != 0) return {};
  const pid_t pid = starteProgramm({.argumente = argumente, .aus = rohr[1]});
  ::close(rohr[1]);
  Ausgabe aus;
  if (pid < 0) {
    ::close(rohr[0]);
    return aus;
  }
  ::fcntl(rohr[0], F_SETFL, O_NONBLOCK);
  const auto ende = Uhr::now() + std::chrono::duration<double>(frist);
  char puffer[4096];
  bool offen = true;
  int status = 0;
  for (;;) {
    // The pipe is drained while the program runs: a program that writes more than the pipe holds
    // would otherwise block and not end before `frist`.
    while (offen) {
      const ssize_t n = ::read(rohr[0], puffer, sizeof puffer);
      if (n > 0) {
        aus.text.append(puffer, static_cast<std::size_t>(n));
      } else {
        // 0 is the end of the output. A negative result usually means that nothing is there yet,
        // so `offen` stays true and a later round reads again.
        if (n == 0) offen = false;
        break;
      }
    }
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    if (Uhr::now() > ende) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ::close(rohr[0]);
      // After a timeout `status` is still -1, but the text read so far is returned.
      return aus;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Output written between the last read and the exit is still in the pipe. The descriptor does
  // not block, so a grandchild that holds the write end open cannot stall this loop.
  while (offen) {
    const ssize_t n = ::read(rohr[0], puffer, sizeof puffer);
    if (n <= 0) break;
    aus.text.append(puffer, static_cast<std::size_t>(n));
  }
  ::close(rohr[0]);
  aus.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return aus;
}

// ---- /proc ----

std::vector<pid_t> allePids() {
  std::vector<pid_t> pids;
  std::error_code fehler;
  // With an error code the iterator does not throw when /proc cannot be opened; the list is then
  // empty.
  for (auto& eintrag : fs::directory_iterator("/proc", fehler)) {
    const std::string n = eintrag.path().filename();
    if (!n.empty() && n.find_first_not_of("0123456789") == std::string::npos) {
      pids.push_back(std::stoi(n));
    }
  }
  return pids;
}

std::vector<std::string> statFelder(const fs::path& datei) {
  const std::string stat = dateiLesen(datei);
  // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so cut at the last ')'.
  const auto klammer = stat.rfind(')');
  if (klammer == std::string::npos) return {};
  // Three empty places stand for the indices 0 to 2, so that the state lands at 3. "7 (a) b) S 1
  // 7" gives [3] = "S", [4] = "1", [5] = "7".
  std::vector<std::string> felder(3);
  std::istringstream rest(stat.substr(klammer + 1));
  for (std::string feld; rest >> feld;) felder.push_back(std::move(feld));
  return felder;
}

std::vector<std::string> procStat(pid_t pid) {
  return statFelder(fs::path("/proc") / std::to_string(pid) / "stat");
}

std::string prozessName(pid_t pid) {
  std::string name = dateiLesen(fs::path("/proc") / std::to_string(pid) / "comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Builds a map from parent to children, then walks it breadth first. If 10 has the children 11 and
// 12, and 11 has 13, the result holds 11 and 12 before 13; leaving out 11 gives just 12.
std::vector<pid_t> nachkommen(pid_t vorfahr, bool (*auslassen)(pid_t)) {
  std::multimap<pid_t, pid_t> kinder;  // parent, child
  for (pid_t pid : allePids()) {
    const auto felder = procStat(pid);
    if (felder.size() > 4) kinder.emplace(std::stoi(felder[4]), pid);
  }
  std::vector<pid_t> aus;
  std::vector<pid_t> offen{vorfahr};
  // `offen` grows during the loop, so it is walked by index; push_back may invalidate iterators.
  for (std::size_t i = 0; i < offen.size(); ++i) {
    auto [von, bis] = kinder.equal_range(offen[i]);
    for (auto k = von; k != bis; ++k) {
      if (auslassen && auslassen(k->second)) continue;
      aus.push_back(k->second);
      offen.push_back(k->second);
    }
  }
  return aus;
}

std::vector<pid_t> nachkommen(pid_t vorfahr, std::string_view name) {
  std::vector<pid_t> treffer;
  for (pid_t pid : nachkommen(vorfahr)) {
    if (prozessName(pid).starts_with(name)) treffer.push_back(pid);
  }
  return treffer;
}

std::vector<pid_t> gruppenProzesse(pid_t gruppe) {
  std::vector<pid_t> treffer;
  for (pid_t pid : allePids()) {
    const auto felder = procStat(pid);
    if (felder.size() > 5 && felder[3] != "Z" && felder[5] == std::to_string(gruppe)) {
      treffer.push_back(pid);
    }
  }
  return treffer;
}

std::vector<pid_t> prozesseAus(const fs::path& ordner) {
  // The slash at the end keeps /a/bc from counting as below /a/b. The path is made canonical
  // because the exe links name resolved paths.
  const std::string praefix = fs::weakly_canonical(ordner).string() + "/";
  std::vector<pid_t> treffer;
  for (pid_t pid : allePids()) {
    std::error_code fehler;
    const auto programm = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", fehler);
    if (!fehler && programm.string().starts_with(praefix)) treffer.push_back(pid);
  }
  return treffer;
}

long long cpuTakteVon(pid_t pid) {
  const auto felder = procStat(pid);
  if (felder.size() <= 15) return 0;
  return std::stoll(felder[14]) + std::stoll(felder[15]);
}

// The first pass collects groups, the second their members. With leader 100 and its child 120 in
// group 120, the groups are 100 and 120, so a grandchild 121 in group 120 counts too. A grandchild
// in a third group does not, since only direct children of the leader add groups.
std::vector<pid_t> appProzesse(pid_t gruppe) {
  const std::string fuehrer = std::to_string(gruppe);
  std::vector<std::string> gruppen{fuehrer};
  for (pid_t pid : allePids()) {
    const auto felder = procStat(pid);
    if (felder.size() > 5 && felder[4] == fuehrer && felder[5] != fuehrer) {
      gruppen.push_back(felder[5]);
    }
  }
  std::vector<pid_t> treffer;
  for (pid_t pid : allePids()) {
    const auto felder = procStat(pid);
    if (felder.size() > 5 && felder[3] != "Z" &&
        std::find(gruppen.begin(), gruppen.end(), felder[5]) != gruppen.end()) {
      treffer.push_back(pid);
    }
  }
  return treffer;
}

long long cpuTakte(pid_t gruppe) {
  long long summe = 0;
  for (pid_t pid : appProzesse(gruppe)) summe += cpuTakteVon(pid);
  return summe;
}

bool laufbereit(pid_t gruppe) {
  for (pid_t pid : appProzesse(gruppe)) {
    std::error_code fehler;
    // The stat file of a process gives the state of its main thread, so the threads are looked at
    // one by one.
    for (auto& faden :
         fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", fehler)) {
      const auto felder = statFelder(faden.path() / "stat");
      if (felder.size() > 3 && felder[3] == "R") return true;
    }
  }
  return false;
}

// Compares CPU sums taken one window apart and wants three quiet windows in a row. Sums of 500,
// 501, 502, 510, 510, 511, 512 differ by 1, 1, 8, 0, 1, 1, so `ruhig` goes 1, 2, 0, 1, 2, 3 and
// the answer comes after six windows. The quickest yes takes 750 ms. An application without live
// processes sums to 0 and counts as quiet.
bool warteAufRuhe(pid_t gruppe, double frist) {
  using namespace std::chrono_literals;
  // A blinking caret costs a tick now and then; a page at work costs many in this time. On a
  // loaded machine a busy process may get too little of a processor to show, but then one of its
  // threads waits to run.
  constexpr auto kFenster = 250ms;
  constexpr long long kHoechstens = 2;
  constexpr int kRuhigeFenster = 3;
  const auto ende = Uhr::now() + std::chrono::duration<double>(frist);
  int ruhig = 0;
  long long vorher = cpuTakte(gruppe);
  while (Uhr::now() < ende) {
    std::this_thread::sleep_for(kFenster);
    const long long jetzt = cpuTakte(gruppe);
    ruhig = jetzt - vorher <= kHoechstens && !laufbereit(gruppe) ? ruhig + 1 : 0;
    if (ruhig == kRuhigeFenster) return true;
    vorher = jetzt;
  }
  return false;
}

}  // namespace wivo::support
