#include <gtest/gtest.h>

#include "tests/support/app_harness.h"

// The App's wiring of the core's lines: the router, the page delivery and the host questions
// together. Each component's own cases are in its own test.
namespace wivo::test {
namespace {

constexpr std::string_view kCall = "window.wivoEingang && window.wivoEingang(";

struct AppRoutingTest : ::testing::Test {
  AppHarness h;
  void SetUp() override { h.launched(); }
  void say(std::string_view line) {
    h.kernObject->says(line);
    h.queue.drain();
  }
};

TEST_F(AppRoutingTest, InterfaceLinesReachThePageAsScriptsOnlyIfTheyAreJson) {
  say(R"(U{"e":"x","d":[1,2]})");
  say("U1);alert(1");
  say("U");
  EXPECT_EQ(h.scripts(), (std::vector<std::string>{std::string(kCall) + R"({"e":"x","d":[1,2]}))",
                                                   std::string(kCall) + ")"}));
  EXPECT_EQ(h.desktop.terminateRequests, 0);
}

TEST_F(AppRoutingTest, BeendenLineQuitsWithoutShowingThePage) {
  h.app->bridge().fensterAufruf("bereit",
                                {});  // the page is not asked for a quit the core requests
  say(R"(U{"e":"beenden","d":null})");
  EXPECT_TRUE(h.scripts().empty());
  EXPECT_TRUE(h.app->endDecided());
  EXPECT_EQ(h.desktop.terminatedNow, 1);
  EXPECT_EQ(h.sent(), std::vector<std::string>{"Q"});
  // What the core wrote before its quit is no longer routed.
  say(R"(H{"art":"x","hid":1})");
  EXPECT_EQ(h.sent(), std::vector<std::string>{"Q"});
}

TEST_F(AppRoutingTest, HostQuestionsAreAnsweredWithTheirHid) {
  struct Case {
    std::string line;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {R"(H{"art":"x","p":{},"hid":7})", R"(A{"hid":7,"d":null})"},
      {R"(H{"hid":5,"art":"zeigen","p":{"pfad":"\udc00"}})", R"(A{"hid":5,"d":null})"},
      {R"(H{"hid":6,"art":"oeffnen","p":{"ziel":"/gibt/es/nicht/\ud800"}})",
       R"(A{"hid":6,"d":"nicht gefunden"})"},
      {R"(H{"hid":7,"art":"oeffnen","p":{"ziel":"a\u0000b"}})",
       R"(A{"hid":7,"d":"nicht gefunden"})"},
      {R"(H{"hid":9,"art":"unbekannt","p":null})", R"(A{"hid":9,"d":null})"},
  };
  for (const auto& c : cases) {
    h.sent().clear();
    say(c.line);
    EXPECT_EQ(h.sent(), std::vector<std::string>{c.answer}) << c.line;
  }
}

TEST_F(AppRoutingTest, OpenQuestionsAreAnsweredInTheOrderTheyEndEachWithItsHid) {
  say(R"(H{"art":"ordner","p":{},"hid":1})");
  say(R"(H{"art":"dateien","p":{},"hid":2})");
  ASSERT_EQ(h.desktop.sheets.size(), 2u);
  EXPECT_TRUE(h.sent().empty());
  h.desktop.endSheet(1, true, {"/tmp/a \"b\".txt", "/tmp/ü"});
  h.desktop.endSheet(0, 0, {});
  EXPECT_EQ(h.sent(), (std::vector<std::string>{R"(A{"hid":2,"d":["/tmp/a \"b\".txt","/tmp/ü"]})",
                                                R"(A{"hid":1,"d":null})"}));
}

// A dialog asked with what only the fallback reads shows U+FFFD for a lone surrogate and answers
// with the question's digits.
TEST_F(AppRoutingTest, ADialogAskedWithOddValuesIsAnsweredWithItsHid) {
  say(R"(H{"art":"speichern","p":{"titel":"\ud800!","name":"a\udc00.md"},)"
      R"("hid":340282366920938463463374607431768211456})");
  ASSERT_EQ(h.desktop.sheets.size(), 1u);
  EXPECT_EQ(h.desktop.sheets[0].settings.message, "\xEF\xBF\xBD!");
  EXPECT_EQ(h.desktop.sheets[0].settings.nameFieldStringValue, "a\xEF\xBF\xBD.md");
  h.desktop.endSheet(0, true, {"/tmp/a.md"});
  h.queue.drain();
  EXPECT_EQ(h.sent(), std::vector<std::string>{
                          R"(A{"hid":340282366920938463463374607431768211456,"d":"/tmp/a.md"})"});
}

TEST_F(AppRoutingTest, AnswerAfterTheAppIsGoneSendsNothing) {
  say(R"(H{"art":"speichern","p":{},"hid":9})");
  auto sheet = std::move(h.desktop.sheets.at(0));
  h.desktop.sheets.clear();
  auto kern = h.kern;
  h.app.reset();
  sheet.done(true, {"/tmp/x"});
  EXPECT_TRUE(kern->sent.empty());
}

TEST_F(AppRoutingTest, EventsUseTheEnvelope) {
  h.app->event("schliessenFragen");
  h.scripts();
  h.app->event("fenster", R"({"max":true})");
  EXPECT_EQ(h.scripts(), (std::vector<std::string>{
                             std::string(kCall) + R"({"e":"schliessenFragen","d":null}))",
                             std::string(kCall) + R"({"e":"fenster","d":{"max":true}}))"}));
}

// The App's own core is the channel its page delivery holds while the page lags behind.
TEST_F(AppRoutingTest, ABacklogHoldsTheCoreUntilThePageHasCaughtUp) {
  const std::string zeile = "U\"" + std::string(1 << 20, 'z') + "\"";
  for (int i = 0; i < 6; ++i) h.kernObject->says(zeile);
  h.queue.drain();
  EXPECT_TRUE(h.kern->held);
  EXPECT_EQ(seite(h).size(), 6u);
  EXPECT_FALSE(h.kern->held);
}

// A web process that dies takes its running script along; its completion may never come, and the
// reloaded page must still get what the core says next.
TEST_F(AppRoutingTest, AfterTheWebProcessDiesTheNextCallsStillGoOut) {
  say(R"(U{"n":1})");
  h.web().isOpen.clear();  // the completion is lost with the process
  h.app->webContentProcessDidTerminate({});
  say(R"(U{"n":2})");
  ASSERT_EQ(h.web().scripts.size(), 2u);
  EXPECT_EQ(h.web().scripts.back(), R"(window.wivoEingang && window.wivoEingang({"n":2}))");
  EXPECT_EQ(h.web().reloads, 1);
}

}  // namespace
}  // namespace wivo::test
