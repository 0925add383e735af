// The author's loop with a development server: the app loads its page from a real Vite on this
// machine (tests/vite/, pinned by its lock file), and edits reach the page by hot module
// replacement while the page and the core stay.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

const fs::path kViteFolder = fs::path(WIVO_BUILD_DIR) / "vite";

// A port on 127.0.0.1 that was free a moment ago.
int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = -1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(s);
  return port;
}

bool takesAn(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(std::uint16_t(port));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

class E2eVite : public E2eTest {
 protected:
  static void SetUpTestSuite() {
    const std::string command =
        std::string(WIVO_SOURCE_DIR) + "/tests/vite/installieren.sh '" + kViteFolder.string() + "'";
    installed_ = std::system(command.c_str()) == 0;  // NOLINT(concurrency-mt-unsafe)
  }

  std::string output() const { return readFile(root_ / "host.out"); }

  // The last value the page reported under `name`.
  std::optional<Json> last(const std::string& name) const {
    std::optional<Json> value;
    for (auto& z : rZeilen()) {
      if (!z.rJson[name].missing()) value = z.rJson[name];
    }
    return value;
  }

  // Asks the page for its state until `fits` holds for what it reports.
  std::optional<Json> waitForStand(const std::function<bool(const Json&)>& fits) {
    std::optional<Json> stand;
    waitUntil([&] {
      js("melden({stand: {teil: document.getElementById('teil').textContent,"
         " farbe: getComputedStyle(document.body).color, dokument: window.dokument}})");
      stand = last("stand");
      return stand && fits(*stand);
    });
    return stand;
  }

  static inline bool installed_ = false;
};

TEST_F(E2eVite, EditsReachThePageByHotModuleReplacementWhileThePageAndTheCoreStay) {
  ASSERT_TRUE(installed_) << "the development server could not be installed from npm";
  const fs::path seite = root_ / "seite";
  fs::copy(fs::path(WIVO_SOURCE_DIR) / "tests/vite/seite", seite, fs::copy_options::recursive);
  const int port = freePort();
  ASSERT_GT(port, 0);
  startProcess(
      {"node", (kViteFolder / "node_modules/vite/bin/vite.js").string(), "--host", "127.0.0.1",
       "--port", std::to_string(port), "--strictPort", "--clearScreen", "false"},
      seite);
  ASSERT_TRUE(waitUntil([&] { return takesAn(port); }, 60)) << output();

  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/";
  extraEnvironment_ = {"WIVONOTE_ENTWICKLER=1", "WIVONOTE_UI=" + address};
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_NE(output().find("the page comes from " + address +
                          ". Whatever listens on that port gets the whole bridge"),
            std::string::npos)
      << output();
  const auto kernStart = [&] {
    for (const auto& z : log()) {
      if (z.starts_with("#start ")) return z;
    }
    return std::string();
  };
  const std::string firstKern = kernStart();

  // The round trip through the core: the test's script reached the page as a U line, and the
  // page's answer came back as an R line; and public/ is served from the server's root.
  ASSERT_NO_FATAL_FAILURE(
      js("fetch('/daten.txt').then((r) => r.text())"
         ".then((t) => melden({oeffentlich: t}))"));
  ASSERT_TRUE(waitUntil([&] { return last("oeffentlich").has_value(); })) << output();
  EXPECT_EQ(last("oeffentlich")->text(), "aus public\n");
  auto stand = waitForStand([](const Json& s) { return s["teil"].text() == "erster Stand"; });
  ASSERT_TRUE(stand) << output();
  ASSERT_EQ((*stand)["farbe"].text(), "rgb(1, 2, 3)");
  const double document = *(*stand)["dokument"].number();

  writeFile(seite / "teil.js", "export const text = 'zweiter Stand';\n");
  stand = waitForStand([](const Json& s) { return s["teil"].text() == "zweiter Stand"; });
  ASSERT_TRUE(stand && (*stand)["teil"].text() == "zweiter Stand") << output();
  EXPECT_EQ((*stand)["dokument"].number(), document);

  writeFile(seite / "stil.css", "body {\n  color: rgb(4, 5, 6);\n}\n");
  stand = waitForStand([](const Json& s) { return s["farbe"].text() == "rgb(4, 5, 6)"; });
  ASSERT_TRUE(stand && (*stand)["farbe"].text() == "rgb(4, 5, 6)") << output();
  // The same document: nothing was reloaded, and the page loaded once.
  EXPECT_EQ((*stand)["dokument"].number(), document);
  EXPECT_EQ(loaded(), 1);
  // The same core process, started once.
  EXPECT_EQ(kernStarts(), 1);
  EXPECT_EQ(kernStart(), firstKern);
}

}  // namespace
}  // namespace wivo::e2e
