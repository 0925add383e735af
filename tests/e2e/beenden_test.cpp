// How the real application ends: asking a ready page, quitting on the page's word or the core's,
// the notice when the core ends by itself, and the alert when there is no core to start.

#include "tests/e2e/e2e_harness.h"

namespace wivo::e2e {
namespace {

class E2eBeenden : public E2eTest {
 protected:
  int schliessenFragen() const {
    return zaehleProben(
        [](const Json& p) { return p["e"].text() == "schliessenFragen" && p["d"].istNull(); });
  }

  int quitZeilen() const {
    int n = 0;
    for (auto& zeile : log()) n += zeile == "Q";
    return n;
  }

  void strgQ() { tasten(hauptfenster_, {"ctrl+q"}); }
};

TEST_F(E2eBeenden, AReadyPageIsAskedAndEndsTheApplicationItself) {
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));

  // Two quits from the keyboard and a close of the window: each is refused and asks the page.
  strgQ();
  ASSERT_TRUE(warteBis([&] { return schliessenFragen() == 1; })) << "ctrl+q did not ask the page";
  strgQ();
  ASSERT_TRUE(warteBis([&] { return schliessenFragen() == 2; }));
  ASSERT_TRUE(fensterAufruf("fenster.zu", 2));
  ASSERT_TRUE(warteBis([&] { return schliessenFragen() == 3; }));
  EXPECT_TRUE(laeuft());
  EXPECT_EQ(sichtbareFenster().size(), 1u) << "the window closed although the page was asked";
  EXPECT_EQ(quitZeilen(), 0);

  // The page's answer: a last message, then the quit. The core gets the message before "Q", and
  // "Q" once, as the last line.
  ASSERT_NO_FATAL_FAILURE(js("senden('letzte Worte'); melden({m: 'fenster.beenden', id: 3})"));
  EXPECT_EQ(warteAufEnde(), 0) << endeText();
  ASSERT_TRUE(warteBis([&] { return quitZeilen() > 0; }));
  const auto zeilen = log();
  ASSERT_GE(zeilen.size(), 2u);
  EXPECT_EQ(zeilen.back(), "Q");
  EXPECT_EQ(quitZeilen(), 1);
  const auto vorletzte = Json::lesen(zeilen[zeilen.size() - 2].substr(1));
  ASSERT_TRUE(vorletzte) << zeilen[zeilen.size() - 2];
  EXPECT_EQ((*vorletzte)["r"].text(), "letzte Worte");
}

TEST_F(E2eBeenden, QuitBeforeThePageIsReadyEndsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(starten());
  strgQ();
  EXPECT_EQ(warteAufEnde(), 0) << endeText();
  ASSERT_TRUE(warteBis([&] { return quitZeilen() == 1; }));
  EXPECT_EQ(log().back(), "Q");
  EXPECT_EQ(schliessenFragen(), 0);
}

TEST_F(E2eBeenden, TheCoreCanEndTheApplicationWithoutAskingThePage) {
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  ASSERT_NO_FATAL_FAILURE(kernSchreibt(R"(U{"e":"beenden","d":null})"));
  EXPECT_EQ(warteAufEnde(), 0) << endeText();
  ASSERT_TRUE(warteBis([&] { return quitZeilen() == 1; }));
  EXPECT_EQ(log().back(), "Q");
  EXPECT_EQ(schliessenFragen(), 0);
  EXPECT_EQ(zaehleProben([](const Json& p) { return p["e"].text() == "beenden"; }), 0)
      << "the page saw the core's quit line";
}

TEST_F(E2eBeenden, ACoreThatEndsByItselfIsReportedAndTheApplicationStays) {
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  ASSERT_NO_FATAL_FAILURE(kernSchreibt("exit 3"));

  const auto hinweis = warteAufDialog();
  ASSERT_TRUE(hinweis) << "no notice about the core's end";
  EXPECT_TRUE(laeuft());
  tasten(*hinweis, {"Return"});
  ASSERT_TRUE(warteBis([&] { return sichtbareFenster().size() == 1; })) << "the notice stayed";
  EXPECT_TRUE(laeuft()) << endeText();
  EXPECT_EQ(sichtbareFenster(), std::vector<std::string>{hauptfenster_});

  // With the core gone, a quit is carried out at once, without asking the page.
  strgQ();
  EXPECT_EQ(warteAufEnde(), 0) << endeText();
  EXPECT_EQ(kernStarts(), 1) << "the core was started again";
}

TEST_F(E2eBeenden, AMissingCoreIsReportedBeforeThePageLoads) {
  // A page that would hand an address to the browser if it were ever requested.
  dateiSchreiben(paket_ / "ui/index.html",
                 "<script>location.href = 'https://e2e.invalid/seite-angefragt'</script>");
  ohneKern();
  ASSERT_NO_FATAL_FAILURE(starten());

  std::vector<std::string> fenster;
  ASSERT_TRUE(warteBis([&] {
    fenster = sichtbareFenster();
    return !fenster.empty();
  })) << "no alert";
  ASSERT_EQ(fenster.size(), 1u) << "the main window is shown beside the alert";
  const auto g = geometrie(fenster.front());
  ASSERT_TRUE(g);
  EXPECT_NE(*g, bildschirm()) << "the main window was shown in place of the alert";
  EXPECT_TRUE(laeuft());

  tasten(fenster.front(), {"Return"});
  EXPECT_EQ(warteAufEnde(), 0) << endeText();
  EXPECT_TRUE(urls().empty()) << "the page was requested";
  EXPECT_FALSE(fs::exists(logPfad_));
}

}  // namespace
}  // namespace wivo::e2e
