#include "corelink/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace wivo {
namespace {

constexpr const char* kTelemetrie = "DOTNET_CLI_TELEMETRY_OPTOUT";

// The size asked of the system for the pipes to and from the core.
constexpr int kPipeGroesse = 1 << 20;

constexpr const char* kWaechterOption = "--kern-waechter";

std::string& waechterProgramm() {
  static std::string programm;
  return programm;
}

// Every signal at its default and none blocked, as a program started from a shell would have
// them: the host ignores SIGPIPE, and ignored signals survive exec.
void signaleZuruecksetzen(posix_spawnattr_t& attribute, short weitere) {
  sigset_t alle;
  sigset_t keine;
  sigfillset(&alle);
  sigemptyset(&keine);
  posix_spawnattr_setsigdefault(&attribute, &alle);
  posix_spawnattr_setsigmask(&attribute, &keine);
  posix_spawnattr_setflags(
      &attribute, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | weitere));
}

}  // namespace

// std::strerror may share its buffer between threads; the category's message does not.
Error posixError(int fehler) {
  return Error{"POSIX", fehler, std::generic_category().message(fehler)};
}

std::vector<std::string> umgebungOhne(const char* const* env,
                                      std::initializer_list<std::string_view> ohne) {
  std::vector<std::string> aus;
  for (const char* const* e = env; e != nullptr && *e != nullptr; ++e) {
    const std::string_view eintrag(*e);
    bool weg = false;
    for (std::string_view name : ohne) {
      weg = weg || (eintrag.size() > name.size() && eintrag.substr(0, name.size()) == name &&
                    eintrag[name.size()] == '=');
    }
    if (!weg) aus.emplace_back(eintrag);
  }
  return aus;
}

std::variant<Process::Started, Error> Process::spawn(
    const std::string& path, const std::optional<std::vector<std::string>>& basis,
    bool fehlerLesen) {
  int ein[2];
  int aus[2];
  if (::pipe2(ein, O_CLOEXEC) != 0) return posixError(errno);
  Fd einLesen(ein[0]), einSchreiben(ein[1]);
  if (::pipe2(aus, O_CLOEXEC) != 0) return posixError(errno);
  Fd ausLesen(aus[0]), ausSchreiben(aus[1]);
  Fd fehlerLesenFd, fehlerSchreiben;
  if (fehlerLesen) {
    int f[2];
    if (::pipe2(f, O_CLOEXEC) != 0) return posixError(errno);
    fehlerLesenFd = Fd(f[0]);
    fehlerSchreiben = Fd(f[1]);
  }

  std::vector<std::string> umgebung = basis ? *basis : umgebungOhne(environ, {});
  const std::string telemetrie = std::string(kTelemetrie) + "=";
  std::erase_if(umgebung, [&](const std::string& e) { return e.starts_with(telemetrie); });
  umgebung.push_back(telemetrie + "1");
  std::vector<char*> envp;
  envp.reserve(umgebung.size() + 1);
  for (auto& eintrag : umgebung) envp.push_back(eintrag.data());
  envp.push_back(nullptr);
  std::string argv0 = path;
  char* argv[] = {argv0.data(), nullptr};

  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawn_file_actions_adddup2(&aktionen, einLesen.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&aktionen, ausSchreiben.get(), STDOUT_FILENO);
  if (fehlerSchreiben) {
    posix_spawn_file_actions_adddup2(&aktionen, fehlerSchreiben.get(), STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&aktionen, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attribute;
  posix_spawnattr_init(&attribute);
  // A process group of its own: Ctrl+C or a hang-up in the terminal that started the host goes to
  // the terminal's foreground group, and a core there would die of it before the host could send
  // its quit line. The host ends the core in order instead.
  posix_spawnattr_setpgroup(&attribute, 0);
  signaleZuruecksetzen(attribute, POSIX_SPAWN_SETPGROUP);

  pid_t pid = 0;
  const int fehler = ::posix_spawn(&pid, path.c_str(), &aktionen, &attribute, argv, envp.data());
  posix_spawn_file_actions_destroy(&aktionen);
  posix_spawnattr_destroy(&attribute);
  if (fehler != 0) return posixError(fehler);

  // Only the host's own ends stay open here, so the core sees end of input once the writer's end
  // closes, and the reader sees end of output once the core and its children are gone.
  einLesen.close();
  ausSchreiben.close();
  fehlerSchreiben.close();
  ::fcntl(einSchreiben.get(), F_SETFL, ::fcntl(einSchreiben.get(), F_GETFL) | O_NONBLOCK);
  ::fcntl(ausLesen.get(), F_SETFL, ::fcntl(ausLesen.get(), F_GETFL) | O_NONBLOCK);
  // A larger pipe lets a core write a big message in a few large pieces instead of waking the
  // reader for every 64 KiB. Where the system refuses, the default serves as well.
  ::fcntl(ausLesen.get(), F_SETPIPE_SZ, kPipeGroesse);
  ::fcntl(einSchreiben.get(), F_SETPIPE_SZ, kPipeGroesse);
  return Started{std::make_shared<Process>(pid), std::move(einSchreiben), std::move(ausLesen),
                 std::move(fehlerLesenFd)};
}

void Process::terminate() {
  std::lock_guard lock(mutex_);
  if (!reaped_) ::kill(pid_, SIGTERM);
}

void Process::waitAndReap() {
  siginfo_t info{};
  // WNOWAIT leaves the ended child as a zombie, which keeps its pid taken until it is reaped
  // under the lock below.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
  ende_ = info.si_code == CLD_EXITED ? (info.si_status & 0xff) : (info.si_status | kSignal);
  running_ = false;
  std::lock_guard lock(mutex_);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

void Process::watch(std::shared_ptr<Process> process, std::function<void()> ended) {
  std::thread([process = std::move(process), ended = std::move(ended)] {
    process->waitAndReap();
    ended();
  }).detach();
}

void Process::waechterSetzen(std::string programm) { waechterProgramm() = std::move(programm); }

bool Process::waechterStarten(std::chrono::milliseconds delay) {
  const std::string& programm = waechterProgramm();
  if (programm.empty()) return false;
  Fd pidfd;
  {
    // Opened while the child cannot have been reaped, the pidfd names this very process for as
    // long as it is held: a signal through it can never reach another one given the pid later.
    std::lock_guard lock(mutex_);
    if (reaped_) return true;
    pidfd = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  }
  if (!pidfd) return false;

  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawn_file_actions_adddup2(&aktionen, pidfd.get(), STDIN_FILENO);
  // Nothing else of the host: above all not its end of the core's input, which would keep the
  // core from seeing the end of it.
  posix_spawn_file_actions_addclosefrom_np(&aktionen, STDIN_FILENO + 1);
  posix_spawnattr_t attribute;
  posix_spawnattr_init(&attribute);
  // A session of its own: neither a terminal's Ctrl+C nor its hang-up, once the host has gone,
  // ends the watcher before the core.
  signaleZuruecksetzen(attribute, POSIX_SPAWN_SETSID);
  std::string argv0 = programm;
  std::string option = kWaechterOption;
  std::string ms = std::to_string(delay.count());
  char* argv[] = {argv0.data(), option.data(), ms.data(), nullptr};
  char* envp[] = {nullptr};
  pid_t waechter = 0;
  const int fehler = ::posix_spawn(&waechter, programm.c_str(), &aktionen, &attribute, argv, envp);
  posix_spawn_file_actions_destroy(&aktionen);
  posix_spawnattr_destroy(&attribute);
  if (fehler != 0) return false;
  // Reaped here while the host lives on; once it has gone, by whoever inherits it.
  std::thread([waechter] {
    while (::waitpid(waechter, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

std::optional<int> Process::alsWaechter(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != kWaechterOption) return std::nullopt;
  const long ms = std::strtol(argv[2], nullptr, 10);
  timespec jetzt{};
  ::clock_gettime(CLOCK_MONOTONIC, &jetzt);
  const long long ende = jetzt.tv_sec * 1000LL + jetzt.tv_nsec / 1000000 + ms;
  // A pidfd is readable once its process has ended.
  pollfd warten{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    ::clock_gettime(CLOCK_MONOTONIC, &jetzt);
    const long long rest = ende - (jetzt.tv_sec * 1000LL + jetzt.tv_nsec / 1000000);
    const int n = ::poll(&warten, 1, rest > 0 ? static_cast<int>(rest) : 0);
    if (n > 0) return 0;
    if (n == 0) break;
    if (errno != EINTR) return 1;
  }
  return ::syscall(SYS_pidfd_send_signal, STDIN_FILENO, SIGTERM, nullptr, 0) == 0 ? 0 : 1;
}

void Process::terminateAfter(std::shared_ptr<Process> process, std::chrono::milliseconds delay) {
  if (process->waechterStarten(delay)) return;
  std::thread([process = std::move(process), delay] {
    std::this_thread::sleep_for(delay);
    process->terminate();
  }).detach();
}

}  // namespace wivo
