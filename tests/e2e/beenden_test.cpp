// How the real application ends: asking a ready page, quitting on the page's word or the core's,
// the notice when the core ends by itself, and the alert when there is no core to start.

#include <chrono>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

class E2eQuit : public E2eTest {
 protected:
  int schliessenFragen() const {
    return countSamples(
        [](const Json& p) { return p["e"].text() == "schliessenFragen" && p["d"].isNull(); });
  }

  int quitZeilen() const {
    int n = 0;
    for (auto& zeile : log()) n += zeile == "Q";
    return n;
  }

  void ctrlQ() { keys(mainWindow_, {"ctrl+q"}); }

  // Runs `script` in the page once it has told the core `mark`, in a later task of its own.
  void runLater(std::string_view mark, std::string_view script) {
    js("senden('" + std::string(mark) + "'); setTimeout(() => { " + std::string(script) + " }, 0)");
    ASSERT_TRUE(waitUntil([&] {
      for (const auto& r : rZeilen()) {
        if (r.r == mark) return true;
      }
      return false;
    }));
  }
};

// A page that runs a script for ever cannot answer a quit. About 3 s after it is asked the host
// offers to quit without it; waiting (here: closing the alert with Escape, as the Wait button
// does) keeps the app, asking again shows the alert again, and Quit (Return) ends in order.
TEST_F(E2eQuit, AHungPageGetsTheNotRespondingAlertAndQuitEndsInOrder) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  ASSERT_NO_FATAL_FAILURE(runLater("schleife", "for (;;) {}"));

  const auto asked = std::chrono::steady_clock::now();
  ctrlQ();
  auto alert = waitForDialog(15.0);
  ASSERT_TRUE(alert) << "no alert for the hung page";
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(), 2.5);
  // The harness runs in C.UTF-8, which the app reads as German.
  EXPECT_EQ(xdo({"getwindowname", *alert}).text, "WIVO Note reagiert nicht\n");
  EXPECT_EQ(quitZeilen(), 0);

  keys(*alert, {"Escape"});
  ASSERT_TRUE(waitUntil([&] { return visibleWindow().size() == 1; })) << "the alert stayed";
  EXPECT_FALSE(waitUntil([&] { return visibleWindow().size() > 1 || !runs(); }, 3.5))
      << "the alert came back by itself, or the app ended: " << endText();
  EXPECT_EQ(quitZeilen(), 0);

  ctrlQ();
  alert = waitForDialog(15.0);
  ASSERT_TRUE(alert) << "asked again, the alert did not come again";
  keys(*alert, {"Return"});
  EXPECT_EQ(waitForEnd(), 0) << endText();
  ASSERT_TRUE(waitUntil([&] { return quitZeilen() == 1; }));
  EXPECT_EQ(log().back(), "Q");
}

// A page that is only busy for 2 s answers the quit itself once it is done: no alert.
TEST_F(E2eQuit, APageBusyForTwoSecondsIsAskedAndNeverInterrupted) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  ASSERT_NO_FATAL_FAILURE(
      runLater("beschaeftigt", "const ende = Date.now() + 2000; while (Date.now() < ende) {}"));
  ctrlQ();
  EXPECT_TRUE(waitUntil([&] { return schliessenFragen() == 1; })) << "the page was not asked";
  EXPECT_FALSE(waitUntil([&] { return visibleWindow().size() > 1; }, 4.0))
      << "the busy page got the alert";
  EXPECT_TRUE(runs()) << endText();
  EXPECT_EQ(quitZeilen(), 0);
}

TEST_F(E2eQuit, AReadyPageIsAskedAndEndsTheApplicationItself) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));

  // Two quits from the keyboard and a close of the window: each is refused and asks the page.
  ctrlQ();
  ASSERT_TRUE(waitUntil([&] { return schliessenFragen() == 1; })) << "ctrl+q did not ask the page";
  ctrlQ();
  ASSERT_TRUE(waitUntil([&] { return schliessenFragen() == 2; }));
  ASSERT_TRUE(fensterAufruf("fenster.zu", 2));
  ASSERT_TRUE(waitUntil([&] { return schliessenFragen() == 3; }));
  EXPECT_TRUE(runs());
  EXPECT_EQ(visibleWindow().size(), 1u) << "the window closed although the page was asked";
  EXPECT_EQ(quitZeilen(), 0);

  // The page's answer: a last message, then the quit. The core gets the message before "Q", and
  // "Q" once, as the last line.
  ASSERT_NO_FATAL_FAILURE(js("senden('letzte Worte'); melden({m: 'fenster.beenden', id: 3})"));
  EXPECT_EQ(waitForEnd(), 0) << endText();
  ASSERT_TRUE(waitUntil([&] { return quitZeilen() > 0; }));
  const auto zeilen = log();
  ASSERT_GE(zeilen.size(), 2u);
  EXPECT_EQ(zeilen.back(), "Q");
  EXPECT_EQ(quitZeilen(), 1);
  const auto penultimate = Json::readIn(zeilen[zeilen.size() - 2].substr(1));
  ASSERT_TRUE(penultimate) << zeilen[zeilen.size() - 2];
  EXPECT_EQ((*penultimate)["r"].text(), "letzte Worte");
}

TEST_F(E2eQuit, QuitBeforeThePageIsReadyEndsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(start());
  ctrlQ();
  EXPECT_EQ(waitForEnd(), 0) << endText();
  ASSERT_TRUE(waitUntil([&] { return quitZeilen() == 1; }));
  EXPECT_EQ(log().back(), "Q");
  EXPECT_EQ(schliessenFragen(), 0);
}

TEST_F(E2eQuit, TheCoreCanEndTheApplicationWithoutAskingThePage) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  ASSERT_NO_FATAL_FAILURE(kernWrites(R"(U{"e":"beenden","d":null})"));
  EXPECT_EQ(waitForEnd(), 0) << endText();
  ASSERT_TRUE(waitUntil([&] { return quitZeilen() == 1; }));
  EXPECT_EQ(log().back(), "Q");
  EXPECT_EQ(schliessenFragen(), 0);
  EXPECT_EQ(countSamples([](const Json& p) { return p["e"].text() == "beenden"; }), 0)
      << "the page saw the core's quit line";
}

// Once the end is decided nothing more is carried out: neither a question that the core wrote
// together with its quit line, nor page messages posted in the same turn as the page's quit.
// The core reads on after "Q" here, so that anything sent after it shows in its log.
TEST_F(E2eQuit, NothingIsCarriedOutAfterTheQuitLine) {
  extraEnvironment_.push_back("WIVO_E2E_NACH_Q=lesen");
  for (const bool vomKern : {true, false}) {
    SCOPED_TRACE(vomKern ? "the core's quit" : "the page's quit");
    if (!vomKern) {
      beforeNewStart();
      writeFile(logPath_, "");
    }
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
    if (vomKern) {
      ASSERT_NO_FATAL_FAILURE(kernWrites(
          "zusammen U{\"e\":\"beenden\",\"d\":null}\x1e"
          "H{\"art\":\"oeffnen\",\"p\":{\"ziel\":\"https://e2e.invalid/zu-spaet\"},\"hid\":9}"));
    } else {
      ASSERT_NO_FATAL_FAILURE(
          js("melden({m: 'fenster.beenden', id: 2}); senden('zu spaet'); "
             "melden({m: 'fenster.max', id: 3}); senden('noch spaeter')"));
    }
    EXPECT_EQ(waitForEnd(), 0) << endText();
    // The core sees the end of its input once the host has gone.
    ASSERT_TRUE(waitUntil([&] { return !log().empty() && log().back() == "#eof"; }))
        << log().back();
    const auto zeilen = log();
    ASSERT_GE(zeilen.size(), 2u);
    EXPECT_EQ(zeilen[zeilen.size() - 2], "Q") << "lines went to the core after its quit line";
    EXPECT_EQ(quitZeilen(), 1);
    EXPECT_TRUE(this->zeilen('A').empty()) << "the question was answered";
    // A handler would have been started at once; give it time to write all the same.
    EXPECT_FALSE(waitUntil([&] { return !urls().empty(); }, 1.0)) << urls().front();
  }
}

// The decided end lets go of the application at once: a start right after it opens a new window
// instead of handing over to the instance that is ending.
TEST_F(E2eQuit, StartingAgainRightAfterTheQuitOpensANewWindow) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  const pid_t first = host_;
  ASSERT_NO_FATAL_FAILURE(js("melden({m: 'fenster.beenden', id: 2})"));
  ASSERT_TRUE(waitUntil([&] { return quitZeilen() == 1; }, kDeadline));

  hostStatus_.reset();
  host_ = startHost({});
  ASSERT_GT(host_, 0);
  EXPECT_TRUE(waitUntil([&] { return kernStarts() == 2 || !runs(); }))
      << "the second start opened nothing";
  ASSERT_TRUE(runs()) << "the second start ended at once (" << endText()
                      << "): it handed over to the instance that was ending";
  EXPECT_TRUE(waitUntil([&] { return loaded() == 2; })) << "the page did not load again";
  EXPECT_TRUE(waitUntil([&] { return searchMainWindow(); })) << "no new window";
  rememberBusNames();

  int status = 0;
  EXPECT_TRUE(waitUntil([&] { return ::waitpid(first, &status, WNOHANG) == first; }))
      << "the first instance did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Ctrl+C or a hang-up in the terminal signals its whole foreground group: the host, which ends
// in order without asking the page, and not the core, which hears of the end from its quit line.
TEST_F(E2eQuit, ATerminalSignalEndsInOrderAndTheCoreGetsQ) {
  for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    beforeNewStart();
    writeFile(logPath_, "");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
    ASSERT_EQ(::kill(-host_, signal), 0);
    EXPECT_EQ(waitForEnd(), 0) << endText();
    // The core took the quit line and then ended by itself.
    EXPECT_TRUE(waitUntil([&] { return quitZeilen() == 1; })) << "the core never got Q";
    EXPECT_EQ(log().back(), "Q");
    EXPECT_EQ(schliessenFragen(), 0);
  }
}

TEST_F(E2eQuit, ACoreThatEndsByItselfIsReportedAndTheApplicationStays) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  ASSERT_NO_FATAL_FAILURE(kernWrites("exit 3"));

  const auto notice = waitForDialog();
  ASSERT_TRUE(notice) << "no notice about the core's end";
  EXPECT_TRUE(runs());
  keys(*notice, {"Return"});
  ASSERT_TRUE(waitUntil([&] { return visibleWindow().size() == 1; })) << "the notice stayed";
  EXPECT_TRUE(runs()) << endText();
  EXPECT_EQ(visibleWindow(), std::vector<std::string>{mainWindow_});

  // With the core gone, a quit is carried out at once, without asking the page.
  ctrlQ();
  EXPECT_EQ(waitForEnd(), 0) << endText();
  EXPECT_EQ(kernStarts(), 1) << "the core was started again";
}

TEST_F(E2eQuit, AMissingCoreIsReportedBeforeThePageLoads) {
  // A page that would hand an address to the browser if it were ever requested.
  writeFile(package_ / "ui/index.html",
            "<script>location.href = 'https://e2e.invalid/seite-angefragt'</script>");
  withoutKern();
  ASSERT_NO_FATAL_FAILURE(start());

  std::vector<std::string> window;
  ASSERT_TRUE(waitUntil([&] {
    window = visibleWindow();
    return !window.empty();
  })) << "no alert";
  ASSERT_EQ(window.size(), 1u) << "the main window is shown beside the alert";
  const auto g = geometry(window.front());
  ASSERT_TRUE(g);
  EXPECT_NE(*g, screen()) << "the main window was shown in place of the alert";
  EXPECT_TRUE(runs());

  // A second start while the alert is up hands over to this instance, which shows nothing more.
  const pid_t first = host_;
  const pid_t second = startHost({});
  int status = -1;
  ASSERT_TRUE(waitUntil([&] { return ::waitpid(second, &status, WNOHANG) == second; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(waitUntil([&] { return visibleWindow() != window; }, 2.0))
      << "a second start showed the empty window: " << visibleWindow().size() << " windows";
  ASSERT_EQ(host_, first);

  // A start that failed says so to whoever started it, after the alert.
  keys(window.front(), {"Return"});
  EXPECT_EQ(waitForEnd(), 1) << endText();
  EXPECT_TRUE(urls().empty()) << "the page was requested";
  EXPECT_FALSE(fs::exists(logPath_));
}

TEST_F(E2eQuit, ACoreThatCannotStartIsReportedAndTheRunFails) {
  withoutKern();
  writeFile(package_ / "wivonote-kern-x64", "kein Programm");
  fs::permissions(package_ / "wivonote-kern-x64", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_NO_FATAL_FAILURE(start());
  std::vector<std::string> window;
  ASSERT_TRUE(waitUntil([&] {
    window = visibleWindow();
    return !window.empty();
  })) << "no alert";
  keys(window.front(), {"Return"});
  EXPECT_EQ(waitForEnd(), 1) << endText();
}

}  // namespace
}  // namespace wivo::e2e
