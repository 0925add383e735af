#include "corelink/page_delivery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/app_harness.h"
#include "tests/support/fake_desktop.h"

namespace wivo::test {
namespace {

constexpr std::string_view kCall = "window.wivoEingang && window.wivoEingang(";
constexpr std::string_view kPageFunction =
    "window.__wivoAufruf||Object.defineProperty(window,\"__wivoAufruf\",{configurable:true,"
    "value:function(){try{window.wivoEingang&&window.wivoEingang.apply(window,arguments)}"
    "catch(e){setTimeout(function(){throw e})}}});";

// The delivery with a page that runs a script only when the test says so, and a core channel.
struct PageDeliveryTest : ::testing::Test {
  std::shared_ptr<FakeKern::Shared> kernState = std::make_shared<FakeKern::Shared>();
  FakeKern kern{kernState};
  std::unique_ptr<FakeWebView> web = std::make_unique<FakeWebView>(WebViewSettings{});
  std::unique_ptr<PageDelivery> delivery =
      std::make_unique<PageDelivery>([this] { return web.get(); }, &kern);

  // The page runs every script it was handed, and those handed over meanwhile.
  std::vector<std::string>& scripts() {
    while (web->reportDone()) {
    }
    return web->scripts;
  }
  // The payloads the page received since the last call, in order, whatever form carried them.
  std::vector<std::string> payloads() {
    auto texts = calls(scripts());
    web->scripts.clear();
    return texts;
  }
};

TEST_F(PageDeliveryTest, CallsWhileThePageIsBusyGoOutTogetherInOrder) {
  delivery->call(R"({"n":1})");
  ASSERT_EQ(web->scripts.size(), 1u);
  EXPECT_EQ(web->scripts[0], std::string(kCall) + R"({"n":1}))");
  delivery->call(R"({"n":2})");
  delivery->call(R"({"n":3})");
  delivery->event("fenster", R"({"max":false})");
  // Two short calls are on their way; the rest waits for them.
  ASSERT_EQ(web->scripts.size(), 2u);
  EXPECT_EQ(web->scripts[1], std::string(kCall) + R"({"n":2}))");
  ASSERT_EQ(scripts().size(), 4u);
  EXPECT_EQ(web->scripts[2], kPageFunction);
  EXPECT_EQ(web->scripts[3], R"(window.__wivoAufruf({"n":3});)"
                             R"(window.__wivoAufruf({"e":"fenster","d":{"max":false}});)");
  delivery->call(R"({"n":4})");
  EXPECT_EQ(web->scripts.back(), std::string(kCall) + R"({"n":4}))");
}

TEST_F(PageDeliveryTest, EventsUseTheEnvelopeAndACallMayHaveNoArgument) {
  delivery->event("schliessenFragen");
  delivery->event("fenster", R"({"max":true})");
  delivery->call("");
  EXPECT_EQ(payloads(), (std::vector<std::string>{R"({"e":"schliessenFragen","d":null})",
                                                  R"({"e":"fenster","d":{"max":true}})", ""}));
}

// A page that answers a call at once gets the reply to its answer before it has reported the
// call finished: a short call goes beside one short call on its way, nothing beside anything else.
TEST_F(PageDeliveryTest, BesideOneShortCallOnlyOneMoreShortCallGoes) {
  const std::string big = "\"" + std::string(100 << 10, 'g') + "\"";
  struct Case {
    const char* name;
    std::vector<std::string> underway;  // handed over, not finished
    std::string next;
    bool goesImmediately;
  };
  const std::vector<Case> cases = {
      {"short beside short", {R"({"n":1})"}, R"({"n":2})", true},
      {"long beside short", {R"({"n":1})"}, big, false},
      {"short beside long", {big}, R"({"n":2})", false},
      {"third short", {R"({"n":1})", R"({"n":2})"}, R"({"n":3})", false},
  };
  for (const auto& caseIt : cases) {
    SCOPED_TRACE(caseIt.name);
    web = std::make_unique<FakeWebView>(WebViewSettings{});
    delivery = std::make_unique<PageDelivery>([this] { return web.get(); }, &kern);
    for (const auto& text : caseIt.underway) delivery->call(text);
    ASSERT_EQ(web->scripts.size(), caseIt.underway.size());
    delivery->call(caseIt.next);
    EXPECT_EQ(web->scripts.size(), caseIt.underway.size() + (caseIt.goesImmediately ? 1 : 0));
    auto expected = caseIt.underway;
    expected.push_back(caseIt.next);
    EXPECT_EQ(payloads(), expected);
  }
}

// While one of two short calls is still on its way, the calls that wait keep gathering into one
// batch; a lone call that waited keeps its plain form.
TEST_F(PageDeliveryTest, WaitingCallsGatherUntilNothingRunsAndALoneOneKeepsItsPlainForm) {
  delivery->call(R"({"n":1})");
  delivery->call(R"({"n":2})");
  delivery->call(R"({"n":3})");
  delivery->call(R"({"n":4})");
  ASSERT_TRUE(web->firstDone());
  delivery->call(R"({"n":5})");
  EXPECT_EQ(web->scripts.size(), 2u);
  ASSERT_TRUE(web->firstDone());
  ASSERT_EQ(web->scripts.size(), 4u);
  EXPECT_EQ(web->scripts[3], R"(window.__wivoAufruf({"n":3});window.__wivoAufruf({"n":4});)"
                             R"(window.__wivoAufruf({"n":5});)");
  delivery->call(R"({"n":6})");
  ASSERT_TRUE(web->firstDone());
  ASSERT_EQ(web->scripts.size(), 5u);
  EXPECT_EQ(web->scripts[4], std::string(kCall) + R"({"n":6}))");
}

// A batch stays a few hundred KiB so that the page can run its timers between batches; a call
// larger than that goes alone, in its plain form, in its place in the order.
TEST_F(PageDeliveryTest, LongRunsAreCutIntoBatchesAndAHugeCallGoesAloneInOrder) {
  const std::string text(1000, 'x');
  const std::string big(600 << 10, 'y');
  std::vector<std::string> expected;
  for (int i = 0; i < 1200; ++i) {
    expected.push_back("\"" + std::to_string(i) + text + "\"");
    if (i == 700) expected.push_back("\"" + big + "\"");
  }
  for (const auto& e : expected) delivery->call(e);
  const auto all = scripts();
  EXPECT_EQ(payloads(), expected);
  ASSERT_GE(all.size(), 4u);
  bool huge = false;
  for (const auto& script : all) {
    EXPECT_LE(script.size(), big.size() + 64);
    if (script.size() > big.size()) {
      huge = true;
      EXPECT_EQ(script, std::string(kCall) + "\"" + big + "\")");
    } else {
      EXPECT_LE(script.size(), 512u << 10);
    }
  }
  EXPECT_TRUE(huge);
}

// A large payload that comes with room around it in its block is called where it lies: the script
// is the block's bytes, the same text as the copy would be, and the block is held while the script
// waits for the page.
TEST_F(PageDeliveryTest, ALargeCallWithRoomAroundItIsBuiltInItsBlock) {
  const std::string payload = "\"" + std::string(600 << 10, 'y') + "\"";
  const std::size_t groesse = kZeilenHeadroom + payload.size() + 1;
  std::shared_ptr<char[]> block(new char[groesse + kZeilenPadding]);
  std::memcpy(block.get() + kZeilenHeadroom, payload.data(), payload.size());
  block[kZeilenHeadroom + payload.size()] = '\n';
  const std::string_view text(block.get() + kZeilenHeadroom, payload.size());
  std::weak_ptr<char[]> held = block;

  delivery->call(R"({"n":1})");
  delivery->call(text, std::move(block));
  EXPECT_FALSE(held.expired()) << "the page is busy: the script waits with its block";
  ASSERT_EQ(web->scripts.size(), 1u);
  ASSERT_TRUE(web->reportDone());
  ASSERT_EQ(web->scripts.size(), 2u);
  EXPECT_EQ(web->scripts[1], std::string(kCall) + payload + ")");
  EXPECT_TRUE(held.expired()) << "handed to the page: the block goes back";
}

// A page that falls behind holds the core's lines back in the channel instead of letting them
// pile up in the host; once it has caught up they flow again.
TEST_F(PageDeliveryTest, ABacklogHoldsTheCoreUntilThePageHasCaughtUp) {
  const std::string text = "\"" + std::string(1 << 20, 'z') + "\"";
  for (int i = 0; i < 3; ++i) delivery->call(text);
  EXPECT_FALSE(kernState->held);
  for (int i = 0; i < 3; ++i) delivery->call(text);
  EXPECT_TRUE(kernState->held);
  ASSERT_TRUE(web->reportDone());
  EXPECT_TRUE(kernState->held);  // still more than a MiB waits
  EXPECT_EQ(payloads().size(), 6u);
  EXPECT_FALSE(kernState->held);
}

// A web process that dies takes its running script along; its completion may never come, and the
// reloaded page must still get what comes next. A completion that does come late changes nothing.
TEST_F(PageDeliveryTest, AfterThePageIsLostTheNextCallsStillGoOut) {
  delivery->call(R"({"n":1})");
  auto lost = std::move(web->isOpen);
  web->isOpen.clear();
  delivery->pageLost();
  delivery->call(R"({"n":2})");
  ASSERT_EQ(web->scripts.size(), 2u);
  EXPECT_EQ(web->scripts.back(), std::string(kCall) + R"({"n":2}))");
  delivery->call(R"({"n":3})");
  delivery->call(R"({"n":4})");
  ASSERT_EQ(web->scripts.size(), 3u);
  for (auto& f : lost) f();
  EXPECT_EQ(web->scripts.size(), 3u);  // {"n":2} and {"n":3} still run
  EXPECT_EQ(payloads(),
            (std::vector<std::string>{R"({"n":1})", R"({"n":2})", R"({"n":3})", R"({"n":4})"}));
}

TEST_F(PageDeliveryTest, WithoutAPageCallsAreDroppedAndLaterOnesStillGoOut) {
  auto page = std::move(web);
  delivery->call(R"({"n":1})");
  web = std::move(page);
  delivery->call(R"({"n":2})");
  EXPECT_EQ(payloads(), std::vector<std::string>{R"({"n":2})"});
}

TEST_F(PageDeliveryTest, ACompletionAfterTheDeliveryIsGoneDoesNothing) {
  delivery->call(R"({"n":1})");
  delivery.reset();
  EXPECT_TRUE(web->reportDone());
  EXPECT_EQ(web->scripts.size(), 1u);
}

}  // namespace
}  // namespace wivo::test
