// Serving interface files over wivo: — the time to answer a request for a 1 MiB and a 64 MiB file
// (answer built and the body read in the toolkit's 8 KiB pieces, as it hands the bytes on), and
// the memory that serving costs. A 4 KiB file shows the fixed cost of a request. For
// comparison the same for reading the file into a heap buffer, the way a whole-file read would.
//
// Counters: maxrss_delta_KiB is the rise of the peak resident set over the run (the peak is reset
// before it where the kernel allows); anon_delta_KiB and file_delta_KiB split the resident set
// while one answer is held into heap-like and file-backed memory. The files sit in the page cache,
// so the figures are for a warm cache.

#include "services/scheme.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;
constexpr std::int64_t kGroessenKiB[] = {4, 1024, 64 * 1024};

std::string dateiName(std::int64_t kib) { return std::to_string(kib) + "KiB.bin"; }

// ui/ with one file of each size, written in pieces so that creating them does not raise the peak
// resident set.
class Ordner {
 public:
  Ordner() {
    std::string muster = (fs::temp_directory_path() / "wivo-bench-XXXXXX").string();
    if (!::mkdtemp(muster.data())) std::abort();
    basis_ = muster;
    fs::create_directories(basis_ / "ui");
    for (auto kib : kGroessenKiB) schreiben(dateiName(kib), static_cast<std::size_t>(kib) * kKiB);
  }
  ~Ordner() { fs::remove_all(basis_); }
  std::string ui() const { return (basis_ / "ui").string(); }

 private:
  void schreiben(const std::string& name, std::size_t groesse) {
    std::string stueck(kMiB, '\0');
    for (std::size_t i = 0; i < stueck.size(); ++i) stueck[i] = static_cast<char>(i * 31 + 7);
    std::ofstream aus(basis_ / "ui" / name, std::ios::binary);
    for (std::size_t rest = groesse; rest > 0;) {
      std::size_t n = std::min(rest, kMiB);
      aus.write(stueck.data(), static_cast<std::streamsize>(n));
      rest -= n;
    }
  }
  fs::path basis_;
};

const Ordner& ordner() {
  static Ordner o;
  return o;
}

long maxrssKiB() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  return r.ru_maxrss;
}

// Resets the peak resident set to the current one (Linux 4.0 and later).
void spitzeZuruecksetzen() {
  int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  [[maybe_unused]] auto n = ::write(fd, "5", 1);
  ::close(fd);
}

long statusKiB(const std::string& feld) {
  std::ifstream status("/proc/self/status");
  std::string zeile;
  while (std::getline(status, zeile)) {
    if (zeile.starts_with(feld + ":"))
      return std::strtol(zeile.c_str() + feld.size() + 1, nullptr, 10);
  }
  return -1;
}

std::uint64_t beruehren(const char* data, std::size_t size) {
  std::uint64_t summe = 0;
  for (std::size_t i = 0; i < size; i += 4096) summe += static_cast<unsigned char>(data[i]);
  if (size) summe += static_cast<unsigned char>(data[size - 1]);
  return summe;
}

std::string heapKopie(const std::string& pfad) {
  std::string inhalt(fs::file_size(pfad), '\0');
  int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
  std::size_t gelesen = 0;
  while (gelesen < inhalt.size()) {
    ssize_t n = ::read(fd, inhalt.data() + gelesen, inhalt.size() - gelesen);
    if (n <= 0) break;
    gelesen += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return inhalt;
}

// Reads a streamed body in the toolkit's 8 KiB pieces into one buffer; a held one is touched.
std::uint64_t stueckweise(const wivo::SchemeResponse& antwort) {
  if (!antwort.stream) return beruehren(antwort.body.data, antwort.body.size);
  char puffer[8192];
  std::uint64_t summe = 0;
  for (std::uint64_t offset = 0;;) {
    auto n = antwort.stream->read(offset, puffer, sizeof puffer);
    if (!n) std::abort();
    if (*n == 0) return summe;
    summe += static_cast<unsigned char>(puffer[0]);
    offset += *n;
  }
}

template <typename Bedienen>
void messen(benchmark::State& state, Bedienen bedienen) {
  const std::size_t groesse = static_cast<std::size_t>(state.range(0)) * kKiB;
  spitzeZuruecksetzen();
  const long spitzeVor = maxrssKiB();
  const long anonVor = statusKiB("RssAnon");
  const long dateiVor = statusKiB("RssFile");
  for (auto _ : state) {
    auto gehalten = bedienen();
    benchmark::DoNotOptimize(gehalten);
  }
  state.counters["maxrss_delta_KiB"] = static_cast<double>(maxrssKiB() - spitzeVor);
  {
    auto gehalten = bedienen();
    state.counters["anon_delta_KiB"] = static_cast<double>(statusKiB("RssAnon") - anonVor);
    state.counters["file_delta_KiB"] = static_cast<double>(statusKiB("RssFile") - dateiVor);
    benchmark::DoNotOptimize(gehalten);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * groesse));
}

void BM_SchemeAntwort(benchmark::State& state) {
  const std::string ui = ordner().ui();
  const std::string url = "wivo://app/" + dateiName(state.range(0));
  messen(state, [&] {
    auto antwort = wivo::schemeAntwort(url, ui);
    if (!antwort || antwort->status != 200) std::abort();
    benchmark::DoNotOptimize(stueckweise(*antwort));
    return antwort;
  });
}

void BM_HeapKopieZumVergleich(benchmark::State& state) {
  const std::string pfad = ordner().ui() + "/" + dateiName(state.range(0));
  messen(state, [&] {
    std::string inhalt = heapKopie(pfad);
    benchmark::DoNotOptimize(beruehren(inhalt.data(), inhalt.size()));
    return inhalt;
  });
}

BENCHMARK(BM_SchemeAntwort)
    ->ArgName("KiB")
    ->Arg(4)
    ->Arg(1024)
    ->Arg(64 * 1024)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeapKopieZumVergleich)
    ->ArgName("KiB")
    ->Arg(4)
    ->Arg(1024)
    ->Arg(64 * 1024)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
