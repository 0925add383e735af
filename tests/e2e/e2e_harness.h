#pragma once

// The harness of the end-to-end tests: the real host binary in a temporary package with the
// fixture core (tests/fixtures/e2e_kern.cpp) and the fixture page (tests/e2e/page/), started with
// a controlled environment on the test's X display and D-Bus session. The test talks to the page
// through the core: it writes lines for the core to send into a FIFO and reads what the host sent
// the core from the core's log. xdotool drives the pointer and the keyboard and reads window
// geometry; without a window manager X root coordinates are the window frames directly.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <simdjson.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

extern char** environ;

namespace wivo::e2e {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;

// How long a test waits for anything the host should do. Generous, since a loaded machine may
// start WebKit slowly; a passing test never waits this long.
inline constexpr double kFrist = 20.0;

// ---- JSON -----------------------------------------------------------------------------------

// A JSON value as the tests read it: lookups on a missing member or on another type give a value
// that is `fehlt()`, so a chain of lookups never fails.
class Json {
 public:
  using Liste = std::vector<Json>;
  using Objekt = std::vector<std::pair<std::string, Json>>;

  Json() = default;

  static std::optional<Json> lesen(std::string_view text) {
    simdjson::dom::parser parser;
    simdjson::padded_string kopie(text);
    simdjson::dom::element wurzel;
    if (parser.parse(kopie).get(wurzel) != simdjson::SUCCESS) return std::nullopt;
    return aus(wurzel);
  }

  bool fehlt() const { return std::holds_alternative<std::monostate>(wert_); }
  bool istNull() const { return std::holds_alternative<std::nullptr_t>(wert_); }
  bool istText() const { return std::holds_alternative<std::string>(wert_); }
  std::string text() const { return istText() ? std::get<std::string>(wert_) : std::string(); }
  std::optional<double> zahl() const {
    if (auto* z = std::get_if<double>(&wert_)) return *z;
    return std::nullopt;
  }
  std::optional<bool> wahr() const {
    if (auto* b = std::get_if<bool>(&wert_)) return *b;
    return std::nullopt;
  }
  const Objekt* objekt() const { return std::get_if<Objekt>(&wert_); }
  const Liste* liste() const { return std::get_if<Liste>(&wert_); }

  const Json& operator[](std::string_view name) const {
    if (auto* o = objekt()) {
      for (auto& [schluessel, wert] : *o) {
        if (schluessel == name) return wert;
      }
    }
    return leer();
  }
  const Json& operator[](std::size_t i) const {
    if (auto* l = liste(); l && i < l->size()) return (*l)[i];
    return leer();
  }

  // The texts of a list of texts; nothing when this is not one.
  std::optional<std::vector<std::string>> texte() const {
    auto* l = liste();
    if (!l) return std::nullopt;
    std::vector<std::string> out;
    for (auto& e : *l) {
      if (!e.istText()) return std::nullopt;
      out.push_back(e.text());
    }
    return out;
  }

 private:
  static const Json& leer() {
    static const Json nichts;
    return nichts;
  }

  static Json aus(simdjson::dom::element e) {
    Json j;
    switch (e.type()) {
      case simdjson::dom::element_type::ARRAY: {
        Liste l;
        for (auto kind : e.get_array()) l.push_back(aus(kind));
        j.wert_ = std::move(l);
        break;
      }
      case simdjson::dom::element_type::OBJECT: {
        Objekt o;
        for (auto feld : e.get_object()) o.emplace_back(std::string(feld.key), aus(feld.value));
        j.wert_ = std::move(o);
        break;
      }
      case simdjson::dom::element_type::INT64:
        j.wert_ = static_cast<double>(e.get_int64().value_unsafe());
        break;
      case simdjson::dom::element_type::UINT64:
        j.wert_ = static_cast<double>(e.get_uint64().value_unsafe());
        break;
      case simdjson::dom::element_type::DOUBLE:
        j.wert_ = e.get_double().value_unsafe();
        break;
      case simdjson::dom::element_type::STRING:
        j.wert_ = std::string(e.get_string().value_unsafe());
        break;
      case simdjson::dom::element_type::BOOL:
        j.wert_ = e.get_bool().value_unsafe();
        break;
      case simdjson::dom::element_type::NULL_VALUE:
        j.wert_ = nullptr;
        break;
    }
    return j;
  }

  std::variant<std::monostate, std::nullptr_t, bool, double, std::string, Liste, Objekt> wert_;
};

// A text as a JSON string, quotes included.
inline std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char puffer[8];
          std::snprintf(puffer, sizeof puffer, "\\u%04x", c);
          out += puffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// ---- Processes --------------------------------------------------------------------------------

struct Ausgabe {
  int status = -1;   // exit code, or -1 when the program could not run or was stopped
  std::string text;  // its standard output
};

// Runs a program to its end (at most `frist` seconds) and collects its standard output.
inline Ausgabe ausfuehren(const std::vector<std::string>& argumente, double frist = 10.0) {
  int rohr[2];
  if (::pipe2(rohr, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawn_file_actions_adddup2(&aktionen, rohr[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&aktionen, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : argumente) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int fehler = posix_spawnp(&pid, argv[0], &aktionen, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&aktionen);
  ::close(rohr[1]);
  Ausgabe aus;
  if (fehler != 0) {
    ::close(rohr[0]);
    return aus;
  }
  ::fcntl(rohr[0], F_SETFL, O_NONBLOCK);
  const auto ende = Uhr::now() + std::chrono::duration<double>(frist);
  char puffer[4096];
  bool offen = true;
  int status = 0;
  for (;;) {
    while (offen) {
      const ssize_t n = ::read(rohr[0], puffer, sizeof puffer);
      if (n > 0) {
        aus.text.append(puffer, static_cast<std::size_t>(n));
      } else {
        if (n == 0) offen = false;
        break;
      }
    }
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    if (Uhr::now() > ende) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ::close(rohr[0]);
      return aus;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  while (offen) {
    const ssize_t n = ::read(rohr[0], puffer, sizeof puffer);
    if (n <= 0) break;
    aus.text.append(puffer, static_cast<std::size_t>(n));
  }
  ::close(rohr[0]);
  aus.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return aus;
}

inline std::vector<std::string> zeilenVon(std::string_view text) {
  std::vector<std::string> zeilen;
  std::size_t anfang = 0;
  while (anfang < text.size()) {
    std::size_t ende = text.find('\n', anfang);
    if (ende == std::string_view::npos) ende = text.size();
    zeilen.emplace_back(text.substr(anfang, ende - anfang));
    anfang = ende + 1;
  }
  return zeilen;
}

inline std::string dateiLesen(const fs::path& pfad) {
  std::ifstream in(pfad, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void dateiSchreiben(const fs::path& pfad, std::string_view inhalt) {
  std::ofstream out(pfad, std::ios::binary | std::ios::trunc);
  out << inhalt;
}

// Polls `bedingung` until it holds or `frist` seconds have passed.
template <class F>
bool warteBis(F&& bedingung, double frist = kFrist) {
  const auto ende = Uhr::now() + std::chrono::duration<double>(frist);
  for (;;) {
    if (bedingung()) return true;
    if (Uhr::now() > ende) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

// The descendants of a process whose command name begins with `name` (read from /proc).
inline std::vector<pid_t> nachkommen(pid_t vorfahr, std::string_view name) {
  std::vector<std::pair<pid_t, pid_t>> eltern;  // pid, parent
  std::vector<std::pair<pid_t, std::string>> namen;
  for (auto& eintrag : fs::directory_iterator("/proc")) {
    const std::string n = eintrag.path().filename();
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = dateiLesen(eintrag.path() / "stat");
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so cut at the last ')'.
    const auto klammer = stat.rfind(')');
    if (klammer == std::string::npos) continue;
    std::istringstream rest(stat.substr(klammer + 2));
    char zustand = 0;
    pid_t ppid = 0;
    rest >> zustand >> ppid;
    const auto auf = stat.find('(');
    eltern.emplace_back(std::stoi(n), ppid);
    namen.emplace_back(std::stoi(n), stat.substr(auf + 1, klammer - auf - 1));
  }
  std::vector<pid_t> sippe{vorfahr};
  for (std::size_t i = 0; i < sippe.size(); ++i) {
    for (auto& [pid, ppid] : eltern) {
      if (ppid == sippe[i]) sippe.push_back(pid);
    }
  }
  std::vector<pid_t> treffer;
  for (auto& [pid, komm] : namen) {
    if (pid == vorfahr || komm.rfind(name, 0) != 0) continue;
    for (pid_t s : sippe) {
      if (s == pid) treffer.push_back(pid);
    }
  }
  return treffer;
}

// The fields of a /proc/.../stat file after the command name, numbered as proc(5) numbers them:
// [3] is the state, [5] the process group, [14] and [15] the user and system CPU time in clock
// ticks. Empty when the process or thread has gone.
inline std::vector<std::string> statFelder(const fs::path& datei) {
  const std::string stat = dateiLesen(datei);
  const auto klammer = stat.rfind(')');
  if (klammer == std::string::npos) return {};
  std::vector<std::string> felder(3);
  std::istringstream rest(stat.substr(klammer + 1));
  for (std::string feld; rest >> feld;) felder.push_back(std::move(feld));
  return felder;
}

inline std::vector<std::string> procStat(pid_t pid) {
  return statFelder(fs::path("/proc") / std::to_string(pid) / "stat");
}

inline std::vector<pid_t> allePids() {
  std::vector<pid_t> pids;
  std::error_code fehler;
  for (auto& eintrag : fs::directory_iterator("/proc", fehler)) {
    const std::string n = eintrag.path().filename();
    if (!n.empty() && n.find_first_not_of("0123456789") == std::string::npos) {
      pids.push_back(std::stoi(n));
    }
  }
  return pids;
}

// The live processes of a process group; zombies count as gone.
inline std::vector<pid_t> gruppenProzesse(pid_t gruppe) {
  std::vector<pid_t> treffer;
  for (pid_t pid : allePids()) {
    const auto felder = procStat(pid);
    if (felder.size() > 5 && felder[3] != "Z" && felder[5] == std::to_string(gruppe)) {
      treffer.push_back(pid);
    }
  }
  return treffer;
}

// The processes that run an executable from below `ordner`, whatever their group.
inline std::vector<pid_t> prozesseAus(const fs::path& ordner) {
  const std::string praefix = fs::weakly_canonical(ordner).string() + "/";
  std::vector<pid_t> treffer;
  for (pid_t pid : allePids()) {
    std::error_code fehler;
    const auto programm = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", fehler);
    if (!fehler && programm.string().rfind(praefix, 0) == 0) treffer.push_back(pid);
  }
  return treffer;
}

// The CPU time, in clock ticks, that the live processes of a group have used so far.
// The live processes of an application started as the leader of group `gruppe`: its group and
// the groups of its children, since the core runs in a process group of its own.
inline std::vector<pid_t> appProzesse(pid_t gruppe) {
  std::vector<std::string> gruppen{std::to_string(gruppe)};
  for (pid_t pid : allePids()) {
    const auto felder = procStat(pid);
    if (felder.size() > 5 && felder[4] == gruppen.front() && felder[5] != gruppen.front()) {
      gruppen.push_back(felder[5]);
    }
  }
  std::vector<pid_t> treffer;
  for (pid_t pid : allePids()) {
    const auto felder = procStat(pid);
    if (felder.size() > 5 && felder[3] != "Z" &&
        std::find(gruppen.begin(), gruppen.end(), felder[5]) != gruppen.end()) {
      treffer.push_back(pid);
    }
  }
  return treffer;
}

inline long long cpuTakte(pid_t gruppe) {
  long long summe = 0;
  for (pid_t pid : appProzesse(gruppe)) {
    const auto felder = procStat(pid);
    if (felder.size() > 15) summe += std::stoll(felder[14]) + std::stoll(felder[15]);
  }
  return summe;
}

// Whether a thread of the group's live processes is running or waiting for a processor.
inline bool laufbereit(pid_t gruppe) {
  for (pid_t pid : appProzesse(gruppe)) {
    std::error_code fehler;
    for (auto& faden :
         fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", fehler)) {
      const auto felder = statFelder(faden.path() / "stat");
      if (felder.size() > 3 && felder[3] == "R") return true;
    }
  }
  return false;
}

// Waits until a process group has been close to idle for a while. For an application with a web
// view that means it has handled the input it was given and drawn the result. Keys that reach a
// page while it is still busy with earlier ones have been seen to go missing under Xvfb, so tests
// that type into a page pace themselves with this.
inline bool warteAufRuhe(pid_t gruppe, double frist = kFrist) {
  using namespace std::chrono_literals;
  // A blinking caret costs a tick now and then; a page at work costs many in this time. On a
  // loaded machine a busy process may get too little of a processor to show, but then one of its
  // threads waits to run.
  constexpr auto kFenster = 250ms;
  constexpr long long kHoechstens = 2;
  constexpr int kRuhigeFenster = 3;
  const auto ende = Uhr::now() + std::chrono::duration<double>(frist);
  int ruhig = 0;
  long long vorher = cpuTakte(gruppe);
  while (Uhr::now() < ende) {
    std::this_thread::sleep_for(kFenster);
    const long long jetzt = cpuTakte(gruppe);
    ruhig = jetzt - vorher <= kHoechstens && !laufbereit(gruppe) ? ruhig + 1 : 0;
    if (ruhig == kRuhigeFenster) return true;
    vorher = jetzt;
  }
  return false;
}

// ---- X11 through xdotool ----------------------------------------------------------------------

struct Geometrie {
  int x = 0;
  int y = 0;
  int breite = 0;
  int hoehe = 0;
  bool operator==(const Geometrie&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Geometrie& g) {
  return os << g.breite << "x" << g.hoehe << "+" << g.x << "+" << g.y;
}

inline Ausgabe xdo(const std::vector<std::string>& argumente) {
  std::vector<std::string> alle{"xdotool"};
  alle.insert(alle.end(), argumente.begin(), argumente.end());
  return ausfuehren(alle);
}

inline std::optional<Geometrie> geometrie(const std::string& fenster) {
  const auto aus = xdo({"getwindowgeometry", "--shell", fenster});
  if (aus.status != 0) return std::nullopt;
  Geometrie g;
  for (auto& zeile : zeilenVon(aus.text)) {
    const auto gleich = zeile.find('=');
    if (gleich == std::string::npos) continue;
    const std::string name = zeile.substr(0, gleich);
    const int wert = std::atoi(zeile.c_str() + gleich + 1);
    if (name == "X") g.x = wert;
    if (name == "Y") g.y = wert;
    if (name == "WIDTH") g.breite = wert;
    if (name == "HEIGHT") g.hoehe = wert;
  }
  return g;
}

// Writes a picture of the whole display to `datei`, as an X window dump (xwd).
inline bool bildschirmfoto(const fs::path& datei) {
  return ausfuehren({"xwd", "-root", "-silent", "-out", datei.string()}).status == 0;
}

inline Geometrie bildschirm() {
  const auto aus = xdo({"getdisplaygeometry"});
  Geometrie g;
  std::istringstream(aus.text) >> g.breite >> g.hoehe;
  return g;
}

// An X server of the test's own (Xvfb, no window manager) with one screen of this size in pixels,
// for tests that need another screen than the suite's. While it lives, DISPLAY names it in the
// test's process, so xdotool and every host started from then on use it.
class EigenerBildschirm {
 public:
  EigenerBildschirm(int breite, int hoehe) {
    int rohr[2];
    if (::pipe2(rohr, O_CLOEXEC) != 0) return;
    // Xvfb writes its display number to this descriptor once it accepts clients; unlike the
    // pipe's own ends it is inherited.
    const int melde = ::fcntl(rohr[1], F_DUPFD, 10);
    const std::string bildschirm = std::to_string(breite) + "x" + std::to_string(hoehe) + "x24";
    const std::string meldeText = std::to_string(melde);
    std::vector<std::string> alle{"Xvfb", "-displayfd", meldeText,   "-screen",
                                  "0",    bildschirm,   "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : alle) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    posix_spawn_file_actions_addopen(&aktionen, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&aktionen, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (melde < 0 || posix_spawnp(&pid_, argv[0], &aktionen, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&aktionen);
    if (melde >= 0) ::close(melde);
    ::close(rohr[1]);

    std::string nummer;
    const auto ende = Uhr::now() + std::chrono::seconds(10);
    while (pid_ > 0 && nummer.find('\n') == std::string::npos && Uhr::now() < ende) {
      pollfd p{rohr[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char puffer[32];
      const ssize_t n = ::read(rohr[0], puffer, sizeof puffer);
      if (n <= 0) break;
      nummer.append(puffer, static_cast<std::size_t>(n));
    }
    ::close(rohr[0]);
    if (nummer.find('\n') == std::string::npos) return;
    nummer.erase(nummer.find('\n'));

    if (const char* vorher = std::getenv("DISPLAY")) vorher_ = vorher;
    ::setenv("DISPLAY", (":" + nummer).c_str(), 1);
    display_ = ":" + nummer;
  }

  ~EigenerBildschirm() {
    if (!display_.empty()) {
      if (vorher_) {
        ::setenv("DISPLAY", vorher_->c_str(), 1);
      } else {
        ::unsetenv("DISPLAY");
      }
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  EigenerBildschirm(const EigenerBildschirm&) = delete;
  EigenerBildschirm& operator=(const EigenerBildschirm&) = delete;

  // The display's name once the server accepts clients; empty when it could not be started.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::optional<std::string> vorher_;
};

// ---- The test fixture ---------------------------------------------------------------------------

// One R line as the core received it: the whole object, and its "r" read as JSON when it is JSON.
struct RZeile {
  Json objekt;
  std::string r;
  Json rJson;
};

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string vorlage = (fs::temp_directory_path() / "wivo-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(vorlage.data()), nullptr);
    wurzel_ = vorlage;
    paket_ = wurzel_ / "paket";
    daten_ = wurzel_ / "daten";
    for (const char* ordner :
         {"paket", "daten", "home", "config", "data/applications", "cache", "run", "dateien"}) {
      fs::create_directories(wurzel_ / ordner);
    }
    fs::permissions(wurzel_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    logPfad_ = wurzel_ / "kern.log";
    urlLog_ = wurzel_ / "urls.log";
    steuerPfad_ = wurzel_ / "steuer";
    ASSERT_EQ(::mkfifo(steuerPfad_.c_str(), 0600), 0);
    // Held open for reading and writing, so that the test can write before the core has opened
    // the FIFO and the core never sees its end while the test runs.
    steuerFd_ = ::open(steuerPfad_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(steuerFd_, 0);

    // A stand-in for the default browser and mail program: it records the URLs it is given.
    const fs::path handler = wurzel_ / "url-handler";
    dateiSchreiben(handler, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + urlLog_.string() + "'\n");
    fs::permissions(handler, fs::perms::owner_all);
    const std::string desktopDatei =
        "[Desktop Entry]\nType=Application\nName=WIVO e2e URL\nNoDisplay=true\n"
        "MimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;\n";
    dateiSchreiben(wurzel_ / "data/applications/wivo-e2e-url.desktop",
                   desktopDatei + "Exec=" + handler.string() + " %u\n");
    dateiSchreiben(wurzel_ / "config/mimeapps.list",
                   "[Default Applications]\n"
                   "x-scheme-handler/https=wivo-e2e-url.desktop\n"
                   "x-scheme-handler/http=wivo-e2e-url.desktop\n"
                   "x-scheme-handler/mailto=wivo-e2e-url.desktop\n");

    fs::copy(fs::path(WIVO_SOURCE_DIR) / "tests/e2e/page", paket_ / "ui",
             fs::copy_options::recursive);
    // The host finds its core and page beside its own executable, so it is copied, not linked.
    fs::copy_file(fs::path(WIVO_PAKET_DIR) / "wivonote", paket_ / "wivonote");
  }

  void TearDown() override {
    for (pid_t pid : prozesse_) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    // The host's WebKit processes share its process group, but one that outlives its parent
    // must not linger either.
    for (pid_t pid : prozesse_) ::kill(-pid, SIGKILL);
    // The fixture cores run in process groups of their own, each led by the core.
    for (auto& zeile : log()) {
      if (zeile.starts_with("#start ")) ::kill(-std::atoi(zeile.c_str() + 7), SIGKILL);
    }
    namenFreigeben();
    if (HasFailure()) {
      std::cerr << "---- core log ----\n"
                << dateiLesen(logPfad_) << "---- host output ----\n"
                << dateiLesen(wurzel_ / "host.out") << "---- URLs ----\n"
                << dateiLesen(urlLog_) << "----\n";
    }
    if (steuerFd_ >= 0) ::close(steuerFd_);
    std::error_code egal;
    fs::remove_all(wurzel_, egal);
  }

  // ---- Starting and stopping the host ----

  void ohneKern() { mitKern_ = false; }

  virtual std::vector<std::string> umgebung() const {
    // A test's own variables come first: the first of two equal names is the one that counts.
    std::vector<std::string> env(zusatzUmgebung_.begin(), zusatzUmgebung_.end());
    for (const char* name : {"PATH", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"}) {
      if (const char* wert = std::getenv(name)) env.push_back(std::string(name) + "=" + wert);
    }
    const auto w = wurzel_.string();
    for (std::string e :
         {"HOME=" + w + "/home", "XDG_CONFIG_HOME=" + w + "/config", "XDG_DATA_HOME=" + w + "/data",
          "XDG_CACHE_HOME=" + w + "/cache", "XDG_RUNTIME_DIR=" + w + "/run",
          "WIVONOTE_DATEN=" + daten_.string(), "WIVO_E2E_LOG=" + logPfad_.string(),
          "WIVO_E2E_STEUER=" + steuerPfad_.string()}) {
      env.push_back(std::move(e));
    }
    // The display is Xvfb without a window manager or GPU, and the tests may run as root in a
    // container, where WebKit's bubblewrap sandbox cannot always be set up. Accessibility,
    // portals, dconf and gvfs are kept out: they would only start services on the test's bus.
    for (const char* e :
         {"GDK_BACKEND=x11", "LANG=C.UTF-8", "NO_AT_BRIDGE=1", "GTK_A11Y=none", "GTK_USE_PORTAL=0",
          "GSETTINGS_BACKEND=memory", "GIO_USE_VFS=local", "LIBGL_ALWAYS_SOFTWARE=1",
          "WEBKIT_DISABLE_COMPOSITING_MODE=1", "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1"}) {
      env.emplace_back(e);
    }
    return env;
  }

  // Starts a host of the package with these arguments.
  pid_t hostStarten(const std::vector<std::string>& argumente) {
    if (!mitKern_) {
      fs::remove(paket_ / "wivonote-kern-x64");
    } else if (!fs::exists(paket_ / "wivonote-kern-x64")) {
      fs::create_symlink(fs::path(WIVO_FIXTURE_DIR) / "e2e_kern", paket_ / "wivonote-kern-x64");
    }
    std::vector<std::string> alle{(paket_ / "wivonote").string()};
    alle.insert(alle.end(), argumente.begin(), argumente.end());
    return prozessStarten(alle);
  }

  // Starts a program with the test's environment, in a process group of its own, its output
  // going to host.out; in `arbeitsOrdner` when one is given, else in the test's working directory.
  // The teardown kills the group with everything the program started.
  pid_t prozessStarten(std::vector<std::string> alle, const fs::path& arbeitsOrdner = {}) {
    std::vector<char*> argv;
    for (auto& a : alle) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env = umgebung();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    const std::string ausgabe = (wurzel_ / "host.out").string();
    if (!arbeitsOrdner.empty()) {
      posix_spawn_file_actions_addchdir_np(&aktionen, arbeitsOrdner.c_str());
    }
    posix_spawn_file_actions_addopen(&aktionen, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&aktionen, STDOUT_FILENO, ausgabe.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&aktionen, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attribute;
    posix_spawnattr_init(&attribute);
    posix_spawnattr_setpgroup(&attribute, 0);
    posix_spawnattr_setflags(&attribute, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int fehler = posix_spawn(&pid, argv[0], &aktionen, &attribute, argv.data(), envp.data());
    posix_spawnattr_destroy(&attribute);
    posix_spawn_file_actions_destroy(&aktionen);
    if (fehler != 0) {
      ADD_FAILURE() << alle[0] << " could not be started: " << std::strerror(fehler);
      return -1;
    }
    prozesse_.push_back(pid);
    return pid;
  }

  // Starts the host and, with a core, waits until the core runs and the page has loaded.
  void starten(const std::vector<std::string>& argumente = {}) {
    host_ = hostStarten(argumente);
    ASSERT_GT(host_, 0);
    if (!mitKern_) return;
    ASSERT_TRUE(warteBis([&] { return kernStarts() > 0 || !laeuft(); }))
        << "the core was not started";
    ASSERT_TRUE(laeuft()) << "the host ended at once (" << endeText()
                          << "); is another instance still registered on the session bus?";
    ASSERT_TRUE(warteBis([&] { return geladen() > 0; })) << "the page did not load";
    ASSERT_TRUE(warteBis([&] { return hauptfensterSuchen(); })) << "no window was shown";
    busNamenMerken();
  }

  // Before a further start in the same test: the earlier instance has let go of its name on the
  // session bus (or the new one would hand over to it and end), and its state is forgotten.
  void vorNeuemStart() {
    namenFreigeben();
    busNamen_.clear();
    hostStatus_.reset();
    hauptfenster_.clear();
  }

  // Whether the host still runs; reaps it once it has ended.
  bool laeuft() {
    if (hostStatus_) return false;
    int status = 0;
    if (::waitpid(host_, &status, WNOHANG) == host_) {
      hostStatus_ = status;
      return false;
    }
    return true;
  }

  // The host's exit code once it has ended within the time allowed; -1 after a signal.
  std::optional<int> warteAufEnde(double frist = kFrist) {
    if (!warteBis([&] { return !laeuft(); }, frist)) return std::nullopt;
    return WIFEXITED(*hostStatus_) ? WEXITSTATUS(*hostStatus_) : -1;
  }

  std::string endeText() const {
    if (!hostStatus_) return "running";
    if (WIFEXITED(*hostStatus_)) return "exit code " + std::to_string(WEXITSTATUS(*hostStatus_));
    return "signal " + std::to_string(WTERMSIG(*hostStatus_));
  }

  // ---- The core's side ----

  std::vector<std::string> log() const { return zeilenVon(dateiLesen(logPfad_)); }

  int kernStarts() const {
    int n = 0;
    for (auto& zeile : log()) n += zeile.rfind("#start", 0) == 0;
    return n;
  }

  // Lets the core write this line to the host.
  void kernSchreibt(std::string_view zeile) {
    const std::string text = std::string(zeile) + "\n";
    ASSERT_EQ(::write(steuerFd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Runs a script in the page, through the core and the host.
  void js(std::string_view skript) {
    kernSchreibt("U{\"e\":\"js\",\"d\":" + jsonString(skript) + "}");
  }

  // Lines of one kind that the core received, without their kind letter.
  std::vector<std::string> zeilen(char art) const {
    std::vector<std::string> out;
    for (auto& zeile : log()) {
      if (!zeile.empty() && zeile[0] == art) out.push_back(zeile.substr(1));
    }
    return out;
  }

  std::vector<RZeile> rZeilen() const {
    std::vector<RZeile> out;
    for (auto& nutzlast : zeilen('R')) {
      RZeile z;
      if (auto objekt = Json::lesen(nutzlast)) z.objekt = *objekt;
      z.r = z.objekt["r"].text();
      if (auto r = Json::lesen(z.r)) z.rJson = *r;
      out.push_back(std::move(z));
    }
    return out;
  }

  // What the page received, in order: the objects it reported back as probes.
  std::vector<Json> proben() const {
    std::vector<Json> out;
    for (auto& z : rZeilen()) {
      if (!z.rJson["probe"].fehlt()) out.push_back(z.rJson["probe"]);
    }
    return out;
  }

  int zaehleProben(const std::function<bool(const Json&)>& passt) const {
    int n = 0;
    for (auto& p : proben()) n += passt(p);
    return n;
  }

  // Waits until the page has received something that fits and gives the first such thing.
  std::optional<Json> warteAufProbe(const std::function<bool(const Json&)>& passt,
                                    double frist = kFrist) {
    std::optional<Json> gefunden;
    warteBis(
        [&] {
          for (auto& p : proben()) {
            if (passt(p)) {
              gefunden = p;
              return true;
            }
          }
          return false;
        },
        frist);
    return gefunden;
  }

  // The reply envelope of the host to the window call with this id, once the page has it.
  std::optional<Json> warteAufAntwort(int id) {
    return warteAufProbe([id](const Json& p) { return p["id"].zahl() == id && p["ok"].wahr(); });
  }

  // Posts a window call from the page and waits for the host's reply to it.
  std::optional<Json> fensterAufruf(std::string_view methode, int id,
                                    std::string_view parameter = "{}") {
    js("melden({m: " + jsonString(methode) + ", id: " + std::to_string(id) +
       ", p: " + std::string(parameter) + "})");
    return warteAufAntwort(id);
  }

  int geladen() const {
    int n = 0;
    for (auto& z : rZeilen()) n += z.rJson["geladen"].wahr() == true;
    return n;
  }

  std::vector<std::string> urls() const { return zeilenVon(dateiLesen(urlLog_)); }

  // ---- Windows ----

  // The host's windows that are mapped on the display.
  std::vector<std::string> sichtbareFenster() const {
    return zeilenVon(xdo({"search", "--onlyvisible", "--pid", std::to_string(host_)}).text);
  }

  bool hauptfensterSuchen() {
    auto fenster = sichtbareFenster();
    const bool einzig = fenster.size() == 1;
    if (einzig) hauptfenster_ = std::move(fenster.front());
    return einzig;
  }

  std::optional<Geometrie> hauptGeometrie() const { return geometrie(hauptfenster_); }

  // Waits for the main window to take this frame; gives the last frame seen.
  std::optional<Geometrie> warteAufGeometrie(const Geometrie& ziel) {
    std::optional<Geometrie> zuletzt;
    warteBis([&] {
      zuletzt = hauptGeometrie();
      return zuletzt == ziel;
    });
    return zuletzt;
  }

  // A window of the host other than the main window, once one is shown (an alert or a dialog).
  std::optional<std::string> warteAufDialog(double frist = kFrist) {
    std::optional<std::string> dialog;
    warteBis(
        [&] {
          for (auto& f : sichtbareFenster()) {
            if (f != hauptfenster_) dialog = f;
          }
          return dialog.has_value();
        },
        frist);
    return dialog;
  }

  // Types keys into a window: the pointer rests on it and it gets the input focus.
  void tasten(const std::string& fenster, const std::vector<std::string>& tasten) {
    if (auto g = geometrie(fenster)) {
      xdo({"mousemove", std::to_string(g->x + g->breite / 2), std::to_string(g->y + 10)});
    }
    xdo({"windowfocus", fenster});
    for (auto& t : tasten) {
      EXPECT_EQ(xdo({"key", "--clearmodifiers", t}).status, 0) << t;
    }
  }

  // Types a text; `verzoegerung` is the time in milliseconds from one key to the next.
  void tippen(const std::string& fenster, const std::string& text, int verzoegerung = 5) {
    xdo({"windowfocus", fenster});
    EXPECT_EQ(
        xdo({"type", "--clearmodifiers", "--delay", std::to_string(verzoegerung), text}).status, 0);
  }

  // ---- The session bus ----

  // The well-known names that the host owns on the session bus, so that teardown can wait until
  // the bus has let them go: the next test's host must find itself the only instance.
  void busNamenMerken() {
    const auto namen =
        ausfuehren({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"});
    std::size_t pos = 0;
    while ((pos = namen.text.find('\'', pos)) != std::string::npos) {
      const auto ende = namen.text.find('\'', pos + 1);
      if (ende == std::string::npos) break;
      const std::string name = namen.text.substr(pos + 1, ende - pos - 1);
      pos = ende + 1;
      if (name.empty() || name[0] == ':' || name.rfind("org.freedesktop.", 0) == 0) continue;
      const auto besitzer =
          ausfuehren({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                      "--object-path", "/org/freedesktop/DBus", "--method",
                      "org.freedesktop.DBus.GetConnectionUnixProcessID", name});
      if (besitzer.text.find(" " + std::to_string(host_) + ",") != std::string::npos) {
        busNamen_.push_back(name);
      }
    }
  }

  void namenFreigeben() {
    for (auto& name : busNamen_) {
      warteBis([&] {
        const auto aus = ausfuehren({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                     "--object-path", "/org/freedesktop/DBus", "--method",
                                     "org.freedesktop.DBus.NameHasOwner", name});
        return aus.status != 0 || aus.text.find("false") != std::string::npos;
      });
    }
  }

  fs::path wurzel_, paket_, daten_, logPfad_, urlLog_, steuerPfad_;
  int steuerFd_ = -1;
  bool mitKern_ = true;
  // Variables ("NAME=value") that a test adds to the host's environment or puts in place of the
  // harness's own.
  std::vector<std::string> zusatzUmgebung_;
  pid_t host_ = -1;
  std::optional<int> hostStatus_;
  std::vector<pid_t> prozesse_;
  std::string hauptfenster_;
  std::vector<std::string> busNamen_;
};

}  // namespace wivo::e2e
