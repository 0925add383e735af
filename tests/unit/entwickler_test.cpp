/*
 * Checks the choices made from the command line, the environment and the user's languages, and the
 * cleaning of text bound for the terminal. No application is started here: the functions under
 * test get their input as arguments and are judged by what they return. Where the environment
 * matters, a lookup over a map takes its place and goes into an Umgebung together with the
 * package's folder. Tests with many cases walk a table, so a new rule usually means a new row
 * there.
 */
#include "shell/entwickler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/befehlszeile.h"
#include "shell/rechtschreibung.h"

namespace wivo {
namespace {

// The returned lookup owns its map, so it stays usable after the argument is gone, and a caller
// may change its own map without touching an Umgebung built earlier. A name not in the map gives
// no value, while a name set to "" gives an empty string, so a test can tell unset from empty.
std::function<std::optional<std::string>(std::string_view)> variablen(
    std::map<std::string, std::string> werte) {
  return [werte = std::move(werte)](std::string_view name) -> std::optional<std::string> {
    // The map's default ordering compares std::string keys only, hence the copy of the view for
    // the lookup.
    auto it = werte.find(std::string(name));
    if (it == werte.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Befehlszeile, TakesItsOptionsAndLeavesFilesToTheToolkit) {
  struct Fall {
    std::vector<std::string> argv;
    bool automation;
    std::vector<std::string> rest;
    // The default lets rows that leave this field out expect the option to be off.
    bool ohneSandkasten = false;
  };
  const std::vector<Fall> faelle = {
      {{"wivonote"}, false, {"wivonote"}},
      {{"wivonote", "--automation"}, true, {"wivonote"}},
      {{"wivonote", "a.md", "--automation", "b.md"}, true, {"wivonote", "a.md", "b.md"}},
      {{"wivonote", "--no-sandbox", "a.md"}, false, {"wivonote", "a.md"}, true},
      // After "--" a file may be called anything.
      {{"wivonote", "--", "--automation"}, false, {"wivonote", "--", "--automation"}},
      {{"wivonote", "--", "--no-sandbox"}, false, {"wivonote", "--", "--no-sandbox"}},
      // The program's own name is never an option.
      {{"--automation"}, false, {"--automation"}},
      {{"--no-sandbox"}, false, {"--no-sandbox"}},
      {{"wivonote", "--automationx"}, false, {"wivonote", "--automationx"}},
      {{"wivonote", "--no-sandbox=1"}, false, {"wivonote", "--no-sandbox=1"}},
  };
  for (const auto& f : faelle) {
    // Rebuilds what main receives: mutable pointers and a closing null that the count leaves out.
    // The pointers refer to the row's own strings, which outlive the call.
    std::vector<char*> argv;
    for (const auto& a : f.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const Befehlszeile b = befehlszeileLesen(int(f.argv.size()), argv.data());
    EXPECT_EQ(b.automation, f.automation) << f.argv.back();
    EXPECT_EQ(b.ohneSandkasten, f.ohneSandkasten) << f.argv.back();
    // Stops the test here on an empty vector, since back() and end() - 1 below need at least one
    // element.
    ASSERT_FALSE(b.rest.empty());
    EXPECT_EQ(b.rest.back(), nullptr);
    // The closing null is left out of the copy, because a std::string must not be built from a
    // null pointer.
    std::vector<std::string> rest(b.rest.begin(), b.rest.end() - 1);
    EXPECT_EQ(rest, f.rest) << f.argv.back();
  }
}

TEST(Inspektor, OnlyADrivenOrDeveloperRunKeepsALoopbackAddress) {
  struct Fall {
    const char* adresse;
    bool loopback;
  };
  // The port runs from 1 to 65535, so 0 and 65536 both fail. Without brackets the last colon parts
  // the port: "::1:9222" is host ::1 with port 9222. The short form 127.1 is refused although many
  // resolvers read it as 127.0.0.1.
  const std::vector<Fall> faelle = {
      {"127.0.0.1:9222", true},
      {"127.3.4.5:1", true},
      {"127.0.0.1:65535", true},
      {"[::1]:9222", true},
      {"::1:9222", true},
      {"[::ffff:127.0.0.1]:9222", true},
      // Every interface, another machine, a name (whatever it resolves to), no or a bad port.
      {"0.0.0.0:9222", false},
      {"[::]:9222", false},
      {"192.168.1.20:9222", false},
      {"128.0.0.1:9222", false},
      {"[::ffff:10.0.0.1]:9222", false},
      {"localhost:9222", false},
      {"inspektor.example:9222", false},
      {"127.0.0.1", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:0", false},
      {"127.0.0.1:65536", false},
      {"127.0.0.1:92x2", false},
      {"127.0.0.1:+9222", false},
      {"127.1:9222", false},
      {"[127.0.0.1]x:9222", false},
      {"\x1b]0;titel\x07:9222", false},
      {"", false},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(loopbackAdresse(f.adresse), f.loopback) << f.adresse;
    // A normal run takes every address away, silently: the variable was meant for other programs.
    const auto normal = inspektorEntscheiden(false, false, f.adresse);
    EXPECT_FALSE(normal.behalten) << f.adresse;
    EXPECT_FALSE(normal.ablehnen) << f.adresse;
    for (const auto& [automation, entwickler] :
         {std::pair{true, false}, {false, true}, {true, true}}) {
      const auto wahl = inspektorEntscheiden(automation, entwickler, f.adresse);
      EXPECT_EQ(wahl.behalten, f.loopback) << f.adresse;
      // An empty value starts nothing in WebKit either, and is not worth a line.
      EXPECT_EQ(wahl.ablehnen, !f.loopback && *f.adresse != '\0') << f.adresse;
    }
  }
  // The refused address is shown, not obeyed by the terminal.
  const std::string zeile = inspektorAbgelehnt("WEBKIT_INSPECTOR_SERVER", "\x1b]0;x\x07:1");
  EXPECT_EQ(zeile.find('\x1b'), std::string::npos);
  EXPECT_TRUE(zeile.starts_with("wivonote: WEBKIT_INSPECTOR_SERVER=")) << zeile;
  EXPECT_TRUE(zeile.ends_with("\n"));
  // Together with the check above, this proves that the only newline is the last character, so a
  // refused address cannot add lines of its own.
  EXPECT_EQ(std::count(zeile.begin(), zeile.end(), '\n'), 1);
}

TEST(Entwickler, OtherFolderAndCoreOnlyInDeveloperMode) {
  struct Fall {
    std::map<std::string, std::string> env;
    std::string ui;
    std::optional<std::string> kern;  // none: the core beside the host
  };
  const std::map<std::string, std::string> ziele{{"WIVONOTE_UI", "/src/seite"},
                                                 {"WIVONOTE_KERN", "/src/kern/bin"}};
  auto mit = [&](std::map<std::string, std::string> m) {
    // insert leaves keys that are already there alone, so a row that set one of these variables
    // itself would keep its own value.
    m.insert(ziele.begin(), ziele.end());
    return m;
  };
  // With both variables set, only the value "1" makes them count; "0" is the same as no developer
  // mode. An empty value counts as unset even in developer mode, so the result falls back to the
  // package's ui folder and to no core path.
  const std::vector<Fall> faelle = {
      {{}, "/opt/wivo/ui", std::nullopt},
      {mit({}), "/opt/wivo/ui", std::nullopt},
      {mit({{"WIVONOTE_ENTWICKLER", "0"}}), "/opt/wivo/ui", std::nullopt},
      {mit({{"WIVONOTE_ENTWICKLER", "1"}}), "/src/seite", "/src/kern/bin"},
      {{{"WIVONOTE_ENTWICKLER", "1"}, {"WIVONOTE_UI", ""}, {"WIVONOTE_KERN", ""}},
       "/opt/wivo/ui",
       std::nullopt},
  };
  for (const auto& f : faelle) {
    const Umgebung u{variablen(f.env), "/opt/wivo"};
    EXPECT_EQ(uiOrdnerWaehlen(u), f.ui);
    EXPECT_EQ(kernProgrammWaehlen(u), f.kern);
  }
}

TEST(Entwickler, ADevServerIsTakenOnlyOnLoopbackWrittenAsANumber) {
  struct Fall {
    std::string url;
    std::string start;  // empty: refused
    std::string herkunft;
    std::string grund;  // a word the refusal must name
  };
  const std::vector<Fall> faelle = {
      {"http://127.0.0.1:5173/", "http://127.0.0.1:5173/", "http://127.0.0.1:5173", ""},
      {"http://127.0.0.1:5173", "http://127.0.0.1:5173/", "http://127.0.0.1:5173", ""},
      {"HTTP://127.0.0.1:5173/a/index.html?x=1#y", "http://127.0.0.1:5173/a/index.html?x=1#y",
       "http://127.0.0.1:5173", ""},
      {"http://127.8.9.10:8080/", "http://127.8.9.10:8080/", "http://127.8.9.10:8080", ""},
      {"http://[::1]:3000/", "http://[::1]:3000/", "http://[::1]:3000", ""},
      // The default port is left out, as the web view writes the URLs it reports.
      {"http://127.0.0.1:80/", "http://127.0.0.1/", "http://127.0.0.1", ""},
      {"http://127.0.0.1/", "http://127.0.0.1/", "http://127.0.0.1", ""},
      {"http://localhost:5173/", "", "", "localhost"},
      {"http://LOCALHOST:5173/", "", "", "localhost"},
      {"http://192.168.1.5:5173/", "", "", "loopback"},
      {"http://0.0.0.0:5173/", "", "", "loopback"},
      {"http://128.0.0.1:5173/", "", "", "loopback"},
      {"http://example.com/", "", "", "loopback"},
      {"http://127.0.0.1.example.com/", "", "", "loopback"},
      {"http://127.1/", "", "", "loopback"},
      {"http://0177.0.0.1/", "", "", "loopback"},
      {"http://2130706433/", "", "", "loopback"},
      {"http://127.0.0.256/", "", "", "loopback"},
      {"http://[::ffff:127.0.0.1]/", "", "", "loopback"},
      {"http://[0:0:0:0:0:0:0:1]/", "", "", "loopback"},
      {"http://[::2]/", "", "", "loopback"},
      {"http://%31%32%37.0.0.1/", "", "", "loopback"},
      {"http://127.0.0.1@example.com/", "", "", "user"},
      {"http://u:p@127.0.0.1:5173/", "", "", "user"},
      {"http://127.0.0.1\\@example.com/", "", "", "address"},
      {"http://127.0.0.1:5173 .example.com/", "", "", "address"},
      {"https://127.0.0.1:5173/", "", "", "https"},
      {"ws://127.0.0.1:5173/", "", "", "ws"},
      {"file:///src/seite", "", "", "file"},
      {"http://127.0.0.1:0/", "", "", "port"},
      {"http://127.0.0.1:65536/", "", "", "port"},
      {"http://127.0.0.1:05173/", "", "", "port"},
      {"http://127.0.0.1:51a/", "", "", "port"},
      {"http://127.0.0.1:/", "", "", "port"},
      {"http://[::1/", "", "", "["},
      {"http://[::1]x/", "", "", "]"},
      {"http:127.0.0.1", "", "", "address"},
  };
  for (const auto& f : faelle) {
    const auto ergebnis = entwicklerServerPruefen(f.url);
    if (f.start.empty()) {
      // The result holds either a server or the text of a refusal. get_if gives null for the other
      // kind, so a wrong outcome fails the assertion instead of throwing.
      const auto* grund = std::get_if<std::string>(&ergebnis);
      ASSERT_TRUE(grund) << f.url;
      EXPECT_NE(grund->find(f.grund), std::string::npos) << f.url << ": " << *grund;
    } else {
      const auto* server = std::get_if<EntwicklerServer>(&ergebnis);
      // The message is evaluated only when the assertion fails, and then the variant holds the
      // text; on success this std::get would throw.
      ASSERT_TRUE(server) << f.url << ": " << std::get<std::string>(ergebnis);
      EXPECT_EQ(server->url, f.start) << f.url;
      EXPECT_EQ(server->herkunft, f.herkunft) << f.url;
    }
  }
}

TEST(Entwickler, OnlyDeveloperModeReadsAnAddressAndThenServesThePackagesFolder) {
  const std::map<std::string, std::string> adresse{{"WIVONOTE_UI", "http://127.0.0.1:5173/"}};
  {
    const Umgebung u{variablen(adresse), "/opt/wivo"};
    // No value means that there is no address to consider. A refused address does give a value,
    // one holding the reason, as the end of this test shows.
    EXPECT_FALSE(entwicklerServerWaehlen(u));
    EXPECT_EQ(uiOrdnerWaehlen(u), "/opt/wivo/ui");
  }
  auto mit = adresse;
  mit["WIVONOTE_ENTWICKLER"] = "1";
  const Umgebung u{variablen(mit), "/opt/wivo"};
  const auto wahl = entwicklerServerWaehlen(u);
  ASSERT_TRUE(wahl);
  ASSERT_TRUE(std::holds_alternative<EntwicklerServer>(*wahl));
  EXPECT_EQ(uiOrdnerWaehlen(u), "/opt/wivo/ui");
  // A folder is no address, and an address refused is still no folder.
  mit["WIVONOTE_UI"] = "/src/http:/seite";
  // "http:" in the middle of a path does not make it an address.
  EXPECT_FALSE(entwicklerServerWaehlen(Umgebung{variablen(mit), "/opt/wivo"}));
  mit["WIVONOTE_UI"] = "http://192.168.1.5/";
  const Umgebung fremd{variablen(mit), "/opt/wivo"};
  ASSERT_TRUE(entwicklerServerWaehlen(fremd));
  EXPECT_TRUE(std::holds_alternative<std::string>(*entwicklerServerWaehlen(fremd)));
  // The refused text must not be taken for a path either, so the package's own folder is served.
  EXPECT_EQ(uiOrdnerWaehlen(fremd), "/opt/wivo/ui");
}

TEST(Entwickler, ConsoleLineNamesSourceAndKeepsTheTerminalClean) {
  // With a source, its name and line number stand before the message; with an empty source, as in
  // the next case, both are left out. Each control character turns into one "?", so "\r\n" gives
  // two, while a tab in the message stays. The source is cleaned in the same way.
  EXPECT_EQ(konsolenZeile("log", "wivo://app/app.js", 12, "hallo welt"),
            "page console.log wivo://app/app.js:12: hallo welt\n");
  EXPECT_EQ(konsolenZeile("uncaught", "", 0, "x is not defined"),
            "page console.uncaught: x is not defined\n");
  // Escape sequences, newlines and DEL from the page do not reach the terminal as such.
  EXPECT_EQ(konsolenZeile("error", "a\nb", 3, "\x1b[2Jrot\r\nweiter\x7f\tTab"),
            "page console.error a?b:3: ?[2Jrot??weiter?\tTab\n");
}

TEST(Rechtschreibung, InterfaceLanguageFirstThenTheUsersEachOnce) {
  struct Fall {
    bool englisch;
    std::vector<std::string> bevorzugt;
    std::vector<std::string> sprachen;
  };
  // Hyphens become underscores, and duplicates are dropped by the whole name: "de-DE" turns into
  // the de_DE already in front and is skipped, while pt_BR and pt differ and both stay. The user's
  // order is kept behind the interface language.
  const std::vector<Fall> faelle = {
      {false, {}, {"de_DE"}},
      {true, {}, {"en_US"}},
      {true, {"de-AT"}, {"en_US", "de_AT"}},
      {false, {"de-DE", "en-US"}, {"de_DE", "en_US"}},
      {false, {"pt-BR", "pt", "en-GB"}, {"de_DE", "pt_BR", "pt", "en_GB"}},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(rechtschreibSprachen(f.englisch, f.bevorzugt), f.sprachen);
  }
}

}  // namespace
}  // namespace wivo
