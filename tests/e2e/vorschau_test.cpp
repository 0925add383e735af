// The demo's Markdown preview (examples/demo/ui/markdown.js, which also renders what is printed)
// in the real page: the staged demo page with the fixture core, and tests/e2e/vorschau/lauf.js
// added after the page's own scripts to run notes through the preview and report what it found.
//
// No note can bring markup or script into the page: raw HTML in a note is shown as text, and a
// link is a link only to a web or mail address (handed to the browser) or to a file path (which
// the page asks the core to open). The page's Content-Security-Policy would stop inline script
// anyway, so these tests judge by the markup the preview makes, not only by whether a script ran.

#include <algorithm>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

const fs::path kVorschau = fs::path(WIVO_SOURCE_DIR) / "tests/e2e/vorschau";

// The web and mail links of the note whose links the page clicks (lauf.js, linksPruefen); no other
// address may reach the browser or the mail program.
const std::vector<std::string> kWebLinks{
    "https://e2e.invalid/nackt", "https://e2e.invalid/vorschau?a=1&b=2", "mailto:ada@e2e.invalid"};

class E2ePreview : public E2eTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eTest::SetUp());
    const fs::path ui = paket_ / "ui";
    fs::remove_all(ui);
    fs::copy(fs::path(WIVO_PAKET_DIR) / "ui", ui, fs::copy_options::recursive);
    // The page may not fetch anything, so the CommonMark text comes as a script.
    dateiSchreiben(
        ui / "commonmark-text.js",
        "window.COMMONMARK_TEXT = " + jsonString(dateiLesen(kVorschau / "commonmark.txt")) + ";\n");
    fs::copy_file(kVorschau / "lauf.js", ui / "lauf.js");
    std::string seite = dateiLesen(ui / "index.html");
    const auto kopfEnde = seite.find("</head>");
    ASSERT_NE(kopfEnde, std::string::npos);
    seite.insert(kopfEnde,
                 "<script src=\"commonmark-text.js\" defer></script>\n"
                 "<script src=\"lauf.js\" defer></script>\n");
    dateiSchreiben(ui / "index.html", seite);
    ASSERT_NO_FATAL_FAILURE(starten());
  }

  Json bericht(const std::string& art) {
    auto probe = warteAufProbe(
        [&](const Json& p) { return p["art"].text() == art || p["art"].text() == "fehler"; });
    if (!probe) {
      ADD_FAILURE() << "the page reported no " << art;
      return {};
    }
    EXPECT_NE((*probe)["art"].text(), "fehler") << (*probe)["text"].text();
    return *probe;
  }
};

std::string liste(const Json& werte) {
  std::string text;
  if (auto* l = werte.liste()) {
    for (auto& w : *l) {
      if (w.zahl()) {
        text += " " + std::to_string(static_cast<int>(*w.zahl()));
      } else {
        text += "\n  #" + std::to_string(static_cast<int>(w["nr"].zahl().value_or(0))) + " " +
                w["abschnitt"].text() + w["warum"].text() + w["fehler"].text() +
                "\n    markdown: " + jsonString(w["markdown"].text()) +
                "\n    expected: " + jsonString(w["soll"].text()) +
                "\n    preview:  " + jsonString(w["ist"].text() + w["html"].text());
      }
    }
  }
  return text;
}

// Every example of the CommonMark standard (0.31.2, which the library follows) goes through the
// preview. Where the example holds raw HTML, which a note shows as text, or where the page's
// own additions change it (a bare web address becomes a link, ~~ strikes through), the markup
// cannot be the standard's; everywhere else it must be, once the page's rules for links and
// pictures and its kept line breaks are applied to the standard's HTML. Every example's
// markup must be safe.
TEST_F(E2ePreview, TheCommonMarkExamplesRenderAsTheStandardSaysAndNoneMakesUnsafeMarkup) {
  const Json cm = bericht("commonmark");
  ASSERT_FALSE(cm.fehlt());
  const int gesamt = static_cast<int>(cm["gesamt"].zahl().value_or(0));
  const int gleich = static_cast<int>(cm["gleich"].zahl().value_or(0));
  const int roh = static_cast<int>(cm["rohesHtml"].zahl().value_or(0));
  const auto* erweiterung = cm["erweiterung"].liste();
  ASSERT_TRUE(erweiterung);
  EXPECT_EQ(gesamt, 652) << "the examples were not all found";
  EXPECT_TRUE(cm["abweichend"].liste() && cm["abweichend"].liste()->empty())
      << "examples the preview renders otherwise:" << liste(cm["abweichend"]);
  EXPECT_TRUE(cm["unsicher"].liste() && cm["unsicher"].liste()->empty())
      << "examples whose preview holds unsafe markup:" << liste(cm["unsicher"]);
  EXPECT_EQ(gleich + roh + static_cast<int>(erweiterung->size()), gesamt);
  // Raw HTML is a part of the standard of its own; the page's additions touch few examples.
  EXPECT_GT(roh, 50);
  EXPECT_LT(erweiterung->size(), 30u)
      << "changed by the page's additions:" << liste(cm["erweiterung"]);
  std::cout << "CommonMark examples: " << gesamt << ", as the standard says " << gleich
            << ", raw HTML " << roh
            << ", changed by the page's additions:" << liste(cm["erweiterung"]) << "\n";
}

// What the page adds to CommonMark, as a note is typed: line breaks, struck-through text, web and
// mail addresses written with their scheme, and task lists.
TEST_F(E2ePreview, ThePagesAdditionsToCommonMarkShow) {
  const Json erweiterungen = bericht("erweiterungen");
  const auto* faelle = erweiterungen["faelle"].liste();
  ASSERT_TRUE(faelle);
  EXPECT_EQ(faelle->size(), 7u);
  for (auto& fall : *faelle) {
    SCOPED_TRACE(fall["name"].text() + ": " + fall["html"].text());
    EXPECT_EQ(fall["gefunden"].zahl(), fall["anzahl"].zahl());
    EXPECT_TRUE(fall["unsicher"].istNull()) << fall["unsicher"].text();
  }
}

TEST_F(E2ePreview, NoNoteRunsScriptOrBringsInMarkup) {
  const Json schutz = bericht("schutz");
  const auto* faelle = schutz["faelle"].liste();
  ASSERT_TRUE(faelle);
  EXPECT_EQ(faelle->size(), 20u);
  for (auto& fall : *faelle) {
    SCOPED_TRACE(fall["name"].text() + ": " + fall["html"].text());
    EXPECT_TRUE(fall["unsicher"].istNull()) << fall["unsicher"].text();
    EXPECT_TRUE(fall["gelaufen"].istNull()) << "a script ran: " << fall["gelaufen"].text();
    EXPECT_EQ(fall["textGezeigt"].wahr(), true) << "the note's text is not shown";
    EXPECT_EQ(fall["seiteGeblieben"].wahr(), true) << "a link left the page";
  }
  for (auto& url : urls()) {
    EXPECT_NE(std::find(kWebLinks.begin(), kWebLinks.end(), url), kWebLinks.end())
        << "a hostile note reached the browser or mail program: " << url;
  }
  EXPECT_TRUE(laeuft());
}

// Web and mail links go to the default browser and mail program, file paths to the core as the
// page's request to open them, and anything else is no link; the page stays where it is.
TEST_F(E2ePreview, LinksInANoteOpenInTheBrowserOrAskTheCoreAndNothingElseIsALink) {
  const Json links = bericht("links");
  struct Link {
    std::string text, href, ziel;
    bool operator==(const Link&) const = default;
  };
  std::vector<Link> gezeigt;
  if (auto* l = links["links"].liste()) {
    for (auto& a : *l) gezeigt.push_back({a["text"].text(), a["href"].text(), a["ziel"].text()});
  }
  const std::vector<Link> soll{
      {"Plan", "#", "/home/ada/Mein Plan.md"},
      {"Brief", "#", "/home/ada/Brief ä.txt"},
      {"Web", "https://e2e.invalid/vorschau?a=1&b=2", ""},
      {"mailto:ada@e2e.invalid", "mailto:ada@e2e.invalid", ""},
      {"https://e2e.invalid/nackt", "https://e2e.invalid/nackt", ""},
  };
  EXPECT_EQ(gezeigt.size(), soll.size());
  for (std::size_t i = 0; i < std::min(gezeigt.size(), soll.size()); ++i) {
    EXPECT_EQ(gezeigt[i].text, soll[i].text) << i;
    EXPECT_EQ(gezeigt[i].href, soll[i].href) << i;
    EXPECT_EQ(gezeigt[i].ziel, soll[i].ziel) << i;
  }
  EXPECT_EQ(links["seiteGeblieben"].wahr(), true);

  // The clicked paths became the page's requests to the core, in order.
  std::vector<std::string> geoeffnet;
  EXPECT_TRUE(warteBis([&] {
    geoeffnet.clear();
    for (auto& z : rZeilen()) {
      if (z.rJson["m"].text() == "link.oeffnen") geoeffnet.push_back(z.rJson["p"]["ziel"].text());
    }
    return geoeffnet.size() >= 2;
  }));
  EXPECT_EQ(geoeffnet,
            (std::vector<std::string>{"/home/ada/Mein Plan.md", "/home/ada/Brief ä.txt"}));

  // The web and mail links reached the default handlers; the harness's stand-in records them.
  EXPECT_TRUE(warteBis([&] { return urls().size() >= kWebLinks.size(); }));
  auto u = urls();
  std::sort(u.begin(), u.end());
  EXPECT_EQ(u, kWebLinks);
  EXPECT_TRUE(laeuft());
}

}  // namespace
}  // namespace wivo::e2e
