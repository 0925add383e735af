#include "services/scheme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/unit/scheme_fixture.h"

namespace wivo {
namespace {

namespace fs = std::filesystem;

using test::Headers;

// A package folder with ui/ inside and secrets beside it that no request may reach:
//   basis/notes.txt, basis/x, basis/ui/...
class Scheme : public test::SchemeFolder {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SchemeFolder::SetUp());
    fs::create_directories(ui / "sub");
    fs::create_directories(ui / "a");
    file(base / "notes.txt", "geheim");
    file(base / "x", "draussen");
    file(ui / "index.html", "<!doctype html><h1>Start</h1>");
    file(ui / "a.js", "console.log(1)");
    file(ui / "sub" / "s.png", "PNG");
  }
  // A 200 answer with exactly the three headers and the bytes of `name` inside ui/.
  void expectFile(const std::string& url, const fs::path& name, std::string_view type) {
    SCOPED_TRACE(url);
    auto a = antwort(url);
    ASSERT_TRUE(a.has_value());
    std::string bytes = support::readFile(ui / name);
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(a->url, url);
    EXPECT_EQ(a->headers, (Headers{{"Content-Type", std::string(type)},
                                   {"Cache-Control", "no-store"},
                                   {"Content-Length", std::to_string(bytes.size())}}));
    EXPECT_EQ(wholeBody(*a), bytes);
  }
};

TEST_F(Scheme, WithoutUrlStaysTheRequestUnanswered) {
  EXPECT_EQ(schemeAntwort(std::nullopt, ui.string()), std::nullopt);
}

TEST_F(Scheme, EmptyPathIsTheStartPage) {
  for (const char* url : {"wivo://app/index.html", "wivo://app/", "wivo://app", "wivo://app///",
                          "wivo://app/?seite=2", "wivo://app#oben", "wivo://andere/index.html",
                          "wivo://app/%2Findex.html"}) {
    expectFile(url, "index.html", "text/html; charset=utf-8");
  }
}

TEST_F(Scheme, ContentTypeFollowsTheExtension) {
  struct Case {
    const char* name;
    const char* type;
  };
  const Case cases[] = {
      {"t.html", "text/html; charset=utf-8"},
      {"t.js", "text/javascript; charset=utf-8"},
      {"APP.JS", "text/javascript; charset=utf-8"},
      {"t.Css", "text/css; charset=utf-8"},
      {"t.svg", "image/svg+xml"},
      {"t.png", "image/png"},
      {"t.jpg", "image/jpeg"},
      {"t.jpeg", "image/jpeg"},
      {"t.gif", "image/gif"},
      {"t.webp", "image/webp"},
      {"t.bmp", "image/bmp"},
      {"t.ico", "image/x-icon"},
      {"t.wav", "audio/wav"},
      {"t.woff2", "font/woff2"},
      {"t.ttf", "font/ttf"},
      {"t.json", "application/json"},
      {"t.mjs", "text/javascript; charset=utf-8"},
      {"t.wasm", "application/wasm"},
      // Not in the table, so served as plain bytes.
      {"t.woff", "application/octet-stream"},
      {"t.htm", "application/octet-stream"},
      {"t.map", "application/octet-stream"},
      {"t.txt", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"t.", "application/octet-stream"},
      {"t.tar.js", "text/javascript; charset=utf-8"},
  };
  for (const auto& caseIt : cases) file(ui / caseIt.name, std::string("inhalt von ") + caseIt.name);
  for (const auto& caseIt : cases) {
    expectFile(std::string("wivo://app/") + caseIt.name, caseIt.name, caseIt.type);
  }
  // "." and ".." that stay inside the folder do no harm.
  expectFile("wivo://app/sub/../t.js", "t.js", "text/javascript; charset=utf-8");
  expectFile("wivo://app/sub/./s.png", "sub/s.png", "image/png");
}

TEST_F(Scheme, EmptyFile) {
  file(ui / "leer.css", "");
  expectFile("wivo://app/leer.css", "leer.css", "text/css; charset=utf-8");
}

TEST_F(Scheme, NothingOutsideOfFolderAndNoFolder) {
  for (const std::string& url : std::vector<std::string>{
           "wivo://app/../notes.txt",
           "wivo://app/a/../../x",
           "wivo://app/%2E%2E/notes.txt",
           "wivo://app/%2e%2e%2fnotes.txt",
           "wivo://app/%252E%252E/notes.txt",
           "wivo://app/%252e%252e%252Fnotes.txt",
           "wivo://app/a/%2E%2E/%252E%252E/x",
           "wivo://app/sub/../../notes.txt",
           "wivo://app/" + std::string(100, '/') + "../notes.txt",
           // The folder itself and folders inside it cannot be read as files.
           "wivo://app/.",
           "wivo://app/sub/..",
           "wivo://app/sub",
           "wivo://app/sub/",
           "wivo://app/fehlt.js",
       }) {
    expect404(url);
  }
}

TEST_F(Scheme, UnusablePfadeGive404) {
  file(ui / "kaputt%zz.js", "x");
  for (const char* url : {
           // A NUL would cut the name short at the file system and serve a.js.
           "wivo://app/a.js%00",
           "wivo://app/a.js%2500.png",
           // A path that does not decode at all is no path.
           "wivo://app/a.js%zz",
           "wivo://app/a.js%",
           "wivo://app/%FF.js",
           "wivo://app/kaputt%zz.js",
           "index.html",
           "",
       }) {
    expect404(url);
  }
}

TEST_F(Scheme, SecondDecodingOnlyWhenTheySucceeds) {
  file(ui / "Ab.png", "zweimal");
  file(ui / "100%.png", "hundert");
  file(ui / "%41.png", "einmal");
  // %2541 decodes to %41 and then to A.
  expectFile("wivo://app/%2541b.png", "Ab.png", "image/png");
  // 100%.png does not decode a second time, so the once-decoded name stays.
  expectFile("wivo://app/100%25.png", "100%.png", "image/png");
  // A file whose name holds a valid escape cannot be reached: the second decoding takes it away.
  expect404("wivo://app/%2541.png");
}

TEST_F(Scheme, NamesWithSpaceAndUnicode) {
  file(ui / "mit leerzeichen.css", "body{}");
  file(ui / "gr\xc3\xbc\xc3\x9f"
            "e.json",
       "{}");
  expectFile("wivo://app/mit%20leerzeichen.css", "mit leerzeichen.css", "text/css; charset=utf-8");
  expectFile("wivo://app/gr%C3%BC%C3%9Fe.json",
             "gr\xc3\xbc\xc3\x9f"
             "e.json",
             "application/json");
  expectFile(
      "wivo://app/gr\xc3\xbc\xc3\x9f"
      "e.json",
      "gr\xc3\xbc\xc3\x9f"
      "e.json",
      "application/json");
}

TEST_F(Scheme, RequestAndFragmentChooseNothing) {
  for (const char* url : {"wivo://app/a.js?v=2#x", "wivo://app/a.js#x?y", "wivo://app/a.js?",
                          "wivo://app/a.js?weg=../../notes.txt"}) {
    expectFile(url, "a.js", "text/javascript; charset=utf-8");
  }
  expectFile("wivo://app/sub/s.png?a/../../b", "sub/s.png", "image/png");
}

TEST_F(Scheme, SymbolicLinks) {
  fs::create_symlink("a.js", ui / "innen.js");
  fs::create_symlink("sub", ui / "innen-ordner");
  fs::create_symlink("../notes.txt", ui / "aussen.txt");
  fs::create_symlink(base, ui / "aussen-ordner");
  // Links that stay inside ui/ are followed.
  expectFile("wivo://app/innen.js", "a.js", "text/javascript; charset=utf-8");
  expectFile("wivo://app/innen-ordner/s.png", "sub/s.png", "image/png");
  // Links that leave it are refused, even where the path alone looks contained.
  expect404("wivo://app/aussen.txt");
  expect404("wivo://app/aussen-ordner/notes.txt");
  expect404("wivo://app/aussen-ordner/ui/../x");
  // Both tests apply: a path that leaves the folder as written is refused even where the link
  // would lead back inside.
  fs::create_directories(ui / "sub" / "tief");
  fs::create_symlink("sub/tief", ui / "tief-verweis");
  expect404("wivo://app/tief-verweis/../../a.js");
}

TEST_F(Scheme, UiFolderHinterALink) {
  fs::path symlinkTo = base / "paket-verweis";
  fs::create_symlink(ui, symlinkTo);
  auto a = schemeAntwort("wivo://app/a.js", symlinkTo.string());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);
  EXPECT_EQ(schemeAntwort("wivo://app/../notes.txt", symlinkTo.string())->status, 404);
}

TEST_F(Scheme, NoUsualFileOrUnreadable) {
  ASSERT_EQ(::mkfifo((ui / "rohr.js").c_str(), 0600), 0);
  expect404("wivo://app/rohr.js");  // must neither block nor serve
  if (::geteuid() != 0) {
    file(ui / "gesperrt.js", "x");
    fs::permissions(ui / "gesperrt.js", fs::perms::none);
    expect404("wivo://app/gesperrt.js");
  }
}

TEST_F(Scheme, SmallFilesBecomeHeldLargeStreamed) {
  // Held: the answer needs no open file. Streamed: serving costs no memory of the file's size.
  file(ui / "klein.js", std::string(256 * 1024, 'k'));
  file(ui / "gross.js", std::string(256 * 1024 + 1, 'g'));
  auto small = antwort("wivo://app/klein.js");
  auto big = antwort("wivo://app/gross.js");
  ASSERT_TRUE(small && big);
  EXPECT_EQ(small->stream, nullptr);
  EXPECT_EQ(small->body.size, 256u * 1024);
  ASSERT_NE(big->stream, nullptr);
  EXPECT_EQ(big->body.size, 0u);
  EXPECT_EQ(big->stream->size(), 256u * 1024 + 1);
}

TEST_F(Scheme, ADeletedFileBecomesWholeToEndDelivered) {
  const std::string big(300000, 'q');
  file(ui / "gross.json", big);
  auto a = antwort("wivo://app/gross.json");
  ASSERT_TRUE(a);
  ASSERT_EQ(a->status, 200);
  fs::remove(ui / "gross.json");
  EXPECT_EQ(wholeBody(*a), big);
}

// A file that changes while it is served: the pieces before the change arrive, then the stream
// refuses; it never gives bytes of the changed file or ends early as if complete.
TEST_F(Scheme, AFileTheItselfOnDeliverChangesFails) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
  };
  const std::size_t groesse = 1024 * 1024;
  const Case cases[] = {
      {"gekuerzt", [](const fs::path& p) { fs::resize_file(p, 100000); }},
      {"geleert", [](const fs::path& p) { fs::resize_file(p, 0); }},
      {"verlaengert",
       [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "+"; }},
      {"ueberschrieben",
       [](const fs::path& p) {
         std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(900000);
         f << "xxxx";
       }},
  };
  for (const auto& caseIt : cases) {
    SCOPED_TRACE(caseIt.name);
    const fs::path path = ui / (std::string(caseIt.name) + ".bin");
    file(path, std::string(groesse, 'a'));
    auto a = antwort("wivo://app/" + path.filename().string());
    ASSERT_TRUE(a && a->stream);
    std::string buffer(8192, '\0');
    ASSERT_EQ(a->stream->read(0, buffer.data(), buffer.size()), 8192u);
    EXPECT_EQ(buffer, std::string(8192, 'a'));

    caseIt.change(path);
    // Every later read refuses, wherever it starts, the last one past the end too.
    for (std::uint64_t ab : {std::uint64_t(8192), std::uint64_t(950000), std::uint64_t(groesse)}) {
      EXPECT_EQ(a->stream->read(ab, buffer.data(), buffer.size()), std::nullopt) << ab;
    }
    EXPECT_EQ(wholeBody(*a), std::nullopt);
  }
}

TEST_F(Scheme, AStreamDeliversPiecewiseExactTheFile) {
  std::string content(1000003, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 256);
  file(ui / "muster.bin", content);
  auto a = antwort("wivo://app/muster.bin");
  ASSERT_TRUE(a && a->stream);
  std::string readBack;
  std::string buffer(8192, '\0');
  for (;;) {
    auto n = a->stream->read(readBack.size(), buffer.data(), buffer.size());
    ASSERT_TRUE(n);
    if (*n == 0) break;
    readBack.append(buffer, 0, *n);
  }
  EXPECT_EQ(readBack, content);
  // A read past the end is no read of the file.
  EXPECT_EQ(a->stream->read(content.size() + 1, buffer.data(), 1), std::nullopt);
}

}  // namespace
}  // namespace wivo
