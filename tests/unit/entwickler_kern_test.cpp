// Developer mode's help with the core and the page's mistakes: the core's standard error, how it
// ended, starting it again, and the lines that name a fault.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/nachricht.h"
#include "corelink/fehler_weiterleitung.h"
#include "shell/kern_ende.h"
#include "tests/support/app_harness.h"
#include "tests/support/files.h"

namespace wivo {
namespace {

using test::AppHarness;
using test::Env;
using test::seite;
namespace fs = std::filesystem;

TEST(FehlerZeilen, EachLineIsMarkedAndShownNotObeyed) {
  FehlerZeilen z;
  EXPECT_EQ(z.weiter("eins\nzw"), "core: eins\n");
  EXPECT_EQ(z.weiter("ei\r\n\x1b[31mrot\x07\n"), "core: zwei\ncore: ?[31mrot?\n");
  // An unfinished last line is written when the output ends.
  EXPECT_EQ(z.weiter("ohne Zeilenende"), "");
  EXPECT_EQ(z.weiter("", true), "core: ohne Zeilenende\n");
  EXPECT_EQ(z.weiter("", true), "");

  // A line longer than the limit is cut there, and what follows is a line of its own.
  FehlerZeilen lang;
  const std::string a(FehlerZeilen::kFehlerZeileMax + 10, 'a');
  EXPECT_EQ(lang.weiter(a + "\n"), "core: " + std::string(FehlerZeilen::kFehlerZeileMax, 'a') +
                                       "\ncore: " + std::string(10, 'a') + "\n");
}

TEST(KernEnde, TheLineAndThePagesEventSayHow) {
  struct Fall {
    std::optional<ProzessEnde> ende;
    std::string zeile;
    std::string daten;
  };
  const std::vector<Fall> faelle = {
      {ProzessEnde{false, 0}, "the core ended with exit status 0", R"({"status":0})"},
      {ProzessEnde{false, 3}, "the core ended with exit status 3", R"({"status":3})"},
      {ProzessEnde{true, 9}, "the core was ended by signal 9 (KILL)", R"({"signal":9})"},
      {ProzessEnde{true, 6}, "the core was ended by signal 6 (ABRT)", R"({"signal":6})"},
      {std::nullopt, "the core ended", "null"},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(kernEndeZeile(f.ende), f.zeile);
    EXPECT_EQ(kernEndeDaten(f.ende), f.daten);
  }
}

TEST(FensterAufrufFehler, NamesUnknownCommandsAndWrongTypes) {
  struct Fall {
    std::string nachricht;
    std::string fehler;  // a part of the line; empty: nothing is wrong
  };
  const std::vector<Fall> faelle = {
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
  for (const auto& f : faelle) {
    const auto aufruf = fensterAufrufLesen(f.nachricht);
    ASSERT_TRUE(aufruf) << f.nachricht;
    const auto fehler = fensterAufrufFehler(*aufruf, true);
    if (f.fehler.empty()) {
      EXPECT_FALSE(fehler) << f.nachricht << ": " << *fehler;
    } else {
      ASSERT_TRUE(fehler) << f.nachricht;
      EXPECT_NE(fehler->find(f.fehler), std::string::npos) << *fehler;
    }
  }
  // The restart is known only where it is offered.
  EXPECT_TRUE(fensterAufrufFehler(*fensterAufrufLesen(R"({"m":"fenster.kernNeustarten"})"), false));
}

bool hat(const std::vector<std::string>& zeilen, std::string_view teil) {
  for (const auto& z : zeilen) {
    if (z.find(teil) != std::string::npos) return true;
  }
  return false;
}

const Env kEntwickler{{"WIVONOTE_ENTWICKLER", "1"}};

TEST(KernNeustart, AnEndedCoreIsStartedAgainAndThePageToldBothTimes) {
  AppHarness h(kEntwickler);
  h.launched();
  h.kernObjekt->ends(ProzessEnde{false, 3});
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"e":"kernBeendet","d":{"status":3}})"}));
  EXPECT_TRUE(hat(h.fehlerAusgabe, "the core ended with exit status 3"));
  EXPECT_TRUE(hat(h.fehlerAusgabe, "Shift+F5"));
  // The notice is as in every run.
  EXPECT_EQ(h.desktop.alerts.size(), 1u);

  auto* alt = h.kernObjekt;
  h.app->developerRestartCore();
  EXPECT_NE(h.kernObjekt, alt);
  EXPECT_EQ(h.kern->starts, 2);
  EXPECT_TRUE(h.kern->laeuft);
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"e":"kernLaeuft","d":null})"}));
  EXPECT_TRUE(hat(h.fehlerAusgabe, "the core runs again"));

  // The new core's lines reach the page; the replaced one's do not.
  alt->says(R"(U{"von":"alt"})");
  h.kernObjekt->says(R"(U{"von":"neu"})");
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"von":"neu"})"}));
  // And the page's messages reach the new one.
  h.app->didReceiveScriptMessage(std::string_view("hallo"));
  EXPECT_EQ(h.sent().back(), R"(R{"r":"hallo","z":null})");
}

TEST(KernNeustart, ARunningCoreGetsItsQuitLineAndTheNewOneStartsOnceItHasEnded) {
  AppHarness h(kEntwickler);
  h.launched();
  h.app->bruecke().fensterAufruf("bereit", {});
  auto* alt = h.kernObjekt;
  h.app->didReceiveScriptMessage(std::string_view(R"({"m":"fenster.kernNeustarten","id":4})"));
  EXPECT_EQ(h.sent().back(), "Q");
  EXPECT_EQ(h.kern->starts, 1);
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"id":4,"ok":true,"d":{"max":true}})"}));
  // A second request while the first waits does nothing more.
  h.app->developerRestartCore();
  EXPECT_TRUE(hat(h.fehlerAusgabe, "already under way"));

  alt->ends(ProzessEnde{false, 0});
  EXPECT_EQ(h.kern->starts, 2);
  // Its end was the restart's: no notice, no "kernBeendet".
  EXPECT_TRUE(h.desktop.alerts.empty());
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"e":"kernLaeuft","d":null})"}));
  // The application still quits in order: the page is asked, the core runs.
  EXPECT_EQ(h.app->applicationShouldTerminate(), TerminateReply::Cancel);
}

TEST(KernNeustart, NotOutsideDeveloperModeNorOnceTheQuitIsDecided) {
  AppHarness h;
  h.launched();
  h.kernObjekt->ends();
  h.app->developerRestartCore();
  h.app->bruecke().fensterAufruf("kernNeustarten", {});
  EXPECT_EQ(h.kern->starts, 1);
  // A normal run says how the core ended too, and the page learns of it.
  EXPECT_TRUE(hat(h.fehlerAusgabe, "the core ended"));
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"e":"kernBeendet","d":null})"}));

  AppHarness q(kEntwickler);
  q.launched();
  q.app->bruecke().fensterAufruf("beenden", {});
  q.app->developerRestartCore();
  EXPECT_EQ(q.kern->starts, 1);
}

TEST(Diagnose, DeveloperModeNamesTheFaultOnce) {
  AppHarness h(kEntwickler);
  h.launched();
  // (The harness's package has no page, which the launch names.)
  h.fehlerAusgabe.clear();
  h.app->didReceiveScriptMessage(std::string_view(R"({"m":"fenster.maximieren","id":7})"));
  // The reply is as ever.
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"id":7,"ok":true,"d":{"max":true}})"}));
  h.kernObjekt->says("Ukein JSON");
  EXPECT_TRUE(seite(h).empty());
  const std::vector<std::string> erwartet = {
      "window call: unknown window command \"fenster.maximieren\" (answered as ever, nothing "
      "done)",
      "a U line of the core is not one JSON value and was dropped: Ukein JSON"};
  EXPECT_EQ(h.fehlerAusgabe, erwartet);

  AppHarness normal;
  normal.launched();
  normal.app->didReceiveScriptMessage(std::string_view(R"({"m":"fenster.maximieren","id":7})"));
  normal.kernObjekt->says("Ukein JSON");
  EXPECT_TRUE(normal.fehlerAusgabe.empty());
}

TEST(Diagnose, ANormalRunSaysTheDeveloperVariablesWereIgnored) {
  AppHarness h(Env{{"WIVONOTE_UI", "/src/seite"}, {"WIVONOTE_KERN", "/src/kern"}});
  h.launched();
  EXPECT_EQ(h.fehlerAusgabe,
            (std::vector<std::string>{
                "WIVONOTE_UI is set and was ignored: it is read in developer mode only "
                "(WIVONOTE_ENTWICKLER=1)",
                "WIVONOTE_KERN is set and was ignored: it is read in developer mode only "
                "(WIVONOTE_ENTWICKLER=1)"}));
  AppHarness e(Env{{"WIVONOTE_ENTWICKLER", "1"}, {"WIVONOTE_UI", "/src/seite"}});
  e.launched();
  EXPECT_FALSE(hat(e.fehlerAusgabe, "ignored"));
}

TEST(Diagnose, APageThatDoesNotAnswerTheCloseRequestIsNamedOnceAfterTenSeconds) {
  const std::string zeile =
      "the page was asked to close and has not answered (no fenster.beenden within 10 s of "
      "schliessenFragen)";
  AppHarness h(kEntwickler);
  h.launched();
  h.fehlerAusgabe.clear();
  h.app->bruecke().fensterAufruf("bereit", {});
  EXPECT_EQ(h.app->applicationShouldTerminate(), TerminateReply::Cancel);
  h.queue.advance(5);
  // Asked again while the first request waits: still one line.
  EXPECT_FALSE(h.app->windowShouldClose());
  h.queue.advance(4.9);
  EXPECT_TRUE(h.fehlerAusgabe.empty());
  h.queue.advance(0.2);
  EXPECT_EQ(h.fehlerAusgabe, std::vector<std::string>{zeile});
  h.queue.advance(30);
  EXPECT_EQ(h.fehlerAusgabe.size(), 1u);

  // A page that answers in time is not named; nor is any page outside developer mode.
  AppHarness a(kEntwickler);
  a.launched();
  a.app->bruecke().fensterAufruf("bereit", {});
  a.app->applicationShouldTerminate();
  a.queue.advance(3);
  a.app->bruecke().fensterAufruf("beenden", {});
  a.queue.advance(20);
  EXPECT_FALSE(hat(a.fehlerAusgabe, "has not answered"));
  AppHarness n;
  n.launched();
  n.app->bruecke().fensterAufruf("bereit", {});
  n.app->applicationShouldTerminate();
  n.queue.advance(20);
  EXPECT_TRUE(n.fehlerAusgabe.empty());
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
  EXPECT_EQ(h.fehlerAusgabe,
            std::vector<std::string>{"the interface folder " + (ui / "a<b").string() +
                                     " has no index.html"});

  support::dateiSchreiben(ui / "a<b/index.html", "<p>da</p>");
  AppHarness da(Env{{"WIVONOTE_ENTWICKLER", "1"}, {"WIVONOTE_UI", (ui / "a<b").string()}});
  da.launched();
  EXPECT_EQ(da.web().loads, std::vector<std::string>{"wivo://app/index.html"});
  EXPECT_TRUE(da.web().alternate.empty());

  // A normal run loads the start page as ever (here the package has no ui/ at all).
  AppHarness normal;
  normal.launched();
  EXPECT_EQ(normal.web().loads, std::vector<std::string>{"wivo://app/index.html"});
}

}  // namespace
}  // namespace wivo
