/*
 * Drives a whole app through launch, quit requests and the end of the core, and judges it by what
 * the fakes recorded: scripts given to the page, lines sent to the core, alerts, and one desktop
 * log that shows the order of steps. The tests build their own AppHarness, and nearly all call
 * launched() before anything else is expected of it. Whether the page has reported "bereit" and
 * whether the core still runs decide if a quit request becomes a question or ends the app. The
 * records grow from the harness's creation on, so a test that needs exact lines clears sent() or
 * notes a count just before its trigger.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/app_harness.h"
#include "tests/support/files.h"

namespace wivo::test {
namespace {

// How often the page was asked, over all scripts it was given, alone or in a batch.
int fragen(AppHarness& h) {
  int n = 0;
  // The two spellings differ from their first call name on, so one question cannot match both and
  // be counted twice.
  for (const std::string_view frage :
       {R"(window.wivoEingang({"e":"schliessenFragen","d":null}))",
        R"(window.__wivoAufruf({"e":"schliessenFragen","d":null}))"}) {
    for (const auto& s : h.scripts()) {
      // The search goes on at pos + 1 instead of stopping at the first hit: a batch script that
      // holds the question twice adds 2.
      for (auto pos = s.find(frage); pos != std::string::npos; pos = s.find(frage, pos + 1)) ++n;
    }
  }
  return n;
}
// Compares whole lines, so a forwarded message that merely contains a Q does not count.
int quits(AppHarness& h) {
  return static_cast<int>(std::count(h.sent().begin(), h.sent().end(), "Q"));
}

// The first two are wishes of the desktop that a ready page may be asked about; the last two come
// from the page or the core as a decision already made and are not asked about. The failure trace
// prints the value as a number, so the order matters when reading it: anfrage=2 is WindowBeenden.
enum class Request { Beenden, Close, WindowBeenden, KernBeenden };

void place(AppHarness& h, Request a) {
  switch (a) {
    case Request::Beenden:
      h.desktop.terminate();
      break;
    case Request::Close:
      h.window().performClose();
      break;
    // Enters at the bridge, below the parsing of page messages; other tests send the same request
    // as the message "fenster.beenden".
    case Request::WindowBeenden:
      h.app->bridge().fensterAufruf("beenden", {});
      break;
    case Request::KernBeenden:
      h.kernObject->says(R"(U{"e":"beenden","d":null})");
      break;
  }
}

TEST(Quitting, EachRequestInEachStateAsksThePageOrEnds) {
  struct Case {
    bool bereit;
    bool kernLaeuft;
    Request request;
    bool asked;  // "schliessenFragen" sent, request refused
    int q;       // quit lines sent
  };
  // The page is asked in just two rows: it is ready, the core runs, and the request is Beenden or
  // Close. A missing "bereit" or an ended core turns the same request into an immediate end. "Q"
  // is expected even with the core gone, since the fake still records the line. KernBeenden has no
  // row with an ended core, which could not say it.
  const std::vector<Case> cases = {
      {true, true, Request::Beenden, true, 0},
      {true, true, Request::Close, true, 0},
      {true, true, Request::WindowBeenden, false, 1},
      {true, true, Request::KernBeenden, false, 1},
      {false, true, Request::Beenden, false, 1},
      {false, true, Request::Close, false, 1},
      {false, true, Request::WindowBeenden, false, 1},
      {false, true, Request::KernBeenden, false, 1},
      {true, false, Request::Beenden, false, 1},
      {true, false, Request::Close, false, 1},
      {true, false, Request::WindowBeenden, false, 1},
      {false, false, Request::Close, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "bereit=" << c.bereit << " laeuft=" << c.kernLaeuft
                                      << " anfrage=" << static_cast<int>(c.request));
    AppHarness h;
    h.launched();
    if (c.bereit) h.app->bridge().fensterAufruf("bereit", {});
    if (!c.kernLaeuft) h.kernObject->ends();
    // Cleared after the setup, so that the count below belongs to the request alone.
    h.sent().clear();
    // Launching already brings the window forward, so only growth over this count shows that the
    // request did it.
    const int fronts = h.window().orderFrontCount;

    place(h, c.request);

    EXPECT_EQ(fragen(h), c.asked ? 1 : 0);
    // Asking and ending exclude each other: a row either leaves the app running with one question,
    // or terminates once with the end decided.
    EXPECT_EQ(h.desktop.terminatedNow, c.asked ? 0 : 1);
    EXPECT_EQ(h.app->endDecided(), !c.asked);
    EXPECT_EQ(quits(h), c.q);
    if (c.asked) {
      EXPECT_GT(h.window().orderFrontCount, fronts);  // the window comes forward
    }
  }
}

TEST(Quitting, AskedTwiceThenThePageQuitsWithExactlyOneQ) {
  AppHarness h;
  h.launched();
  h.app->bridge().fensterAufruf("bereit", {});
  // An unanswered question does not block the next one: the menu and the close button each ask,
  // which makes 2, and neither ends the app or closes the window.
  h.desktop.terminate();
  h.window().performClose();
  EXPECT_EQ(fragen(h), 2);
  EXPECT_EQ(h.desktop.terminatedNow, 0);
  EXPECT_FALSE(h.window().closed);

  // The page's own decision ends the app without a further question, so the count stays at 2.
  h.app->didReceiveScriptMessage(R"({"m":"fenster.beenden","id":4})");
  EXPECT_EQ(quits(h), 1);
  EXPECT_EQ(h.sent().back(), "Q");
  EXPECT_EQ(h.desktop.terminatedNow, 1);
  EXPECT_EQ(fragen(h), 2);
}

TEST(Quitting, LinesQueuedBeforeQuitGoOutBeforeQ) {
  AppHarness h;
  h.launched();
  h.app->bridge().fensterAufruf("bereit", {});
  h.app->didReceiveScriptMessage("speichern bitte");
  h.app->didReceiveScriptMessage(R"({"m":"fenster.beenden","id":1})");
  // Nothing was cleared here, so the size also shows that neither the launch nor "bereit" sent the
  // core a line. The check must abort, as both entries are indexed next.
  ASSERT_EQ(h.sent().size(), 2u);
  // A message that is not a marked one goes to the core as text in "r"; "z" is null because no
  // drop came with it.
  EXPECT_EQ(h.sent()[0], R"(R{"r":"speichern bitte","z":null})");
  EXPECT_EQ(h.sent()[1], "Q");
}

// Whatever decides the end, what was still waiting in the same turn is not carried out: the core's
// later lines, the page's later messages, the answer of a dialog that closes afterwards. The name
// of the instance is given up before the core hears "Q", and "Q" is the last line it gets.
TEST(Quitting, NothingIsCarriedOutOnceTheEndIsDecided) {
  enum class Trigger { KernBeenden, WindowBeenden, MenuBeforeBereit, Signal };
  for (const auto trigger :
       {Trigger::KernBeenden, Trigger::WindowBeenden, Trigger::MenuBeforeBereit, Trigger::Signal}) {
    SCOPED_TRACE(static_cast<int>(trigger));
    AppHarness h;
    h.launched();
    // Without "bereit" the menu's request ends the app at once; with it, the page would be asked
    // and the end would stay undecided.
    if (trigger != Trigger::MenuBeforeBereit) h.app->bridge().fensterAufruf("bereit", {});
    // A dialog that is still open when the end comes.
    h.kernObject->says(R"(H{"art":"ordner","p":{},"hid":1})");
    // Must hold before going on, because endSheet(0, ...) below closes this very dialog.
    ASSERT_EQ(h.desktop.sheets.size(), 1u);
    h.sent().clear();
    // Taken after the dialog opened and before the trigger, so any growth comes from the end
    // itself or from what arrives too late.
    const std::size_t scripts = h.scripts().size();
    const std::size_t rahmen = h.window().frameSets.size();

    switch (trigger) {
      case Trigger::KernBeenden:
        h.kernObject->says(R"(U{"e":"beenden","d":null})");
        break;
      case Trigger::WindowBeenden:
        h.app->didReceiveScriptMessage(R"({"m":"fenster.beenden","id":1})");
        break;
      case Trigger::MenuBeforeBereit:
        h.desktop.terminate();
        break;
      case Trigger::Signal:
        h.app->applicationMustTerminate();
        break;
    }
    ASSERT_EQ(h.desktop.terminatedNow, 1);
    ASSERT_EQ(h.sent(), std::vector<std::string>{"Q"});

    // Each late arrival would leave its own trace if carried out: an opened URI, a new sheet, a
    // script for the page, a line to the core, a changed window frame. The dialog's answer would
    // appear as an "A" line for hid 1.
    h.kernObject->says(R"(H{"art":"oeffnen","p":{"ziel":"https://example.org/"},"hid":2})");
    h.kernObject->says(R"(H{"art":"speichern","p":{},"hid":3})");
    h.kernObject->says(R"(U{"e":"zuSpaet","d":null})");
    h.app->didReceiveScriptMessage("zu spaet");
    h.app->didReceiveScriptMessage(R"({"m":"fenster.max","id":2})");
    h.app->applicationOpenURLs({"file:///tmp/zu-spaet.txt"});
    h.desktop.endSheet(0, 1, {"/tmp/gewaehlt"});

    EXPECT_EQ(h.sent(), std::vector<std::string>{"Q"});
    EXPECT_TRUE(h.desktop.openedURIs.empty());
    // Empty means two things: the old dialog is closed, and the late "speichern" question opened
    // no new one.
    EXPECT_TRUE(h.desktop.sheets.empty());
    EXPECT_EQ(h.scripts().size(), scripts) << h.scripts().back();
    EXPECT_EQ(h.window().frameSets.size(), rahmen);
    const auto& log = h.desktop.log;
    const auto release = std::find(log.begin(), log.end(), "relinquish");
    // Guards the comparison below, which says nothing useful if the name was never given up.
    ASSERT_NE(release, log.end());
    EXPECT_LT(release, std::find(log.begin(), log.end(), "senden:Q"));
    EXPECT_EQ(h.desktop.relinquished, 1);
  }
}

// A terminal's Ctrl+C or hang-up finds no one to ask: a ready page is not asked, the core gets "Q".
TEST(Quitting, TheSystemsEndQuitsWithoutAskingThePage) {
  AppHarness h;
  h.launched();
  h.app->bridge().fensterAufruf("bereit", {});
  h.sent().clear();
  // Unlike terminate(), which would ask a page in this state, this call decides the end by itself.
  h.app->applicationMustTerminate();
  EXPECT_EQ(fragen(h), 0);
  EXPECT_EQ(h.sent(), std::vector<std::string>{"Q"});
  EXPECT_EQ(h.desktop.terminatedNow, 1);
  EXPECT_TRUE(h.app->endDecided());
}

TEST(CoreEnd, NoticeInTheLanguageOfTheMomentThenTheNextRequestQuits) {
  AppHarness h(Env{{"LANG", "en_GB.UTF-8"}});
  h.launched();
  h.app->bridge().fensterAufruf("bereit", {});
  h.kernObject->ends();
  ASSERT_EQ(h.desktop.alerts.size(), 1u);
  EXPECT_EQ(h.desktop.alerts[0],
            "The core of WIVO Note has stopped. Please restart the program. Details are in "
            "fehler.log.");
  EXPECT_EQ(h.desktop.alertMessage, "WIVO Note");
  EXPECT_EQ(h.desktop.alertButton, "OK");
  // The notice alone does not quit; the user still has to ask.
  EXPECT_EQ(h.desktop.terminatedNow, 0);

  // The page is still marked ready, but with the core gone the request is not put to it.
  h.desktop.terminate();
  EXPECT_EQ(fragen(h), 0);
  EXPECT_EQ(h.desktop.terminatedNow, 1);
}

TEST(CoreEnd, GermanNoticeAndNoNoticeOnceQuittingWasDecided) {
  AppHarness h;
  h.launched();
  h.kernObject->ends();
  EXPECT_EQ(h.desktop.alerts,
            std::vector<std::string>{"Der Kern von WIVO Note wurde beendet. Bitte das Programm neu "
                                     "starten. Einzelheiten stehen in fehler.log."});

  // Here the end was decided first, so the core's stop is the expected outcome and needs no
  // notice.
  AppHarness h2;
  h2.launched();
  h2.app->bridge().fensterAufruf("beenden", {});
  h2.kernObject->ends();
  EXPECT_TRUE(h2.desktop.alerts.empty());
}

TEST(Launch, RunsItsStepsInOrder) {
  // Declared before the harness and so destroyed after it; the settings file has to exist before
  // launched() picks the window's colour.
  const support::TempFolder blob;
  support::writeFile(blob / "einstellungen.json", R"({"hgFarbe":"#102030"})");
  AppHarness h(Env{{"WIVONOTE_DATEN", blob.path().string()}});
  h.desktop.mainScreen = Frame{0, 40, 1600, 860};
  h.launched();

  const auto& log = h.desktop.log;
  // Gives the log's size for an entry that is missing, which is larger than any real position.
  auto pos = [&](const std::string& e) {
    return std::find(log.begin(), log.end(), e) - log.begin();
  };
  // The core starts right after the menu, before WebKit's part of the launch, and the page is
  // requested before the window is shown.
  EXPECT_EQ(log.front(), "menu");
  EXPECT_LT(pos("menu"), pos("starten"));
  EXPECT_LT(pos("starten"), pos("window"));
  EXPECT_LT(pos("window"), pos("webview"));
  EXPECT_LT(pos("webview"), pos("load"));
  EXPECT_LT(pos("load"), pos("front"));
  EXPECT_LT(pos("front"), pos("activate"));
  // Closes the chain: each position is below the next and the last is below the size, so every
  // step named was really logged.
  EXPECT_LT(pos("activate"), std::ssize(log));
  // The callbacks have to be in place by the time the core starts, or its first lines would have
  // no receiver.
  EXPECT_TRUE(h.kern->callbacksSetAtStart);

  EXPECT_EQ(h.web().loads, std::vector<std::string>{"wivo://app/index.html"});
  EXPECT_EQ(h.web().loadTimeout, 60.0);
  EXPECT_EQ(h.window().settings.title, "WIVO Note");
  EXPECT_EQ(h.window().frame(), (Frame{0, 40, 1600, 860}));
  // "#102030" is read in pairs of hex digits: 16/255, 32/255 and 48/255, with full opacity.
  EXPECT_EQ(h.window().background, (Colour{0x10 / 255.0, 0x20 / 255.0, 0x30 / 255.0, 1}));
  EXPECT_TRUE(h.window().shown);
  EXPECT_TRUE(h.sent().empty());  // no files were waiting
}

TEST(Launch, WithoutAScreenTheWindowIs1400By880AtTheOrigin) {
  AppHarness h;
  h.desktop.mainScreen.reset();
  h.launched();
  EXPECT_EQ(h.window().frame(), (Frame{0, 0, 1400, 880}));
  EXPECT_EQ(h.window().settings.contentRect, (Frame{0, 0, 1400, 880}));
}

TEST(Launch, DeveloperExtrasOnlyForExactlyOne) {
  // "01" and "true" rule out reading the value as a number or a truth word. The empty text and the
  // unset variable are separate cases, since only the former puts the name in the environment.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"1", true}, {"true", false}, {"01", false}, {"", false}, {std::nullopt, false}};
  for (const auto& [value, expected] : cases) {
    std::map<std::string, std::string> env;
    if (value) env["WIVONOTE_ENTWICKLER"] = *value;
    AppHarness h(env);
    h.launched();
    EXPECT_EQ(h.web().settings.developerExtras, expected) << value.value_or("(unset)");
  }
}

TEST(Launch, ThePagesStorageGoesWithAChosenDataFolder) {
  // Only a data folder set by WIVONOTE_DATEN is a profile of its own; without one the desktop
  // keeps the storage under the application's id.
  AppHarness own(Env{{"WIVONOTE_DATEN", "/tmp/profil b"}});
  own.launched();
  EXPECT_EQ(own.web().settings.storageFolder, "/tmp/profil b/Webspeicher");
  // An empty WIVONOTE_DATEN counts as unset, and XDG_DATA_HOME does not make a profile either.
  for (const Env& env : {Env{}, Env{{"WIVONOTE_DATEN", ""}}, Env{{"XDG_DATA_HOME", "/tmp/x"}}}) {
    AppHarness h(env);
    h.launched();
    EXPECT_EQ(h.web().settings.storageFolder, "");
  }
}

TEST(Launch, FilesOpenedBeforeTheStartGoOutAsOneLine) {
  AppHarness h;
  // Only file URLs become paths: the web address is dropped, %20 turns into a space, and both
  // calls end up in one line in the order they came.
  h.app->applicationOpenURLs({"file:///tmp/eins.txt", "https://example.org/"});
  h.app->applicationOpenURLs({"file:///tmp/zwei%20drei.txt"});
  EXPECT_TRUE(h.sent().empty());
  h.launched();
  EXPECT_EQ(h.sent(), std::vector<std::string>{R"(O["/tmp/eins.txt","/tmp/zwei drei.txt"])"});
  // The start line is sent right after the start, before the page is requested.
  const auto& log = h.desktop.log;
  EXPECT_LT(std::find(log.begin(), log.end(), "starten"),
            std::find(log.begin(), log.end(), R"(senden:O["/tmp/eins.txt","/tmp/zwei drei.txt"])"));
}

TEST(Launch, AFailedStartIsShownAndQuitsBeforeAnythingIsShown) {
  for (const bool english : {false, true}) {
    AppHarness h(english ? std::map<std::string, std::string>{{"LANG", "en_US.UTF-8"}}
                         : std::map<std::string, std::string>{});
    // Set before launched(), which is where the core's start is tried.
    h.kern->startError = Error{"WIVO Note", 1, "wivonote-kern-x64 fehlt im Programmpaket."};
    h.app->applicationOpenURLs({"file:///tmp/wartet.txt"});
    h.launched();

    const std::string text = std::string(english ? "WIVO Note could not start: "
                                                 : "WIVO Note ließ sich nicht starten: ") +
                             "wivonote-kern-x64 fehlt im Programmpaket.";
    EXPECT_EQ(h.desktop.alerts, std::vector<std::string>{text});
    // Neither window nor web view is made, so nothing is shown and no page is requested.
    EXPECT_EQ(h.desktop.window, nullptr);
    EXPECT_EQ(h.desktop.web, nullptr);
    EXPECT_EQ(h.desktop.terminatedNow, 1);
    EXPECT_EQ(h.app->exitStatus(), kStartErrorStatus);
    // A reference, so the count of "front" at the end also covers what the reopen request logs.
    const auto& log = h.desktop.log;
    EXPECT_LT(std::find(log.begin(), log.end(), "alert:" + text),
              std::find(log.begin(), log.end(), "terminate"));
    // The waiting file never reaches a core that did not start.
    EXPECT_EQ(
        std::count_if(h.sent().begin(), h.sent().end(), [](auto& l) { return l.starts_with("O"); }),
        0);
    // A second start while the alert is up brings nothing forward.
    h.app->applicationShouldHandleReopen(false);
    EXPECT_EQ(h.desktop.window, nullptr);
    EXPECT_EQ(std::count(log.begin(), log.end(), "front"), 0);
  }
}

TEST(Launch, ADropOnTheViewGoesWithTheNextMarkedMessage) {
  AppHarness h;
  h.launched();
  h.queue.advance(5);
  // The drop sends nothing by itself; its paths wait for a message marked "#drop" and travel in
  // "z". Nothing follows the mark here, so "r" is empty. A URL with the host localhost gives the
  // same kind of path as one without a host.
  h.web().dropped({"file:///tmp/a", "file://localhost/tmp/b"});
  h.queue.advance(9.75);
  h.app->didReceiveScriptMessage("#drop");
  EXPECT_EQ(h.sent(), std::vector<std::string>{R"(R{"r":"","z":{"pfade":["/tmp/a","/tmp/b"]}})"});
}

TEST(AppState, FreshAppHasItsInitialValues) {
  AppHarness h(Env{{"WIVONOTE_DATEN", "/tmp/x"}});
  const App& app = *h.app;
  EXPECT_FALSE(app.endDecided());
  EXPECT_EQ(app.datenOrdner, "/tmp/x");
  h.env["WIVONOTE_DATEN"] = "/tmp/y";  // read once, at construction
  EXPECT_EQ(app.datenOrdner, "/tmp/x");
  // Compares addresses: both calls return a reference to the same object, not a fresh copy.
  EXPECT_EQ(&app.uiFolder(), &app.uiFolder());
  EXPECT_EQ(app.uiFolder(), "/nonexistent-package/ui");
}

}  // namespace
}  // namespace wivo::test
