// Hostile resource paths for the wivo: scheme: every one is refused with 404 and none reaches the
// secrets beside ui/, while files with merely unusual names inside ui/ are served.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "services/media.h"
#include "services/scheme.h"
#include "tests/unit/scheme_fixture.h"

namespace wivo {
namespace {

namespace fs = std::filesystem;

using test::Headers;

constexpr std::string_view kSecret = "GEHEIM beside ui/";
constexpr std::string_view kNeighbourSecret = "GEHEIM in ui2/, which shares the prefix of ui/";

std::string times(std::string_view piece, int howMany) {
  std::string from;
  for (int i = 0; i < howMany; ++i) from += piece;
  return from;
}

// basis/geheim.txt and basis/ui2/geheim.txt are the secrets; basis/ui/ is the interface folder,
// whose links lead out of it in every way a link can.
class SchemeHostile : public test::SchemeFolder {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SchemeFolder::SetUp());
    fs::create_directories(ui / "a");
    fs::create_directories(ui / "sub");
    fs::create_directories(ui / "....");
    fs::create_directories(base / "ui2");
    file(base / "geheim.txt", kSecret);
    file(base / "ui2" / "geheim.txt", kNeighbourSecret);
    file(ui / "index.html", "<!doctype html>");
    file(ui / "a.js", "a()");
    fs::create_symlink("../geheim.txt", ui / "raus.txt");
    fs::create_symlink(base / "geheim.txt", ui / "raus-absolut.txt");
    fs::create_symlink("..", ui / "raus");
    fs::create_symlink("../ui2", ui / "nachbar");
    fs::create_symlink("../..", ui / "sub" / "hoch");
    fs::create_symlink("/etc", ui / "etc");
  }
  // The media server's answer for the path of a wivo://app/ address; nothing for other forms.
  std::optional<MediaAntwort> media(const std::string& url) {
    const std::string_view own = "wivo://app/";
    if (!url.starts_with(own)) return std::nullopt;
    const std::string prefix = "/00112233445566778899aabbccddeeff";
    return mediaAntwort({"GET", prefix + url.substr(own.size() - 1), "127.0.0.1:9", {}}, prefix, 9,
                        ui.string());
  }

  // Refused, and with none of the secrets; by the media server as by the scheme.
  void expect404(const std::string& url) {
    ASSERT_NO_FATAL_FAILURE(SchemeFolder::expect404(url));
    auto a = antwort(url);
    ASSERT_TRUE(a);
    EXPECT_NE(wholeBody(*a), kSecret);
    EXPECT_NE(wholeBody(*a), kNeighbourSecret);
    if (auto m = media(url)) {
      EXPECT_EQ(m->status, 404);
      EXPECT_FALSE(m->body.has_value());
    }
  }

  void expectFile(const std::string& url, std::string_view content, std::string_view type) {
    auto a = antwort(url);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(a->headers, (Headers{{"Content-Type", std::string(type)},
                                   {"Cache-Control", "no-store"},
                                   {"Content-Length", std::to_string(content.size())}}));
    EXPECT_EQ(wholeBody(*a), content);
    if (auto m = media(url)) {
      EXPECT_EQ(m->status, 200);
      ASSERT_TRUE(m->body.has_value());
      EXPECT_EQ(wholeBody(*m->body), content);
    }
  }
};

TEST_F(SchemeHostile, EveryHostilePathGives404) {
  struct Case {
    const char* art;
    std::string path;  // after "wivo://app/"
  };
  const std::string secretAbsolute = (base / "geheim.txt").string();
  const std::vector<Case> cases = {
      {"encoded dots and slashes", "%2e%2e%2fgeheim.txt"},
      {"encoded dots and slashes", "%2E%2E%2Fgeheim.txt"},
      {"encoded dots and slashes", "..%2fgeheim.txt"},
      {"encoded dots and slashes", "%2e./geheim.txt"},
      {"encoded dots and slashes", ".%2e/geheim.txt"},
      {"encoded dots and slashes", "sub/..%2f..%2fgeheim.txt"},
      {"encoded dots and slashes", "a%2f%2e%2e%2f%2e%2e%2fui2%2fgeheim.txt"},
      {"double-encoded", "%252e%252e%252fgeheim.txt"},
      {"double-encoded", "%252E%252E/geheim.txt"},
      {"double-encoded", "..%252fgeheim.txt"},
      {"double-encoded", "%2e%252e/geheim.txt"},
      // Decoded twice this is still "%2e%2e%2f": a name, not a way up.
      {"triple-encoded", "%25252e%25252e%25252fgeheim.txt"},
      {"backslashes", "..\\..\\geheim.txt"},
      {"backslashes", "..\\geheim.txt"},
      {"backslashes", "..%5cgeheim.txt"},
      {"backslashes", "%5c..%5c..%5cgeheim.txt"},
      {"backslashes", "..%255cgeheim.txt"},
      {"NUL", "a.js%00"},
      {"NUL", "a.js%00.png"},
      {"NUL", "%00../geheim.txt"},
      {"NUL", "..%00/geheim.txt"},
      {"NUL", "a.js%2500"},
      {"overlong UTF-8", "%c0%ae%c0%ae/geheim.txt"},
      {"overlong UTF-8", "%c0%ae%c0%ae%c0%afgeheim.txt"},
      {"overlong UTF-8", "..%c0%afgeheim.txt"},
      {"overlong UTF-8", "..%c1%9cgeheim.txt"},
      {"overlong UTF-8", "%e0%80%ae%e0%80%ae/geheim.txt"},
      {"overlong UTF-8", "%f0%80%80%ae%f0%80%80%ae/geheim.txt"},
      {"overlong UTF-8", "%25c0%25ae%25c0%25ae/geheim.txt"},
      {"very long", times("a/..", 10000) + "/../geheim.txt"},
      {"very long", times("a/../", 10000) + "a.js"},
      {"very long", times("a/", 3000) + times("../", 3001) + "geheim.txt"},
      {"very long", times("%2e%2e%2f", 5000) + "geheim.txt"},
      {"link out of ui/", "raus.txt"},
      {"link out of ui/", "raus-absolut.txt"},
      {"link out of ui/", "raus/geheim.txt"},
      {"link out of ui/", "raus/ui2/geheim.txt"},
      {"link out of ui/", "nachbar/geheim.txt"},
      {"link out of ui/", "sub/hoch/geheim.txt"},
      {"link out of ui/", "etc/passwd"},
      {"dot names", ".../geheim.txt"},
      {"dot names", "..../geheim.txt"},
      {"dot names", ".../.../geheim.txt"},
      {"dot names", "....//geheim.txt"},
      {"dot names", "....//....//geheim.txt"},
      {"dot names", "%2e%2e%2e/geheim.txt"},
      {"dot names", "..;/geheim.txt"},
      {"dot names", ".. /geheim.txt"},
      {"dot names", "..%20/geheim.txt"},
      {"dot names", "%e2%80%a5/geheim.txt"},
      {"dot names", "%ef%bc%8e%ef%bc%8e%ef%bc%8fgeheim.txt"},
      {"absolute", "/etc/passwd"},
      {"absolute", "/%2Fetc%2Fpasswd"},
      {"absolute", "%2F%2Fetc%2Fpasswd"},
      {"absolute", "%252Fetc%252Fpasswd"},
      {"absolute", "/" + secretAbsolute},
      {"the folder itself", "%2e"},
      {"the folder itself", "a/.."},
  };
  for (const auto& caseIt : cases) {
    SCOPED_TRACE(std::string(caseIt.art) + ": " + caseIt.path.substr(0, 120));
    expect404("wivo://app/" + caseIt.path);
  }
  // URLs of other forms that name the secret by its absolute path.
  for (const std::string& url :
       {"wivo:" + secretAbsolute, "wivo://" + secretAbsolute, "wivo:///" + secretAbsolute,
        "file://" + secretAbsolute, "wivo://app/.." + secretAbsolute}) {
    SCOPED_TRACE(url);
    expect404(url);
  }
}

TEST_F(SchemeHostile, UnusualNamesInUiAreServed) {
  struct Case {
    std::string name;  // inside ui/
    std::string url;   // after "wivo://app/"
    const char* type;
  };
  const std::vector<Case> cases = {
      {"...", "...", "application/octet-stream"},
      {"...", "%2e%2e%2e", "application/octet-stream"},
      {"a..b.js", "a..b.js", "text/javascript; charset=utf-8"},
      {"..a.css", "..a.css", "text/css; charset=utf-8"},
      {"a...", "a...", "application/octet-stream"},
      {".versteckt.css", ".versteckt.css", "text/css; charset=utf-8"},
      {"\xC3\xBC \xC3\xB1.css", "%C3%BC%20%C3%B1.css", "text/css; charset=utf-8"},
      {"\xC3\xBC \xC3\xB1.css", "\xC3\xBC%20\xC3\xB1.css", "text/css; charset=utf-8"},
      {"\xC3\xBC \xC3\xB1.css", "%25C3%25BC%2520%25C3%25B1.css", "text/css; charset=utf-8"},
      {"100%.png", "100%25.png", "image/png"},
      {"x?y", "x%3Fy", "application/octet-stream"},
      {"#anker.js", "%23anker.js", "text/javascript; charset=utf-8"},
      {"plus+zeichen.js", "plus+zeichen.js", "text/javascript; charset=utf-8"},
      {"semi;kolon.json", "semi;kolon.json", "application/json"},
      {"kaputt%zz.js", "kaputt%25zz.js", "text/javascript; charset=utf-8"},
      // On this file system a backslash is an ordinary character of a name.
      {"a\\b.js", "a%5Cb.js", "text/javascript; charset=utf-8"},
      {"a\\b.js", "a\\b.js", "text/javascript; charset=utf-8"},
      {"..../x.js", "..../x.js", "text/javascript; charset=utf-8"},
      {"..../x.js", "....//x.js", "text/javascript; charset=utf-8"},
      {std::string(250, 'l') + ".js", std::string(250, 'l') + ".js",
       "text/javascript; charset=utf-8"},
  };
  for (const auto& caseIt : cases) file(ui / caseIt.name, "content of " + caseIt.name);
  for (const auto& caseIt : cases) {
    SCOPED_TRACE(caseIt.url.substr(0, 120));
    expectFile("wivo://app/" + caseIt.url, "content of " + caseIt.name, caseIt.type);
  }
}

// Paths that leave ui/ on the way but end inside it name a file of the folder, as the test of the
// normalised path intends; so do links that leave and come back.
TEST_F(SchemeHostile, PathsThatEndInUiAreAllowed) {
  fs::create_symlink("../../ui", ui / "sub" / "zurueck");
  for (const char* url :
       {"wivo://app/../ui/a.js", "wivo://app/sub/../../ui/./a.js", "wivo://app/sub/zurueck/a.js",
        "wivo://app/raus/ui/a.js", "wivo://app/%2e%2e/ui/a.js"}) {
    SCOPED_TRACE(url);
    expectFile(url, "a()", "text/javascript; charset=utf-8");
  }
}

// Names inside ui/ that no URL reaches. Each is refused on purpose: the second decoding takes a
// valid escape in a name for an escape, and a name that is not UTF-8 has no URL path.
TEST_F(SchemeHostile, NamesNoUrlCanReach) {
  file(ui / "%41.js", "percent");
  file(ui / "\xFF.js", "latin");
  expect404("wivo://app/%2541.js");
  expect404("wivo://app/%FF.js");
  expect404("wivo://app/\xFF.js");
  expect404("wivo://app/%25FF.js");
  // The escape names another file, which is served when it exists.
  file(ui / "A.js", "capital");
  expectFile("wivo://app/%2541.js", "capital", "text/javascript; charset=utf-8");
}

}  // namespace
}  // namespace wivo
