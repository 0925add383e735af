#include "corelink/kern_router.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corelink/kern_base.h"
#include "tests/support/fake_desktop.h"

namespace wivo::test {
namespace {

// Records what the router hands on; questions wait until the test answers them.
struct FakeHandler final : KernHandler {
  struct Frage {
    std::string art;
    JsonObject p;
    AntwortCallback antwort;
  };
  bool endAt = false;
  int ended = 0;
  std::vector<std::string> seite;
  std::vector<Frage> fragen;

  bool endDecided() const override { return endAt; }
  void beenden() override {
    ++ended;
    endAt = true;
  }
  void anOberflaeche(std::string_view text) override { seite.emplace_back(text); }
  void anOberflaecheInBlock(std::string_view text, std::shared_ptr<char[]> block) override {
    seite.emplace_back(text);
    blocks.push_back(std::move(block));
  }
  std::vector<std::shared_ptr<char[]>> blocks;
  void hostFrage(std::string_view art, const JsonObject& p, AntwortCallback antwort) override {
    fragen.push_back({std::string(art), p, std::move(antwort)});
  }
};

struct KernRouterTest : ::testing::Test {
  FakeHandler handler;
  std::shared_ptr<FakeKern::Shared> kernState = std::make_shared<FakeKern::Shared>();
  FakeKern kern{kernState};
  std::unique_ptr<KernRouter> router = std::make_unique<KernRouter>(handler, kern);

  // As the channel hands a line on: followed by readable bytes that are not part of it.
  void say(std::string_view line) {
    std::string padded(line);
    padded.append(kZeilenPadding, '\0');
    router->route(std::string_view(padded).substr(0, line.size()));
  }
  std::vector<std::string>& sent() { return kernState->sent; }
};

TEST_F(KernRouterTest, InterfaceLinesReachThePageUnchangedAndOnlyIfTheyAreJson) {
  struct Case {
    std::string line;
    std::optional<std::string> payload;  // nothing: the page sees nothing
  };
  const std::vector<Case> cases = {
      {R"(U{"e":"x","d":[1,2]})", R"({"e":"x","d":[1,2]})"},
      {R"(U{"e":"beendenX","d":null})", R"({"e":"beendenX","d":null})"},
      {R"(U{ "e":"beenden","d":null})", R"({ "e":"beenden","d":null})"},
      {"U", ""},
      {"U42", "42"},
      // Whatever JSON.parse reads goes through unchanged, though the fast reader refuses it.
      {R"(U{"n":123456789012345678901234567890})", R"({"n":123456789012345678901234567890})"},
      {R"(U{"n":1e400,"m":-1E+999})", R"({"n":1e400,"m":-1E+999})"},
      {R"(U{"t":"\ud800 \udc00"})", R"({"t":"\ud800 \udc00"})"},
      {"U" + std::string(2000, '[') + std::string(2000, ']'),
       std::string(2000, '[') + std::string(2000, ']')},
      // A line ending in CR LF keeps its CR, which JSON reads as white space.
      {"U{\"e\":\"x\"}\r", "{\"e\":\"x\"}\r"},
      // Not JSON: would run as script in the page.
      {"U1);alert(1", std::nullopt},
      {"U{\"a\":", std::nullopt},
      {"U1e400)", std::nullopt},
      {R"(U"\ud800)", std::nullopt},
      {"u{}", std::nullopt},
      {"X{}", std::nullopt},
      {"A{\"hid\":1,\"d\":null}", std::nullopt},
  };
  for (const auto& c : cases) {
    handler.seite.clear();
    say(c.line);
    if (c.payload) {
      EXPECT_EQ(handler.seite, std::vector<std::string>{*c.payload}) << c.line;
    } else {
      EXPECT_TRUE(handler.seite.empty()) << c.line;
    }
  }
  EXPECT_EQ(handler.ended, 0);
  EXPECT_TRUE(handler.fragen.empty());
  EXPECT_TRUE(sent().empty());
}

// A long line comes with the verdict of the check made while it was read, and with its block; the
// router goes by the verdict and hands the block on with the payload.
TEST_F(KernRouterTest, ALineCheckedOnItsWayGoesByItsVerdictAndKeepsItsBlock) {
  const std::shared_ptr<char[]> block(new char[1]);
  struct Case {
    Payload payload;
    bool reached;
  };
  for (const Case c : {Case{Payload::Json, true}, Case{Payload::NoJson, false}}) {
    handler.seite.clear();
    handler.blocks.clear();
    KernZeile zeile(R"(U{"e":"x"})");
    zeile.payload = c.payload;
    zeile.block = block;
    router->route(zeile);
    EXPECT_EQ(handler.seite.size(), c.reached ? 1u : 0u);
    if (c.reached) {
      EXPECT_EQ(handler.seite[0], R"({"e":"x"})");
      ASSERT_EQ(handler.blocks.size(), 1u);
      EXPECT_EQ(handler.blocks[0], block);
    }
  }
  // The quit event is read before any verdict.
  KernZeile beenden(R"(U{"e":"beenden","d":null)");
  beenden.payload = Payload::NoJson;
  router->route(beenden);
  EXPECT_EQ(handler.ended, 1);
}

// Once the core asks to quit, the lines it wrote before but that are handled after are left.
TEST_F(KernRouterTest, TheQuitEventEndsRoutingAndNeverReachesThePage) {
  say(R"(U{"e":"beenden","d":null})");
  say(R"(U{"e":"x"})");
  say(R"(H{"art":"x","hid":1})");
  EXPECT_EQ(handler.ended, 1);
  EXPECT_TRUE(handler.seite.empty());
  EXPECT_TRUE(handler.fragen.empty());
}

TEST_F(KernRouterTest, HostQuestionsAreReadLenientlyAndAnsweredWithTheirHid) {
  struct Case {
    std::string line;
    std::optional<std::string> answer;  // nothing: no question is asked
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
    sent().clear();
    handler.fragen.clear();
    say(c.line);
    ASSERT_EQ(handler.fragen.size(), c.answer ? 1u : 0u) << c.line;
    if (c.answer) handler.fragen[0].antwort(std::nullopt);
    if (c.answer) {
      EXPECT_EQ(sent(), std::vector<std::string>{*c.answer}) << c.line;
    } else {
      EXPECT_TRUE(sent().empty()) << c.line;
    }
  }
}

TEST_F(KernRouterTest, TheQuestionsKindAndParametersReachTheHandler) {
  say(R"(H{"art":"oeffnen","p":{"ziel":"/tmp/ü","n":2,"x":{"y":1}},"hid":1})");
  say(R"(H{"art":7,"p":[1],"hid":2})");
  ASSERT_EQ(handler.fragen.size(), 2u);
  EXPECT_EQ(handler.fragen[0].art, "oeffnen");
  EXPECT_EQ(textOr(handler.fragen[0].p, "ziel"), "/tmp/ü");
  EXPECT_EQ(integerText(handler.fragen[0].p, "n").value_or(""), "2");
  // A kind that is no text, and parameters that are no object, read as none.
  EXPECT_EQ(handler.fragen[1].art, "");
  EXPECT_TRUE(handler.fragen[1].p.empty());
}

TEST_F(KernRouterTest, AnswersAreWrittenAsJsonInTheOrderTheyCome) {
  say(R"(H{"art":"a","hid":1})");
  say(R"(H{"art":"b","hid":2})");
  say(R"(H{"art":"c","hid":3})");
  say(R"(H{"art":"d","hid":4})");
  ASSERT_EQ(handler.fragen.size(), 4u);
  handler.fragen[1].antwort(std::vector<std::string>{"/tmp/a \"b\".txt", "/tmp/ü"});
  handler.fragen[0].antwort(std::string("zeile\nzwei\\"));
  handler.fragen[3].antwort(std::vector<std::string>{});
  // A text that is not UTF-8 cannot be written as JSON: the question stays unanswered.
  handler.fragen[2].antwort(std::string("\xff"));
  EXPECT_EQ(sent(), (std::vector<std::string>{R"(A{"hid":2,"d":["/tmp/a \"b\".txt","/tmp/ü"]})",
                                              R"(A{"hid":1,"d":"zeile\nzwei\\"})",
                                              R"(A{"hid":4,"d":[]})"}));
}

TEST_F(KernRouterTest, NoAnswerGoesOutOnceTheEndIsDecidedOrTheRouterIsGone) {
  say(R"(H{"art":"a","hid":1})");
  say(R"(H{"art":"b","hid":2})");
  ASSERT_EQ(handler.fragen.size(), 2u);
  handler.endAt = true;
  handler.fragen[0].antwort(std::nullopt);
  handler.endAt = false;
  router.reset();
  handler.fragen[1].antwort(std::nullopt);
  EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace wivo::test
