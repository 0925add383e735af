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

std::ostream& operator<<(std::ostream& os, const Geometrie& g) {
  return os << g.breite << "x" << g.hoehe << "+" << g.x << "+" << g.y;
}

Ausgabe xdo(const std::vector<std::string>& argumente) {
  std::vector<std::string> alle{"xdotool"};
  alle.insert(alle.end(), argumente.begin(), argumente.end());
  return ausfuehren(alle);
}

std::optional<Geometrie> geometrie(const std::string& fenster) {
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

Geometrie bildschirm() {
  const auto aus = xdo({"getdisplaygeometry"});
  Geometrie g;
  std::istringstream(aus.text) >> g.breite >> g.hoehe;
  return g;
}

bool bildschirmfoto(const fs::path& datei) {
  return ausfuehren({"xwd", "-root", "-silent", "-out", datei.string()}).status == 0;
}

std::optional<std::vector<std::uint32_t>> bildschirmFarben(const std::vector<Punkt>& punkte) {
  const auto aus = ausfuehren({"xwd", "-root", "-silent"});
  // An X window dump: a header of 32-bit big-endian fields, the colour map (12 bytes an entry),
  // then the picture's rows. With windows of other visuals on the screen xwd writes 24 bits a
  // pixel, else 32.
  const std::string& d = aus.text;
  auto feld = [&](std::size_t i) {
    const auto* b = reinterpret_cast<const unsigned char*>(d.data() + 4 * i);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
  };
  if (aus.status != 0 || d.size() < 100) return std::nullopt;
  const std::uint32_t kopf = feld(0);
  const std::uint32_t breite = feld(4);
  const std::uint32_t hoehe = feld(5);
  const bool msbZuerst = feld(7) == 1;
  const std::uint32_t bytesJePixel = feld(11) / 8;
  const std::uint32_t zeile = feld(12);
  const std::uint32_t farben = feld(19);
  if (bytesJePixel != 3 && bytesJePixel != 4) return std::nullopt;
  const std::size_t anfang = std::size_t(kopf) + 12 * std::size_t(farben);
  std::vector<std::uint32_t> out;
  for (const Punkt& p : punkte) {
    if (p.x < 0 || p.y < 0 || std::uint32_t(p.x) >= breite || std::uint32_t(p.y) >= hoehe) {
      return std::nullopt;
    }
    const std::size_t i = anfang + std::size_t(p.y) * zeile + bytesJePixel * std::size_t(p.x);
    if (i + bytesJePixel > d.size()) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(d.data() + i);
    std::uint32_t wert = 0;
    for (std::uint32_t k = 0; k < bytesJePixel; ++k) {
      wert = wert << 8 | b[msbZuerst ? k : bytesJePixel - 1 - k];
    }
    out.push_back(wert & 0xffffff);
  }
  return out;
}

std::vector<std::string> ablageBefehl(const std::string& text) {
  // The text as the shell's first argument, so that no character of it means anything to the
  // shell.
  return {"/bin/sh", "-c", "printf %s \"$1\" | exec xclip -quiet -selection clipboard", "sh", text};
}

std::string ablage() { return ausfuehren({"xclip", "-o", "-selection", "clipboard"}, 5.0).text; }

namespace {

// Starts an X server that writes its display number to the descriptor named by its argument
// "{fd}" once it accepts clients; the number with its colon, or empty.
std::string xServerStarten(std::vector<std::string> argumente, pid_t& pid, const fs::path& log) {
  int rohr[2];
  if (::pipe2(rohr, O_CLOEXEC) != 0) return {};
  // Unlike the pipe's own ends this descriptor is inherited.
  const int melde = ::fcntl(rohr[1], F_DUPFD, 10);
  if (melde >= 0) {
    for (auto& a : argumente) {
      if (a == "{fd}") a = std::to_string(melde);
    }
    pid = starteProgramm({.argumente = argumente, .log = log});
    ::close(melde);
  }
  ::close(rohr[1]);

  std::string nummer;
  const auto ende = Uhr::now() + std::chrono::seconds(10);
  while (pid > 0 && nummer.find('\n') == std::string::npos && Uhr::now() < ende) {
    pollfd p{rohr[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char puffer[32];
    const ssize_t n = ::read(rohr[0], puffer, sizeof puffer);
    if (n <= 0) break;
    nummer.append(puffer, static_cast<std::size_t>(n));
  }
  ::close(rohr[0]);
  if (nummer.find('\n') == std::string::npos) return {};
  nummer.erase(nummer.find('\n'));
  return ":" + nummer;
}

void displaySetzen(const std::string& display, std::optional<std::string>& vorher) {
  if (const char* v = std::getenv("DISPLAY")) vorher = v;
  ::setenv("DISPLAY", display.c_str(), 1);
}

void displayZurueck(const std::optional<std::string>& vorher) {
  if (vorher) {
    ::setenv("DISPLAY", vorher->c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

void serverStoppen(pid_t pid) {
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
}

}  // namespace

EigenerBildschirm::EigenerBildschirm(int breite, int hoehe) {
  const std::string groesse = std::to_string(breite) + "x" + std::to_string(hoehe) + "x24";
  display_ = xServerStarten(
      {"Xvfb", "-displayfd", "{fd}", "-screen", "0", groesse, "-nolisten", "tcp"}, pid_, {});
  if (!display_.empty()) displaySetzen(display_, vorher_);
}

EigenerBildschirm::~EigenerBildschirm() {
  if (!display_.empty()) displayZurueck(vorher_);
  serverStoppen(pid_);
}

ZweiMonitore::ZweiMonitore(Lage lage) : ordner_(std::make_unique<TempFolder>("wivo-xorg")) {
  if (::geteuid() != 0) {
    fehler_ = "Xorg with the dummy driver runs only for root here";
    return;
  }
  // Room for both layouts; the dummy driver's outputs start with none of these modes but the
  // server knows them, so xrandr can give them to the outputs.
  const fs::path konfiguration = *ordner_ / "xorg.conf";
  dateiSchreiben(konfiguration, R"(Section "Device"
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
  const fs::path log = *ordner_ / "xorg.log";
  const std::string display =
      xServerStarten({"Xorg", "-displayfd", "{fd}", "-config", konfiguration.string(), "-logfile",
                      log.string(), "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts"},
                     pid_, *ordner_ / "xorg.out");
  if (display.empty()) {
    fehler_ = "Xorg did not start: " + dateiLesen(*ordner_ / "xorg.out");
    return;
  }
  gross_ = {0, 0, 1920, 1080};
  klein_ = lage == Lage::Daneben ? Geometrie{1920, 0, 1280, 1024} : Geometrie{0, 0, 1280, 1024};
  if (lage == Lage::Darueber) gross_.y = 1024;
  auto pos = [](const Geometrie& g) { return std::to_string(g.x) + "x" + std::to_string(g.y); };
  const std::vector<std::string> befehle[] = {
      {"xrandr", "-d", display, "--addmode", "DUMMY1", "1280x1024"},
      {"xrandr", "-d", display, "--output", "DUMMY0", "--mode", "1920x1080", "--pos", pos(gross_),
       "--primary", "--output", "DUMMY1", "--mode", "1280x1024", "--pos", pos(klein_)},
      // Until a client asks the driver for its outputs' state, the server's copy still has the
      // second output disconnected, and GTK leaves out a monitor on a disconnected output.
      {"xrandr", "-d", display, "--query"},
  };
  for (const auto& befehl : befehle) {
    if (ausfuehren(befehl).status != 0) {
      fehler_ = "xrandr could not set up the two monitors";
      serverStoppen(std::exchange(pid_, -1));
      return;
    }
  }
  display_ = display;
  displaySetzen(display_, vorher_);
}

ZweiMonitore::~ZweiMonitore() {
  if (!display_.empty()) displayZurueck(vorher_);
  serverStoppen(pid_);
}

}  // namespace wivo::support
