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

// Takes the first line of the status file that begins with the name and a colon, so that a longer
// field name cannot match. From "VmRSS:   204800 kB" atol skips the blanks, stops before the unit
// and gives 204800. A process that has ended, or a field that is not listed, gives 0.
long feldKiB(pid_t pid, const char* name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string zeile;
  const std::string gesucht = std::string(name) + ":";
  while (std::getline(status, zeile)) {
    if (zeile.starts_with(gesucht)) return std::atol(zeile.c_str() + gesucht.size());
  }
  return 0;
}

// The host and everything below it but the core.
std::vector<pid_t> prozesse(pid_t host) {
  std::vector<pid_t> alle{host};
  for (pid_t p : nachkommen(host)) {
    // The stub core that main() writes is a shell script that execs cat, so the same process can
    // go by the script's name, sh or cat; none of the three may count towards the host's memory.
    if (!prozessName(p).starts_with("wivonote-kern") && prozessName(p) != "sh" &&
        prozessName(p) != "cat") {
      alle.push_back(p);
    }
  }
  return alle;
}

// A WAV header for 48 kHz stereo 16-bit PCM with `daten` bytes of samples.
std::string wavKopf(std::uint32_t daten) {
  std::string k;
  // WAV numbers are little-endian; shifting the bytes out one by one keeps that order on any
  // machine. 48000 is 0xbb80 and goes out as 80 bb 00 00.
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) k += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  auto u16 = [&](std::uint16_t v) {
    k += static_cast<char>(v & 0xff);
    k += static_cast<char>(v >> 8);
  };
  k += "RIFF";
  // The RIFF size counts what follows this field: the 44 bytes of header less the first 8 make 36,
  // and the samples come on top.
  u32(36 + daten);
  k += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(2);
  u32(48000);
  // Bytes per second: 48,000 frames of 4 bytes, two channels of 2 bytes each, make 192,000. A file
  // of 1 GiB therefore lasts about 5,592 seconds.
  u32(48000 * 4);
  u16(4);
  u16(16);
  k += "data";
  u32(daten);
  return k;
}

// A soft tone, written block by block: the file's bytes are on disk, not a hole.
void wavSchreiben(const fs::path& pfad, std::uint64_t groesse) {
  // Takes off the 44 bytes of header and rounds down to whole 4-byte frames, so the file may end
  // up to 3 bytes short of `groesse`. For 1 GiB nothing is lost: 1,073,741,824 - 44 =
  // 1,073,741,780 is a multiple of 4.
  const std::uint64_t daten = (groesse - 44) / 4 * 4;
  std::ofstream aus(pfad, std::ios::binary | std::ios::trunc);
  aus << wavKopf(static_cast<std::uint32_t>(daten));
  // The sine is worked out once, for one block of 1 MiB or 262,144 frames, and that block is then
  // written over and over.
  std::string block(1 << 20, '\0');
  for (std::size_t i = 0; i < block.size() / 4; ++i) {
    const auto s =
        static_cast<std::int16_t>(2000 * std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
    std::memcpy(&block[i * 4], &s, 2);
    std::memcpy(&block[i * 4 + 2], &s, 2);
  }
  // The last write is cut to what remains: with 1 GiB, 1,023 full blocks and then 1,048,532 bytes,
  // so that the length matches the header.
  for (std::uint64_t n = 0; n < daten; n += block.size()) {
    aus.write(block.data(),
              static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), daten - n)));
  }
}

// The page reports its progress as console lines of "BENCH " and a JSON object, which main() looks
// for in the host's log. The order is bereit, start, metadaten, spielt once a second, gesucht for
// each of the ten positions, then fertig; fehler ends the run instead if the metadata cannot be
// loaded. After each seek it waits until playback has moved on by a second or come close to the
// end, for 10 seconds at most, so a stalled player still yields a report.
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

// What is noted of a process at "start". The name is kept along with the resident set because the
// table is printed after the host has been stopped.
struct Probe {
  long rssKiB = 0;
  long hoechstKiB = 0;
  std::string name;
};

}  // namespace

int main(int argc, char** argv) {
  fs::path paketQuelle;
  std::uint64_t groesseMiB = 1024;
  int runden = 1;
  // Arguments are read as pairs of name and value: a last name without a value is ignored, and so
  // is a pair with an unknown name.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--paket") paketQuelle = argv[i + 1];
    if (a == "--groesse-mib") groesseMiB = std::stoull(argv[i + 1]);
    if (a == "--runden") runden = std::stoi(argv[i + 1]);
  }
  int spielenS = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--spielen-s") spielenS = std::stoi(argv[i + 1]);
  }
  if (paketQuelle.empty()) {
    std::cerr << "usage: wivo_bench_medien --paket <package> [--groesse-mib N] [--runden N] "
                 "[--spielen-s N]\n";
    return 2;
  }
  TempFolder wurzel("wivo-bench-medien");
  const fs::path paket = wurzel.path() / "paket";
  fs::create_directories(paket / "ui");
  fs::copy_file(paketQuelle / "wivonote", paket / "wivonote");
  // A core that takes what it is sent and says nothing.
  {
    // The inner block closes the script before the host starts it: Linux refuses to execute a file
    // that is still open for writing.
    std::ofstream kern(paket / "wivonote-kern-x64");
    // With exec, cat takes the shell's place and reads on until its input closes, so the host's
    // writes do not stall on a full pipe.
    kern << "#!/bin/sh\nexec cat >/dev/null\n";
  }
  fs::permissions(paket / "wivonote-kern-x64", fs::perms::owner_all, fs::perm_options::add);
  std::ofstream(paket / "ui" / "index.html") << kSeite;
  // The page text is a constant, so the play time reaches it through this small script, which the
  // page loads before its own: 10 seconds become "const spielenMs = 10000;".
  std::ofstream(paket / "ui" / "einstellung.js")
      << "const spielenMs = " << spielenS * 1000 << ";\n";
  const std::uint64_t groesse = groesseMiB << 20;
  wavSchreiben(paket / "ui" / "lang.wav", groesse);

  std::vector<std::string> umgebung;
  for (const char* name : {"PATH", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"}) {
    // A variable that is not set here is left out rather than passed on empty.
    if (const char* wert = std::getenv(name)) umgebung.push_back(std::string(name) + "=" + wert);
  }
  const std::string w = wurzel.path().string();
  // Home, settings, data and cache all lie in the temporary folder, so the user's own profile
  // plays no part. The rounds share these folders: a later round finds what an earlier one left
  // there.
  for (const std::string& e :
       {"HOME=" + w, "XDG_CONFIG_HOME=" + w + "/config", "XDG_DATA_HOME=" + w + "/data",
        "XDG_CACHE_HOME=" + w + "/cache", "XDG_RUNTIME_DIR=" + w, "WIVONOTE_DATEN=" + w + "/daten",
        std::string("WIVONOTE_ENTWICKLER=1"), std::string("GDK_BACKEND=x11"),
        std::string("LANG=C.UTF-8"), std::string("NO_AT_BRIDGE=1"), std::string("GTK_A11Y=none"),
        std::string("GSETTINGS_BACKEND=memory"), std::string("GIO_USE_VFS=local"),
        std::string("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1")}) {
    umgebung.push_back(e);
  }

  std::cout
      << "| round | duration (s) | metadata (ms) | seeks, median / slowest (ms) | "
         "process | resident before (MiB) | peak rise (MiB) |\n|---|---|---|---|---|---|---|\n";
  int fehler = 0;
  // Each round starts a host of its own with a log of its own, but plays the same file.
  for (int runde = 1; runde <= runden; ++runde) {
    const fs::path log = wurzel.path() / ("host" + std::to_string(runde) + ".out");
    const pid_t host = starteProgramm({.argumente = {(paket / "wivonote").string()},
                                       .umgebung = umgebung,
                                       .log = log,
                                       .eigeneGruppe = true});
    if (host < 0) {
      std::cerr << "the host could not be started\n";
      return 1;
    }
    std::map<pid_t, Probe> vorher;
    std::map<pid_t, long> spitze;  // the highest resident set sampled since "start"
    bool gestartet = false, fertig = false;
    double dauer = 0, metaMs = 0;
    std::vector<double> sucheMs;
    // The offset in the log up to which lines have been handled; the whole log is read again at
    // every poll.
    std::size_t gelesen = 0;
    // The limit covers the whole round. The page needs 3 seconds to settle, the play time and
    // about a second of play after each of ten seeks, some 23 seconds by default plus the seeks
    // themselves, so --spielen-s has to stay well below 180.
    const auto ende = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!fertig && std::chrono::steady_clock::now() < ende) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::string text = dateiLesen(log);
      // Only lines that end in a line feed are taken. A line the host has half written stays
      // unread, with `gelesen` at its start, until a later poll finds it whole.
      for (std::size_t zeilenEnde; (zeilenEnde = text.find('\n', gelesen)) != std::string::npos;
           gelesen = zeilenEnde + 1) {
        const std::string zeile = text.substr(gelesen, zeilenEnde - gelesen);
        const std::size_t b = zeile.find("BENCH ");
        if (b == std::string::npos) continue;
        const std::string j = zeile.substr(b + 6);
        // Reads the number behind "feld": in the JSON text; the 3 added to the name's length skips
        // two quotes and the colon. A field that is missing gives 0.
        auto zahl = [&](const char* feld) {
          const std::size_t f = j.find(std::string("\"") + feld + "\":");
          return f == std::string::npos ? 0.0 : std::atof(j.c_str() + f + std::strlen(feld) + 3);
        };
        // With this variable set, each report and the memory of each process at that moment go to
        // stderr, apart from the table on stdout.
        if (std::getenv("WIVO_BENCH_MEDIEN_VERLAUF")) {
          std::cerr << j << "\n";
          for (pid_t p : prozesse(host)) {
            std::cerr << "  " << prozessName(p) << " rss " << feldKiB(p, "VmRSS") / 1024 << " anon "
                      << feldKiB(p, "RssAnon") / 1024 << " file " << feldKiB(p, "RssFile") / 1024
                      << " shmem " << feldKiB(p, "RssShmem") / 1024 << " hwm "
                      << feldKiB(p, "VmHWM") / 1024 << "\n";
          }
        }
        // The quotes are part of the search, so that only a whole JSON string matches and not a
        // piece of a longer word.
        if (j.find("\"start\"") != std::string::npos) {
          for (pid_t p : prozesse(host)) {
            vorher[p] = {feldKiB(p, "VmRSS"), 0, prozessName(p)};
            // The peaks count from here: the start's own peak is not the media's.
            std::ofstream("/proc/" + std::to_string(p) + "/clear_refs") << "5";
          }
          gestartet = true;
        } else if (j.find("\"metadaten\"") != std::string::npos) {
          dauer = zahl("dauer");
          metaMs = zahl("ms");
        } else if (j.find("\"gesucht\"") != std::string::npos) {
          sucheMs.push_back(zahl("ms"));
        } else if (j.find("\"fertig\"") != std::string::npos) {
          fertig = true;
        } else if (j.find("\"fehler\"") != std::string::npos) {
          std::cerr << "the page could not play the file: " << j << "\n";
          fertig = true;
          // A file that will not play ends this round only: its row is still printed, later rounds
          // still run, and the exit code becomes 1.
          ++fehler;
        }
      }
      if (gestartet) {
        // A process seen for the first time starts from the 0 that the map puts in, so its first
        // sample becomes its peak.
        for (pid_t p : prozesse(host)) spitze[p] = std::max(spitze[p], feldKiB(p, "VmRSS"));
      }
    }
    std::map<pid_t, long> hoechst;
    // This has to come before the host is stopped, as /proc has no entry for a process that is
    // gone. The kernel's high-water mark catches peaks that fall between two samples.
    for (pid_t p : prozesse(host)) hoechst[p] = std::max(spitze[p], feldKiB(p, "VmHWM"));
    stoppeProgramm(host, 5, true);
    if (!fertig) {
      std::cerr << "no end within three minutes; the host said:\n" << dateiLesen(log);
      return 1;
    }
    std::sort(sucheMs.begin(), sucheMs.end());
    // With an even count this is the upper of the two middle values: of ten seeks, the sixth
    // fastest. A round without seeks shows 0.
    const double median = sucheMs.empty() ? 0 : sucheMs[sucheMs.size() / 2];
    const double langsamste = sucheMs.empty() ? 0 : sucheMs.back();
    long summeVorher = 0, summeAnstieg = 0;
    char kopf[160];
    std::snprintf(kopf, sizeof kopf, "| %d | %.0f | %.0f | %.0f / %.0f | ", runde, dauer, metaMs,
                  median, langsamste);
    for (const auto& [pid, v] : vorher) {
      // A process that shrank, or has no peak and so reads 0, counts as no rise instead of
      // lowering the sum. From 204,800 KiB before to a peak of 215,040 KiB the rise is 10,240 KiB,
      // printed as 10.0 MiB.
      const long anstieg = std::max(0L, hoechst[pid] - v.rssKiB);
      summeVorher += v.rssKiB;
      // Adds up the peaks of the single processes, which need not have come at the same moment;
      // the total can exceed what all of them held at once.
      summeAnstieg += anstieg;
      std::printf("%s%s | %.1f | %.1f |\n", kopf, v.name.c_str(), v.rssKiB / 1024.0,
                  anstieg / 1024.0);
    }
    std::printf("%sall | %.1f | %.1f |\n", kopf, summeVorher / 1024.0, summeAnstieg / 1024.0);
    // Brings out the rows of a finished round at once, even into a pipe, so that they survive if a
    // later round fails.
    std::fflush(stdout);
  }
  std::printf(
      "\nfile: %llu MiB WAV, 48 kHz stereo; peak rise: the highest resident set (VmHWM, "
      "reset when the page names the file, and 20 ms samples) less the resident set "
      "before\n",
      static_cast<unsigned long long>(groesseMiB));
  return fehler == 0 ? 0 : 1;
}
