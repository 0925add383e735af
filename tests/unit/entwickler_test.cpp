/*
 * Tests the host's start-up choices and a few text helpers: splitting the command line, picking
 * the interface folder and core program, formatting page console lines and ordering spell-check
 * languages. The environment comes in as a lookup function over a map, so the variables of the
 * real process play no part. Apart from the console test, each test walks a table of cases and
 * compares whole results.
 */
#include "shell/entwickler.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/befehlszeile.h"
#include "shell/rechtschreibung.h"

namespace wivo {
namespace {

// The returned lookup owns the map, so it may outlive the argument. An absent name gives nullopt
// and a name set to an empty text gives that empty text; the developer-mode cases use both.
std::function<std::optional<std::string>(std::string_view)> variablen(
    std::map<std::string, std::string> werte) {
  return [werte = std::move(werte)](std::string_view name) -> std::optional<std::string> {
    auto it = werte.find(std::string(name));
    if (it == werte.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Befehlszeile, TakesAutomationAndLeavesFilesToTheToolkit) {
  struct Fall {
    std::vector<std::string> argv;
    bool automation;
    std::vector<std::string> rest;
  };
  const std::vector<Fall> faelle = {
      {{"wivonote"}, false, {"wivonote"}},
      {{"wivonote", "--automation"}, true, {"wivonote"}},
      {{"wivonote", "a.md", "--automation", "b.md"}, true, {"wivonote", "a.md", "b.md"}},
      // After "--" a file may be called anything.
      {{"wivonote", "--", "--automation"}, false, {"wivonote", "--", "--automation"}},
      // The program's own name is never an option.
      {{"--automation"}, false, {"--automation"}},
      {{"wivonote", "--automationx"}, false, {"wivonote", "--automationx"}},
  };
  for (const auto& f : faelle) {
    std::vector<char*> argv;
    for (const auto& a : f.argv) argv.push_back(const_cast<char*>(a.c_str()));
    // The array ends in a null pointer, as the one main receives does, and that null is not part
    // of the count passed below.
    argv.push_back(nullptr);
    const Befehlszeile b = befehlszeileLesen(int(f.argv.size()), argv.data());
    EXPECT_EQ(b.automation, f.automation) << f.argv.back();
    ASSERT_FALSE(b.rest.empty());
    EXPECT_EQ(b.rest.back(), nullptr);
    // The closing null is cut off first, because a std::string must not be built from a null
    // pointer.
    std::vector<std::string> rest(b.rest.begin(), b.rest.end() - 1);
    EXPECT_EQ(rest, f.rest) << f.argv.back();
  }
}

TEST(Entwickler, OtherFolderAndCoreOnlyInDeveloperMode) {
  struct Fall {
    std::map<std::string, std::string> env;
    std::string ui;
    std::optional<std::string> kern;  // none: the core beside the host
  };
  const std::map<std::string, std::string> ziele{{"WIVONOTE_UI", "/src/seite"},
                                                 {"WIVONOTE_KERN", "/src/kern/bin"}};
  // insert keeps entries that are already there, so the switch given in m stays and the two
  // targets are added to it.
  auto mit = [&](std::map<std::string, std::string> m) {
    m.insert(ziele.begin(), ziele.end());
    return m;
  };
  // Targets alone change nothing, and neither does the switch at "0". With the switch at "1", an
  // empty target still falls back to the built-in choice.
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

// Each control byte becomes one question mark, so "\r\n" gives two of them, while a tab is kept.
TEST(Entwickler, ConsoleLineNamesSourceAndKeepsTheTerminalClean) {
  EXPECT_EQ(konsolenZeile("log", "wivo://app/app.js", 12, "hallo welt"),
            "page console.log wivo://app/app.js:12: hallo welt\n");
  // Without a source both the address and the line number drop out, so the 0 is not printed.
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
  // Tags come in with a hyphen and leave with an underscore. The user's "de-DE" adds nothing after
  // the interface's de_DE, whereas pt_BR and pt count as two languages.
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
