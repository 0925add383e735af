// Developer mode's help with the core and the page's mistakes: the core's standard error, how it
// ended, starting it again, and the lines that name a fault.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/message.h"
#include "corelink/error_relay.h"
#include "shell/kern_end.h"
#include "tests/support/app_harness.h"
#include "tests/support/files.h"

namespace wivo {
namespace {

using test::AppHarness;
using test::Env;
using test::seite;
namespace fs = std::filesystem;

TEST(ErrorZeilen, EachLineIsMarkedAndShownNotObeyed) {
  ErrorZeilen z;
  EXPECT_EQ(z.feed("eins\nzw"), "core: eins\n");
  EXPECT_EQ(z.feed("ei\r\n\x1b[31mrot\x07\n"), "core: zwei\ncore: ?[31mrot?\n");
  // An unfinished last line is written when the output ends.
  EXPECT_EQ(z.feed("ohne Zeilenende"), "");
  EXPECT_EQ(z.feed("", true), "core: ohne Zeilenende\n");
  EXPECT_EQ(z.feed("", true), "");

  // A line longer than the limit is cut there, and what follows is a line of its own.
  ErrorZeilen large;
  const std::string a(ErrorZeilen::kErrorZeileMax + 10, 'a');
  EXPECT_EQ(large.feed(a + "\n"), "core: " + std::string(ErrorZeilen::kErrorZeileMax, 'a') +
                                      "\ncore: " + std::string(10, 'a') + "\n");
}

TEST(KernEnd, TheLineAndThePagesEventSayHow) {
  struct Case {
    std::optional<ProcessEnd> endAt;
    std::string zeile;
    std::string blob;
  };
  const std::vector<Case> cases = {
      {ProcessEnd{false, 0}, "the core ended with exit status 0", R"({"status":0})"},
      {ProcessEnd{false, 3}, "the core ended with exit status 3", R"({"status":3})"},
      {ProcessEnd{true, 9}, "the core was ended by signal 9 (KILL)", R"({"signal":9})"},
      {ProcessEnd{true, 6}, "the core was ended by signal 6 (ABRT)", R"({"signal":6})"},
      {std::nullopt, "the core ended", "null"},
  };
  for (const auto& f : cases) {
    EXPECT_EQ(kernEndZeile(f.endAt), f.zeile);
    EXPECT_EQ(kernEndData(f.endAt), f.blob);
  }
}

TEST(FensterAufrufError, NamesUnknownCommandsAndWrongTypes) {
  struct Case {
    std::string message;
    std::string failure;  // a part of the line; empty: nothing is wrong
  };
  const std::vector<Case> cases = {
      {R"({"m":"fenster.max","id":1})", ""},
      {R"({"m":"fenster.bereit"})", ""},
      {R"({"m":"fenster.groesse","id":2,"p":{"r":"lo"}})", ""},
      {R"({"m":"fenster.groesse","id":2})", ""},
      {R"({"m":"fenster.farbe","id":3,"p":{"hg":"#102030"}})", ""},
      {R"({"m":"fenster.drucken","id":3})", ""},
      {R"({"m":"fenster.kernNeustarten","id":3})", ""},
      {R"({"m":"fenster.maximieren","id":1})", "unknown window command \"fenster.maximieren\""},
      {R"({"m":"fenster.","id":1})", "unknown window command \"fenster.\""},
      {R"({"m":"fenster.max","id":"1"})", "\"id\" is no integer"},
      {R"({"m":"fenster.max","id":1.5})", "\"id\" is no integer"},
      {R"({"m":"fenster.max","id":1,"p":[1]})", "\"p\" is no object"},
      {R"({"m":"fenster.groesse","id":1,"p":{"r":1}})", "\"p.r\" is no text"},
      {R"({"m":"fenster.groesse","id":1,"p":{"r":"oben"}})", "\"p.r\" is no edge"},
      {R"({"m":"fenster.farbe","id":1,"p":{}})", "\"p.hg\" is missing"},
      {R"({"m":"fenster.farbe","id":1,"p":{"hg":16}})", "\"p.hg\" is no text"},
      {R"({"m":"fenster.farbe","id":1,"p":{"hg":"rot"}})", "\"p.hg\" is no colour"},
  };
  for (const auto& f : cases) {
    const auto call = readFensterAufruf(f.message);
    ASSERT_TRUE(call) << f.message;
    const auto failure = fensterAufrufError(*call, true);
    if (f.failure.empty()) {
      EXPECT_FALSE(failure) << f.message << ": " << *failure;
    } else {
      ASSERT_TRUE(failure) << f.message;
      EXPECT_NE(failure->find(f.failure), std::string::npos) << *failure;
    }
  }
  // The restart is known only where it is offered.
  EXPECT_TRUE(fensterAufrufError(*readFensterAufruf(R"({"m":"fenster.kernNeustarten"})"), false));
}

bool hat(const std::vector<std::string>& zeilen, std::string_view part) {
  for (const auto& z : zeilen) {
    if (z.find(part) != std::string::npos) return true;
  }
  return false;
}

const Env kDeveloper{{"WIVONOTE_ENTWICKLER", "1"}};

TEST(KernRestart, AnEndedCoreIsStartedAgainAndThePageToldBothTimes) {
  AppHarness h(kDeveloper);
  h.launched();
  h.kernObject->ends(ProcessEnd{false, 3});
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"e":"kernBeendet","d":{"status":3}})"}));
  EXPECT_TRUE(hat(h.errorOutput, "the core ended with exit status 3"));
  EXPECT_TRUE(hat(h.errorOutput, "Shift+F5"));
  // The notice is as in every run.
  EXPECT_EQ(h.desktop.alerts.size(), 1u);

  auto* alt = h.kernObject;
  h.app->developerRestartCore();
  EXPECT_NE(h.kernObject, alt);
  EXPECT_EQ(h.kern->starts, 2);
  EXPECT_TRUE(h.kern->runs);
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"e":"kernLaeuft","d":null})"}));
  EXPECT_TRUE(hat(h.errorOutput, "the core runs again"));

  // The new core's lines reach the page; the replaced one's do not.
  alt->says(R"(U{"von":"alt"})");
  h.kernObject->says(R"(U{"von":"neu"})");
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"von":"neu"})"}));
  // And the page's messages reach the new one.
  h.app->didReceiveScriptMessage(std::string_view("hallo"));
  EXPECT_EQ(h.sent().back(), R"(R{"r":"hallo","z":null})");
}

TEST(KernRestart, ARunningCoreGetsItsQuitLineAndTheNewOneStartsOnceItHasEnded) {
  AppHarness h(kDeveloper);
  h.launched();
  h.app->bridge().fensterAufruf("bereit", {});
  auto* alt = h.kernObject;
  h.app->didReceiveScriptMessage(std::string_view(R"({"m":"fenster.kernNeustarten","id":4})"));
  EXPECT_EQ(h.sent().back(), "Q");
  EXPECT_EQ(h.kern->starts, 1);
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"id":4,"ok":true,"d":{"max":true}})"}));
  // A second request while the first waits does nothing more.
  h.app->developerRestartCore();
  EXPECT_TRUE(hat(h.errorOutput, "already under way"));

  alt->ends(ProcessEnd{false, 0});
  EXPECT_EQ(h.kern->starts, 2);
  // Its end was the restart's: no notice, no "kernBeendet".
  EXPECT_TRUE(h.desktop.alerts.empty());
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"e":"kernLaeuft","d":null})"}));
  // The application still quits in order: the page is asked, the core runs.
  EXPECT_EQ(h.app->applicationShouldTerminate(), TerminateReply::Cancel);
}

TEST(KernRestart, NotOutsideDeveloperModeNorOnceTheQuitIsDecided) {
  AppHarness h;
  h.launched();
  h.kernObject->ends();
  h.app->developerRestartCore();
  h.app->bridge().fensterAufruf("kernNeustarten", {});
  EXPECT_EQ(h.kern->starts, 1);
  // A normal run says how the core ended too, and the page learns of it.
  EXPECT_TRUE(hat(h.errorOutput, "the core ended"));
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"e":"kernBeendet","d":null})"}));

  AppHarness q(kDeveloper);
  q.launched();
  q.app->bridge().fensterAufruf("beenden", {});
  q.app->developerRestartCore();
  EXPECT_EQ(q.kern->starts, 1);
}

TEST(Diagnose, DeveloperModeNamesTheFaultOnce) {
  AppHarness h(kDeveloper);
  h.launched();
  // (The harness's package has no page, which the launch names.)
  h.errorOutput.clear();
  h.app->didReceiveScriptMessage(std::string_view(R"({"m":"fenster.maximieren","id":7})"));
  // The reply is as ever.
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"id":7,"ok":true,"d":{"max":true}})"}));
  h.kernObject->says("Ukein JSON");
  EXPECT_TRUE(seite(h).empty());
  const std::vector<std::string> expected = {
      "window call: unknown window command \"fenster.maximieren\" (answered as ever, nothing "
      "done)",
      "a U line of the core is not one JSON value and was dropped: Ukein JSON"};
  EXPECT_EQ(h.errorOutput, expected);

  AppHarness normal;
  normal.launched();
  normal.app->didReceiveScriptMessage(std::string_view(R"({"m":"fenster.maximieren","id":7})"));
  normal.kernObject->says("Ukein JSON");
  EXPECT_TRUE(normal.errorOutput.empty());
}

TEST(Diagnose, ANormalRunSaysTheDeveloperVariablesWereIgnored) {
  AppHarness h(Env{{"WIVONOTE_UI", "/src/seite"}, {"WIVONOTE_KERN", "/src/kern"}});
  h.launched();
  EXPECT_EQ(h.errorOutput,
            (std::vector<std::string>{
                "WIVONOTE_UI is set and was ignored: it is read in developer mode only "
                "(WIVONOTE_ENTWICKLER=1)",
                "WIVONOTE_KERN is set and was ignored: it is read in developer mode only "
                "(WIVONOTE_ENTWICKLER=1)"}));
  AppHarness e(Env{{"WIVONOTE_ENTWICKLER", "1"}, {"WIVONOTE_UI", "/src/seite"}});
  e.launched();
  EXPECT_FALSE(hat(e.errorOutput, "ignored"));
}

TEST(Diagnose, APageThatDoesNotAnswerTheCloseRequestIsNamedOnceAfterTenSeconds) {
  const std::string zeile =
      "the page was asked to close and has not answered (no fenster.beenden within 10 s of "
      "schliessenFragen)";
  AppHarness h(kDeveloper);
  h.launched();
  h.errorOutput.clear();
  h.app->bridge().fensterAufruf("bereit", {});
  EXPECT_EQ(h.app->applicationShouldTerminate(), TerminateReply::Cancel);
  h.queue.advance(5);
  // Asked again while the first request waits: still one line.
  EXPECT_FALSE(h.app->windowShouldClose());
  h.queue.advance(4.9);
  EXPECT_TRUE(h.errorOutput.empty());
  h.queue.advance(0.2);
  EXPECT_EQ(h.errorOutput, std::vector<std::string>{zeile});
  h.queue.advance(30);
  EXPECT_EQ(h.errorOutput.size(), 1u);

  // A page that answers in time is not named; nor is any page outside developer mode.
  AppHarness a(kDeveloper);
  a.launched();
  a.app->bridge().fensterAufruf("bereit", {});
  a.app->applicationShouldTerminate();
  a.queue.advance(3);
  a.app->bridge().fensterAufruf("beenden", {});
  a.queue.advance(20);
  EXPECT_FALSE(hat(a.errorOutput, "has not answered"));
  AppHarness n;
  n.launched();
  n.app->bridge().fensterAufruf("bereit", {});
  n.app->applicationShouldTerminate();
  n.queue.advance(20);
  EXPECT_TRUE(n.errorOutput.empty());
}

TEST(Diagnose, AFolderWithoutIndexHtmlShowsAPlainPageInDeveloperMode) {
  const support::TempFolder ui;
  AppHarness h(Env{{"WIVONOTE_ENTWICKLER", "1"}, {"WIVONOTE_UI", (ui / "a<b").string()}});
  fs::create_directory(ui / "a<b");
  h.launched();
  EXPECT_TRUE(h.web().loads.empty());
  ASSERT_EQ(h.web().alternate.size(), 1u);
  EXPECT_EQ(h.web().alternate[0].second, "wivo://app/index.html");
  EXPECT_NE(h.web().alternate[0].first.find("a&lt;b</code> has no <code>index.html"),
            std::string::npos);
  EXPECT_EQ(h.errorOutput, std::vector<std::string>{"the interface folder " +
                                                    (ui / "a<b").string() + " has no index.html"});

  support::writeFile(ui / "a<b/index.html", "<p>da</p>");
  AppHarness there(Env{{"WIVONOTE_ENTWICKLER", "1"}, {"WIVONOTE_UI", (ui / "a<b").string()}});
  there.launched();
  EXPECT_EQ(there.web().loads, std::vector<std::string>{"wivo://app/index.html"});
  EXPECT_TRUE(there.web().alternate.empty());

  // A normal run loads the start page as ever (here the package has no ui/ at all).
  AppHarness normal;
  normal.launched();
  EXPECT_EQ(normal.web().loads, std::vector<std::string>{"wivo://app/index.html"});
}

}  // namespace
}  // namespace wivo
