// What a page's Content-Security-Policy does on wivo://app, and that the host itself blocks no
// network subresource.

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

class E2eCsp : public E2eTest {
 protected:
  // A page of the package that shows three pictures (its own, one of another wivo: host and one
  // from a web server on this machine) under `policy`, and reports which of them loaded.
  void seiteWith(const std::string& name, const std::string& policy, int port) {
    const std::string meta =
        policy.empty()
            ? ""
            : "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\">\n";
    writeFile(package_ / "ui" / (name + ".html"),
              "<!doctype html>\n<meta charset=\"utf-8\">\n" + meta +
                  "<img id=\"eigen\" src=\"bild.png\">\n"
                  "<img id=\"anderer\" src=\"wivo://anders/bild.png\">\n"
                  "<img id=\"netz\" src=\"http://127.0.0.1:" +
                  std::to_string(port) + "/bild.png\">\n<script src=\"bericht.js\"></script>\n");
    writeFile(package_ / "ui/bericht.js",
              "window.addEventListener('load', () => {\n"
              "  const b = {};\n"
              "  for (const id of ['eigen', 'anderer', 'netz'])\n"
              "    b[id] = document.getElementById(id).naturalWidth > 0;\n"
              "  window.webkit.messageHandlers.wivo.postMessage(JSON.stringify({bericht: b}));\n"
              "  location.href = 'wivo://app/index.html';\n"
              "});\n");
  }

  // Shows the page; it reports and goes back to the test's page, which reports itself loaded.
  Json reporter(const std::string& seite) {
    const int loadedBefore = loaded();
    int before = 0;
    for (auto& z : rZeilen()) before += !z.rJson["bericht"].missing();
    js("location.href = 'wivo://app/" + seite + ".html'");
    Json b;
    waitUntil([&] {
      int n = 0;
      for (auto& z : rZeilen()) {
        if (!z.rJson["bericht"].missing()) {
          ++n;
          b = z.rJson["bericht"];
        }
      }
      return n > before;
    });
    EXPECT_TRUE(waitUntil([&] { return loaded() > loadedBefore; }));
    return b;
  }
};

TEST_F(E2eCsp, SelfMatchesThePagesOwnFilesAndTheHostBlocksNoNetwork) {
  const int port = 20000 + ::getpid() % 20000;
  fs::create_directories(root_ / "netz");
  fs::copy_file(fs::path(WIVO_SOURCE_DIR) / "tests/e2e/page/bild.png", root_ / "netz/bild.png");
  startProcess({"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                (root_ / "netz").string(), std::to_string(port)});
  ASSERT_TRUE(waitUntil([&] {
    return run({"/usr/bin/python3", "-c",
                "import urllib.request; urllib.request.urlopen('http://127.0.0.1:" +
                    std::to_string(port) + "/bild.png')"})
               .status == 0;
  })) << "the web server did not start";

  seiteWith("ohne", "", port);
  seiteWith("selbst", "default-src 'self'", port);
  seiteWith("schema", "default-src wivo:", port);
  ASSERT_NO_FATAL_FAILURE(start());

  const auto without = reporter("ohne");
  EXPECT_EQ(without["eigen"].yes(), true);
  EXPECT_EQ(without["anderer"].yes(), true);
  EXPECT_EQ(without["netz"].yes(), true) << "the page could not reach the network";

  const auto self = reporter("selbst");
  EXPECT_EQ(self["eigen"].yes(), true) << "'self' did not match wivo://app";
  EXPECT_EQ(self["anderer"].yes(), false);
  EXPECT_EQ(self["netz"].yes(), false);

  const auto schema = reporter("schema");
  EXPECT_EQ(schema["eigen"].yes(), true);
  EXPECT_EQ(schema["anderer"].yes(), true);
  EXPECT_EQ(schema["netz"].yes(), false);
}

}  // namespace
}  // namespace wivo::e2e
