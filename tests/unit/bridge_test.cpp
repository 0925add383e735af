#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>
#include <vector>

#include "bridge/bruecke.h"
#include "bridge/nachricht.h"
#include "tests/support/app_harness.h"
#include "tests/support/fenster_aufbau.h"

namespace wivo::test {
namespace {

// An R line read back: its "r" and, when "z" is not null, the paths in it.
struct Anfrage {
  std::string r;
  std::optional<std::vector<std::string>> pfade;
};

Anfrage anfrageLesen(const std::string& zeile) {
  EXPECT_EQ(zeile.substr(0, 1), "R");
  EXPECT_EQ(zeile.find('\n'), std::string::npos);
  simdjson::dom::parser parser;
  simdjson::dom::object o;
  EXPECT_FALSE(parser.parse(zeile.substr(1)).get(o)) << zeile;
  EXPECT_EQ(o.size(), 2u) << zeile;
  Anfrage a;
  std::string_view r;
  EXPECT_FALSE(o["r"].get(r)) << zeile;
  a.r = std::string(r);
  if (!o["z"].is_null()) {
    simdjson::dom::object z;
    EXPECT_FALSE(o["z"].get(z)) << zeile;
    EXPECT_EQ(z.size(), 1u) << zeile;
    simdjson::dom::array liste;
    EXPECT_FALSE(z["pfade"].get(liste)) << zeile;
    a.pfade.emplace();
    for (auto p : liste) a.pfade->emplace_back(std::string_view(p.get_string().value()));
  }
  return a;
}

class Bruecke : public ::testing::Test {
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
    for (const auto& pfad : pfade) {
      std::string url = "file://";
      for (char c : pfad) url += c == ' ' ? std::string("%20") : std::string(1, c);
      urls.push_back(std::move(url));
    }
    h.web().dropped(std::move(urls));
  }
  // The single line the core got since the last call.
  Anfrage einzigeAnfrage() {
    EXPECT_EQ(h.sent().size(), 1u);
    if (h.sent().empty()) return {};
    Anfrage a = anfrageLesen(h.sent().front());
    h.sent().clear();
    return a;
  }

  AppHarness h;
};

TEST_F(Bruecke, MessagesThatAreNoWindowCallGoToTheCoreUnread) {
  const std::vector<std::string> texte = {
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
  for (const auto& text : texte) {
    SCOPED_TRACE(text);
    post(text);
    const Anfrage a = einzigeAnfrage();
    EXPECT_EQ(a.r, text);
    EXPECT_FALSE(a.pfade);
    EXPECT_TRUE(seite(h).empty()) << "the host answered a message meant for the core";
  }
}

TEST_F(Bruecke, WindowCallsAreCarriedOutAndAnswered) {
  struct Fall {
    std::string text;
    std::string antwort;
  };
  // The window fills the screen after the launch; "max" restores it, so the reply says false.
  const std::vector<Fall> faelle = {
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
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.text);
    post(f.text);
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(seite(h), std::vector<std::string>{f.antwort});
  }
}

TEST_F(Bruecke, MinimisingAnswersWithTheStateOfTheFrame) {
  post(R"({"m":"fenster.min","id":1})");
  EXPECT_TRUE(h.window().minimized);
  EXPECT_EQ(seite(h), std::vector<std::string>{R"({"id":1,"ok":true,"d":{"max":true}})"});
}

TEST_F(Bruecke, ParametersReachTheCommand) {
  h.window().frame_ = Frame{100, 100, 1200, 800};
  h.desktop.buttons = 1;
  h.desktop.pointer = {500, 500};
  post(R"({"m":"fenster.groesse","id":1,"p":{"r":"r"}})");
  h.desktop.drag({550, 500});
  EXPECT_EQ(h.window().frame().width, 1250);

  post(R"({"m":"fenster.farbe","id":2,"p":{"hg":"#ff0000"}})");
  EXPECT_EQ(h.window().background, (Colour{1, 0, 0, 1}));
}

TEST_F(Bruecke, QuittingLeavesNoReply) {
  h.app->bruecke().fensterAufruf("bereit", {});
  post(R"({"m":"fenster.beenden","id":1})");
  EXPECT_TRUE(h.app->endeBeschlossen());
  EXPECT_TRUE(seite(h).empty());
  EXPECT_EQ(h.sent(), std::vector<std::string>{"Q"});
}

TEST_F(Bruecke, ClosingIsAnsweredOnlyWhenTheWindowStays) {
  h.app->bruecke().fensterAufruf("bereit", {});
  post(R"({"m":"fenster.zu","id":5})");
  EXPECT_FALSE(h.window().closed);
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"e":"schliessenFragen","d":null})",
                                                R"({"id":5,"ok":true,"d":{"max":true}})"}));

  h.kernObjekt->ends();
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"e":"kernBeendet","d":null})"}));
  post(R"({"m":"fenster.zu","id":6})");
  EXPECT_TRUE(h.window().closed);
  EXPECT_TRUE(seite(h).empty());
}

TEST_F(Bruecke, PrintingIsAnsweredWhenItHasEnded) {
  post(R"({"m":"fenster.drucken","id":5})");
  EXPECT_EQ(h.web().prints.size(), 1u);
  EXPECT_TRUE(seite(h).empty());
  EXPECT_TRUE(h.sent().empty());
  h.queue.advance(5);
  EXPECT_EQ(seite(h), std::vector<std::string>{R"({"id":5,"ok":true,"d":null})"});
}

// The component on its own, with the window on the fake desktop, a view and a scripted core.
struct BrueckeAufbau {
  FensterAufbau fenster;
  FakeQueue queue;
  FakeKern kern{std::make_shared<FakeKern::Shared>()};
  std::unique_ptr<WebView> web = fenster.desktop.createWebView(fenster.window(), {});
  Beendigung beendigung{fenster.desktop, kern, [] {}};
  DropSpur drop;
  Drucken drucken{queue, *fenster.steuerung, [this] { return web.get(); }};
  PageDelivery seite{[this] { return web.get(); }, &kern};
  std::unique_ptr<wivo::Bruecke> bruecke = std::make_unique<wivo::Bruecke>(
      queue, beendigung, *fenster.steuerung, drop, kern, drucken, seite);
  std::vector<std::string>& scripts() { return fenster.desktop.web->scripts; }
};

TEST(BrueckeAllein, APrintAnswerComesOnlyWhileTheComponentLives) {
  for (const bool bleibt : {true, false}) {
    SCOPED_TRACE(bleibt);
    BrueckeAufbau a;
    a.bruecke->nachricht(R"({"m":"fenster.drucken","id":5})");
    if (!bleibt) a.bruecke.reset();
    a.queue.advance(5);
    EXPECT_EQ(a.scripts().size(), bleibt ? 1u : 0u);
  }
}

TEST_F(Bruecke, NonTextBodiesAreIgnored) {
  drop({"/a"});
  h.app->didReceiveScriptMessage(std::nullopt);
  EXPECT_TRUE(h.sent().empty());
  EXPECT_TRUE(seite(h).empty());
  post("#drop");
  EXPECT_EQ(einzigeAnfrage().pfade, std::vector<std::string>{"/a"}) << "the drop is still there";
}

TEST_F(Bruecke, AMarkedMessageCarriesAFreshDropOnce) {
  drop({"/tmp/eins.txt", "/tmp/zwei b.png"});
  h.queue.advance(2);
  post(R"(#drop{"m":"notiz.ablegen"})");
  Anfrage a = einzigeAnfrage();
  EXPECT_EQ(a.r, R"({"m":"notiz.ablegen"})");
  EXPECT_EQ(a.pfade, (std::vector<std::string>{"/tmp/eins.txt", "/tmp/zwei b.png"}));

  post("#drop");
  a = einzigeAnfrage();
  EXPECT_EQ(a.r, "");
  EXPECT_FALSE(a.pfade);
}

// Messages from the size on that takes the mapped path arrive as whole as short ones, with their
// drop, and one that is no UTF-8 is dropped there too.
TEST_F(Bruecke, LongMessagesReachTheCoreWhole) {
  std::string text = "{\"m\":\"notiz.speichern\",\"p\":\"";
  while (text.size() < kGrosseNachricht) text += "Satz mit \\\"Zitat\\\" und\\n Zeile. ";
  text += "\"}";
  post(text);
  EXPECT_EQ(einzigeAnfrage().r, text);

  drop({"/tmp/eins.txt"});
  post("#drop" + text);
  const Anfrage a = einzigeAnfrage();
  EXPECT_EQ(a.r, text);
  EXPECT_EQ(a.pfade, std::vector<std::string>{"/tmp/eins.txt"});

  post(text + "\xC3\x28");
  EXPECT_TRUE(h.sent().empty());
}

TEST_F(Bruecke, ADropCountsForLessThanTenSeconds) {
  struct Fall {
    double alter;
    bool mitPfaden;
  };
  // Ages and clock readings are binary fractions, so the host's subtraction gives them exactly.
  for (const Fall f : {Fall{0, true}, Fall{9.75, true}, Fall{10, false}, Fall{60, false}}) {
    SCOPED_TRACE(f.alter);
    drop({"/x"});
    h.queue.advance(f.alter);
    post("#drop");
    EXPECT_EQ(einzigeAnfrage().pfade.has_value(), f.mitPfaden);
  }
}

TEST_F(Bruecke, DropStateAcrossMessages) {
  // No drop since the start.
  post("#drop");
  EXPECT_FALSE(einzigeAnfrage().pfade);

  // An unmarked message leaves the paths for the marked one.
  drop({"/a"});
  post("ohne Marke");
  EXPECT_FALSE(einzigeAnfrage().pfade);
  post("#drop");
  EXPECT_EQ(einzigeAnfrage().pfade, std::vector<std::string>{"/a"});

  // A second drop replaces the first.
  drop({"/b"});
  post("#dropx");
  Anfrage a = einzigeAnfrage();
  EXPECT_EQ(a.r, "x");
  EXPECT_EQ(a.pfade, std::vector<std::string>{"/b"});

  // A marked window call uses up the paths without sending them anywhere.
  drop({"/c"});
  post(R"(#drop{"m":"fenster.bereit","id":1})");
  EXPECT_TRUE(h.sent().empty());
  post("#drop");
  EXPECT_FALSE(einzigeAnfrage().pfade);
}

TEST_F(Bruecke, AMessageThatCannotBeWrittenIsDropped) {
  post("kaputt \xC3\x28");
  post("#drop\xFF");
  EXPECT_TRUE(h.sent().empty());
  EXPECT_TRUE(seite(h).empty());
}

TEST_F(Bruecke, DroppedNamesThatAreNotUtf8AreLeftOutAndTheRestGoesThrough) {
  // A name comes escaped in its URL as a rule, and now and then raw.
  drop({"/ok a", "/schlecht%FF.txt", "/roh\xC3\x28"});
  EXPECT_EQ(h.fehlerAusgabe, (std::vector<std::string>{
                                 R"(left out a file whose name is not UTF-8: /schlecht\xff.txt)",
                                 R"(left out a file whose name is not UTF-8: /roh\xc3()"}));
  post(R"(#drop{"drop":["ok a"]})");
  Anfrage a = einzigeAnfrage();
  EXPECT_EQ(a.r, R"({"drop":["ok a"]})");
  EXPECT_EQ(a.pfade, std::vector<std::string>{"/ok a"});

  // A drop whose every name is left out still replaces the drop before it: its marked message
  // carries no paths, and none of the earlier drop.
  drop({"/frueher"});
  drop({"/nur%FF"});
  post("#drop");
  EXPECT_FALSE(einzigeAnfrage().pfade);

  // A drop without any file (a web link) records nothing, as before.
  drop({"/bleibt"});
  h.web().dropped({"https://example.org/"});
  post("#drop");
  EXPECT_EQ(einzigeAnfrage().pfade, std::vector<std::string>{"/bleibt"});
}

// The cheap pre-check must never turn away a text that the full reading takes as a window call.
TEST(Nachricht, PreCheckAgreesWithTheFullReading) {
  auto vollstaendig = [](std::string_view text) {
    auto o = objektLesen(text);
    if (!o) return false;
    auto m = textVon(o->werte, "m");
    return m && m->starts_with("fenster.");
  };
  const std::vector<std::string> texte = {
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
  for (const auto& text : texte) {
    SCOPED_TRACE(text);
    const bool erwartet = vollstaendig(text);
    EXPECT_EQ(fensterAufrufLesen(text).has_value(), erwartet);
    EXPECT_TRUE(!erwartet || kannFensterAufrufSein(text));
  }
  // Large texts that cannot be window calls are turned away before any parsing.
  const std::string notiz =
      R"({"m":"notiz.speichern","p":{"text":")" + std::string(4096, 'a') + R"(\n\t\"zitat\""}})";
  EXPECT_FALSE(kannFensterAufrufSein(notiz));
  EXPECT_FALSE(kannFensterAufrufSein("  [\"fenster.max\"]"));
}

TEST(Nachricht, WindowCallParameters) {
  auto a = fensterAufrufLesen(
      R"({"m":"fenster.farbe","id":3,"p":{"hg":"#fff","n":2,"w":true,"o":{"x":1},"l":[1]}})");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->methode, "fenster.farbe");
  EXPECT_EQ(a->id, "3");
  EXPECT_EQ(textVon(a->p, "hg"), "#fff");
  EXPECT_EQ(a->p.at("n"), Wert(2LL));
  EXPECT_EQ(a->p.at("w"), Wert(true));
  EXPECT_EQ(a->p.at("o"), Wert());
  EXPECT_EQ(a->p.at("l"), Wert());

  for (const char* p : {R"("p":"x")", R"("p":[1])", R"("p":null)", R"("q":{})"}) {
    SCOPED_TRACE(p);
    auto b = fensterAufrufLesen(std::string(R"({"m":"fenster.x",)") + p + "}");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->p.empty());
  }
}

TEST(Nachricht, RequestLineForm) {
  EXPECT_EQ(kernAnfrageZeile("a\nb", nullptr), R"(R{"r":"a\nb","z":null})");
  const std::vector<std::string> pfade = {"/a \"b\"", "/c"};
  EXPECT_EQ(kernAnfrageZeile(R"({"m":1})", &pfade),
            R"(R{"r":"{\"m\":1}","z":{"pfade":["/a \"b\"","/c"]}})");
  EXPECT_EQ(kernAnfrageZeile(std::string_view("a\0b", 3), nullptr),
            R"(R{"r":"a\u0000b","z":null})");
  EXPECT_FALSE(kernAnfrageZeile("\xED\xA0\x80", nullptr)) << "an encoded surrogate is no UTF-8";
}

// The line for a long message is built into a mapping the channel may hand over used: it comes out
// byte for byte as the short path's, whatever the buffer held or how small it was, also when the
// escapes outgrow the room first given (a text of nothing but control bytes grows sixfold).
TEST(Nachricht, LongRequestLineIsTheShortOnesInAnyBuffer) {
  std::string steuer(300 << 10, '\x01');
  std::string gemischt;
  for (int i = 0; gemischt.size() < (3 << 20); ++i) {
    gemischt += "Zeile " + std::to_string(i) + " \"zitiert\" \\ Grüße 🎉\n\t";
  }
  const std::vector<std::string> pfade = {"/a \"b\"", "/c"};
  struct Fall {
    const char* name;
    std::string_view text;
    const std::vector<std::string>* pfade;
  };
  const Fall faelle[] = {
      {"control bytes", steuer, nullptr}, {"mixed note", gemischt, &pfade}, {"empty", "", nullptr}};
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    const auto kurz = kernAnfrageZeile(f.text, f.pfade);
    ASSERT_TRUE(kurz);
    MappedText gebraucht(64);
    gebraucht.append(std::string(5000, 'x'));
    for (MappedText* puffer : {static_cast<MappedText*>(nullptr), &gebraucht}) {
      auto lang =
          grosseKernAnfrageZeile(f.text, f.pfade, puffer ? std::move(*puffer) : MappedText());
      ASSERT_TRUE(lang);
      EXPECT_TRUE(lang->view() == *kurz) << (puffer ? "used buffer" : "no buffer");
    }
  }
  EXPECT_FALSE(grosseKernAnfrageZeile("\xED\xA0\x80", nullptr, MappedText()));
  const std::vector<std::string> schlecht = {"/roh\xC3\x28"};
  EXPECT_FALSE(grosseKernAnfrageZeile("gut", &schlecht, MappedText()));
}

// The escaping looks at sixty-four and at sixteen bytes at a time: every byte that needs an escape
// is found at every place in and around such a group, and the bytes that need none (DEL, the
// highest ASCII byte and multi-byte characters) pass through unchanged.
TEST(Nachricht, RequestLineEscapesEveryByteAtEveryOffset) {
  struct Fall {
    std::string zeichen;
    std::string escape;
  };
  const std::vector<Fall> faelle = {{"\"", "\\\""},
                                    {"\\", "\\\\"},
                                    {"\n", "\\n"},
                                    {"\t", "\\t"},
                                    {std::string(1, '\0'), "\\u0000"},
                                    {"\x1f", "\\u001f"},
                                    {"\x7f", "\x7f"},
                                    {"~", "~"},
                                    {"\xc3\xa4", "\xc3\xa4"},
                                    {" ", " "}};
  for (const Fall& f : faelle) {
    for (std::size_t stelle = 0; stelle <= 140; ++stelle) {
      for (const std::size_t laenge :
           {stelle + f.zeichen.size(), std::size_t{48}, std::size_t{200}}) {
        if (stelle + f.zeichen.size() > laenge) continue;
        std::string text(laenge, 'a');
        text.replace(stelle, f.zeichen.size(), f.zeichen);
        std::string erwartet = text;
        erwartet.replace(stelle, f.zeichen.size(), f.escape);
        const std::string zeile = "R{\"r\":\"" + erwartet + "\",\"z\":null}";
        EXPECT_EQ(kernAnfrageZeile(text, nullptr), zeile)
            << "byte " << static_cast<int>(static_cast<unsigned char>(f.zeichen[0])) << " at "
            << stelle << " of " << laenge;
        EXPECT_EQ(grosseKernAnfrageZeile(text, nullptr, MappedText())->view(), zeile)
            << "long path: byte " << static_cast<int>(static_cast<unsigned char>(f.zeichen[0]))
            << " at " << stelle << " of " << laenge;
      }
    }
  }
}

// Escapes side by side, a whole group of them and runs between them of every length up to two
// groups: each comes out in its place.
TEST(Nachricht, RequestLineEscapesRunsOfEscapes) {
  for (std::size_t abstand = 0; abstand <= 130; ++abstand) {
    std::string text;
    std::string erwartet;
    for (int i = 0; i < 6; ++i) {
      text += std::string(abstand, 'x') + "\"\x01\n";
      erwartet += std::string(abstand, 'x') + "\\\"\\u0001\\n";
    }
    const std::string zeile = "R{\"r\":\"" + erwartet + "\",\"z\":null}";
    EXPECT_EQ(kernAnfrageZeile(text, nullptr), zeile) << "runs of " << abstand;
    EXPECT_EQ(grosseKernAnfrageZeile(text, nullptr, MappedText())->view(), zeile)
        << "runs of " << abstand;
  }
  const std::string lauter(300, '\\');
  EXPECT_EQ(kernAnfrageZeile(lauter, nullptr),
            "R{\"r\":\"" + std::string(600, '\\') + "\",\"z\":null}");
}

}  // namespace
}  // namespace wivo::test
