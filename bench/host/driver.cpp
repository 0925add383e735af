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

#include "bench/host/driver.h"

namespace wivo::bench {

// Starts one fresh program and takes all selected measures from it in a fixed order: the idle ones
// first, while the page has handled no traffic, then the small round trip, the scheme, the large
// messages and the flood. Results are appended to `w`, so the rounds pile up there and the medians
// are formed only in the report. A step moved to another place sees a different heap and different
// caches.
void fullRun(const Environment& u, Target target, int ordinal, const Options& o, Values& w,
             bool wayland) {
  // Called for its wait, not its value: it reads and drops lines until the page's `hallo` arrives,
  // so no step starts before the page can answer.
  Run run(u, target, ordinal, wayland);
  helloMs(run);
  // The page has posted; let the first paint and WebKit's start-up work settle.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Memory and idle wake-ups are taken before any message traffic, so they describe a page that
  // has only just started. The warm-up below would already add to both.
  if (o.with("speicher")) w.memory.push_back(measureMemory(run.pid()));
  if (o.with("leerlauf")) measureIdle(run, w);
  // The small round trip also corrects the large messages' times, so it always runs.
  measureRtt(run, w, 200, false);  // warm-up: JIT, caches
  // `step` reads CPU time and page faults of all processes before and after the lambda and files
  // the differences under this name. The name is the key in the report's tables, so it has to be
  // the same for host and floor and in every round.
  step(run, w, "rtt " + std::to_string(o.rtt), [&] { measureRtt(run, w, o.rtt, true); });
  // The scheme goes before the large messages and the flood: the garbage they leave would have
  // the page collect it while files are served.
  if (o.with("schema")) {
    step(run, w, "schema 1 MiB × 10", [&] { measureSchema(run, w, "1m", 10); });
    step(run, w, "schema 64 MiB × 3", [&] { measureSchema(run, w, "64m", 3); });
    if (o.with("gib")) step(run, w, "schema 1 GiB × 1", [&] { measureSchema(run, w, "1g", 1); });
    step(run, w, "schema 200 files × 5", [&] { measureSchema(run, w, "klein", 5); });
    // A second look at memory, after the fetches and before the large messages, so that the
    // difference to the first one comes from the round trips and the scheme alone. The pause lets
    // the processes settle as it does after the start.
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

namespace {

// Formats a value for the report; NaN, which `median` and `quantile` return for an empty list,
// becomes a dash. With one place 12.34 gives 12.3.
std::string number(double x, int places = 1) {
  if (std::isnan(x)) return "–";
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", places, x);
  return b;
}

// One row of the results. NaN in `host` or `floor` means that nothing was measured there, and an
// empty `met` means that the row has no verdict. `places` applies to the two values; their ratio
// is printed with two places whatever it says.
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
    // A measure left out by the options has NaN on both sides and drops out here, which is why
    // main can push its rows without asking what ran.
    if (std::isnan(z.host) && std::isnan(z.floor)) continue;
    // A comparison with NaN is false, so a missing side would read as a missed target. The verdict
    // is therefore printed only when both values exist, even for a target that looks at the host
    // alone.
    const bool both = !std::isnan(z.host) && !std::isnan(z.floor);
    from << "| " << z.mass << " | " << number(z.host, z.places) << " | "
         << number(z.floor, z.places) << " | " << number(z.host / z.floor, 2) << " | " << z.target
         << " | " << (z.met && both ? (*z.met ? "yes" : "**no**") : "") << " |\n";
  }
}

// Runs a shell command and returns what it wrote to standard output, without the newlines at the
// end so that it fits inside a sentence. If the pipe cannot be opened or the command prints
// nothing, the result is empty.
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

// Reads the options, runs the programs round by round, then turns the collected samples into one
// report. SIGPIPE is ignored first: otherwise writing to a program that has already exited would
// kill the driver instead of making the write fail.
int main(int argc, char** argv) {
  using namespace wivo::bench;
  ::signal(SIGPIPE, SIG_IGN);
  Options o;
  fs::path package, kern, floor, seite, reporter, editor;
  std::string wayland;
  // Each option takes exactly one value, so the loop moves in pairs; a switch without a value
  // would shift every pair after it.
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
      // The list replaces the default selection rather than adding to it: "rtt,hin" leaves exactly
      // these two entries. Names are not checked here, so a misspelt one just selects nothing.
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
  // `erase` returns how many entries it removed, so the notice appears only if typing had been
  // selected. Removing it here keeps the typing rounds below from starting without a page to open.
  if (editor.empty() && o.only.erase("tippen")) {
    std::cerr << "wivo_bench: no --editor, so no typing measure\n";
  }
  Environment u = build(package, kern, floor, seite, editor);
  if (!wayland.empty()) {
    // Copies the environment but leaves out the variables that decide which display is used. Three
    // of them are set anew below; DISPLAY is not, so a client cannot fall back to X. The name is
    // compared up to the equals sign, so "GDK_BACKEND=x11" is matched as "GDK_BACKEND".
    for (const auto& e : u.env) {
      const std::string n = e.substr(0, e.find('='));
      if (n != "DISPLAY" && n != "GDK_BACKEND" && n != "WAYLAND_DISPLAY" &&
          n != "XDG_RUNTIME_DIR") {
        u.envWayland.push_back(e);
      }
    }
    // From here on `envWayland` is not empty, and that is what the rounds and the report test to
    // decide whether Wayland takes part.
    u.envWayland.push_back("WAYLAND_DISPLAY=" + wayland);
    u.envWayland.push_back("GDK_BACKEND=wayland");
    u.envWayland.push_back("XDG_RUNTIME_DIR=" + (u.base / "xdg/runtime").string());
  }

  // Taken before the first program starts, so it shows how busy the machine was without the
  // benchmark. The second reading in the report includes the benchmark's own load.
  const std::string lastBefore = last();
  const auto onset = std::chrono::steady_clock::now();
  Values host, floorW, hostWl, floorWl;
  // Typing only: the floor painting without accelerated compositing, as the host does.
  Values floorWithoutAc;
  // The return type must be a reference: each run appends to the collection it is given, and with
  // a plain `auto` the lambda would return a copy and the samples would be lost.
  auto values = [&](Target z) -> Values& { return z == Target::Host ? host : floorW; };
  auto valuesWl = [&](Target z) -> Values& { return z == Target::Host ? hostWl : floorWl; };
  // On Wayland only memory and the small round trip, which every full run measures.
  Options oWl = o;
  // `fullRun` does the small round trip whatever is selected, so only memory has to be put back
  // after clearing.
  oWl.only.clear();
  if (o.with("speicher")) oWl.only.insert("speicher");
  // Counts every program launch across all kinds of run, so no two launches get the same number.
  // With both targets and 3 start-up rounds on X, the uncounted pair takes 0 and 1 and the rounds
  // take 2 to 7.
  int ordinal = 0;

  // Start-up first, then the full runs, host and floor interleaved.
  const bool startRounds = o.with("start") || o.with("fenster");
  // The session's services start with the first program that asks for them (the accessibility
  // bus, for one): a start of each that is not counted keeps that out of the first round.
  if (startRounds) {
    Values discarded;
    for (Target z : o.row(0)) startRun(u, z, ordinal++, false, false, discarded);
  }
  // Each round covers both targets, on X and then on Wayland, before the next one begins. A slow
  // change in the machine's speed then falls on all columns instead of on whichever program ran
  // last.
  for (int i = 0; i < (startRounds ? o.startRuns : 0); ++i) {
    for (Target z : o.row(i)) startRun(u, z, ordinal++, false, o.with("fenster"), values(z));
    for (Target z : u.envWayland.empty() ? std::vector<Target>{} : o.row(i)) {
      startRun(u, z, ordinal++, true, false, valuesWl(z));
    }
    std::cerr << "start-up round " << i + 1 << "/" << o.startRuns << " done\n";
  }
  // Any one of these needs a full run, and each full run brings the round trip along. "gib" is not
  // in the list because its fetch sits inside the scheme's block: chosen without "schema" it
  // starts nothing.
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
      // Only the floor is run a second time, so a round with both targets has three typing runs.
      // The extra one goes into its own collection, because mixing it with the normal floor would
      // blur both the quantiles and the spread that the verdict rests on.
      if (z != Target::Floor) continue;
      typingRun(u, z, ordinal++, o, floorWithoutAc, "hwnie");
      std::cerr << "typing run " << i + 1 << "/" << o.runs
                << " floor without accelerated compositing done\n";
    }
  }
  // Costs over time: each program in turn, one round each.
  if (o.with("kalt")) {
    for (Target z : o.row(0)) {
      // A refusal to drop the page cache would meet the next target as well, so the loop ends
      // instead of trying again.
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
  // These samples go to the host alone and only when "her" is selected; otherwise the rows for the
  // pipe stay NaN and vanish from the table.
  if (o.with("her")) {
    measurePipeLarge(host, kMiB, 7);
    measurePipeLarge(host, 16 * kMiB, 5);
  }
  // Runs the bench core on its own, as a lower reference for the round trips. The temporary folder
  // is removed only after this, the last measurement.
  const std::vector<double> pipe = pipePingPong(u.package / "wivonote-kern-x64", 2000);
  fs::remove_all(u.base);

  // Picks one field out of each run's memory record and takes its median over the runs. Each field
  // is treated separately, so the RSS and the PSS in the table may stem from different runs.
  auto mMemory = [](const Values& w, double Memory::*field) {
    std::vector<double> v;
    for (const auto& s : w.memory) v.push_back(s.*field);
    return median(v);
  };
  auto largest = [](const std::vector<double>& v) {
    return v.empty() ? NAN : *std::max_element(v.begin(), v.end());
  };
  // Looks up the samples for one message size in bytes. `find` is needed because the map is const,
  // and a size that was never measured gives NaN.
  auto big = [](const std::map<std::size_t, std::vector<double>>& m, std::size_t b) {
    auto i = m.find(b);
    return i == m.end() ? NAN : median(i->second);
  };
  // `quantile` takes a sample as it stands and does not interpolate: of 1000 samples the p50 is
  // the sorted one at index 500. `median`, by contrast, averages the two middle values of an even
  // count.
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
  // RSS counts a shared page in full for each process that maps it, so its sum over the processes
  // is too high. PSS splits such a page among its users, which makes this sum the fairer total.
  // With a floor of 300 MiB the host may use 255.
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
    // The clock starts when the small mark has arrived, so the measured time lacks one small
    // one-way trip. Dividing by 2e3 halves the round trip and turns µs into ms: 120 µs gives 0.06,
    // and a measured 5.00 ms becomes 5.06.
    const double h = big(host.hinMs, b) + hostRtt50 / 2e3;
    const double f = big(floorW.hinMs, b) + floorRtt50 / 2e3;
    z.push_back(
        {"page → core (floor: native), " + g + " (ms)", h, f, 1, "≤ 1.15 × floor", h <= 1.15 * f});
  }
  for (std::size_t b : {kMiB, 16 * kMiB}) {
    const std::string g = b == kMiB ? "1 MiB" : "16 MiB";
    // Here the clock also runs while the small acknowledgement travels back, so half a round trip
    // is taken off: with 120 µs, 5.00 ms becomes 4.94.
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
  // A rate, so more is better: the comparison is turned round against the rows for times, and a
  // ratio above 1 favours the host. Dividing by 1e3 matches the unit in the label.
  const double fH = median(host.floodProS) / 1e3, fB = median(floorW.floodProS) / 1e3;
  z.push_back({"flood of " + std::to_string(o.flood) + " lines, 1000 lines/s, median", fH, fB, 0,
               "≥ 1.0 × floor", fH >= fB});
  const double stH = largest(host.floodJamMs), stB = largest(floorW.floodJamMs);
  z.push_back({"flood: longest gap of the page's 10 ms timer, worst run (ms)", stH, stB, 0,
               "≤ floor + 10 ms", stH <= stB + 10});
  // The first of each pair is the key under which the scheme's samples are looked up and has to
  // match the name that `fullRun` passes to `measureSchema`; the second is only the text for the
  // report.
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"1m", "1 MiB file"},
      {"64m", "64 MiB file"},
      {"1g", "1 GiB file read as a stream"},
      {"klein", "page of 200 small files"}};
  for (const auto& [art, title] : kinds) {
    // `operator[]` creates an empty list for a kind that was not fetched, which gives NaN and so
    // no row. This is why the two collections cannot be const here.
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
    // Only the two big files carry a target; for the others a rise says little about streaming.
    // Within this loop the name hides the lambda `big` from above.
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
    // Both rows differ only in title and field, so the loop runs over pairs of a text and a
    // pointer to a member of Values.
    for (auto [title, field] :
         {std::pair{"PSS, all processes, after the first minute (MiB)", &Values::durationPssMinute},
          std::pair{"PSS, all processes, after an hour's worth of use (MiB)",
                    &Values::durationPssAfter}}) {
      z.push_back({title, median(host.*field), median(floorW.*field), 1, "", {}});
    }
    // Growth as a ratio of each program to itself, so its absolute size does not matter: 300 MiB
    // after a minute and 309 after the long use give 1.03, which is within the target.
    const double dh = median(host.durationPssAfter) / median(host.durationPssMinute);
    const double db = median(floorW.durationPssAfter) / median(floorW.durationPssMinute);
    z.push_back({"PSS after an hour's worth of use / after the first minute", dh, db, 2,
                 "host ≤ 1.05", dh <= 1.05});
  }

  // What counts as measurable for typing: how far the floor's quantile moves between its own runs.
  // A difference within it is one that a second floor could show against the first.
  auto span = [](const std::vector<double>& v) {
    // NAN is a float, and the two return statements of a lambda must agree on one type, hence the
    // cast to double.
    if (v.size() < 2) return double(NAN);
    const auto [small, big] = std::minmax_element(v.begin(), v.end());
    return *big - *small;
  };
  // The host's samples are compared twice, against the normal floor and against the one without
  // compositing. Only the floor's column, its spread and the label change between the passes.
  for (const Values* floor : {&floorW, &floorWithoutAc}) {
    const std::string how =
        floor == &floorW ? "" : ", floor without accelerated compositing as the host";
    for (double q : {0.5, 0.9}) {
      const std::string p = q == 0.5 ? "p50" : "p90";
      auto runs = [&](const Values& w) { return q == 0.5 ? w.typingRunP50 : w.typingRunP90; };
      // The spread comes from the quantiles of the single runs, while the compared values below
      // are quantiles over the collected keys. If the floor's runs have a p50 of 21, 24 and 22 ms,
      // the spread is 3; with a floor value of 22 the host passes up to 25.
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

  // The report is built in memory so that standard output and the report file get the same text.
  // Progress goes to standard error and does not mix with it.
  std::ostringstream from;
  utsname un{};
  ::uname(&un);
  from << "## Machine\n\n";
  from << "- " << commandOutput("grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'")
       << ", " << std::thread::hardware_concurrency() << " logical CPUs, "
       << commandOutput("awk '/MemTotal/ {printf \"%.0f GiB\", $2/1048576}' /proc/meminfo") << "\n";
  // The library versions are those pkg-config reports, and stay blank if it finds none. The screen
  // size is fixed text, not asked of the display, so it must be kept equal to the size the display
  // is started with.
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
      // Runs along `markMs` and reads the other two lists at the same index, so a counted start
      // has to append to all three together or the figures of different runs would be joined.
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
    // Processes of the same name were summed by `step`, so one figure may stand for several. One
    // that ended before the step did is missing from the second reading, and its time in the step
    // is not booked.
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
    // `value` maps a collection to one figure and is applied to all four, so a row cannot mix
    // different statistics. The ratio compares the two Wayland columns only, and a figure without
    // samples shows as a dash.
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
  // The file is written in addition to standard output, and one that already exists is replaced.
  if (!reporter.empty()) std::ofstream(reporter) << from.str();
  return 0;
}
