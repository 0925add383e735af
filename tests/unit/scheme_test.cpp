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

using test::Kopfzeilen;

// A package folder with ui/ inside and secrets beside it that no request may reach:
//   basis/notes.txt, basis/x, basis/ui/...
class Scheme : public test::SchemeFolder {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SchemeFolder::SetUp());
    fs::create_directories(ui / "sub");
    fs::create_directories(ui / "a");
    datei(basis / "notes.txt", "geheim");
    datei(basis / "x", "draussen");
    datei(ui / "index.html", "<!doctype html><h1>Start</h1>");
    datei(ui / "a.js", "console.log(1)");
    datei(ui / "sub" / "s.png", "PNG");
  }
  // A 200 answer with exactly the three headers and the bytes of `name` inside ui/.
  void erwarteDatei(const std::string& url, const fs::path& name, std::string_view typ) {
    SCOPED_TRACE(url);
    auto a = antwort(url);
    ASSERT_TRUE(a.has_value());
    std::string bytes = support::dateiLesen(ui / name);
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(a->url, url);
    EXPECT_EQ(a->headers, (Kopfzeilen{{"Content-Type", std::string(typ)},
                                      {"Cache-Control", "no-store"},
                                      {"Content-Length", std::to_string(bytes.size())}}));
    EXPECT_EQ(ganzerKoerper(*a), bytes);
  }
};

TEST_F(Scheme, OhneUrlBleibtDieAnfrageUnbeantwortet) {
  EXPECT_EQ(schemeAntwort(std::nullopt, ui.string()), std::nullopt);
}

TEST_F(Scheme, LeererPfadIstDieStartseite) {
  for (const char* url : {"wivo://app/index.html", "wivo://app/", "wivo://app", "wivo://app///",
                          "wivo://app/?seite=2", "wivo://app#oben", "wivo://andere/index.html",
                          "wivo://app/%2Findex.html"}) {
    erwarteDatei(url, "index.html", "text/html; charset=utf-8");
  }
}

TEST_F(Scheme, InhaltstypFolgtDerEndung) {
  struct Fall {
    const char* name;
    const char* typ;
  };
  const Fall faelle[] = {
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
  for (const auto& fall : faelle) datei(ui / fall.name, std::string("inhalt von ") + fall.name);
  for (const auto& fall : faelle) {
    erwarteDatei(std::string("wivo://app/") + fall.name, fall.name, fall.typ);
  }
  // "." and ".." that stay inside the folder do no harm.
  erwarteDatei("wivo://app/sub/../t.js", "t.js", "text/javascript; charset=utf-8");
  erwarteDatei("wivo://app/sub/./s.png", "sub/s.png", "image/png");
}

TEST_F(Scheme, LeereDatei) {
  datei(ui / "leer.css", "");
  erwarteDatei("wivo://app/leer.css", "leer.css", "text/css; charset=utf-8");
}

TEST_F(Scheme, NichtsAusserhalbDesOrdnersUndKeineOrdner) {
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
    erwarte404(url);
  }
}

TEST_F(Scheme, UnbrauchbarePfadeGeben404) {
  datei(ui / "kaputt%zz.js", "x");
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
    erwarte404(url);
  }
}

TEST_F(Scheme, ZweiteDekodierungNurWennSieGelingt) {
  datei(ui / "Ab.png", "zweimal");
  datei(ui / "100%.png", "hundert");
  datei(ui / "%41.png", "einmal");
  // %2541 decodes to %41 and then to A.
  erwarteDatei("wivo://app/%2541b.png", "Ab.png", "image/png");
  // 100%.png does not decode a second time, so the once-decoded name stays.
  erwarteDatei("wivo://app/100%25.png", "100%.png", "image/png");
  // A file whose name holds a valid escape cannot be reached: the second decoding takes it away.
  erwarte404("wivo://app/%2541.png");
}

TEST_F(Scheme, NamenMitLeerzeichenUndUnicode) {
  datei(ui / "mit leerzeichen.css", "body{}");
  datei(ui / "gr\xc3\xbc\xc3\x9f"
             "e.json",
        "{}");
  erwarteDatei("wivo://app/mit%20leerzeichen.css", "mit leerzeichen.css",
               "text/css; charset=utf-8");
  erwarteDatei("wivo://app/gr%C3%BC%C3%9Fe.json",
               "gr\xc3\xbc\xc3\x9f"
               "e.json",
               "application/json");
  erwarteDatei(
      "wivo://app/gr\xc3\xbc\xc3\x9f"
      "e.json",
      "gr\xc3\xbc\xc3\x9f"
      "e.json",
      "application/json");
}

TEST_F(Scheme, AnfrageUndFragmentWaehlenNichts) {
  for (const char* url : {"wivo://app/a.js?v=2#x", "wivo://app/a.js#x?y", "wivo://app/a.js?",
                          "wivo://app/a.js?weg=../../notes.txt"}) {
    erwarteDatei(url, "a.js", "text/javascript; charset=utf-8");
  }
  erwarteDatei("wivo://app/sub/s.png?a/../../b", "sub/s.png", "image/png");
}

TEST_F(Scheme, SymbolischeVerweise) {
  fs::create_symlink("a.js", ui / "innen.js");
  fs::create_symlink("sub", ui / "innen-ordner");
  fs::create_symlink("../notes.txt", ui / "aussen.txt");
  fs::create_symlink(basis, ui / "aussen-ordner");
  // Links that stay inside ui/ are followed.
  erwarteDatei("wivo://app/innen.js", "a.js", "text/javascript; charset=utf-8");
  erwarteDatei("wivo://app/innen-ordner/s.png", "sub/s.png", "image/png");
  // Links that leave it are refused, even where the path alone looks contained.
  erwarte404("wivo://app/aussen.txt");
  erwarte404("wivo://app/aussen-ordner/notes.txt");
  erwarte404("wivo://app/aussen-ordner/ui/../x");
  // Both tests apply: a path that leaves the folder as written is refused even where the link
  // would lead back inside.
  fs::create_directories(ui / "sub" / "tief");
  fs::create_symlink("sub/tief", ui / "tief-verweis");
  erwarte404("wivo://app/tief-verweis/../../a.js");
}

TEST_F(Scheme, UiOrdnerHinterEinemVerweis) {
  fs::path verweis = basis / "paket-verweis";
  fs::create_symlink(ui, verweis);
  auto a = schemeAntwort("wivo://app/a.js", verweis.string());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);
  EXPECT_EQ(schemeAntwort("wivo://app/../notes.txt", verweis.string())->status, 404);
}

TEST_F(Scheme, KeineGewoehnlicheDateiOderUnlesbar) {
  ASSERT_EQ(::mkfifo((ui / "rohr.js").c_str(), 0600), 0);
  erwarte404("wivo://app/rohr.js");  // must neither block nor serve
  if (::geteuid() != 0) {
    datei(ui / "gesperrt.js", "x");
    fs::permissions(ui / "gesperrt.js", fs::perms::none);
    erwarte404("wivo://app/gesperrt.js");
  }
}

TEST_F(Scheme, KleineDateienWerdenGehaltenGrosseGestroemt) {
  // Held: the answer needs no open file. Streamed: serving costs no memory of the file's size.
  datei(ui / "klein.js", std::string(256 * 1024, 'k'));
  datei(ui / "gross.js", std::string(256 * 1024 + 1, 'g'));
  auto klein = antwort("wivo://app/klein.js");
  auto gross = antwort("wivo://app/gross.js");
  ASSERT_TRUE(klein && gross);
  EXPECT_EQ(klein->stream, nullptr);
  EXPECT_EQ(klein->body.size, 256u * 1024);
  ASSERT_NE(gross->stream, nullptr);
  EXPECT_EQ(gross->body.size, 0u);
  EXPECT_EQ(gross->stream->size(), 256u * 1024 + 1);
}

TEST_F(Scheme, EineGeloeschteDateiWirdGanzZuEndeGeliefert) {
  const std::string gross(300000, 'q');
  datei(ui / "gross.json", gross);
  auto a = antwort("wivo://app/gross.json");
  ASSERT_TRUE(a);
  ASSERT_EQ(a->status, 200);
  fs::remove(ui / "gross.json");
  EXPECT_EQ(ganzerKoerper(*a), gross);
}

// A file that changes while it is served: the pieces before the change arrive, then the stream
// refuses; it never gives bytes of the changed file or ends early as if complete.
TEST_F(Scheme, EineDateiDieSichBeimLiefernAendertScheitert) {
  struct Fall {
    const char* name;
    std::function<void(const fs::path&)> aendern;
  };
  const std::size_t groesse = 1024 * 1024;
  const Fall faelle[] = {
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
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    const fs::path pfad = ui / (std::string(fall.name) + ".bin");
    datei(pfad, std::string(groesse, 'a'));
    auto a = antwort("wivo://app/" + pfad.filename().string());
    ASSERT_TRUE(a && a->stream);
    std::string puffer(8192, '\0');
    ASSERT_EQ(a->stream->read(0, puffer.data(), puffer.size()), 8192u);
    EXPECT_EQ(puffer, std::string(8192, 'a'));

    fall.aendern(pfad);
    // Every later read refuses, wherever it starts, the last one past the end too.
    for (std::uint64_t ab : {std::uint64_t(8192), std::uint64_t(950000), std::uint64_t(groesse)}) {
      EXPECT_EQ(a->stream->read(ab, puffer.data(), puffer.size()), std::nullopt) << ab;
    }
    EXPECT_EQ(ganzerKoerper(*a), std::nullopt);
  }
}

TEST_F(Scheme, EinStromLiefertStueckweiseGenauDieDatei) {
  std::string inhalt(1000003, '\0');
  for (std::size_t i = 0; i < inhalt.size(); ++i) inhalt[i] = static_cast<char>(i * 131 % 256);
  datei(ui / "muster.bin", inhalt);
  auto a = antwort("wivo://app/muster.bin");
  ASSERT_TRUE(a && a->stream);
  std::string gelesen;
  std::string puffer(8192, '\0');
  for (;;) {
    auto n = a->stream->read(gelesen.size(), puffer.data(), puffer.size());
    ASSERT_TRUE(n);
    if (*n == 0) break;
    gelesen.append(puffer, 0, *n);
  }
  EXPECT_EQ(gelesen, inhalt);
  // A read past the end is no read of the file.
  EXPECT_EQ(a->stream->read(inhalt.size() + 1, puffer.data(), 1), std::nullopt);
}

}  // namespace
}  // namespace wivo
