// What a page's Content-Security-Policy does on wivo://app, and that the host itself blocks no
// network subresource.

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

class E2eCsp : public E2eTest {
 protected:
  // A page of the package that shows three pictures (its own, one of another wivo: host and one
  // from a web server on this machine) under `richtlinie`, and reports which of them loaded.
  void seiteMit(const std::string& name, const std::string& richtlinie, int port) {
    const std::string meta =
        richtlinie.empty()
            ? ""
            : "<meta http-equiv=\"Content-Security-Policy\" content=\"" + richtlinie + "\">\n";
    dateiSchreiben(paket_ / "ui" / (name + ".html"),
                   "<!doctype html>\n<meta charset=\"utf-8\">\n" + meta +
                       "<img id=\"eigen\" src=\"bild.png\">\n"
                       "<img id=\"anderer\" src=\"wivo://anders/bild.png\">\n"
                       "<img id=\"netz\" src=\"http://127.0.0.1:" +
                       std::to_string(port) +
                       "/bild.png\">\n<script src=\"bericht.js\"></script>\n");
    dateiSchreiben(
        paket_ / "ui/bericht.js",
        "window.addEventListener('load', () => {\n"
        "  const b = {};\n"
        "  for (const id of ['eigen', 'anderer', 'netz'])\n"
        "    b[id] = document.getElementById(id).naturalWidth > 0;\n"
        "  window.webkit.messageHandlers.wivo.postMessage(JSON.stringify({bericht: b}));\n"
        "  location.href = 'wivo://app/index.html';\n"
        "});\n");
  }

  // Shows the page; it reports and goes back to the test's page, which reports itself loaded.
  Json bericht(const std::string& seite) {
    const int geladenVorher = geladen();
    int vorher = 0;
    for (auto& z : rZeilen()) vorher += !z.rJson["bericht"].fehlt();
    js("location.href = 'wivo://app/" + seite + ".html'");
    Json b;
    warteBis([&] {
      int n = 0;
      for (auto& z : rZeilen()) {
        if (!z.rJson["bericht"].fehlt()) {
          ++n;
          b = z.rJson["bericht"];
        }
      }
      return n > vorher;
    });
    EXPECT_TRUE(warteBis([&] { return geladen() > geladenVorher; }));
    return b;
  }
};

TEST_F(E2eCsp, SelfMatchesThePagesOwnFilesAndTheHostBlocksNoNetwork) {
  const int port = 20000 + ::getpid() % 20000;
  fs::create_directories(wurzel_ / "netz");
  fs::copy_file(fs::path(WIVO_SOURCE_DIR) / "tests/e2e/page/bild.png", wurzel_ / "netz/bild.png");
  prozessStarten({"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                  (wurzel_ / "netz").string(), std::to_string(port)});
  ASSERT_TRUE(warteBis([&] {
    return ausfuehren({"/usr/bin/python3", "-c",
                       "import urllib.request; urllib.request.urlopen('http://127.0.0.1:" +
                           std::to_string(port) + "/bild.png')"})
               .status == 0;
  })) << "the web server did not start";

  seiteMit("ohne", "", port);
  seiteMit("selbst", "default-src 'self'", port);
  seiteMit("schema", "default-src wivo:", port);
  ASSERT_NO_FATAL_FAILURE(starten());

  const auto ohne = bericht("ohne");
  EXPECT_EQ(ohne["eigen"].wahr(), true);
  EXPECT_EQ(ohne["anderer"].wahr(), true);
  EXPECT_EQ(ohne["netz"].wahr(), true) << "the page could not reach the network";

  const auto selbst = bericht("selbst");
  EXPECT_EQ(selbst["eigen"].wahr(), true) << "'self' did not match wivo://app";
  EXPECT_EQ(selbst["anderer"].wahr(), false);
  EXPECT_EQ(selbst["netz"].wahr(), false);

  const auto schema = bericht("schema");
  EXPECT_EQ(schema["eigen"].wahr(), true);
  EXPECT_EQ(schema["anderer"].wahr(), true);
  EXPECT_EQ(schema["netz"].wahr(), false);
}

}  // namespace
}  // namespace wivo::e2e
