#pragma once

// What the benchmark driver's measures share: the programs' environment, a run of one program,
// the values gathered and the options. Each measure lives in a file of its own (startup, memory,
// messages, flood, scheme, typing_measure); driver.cpp runs them and prints the table.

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

namespace wivo::bench {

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

struct Memory {
  double hostHwm = 0, hostRss = 0, hostPss = 0;  // MiB
  double allRss = 0, allPss = 0, allHwm = 0;     // host and WebKit's processes, MiB
  std::map<std::string, double> perProcessRss;   // by process name, MiB
  std::map<std::string, double> perProcessPss;   // by process name, MiB
};

enum class Target { Host, Floor };
inline const char* name(Target z) { return z == Target::Host ? "host" : "floor"; }

struct Environment {
  fs::path base;     // the temporary folder
  fs::path package;  // host, bench core, ui/
  fs::path floor;    // the floor's executable
  std::vector<std::string> env;
  std::vector<std::string> envWayland;  // the same as a Wayland client; empty without a compositor
};

class Run;
struct Values;
struct Options;

// ---- Helpers of every measure -------------------------------------------------------------------

[[noreturn]] void cancel(const std::string& why);

double median(std::vector<double> v);

double quantile(std::vector<double> v, double p);

std::vector<std::string> words(const std::string& zeile);

// A field of /proc/<pid>/status or smaps_rollup, in KiB; 0 when the process is gone.
long fieldKiB(const std::string& text, const std::string& name);

// Every process below `root`: WebKit's processes (and any sandbox helpers), the core only when
// asked for.
std::vector<pid_t> descendants(pid_t root, bool withKern = false);

// CPU seconds (user + system) used so far by the process and each process below it, by name.
std::map<std::string, double> cpuSeconds(pid_t root);

Memory measureMemory(pid_t host);

// Resets the peak resident set of the process and its WebKit processes, where the kernel allows.
void resetPeak(pid_t host);

// Runs one step and books the CPU time each process spent in it.
void step(Run& run, Values& w, const std::string& name, const std::function<void()>& tun);

std::optional<simdjson::dom::element> resultJson(simdjson::dom::parser& parser,
                                                 const std::string& zeile);

double helloMs(Run& run);

// ---- The package and the environment ------------------------------------------------------------

void writeFile(const fs::path& path, std::size_t bytes);

// The page of 200 small files: 100 style sheets and 100 scripts of about 1.5 KiB each.
void writeSmallSeite(const fs::path& ui);

Environment build(const fs::path& packageSource, const fs::path& kern, const fs::path& floor,
                  const fs::path& seite, const fs::path& editor);

// ---- Start-up -----------------------------------------------------------------------------------

// One start-up run: the page's first message and, when the screen is watched, when the window's
// colour and the page's mark first showed.
void startRun(const Environment& u, Target z, int ordinal, bool wayland, bool screen, Values& w);

// A start with nothing of either program in the page cache: everything written is written back
// first, then the cache is dropped (root only). False when the cache could not be dropped.
bool coldStart(const Environment& u, Target z, int ordinal, Values& w);

// ---- Memory and wake-ups over time --------------------------------------------------------------

// Wake-ups per second while the page does nothing: context switches of every thread of the
// program's process, and of it with every process below it (the core included), over 5 s.
void measureIdle(Run& run, Values& w);

// An hour's worth of use in a row, after the first minute: 100,000 small round trips, 1,000
// messages of 1 MiB each way and 10,000 resizes of the window (each a "fenster" event for the
// host's page), then the PSS of all processes once more, against the one after the first minute.
void durationRun(const Environment& u, Target z, int ordinal, Values& w);

// ---- Messages: round trips and large messages ---------------------------------------------------

void measureRtt(Run& run, Values& w, std::size_t n, bool tally);

void measureLarge(Run& run, Values& w, const std::string& direction, std::size_t bytes, int n);

// Large lines through a bare pipe of the size the host asks for (1 MiB), written whole by one
// thread and read by another that only finds the line feed, from the write until the last byte
// is read: what the pipe alone costs the core's lines on their way to the host.
void measurePipeLarge(Values& w, std::size_t bytes, int n);

// 64-byte messages through a bare pipe to the bench core and back: the cost of the extra process
// hop that the host has and the floor has not.
std::vector<double> pipePingPong(const fs::path& kern, int n);

// ---- A flood of lines ---------------------------------------------------------------------------

void measureFlood(Run& run, Values& w, long n);

// ---- The scheme ---------------------------------------------------------------------------------

void measureSchema(Run& run, Values& w, const std::string& art, int n);

// ---- Typing -------------------------------------------------------------------------------------

// Keys typed into the editor page from outside, each timed from the press to the first frame on
// the screen that differs where the caret is. The keys alternate between a letter and Backspace,
// so the line and the region watched stay the same, and nothing scrolls.
void typingRun(const Environment& u, Target target, int ordinal, const Options& o, Values& w,
               const std::string& attempt = "");

// ---- Runs of several measures -------------------------------------------------------------------

void fullRun(const Environment& u, Target target, int ordinal, const Options& o, Values& w,
             bool wayland = false);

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

}  // namespace wivo::bench
