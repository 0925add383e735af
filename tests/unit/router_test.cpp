#include <gtest/gtest.h>

#include "tests/support/app_harness.h"

namespace wivo::test {
namespace {

constexpr std::string_view kCall = "window.wivoEingang && window.wivoEingang(";

struct RouterTest : ::testing::Test {
  AppHarness h;
  void SetUp() override { h.launched(); }
  void say(std::string_view line) {
    h.kernObjekt->says(line);
    h.queue.drain();
  }
};

TEST_F(RouterTest, InterfaceLinesReachThePageUnchangedAndOnlyIfTheyAreJson) {
  struct Case {
    std::string line;
    std::optional<std::string> script;  // nothing: the page sees nothing
  };
  const std::vector<Case> cases = {
      {R"(U{"e":"x","d":[1,2]})", std::string(kCall) + R"({"e":"x","d":[1,2]}))"},
      {R"(U{"e":"beendenX","d":null})", std::string(kCall) + R"({"e":"beendenX","d":null}))"},
      {R"(U{ "e":"beenden","d":null})", std::string(kCall) + R"({ "e":"beenden","d":null}))"},
      {"U", std::string(kCall) + ")"},
      {"U42", std::string(kCall) + "42)"},
      // Whatever JSON.parse reads goes through unchanged, though the fast reader refuses it.
      {R"(U{"n":123456789012345678901234567890})",
       std::string(kCall) + R"({"n":123456789012345678901234567890}))"},
      {R"(U{"n":1e400,"m":-1E+999})", std::string(kCall) + R"({"n":1e400,"m":-1E+999}))"},
      {R"(U{"t":"\ud800 \udc00"})", std::string(kCall) + R"({"t":"\ud800 \udc00"}))"},
      {"U" + std::string(2000, '[') + std::string(2000, ']'),
       std::string(kCall) + std::string(2000, '[') + std::string(2000, ']') + ")"},
      // A line ending in CR LF keeps its CR, which JSON reads as white space.
      {"U{\"e\":\"x\"}\r", std::string(kCall) + "{\"e\":\"x\"}\r)"},
      // Not JSON: would run as script in the page.
      {"U1);alert(1", std::nullopt},
      {"U{\"a\":", std::nullopt},
      {"U1e400)", std::nullopt},
      {R"(U"\ud800)", std::nullopt},
      {"u{}", std::nullopt},
      {"X{}", std::nullopt},
  };
  for (const auto& c : cases) {
    h.scripts().clear();
    say(c.line);
    if (c.script) {
      ASSERT_EQ(h.scripts().size(), 1u) << c.line;
      EXPECT_EQ(h.scripts()[0], *c.script) << c.line;
    } else {
      EXPECT_TRUE(h.scripts().empty()) << c.line;
    }
  }
  EXPECT_EQ(h.desktop.terminateRequests, 0);
}

TEST_F(RouterTest, BeendenLineQuitsWithoutShowingThePage) {
  h.app->fensterAufruf("bereit", {});  // the page is not asked for a quit the core requests
  say(R"(U{"e":"beenden","d":null})");
  EXPECT_TRUE(h.scripts().empty());
  EXPECT_TRUE(h.app->endeBeschlossen());
  EXPECT_EQ(h.desktop.terminatedNow, 1);
  EXPECT_EQ(h.sent(), std::vector<std::string>{"Q"});
}

TEST_F(RouterTest, HostQuestionsAreReadLenientlyAndAnsweredWithTheirHid) {
  struct Case {
    std::string line;
    std::optional<std::string> answer;
  };
  const std::vector<Case> cases = {
      {R"(H{"art":"x","p":{},"hid":7})", R"(A{"hid":7,"d":null})"},
      {R"(H{"art":"x","p":{}})", R"(A{"hid":0,"d":null})"},
      {R"(H{"hid":"5","art":"x"})", R"(A{"hid":0,"d":null})"},
      {R"(H{"hid":5.0,"art":"x"})", R"(A{"hid":5,"d":null})"},
      {R"(H{"hid":5.5})", R"(A{"hid":0,"d":null})"},
      // Integers beyond a double's precision come back digit for digit.
      {R"(H{"hid":9007199254740993})", R"(A{"hid":9007199254740993,"d":null})"},
      {R"(H{"hid":-3,"art":7,"p":[1]})", R"(A{"hid":-3,"d":null})"},
      // Every question that is a JSON object is answered once, whatever it holds.
      {R"(H{"hid":123456789012345678901234567890,"art":"x"})",
       R"(A{"hid":123456789012345678901234567890,"d":null})"},
      {R"(H{"hid":18446744073709551615})", R"(A{"hid":18446744073709551615,"d":null})"},
      {R"(H{"hid":-99999999999999999999,"p":{"n":1e400}})",
       R"(A{"hid":-99999999999999999999,"d":null})"},
      {R"(H{"hid":1e20})", R"(A{"hid":1e+20,"d":null})"},
      {R"(H{"hid":1e400})", R"(A{"hid":0,"d":null})"},
      {R"(H{"hid":-1e400,"x":1e-400})", R"(A{"hid":0,"d":null})"},
      {R"(H{"hid":4,"art":"\ud800"})", R"(A{"hid":4,"d":null})"},
      {R"(H{"hid":5,"art":"zeigen","p":{"pfad":"\udc00"}})", R"(A{"hid":5,"d":null})"},
      {R"(H{"hid":6,"art":"oeffnen","p":{"ziel":"/gibt/es/nicht/\ud800"}})",
       R"(A{"hid":6,"d":"nicht gefunden"})"},
      {R"(H{"hid":7,"art":"oeffnen","p":{"ziel":"a\u0000b"}})",
       R"(A{"hid":7,"d":"nicht gefunden"})"},
      {R"(H{"hid":9,"art":"unbekannt","p":null})", R"(A{"hid":9,"d":null})"},
      {R"(H{"hid":10,"hid":{"hid":11},"art":"x"})", R"(A{"hid":0,"d":null})"},
      {R"(H{"hid":12,"p":)" + std::string(3000, '[') + std::string(3000, ']') + "}",
       R"(A{"hid":12,"d":null})"},
      {"H{\"hid\":13,\"art\":\"x\"}\r", R"(A{"hid":13,"d":null})"},
      {"H \t{\"hid\":14} \r", R"(A{"hid":14,"d":null})"},
      {"Hnot json", std::nullopt},
      {R"(H[{"hid":1}])", std::nullopt},
      {"H", std::nullopt},
      {R"(h{"hid":1})", std::nullopt},
  };
  for (const auto& c : cases) {
    h.sent().clear();
    say(c.line);
    if (c.answer) {
      EXPECT_EQ(h.sent(), std::vector<std::string>{*c.answer}) << c.line;
    } else {
      EXPECT_TRUE(h.sent().empty()) << c.line;
    }
  }
}

TEST_F(RouterTest, OpenQuestionsAreAnsweredInTheOrderTheyEndEachWithItsHid) {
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
TEST_F(RouterTest, ADialogAskedWithOddValuesIsAnsweredWithItsHid) {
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

TEST_F(RouterTest, AnswerAfterTheAppIsGoneSendsNothing) {
  say(R"(H{"art":"speichern","p":{},"hid":9})");
  auto sheet = std::move(h.desktop.sheets.at(0));
  h.desktop.sheets.clear();
  auto kern = h.kern;
  h.app.reset();
  sheet.done(true, {"/tmp/x"});
  EXPECT_TRUE(kern->gesendet.empty());
}

TEST_F(RouterTest, EventsUseTheEnvelope) {
  h.app->ereignis("schliessenFragen");
  h.scripts();
  h.app->ereignis("fenster", R"({"max":true})");
  EXPECT_EQ(h.scripts(), (std::vector<std::string>{
                             std::string(kCall) + R"({"e":"schliessenFragen","d":null}))",
                             std::string(kCall) + R"({"e":"fenster","d":{"max":true}}))"}));
}

}  // namespace
}  // namespace wivo::test

namespace wivo::test {
namespace {

constexpr std::string_view kPageFunction =
    "window.__wivoAufruf||Object.defineProperty(window,\"__wivoAufruf\",{configurable:true,"
    "value:function(){try{window.wivoEingang&&window.wivoEingang.apply(window,arguments)}"
    "catch(e){setTimeout(function(){throw e})}}});";

// A call goes out at once when the page is idle; what comes while it runs goes out together
// afterwards, as calls of the page function, in order.
TEST(PageDelivery, CallsWhileThePageIsBusyGoOutTogetherInOrder) {
  AppHarness h;
  h.launched();
  h.kernObjekt->says(R"(U{"n":1})");
  ASSERT_EQ(h.web().scripts.size(), 1u);
  EXPECT_EQ(h.web().scripts[0], R"(window.wivoEingang && window.wivoEingang({"n":1}))");
  h.kernObjekt->says(R"(U{"n":2})");
  h.app->ereignis("fenster", R"({"max":false})");
  ASSERT_EQ(h.scripts().size(), 3u);
  EXPECT_EQ(h.scripts()[1], kPageFunction);
  EXPECT_EQ(h.scripts()[2], R"(window.__wivoAufruf({"n":2});)"
                            R"(window.__wivoAufruf({"e":"fenster","d":{"max":false}});)");
  h.kernObjekt->says(R"(U{"n":3})");
  EXPECT_EQ(h.scripts().back(), R"(window.wivoEingang && window.wivoEingang({"n":3}))");
}

// While the page runs one script, what arrives meanwhile waits and goes out as the next one, so a
// flood from the core never piles scripts up in the page's queue.
TEST(PageDelivery, OneScriptAtATimeAndNothingLostWhileThePageIsBusy) {
  AppHarness h;
  h.launched();
  h.kernObjekt->says(R"(U{"n":1})");
  h.queue.drain();
  ASSERT_EQ(h.web().scripts.size(), 1u);
  for (int n = 2; n <= 4; ++n) h.kernObjekt->says(R"(U{"n":)" + std::to_string(n) + "}");
  h.queue.drain();
  EXPECT_EQ(h.web().scripts.size(), 1u);  // the first has not finished
  ASSERT_TRUE(h.web().fertigMelden());
  h.queue.drain();
  ASSERT_EQ(h.web().scripts.size(), 3u);  // the page function, then the batch
  EXPECT_EQ(seite(h),
            (std::vector<std::string>{R"({"n":1})", R"({"n":2})", R"({"n":3})", R"({"n":4})"}));
}

// A batch stays a few hundred KiB so that the page can run its timers between batches; a call
// larger than that goes alone, in its plain form, in its place in the order.
TEST(PageDelivery, LongRunsAreCutIntoBatchesAndAHugeCallGoesAloneInOrder) {
  AppHarness h;
  h.launched();
  const std::string text(1000, 'x');
  const std::string gross(600 << 10, 'y');
  std::vector<std::string> erwartet;
  for (int i = 0; i < 1200; ++i) {
    erwartet.push_back("\"" + std::to_string(i) + text + "\"");
    if (i == 700) erwartet.push_back("\"" + gross + "\"");
  }
  for (const auto& e : erwartet) h.kernObjekt->says("U" + e);
  const auto scripts = h.scripts();
  EXPECT_EQ(seite(h), erwartet);
  ASSERT_GE(scripts.size(), 4u);
  bool huge = false;
  for (const auto& script : scripts) {
    EXPECT_LE(script.size(), gross.size() + 64);
    if (script.size() > gross.size()) {
      huge = true;
      EXPECT_EQ(script, "window.wivoEingang && window.wivoEingang(\"" + gross + "\")");
    } else {
      EXPECT_LE(script.size(), 512u << 10);
    }
  }
  EXPECT_TRUE(huge);
}

// A page that falls behind holds the core's lines back in the channel instead of letting them
// pile up in the host; once it has caught up they flow again.
TEST(PageDelivery, ABacklogHoldsTheCoreUntilThePageHasCaughtUp) {
  AppHarness h;
  h.launched();
  const std::string zeile = "U\"" + std::string(1 << 20, 'z') + "\"";
  for (int i = 0; i < 3; ++i) h.kernObjekt->says(zeile);
  h.queue.drain();
  EXPECT_FALSE(h.kern->angehalten);
  for (int i = 0; i < 3; ++i) h.kernObjekt->says(zeile);
  h.queue.drain();
  EXPECT_TRUE(h.kern->angehalten);
  ASSERT_TRUE(h.web().fertigMelden());
  h.queue.drain();
  EXPECT_TRUE(h.kern->angehalten);  // still more than a MiB waits
  EXPECT_EQ(seite(h).size(), 6u);
  EXPECT_FALSE(h.kern->angehalten);
}

// A web process that dies takes its running script along; its completion may never come, and the
// reloaded page must still get what the core says next.
TEST(PageDelivery, AfterTheWebProcessDiesTheNextCallsStillGoOut) {
  AppHarness h;
  h.launched();
  h.kernObjekt->says(R"(U{"n":1})");
  h.queue.drain();
  h.web().offen.clear();  // the completion is lost with the process
  h.app->webContentProcessDidTerminate();
  h.kernObjekt->says(R"(U{"n":2})");
  h.queue.drain();
  ASSERT_EQ(h.web().scripts.size(), 2u);
  EXPECT_EQ(h.web().scripts.back(), R"(window.wivoEingang && window.wivoEingang({"n":2}))");
  EXPECT_EQ(h.web().reloads, 1);
}

}  // namespace
}  // namespace wivo::test
