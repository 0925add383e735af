/*
 * Drives the X display by running command line tools through `ausfuehren` and parsing what they
 * print, so a tool that fails or is missing shows as an empty result or false, not as an
 * exception. `EigenerBildschirm` starts a server of its own and switches DISPLAY for the whole
 * process; the tools follow because they inherit the environment. Such objects have to end in
 * reverse order of their creation, since each restores the value it found.
 */
#include "tests/support/x11.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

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
  // The output has lines such as "WIDTH=1200"; names not asked for here are passed over.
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

// Without output from xdotool both sizes stay 0.
Geometrie bildschirm() {
  const auto aus = xdo({"getdisplaygeometry"});
  Geometrie g;
  std::istringstream(aus.text) >> g.breite >> g.hoehe;
  return g;
}

bool bildschirmfoto(const fs::path& datei) {
  return ausfuehren({"xwd", "-root", "-silent", "-out", datei.string()}).status == 0;
}

// exec replaces the shell with xclip, so the pid of the started command is the clipboard owner's
// and stopping it ends the ownership.
std::vector<std::string> ablageBefehl(const std::string& text) {
  // The text as the shell's first argument, so that no character of it means anything to the
  // shell.
  return {"/bin/sh", "-c", "printf %s \"$1\" | exec xclip -quiet -selection clipboard", "sh", text};
}

std::string ablage() { return ausfuehren({"xclip", "-o", "-selection", "clipboard"}, 5.0).text; }

EigenerBildschirm::EigenerBildschirm(int breite, int hoehe) {
  int rohr[2];
  if (::pipe2(rohr, O_CLOEXEC) != 0) return;
  // Xvfb writes its display number to this descriptor once it accepts clients; unlike the pipe's
  // own ends it is inherited.
  const int melde = ::fcntl(rohr[1], F_DUPFD, 10);
  const std::string groesse = std::to_string(breite) + "x" + std::to_string(hoehe) + "x24";
  if (melde >= 0) {
    pid_ = starteProgramm({.argumente = {"Xvfb", "-displayfd", std::to_string(melde), "-screen",
                                         "0", groesse, "-nolisten", "tcp"}});
    ::close(melde);
  }
  ::close(rohr[1]);

  std::string nummer;
  const auto ende = Uhr::now() + std::chrono::seconds(10);
  // The number may come in pieces; the newline marks it as complete.
  while (pid_ > 0 && nummer.find('\n') == std::string::npos && Uhr::now() < ende) {
    pollfd p{rohr[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char puffer[32];
    const ssize_t n = ::read(rohr[0], puffer, sizeof puffer);
    // This process has closed its write ends, so a server that exits early gives an end of file
    // here and not a wait for the deadline.
    if (n <= 0) break;
    nummer.append(puffer, static_cast<std::size_t>(n));
  }
  ::close(rohr[0]);
  // `display_` stays empty and DISPLAY untouched, but `pid_` may be set, and the destructor still
  // stops that server.
  if (nummer.find('\n') == std::string::npos) return;
  nummer.erase(nummer.find('\n'));

  if (const char* vorher = std::getenv("DISPLAY")) vorher_ = vorher;
  ::setenv("DISPLAY", (":" + nummer).c_str(), 1);
  display_ = ":" + nummer;
}

EigenerBildschirm::~EigenerBildschirm() {
  // A name in `display_` means that the constructor changed DISPLAY.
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

}  // namespace wivo::support
