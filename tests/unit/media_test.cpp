// The media server's decisions (host, range, method, which file) and the server itself on the
// loopback interface.

#include "services/media.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "services/media_server.h"
#include "tests/unit/scheme_fixture.h"

namespace wivo::test {
namespace {

// A plain argument for the decision functions; the socket tests further down use the port the
// running server reports.
constexpr std::uint16_t kPort = 40123;
// A slash and 32 hex digits, 33 characters, the same shape that mediaPrefix() has to return.
const std::string kPrefix = "/0123456789abcdef0123456789abcdef";

TEST(MediaHost, OnlyTheLiteralLoopbackAddressWithTheServersPortPasses) {
  const std::pair<std::string, bool> cases[] = {
      {"127.0.0.1:40123", true},   {"127.0.0.1", false},
      {"localhost:40123", false},  {"127.0.0.1:40124", false},
      {"127.0.0.1:040123", false}, {"rebound.example:40123", false},
      {"[::1]:40123", false},      {"", false},
      {"127.0.0.1:40123.", false}, {"127.000.000.001:40123", false},
      {"127.0.0.1:40123 ", false}, {"evil.example", false},
  };
  for (const auto& [host, allowed] : cases) {
    EXPECT_EQ(mediaHostAllowed(host, kPort), allowed) << host;
  }
}

TEST(MediaRange, EachRangeHeaderIsReadAsAServerMayAnswerIt) {
  // One header with its expected reading. The start is signed so that it can carry the two
  // negative markers, and with a marker the length is not looked at.
  struct Case {
    std::optional<std::string> head;
    std::uint64_t groesse;
    // -1: the whole file; -2: not satisfiable; else the range's start and length
    std::int64_t opening;
    std::uint64_t length;
  };
  // An end beyond the file is clipped: 900-5000 of 1000 bytes gives start 900 and length 100. A
  // suffix counts from the end, so -100 starts at 900, and one longer than the file starts at 0.
  // Malformed, reversed or multiple ranges are ignored in favour of the whole file; so is
  // 18446744073709551616, which is 2^64 and one too large for the 64-bit type. In an empty file a
  // well-formed range cannot be satisfied.
  const Case cases[] = {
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
  for (const auto& f : cases) {
    SCOPED_TRACE(f.head.value_or("(none)") + " of " + std::to_string(f.groesse));
    const RangeChoice choice = readRange(f.head, f.groesse);
    if (f.opening == -1) {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(choice));
    } else if (f.opening == -2) {
      EXPECT_TRUE(std::holds_alternative<RangeUnsatisfiable>(choice));
    } else {
      // get_if gives null when the variant holds another alternative, so the assertion has to come
      // before the fields are read.
      const auto* b = std::get_if<Range>(&choice);
      ASSERT_NE(b, nullptr);
      // The markers were handled above, so the value is not negative here and the cast keeps it.
      EXPECT_EQ(b->opening, static_cast<std::uint64_t>(f.opening));
      EXPECT_EQ(b->length, f.length);
    }
  }
}

TEST(MediaPrefix, EachRunHasAFreshUnguessablePrefix) {
  const auto a = mediaPrefix();
  const auto b = mediaPrefix();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  ASSERT_EQ(a->size(), 33u);
  EXPECT_EQ((*a)[0], '/');
  // The search starts at index 1 to skip the slash; npos means that the other 32 characters are
  // lower-case hex digits.
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef", 1), std::string::npos);
}

class MediaAntwortTest : public SchemeFolder {
 protected:
  void SetUp() override {
    // Has to come first, because the files below are created under the folders the base fixture
    // provides.
    SchemeFolder::SetUp();
    content = std::string(1000, '\0');
    // The pattern repeats after 251 bytes, so a slice that starts at the wrong place by less than
    // that differs from the expected one.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
    file(ui / "ton.wav", content);
    fs::create_directories(ui / "klaenge");
    file(ui / "klaenge/film.webm", "webm");
    file(ui / "notiz.txt", "text");
    file(base / "geheim.wav", "geheim");
    // A link inside the served folder to a file outside it: the name looks harmless, and only
    // resolving the link shows where it leads.
    fs::create_symlink(base / "geheim.wav", ui / "verweis.wav");
    fs::create_directories(ui / "ordner");
  }

  // The defaults form a request that succeeds, so a test names just the part it varies. The order
  // of the parameters differs from that of the request's fields, which are method, target, host
  // and range.
  MediaAntwort fragen(const std::string& target, const std::string& method = "GET",
                      std::optional<std::string> range = std::nullopt,
                      const std::string& host = "127.0.0.1:40123") {
    return mediaAntwort({method, target, host, std::move(range)}, kPrefix, kPort, ui.string());
  }

  // Cuts the answer's part out of the whole file, as a sender would. An answer without a body
  // gives an empty string, and a file that cannot be read back whole gives a text that matches no
  // expected content.
  static std::string body(const MediaAntwort& a) {
    if (!a.withBody) return {};
    auto whole = wholeBody(*a.body);
    return whole ? whole->substr(a.opening, a.length) : "(changed)";
  }

  std::string content;
};

TEST_F(MediaAntwortTest, AFileAnswersWholeOrInPartWithTheHeadersPlayersNeed) {
  // The query is not part of the file name, so the file is still found.
  const auto whole = fragen(kPrefix + "/ton.wav?v=2");
  EXPECT_EQ(whole.status, 200);
  // The list is compared as a sequence, so the order of the headers counts as well as their
  // values.
  EXPECT_EQ(whole.headers, (Headers{{"Content-Type", "audio/wav"},
                                    {"Accept-Ranges", "bytes"},
                                    {"Cache-Control", "no-store"},
                                    {"Access-Control-Allow-Origin", "wivo://app"},
                                    {"Content-Length", "1000"}}));
  EXPECT_EQ(body(whole), content);

  // Both ends of a range are inclusive: 100-199 is 100 bytes.
  const auto part = fragen(kPrefix + "/ton.wav", "GET", "bytes=100-199");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.headers, (Headers{{"Content-Type", "audio/wav"},
                                   {"Accept-Ranges", "bytes"},
                                   {"Cache-Control", "no-store"},
                                   {"Access-Control-Allow-Origin", "wivo://app"},
                                   {"Content-Range", "bytes 100-199/1000"},
                                   {"Content-Length", "100"}}));
  EXPECT_EQ(body(part), content.substr(100, 100));

  // HEAD gets the status and length that GET would get, here the last 10 bytes, but no body.
  const auto head = fragen(kPrefix + "/ton.wav", "HEAD", "bytes=-10");
  EXPECT_EQ(head.status, 206);
  EXPECT_FALSE(head.withBody);
  EXPECT_EQ(head.headers.back(), (std::pair<std::string, std::string>{"Content-Length", "10"}));

  const auto beyond = fragen(kPrefix + "/ton.wav", "GET", "bytes=1000-");
  EXPECT_EQ(beyond.status, 416);
  EXPECT_FALSE(beyond.withBody);
  // Index 4 follows the four headers that file answers share. The star stands for the missing
  // range, and the size tells the client what it could ask for.
  EXPECT_EQ(beyond.headers[4],
            (std::pair<std::string, std::string>{"Content-Range", "bytes */1000"}));

  EXPECT_EQ(fragen(kPrefix + "/klaenge/film.webm").headers.front().second, "video/webm");
  // A type the media table lacks is the scheme's.
  EXPECT_EQ(fragen(kPrefix + "/notiz.txt").headers.front().second, "application/octet-stream");
}

TEST_F(MediaAntwortTest, OnlyGetAndHeadFromTheRightHostBelowThePrefixReachAFile) {
  // Method names are case-sensitive, so "get" is refused like an unknown method.
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "TRACE", "CONNECT", "get", ""}) {
    SCOPED_TRACE(method);
    const auto a = fragen(kPrefix + "/ton.wav", method);
    EXPECT_EQ(a.status, 405);
    EXPECT_FALSE(a.withBody);
    EXPECT_EQ(a.headers.back(), (std::pair<std::string, std::string>{"Allow", "GET, HEAD"}));
  }
  for (const char* host : {"localhost:40123", "rebound.example:40123", ""}) {
    EXPECT_EQ(fragen(kPrefix + "/ton.wav", "GET", std::nullopt, host).status, 403) << host;
  }
  std::string other = kPrefix;
  // Changes just the last digit and keeps it a hex digit: the prefix ends in f, so the other one
  // ends in e. A comparison that stopped one character early would let it pass.
  other.back() = other.back() == 'f' ? 'e' : 'f';
  // Targets that miss the prefix, try to leave the folder, or name something that is not a
  // servable file. "%252e" decodes once to "%2e", which is no parent folder; a second decoding
  // would turn it into a dot.
  const std::string targets[] = {
      "/",
      "/ton.wav",
      kPrefix,
      kPrefix + "/",  // the folder itself: no index page for media
      kPrefix + "ton.wav",
      kPrefix + "x/ton.wav",
      other + "/ton.wav",
      kPrefix.substr(0, 20) + "/ton.wav",
      "http://127.0.0.1:40123" + kPrefix + "/ton.wav",
      "*",
      kPrefix + "/../geheim.wav",
      kPrefix + "/%2e%2e/geheim.wav",
      kPrefix + "/%252e%252e/geheim.wav",
      kPrefix + "/..%2fgeheim.wav",
      kPrefix + "/verweis.wav",
      kPrefix + "/ordner",
      kPrefix + "/fehlt.wav",
      kPrefix + "/%ff.wav",
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    const auto a = fragen(target);
    EXPECT_EQ(a.status, 404);
    EXPECT_FALSE(a.withBody);
    // The same bare answer for each target, so a wrong prefix cannot be told from a missing file.
    EXPECT_EQ(a.headers, (Headers{{"Content-Type", "text/plain"}, {"Content-Length", "0"}}));
  }
}

// ---- The server on the loopback interface ----

int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  // Bounds each later recv to ten seconds, so a server that neither answers nor closes fails the
  // test instead of hanging it.
  timeval deadline{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
  return fd;
}

// Sends `request` and reads everything until the server closes.
std::string exchange(std::uint16_t port, const std::string& request) {
  const int fd = connectTo(port);
  if (fd < 0) return "(no connection)";
  // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
  // end the test program. The size is cast to the signed type so that -1 compares as a failure.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
    ::close(fd);
    return "(not sent)";
  }
  std::string from;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero means the server closed; a negative value is an error or the timeout. Either way the
    // bytes received so far are returned.
    if (n <= 0) break;
    from.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return from;
}

// The local address of the listening socket on `port`, as /proc/net/tcp lists it.
std::string listensOn(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string zeile;
  char sought[8];
  // A colon and four upper-case hex digits, as the table writes ports: 40123 gives ":9CBB". The
  // colon ties the match to the port field.
  std::snprintf(sought, sizeof sought, ":%04X", port);
  while (std::getline(table, zeile)) {
    std::istringstream fields(zeile);
    std::string nr, local, fern, state;
    fields >> nr >> local >> fern >> state;
    // 0A is the kernel's code for a listening socket. Accepted connections share the local port
    // but have another state, so they are passed over.
    if (state == "0A" && local.ends_with(sought)) return local;
  }
  return "";
}

class MediaServerTest : public SchemeFolder {
 protected:
  void SetUp() override {
    SchemeFolder::SetUp();
    // 3145735 bytes, many times the 64 KiB receive buffer, and the extra 7 keep the size from
    // being a multiple of a usual block.
    large = std::string(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i % 251);
    file(ui / "lang.webm", large);
    server = MediaServer::start(ui.string());
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the server
    // without checking it.
    ASSERT_NE(server, nullptr);
    const std::string b = server->base();
    const std::string opening = "http://127.0.0.1:" + std::to_string(server->port());
    ASSERT_TRUE(b.starts_with(opening)) << b;
    // Drops the origin in front and the closing slash, which leaves the slash and the hex digits.
    prefix = b.substr(opening.size(), b.size() - opening.size() - 1);
    // Ends with its own line break, so a request needs just one more "\r\n" after it to close the
    // head.
    host = "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
  }

  std::string large;
  std::unique_ptr<MediaServer> server;
  std::string prefix, host;
};

TEST_F(MediaServerTest, ServesRangesOnTheLoopbackAddressOnly) {
  EXPECT_EQ(
      listensOn(server->port()), "0100007F:" + [&] {
        char p[5];
        std::snprintf(p, sizeof p, "%04X", server->port());
        return std::string(p);
      }());

  const std::string part =
      exchange(server->port(), "GET " + prefix + "/lang.webm HTTP/1.1\r\n" + host +
                                   "Range: bytes=2000000-\r\nUser-Agent: test\r\n\r\n");
  const std::size_t headEnd = part.find("\r\n\r\n");
  ASSERT_NE(headEnd, std::string::npos) << part.substr(0, 200);
  const std::string head = part.substr(0, headEnd);
  EXPECT_TRUE(head.starts_with("HTTP/1.1 206 Partial Content\r\n")) << head;
  // The open range runs to the last byte, index 3145734, one less than the size; the body is then
  // 1145735 bytes.
  EXPECT_NE(head.find("\r\nContent-Range: bytes 2000000-3145734/3145735"), std::string::npos)
      << head;
  EXPECT_NE(head.find("\r\nAccess-Control-Allow-Origin: wivo://app"), std::string::npos);
  // Compared inside EXPECT_TRUE so that a failure does not print over a megabyte of binary data.
  EXPECT_TRUE(part.substr(headEnd + 4) == large.substr(2000000)) << "the body differs";

  const std::string headAlone =
      exchange(server->port(), "HEAD " + prefix + "/lang.webm HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_TRUE(headAlone.starts_with("HTTP/1.1 200 OK\r\n")) << headAlone;
  // Nothing may follow the empty line, which shows that HEAD sends no body although it states the
  // full length.
  EXPECT_TRUE(headAlone.ends_with("Content-Length: 3145735\r\nConnection: close\r\n\r\n"))
      << headAlone;

  // The repeated Host line is a malformed request and gets 400, while a single wrong one is well
  // formed and gets 403.
  const std::pair<std::string, std::string> refused[] = {
      {"GET " + prefix + "/lang.webm HTTP/1.1\r\nHost: localhost:1\r\n\r\n", "403"},
      {"GET " + prefix + "/lang.webm HTTP/1.1\r\n" + host + host + "\r\n", "400"},
      {"POST " + prefix + "/lang.webm HTTP/1.1\r\n" + host + "\r\n", "405"},
      {"GET /lang.webm HTTP/1.1\r\n" + host + "\r\n", "404"},
      {"GARBAGE\r\n\r\n", "400"},
  };
  for (const auto& [request, status] : refused) {
    EXPECT_TRUE(exchange(server->port(), request).starts_with("HTTP/1.1 " + status + " "))
        << request;
  }
}

TEST_F(MediaServerTest, ASilentOrSlowReaderHoldsUpNoOtherAnswerNorTheEnd) {
  // One connection that never sends its request, one that reads a few bytes of a long body and
  // then stops reading.
  const int still = connectTo(server->port());
  ASSERT_GE(still, 0);
  const int slow = connectTo(server->port());
  ASSERT_GE(slow, 0);
  const std::string request = "GET " + prefix + "/lang.webm HTTP/1.1\r\n" + host + "\r\n";
  ASSERT_EQ(::send(slow, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
  char few[100];
  // Waits for the first bytes, so the server is already busy with this answer when the next
  // request comes.
  ASSERT_GT(::recv(slow, few, sizeof few, 0), 0);

  EXPECT_TRUE(exchange(server->port(), "HEAD " + prefix + "/lang.webm HTTP/1.1\r\n" + host + "\r\n")
                  .starts_with("HTTP/1.1 200 OK\r\n"));

  const auto before = std::chrono::steady_clock::now();
  // Both connections are still open on this side, so the server has to end by itself and not
  // because its clients went away.
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  ::close(still);
  ::close(slow);
}

// A local program may connect without knowing the prefix and trickle its request head a byte at
// a time: each piece comes well within any wait for the next, but the head as a whole is due
// within the deadline, so the connection does not hold one of the server's threads beyond it.
TEST_F(MediaServerTest, AHeadTrickledByteByByteIsCutOffAtItsDeadline) {
  auto small = MediaServer::start(ui.string(), {}, std::chrono::milliseconds(300));
  ASSERT_NE(small, nullptr);
  const int fd = connectTo(small->port());
  ASSERT_GE(fd, 0);
  const auto opening = std::chrono::steady_clock::now();
  // 248 bytes without a line end, so the head never becomes complete. At up to 20 ms a byte it
  // would take about five seconds, far beyond the 300 ms deadline and the two seconds allowed
  // below.
  const std::string head = "GET " + prefix + "/lang.webm?" + std::string(200, 'x');
  bool to = false;
  std::string kept;
  for (std::size_t i = 0; i < head.size() && !to; ++i) {
    if (::send(fd, &head[i], 1, MSG_NOSIGNAL) != 1) {
      to = true;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    // The wait paces the bytes and also notices the close, which makes the socket readable with
    // nothing to read.
    if (::poll(&p, 1, 20) > 0) {
      char buffer[256];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) kept.append(buffer, static_cast<std::size_t>(n));
      to = n <= 0;
    }
  }
  const auto duration = std::chrono::steady_clock::now() - opening;
  ::close(fd);
  EXPECT_TRUE(to) << "still open after " << head.size() << " bytes";
  EXPECT_LT(duration, std::chrono::seconds(2));
  EXPECT_EQ(kept, "") << "closed unanswered";
  // Its thread is free again: a request that comes whole is answered.
  const std::string base = small->base();
  const std::string own = base.substr(base.find('/', 7), 33);
  const std::string antwort =
      exchange(small->port(), "HEAD " + own + "/lang.webm HTTP/1.1\r\nHost: 127.0.0.1:" +
                                  std::to_string(small->port()) + "\r\n\r\n");
  EXPECT_TRUE(antwort.starts_with("HTTP/1.1 200 OK\r\n")) << antwort;
}

}  // namespace
}  // namespace wivo::test
