#include "tests/support/x11.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <utility>

#include "tests/support/files.h"

namespace wivo::support {

std::ostream& operator<<(std::ostream& os, const Geometry& g) {
  return os << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

Output xdo(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"xdotool"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return run(all);
}

std::optional<Geometry> geometry(const std::string& window) {
  const auto from = xdo({"getwindowgeometry", "--shell", window});
  if (from.status != 0) return std::nullopt;
  Geometry g;
  for (auto& zeile : zeilenOf(from.text)) {
    const auto equal = zeile.find('=');
    if (equal == std::string::npos) continue;
    const std::string name = zeile.substr(0, equal);
    const int value = std::atoi(zeile.c_str() + equal + 1);
    if (name == "X") g.x = value;
    if (name == "Y") g.y = value;
    if (name == "WIDTH") g.width = value;
    if (name == "HEIGHT") g.height = value;
  }
  return g;
}

Geometry screen() {
  const auto from = xdo({"getdisplaygeometry"});
  Geometry g;
  std::istringstream(from.text) >> g.width >> g.height;
  return g;
}

bool screenshot(const fs::path& file) {
  return run({"xwd", "-root", "-silent", "-out", file.string()}).status == 0;
}

std::optional<std::vector<std::uint32_t>> screenColours(const std::vector<Point>& points) {
  const auto from = run({"xwd", "-root", "-silent"});
  // An X window dump: a header of 32-bit big-endian fields, the colour map (12 bytes an entry),
  // then the picture's rows. With windows of other visuals on the screen xwd writes 24 bits a
  // pixel, else 32.
  const std::string& d = from.text;
  auto field = [&](std::size_t i) {
    const auto* b = reinterpret_cast<const unsigned char*>(d.data() + 4 * i);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
  };
  if (from.status != 0 || d.size() < 100) return std::nullopt;
  const std::uint32_t head = field(0);
  const std::uint32_t width = field(4);
  const std::uint32_t height = field(5);
  const bool msbFirst = field(7) == 1;
  const std::uint32_t bytesPerPixel = field(11) / 8;
  const std::uint32_t zeile = field(12);
  const std::uint32_t colours = field(19);
  if (bytesPerPixel != 3 && bytesPerPixel != 4) return std::nullopt;
  const std::size_t opening = std::size_t(head) + 12 * std::size_t(colours);
  std::vector<std::uint32_t> out;
  for (const Point& p : points) {
    if (p.x < 0 || p.y < 0 || std::uint32_t(p.x) >= width || std::uint32_t(p.y) >= height) {
      return std::nullopt;
    }
    const std::size_t i = opening + std::size_t(p.y) * zeile + bytesPerPixel * std::size_t(p.x);
    if (i + bytesPerPixel > d.size()) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(d.data() + i);
    std::uint32_t value = 0;
    for (std::uint32_t k = 0; k < bytesPerPixel; ++k) {
      value = value << 8 | b[msbFirst ? k : bytesPerPixel - 1 - k];
    }
    out.push_back(value & 0xffffff);
  }
  return out;
}

std::vector<std::string> clipboardCommand(const std::string& text) {
  // The text as the shell's first argument, so that no character of it means anything to the
  // shell.
  return {"/bin/sh", "-c", "printf %s \"$1\" | exec xclip -quiet -selection clipboard", "sh", text};
}

std::string clipboard() { return run({"xclip", "-o", "-selection", "clipboard"}, 5.0).text; }

namespace {

// Starts an X server that writes its display number to the descriptor named by its argument
// "{fd}" once it accepts clients; the number with its colon, or empty.
std::string startXServer(std::vector<std::string> arguments, pid_t& pid, const fs::path& log) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  // Unlike the pipe's own ends this descriptor is inherited.
  const int report = ::fcntl(pipeEnds[1], F_DUPFD, 10);
  if (report >= 0) {
    for (auto& a : arguments) {
      if (a == "{fd}") a = std::to_string(report);
    }
    pid = startProgram({.arguments = arguments, .log = log});
    ::close(report);
  }
  ::close(pipeEnds[1]);

  std::string ordinal;
  const auto endAt = Clock::now() + std::chrono::seconds(10);
  while (pid > 0 && ordinal.find('\n') == std::string::npos && Clock::now() < endAt) {
    pollfd p{pipeEnds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    ordinal.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeEnds[0]);
  if (ordinal.find('\n') == std::string::npos) return {};
  ordinal.erase(ordinal.find('\n'));
  return ":" + ordinal;
}

void setDisplay(const std::string& display, std::optional<std::string>& before) {
  if (const char* v = std::getenv("DISPLAY")) before = v;
  ::setenv("DISPLAY", display.c_str(), 1);
}

void displayBack(const std::optional<std::string>& before) {
  if (before) {
    ::setenv("DISPLAY", before->c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

void stopServer(pid_t pid) {
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
}

}  // namespace

OwnScreen::OwnScreen(int width, int height) {
  const std::string groesse = std::to_string(width) + "x" + std::to_string(height) + "x24";
  display_ = startXServer(
      {"Xvfb", "-displayfd", "{fd}", "-screen", "0", groesse, "-nolisten", "tcp"}, pid_, {});
  if (!display_.empty()) setDisplay(display_, before_);
}

OwnScreen::~OwnScreen() {
  if (!display_.empty()) displayBack(before_);
  stopServer(pid_);
}

TwoMonitors::TwoMonitors(Position position) : folder_(std::make_unique<TempFolder>("wivo-xorg")) {
  if (::geteuid() != 0) {
    error_ = "Xorg with the dummy driver runs only for root here";
    return;
  }
  // Room for both layouts; the dummy driver's outputs start with none of these modes but the
  // server knows them, so xrandr can give them to the outputs.
  const fs::path configuration = *folder_ / "xorg.conf";
  writeFile(configuration, R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 64000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3200 2104
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
)");
  const fs::path log = *folder_ / "xorg.log";
  const std::string display =
      startXServer({"Xorg", "-displayfd", "{fd}", "-config", configuration.string(), "-logfile",
                    log.string(), "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts"},
                   pid_, *folder_ / "xorg.out");
  if (display.empty()) {
    error_ = "Xorg did not start: " + readFile(*folder_ / "xorg.out");
    return;
  }
  large_ = {0, 0, 1920, 1080};
  small_ =
      position == Position::Beside ? Geometry{1920, 0, 1280, 1024} : Geometry{0, 0, 1280, 1024};
  if (position == Position::Above) large_.y = 1024;
  auto pos = [](const Geometry& g) { return std::to_string(g.x) + "x" + std::to_string(g.y); };
  const std::vector<std::string> commands[] = {
      {"xrandr", "-d", display, "--addmode", "DUMMY1", "1280x1024"},
      {"xrandr", "-d", display, "--output", "DUMMY0", "--mode", "1920x1080", "--pos", pos(large_),
       "--primary", "--output", "DUMMY1", "--mode", "1280x1024", "--pos", pos(small_)},
      // Until a client asks the driver for its outputs' state, the server's copy still has the
      // second output disconnected, and GTK leaves out a monitor on a disconnected output.
      {"xrandr", "-d", display, "--query"},
  };
  for (const auto& command : commands) {
    if (run(command).status != 0) {
      error_ = "xrandr could not set up the two monitors";
      stopServer(std::exchange(pid_, -1));
      return;
    }
  }
  display_ = display;
  setDisplay(display_, before_);
}

TwoMonitors::~TwoMonitors() {
  if (!display_.empty()) displayBack(before_);
  stopServer(pid_);
}

}  // namespace wivo::support
