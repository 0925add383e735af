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
long long statusKb(pid_t pid, std::string_view field) {
  for (auto& zeile : zeilenOf(readFile("/proc/" + std::to_string(pid) + "/status"))) {
    if (zeile.starts_with(field) && zeile.size() > field.size() && zeile[field.size()] == ':') {
      return std::atoll(zeile.c_str() + field.size() + 1);
    }
  }
  return -1;
}

class E2eFaults : public E2eTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eTest::SetUp());
    fs::remove_all(package_ / "ui");
    fs::copy(fs::path(WIVO_SOURCE_DIR) / "tests/e2e/stoerseite", package_ / "ui",
             fs::copy_options::recursive);
    fs::create_symlink(fs::path(WIVO_FIXTURE_DIR) / "e2e_stoerkern",
                       package_ / "wivonote-kern-x64");
  }

  // Lets the core start in a mode of its own ("absturz").
  void kernMode(std::string_view mode) { writeFile(root_ / "stoerkern.modus", mode); }

  // The core's counts (see e2e_stoerkern.cpp); missing until the core has written them once.
  Json stand() const { return Json::readIn(readFile(root_ / "stand.json")).value_or(Json()); }
  long long standNumber(std::string_view name) const {
    return static_cast<long long>(stand()[name].number().value_or(-1));
  }

  // Waits until the core's count `name` reaches `target`, or the host or the time is gone.
  bool waitForNumber(std::string_view name, long long target, double deadline) {
    return waitUntil([&] { return standNumber(name) >= target || !runs(); }, deadline) &&
           standNumber(name) >= target;
  }

  pid_t kernPid() const {
    for (auto& zeile : log()) {
      if (zeile.starts_with("#start ")) return std::atoi(zeile.c_str() + 7);
    }
    return -1;
  }

  bool inLog(std::string_view zeile) const {
    for (auto& z : log()) {
      if (z == zeile) return true;
    }
    return false;
  }

  // The page's own report of the numbered lines it received, once its count has reached `target`.
  std::optional<Json> waitForPageState(long long target, double deadline) {
    std::optional<Json> found;
    waitUntil(
        [&] {
          for (auto& z : rZeilen()) {
            const Json& s = z.rJson["stand"];
            if (s["u"].number().value_or(-1) >= static_cast<double>(target)) found = s;
          }
          return found.has_value() || !runs();
        },
        deadline);
    return found;
  }

  // The visible host window with the main window's title, when a notice may be shown beside it.
  std::optional<std::string> mainWindowAfterTitle() const {
    for (auto& f : visibleWindow()) {
      if (xdo({"getwindowname", f}).text == "WIVO Note\n") return f;
    }
    return std::nullopt;
  }

  // The frame of the window after the page's first "max" from the maximised start.
  Geometry centred() const {
    const Geometry s = screen();
    return {s.width / 2 - 700, s.height / 2 - 440, 1400, 880};
  }

  // Proof that the page runs and the host carries out its window calls without any core: the
  // key "m" makes the page ask for "max", and the window leaves the work area. The key is pressed
  // until the page has loaded and taken it; the page asks only once per load.
  void seiteServedWindow() {
    const Geometry target = centred();
    const bool changed = waitUntil([&] {
      keys(mainWindow_, {"m"});
      return waitUntil([&] { return mainGeometry() == target; }, 2.0);
    });
    EXPECT_TRUE(changed) << "the page did not get its window call through; the window is "
                         << mainGeometry().value_or(Geometry{});
  }
};

// ---- Faults of the core ------------------------------------------------------------------------

enum class Tod { OnStart, AtTheWork, Sigkill };
enum class End { CtrlQ, WindowTo };

struct Death {
  const char* name;
  Tod tod;
  End closing;
};

void PrintTo(const Death& caseIt, std::ostream* os) { *os << caseIt.name; }

class E2eCoreDeath : public E2eFaults, public ::testing::WithParamInterface<Death> {};

TEST_P(E2eCoreDeath, TheNoticeComesTheWindowStaysAndTheNextQuitEndsAtOnce) {
  const Death caseIt = GetParam();
  if (caseIt.tod == Tod::OnStart) {
    ASSERT_NO_FATAL_FAILURE(kernMode("absturz"));
    host_ = startHost({});
    ASSERT_GT(host_, 0);
    ASSERT_TRUE(waitUntil([&] {
      if (auto f = mainWindowAfterTitle()) mainWindow_ = *f;
      return !mainWindow_.empty() || !runs();
    })) << "no main window";
    rememberBusNames();
  } else {
    ASSERT_NO_FATAL_FAILURE(start());
    // A ready page would be asked before quitting, as long as the core runs.
    ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
    if (caseIt.tod == Tod::AtTheWork) {
      // The core dies in the middle of a flood of questions, with answers still on their way.
      ASSERT_NO_FATAL_FAILURE(kernWrites("!flut 1000000 100"));
      ASSERT_TRUE(waitForNumber("a", 1000, kDeadline)) << "the flood did not start";
      ASSERT_NO_FATAL_FAILURE(kernWrites("crash"));
    } else {
      const pid_t kern = kernPid();
      ASSERT_GT(kern, 0);
      ASSERT_EQ(::kill(kern, SIGKILL), 0);
    }
  }

  const auto notice = waitForDialog();
  ASSERT_TRUE(notice) << "no notice about the core's end";
  EXPECT_TRUE(runs()) << endText();
  keys(*notice, {"Return"});
  ASSERT_TRUE(waitUntil([&] { return visibleWindow().size() == 1 || !runs(); }))
      << "the notice stayed";
  ASSERT_TRUE(runs()) << endText();

  ASSERT_NO_FATAL_FAILURE(seiteServedWindow());
  EXPECT_EQ(visibleWindow(), std::vector<std::string>{mainWindow_})
      << "a second notice, or another window";

  // With the core gone, the request is carried out at once: the page is not asked.
  const auto before = Clock::now();
  if (caseIt.closing == End::CtrlQ) {
    keys(mainWindow_, {"ctrl+q"});
  } else {
    keys(mainWindow_, {"z"});
  }
  EXPECT_EQ(waitForEnd(3.0), 0) << endText();
  std::cout << "[ info ] quit took " << std::chrono::duration<double>(Clock::now() - before).count()
            << " s\n";
  EXPECT_EQ(kernStarts(), 1) << "the core was started again";
}

INSTANTIATE_TEST_SUITE_P(Cases, E2eCoreDeath,
                         ::testing::Values(Death{"CrashAtStart", Tod::OnStart, End::CtrlQ},
                                           Death{"CrashAtWork", Tod::AtTheWork, End::WindowTo},
                                           Death{"Sigkill", Tod::Sigkill, End::CtrlQ}),
                         [](const auto& info) { return std::string(info.param.name); });

using E2eFaultyCore = E2eFaults;

TEST_F(E2eFaultyCore, ACoreThatStopsReadingNeitherStopsThePageNorHoldsTheQuit) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  ASSERT_NO_FATAL_FAILURE(kernWrites("!taub"));
  // The core notes that it has stopped once its last read returns; a message wakes it.
  ASSERT_NO_FATAL_FAILURE(js("senden('wecken')"));
  ASSERT_TRUE(waitUntil([&] { return inLog("#taub"); })) << "the core did not stop reading";

  // 16 MiB of messages, far more than any pipe holds, then a window call: the host still
  // carries it out, and the window changes.
  ASSERT_NO_FATAL_FAILURE(
      js("const k = 'x'.repeat(4096); for (let i = 0; i < 4096; ++i) "
         "senden(k); melden({m: 'fenster.max', id: 2})"));
  EXPECT_EQ(waitForGeometry(centred()), centred()) << "the page's window call was not carried out";
  ASSERT_NO_FATAL_FAILURE(js("melden({m: 'fenster.max', id: 3})"));
  EXPECT_EQ(waitForGeometry(screen()), screen());

  // The quit line cannot be written; the host waits for it only for a bounded time.
  const auto before = Clock::now();
  ASSERT_NO_FATAL_FAILURE(js("melden({m: 'fenster.beenden', id: 4})"));
  EXPECT_EQ(waitForEnd(8.0), 0) << endText();
  const double duration = std::chrono::duration<double>(Clock::now() - before).count();
  std::cout << "[ info ] quit with a core that does not read took " << duration << " s\n";
  EXPECT_LE(duration, 4.0);
  EXPECT_FALSE(inLog("Q")) << "the core was to read nothing more";
}

// The flood: questions of 256 bytes each, as fast as the core can write them, which it does while
// it reads the answers. The host must take them no faster than its main thread answers them and
// hand on the answers as fast as it makes them: its memory stays bounded while the core waits in
// its writes, and every question gets its answer, in order. 1 GiB by default;
// WIVO_E2E_FLUT_MIB sets another size.
constexpr long long kFloodZeile = 256;
constexpr long long kFloodFill = kFloodZeile - 43;  // the rest of the line around the filler
constexpr long long kFloodMib = 1024;
// What a flood may add to the host's memory at rest, whatever its size: the reader's bytes in
// flight (at most 64 MiB) and the blocks it keeps for reuse (16 MiB), with room for the answers
// on their way and the allocator's slack. A host that buffers what it cannot pass on at once
// exceeds it within the first few hundred MiB.
constexpr long long kFloodPeakKb = 120 * 1024;

// Starts counting the peak resident memory of a process anew.
bool resetPeak(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

TEST_F(E2eFaultyCore, AFloodOfQuestionsIsAnsweredInOrderInBoundedMemory) {
  long long mib = kFloodMib;
  if (const char* value = std::getenv("WIVO_E2E_FLUT_MIB")) mib = std::atoll(value);
  const long long zeilen = mib * kMiB / kFloodZeile;
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(kernWrites("!flut 1 " + std::to_string(kFloodFill)));
  ASSERT_TRUE(waitForNumber("a", 1, kDeadline)) << "the core's first question got no answer";

  const long long quiet = statusKb(host_, "VmRSS");
  ASSERT_GT(quiet, 0);
  ASSERT_TRUE(resetPeak(host_));
  const auto before = Clock::now();
  ASSERT_NO_FATAL_FAILURE(
      kernWrites("!flut " + std::to_string(zeilen) + " " + std::to_string(kFloodFill)));
  // A generous deadline: on a loaded machine the host answers far more slowly.
  const bool done = waitForNumber("a", zeilen + 1, 100.0);
  const double duration = std::chrono::duration<double>(Clock::now() - before).count();
  const long long peak = statusKb(host_, "VmHWM");
  const Json s = stand();
  std::cout << "[ info ] " << zeilen << " questions (" << mib << " MiB) answered in " << duration
            << " s; host RSS at rest " << quiet / 1024 << " MiB, peak " << peak / 1024 << " MiB\n";
  ASSERT_TRUE(runs()) << endText();
  EXPECT_TRUE(done) << "answers received: " << s["a"].number().value_or(-1) << " of " << zeilen + 1
                    << ", questions written: " << s["h"].number().value_or(-1);
  EXPECT_EQ(s["aFalsch"].number(), 0) << "answers out of order";
  EXPECT_LT(peak - quiet, kFloodPeakKb) << "the flood took more memory than the bounds allow";

  // The page was not disturbed by all this.
  ASSERT_NO_FATAL_FAILURE(kernWrites(R"(U{"e":"nachDerFlut"})"));
  EXPECT_TRUE(waitForProbe([](const Json& p) { return p["e"].text() == "nachDerFlut"; }));
}

// What the page reported receiving, in order: the event names, or the marker of a bare call.
std::vector<std::string> received(const std::vector<Json>& samples) {
  std::vector<std::string> out;
  for (auto& p : samples) out.push_back(p.isText() ? p.text() : p["e"].text());
  return out;
}

TEST_F(E2eFaultyCore, LinesOutsideTheProtocolAreHandledAsItSaysAndDisturbNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::vector<std::string> faultLines = {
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
  for (auto& zeile : faultLines) ASSERT_NO_FATAL_FAILURE(kernWrites(zeile));
  ASSERT_TRUE(waitForProbe([](const Json& p) { return p["e"].text() == "ende"; }))
      << "the line after the faulty ones did not arrive";

  EXPECT_EQ(received(samples()), (std::vector<std::string>{"anfang", "crlf", "(nichts)", "ende"}));

  // The answers, in the order of the questions.
  const std::string notFound = "nicht gefunden";
  std::vector<std::pair<double, std::string>> antworten;
  for (auto& payload : zeilen('A')) {
    const auto a = Json::readIn(payload);
    ASSERT_TRUE(a) << payload;
    ASSERT_TRUE((*a)["d"].isNull() || (*a)["d"].isText()) << payload;
    antworten.emplace_back((*a)["hid"].number().value_or(-1),
                           (*a)["d"].isNull() ? "null" : (*a)["d"].text());
  }
  for (auto& [hid, d] : antworten) {
    if (d == "not found") d = notFound;
  }
  EXPECT_EQ(antworten, (std::vector<std::pair<double, std::string>>{{71, "null"},
                                                                    {0, "null"},
                                                                    {0, "null"},
                                                                    {0, "null"},
                                                                    {0, notFound},
                                                                    {0, notFound},
                                                                    // 1e300 is a whole number
                                                                    // and comes back as one.
                                                                    {1e300, "null"},
                                                                    {12, "null"},
                                                                    {0, "null"}}));
  EXPECT_TRUE(urls().empty()) << "an address in a mistyped member was opened";
  EXPECT_TRUE(runs()) << endText();
  EXPECT_EQ(visibleWindow().size(), 1u);
}

TEST_F(E2eFaultyCore, A256MibLineIsTakenWholeAndTheLinesAfterItArrive) {
  ASSERT_NO_FATAL_FAILURE(start());
  const long long quiet = statusKb(host_, "VmRSS");
  const std::string bytes = std::to_string(256 * kMiB);

  // A line of a kind the host ignores: read to its end and dropped.
  auto before = Clock::now();
  ASSERT_NO_FATAL_FAILURE(kernWrites("!gross X " + bytes));
  ASSERT_NO_FATAL_FAILURE(kernWrites(R"(U{"e":"nachX"})"));
  EXPECT_TRUE(waitForProbe([](const Json& p) { return p["e"].text() == "nachX"; }, 60.0));
  std::cout << "[ info ] 256 MiB X line: "
            << std::chrono::duration<double>(Clock::now() - before).count() << " s, host RSS "
            << statusKb(host_, "VmRSS") / 1024 << " MiB, peak " << statusKb(host_, "VmHWM") / 1024
            << " MiB (at rest " << quiet / 1024 << " MiB)\n";

  // An interface line whose string is 256 MiB long: the page gets all of it.
  before = Clock::now();
  ASSERT_NO_FATAL_FAILURE(kernWrites("!gross U " + bytes));
  ASSERT_NO_FATAL_FAILURE(kernWrites(R"(U{"e":"nachU"})"));
  const auto after = waitForProbe([](const Json& p) { return p["e"].text() == "nachU"; }, 90.0);
  std::cout << "[ info ] 256 MiB U line: "
            << std::chrono::duration<double>(Clock::now() - before).count() << " s, host RSS "
            << statusKb(host_, "VmRSS") / 1024 << " MiB, peak " << statusKb(host_, "VmHWM") / 1024
            << " MiB\n";
  ASSERT_TRUE(runs()) << endText();
  EXPECT_TRUE(after) << "the line after the long one did not arrive";
  std::optional<double> length;
  for (auto& z : rZeilen()) {
    if (auto l = z.rJson["gross"].number()) length = l;
  }
  EXPECT_EQ(length, static_cast<double>(256 * kMiB - 20)) << "the long string did not arrive whole";
}

// ---- Faults of the page and the web process ----------------------------------------------------

using E2eFaultyPage = E2eFaults;

TEST_F(E2eFaultyPage, AWebProcessKilledTenTimesInARowReloadsThePageEachTime) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (int times = 1; times <= 10; ++times) {
    const auto web = descendants(host_, "WebKitWebProces");
    ASSERT_FALSE(web.empty()) << "no web content process before kill " << times;
    for (pid_t pid : web) ::kill(pid, SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return loaded() == times + 1 || !runs(); }))
        << "the page was not loaded again after kill " << times;
    // The reloaded page works both ways.
    ASSERT_NO_FATAL_FAILURE(kernWrites(R"(U{"e":"runde","d":)" + std::to_string(times) + "}"));
    ASSERT_TRUE(waitForProbe([times](const Json& p) {
      return p["e"].text() == "runde" && p["d"].number() == times;
    })) << "the page reloaded after kill "
        << times << " does not answer";
  }
  EXPECT_TRUE(runs()) << endText();
  EXPECT_EQ(visibleWindow().size(), 1u);
  EXPECT_EQ(kernStarts(), 1);
}

TEST_F(E2eFaultyPage, AHundredThousandMessagesPostedAtOnceReachTheCoreInOrder) {
  ASSERT_NO_FATAL_FAILURE(start());
  constexpr long long kMessages = 100'000;
  const auto before = Clock::now();
  // One script posts them all without pause, then asks the host for a window call.
  ASSERT_NO_FATAL_FAILURE(
      js("fluten(" + std::to_string(kMessages) + "); melden({m: 'fenster.max', id: 5})"));
  const bool all = waitForNumber("r", kMessages, 60.0);
  std::cout << "[ info ] " << standNumber("r") << " page messages reached the core in "
            << std::chrono::duration<double>(Clock::now() - before).count() << " s\n";
  EXPECT_TRUE(all) << "the core received " << standNumber("r") << " of " << kMessages;
  EXPECT_EQ(standNumber("r"), kMessages);
  EXPECT_EQ(standNumber("rFalsch"), 0) << "messages out of order";
  EXPECT_TRUE(waitForAntwort(5)) << "the window call after the flood was not answered";
}

// The page tries to leave for, or open windows of, every scheme it must not reach. Whatever
// default handler the desktop would use for these addresses and files is the recording stand-in.
TEST_F(E2eFaultyPage, OtherSchemesNeitherOpenNorLoadAnything) {
  const fs::path fremd = root_ / "fremd";
  fs::create_directories(fremd);
  // Loaded by mistake, this page would say so: the channel is open to any page of the view.
  writeFile(fremd / "fremd.html",
            "<script>webkit.messageHandlers.wivo.postMessage('fremd geladen: ' + "
            "location.href)</script>");
  writeFile(fremd / "text.txt", "text");
  std::string types;
  for (const char* type :
       {"x-scheme-handler/file", "x-scheme-handler/data", "x-scheme-handler/about",
        "x-scheme-handler/javascript", "x-scheme-handler/blob", "text/html", "text/plain",
        "inode/directory", "application/octet-stream"}) {
    types += std::string(type) + ";";
    std::ofstream(root_ / "config/mimeapps.list", std::ios::app)
        << type << "=wivo-e2e-alles.desktop\n";
  }
  writeFile(root_ / "data/applications/wivo-e2e-alles.desktop",
            "[Desktop Entry]\nType=Application\nName=WIVO e2e alles\nNoDisplay=true\n"
            "MimeType=" +
                types + "\nExec=" + (root_ / "url-handler").string() + " %u\n");

  // Every opening of the foreign files is seen, whoever opens them.
  const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watcher, 0);
  ASSERT_GE(::inotify_add_watch(watcher, fremd.c_str(), IN_OPEN | IN_ACCESS), 0);

  ASSERT_NO_FATAL_FAILURE(start());
  const std::string file = "file://" + (fremd / "fremd.html").string();
  const std::vector<std::string> targets = {
      file,
      "file://" + (fremd / "text.txt").string(),
      "file://" + fremd.string() + "/",
      "data:text/html,<script>webkit.messageHandlers.wivo.postMessage('fremd geladen: data')"
      "</script>",
      "data:text/plain,fremd",
      "about:blank",
      "about:srcdoc",
      "javascript:void(0)",
  };
  int roundNo = 0;
  auto stillThere = [&] {
    ++roundNo;
    ASSERT_NO_FATAL_FAILURE(kernWrites(R"(U{"e":"nochDa","d":)" + std::to_string(roundNo) + "}"));
    ASSERT_TRUE(waitForProbe([&](const Json& p) {
      return p["e"].text() == "nochDa" && p["d"].number() == roundNo;
    })) << "the page did not answer after round "
        << roundNo;
  };
  for (auto& target : targets) {
    SCOPED_TRACE(target);
    ASSERT_NO_FATAL_FAILURE(js("location.href = " + jsonString(target)));
    ASSERT_NO_FATAL_FAILURE(stillThere());
    ASSERT_NO_FATAL_FAILURE(js("window.open(" + jsonString(target) + ")"));
    ASSERT_NO_FATAL_FAILURE(js("window.open(" + jsonString(target) + ", '_blank', 'popup')"));
    ASSERT_NO_FATAL_FAILURE(stillThere());
    if (!target.starts_with("about:") && !target.starts_with("javascript:")) {
      ASSERT_NO_FATAL_FAILURE(
          js("document.body.appendChild(Object.assign(document.createElement('iframe'), {src: " +
             jsonString(target) + "}))"));
      ASSERT_NO_FATAL_FAILURE(stillThere());
    }
  }

  auto leave = [&] {
    int n = 0;
    for (auto& z : rZeilen()) n += !z.rJson["verlassen"].missing();
    return n;
  };
  auto fremdLoaded = [&] {
    int n = 0;
    for (auto& z : rZeilen()) n += z.r.starts_with("fremd geladen");
    return n;
  };
  EXPECT_EQ(leave(), 0) << "the page was left";

  // A navigation the host allows shows that leaving would have been seen in this time.
  ASSERT_NO_FATAL_FAILURE(js("location.href = 'wivo://app/index.html?danach'"));
  ASSERT_TRUE(waitUntil([&] { return loaded() == 2; })) << "the allowed navigation did not load";
  EXPECT_GT(leave(), 0) << "leaving the page is not reported, so its absence proves nothing";
  ASSERT_NO_FATAL_FAILURE(stillThere());

  EXPECT_EQ(fremdLoaded(), 0) << "a foreign page was loaded";
  for (auto& z : rZeilen()) EXPECT_TRUE(z.rJson["jsFehler"].missing()) << z.r;
  EXPECT_TRUE(urls().empty()) << "an address was handed to the desktop";
  EXPECT_EQ(visibleWindow().size(), 1u) << "a window was opened";
  alignas(inotify_event) char events[4096];
  const ssize_t n = ::read(watcher, events, sizeof events);
  EXPECT_LE(n, 0) << "a foreign file was opened: "
                  << reinterpret_cast<const inotify_event*>(events)->name;
  ::close(watcher);
}

// ---- Soak and leaks ----------------------------------------------------------------------------

// The measurements below need a look inside the host that /proc does not give. `wrap` puts a
// script in the host's place that runs the host through a command, such as valgrind or env with
// a library to preload; the host finds its core and page beside the program it runs as, which
// stays in the package. A preloaded library is built here with the system's compiler, because
// the build makes no shared libraries for tests; it removes itself from the environment at once,
// so that the core and the web processes do not load it.
class E2eFaultsSoak : public E2eFaults {
 protected:
  void wrap(const std::string& command) {
    fs::rename(package_ / "wivonote", package_ / "wivonote-innen");
    writeFile(package_ / "wivonote", "#!/bin/sh\nexec " + command + " '" +
                                         (package_ / "wivonote-innen").string() + "' \"$@\"\n");
    fs::permissions(package_ / "wivonote", fs::perms::owner_all);
  }

  void preload(std::string_view sourceCode, const std::string& environment) {
    const fs::path source = root_ / "vorladen.c";
    const fs::path library = root_ / "vorladen.so";
    writeFile(source, std::string("#define _GNU_SOURCE\n#include <stdlib.h>\n"
                                  "__attribute__((constructor)) static void ohneMich(void) "
                                  "{ unsetenv(\"LD_PRELOAD\"); }\n") +
                          std::string(sourceCode));
    const auto build =
        run({"cc", "-shared", "-fPIC", "-O1", "-pthread", "-o", library.string(), source.string()},
            60.0);
    ASSERT_EQ(build.status, 0) << "the library to preload could not be built";
    wrap("env LD_PRELOAD='" + library.string() + "' " + environment);
  }
};

#if !defined(__SANITIZE_ADDRESS__)
// Writes the bytes the host's C heap has handed out and not taken back (mallinfo2: in use in the
// arenas plus mapped blocks) into the file WIVO_E2E_HALDE, renewed twenty times a second.
constexpr const char* kHeapsMeter = R"(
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
struct Quiet {
  long long anon = -1;
  long long heap = -1;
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
  constexpr long long kRound = 100'000;
  constexpr int kRounds = 10;
  constexpr long long kHeapKb = 5 * 1024;
  constexpr long long kAnonKb = 32 * 1024;
  const fs::path heap = root_ / "halde";
  ASSERT_NO_FATAL_FAILURE(preload(kHeapsMeter, "WIVO_E2E_HALDE='" + heap.string() + "'"));
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(waitUntil([&] { return fs::exists(heap); })) << "the heap is not measured";

  auto quiet = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    Quiet r{statusKb(host_, "RssAnon"), std::atoll(readFile(heap).c_str()) / 1024};
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      r.anon = std::min(r.anon, statusKb(host_, "RssAnon"));
      r.heap = std::min(r.heap, std::atoll(readFile(heap).c_str()) / 1024);
    }
    return r;
  };
  std::vector<Quiet> measurements(kRounds + 1);
  const auto before = Clock::now();
  for (int roundNo = 1; roundNo <= kRounds; ++roundNo) {
    ASSERT_NO_FATAL_FAILURE(js("fluten(" + std::to_string(kRound) + ")"));
    ASSERT_NO_FATAL_FAILURE(kernWrites("!folge " + std::to_string(kRound)));
    const auto seite = waitForPageState(roundNo * kRound, 60.0);
    ASSERT_TRUE(seite) << "the page did not get its lines in round " << roundNo;
    ASSERT_EQ((*seite)["uFalsch"].number(), 0) << "lines out of order";
    ASSERT_TRUE(waitForNumber("r", roundNo * kRound, 60.0))
        << "the core got " << standNumber("r") << " messages by round " << roundNo;
    ASSERT_EQ(standNumber("rFalsch"), 0) << "messages out of order";
    if (roundNo >= 2 && (roundNo <= 4 || roundNo > kRounds - 3)) {
      measurements[roundNo] = quiet();
      std::cout << "[ info ] at rest after round " << roundNo << ": C heap in use "
                << measurements[roundNo].heap << " kB, RssAnon " << measurements[roundNo].anon
                << " kB\n";
    }
  }
  const double duration = std::chrono::duration<double>(Clock::now() - before).count();
  auto fewest = [&](int of, int until, long long Quiet::*field) {
    long long w = measurements[of].*field;
    for (int i = of + 1; i <= until; ++i) w = std::min(w, measurements[i].*field);
    return w;
  };
  const Quiet opening{fewest(2, 4, &Quiet::anon), fewest(2, 4, &Quiet::heap)};
  const Quiet endAt{fewest(kRounds - 2, kRounds, &Quiet::anon),
                    fewest(kRounds - 2, kRounds, &Quiet::heap)};
  std::cout << "[ info ] " << kRounds * kRound << " lines each way in " << duration
            << " s; at rest after warming up / at the end: C heap in use " << opening.heap << " / "
            << endAt.heap << " kB, RssAnon " << opening.anon << " / " << endAt.anon << " kB\n";
  EXPECT_LT(endAt.heap - opening.heap, kHeapKb);
  EXPECT_LT(endAt.anon - opening.anon, kAnonKb);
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
std::vector<std::string> ownLeaks(const std::string& output) {
  static constexpr std::string_view kAllocating[] = {"vgpreload_memcheck", "/libc.so",
                                                     "/libstdc++.so",      "/libglib-2.0.so",
                                                     "/libgobject-2.0.so", "(/usr/include/"};
  const std::string ownCode = "(" + std::string(WIVO_SOURCE_DIR) + "/src/";
  std::vector<std::string> leaks;
  std::string reporter;
  bool decided = false, own = false;
  auto finish = [&] {
    if (own) leaks.push_back(reporter);
    reporter.clear();
    decided = own = false;
  };
  for (auto& raw : zeilenOf(output)) {
    // Every line begins with "==<pid>== ".
    const auto mark = raw.find("== ");
    const std::string zeile = mark == std::string::npos ? raw : raw.substr(mark + 3);
    if (zeile.find("are definitely lost in loss record") != std::string::npos) {
      finish();
      reporter = zeile + "\n";
    } else if (!reporter.empty() && (zeile.starts_with("   at ") || zeile.starts_with("   by "))) {
      reporter += zeile + "\n";
      if (decided) continue;
      // The C library's own sources are named relative to where it was built.
      const auto ort = zeile.rfind(" (");
      const bool runtime = ort != std::string::npos && zeile.compare(ort, 3, " (/") != 0 &&
                           zeile.compare(ort, 5, " (in ") != 0;
      bool allocating = runtime;
      for (auto name : kAllocating)
        allocating = allocating || zeile.find(name) != std::string::npos;
      if (!allocating) {
        decided = true;
        own = zeile.find(ownCode) != std::string::npos;
      }
    } else {
      finish();
    }
  }
  finish();
  return leaks;
}

TEST_F(E2eFaultsSoak, AShortSessionLeaksNothing) {
  ASSERT_EQ(run({"valgrind", "--version"}).status, 0)
      << "valgrind is missing; scripts/install-deps.sh installs it";
  const fs::path reporter = root_ / "memcheck.log";
  wrap(
      "env G_SLICE=always-malloc G_DEBUG=gc-friendly valgrind --tool=memcheck "
      "--leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite "
      "--num-callers=40 --fullpath-after= --log-file='" +
      reporter.string() + "'");
  const auto before = Clock::now();
  // Everything is slow under memcheck, the start most of all.
  host_ = startHost({});
  ASSERT_GT(host_, 0);
  ASSERT_TRUE(waitUntil([&] { return loaded() > 0 || !runs(); }, 120.0)) << "the page did not load";
  ASSERT_TRUE(waitUntil([&] { return searchMainWindow(); }, 60.0)) << "no window was shown";
  rememberBusNames();
  std::cout << "[ info ] start under memcheck: "
            << std::chrono::duration<double>(Clock::now() - before).count() << " s\n";

  // A little of everything: lines and messages both ways, questions right and wrong, window
  // calls, a long message, the web process lost and the page reloaded, and a quit.
  ASSERT_NO_FATAL_FAILURE(js("meldeSchritt = 500; fluten(500); senden('y'.repeat(1 << 20))"));
  ASSERT_NO_FATAL_FAILURE(kernWrites("!folge 500"));
  ASSERT_NO_FATAL_FAILURE(kernWrites("!flut 500 100"));
  for (auto zeile : {R"(H{"art":1,"p":[],"hid":"x"})", "H[1]", R"(H{"art":"oeffnen","p":{}})",
                     "U{\"e\":\"\xff\"}", "X", "U"}) {
    ASSERT_NO_FATAL_FAILURE(kernWrites(zeile));
  }
  EXPECT_TRUE(waitForPageState(500, 120.0));
  EXPECT_TRUE(waitForNumber("r", 500, 120.0));
  EXPECT_TRUE(waitForNumber("a", 500, 120.0));
  EXPECT_TRUE(fensterAufruf("fenster.max", 1));
  EXPECT_TRUE(fensterAufruf("fenster.bereit", 2));
  for (pid_t pid : descendants(host_, "WebKitWebProces")) ::kill(pid, SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return loaded() == 2; }, 120.0)) << "the page did not come back";
  ASSERT_NO_FATAL_FAILURE(js("melden({m: 'fenster.beenden', id: 3})"));
  EXPECT_EQ(waitForEnd(120.0), 0) << endText();
  std::cout << "[ info ] session under memcheck: "
            << std::chrono::duration<double>(Clock::now() - before).count() << " s\n";

  const std::string output = readFile(reporter);
  ASSERT_NE(output.find("LEAK SUMMARY"), std::string::npos) << "the leak check did not run:\n"
                                                            << output;
  const auto leaks = ownLeaks(output);
  std::string allOwn;
  for (auto& leak : leaks) allOwn += leak + "\n";
  EXPECT_TRUE(leaks.empty()) << leaks.size() << " leaks of the host's own:\n" << allOwn;
  std::size_t all = 0;
  for (std::size_t pos = 0;
       (pos = output.find("definitely lost in loss record", pos)) != std::string::npos; ++pos) {
    ++all;
  }
  std::cout << "[ info ] blocks lost for certain: " << all
            << " records, of the host's own: " << leaks.size() << "\n";
}
#endif

}  // namespace
}  // namespace wivo::e2e
