// The benchmark driver: runs the host (with the bench core in a temporary package) and the floor
// side by side, interleaved, on the same page files, and prints a table of host against floor.
// Run it on an X display with a D-Bus session (scripts/bench.sh does both).
//
//   wivo_bench --paket <folder with wivonote> --kern <bench core> --boden <floor>
//              --seite <bench page folder> [--start N] [--laeufe N] [--flut N] [--rtt N]
//              [--wayland <socket of a Wayland compositor>]
//              [--editor <the editor page's bundled script>] [--tasten N]
// With --wayland, host and floor also run as clients of that compositor, interleaved with the runs
// on X in the same rounds, for start-up, memory and the small round trip. With --editor, both
// also open the editor page and have N keys typed into it from outside (X only).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/host/counter.h"
#include "bench/host/protocol.h"
#include "bench/host/screen.h"
#include "bench/host/typing.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"

extern char** environ;

namespace wivo::bench {
namespace {

namespace fs = std::filesystem;
using support::cpuTicksOf;
using support::processName;
using support::readFile;
using support::Start;
using support::startProgram;
using support::stopProgram;
using support::waitUntil;

constexpr std::size_t kMiB = 1024 * 1024;
// The longest wait for any answer; a slow flood of a million lines needs most of it.
constexpr double kDeadline = 300.0;

[[noreturn]] void cancel(const std::string& why) {
  std::cerr << "wivo_bench: " << why << "\n";
  std::exit(1);
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double quantile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

std::vector<std::string> words(const std::string& zeile) {
  std::istringstream s(zeile);
  std::vector<std::string> w;
  for (std::string x; s >> x;) w.push_back(x);
  return w;
}

// ---- /proc --------------------------------------------------------------------------------------

// A field of /proc/<pid>/status or smaps_rollup, in KiB; 0 when the process is gone.
long fieldKiB(const std::string& text, const std::string& name) {
  std::size_t pos = text.starts_with(name + ":") ? 0 : text.find("\n" + name + ":");
  if (pos == std::string::npos) return 0;
  if (pos > 0 || text[0] == '\n') ++pos;
  return std::strtol(text.c_str() + pos + name.size() + 1, nullptr, 10);
}

bool isKern(pid_t pid) { return processName(pid).starts_with("wivonote-kern"); }

// Every process below `root`: WebKit's processes (and any sandbox helpers), the core only when
// asked for.
std::vector<pid_t> descendants(pid_t root, bool withKern = false) {
  return support::descendants(root, withKern ? nullptr : isKern);
}

// CPU seconds (user + system) used so far by the process and each process below it, by name.
std::map<std::string, double> cpuSeconds(pid_t root) {
  std::map<std::string, double> from;
  std::vector<pid_t> all = descendants(root, true);
  all.push_back(root);
  const double tick = double(::sysconf(_SC_CLK_TCK));
  for (pid_t p : all) {
    const std::string name = processName(p);
    if (!name.empty()) from[name] += double(cpuTicksOf(p)) / tick;
  }
  return from;
}

struct Memory {
  double hostHwm = 0, hostRss = 0, hostPss = 0;  // MiB
  double allRss = 0, allPss = 0, allHwm = 0;     // host and WebKit's processes, MiB
  std::map<std::string, double> perProcessRss;   // by process name, MiB
  std::map<std::string, double> perProcessPss;   // by process name, MiB
};

Memory measureMemory(pid_t host) {
  Memory s;
  auto a = [&](pid_t pid, bool isHost) {
    const std::string p = "/proc/" + std::to_string(pid);
    const std::string status = readFile(p + "/status");
    const std::string rollup = readFile(p + "/smaps_rollup");
    const double hwm = fieldKiB(status, "VmHWM") / 1024.0;
    const double rss = fieldKiB(rollup, "Rss") / 1024.0;
    const double pss = fieldKiB(rollup, "Pss") / 1024.0;
    if (isHost) {
      s.hostHwm = hwm;
      s.hostRss = rss;
      s.hostPss = pss;
    }
    s.allHwm += hwm;
    s.allRss += rss;
    s.allPss += pss;
    s.perProcessRss[processName(pid)] += rss;
    s.perProcessPss[processName(pid)] += pss;
  };
  a(host, true);
  for (pid_t k : descendants(host)) a(k, false);
  return s;
}

// Resets the peak resident set of the process and its WebKit processes, where the kernel allows.
void resetPeak(pid_t host) {
  std::vector<pid_t> all = descendants(host);
  all.push_back(host);
  for (pid_t p : all) {
    std::ofstream f("/proc/" + std::to_string(p) + "/clear_refs");
    f << "5";
  }
}

// ---- Processes ----------------------------------------------------------------------------------

enum class Target { Host, Floor };
const char* name(Target z) { return z == Target::Host ? "host" : "floor"; }

struct Environment {
  fs::path base;     // the temporary folder
  fs::path package;  // host, bench core, ui/
  fs::path floor;    // the floor's executable
  std::vector<std::string> env;
  std::vector<std::string> envWayland;  // the same as a Wayland client; empty without a compositor
};

class Run {
 public:
  // `attempt` is added to the floor's WIVO_BODEN_VERSUCH (bench/floor/floor.cpp) for this run.
  Run(const Environment& u, Target target, int ordinal, bool wayland = false,
      const std::string& attempt = "")
      : target_(target) {
    const std::string stem = (u.base / ("fifo-" + std::to_string(ordinal))).string();
    controlPath_ = stem + "-steuer";
    resultPath_ = stem + "-ergebnis";
    if (::mkfifo(controlPath_.c_str(), 0600) != 0 || ::mkfifo(resultPath_.c_str(), 0600) != 0) {
      cancel("cannot make the FIFOs");
    }
    // Both ends held here, so neither side's open waits and neither sees an end while we live.
    control_ = ::open(controlPath_.c_str(), O_RDWR | O_CLOEXEC);
    result_ = ::open(resultPath_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);

    std::vector<std::string> env = wayland ? u.envWayland : u.env;
    if (!attempt.empty()) {
      constexpr std::string_view kName = "WIVO_BODEN_VERSUCH=";
      const auto alt = std::find_if(env.begin(), env.end(),
                                    [&](const std::string& e) { return e.starts_with(kName); });
      if (alt == env.end()) {
        env.push_back(std::string(kName) + attempt);
      } else {
        *alt += "," + attempt;
      }
    }
    env.push_back("WIVO_BENCH_STEUER=" + controlPath_);
    env.push_back("WIVO_BENCH_ERGEBNIS=" + resultPath_);
    std::vector<std::string> argv;
    if (target == Target::Host) {
      argv = {(u.package / "wivonote").string()};
    } else {
      argv = {u.floor.string(), (u.package / "ui").string()};
    }
    start_ = nowNs();
    // WebKit talks on standard output and error; WIVO_BENCH_AUSGABE=1 keeps what it says, for
    // looking into a failure.
    pid_ = startProgram(Start{.arguments = argv,
                              .environment = env,
                              .outputInherit = std::getenv("WIVO_BENCH_AUSGABE") != nullptr});
    if (pid_ < 0) cancel("cannot start " + argv[0]);
  }

  ~Run() {
    stop();
    ::close(control_);
    ::close(result_);
    ::unlink(controlPath_.c_str());
    ::unlink(resultPath_.c_str());
  }

  pid_t pid() const { return pid_; }
  std::int64_t start() const { return start_; }
  Target target() const { return target_; }

  void command(const std::string& zeile) { writeAll(control_, zeile + "\n"); }

  // The next line from the native end; `aside` runs about every 10 ms while waiting.
  std::string zeile(const std::function<void()>& aside = {}) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kDeadline);
    for (;;) {
      const auto lf = buffer_.find('\n');
      if (lf != std::string::npos) {
        std::string z = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return z;
      }
      if (std::chrono::steady_clock::now() > until) {
        cancel(std::string(name(target_)) + ": no answer within " + std::to_string(kDeadline) +
               " s");
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        cancel(std::string(name(target_)) + " ended unexpectedly");
      }
      pollfd fd{result_, POLLIN, 0};
      ::poll(&fd, 1, aside ? 10 : 200);
      if (aside) aside();
      char block[65536];
      const ssize_t n = ::read(result_, block, sizeof block);
      if (n > 0) buffer_.append(block, std::size_t(n));
    }
  }

  // Lines up to and including the next "ergebnis" line.
  std::vector<std::string> untilResult(const std::function<void()>& aside = {}) {
    std::vector<std::string> zeilen;
    do {
      zeilen.push_back(zeile(aside));
    } while (!zeilen.back().starts_with("ergebnis "));
    return zeilen;
  }

  void stop() {
    if (pid_ <= 0) return;
    const std::vector<pid_t> webkit = descendants(pid_);
    stopProgram(pid_, 10, false);
    pid_ = -1;
    // The next run must not share the machine with this one's WebKit processes.
    auto gone = [&] {
      for (pid_t k : webkit) {
        if (::kill(k, 0) == 0) return false;
      }
      return true;
    };
    if (!waitUntil(gone, 10)) {
      for (pid_t k : webkit) ::kill(k, SIGKILL);
    }
  }

 private:
  Target target_;
  std::string controlPath_, resultPath_;
  int control_ = -1, result_ = -1;
  pid_t pid_ = -1;
  std::int64_t start_ = 0;
  std::string buffer_;
};

// ---- Staging ------------------------------------------------------------------------------------

void writeFile(const fs::path& path, std::size_t bytes) {
  std::ofstream f(path, std::ios::binary);
  std::string block(kMiB, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = char('a' + (i * 7) % 26);
  for (std::size_t rest = bytes; rest > 0;) {
    const std::size_t n = std::min(rest, block.size());
    f.write(block.data(), std::streamsize(n));
    rest -= n;
  }
}

// The page of 200 small files: 100 style sheets and 100 scripts of about 1.5 KiB each.
void writeSmallSeite(const fs::path& ui) {
  fs::create_directories(ui / "klein");
  std::ofstream html(ui / "klein.html");
  html << "<!doctype html><html><head><meta charset=\"utf-8\">\n";
  const std::string fill(1400, '.');
  for (int i = 0; i < 100; ++i) {
    char n[8];
    std::snprintf(n, sizeof n, "%03d", i);
    std::ofstream(ui / "klein" / (std::string("k") + n + ".css"))
        << ".k" << n << " { color: #" << n << "; } /* " << fill << " */\n";
    std::ofstream(ui / "klein" / (std::string("k") + n + ".js"))
        << "window.kleinGeladen = (window.kleinGeladen || 0) + 1; // " << fill << "\n";
    html << "<link rel=\"stylesheet\" href=\"klein/k" << n << ".css\">\n";
    html << "<script src=\"klein/k" << n << ".js\"></script>\n";
  }
  html << "</head><body>small files</body></html>\n";
}

Environment build(const fs::path& packageSource, const fs::path& kern, const fs::path& floor,
                  const fs::path& seite, const fs::path& editor) {
  Environment u;
  std::string pattern = (fs::temp_directory_path() / "wivo-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) cancel("cannot make a temporary folder");
  u.base = pattern;
  u.package = u.base / "paket";
  u.floor = fs::absolute(floor);
  fs::create_directories(u.package);
  // A copy, not a link: the host finds its package by the real place of its executable.
  fs::copy_file(packageSource / "wivonote", u.package / "wivonote");
  fs::copy_file(kern, u.package / "wivonote-kern-x64");
  fs::copy(seite, u.package / "ui", fs::copy_options::recursive);
  writeFile(u.package / "ui" / "gross1.bin", kMiB);
  writeFile(u.package / "ui" / "gross64.bin", 64 * kMiB);
  writeFile(u.package / "ui" / "gross1024.bin", 1024 * kMiB);
  writeSmallSeite(u.package / "ui");
  if (!editor.empty()) fs::copy_file(editor, u.package / "ui" / "editor.js");
  for (const char* d : {"daten", "xdg/cache", "xdg/data", "xdg/config", "xdg/runtime"}) {
    fs::create_directories(u.base / d);
  }
  fs::permissions(u.base / "xdg/runtime", fs::perms::owner_all, fs::perm_options::replace);

  // Both programs see the same environment: the same empty caches and settings.
  static const std::set<std::string> kOwn = {
      "WIVONOTE_DATEN",  "WIVONOTE_ENTWICKLER", "XDG_CACHE_HOME",     "XDG_DATA_HOME",
      "XDG_CONFIG_HOME", "WIVO_BENCH_STEUER",   "WIVO_BENCH_ERGEBNIS"};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!kOwn.contains(entry.substr(0, entry.find('=')))) u.env.push_back(entry);
  }
  u.env.push_back("WIVONOTE_DATEN=" + (u.base / "daten").string());
  u.env.push_back("XDG_CACHE_HOME=" + (u.base / "xdg/cache").string());
  u.env.push_back("XDG_DATA_HOME=" + (u.base / "xdg/data").string());
  u.env.push_back("XDG_CONFIG_HOME=" + (u.base / "xdg/config").string());
  return u;
}

// ---- Measures -----------------------------------------------------------------------------------

struct Values {
  std::vector<double> startMs;
  std::vector<double> hintergrundMs, markMs;  // from the spawn to the screen, in start-up runs
  std::vector<Memory> memory;
  std::vector<Memory> memoryAfterSchema;  // once the files are fetched and the page is idle
  std::vector<double> rttUs;              // native clock, all runs pooled
  std::vector<double> rttSeiteP50Us;      // page clock, one per run
  std::map<std::size_t, std::vector<double>> hinMs, herMs;  // raw, one-way correction later
  std::vector<double> floodProS, floodJamMs;
  std::map<std::string, std::vector<double>> schemaMs;
  std::map<std::string, std::vector<double>> schemaPeakMiB;        // rise of the host's peak RSS
  std::map<std::string, std::vector<double>> schemaAnonMiB;        // rise of the host's anon RSS
  std::map<std::string, std::vector<double>> schemaAllPeakMiB;     // rise of all processes' peaks
  std::map<std::string, std::vector<double>> schemaAllHighestMiB;  // all processes' peaks
  // Typing: each key from outside to the first frame that shows it (all runs pooled, and each
  // run's own quantiles for the spread between runs), and the page's keydown to its next frame.
  std::vector<double> typingMs, typingSeiteMs;
  std::vector<double> typingRunP50, typingRunP90;
  int typingLost = 0;
  // CPU seconds of each step, by process name, one entry per run: where the time goes.
  std::map<std::string, std::map<std::string, std::vector<double>>> cpu;
  // Costs over time: wake-ups per second while the page idles (the host or floor process, and it
  // with every process below it), the start after the page cache was dropped, and the PSS of all
  // processes after the first minute and after an hour's worth of use.
  std::vector<double> emptyOwnProS, emptyAllProS;
  std::vector<double> coldMs;
  std::vector<double> durationPssMinute, durationPssAfter;
  // The same by process after each part of the long use, in the order taken (one run).
  std::vector<std::pair<std::string, Memory>> durationParts;
  // Large lines through a bare pipe of the host's size, by size (ms, one per message).
  std::map<std::size_t, std::vector<double>> pipeLargeMs;
  // Minor page faults of each step, the same way: fresh pages touched, whatever the load.
  std::map<std::string, std::map<std::string, std::vector<double>>> pageFaults;
};

// Runs one step and books the CPU time each process spent in it.
void step(Run& run, Values& w, const std::string& name, const std::function<void()>& tun) {
  const auto before = cpuSeconds(run.pid());
  const auto errorBefore = perProcess(run.pid(), pageFaultsOf);
  tun();
  for (const auto& [process, s] : cpuSeconds(run.pid())) {
    const auto v = before.find(process);
    w.cpu[name][process].push_back(s - (v == before.end() ? 0.0 : v->second));
  }
  for (const auto& [process, f] : perProcess(run.pid(), pageFaultsOf)) {
    const auto v = errorBefore.find(process);
    w.pageFaults[name][process].push_back(f - (v == errorBefore.end() ? 0.0 : v->second));
  }
}

std::optional<simdjson::dom::element> resultJson(simdjson::dom::parser& parser,
                                                 const std::string& zeile) {
  simdjson::dom::element e;
  if (parser.parse(zeile.substr(9)).get(e)) return std::nullopt;
  if (e["fehler"].error() == simdjson::SUCCESS) {
    cancel("the page reports: " + std::string(e["fehler"].get_string().value_unsafe()));
  }
  return e;
}

void measureRtt(Run& run, Values& w, std::size_t n, bool tally) {
  run.command("rtt " + std::to_string(n));
  simdjson::dom::parser parser;
  for (const auto& z : run.untilResult()) {
    if (!tally) continue;
    if (z.starts_with("rtt ")) {
      const auto t = words(z);
      for (std::size_t i = 2; i < t.size(); ++i) {
        w.rttUs.push_back(double(std::stoll(t[i]) - std::stoll(t[i - 1])) / 1e3);
      }
    } else if (auto e = resultJson(parser, z)) {
      w.rttSeiteP50Us.push_back((*e)["seite"]["p50"].get_double().value_unsafe() * 1e3);
    }
  }
}

void measureLarge(Run& run, Values& w, const std::string& direction, std::size_t bytes, int n) {
  run.command(direction + " " + std::to_string(bytes) + " " + std::to_string(n));
  auto& target = direction == "hin" ? w.hinMs[bytes] : w.herMs[bytes];
  for (const auto& z : run.untilResult()) {
    if (!z.starts_with(direction + " ")) continue;
    const auto t = words(z);
    target.push_back(double(std::stoll(t[3]) - std::stoll(t[2])) / 1e6);
  }
}

void measureFlood(Run& run, Values& w, long n) {
  run.command("flut " + std::to_string(n));
  simdjson::dom::parser parser;
  for (const auto& z : run.untilResult()) {
    if (auto e = z.starts_with("ergebnis ") ? resultJson(parser, z) : std::nullopt) {
      const double ms = (*e)["ms"].get_double().value_unsafe();
      w.floodProS.push_back(double(n) / (ms / 1e3));
      w.floodJamMs.push_back((*e)["stau"].get_double().value_unsafe());
    }
  }
}

void measureSchema(Run& run, Values& w, const std::string& art, int n) {
  // Settle, then take the baseline with fresh peaks.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  resetPeak(run.pid());
  const Memory before = measureMemory(run.pid());
  const std::string statusPath = "/proc/" + std::to_string(run.pid()) + "/status";
  const double anonBefore = fieldKiB(readFile(statusPath), "RssAnon") / 1024.0;
  double anonPeak = anonBefore;
  run.command("schema " + art + " " + std::to_string(n));
  simdjson::dom::parser parser;
  for (const auto& z : run.untilResult([&] {
         anonPeak = std::max(anonPeak, fieldKiB(readFile(statusPath), "RssAnon") / 1024.0);
       })) {
    if (auto e = z.starts_with("ergebnis ") ? resultJson(parser, z) : std::nullopt) {
      for (auto ms : (*e)["ms"].get_array())
        w.schemaMs[art].push_back(ms.get_double().value_unsafe());
    }
  }
  const Memory after = measureMemory(run.pid());
  w.schemaPeakMiB[art].push_back(after.hostHwm - before.hostRss);
  w.schemaAllPeakMiB[art].push_back(after.allHwm - before.allRss);
  w.schemaAllHighestMiB[art].push_back(after.allHwm);
  w.schemaAnonMiB[art].push_back(anonPeak - anonBefore);
}

double helloMs(Run& run) {
  for (;;) {
    const auto t = words(run.zeile());
    if (t.size() == 2 && t[0] == "hallo") return double(std::stoll(t[1]) - run.start()) / 1e6;
  }
}

// ---- The screen ---------------------------------------------------------------------------------

// Where the screen watch looks, on the window that host and floor place at the work area's
// origin (the whole screen of Xvfb, without a window manager): a patch far from anything the page
// paints, where only the window's colour ever shows, and one inside the page's mark.
constexpr Rect kHintergrundArea{1600, 800, 8, 8};
constexpr Rect kMarkArea{100, 260, 8, 8};
// Software rendering gives the colours exactly; a little room for rounding all the same.
constexpr int kColourTolerance = 2;

std::vector<Watch::Target> windowTargets() {
  return {{kHintergrundArea,
           [](const Probe& p) { return everywhere(p, kWindowFarbe, kColourTolerance); }},
          {kMarkArea, [](const Probe& p) { return everywhere(p, kMarkFarbe, kColourTolerance); }}};
}

// Waits until the last run's window has left the screen, so that its colours are not taken for
// the next run's.
void screenEmpty() {
  Screen screen;
  if (!screen.isOpen()) cancel("cannot open the X display to watch the screen");
  const auto emptyIt = [&] {
    for (const auto& target : windowTargets()) {
      const auto p = screen.take(target.area);
      if (!p) cancel("the screen is smaller than the watched patches");
      if (target.condition(*p)) return false;
    }
    return true;
  };
  if (!waitUntil(emptyIt, 10)) cancel("the last run's window stays on the screen");
}

// One start-up run: the page's first message and, when the screen is watched, when the window's
// colour and the page's mark first showed.
void startRun(const Environment& u, Target z, int ordinal, bool wayland, bool screen, Values& w) {
  std::optional<Watch> watch;
  if (screen) {
    screenEmpty();
    watch.emplace(windowTargets());
  }
  Run run(u, z, ordinal, wayland);
  w.startMs.push_back(helloMs(run));
  if (!watch) return;
  if (!watch->allUntil(nowNs() + 10'000'000'000)) {
    cancel(std::string(name(z)) + ": the window's colour or the page's mark never showed");
  }
  w.hintergrundMs.push_back(double(*watch->when(0) - run.start()) / 1e6);
  w.markMs.push_back(double(*watch->when(1) - run.start()) / 1e6);
}

struct Options {
  int startRuns = 10;
  int runs = 3;
  long flood = 1'000'000;
  // Small round trips per full run; more than the default give a profile of them time to sample.
  std::size_t rtt = 2000;
  int keys = 300;
  // Which measures run: start, fenster (the window's colour and the page's first paint on the
  // screen, in the start-up runs on X), speicher, rtt, hin, her, flut, schema, gib (the 1 GiB
  // file, with schema), tippen (typing into the editor page, with --editor), leerlauf (wake-ups
  // of an idle page); only when asked for: kalt (a start after the page cache is dropped, which
  // slows every other program on the machine for a moment), dauer (memory after long use, about
  // two minutes per program).
  std::set<std::string> only = {"start", "fenster", "speicher", "rtt",    "hin",     "her",
                                "flut",  "schema",  "gib",      "tippen", "leerlauf"};
  bool with(const std::string& mass) const { return only.contains(mass); }
  std::set<std::string> targets = {"host", "floor"};

  // The programs of round `i`; the order flips every round so that neither always goes first.
  std::vector<Target> row(int i) const {
    std::vector<Target> r;
    for (Target z : i % 2 ? std::vector{Target::Floor, Target::Host}
                          : std::vector{Target::Host, Target::Floor}) {
      if (targets.contains(name(z))) r.push_back(z);
    }
    return r;
  }
};

// ---- Costs over time ----------------------------------------------------------------------------

// Wake-ups per second while the page does nothing: context switches of every thread of the
// program's process, and of it with every process below it (the core included), over 5 s.
void measureIdle(Run& run, Values& w) {
  constexpr double kSeconds = 5;
  auto all = [&] {
    double sum = 0;
    for (const auto& [name, n] : perProcess(run.pid(), wakeupsOf)) sum += n;
    return sum;
  };
  const double ownBefore = double(wakeupsOf(run.pid())), allBefore = all();
  std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
  w.emptyOwnProS.push_back((double(wakeupsOf(run.pid())) - ownBefore) / kSeconds);
  w.emptyAllProS.push_back((all() - allBefore) / kSeconds);
}

// A start with nothing of either program in the page cache: everything written is written back
// first, then the cache is dropped (root only). False when the cache could not be dropped.
bool coldStart(const Environment& u, Target z, int ordinal, Values& w) {
  ::sync();
  {
    std::ofstream fallen("/proc/sys/vm/drop_caches");
    if (!(fallen << "3\n")) return false;
  }
  Run run(u, z, ordinal);
  w.coldMs.push_back(helloMs(run));
  return true;
}

// An hour's worth of use in a row, after the first minute: 100,000 small round trips, 1,000
// messages of 1 MiB each way and 10,000 resizes of the window (each a "fenster" event for the
// host's page), then the PSS of all processes once more, against the one after the first minute.
void durationRun(const Environment& u, Target z, int ordinal, Values& w) {
  Run run(u, z, ordinal);
  helloMs(run);
  Values any;
  measureRtt(run, any, 2000, false);
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
      std::chrono::nanoseconds(run.start() + 60'000'000'000)));
  auto part = [&](const std::string& name) {
    const Memory m = measureMemory(run.pid());
    w.durationParts.emplace_back(name, m);
    return m.allPss;
  };
  w.durationPssMinute.push_back(part("first minute"));
  for (int i = 0; i < 10; ++i) measureRtt(run, any, 10'000, false);
  part("100,000 round trips");
  measureLarge(run, any, "hin", kMiB, 1000);
  part("1,000 × 1 MiB page → core");
  measureLarge(run, any, "her", kMiB, 1000);
  part("1,000 × 1 MiB core → page");
  Keyboard x;
  const auto window = x.isOpen() ? x.windowOf(run.pid()) : std::nullopt;
  if (!window) cancel(std::string(name(z)) + ": no window on the X display to resize");
  for (int i = 0; i < 10'000; ++i) {
    x.setGroesse(window->width - (i % 2 ? 0 : 100), window->height - (i % 2 ? 0 : 100));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The resizes are taken in; a round trip after them waits for the page.
  measureRtt(run, any, 200, false);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  w.durationPssAfter.push_back(part("10,000 resizes, 2 s later"));
}

// Large lines through a bare pipe of the size the host asks for (1 MiB), written whole by one
// thread and read by another that only finds the line feed, from the write until the last byte
// is read: what the pipe alone costs the core's lines on their way to the host.
void measurePipeLarge(Values& w, std::size_t bytes, int n) {
  int endAll[2];
  if (::pipe2(endAll, O_CLOEXEC) != 0) cancel("pipe");
  ::fcntl(endAll[0], F_SETPIPE_SZ, int(kMiB));
  const std::string zeile = "U" + herPayload(bytes) + "\n";
  std::vector<char> buffer(zeile.size() + kMiB);
  for (int i = 0; i < n; ++i) {
    const std::int64_t t0 = nowNs();
    std::thread writer([&] { writeAll(endAll[1], zeile); });
    std::size_t there = 0;
    for (;;) {
      const ssize_t r = ::read(endAll[0], buffer.data() + there, buffer.size() - there);
      if (r <= 0) cancel("pipe read");
      const bool endAt = std::memchr(buffer.data() + there, '\n', std::size_t(r)) != nullptr;
      there += std::size_t(r);
      if (endAt) break;
    }
    w.pipeLargeMs[bytes].push_back(double(nowNs() - t0) / 1e6);
    writer.join();
  }
  ::close(endAll[0]);
  ::close(endAll[1]);
}

void fullRun(const Environment& u, Target target, int ordinal, const Options& o, Values& w,
             bool wayland = false) {
  Run run(u, target, ordinal, wayland);
  helloMs(run);
  // The page has posted; let the first paint and WebKit's start-up work settle.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  if (o.with("speicher")) w.memory.push_back(measureMemory(run.pid()));
  if (o.with("leerlauf")) measureIdle(run, w);
  // The small round trip also corrects the large messages' times, so it always runs.
  measureRtt(run, w, 200, false);  // warm-up: JIT, caches
  step(run, w, "rtt " + std::to_string(o.rtt), [&] { measureRtt(run, w, o.rtt, true); });
  // The scheme goes before the large messages and the flood: the garbage they leave would have
  // the page collect it while files are served.
  if (o.with("schema")) {
    step(run, w, "schema 1 MiB × 10", [&] { measureSchema(run, w, "1m", 10); });
    step(run, w, "schema 64 MiB × 3", [&] { measureSchema(run, w, "64m", 3); });
    if (o.with("gib")) step(run, w, "schema 1 GiB × 1", [&] { measureSchema(run, w, "1g", 1); });
    step(run, w, "schema 200 files × 5", [&] { measureSchema(run, w, "klein", 5); });
    if (o.with("speicher")) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      w.memoryAfterSchema.push_back(measureMemory(run.pid()));
    }
  }
  if (o.with("hin")) {
    step(run, w, "hin 1 MiB × 7", [&] { measureLarge(run, w, "hin", kMiB, 7); });
    step(run, w, "hin 16 MiB × 5", [&] { measureLarge(run, w, "hin", 16 * kMiB, 5); });
  }
  if (o.with("her")) {
    step(run, w, "her 1 MiB × 7", [&] { measureLarge(run, w, "her", kMiB, 7); });
    step(run, w, "her 16 MiB × 5", [&] { measureLarge(run, w, "her", 16 * kMiB, 5); });
  }
  if (o.with("flut")) step(run, w, "flut", [&] { measureFlood(run, w, o.flood); });
}

// Keys typed into the editor page from outside, each timed from the press to the first frame on
// the screen that differs where the caret is. The keys alternate between a letter and Backspace,
// so the line and the region watched stay the same, and nothing scrolls.
void typingRun(const Environment& u, Target target, int ordinal, const Options& o, Values& w,
               const std::string& attempt = "") {
  Run run(u, target, ordinal, false, attempt);
  helloMs(run);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  run.command("seite editor.html");
  helloMs(run);
  simdjson::dom::parser parser;
  double x = 0, top = 0, bottom = 0, pixel = 1;
  for (const auto& z : run.untilResult()) {
    if (auto e = resultJson(parser, z)) {
      x = (*e)["x"].get_double().value_unsafe();
      top = (*e)["oben"].get_double().value_unsafe();
      bottom = (*e)["unten"].get_double().value_unsafe();
      pixel = (*e)["pixel"].get_double().value_unsafe();
    }
  }
  // The first frames and the editor's parse of the note settle.
  std::this_thread::sleep_for(std::chrono::seconds(1));

  Keyboard keyboard;
  if (!keyboard.isOpen()) cancel(keyboard.failure());
  Screen screen;
  if (!screen.isOpen()) cancel("cannot open the X display to watch the screen");
  const auto window = keyboard.windowOf(run.pid());
  if (!window) cancel(std::string(name(target)) + ": no window on the X display");
  keyboard.focus();
  // The caret and the letter typed after it, with a little room on either side.
  const Rect um{window->x + int(x * pixel) - 4, window->y + int(top * pixel), int(24 * pixel),
                int((bottom - top) * pixel)};
  const auto region = onScreen(um, screen.width(), screen.height());
  if (!region) cancel(std::string(name(target)) + ": the caret is not on the screen");

  std::mt19937 random{unsigned(ordinal)};
  // A frame at 60 Hz: the pause before each key is drawn from it, so that keys arrive at every
  // phase of the program's frame clock, not always at the same one.
  std::uniform_int_distribution<int> offsetUs(0, 16'667);
  auto type = [&](int n, std::vector<double>* ms) {
    for (int i = 0; i < n; ++i) {
      std::optional<Probe> before;
      // The region must be still before the key: a late frame of the key before must not count.
      for (int attempt = 0; attempt < 50; ++attempt) {
        std::this_thread::sleep_for(std::chrono::microseconds(40'000 + offsetUs(random)));
        before = screen.take(*region);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto still = screen.take(*region);
        if (before && still && still->pixel == before->pixel) break;
      }
      if (!before) cancel("cannot read the screen");
      const auto t0 = keyboard.press(i % 2 ? "BackSpace" : "x");
      if (!t0) cancel("the X keyboard has no key for x or Backspace");
      // Each sample is a round trip through the X server, which also draws the program's frames;
      // a short pause keeps the samples from crowding those out, at 0.2 ms of resolution.
      const auto after = screen.waitIt(
          *region, [&](const Probe& p) { return p.pixel != before->pixel; }, *t0 + 1'000'000'000,
          std::chrono::microseconds(200));
      if (!after) {
        ++w.typingLost;
      } else if (ms) {
        ms->push_back(double(after->timeNs - *t0) / 1e6);
      }
    }
  };
  type(20, nullptr);  // warm-up: JIT, the editor's caches
  run.command("tippen");
  run.untilResult();
  std::vector<double> ms;
  step(run, w, "tippen " + std::to_string(o.keys), [&] { type(o.keys + o.keys % 2, &ms); });
  run.command("tippen");
  for (const auto& z : run.untilResult()) {
    if (auto e = resultJson(parser, z)) {
      std::size_t number = 0;
      for (auto v : (*e)["ms"].get_array()) {
        w.typingSeiteMs.push_back(v.get_double().value_unsafe());
        ++number;
      }
      // A key the page never saw would make the figures a guess.
      if (number != std::size_t(o.keys + o.keys % 2)) {
        cancel(std::string(name(target)) + ": the page saw " + std::to_string(number) + " of " +
               std::to_string(o.keys) + " keys");
      }
    }
  }
  w.typingMs.insert(w.typingMs.end(), ms.begin(), ms.end());
  w.typingRunP50.push_back(quantile(ms, 0.5));
  w.typingRunP90.push_back(quantile(ms, 0.9));
}

// 64-byte messages through a bare pipe to the bench core and back: the cost of the extra process
// hop that the host has and the floor has not.
std::vector<double> pipePingPong(const fs::path& kern, int n) {
  int hin[2], her[2];
  if (::pipe2(hin, O_CLOEXEC) || ::pipe2(her, O_CLOEXEC)) cancel("pipe");
  const pid_t pid = startProgram(Start{.arguments = {kern.string()},
                                       .environment = std::vector<std::string>{},
                                       .a = hin[0],
                                       .from = her[1],
                                       .outputInherit = true});
  if (pid < 0) cancel("bench core");
  ::close(hin[0]);
  ::close(her[1]);
  const std::string zeile = "R{\"r\":\"e" + std::string(63 - 1, 'x') + "\",\"z\":null}\n";
  std::vector<double> us;
  char buffer[4096];
  for (int i = 0; i < n; ++i) {
    const auto t0 = nowNs();
    writeAll(hin[1], zeile);
    std::size_t there = 0;
    while (there == 0 || buffer[there - 1] != '\n') {
      const ssize_t r = ::read(her[0], buffer + there, sizeof buffer - there);
      if (r <= 0) cancel("bench core ended");
      there += std::size_t(r);
    }
    if (i >= n / 10) us.push_back(double(nowNs() - t0) / 1e3);
  }
  ::close(hin[1]);
  ::close(her[0]);
  ::waitpid(pid, nullptr, 0);
  return us;
}

// ---- Report -------------------------------------------------------------------------------------

std::string number(double x, int places = 1) {
  if (std::isnan(x)) return "–";
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", places, x);
  return b;
}

struct Zeile {
  std::string mass;
  double host, floor;
  int places;
  std::string target;
  std::optional<bool> met;
};

void table(std::ostream& from, const std::vector<Zeile>& zeilen) {
  from << "| measure | host | floor | host/floor | target | met |\n";
  from << "|---|---:|---:|---:|---|:-:|\n";
  for (const auto& z : zeilen) {
    if (std::isnan(z.host) && std::isnan(z.floor)) continue;
    const bool both = !std::isnan(z.host) && !std::isnan(z.floor);
    from << "| " << z.mass << " | " << number(z.host, z.places) << " | "
         << number(z.floor, z.places) << " | " << number(z.host / z.floor, 2) << " | " << z.target
         << " | " << (z.met && both ? (*z.met ? "yes" : "**no**") : "") << " |\n";
  }
}

std::string commandOutput(const std::string& command) {
  std::string from;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char b[512];
    while (std::fgets(b, sizeof b, p)) from += b;
    ::pclose(p);
  }
  while (!from.empty() && from.back() == '\n') from.pop_back();
  return from;
}

std::string last() {
  const std::string l = readFile("/proc/loadavg");
  std::size_t endAt = 0;
  for (int i = 0; i < 3 && endAt != std::string::npos; ++i) endAt = l.find(' ', endAt + 1);
  return l.substr(0, endAt);
}

}  // namespace
}  // namespace wivo::bench

int main(int argc, char** argv) {
  using namespace wivo::bench;
  ::signal(SIGPIPE, SIG_IGN);
  Options o;
  fs::path package, kern, floor, seite, reporter, editor;
  std::string wayland;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--paket")
      package = v;
    else if (a == "--kern")
      kern = v;
    else if (a == "--boden")
      floor = v;
    else if (a == "--seite")
      seite = v;
    else if (a == "--start")
      o.startRuns = std::atoi(v);
    else if (a == "--laeufe")
      o.runs = std::atoi(v);
    else if (a == "--flut")
      o.flood = std::atol(v);
    else if (a == "--rtt")
      o.rtt = std::max<std::size_t>(2, std::strtoul(v, nullptr, 10));
    else if (a == "--nur") {
      o.only.clear();
      std::stringstream list(v);
      for (std::string m; std::getline(list, m, ',');) o.only.insert(m);
    } else if (a == "--ziele") {
      o.targets.clear();
      std::stringstream list(v);
      for (std::string m; std::getline(list, m, ',');) o.targets.insert(m);
    } else if (a == "--bericht")
      reporter = v;
    else if (a == "--wayland")
      wayland = v;
    else if (a == "--editor")
      editor = v;
    else if (a == "--tasten")
      o.keys = std::max(2, std::atoi(v));
    else
      cancel("unknown option " + a);
  }
  if (package.empty() || kern.empty() || floor.empty() || seite.empty()) {
    cancel(
        "usage: wivo_bench --paket DIR --kern FILE --boden FILE --seite DIR [--start N] "
        "[--laeufe N] [--flut N] [--rtt N] [--nur "
        "start,fenster,speicher,rtt,hin,her,flut,schema,gib,tippen,leerlauf,kalt,dauer] "
        "[--ziele host,floor] [--bericht FILE] [--wayland SOCKET] [--editor FILE] [--tasten N]");
  }
  if (editor.empty() && o.only.erase("tippen")) {
    std::cerr << "wivo_bench: no --editor, so no typing measure\n";
  }
  Environment u = build(package, kern, floor, seite, editor);
  if (!wayland.empty()) {
    for (const auto& e : u.env) {
      const std::string n = e.substr(0, e.find('='));
      if (n != "DISPLAY" && n != "GDK_BACKEND" && n != "WAYLAND_DISPLAY" &&
          n != "XDG_RUNTIME_DIR") {
        u.envWayland.push_back(e);
      }
    }
    u.envWayland.push_back("WAYLAND_DISPLAY=" + wayland);
    u.envWayland.push_back("GDK_BACKEND=wayland");
    u.envWayland.push_back("XDG_RUNTIME_DIR=" + (u.base / "xdg/runtime").string());
  }

  const std::string lastBefore = last();
  const auto onset = std::chrono::steady_clock::now();
  Values host, floorW, hostWl, floorWl;
  // Typing only: the floor painting without accelerated compositing, as the host does.
  Values floorWithoutAc;
  auto values = [&](Target z) -> Values& { return z == Target::Host ? host : floorW; };
  auto valuesWl = [&](Target z) -> Values& { return z == Target::Host ? hostWl : floorWl; };
  // On Wayland only memory and the small round trip, which every full run measures.
  Options oWl = o;
  oWl.only.clear();
  if (o.with("speicher")) oWl.only.insert("speicher");
  int ordinal = 0;

  // Start-up first, then the full runs, host and floor interleaved.
  const bool startRounds = o.with("start") || o.with("fenster");
  // The session's services start with the first program that asks for them (the accessibility
  // bus, for one): a start of each that is not counted keeps that out of the first round.
  if (startRounds) {
    Values discarded;
    for (Target z : o.row(0)) startRun(u, z, ordinal++, false, false, discarded);
  }
  for (int i = 0; i < (startRounds ? o.startRuns : 0); ++i) {
    for (Target z : o.row(i)) startRun(u, z, ordinal++, false, o.with("fenster"), values(z));
    for (Target z : u.envWayland.empty() ? std::vector<Target>{} : o.row(i)) {
      startRun(u, z, ordinal++, true, false, valuesWl(z));
    }
    std::cerr << "start-up round " << i + 1 << "/" << o.startRuns << " done\n";
  }
  const bool full = o.with("speicher") || o.with("rtt") || o.with("hin") || o.with("her") ||
                    o.with("flut") || o.with("schema") || o.with("leerlauf");
  for (int i = 0; i < (full ? o.runs : 0); ++i) {
    for (Target z : o.row(i)) {
      fullRun(u, z, ordinal++, o, values(z));
      std::cerr << "full run " << i + 1 << "/" << o.runs << " " << name(z) << " done\n";
    }
    for (Target z : u.envWayland.empty() ? std::vector<Target>{} : o.row(i)) {
      fullRun(u, z, ordinal++, oWl, valuesWl(z), true);
      std::cerr << "full run " << i + 1 << "/" << o.runs << " " << name(z) << " on Wayland done\n";
    }
  }
  for (int i = 0; i < (o.with("tippen") ? o.runs : 0); ++i) {
    for (Target z : o.row(i)) {
      typingRun(u, z, ordinal++, o, values(z));
      std::cerr << "typing run " << i + 1 << "/" << o.runs << " " << name(z) << " done\n";
      if (z != Target::Floor) continue;
      typingRun(u, z, ordinal++, o, floorWithoutAc, "hwnie");
      std::cerr << "typing run " << i + 1 << "/" << o.runs
                << " floor without accelerated compositing done\n";
    }
  }
  // Costs over time: each program in turn, one round each.
  if (o.with("kalt")) {
    for (Target z : o.row(0)) {
      if (!coldStart(u, z, ordinal++, values(z))) {
        std::cerr << "wivo_bench: cannot drop the page cache (root only): no cold start\n";
        break;
      }
      std::cerr << "cold start " << name(z) << " done\n";
    }
  }
  for (Target z : o.with("dauer") ? o.row(0) : std::vector<Target>{}) {
    durationRun(u, z, ordinal++, values(z));
    std::cerr << "long use " << name(z) << " done\n";
  }
  if (o.with("her")) {
    measurePipeLarge(host, kMiB, 7);
    measurePipeLarge(host, 16 * kMiB, 5);
  }
  const std::vector<double> pipe = pipePingPong(u.package / "wivonote-kern-x64", 2000);
  fs::remove_all(u.base);

  auto mMemory = [](const Values& w, double Memory::*field) {
    std::vector<double> v;
    for (const auto& s : w.memory) v.push_back(s.*field);
    return median(v);
  };
  auto largest = [](const std::vector<double>& v) {
    return v.empty() ? NAN : *std::max_element(v.begin(), v.end());
  };
  auto big = [](const std::map<std::size_t, std::vector<double>>& m, std::size_t b) {
    auto i = m.find(b);
    return i == m.end() ? NAN : median(i->second);
  };
  const double hostRtt50 = quantile(host.rttUs, 0.5), floorRtt50 = quantile(floorW.rttUs, 0.5);
  const double hostRtt99 = quantile(host.rttUs, 0.99), floorRtt99 = quantile(floorW.rttUs, 0.99);

  std::vector<Zeile> z;
  const double s50h = median(host.startMs), s50b = median(floorW.startMs);
  z.push_back(
      {"start-up to the page's first message, median of " + std::to_string(o.startRuns) + " (ms)",
       s50h, s50b, 0, "≤ 1.05 × floor", s50h <= 1.05 * s50b});
  const double hgH = median(host.hintergrundMs), hgB = median(floorW.hintergrundMs);
  z.push_back({"start-up to the window's colour on screen, median of " +
                   std::to_string(o.startRuns) + " (ms)",
               hgH, hgB, 0, "≤ floor", hgH <= hgB});
  const double mH = median(host.markMs), mB = median(floorW.markMs);
  z.push_back({"start-up to the page's first paint on screen, median of " +
                   std::to_string(o.startRuns) + " (ms)",
               mH, mB, 0, "≤ floor", mH <= mB});
  const double hwmH = mMemory(host, &Memory::hostHwm);
  const double hwmB = mMemory(floorW, &Memory::hostHwm);
  z.push_back(
      {"peak RSS of the host process (MiB)", hwmH, hwmB, 1, "≤ floor + 5 MiB", hwmH <= hwmB + 5});
  z.push_back({"RSS of the host process (MiB)",
               mMemory(host, &Memory::hostRss),
               mMemory(floorW, &Memory::hostRss),
               1,
               "",
               {}});
  const double rssH = mMemory(host, &Memory::allRss);
  const double rssB = mMemory(floorW, &Memory::allRss);
  z.push_back(
      {"RSS, host + WebKit processes (MiB)", rssH, rssB, 1, "≤ 1.05 × floor", rssH <= 1.05 * rssB});
  const double pssH = mMemory(host, &Memory::allPss);
  const double pssB = mMemory(floorW, &Memory::allPss);
  z.push_back(
      {"PSS, host + WebKit processes (MiB)", pssH, pssB, 1, "≤ 0.85 × floor", pssH <= 0.85 * pssB});
  if (!host.memoryAfterSchema.empty() || !floorW.memoryAfterSchema.empty()) {
    auto after = [](const Values& w) {
      std::vector<double> v;
      for (const auto& s : w.memoryAfterSchema) v.push_back(s.allPss);
      return median(v);
    };
    const double h = after(host), b = after(floorW);
    z.push_back({"PSS, host + WebKit processes, after the scheme's fetches (MiB)", h, b, 1,
                 "≤ 0.85 × floor", h <= 0.85 * b});
  }
  z.push_back({"round trip 64 B, p50 (µs)", hostRtt50, floorRtt50, 0, "≤ floor + 40 µs",
               hostRtt50 <= floorRtt50 + 40});
  z.push_back({"round trip 64 B, p99 (µs)", hostRtt99, floorRtt99, 0, "≤ 1.3 × floor",
               hostRtt99 <= 1.3 * floorRtt99});
  // A large message is timed against a small one: page → native from the mark that went just
  // before it, native → page until the small acknowledgement is back. Half a small round trip
  // corrects each to the one-way time.
  for (std::size_t b : {kMiB, 16 * kMiB}) {
    const std::string g = b == kMiB ? "1 MiB" : "16 MiB";
    const double h = big(host.hinMs, b) + hostRtt50 / 2e3;
    const double f = big(floorW.hinMs, b) + floorRtt50 / 2e3;
    z.push_back(
        {"page → core (floor: native), " + g + " (ms)", h, f, 1, "≤ 1.15 × floor", h <= 1.15 * f});
  }
  for (std::size_t b : {kMiB, 16 * kMiB}) {
    const std::string g = b == kMiB ? "1 MiB" : "16 MiB";
    const double h = big(host.herMs, b) - hostRtt50 / 2e3;
    const double f = big(floorW.herMs, b) - floorRtt50 / 2e3;
    const double limit = b == kMiB ? 1.0 : 0.9;
    z.push_back({"core (floor: native) → page, " + g + " (ms)", h, f, 1,
                 "≤ " + number(limit) + " × floor", h <= limit * f});
  }
  for (std::size_t b : {kMiB, 16 * kMiB}) {
    // The host's column only: the floor has no pipe.
    z.push_back({std::string("the pipe alone, the same line written whole and read, ") +
                     (b == kMiB ? "1 MiB" : "16 MiB") + " (ms)",
                 big(host.pipeLargeMs, b),
                 NAN,
                 2,
                 "",
                 {}});
  }
  const double fH = median(host.floodProS) / 1e3, fB = median(floorW.floodProS) / 1e3;
  z.push_back({"flood of " + std::to_string(o.flood) + " lines, 1000 lines/s, median", fH, fB, 0,
               "≥ 1.0 × floor", fH >= fB});
  const double stH = largest(host.floodJamMs), stB = largest(floorW.floodJamMs);
  z.push_back({"flood: longest gap of the page's 10 ms timer, worst run (ms)", stH, stB, 0,
               "≤ floor + 10 ms", stH <= stB + 10});
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"1m", "1 MiB file"},
      {"64m", "64 MiB file"},
      {"1g", "1 GiB file read as a stream"},
      {"klein", "page of 200 small files"}};
  for (const auto& [art, title] : kinds) {
    const double h = median(host.schemaMs[art]), f = median(floorW.schemaMs[art]);
    z.push_back(
        {"scheme: " + title + ", median (ms)", h, f, 1, "≤ floor (+5% noise)", h <= 1.05 * f});
  }
  for (const auto& [art, title] : kinds) {
    z.push_back({"scheme: " + title + ", rise of the host process's peak RSS (MiB)",
                 largest(host.schemaPeakMiB[art]),
                 largest(floorW.schemaPeakMiB[art]),
                 1,
                 "",
                 {}});
    // Serving a file at constant memory: the host hands WebKit only a few MiB ahead of what the
    // web process has taken, whatever the file's size.
    const double a = largest(host.schemaAnonMiB[art]);
    const double b = largest(floorW.schemaAnonMiB[art]);
    const bool big = art == "64m" || art == "1g";
    z.push_back({"scheme: " + title + ", rise of the host process's anonymous RSS (MiB)", a, b, 1,
                 big ? "≤ 16 MiB" : "", big ? std::optional<bool>(a <= 16) : std::nullopt});
    const double ah = largest(host.schemaAllPeakMiB[art]);
    const double ab = largest(floorW.schemaAllPeakMiB[art]);
    z.push_back(
        {"scheme: " + title + ", rise of all processes' peak RSS (MiB)", ah, ab, 1, "", {}});
    // The rise counts from each program's own state before the step, and a web process that has
    // just given memory back starts lower; what the machine has to find is the peak itself.
    const double hh = largest(host.schemaAllHighestMiB[art]);
    const double hb = largest(floorW.schemaAllHighestMiB[art]);
    z.push_back({"scheme: " + title + ", all processes' peak RSS during the step (MiB)", hh, hb, 1,
                 big ? "≤ floor (+5% noise)" : "",
                 big ? std::optional<bool>(hh <= 1.05 * hb) : std::nullopt});
  }

  // Costs over time.
  {
    const double eh = median(host.emptyOwnProS), eb = median(floorW.emptyOwnProS);
    z.push_back({"idle page: wake-ups/s of the host (floor) process", eh, eb, 1,
                 "≤ 1/s and ≤ floor", eh <= 1 && eh <= eb});
    const double ah = median(host.emptyAllProS), ab = median(floorW.emptyAllProS);
    z.push_back({"idle page: wake-ups/s of all processes (host: the core included)", ah, ab, 1,
                 "≤ floor", ah <= ab});
    const double kh = median(host.coldMs), kb = median(floorW.coldMs);
    z.push_back(
        {"cold start (page cache dropped) to the page's first message (ms)", kh, kb, 0, "", {}});
    for (auto [title, field] :
         {std::pair{"PSS, all processes, after the first minute (MiB)", &Values::durationPssMinute},
          std::pair{"PSS, all processes, after an hour's worth of use (MiB)",
                    &Values::durationPssAfter}}) {
      z.push_back({title, median(host.*field), median(floorW.*field), 1, "", {}});
    }
    const double dh = median(host.durationPssAfter) / median(host.durationPssMinute);
    const double db = median(floorW.durationPssAfter) / median(floorW.durationPssMinute);
    z.push_back({"PSS after an hour's worth of use / after the first minute", dh, db, 2,
                 "host ≤ 1.05", dh <= 1.05});
  }

  // What counts as measurable for typing: how far the floor's quantile moves between its own runs.
  // A difference within it is one that a second floor could show against the first.
  auto span = [](const std::vector<double>& v) {
    if (v.size() < 2) return double(NAN);
    const auto [small, big] = std::minmax_element(v.begin(), v.end());
    return *big - *small;
  };
  for (const Values* floor : {&floorW, &floorWithoutAc}) {
    const std::string how =
        floor == &floorW ? "" : ", floor without accelerated compositing as the host";
    for (double q : {0.5, 0.9}) {
      const std::string p = q == 0.5 ? "p50" : "p90";
      auto runs = [&](const Values& w) { return q == 0.5 ? w.typingRunP50 : w.typingRunP90; };
      const double s = span(runs(*floor));
      const double h = quantile(host.typingMs, q), f = quantile(floor->typingMs, q);
      // One run has no spread, and so no judgement.
      z.push_back({"typing: key to the frame that shows it, " + p + how + " (ms)", h, f, 1,
                   "≤ floor + the floor's spread of the " + p + " between runs (" +
                       (std::isnan(s) ? "needs two runs" : number(s) + " ms") + ")",
                   std::isnan(s) ? std::nullopt : std::optional<bool>(h <= f + s)});
    }
    for (double q : {0.5, 0.9}) {
      z.push_back({std::string("typing, in the page: keydown to the next animation frame, ") +
                       (q == 0.5 ? "p50" : "p90") + how + " (ms)",
                   quantile(host.typingSeiteMs, q),
                   quantile(floor->typingSeiteMs, q),
                   0,
                   "",
                   {}});
    }
  }

  std::ostringstream from;
  utsname un{};
  ::uname(&un);
  from << "## Machine\n\n";
  from << "- " << commandOutput("grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'")
       << ", " << std::thread::hardware_concurrency() << " logical CPUs, "
       << commandOutput("awk '/MemTotal/ {printf \"%.0f GiB\", $2/1048576}' /proc/meminfo") << "\n";
  from << "- " << un.sysname << " " << un.release << ", WebKitGTK "
       << commandOutput("pkg-config --modversion webkit2gtk-4.1") << ", GTK "
       << commandOutput("pkg-config --modversion gtk+-3.0") << ", Xvfb "
       << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "?") << " 1920x1080x24\n";
  from << "- load average (1, 5, 15 min) at the start " << lastBefore << ", at the end " << last()
       << "; run took "
       << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - onset)
              .count()
       << " s\n";
  from << "\n## Results\n\n";
  table(from, z);
  if (!pipe.empty()) {
    from << "\nReference: a bare pipe ping-pong of 64 bytes with the bench core: p50 "
         << number(quantile(pipe, 0.5), 0) << " µs, p99 " << number(quantile(pipe, 0.99), 0)
         << " µs.\n";
  }
  if (!host.markMs.empty() || !floorW.markMs.empty()) {
    from << "\nStart-up by run, in the order run (ms: window's colour / first paint / first "
            "message):\n\n";
    for (auto* w : {&host, &floorW}) {
      from << "- " << (w == &host ? "host" : "floor") << ":";
      for (std::size_t i = 0; i < w->markMs.size(); ++i) {
        from << " " << number(w->hintergrundMs[i], 0) << "/" << number(w->markMs[i], 0) << "/"
             << number(w->startMs[i], 0);
      }
      from << "\n";
    }
  }
  if (!host.typingMs.empty() || !floorW.typingMs.empty()) {
    from << "\nTyping, p50 / p90 of each run (ms):";
    for (auto* w : {&host, &floorW, &floorWithoutAc}) {
      from << (w == &host ? " host" : w == &floorW ? "; floor" : "; floor without compositing");
      for (std::size_t i = 0; i < w->typingRunP50.size(); ++i) {
        from << " " << number(w->typingRunP50[i]) << "/" << number(w->typingRunP90[i]);
      }
      if (w->typingLost) from << " (" << w->typingLost << " keys showed nothing within 1 s)";
    }
    from << ".\n";
  }
  if (!host.memory.empty() && !floorW.memory.empty()) {
    from << "\nResident set by process, median run (MiB):\n\n";
    for (auto* w : {&host, &floorW}) {
      const auto& s = w->memory[w->memory.size() / 2];
      from << "- " << (w == &host ? "host" : "floor") << ":";
      for (const auto& [n, r] : s.perProcessRss) from << " " << n << " " << number(r);
      from << "\n";
    }
  }
  from << "\nCPU time by process and step, median of the runs (ms):\n\n";
  for (auto* w : {&host, &floorW, &floorWithoutAc}) {
    for (const auto& [name, processes] : w->cpu) {
      from << "- "
           << (w == &host     ? "host"
               : w == &floorW ? "floor"
                              : "floor without compositing")
           << ", " << name << ":";
      for (const auto& [process, s] : processes)
        from << " " << process << " " << number(median(s) * 1e3, 0);
      from << "\n";
    }
  }
  if (!host.durationParts.empty() || !floorW.durationParts.empty()) {
    from << "\nPSS by process after each part of the long use (MiB):\n\n";
    for (auto* w : {&host, &floorW}) {
      for (const auto& [part, m] : w->durationParts) {
        from << "- " << (w == &host ? "host" : "floor") << ", " << part << ":";
        for (const auto& [n, pss] : m.perProcessPss) from << " " << n << " " << number(pss);
        from << "\n";
      }
    }
  }
  from << "\nMinor page faults by process and step, median of the runs (thousands):\n\n";
  for (auto* w : {&host, &floorW}) {
    for (const auto& [name, processes] : w->pageFaults) {
      from << "- " << (w == &host ? "host" : "floor") << ", " << name << ":";
      for (const auto& [process, f] : processes)
        from << " " << process << " " << number(median(f) / 1e3, 1);
      from << "\n";
    }
  }
  if (!u.envWayland.empty()) {
    from << "\n## X and Wayland\n\nThe same programs as clients of the Wayland compositor, in the "
            "same rounds:\n\n";
    from << "| measure | host, X | host, Wayland | floor, X | floor, Wayland | host/floor, Wayland "
            "|\n|---|---:|---:|---:|---:|---:|\n";
    auto zeile = [&](const std::string& mass, auto value, int places) {
      const double hx = value(host), hw = value(hostWl), bx = value(floorW), bw = value(floorWl);
      from << "| " << mass << " | " << number(hx, places) << " | " << number(hw, places) << " | "
           << number(bx, places) << " | " << number(bw, places) << " | " << number(hw / bw, 2)
           << " |\n";
    };
    zeile(
        "start-up to the page's first message, median (ms)",
        [](const Values& w) { return median(w.startMs); }, 0);
    zeile(
        "PSS, host + WebKit processes (MiB)",
        [&](const Values& w) { return mMemory(w, &Memory::allPss); }, 1);
    zeile(
        "RSS of the host process (MiB)",
        [&](const Values& w) { return mMemory(w, &Memory::hostRss); }, 1);
    zeile(
        "round trip 64 B, p50 (µs)", [](const Values& w) { return quantile(w.rttUs, 0.5); }, 0);
    zeile(
        "round trip 64 B, p99 (µs)", [](const Values& w) { return quantile(w.rttUs, 0.99); }, 0);
  }
  std::cout << from.str();
  if (!reporter.empty()) std::ofstream(reporter) << from.str();
  return 0;
}
