// The real host under faults: a core that crashes, is killed, stops reading or floods, lines the
// protocol does not allow, a web content process that keeps dying, a page that floods or tries to
// leave, and a long run that must not leak. The core is tests/fixtures/e2e_stoerkern.cpp and the
// page tests/e2e/stoerseite/.

#include <sys/inotify.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

constexpr long long kMiB = 1024 * 1024;

// A figure of /proc/<pid>/status in kB, such as "VmRSS"; -1 when it cannot be read.
long long statusKb(pid_t pid, std::string_view feld) {
  for (auto& zeile : zeilenVon(dateiLesen("/proc/" + std::to_string(pid) + "/status"))) {
    if (zeile.starts_with(feld) && zeile.size() > feld.size() && zeile[feld.size()] == ':') {
      return std::atoll(zeile.c_str() + feld.size() + 1);
    }
  }
  return -1;
}

class E2eFaults : public E2eTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eTest::SetUp());
    fs::remove_all(paket_ / "ui");
    fs::copy(fs::path(WIVO_SOURCE_DIR) / "tests/e2e/stoerseite", paket_ / "ui",
             fs::copy_options::recursive);
    fs::create_symlink(fs::path(WIVO_FIXTURE_DIR) / "e2e_stoerkern", paket_ / "wivonote-kern-x64");
  }

  // Lets the core start in a mode of its own ("absturz").
  void kernModus(std::string_view modus) { dateiSchreiben(wurzel_ / "stoerkern.modus", modus); }

  // The core's counts (see e2e_stoerkern.cpp); missing until the core has written them once.
  Json stand() const { return Json::lesen(dateiLesen(wurzel_ / "stand.json")).value_or(Json()); }
  long long standZahl(std::string_view name) const {
    return static_cast<long long>(stand()[name].zahl().value_or(-1));
  }

  // Waits until the core's count `name` reaches `ziel`, or the host or the time is gone.
  bool warteAufZahl(std::string_view name, long long ziel, double frist) {
    return warteBis([&] { return standZahl(name) >= ziel || !laeuft(); }, frist) &&
           standZahl(name) >= ziel;
  }

  pid_t kernPid() const {
    for (auto& zeile : log()) {
      if (zeile.starts_with("#start ")) return std::atoi(zeile.c_str() + 7);
    }
    return -1;
  }

  bool imLog(std::string_view zeile) const {
    for (auto& z : log()) {
      if (z == zeile) return true;
    }
    return false;
  }

  // The page's own report of the numbered lines it received, once its count has reached `ziel`.
  std::optional<Json> warteAufSeitenstand(long long ziel, double frist) {
    std::optional<Json> gefunden;
    warteBis(
        [&] {
          for (auto& z : rZeilen()) {
            const Json& s = z.rJson["stand"];
            if (s["u"].zahl().value_or(-1) >= static_cast<double>(ziel)) gefunden = s;
          }
          return gefunden.has_value() || !laeuft();
        },
        frist);
    return gefunden;
  }

  // The visible host window with the main window's title, when a notice may be shown beside it.
  std::optional<std::string> hauptfensterNachTitel() const {
    for (auto& f : sichtbareFenster()) {
      if (xdo({"getwindowname", f}).text == "WIVO Note\n") return f;
    }
    return std::nullopt;
  }

  // The frame of the window after the page's first "max" from the maximised start.
  Geometrie mittig() const {
    const Geometrie s = bildschirm();
    return {s.breite / 2 - 700, s.hoehe / 2 - 440, 1400, 880};
  }

  // Proof that the page runs and the host carries out its window calls without any core: the
  // key "m" makes the page ask for "max", and the window leaves the work area. The key is pressed
  // until the page has loaded and taken it; the page asks only once per load.
  void seiteBedientFenster() {
    const Geometrie ziel = mittig();
    const bool geaendert = warteBis([&] {
      tasten(hauptfenster_, {"m"});
      return warteBis([&] { return hauptGeometrie() == ziel; }, 2.0);
    });
    EXPECT_TRUE(geaendert) << "the page did not get its window call through; the window is "
                           << hauptGeometrie().value_or(Geometrie{});
  }
};

// ---- Faults of the core ------------------------------------------------------------------------

enum class Tod { BeimStart, BeiDerArbeit, Sigkill };
enum class Schluss { StrgQ, FensterZu };

struct Todesfall {
  const char* name;
  Tod tod;
  Schluss schluss;
};

void PrintTo(const Todesfall& fall, std::ostream* os) { *os << fall.name; }

class E2eCoreDeath : public E2eFaults, public ::testing::WithParamInterface<Todesfall> {};

TEST_P(E2eCoreDeath, TheNoticeComesTheWindowStaysAndTheNextQuitEndsAtOnce) {
  const Todesfall fall = GetParam();
  if (fall.tod == Tod::BeimStart) {
    ASSERT_NO_FATAL_FAILURE(kernModus("absturz"));
    host_ = hostStarten({});
    ASSERT_GT(host_, 0);
    ASSERT_TRUE(warteBis([&] {
      if (auto f = hauptfensterNachTitel()) hauptfenster_ = *f;
      return !hauptfenster_.empty() || !laeuft();
    })) << "no main window";
    busNamenMerken();
  } else {
    ASSERT_NO_FATAL_FAILURE(starten());
    // A ready page would be asked before quitting, as long as the core runs.
    ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
    if (fall.tod == Tod::BeiDerArbeit) {
      // The core dies in the middle of a flood of questions, with answers still on their way.
      ASSERT_NO_FATAL_FAILURE(kernSchreibt("!flut 1000000 100"));
      ASSERT_TRUE(warteAufZahl("a", 1000, kFrist)) << "the flood did not start";
      ASSERT_NO_FATAL_FAILURE(kernSchreibt("crash"));
    } else {
      const pid_t kern = kernPid();
      ASSERT_GT(kern, 0);
      ASSERT_EQ(::kill(kern, SIGKILL), 0);
    }
  }

  const auto hinweis = warteAufDialog();
  ASSERT_TRUE(hinweis) << "no notice about the core's end";
  EXPECT_TRUE(laeuft()) << endeText();
  tasten(*hinweis, {"Return"});
  ASSERT_TRUE(warteBis([&] { return sichtbareFenster().size() == 1 || !laeuft(); }))
      << "the notice stayed";
  ASSERT_TRUE(laeuft()) << endeText();

  ASSERT_NO_FATAL_FAILURE(seiteBedientFenster());
  EXPECT_EQ(sichtbareFenster(), std::vector<std::string>{hauptfenster_})
      << "a second notice, or another window";

  // With the core gone, the request is carried out at once: the page is not asked.
  const auto vorher = Uhr::now();
  if (fall.schluss == Schluss::StrgQ) {
    tasten(hauptfenster_, {"ctrl+q"});
  } else {
    tasten(hauptfenster_, {"z"});
  }
  EXPECT_EQ(warteAufEnde(3.0), 0) << endeText();
  std::cout << "[ info ] quit took " << std::chrono::duration<double>(Uhr::now() - vorher).count()
            << " s\n";
  EXPECT_EQ(kernStarts(), 1) << "the core was started again";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, E2eCoreDeath,
    ::testing::Values(Todesfall{"CrashAtStart", Tod::BeimStart, Schluss::StrgQ},
                      Todesfall{"CrashAtWork", Tod::BeiDerArbeit, Schluss::FensterZu},
                      Todesfall{"Sigkill", Tod::Sigkill, Schluss::StrgQ}),
    [](const auto& info) { return std::string(info.param.name); });

using E2eFaultyCore = E2eFaults;

TEST_F(E2eFaultyCore, ACoreThatStopsReadingNeitherStopsThePageNorHoldsTheQuit) {
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  ASSERT_NO_FATAL_FAILURE(kernSchreibt("!taub"));
  // The core notes that it has stopped once its last read returns; a message wakes it.
  ASSERT_NO_FATAL_FAILURE(js("senden('wecken')"));
  ASSERT_TRUE(warteBis([&] { return imLog("#taub"); })) << "the core did not stop reading";

  // 16 MiB of messages, far more than any pipe holds, then a window call: the host still
  // carries it out, and the window changes.
  ASSERT_NO_FATAL_FAILURE(
      js("const k = 'x'.repeat(4096); for (let i = 0; i < 4096; ++i) "
         "senden(k); melden({m: 'fenster.max', id: 2})"));
  EXPECT_EQ(warteAufGeometrie(mittig()), mittig()) << "the page's window call was not carried out";
  ASSERT_NO_FATAL_FAILURE(js("melden({m: 'fenster.max', id: 3})"));
  EXPECT_EQ(warteAufGeometrie(bildschirm()), bildschirm());

  // The quit line cannot be written; the host waits for it only for a bounded time.
  const auto vorher = Uhr::now();
  ASSERT_NO_FATAL_FAILURE(js("melden({m: 'fenster.beenden', id: 4})"));
  EXPECT_EQ(warteAufEnde(8.0), 0) << endeText();
  const double dauer = std::chrono::duration<double>(Uhr::now() - vorher).count();
  std::cout << "[ info ] quit with a core that does not read took " << dauer << " s\n";
  EXPECT_LE(dauer, 4.0);
  EXPECT_FALSE(imLog("Q")) << "the core was to read nothing more";
}

// The flood: questions of 256 bytes each, as fast as the core can write them, which it does while
// it reads the answers. The host must take them no faster than its main thread answers them and
// hand on the answers as fast as it makes them: its memory stays bounded while the core waits in
// its writes, and every question gets its answer, in order. 1 GiB by default;
// WIVO_E2E_FLUT_MIB sets another size.
constexpr long long kFlutZeile = 256;
constexpr long long kFlutFuell = kFlutZeile - 43;  // the rest of the line around the filler
constexpr long long kFlutMib = 1024;
// What a flood may add to the host's memory at rest, whatever its size: the reader's bytes in
// flight (at most 64 MiB) and the blocks it keeps for reuse (16 MiB), with room for the answers
// on their way and the allocator's slack. A host that buffers what it cannot pass on at once
// exceeds it within the first few hundred MiB.
constexpr long long kFlutSpitzeKb = 120 * 1024;

// Starts counting the peak resident memory of a process anew.
bool spitzeZuruecksetzen(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

TEST_F(E2eFaultyCore, AFloodOfQuestionsIsAnsweredInOrderInBoundedMemory) {
  long long mib = kFlutMib;
  if (const char* wert = std::getenv("WIVO_E2E_FLUT_MIB")) mib = std::atoll(wert);
  const long long zeilen = mib * kMiB / kFlutZeile;
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_NO_FATAL_FAILURE(kernSchreibt("!flut 1 " + std::to_string(kFlutFuell)));
  ASSERT_TRUE(warteAufZahl("a", 1, kFrist)) << "the core's first question got no answer";

  const long long ruhe = statusKb(host_, "VmRSS");
  ASSERT_GT(ruhe, 0);
  ASSERT_TRUE(spitzeZuruecksetzen(host_));
  const auto vorher = Uhr::now();
  ASSERT_NO_FATAL_FAILURE(
      kernSchreibt("!flut " + std::to_string(zeilen) + " " + std::to_string(kFlutFuell)));
  // A generous deadline: on a loaded machine the host answers far more slowly.
  const bool fertig = warteAufZahl("a", zeilen + 1, 100.0);
  const double dauer = std::chrono::duration<double>(Uhr::now() - vorher).count();
  const long long spitze = statusKb(host_, "VmHWM");
  const Json s = stand();
  std::cout << "[ info ] " << zeilen << " questions (" << mib << " MiB) answered in " << dauer
            << " s; host RSS at rest " << ruhe / 1024 << " MiB, peak " << spitze / 1024 << " MiB\n";
  ASSERT_TRUE(laeuft()) << endeText();
  EXPECT_TRUE(fertig) << "answers received: " << s["a"].zahl().value_or(-1) << " of " << zeilen + 1
                      << ", questions written: " << s["h"].zahl().value_or(-1);
  EXPECT_EQ(s["aFalsch"].zahl(), 0) << "answers out of order";
  EXPECT_LT(spitze - ruhe, kFlutSpitzeKb) << "the flood took more memory than the bounds allow";

  // The page was not disturbed by all this.
  ASSERT_NO_FATAL_FAILURE(kernSchreibt(R"(U{"e":"nachDerFlut"})"));
  EXPECT_TRUE(warteAufProbe([](const Json& p) { return p["e"].text() == "nachDerFlut"; }));
}

// What the page reported receiving, in order: the event names, or the marker of a bare call.
std::vector<std::string> empfangen(const std::vector<Json>& proben) {
  std::vector<std::string> out;
  for (auto& p : proben) out.push_back(p.istText() ? p.text() : p["e"].text());
  return out;
}

TEST_F(E2eFaultyCore, LinesOutsideTheProtocolAreHandledAsItSaysAndDisturbNothing) {
  ASSERT_NO_FATAL_FAILURE(starten());
  const std::vector<std::string> stoerzeilen = {
      R"(U{"e":"anfang"})",
      // Not UTF-8: a stray byte, an overlong slash, a surrogate, a cut-off sequence. Dropped
      // whole, an H line too.
      "U{\"e\":\"kaputt\",\"d\":\"\xff\"}",
      "U{\"e\":\"kaputt\",\"d\":\"\xc0\xaf\"}",
      "U{\"e\":\"kaputt\",\"d\":\"\xed\xa0\x80\"}",
      "U{\"e\":\"kaputt\",\"d\":\"\xe2\x82\"}",
      "H{\"art\":\"x\",\"p\":{},\"hid\":70,\"f\":\"\xfe\"}",
      // Empty lines, and a carriage return alone, which is a line of an unknown kind.
      "",
      "",
      "\r",
      // CR LF: the CR stays in the payload, where it is white space after the JSON.
      "U{\"e\":\"crlf\"}\r",
      "H{\"art\":\"x\",\"p\":{},\"hid\":71}\r",
      // Members of the wrong type take their defaults: hid 0, p empty, art empty.
      R"(H{"art":1,"p":"x","hid":"5"})",
      R"(H{"art":null,"p":[],"hid":true})",
      R"(H{"art":["oeffnen"],"p":{"ziel":"https://e2e.invalid/art"},"hid":{}})",
      R"(H{"art":"oeffnen","p":["https://e2e.invalid/p"],"hid":1.5})",
      R"(H{"art":"oeffnen","p":{"ziel":["https://e2e.invalid/ziel"]},"hid":[7]})",
      R"(H{"art":"x","hid":1e300})",
      R"(H{"art":"x","hid":12.0})",
      R"(H{})",
      // Not an object: no question, no answer.
      R"(H{"art":"x","hid":80)",
      R"(H[{"art":"x","hid":81}])",
      R"(H"x")",
      "H",
      // Kinds the core does not send: ignored, even those the host itself sends.
      R"(X{"e":"x"})",
      R"(u{"e":"klein"})",
      R"(h{"art":"x","p":{},"hid":82})",
      R"(A{"hid":83,"d":null})",
      R"(R{"r":"x","z":null})",
      R"(O["/tmp"])",
      "Q",
      R"({"e":"ohneArt"})",
      R"( U{"e":"leerzeichen"})",
      // A bare U calls the page without an argument.
      "U",
      R"(U{"e":"ende"})",
  };
  for (auto& zeile : stoerzeilen) ASSERT_NO_FATAL_FAILURE(kernSchreibt(zeile));
  ASSERT_TRUE(warteAufProbe([](const Json& p) { return p["e"].text() == "ende"; }))
      << "the line after the faulty ones did not arrive";

  EXPECT_EQ(empfangen(proben()), (std::vector<std::string>{"anfang", "crlf", "(nichts)", "ende"}));

  // The answers, in the order of the questions.
  const std::string nichtGefunden = "nicht gefunden";
  std::vector<std::pair<double, std::string>> antworten;
  for (auto& nutzlast : zeilen('A')) {
    const auto a = Json::lesen(nutzlast);
    ASSERT_TRUE(a) << nutzlast;
    ASSERT_TRUE((*a)["d"].istNull() || (*a)["d"].istText()) << nutzlast;
    antworten.emplace_back((*a)["hid"].zahl().value_or(-1),
                           (*a)["d"].istNull() ? "null" : (*a)["d"].text());
  }
  for (auto& [hid, d] : antworten) {
    if (d == "not found") d = nichtGefunden;
  }
  EXPECT_EQ(antworten, (std::vector<std::pair<double, std::string>>{{71, "null"},
                                                                    {0, "null"},
                                                                    {0, "null"},
                                                                    {0, "null"},
                                                                    {0, nichtGefunden},
                                                                    {0, nichtGefunden},
                                                                    // 1e300 is a whole number
                                                                    // and comes back as one.
                                                                    {1e300, "null"},
                                                                    {12, "null"},
                                                                    {0, "null"}}));
  EXPECT_TRUE(urls().empty()) << "an address in a mistyped member was opened";
  EXPECT_TRUE(laeuft()) << endeText();
  EXPECT_EQ(sichtbareFenster().size(), 1u);
}

TEST_F(E2eFaultyCore, A256MibLineIsTakenWholeAndTheLinesAfterItArrive) {
  ASSERT_NO_FATAL_FAILURE(starten());
  const long long ruhe = statusKb(host_, "VmRSS");
  const std::string bytes = std::to_string(256 * kMiB);

  // A line of a kind the host ignores: read to its end and dropped.
  auto vorher = Uhr::now();
  ASSERT_NO_FATAL_FAILURE(kernSchreibt("!gross X " + bytes));
  ASSERT_NO_FATAL_FAILURE(kernSchreibt(R"(U{"e":"nachX"})"));
  EXPECT_TRUE(warteAufProbe([](const Json& p) { return p["e"].text() == "nachX"; }, 60.0));
  std::cout << "[ info ] 256 MiB X line: "
            << std::chrono::duration<double>(Uhr::now() - vorher).count() << " s, host RSS "
            << statusKb(host_, "VmRSS") / 1024 << " MiB, peak " << statusKb(host_, "VmHWM") / 1024
            << " MiB (at rest " << ruhe / 1024 << " MiB)\n";

  // An interface line whose string is 256 MiB long: the page gets all of it.
  vorher = Uhr::now();
  ASSERT_NO_FATAL_FAILURE(kernSchreibt("!gross U " + bytes));
  ASSERT_NO_FATAL_FAILURE(kernSchreibt(R"(U{"e":"nachU"})"));
  const auto danach = warteAufProbe([](const Json& p) { return p["e"].text() == "nachU"; }, 90.0);
  std::cout << "[ info ] 256 MiB U line: "
            << std::chrono::duration<double>(Uhr::now() - vorher).count() << " s, host RSS "
            << statusKb(host_, "VmRSS") / 1024 << " MiB, peak " << statusKb(host_, "VmHWM") / 1024
            << " MiB\n";
  ASSERT_TRUE(laeuft()) << endeText();
  EXPECT_TRUE(danach) << "the line after the long one did not arrive";
  std::optional<double> laenge;
  for (auto& z : rZeilen()) {
    if (auto l = z.rJson["gross"].zahl()) laenge = l;
  }
  EXPECT_EQ(laenge, static_cast<double>(256 * kMiB - 20)) << "the long string did not arrive whole";
}

// ---- Faults of the page and the web process ----------------------------------------------------

using E2eFaultyPage = E2eFaults;

TEST_F(E2eFaultyPage, AWebProcessKilledTenTimesInARowReloadsThePageEachTime) {
  ASSERT_NO_FATAL_FAILURE(starten());
  for (int mal = 1; mal <= 10; ++mal) {
    const auto web = nachkommen(host_, "WebKitWebProces");
    ASSERT_FALSE(web.empty()) << "no web content process before kill " << mal;
    for (pid_t pid : web) ::kill(pid, SIGKILL);
    ASSERT_TRUE(warteBis([&] { return geladen() == mal + 1 || !laeuft(); }))
        << "the page was not loaded again after kill " << mal;
    // The reloaded page works both ways.
    ASSERT_NO_FATAL_FAILURE(kernSchreibt(R"(U{"e":"runde","d":)" + std::to_string(mal) + "}"));
    ASSERT_TRUE(warteAufProbe([mal](const Json& p) {
      return p["e"].text() == "runde" && p["d"].zahl() == mal;
    })) << "the page reloaded after kill "
        << mal << " does not answer";
  }
  EXPECT_TRUE(laeuft()) << endeText();
  EXPECT_EQ(sichtbareFenster().size(), 1u);
  EXPECT_EQ(kernStarts(), 1);
}

TEST_F(E2eFaultyPage, AHundredThousandMessagesPostedAtOnceReachTheCoreInOrder) {
  ASSERT_NO_FATAL_FAILURE(starten());
  constexpr long long kNachrichten = 100'000;
  const auto vorher = Uhr::now();
  // One script posts them all without pause, then asks the host for a window call.
  ASSERT_NO_FATAL_FAILURE(
      js("fluten(" + std::to_string(kNachrichten) + "); melden({m: 'fenster.max', id: 5})"));
  const bool alle = warteAufZahl("r", kNachrichten, 60.0);
  std::cout << "[ info ] " << standZahl("r") << " page messages reached the core in "
            << std::chrono::duration<double>(Uhr::now() - vorher).count() << " s\n";
  EXPECT_TRUE(alle) << "the core received " << standZahl("r") << " of " << kNachrichten;
  EXPECT_EQ(standZahl("r"), kNachrichten);
  EXPECT_EQ(standZahl("rFalsch"), 0) << "messages out of order";
  EXPECT_TRUE(warteAufAntwort(5)) << "the window call after the flood was not answered";
}

// The page tries to leave for, or open windows of, every scheme it must not reach. Whatever
// default handler the desktop would use for these addresses and files is the recording stand-in.
TEST_F(E2eFaultyPage, OtherSchemesNeitherOpenNorLoadAnything) {
  const fs::path fremd = wurzel_ / "fremd";
  fs::create_directories(fremd);
  // Loaded by mistake, this page would say so: the channel is open to any page of the view.
  dateiSchreiben(fremd / "fremd.html",
                 "<script>webkit.messageHandlers.wivo.postMessage('fremd geladen: ' + "
                 "location.href)</script>");
  dateiSchreiben(fremd / "text.txt", "text");
  std::string typen;
  for (const char* typ :
       {"x-scheme-handler/file", "x-scheme-handler/data", "x-scheme-handler/about",
        "x-scheme-handler/javascript", "x-scheme-handler/blob", "text/html", "text/plain",
        "inode/directory", "application/octet-stream"}) {
    typen += std::string(typ) + ";";
    std::ofstream(wurzel_ / "config/mimeapps.list", std::ios::app)
        << typ << "=wivo-e2e-alles.desktop\n";
  }
  dateiSchreiben(wurzel_ / "data/applications/wivo-e2e-alles.desktop",
                 "[Desktop Entry]\nType=Application\nName=WIVO e2e alles\nNoDisplay=true\n"
                 "MimeType=" +
                     typen + "\nExec=" + (wurzel_ / "url-handler").string() + " %u\n");

  // Every opening of the foreign files is seen, whoever opens them.
  const int beobachter = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(beobachter, 0);
  ASSERT_GE(::inotify_add_watch(beobachter, fremd.c_str(), IN_OPEN | IN_ACCESS), 0);

  ASSERT_NO_FATAL_FAILURE(starten());
  const std::string datei = "file://" + (fremd / "fremd.html").string();
  const std::vector<std::string> ziele = {
      datei,
      "file://" + (fremd / "text.txt").string(),
      "file://" + fremd.string() + "/",
      "data:text/html,<script>webkit.messageHandlers.wivo.postMessage('fremd geladen: data')"
      "</script>",
      "data:text/plain,fremd",
      "about:blank",
      "about:srcdoc",
      "javascript:void(0)",
  };
  int runde = 0;
  auto nochDa = [&] {
    ++runde;
    ASSERT_NO_FATAL_FAILURE(kernSchreibt(R"(U{"e":"nochDa","d":)" + std::to_string(runde) + "}"));
    ASSERT_TRUE(warteAufProbe([&](const Json& p) {
      return p["e"].text() == "nochDa" && p["d"].zahl() == runde;
    })) << "the page did not answer after round "
        << runde;
  };
  for (auto& ziel : ziele) {
    SCOPED_TRACE(ziel);
    ASSERT_NO_FATAL_FAILURE(js("location.href = " + jsonString(ziel)));
    ASSERT_NO_FATAL_FAILURE(nochDa());
    ASSERT_NO_FATAL_FAILURE(js("window.open(" + jsonString(ziel) + ")"));
    ASSERT_NO_FATAL_FAILURE(js("window.open(" + jsonString(ziel) + ", '_blank', 'popup')"));
    ASSERT_NO_FATAL_FAILURE(nochDa());
    if (!ziel.starts_with("about:") && !ziel.starts_with("javascript:")) {
      ASSERT_NO_FATAL_FAILURE(
          js("document.body.appendChild(Object.assign(document.createElement('iframe'), {src: " +
             jsonString(ziel) + "}))"));
      ASSERT_NO_FATAL_FAILURE(nochDa());
    }
  }

  auto verlassen = [&] {
    int n = 0;
    for (auto& z : rZeilen()) n += !z.rJson["verlassen"].fehlt();
    return n;
  };
  auto fremdGeladen = [&] {
    int n = 0;
    for (auto& z : rZeilen()) n += z.r.starts_with("fremd geladen");
    return n;
  };
  EXPECT_EQ(verlassen(), 0) << "the page was left";

  // A navigation the host allows shows that leaving would have been seen in this time.
  ASSERT_NO_FATAL_FAILURE(js("location.href = 'wivo://app/index.html?danach'"));
  ASSERT_TRUE(warteBis([&] { return geladen() == 2; })) << "the allowed navigation did not load";
  EXPECT_GT(verlassen(), 0) << "leaving the page is not reported, so its absence proves nothing";
  ASSERT_NO_FATAL_FAILURE(nochDa());

  EXPECT_EQ(fremdGeladen(), 0) << "a foreign page was loaded";
  for (auto& z : rZeilen()) EXPECT_TRUE(z.rJson["jsFehler"].fehlt()) << z.r;
  EXPECT_TRUE(urls().empty()) << "an address was handed to the desktop";
  EXPECT_EQ(sichtbareFenster().size(), 1u) << "a window was opened";
  alignas(inotify_event) char ereignisse[4096];
  const ssize_t n = ::read(beobachter, ereignisse, sizeof ereignisse);
  EXPECT_LE(n, 0) << "a foreign file was opened: "
                  << reinterpret_cast<const inotify_event*>(ereignisse)->name;
  ::close(beobachter);
}

// ---- Soak and leaks ----------------------------------------------------------------------------

// The measurements below need a look inside the host that /proc does not give. `umhuellen` puts a
// script in the host's place that runs the host through a command, such as valgrind or env with
// a library to preload; the host finds its core and page beside the program it runs as, which
// stays in the package. A preloaded library is built here with the system's compiler, because
// the build makes no shared libraries for tests; it removes itself from the environment at once,
// so that the core and the web processes do not load it.
class E2eFaultsSoak : public E2eFaults {
 protected:
  void umhuellen(const std::string& befehl) {
    fs::rename(paket_ / "wivonote", paket_ / "wivonote-innen");
    dateiSchreiben(paket_ / "wivonote", "#!/bin/sh\nexec " + befehl + " '" +
                                            (paket_ / "wivonote-innen").string() + "' \"$@\"\n");
    fs::permissions(paket_ / "wivonote", fs::perms::owner_all);
  }

  void vorladen(std::string_view quelltext, const std::string& umgebung) {
    const fs::path quelle = wurzel_ / "vorladen.c";
    const fs::path bibliothek = wurzel_ / "vorladen.so";
    dateiSchreiben(quelle, std::string("#define _GNU_SOURCE\n#include <stdlib.h>\n"
                                       "__attribute__((constructor)) static void ohneMich(void) "
                                       "{ unsetenv(\"LD_PRELOAD\"); }\n") +
                               std::string(quelltext));
    const auto bau = ausfuehren(
        {"cc", "-shared", "-fPIC", "-O1", "-pthread", "-o", bibliothek.string(), quelle.string()},
        60.0);
    ASSERT_EQ(bau.status, 0) << "the library to preload could not be built";
    umhuellen("env LD_PRELOAD='" + bibliothek.string() + "' " + umgebung);
  }
};

#if !defined(__SANITIZE_ADDRESS__)
// Writes the bytes the host's C heap has handed out and not taken back (mallinfo2: in use in the
// arenas plus mapped blocks) into the file WIVO_E2E_HALDE, renewed twenty times a second.
constexpr const char* kHaldenMesser = R"(
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>
static char ziel[4096];
static void* messen(void* nichts) {
  char neu[4200];
  snprintf(neu, sizeof neu, "%s.neu", ziel);
  for (;;) {
    struct mallinfo2 m = mallinfo2();
    FILE* f = fopen(neu, "w");
    if (f) {
      fprintf(f, "%zu\n", m.uordblks + m.hblkhd);
      fclose(f);
      rename(neu, ziel);
    }
    usleep(50000);
  }
  return nichts;
}
__attribute__((constructor)) static void anfang(void) {
  const char* p = getenv("WIVO_E2E_HALDE");
  if (!p) return;
  snprintf(ziel, sizeof ziel, "%s", p);
  pthread_t t;
  pthread_create(&t, 0, messen, 0);
  pthread_detach(t);
}
)";

// The host's memory at rest, in kB: its anonymous memory, and what its C heap holds in use.
struct Ruhe {
  long long anon = -1;
  long long halde = -1;
};

// A million interface lines to the page and a million messages from it, in rounds that run both
// ways at once; every line and message arrives, in order.
//
// What the host holds must not grow with the traffic. Its anonymous memory is no sound measure of
// that at the scale of a few MB: it holds WebKit's own heap and the script heap of the UI side,
// whose sizes follow WebKit's collector, not the host (they swing by more than 10 MB between
// rounds of the same traffic), and the C heap's free memory, which the allocator keeps after a
// burst. The bytes the C heap has in use are: they are what the host's code, GLib and GTK hold,
// a leak there grows by at least 32 bytes a message, and a bounded buffer can only swing. That is
// measured at rest after each round, once the reader's kept blocks have gone (a second after the
// last line); a bounded buffer, such as the batch of interface calls on its way to the page,
// still swings from round to round, so the least of three rounds after warming up is held
// against the least of the last three. The anonymous memory is held to a looser bound that still
// catches anything growing with every line: runs have seen it step up by 20 MB once and then
// stay, as the allocator kept what a burst had freed.
TEST_F(E2eFaultsSoak, AMillionLinesEachWayLeaveTheHostsMemoryWhereItWas) {
  constexpr long long kRunde = 100'000;
  constexpr int kRunden = 10;
  constexpr long long kHaldeKb = 5 * 1024;
  constexpr long long kAnonKb = 32 * 1024;
  const fs::path halde = wurzel_ / "halde";
  ASSERT_NO_FATAL_FAILURE(vorladen(kHaldenMesser, "WIVO_E2E_HALDE='" + halde.string() + "'"));
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_TRUE(warteBis([&] { return fs::exists(halde); })) << "the heap is not measured";

  auto ruhe = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    Ruhe r{statusKb(host_, "RssAnon"), std::atoll(dateiLesen(halde).c_str()) / 1024};
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      r.anon = std::min(r.anon, statusKb(host_, "RssAnon"));
      r.halde = std::min(r.halde, std::atoll(dateiLesen(halde).c_str()) / 1024);
    }
    return r;
  };
  std::vector<Ruhe> messungen(kRunden + 1);
  const auto vorher = Uhr::now();
  for (int runde = 1; runde <= kRunden; ++runde) {
    ASSERT_NO_FATAL_FAILURE(js("fluten(" + std::to_string(kRunde) + ")"));
    ASSERT_NO_FATAL_FAILURE(kernSchreibt("!folge " + std::to_string(kRunde)));
    const auto seite = warteAufSeitenstand(runde * kRunde, 60.0);
    ASSERT_TRUE(seite) << "the page did not get its lines in round " << runde;
    ASSERT_EQ((*seite)["uFalsch"].zahl(), 0) << "lines out of order";
    ASSERT_TRUE(warteAufZahl("r", runde * kRunde, 60.0))
        << "the core got " << standZahl("r") << " messages by round " << runde;
    ASSERT_EQ(standZahl("rFalsch"), 0) << "messages out of order";
    if (runde >= 2 && (runde <= 4 || runde > kRunden - 3)) {
      messungen[runde] = ruhe();
      std::cout << "[ info ] at rest after round " << runde << ": C heap in use "
                << messungen[runde].halde << " kB, RssAnon " << messungen[runde].anon << " kB\n";
    }
  }
  const double dauer = std::chrono::duration<double>(Uhr::now() - vorher).count();
  auto wenigste = [&](int von, int bis, long long Ruhe::*feld) {
    long long w = messungen[von].*feld;
    for (int i = von + 1; i <= bis; ++i) w = std::min(w, messungen[i].*feld);
    return w;
  };
  const Ruhe anfang{wenigste(2, 4, &Ruhe::anon), wenigste(2, 4, &Ruhe::halde)};
  const Ruhe ende{wenigste(kRunden - 2, kRunden, &Ruhe::anon),
                  wenigste(kRunden - 2, kRunden, &Ruhe::halde)};
  std::cout << "[ info ] " << kRunden * kRunde << " lines each way in " << dauer
            << " s; at rest after warming up / at the end: C heap in use " << anfang.halde << " / "
            << ende.halde << " kB, RssAnon " << anfang.anon << " / " << ende.anon << " kB\n";
  EXPECT_LT(ende.halde - anfang.halde, kHaldeKb);
  EXPECT_LT(ende.anon - anfang.anon, kAnonKb);
}

// The leak check runs the host under valgrind's memcheck, which checks for leaks when the process
// ends, whichever way it ends: the host's _exit skips the exit handlers that a sanitizer's check
// would need. Only the host runs under it; the core and the web processes it starts do not.
// GLib is told to allocate with plain malloc, so that every block it hands out is seen as one.
//
// The blocks reported are those lost for certain (indirect losses hang from them). GTK,
// fontconfig and WebKit lose a few blocks of their own, also in calls the host makes; they are no
// concern of the host's. A block is the host's when the code that asked for it was the host's
// own: the first frame of its stack outside the allocator, the C and C++ runtimes (also where
// their templates were compiled into the host) and GLib, which allocates for whoever calls it.
std::vector<std::string> eigeneLecks(const std::string& ausgabe) {
  static constexpr std::string_view kAllokierend[] = {"vgpreload_memcheck", "/libc.so",
                                                      "/libstdc++.so",      "/libglib-2.0.so",
                                                      "/libgobject-2.0.so", "(/usr/include/"};
  const std::string eigenerCode = "(" + std::string(WIVO_SOURCE_DIR) + "/src/";
  std::vector<std::string> lecks;
  std::string bericht;
  bool entschieden = false, eigen = false;
  auto abschliessen = [&] {
    if (eigen) lecks.push_back(bericht);
    bericht.clear();
    entschieden = eigen = false;
  };
  for (auto& roh : zeilenVon(ausgabe)) {
    // Every line begins with "==<pid>== ".
    const auto marke = roh.find("== ");
    const std::string zeile = marke == std::string::npos ? roh : roh.substr(marke + 3);
    if (zeile.find("are definitely lost in loss record") != std::string::npos) {
      abschliessen();
      bericht = zeile + "\n";
    } else if (!bericht.empty() && (zeile.starts_with("   at ") || zeile.starts_with("   by "))) {
      bericht += zeile + "\n";
      if (entschieden) continue;
      // The C library's own sources are named relative to where it was built.
      const auto ort = zeile.rfind(" (");
      const bool laufzeit = ort != std::string::npos && zeile.compare(ort, 3, " (/") != 0 &&
                            zeile.compare(ort, 5, " (in ") != 0;
      bool allokierend = laufzeit;
      for (auto name : kAllokierend)
        allokierend = allokierend || zeile.find(name) != std::string::npos;
      if (!allokierend) {
        entschieden = true;
        eigen = zeile.find(eigenerCode) != std::string::npos;
      }
    } else {
      abschliessen();
    }
  }
  abschliessen();
  return lecks;
}

TEST_F(E2eFaultsSoak, AShortSessionLeaksNothing) {
  ASSERT_EQ(ausfuehren({"valgrind", "--version"}).status, 0)
      << "valgrind is missing; scripts/install-deps.sh installs it";
  const fs::path bericht = wurzel_ / "memcheck.log";
  umhuellen(
      "env G_SLICE=always-malloc G_DEBUG=gc-friendly valgrind --tool=memcheck "
      "--leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite "
      "--num-callers=40 --fullpath-after= --log-file='" +
      bericht.string() + "'");
  const auto vorher = Uhr::now();
  // Everything is slow under memcheck, the start most of all.
  host_ = hostStarten({});
  ASSERT_GT(host_, 0);
  ASSERT_TRUE(warteBis([&] { return geladen() > 0 || !laeuft(); }, 120.0))
      << "the page did not load";
  ASSERT_TRUE(warteBis([&] { return hauptfensterSuchen(); }, 60.0)) << "no window was shown";
  busNamenMerken();
  std::cout << "[ info ] start under memcheck: "
            << std::chrono::duration<double>(Uhr::now() - vorher).count() << " s\n";

  // A little of everything: lines and messages both ways, questions right and wrong, window
  // calls, a long message, the web process lost and the page reloaded, and a quit.
  ASSERT_NO_FATAL_FAILURE(js("meldeSchritt = 500; fluten(500); senden('y'.repeat(1 << 20))"));
  ASSERT_NO_FATAL_FAILURE(kernSchreibt("!folge 500"));
  ASSERT_NO_FATAL_FAILURE(kernSchreibt("!flut 500 100"));
  for (auto zeile : {R"(H{"art":1,"p":[],"hid":"x"})", "H[1]", R"(H{"art":"oeffnen","p":{}})",
                     "U{\"e\":\"\xff\"}", "X", "U"}) {
    ASSERT_NO_FATAL_FAILURE(kernSchreibt(zeile));
  }
  EXPECT_TRUE(warteAufSeitenstand(500, 120.0));
  EXPECT_TRUE(warteAufZahl("r", 500, 120.0));
  EXPECT_TRUE(warteAufZahl("a", 500, 120.0));
  EXPECT_TRUE(fensterAufruf("fenster.max", 1));
  EXPECT_TRUE(fensterAufruf("fenster.bereit", 2));
  for (pid_t pid : nachkommen(host_, "WebKitWebProces")) ::kill(pid, SIGKILL);
  ASSERT_TRUE(warteBis([&] { return geladen() == 2; }, 120.0)) << "the page did not come back";
  ASSERT_NO_FATAL_FAILURE(js("melden({m: 'fenster.beenden', id: 3})"));
  EXPECT_EQ(warteAufEnde(120.0), 0) << endeText();
  std::cout << "[ info ] session under memcheck: "
            << std::chrono::duration<double>(Uhr::now() - vorher).count() << " s\n";

  const std::string ausgabe = dateiLesen(bericht);
  ASSERT_NE(ausgabe.find("LEAK SUMMARY"), std::string::npos) << "the leak check did not run:\n"
                                                             << ausgabe;
  const auto lecks = eigeneLecks(ausgabe);
  std::string alleEigenen;
  for (auto& leck : lecks) alleEigenen += leck + "\n";
  EXPECT_TRUE(lecks.empty()) << lecks.size() << " leaks of the host's own:\n" << alleEigenen;
  std::size_t alle = 0;
  for (std::size_t pos = 0;
       (pos = ausgabe.find("definitely lost in loss record", pos)) != std::string::npos; ++pos) {
    ++alle;
  }
  std::cout << "[ info ] blocks lost for certain: " << alle
            << " records, of the host's own: " << lecks.size() << "\n";
}
#endif

}  // namespace
}  // namespace wivo::e2e
