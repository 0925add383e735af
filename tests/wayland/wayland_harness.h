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
inline pid_t spawnWith(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& env, const fs::path& log, int in = -1,
                       int out = -1) {
  return startProgram({.arguments = arguments,
                       .environment = env,
                       .a = in,
                       .from = out,
                       .log = log,
                       .ownGroup = true});
}

inline void stopGroup(pid_t& pid) {
  stopProgram(pid, 5, true);
  pid = -1;
}

// A folder of the test's own that the compositor's user may read, with a runtime folder in it
// that belongs to that user.
class Folder {
 public:
  Folder() {
    if (path_.empty()) return;
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                               fs::perms::group_read | fs::perms::others_read);
    fs::create_directories(path_ / "run");
    fs::permissions(path_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    if (::geteuid() == 0) {
      if (const passwd* user = ::getpwnam(kCompositorUser)) {
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
        if (::chown((path_ / "run").c_str(), uid_, gid_) != 0) uid_ = 0;
      }
    }
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const fs::path& path() const { return path_; }
  fs::path run() const { return path_ / "run"; }
  // The command that runs a program as the compositor's user: nothing to add when not root.
  std::vector<std::string> asUser() const {
    if (::geteuid() != 0) return {};
    return {"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
            "--clear-groups"};
  }
  // Whether a compositor can run: not as root, so a test run as root needs the user.
  bool userThere() const { return ::geteuid() != 0 || uid_ != 0; }

 private:
  TempFolder folder_{"wivo-wayland"};
  fs::path path_ = folder_.path();
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// The compositor's virtual pointer and keyboard (virtual_input.c; mutter_input.py under mutter),
// driven line by line.
class VirtualInput {
 public:
  // Runs the driver `command` with exactly this environment.
  VirtualInput(const std::vector<std::string>& command, const std::vector<std::string>& env,
               const fs::path& log) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = spawnWith(command, env, log, in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    write_ = in[1];
    read_ = out[0];
    bereit_ = pid_ > 0 && antwort() == "bereit";
  }
  ~VirtualInput() {
    if (write_ >= 0) ::close(write_);
    if (read_ >= 0) ::close(read_);
    stopGroup(pid_);
  }
  VirtualInput(const VirtualInput&) = delete;
  VirtualInput& operator=(const VirtualInput&) = delete;

  bool bereit() const { return bereit_; }

  // One command; true once the compositor has handled it.
  bool command(const std::string& zeile) {
    const std::string text = zeile + "\n";
    if (::write(write_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      return false;
    }
    return antwort() == "ok";
  }

  // To (x, y) of the layout of this size, in the compositor's logical pixels.
  bool after(int x, int y, int width, int height) {
    return command("abs " + std::to_string(x) + " " + std::to_string(y) + " " +
                   std::to_string(width) + " " + std::to_string(height));
  }
  // By (dx, dy) in a few steps, as a hand moves.
  bool um(int dx, int dy) {
    constexpr int kSteps = 4;
    bool ok = true;
    for (int i = 0; i < kSteps; ++i) {
      ok = command("rel " + std::to_string(dx / kSteps) + " " + std::to_string(dy / kSteps)) && ok;
    }
    return ok;
  }
  bool press() { return command("press"); }
  bool release() { return command("release"); }
  // Keys by their evdev codes (linux/input-event-codes.h), held down together: {29, 16} is ctrl+q.
  bool keys(const std::vector<int>& codes) {
    std::string zeile = "keys";
    for (int c : codes) zeile += " " + std::to_string(c);
    return command(zeile);
  }

  // A token for the next program started, from the compositor as a launcher gets one; empty
  // where the compositor gives none.
  std::string token() {
    const std::string text = "token\n";
    if (::write(write_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      return {};
    }
    return antwort();
  }

  // Types a text of letters, digits and "/-._" on the US layout.
  bool type(std::string_view text) {
    static constexpr std::string_view kZeilen[] = {"1234567890-", "qwertyuiop", "asdfghjkl",
                                                   "zxcvbnm"};
    static constexpr int kStart[] = {2, 16, 30, 44};
    constexpr int kShift = 42;
    for (char c : text) {
      const bool big = c >= 'A' && c <= 'Z';
      const char small = big ? char(c - 'A' + 'a') : c;
      int code = small == '.' ? 52 : small == '/' ? 53 : small == '_' ? 12 : 0;
      for (int z = 0; z < 4 && code == 0; ++z) {
        if (auto i = kZeilen[z].find(small); i != std::string_view::npos) code = kStart[z] + int(i);
      }
      if (code == 0) return false;
      const bool toggle = big || c == '_';
      if (!keys(toggle ? std::vector<int>{kShift, code} : std::vector<int>{code})) {
        return false;
      }
    }
    return true;
  }

 private:
  std::string antwort() {
    std::string zeile;
    const auto endAt = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < endAt) {
      pollfd p{read_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(read_, &c, 1) != 1) break;
      if (c == '\n') return zeile;
      zeile += c;
    }
    return {};
  }

  pid_t pid_ = -1;
  int write_ = -1;
  int read_ = -1;
  bool bereit_ = false;
};

// A headless compositor. While it lives, WAYLAND_DISPLAY names its socket (an absolute path) in
// the test's process, so grim reaches it.
class Compositor {
 public:
  virtual ~Compositor() {
    input_.reset();
    stopGroup(pid_);
    if (before_) {
      ::setenv("WAYLAND_DISPLAY", before_->c_str(), 1);
    } else {
      ::unsetenv("WAYLAND_DISPLAY");
    }
  }
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // The Wayland socket once the compositor accepts clients; empty when it could not start.
  const std::string& socket() const { return socket_; }
  std::string log() const { return readFile(folder_.path() / "compositor.log"); }
  // The pointer and keyboard, where the compositor lets the tests drive them.
  VirtualInput& input() { return *input_; }

 protected:
  Compositor() {
    if (const char* w = std::getenv("WAYLAND_DISPLAY")) before_ = w;
  }

  void start(const std::vector<std::string>& command, const std::vector<std::string>& env) {
    auto all = folder_.asUser();
    all.insert(all.end(), command.begin(), command.end());
    pid_ = spawnWith(all, env, folder_.path() / "compositor.log");
    if (pid_ <= 0) return;
    waitUntil(
        [&] {
          std::error_code failure;
          for (auto& e : fs::directory_iterator(folder_.run(), failure)) {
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

  Folder folder_;
  pid_t pid_ = -1;
  std::string socket_;
  std::unique_ptr<VirtualInput> input_;

 private:
  std::optional<std::string> before_;
};

struct SwayOptions {
  double scale = 1;
  // The host's window floats at 1400 × 880 in the middle of the output instead of being tiled.
  bool pending = false;
  // A second output, HEADLESS-2, right of the first: 2560 × 1440 pixels at scale 2.
  bool secondOutput = false;
  // XWayland windows float where they place themselves, as under a stacking compositor.
  bool xPending = false;
};

class Sway final : public Compositor {
 public:
  explicit Sway(const SwayOptions& options) {
    if (!folder_.userThere()) return;
    std::ostringstream config;
    config << "output HEADLESS-1 mode 1920x1080 position 0 0 scale " << options.scale << "\n";
    if (options.secondOutput)
      config << "output HEADLESS-2 mode 2560x1440 position 1920 0 scale 2\n";
    config << "default_border none\ndefault_floating_border none\nfocus_follows_mouse no\n"
           << "xwayland enable\n"
           // A window asking to come forward with a valid token gets the focus, not only a mark.
           << "focus_on_window_activation focus\n"
           // The drag source of the drop tests floats in the top left corner, over the host.
           << "for_window [title=\"^WIVO e2e Quelle$\"] floating enable, move position 20 20\n";
    if (options.xPending) config << "for_window [shell=\"xwayland\"] floating enable\n";
    if (options.pending) {
      config << "for_window [title=\"^WIVO Note$\"] floating enable, resize set 1400 880, "
                "move position center\n";
    }
    const fs::path file = folder_.path() / "sway.config";
    writeFile(file, config.str());
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    start({"sway", "-c", file.string()},
          {"PATH=/usr/local/bin:/usr/bin:/bin", "XDG_RUNTIME_DIR=" + folder_.run().string(),
           "HOME=" + folder_.path().string(), "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
           "WLR_RENDERER=pixman",
           options.secondOutput ? "WLR_HEADLESS_OUTPUTS=2" : "WLR_HEADLESS_OUTPUTS=1"});
    if (socket_.empty()) return;
    waitUntil(
        [&] {
          std::error_code failure;
          for (auto& e : fs::directory_iterator(folder_.run(), failure)) {
            if (e.path().filename().string().starts_with("sway-ipc.")) ipc_ = e.path();
          }
          return !ipc_.empty();
        },
        10);
    input_ = std::make_unique<VirtualInput>(std::vector<std::string>{WIVO_VIRTUAL_INPUT},
                                            std::vector<std::string>{"WAYLAND_DISPLAY=" + socket_},
                                            folder_.path() / "input.log");
    if (!input_->bereit()) socket_.clear();
  }

  // The layout's size in logical pixels.
  static constexpr int kWidth = 1920;
  static constexpr int kHeight = 1080;

  Output msg(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all{"swaymsg", "-s", ipc_.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run(all);
  }

  // The windows (views) of a process in sway's tree: each node with its "rect", "shell" ...
  std::vector<Json> windowOf(pid_t pid) const {
    const auto from = msg({"-t", "get_tree", "-r"});
    std::vector<Json> hit;
    auto tree = Json::readIn(from.text);
    if (!tree) return hit;
    std::function<void(const Json&)> go = [&](const Json& node) {
      if (node["pid"].number() == pid && !node["shell"].missing()) hit.push_back(node);
      for (const char* art : {"nodes", "floating_nodes"}) {
        if (auto* kinder = node[art].list()) {
          for (auto& kind : *kinder) go(kind);
        }
      }
    };
    go(*tree);
    return hit;
  }

  // The X display of sway's XWayland, started on first use; empty when there is none.
  std::string xDisplay() {
    const fs::path file = folder_.path() / "display";
    writeFile(file, "");
    fs::permissions(file, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                              ~fs::perms::others_exec);
    // XWayland lets only the compositor's user in; the tests' hosts run as the test's user.
    const passwd* i = ::getpwuid(::geteuid());
    const fs::path script = folder_.path() / "display.sh";
    writeFile(script, "#!/bin/sh\nxhost +si:localuser:" + std::string(i ? i->pw_name : "root") +
                          " >/dev/null 2>&1\nprintf %s \"$DISPLAY\" > '" + file.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    msg({"exec", script.string()});
    std::string display;
    waitUntil(
        [&] {
          display = readFile(file);
          return !display.empty();
        },
        10);
    return display;
  }

 private:
  fs::path ipc_;
};

// weston's desktop shell with a panel at the top of each output, which the maximised state leaves
// free. Its headless backend has a single output (weston 10 takes no option for more, and its
// configuration's output sections only set that one's mode and scale), so with `twoOutputs`
// weston runs on an X server of the test's own, each output a window there: X1 1920 × 1080 at
// scale 1 and right of it X2 1280 × 720 points at scale 2. Its pointer is then that server's,
// driven through xdotool (weston_input.sh); the headless weston has none. With --debug,
// weston-debug gives the scene graph: where the panels and windows are.
class Weston final : public Compositor {
 public:
  explicit Weston(bool twoOutputs = false) {
    std::vector<std::string> env{"PATH=/usr/local/bin:/usr/bin:/bin",
                                 "XDG_RUNTIME_DIR=" + folder_.run().string(),
                                 "HOME=" + folder_.path().string()};
    if (!twoOutputs) {
      start({"weston", "--backend=headless-backend.so", "--width=1920", "--height=1080",
             "--socket=wayland-1", "--idle-time=0", "--debug"},
            env);
      waitForPanels(1);
      return;
    }
    if (!folder_.userThere()) return;
    screen_ = std::make_unique<OwnScreen>(1920 + 2560, 1440);
    if (screen_->display().empty()) return;
    if (::geteuid() == 0) run({"xhost", std::string("+si:localuser:") + kCompositorUser});
    // The fade-out view weston 10 keeps of every window for its close animation stays on the
    // output the window was first shown on, and weston then maximises the window there, wherever
    // it has been moved since.
    const fs::path config = folder_.path() / "weston.ini";
    writeFile(config,
              "[shell]\nclose-animation=none\n[output]\nname=X1\nmode=1920x1080\n"
              "[output]\nname=X2\nmode=1280x720\nscale=2\n");
    fs::permissions(config, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    env.push_back("DISPLAY=" + screen_->display());
    start({"weston", "--backend=x11-backend.so", "--use-pixman", "--output-count=2",
           "--config=" + config.string(), "--socket=wayland-1", "--idle-time=0", "--debug"},
          env);
    if (!waitForPanels(2)) return;
    input_ = std::make_unique<VirtualInput>(
        std::vector<std::string>{"/bin/sh", WIVO_WESTON_INPUT},
        std::vector<std::string>{"PATH=/usr/bin:/bin", "DISPLAY=" + screen_->display()},
        folder_.path() / "input.log");
    if (!input_->bereit()) socket_.clear();
  }
  // weston ends before its X server does.
  ~Weston() override {
    input_.reset();
    stopGroup(pid_);
  }
  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;

  // A process's window in weston's scene graph: where it is in the layout,
  // and the output weston counts it on (its "primary" output).
  struct Place {
    Geometry rect;
    std::string output;
    bool operator==(const Place&) const = default;
  };
  std::optional<Place> windowOf(pid_t pid) const {
    const auto graph = run({"weston-debug", "scene-graph"});
    std::istringstream lines(graph.text);
    const std::string view = "(role xdg_toplevel, PID " + std::to_string(pid) + ",";
    bool inView = false;
    std::optional<Place> place;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("View ") != std::string::npos) inView = line.find(view) != std::string::npos;
      if (!inView) continue;
      int x = 0, y = 0, x2 = 0, y2 = 0;
      if (std::sscanf(line.c_str(), " position: (%d, %d) -> (%d, %d)", &x, &y, &x2, &y2) == 4) {
        place = Place{{x, y, x2 - x, y2 - y}, {}};
      }
      if (const auto end = line.find(" (primary)"); place && end != std::string::npos) {
        const auto start = line.rfind('(', end - 1);
        place->output = line.substr(start + 1, end - 1 - start - 1);
        return place;
      }
    }
    return place;
  }

 private:
  // Waits until the shell shows its panels: a window maximised before they are there covers
  // them. False, and no socket, when they do not come.
  bool waitForPanels(int outputs) {
    if (socket_.empty()) return false;
    const bool there = waitUntil(
        [&] {
          const std::string graph = run({"weston-debug", "scene-graph"}).text;
          int panels = 0;
          for (auto at = graph.find("panel for output"); at != std::string::npos;
               at = graph.find("panel for output", at + 1)) {
            ++panels;
          }
          return panels >= outputs;
        },
        10);
    if (!there) socket_.clear();
    return there;
  }

  std::unique_ptr<OwnScreen> screen_;
};

// The unit of mutter's layout of its monitors.
enum class MutterLayout {
  kPixels,  // its default ("physical")
  kPoints,  // "logical", an experimental feature of this mutter
};

// mutter, headless with one virtual monitor: a maximised state of its own, from which an
// interactive move pulls the window loose, and a pointer driven through its remote desktop
// interface (mutter_input.py) on a session bus of its own, which only its user may use.
class Mutter final : public Compositor {
 public:
  // With `second`, a second virtual monitor of 2560 × 1440 pixels right of the first; the test
  // gives it its scale (`input().command("monitore 2")`).
  explicit Mutter(bool second = false, MutterLayout layout = MutterLayout::kPoints) {
    if (!folder_.userThere()) return;
    const fs::path bus = folder_.run() / "bus";
    // The feature is switched on in its settings, which mutter reads from its own home.
    const fs::path einstellungen = folder_.path() / "config" / "glib-2.0" / "settings";
    fs::create_directories(einstellungen);
    writeFile(einstellungen / "keyfile",
              layout == MutterLayout::kPoints
                  ? "[org/gnome/mutter]\nexperimental-features=['scale-monitor-framebuffer']\n"
                  : "[org/gnome/mutter]\nexperimental-features=@as []\n");
    for (fs::path p = einstellungen / "keyfile"; p != folder_.path(); p = p.parent_path()) {
      fs::permissions(p,
                      fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read |
                          fs::perms::group_exec,
                      fs::perm_options::add);
    }
    start({"dbus-run-session", "--", "sh", "-c",
           "printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > '" + bus.string() +
               "'; exec mutter --headless --wayland --no-x11 --virtual-monitor 1920x1080" +
               std::string(second ? " --virtual-monitor 2560x1440" : "")},
          {"PATH=/usr/local/bin:/usr/bin:/bin", "XDG_RUNTIME_DIR=" + folder_.run().string(),
           "HOME=" + folder_.path().string(), "GSETTINGS_BACKEND=keyfile",
           "XDG_CONFIG_HOME=" + (folder_.path() / "config").string()});
    if (socket_.empty()) return;
    std::string address;
    waitUntil(
        [&] {
          address = readFile(bus);
          return !address.empty();
        },
        10);
    // Where the compositor's user can read it.
    const fs::path script = folder_.path() / "mutter_input.py";
    writeFile(script, readFile(WIVO_MUTTER_INPUT));
    fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    auto command = folder_.asUser();
    command.insert(command.end(), {"/usr/bin/python3", script.string()});
    input_ = std::make_unique<VirtualInput>(
        command,
        std::vector<std::string>{"PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + address},
        folder_.path() / "input.log");
    if (!input_->bereit()) socket_.clear();
  }

  static constexpr int kWidth = 1920;
  static constexpr int kHeight = 1080;
};

// A session bus of the test's own, so that the host's single instance is the test's alone.
class SessionBus {
 public:
  SessionBus() {
    if (folder_.path().empty()) return;
    const fs::path base = folder_ / "bus";
    pid_ = spawnWith({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                      "--address=unix:path=" + base.string()},
                     {"PATH=/usr/local/bin:/usr/bin:/bin"}, folder_ / "bus.log");
    if (pid_ > 0 && waitUntil([&] { return fs::exists(base); }, 10)) {
      address_ = "unix:path=" + base.string();
      if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS")) before_ = a;
      ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
  }
  ~SessionBus() {
    if (before_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", before_->c_str(), 1);
    } else if (!address_.empty()) {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    stopGroup(pid_);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  bool runs() const { return !address_.empty(); }

 private:
  TempFolder folder_{"wivo-bus"};
  pid_t pid_ = -1;
  std::string address_;
  std::optional<std::string> before_;
};

class WaylandTest : public E2eTest {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<SessionBus>();
    ASSERT_TRUE(bus_->runs()) << "no session bus of the test's own";
    E2eTest::SetUp();
  }

  void TearDown() override {
    if (HasFailure() && compositor_) std::cerr << "---- compositor ----\n" << compositor_->log();
    E2eTest::TearDown();
    sway_ = nullptr;
    compositor_.reset();
    bus_.reset();
  }

  void startSway(const SwayOptions& options = {}) {
    auto sway = std::make_unique<Sway>(options);
    sway_ = sway.get();
    compositor_ = std::move(sway);
    ASSERT_FALSE(compositor_->socket().empty())
        << "sway did not start (as root it needs the user " << kCompositorUser
        << ", which scripts/test.sh makes)\n"
        << compositor_->log();
  }

  void startMutter(bool secondMonitor = false, MutterLayout layout = MutterLayout::kPoints) {
    compositor_ = std::make_unique<Mutter>(secondMonitor, layout);
    ASSERT_FALSE(compositor_->socket().empty())
        << "mutter did not start, or its pointer did not (as root it needs the user "
        << kCompositorUser << ")\n"
        << compositor_->log();
  }

  void startWeston(bool twoOutputs = false) {
    compositor_ = std::make_unique<Weston>(twoOutputs);
    ASSERT_FALSE(compositor_->socket().empty()) << "weston did not start\n" << compositor_->log();
  }

  // The harness's environment for the host, on the test's compositor: GDK_BACKEND as `backend_`
  // (none: the host's own choice) and DISPLAY as `xDisplay_` (none: no X server).
  std::vector<std::string> environment() const override {
    std::vector<std::string> env;
    for (auto& e : E2eTest::environment()) {
      if (!e.starts_with("GDK_BACKEND=") && !e.starts_with("DISPLAY=")) env.push_back(e);
    }
    if (compositor_) env.push_back("WAYLAND_DISPLAY=" + compositor_->socket());
    if (!backend_.empty()) env.push_back("GDK_BACKEND=" + backend_);
    if (!xDisplay_.empty()) env.push_back("DISPLAY=" + xDisplay_);
    return env;
  }

  // Starts the host and waits until the core runs, the page has loaded and, under sway, the
  // window is in the compositor's tree.
  // A further start in the same test waits for its own core and page.
  void startWayland(const std::vector<std::string>& arguments = {}) {
    const int kerne = kernStarts();
    const int seiten = loaded();
    host_ = startHost(arguments);
    ASSERT_GT(host_, 0);
    ASSERT_TRUE(waitUntil([&] { return kernStarts() > kerne || !runs(); }))
        << "the core was not started";
    ASSERT_TRUE(runs()) << "the host ended at once (" << endText() << ")";
    ASSERT_TRUE(waitUntil([&] { return loaded() > seiten; })) << "the page did not load";
    if (sway_) {
      ASSERT_TRUE(waitUntil([&] { return !sway_->windowOf(host_).empty(); }))
          << "no window in the compositor's tree";
    }
    rememberBusNames();
  }

  // The host's main window in sway's tree (its first view).
  std::optional<Json> mainNode() const {
    auto window = sway_->windowOf(host_);
    if (window.empty()) return std::nullopt;
    return window.front();
  }

  std::optional<Geometry> mainRect() const {
    auto node = mainNode();
    if (!node) return std::nullopt;
    const Json& r = (*node)["rect"];
    return Geometry{int(r["x"].number().value_or(-1)), int(r["y"].number().value_or(-1)),
                    int(r["width"].number().value_or(-1)), int(r["height"].number().value_or(-1))};
  }

  // Waits for the main window to take this rectangle in sway's tree; gives the last one seen.
  std::optional<Geometry> waitForRect(const Geometry& target, double deadline = kDeadline) {
    std::optional<Geometry> last;
    waitUntil(
        [&] {
          last = mainRect();
          return last == target;
        },
        deadline);
    return last;
  }

  // What the page posted as an object with this member, the last such one, once it came.
  std::optional<Json> waitForMessage(std::string_view name, int ordinal) {
    std::optional<Json> found;
    waitUntil([&] {
      for (auto& z : rZeilen()) {
        if (z.rJson[name].number() == ordinal) found = z.rJson;
      }
      return found.has_value();
    });
    return found;
  }

  // The page's size in CSS pixels and its device pixel ratio: {"w", "h", "dpr"}.
  std::optional<Json> seitenMass() {
    const int ordinal = ++measurements_;
    js("melden({mass: " + std::to_string(ordinal) +
       ", w: innerWidth, h: innerHeight, dpr: devicePixelRatio})");
    return waitForMessage("mass", ordinal);
  }

  // Waits until the page measures this size.
  std::optional<Json> waitForSeitenGroesse(int width, int height) {
    std::optional<Json> last;
    waitUntil([&] {
      last = seitenMass();
      return last && (*last)["w"].number() == width && (*last)["h"].number() == height;
    });
    return last;
  }

  // The maximised state in the host's reply to a window call with no effect.
  std::optional<bool> istMax(int id) {
    auto antwort = fensterAufruf("fenster.nichts", id);
    if (!antwort) return std::nullopt;
    return (*antwort)["d"]["max"].yes();
  }

  // The page's "fenster" events so far: whether each said maximised, and the device pixel ratio the
  // page saw as it got it.
  struct WindowEvent {
    bool max = false;
    double dpr = 0;
  };
  std::vector<WindowEvent> windowEvents() const {
    std::vector<WindowEvent> all;
    for (auto& z : rZeilen()) {
      const Json& p = z.rJson["probe"];
      if (p["e"].text() != "fenster") continue;
      all.push_back({p["d"]["max"].yes().value_or(false), z.rJson["dpr"].number().value_or(0)});
    }
    return all;
  }

  // Waits until the page's last "fenster" event says this.
  bool lastEvent(bool max, double dpr) {
    return waitUntil([&] {
      const auto all = windowEvents();
      return !all.empty() && all.back().max == max && all.back().dpr == dpr;
    });
  }

  std::unique_ptr<SessionBus> bus_;
  std::unique_ptr<Compositor> compositor_;
  Sway* sway_ = nullptr;
  std::string backend_ = "wayland";
  std::string xDisplay_;
  int measurements_ = 0;
};

}  // namespace wivo::e2e
