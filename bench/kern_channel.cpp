// Lines from a child process through Kern to the main queue, beside a floor: a plain pipe reader
// that only cuts lines with memchr. Both read the same flooding fixture core.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "corelink/kern.h"
#include "tests/support/fake_queue.h"

extern char** environ;

namespace {

constexpr const char* kFlood = WIVO_FIXTURE_DIR "/kern_flood";
// Bytes per round; large enough that starting a round costs nothing in comparison.
constexpr std::size_t kRound = std::size_t{64} << 20;

long zeilenProRound(std::size_t length) {
  return static_cast<long>(std::max<std::size_t>(1, kRound / (length + 1)));
}

// CPU time of the whole host process, every thread included.
double processCpu() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Besides the rates, the host's CPU time per GiB: on a shared machine the throughput depends on
// what else runs, the work the host does for each byte much less so.
void tally(benchmark::State& state, long zeilen, std::size_t length, double cpu) {
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(zeilen) *
                       static_cast<double>(length + 1);
  state.SetItemsProcessed(state.iterations() * zeilen);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["host_cpu_ms_per_GiB"] = cpu * 1000 / (bytes / (1 << 30));
}

// A package folder holding the flooding fixture as the core.
class Package {
 public:
  Package() {
    std::string vorlage = (std::filesystem::temp_directory_path() / "wivo-bench-XXXXXX").string();
    folder_ = ::mkdtemp(vorlage.data());
    std::filesystem::create_symlink(kFlood, folder_ + "/" + wivo::kKernName);
  }
  ~Package() { std::filesystem::remove_all(folder_); }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

void KernChannel(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const long proRound = zeilenProRound(length);
  Package package;
  wivo::test::FakeQueue queue;
  wivo::Kern kern(queue, package.folder());
  long zeilen = 0;
  kern.zeileReceived = [&](std::string_view zeile) {
    benchmark::DoNotOptimize(zeile.data());
    ++zeilen;
  };
  if (kern.start()) {
    state.SkipWithError("core did not start");
    return;
  }
  const double cpu = processCpu();
  for (auto _ : state) {
    zeilen = 0;
    kern.send(std::to_string(proRound) + " " + std::to_string(length));
    while (zeilen < proRound) queue.waitAndDrain(1.0);
  }
  tally(state, proRound, length, processCpu() - cpu);
}

// The floor: the same core on plain pipes, one thread reading and counting lines. The second
// argument sets the pipe's size (0: the system's default of 64 KiB); Kern asks for 1 MiB.
void PipeFloor(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const long proRound = zeilenProRound(length);
  int a[2];
  int from[2];
  if (::pipe2(a, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) {
    state.SkipWithError("no pipes");
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, a[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from[1], STDOUT_FILENO);
  std::string path = kFlood;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  const int failure = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(a[0]);
  ::close(from[1]);
  if (state.range(1) > 0) ::fcntl(from[0], F_SETPIPE_SZ, static_cast<int>(state.range(1)));
  if (failure != 0) {
    state.SkipWithError("core did not start");
    return;
  }

  constexpr std::size_t kBuffer = std::size_t{1} << 20;
  const std::size_t capacity = std::max(kBuffer, 2 * (length + 1));
  std::unique_ptr<char[]> buffer(new char[capacity]);
  const double cpu = processCpu();
  for (auto _ : state) {
    const std::string command = std::to_string(proRound) + " " + std::to_string(length) + "\n";
    if (::write(a[1], command.data(), command.size()) < 0) break;
    long zeilen = 0;
    std::size_t opening = 0;
    std::size_t endAt = 0;
    while (zeilen < proRound) {
      if (capacity - endAt < (64 << 10)) {
        std::memmove(buffer.get(), buffer.get() + opening, endAt - opening);
        endAt -= opening;
        opening = 0;
      }
      const ssize_t n = ::read(from[0], buffer.get() + endAt, capacity - endAt);
      if (n <= 0) break;
      std::size_t search = endAt;
      endAt += static_cast<std::size_t>(n);
      while (const auto* lf = static_cast<const char*>(
                 std::memchr(buffer.get() + search, '\n', endAt - search))) {
        benchmark::DoNotOptimize(buffer.get() + opening);
        ++zeilen;
        opening = search = static_cast<std::size_t>(lf - buffer.get()) + 1;
      }
    }
  }
  ::close(a[1]);
  ::close(from[0]);
  const double used = processCpu() - cpu;
  ::waitpid(pid, nullptr, 0);
  tally(state, proRound, length, used);
}

}  // namespace

BENCHMARK(PipeFloor)
    ->Args({100, 0})
    ->Args({64 << 10, 0})
    ->Args({100, 1 << 20})
    ->Args({64 << 10, 1 << 20})
    ->Args({16 << 20, 1 << 20})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(KernChannel)
    ->Arg(100)
    ->Arg(64 << 10)
    ->Arg(16 << 20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
