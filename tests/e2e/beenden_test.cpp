// How the real application ends: asking a ready page, quitting on the page's word or the core's,
// the notice when the core ends by itself, and the alert when there is no core to start.

#include <chrono>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

class E2eQuit : public E2eTest {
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

  // Runs `skript` in the page once it has told the core `marke`, in a later task of its own.
  void spaeterAusfuehren(std::string_view marke, std::string_view skript) {
    js("senden('" + std::string(marke) + "'); setTimeout(() => { " + std::string(skript) +
       " }, 0)");
    ASSERT_TRUE(warteBis([&] {
      for (const auto& r : rZeilen()) {
        if (r.r == marke) return true;
      }
      return false;
    }));
  }
};

// A page that runs a script for ever cannot answer a quit. About 3 s after it is asked the host
// offers to quit without it; waiting (here: closing the alert with Escape, as the Wait button
// does) keeps the app, asking again shows the alert again, and Quit (Return) ends in order.
TEST_F(E2eQuit, AHungPageGetsTheNotRespondingAlertAndQuitEndsInOrder) {
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  ASSERT_NO_FATAL_FAILURE(spaeterAusfuehren("schleife", "for (;;) {}"));

  const auto gefragt = std::chrono::steady_clock::now();
  strgQ();
  auto alert = warteAufDialog(15.0);
  ASSERT_TRUE(alert) << "no alert for the hung page";
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - gefragt).count(), 2.5);
  // The harness runs in C.UTF-8, which the app reads as German.
  EXPECT_EQ(xdo({"getwindowname", *alert}).text, "WIVO Note reagiert nicht\n");
  EXPECT_EQ(quitZeilen(), 0);

  tasten(*alert, {"Escape"});
  ASSERT_TRUE(warteBis([&] { return sichtbareFenster().size() == 1; })) << "the alert stayed";
  EXPECT_FALSE(warteBis([&] { return sichtbareFenster().size() > 1 || !laeuft(); }, 3.5))
      << "the alert came back by itself, or the app ended: " << endeText();
  EXPECT_EQ(quitZeilen(), 0);

  strgQ();
  alert = warteAufDialog(15.0);
  ASSERT_TRUE(alert) << "asked again, the alert did not come again";
  tasten(*alert, {"Return"});
  EXPECT_EQ(warteAufEnde(), 0) << endeText();
  ASSERT_TRUE(warteBis([&] { return quitZeilen() == 1; }));
  EXPECT_EQ(log().back(), "Q");
}

// A page that is only busy for 2 s answers the quit itself once it is done: no alert.
TEST_F(E2eQuit, APageBusyForTwoSecondsIsAskedAndNeverInterrupted) {
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  ASSERT_NO_FATAL_FAILURE(spaeterAusfuehren(
      "beschaeftigt", "const ende = Date.now() + 2000; while (Date.now() < ende) {}"));
  strgQ();
  EXPECT_TRUE(warteBis([&] { return schliessenFragen() == 1; })) << "the page was not asked";
  EXPECT_FALSE(warteBis([&] { return sichtbareFenster().size() > 1; }, 4.0))
      << "the busy page got the alert";
  EXPECT_TRUE(laeuft()) << endeText();
  EXPECT_EQ(quitZeilen(), 0);
}

TEST_F(E2eQuit, AReadyPageIsAskedAndEndsTheApplicationItself) {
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

TEST_F(E2eQuit, QuitBeforeThePageIsReadyEndsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(starten());
  strgQ();
  EXPECT_EQ(warteAufEnde(), 0) << endeText();
  ASSERT_TRUE(warteBis([&] { return quitZeilen() == 1; }));
  EXPECT_EQ(log().back(), "Q");
  EXPECT_EQ(schliessenFragen(), 0);
}

TEST_F(E2eQuit, TheCoreCanEndTheApplicationWithoutAskingThePage) {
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

// Once the end is decided nothing more is carried out: neither a question that the core wrote
// together with its quit line, nor page messages posted in the same turn as the page's quit.
// The core reads on after "Q" here, so that anything sent after it shows in its log.
TEST_F(E2eQuit, NothingIsCarriedOutAfterTheQuitLine) {
  zusatzUmgebung_.push_back("WIVO_E2E_NACH_Q=lesen");
  for (const bool vomKern : {true, false}) {
    SCOPED_TRACE(vomKern ? "the core's quit" : "the page's quit");
    if (!vomKern) {
      vorNeuemStart();
      dateiSchreiben(logPfad_, "");
    }
    ASSERT_NO_FATAL_FAILURE(starten());
    ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
    if (vomKern) {
      ASSERT_NO_FATAL_FAILURE(kernSchreibt(
          "zusammen U{\"e\":\"beenden\",\"d\":null}\x1e"
          "H{\"art\":\"oeffnen\",\"p\":{\"ziel\":\"https://e2e.invalid/zu-spaet\"},\"hid\":9}"));
    } else {
      ASSERT_NO_FATAL_FAILURE(
          js("melden({m: 'fenster.beenden', id: 2}); senden('zu spaet'); "
             "melden({m: 'fenster.max', id: 3}); senden('noch spaeter')"));
    }
    EXPECT_EQ(warteAufEnde(), 0) << endeText();
    // The core sees the end of its input once the host has gone.
    ASSERT_TRUE(warteBis([&] { return !log().empty() && log().back() == "#eof"; })) << log().back();
    const auto zeilen = log();
    ASSERT_GE(zeilen.size(), 2u);
    EXPECT_EQ(zeilen[zeilen.size() - 2], "Q") << "lines went to the core after its quit line";
    EXPECT_EQ(quitZeilen(), 1);
    EXPECT_TRUE(this->zeilen('A').empty()) << "the question was answered";
    // A handler would have been started at once; give it time to write all the same.
    EXPECT_FALSE(warteBis([&] { return !urls().empty(); }, 1.0)) << urls().front();
  }
}

// The decided end lets go of the application at once: a start right after it opens a new window
// instead of handing over to the instance that is ending.
TEST_F(E2eQuit, StartingAgainRightAfterTheQuitOpensANewWindow) {
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  const pid_t erster = host_;
  ASSERT_NO_FATAL_FAILURE(js("melden({m: 'fenster.beenden', id: 2})"));
  ASSERT_TRUE(warteBis([&] { return quitZeilen() == 1; }, kFrist));

  hostStatus_.reset();
  host_ = hostStarten({});
  ASSERT_GT(host_, 0);
  EXPECT_TRUE(warteBis([&] { return kernStarts() == 2 || !laeuft(); }))
      << "the second start opened nothing";
  ASSERT_TRUE(laeuft()) << "the second start ended at once (" << endeText()
                        << "): it handed over to the instance that was ending";
  EXPECT_TRUE(warteBis([&] { return geladen() == 2; })) << "the page did not load again";
  EXPECT_TRUE(warteBis([&] { return hauptfensterSuchen(); })) << "no new window";
  busNamenMerken();

  int status = 0;
  EXPECT_TRUE(warteBis([&] { return ::waitpid(erster, &status, WNOHANG) == erster; }))
      << "the first instance did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Ctrl+C or a hang-up in the terminal signals its whole foreground group: the host, which ends
// in order without asking the page, and not the core, which hears of the end from its quit line.
TEST_F(E2eQuit, ATerminalSignalEndsInOrderAndTheCoreGetsQ) {
  for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    vorNeuemStart();
    dateiSchreiben(logPfad_, "");
    ASSERT_NO_FATAL_FAILURE(starten());
    ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
    ASSERT_EQ(::kill(-host_, signal), 0);
    EXPECT_EQ(warteAufEnde(), 0) << endeText();
    // The core took the quit line and then ended by itself.
    EXPECT_TRUE(warteBis([&] { return quitZeilen() == 1; })) << "the core never got Q";
    EXPECT_EQ(log().back(), "Q");
    EXPECT_EQ(schliessenFragen(), 0);
  }
}

TEST_F(E2eQuit, ACoreThatEndsByItselfIsReportedAndTheApplicationStays) {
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

TEST_F(E2eQuit, AMissingCoreIsReportedBeforeThePageLoads) {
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

  // A second start while the alert is up hands over to this instance, which shows nothing more.
  const pid_t erster = host_;
  const pid_t zweiter = hostStarten({});
  int status = -1;
  ASSERT_TRUE(warteBis([&] { return ::waitpid(zweiter, &status, WNOHANG) == zweiter; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(warteBis([&] { return sichtbareFenster() != fenster; }, 2.0))
      << "a second start showed the empty window: " << sichtbareFenster().size() << " windows";
  ASSERT_EQ(host_, erster);

  // A start that failed says so to whoever started it, after the alert.
  tasten(fenster.front(), {"Return"});
  EXPECT_EQ(warteAufEnde(), 1) << endeText();
  EXPECT_TRUE(urls().empty()) << "the page was requested";
  EXPECT_FALSE(fs::exists(logPfad_));
}

TEST_F(E2eQuit, ACoreThatCannotStartIsReportedAndTheRunFails) {
  ohneKern();
  dateiSchreiben(paket_ / "wivonote-kern-x64", "kein Programm");
  fs::permissions(paket_ / "wivonote-kern-x64", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_NO_FATAL_FAILURE(starten());
  std::vector<std::string> fenster;
  ASSERT_TRUE(warteBis([&] {
    fenster = sichtbareFenster();
    return !fenster.empty();
  })) << "no alert";
  tasten(fenster.front(), {"Return"});
  EXPECT_EQ(warteAufEnde(), 1) << endeText();
}

}  // namespace
}  // namespace wivo::e2e
