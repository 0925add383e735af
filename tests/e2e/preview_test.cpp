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

const fs::path kPreview = fs::path(WIVO_SOURCE_DIR) / "tests/e2e/vorschau";

// The web and mail links of the note whose links the page clicks (lauf.js, linksPruefen); no other
// address may reach the browser or the mail program.
const std::vector<std::string> kWebLinks{
    "https://e2e.invalid/nackt", "https://e2e.invalid/vorschau?a=1&b=2", "mailto:ada@e2e.invalid"};

class E2ePreview : public E2eTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eTest::SetUp());
    const fs::path ui = package_ / "ui";
    fs::remove_all(ui);
    fs::copy(fs::path(WIVO_PAKET_DIR) / "ui", ui, fs::copy_options::recursive);
    // The page may not fetch anything, so the CommonMark text comes as a script.
    writeFile(
        ui / "commonmark-text.js",
        "window.COMMONMARK_TEXT = " + jsonString(readFile(kPreview / "commonmark.txt")) + ";\n");
    fs::copy_file(kPreview / "lauf.js", ui / "lauf.js");
    std::string seite = readFile(ui / "index.html");
    const auto headEnd = seite.find("</head>");
    ASSERT_NE(headEnd, std::string::npos);
    seite.insert(headEnd,
                 "<script src=\"commonmark-text.js\" defer></script>\n"
                 "<script src=\"lauf.js\" defer></script>\n");
    writeFile(ui / "index.html", seite);
    ASSERT_NO_FATAL_FAILURE(start());
  }

  Json reporter(const std::string& art) {
    auto probe = waitForProbe(
        [&](const Json& p) { return p["art"].text() == art || p["art"].text() == "fehler"; });
    if (!probe) {
      ADD_FAILURE() << "the page reported no " << art;
      return {};
    }
    EXPECT_NE((*probe)["art"].text(), "fehler") << (*probe)["text"].text();
    return *probe;
  }
};

std::string list(const Json& values) {
  std::string text;
  if (auto* l = values.list()) {
    for (auto& w : *l) {
      if (w.number()) {
        text += " " + std::to_string(static_cast<int>(*w.number()));
      } else {
        text += "\n  #" + std::to_string(static_cast<int>(w["nr"].number().value_or(0))) + " " +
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
  const Json cm = reporter("commonmark");
  ASSERT_FALSE(cm.missing());
  const int total = static_cast<int>(cm["gesamt"].number().value_or(0));
  const int equal = static_cast<int>(cm["gleich"].number().value_or(0));
  const int raw = static_cast<int>(cm["rohesHtml"].number().value_or(0));
  const auto* extension = cm["erweiterung"].list();
  ASSERT_TRUE(extension);
  EXPECT_EQ(total, 652) << "the examples were not all found";
  EXPECT_TRUE(cm["abweichend"].list() && cm["abweichend"].list()->empty())
      << "examples the preview renders otherwise:" << list(cm["abweichend"]);
  EXPECT_TRUE(cm["unsicher"].list() && cm["unsicher"].list()->empty())
      << "examples whose preview holds unsafe markup:" << list(cm["unsicher"]);
  EXPECT_EQ(equal + raw + static_cast<int>(extension->size()), total);
  // Raw HTML is a part of the standard of its own; the page's additions touch few examples.
  EXPECT_GT(raw, 50);
  EXPECT_LT(extension->size(), 30u)
      << "changed by the page's additions:" << list(cm["erweiterung"]);
  std::cout << "CommonMark examples: " << total << ", as the standard says " << equal
            << ", raw HTML " << raw
            << ", changed by the page's additions:" << list(cm["erweiterung"]) << "\n";
}

// What the page adds to CommonMark, as a note is typed: line breaks, struck-through text, web and
// mail addresses written with their scheme, and task lists.
TEST_F(E2ePreview, ThePagesAdditionsToCommonMarkShow) {
  const Json extensions = reporter("erweiterungen");
  const auto* cases = extensions["faelle"].list();
  ASSERT_TRUE(cases);
  EXPECT_EQ(cases->size(), 7u);
  for (auto& caseIt : *cases) {
    SCOPED_TRACE(caseIt["name"].text() + ": " + caseIt["html"].text());
    EXPECT_EQ(caseIt["gefunden"].number(), caseIt["anzahl"].number());
    EXPECT_TRUE(caseIt["unsicher"].isNull()) << caseIt["unsicher"].text();
  }
}

TEST_F(E2ePreview, NoNoteRunsScriptOrBringsInMarkup) {
  const Json guard = reporter("schutz");
  const auto* cases = guard["faelle"].list();
  ASSERT_TRUE(cases);
  EXPECT_EQ(cases->size(), 20u);
  for (auto& caseIt : *cases) {
    SCOPED_TRACE(caseIt["name"].text() + ": " + caseIt["html"].text());
    EXPECT_TRUE(caseIt["unsicher"].isNull()) << caseIt["unsicher"].text();
    EXPECT_TRUE(caseIt["gelaufen"].isNull()) << "a script ran: " << caseIt["gelaufen"].text();
    EXPECT_EQ(caseIt["textGezeigt"].yes(), true) << "the note's text is not shown";
    EXPECT_EQ(caseIt["seiteGeblieben"].yes(), true) << "a link left the page";
  }
  for (auto& url : urls()) {
    EXPECT_NE(std::find(kWebLinks.begin(), kWebLinks.end(), url), kWebLinks.end())
        << "a hostile note reached the browser or mail program: " << url;
  }
  EXPECT_TRUE(runs());
}

// Web and mail links go to the default browser and mail program, file paths to the core as the
// page's request to open them, and anything else is no link; the page stays where it is.
TEST_F(E2ePreview, LinksInANoteOpenInTheBrowserOrAskTheCoreAndNothingElseIsALink) {
  const Json links = reporter("links");
  struct Link {
    std::string text, href, target;
    bool operator==(const Link&) const = default;
  };
  std::vector<Link> shown;
  if (auto* l = links["links"].list()) {
    for (auto& a : *l) shown.push_back({a["text"].text(), a["href"].text(), a["ziel"].text()});
  }
  const std::vector<Link> should{
      {"Plan", "#", "/home/ada/Mein Plan.md"},
      {"Brief", "#", "/home/ada/Brief ä.txt"},
      {"Web", "https://e2e.invalid/vorschau?a=1&b=2", ""},
      {"mailto:ada@e2e.invalid", "mailto:ada@e2e.invalid", ""},
      {"https://e2e.invalid/nackt", "https://e2e.invalid/nackt", ""},
  };
  EXPECT_EQ(shown.size(), should.size());
  for (std::size_t i = 0; i < std::min(shown.size(), should.size()); ++i) {
    EXPECT_EQ(shown[i].text, should[i].text) << i;
    EXPECT_EQ(shown[i].href, should[i].href) << i;
    EXPECT_EQ(shown[i].target, should[i].target) << i;
  }
  EXPECT_EQ(links["seiteGeblieben"].yes(), true);

  // The clicked paths became the page's requests to the core, in order.
  std::vector<std::string> opened;
  EXPECT_TRUE(waitUntil([&] {
    opened.clear();
    for (auto& z : rZeilen()) {
      if (z.rJson["m"].text() == "link.oeffnen") opened.push_back(z.rJson["p"]["ziel"].text());
    }
    return opened.size() >= 2;
  }));
  EXPECT_EQ(opened, (std::vector<std::string>{"/home/ada/Mein Plan.md", "/home/ada/Brief ä.txt"}));

  // The web and mail links reached the default handlers; the harness's stand-in records them.
  EXPECT_TRUE(waitUntil([&] { return urls().size() >= kWebLinks.size(); }));
  auto u = urls();
  std::sort(u.begin(), u.end());
  EXPECT_EQ(u, kWebLinks);
  EXPECT_TRUE(runs());
}

}  // namespace
}  // namespace wivo::e2e
