// The minimal starter (examples/minimal): its Python core alone, speaking lines with the test as
// the host would; and the staged package as a user meets it, the real host with that core and
// its one-file page, driven with the keyboard.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

const fs::path kMinimalPaket = fs::path(WIVO_BUILD_DIR) / "minimal-paket";

// The core of the staged package as a child process, with pipes to its standard input and output.
class KernProzess {
 public:
  KernProzess(const fs::path& programm, const fs::path& daten) {
    int ein[2], aus[2];
    if (::pipe2(ein, O_CLOEXEC) != 0 || ::pipe2(aus, O_CLOEXEC) != 0) return;
    std::vector<std::string> env{"WIVONOTE_DATEN=" + daten.string(), "LANG=C.UTF-8"};
    if (const char* p = std::getenv("PATH")) env.push_back(std::string("PATH=") + p);
    pid_ = starteProgramm(
        {.argumente = {programm.string()}, .umgebung = env, .ein = ein[0], .aus = aus[1]});
    ::close(ein[0]);
    ::close(aus[1]);
    eingabe_ = ein[1];
    ausgabe_ = aus[0];
  }

  ~KernProzess() {
    eingabeSchliessen();
    if (ausgabe_ >= 0) ::close(ausgabe_);
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool laeuft() const { return pid_ > 0; }

  void schreiben(std::string_view zeile) {
    const std::string text = std::string(zeile) + "\n";
    ASSERT_EQ(::write(eingabe_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // The next line the core writes, or nothing when none comes within `frist` seconds.
  std::optional<std::string> zeile(double frist = 10.0) {
    const auto ende = Uhr::now() + std::chrono::duration<double>(frist);
    for (;;) {
      if (auto pos = puffer_.find('\n'); pos != std::string::npos) {
        std::string z = puffer_.substr(0, pos);
        puffer_.erase(0, pos + 1);
        return z;
      }
      const auto rest =
          std::chrono::duration_cast<std::chrono::milliseconds>(ende - Uhr::now()).count();
      if (rest <= 0) return std::nullopt;
      pollfd p{ausgabe_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(rest)) <= 0) continue;
      char stueck[4096];
      const ssize_t n = ::read(ausgabe_, stueck, sizeof stueck);
      if (n <= 0) return std::nullopt;
      puffer_.append(stueck, static_cast<std::size_t>(n));
    }
  }

  // The next line, read as the JSON payload of a line of kind `art`.
  Json nachricht(char art) {
    const auto z = zeile();
    if (!z || z->empty() || z->front() != art) {
      ADD_FAILURE() << "expected a line of kind " << art << ", got: " << z.value_or("<none>");
      return {};
    }
    auto json = Json::lesen(std::string_view(*z).substr(1));
    if (!json) ADD_FAILURE() << "not JSON: " << *z;
    return json.value_or(Json{});
  }

  // Posts a page request as the host forwards it: inside an R line.
  void anfrage(std::string_view m, int id, std::string_view p = "{}") {
    const std::string r = "{\"m\":" + jsonString(m) + ",\"id\":" + std::to_string(id) +
                          ",\"p\":" + std::string(p) + "}";
    schreiben("R{\"r\":" + jsonString(r) + ",\"z\":null}");
  }

  void eingabeSchliessen() {
    if (eingabe_ >= 0) ::close(eingabe_);
    eingabe_ = -1;
  }

  void signal(int nummer) { ::kill(pid_, nummer); }

  // The exit code once the core has ended; -1 after a signal; nothing if it runs on.
  std::optional<int> ende(double frist = 10.0) {
    warteBis(
        [&] {
          int s = 0;
          if (::waitpid(pid_, &s, WNOHANG) == pid_) status_ = s;
          return status_.has_value();
        },
        frist);
    if (!status_) return std::nullopt;
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
  }

 private:
  pid_t pid_ = -1;
  int eingabe_ = -1;
  int ausgabe_ = -1;
  std::string puffer_;
  std::optional<int> status_;
};

class MinimalCore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(wurzel_.path().empty());
    // The data folder does not exist yet: the core makes it when it first saves.
    daten_ = wurzel_ / "daten";
    ASSERT_TRUE(fs::exists(kMinimalPaket / "wivonote-kern-x64")) << "the package was not staged";
  }

  fs::path gespeichert() const { return daten_ / "minimal.txt"; }

  TempFolder wurzel_{"wivo-minimal"};
  fs::path daten_;
};

TEST_F(MinimalCore, AnswersThePageAndWritesAnExportWhereTheSaveDialogSays) {
  KernProzess kern(kMinimalPaket / "wivonote-kern-x64", daten_);
  ASSERT_TRUE(kern.laeuft());

  kern.anfrage("hallo", 1);
  auto hallo = kern.nachricht('U');
  EXPECT_EQ(hallo["id"].zahl(), 1);
  EXPECT_EQ(hallo["ok"].wahr(), true);
  EXPECT_EQ(hallo["d"]["text"].text(), "");
  EXPECT_EQ(hallo["d"]["datei"].text(), gespeichert().string());

  // A text with a line break, quotes and letters beyond ASCII crosses as one line each way.
  const std::string text = "Zeile eins\nZweite \"Zeile\" mit ä und €";
  kern.anfrage("text", 2, "{\"text\":" + jsonString(text) + "}");
  EXPECT_EQ(kern.nachricht('U')["id"].zahl(), 2);

  // Exporting asks the host where; the core answers the page only once the host has answered.
  kern.anfrage("exportieren", 3);
  auto frage = kern.nachricht('H');
  EXPECT_EQ(frage["art"].text(), "speichern");
  EXPECT_FALSE(frage["p"]["name"].text().empty());
  ASSERT_TRUE(frage["hid"].zahl());
  const int hid = static_cast<int>(*frage["hid"].zahl());

  // Meanwhile the core goes on answering: requests are not held up by an open dialog.
  kern.anfrage("hallo", 4);
  auto zwischendurch = kern.nachricht('U');
  EXPECT_EQ(zwischendurch["id"].zahl(), 4);
  EXPECT_EQ(zwischendurch["d"]["text"].text(), text);

  const fs::path ziel = wurzel_ / "export.txt";
  kern.schreiben("A{\"hid\":" + std::to_string(hid) + ",\"d\":" + jsonString(ziel.string()) + "}");
  auto exportiert = kern.nachricht('U');
  EXPECT_EQ(exportiert["id"].zahl(), 3);
  EXPECT_EQ(exportiert["d"]["pfad"].text(), ziel.string());
  EXPECT_EQ(dateiLesen(ziel), text);

  // Cancelled, the dialog answers null, and so does the core; nothing is written.
  kern.anfrage("exportieren", 5);
  auto zweite = kern.nachricht('H');
  ASSERT_TRUE(zweite["hid"].zahl());
  EXPECT_NE(*zweite["hid"].zahl(), hid) << "two questions share a number";
  kern.schreiben("A{\"hid\":" + std::to_string(static_cast<int>(*zweite["hid"].zahl())) +
                 ",\"d\":null}");
  auto abgebrochen = kern.nachricht('U');
  EXPECT_EQ(abgebrochen["id"].zahl(), 5);
  EXPECT_TRUE(abgebrochen["d"].istNull());

  // Nothing was saved yet: the core writes its file on Q.
  EXPECT_FALSE(fs::exists(gespeichert()));
  kern.schreiben("Q");
  EXPECT_EQ(kern.ende(), 0);
  EXPECT_EQ(dateiLesen(gespeichert()), text);
}

TEST_F(MinimalCore, IgnoresLinesItDoesNotUnderstandAndKeepsAnswering) {
  KernProzess kern(kMinimalPaket / "wivonote-kern-x64", daten_);
  ASSERT_TRUE(kern.laeuft());
  for (const char* zeile : {
           "",                                   // an empty line
           "X{\"m\":\"hallo\"}",                 // a kind no host sends
           "R",                                  // no payload
           "Rnicht json",                        // no JSON
           "R[1,2]",                             // JSON, not an object
           "R{\"r\":5,\"z\":null}",              // "r" not a text
           "R{\"r\":\"kein json\",\"z\":null}",  // a page message that is not JSON
           "R{\"r\":\"[]\",\"z\":null}",         // a page message that is not an object
           "A{\"hid\":99,\"d\":\"/x\"}",         // an answer to no question
           "A{\"hid\":[1],\"d\":null}",          // a number that is no number
           "O[\"/tmp/irgendwas.txt\"]",          // files opened with the app: not this core's
       }) {
    kern.schreiben(zeile);
  }
  kern.anfrage("gibtsnicht", 7);
  auto unbekannt = kern.nachricht('U');
  EXPECT_EQ(unbekannt["id"].zahl(), 7);
  EXPECT_EQ(unbekannt["ok"].wahr(), false);
  EXPECT_FALSE(unbekannt["fehler"].text().empty());

  kern.anfrage("hallo", 8);
  EXPECT_EQ(kern.nachricht('U')["id"].zahl(), 8) << "a line before made the core answer twice";
  kern.schreiben("Q");
  EXPECT_EQ(kern.ende(), 0);
}

// However the core is told to end, it saves first: the host's Q, the end of its input when the
// host has gone without one, and SIGTERM when the session ends.
TEST_F(MinimalCore, SavesOnQuitOnTheEndOfItsInputAndOnSigterm) {
  struct Fall {
    const char* name;
    std::function<void(KernProzess&)> beenden;
  };
  const std::vector<Fall> faelle{
      {"Q", [](KernProzess& k) { k.schreiben("Q"); }},
      {"end of input", [](KernProzess& k) { k.eingabeSchliessen(); }},
      {"SIGTERM", [](KernProzess& k) { k.signal(SIGTERM); }},
  };
  int n = 0;
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    // Each case starts from the text the one before saved, which the core reads at its start.
    const std::string vorher = dateiLesen(gespeichert());
    const std::string text = vorher + "Fall " + std::to_string(++n) + ";";
    KernProzess kern(kMinimalPaket / "wivonote-kern-x64", daten_);
    ASSERT_TRUE(kern.laeuft());
    kern.anfrage("hallo", 1);
    EXPECT_EQ(kern.nachricht('U')["d"]["text"].text(), vorher);
    kern.anfrage("text", 2, "{\"text\":" + jsonString(text) + "}");
    // The answer shows that the core has taken the text before it is told to end.
    EXPECT_EQ(kern.nachricht('U')["id"].zahl(), 2);
    fall.beenden(kern);
    EXPECT_EQ(kern.ende(), 0);
    EXPECT_EQ(dateiLesen(gespeichert()), text);
  }
  // Writes go through a temporary file that is renamed over the old one; none is left behind.
  std::vector<std::string> dateien;
  for (auto& e : fs::directory_iterator(daten_)) dateien.push_back(e.path().filename());
  EXPECT_EQ(dateien, std::vector<std::string>{"minimal.txt"});
}

// ---- The staged package with the real host -------------------------------------------------

class E2eMinimal : public E2eTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eTest::SetUp());
    // The staged package as it is, in place of the fixture core and page.
    fs::remove_all(paket_);
    fs::copy(kMinimalPaket, paket_, fs::copy_options::recursive);
    ASSERT_TRUE(fs::exists(paket_ / "wivonote-kern-x64"));
  }

  void appStarten() {
    vorNeuemStart();
    host_ = hostStarten({});
    ASSERT_GT(host_, 0);
    ASSERT_TRUE(warteBis([&] { return hauptfensterSuchen() || !laeuft(); }))
        << "no window was shown";
    ASSERT_TRUE(laeuft()) << "the app ended at once (" << endeText() << ")";
    ASSERT_TRUE(warteBis([&] { return kernLaeuft(); })) << "the Python core was not started";
    busNamenMerken();
    ASSERT_TRUE(warteAufRuhe(host_)) << "the app did not settle after starting";
  }

  // The core runs as the interpreter named in its #! line, with the core's path as an argument.
  bool kernLaeuft() const {
    const std::string kern = (paket_ / "wivonote-kern-x64").string();
    for (pid_t pid : allePids()) {
      // Read without a stream: a process that ends meanwhile makes a stream throw.
      std::string befehl;
      const int fd = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY);
      if (fd < 0) continue;
      char puffer[4096];
      for (ssize_t n; (n = ::read(fd, puffer, sizeof puffer)) > 0;) befehl.append(puffer, n);
      ::close(fd);
      std::replace(befehl.begin(), befehl.end(), '\0', '\n');
      for (auto& teil : zeilenVon(befehl)) {
        if (teil == kern) return true;
      }
    }
    return false;
  }

  void ruhe() { EXPECT_TRUE(warteAufRuhe(host_)) << "the app did not settle"; }

  void eingeben(const std::string& text) {
    tippen(hauptfenster_, text, 30);
    ruhe();
  }

  // A click into the text, which fills the window below the title bar, and the caret to its end.
  void ansTextende() {
    const auto g = hauptGeometrie();
    ASSERT_TRUE(g);
    xdo({"mousemove", std::to_string(g->x + g->breite / 2), std::to_string(g->y + g->hoehe / 2)});
    ASSERT_EQ(xdo({"click", "1"}).status, 0);
    tasten(hauptfenster_, {"ctrl+End"});
    ruhe();
  }

  fs::path gespeichert() const { return daten_ / "minimal.txt"; }

  bool dateiIst(const fs::path& pfad, const std::string& inhalt) const {
    return fs::exists(pfad) && dateiLesen(pfad) == inhalt;
  }
};

TEST_F(E2eMinimal, TextTypedInThePageIsSavedOnQuitLoadedAgainAndExportedThroughTheSaveDialog) {
  ASSERT_NO_FATAL_FAILURE(appStarten());
  eingeben("Hallo aus Python");

  // Ctrl+Q asks the page; it lets the app quit, and the core saves on Q.
  tasten(hauptfenster_, {"ctrl+q"});
  EXPECT_EQ(warteAufEnde(), 0) << endeText();
  EXPECT_TRUE(warteBis([&] { return gruppenProzesse(host_).empty(); }))
      << "processes of the app outlived it";
  EXPECT_EQ(dateiLesen(gespeichert()), "Hallo aus Python");

  // Started again, the page shows the saved text: what is typed at its end is added to it.
  ASSERT_NO_FATAL_FAILURE(appStarten());
  ASSERT_NO_FATAL_FAILURE(ansTextende());
  eingeben(" und Eier");

  // Ctrl+E makes the core ask the host for a place to export to.
  tasten(hauptfenster_, {"ctrl+e"});
  auto dialog = warteAufDialog();
  ASSERT_TRUE(dialog) << "no save dialog";
  const fs::path ziel = wurzel_ / "dateien" / "Export.txt";
  tasten(*dialog, {"ctrl+a"});
  tippen(*dialog, ziel.string());
  tasten(*dialog, {"Return"});
  EXPECT_TRUE(warteBis([&] { return dateiIst(ziel, "Hallo aus Python und Eier"); }))
      << "the export holds: " << dateiLesen(ziel);
  ASSERT_TRUE(warteBis([&] { return sichtbareFenster().size() == 1; })) << "the dialog stayed";
  EXPECT_EQ(dateiLesen(gespeichert()), "Hallo aus Python") << "saved before the app ended";

  // The host ends without a Q (killed here): the core sees the end of its input and saves.
  ruhe();
  ASSERT_NO_FATAL_FAILURE(ansTextende());
  eingeben(" und Milch");
  ::kill(host_, SIGKILL);
  EXPECT_TRUE(warteBis([&] {
    return dateiIst(gespeichert(), "Hallo aus Python und Eier und Milch");
  })) << "after the host was killed the file holds: "
      << dateiLesen(gespeichert());
}

}  // namespace
}  // namespace wivo::e2e
