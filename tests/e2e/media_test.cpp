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
struct Media {
  // An empty path means there is nothing to delete. The destructor tests for it, and the move
  // constructor leaves its source in that state.
  fs::path folder;
  // Stays false until every encoder command has exited with 0, and SetUp refuses to go on without
  // it.
  bool made = false;
  Media() = default;
  // Emptying the source's folder leaves a single owner. Otherwise the destructor of a moved-from
  // object would delete the files that the new object still names.
  Media(Media&& m) noexcept : folder(std::exchange(m.folder, {})), made(m.made) {}
  // A copy would be a second owner of the same folder, and the first one destroyed would take the
  // files away from the other.
  Media(const Media&) = delete;
  Media& operator=(const Media&) = delete;
  Media& operator=(Media&&) = delete;
  ~Media() {
    // With an error_code, remove_all reports file system errors instead of throwing them. An
    // exception leaving a destructor would end the test run.
    std::error_code failure;
    if (!folder.empty()) fs::remove_all(folder, failure);
  }
};

// The first call runs the encoders; later calls return the same object, so the cost falls on the
// first test alone. The static object removes its folder when the process exits normally.
const Media& media() {
  static Media m = [] {
    Media from;
    // The process id keeps test processes that run at the same time out of each other's files.
    from.folder = fs::temp_directory_path() / ("wivo-medien-" + std::to_string(::getpid()));
    fs::create_directories(from.folder);
    const std::string o = from.folder.string();
    // 20 buffers of 800 samples are 16000 samples, which at 8000 per second last 2 s. The duration
    // checks in the tests depend on these numbers.
    const std::string ton =
        "audiotestsrc num-buffers=20 samplesperbuffer=800 ! "
        "audio/x-raw,rate=8000,channels=1,format=S16LE ! ";
    // The film has 20 frames at 10 per second, so it lasts 2 s like the sound. The xingmux step
    // adds a header with length and seek table to the MP3, which helps a player to tell its
    // duration and to seek.
    const std::string commands[] = {
        "gst-launch-1.0 -q " + ton + "wavenc ! filesink location=" + o + "/ton.wav",
        "gst-launch-1.0 -q " + ton + "audioresample ! opusenc ! oggmux ! filesink location=" + o +
            "/ton.ogg",
        "gst-launch-1.0 -q " + ton + "lamemp3enc ! xingmux ! filesink location=" + o + "/ton.mp3",
        "gst-launch-1.0 -q videotestsrc num-buffers=20 ! "
        "video/x-raw,width=32,height=24,framerate=10/1 ! vp8enc ! webmmux ! filesink location=" +
            o + "/film.webm",
    };
    from.made = true;
    // The && stops at the first failure: once made is false, the remaining commands are not run.
    for (const auto& b : commands) from.made = from.made && std::system(b.c_str()) == 0;
    return from;
  }();
  return m;
}

class E2eMedia : public E2eTest {
 protected:
  void SetUp() override {
    // The base class goes first, then the files are copied under package_. A test calls start()
    // later, so the page finds them from the beginning.
    E2eTest::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing encoder shows as
    // this message and not as a row of playback errors.
    ASSERT_TRUE(media().made) << "gst-launch-1.0 could not make the media files "
                                 "(scripts/install-deps.sh installs what it needs)";
    // Without an overwrite option copy_file throws if the target exists, so the ui folder must not
    // already hold files of these names.
    for (const char* name : {"ton.wav", "ton.ogg", "ton.mp3", "film.webm"}) {
      fs::copy_file(media().folder / name, package_ / "ui" / name);
    }
  }

  // Elements in the page's markup, made by the parser before any script of the page has run.
  void insertMarkup(const std::string& html) {
    const fs::path index = package_ / "ui" / "index.html";
    std::string text = readFile(index);
    // Just the bare tag is found; a body tag with attributes would end in the assertion below.
    // That assertion leaves this function but not the test, so the caller wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    const std::size_t body = text.find("<body>");
    ASSERT_NE(body, std::string::npos);
    // "<body>" has 6 characters, so the new elements land directly behind it, ahead of what the
    // body already contains.
    text.insert(body + 6, html);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything else reads it.
    std::ofstream(index, std::ios::trunc) << text;
  }
};

// The listening TCP sockets of a process, as "address:port" in /proc/net/tcp's hex notation.
std::vector<std::string> listeningSockets(pid_t pid) {
  // The kernel's tables do not name the owning process. The inode numbers of the process's own
  // sockets are collected first and then used to pick its rows from the tables.
  std::set<std::string> own;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    // A descriptor may be closed between the listing and this read. The link then comes back empty
    // and is passed over, where the throwing overload would end the test.
    std::error_code f;
    const std::string target = fs::read_symlink(e.path(), f).string();
    // For "socket:[12345]", 14 characters long, substr(8, 5) drops the prefix and the closing
    // bracket and leaves "12345".
    if (target.starts_with("socket:[")) own.insert(target.substr(8, target.size() - 9));
  }
  std::vector<std::string> from;
  // Both tables are read, so that a listener on an IPv6 address would be noticed too.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream zeilen(readFile(table));
    std::string zeile;
    // The first line holds the column headings.
    std::getline(zeilen, zeile);
    while (std::getline(zeilen, zeile)) {
      std::istringstream fields(zeile);
      std::string nr, local, fern, state, field, inode;
      fields >> nr >> local >> fern >> state;
      // Five columns lie between state and inode: queues, timer, retransmits, user id and timeout.
      // Each read overwrites the one before, as none of them is needed.
      for (int i = 0; i < 5; ++i) fields >> field;
      fields >> inode;
      // 0A is the kernel's code for a listening socket. Connections already accepted have other
      // states and do not count.
      if (state == "0A" && own.contains(inode)) from.push_back(local);
    }
  }
  return from;
}

// Waits for the element's metadata, seeks to 1.2 s, plays and reports once currentTime has moved
// on from there (or the element failed, or ten seconds passed).
constexpr const char* checkK = R"js(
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

// Elements from the markup and elements made by script go through the same check, which sends one
// report per case. The second loop matches the reports to the cases by name.
TEST_F(E2eMedia, EachFilePlaysAndSeeksWhicheverWayThePageNamesIt) {
  // The first source of q-wav does not exist, so that element has to move on to its second child
  // to play.
  ASSERT_NO_FATAL_FAILURE(insertMarkup(
      "<audio id=\"m-wav\" src=\"ton.wav\" preload=\"auto\"></audio>"
      "<audio id=\"m-ogg\" src=\"wivo://app/ton.ogg\" preload=\"auto\"></audio>"
      "<video id=\"m-webm\" src=\"film.webm\" preload=\"auto\"></video>"
      "<audio id=\"q-wav\" preload=\"auto\"><source src=\"fehlt.wav\"><source src=\"ton.wav\">"
      "</audio>"
      "<video id=\"q-webm\" preload=\"auto\"><source src=\"film.webm\" type=\"video/webm\">"
      "</video>"));
  ASSERT_NO_FATAL_FAILURE(start());
  // This just defines medienPruefen. It looks at readyState before waiting, because an element
  // from the markup may have its metadata already and would not fire loadedmetadata again.
  ASSERT_NO_FATAL_FAILURE(js(checkK));

  struct Case {
    const char* name;
    const char* script;  // gives the element
  };
  // The names also choose the checks below: the endings "mp3" and "webm" and the word "source" are
  // looked for in them, so a new case must be named to match.
  const Case cases[] = {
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
  // No report is awaited here, so the elements may load side by side. The name is quoted as a
  // string, while the script goes in as an expression that yields the element.
  for (const auto& caseIt : cases) {
    js(std::string("medienPruefen(") + jsonString(caseIt.name) + ", " + caseIt.script + ")");
  }
  for (const auto& caseIt : cases) {
    SCOPED_TRACE(caseIt.name);
    // The waits for metadata, seek and progress can take ten seconds apiece before the report is
    // sent, and other elements are busy meanwhile.
    const auto p =
        waitForProbe([&](const Json& j) { return j["medien"]["fall"].text() == caseIt.name; }, 60);
    ASSERT_TRUE(p) << "no report";
    const Json& m = (*p)["medien"];
    // The key schritt is present just when the check gave up on the metadata or on the seek. A
    // code of 0 then means that the element had no error, as after a time-out.
    EXPECT_EQ(m["schritt"].text(), "") << "failed with code " << m["fehler"].number().value_or(-1);
    EXPECT_EQ(m["ausnahme"].text(), "");
    // MP3 frames and the encoder's delay make its file a little longer.
    const bool mp3 = std::string_view(caseIt.name).ends_with("mp3");
    // The MP3 may last from 2.0 to 2.3 s, the others from 1.95 to 2.05 s. A missing value counts
    // as 0 and fails.
    EXPECT_NEAR(m["dauer"].number().value_or(0), mp3 ? 2.15 : 2.0, mp3 ? 0.15 : 0.05);
    EXPECT_NEAR(m["gesucht"].number().value_or(0), 1.2, 0.1);
    // After a seek to 1.2 the position must have passed 1.3. The defaults are chosen to fail: with
    // both values missing, 0 is not greater than 9.1.
    EXPECT_GT(m["danach"].number().value_or(0), m["gesucht"].number().value_or(9) + 0.1);
    EXPECT_EQ(m["fehler"].number(), 0);
    if (std::string_view(caseIt.name).ends_with("webm")) {
      // getImageData throws if the canvas holds a frame from a foreign origin. The text of that
      // exception would then stand here in place of "lesbar".
      EXPECT_EQ(m["leinwand"].text(), "lesbar");
    }
    // The page still sees its own address.
    if (std::string_view(caseIt.name).find("source") == std::string_view::npos) {
      // Elements with source children are left out, since their own src is empty. For the rest, a
      // relative name such as ton.wav reads back resolved against the page's address.
      EXPECT_TRUE(m["src"].text().starts_with("wivo://app/")) << m["src"].text();
    }
  }
}

// A page without media opens no socket; the first media address opens one, on 127.0.0.1 only.
TEST_F(E2eMedia, TheServerListensOnlyOnceThePageUsesMediaAndOnlyOnLoopback) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Web Audio decodes a fetched file as before; neither opens the server.
  ASSERT_NO_FATAL_FAILURE(
      js("fetch('ton.wav').then(r => r.arrayBuffer())"
         ".then(b => new OfflineAudioContext(1, 8000, 8000).decodeAudioData(b))"
         ".then(p => melden({probe: {dekodiert: p.duration}}),"
         " e => melden({probe: {dekodiert: String(e)}}))"));
  // Success reports a number and failure the error's text under the same key, so a decoding error
  // ends the wait as well and is printed below.
  const auto decoded = waitForProbe([](const Json& j) { return !j["dekodiert"].missing(); });
  ASSERT_TRUE(decoded);
  EXPECT_NEAR((*decoded)["dekodiert"].number().value_or(0), 2.0, 0.01)
      << (*decoded)["dekodiert"].text();
  // Looking after the decoding has finished matters: by then the fetch has run its full course and
  // would have opened a socket if it were going to.
  EXPECT_EQ(listeningSockets(host_), std::vector<std::string>{});

  ASSERT_NO_FATAL_FAILURE(
      js("const a = new Audio('ton.wav');"
         "a.addEventListener('loadedmetadata', () => "
         "melden({probe: {geladen: a.duration}}))"));
  // Once the metadata is there, the media address has been answered, so the listener must exist
  // when the sockets are read.
  ASSERT_TRUE(waitForProbe([](const Json& j) { return !j["geladen"].missing(); }));
  const auto after = listeningSockets(host_);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0].starts_with("0100007F:")) << after[0];
}

// What the scheme would not serve, media do not reach either; what cannot play fails as in a
// browser, and developer mode says why.
TEST_F(E2eMedia, FilesTheSchemeRefusesAndFormatsThatCannotPlayFailTheElement) {
  extraEnvironment_.push_back("WIVONOTE_ENTWICKLER=1");
  // This is a playable file placed beside ui, not in it. If one of the roads to it were open, the
  // element would load and the test would notice.
  fs::copy_file(media().folder / "ton.wav", package_ / "geheim.wav");
  fs::create_symlink(package_ / "geheim.wav", package_ / "ui" / "verweis.wav");
  // The file exists and lies inside ui, but an Ogg stream must begin with "OggS". It therefore
  // fails on its content, not with a 404.
  support::writeFile(package_ / "ui" / "kaputt.ogg", std::string(4096, 'x'));
  ASSERT_NO_FATAL_FAILURE(start());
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
  const std::pair<const char*, const char*> cases[] = {
      {"fehlt", "fehlt.wav"},
      {"doppelt kodiert", "wivo://app/%252e%252e/geheim.wav"},
      {"verweis hinaus", "verweis.wav"},
      {"kaputt", "kaputt.ogg"},
  };
  for (const auto& [caseIt, src] : cases) {
    js("fehlschlag(" + jsonString(caseIt) + ", " + jsonString(src) + ")");
  }
  for (const auto& [caseIt, src] : cases) {
    SCOPED_TRACE(caseIt);
    const auto p =
        waitForProbe([&](const Json& j) { return j["medien"]["fall"].text() == caseIt; });
    ASSERT_TRUE(p) << "the element did not fail";
    const double code = (*p)["medien"]["code"].number().value_or(0);
    // In the HTML standard 3 is a decoding error and 4 an unsupported source. A missing code
    // counts as 0 and fails.
    EXPECT_TRUE(code == 3 || code == 4) << code;
    // The page hears of the failure once, from the loopback address, not of the wivo: one first.
    EXPECT_EQ((*p)["medien"]["fehlerEreignisse"].number(), 1);
    const auto refused =
        waitForProbe([&](const Json& j) { return j["abgelehnt"]["fall"].text() == caseIt; });
    ASSERT_TRUE(refused) << "play() was not rejected";
    // play() is called before loading can fail, so its promise is still pending then. Had a new
    // load replaced the first, the promise would be rejected with AbortError instead.
    EXPECT_EQ((*refused)["abgelehnt"]["name"].text(), "NotSupportedError");
  }
  const char* const sought[] = {
      "page console.error wivo://app/kaputt.ogg: media wivo://app/kaputt.ogg cannot be played",
      "media: 404 GET …/fehlt.wav",
      "media: 404 GET …/%252e%252e/geheim.wav",
      "media: 404 GET …/verweis.wav",
  };
  for (const char* zeile : sought) {
    // The host writes its output in its own process, which may lag behind the page's reports, so
    // the file is read again until the line turns up.
    EXPECT_TRUE(waitUntil([&] {
      return readFile(root_ / "host.out").find(zeile) != std::string::npos;
    })) << zeile
        << " missing in:\n"
        << readFile(root_ / "host.out");
  }
}

// The demo's policy, with its media source, lets the page's media play; the same policy without
// that source keeps them from loading, as a policy should.
// A proxy for the web set in the environment, as many users have one, is not for loopback: it
// would get the media server's unguessable path, and answer from a machine of its own, so that
// nothing played. A listener on loopback stands in for the proxy and must hear nothing.
TEST_F(E2eMedia, AProxyFromTheEnvironmentNeverSeesAMediaRequest) {
  // Non-blocking, because in the good case nobody connects, and accept4 below would otherwise wait
  // forever.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still 0 from the initialization, which lets the kernel pick a free one.
  // getsockname then reads it back for the proxy's address.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel queues connections from here on, so one made at any time during the test is still
  // there for accept4 at the end.
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  extraEnvironment_.push_back("http_proxy=" + proxy);
  // The exception list names some other host. If it named the loopback address, the environment
  // itself would keep the proxy out and the test would show nothing.
  extraEnvironment_.push_back("no_proxy=intern.example");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(js(checkK));
  ASSERT_NO_FATAL_FAILURE(js("medienPruefen('proxy', new Audio('ton.wav'))"));
  const auto p =
      waitForProbe([](const Json& j) { return j["medien"]["fall"].text() == "proxy"; }, 60);
  // Asked after the report or the time-out, when the request has had its chance to reach the
  // proxy. The socket is closed before the assertions, since a failed ASSERT returns at once.
  const int heard = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (heard >= 0) ::close(heard);
  ::close(listener);
  EXPECT_LT(heard, 0) << "the proxy was asked";
  ASSERT_TRUE(p) << "no report";
  EXPECT_EQ((*p)["medien"]["schritt"].text(), "")
      << "failed with code " << (*p)["medien"]["fehler"].number().value_or(-1);
  EXPECT_EQ((*p)["medien"]["fehler"].number(), 0);
}

// Two pages that differ in their policy alone load the same file, so a different outcome can come
// from nothing but the media source.
TEST_F(E2eMedia, APolicyPlaysMediaWithTheDocumentedSourceAndOnlyWithIt) {
  const std::string demo = readFile(fs::path(WIVO_SOURCE_DIR) / "examples/demo/ui/index.html");
  const std::string mark = "http-equiv=\"Content-Security-Policy\"";
  const std::size_t meta = demo.find(mark);
  ASSERT_NE(meta, std::string::npos);
  // The 9 is the length of content=" and leads to the first character of the value. The search
  // runs forward from http-equiv, so the attribute must follow it in the tag.
  const std::size_t opening = demo.find("content=\"", meta) + 9;
  const std::string policy = demo.substr(opening, demo.find('"', opening) - opening);
  const std::string source = " http://127.0.0.1:*";
  const std::size_t place = policy.find("media-src wivo:" + source + ";");
  ASSERT_NE(place, std::string::npos) << policy;
  std::string without = policy;
  // This takes out the first occurrence in the whole policy, so no earlier directive may name the
  // same source.
  without.erase(without.find(source), source.size());

  // The script stands behind the audio element in both pages, so it finds the element by its id.
  // After its report it sends the window back to index.html, ready for the next round.
  support::writeFile(package_ / "ui/bericht.js",
                     "const a = document.getElementById('a');\n"
                     "const melden = e => {\n"
                     "  window.webkit.messageHandlers.wivo.postMessage(JSON.stringify(\n"
                     "      {bericht: {e: e.type, dauer: a.duration}}));\n"
                     "  location.href = 'wivo://app/index.html';\n"
                     "};\n"
                     "a.addEventListener('loadedmetadata', melden);\n"
                     "a.addEventListener('error', melden);\n");
  for (const auto& [name, r] : {std::pair{"mit", policy}, std::pair{"ohne", without}}) {
    // The policy was cut out at a double quote and so contains none, which lets it stand unescaped
    // inside this attribute.
    support::writeFile(package_ / "ui" / (std::string(name) + ".html"),
                       "<!doctype html>\n<meta http-equiv=\"Content-Security-Policy\" "
                       "content=\"" +
                           r +
                           "\">\n<audio id=\"a\" src=\"ton.wav\" "
                           "preload=\"auto\"></audio>\n<script src=\"bericht.js\"></script>\n");
  }
  ASSERT_NO_FATAL_FAILURE(start());
  for (const char* name : {"mit", "ohne"}) {
    SCOPED_TRACE(name);
    // Both marks are taken before the page changes. Without them the report of the first round
    // would also satisfy the second.
    const int loadedBefore = loaded();
    const std::size_t before = rZeilen().size();
    js(std::string("location.href = 'wivo://app/") + name + ".html'");
    Json reporter;
    ASSERT_TRUE(waitUntil([&] {
      const auto zeilen = rZeilen();
      for (std::size_t i = before; i < zeilen.size(); ++i) {
        if (!zeilen[i].rJson["bericht"].missing()) reporter = zeilen[i].rJson["bericht"];
      }
      return !reporter.missing();
    }));
    EXPECT_EQ(reporter["e"].text(), std::string(name) == "mit" ? "loadedmetadata" : "error");
    // Waits for a load since the mark, so that the next round does not start before the window has
    // moved.
    ASSERT_TRUE(waitUntil([&] { return loaded() > loadedBefore; }));
  }
}

}  // namespace
}  // namespace wivo::e2e
