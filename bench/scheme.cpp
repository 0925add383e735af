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
constexpr std::int64_t kSizesKiB[] = {4, 1024, 64 * 1024};

std::string fileName(std::int64_t kib) { return std::to_string(kib) + "KiB.bin"; }

// ui/ with one file of each size, written in pieces so that creating them does not raise the peak
// resident set.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "wivo-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    base_ = pattern;
    fs::create_directories(base_ / "ui");
    for (auto kib : kSizesKiB) writeOut(fileName(kib), static_cast<std::size_t>(kib) * kKiB);
  }
  ~Folder() { fs::remove_all(base_); }
  std::string ui() const { return (base_ / "ui").string(); }

 private:
  void writeOut(const std::string& name, std::size_t groesse) {
    std::string piece(kMiB, '\0');
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 31 + 7);
    std::ofstream from(base_ / "ui" / name, std::ios::binary);
    for (std::size_t rest = groesse; rest > 0;) {
      std::size_t n = std::min(rest, kMiB);
      from.write(piece.data(), static_cast<std::streamsize>(n));
      rest -= n;
    }
  }
  fs::path base_;
};

const Folder& folder() {
  static Folder o;
  return o;
}

long maxrssKiB() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  return r.ru_maxrss;
}

// Resets the peak resident set to the current one (Linux 4.0 and later).
void resetPeak() {
  int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  [[maybe_unused]] auto n = ::write(fd, "5", 1);
  ::close(fd);
}

long statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string zeile;
  while (std::getline(status, zeile)) {
    if (zeile.starts_with(field + ":"))
      return std::strtol(zeile.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

std::uint64_t touch(const char* data, std::size_t size) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < size; i += 4096) sum += static_cast<unsigned char>(data[i]);
  if (size) sum += static_cast<unsigned char>(data[size - 1]);
  return sum;
}

std::string heapCopy(const std::string& path) {
  std::string content(fs::file_size(path), '\0');
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::size_t readBack = 0;
  while (readBack < content.size()) {
    ssize_t n = ::read(fd, content.data() + readBack, content.size() - readBack);
    if (n <= 0) break;
    readBack += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return content;
}

// Reads a streamed body in the toolkit's 8 KiB pieces into one buffer; a held one is touched.
std::uint64_t piecewise(const wivo::SchemeResponse& antwort) {
  if (!antwort.stream) return touch(antwort.body.data, antwort.body.size);
  char buffer[8192];
  std::uint64_t sum = 0;
  for (std::uint64_t offset = 0;;) {
    auto n = antwort.stream->read(offset, buffer, sizeof buffer);
    if (!n) std::abort();
    if (*n == 0) return sum;
    sum += static_cast<unsigned char>(buffer[0]);
    offset += *n;
  }
}

template <typename Serve>
void measure(benchmark::State& state, Serve serve) {
  const std::size_t groesse = static_cast<std::size_t>(state.range(0)) * kKiB;
  resetPeak();
  const long peakBefore = maxrssKiB();
  const long anonBefore = statusKiB("RssAnon");
  const long fileBefore = statusKiB("RssFile");
  for (auto _ : state) {
    auto held = serve();
    benchmark::DoNotOptimize(held);
  }
  state.counters["maxrss_delta_KiB"] = static_cast<double>(maxrssKiB() - peakBefore);
  {
    auto held = serve();
    state.counters["anon_delta_KiB"] = static_cast<double>(statusKiB("RssAnon") - anonBefore);
    state.counters["file_delta_KiB"] = static_cast<double>(statusKiB("RssFile") - fileBefore);
    benchmark::DoNotOptimize(held);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * groesse));
}

void BM_SchemeAntwort(benchmark::State& state) {
  const std::string ui = folder().ui();
  const std::string url = "wivo://app/" + fileName(state.range(0));
  measure(state, [&] {
    auto antwort = wivo::schemeAntwort(url, ui);
    if (!antwort || antwort->status != 200) std::abort();
    benchmark::DoNotOptimize(piecewise(*antwort));
    return antwort;
  });
}

void BM_HeapCopyToComparison(benchmark::State& state) {
  const std::string path = folder().ui() + "/" + fileName(state.range(0));
  measure(state, [&] {
    std::string content = heapCopy(path);
    benchmark::DoNotOptimize(touch(content.data(), content.size()));
    return content;
  });
}

BENCHMARK(BM_SchemeAntwort)
    ->ArgName("KiB")
    ->Arg(4)
    ->Arg(1024)
    ->Arg(64 * 1024)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeapCopyToComparison)
    ->ArgName("KiB")
    ->Arg(4)
    ->Arg(1024)
    ->Arg(64 * 1024)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
