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

constexpr const char* kFlut = WIVO_FIXTURE_DIR "/kern_flood";
// Bytes per round; large enough that starting a round costs nothing in comparison.
constexpr std::size_t kRunde = std::size_t{64} << 20;

long zeilenProRunde(std::size_t laenge) {
  return static_cast<long>(std::max<std::size_t>(1, kRunde / (laenge + 1)));
}

// CPU time of the whole host process, every thread included.
double prozessCpu() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Besides the rates, the host's CPU time per GiB: on a shared machine the throughput depends on
// what else runs, the work the host does for each byte much less so.
void zaehlen(benchmark::State& state, long zeilen, std::size_t laenge, double cpu) {
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(zeilen) *
                       static_cast<double>(laenge + 1);
  state.SetItemsProcessed(state.iterations() * zeilen);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["host_cpu_ms_per_GiB"] = cpu * 1000 / (bytes / (1 << 30));
}

// A package folder holding the flooding fixture as the core.
class Paket {
 public:
  Paket() {
    std::string vorlage = (std::filesystem::temp_directory_path() / "wivo-bench-XXXXXX").string();
    ordner_ = ::mkdtemp(vorlage.data());
    std::filesystem::create_symlink(kFlut, ordner_ + "/" + wivo::kKernName);
  }
  ~Paket() { std::filesystem::remove_all(ordner_); }
  const std::string& ordner() const { return ordner_; }

 private:
  std::string ordner_;
};

void KernKanal(benchmark::State& state) {
  const auto laenge = static_cast<std::size_t>(state.range(0));
  const long proRunde = zeilenProRunde(laenge);
  Paket paket;
  wivo::test::FakeQueue queue;
  wivo::Kern kern(queue, paket.ordner());
  long zeilen = 0;
  kern.zeileEmpfangen = [&](std::string_view zeile) {
    benchmark::DoNotOptimize(zeile.data());
    ++zeilen;
  };
  if (kern.starten()) {
    state.SkipWithError("core did not start");
    return;
  }
  const double cpu = prozessCpu();
  for (auto _ : state) {
    zeilen = 0;
    kern.senden(std::to_string(proRunde) + " " + std::to_string(laenge));
    while (zeilen < proRunde) queue.waitAndDrain(1.0);
  }
  zaehlen(state, proRunde, laenge, prozessCpu() - cpu);
}

// The floor: the same core on plain pipes, one thread reading and counting lines. The second
// argument sets the pipe's size (0: the system's default of 64 KiB); Kern asks for 1 MiB.
void PipeBoden(benchmark::State& state) {
  const auto laenge = static_cast<std::size_t>(state.range(0));
  const long proRunde = zeilenProRunde(laenge);
  int ein[2];
  int aus[2];
  if (::pipe2(ein, O_CLOEXEC) != 0 || ::pipe2(aus, O_CLOEXEC) != 0) {
    state.SkipWithError("no pipes");
    return;
  }
  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawn_file_actions_adddup2(&aktionen, ein[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&aktionen, aus[1], STDOUT_FILENO);
  std::string pfad = kFlut;
  char* argv[] = {pfad.data(), nullptr};
  pid_t pid = 0;
  const int fehler = ::posix_spawn(&pid, pfad.c_str(), &aktionen, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&aktionen);
  ::close(ein[0]);
  ::close(aus[1]);
  if (state.range(1) > 0) ::fcntl(aus[0], F_SETPIPE_SZ, static_cast<int>(state.range(1)));
  if (fehler != 0) {
    state.SkipWithError("core did not start");
    return;
  }

  constexpr std::size_t kPuffer = std::size_t{1} << 20;
  const std::size_t kapazitaet = std::max(kPuffer, 2 * (laenge + 1));
  std::unique_ptr<char[]> puffer(new char[kapazitaet]);
  const double cpu = prozessCpu();
  for (auto _ : state) {
    const std::string befehl = std::to_string(proRunde) + " " + std::to_string(laenge) + "\n";
    if (::write(ein[1], befehl.data(), befehl.size()) < 0) break;
    long zeilen = 0;
    std::size_t anfang = 0;
    std::size_t ende = 0;
    while (zeilen < proRunde) {
      if (kapazitaet - ende < (64 << 10)) {
        std::memmove(puffer.get(), puffer.get() + anfang, ende - anfang);
        ende -= anfang;
        anfang = 0;
      }
      const ssize_t n = ::read(aus[0], puffer.get() + ende, kapazitaet - ende);
      if (n <= 0) break;
      std::size_t suche = ende;
      ende += static_cast<std::size_t>(n);
      while (const auto* lf =
                 static_cast<const char*>(std::memchr(puffer.get() + suche, '\n', ende - suche))) {
        benchmark::DoNotOptimize(puffer.get() + anfang);
        ++zeilen;
        anfang = suche = static_cast<std::size_t>(lf - puffer.get()) + 1;
      }
    }
  }
  ::close(ein[1]);
  ::close(aus[0]);
  const double verbraucht = prozessCpu() - cpu;
  ::waitpid(pid, nullptr, 0);
  zaehlen(state, proRunde, laenge, verbraucht);
}

}  // namespace

BENCHMARK(PipeBoden)
    ->Args({100, 0})
    ->Args({64 << 10, 0})
    ->Args({100, 1 << 20})
    ->Args({64 << 10, 1 << 20})
    ->Args({16 << 20, 1 << 20})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(KernKanal)->Arg(100)->Arg(64 << 10)->Arg(16 << 20)->UseRealTime()->Unit(
    benchmark::kMillisecond);

BENCHMARK_MAIN();
