// The media server's decisions (host, range, method, which file) and the server itself on the
// loopback interface.

#include "services/medien.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "services/medien_server.h"
#include "tests/unit/scheme_fixture.h"

namespace wivo::test {
namespace {

// No socket is bound to it in the decision tests, which only compare it with the port in the Host
// value.
constexpr std::uint16_t kPort = 40123;
// Fixed, so that expected targets can be written out; a real one comes from medienPraefix() and
// has the same 33 characters.
const std::string kPraefix = "/0123456789abcdef0123456789abcdef";

// Just one spelling passes. A missing port, a trailing dot or space, the name localhost and the
// IPv6 loopback address are refused, so nothing is trimmed, resolved or normalised before the
// comparison.
TEST(MedienHost, OnlyTheLiteralLoopbackAddressWithTheServersPortPasses) {
  const std::pair<std::string, bool> faelle[] = {
      {"127.0.0.1:40123", true},   {"127.0.0.1", false},
      {"localhost:40123", false},  {"127.0.0.1:40124", false},
      {"127.0.0.1:040123", false}, {"rebound.example:40123", false},
      {"[::1]:40123", false},      {"", false},
      {"127.0.0.1:40123.", false}, {"127.000.000.001:40123", false},
      {"127.0.0.1:40123 ", false}, {"evil.example", false},
  };
  for (const auto& [host, erlaubt] : faelle) {
    EXPECT_EQ(medienHostErlaubt(host, kPort), erlaubt) << host;
  }
}

TEST(MedienBereich, EachRangeHeaderIsReadAsAServerMayAnswerIt) {
  // Expected result for one header and file size. Negative starts are markers for the two outcomes
  // without a range, and the length then has no meaning.
  struct Fall {
    std::optional<std::string> kopf;
    std::uint64_t groesse;
    // -1: the whole file; -2: not satisfiable; else the range's start and length
    std::int64_t anfang;
    std::uint64_t laenge;
  };
  // Two kinds of failure are kept apart. A header that does not parse, such as "bytes=5-3" or
  // "bytes=+1-2", counts as absent and the whole file is served; one that parses but reaches no
  // byte, such as "bytes=1000-" of 1000 or "bytes=-0", is unsatisfiable. The unit's case and
  // blanks do not matter: "BYTES = 10 - 19" is start 10, length 10. Numbers of 2^64 must not wrap
  // round to 0.
  const Fall faelle[] = {
      {std::nullopt, 1000, -1, 0},
      {"bytes=0-", 1000, 0, 1000},
      {"bytes=0-99", 1000, 0, 100},
      {"bytes=999-999", 1000, 999, 1},
      {"bytes=900-5000", 1000, 900, 100},
      {"bytes=-100", 1000, 900, 100},
      {"bytes=-5000", 1000, 0, 1000},
      {"BYTES = 10 - 19", 1000, 10, 10},
      {"bytes=1000-", 1000, -2, 0},
      {"bytes=1000-1001", 1000, -2, 0},
      {"bytes=-0", 1000, -2, 0},
      {"bytes=0-", 0, -2, 0},
      {"bytes=-1", 0, -2, 0},
      {"bytes=5-3", 1000, -1, 0},
      {"bytes=0-1,5-6", 1000, -1, 0},
      {"items=0-5", 1000, -1, 0},
      {"bytes=abc-", 1000, -1, 0},
      {"bytes=-", 1000, -1, 0},
      {"bytes=+1-2", 1000, -1, 0},
      {"bytes=1--2", 1000, -1, 0},
      {"bytes 0-5", 1000, -1, 0},
      {"bytes=18446744073709551616-", 1000, -1, 0},
      {"bytes=0-18446744073709551616", 1000, -1, 0},
  };
  for (const auto& f : faelle) {
    // Adds header and size to a failure message, since the cases share the same checks.
    SCOPED_TRACE(f.kopf.value_or("(none)") + " of " + std::to_string(f.groesse));
    const BereichsWahl wahl = bereichLesen(f.kopf, f.groesse);
    if (f.anfang == -1) {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(wahl));
    } else if (f.anfang == -2) {
      EXPECT_TRUE(std::holds_alternative<BereichUnerfuellbar>(wahl));
    } else {
      const auto* b = std::get_if<Bereich>(&wahl);
      // Stops before the null pointer that get_if returns for another alternative is followed.
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->anfang, static_cast<std::uint64_t>(f.anfang));
      EXPECT_EQ(b->laenge, f.laenge);
    }
  }
}

TEST(MedienPraefix, EachRunHasAFreshUnguessablePrefix) {
  const auto a = medienPraefix();
  const auto b = medienPraefix();
  // Both results may be empty, so they are checked before they are dereferenced.
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  // One slash and 32 hex digits, which is 128 bits written out.
  ASSERT_EQ(a->size(), 33u);
  EXPECT_EQ((*a)[0], '/');
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef", 1), std::string::npos);
}

// Runs medienAntwort on a real folder without a socket: SetUp lays out the files, fragen() asks
// for one of them and koerper() gives the bytes the answer stands for.
class MedienAntwortTest : public SchemeFolder {
 protected:
  void SetUp() override {
    SchemeFolder::SetUp();
    inhalt = std::string(1000, '\0');
    // 251 is prime, so the pattern does not line up with round offsets: bytes 100 and 200 differ,
    // and a range cut at the wrong place is noticed.
    for (std::size_t i = 0; i < inhalt.size(); ++i) inhalt[i] = static_cast<char>(i % 251);
    datei(ui / "ton.wav", inhalt);
    fs::create_directories(ui / "klaenge");
    datei(ui / "klaenge/film.webm", "webm");
    datei(ui / "notiz.txt", "text");
    // Lies outside the served folder; the tests try to reach it through parent paths and through
    // the link made next.
    datei(basis / "geheim.wav", "geheim");
    fs::create_symlink(basis / "geheim.wav", ui / "verweis.wav");
    fs::create_directories(ui / "ordner");
  }

  MedienAntwort fragen(const std::string& ziel, const std::string& methode = "GET",
                       std::optional<std::string> bereich = std::nullopt,
                       const std::string& host = "127.0.0.1:40123") {
    // The braces fill the request by position: method, target, host, range. Swapping two of the
    // strings would still compile.
    return medienAntwort({methode, ziel, host, std::move(bereich)}, kPraefix, kPort, ui.string());
  }

  static std::string koerper(const MedienAntwort& a) {
    if (!a.mitKoerper) return {};
    // The body refers to the whole file, and the answer's start and length select the part. If no
    // content comes back, the returned marker makes the comparison fail with a readable text.
    auto ganz = ganzerKoerper(*a.koerper);
    return ganz ? ganz->substr(a.anfang, a.laenge) : "(changed)";
  }

  std::string inhalt;
};

TEST_F(MedienAntwortTest, AFileAnswersWholeOrInPartWithTheHeadersPlayersNeed) {
  const auto ganz = fragen(kPraefix + "/ton.wav?v=2");
  EXPECT_EQ(ganz.status, 200);
  // Order matters in this comparison, so a header that is added or moved in the answer has to be
  // changed here too.
  EXPECT_EQ(ganz.headers, (Kopfzeilen{{"Content-Type", "audio/wav"},
                                      {"Accept-Ranges", "bytes"},
                                      {"Cache-Control", "no-store"},
                                      {"Access-Control-Allow-Origin", "wivo://app"},
                                      {"Content-Length", "1000"}}));
  EXPECT_EQ(koerper(ganz), inhalt);

  const auto teil = fragen(kPraefix + "/ton.wav", "GET", "bytes=100-199");
  EXPECT_EQ(teil.status, 206);
  // Content-Range names the first and last byte and the full size, while Content-Length is the
  // size of the part: 199 - 100 + 1 = 100.
  EXPECT_EQ(teil.headers, (Kopfzeilen{{"Content-Type", "audio/wav"},
                                      {"Accept-Ranges", "bytes"},
                                      {"Cache-Control", "no-store"},
                                      {"Access-Control-Allow-Origin", "wivo://app"},
                                      {"Content-Range", "bytes 100-199/1000"},
                                      {"Content-Length", "100"}}));
  EXPECT_EQ(koerper(teil), inhalt.substr(100, 100));

  // The suffix selects bytes 990 to 999. The length is stated as for GET, but nothing is to be
  // sent.
  const auto kopf = fragen(kPraefix + "/ton.wav", "HEAD", "bytes=-10");
  EXPECT_EQ(kopf.status, 206);
  EXPECT_FALSE(kopf.mitKoerper);
  EXPECT_EQ(kopf.headers.back(), (std::pair<std::string, std::string>{"Content-Length", "10"}));

  // The last byte has index 999, so a start of 1000 is the first one that cannot be met.
  const auto jenseits = fragen(kPraefix + "/ton.wav", "GET", "bytes=1000-");
  EXPECT_EQ(jenseits.status, 416);
  EXPECT_FALSE(jenseits.mitKoerper);
  // The four headers common to file answers come first, which puts Content-Range at index 4.
  EXPECT_EQ(jenseits.headers[4],
            (std::pair<std::string, std::string>{"Content-Range", "bytes */1000"}));

  EXPECT_EQ(fragen(kPraefix + "/klaenge/film.webm").headers.front().second, "video/webm");
  // A type the media table lacks is the scheme's.
  EXPECT_EQ(fragen(kPraefix + "/notiz.txt").headers.front().second, "application/octet-stream");
}

TEST_F(MedienAntwortTest, OnlyGetAndHeadFromTheRightHostBelowThePrefixReachAFile) {
  for (const char* methode : {"POST", "PUT", "DELETE", "OPTIONS", "TRACE", "CONNECT", "get", ""}) {
    SCOPED_TRACE(methode);
    const auto a = fragen(kPraefix + "/ton.wav", methode);
    // The file exists and the host is right, so the method alone decides the refusal. The Allow
    // header names the methods that would work.
    EXPECT_EQ(a.status, 405);
    EXPECT_FALSE(a.mitKoerper);
    EXPECT_EQ(a.headers.back(), (std::pair<std::string, std::string>{"Allow", "GET, HEAD"}));
  }
  for (const char* host : {"localhost:40123", "rebound.example:40123", ""}) {
    // The target is valid here, so the 403 comes from the host alone.
    EXPECT_EQ(fragen(kPraefix + "/ton.wav", "GET", std::nullopt, host).status, 403) << host;
  }
  std::string anderer = kPraefix;
  // Picks whichever of the two digits the prefix does not end in, so the result differs in exactly
  // one place and stays well formed.
  anderer.back() = anderer.back() == 'f' ? 'e' : 'f';
  // Several entries come close to a valid target: the prefix without its slash, with one character
  // too many, or cut to 20 characters. The absolute form with the right host and port is refused
  // as well, because the target has to begin with the prefix itself.
  const std::string ziele[] = {
      "/",
      "/ton.wav",
      kPraefix,
      kPraefix + "/",  // the folder itself: no index page for media
      kPraefix + "ton.wav",
      kPraefix + "x/ton.wav",
      anderer + "/ton.wav",
      kPraefix.substr(0, 20) + "/ton.wav",
      "http://127.0.0.1:40123" + kPraefix + "/ton.wav",
      "*",
      kPraefix + "/../geheim.wav",
      kPraefix + "/%2e%2e/geheim.wav",
      kPraefix + "/%252e%252e/geheim.wav",
      kPraefix + "/..%2fgeheim.wav",
      kPraefix + "/verweis.wav",
      kPraefix + "/ordner",
      kPraefix + "/fehlt.wav",
      kPraefix + "/%ff.wav",
  };
  for (const auto& ziel : ziele) {
    SCOPED_TRACE(ziel);
    const auto a = fragen(ziel);
    EXPECT_EQ(a.status, 404);
    EXPECT_FALSE(a.mitKoerper);
    // Two headers and no more: the cross-origin header of a served file is missing, and the text
    // does not say why nothing was found.
    EXPECT_EQ(a.headers, (Kopfzeilen{{"Content-Type", "text/plain"}, {"Content-Length", "0"}}));
  }
}

// ---- The server on the loopback interface ----

int verbinden(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The braces zero the whole structure, including the padding that is not set below. Port and
  // address then go in network byte order.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  // Applies to each recv separately, not to the whole exchange.
  timeval frist{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &frist, sizeof frist);
  return fd;
}

// Sends `anfrage` and reads everything until the server closes.
std::string austausch(std::uint16_t port, const std::string& anfrage) {
  const int fd = verbinden(port);
  if (fd < 0) return "(no connection)";
  // The requests are short enough to be taken in one call, so a partial send is treated as a
  // failure and not continued.
  if (::send(fd, anfrage.data(), anfrage.size(), MSG_NOSIGNAL) != ssize_t(anfrage.size())) {
    ::close(fd);
    return "(not sent)";
  }
  std::string aus;
  char puffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, puffer, sizeof puffer, 0);
    // Relies on the server closing after its answer. If it kept the connection open, the loop
    // would end only after ten seconds without data.
    if (n <= 0) break;
    aus.append(puffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return aus;
}

// The local address of the listening socket on `port`, as /proc/net/tcp lists it.
std::string hoertAuf(std::uint16_t port) {
  std::ifstream tabelle("/proc/net/tcp");
  std::string zeile;
  char gesucht[8];
  // Five characters and the final NUL fit into the eight bytes. Upper case matters, because the
  // kernel's table uses it and the comparison is exact.
  std::snprintf(gesucht, sizeof gesucht, ":%04X", port);
  while (std::getline(tabelle, zeile)) {
    std::istringstream felder(zeile);
    std::string nr, lokal, fern, zustand;
    felder >> nr >> lokal >> fern >> zustand;
    // The heading row of the table is read like the others and passes by, as its fourth field is
    // not 0A.
    if (zustand == "0A" && lokal.ends_with(gesucht)) return lokal;
  }
  return "";
}

class MedienServerTest : public SchemeFolder {
 protected:
  void SetUp() override {
    SchemeFolder::SetUp();
    // Makes 3145735 bytes, a number the range and length checks below repeat; changing the size
    // here means changing them too.
    lang = std::string(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < lang.size(); ++i) lang[i] = static_cast<char>(i % 251);
    datei(ui / "lang.webm", lang);
    server = MedienServer::starten(ui.string());
    ASSERT_NE(server, nullptr);
    const std::string b = server->basis();
    const std::string anfang = "http://127.0.0.1:" + std::to_string(server->port());
    // Makes sure that the origin is what the next line cuts off, and shows the actual base if it
    // is not.
    ASSERT_TRUE(b.starts_with(anfang)) << b;
    // The base has the form origin, slash, hex digits, slash. The first slash is kept and the last
    // one removed, so paths are appended with a slash of their own.
    praefix = b.substr(anfang.size(), b.size() - anfang.size() - 1);
    host = "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
  }

  std::string lang;
  std::unique_ptr<MedienServer> server;
  std::string praefix, host;
};

TEST_F(MedienServerTest, ServesRangesOnTheLoopbackAddressOnly) {
  // Checks the socket itself and not an answer: the bound address decides which interfaces can
  // reach the server at all.
  EXPECT_EQ(
      hoertAuf(server->port()), "0100007F:" + [&] {
        char p[5];
        std::snprintf(p, sizeof p, "%04X", server->port());
        return std::string(p);
      }());

  const std::string teil =
      austausch(server->port(), "GET " + praefix + "/lang.webm HTTP/1.1\r\n" + host +
                                    "Range: bytes=2000000-\r\nUser-Agent: test\r\n\r\n");
  // The first empty line ends the head; the body starts four bytes later and may hold any bytes,
  // the same sequence included.
  const std::size_t kopfEnde = teil.find("\r\n\r\n");
  ASSERT_NE(kopfEnde, std::string::npos) << teil.substr(0, 200);
  const std::string kopf = teil.substr(0, kopfEnde);
  EXPECT_TRUE(kopf.starts_with("HTTP/1.1 206 Partial Content\r\n")) << kopf;
  EXPECT_NE(kopf.find("\r\nContent-Range: bytes 2000000-3145734/3145735"), std::string::npos)
      << kopf;
  EXPECT_NE(kopf.find("\r\nAccess-Control-Allow-Origin: wivo://app"), std::string::npos);
  // The remaining 1145735 bytes are more than one recv can deliver, so this also checks that the
  // parts arrive complete and in order.
  EXPECT_TRUE(teil.substr(kopfEnde + 4) == lang.substr(2000000)) << "the body differs";

  const std::string kopfAllein =
      austausch(server->port(), "HEAD " + praefix + "/lang.webm HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_TRUE(kopfAllein.starts_with("HTTP/1.1 200 OK\r\n")) << kopfAllein;
  // The check at the very end of the text leaves no room for a body after the head.
  EXPECT_TRUE(kopfAllein.ends_with("Content-Length: 3145735\r\nConnection: close\r\n\r\n"))
      << kopfAllein;

  // Complete requests that have to be answered with a status and not just dropped, including the
  // line that is no HTTP request at all.
  const std::pair<std::string, std::string> abgelehnt[] = {
      {"GET " + praefix + "/lang.webm HTTP/1.1\r\nHost: localhost:1\r\n\r\n", "403"},
      {"GET " + praefix + "/lang.webm HTTP/1.1\r\n" + host + host + "\r\n", "400"},
      {"POST " + praefix + "/lang.webm HTTP/1.1\r\n" + host + "\r\n", "405"},
      {"GET /lang.webm HTTP/1.1\r\n" + host + "\r\n", "404"},
      {"GARBAGE\r\n\r\n", "400"},
  };
  for (const auto& [anfrage, status] : abgelehnt) {
    // The blank behind the status makes sure that the three digits are the whole code.
    EXPECT_TRUE(austausch(server->port(), anfrage).starts_with("HTTP/1.1 " + status + " "))
        << anfrage;
  }
}

TEST_F(MedienServerTest, ASilentOrSlowReaderHoldsUpNoOtherAnswerNorTheEnd) {
  // One connection that never sends its request, one that reads a few bytes of a long body and
  // then stops reading.
  const int still = verbinden(server->port());
  ASSERT_GE(still, 0);
  const int langsam = verbinden(server->port());
  ASSERT_GE(langsam, 0);
  const std::string anfrage = "GET " + praefix + "/lang.webm HTTP/1.1\r\n" + host + "\r\n";
  ASSERT_EQ(::send(langsam, anfrage.data(), anfrage.size(), MSG_NOSIGNAL), ssize_t(anfrage.size()));
  char wenig[100];
  // Proves that the long answer has begun; without it the next request could overtake this one and
  // show nothing.
  ASSERT_GT(::recv(langsam, wenig, sizeof wenig, 0), 0);

  EXPECT_TRUE(
      austausch(server->port(), "HEAD " + praefix + "/lang.webm HTTP/1.1\r\n" + host + "\r\n")
          .starts_with("HTTP/1.1 200 OK\r\n"));

  const auto vorher = std::chrono::steady_clock::now();
  // The clients are closed only after the time is taken, so the destructor has to cope with one
  // connection that is silent and one that has stopped reading.
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - vorher, std::chrono::seconds(2));
  ::close(still);
  ::close(langsam);
}

// A local program may connect without knowing the prefix and trickle its request head a byte at
// a time: each piece comes well within any wait for the next, but the head as a whole is due
// within the deadline, so the connection does not hold one of the server's threads beyond it.
TEST_F(MedienServerTest, AHeadTrickledByteByByteIsCutOffAtItsDeadline) {
  // A second server with a deadline of 300 ms, so the test need not wait for the default one.
  auto kurz = MedienServer::starten(ui.string(), {}, std::chrono::milliseconds(300));
  ASSERT_NE(kurz, nullptr);
  const int fd = verbinden(kurz->port());
  ASSERT_GE(fd, 0);
  const auto anfang = std::chrono::steady_clock::now();
  // The praefix is the fixture server's and not this one's, which does not matter as the head is
  // never finished. Its 248 bytes last about five seconds at 20 ms each, so the deadline falls
  // early in the loop.
  const std::string kopf = "GET " + praefix + "/lang.webm?" + std::string(200, 'x');
  bool zu = false;
  std::string erhalten;
  for (std::size_t i = 0; i < kopf.size() && !zu; ++i) {
    // A failed send is one of the two ways to learn of the close; the other is the recv below,
    // which returns zero or an error.
    if (::send(fd, &kopf[i], 1, MSG_NOSIGNAL) != 1) {
      zu = true;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    // Returns at once when the server closes and otherwise after 20 ms, so no separate pause
    // between the bytes is needed.
    if (::poll(&p, 1, 20) > 0) {
      char puffer[256];
      const ssize_t n = ::recv(fd, puffer, sizeof puffer, 0);
      if (n > 0) erhalten.append(puffer, static_cast<std::size_t>(n));
      zu = n <= 0;
    }
  }
  const auto dauer = std::chrono::steady_clock::now() - anfang;
  ::close(fd);
  EXPECT_TRUE(zu) << "still open after " << kopf.size() << " bytes";
  EXPECT_LT(dauer, std::chrono::seconds(2));
  // The connection has to end without a status line; bytes of an answer would have been collected
  // in the loop.
  EXPECT_EQ(erhalten, "") << "closed unanswered";
  // Its thread is free again: a request that comes whole is answered.
  const std::string basis = kurz->basis();
  const std::string eigenes = basis.substr(basis.find('/', 7), 33);
  // The Host line is built anew because the fixture's names the port of the other server and would
  // get 403.
  const std::string antwort =
      austausch(kurz->port(), "HEAD " + eigenes + "/lang.webm HTTP/1.1\r\nHost: 127.0.0.1:" +
                                  std::to_string(kurz->port()) + "\r\n\r\n");
  EXPECT_TRUE(antwort.starts_with("HTTP/1.1 200 OK\r\n")) << antwort;
}

}  // namespace
}  // namespace wivo::test
