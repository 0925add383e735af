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

constexpr const char* kTelemetry = "DOTNET_CLI_TELEMETRY_OPTOUT";

// The size asked of the system for the pipes to and from the core.
constexpr int kPipeGroesse = 1 << 20;

constexpr const char* kWatcherOption = "--kern-waechter";

std::string& watcherProgram() {
  static std::string program;
  return program;
}

// Every signal at its default and none blocked, as a program started from a shell would have
// them: the host ignores SIGPIPE, and ignored signals survive exec.
void resetSignals(posix_spawnattr_t& attribute, short further) {
  sigset_t all;
  sigset_t no;
  sigfillset(&all);
  sigemptyset(&no);
  posix_spawnattr_setsigdefault(&attribute, &all);
  posix_spawnattr_setsigmask(&attribute, &no);
  posix_spawnattr_setflags(
      &attribute, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | further));
}

}  // namespace

// std::strerror may share its buffer between threads; the category's message does not.
Error posixError(int failure) {
  return Error{"POSIX", failure, std::generic_category().message(failure)};
}

std::vector<std::string> environmentWithout(const char* const* env,
                                            std::initializer_list<std::string_view> without) {
  std::vector<std::string> from;
  for (const char* const* e = env; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool gone = false;
    for (std::string_view name : without) {
      gone = gone || (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
                      entry[name.size()] == '=');
    }
    if (!gone) from.emplace_back(entry);
  }
  return from;
}

std::variant<Process::Started, Error> Process::spawn(
    const std::string& path, const std::optional<std::vector<std::string>>& base, bool readError) {
  int a[2];
  int from[2];
  if (::pipe2(a, O_CLOEXEC) != 0) return posixError(errno);
  Fd readA(a[0]), writeA(a[1]);
  if (::pipe2(from, O_CLOEXEC) != 0) return posixError(errno);
  Fd readFrom(from[0]), writeFrom(from[1]);
  Fd errorReadFd, writeError;
  if (readError) {
    int f[2];
    if (::pipe2(f, O_CLOEXEC) != 0) return posixError(errno);
    errorReadFd = Fd(f[0]);
    writeError = Fd(f[1]);
  }

  std::vector<std::string> environment = base ? *base : environmentWithout(environ, {});
  const std::string telemetry = std::string(kTelemetry) + "=";
  std::erase_if(environment, [&](const std::string& e) { return e.starts_with(telemetry); });
  environment.push_back(telemetry + "1");
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string argv0 = path;
  char* argv[] = {argv0.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, readA.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, writeFrom.get(), STDOUT_FILENO);
  if (writeError) {
    posix_spawn_file_actions_adddup2(&actions, writeError.get(), STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attribute;
  posix_spawnattr_init(&attribute);
  // A process group of its own: Ctrl+C or a hang-up in the terminal that started the host goes to
  // the terminal's foreground group, and a core there would die of it before the host could send
  // its quit line. The host ends the core in order instead.
  posix_spawnattr_setpgroup(&attribute, 0);
  resetSignals(attribute, POSIX_SPAWN_SETPGROUP);

  pid_t pid = 0;
  const int failure = ::posix_spawn(&pid, path.c_str(), &actions, &attribute, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attribute);
  if (failure != 0) return posixError(failure);

  // Only the host's own ends stay open here, so the core sees end of input once the writer's end
  // closes, and the reader sees end of output once the core and its children are gone.
  readA.close();
  writeFrom.close();
  writeError.close();
  ::fcntl(writeA.get(), F_SETFL, ::fcntl(writeA.get(), F_GETFL) | O_NONBLOCK);
  ::fcntl(readFrom.get(), F_SETFL, ::fcntl(readFrom.get(), F_GETFL) | O_NONBLOCK);
  // A larger pipe lets a core write a big message in a few large pieces instead of waking the
  // reader for every 64 KiB. Where the system refuses, the default serves as well.
  ::fcntl(readFrom.get(), F_SETPIPE_SZ, kPipeGroesse);
  ::fcntl(writeA.get(), F_SETPIPE_SZ, kPipeGroesse);
  return Started{std::make_shared<Process>(pid), std::move(writeA), std::move(readFrom),
                 std::move(errorReadFd)};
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
  end_ = info.si_code == CLD_EXITED ? (info.si_status & 0xff) : (info.si_status | kSignal);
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

void Process::setWatcher(std::string program) { watcherProgram() = std::move(program); }

bool Process::startWatcher(std::chrono::milliseconds delay) {
  const std::string& program = watcherProgram();
  if (program.empty()) return false;
  Fd pidfd;
  {
    // Opened while the child cannot have been reaped, the pidfd names this very process for as
    // long as it is held: a signal through it can never reach another one given the pid later.
    std::lock_guard lock(mutex_);
    if (reaped_) return true;
    pidfd = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  }
  if (!pidfd) return false;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pidfd.get(), STDIN_FILENO);
  // Nothing else of the host: above all not its end of the core's input, which would keep the
  // core from seeing the end of it.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDIN_FILENO + 1);
  posix_spawnattr_t attribute;
  posix_spawnattr_init(&attribute);
  // A session of its own: neither a terminal's Ctrl+C nor its hang-up, once the host has gone,
  // ends the watcher before the core.
  resetSignals(attribute, POSIX_SPAWN_SETSID);
  std::string argv0 = program;
  std::string option = kWatcherOption;
  std::string ms = std::to_string(delay.count());
  char* argv[] = {argv0.data(), option.data(), ms.data(), nullptr};
  char* envp[] = {nullptr};
  pid_t watcher = 0;
  const int failure = ::posix_spawn(&watcher, program.c_str(), &actions, &attribute, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attribute);
  if (failure != 0) return false;
  // Reaped here while the host lives on; once it has gone, by whoever inherits it.
  std::thread([watcher] {
    while (::waitpid(watcher, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

std::optional<int> Process::asWatcher(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != kWatcherOption) return std::nullopt;
  const long ms = std::strtol(argv[2], nullptr, 10);
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const long long endAt = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + ms;
  // A pidfd is readable once its process has ended.
  pollfd waitIt{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long rest = endAt - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
    const int n = ::poll(&waitIt, 1, rest > 0 ? static_cast<int>(rest) : 0);
    if (n > 0) return 0;
    if (n == 0) break;
    if (errno != EINTR) return 1;
  }
  return ::syscall(SYS_pidfd_send_signal, STDIN_FILENO, SIGTERM, nullptr, 0) == 0 ? 0 : 1;
}

void Process::terminateAfter(std::shared_ptr<Process> process, std::chrono::milliseconds delay) {
  if (process->startWatcher(delay)) return;
  std::thread([process = std::move(process), delay] {
    std::this_thread::sleep_for(delay);
    process->terminate();
  }).detach();
}

}  // namespace wivo
