#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corelink/fd.h"
#include "corelink/process_end.h"
#include "platform/types.h"

namespace wivo {

// The core's child process, shared by the Kern and the threads that may outlive it (the reaper and
// the quit timer). Reaping and signalling share a lock, so SIGTERM can never reach another process
// that was given the pid after the core had been reaped.
class Process {
 public:
  // The pipes of a started core: the host's writing end of its standard input and reading end of
  // its standard output, both non-blocking.
  struct Started {
    std::shared_ptr<Process> process;
    Fd input;
    Fd output;
    // The reading end of its standard error, when that was asked for.
    Fd failure;
  };

  // Starts `path` in a process group of its own, with every signal at its default and
  // `environment` ("NAME=value" each; without, the host's environment as it is now) with telemetry
  // switched off. Its standard error goes to a pipe whose reading end comes back in `failure` when
  // `readError` is set, else to /dev/null.
  static std::variant<Started, Error> spawn(
      const std::string& path, const std::optional<std::vector<std::string>>& environment = {},
      bool readError = false);

  explicit Process(pid_t pid) : pid_(pid) {}
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Any thread. Sends SIGTERM unless the child has been reaped.
  void terminate();
  // Any thread. False once the child has ended, reaped or not.
  bool running() const { return running_; }
  // Any thread. How the child ended, once it has.
  std::optional<ProcessEnd> endAt() const {
    if (running_) return std::nullopt;
    const int s = end_;
    return ProcessEnd{(s & kSignal) != 0, s & ~kSignal};
  }

  // Starts a detached thread that waits for the child to end, reaps it and then calls `ended` on
  // that thread.
  static void watch(std::shared_ptr<Process> process, std::function<void()> ended);
  // Terminates the child after `delay` unless it has ended by then, whether or not its Kern, or
  // the host, still exists: a watcher process (`setWatcher`) holds the child by a pidfd and
  // sends SIGTERM; without one, or where it cannot start, a detached thread of the host does.
  static void terminateAfter(std::shared_ptr<Process> process, std::chrono::milliseconds delay);

  // The executable that runs the watcher, started as `<program> --kern-watcher <milliseconds>`
  // with the pidfd as its standard input; it calls `asWatcher` first thing. The host names
  // itself. Set once, before any thread starts.
  static void setWatcher(std::string program);
  // When `argv` is a watcher's: waits on the pidfd for that long, sends SIGTERM if the child is
  // still there and gives the exit status. Nothing otherwise.
  static std::optional<int> asWatcher(int argc, char** argv);

 private:
  // The reaper's thread; blocks until the child has ended and reaps it.
  void waitAndReap();
  // Starts the watcher process; false when there is none or it could not start.
  bool startWatcher(std::chrono::milliseconds delay);

  const pid_t pid_;
  static constexpr int kSignal = 1 << 16;
  std::atomic<int> end_{0};          // exit status, or signal | kSignal; written before `running_`
  std::atomic<bool> running_{true};  // written by the reaper, read anywhere
  std::mutex mutex_;                 // guards `reaped_` and every signal sent to `pid_`
  bool reaped_ = false;
};

Error posixError(int failure);

// The entries of `env` ("NAME=value" each, ending in a null pointer) without those named in
// `without`.
std::vector<std::string> environmentWithout(const char* const* env,
                                            std::initializer_list<std::string_view> without);

}  // namespace wivo
