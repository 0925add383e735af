// Helpers of every measure: statistics, /proc, memory, one step's CPU and page faults.

#include "bench/host/driver.h"

namespace wivo::bench {

namespace {

bool isKern(pid_t pid) { return processName(pid).starts_with("wivonote-kern"); }

}  // namespace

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

// A field of /proc/<pid>/status or smaps_rollup, in KiB; 0 when the process is gone.
long fieldKiB(const std::string& text, const std::string& name) {
  std::size_t pos = text.starts_with(name + ":") ? 0 : text.find("\n" + name + ":");
  if (pos == std::string::npos) return 0;
  if (pos > 0 || text[0] == '\n') ++pos;
  return std::strtol(text.c_str() + pos + name.size() + 1, nullptr, 10);
}

// Every process below `root`: WebKit's processes (and any sandbox helpers), the core only when
// asked for.
std::vector<pid_t> descendants(pid_t root, bool withKern) {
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

double helloMs(Run& run) {
  for (;;) {
    const auto t = words(run.zeile());
    if (t.size() == 2 && t[0] == "hallo") return double(std::stoll(t[1]) - run.start()) / 1e6;
  }
}

}  // namespace wivo::bench
