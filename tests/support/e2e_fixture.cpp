#include "tests/support/e2e_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace wivo::e2e {

void E2eTest::SetUp() {
  ordner_ = std::make_unique<TempFolder>("wivo-e2e");
  ASSERT_FALSE(ordner_->path().empty()) << "no temporary folder";
  wurzel_ = ordner_->path();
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

void E2eTest::TearDown() {
  for (pid_t pid : prozesse_) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // The host's WebKit processes share its process group, but one that outlives its parent must
  // not linger either.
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
  ordner_.reset();
}

std::vector<std::string> E2eTest::umgebung() const {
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
  // The display is Xvfb without a window manager or GPU. The web process runs in its sandbox, as
  // for a user. Accessibility, portals, dconf and gvfs are kept out: they would only start
  // services on the test's bus.
  for (const char* e : {"GDK_BACKEND=x11", "LANG=C.UTF-8", "NO_AT_BRIDGE=1", "GTK_A11Y=none",
                        "GTK_USE_PORTAL=0", "GSETTINGS_BACKEND=memory", "GIO_USE_VFS=local",
                        "LIBGL_ALWAYS_SOFTWARE=1", "WEBKIT_DISABLE_COMPOSITING_MODE=1"}) {
    env.emplace_back(e);
  }
  return env;
}

pid_t E2eTest::hostStarten(const std::vector<std::string>& argumente) {
  if (!mitKern_) {
    fs::remove(paket_ / "wivonote-kern-x64");
  } else if (!fs::exists(paket_ / "wivonote-kern-x64")) {
    fs::create_symlink(fs::path(WIVO_FIXTURE_DIR) / "e2e_kern", paket_ / "wivonote-kern-x64");
  }
  std::vector<std::string> alle{(paket_ / "wivonote").string()};
  alle.insert(alle.end(), argumente.begin(), argumente.end());
  return prozessStarten(alle);
}

pid_t E2eTest::prozessStarten(const std::vector<std::string>& alle, const fs::path& arbeitsOrdner) {
  const pid_t pid = starteProgramm(Start{.argumente = alle,
                                         .umgebung = umgebung(),
                                         .arbeitsOrdner = arbeitsOrdner,
                                         .log = wurzel_ / "host.out",
                                         .eigeneGruppe = true});
  if (pid < 0) {
    ADD_FAILURE() << alle.at(0) << " could not be started: " << std::strerror(errno);
    return -1;
  }
  prozesse_.push_back(pid);
  return pid;
}

void E2eTest::starten(const std::vector<std::string>& argumente) {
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

void E2eTest::vorNeuemStart() {
  namenFreigeben();
  busNamen_.clear();
  hostStatus_.reset();
  hauptfenster_.clear();
}

bool E2eTest::laeuft() {
  if (hostStatus_) return false;
  int status = 0;
  if (::waitpid(host_, &status, WNOHANG) == host_) {
    hostStatus_ = status;
    return false;
  }
  return true;
}

std::optional<int> E2eTest::warteAufEnde(double frist) {
  if (!warteBis([&] { return !laeuft(); }, frist)) return std::nullopt;
  return WIFEXITED(*hostStatus_) ? WEXITSTATUS(*hostStatus_) : -1;
}

std::string E2eTest::endeText() const {
  if (!hostStatus_) return "running";
  if (WIFEXITED(*hostStatus_)) return "exit code " + std::to_string(WEXITSTATUS(*hostStatus_));
  return "signal " + std::to_string(WTERMSIG(*hostStatus_));
}

int E2eTest::kernStarts() const {
  int n = 0;
  for (auto& zeile : log()) n += zeile.starts_with("#start");
  return n;
}

void E2eTest::kernSchreibt(std::string_view zeile) {
  const std::string text = std::string(zeile) + "\n";
  ASSERT_EQ(::write(steuerFd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void E2eTest::js(std::string_view skript) {
  kernSchreibt("U{\"e\":\"js\",\"d\":" + jsonString(skript) + "}");
}

std::vector<std::string> E2eTest::zeilen(char art) const {
  std::vector<std::string> out;
  for (auto& zeile : log()) {
    if (!zeile.empty() && zeile[0] == art) out.push_back(zeile.substr(1));
  }
  return out;
}

std::vector<RZeile> E2eTest::rZeilen() const {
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

std::vector<Json> E2eTest::proben() const {
  std::vector<Json> out;
  for (auto& z : rZeilen()) {
    if (!z.rJson["probe"].fehlt()) out.push_back(z.rJson["probe"]);
  }
  return out;
}

int E2eTest::zaehleProben(const std::function<bool(const Json&)>& passt) const {
  int n = 0;
  for (auto& p : proben()) n += passt(p);
  return n;
}

std::optional<Json> E2eTest::warteAufProbe(const std::function<bool(const Json&)>& passt,
                                           double frist) {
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

std::optional<Json> E2eTest::warteAufAntwort(int id) {
  return warteAufProbe([id](const Json& p) { return p["id"].zahl() == id && p["ok"].wahr(); });
}

std::optional<Json> E2eTest::fensterAufruf(std::string_view methode, int id,
                                           std::string_view parameter) {
  js("melden({m: " + jsonString(methode) + ", id: " + std::to_string(id) +
     ", p: " + std::string(parameter) + "})");
  return warteAufAntwort(id);
}

void E2eTest::druecken(int x, int y, const std::string& nachricht, int id) {
  ASSERT_NO_FATAL_FAILURE(js("beimDruecken = " + jsonString(nachricht)));
  ASSERT_NO_FATAL_FAILURE(kernSchreibt(R"(U{"e":"gesetzt"})"));
  ASSERT_TRUE(warteAufProbe([](const Json& p) { return p["e"].text() == "gesetzt"; }));
  xdo({"mousemove", std::to_string(x), std::to_string(y)});
  xdo({"mousedown", "1"});
  ASSERT_TRUE(warteAufAntwort(id)) << "the page's press did not reach the host";
}

void E2eTest::ziehen(int dx, int dy, int schritte) {
  for (int i = 0; i < schritte; ++i) {
    xdo({"mousemove_relative", "--", std::to_string(dx / schritte), std::to_string(dy / schritte)});
  }
}

void E2eTest::loslassen() {
  xdo({"mouseup", "1"});
  ASSERT_NO_FATAL_FAILURE(kernSchreibt(R"(U{"e":"losgelassen"})"));
  ASSERT_TRUE(warteAufProbe([](const Json& p) { return p["e"].text() == "losgelassen"; }));
}

int E2eTest::geladen() const {
  int n = 0;
  for (auto& z : rZeilen()) n += z.rJson["geladen"].wahr() == true;
  return n;
}

std::vector<std::string> E2eTest::sichtbareFenster() const {
  return zeilenVon(xdo({"search", "--onlyvisible", "--pid", std::to_string(host_)}).text);
}

bool E2eTest::hauptfensterSuchen() {
  auto fenster = sichtbareFenster();
  const bool einzig = fenster.size() == 1;
  if (einzig) hauptfenster_ = std::move(fenster.front());
  return einzig;
}

std::optional<Geometrie> E2eTest::warteAufGeometrie(const Geometrie& ziel) {
  std::optional<Geometrie> zuletzt;
  warteBis([&] {
    zuletzt = hauptGeometrie();
    return zuletzt == ziel;
  });
  return zuletzt;
}

std::optional<std::string> E2eTest::warteAufDialog(double frist) {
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

void E2eTest::tasten(const std::string& fenster, const std::vector<std::string>& tasten) {
  if (auto g = geometrie(fenster)) {
    xdo({"mousemove", std::to_string(g->x + g->breite / 2), std::to_string(g->y + 10)});
  }
  xdo({"windowfocus", fenster});
  for (auto& t : tasten) {
    EXPECT_EQ(xdo({"key", "--clearmodifiers", t}).status, 0) << t;
  }
}

void E2eTest::tippen(const std::string& fenster, const std::string& text, int verzoegerung) {
  xdo({"windowfocus", fenster});
  EXPECT_EQ(xdo({"type", "--clearmodifiers", "--delay", std::to_string(verzoegerung), text}).status,
            0);
}

void E2eTest::ablageSetzen(const std::string& text) {
  ASSERT_GT(prozessStarten(ablageBefehl(text)), 0);
  ASSERT_TRUE(warteBis([&] { return ablage() == text; })) << "xclip did not take the clipboard";
}

}  // namespace wivo::e2e
