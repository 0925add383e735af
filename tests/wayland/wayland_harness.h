#pragma once

// The harness of the Wayland end-to-end tests: the end-to-end harness's host, core and page, with
// the host a client of a headless compositor of the test's own and on a session bus of the test's
// own, so that tests may run side by side. sway (wlroots) gives the tests a pointer and a keyboard
// through virtual ones (virtual_input.c), screenshots through grim, and the
// windows' geometry through its IPC; it has no maximised state of its own, so the tests of
// maximising run under weston, which has, and the pull from the maximised state under mutter,
// which has one and a pointer to drive as well. A compositor refuses to run as root, so a test run
// as root starts it as the user kCompositorUser, whose sockets root may use.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <sstream>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {

inline constexpr const char* kCompositorUser = "wivo-sway";

// Starts a program with exactly this environment, in a process group of its own, its output
// appended to `log`; `in` and `out`, when given, become its standard input and output.
inline pid_t spawnWith(const std::vector<std::string>& argumente,
                       const std::vector<std::string>& env, const fs::path& log, int in = -1,
                       int out = -1) {
  return starteProgramm({.argumente = argumente,
                         .umgebung = env,
                         .ein = in,
                         .aus = out,
                         .log = log,
                         .eigeneGruppe = true});
}

inline void stopGroup(pid_t& pid) {
  stoppeProgramm(pid, 5, true);
  pid = -1;
}

// A folder of the test's own that the compositor's user may read, with a runtime folder in it
// that belongs to that user.
class Folder {
 public:
  Folder() {
    if (pfad_.empty()) return;
    fs::permissions(pfad_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                               fs::perms::group_read | fs::perms::others_read);
    fs::create_directories(pfad_ / "run");
    fs::permissions(pfad_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    if (::geteuid() == 0) {
      if (const passwd* nutzer = ::getpwnam(kCompositorUser)) {
        uid_ = nutzer->pw_uid;
        gid_ = nutzer->pw_gid;
        if (::chown((pfad_ / "run").c_str(), uid_, gid_) != 0) uid_ = 0;
      }
    }
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const fs::path& pfad() const { return pfad_; }
  fs::path run() const { return pfad_ / "run"; }
  // The command that runs a program as the compositor's user: nothing to add when not root.
  std::vector<std::string> alsNutzer() const {
    if (::geteuid() != 0) return {};
    return {"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
            "--clear-groups"};
  }
  // Whether a compositor can run: not as root, so a test run as root needs the user.
  bool nutzerDa() const { return ::geteuid() != 0 || uid_ != 0; }

 private:
  TempFolder ordner_{"wivo-wayland"};
  fs::path pfad_ = ordner_.path();
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// The compositor's virtual pointer and keyboard (virtual_input.c; mutter_input.py under mutter),
// driven line by line.
class VirtualInput {
 public:
  // Runs the driver `befehl` with exactly this environment.
  VirtualInput(const std::vector<std::string>& befehl, const std::vector<std::string>& env,
               const fs::path& log) {
    int hinein[2];
    int heraus[2];
    if (::pipe2(hinein, O_CLOEXEC) != 0 || ::pipe2(heraus, O_CLOEXEC) != 0) return;
    pid_ = spawnWith(befehl, env, log, hinein[0], heraus[1]);
    ::close(hinein[0]);
    ::close(heraus[1]);
    schreiben_ = hinein[1];
    lesen_ = heraus[0];
    bereit_ = pid_ > 0 && antwort() == "bereit";
  }
  ~VirtualInput() {
    if (schreiben_ >= 0) ::close(schreiben_);
    if (lesen_ >= 0) ::close(lesen_);
    stopGroup(pid_);
  }
  VirtualInput(const VirtualInput&) = delete;
  VirtualInput& operator=(const VirtualInput&) = delete;

  bool bereit() const { return bereit_; }

  // One command; true once the compositor has handled it.
  bool befehl(const std::string& zeile) {
    const std::string text = zeile + "\n";
    if (::write(schreiben_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      return false;
    }
    return antwort() == "ok";
  }

  // To (x, y) of the layout of this size, in the compositor's logical pixels.
  bool nach(int x, int y, int breite, int hoehe) {
    return befehl("abs " + std::to_string(x) + " " + std::to_string(y) + " " +
                  std::to_string(breite) + " " + std::to_string(hoehe));
  }
  // By (dx, dy) in a few steps, as a hand moves.
  bool um(int dx, int dy) {
    constexpr int kSchritte = 4;
    bool ok = true;
    for (int i = 0; i < kSchritte; ++i) {
      ok = befehl("rel " + std::to_string(dx / kSchritte) + " " + std::to_string(dy / kSchritte)) &&
           ok;
    }
    return ok;
  }
  bool druecken() { return befehl("press"); }
  bool loslassen() { return befehl("release"); }
  // Keys by their evdev codes (linux/input-event-codes.h), held down together: {29, 16} is ctrl+q.
  bool tasten(const std::vector<int>& codes) {
    std::string zeile = "keys";
    for (int c : codes) zeile += " " + std::to_string(c);
    return befehl(zeile);
  }

  // A token for the next program started, from the compositor as a launcher gets one; empty
  // where the compositor gives none.
  std::string token() {
    const std::string text = "token\n";
    if (::write(schreiben_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      return {};
    }
    return antwort();
  }

  // Types a text of letters, digits and "/-._" on the US layout.
  bool tippen(std::string_view text) {
    static constexpr std::string_view kZeilen[] = {"1234567890-", "qwertyuiop", "asdfghjkl",
                                                   "zxcvbnm"};
    static constexpr int kAnfang[] = {2, 16, 30, 44};
    constexpr int kShift = 42;
    for (char c : text) {
      const bool gross = c >= 'A' && c <= 'Z';
      const char klein = gross ? char(c - 'A' + 'a') : c;
      int code = klein == '.' ? 52 : klein == '/' ? 53 : klein == '_' ? 12 : 0;
      for (int z = 0; z < 4 && code == 0; ++z) {
        if (auto i = kZeilen[z].find(klein); i != std::string_view::npos)
          code = kAnfang[z] + int(i);
      }
      if (code == 0) return false;
      const bool umschalten = gross || c == '_';
      if (!tasten(umschalten ? std::vector<int>{kShift, code} : std::vector<int>{code})) {
        return false;
      }
    }
    return true;
  }

 private:
  std::string antwort() {
    std::string zeile;
    const auto ende = Uhr::now() + std::chrono::seconds(10);
    while (Uhr::now() < ende) {
      pollfd p{lesen_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(lesen_, &c, 1) != 1) break;
      if (c == '\n') return zeile;
      zeile += c;
    }
    return {};
  }

  pid_t pid_ = -1;
  int schreiben_ = -1;
  int lesen_ = -1;
  bool bereit_ = false;
};

// A headless compositor. While it lives, WAYLAND_DISPLAY names its socket (an absolute path) in
// the test's process, so grim reaches it.
class Compositor {
 public:
  virtual ~Compositor() {
    eingabe_.reset();
    stopGroup(pid_);
    if (vorher_) {
      ::setenv("WAYLAND_DISPLAY", vorher_->c_str(), 1);
    } else {
      ::unsetenv("WAYLAND_DISPLAY");
    }
  }
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // The Wayland socket once the compositor accepts clients; empty when it could not start.
  const std::string& socket() const { return socket_; }
  std::string log() const { return dateiLesen(ordner_.pfad() / "compositor.log"); }
  // The pointer and keyboard, where the compositor lets the tests drive them.
  VirtualInput& eingabe() { return *eingabe_; }

 protected:
  Compositor() {
    if (const char* w = std::getenv("WAYLAND_DISPLAY")) vorher_ = w;
  }

  void starten(const std::vector<std::string>& befehl, const std::vector<std::string>& env) {
    auto alle = ordner_.alsNutzer();
    alle.insert(alle.end(), befehl.begin(), befehl.end());
    pid_ = spawnWith(alle, env, ordner_.pfad() / "compositor.log");
    if (pid_ <= 0) return;
    warteBis(
        [&] {
          std::error_code fehler;
          for (auto& e : fs::directory_iterator(ordner_.run(), fehler)) {
            const std::string name = e.path().filename();
            if (name.starts_with("wayland-") && !name.ends_with(".lock") && e.is_socket()) {
              socket_ = e.path();
            }
          }
          return !socket_.empty() || ::waitpid(pid_, nullptr, WNOHANG) == pid_;
        },
        10);
    if (!socket_.empty()) ::setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
  }

  Folder ordner_;
  pid_t pid_ = -1;
  std::string socket_;
  std::unique_ptr<VirtualInput> eingabe_;

 private:
  std::optional<std::string> vorher_;
};

struct SwayOptionen {
  double scale = 1;
  // The host's window floats at 1400 × 880 in the middle of the output instead of being tiled.
  bool schwebend = false;
  // A second output, HEADLESS-2, right of the first: 2560 × 1440 pixels at scale 2.
  bool zweiteAusgabe = false;
  // XWayland windows float where they place themselves, as under a stacking compositor.
  bool xSchwebend = false;
};

class Sway final : public Compositor {
 public:
  explicit Sway(const SwayOptionen& optionen) {
    if (!ordner_.nutzerDa()) return;
    std::ostringstream config;
    config << "output HEADLESS-1 mode 1920x1080 position 0 0 scale " << optionen.scale << "\n";
    if (optionen.zweiteAusgabe)
      config << "output HEADLESS-2 mode 2560x1440 position 1920 0 scale 2\n";
    config << "default_border none\ndefault_floating_border none\nfocus_follows_mouse no\n"
           << "xwayland enable\n"
           // A window asking to come forward with a valid token gets the focus, not only a mark.
           << "focus_on_window_activation focus\n"
           // The drag source of the drop tests floats in the top left corner, over the host.
           << "for_window [title=\"^WIVO e2e Quelle$\"] floating enable, move position 20 20\n";
    if (optionen.xSchwebend) config << "for_window [shell=\"xwayland\"] floating enable\n";
    if (optionen.schwebend) {
      config << "for_window [title=\"^WIVO Note$\"] floating enable, resize set 1400 880, "
                "move position center\n";
    }
    const fs::path datei = ordner_.pfad() / "sway.config";
    dateiSchreiben(datei, config.str());
    fs::permissions(datei, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
    starten({"sway", "-c", datei.string()},
            {"PATH=/usr/local/bin:/usr/bin:/bin", "XDG_RUNTIME_DIR=" + ordner_.run().string(),
             "HOME=" + ordner_.pfad().string(), "WLR_BACKENDS=headless",
             "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
             optionen.zweiteAusgabe ? "WLR_HEADLESS_OUTPUTS=2" : "WLR_HEADLESS_OUTPUTS=1"});
    if (socket_.empty()) return;
    warteBis(
        [&] {
          std::error_code fehler;
          for (auto& e : fs::directory_iterator(ordner_.run(), fehler)) {
            if (e.path().filename().string().starts_with("sway-ipc.")) ipc_ = e.path();
          }
          return !ipc_.empty();
        },
        10);
    eingabe_ = std::make_unique<VirtualInput>(
        std::vector<std::string>{WIVO_VIRTUAL_INPUT},
        std::vector<std::string>{"WAYLAND_DISPLAY=" + socket_}, ordner_.pfad() / "input.log");
    if (!eingabe_->bereit()) socket_.clear();
  }

  // The layout's size in logical pixels.
  static constexpr int kBreite = 1920;
  static constexpr int kHoehe = 1080;

  Ausgabe msg(const std::vector<std::string>& argumente) const {
    std::vector<std::string> alle{"swaymsg", "-s", ipc_.string()};
    alle.insert(alle.end(), argumente.begin(), argumente.end());
    return ausfuehren(alle);
  }

  // The windows (views) of a process in sway's tree: each node with its "rect", "shell" ...
  std::vector<Json> fensterVon(pid_t pid) const {
    const auto aus = msg({"-t", "get_tree", "-r"});
    std::vector<Json> treffer;
    auto baum = Json::lesen(aus.text);
    if (!baum) return treffer;
    std::function<void(const Json&)> gehen = [&](const Json& knoten) {
      if (knoten["pid"].zahl() == pid && !knoten["shell"].fehlt()) treffer.push_back(knoten);
      for (const char* art : {"nodes", "floating_nodes"}) {
        if (auto* kinder = knoten[art].liste()) {
          for (auto& kind : *kinder) gehen(kind);
        }
      }
    };
    gehen(*baum);
    return treffer;
  }

  // The X display of sway's XWayland, started on first use; empty when there is none.
  std::string xDisplay() {
    const fs::path datei = ordner_.pfad() / "display";
    dateiSchreiben(datei, "");
    fs::permissions(datei, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                               ~fs::perms::others_exec);
    // XWayland lets only the compositor's user in; the tests' hosts run as the test's user.
    const passwd* ich = ::getpwuid(::geteuid());
    const fs::path skript = ordner_.pfad() / "display.sh";
    dateiSchreiben(skript,
                   "#!/bin/sh\nxhost +si:localuser:" + std::string(ich ? ich->pw_name : "root") +
                       " >/dev/null 2>&1\nprintf %s \"$DISPLAY\" > '" + datei.string() + "'\n");
    fs::permissions(skript, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    msg({"exec", skript.string()});
    std::string display;
    warteBis(
        [&] {
          display = dateiLesen(datei);
          return !display.empty();
        },
        10);
    return display;
  }

 private:
  fs::path ipc_;
};

// weston's desktop shell with a panel at the top, which the maximised state leaves free.
class Weston final : public Compositor {
 public:
  Weston() {
    starten({"weston", "--backend=headless-backend.so", "--width=1920", "--height=1080",
             "--socket=wayland-1", "--idle-time=0"},
            {"PATH=/usr/local/bin:/usr/bin:/bin", "XDG_RUNTIME_DIR=" + ordner_.run().string(),
             "HOME=" + ordner_.pfad().string()});
  }
};

// mutter, headless with one virtual monitor: a maximised state of its own, from which an
// interactive move pulls the window loose, and a pointer driven through its remote desktop
// interface (mutter_input.py) on a session bus of its own, which only its user may use.
class Mutter final : public Compositor {
 public:
  // With `zweiter`, a second virtual monitor of 2560 × 1440 pixels right of the first; the test
  // gives it its scale (`eingabe().befehl("monitore 2")`).
  explicit Mutter(bool zweiter = false) {
    if (!ordner_.nutzerDa()) return;
    const fs::path bus = ordner_.run() / "bus";
    // Scales of their own per monitor, with points as the layout's unit (the layout mode
    // "logical"), are an experimental feature of this mutter, switched on in its settings.
    const fs::path einstellungen = ordner_.pfad() / "config" / "glib-2.0" / "settings";
    fs::create_directories(einstellungen);
    dateiSchreiben(einstellungen / "keyfile",
                   "[org/gnome/mutter]\nexperimental-features=['scale-monitor-framebuffer']\n");
    for (fs::path p = einstellungen / "keyfile"; p != ordner_.pfad(); p = p.parent_path()) {
      fs::permissions(p,
                      fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read |
                          fs::perms::group_exec,
                      fs::perm_options::add);
    }
    starten({"dbus-run-session", "--", "sh", "-c",
             "printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > '" + bus.string() +
                 "'; exec mutter --headless --wayland --no-x11 --virtual-monitor 1920x1080" +
                 std::string(zweiter ? " --virtual-monitor 2560x1440" : "")},
            {"PATH=/usr/local/bin:/usr/bin:/bin", "XDG_RUNTIME_DIR=" + ordner_.run().string(),
             "HOME=" + ordner_.pfad().string(), "GSETTINGS_BACKEND=keyfile",
             "XDG_CONFIG_HOME=" + (ordner_.pfad() / "config").string()});
    if (socket_.empty()) return;
    std::string adresse;
    warteBis(
        [&] {
          adresse = dateiLesen(bus);
          return !adresse.empty();
        },
        10);
    // Where the compositor's user can read it.
    const fs::path skript = ordner_.pfad() / "mutter_input.py";
    dateiSchreiben(skript, dateiLesen(WIVO_MUTTER_INPUT));
    fs::permissions(skript, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    auto befehl = ordner_.alsNutzer();
    befehl.insert(befehl.end(), {"/usr/bin/python3", skript.string()});
    eingabe_ = std::make_unique<VirtualInput>(
        befehl,
        std::vector<std::string>{"PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + adresse},
        ordner_.pfad() / "input.log");
    if (!eingabe_->bereit()) socket_.clear();
  }

  static constexpr int kBreite = 1920;
  static constexpr int kHoehe = 1080;
};

// A session bus of the test's own, so that the host's single instance is the test's alone.
class SessionBus {
 public:
  SessionBus() {
    if (ordner_.path().empty()) return;
    const fs::path sockel = ordner_ / "bus";
    pid_ = spawnWith({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                      "--address=unix:path=" + sockel.string()},
                     {"PATH=/usr/local/bin:/usr/bin:/bin"}, ordner_ / "bus.log");
    if (pid_ > 0 && warteBis([&] { return fs::exists(sockel); }, 10)) {
      adresse_ = "unix:path=" + sockel.string();
      if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS")) vorher_ = a;
      ::setenv("DBUS_SESSION_BUS_ADDRESS", adresse_.c_str(), 1);
    }
  }
  ~SessionBus() {
    if (vorher_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", vorher_->c_str(), 1);
    } else if (!adresse_.empty()) {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    stopGroup(pid_);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  bool laeuft() const { return !adresse_.empty(); }

 private:
  TempFolder ordner_{"wivo-bus"};
  pid_t pid_ = -1;
  std::string adresse_;
  std::optional<std::string> vorher_;
};

class WaylandTest : public E2eTest {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<SessionBus>();
    ASSERT_TRUE(bus_->laeuft()) << "no session bus of the test's own";
    E2eTest::SetUp();
  }

  void TearDown() override {
    if (HasFailure() && kompositor_) std::cerr << "---- compositor ----\n" << kompositor_->log();
    E2eTest::TearDown();
    sway_ = nullptr;
    kompositor_.reset();
    bus_.reset();
  }

  void swayStarten(const SwayOptionen& optionen = {}) {
    auto sway = std::make_unique<Sway>(optionen);
    sway_ = sway.get();
    kompositor_ = std::move(sway);
    ASSERT_FALSE(kompositor_->socket().empty())
        << "sway did not start (as root it needs the user " << kCompositorUser
        << ", which scripts/test.sh makes)\n"
        << kompositor_->log();
  }

  void mutterStarten(bool zweiterMonitor = false) {
    kompositor_ = std::make_unique<Mutter>(zweiterMonitor);
    ASSERT_FALSE(kompositor_->socket().empty())
        << "mutter did not start, or its pointer did not (as root it needs the user "
        << kCompositorUser << ")\n"
        << kompositor_->log();
  }

  void westonStarten() {
    kompositor_ = std::make_unique<Weston>();
    ASSERT_FALSE(kompositor_->socket().empty()) << "weston did not start\n" << kompositor_->log();
  }

  // The harness's environment for the host, on the test's compositor: GDK_BACKEND as `backend_`
  // (none: the host's own choice) and DISPLAY as `xDisplay_` (none: no X server).
  std::vector<std::string> umgebung() const override {
    std::vector<std::string> env;
    for (auto& e : E2eTest::umgebung()) {
      if (!e.starts_with("GDK_BACKEND=") && !e.starts_with("DISPLAY=")) env.push_back(e);
    }
    if (kompositor_) env.push_back("WAYLAND_DISPLAY=" + kompositor_->socket());
    if (!backend_.empty()) env.push_back("GDK_BACKEND=" + backend_);
    if (!xDisplay_.empty()) env.push_back("DISPLAY=" + xDisplay_);
    return env;
  }

  // Starts the host and waits until the core runs, the page has loaded and, under sway, the
  // window is in the compositor's tree.
  // A further start in the same test waits for its own core and page.
  void waylandStarten(const std::vector<std::string>& argumente = {}) {
    const int kerne = kernStarts();
    const int seiten = geladen();
    host_ = hostStarten(argumente);
    ASSERT_GT(host_, 0);
    ASSERT_TRUE(warteBis([&] { return kernStarts() > kerne || !laeuft(); }))
        << "the core was not started";
    ASSERT_TRUE(laeuft()) << "the host ended at once (" << endeText() << ")";
    ASSERT_TRUE(warteBis([&] { return geladen() > seiten; })) << "the page did not load";
    if (sway_) {
      ASSERT_TRUE(warteBis([&] { return !sway_->fensterVon(host_).empty(); }))
          << "no window in the compositor's tree";
    }
    busNamenMerken();
  }

  // The host's main window in sway's tree (its first view).
  std::optional<Json> hauptknoten() const {
    auto fenster = sway_->fensterVon(host_);
    if (fenster.empty()) return std::nullopt;
    return fenster.front();
  }

  std::optional<Geometrie> hauptRechteck() const {
    auto knoten = hauptknoten();
    if (!knoten) return std::nullopt;
    const Json& r = (*knoten)["rect"];
    return Geometrie{int(r["x"].zahl().value_or(-1)), int(r["y"].zahl().value_or(-1)),
                     int(r["width"].zahl().value_or(-1)), int(r["height"].zahl().value_or(-1))};
  }

  // Waits for the main window to take this rectangle in sway's tree; gives the last one seen.
  std::optional<Geometrie> warteAufRechteck(const Geometrie& ziel) {
    std::optional<Geometrie> zuletzt;
    warteBis([&] {
      zuletzt = hauptRechteck();
      return zuletzt == ziel;
    });
    return zuletzt;
  }

  // What the page posted as an object with this member, the last such one, once it came.
  std::optional<Json> warteAufMeldung(std::string_view name, int nummer) {
    std::optional<Json> gefunden;
    warteBis([&] {
      for (auto& z : rZeilen()) {
        if (z.rJson[name].zahl() == nummer) gefunden = z.rJson;
      }
      return gefunden.has_value();
    });
    return gefunden;
  }

  // The page's size in CSS pixels and its device pixel ratio: {"w", "h", "dpr"}.
  std::optional<Json> seitenMass() {
    const int nummer = ++messungen_;
    js("melden({mass: " + std::to_string(nummer) +
       ", w: innerWidth, h: innerHeight, dpr: devicePixelRatio})");
    return warteAufMeldung("mass", nummer);
  }

  // Waits until the page measures this size.
  std::optional<Json> warteAufSeitenGroesse(int breite, int hoehe) {
    std::optional<Json> zuletzt;
    warteBis([&] {
      zuletzt = seitenMass();
      return zuletzt && (*zuletzt)["w"].zahl() == breite && (*zuletzt)["h"].zahl() == hoehe;
    });
    return zuletzt;
  }

  // The maximised state in the host's reply to a window call with no effect.
  std::optional<bool> istMax(int id) {
    auto antwort = fensterAufruf("fenster.nichts", id);
    if (!antwort) return std::nullopt;
    return (*antwort)["d"]["max"].wahr();
  }

  // The page's "fenster" events so far: whether each said maximised, and the device pixel ratio the
  // page saw as it got it.
  struct FensterEreignis {
    bool max = false;
    double dpr = 0;
  };
  std::vector<FensterEreignis> fensterEreignisse() const {
    std::vector<FensterEreignis> alle;
    for (auto& z : rZeilen()) {
      const Json& p = z.rJson["probe"];
      if (p["e"].text() != "fenster") continue;
      alle.push_back({p["d"]["max"].wahr().value_or(false), z.rJson["dpr"].zahl().value_or(0)});
    }
    return alle;
  }

  // Waits until the page's last "fenster" event says this.
  bool letztesEreignis(bool max, double dpr) {
    return warteBis([&] {
      const auto alle = fensterEreignisse();
      return !alle.empty() && alle.back().max == max && alle.back().dpr == dpr;
    });
  }

  std::unique_ptr<SessionBus> bus_;
  std::unique_ptr<Compositor> kompositor_;
  Sway* sway_ = nullptr;
  std::string backend_ = "wayland";
  std::string xDisplay_;
  int messungen_ = 0;
};

}  // namespace wivo::e2e
