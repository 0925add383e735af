/*
 * Checks the choices the program makes at start from its command line and environment: which
 * options it takes for itself, whether an inspector address is kept, which interface folder, core
 * or developer server it uses, how console lines of the page are written and which spelling
 * languages are listed. Most tests walk a table of inputs and expected results and print the
 * failing input. The environment comes in as a lookup function built from a map, so a test decides
 * which variables are set without touching those of its own process.
 */
#include "shell/developer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/command_line.h"
#include "shell/spell_checking.h"

namespace wivo {
namespace {

// The lookup owns its map, so it stays usable after the argument is gone. A missing name gives
// nullopt, which stays distinct from a variable set to the empty string. The key is copied into a
// std::string because this map has no lookup by string_view.
std::function<std::optional<std::string>(std::string_view)> variables(
    std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(CommandLine, TakesItsOptionsAndLeavesFilesToTheToolkit) {
  struct Case {
    std::vector<std::string> argv;
    bool automation;
    std::vector<std::string> rest;
    // Defaults to false, so that just the one row in which the option is recognised has to name
    // it.
    bool withoutSandbox = false;
  };
  const std::vector<Case> cases = {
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
  for (const auto& f : cases) {
    std::vector<char*> argv;
    // The pointers lead into the strings of the case, which outlive the call; the const_cast is
    // needed because main's argv type is char**.
    for (const auto& a : f.argv) argv.push_back(const_cast<char*>(a.c_str()));
    // As for main, the list ends in a null pointer that argc does not count: two arguments make
    // three pointers and an argc of 2.
    argv.push_back(nullptr);
    const CommandLine b = readCommandLine(int(f.argv.size()), argv.data());
    EXPECT_EQ(b.automation, f.automation) << f.argv.back();
    EXPECT_EQ(b.withoutSandbox, f.withoutSandbox) << f.argv.back();
    // Fatal, because back() on an empty vector in the next check would be undefined.
    ASSERT_FALSE(b.rest.empty());
    EXPECT_EQ(b.rest.back(), nullptr);
    // The closing null pointer is cut off first, since no std::string can be built from it. The
    // toolkit expects that pointer at the end of what is left, as main's own argv has it.
    std::vector<std::string> rest(b.rest.begin(), b.rest.end() - 1);
    EXPECT_EQ(rest, f.rest) << f.argv.back();
  }
}

TEST(Inspector, OnlyADrivenOrDeveloperRunKeepsALoopbackAddress) {
  struct Case {
    const char* address;
    // True when the address is a loopback number followed by a port from 1 to 65535.
    bool loopback;
  };
  const std::vector<Case> cases = {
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
  for (const auto& f : cases) {
    // The address test stands on its own; decideInspector then combines its result with the two
    // modes below.
    EXPECT_EQ(loopbackAddress(f.address), f.loopback) << f.address;
    // A normal run takes every address away, silently: the variable was meant for other programs.
    const auto normal = decideInspector(false, false, f.address);
    // Two flags give three outcomes: kept, refused with a line, or, with both false as here,
    // dropped without a word.
    EXPECT_FALSE(normal.keep) << f.address;
    EXPECT_FALSE(normal.refuse) << f.address;
    // Either mode is enough and both together change nothing, so the three combinations must agree
    // for each address.
    for (const auto& [automation, developer] :
         {std::pair{true, false}, {false, true}, {true, true}}) {
      const auto choice = decideInspector(automation, developer, f.address);
      EXPECT_EQ(choice.keep, f.loopback) << f.address;
      // An empty value starts nothing in WebKit either, and is not worth a line.
      EXPECT_EQ(choice.refuse, !f.loopback && *f.address != '\0') << f.address;
    }
  }
  // The refused address is shown, not obeyed by the terminal.
  const std::string zeile = inspectorRefused("WEBKIT_INSPECTOR_SERVER", "\x1b]0;x\x07:1");
  // The input holds the sequence ESC ]0; ... BEL, with which a terminal changes its window title.
  // Without the ESC byte it is mere text.
  EXPECT_EQ(zeile.find('\x1b'), std::string::npos);
  EXPECT_TRUE(zeile.starts_with("wivonote: WEBKIT_INSPECTOR_SERVER=")) << zeile;
  EXPECT_TRUE(zeile.ends_with("\n"));
  // Together with the check above, the one newline is the closing one: the address cannot start a
  // line of its own.
  EXPECT_EQ(std::count(zeile.begin(), zeile.end(), '\n'), 1);
}

TEST(Developer, OtherFolderAndCoreOnlyInDeveloperMode) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string ui;
    // An empty optional differs from an empty path: it means that no other core was chosen.
    std::optional<std::string> kern;  // none: the core beside the host
  };
  const std::map<std::string, std::string> targets{{"WIVONOTE_UI", "/src/seite"},
                                                   {"WIVONOTE_KERN", "/src/kern/bin"}};
  // Adds both targets to the variables of a case. insert keeps a key that is already there, so the
  // case's own value would win; m is a copy, so targets and the other rows stay as they are.
  auto with = [&](std::map<std::string, std::string> m) {
    m.insert(targets.begin(), targets.end());
    return m;
  };
  const std::vector<Case> cases = {
      {{}, "/opt/wivo/ui", std::nullopt},
      {with({}), "/opt/wivo/ui", std::nullopt},
      {with({{"WIVONOTE_ENTWICKLER", "0"}}), "/opt/wivo/ui", std::nullopt},
      {with({{"WIVONOTE_ENTWICKLER", "1"}}), "/src/seite", "/src/kern/bin"},
      {{{"WIVONOTE_ENTWICKLER", "1"}, {"WIVONOTE_UI", ""}, {"WIVONOTE_KERN", ""}},
       "/opt/wivo/ui",
       std::nullopt},
  };
  for (const auto& f : cases) {
    // The second member is the installation folder, from which the default /opt/wivo/ui is
    // derived.
    const Environment u{variables(f.env), "/opt/wivo"};
    EXPECT_EQ(chooseUiFolder(u), f.ui);
    EXPECT_EQ(chooseKernProgram(u), f.kern);
  }
}

TEST(Developer, ADevServerIsTakenOnlyOnLoopbackWrittenAsANumber) {
  struct Case {
    std::string url;
    // Written as the program will load it: scheme in lower case, a missing path as "/", query and
    // fragment kept.
    std::string start;  // empty: refused
    std::string origin;
    std::string reason;  // a word the refusal must name
  };
  const std::vector<Case> cases = {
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
  for (const auto& f : cases) {
    // The result is either a DeveloperServer or a string with the reason for the refusal.
    const auto result = checkDeveloperServer(f.url);
    if (f.start.empty()) {
      // get_if gives null when the other alternative is held, so an address accepted by mistake
      // fails here instead of throwing.
      const auto* reason = std::get_if<std::string>(&result);
      ASSERT_TRUE(reason) << f.url;
      EXPECT_NE(reason->find(f.reason), std::string::npos) << f.url << ": " << *reason;
    } else {
      const auto* server = std::get_if<DeveloperServer>(&result);
      // The streamed text is evaluated only when the assertion fails, and then the result holds
      // the reason; otherwise std::get would throw.
      ASSERT_TRUE(server) << f.url << ": " << std::get<std::string>(result);
      EXPECT_EQ(server->url, f.start) << f.url;
      EXPECT_EQ(server->origin, f.origin) << f.url;
    }
  }
}

TEST(Developer, OnlyDeveloperModeReadsAnAddressAndThenServesThePackagesFolder) {
  const std::map<std::string, std::string> address{{"WIVONOTE_UI", "http://127.0.0.1:5173/"}};
  {
    const Environment u{variables(address), "/opt/wivo"};
    // An empty optional means that no server was asked for. With the mode switched on, an address
    // gives a value that holds either the server or the refusal.
    EXPECT_FALSE(chooseDeveloperServer(u));
    EXPECT_EQ(chooseUiFolder(u), "/opt/wivo/ui");
  }
  auto with = address;
  with["WIVONOTE_ENTWICKLER"] = "1";
  const Environment u{variables(with), "/opt/wivo"};
  const auto choice = chooseDeveloperServer(u);
  ASSERT_TRUE(choice);
  ASSERT_TRUE(std::holds_alternative<DeveloperServer>(*choice));
  // The address is not mistaken for a path: the folder falls back to the installed one although
  // the same variable is set.
  EXPECT_EQ(chooseUiFolder(u), "/opt/wivo/ui");
  // A folder is no address, and an address refused is still no folder.
  with["WIVONOTE_UI"] = "/src/http:/seite";
  EXPECT_FALSE(chooseDeveloperServer(Environment{variables(with), "/opt/wivo"}));
  with["WIVONOTE_UI"] = "http://192.168.1.5/";
  const Environment fremd{variables(with), "/opt/wivo"};
  ASSERT_TRUE(chooseDeveloperServer(fremd));
  // A refusal is passed on as a reason, so that it can be told apart from a variable that names a
  // folder.
  EXPECT_TRUE(std::holds_alternative<std::string>(*chooseDeveloperServer(fremd)));
  EXPECT_EQ(chooseUiFolder(fremd), "/opt/wivo/ui");
}

TEST(Developer, ConsoleLineNamesSourceAndKeepsTheTerminalClean) {
  EXPECT_EQ(consoleZeile("log", "wivo://app/app.js", 12, "hallo welt"),
            "page console.log wivo://app/app.js:12: hallo welt\n");
  // Without a source the place is left out altogether, line number included.
  EXPECT_EQ(consoleZeile("uncaught", "", 0, "x is not defined"),
            "page console.uncaught: x is not defined\n");
  // Escape sequences, newlines and DEL from the page do not reach the terminal as such.
  EXPECT_EQ(consoleZeile("error", "a\nb", 3, "\x1b[2Jrot\r\nweiter\x7f\tTab"),
            "page console.error a?b:3: ?[2Jrot??weiter?\tTab\n");
}

// The interface language gives en_US or de_DE as the first entry, then the user's follow in their
// order with "-" turned into "_". Only equal names are dropped: de-DE vanishes behind de_DE, but
// pt stays beside pt_BR.
TEST(SpellChecking, InterfaceLanguageFirstThenTheUsersEachOnce) {
  struct Case {
    bool english;
    std::vector<std::string> preferred;
    std::vector<std::string> languages;
  };
  const std::vector<Case> cases = {
      {false, {}, {"de_DE"}},
      {true, {}, {"en_US"}},
      {true, {"de-AT"}, {"en_US", "de_AT"}},
      {false, {"de-DE", "en-US"}, {"de_DE", "en_US"}},
      {false, {"pt-BR", "pt", "en-GB"}, {"de_DE", "pt_BR", "pt", "en_GB"}},
  };
  for (const auto& f : cases) {
    EXPECT_EQ(spellingLanguages(f.english, f.preferred), f.languages);
  }
}

}  // namespace
}  // namespace wivo
