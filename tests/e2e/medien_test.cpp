// The page's own media files play in <audio> and <video>, whichever way the page names them: in
// its markup, by script, with <source> children, with new Audio(). Each reports its duration,
// seeks and plays on from where it was sent.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

// Small media files made once per run with the system's GStreamer: two seconds each.
struct Medien {
  // Whoever holds a non-empty path here has to delete the folder; an empty one marks an object
  // that was moved from or not yet filled.
  fs::path ordner;
  // Becomes true once all four commands have succeeded, and SetUp asks for it before copying
  // anything.
  bool gemacht = false;
  Medien() = default;
  // The source gives up its path, so its destructor leaves the folder alone. A plain copy of the
  // path would let the temporary delete the files just made.
  Medien(Medien&& m) noexcept : ordner(std::exchange(m.ordner, {})), gemacht(m.gemacht) {}
  // Copying is ruled out because two objects with the same path would both try to remove the
  // folder.
  Medien(const Medien&) = delete;
  Medien& operator=(const Medien&) = delete;
  Medien& operator=(Medien&&) = delete;
  ~Medien() {
    std::error_code fehler;
    // The overload with an error_code does not throw on file system errors, so a file that cannot
    // be removed does not end the process from within a destructor.
    if (!ordner.empty()) fs::remove_all(ordner, fehler);
  }
};

// The object is built on first use and shared by the tests of this process; its destructor clears
// the folder away at normal exit.
const Medien& medien() {
  static Medien m = [] {
    Medien aus;
    // Two test processes have different ids, so neither writes into nor removes the folder of the
    // other.
    aus.ordner = fs::temp_directory_path() / ("wivo-medien-" + std::to_string(::getpid()));
    fs::create_directories(aus.ordner);
    const std::string o = aus.ordner.string();
    // The length follows from the numbers: 20 × 800 = 16000 samples, divided by 8000 per second,
    // gives the 2 s that the tests expect.
    const std::string ton =
        "audiotestsrc num-buffers=20 samplesperbuffer=800 ! "
        "audio/x-raw,rate=8000,channels=1,format=S16LE ! ";
    // The sound commands share one source and differ in the encoder and container. The film
    // reaches the same 2 s with 20 frames at 10 per second.
    const std::string befehle[] = {
        "gst-launch-1.0 -q " + ton + "wavenc ! filesink location=" + o + "/ton.wav",
        "gst-launch-1.0 -q " + ton + "audioresample ! opusenc ! oggmux ! filesink location=" + o +
            "/ton.ogg",
        "gst-launch-1.0 -q " + ton + "lamemp3enc ! xingmux ! filesink location=" + o + "/ton.mp3",
        "gst-launch-1.0 -q videotestsrc num-buffers=20 ! "
        "video/x-raw,width=32,height=24,framerate=10/1 ! vp8enc ! webmmux ! filesink location=" +
            o + "/film.webm",
    };
    aus.gemacht = true;
    // A command counts as successful if std::system returns 0. After one failure the && skips the
    // others, so the folder may then hold just some of the files.
    for (const auto& b : befehle) aus.gemacht = aus.gemacht && std::system(b.c_str()) == 0;
    return aus;
  }();
  return m;
}

class E2eMedien : public E2eTest {
 protected:
  // Files go into the package after the base class has set up and before a test calls starten(),
  // so the page can name them from its first load.
  void SetUp() override {
    E2eTest::SetUp();
    // Calling medien() here runs the encoders on first use. If they fail, the fatal failure keeps
    // GoogleTest from running the test body at all.
    ASSERT_TRUE(medien().gemacht) << "gst-launch-1.0 could not make the media files "
                                     "(scripts/install-deps.sh installs what it needs)";
    // The copies go to the test's own package, so a test may change them there without touching
    // the shared originals.
    for (const char* name : {"ton.wav", "ton.ogg", "ton.mp3", "film.webm"}) {
      fs::copy_file(medien().ordner / name, paket_ / "ui" / name);
    }
  }

  // Elements in the page's markup, made by the parser before any script of the page has run.
  void markupEinfuegen(const std::string& html) {
    const fs::path index = paket_ / "ui" / "index.html";
    std::string text = dateiLesen(index);
    // The tag must appear exactly so, without attributes. If it does not, ASSERT_NE returns from
    // this helper, and the ASSERT_NO_FATAL_FAILURE around the call stops the test.
    const std::size_t body = text.find("<body>");
    ASSERT_NE(body, std::string::npos);
    // The 6 is the length of "<body>"; the markup goes in right after the tag and before the old
    // content.
    text.insert(body + 6, html);
    // The unnamed stream closes at the end of this statement, so the whole text is on disk before
    // starten() is called.
    std::ofstream(index, std::ios::trunc) << text;
  }
};

// The listening TCP sockets of a process, as "address:port" in /proc/net/tcp's hex notation.
std::vector<std::string> lauschendeSockets(pid_t pid) {
  std::set<std::string> eigene;
  // Gathers the inode numbers behind the process's open descriptors, because the tables read below
  // list sockets by inode and not by process. Sockets held by a child process alone are not found
  // this way.
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code f;
    // If the descriptor has been closed since it was listed, the error goes into f and the empty
    // path fails the prefix test, so the entry is skipped.
    const std::string ziel = fs::read_symlink(e.path(), f).string();
    // The prefix has 8 characters and the closing bracket is one more, hence size minus 9:
    // "socket:[678]" has 12 characters, and the 3 from position 8 on are "678".
    if (ziel.starts_with("socket:[")) eigene.insert(ziel.substr(8, ziel.size() - 9));
  }
  std::vector<std::string> aus;
  // These tables cover the network namespace of the test itself, so the watched process has to
  // live in the same one.
  for (const char* tabelle : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream zeilen(dateiLesen(tabelle));
    std::string zeile;
    // Drops the row of headings, which would otherwise be read as a socket.
    std::getline(zeilen, zeile);
    while (std::getline(zeilen, zeile)) {
      std::istringstream felder(zeile);
      std::string nr, lokal, fern, zustand, feld, inode;
      felder >> nr >> lokal >> fern >> zustand;
      // The inode is the tenth column. Four have been read, so five more are stepped over before
      // it.
      for (int i = 0; i < 5; ++i) felder >> feld;
      felder >> inode;
      // Keeps rows in the listening state, code 0A, that belong to the process. Listeners of other
      // programs on the machine drop out through the inode.
      if (zustand == "0A" && eigene.contains(inode)) aus.push_back(lokal);
    }
  }
  return aus;
}

// Waits for the element's metadata, seeks to 1.2 s, plays and reports once currentTime has moved
// on from there (or the element failed, or ten seconds passed).
constexpr const char* kPruefen = R"js(
window.medienPruefen = async (fall, el) => {
  const warte = (name, ms) => new Promise(r => {
    const t = setTimeout(() => r('zeit'), ms);
    const ende = e => { clearTimeout(t); r(e.type); };
    el.addEventListener(name, ende, {once: true});
    el.addEventListener('error', ende, {once: true});
  });
  const fehler = () => el.error ? el.error.code : 0;
  const f = {fall};
  try {
    el.muted = true;
    if (el.readyState < 1 && await warte('loadedmetadata', 10000) !== 'loadedmetadata') {
      melden({probe: {medien: {fall, fehler: fehler(), schritt: 'metadaten'}}});
      return;
    }
    f.dauer = el.duration;
    el.currentTime = 1.2;
    if (await warte('seeked', 10000) !== 'seeked') {
      melden({probe: {medien: {fall, fehler: fehler(), schritt: 'suchen'}}});
      return;
    }
    f.gesucht = el.currentTime;
    if (el instanceof HTMLVideoElement) {
      // A frame drawn into a canvas stays readable, as it was from the page's own origin.
      try {
        const g = document.createElement('canvas').getContext('2d');
        g.drawImage(el, 0, 0, 8, 8);
        g.getImageData(0, 0, 1, 1);
        f.leinwand = 'lesbar';
      } catch (e) { f.leinwand = String(e); }
    }
    await el.play();
    const bis = performance.now() + 10000;
    while (el.currentTime <= f.gesucht + 0.1 && performance.now() < bis && !el.error) {
      await new Promise(r => setTimeout(r, 20));
    }
    f.danach = el.currentTime;
    f.fehler = fehler();
    f.src = el.src;
  } catch (e) {
    f.ausnahme = String(e);
  }
  melden({probe: {medien: f}});
};
)js";

// The check runs inside the page and answers by a report, so the C++ side starts all cases and
// then compares what comes back, one name at a time.
TEST_F(E2eMedien, EachFilePlaysAndSeeksWhicheverWayThePageNamesIt) {
  // The markup must be in place before starten(), or the parser would not make these elements. The
  // missing fehlt.wav makes q-wav fall back on its second source.
  ASSERT_NO_FATAL_FAILURE(markupEinfuegen(
      "<audio id=\"m-wav\" src=\"ton.wav\" preload=\"auto\"></audio>"
      "<audio id=\"m-ogg\" src=\"wivo://app/ton.ogg\" preload=\"auto\"></audio>"
      "<video id=\"m-webm\" src=\"film.webm\" preload=\"auto\"></video>"
      "<audio id=\"q-wav\" preload=\"auto\"><source src=\"fehlt.wav\"><source src=\"ton.wav\">"
      "</audio>"
      "<video id=\"q-webm\" preload=\"auto\"><source src=\"film.webm\" type=\"video/webm\">"
      "</video>"));
  ASSERT_NO_FATAL_FAILURE(starten());
  // Defines the function that the loop below calls. Its report has one of three forms: a step at
  // which it gave up, the text of an exception, or the full set of measured values.
  ASSERT_NO_FATAL_FAILURE(js(kPruefen));

  struct Fall {
    const char* name;
    const char* skript;  // gives the element
  };
  // Parts of the names steer the expectations further down, such as "webm" for the canvas check
  // and "source" for leaving out the address check.
  const Fall faelle[] = {
      {"markup wav", "document.getElementById('m-wav')"},
      {"markup ogg", "document.getElementById('m-ogg')"},
      {"markup webm", "document.getElementById('m-webm')"},
      {"markup source wav", "document.getElementById('q-wav')"},
      {"markup source webm", "document.getElementById('q-webm')"},
      {"script wav",
       "(() => { const a = document.createElement('audio'); a.src = 'ton.wav'; return a; })()"},
      {"script ogg", "new Audio('ton.ogg')"},
      {"script mp3", "new Audio('ton.mp3')"},
      {"script webm",
       "(() => { const v = document.createElement('video'); v.preload = 'auto';"
       " v.setAttribute('src', 'film.webm'); document.body.append(v); return v; })()"},
      {"script source ogg",
       "(() => { const a = document.createElement('audio'); const q = "
       "document.createElement('source'); q.src = 'ton.ogg'; a.append(q); "
       "document.body.append(a); return a; })()"},
      {"script source webm",
       "(() => { const v = document.createElement('video'); v.innerHTML = "
       "'<source src=\"film.webm\">'; document.body.append(v); return v; })()"},
  };
  for (const auto& fall : faelle) {
    // Each result carries the name given here, so the cases may finish in any order.
    js(std::string("medienPruefen(") + jsonString(fall.name) + ", " + fall.skript + ")");
  }
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    // The lambda picks the report by its name and passes over those of other cases. The longer
    // limit leaves room for the ten-second waits inside the check.
    const auto p =
        warteAufProbe([&](const Json& j) { return j["medien"]["fall"].text() == fall.name; }, 60);
    // p is dereferenced next, so a missing report has to end the test here; later cases are then
    // not examined.
    ASSERT_TRUE(p) << "no report";
    const Json& m = (*p)["medien"];
    // A finished report has no schritt, which reads as empty text. "metadaten" or "suchen" here
    // tells at which step the element got stuck.
    EXPECT_EQ(m["schritt"].text(), "") << "failed with code " << m["fehler"].zahl().value_or(-1);
    EXPECT_EQ(m["ausnahme"].text(), "");
    // MP3 frames and the encoder's delay make its file a little longer.
    const bool mp3 = std::string_view(fall.name).ends_with("mp3");
    // Centre and tolerance change together: 2.15 ± 0.15 for the MP3 and 2.0 ± 0.05 for the rest. A
    // report without a duration gives 0 and is out of range in both.
    EXPECT_NEAR(m["dauer"].zahl().value_or(0), mp3 ? 2.15 : 2.0, mp3 ? 0.15 : 0.05);
    EXPECT_NEAR(m["gesucht"].zahl().value_or(0), 1.2, 0.1);
    // This is the condition on which the page's loop ends, so a stalled element leaves the loop
    // after ten seconds and fails here. The default 9 makes a missing start position fail instead
    // of passing.
    EXPECT_GT(m["danach"].zahl().value_or(0), m["gesucht"].zahl().value_or(9) + 0.1);
    // Compared without value_or, so a report that lacks the field does not pass for one with code
    // 0.
    EXPECT_EQ(m["fehler"].zahl(), 0);
    // The canvas is tried for video elements alone, which are the cases ending in webm; reports on
    // sound have no such field.
    if (std::string_view(fall.name).ends_with("webm")) {
      EXPECT_EQ(m["leinwand"].text(), "lesbar");
    }
    // The page still sees its own address.
    if (std::string_view(fall.name).find("source") == std::string_view::npos) {
      // Whatever address the media are really fetched from, the script must read back the one it
      // wrote. An element with source children has no src of its own and is not asked.
      EXPECT_TRUE(m["src"].text().starts_with("wivo://app/")) << m["src"].text();
    }
  }
}

// A page without media opens no socket; the first media address opens one, on 127.0.0.1 only.
TEST_F(E2eMedien, TheServerListensOnlyOnceThePageUsesMediaAndOnlyOnLoopback) {
  ASSERT_NO_FATAL_FAILURE(starten());
  // Web Audio decodes a fetched file as before; neither opens the server.
  ASSERT_NO_FATAL_FAILURE(
      js("fetch('ton.wav').then(r => r.arrayBuffer())"
         ".then(b => new OfflineAudioContext(1, 8000, 8000).decodeAudioData(b))"
         ".then(p => melden({probe: {dekodiert: p.duration}}),"
         " e => melden({probe: {dekodiert: String(e)}}))"));
  // Either outcome of the promise fills this key, so the wait also ends when decoding fails, and
  // the error's text goes into the message below.
  const auto dekodiert = warteAufProbe([](const Json& j) { return !j["dekodiert"].fehlt(); });
  ASSERT_TRUE(dekodiert);
  // The context runs at the file's own 8000 samples per second, so 16000 samples come out as 2.0 s
  // and the tolerance can be small.
  EXPECT_NEAR((*dekodiert)["dekodiert"].zahl().value_or(0), 2.0, 0.01)
      << (*dekodiert)["dekodiert"].text();
  // Comparing with an empty list, not just its size, makes a failure print the addresses that were
  // found.
  EXPECT_EQ(lauschendeSockets(host_), std::vector<std::string>{});

  ASSERT_NO_FATAL_FAILURE(
      js("const a = new Audio('ton.wav');"
         "a.addEventListener('loadedmetadata', () => "
         "melden({probe: {geladen: a.duration}}))"));
  // Waiting for the metadata orders the steps: the element has received data by then, so the
  // server is already listening when the sockets are counted.
  ASSERT_TRUE(warteAufProbe([](const Json& j) { return !j["geladen"].fehlt(); }));
  const auto danach = lauschendeSockets(host_);
  // One listener in both tables together, which also rules out a second one on IPv6. The assertion
  // protects the access to danach[0] as well.
  ASSERT_EQ(danach.size(), 1u);
  EXPECT_TRUE(danach[0].starts_with("0100007F:")) << danach[0];
}

// What the scheme would not serve, media do not reach either; what cannot play fails as in a
// browser, and developer mode says why.
TEST_F(E2eMedien, FilesTheSchemeRefusesAndFormatsThatCannotPlayFailTheElement) {
  // Goes in before starten(), as a process receives its environment when it is started.
  zusatzUmgebung_.push_back("WIVONOTE_ENTWICKLER=1");
  // The file is a good WAV, so a failure to play it comes from its being withheld and not from its
  // content.
  fs::copy_file(medien().ordner / "ton.wav", paket_ / "geheim.wav");
  // The link itself lies inside ui and its target outside, so a check of the name alone would let
  // it through.
  fs::create_symlink(paket_ / "geheim.wav", paket_ / "ui" / "verweis.wav");
  // Right name, wrong content: these bytes are no Ogg stream. The file can be found, and the
  // failure comes from the player.
  support::dateiSchreiben(paket_ / "ui" / "kaputt.ogg", std::string(4096, 'x'));
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_NO_FATAL_FAILURE(js(R"js(
window.fehlschlag = (fall, src) => {
  const a = new Audio(src);
  let fehlerEreignisse = 0;
  a.addEventListener('error', () => {
    fehlerEreignisse++;
    melden({probe: {medien: {fall, code: a.error && a.error.code, fehlerEreignisse}}});
  });
  a.play().catch(e => melden({probe: {abgelehnt: {fall, name: e.name}}}));
};
)js"));
  const std::pair<const char*, const char*> faelle[] = {
      {"fehlt", "fehlt.wav"},
      {"doppelt kodiert", "wivo://app/%252e%252e/geheim.wav"},
      {"verweis hinaus", "verweis.wav"},
      {"kaputt", "kaputt.ogg"},
  };
  for (const auto& [fall, src] : faelle) {
    js("fehlschlag(" + jsonString(fall) + ", " + jsonString(src) + ")");
  }
  for (const auto& [fall, src] : faelle) {
    SCOPED_TRACE(fall);
    const auto p = warteAufProbe([&](const Json& j) { return j["medien"]["fall"].text() == fall; });
    ASSERT_TRUE(p) << "the element did not fail";
    const double code = (*p)["medien"]["code"].zahl().value_or(0);
    // Both codes are accepted: 3 stands for a decoding error and 4 for an unsupported source, and
    // which one comes may depend on how far the player got.
    EXPECT_TRUE(code == 3 || code == 4) << code;
    // The page hears of the failure once, from the loopback address, not of the wivo: one first.
    EXPECT_EQ((*p)["medien"]["fehlerEreignisse"].zahl(), 1);
    const auto abgelehnt =
        warteAufProbe([&](const Json& j) { return j["abgelehnt"]["fall"].text() == fall; });
    ASSERT_TRUE(abgelehnt) << "play() was not rejected";
    // The promise from play() reports the failure separately from the error event, so it is
    // matched on its own key. NotSupportedError says that no source could be played.
    EXPECT_EQ((*abgelehnt)["abgelehnt"]["name"].text(), "NotSupportedError");
  }
  // The three withheld addresses show up as 404, kaputt.ogg as a message on the page's console.
  // The double encoding must still be visible in the log, and the … is matched as it stands.
  const char* const gesucht[] = {
      "page console.error wivo://app/kaputt.ogg: media wivo://app/kaputt.ogg cannot be played",
      "media: 404 GET …/fehlt.wav",
      "media: 404 GET …/%252e%252e/geheim.wav",
      "media: 404 GET …/verweis.wav",
  };
  for (const char* zeile : gesucht) {
    // Polls the file, because the line may be written after the page has already reported. On
    // failure the whole output is printed to show what came instead.
    EXPECT_TRUE(warteBis([&] {
      return dateiLesen(wurzel_ / "host.out").find(zeile) != std::string::npos;
    })) << zeile
        << " missing in:\n"
        << dateiLesen(wurzel_ / "host.out");
  }
}

// The demo's policy, with its media source, lets the page's media play; the same policy without
// that source keeps them from loading, as a policy should.
// A proxy for the web set in the environment, as many users have one, is not for loopback: it
// would get the media server's unguessable path, and answer from a machine of its own, so that
// nothing played. A listener on loopback stands in for the proxy and must hear nothing.
TEST_F(E2eMedien, AProxyFromTheEnvironmentNeverSeesAMediaRequest) {
  // SOCK_NONBLOCK lets accept4 return at once when no one has called, which is the expected
  // result. SOCK_CLOEXEC keeps the descriptor out of programs started from here.
  const int lauscher = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(lauscher, 0);
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t laenge = sizeof adresse;
  // Binding with port 0 asks the kernel for a free port; the real number is known after
  // getsockname.
  ASSERT_EQ(::bind(lauscher, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
  ASSERT_EQ(::listen(lauscher, 8), 0);
  ASSERT_EQ(::getsockname(lauscher, reinterpret_cast<sockaddr*>(&adresse), &laenge), 0);
  const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(adresse.sin_port));
  zusatzUmgebung_.push_back("http_proxy=" + proxy);
  // The list leaves out the loopback address on purpose of the check: the proxy must be avoided by
  // the program itself and not by this variable.
  zusatzUmgebung_.push_back("no_proxy=intern.example");
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_NO_FATAL_FAILURE(js(kPruefen));
  ASSERT_NO_FATAL_FAILURE(js("medienPruefen('proxy', new Audio('ton.wav'))"));
  const auto p =
      warteAufProbe([](const Json& j) { return j["medien"]["fall"].text() == "proxy"; }, 60);
  // The backlog keeps a connection that nobody has accepted yet, so one look at the end is enough
  // to learn whether the proxy was called.
  const int gehoert = ::accept4(lauscher, nullptr, nullptr, SOCK_CLOEXEC);
  if (gehoert >= 0) ::close(gehoert);
  ::close(lauscher);
  // Stands before the check for the report, so that a request gone to the proxy is named as such
  // even when playback failed because of it.
  EXPECT_LT(gehoert, 0) << "the proxy was asked";
  ASSERT_TRUE(p) << "no report";
  EXPECT_EQ((*p)["medien"]["schritt"].text(), "")
      << "failed with code " << (*p)["medien"]["fehler"].zahl().value_or(-1);
  EXPECT_EQ((*p)["medien"]["fehler"].zahl(), 0);
}

// The policy is read from the demo's page and not repeated here, so a change there is tested as
// well. Its counterpart is the same text less one source.
TEST_F(E2eMedien, APolicyPlaysMediaWithTheDocumentedSourceAndOnlyWithIt) {
  const std::string demo = dateiLesen(fs::path(WIVO_SOURCE_DIR) / "examples/demo/ui/index.html");
  const std::string marke = "http-equiv=\"Content-Security-Policy\"";
  const std::size_t meta = demo.find(marke);
  ASSERT_NE(meta, std::string::npos);
  // Skips the 9 characters of content=" to reach the value, which ends at the next double quote.
  // Single quotes inside the policy do no harm.
  const std::size_t anfang = demo.find("content=\"", meta) + 9;
  const std::string richtlinie = demo.substr(anfang, demo.find('"', anfang) - anfang);
  const std::string quelle = " http://127.0.0.1:*";
  // Fixes the form in which the demo names its media source. If the directive is written
  // differently, the test stops here and prints the policy.
  const std::size_t stelle = richtlinie.find("media-src wivo:" + quelle + ";");
  ASSERT_NE(stelle, std::string::npos) << richtlinie;
  std::string ohne = richtlinie;
  ohne.erase(ohne.find(quelle), quelle.size());

  // Both events lead to the same function, so the page reports whether the policy lets the file
  // through or not, and then returns to index.html.
  support::dateiSchreiben(paket_ / "ui/bericht.js",
                          "const a = document.getElementById('a');\n"
                          "const melden = e => {\n"
                          "  window.webkit.messageHandlers.wivo.postMessage(JSON.stringify(\n"
                          "      {bericht: {e: e.type, dauer: a.duration}}));\n"
                          "  location.href = 'wivo://app/index.html';\n"
                          "};\n"
                          "a.addEventListener('loadedmetadata', melden);\n"
                          "a.addEventListener('error', melden);\n");
  // Writes mit.html and ohne.html, equal but for the policy, before the program is started.
  for (const auto& [name, r] : {std::pair{"mit", richtlinie}, std::pair{"ohne", ohne}}) {
    support::dateiSchreiben(
        paket_ / "ui" / (std::string(name) + ".html"),
        "<!doctype html>\n<meta http-equiv=\"Content-Security-Policy\" "
        "content=\"" +
            r +
            "\">\n<audio id=\"a\" src=\"ton.wav\" "
            "preload=\"auto\"></audio>\n<script src=\"bericht.js\"></script>\n");
  }
  ASSERT_NO_FATAL_FAILURE(starten());
  for (const char* name : {"mit", "ohne"}) {
    SCOPED_TRACE(name);
    const int geladenVorher = geladen();
    // Lines from before this point are ignored below, so the second page cannot pass on the first
    // one's report.
    const std::size_t vorher = rZeilen().size();
    js(std::string("location.href = 'wivo://app/") + name + ".html'");
    Json bericht;
    ASSERT_TRUE(warteBis([&] {
      const auto zeilen = rZeilen();
      for (std::size_t i = vorher; i < zeilen.size(); ++i) {
        // Each poll goes through the new lines again; bericht stays missing until one of them
        // carries the key.
        if (!zeilen[i].rJson["bericht"].fehlt()) bericht = zeilen[i].rJson["bericht"];
      }
      return !bericht.fehlt();
    }));
    // A blocked source shows up in the page as an error event on the element, so "ohne" also has
    // to report and not just stay silent.
    EXPECT_EQ(bericht["e"].text(), std::string(name) == "mit" ? "loadedmetadata" : "error");
    // The next round changes the address again, so this one first waits for geladen() to rise
    // above its earlier value.
    ASSERT_TRUE(warteBis([&] { return geladen() > geladenVorher; }));
  }
}

}  // namespace
}  // namespace wivo::e2e
