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

#include "bench/host/bildschirm.h"
#include "bench/host/protokoll.h"
#include "bench/host/tippen.h"
#include "bench/host/zaehler.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"

// Stages a temporary package, starts host and floor in turn as Lauf objects and compares what they
// report. A Lauf owns one process and two FIFOs: befehl() sends a command, zeile() and
// bisErgebnis() read the lines that come back. Each measure sends one command, reads up to its
// "ergebnis" line and appends to the Werte of its program, so steps must run strictly one after
// another. vollerLauf() fixes their order, and schritt() books CPU time around them. When all runs
// are over, main() condenses the series into rows, where a measure that did not run shows up as
// NaN.
extern char** environ;

namespace wivo::bench {
namespace {

namespace fs = std::filesystem;
using support::cpuTakteVon;
using support::dateiLesen;
using support::prozessName;
using support::Start;
using support::starteProgramm;
using support::stoppeProgramm;
using support::warteBis;

constexpr std::size_t kMiB = 1024 * 1024;
// The longest wait for any answer; a slow flood of a million lines needs most of it.
constexpr double kFrist = 300.0;

[[noreturn]] void abbrechen(const std::string& warum) {
  std::cerr << "wivo_bench: " << warum << "\n";
  std::exit(1);
}

// Takes a copy because it sorts. An even count averages the middle two: 4, 7, 8, 9 gives 7.5. An
// empty series gives NaN, which the report prints as a dash or leaves out.
double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Picks a measured value without interpolating: index p × n, cut to the last one. For four values
// and p = 0.5 that is index 2, the larger of the middle two, where median() would average them.
double quantil(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

std::vector<std::string> woerter(const std::string& zeile) {
  std::istringstream s(zeile);
  std::vector<std::string> w;
  for (std::string x; s >> x;) w.push_back(x);
  return w;
}

// ---- /proc --------------------------------------------------------------------------------------

// A field of /proc/<pid>/status or smaps_rollup, in KiB; 0 when the process is gone.
long feldKiB(const std::string& text, const std::string& name) {
  // The name has to stand at the start of a line and end at the colon, so "Pss" matches neither
  // "SwapPss:" nor "Pss_Anon:".
  std::size_t pos = text.starts_with(name + ":") ? 0 : text.find("\n" + name + ":");
  if (pos == std::string::npos) return 0;
  // A match further down points at the line feed before the name, so it is stepped over. From
  // "VmHWM:   20480 kB" the skip over name and colon leaves the number, strtol passes the blanks
  // and stops at the unit: 20480.
  if (pos > 0 || text[0] == '\n') ++pos;
  return std::strtol(text.c_str() + pos + name.size() + 1, nullptr, 10);
}

// Tests a prefix, which still holds if the name is cut to the kernel's 15 characters:
// "wivonote-kern-x64" would then read "wivonote-kern-x".
bool istKern(pid_t pid) { return prozessName(pid).starts_with("wivonote-kern"); }

// Every process below `wurzel`: WebKit's processes (and any sandbox helpers), the core only when
// asked for.
std::vector<pid_t> nachkommen(pid_t wurzel, bool mitKern = false) {
  return support::nachkommen(wurzel, mitKern ? nullptr : istKern);
}

// CPU seconds (user + system) used so far by the process and each process below it, by name.
std::map<std::string, double> cpuSekunden(pid_t wurzel) {
  std::map<std::string, double> aus;
  // The core is included here, unlike in speicherMessen(), so the CPU table shows what the host's
  // extra process costs.
  std::vector<pid_t> alle = nachkommen(wurzel, true);
  alle.push_back(wurzel);
  const double tick = double(::sysconf(_SC_CLK_TCK));
  for (pid_t p : alle) {
    // A process that ended since the list was made has no name and is left out. Processes of the
    // same name are added up, so several web processes appear as one figure.
    const std::string name = prozessName(p);
    if (!name.empty()) aus[name] += double(cpuTakteVon(p)) / tick;
  }
  return aus;
}

struct Speicher {
  double hostHwm = 0, hostRss = 0, hostPss = 0;  // MiB
  double alleRss = 0, allePss = 0, alleHwm = 0;  // host and WebKit's processes, MiB
  std::map<std::string, double> jeProzessRss;    // by process name, MiB
  std::map<std::string, double> jeProzessPss;    // by process name, MiB
};

Speicher speicherMessen(pid_t host) {
  Speicher s;
  auto eines = [&](pid_t pid, bool istHost) {
    const std::string p = "/proc/" + std::to_string(pid);
    const std::string status = dateiLesen(p + "/status");
    const std::string rollup = dateiLesen(p + "/smaps_rollup");
    const double hwm = feldKiB(status, "VmHWM") / 1024.0;
    const double rss = feldKiB(rollup, "Rss") / 1024.0;
    const double pss = feldKiB(rollup, "Pss") / 1024.0;
    if (istHost) {
      s.hostHwm = hwm;
      s.hostRss = rss;
      s.hostPss = pss;
    }
    s.alleHwm += hwm;
    s.alleRss += rss;
    s.allePss += pss;
    s.jeProzessRss[prozessName(pid)] += rss;
    s.jeProzessPss[prozessName(pid)] += pss;
  };
  eines(host, true);
  for (pid_t k : nachkommen(host)) eines(k, false);
  return s;
}

// Resets the peak resident set of the process and its WebKit processes, where the kernel allows.
void spitzeZuruecksetzen(pid_t host) {
  // Writing 5 to clear_refs sets VmHWM back to the present resident size. A file that cannot be
  // opened or written raises no error here, and that process keeps its old peak.
  std::vector<pid_t> alle = nachkommen(host);
  alle.push_back(host);
  for (pid_t p : alle) {
    std::ofstream f("/proc/" + std::to_string(p) + "/clear_refs");
    f << "5";
  }
}

// ---- Processes ----------------------------------------------------------------------------------

enum class Ziel { Host, Boden };
// The texts are also the values of --ziele, which Optionen::reihe() compares with them, so both
// have to change together.
const char* name(Ziel z) { return z == Ziel::Host ? "host" : "floor"; }

struct Umgebung {
  fs::path basis;  // the temporary folder
  fs::path paket;  // host, bench core, ui/
  fs::path boden;  // the floor's executable
  std::vector<std::string> env;
  std::vector<std::string> envWayland;  // the same as a Wayland client; empty without a compositor
};

class Lauf {
 public:
  // `versuch` is added to the floor's WIVO_BODEN_VERSUCH (bench/floor/floor.cpp) for this run.
  Lauf(const Umgebung& u, Ziel ziel, int nummer, bool wayland = false,
       const std::string& versuch = "")
      : ziel_(ziel) {
    const std::string stamm = (u.basis / ("fifo-" + std::to_string(nummer))).string();
    steuerPfad_ = stamm + "-steuer";
    ergebnisPfad_ = stamm + "-ergebnis";
    if (::mkfifo(steuerPfad_.c_str(), 0600) != 0 || ::mkfifo(ergebnisPfad_.c_str(), 0600) != 0) {
      abbrechen("cannot make the FIFOs");
    }
    // Both ends held here, so neither side's open waits and neither sees an end while we live.
    steuer_ = ::open(steuerPfad_.c_str(), O_RDWR | O_CLOEXEC);
    ergebnis_ = ::open(ergebnisPfad_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);

    std::vector<std::string> env = wayland ? u.envWayland : u.env;
    if (!versuch.empty()) {
      constexpr std::string_view kName = "WIVO_BODEN_VERSUCH=";
      const auto alt = std::find_if(env.begin(), env.end(),
                                    [&](const std::string& e) { return e.starts_with(kName); });
      if (alt == env.end()) {
        env.push_back(std::string(kName) + versuch);
      } else {
        *alt += "," + versuch;
      }
    }
    env.push_back("WIVO_BENCH_STEUER=" + steuerPfad_);
    env.push_back("WIVO_BENCH_ERGEBNIS=" + ergebnisPfad_);
    std::vector<std::string> argv;
    if (ziel == Ziel::Host) {
      argv = {(u.paket / "wivonote").string()};
    } else {
      argv = {u.boden.string(), (u.paket / "ui").string()};
    }
    start_ = jetztNs();
    // WebKit talks on standard output and error; WIVO_BENCH_AUSGABE=1 keeps what it says, for
    // looking into a failure.
    pid_ = starteProgramm(Start{.argumente = argv,
                                .umgebung = env,
                                .ausgabeErben = std::getenv("WIVO_BENCH_AUSGABE") != nullptr});
    if (pid_ < 0) abbrechen("cannot start " + argv[0]);
  }

  ~Lauf() {
    stoppen();
    ::close(steuer_);
    ::close(ergebnis_);
    ::unlink(steuerPfad_.c_str());
    ::unlink(ergebnisPfad_.c_str());
  }

  pid_t pid() const { return pid_; }
  std::int64_t start() const { return start_; }
  Ziel ziel() const { return ziel_; }

  void befehl(const std::string& zeile) { allesSchreiben(steuer_, zeile + "\n"); }

  // The next line from the native end; `nebenbei` runs about every 10 ms while waiting.
  std::string zeile(const std::function<void()>& nebenbei = {}) {
    // The limit counts per line: a step that reports seven lines has the full time for each of
    // them.
    const auto bis = std::chrono::steady_clock::now() + std::chrono::duration<double>(kFrist);
    for (;;) {
      // Served from the buffer first: one read may have brought several lines, and the later ones
      // are handed out without another wait or a call of `nebenbei`.
      const auto lf = puffer_.find('\n');
      if (lf != std::string::npos) {
        std::string z = puffer_.substr(0, lf);
        puffer_.erase(0, lf + 1);
        return z;
      }
      if (std::chrono::steady_clock::now() > bis) {
        abbrechen(std::string(name(ziel_)) + ": no answer within " + std::to_string(kFrist) + " s");
      }
      int status = 0;
      // The FIFO cannot show that the program has died, because this process holds its writing end
      // open as well; so the child is asked for directly. Once reaped, its pid may be given to
      // another process, hence the reset to -1.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        abbrechen(std::string(name(ziel_)) + " ended unexpectedly");
      }
      pollfd fd{ergebnis_, POLLIN, 0};
      ::poll(&fd, 1, nebenbei ? 10 : 200);
      // Runs after each poll, so arriving data brings an extra call ahead of the 10 ms.
      if (nebenbei) nebenbei();
      char block[65536];
      // Without data the read fails at once, and the loop goes on to the next check of deadline
      // and child.
      const ssize_t n = ::read(ergebnis_, block, sizeof block);
      if (n > 0) puffer_.append(block, std::size_t(n));
    }
  }

  // Lines up to and including the next "ergebnis" line.
  std::vector<std::string> bisErgebnis(const std::function<void()>& nebenbei = {}) {
    std::vector<std::string> zeilen;
    // The last element is the "ergebnis" line. Each command must lead to exactly one of them: with
    // a second one left over, the next step would take it for its own and end too early.
    do {
      zeilen.push_back(zeile(nebenbei));
    } while (!zeilen.back().starts_with("ergebnis "));
    return zeilen;
  }

  void stoppen() {
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (pid_ <= 0) return;
    // Listed while the parent still lives: once it is gone, its children hang below another
    // process and can no longer be found from this pid.
    const std::vector<pid_t> webkit = nachkommen(pid_);
    stoppeProgramm(pid_, 10, false);
    pid_ = -1;
    // The next run must not share the machine with this one's WebKit processes.
    auto weg = [&] {
      for (pid_t k : webkit) {
        // Signal 0 sends nothing and only tests whether the process still exists.
        if (::kill(k, 0) == 0) return false;
      }
      return true;
    };
    if (!warteBis(weg, 10)) {
      for (pid_t k : webkit) ::kill(k, SIGKILL);
    }
  }

 private:
  Ziel ziel_;
  std::string steuerPfad_, ergebnisPfad_;
  int steuer_ = -1, ergebnis_ = -1;
  pid_t pid_ = -1;
  std::int64_t start_ = 0;
  std::string puffer_;
};

// ---- Staging ------------------------------------------------------------------------------------

void dateiSchreiben(const fs::path& pfad, std::size_t bytes) {
  std::ofstream f(pfad, std::ios::binary);
  std::string block(kMiB, '\0');
  // Seven has no common factor with 26, so the bytes run through the whole alphabet (a, h, o, v,
  // c, ...) before they repeat.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = char('a' + (i * 7) % 26);
  // Written block by block, so the 1 GiB file costs the driver 1 MiB of memory.
  for (std::size_t rest = bytes; rest > 0;) {
    const std::size_t n = std::min(rest, block.size());
    f.write(block.data(), std::streamsize(n));
    rest -= n;
  }
}

// The page of 200 small files: 100 style sheets and 100 scripts of about 1.5 KiB each.
void kleinSeiteSchreiben(const fs::path& ui) {
  fs::create_directories(ui / "klein");
  std::ofstream html(ui / "klein.html");
  html << "<!doctype html><html><head><meta charset=\"utf-8\">\n";
  const std::string fuell(1400, '.');
  for (int i = 0; i < 100; ++i) {
    char n[8];
    // Three digits serve both as file name and as a short hex colour: number 7 becomes k007.css
    // with the colour #007.
    std::snprintf(n, sizeof n, "%03d", i);
    std::ofstream(ui / "klein" / (std::string("k") + n + ".css"))
        << ".k" << n << " { color: #" << n << "; } /* " << fuell << " */\n";
    // Each script adds one to the same counter, so it stands at 100 once all of them have run.
    std::ofstream(ui / "klein" / (std::string("k") + n + ".js"))
        << "window.kleinGeladen = (window.kleinGeladen || 0) + 1; // " << fuell << "\n";
    html << "<link rel=\"stylesheet\" href=\"klein/k" << n << ".css\">\n";
    html << "<script src=\"klein/k" << n << ".js\"></script>\n";
  }
  html << "</head><body>small files</body></html>\n";
}

Umgebung aufbauen(const fs::path& paketQuelle, const fs::path& kern, const fs::path& boden,
                  const fs::path& seite, const fs::path& editor) {
  Umgebung u;
  std::string muster = (fs::temp_directory_path() / "wivo-bench-XXXXXX").string();
  if (!::mkdtemp(muster.data())) abbrechen("cannot make a temporary folder");
  u.basis = muster;
  u.paket = u.basis / "paket";
  u.boden = fs::absolute(boden);
  fs::create_directories(u.paket);
  // A copy, not a link: the host finds its package by the real place of its executable.
  fs::copy_file(paketQuelle / "wivonote", u.paket / "wivonote");
  fs::copy_file(kern, u.paket / "wivonote-kern-x64");
  fs::copy(seite, u.paket / "ui", fs::copy_options::recursive);
  dateiSchreiben(u.paket / "ui" / "gross1.bin", kMiB);
  dateiSchreiben(u.paket / "ui" / "gross64.bin", 64 * kMiB);
  dateiSchreiben(u.paket / "ui" / "gross1024.bin", 1024 * kMiB);
  kleinSeiteSchreiben(u.paket / "ui");
  if (!editor.empty()) fs::copy_file(editor, u.paket / "ui" / "editor.js");
  for (const char* d : {"daten", "xdg/cache", "xdg/data", "xdg/config", "xdg/runtime"}) {
    fs::create_directories(u.basis / d);
  }
  fs::permissions(u.basis / "xdg/runtime", fs::perms::owner_all, fs::perm_options::replace);

  // Both programs see the same environment: the same empty caches and settings.
  static const std::set<std::string> kEigene = {
      "WIVONOTE_DATEN",  "WIVONOTE_ENTWICKLER", "XDG_CACHE_HOME",     "XDG_DATA_HOME",
      "XDG_CONFIG_HOME", "WIVO_BENCH_STEUER",   "WIVO_BENCH_ERGEBNIS"};
  for (char** e = environ; *e; ++e) {
    const std::string eintrag = *e;
    if (!kEigene.contains(eintrag.substr(0, eintrag.find('=')))) u.env.push_back(eintrag);
  }
  u.env.push_back("WIVONOTE_DATEN=" + (u.basis / "daten").string());
  u.env.push_back("XDG_CACHE_HOME=" + (u.basis / "xdg/cache").string());
  u.env.push_back("XDG_DATA_HOME=" + (u.basis / "xdg/data").string());
  u.env.push_back("XDG_CONFIG_HOME=" + (u.basis / "xdg/config").string());
  return u;
}

// ---- Measures -----------------------------------------------------------------------------------

struct Werte {
  std::vector<double> startMs;
  std::vector<double> hintergrundMs, markeMs;  // from the spawn to the screen, in start-up runs
  std::vector<Speicher> speicher;
  std::vector<Speicher> speicherNachSchema;  // once the files are fetched and the page is idle
  std::vector<double> rttUs;                 // native clock, all runs pooled
  std::vector<double> rttSeiteP50Us;         // page clock, one per run
  std::map<std::size_t, std::vector<double>> hinMs, herMs;  // raw, one-way correction later
  std::vector<double> flutProS, flutStauMs;
  std::map<std::string, std::vector<double>> schemaMs;
  std::map<std::string, std::vector<double>> schemaSpitzeMiB;       // rise of the host's peak RSS
  std::map<std::string, std::vector<double>> schemaAnonMiB;         // rise of the host's anon RSS
  std::map<std::string, std::vector<double>> schemaAlleSpitzeMiB;   // rise of all processes' peaks
  std::map<std::string, std::vector<double>> schemaAlleHoechstMiB;  // all processes' peaks
  // Typing: each key from outside to the first frame that shows it (all runs pooled, and each
  // run's own quantiles for the spread between runs), and the page's keydown to its next frame.
  std::vector<double> tippMs, tippSeiteMs;
  std::vector<double> tippLaufP50, tippLaufP90;
  int tippVerloren = 0;
  // CPU seconds of each step, by process name, one entry per run: where the time goes.
  std::map<std::string, std::map<std::string, std::vector<double>>> cpu;
  // Costs over time: wake-ups per second while the page idles (the host or floor process, and it
  // with every process below it), the start after the page cache was dropped, and the PSS of all
  // processes after the first minute and after an hour's worth of use.
  std::vector<double> leerEigeneProS, leerAlleProS;
  std::vector<double> kaltMs;
  std::vector<double> dauerPssMinute, dauerPssDanach;
  // The same by process after each part of the long use, in the order taken (one run).
  std::vector<std::pair<std::string, Speicher>> dauerTeile;
  // Large lines through a bare pipe of the host's size, by size (ms, one per message).
  std::map<std::size_t, std::vector<double>> pipeGrossMs;
  // Minor page faults of each step, the same way: fresh pages touched, whatever the load.
  std::map<std::string, std::map<std::string, std::vector<double>>> seitenfehler;
};

// Runs one step and books the CPU time each process spent in it.
void schritt(Lauf& lauf, Werte& w, const std::string& name, const std::function<void()>& tun) {
  const auto vorher = cpuSekunden(lauf.pid());
  const auto fehlerVorher = jeProzess(lauf.pid(), seitenfehlerVon);
  tun();
  for (const auto& [prozess, s] : cpuSekunden(lauf.pid())) {
    const auto v = vorher.find(prozess);
    w.cpu[name][prozess].push_back(s - (v == vorher.end() ? 0.0 : v->second));
  }
  for (const auto& [prozess, f] : jeProzess(lauf.pid(), seitenfehlerVon)) {
    const auto v = fehlerVorher.find(prozess);
    w.seitenfehler[name][prozess].push_back(f - (v == fehlerVorher.end() ? 0.0 : v->second));
  }
}

// The element points into the parser's memory, so it is valid until that parser parses again or is
// destroyed; callers keep the parser beside the loop. The 9 is the length of "ergebnis " with its
// blank, so the line must begin with that word. An object with a "fehler" field ends the whole
// benchmark, since figures from a failed step would mislead.
std::optional<simdjson::dom::element> ergebnisJson(simdjson::dom::parser& parser,
                                                   const std::string& zeile) {
  simdjson::dom::element e;
  if (parser.parse(zeile.substr(9)).get(e)) return std::nullopt;
  if (e["fehler"].error() == simdjson::SUCCESS) {
    abbrechen("the page reports: " + std::string(e["fehler"].get_string().value_unsafe()));
  }
  return e;
}

void rttMessen(Lauf& lauf, Werte& w, std::size_t n, bool zaehlen) {
  lauf.befehl("rtt " + std::to_string(n));
  simdjson::dom::parser parser;
  for (const auto& z : lauf.bisErgebnis()) {
    // A warm-up reads its lines as well, otherwise they would wait in the FIFO and be taken for
    // the next step's.
    if (!zaehlen) continue;
    if (z.starts_with("rtt ")) {
      const auto t = woerter(z);
      // Word 0 is "rtt" and word 1 the first time, so differences begin at word 2: "rtt 1000000
      // 1350000 1650000" gives 350 and 300 µs. A run of 2000 echoes therefore yields 1999 values.
      for (std::size_t i = 2; i < t.size(); ++i) {
        w.rttUs.push_back(double(std::stoll(t[i]) - std::stoll(t[i - 1])) / 1e3);
      }
    } else if (auto e = ergebnisJson(parser, z)) {
      w.rttSeiteP50Us.push_back((*e)["seite"]["p50"].get_double().value_unsafe() * 1e3);
    }
  }
}

void grossMessen(Lauf& lauf, Werte& w, const std::string& richtung, std::size_t bytes, int n) {
  lauf.befehl(richtung + " " + std::to_string(bytes) + " " + std::to_string(n));
  auto& ziel = richtung == "hin" ? w.hinMs[bytes] : w.herMs[bytes];
  for (const auto& z : lauf.bisErgebnis()) {
    if (!z.starts_with(richtung + " ")) continue;
    // Both directions use the same layout, with start and end as words 2 and 3: "hin 1048576
    // 5000000 9200000" gives 4.2 ms.
    const auto t = woerter(z);
    ziel.push_back(double(std::stoll(t[3]) - std::stoll(t[2])) / 1e6);
  }
}

void flutMessen(Lauf& lauf, Werte& w, long n) {
  lauf.befehl("flut " + std::to_string(n));
  simdjson::dom::parser parser;
  for (const auto& z : lauf.bisErgebnis()) {
    if (auto e = z.starts_with("ergebnis ") ? ergebnisJson(parser, z) : std::nullopt) {
      const double ms = (*e)["ms"].get_double().value_unsafe();
      // The page reports the time for all lines together: a million lines in 2500 ms are 400000
      // lines per second.
      w.flutProS.push_back(double(n) / (ms / 1e3));
      w.flutStauMs.push_back((*e)["stau"].get_double().value_unsafe());
    }
  }
}

void schemaMessen(Lauf& lauf, Werte& w, const std::string& art, int n) {
  // Settle, then take the baseline with fresh peaks.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  spitzeZuruecksetzen(lauf.pid());
  const Speicher vorher = speicherMessen(lauf.pid());
  const std::string statusPfad = "/proc/" + std::to_string(lauf.pid()) + "/status";
  const double anonVorher = feldKiB(dateiLesen(statusPfad), "RssAnon") / 1024.0;
  double anonSpitze = anonVorher;
  lauf.befehl("schema " + art + " " + std::to_string(n));
  simdjson::dom::parser parser;
  for (const auto& z : lauf.bisErgebnis([&] {
         anonSpitze = std::max(anonSpitze, feldKiB(dateiLesen(statusPfad), "RssAnon") / 1024.0);
       })) {
    if (auto e = z.starts_with("ergebnis ") ? ergebnisJson(parser, z) : std::nullopt) {
      for (auto ms : (*e)["ms"].get_array())
        w.schemaMs[art].push_back(ms.get_double().value_unsafe());
    }
  }
  const Speicher nachher = speicherMessen(lauf.pid());
  w.schemaSpitzeMiB[art].push_back(nachher.hostHwm - vorher.hostRss);
  w.schemaAlleSpitzeMiB[art].push_back(nachher.alleHwm - vorher.alleRss);
  w.schemaAlleHoechstMiB[art].push_back(nachher.alleHwm);
  w.schemaAnonMiB[art].push_back(anonSpitze - anonVorher);
}

// Must be read before the first command is sent, because it throws away any other line it meets on
// the way.
double halloMs(Lauf& lauf) {
  for (;;) {
    const auto t = woerter(lauf.zeile());
    if (t.size() == 2 && t[0] == "hallo") return double(std::stoll(t[1]) - lauf.start()) / 1e6;
  }
}

// ---- The screen ---------------------------------------------------------------------------------

// Where the screen watch looks, on the window that host and floor place at the work area's
// origin (the whole screen of Xvfb, without a window manager): a patch far from anything the page
// paints, where only the window's colour ever shows, and one inside the page's mark.
constexpr Rechteck kHintergrundFlaeche{1600, 800, 8, 8};
constexpr Rechteck kMarkeFlaeche{100, 260, 8, 8};
// Software rendering gives the colours exactly; a little room for rounding all the same.
constexpr int kFarbToleranz = 2;

std::vector<Wache::Ziel> fensterZiele() {
  return {{kHintergrundFlaeche,
           [](const Probe& p) { return ueberall(p, kFensterFarbe, kFarbToleranz); }},
          {kMarkeFlaeche, [](const Probe& p) { return ueberall(p, kMarkeFarbe, kFarbToleranz); }}};
}

// Waits until the last run's window has left the screen, so that its colours are not taken for
// the next run's.
void bildschirmLeer() {
  Bildschirm schirm;
  if (!schirm.offen()) abbrechen("cannot open the X display to watch the screen");
  const auto leer = [&] {
    for (const auto& ziel : fensterZiele()) {
      const auto p = schirm.aufnehmen(ziel.flaeche);
      if (!p) abbrechen("the screen is smaller than the watched patches");
      if (ziel.bedingung(*p)) return false;
    }
    return true;
  };
  if (!warteBis(leer, 10)) abbrechen("the last run's window stays on the screen");
}

// One start-up run: the page's first message and, when the screen is watched, when the window's
// colour and the page's mark first showed.
void startLauf(const Umgebung& u, Ziel z, int nummer, bool wayland, bool schirm, Werte& w) {
  std::optional<Wache> wache;
  if (schirm) {
    bildschirmLeer();
    wache.emplace(fensterZiele());
  }
  Lauf lauf(u, z, nummer, wayland);
  w.startMs.push_back(halloMs(lauf));
  if (!wache) return;
  if (!wache->alleBis(jetztNs() + 10'000'000'000)) {
    abbrechen(std::string(name(z)) + ": the window's colour or the page's mark never showed");
  }
  w.hintergrundMs.push_back(double(*wache->zeit(0) - lauf.start()) / 1e6);
  w.markeMs.push_back(double(*wache->zeit(1) - lauf.start()) / 1e6);
}

struct Optionen {
  int startLaeufe = 10;
  int laeufe = 3;
  long flut = 1'000'000;
  // Small round trips per full run; more than the default give a profile of them time to sample.
  std::size_t rtt = 2000;
  int tasten = 300;
  // Which measures run: start, fenster (the window's colour and the page's first paint on the
  // screen, in the start-up runs on X), speicher, rtt, hin, her, flut, schema, gib (the 1 GiB
  // file, with schema), tippen (typing into the editor page, with --editor), leerlauf (wake-ups
  // of an idle page); only when asked for: kalt (a start after the page cache is dropped, which
  // slows every other program on the machine for a moment), dauer (memory after long use, about
  // two minutes per program).
  std::set<std::string> nur = {"start", "fenster", "speicher", "rtt",    "hin",     "her",
                               "flut",  "schema",  "gib",      "tippen", "leerlauf"};
  bool mit(const std::string& mass) const { return nur.contains(mass); }
  std::set<std::string> ziele = {"host", "floor"};

  // The programs of round `i`; the order flips every round so that neither always goes first.
  std::vector<Ziel> reihe(int i) const {
    std::vector<Ziel> r;
    for (Ziel z :
         i % 2 ? std::vector{Ziel::Boden, Ziel::Host} : std::vector{Ziel::Host, Ziel::Boden}) {
      // A name in `ziele` that matches neither program selects nothing and raises no error.
      if (ziele.contains(name(z))) r.push_back(z);
    }
    return r;
  }
};

// ---- Costs over time ----------------------------------------------------------------------------

// Wake-ups per second while the page does nothing: context switches of every thread of the
// program's process, and of it with every process below it (the core included), over 5 s.
void leerlaufMessen(Lauf& lauf, Werte& w) {
  constexpr double kSekunden = 5;
  auto alle = [&] {
    double summe = 0;
    for (const auto& [name, n] : jeProzess(lauf.pid(), weckungenVon)) summe += n;
    return summe;
  };
  const double eigeneVorher = double(weckungenVon(lauf.pid())), alleVorher = alle();
  std::this_thread::sleep_for(std::chrono::duration<double>(kSekunden));
  w.leerEigeneProS.push_back((double(weckungenVon(lauf.pid())) - eigeneVorher) / kSekunden);
  w.leerAlleProS.push_back((alle() - alleVorher) / kSekunden);
}

// A start with nothing of either program in the page cache: everything written is written back
// first, then the cache is dropped (root only). False when the cache could not be dropped.
bool kaltStart(const Umgebung& u, Ziel z, int nummer, Werte& w) {
  ::sync();
  {
    std::ofstream fallen("/proc/sys/vm/drop_caches");
    if (!(fallen << "3\n")) return false;
  }
  Lauf lauf(u, z, nummer);
  w.kaltMs.push_back(halloMs(lauf));
  return true;
}

// An hour's worth of use in a row, after the first minute: 100,000 small round trips, 1,000
// messages of 1 MiB each way and 10,000 resizes of the window (each a "fenster" event for the
// host's page), then the PSS of all processes once more, against the one after the first minute.
void dauerLauf(const Umgebung& u, Ziel z, int nummer, Werte& w) {
  Lauf lauf(u, z, nummer);
  halloMs(lauf);
  Werte egal;
  rttMessen(lauf, egal, 2000, false);
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
      std::chrono::nanoseconds(lauf.start() + 60'000'000'000)));
  auto teil = [&](const std::string& name) {
    const Speicher m = speicherMessen(lauf.pid());
    w.dauerTeile.emplace_back(name, m);
    return m.allePss;
  };
  w.dauerPssMinute.push_back(teil("first minute"));
  for (int i = 0; i < 10; ++i) rttMessen(lauf, egal, 10'000, false);
  teil("100,000 round trips");
  grossMessen(lauf, egal, "hin", kMiB, 1000);
  teil("1,000 × 1 MiB page → core");
  grossMessen(lauf, egal, "her", kMiB, 1000);
  teil("1,000 × 1 MiB core → page");
  Tastatur x;
  const auto fenster = x.offen() ? x.fensterVon(lauf.pid()) : std::nullopt;
  if (!fenster) abbrechen(std::string(name(z)) + ": no window on the X display to resize");
  for (int i = 0; i < 10'000; ++i) {
    x.groesseSetzen(fenster->breite - (i % 2 ? 0 : 100), fenster->hoehe - (i % 2 ? 0 : 100));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The resizes are taken in; a round trip after them waits for the page.
  rttMessen(lauf, egal, 200, false);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  w.dauerPssDanach.push_back(teil("10,000 resizes, 2 s later"));
}

// Large lines through a bare pipe of the size the host asks for (1 MiB), written whole by one
// thread and read by another that only finds the line feed, from the write until the last byte
// is read: what the pipe alone costs the core's lines on their way to the host.
void pipeGrossMessen(Werte& w, std::size_t bytes, int n) {
  int enden[2];
  if (::pipe2(enden, O_CLOEXEC) != 0) abbrechen("pipe");
  ::fcntl(enden[0], F_SETPIPE_SZ, int(kMiB));
  const std::string zeile = "U" + herNutzlast(bytes) + "\n";
  std::vector<char> puffer(zeile.size() + kMiB);
  for (int i = 0; i < n; ++i) {
    const std::int64_t t0 = jetztNs();
    std::thread schreiber([&] { allesSchreiben(enden[1], zeile); });
    std::size_t da = 0;
    for (;;) {
      const ssize_t r = ::read(enden[0], puffer.data() + da, puffer.size() - da);
      if (r <= 0) abbrechen("pipe read");
      const bool ende = std::memchr(puffer.data() + da, '\n', std::size_t(r)) != nullptr;
      da += std::size_t(r);
      if (ende) break;
    }
    w.pipeGrossMs[bytes].push_back(double(jetztNs() - t0) / 1e6);
    schreiber.join();
  }
  ::close(enden[0]);
  ::close(enden[1]);
}

void vollerLauf(const Umgebung& u, Ziel ziel, int nummer, const Optionen& o, Werte& w,
                bool wayland = false) {
  Lauf lauf(u, ziel, nummer, wayland);
  halloMs(lauf);
  // The page has posted; let the first paint and WebKit's start-up work settle.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  if (o.mit("speicher")) w.speicher.push_back(speicherMessen(lauf.pid()));
  if (o.mit("leerlauf")) leerlaufMessen(lauf, w);
  // The small round trip also corrects the large messages' times, so it always runs.
  rttMessen(lauf, w, 200, false);  // warm-up: JIT, caches
  schritt(lauf, w, "rtt " + std::to_string(o.rtt), [&] { rttMessen(lauf, w, o.rtt, true); });
  // The scheme goes before the large messages and the flood: the garbage they leave would have
  // the page collect it while files are served.
  if (o.mit("schema")) {
    schritt(lauf, w, "schema 1 MiB × 10", [&] { schemaMessen(lauf, w, "1m", 10); });
    schritt(lauf, w, "schema 64 MiB × 3", [&] { schemaMessen(lauf, w, "64m", 3); });
    if (o.mit("gib")) schritt(lauf, w, "schema 1 GiB × 1", [&] { schemaMessen(lauf, w, "1g", 1); });
    schritt(lauf, w, "schema 200 files × 5", [&] { schemaMessen(lauf, w, "klein", 5); });
    if (o.mit("speicher")) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      w.speicherNachSchema.push_back(speicherMessen(lauf.pid()));
    }
  }
  if (o.mit("hin")) {
    schritt(lauf, w, "hin 1 MiB × 7", [&] { grossMessen(lauf, w, "hin", kMiB, 7); });
    schritt(lauf, w, "hin 16 MiB × 5", [&] { grossMessen(lauf, w, "hin", 16 * kMiB, 5); });
  }
  if (o.mit("her")) {
    schritt(lauf, w, "her 1 MiB × 7", [&] { grossMessen(lauf, w, "her", kMiB, 7); });
    schritt(lauf, w, "her 16 MiB × 5", [&] { grossMessen(lauf, w, "her", 16 * kMiB, 5); });
  }
  if (o.mit("flut")) schritt(lauf, w, "flut", [&] { flutMessen(lauf, w, o.flut); });
}

// Keys typed into the editor page from outside, each timed from the press to the first frame on
// the screen that differs where the caret is. The keys alternate between a letter and Backspace,
// so the line and the region watched stay the same, and nothing scrolls.
void tippLauf(const Umgebung& u, Ziel ziel, int nummer, const Optionen& o, Werte& w,
              const std::string& versuch = "") {
  Lauf lauf(u, ziel, nummer, false, versuch);
  halloMs(lauf);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  lauf.befehl("seite editor.html");
  halloMs(lauf);
  simdjson::dom::parser parser;
  double x = 0, oben = 0, unten = 0, pixel = 1;
  for (const auto& z : lauf.bisErgebnis()) {
    if (auto e = ergebnisJson(parser, z)) {
      x = (*e)["x"].get_double().value_unsafe();
      oben = (*e)["oben"].get_double().value_unsafe();
      unten = (*e)["unten"].get_double().value_unsafe();
      pixel = (*e)["pixel"].get_double().value_unsafe();
    }
  }
  // The first frames and the editor's parse of the note settle.
  std::this_thread::sleep_for(std::chrono::seconds(1));

  Tastatur tastatur;
  if (!tastatur.offen()) abbrechen(tastatur.fehler());
  Bildschirm schirm;
  if (!schirm.offen()) abbrechen("cannot open the X display to watch the screen");
  const auto fenster = tastatur.fensterVon(lauf.pid());
  if (!fenster) abbrechen(std::string(name(ziel)) + ": no window on the X display");
  tastatur.fokussieren();
  // The caret and the letter typed after it, with a little room on either side.
  const Rechteck um{fenster->x + int(x * pixel) - 4, fenster->y + int(oben * pixel),
                    int(24 * pixel), int((unten - oben) * pixel)};
  const auto region = aufBildschirm(um, schirm.breite(), schirm.hoehe());
  if (!region) abbrechen(std::string(name(ziel)) + ": the caret is not on the screen");

  std::mt19937 zufall{unsigned(nummer)};
  // A frame at 60 Hz: the pause before each key is drawn from it, so that keys arrive at every
  // phase of the program's frame clock, not always at the same one.
  std::uniform_int_distribution<int> versatzUs(0, 16'667);
  auto tippen = [&](int n, std::vector<double>* ms) {
    for (int i = 0; i < n; ++i) {
      std::optional<Probe> vorher;
      // The region must be still before the key: a late frame of the key before must not count.
      for (int versuch = 0; versuch < 50; ++versuch) {
        std::this_thread::sleep_for(std::chrono::microseconds(40'000 + versatzUs(zufall)));
        vorher = schirm.aufnehmen(*region);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto noch = schirm.aufnehmen(*region);
        if (vorher && noch && noch->pixel == vorher->pixel) break;
      }
      if (!vorher) abbrechen("cannot read the screen");
      const auto t0 = tastatur.druecken(i % 2 ? "BackSpace" : "x");
      if (!t0) abbrechen("the X keyboard has no key for x or Backspace");
      // Each sample is a round trip through the X server, which also draws the program's frames;
      // a short pause keeps the samples from crowding those out, at 0.2 ms of resolution.
      const auto danach = schirm.warten(
          *region, [&](const Probe& p) { return p.pixel != vorher->pixel; }, *t0 + 1'000'000'000,
          std::chrono::microseconds(200));
      if (!danach) {
        ++w.tippVerloren;
      } else if (ms) {
        ms->push_back(double(danach->zeitNs - *t0) / 1e6);
      }
    }
  };
  tippen(20, nullptr);  // warm-up: JIT, the editor's caches
  lauf.befehl("tippen");
  lauf.bisErgebnis();
  std::vector<double> ms;
  schritt(lauf, w, "tippen " + std::to_string(o.tasten),
          [&] { tippen(o.tasten + o.tasten % 2, &ms); });
  lauf.befehl("tippen");
  for (const auto& z : lauf.bisErgebnis()) {
    if (auto e = ergebnisJson(parser, z)) {
      std::size_t zahl = 0;
      for (auto v : (*e)["ms"].get_array()) {
        w.tippSeiteMs.push_back(v.get_double().value_unsafe());
        ++zahl;
      }
      // A key the page never saw would make the figures a guess.
      if (zahl != std::size_t(o.tasten + o.tasten % 2)) {
        abbrechen(std::string(name(ziel)) + ": the page saw " + std::to_string(zahl) + " of " +
                  std::to_string(o.tasten) + " keys");
      }
    }
  }
  w.tippMs.insert(w.tippMs.end(), ms.begin(), ms.end());
  w.tippLaufP50.push_back(quantil(ms, 0.5));
  w.tippLaufP90.push_back(quantil(ms, 0.9));
}

// 64-byte messages through a bare pipe to the bench core and back: the cost of the extra process
// hop that the host has and the floor has not.
std::vector<double> pipePingPong(const fs::path& kern, int n) {
  // `hin` leads to the core and `her` back. Close-on-exec keeps the driver's ends out of the
  // child; if the core held the writing end of its own input, closing it here would not end that
  // input, and the final wait would not return.
  int hin[2], her[2];
  if (::pipe2(hin, O_CLOEXEC) || ::pipe2(her, O_CLOEXEC)) abbrechen("pipe");
  // An empty environment leaves out both FIFO variables, so the bench core opens no FIFO and
  // merely echoes.
  const pid_t pid = starteProgramm(Start{.argumente = {kern.string()},
                                         .umgebung = std::vector<std::string>{},
                                         .ein = hin[0],
                                         .aus = her[1],
                                         .ausgabeErben = true});
  if (pid < 0) abbrechen("bench core");
  ::close(hin[0]);
  ::close(her[1]);
  // Begins with the order of fields that the bench core recognises without parsing, so the figure
  // stays close to the cost of the pipe itself.
  const std::string zeile = "R{\"r\":\"e" + std::string(63 - 1, 'x') + "\",\"z\":null}\n";
  std::vector<double> us;
  char puffer[4096];
  for (int i = 0; i < n; ++i) {
    const auto t0 = jetztNs();
    allesSchreiben(hin[1], zeile);
    std::size_t da = 0;
    // An answer may come in pieces. Since one request is under way at a time, a line feed as the
    // last byte means that the answer is complete.
    while (da == 0 || puffer[da - 1] != '\n') {
      const ssize_t r = ::read(her[0], puffer + da, sizeof puffer - da);
      if (r <= 0) abbrechen("bench core ended");
      da += std::size_t(r);
    }
    // The first tenth is warm-up: of 2000 rounds, 200 are dropped and 1800 counted.
    if (i >= n / 10) us.push_back(double(jetztNs() - t0) / 1e3);
  }
  ::close(hin[1]);
  ::close(her[0]);
  ::waitpid(pid, nullptr, 0);
  return us;
}

// ---- Report -------------------------------------------------------------------------------------

std::string zahl(double x, int stellen = 1) {
  if (std::isnan(x)) return "–";
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", stellen, x);
  return b;
}

struct Zeile {
  std::string mass;
  double host, boden;
  int stellen;
  std::string ziel;
  // Empty for a row without a target; the last column then stays blank.
  std::optional<bool> erfuellt;
};

void tabelle(std::ostream& aus, const std::vector<Zeile>& zeilen) {
  aus << "| measure | host | floor | host/floor | target | met |\n";
  aus << "|---|---:|---:|---:|---|:-:|\n";
  for (const auto& z : zeilen) {
    // Both sides are NaN when a measure was not selected, so the row is left out.
    if (std::isnan(z.host) && std::isnan(z.boden)) continue;
    // A comparison with NaN is false, so with one side missing the row would read as a missed
    // target; the verdict is printed only when both figures exist.
    const bool beide = !std::isnan(z.host) && !std::isnan(z.boden);
    aus << "| " << z.mass << " | " << zahl(z.host, z.stellen) << " | " << zahl(z.boden, z.stellen)
        << " | " << zahl(z.host / z.boden, 2) << " | " << z.ziel << " | "
        << (z.erfuellt && beide ? (*z.erfuellt ? "yes" : "**no**") : "") << " |\n";
  }
}

std::string befehlAusgabe(const std::string& befehl) {
  std::string aus;
  if (FILE* p = ::popen(befehl.c_str(), "r")) {
    char b[512];
    while (std::fgets(b, sizeof b, p)) aus += b;
    ::pclose(p);
  }
  while (!aus.empty() && aus.back() == '\n') aus.pop_back();
  return aus;
}

std::string last() {
  const std::string l = dateiLesen("/proc/loadavg");
  std::size_t ende = 0;
  // Finds the third blank: "0.52 0.58 0.59 3/602 4711" is cut at position 14 and leaves the three
  // averages. With an empty text the search ends at npos and the result is empty.
  for (int i = 0; i < 3 && ende != std::string::npos; ++i) ende = l.find(' ', ende + 1);
  return l.substr(0, ende);
}

}  // namespace
}  // namespace wivo::bench

int main(int argc, char** argv) {
  using namespace wivo::bench;
  ::signal(SIGPIPE, SIG_IGN);
  Optionen o;
  fs::path paket, kern, boden, seite, bericht, editor;
  std::string wayland;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--paket")
      paket = v;
    else if (a == "--kern")
      kern = v;
    else if (a == "--boden")
      boden = v;
    else if (a == "--seite")
      seite = v;
    else if (a == "--start")
      o.startLaeufe = std::atoi(v);
    else if (a == "--laeufe")
      o.laeufe = std::atoi(v);
    else if (a == "--flut")
      o.flut = std::atol(v);
    else if (a == "--rtt")
      o.rtt = std::max<std::size_t>(2, std::strtoul(v, nullptr, 10));
    else if (a == "--nur") {
      o.nur.clear();
      std::stringstream liste(v);
      for (std::string m; std::getline(liste, m, ',');) o.nur.insert(m);
    } else if (a == "--ziele") {
      o.ziele.clear();
      std::stringstream liste(v);
      for (std::string m; std::getline(liste, m, ',');) o.ziele.insert(m);
    } else if (a == "--bericht")
      bericht = v;
    else if (a == "--wayland")
      wayland = v;
    else if (a == "--editor")
      editor = v;
    else if (a == "--tasten")
      o.tasten = std::max(2, std::atoi(v));
    else
      abbrechen("unknown option " + a);
  }
  if (paket.empty() || kern.empty() || boden.empty() || seite.empty()) {
    abbrechen(
        "usage: wivo_bench --paket DIR --kern FILE --boden FILE --seite DIR [--start N] "
        "[--laeufe N] [--flut N] [--rtt N] [--nur "
        "start,fenster,speicher,rtt,hin,her,flut,schema,gib,tippen,leerlauf,kalt,dauer] "
        "[--ziele host,floor] [--bericht FILE] [--wayland SOCKET] [--editor FILE] [--tasten N]");
  }
  if (editor.empty() && o.nur.erase("tippen")) {
    std::cerr << "wivo_bench: no --editor, so no typing measure\n";
  }
  Umgebung u = aufbauen(paket, kern, boden, seite, editor);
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
    u.envWayland.push_back("XDG_RUNTIME_DIR=" + (u.basis / "xdg/runtime").string());
  }

  const std::string lastVorher = last();
  const auto beginn = std::chrono::steady_clock::now();
  Werte host, bodenW, hostWl, bodenWl;
  // Typing only: the floor painting without accelerated compositing, as the host does.
  Werte bodenOhneAc;
  auto werte = [&](Ziel z) -> Werte& { return z == Ziel::Host ? host : bodenW; };
  auto werteWl = [&](Ziel z) -> Werte& { return z == Ziel::Host ? hostWl : bodenWl; };
  // On Wayland only memory and the small round trip, which every full run measures.
  Optionen oWl = o;
  oWl.nur.clear();
  if (o.mit("speicher")) oWl.nur.insert("speicher");
  int nummer = 0;

  // Start-up first, then the full runs, host and floor interleaved.
  const bool startRunden = o.mit("start") || o.mit("fenster");
  // The session's services start with the first program that asks for them (the accessibility
  // bus, for one): a start of each that is not counted keeps that out of the first round.
  if (startRunden) {
    Werte verworfen;
    for (Ziel z : o.reihe(0)) startLauf(u, z, nummer++, false, false, verworfen);
  }
  for (int i = 0; i < (startRunden ? o.startLaeufe : 0); ++i) {
    for (Ziel z : o.reihe(i)) startLauf(u, z, nummer++, false, o.mit("fenster"), werte(z));
    for (Ziel z : u.envWayland.empty() ? std::vector<Ziel>{} : o.reihe(i)) {
      startLauf(u, z, nummer++, true, false, werteWl(z));
    }
    std::cerr << "start-up round " << i + 1 << "/" << o.startLaeufe << " done\n";
  }
  const bool voll = o.mit("speicher") || o.mit("rtt") || o.mit("hin") || o.mit("her") ||
                    o.mit("flut") || o.mit("schema") || o.mit("leerlauf");
  for (int i = 0; i < (voll ? o.laeufe : 0); ++i) {
    for (Ziel z : o.reihe(i)) {
      vollerLauf(u, z, nummer++, o, werte(z));
      std::cerr << "full run " << i + 1 << "/" << o.laeufe << " " << name(z) << " done\n";
    }
    for (Ziel z : u.envWayland.empty() ? std::vector<Ziel>{} : o.reihe(i)) {
      vollerLauf(u, z, nummer++, oWl, werteWl(z), true);
      std::cerr << "full run " << i + 1 << "/" << o.laeufe << " " << name(z)
                << " on Wayland done\n";
    }
  }
  for (int i = 0; i < (o.mit("tippen") ? o.laeufe : 0); ++i) {
    for (Ziel z : o.reihe(i)) {
      tippLauf(u, z, nummer++, o, werte(z));
      std::cerr << "typing run " << i + 1 << "/" << o.laeufe << " " << name(z) << " done\n";
      if (z != Ziel::Boden) continue;
      tippLauf(u, z, nummer++, o, bodenOhneAc, "hwnie");
      std::cerr << "typing run " << i + 1 << "/" << o.laeufe
                << " floor without accelerated compositing done\n";
    }
  }
  // Costs over time: each program in turn, one round each.
  if (o.mit("kalt")) {
    for (Ziel z : o.reihe(0)) {
      if (!kaltStart(u, z, nummer++, werte(z))) {
        std::cerr << "wivo_bench: cannot drop the page cache (root only): no cold start\n";
        break;
      }
      std::cerr << "cold start " << name(z) << " done\n";
    }
  }
  for (Ziel z : o.mit("dauer") ? o.reihe(0) : std::vector<Ziel>{}) {
    dauerLauf(u, z, nummer++, werte(z));
    std::cerr << "long use " << name(z) << " done\n";
  }
  if (o.mit("her")) {
    pipeGrossMessen(host, kMiB, 7);
    pipeGrossMessen(host, 16 * kMiB, 5);
  }
  const std::vector<double> pipe = pipePingPong(u.paket / "wivonote-kern-x64", 2000);
  fs::remove_all(u.basis);

  auto mSpeicher = [](const Werte& w, double Speicher::*feld) {
    std::vector<double> v;
    for (const auto& s : w.speicher) v.push_back(s.*feld);
    return median(v);
  };
  auto groesste = [](const std::vector<double>& v) {
    return v.empty() ? NAN : *std::max_element(v.begin(), v.end());
  };
  auto gross = [](const std::map<std::size_t, std::vector<double>>& m, std::size_t b) {
    auto i = m.find(b);
    return i == m.end() ? NAN : median(i->second);
  };
  const double hostRtt50 = quantil(host.rttUs, 0.5), bodenRtt50 = quantil(bodenW.rttUs, 0.5);
  const double hostRtt99 = quantil(host.rttUs, 0.99), bodenRtt99 = quantil(bodenW.rttUs, 0.99);

  std::vector<Zeile> z;
  const double s50h = median(host.startMs), s50b = median(bodenW.startMs);
  z.push_back(
      {"start-up to the page's first message, median of " + std::to_string(o.startLaeufe) + " (ms)",
       s50h, s50b, 0, "≤ 1.05 × floor", s50h <= 1.05 * s50b});
  const double hgH = median(host.hintergrundMs), hgB = median(bodenW.hintergrundMs);
  z.push_back({"start-up to the window's colour on screen, median of " +
                   std::to_string(o.startLaeufe) + " (ms)",
               hgH, hgB, 0, "≤ floor", hgH <= hgB});
  const double mH = median(host.markeMs), mB = median(bodenW.markeMs);
  z.push_back({"start-up to the page's first paint on screen, median of " +
                   std::to_string(o.startLaeufe) + " (ms)",
               mH, mB, 0, "≤ floor", mH <= mB});
  const double hwmH = mSpeicher(host, &Speicher::hostHwm);
  const double hwmB = mSpeicher(bodenW, &Speicher::hostHwm);
  z.push_back(
      {"peak RSS of the host process (MiB)", hwmH, hwmB, 1, "≤ floor + 5 MiB", hwmH <= hwmB + 5});
  z.push_back({"RSS of the host process (MiB)",
               mSpeicher(host, &Speicher::hostRss),
               mSpeicher(bodenW, &Speicher::hostRss),
               1,
               "",
               {}});
  const double rssH = mSpeicher(host, &Speicher::alleRss);
  const double rssB = mSpeicher(bodenW, &Speicher::alleRss);
  z.push_back(
      {"RSS, host + WebKit processes (MiB)", rssH, rssB, 1, "≤ 1.05 × floor", rssH <= 1.05 * rssB});
  const double pssH = mSpeicher(host, &Speicher::allePss);
  const double pssB = mSpeicher(bodenW, &Speicher::allePss);
  z.push_back(
      {"PSS, host + WebKit processes (MiB)", pssH, pssB, 1, "≤ 0.85 × floor", pssH <= 0.85 * pssB});
  if (!host.speicherNachSchema.empty() || !bodenW.speicherNachSchema.empty()) {
    auto nach = [](const Werte& w) {
      std::vector<double> v;
      for (const auto& s : w.speicherNachSchema) v.push_back(s.allePss);
      return median(v);
    };
    const double h = nach(host), b = nach(bodenW);
    z.push_back({"PSS, host + WebKit processes, after the scheme's fetches (MiB)", h, b, 1,
                 "≤ 0.85 × floor", h <= 0.85 * b});
  }
  z.push_back({"round trip 64 B, p50 (µs)", hostRtt50, bodenRtt50, 0, "≤ floor + 40 µs",
               hostRtt50 <= bodenRtt50 + 40});
  z.push_back({"round trip 64 B, p99 (µs)", hostRtt99, bodenRtt99, 0, "≤ 1.3 × floor",
               hostRtt99 <= 1.3 * bodenRtt99});
  // A large message is timed against a small one: page → native from the mark that went just
  // before it, native → page until the small acknowledgement is back. Half a small round trip
  // corrects each to the one-way time.
  for (std::size_t b : {kMiB, 16 * kMiB}) {
    const std::string g = b == kMiB ? "1 MiB" : "16 MiB";
    const double h = gross(host.hinMs, b) + hostRtt50 / 2e3;
    const double f = gross(bodenW.hinMs, b) + bodenRtt50 / 2e3;
    z.push_back(
        {"page → core (floor: native), " + g + " (ms)", h, f, 1, "≤ 1.15 × floor", h <= 1.15 * f});
  }
  for (std::size_t b : {kMiB, 16 * kMiB}) {
    const std::string g = b == kMiB ? "1 MiB" : "16 MiB";
    const double h = gross(host.herMs, b) - hostRtt50 / 2e3;
    const double f = gross(bodenW.herMs, b) - bodenRtt50 / 2e3;
    const double grenze = b == kMiB ? 1.0 : 0.9;
    z.push_back({"core (floor: native) → page, " + g + " (ms)", h, f, 1,
                 "≤ " + zahl(grenze) + " × floor", h <= grenze * f});
  }
  for (std::size_t b : {kMiB, 16 * kMiB}) {
    // The host's column only: the floor has no pipe.
    z.push_back({std::string("the pipe alone, the same line written whole and read, ") +
                     (b == kMiB ? "1 MiB" : "16 MiB") + " (ms)",
                 gross(host.pipeGrossMs, b),
                 NAN,
                 2,
                 "",
                 {}});
  }
  const double fH = median(host.flutProS) / 1e3, fB = median(bodenW.flutProS) / 1e3;
  z.push_back({"flood of " + std::to_string(o.flut) + " lines, 1000 lines/s, median", fH, fB, 0,
               "≥ 1.0 × floor", fH >= fB});
  const double stH = groesste(host.flutStauMs), stB = groesste(bodenW.flutStauMs);
  z.push_back({"flood: longest gap of the page's 10 ms timer, worst run (ms)", stH, stB, 0,
               "≤ floor + 10 ms", stH <= stB + 10});
  const std::vector<std::pair<std::string, std::string>> arten = {
      {"1m", "1 MiB file"},
      {"64m", "64 MiB file"},
      {"1g", "1 GiB file read as a stream"},
      {"klein", "page of 200 small files"}};
  for (const auto& [art, titel] : arten) {
    const double h = median(host.schemaMs[art]), f = median(bodenW.schemaMs[art]);
    z.push_back(
        {"scheme: " + titel + ", median (ms)", h, f, 1, "≤ floor (+5% noise)", h <= 1.05 * f});
  }
  for (const auto& [art, titel] : arten) {
    z.push_back({"scheme: " + titel + ", rise of the host process's peak RSS (MiB)",
                 groesste(host.schemaSpitzeMiB[art]),
                 groesste(bodenW.schemaSpitzeMiB[art]),
                 1,
                 "",
                 {}});
    // Serving a file at constant memory: the host hands WebKit only a few MiB ahead of what the
    // web process has taken, whatever the file's size.
    const double a = groesste(host.schemaAnonMiB[art]);
    const double b = groesste(bodenW.schemaAnonMiB[art]);
    const bool gross = art == "64m" || art == "1g";
    z.push_back({"scheme: " + titel + ", rise of the host process's anonymous RSS (MiB)", a, b, 1,
                 gross ? "≤ 16 MiB" : "", gross ? std::optional<bool>(a <= 16) : std::nullopt});
    const double ah = groesste(host.schemaAlleSpitzeMiB[art]);
    const double ab = groesste(bodenW.schemaAlleSpitzeMiB[art]);
    z.push_back(
        {"scheme: " + titel + ", rise of all processes' peak RSS (MiB)", ah, ab, 1, "", {}});
    // The rise counts from each program's own state before the step, and a web process that has
    // just given memory back starts lower; what the machine has to find is the peak itself.
    const double hh = groesste(host.schemaAlleHoechstMiB[art]);
    const double hb = groesste(bodenW.schemaAlleHoechstMiB[art]);
    z.push_back({"scheme: " + titel + ", all processes' peak RSS during the step (MiB)", hh, hb, 1,
                 gross ? "≤ floor (+5% noise)" : "",
                 gross ? std::optional<bool>(hh <= 1.05 * hb) : std::nullopt});
  }

  // Costs over time.
  {
    const double eh = median(host.leerEigeneProS), eb = median(bodenW.leerEigeneProS);
    z.push_back({"idle page: wake-ups/s of the host (floor) process", eh, eb, 1,
                 "≤ 1/s and ≤ floor", eh <= 1 && eh <= eb});
    const double ah = median(host.leerAlleProS), ab = median(bodenW.leerAlleProS);
    z.push_back({"idle page: wake-ups/s of all processes (host: the core included)", ah, ab, 1,
                 "≤ floor", ah <= ab});
    const double kh = median(host.kaltMs), kb = median(bodenW.kaltMs);
    z.push_back(
        {"cold start (page cache dropped) to the page's first message (ms)", kh, kb, 0, "", {}});
    for (auto [titel, feld] :
         {std::pair{"PSS, all processes, after the first minute (MiB)", &Werte::dauerPssMinute},
          std::pair{"PSS, all processes, after an hour's worth of use (MiB)",
                    &Werte::dauerPssDanach}}) {
      z.push_back({titel, median(host.*feld), median(bodenW.*feld), 1, "", {}});
    }
    const double dh = median(host.dauerPssDanach) / median(host.dauerPssMinute);
    const double db = median(bodenW.dauerPssDanach) / median(bodenW.dauerPssMinute);
    z.push_back({"PSS after an hour's worth of use / after the first minute", dh, db, 2,
                 "host ≤ 1.05", dh <= 1.05});
  }

  // What counts as measurable for typing: how far the floor's quantile moves between its own runs.
  // A difference within it is one that a second floor could show against the first.
  auto spanne = [](const std::vector<double>& v) {
    if (v.size() < 2) return double(NAN);
    const auto [klein, gross] = std::minmax_element(v.begin(), v.end());
    return *gross - *klein;
  };
  for (const Werte* boden : {&bodenW, &bodenOhneAc}) {
    const std::string wie =
        boden == &bodenW ? "" : ", floor without accelerated compositing as the host";
    for (double q : {0.5, 0.9}) {
      const std::string p = q == 0.5 ? "p50" : "p90";
      auto laeufe = [&](const Werte& w) { return q == 0.5 ? w.tippLaufP50 : w.tippLaufP90; };
      const double s = spanne(laeufe(*boden));
      const double h = quantil(host.tippMs, q), f = quantil(boden->tippMs, q);
      // One run has no spread, and so no judgement.
      z.push_back({"typing: key to the frame that shows it, " + p + wie + " (ms)", h, f, 1,
                   "≤ floor + the floor's spread of the " + p + " between runs (" +
                       (std::isnan(s) ? "needs two runs" : zahl(s) + " ms") + ")",
                   std::isnan(s) ? std::nullopt : std::optional<bool>(h <= f + s)});
    }
    for (double q : {0.5, 0.9}) {
      z.push_back({std::string("typing, in the page: keydown to the next animation frame, ") +
                       (q == 0.5 ? "p50" : "p90") + wie + " (ms)",
                   quantil(host.tippSeiteMs, q),
                   quantil(boden->tippSeiteMs, q),
                   0,
                   "",
                   {}});
    }
  }

  std::ostringstream aus;
  utsname un{};
  ::uname(&un);
  aus << "## Machine\n\n";
  aus << "- " << befehlAusgabe("grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'")
      << ", " << std::thread::hardware_concurrency() << " logical CPUs, "
      << befehlAusgabe("awk '/MemTotal/ {printf \"%.0f GiB\", $2/1048576}' /proc/meminfo") << "\n";
  aus << "- " << un.sysname << " " << un.release << ", WebKitGTK "
      << befehlAusgabe("pkg-config --modversion webkit2gtk-4.1") << ", GTK "
      << befehlAusgabe("pkg-config --modversion gtk+-3.0") << ", Xvfb "
      << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "?") << " 1920x1080x24\n";
  aus << "- load average (1, 5, 15 min) at the start " << lastVorher << ", at the end " << last()
      << "; run took "
      << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - beginn)
             .count()
      << " s\n";
  aus << "\n## Results\n\n";
  tabelle(aus, z);
  if (!pipe.empty()) {
    aus << "\nReference: a bare pipe ping-pong of 64 bytes with the bench core: p50 "
        << zahl(quantil(pipe, 0.5), 0) << " µs, p99 " << zahl(quantil(pipe, 0.99), 0) << " µs.\n";
  }
  if (!host.markeMs.empty() || !bodenW.markeMs.empty()) {
    aus << "\nStart-up by run, in the order run (ms: window's colour / first paint / first "
           "message):\n\n";
    for (auto* w : {&host, &bodenW}) {
      aus << "- " << (w == &host ? "host" : "floor") << ":";
      for (std::size_t i = 0; i < w->markeMs.size(); ++i) {
        aus << " " << zahl(w->hintergrundMs[i], 0) << "/" << zahl(w->markeMs[i], 0) << "/"
            << zahl(w->startMs[i], 0);
      }
      aus << "\n";
    }
  }
  if (!host.tippMs.empty() || !bodenW.tippMs.empty()) {
    aus << "\nTyping, p50 / p90 of each run (ms):";
    for (auto* w : {&host, &bodenW, &bodenOhneAc}) {
      aus << (w == &host ? " host" : w == &bodenW ? "; floor" : "; floor without compositing");
      for (std::size_t i = 0; i < w->tippLaufP50.size(); ++i) {
        aus << " " << zahl(w->tippLaufP50[i]) << "/" << zahl(w->tippLaufP90[i]);
      }
      if (w->tippVerloren) aus << " (" << w->tippVerloren << " keys showed nothing within 1 s)";
    }
    aus << ".\n";
  }
  if (!host.speicher.empty() && !bodenW.speicher.empty()) {
    aus << "\nResident set by process, median run (MiB):\n\n";
    for (auto* w : {&host, &bodenW}) {
      const auto& s = w->speicher[w->speicher.size() / 2];
      aus << "- " << (w == &host ? "host" : "floor") << ":";
      for (const auto& [n, r] : s.jeProzessRss) aus << " " << n << " " << zahl(r);
      aus << "\n";
    }
  }
  aus << "\nCPU time by process and step, median of the runs (ms):\n\n";
  for (auto* w : {&host, &bodenW, &bodenOhneAc}) {
    for (const auto& [name, prozesse] : w->cpu) {
      aus << "- "
          << (w == &host     ? "host"
              : w == &bodenW ? "floor"
                             : "floor without compositing")
          << ", " << name << ":";
      for (const auto& [prozess, s] : prozesse)
        aus << " " << prozess << " " << zahl(median(s) * 1e3, 0);
      aus << "\n";
    }
  }
  if (!host.dauerTeile.empty() || !bodenW.dauerTeile.empty()) {
    aus << "\nPSS by process after each part of the long use (MiB):\n\n";
    for (auto* w : {&host, &bodenW}) {
      for (const auto& [teil, m] : w->dauerTeile) {
        aus << "- " << (w == &host ? "host" : "floor") << ", " << teil << ":";
        for (const auto& [n, pss] : m.jeProzessPss) aus << " " << n << " " << zahl(pss);
        aus << "\n";
      }
    }
  }
  aus << "\nMinor page faults by process and step, median of the runs (thousands):\n\n";
  for (auto* w : {&host, &bodenW}) {
    for (const auto& [name, prozesse] : w->seitenfehler) {
      aus << "- " << (w == &host ? "host" : "floor") << ", " << name << ":";
      for (const auto& [prozess, f] : prozesse)
        aus << " " << prozess << " " << zahl(median(f) / 1e3, 1);
      aus << "\n";
    }
  }
  if (!u.envWayland.empty()) {
    aus << "\n## X and Wayland\n\nThe same programs as clients of the Wayland compositor, in the "
           "same rounds:\n\n";
    aus << "| measure | host, X | host, Wayland | floor, X | floor, Wayland | host/floor, Wayland "
           "|\n|---|---:|---:|---:|---:|---:|\n";
    auto zeile = [&](const std::string& mass, auto wert, int stellen) {
      const double hx = wert(host), hw = wert(hostWl), bx = wert(bodenW), bw = wert(bodenWl);
      aus << "| " << mass << " | " << zahl(hx, stellen) << " | " << zahl(hw, stellen) << " | "
          << zahl(bx, stellen) << " | " << zahl(bw, stellen) << " | " << zahl(hw / bw, 2) << " |\n";
    };
    zeile(
        "start-up to the page's first message, median (ms)",
        [](const Werte& w) { return median(w.startMs); }, 0);
    zeile(
        "PSS, host + WebKit processes (MiB)",
        [&](const Werte& w) { return mSpeicher(w, &Speicher::allePss); }, 1);
    zeile(
        "RSS of the host process (MiB)",
        [&](const Werte& w) { return mSpeicher(w, &Speicher::hostRss); }, 1);
    zeile(
        "round trip 64 B, p50 (µs)", [](const Werte& w) { return quantil(w.rttUs, 0.5); }, 0);
    zeile(
        "round trip 64 B, p99 (µs)", [](const Werte& w) { return quantil(w.rttUs, 0.99); }, 0);
  }
  std::cout << aus.str();
  if (!bericht.empty()) std::ofstream(bericht) << aus.str();
  return 0;
}
