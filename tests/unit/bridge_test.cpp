#include "bridge/bridge.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>
#include <vector>

#include "bridge/message.h"
#include "tests/support/app_harness.h"
#include "tests/support/window_setup.h"

namespace wivo::test {
namespace {

// An R line read back: its "r" and, when "z" is not null, the paths in it.
struct Request {
  std::string r;
  std::optional<std::vector<std::string>> pfade;
};

Request readRequest(const std::string& zeile) {
  EXPECT_EQ(zeile.substr(0, 1), "R");
  EXPECT_EQ(zeile.find('\n'), std::string::npos);
  simdjson::dom::parser parser;
  simdjson::dom::object o;
  EXPECT_FALSE(parser.parse(zeile.substr(1)).get(o)) << zeile;
  EXPECT_EQ(o.size(), 2u) << zeile;
  Request a;
  std::string_view r;
  EXPECT_FALSE(o["r"].get(r)) << zeile;
  a.r = std::string(r);
  if (!o["z"].is_null()) {
    simdjson::dom::object z;
    EXPECT_FALSE(o["z"].get(z)) << zeile;
    EXPECT_EQ(z.size(), 1u) << zeile;
    simdjson::dom::array list;
    EXPECT_FALSE(z["pfade"].get(list)) << zeile;
    a.pfade.emplace();
    for (auto p : list) a.pfade->emplace_back(std::string_view(p.get_string().value()));
  }
  return a;
}

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    h.launched();
    h.sent().clear();
    seite(h);
  }

  void post(std::string_view text) { h.app->didReceiveScriptMessage(text); }
  // Drops files as the desktop hands them over: as file URLs.
  void drop(const std::vector<std::string>& pfade) {
    std::vector<std::string> urls;
    for (const auto& path : pfade) {
      std::string url = "file://";
      for (char c : path) url += c == ' ' ? std::string("%20") : std::string(1, c);
      urls.push_back(std::move(url));
    }
    h.web().dropped(std::move(urls));
  }
  // The single line the core got since the last call.
  Request onlyRequest() {
    EXPECT_EQ(h.sent().size(), 1u);
    if (h.sent().empty()) return {};
    Request a = readRequest(h.sent().front());
    h.sent().clear();
    return a;
  }

  AppHarness h;
};

TEST_F(Bridge, MessagesThatAreNoWindowCallGoToTheCoreUnread) {
  const std::vector<std::string> texts = {
      "hallo",
      R"({"m":"notiz.laden","id":4,"p":{"a":[1,2],"b":"x"}})",
      R"({"m":"fensterx.max","id":1})",
      R"({"m":"Fenster.max","id":1})",
      R"({"m":5,"id":1})",
      R"({"M":"fenster.max"})",
      R"({"p":{"m":"fenster.max"}})",
      R"(["fenster.max"])",
      R"("fenster.max")",
      "fenster.max",
      R"({"m":"fenster.max","id":1)",     // cut short: no JSON
      R"({"m":"fenster.max"} trailing)",  // more than one value
      "\xEF\xBB\xBF{\"m\":\"fenster.max\"}",
      "",
      "zeile eins\nzeile zwei\r\n\ttab \"quote\" back\\slash \x01",
      "Grüße, 日本語 und 🎉",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    post(text);
    const Request a = onlyRequest();
    EXPECT_EQ(a.r, text);
    EXPECT_FALSE(a.pfade);
    EXPECT_TRUE(seite(h).empty()) << "the host answered a message meant for the core";
  }
}

TEST_F(Bridge, WindowCallsAreCarriedOutAndAnswered) {
  struct Case {
    std::string text;
    std::string antwort;
  };
  // The window fills the screen after the launch; "max" restores it, so the reply says false.
  const std::vector<Case> cases = {
      {R"({"m":"fenster.max","id":12})", R"({"id":12,"ok":true,"d":{"max":false}})"},
      {R"({"m":"fenster.max","id":13})", R"({"id":13,"ok":true,"d":{"max":true}})"},
      {R"({"m":"fenster.","id":3})", R"({"id":3,"ok":true,"d":{"max":true}})"},
      {R"({"m":"fenster.unbekannt","id":4,"p":"kein Objekt"})",
       R"({"id":4,"ok":true,"d":{"max":true}})"},
      {R"({"m":"fenster.bereit","id":"7"})", R"({"id":0,"ok":true,"d":{"max":true}})"},
      {R"({"m":"fenster.bereit","id":2.5})", R"({"id":0,"ok":true,"d":{"max":true}})"},
      {R"({"m":"fenster.bereit","id":null})", R"({"id":0,"ok":true,"d":{"max":true}})"},
      {R"({"m":"fenster.bereit"})", R"({"id":0,"ok":true,"d":{"max":true}})"},
      {R"({"m":"fenster.bereit","id":-8})", R"({"id":-8,"ok":true,"d":{"max":true}})"},
      {R"({"m":"fenster.bereit","id":1e2})", R"({"id":100,"ok":true,"d":{"max":true}})"},
      // White space around the object and escapes inside it do not hide a window call.
      {" \n\t{\"m\":\"fenster.bereit\",\"id\":9}\r\n", R"({"id":9,"ok":true,"d":{"max":true}})"},
      {R"({"\u006d":"\u0066enster\u002ebereit","id":10})",
       R"({"id":10,"ok":true,"d":{"max":true}})"},
      // The last of two "m" members counts.
      {R"({"m":"notiz.x","m":"fenster.bereit","id":11})",
       R"({"id":11,"ok":true,"d":{"max":true}})"},
      // What only JSON.parse reads is a window call too; its id comes back digit for digit.
      {R"({"m":"fenster.bereit","id":123456789012345678901234567890})",
       R"({"id":123456789012345678901234567890,"ok":true,"d":{"max":true}})"},
      {R"({"m":"fenster.bereit","id":14,"x":1e400})", R"({"id":14,"ok":true,"d":{"max":true}})"},
      {R"({"m":"fenster.bereit","id":15,"p":{"t":"\ud800"}})",
       R"({"id":15,"ok":true,"d":{"max":true}})"},
      {R"({"m":"fenster.bereit","id":1e400})", R"({"id":0,"ok":true,"d":{"max":true}})"},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(f.text);
    post(f.text);
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(seite(h), std::vector<std::string>{f.antwort});
  }
}

TEST_F(Bridge, MinimisingAnswersWithTheStateOfTheFrame) {
  post(R"({"m":"fenster.min","id":1})");
  EXPECT_TRUE(h.window().minimized);
  EXPECT_EQ(seite(h), std::vector<std::string>{R"({"id":1,"ok":true,"d":{"max":true}})"});
}

TEST_F(Bridge, ParametersReachTheCommand) {
  h.window().frame_ = Frame{100, 100, 1200, 800};
  h.desktop.buttons = 1;
  h.desktop.pointer = {500, 500};
  post(R"({"m":"fenster.groesse","id":1,"p":{"r":"r"}})");
  h.desktop.drag({550, 500});
  EXPECT_EQ(h.window().frame().width, 1250);

  post(R"({"m":"fenster.farbe","id":2,"p":{"hg":"#ff0000"}})");
  EXPECT_EQ(h.window().background, (Colour{1, 0, 0, 1}));
}

TEST_F(Bridge, QuittingLeavesNoReply) {
  h.app->bridge().fensterAufruf("bereit", {});
  post(R"({"m":"fenster.beenden","id":1})");
  EXPECT_TRUE(h.app->endDecided());
  EXPECT_TRUE(seite(h).empty());
  EXPECT_EQ(h.sent(), std::vector<std::string>{"Q"});
}

TEST_F(Bridge, ClosingIsAnsweredOnlyWhenTheWindowStays) {
  h.app->bridge().fensterAufruf("bereit", {});
  post(R"({"m":"fenster.zu","id":5})");
  EXPECT_FALSE(h.window().closed);
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"e":"schliessenFragen","d":null})",
                                                R"({"id":5,"ok":true,"d":{"max":true}})"}));

  h.kernObject->ends();
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"e":"kernBeendet","d":null})"}));
  post(R"({"m":"fenster.zu","id":6})");
  EXPECT_TRUE(h.window().closed);
  EXPECT_TRUE(seite(h).empty());
}

TEST_F(Bridge, PrintingIsAnsweredWhenItHasEnded) {
  post(R"({"m":"fenster.drucken","id":5})");
  EXPECT_EQ(h.web().prints.size(), 1u);
  EXPECT_TRUE(seite(h).empty());
  EXPECT_TRUE(h.sent().empty());
  h.queue.advance(5);
  EXPECT_EQ(seite(h), std::vector<std::string>{R"({"id":5,"ok":true,"d":null})"});
}

// The component on its own, with the window on the fake desktop, a view and a scripted core.
struct BridgeSetup {
  WindowSetup window;
  FakeQueue queue;
  FakeKern kern{std::make_shared<FakeKern::Shared>()};
  std::unique_ptr<WebView> web = window.desktop.createWebView(window.window(), {});
  Beendigung beendigung{window.desktop, kern, [] {}};
  DropTracker drop;
  Drucken drucken{queue, *window.control, [this] { return web.get(); }};
  PageDelivery seite{[this] { return web.get(); }, &kern};
  std::unique_ptr<wivo::Bridge> bridge = std::make_unique<wivo::Bridge>(
      queue, beendigung, *window.control, drop, kern, drucken, seite);
  std::vector<std::string>& scripts() { return window.desktop.web->scripts; }
};

TEST(BridgeAlone, APrintAnswerComesOnlyWhileTheComponentLives) {
  for (const bool stays : {true, false}) {
    SCOPED_TRACE(stays);
    BridgeSetup a;
    a.bridge->message(R"({"m":"fenster.drucken","id":5})");
    if (!stays) a.bridge.reset();
    a.queue.advance(5);
    EXPECT_EQ(a.scripts().size(), stays ? 1u : 0u);
  }
}

TEST_F(Bridge, NonTextBodiesAreIgnored) {
  drop({"/a"});
  h.app->didReceiveScriptMessage(std::nullopt);
  EXPECT_TRUE(h.sent().empty());
  EXPECT_TRUE(seite(h).empty());
  post("#drop");
  EXPECT_EQ(onlyRequest().pfade, std::vector<std::string>{"/a"}) << "the drop is still there";
}

TEST_F(Bridge, AMarkedMessageCarriesAFreshDropOnce) {
  drop({"/tmp/eins.txt", "/tmp/zwei b.png"});
  h.queue.advance(2);
  post(R"(#drop{"m":"notiz.ablegen"})");
  Request a = onlyRequest();
  EXPECT_EQ(a.r, R"({"m":"notiz.ablegen"})");
  EXPECT_EQ(a.pfade, (std::vector<std::string>{"/tmp/eins.txt", "/tmp/zwei b.png"}));

  post("#drop");
  a = onlyRequest();
  EXPECT_EQ(a.r, "");
  EXPECT_FALSE(a.pfade);
}

// Messages from the size on that takes the mapped path arrive as whole as short ones, with their
// drop, and one that is no UTF-8 is dropped there too.
TEST_F(Bridge, LongMessagesReachTheCoreWhole) {
  std::string text = "{\"m\":\"notiz.speichern\",\"p\":\"";
  while (text.size() < kLargeMessage) text += "Satz mit \\\"Zitat\\\" und\\n Zeile. ";
  text += "\"}";
  post(text);
  EXPECT_EQ(onlyRequest().r, text);

  drop({"/tmp/eins.txt"});
  post("#drop" + text);
  const Request a = onlyRequest();
  EXPECT_EQ(a.r, text);
  EXPECT_EQ(a.pfade, std::vector<std::string>{"/tmp/eins.txt"});

  post(text + "\xC3\x28");
  EXPECT_TRUE(h.sent().empty());
}

TEST_F(Bridge, ADropCountsForLessThanTenSeconds) {
  struct Case {
    double alter;
    bool withPaths;
  };
  // Ages and clock readings are binary fractions, so the host's subtraction gives them exactly.
  for (const Case f : {Case{0, true}, Case{9.75, true}, Case{10, false}, Case{60, false}}) {
    SCOPED_TRACE(f.alter);
    drop({"/x"});
    h.queue.advance(f.alter);
    post("#drop");
    EXPECT_EQ(onlyRequest().pfade.has_value(), f.withPaths);
  }
}

TEST_F(Bridge, DropStateAcrossMessages) {
  // No drop since the start.
  post("#drop");
  EXPECT_FALSE(onlyRequest().pfade);

  // An unmarked message leaves the paths for the marked one.
  drop({"/a"});
  post("ohne Marke");
  EXPECT_FALSE(onlyRequest().pfade);
  post("#drop");
  EXPECT_EQ(onlyRequest().pfade, std::vector<std::string>{"/a"});

  // A second drop replaces the first.
  drop({"/b"});
  post("#dropx");
  Request a = onlyRequest();
  EXPECT_EQ(a.r, "x");
  EXPECT_EQ(a.pfade, std::vector<std::string>{"/b"});

  // A marked window call uses up the paths without sending them anywhere.
  drop({"/c"});
  post(R"(#drop{"m":"fenster.bereit","id":1})");
  EXPECT_TRUE(h.sent().empty());
  post("#drop");
  EXPECT_FALSE(onlyRequest().pfade);
}

TEST_F(Bridge, AMessageThatCannotBeWrittenIsDropped) {
  post("kaputt \xC3\x28");
  post("#drop\xFF");
  EXPECT_TRUE(h.sent().empty());
  EXPECT_TRUE(seite(h).empty());
}

TEST_F(Bridge, DroppedNamesThatAreNotUtf8AreLeftOutAndTheRestGoesThrough) {
  // A name comes escaped in its URL as a rule, and now and then raw.
  drop({"/ok a", "/schlecht%FF.txt", "/roh\xC3\x28"});
  EXPECT_EQ(h.errorOutput, (std::vector<std::string>{
                               R"(left out a file whose name is not UTF-8: /schlecht\xff.txt)",
                               R"(left out a file whose name is not UTF-8: /roh\xc3()"}));
  post(R"(#drop{"drop":["ok a"]})");
  Request a = onlyRequest();
  EXPECT_EQ(a.r, R"({"drop":["ok a"]})");
  EXPECT_EQ(a.pfade, std::vector<std::string>{"/ok a"});

  // A drop whose every name is left out still replaces the drop before it: its marked message
  // carries no paths, and none of the earlier drop.
  drop({"/frueher"});
  drop({"/nur%FF"});
  post("#drop");
  EXPECT_FALSE(onlyRequest().pfade);

  // A drop without any file (a web link) records nothing, as before.
  drop({"/bleibt"});
  h.web().dropped({"https://example.org/"});
  post("#drop");
  EXPECT_EQ(onlyRequest().pfade, std::vector<std::string>{"/bleibt"});
}

// The cheap pre-check must never turn away a text that the full reading takes as a window call.
TEST(Message, PreCheckAgreesWithTheFullReading) {
  auto complete = [](std::string_view text) {
    auto o = readObject(text);
    if (!o) return false;
    auto m = textOf(o->values, "m");
    return m && m->starts_with("fenster.");
  };
  const std::vector<std::string> texts = {
      R"({"m":"fenster.max"})",
      R"({"m" : "fenster.max"})",
      " {\"m\":\"fenster.\"}",
      R"({"\u006D":"fenster.max"})",
      R"({"m":"\u0066enster.max"})",
      R"({"m":"fenster\u002Emax"})",
      R"({"m":"fenster\/max"})",
      R"({"m":"notiz","x":"fenster."})",
      R"({"x":"\"m\"","y":"fenster."})",
      R"({"m":["fenster.max"]})",
      R"({"mm":"fenster.max"})",
      R"({"m":"\\u0066enster.max"})",
      R"({"m":"fenster.max"}})",
      R"({"m":"fenster.max","n":1e400})",
      R"({"m":"fenster.max\ud800"})",
      R"({"m":"\ud800fenster.max"})",
      R"({})",
      "{",
      "",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const bool expected = complete(text);
    EXPECT_EQ(readFensterAufruf(text).has_value(), expected);
    EXPECT_TRUE(!expected || mayBeFensterAufruf(text));
  }
  // Large texts that cannot be window calls are turned away before any parsing.
  const std::string notiz =
      R"({"m":"notiz.speichern","p":{"text":")" + std::string(4096, 'a') + R"(\n\t\"zitat\""}})";
  EXPECT_FALSE(mayBeFensterAufruf(notiz));
  EXPECT_FALSE(mayBeFensterAufruf("  [\"fenster.max\"]"));
}

TEST(Message, WindowCallParameters) {
  auto a = readFensterAufruf(
      R"({"m":"fenster.farbe","id":3,"p":{"hg":"#fff","n":2,"w":true,"o":{"x":1},"l":[1]}})");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->method, "fenster.farbe");
  EXPECT_EQ(a->id, "3");
  EXPECT_EQ(textOf(a->p, "hg"), "#fff");
  EXPECT_EQ(a->p.at("n"), Value(2LL));
  EXPECT_EQ(a->p.at("w"), Value(true));
  EXPECT_EQ(a->p.at("o"), Value());
  EXPECT_EQ(a->p.at("l"), Value());

  for (const char* p : {R"("p":"x")", R"("p":[1])", R"("p":null)", R"("q":{})"}) {
    SCOPED_TRACE(p);
    auto b = readFensterAufruf(std::string(R"({"m":"fenster.x",)") + p + "}");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->p.empty());
  }
}

TEST(Message, RequestLineForm) {
  EXPECT_EQ(kernRequestZeile("a\nb", nullptr), R"(R{"r":"a\nb","z":null})");
  const std::vector<std::string> pfade = {"/a \"b\"", "/c"};
  EXPECT_EQ(kernRequestZeile(R"({"m":1})", &pfade),
            R"(R{"r":"{\"m\":1}","z":{"pfade":["/a \"b\"","/c"]}})");
  EXPECT_EQ(kernRequestZeile(std::string_view("a\0b", 3), nullptr),
            R"(R{"r":"a\u0000b","z":null})");
  EXPECT_FALSE(kernRequestZeile("\xED\xA0\x80", nullptr)) << "an encoded surrogate is no UTF-8";
}

// The line for a long message is built into a mapping the channel may hand over used: it comes out
// byte for byte as the short path's, whatever the buffer held or how small it was, also when the
// escapes outgrow the room first given (a text of nothing but control bytes grows sixfold).
TEST(Message, LongRequestLineIsTheShortOnesInAnyBuffer) {
  std::string control(300 << 10, '\x01');
  std::string mixed;
  for (int i = 0; mixed.size() < (3 << 20); ++i) {
    mixed += "Zeile " + std::to_string(i) + " \"zitiert\" \\ Grüße 🎉\n\t";
  }
  const std::vector<std::string> pfade = {"/a \"b\"", "/c"};
  struct Case {
    const char* name;
    std::string_view text;
    const std::vector<std::string>* pfade;
  };
  const Case cases[] = {
      {"control bytes", control, nullptr}, {"mixed note", mixed, &pfade}, {"empty", "", nullptr}};
  for (const Case& f : cases) {
    SCOPED_TRACE(f.name);
    const auto small = kernRequestZeile(f.text, f.pfade);
    ASSERT_TRUE(small);
    MappedText needed(64);
    needed.append(std::string(5000, 'x'));
    for (MappedText* buffer : {static_cast<MappedText*>(nullptr), &needed}) {
      auto large =
          largeKernRequestZeile(f.text, f.pfade, buffer ? std::move(*buffer) : MappedText());
      ASSERT_TRUE(large);
      EXPECT_TRUE(large->view() == *small) << (buffer ? "used buffer" : "no buffer");
    }
  }
  EXPECT_FALSE(largeKernRequestZeile("\xED\xA0\x80", nullptr, MappedText()));
  const std::vector<std::string> bad = {"/roh\xC3\x28"};
  EXPECT_FALSE(largeKernRequestZeile("gut", &bad, MappedText()));
}

// The escaping looks at sixty-four and at sixteen bytes at a time: every byte that needs an escape
// is found at every place in and around such a group, and the bytes that need none (DEL, the
// highest ASCII byte and multi-byte characters) pass through unchanged.
TEST(Message, RequestLineEscapesEveryByteAtEveryOffset) {
  struct Case {
    std::string ch;
    std::string escape;
  };
  const std::vector<Case> cases = {{"\"", "\\\""},
                                   {"\\", "\\\\"},
                                   {"\n", "\\n"},
                                   {"\t", "\\t"},
                                   {std::string(1, '\0'), "\\u0000"},
                                   {"\x1f", "\\u001f"},
                                   {"\x7f", "\x7f"},
                                   {"~", "~"},
                                   {"\xc3\xa4", "\xc3\xa4"},
                                   {" ", " "}};
  for (const Case& f : cases) {
    for (std::size_t place = 0; place <= 140; ++place) {
      for (const std::size_t length : {place + f.ch.size(), std::size_t{48}, std::size_t{200}}) {
        if (place + f.ch.size() > length) continue;
        std::string text(length, 'a');
        text.replace(place, f.ch.size(), f.ch);
        std::string expected = text;
        expected.replace(place, f.ch.size(), f.escape);
        const std::string zeile = "R{\"r\":\"" + expected + "\",\"z\":null}";
        EXPECT_EQ(kernRequestZeile(text, nullptr), zeile)
            << "byte " << static_cast<int>(static_cast<unsigned char>(f.ch[0])) << " at " << place
            << " of " << length;
        EXPECT_EQ(largeKernRequestZeile(text, nullptr, MappedText())->view(), zeile)
            << "long path: byte " << static_cast<int>(static_cast<unsigned char>(f.ch[0])) << " at "
            << place << " of " << length;
      }
    }
  }
}

// Escapes side by side, a whole group of them and runs between them of every length up to two
// groups: each comes out in its place.
TEST(Message, RequestLineEscapesRunsOfEscapes) {
  for (std::size_t distance = 0; distance <= 130; ++distance) {
    std::string text;
    std::string expected;
    for (int i = 0; i < 6; ++i) {
      text += std::string(distance, 'x') + "\"\x01\n";
      expected += std::string(distance, 'x') + "\\\"\\u0001\\n";
    }
    const std::string zeile = "R{\"r\":\"" + expected + "\",\"z\":null}";
    EXPECT_EQ(kernRequestZeile(text, nullptr), zeile) << "runs of " << distance;
    EXPECT_EQ(largeKernRequestZeile(text, nullptr, MappedText())->view(), zeile)
        << "runs of " << distance;
  }
  const std::string only(300, '\\');
  EXPECT_EQ(kernRequestZeile(only, nullptr),
            "R{\"r\":\"" + std::string(600, '\\') + "\",\"z\":null}");
}

}  // namespace
}  // namespace wivo::test
