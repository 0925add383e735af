// The 1 GiB media measure (scripts/bench-medien.sh): the host plays a WAV file of 1 GiB from its
// interface folder, seeks through it and plays on at each position, while this driver samples the
// resident memory of the host and every process below it (WebKit's web and network processes).
// It prints one Markdown table: the rise of each process's peak over its resident set just before
// the page named the file, and of all processes together.
//
// Usage: wivo_bench_medien --paket <staged package with wivonote> [--groesse-mib N] [--runden N]
//                          [--spielen-s N]   (seconds of play before the seeks, 10)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/processes.h"

namespace {

namespace fs = std::filesystem;
using namespace wivo::support;

// Reads the status file line by line up to the wanted field. The colon added to the name keeps a
// name from matching a longer field that starts with it. atol skips the blanks after the colon and
// stops at the unit, so "VmRSS:    2048 kB" gives 2048. A process that is gone, or a field it
// lacks, gives 0, which a std::max over samples ignores.
long fieldKiB(pid_t pid, const char* name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string zeile;
  const std::string sought = std::string(name) + ":";
  while (std::getline(status, zeile)) {
    if (zeile.starts_with(sought)) return std::atol(zeile.c_str() + sought.size());
  }
  return 0;
}

// The host and everything below it but the core.
std::vector<pid_t> processes(pid_t host) {
  std::vector<pid_t> all{host};
  for (pid_t p : descendants(host)) {
    // The core here is the small shell script written in main, which then becomes cat, so it can
    // show under any of these three names, depending on the moment.
    if (!processName(p).starts_with("wivonote-kern") && processName(p) != "sh" &&
        processName(p) != "cat") {
      all.push_back(p);
    }
  }
  return all;
}

// A WAV header for 48 kHz stereo 16-bit PCM with `blob` bytes of samples.
std::string wavHead(std::uint32_t blob) {
  // Builds exactly 44 bytes: 12 for the RIFF head, 24 for the format chunk and 8 for the head of
  // the data chunk. writeWav counts on that number.
  std::string k;
  auto u32 = [&](std::uint32_t v) {
    // Low byte first, as RIFF wants it: 48000 (0xBB80) becomes 80 BB 00 00.
    for (int i = 0; i < 4; ++i) k += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  auto u16 = [&](std::uint16_t v) {
    k += static_cast<char>(v & 0xff);
    k += static_cast<char>(v >> 8);
  };
  k += "RIFF";
  // This size counts what follows the field itself: the 44 header bytes less the first 8, plus the
  // samples.
  u32(36 + blob);
  k += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(2);
  u32(48000);
  // Bytes per second: 48000 frames of 4 bytes (two channels of 2 bytes) are 192000, so 1 GiB plays
  // for about 5592 s.
  u32(48000 * 4);
  u16(4);
  u16(16);
  k += "data";
  u32(blob);
  return k;
}

// A soft tone, written block by block: the file's bytes are on disk, not a hole.
void writeWav(const fs::path& path, std::uint64_t groesse) {
  // Takes off the header and rounds down to whole 4-byte frames. For 1 GiB that is 1073741780
  // bytes of samples, and the file comes out at exactly 1 GiB.
  const std::uint64_t blob = (groesse - 44) / 4 * 4;
  std::ofstream from(path, std::ios::binary | std::ios::trunc);
  from << wavHead(static_cast<std::uint32_t>(blob));
  std::string block(1 << 20, '\0');
  // One frame per step, with the same sample for left and right. The block holds 262144 frames,
  // about 5.5 s, and is computed once and written over and over.
  for (std::size_t i = 0; i < block.size() / 4; ++i) {
    const auto s =
        static_cast<std::int16_t>(2000 * std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
    std::memcpy(&block[i * 4], &s, 2);
    std::memcpy(&block[i * 4 + 2], &s, 2);
  }
  // The last write is cut to what is left: at 1 GiB, 1023 whole blocks and then 1048532 bytes.
  for (std::uint64_t n = 0; n < blob; n += block.size()) {
    from.write(block.data(),
               static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), blob - n)));
  }
}

// The page reports through console.log, and main finds its lines in the host's log by the "BENCH "
// mark. The order is bereit, start, metadaten, spielt about once a second, gesucht after each
// seek, then fertig; a load error sends fehler and ends the script. spielenMs comes from
// einstellung.js, which must therefore load first. After each seek the page waits until one more
// second has played, or the end is near, but at most 10 s.
constexpr const char* kSeite = R"html(<!doctype html>
<meta charset="utf-8">
<body style="background:#123">
<script src="einstellung.js"></script>
<script>
const melden = o => console.log('BENCH ' + JSON.stringify(o));
const warte = ms => new Promise(r => setTimeout(r, ms));
addEventListener('load', async () => {
  melden({e: 'bereit'});
  // The driver takes the resident sets of the settled page first.
  await warte(3000);
  melden({e: 'start'});
  const a = new Audio('lang.wav');
  a.muted = true;
  const t0 = performance.now();
  const ok = await new Promise(r => {
    a.addEventListener('loadedmetadata', () => r(true), {once: true});
    a.addEventListener('error', () => r(false), {once: true});
  });
  if (!ok) { melden({e: 'fehler', code: a.error && a.error.code}); return; }
  melden({e: 'metadaten', dauer: a.duration, ms: performance.now() - t0});
  await a.play();
  // Plays on for a while before the seeks; the resident sets are sampled throughout.
  const bis = performance.now() + spielenMs;
  while (performance.now() < bis) {
    await warte(1000);
    melden({e: 'spielt', bei: a.currentTime});
  }
  for (const p of [0.5, 0.98, 0.02, 0.75, 0.25, 0.9, 0.1, 0.6, 0.4, 0.999]) {
    const t = performance.now();
    a.currentTime = p * a.duration;
    await new Promise(r => a.addEventListener('seeked', r, {once: true}));
    const gesucht = performance.now() - t;
    const von = a.currentTime;
    const bis = performance.now() + 10000;
    while (a.currentTime < Math.min(von + 1, a.duration - 0.01) && performance.now() < bis) {
      await warte(20);
    }
    melden({e: 'gesucht', p, ms: gesucht, von, bis: a.currentTime});
  }
  melden({e: 'fertig'});
});
</script>
)html";

// One process as it was at the page's "start". The name is kept because the table is printed after
// the host has been stopped, when it can no longer be looked up.
struct Probe {
  long rssKiB = 0;
  long highestKiB = 0;
  std::string name;
};

}  // namespace

int main(int argc, char** argv) {
  fs::path packageSource;
  std::uint64_t groesseMiB = 1024;
  int rounds = 1;
  // Options come in pairs of name and value; an unknown pair, or a last argument without a
  // partner, is passed over.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--paket") packageSource = argv[i + 1];
    if (a == "--groesse-mib") groesseMiB = std::stoull(argv[i + 1]);
    if (a == "--runden") rounds = std::stoi(argv[i + 1]);
  }
  int playS = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--spielen-s") playS = std::stoi(argv[i + 1]);
  }
  if (packageSource.empty()) {
    std::cerr << "usage: wivo_bench_medien --paket <package> [--groesse-mib N] [--runden N] "
                 "[--spielen-s N]\n";
    return 2;
  }
  TempFolder root("wivo-bench-medien");
  const fs::path package = root.path() / "paket";
  fs::create_directories(package / "ui");
  fs::copy_file(packageSource / "wivonote", package / "wivonote");
  // A core that takes what it is sent and says nothing.
  {
    // The braces close the script before the host starts it: Linux refuses to execute a file that
    // is still open for writing.
    std::ofstream kern(package / "wivonote-kern-x64");
    kern << "#!/bin/sh\nexec cat >/dev/null\n";
  }
  fs::permissions(package / "wivonote-kern-x64", fs::perms::owner_all, fs::perm_options::add);
  std::ofstream(package / "ui" / "index.html") << kSeite;
  std::ofstream(package / "ui" / "einstellung.js") << "const spielenMs = " << playS * 1000 << ";\n";
  const std::uint64_t groesse = groesseMiB << 20;
  writeWav(package / "ui" / "lang.wav", groesse);

  std::vector<std::string> environment;
  // Only these variables are taken over from the caller, and only if set; the list below adds
  // fixed values and points the home and XDG folders into the temporary folder.
  for (const char* name : {"PATH", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"}) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  const std::string w = root.path().string();
  for (const std::string& e :
       {"HOME=" + w, "XDG_CONFIG_HOME=" + w + "/config", "XDG_DATA_HOME=" + w + "/data",
        "XDG_CACHE_HOME=" + w + "/cache", "XDG_RUNTIME_DIR=" + w, "WIVONOTE_DATEN=" + w + "/daten",
        std::string("WIVONOTE_ENTWICKLER=1"), std::string("GDK_BACKEND=x11"),
        std::string("LANG=C.UTF-8"), std::string("NO_AT_BRIDGE=1"), std::string("GTK_A11Y=none"),
        std::string("GSETTINGS_BACKEND=memory"), std::string("GIO_USE_VFS=local"),
        std::string("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1")}) {
    environment.push_back(e);
  }

  std::cout
      << "| round | duration (s) | metadata (ms) | seeks, median / slowest (ms) | "
         "process | resident before (MiB) | peak rise (MiB) |\n|---|---|---|---|---|---|---|\n";
  int failure = 0;
  for (int roundNo = 1; roundNo <= rounds; ++roundNo) {
    const fs::path log = root.path() / ("host" + std::to_string(roundNo) + ".out");
    const pid_t host = startProgram({.arguments = {(package / "wivonote").string()},
                                     .environment = environment,
                                     .log = log,
                                     .ownGroup = true});
    if (host < 0) {
      std::cerr << "the host could not be started\n";
      return 1;
    }
    std::map<pid_t, Probe> before;
    std::map<pid_t, long> peak;  // the highest resident set sampled since "start"
    bool started = false, done = false;
    double duration = 0, metaMs = 0;
    std::vector<double> searchMs;
    // Offset of the first byte of the log not yet handled. Each pass reads the whole log again but
    // takes only complete lines from here on, so a half-written line waits for the next pass.
    std::size_t readBack = 0;
    // The limit covers the whole round, so --spielen-s must leave room for the 3 s of settling and
    // the ten seeks, each with about a second of play.
    const auto endAt = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!done && std::chrono::steady_clock::now() < endAt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::string text = readFile(log);
      for (std::size_t zeilenEnd; (zeilenEnd = text.find('\n', readBack)) != std::string::npos;
           readBack = zeilenEnd + 1) {
        const std::string zeile = text.substr(readBack, zeilenEnd - readBack);
        const std::size_t b = zeile.find("BENCH ");
        if (b == std::string::npos) continue;
        const std::string j = zeile.substr(b + 6);
        // Finds "field": in the message and reads the number behind it; the 3 stands for two
        // quotes and the colon. This relies on JSON.stringify putting no blank after the colon. A
        // missing field gives 0.
        auto number = [&](const char* field) {
          const std::size_t f = j.find(std::string("\"") + field + "\":");
          return f == std::string::npos ? 0.0 : std::atof(j.c_str() + f + std::strlen(field) + 3);
        };
        // Goes to standard error, so the Markdown table on standard output stays whole.
        if (std::getenv("WIVO_BENCH_MEDIEN_VERLAUF")) {
          std::cerr << j << "\n";
          for (pid_t p : processes(host)) {
            std::cerr << "  " << processName(p) << " rss " << fieldKiB(p, "VmRSS") / 1024
                      << " anon " << fieldKiB(p, "RssAnon") / 1024 << " file "
                      << fieldKiB(p, "RssFile") / 1024 << " shmem "
                      << fieldKiB(p, "RssShmem") / 1024 << " hwm " << fieldKiB(p, "VmHWM") / 1024
                      << "\n";
          }
        }
        if (j.find("\"start\"") != std::string::npos) {
          for (pid_t p : processes(host)) {
            // The resident set is read before the peak is reset, and the entries made here decide
            // which processes get a row in the table.
            before[p] = {fieldKiB(p, "VmRSS"), 0, processName(p)};
            // The peaks count from here: the start's own peak is not the media's.
            std::ofstream("/proc/" + std::to_string(p) + "/clear_refs") << "5";
          }
          started = true;
        } else if (j.find("\"metadaten\"") != std::string::npos) {
          duration = number("dauer");
          metaMs = number("ms");
        } else if (j.find("\"gesucht\"") != std::string::npos) {
          searchMs.push_back(number("ms"));
        } else if (j.find("\"fertig\"") != std::string::npos) {
          done = true;
        } else if (j.find("\"fehler\"") != std::string::npos) {
          std::cerr << "the page could not play the file: " << j << "\n";
          // Ends the round without the timeout message below; its row is still printed, and the
          // count makes the exit code 1.
          done = true;
          ++failure;
        }
      }
      if (started) {
        for (pid_t p : processes(host)) peak[p] = std::max(peak[p], fieldKiB(p, "VmRSS"));
      }
    }
    std::map<pid_t, long> highest;
    // Must come before the host is stopped, while /proc still has the processes. VmHWM also
    // catches a short peak that fell between two samples.
    for (pid_t p : processes(host)) highest[p] = std::max(peak[p], fieldKiB(p, "VmHWM"));
    stopProgram(host, 5, true);
    if (!done) {
      std::cerr << "no end within three minutes; the host said:\n" << readFile(log);
      return 1;
    }
    std::sort(searchMs.begin(), searchMs.end());
    // With ten seeks this is the sixth smallest value, the upper of the two middle ones.
    const double median = searchMs.empty() ? 0 : searchMs[searchMs.size() / 2];
    const double slowest = searchMs.empty() ? 0 : searchMs.back();
    long sumBefore = 0, sumRise = 0;
    char head[160];
    std::snprintf(head, sizeof head, "| %d | %.0f | %.0f | %.0f / %.0f | ", roundNo, duration,
                  metaMs, median, slowest);
    for (const auto& [pid, v] : before) {
      // A process that stood at 100 MiB and peaked at 350 MiB shows a rise of 250; one that never
      // got above its start shows 0, not a negative number.
      const long rise = std::max(0L, highest[pid] - v.rssKiB);
      sumBefore += v.rssKiB;
      // Adds up each process's own peak, even if they came at different moments, so the sum can
      // exceed what all held at any one time.
      sumRise += rise;
      std::printf("%s%s | %.1f | %.1f |\n", head, v.name.c_str(), v.rssKiB / 1024.0, rise / 1024.0);
    }
    std::printf("%sall | %.1f | %.1f |\n", head, sumBefore / 1024.0, sumRise / 1024.0);
    // Shows each round's rows at once, even when the output goes to a file or a pipe.
    std::fflush(stdout);
  }
  std::printf(
      "\nfile: %llu MiB WAV, 48 kHz stereo; peak rise: the highest resident set (VmHWM, "
      "reset when the page names the file, and 20 ms samples) less the resident set "
      "before\n",
      static_cast<unsigned long long>(groesseMiB));
  return failure == 0 ? 0 : 1;
}
