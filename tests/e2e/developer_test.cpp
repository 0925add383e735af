// What authors of a page and a core get from the host: developer mode (console on standard error,
// reload keys, another interface folder and core) and spell checking with suggestions.

#include <chrono>
#include <thread>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

class E2eDeveloperMode : public E2eTest {
 protected:
  std::string output() const { return readFile(root_ / "host.out"); }

  // A script file of the page that logs and then throws at known lines.
  void createScriptFile(const fs::path& ui) {
    writeFile(ui / "laut.js",
              "'use strict';\n"
              "console.warn('aus der Datei', {n: 1});\n"
              "nichtDefiniert();\n");
  }
  void ladenScript() {
    js("const s = document.createElement('script'); s.src = 'laut.js'; document.head.append(s)");
  }
};

TEST_F(E2eDeveloperMode,
       DeveloperModeWritesThePagesConsoleAndErrorsToStandardErrorWithTheirSource) {
  extraEnvironment_.push_back("WIVONOTE_ENTWICKLER=1");
  createScriptFile(package_ / "ui");
  ASSERT_NO_FATAL_FAILURE(start());

  ladenScript();
  ASSERT_NO_FATAL_FAILURE(js("console.log('hallo', 42, '\\u001b[31mrot')"));
  ASSERT_NO_FATAL_FAILURE(js("Promise.reject(new Error('abgelehnt'))"));
  EXPECT_TRUE(waitUntil([&] {
    const auto a = output();
    return a.find("page console.warn wivo://app/laut.js:2: aus der Datei {\"n\":1}\n") !=
               std::string::npos &&
           a.find("page console.uncaught wivo://app/laut.js:3: ") != std::string::npos &&
           a.find("nichtDefiniert") != std::string::npos &&
           a.find(": hallo 42 ?[31mrot\n") != std::string::npos &&
           a.find("page console.unhandledrejection: Error: abgelehnt\n") != std::string::npos;
  })) << output();
}

// What the page's receiving function throws reaches standard error once, whether the call came
// alone (a long line, evaluated on its own) or in a batch of short ones.
TEST_F(E2eDeveloperMode, AnErrorThrownByTheReceivingFunctionIsReportedOnceForEveryKindOfCall) {
  extraEnvironment_.push_back("WIVONOTE_ENTWICKLER=1");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(js(
      "const vorher = window.wivoEingang;"
      "window.wivoEingang = (m) => {"
      "  if (m && m.wirf) { melden({wirft: m.wirf}); throw new Error('eingang kaputt ' + m.wirf); }"
      "  if (m && m.wirfText) { melden({wirft: m.wirfText}); throw 'nur Text ' + m.wirfText; }"
      "  return vorher(m);"
      "}"));
  kernWrites("U{\"wirf\":\"lang\",\"fuellung\":\"" + std::string(700 * 1024, 'x') + "\"}");
  kernWrites(R"(U{"wirf":"kurz"})");
  kernWrites(R"(U{"wirfText":"kurz"})");
  const auto tally = [&](const std::string& part) {
    const std::string a = output();
    int n = 0;
    for (auto i = a.find(part); i != std::string::npos; i = a.find(part, i + 1)) ++n;
    return n;
  };
  EXPECT_TRUE(waitUntil([&] {
    return tally("Error: eingang kaputt lang\n") == 1 &&
           tally("Error: eingang kaputt kurz\n") == 1 && tally("nur Text kurz\n") == 1;
  })) << output();
  // Nothing comes a second time later.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(tally("eingang kaputt kurz"), 1) << output();
  EXPECT_EQ(tally("nur Text kurz"), 1) << output();
}

TEST_F(E2eDeveloperMode, ANormalRunKeepsTheConsoleToItselfAndDoesNotReloadOnKeys) {
  createScriptFile(package_ / "ui");
  ASSERT_NO_FATAL_FAILURE(start());
  ladenScript();
  ASSERT_NO_FATAL_FAILURE(js("console.log('still')"));
  ASSERT_TRUE(waitForProbe([](const Json& p) { return p["d"].text() == "console.log('still')"; }));

  keys(mainWindow_, {"F5", "ctrl+r"});
  // A probe after the keys: once it is back, a reload the keys had caused would have shown.
  ASSERT_NO_FATAL_FAILURE(js("melden({nachTasten: true})"));
  ASSERT_TRUE(waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["nachTasten"].yes() == true) return true;
    }
    return false;
  }));
  EXPECT_EQ(loaded(), 1);
  EXPECT_EQ(output().find("page console"), std::string::npos) << output();
}

TEST_F(E2eDeveloperMode, F5AndCtrlRReloadThePageInDeveloperMode) {
  extraEnvironment_.push_back("WIVONOTE_ENTWICKLER=1");
  ASSERT_NO_FATAL_FAILURE(start());
  keys(mainWindow_, {"F5"});
  EXPECT_TRUE(waitUntil([&] { return loaded() == 2; })) << loaded();
  keys(mainWindow_, {"ctrl+r"});
  EXPECT_TRUE(waitUntil([&] { return loaded() == 3; })) << loaded();
}

TEST_F(E2eDeveloperMode, DeveloperModeServesAnotherFolderAndRunsAnotherCoreInPlace) {
  // The package has no core and its page is not the one served.
  const fs::path source = root_ / "quelle";
  fs::copy(package_ / "ui", source, fs::copy_options::recursive);
  writeFile(source / "nur-hier.txt", "aus dem Arbeitsordner");
  writeFile(root_ / "geheim.txt", "neben dem Ordner");
  withoutKern();
  extraEnvironment_ = {"WIVONOTE_ENTWICKLER=1", "WIVONOTE_UI=" + source.string(),
                       "WIVONOTE_KERN=" + (fs::path(WIVO_FIXTURE_DIR) / "e2e_kern").string()};
  host_ = startHost({});
  ASSERT_TRUE(waitUntil([&] { return kernStarts() == 1; })) << endText() << output();
  ASSERT_TRUE(waitUntil([&] { return loaded() == 1; }));

  ASSERT_NO_FATAL_FAILURE(
      js("Promise.all(['nur-hier.txt', '../geheim.txt', '%2e%2e/geheim.txt'].map(async (p) => {"
         "  try { const r = await fetch(p); return r.ok ? await r.text() : 'status ' + r.status; }"
         "  catch (e) { return 'fehler'; }"
         "})).then((t) => melden({abgerufen: t}))"));
  std::optional<std::vector<std::string>> texts;
  ASSERT_TRUE(waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (auto t = z.rJson["abgerufen"].texts()) texts = t;
    }
    return texts.has_value();
  }));
  ASSERT_EQ(texts->size(), 3u);
  EXPECT_EQ((*texts)[0], "aus dem Arbeitsordner");
  // The folder is confined like ui/: nothing beside it is served.
  EXPECT_NE((*texts)[1], "neben dem Ordner");
  EXPECT_NE((*texts)[2], "neben dem Ordner");
}

TEST_F(E2eDeveloperMode, ADevServerElsewhereThanOnLoopbackIsRefusedBeforeAnythingStarts) {
  // A name, which the host refuses as it refuses every address not written as a loopback number
  // (the whole table of them is the unit test's, decided without a connection); were the refusal
  // gone, a name that resolves to loopback would still keep this test's traffic on the machine.
  extraEnvironment_ = {"WIVONOTE_ENTWICKLER=1", "WIVONOTE_UI=http://localhost:5173/"};
  host_ = startHost({});
  ASSERT_TRUE(waitForDialog()) << output();
  EXPECT_NE(output().find("WIVONOTE_UI http://localhost:5173/ is refused: it names the host "
                          "localhost"),
            std::string::npos)
      << output();
  EXPECT_EQ(kernStarts(), 0);
  EXPECT_EQ(loaded(), 0);
}

TEST_F(E2eDeveloperMode, WithoutDeveloperModeTheVariablesChangeNothing) {
  withoutKern();
  extraEnvironment_ = {"WIVONOTE_UI=/",
                       "WIVONOTE_KERN=" + (fs::path(WIVO_FIXTURE_DIR) / "e2e_kern").string()};
  host_ = startHost({});
  // The package's core is missing, and only that counts: the start fails as without the
  // variables.
  ASSERT_TRUE(waitForDialog());
  EXPECT_EQ(kernStarts(), 0);
  const auto a = output();
  EXPECT_NE(a.find("WIVONOTE_UI is set and was ignored"), std::string::npos) << a;
  EXPECT_NE(a.find("WIVONOTE_KERN is set and was ignored"), std::string::npos) << a;
}

TEST_F(E2eDeveloperMode, TheCoresErrorsAndItsEndReachTheTerminalAndThePageStartsItAgain) {
  extraEnvironment_.push_back("WIVONOTE_ENTWICKLER=1");
  ASSERT_NO_FATAL_FAILURE(start());
  // When the core has ended, the page asks for it to be started again, and reports once it
  // runs, through the new core.
  ASSERT_NO_FATAL_FAILURE(
      js("const vorher = window.wivoEingang; window.wivoEingang = (m) => { vorher(m);"
         "  if (m && m.e === 'kernBeendet') {"
         "    window.ende = m.d; melden({m: 'fenster.kernNeustarten', id: 9}); }"
         "  if (m && m.e === 'kernLaeuft') melden({wieder: true, ende: window.ende}); };"
         "melden({bereitet: true})"));
  ASSERT_TRUE(waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["bereitet"].yes() == true) return true;
    }
    return false;
  }));
  kernWrites("stderr \x1b[31mkaputt\tda");
  kernWrites("exit 3");
  EXPECT_TRUE(waitUntil([&] {
    const auto a = output();
    return a.find("core: ?[31mkaputt\tda\n") != std::string::npos &&
           a.find("wivonote: the core ended with exit status 3\n") != std::string::npos;
  })) << output();
  ASSERT_TRUE(waitUntil([&] { return kernStarts() == 2; })) << output();
  std::optional<Json> again;
  ASSERT_TRUE(waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["wieder"].yes() == true) again = z.rJson;
    }
    return again.has_value();
  })) << output();
  EXPECT_EQ((*again)["ende"]["status"].number(), 3);
  EXPECT_NE(output().find("developer mode: the core runs again"), std::string::npos);
}

// The bridge module of sdk/page rejects what waits on a core that has ended.
TEST_F(E2eDeveloperMode, TheBridgeModuleFailsTheRequestsOfACoreThatEnded) {
  extraEnvironment_.push_back("WIVONOTE_ENTWICKLER=1");
  fs::copy_file(fs::path(WIVO_SOURCE_DIR) / "sdk/page/wivo.mjs", package_ / "ui/wivo.mjs");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(
      js("import('./wivo.mjs').then(({verbinden}) => {"
         "  const alt = window.wivoEingang; const b = verbinden(); const neu = window.wivoEingang;"
         "  window.wivoEingang = (m) => { neu(m); alt(m);"
         "    if (m && m.e === 'kernBeendet') b.fenster('kernNeustarten');"
         "    if (m && m.e === 'kernLaeuft') melden({abgelehnt: window.abgelehnt || null}); };"
         "  b.anfrage('wartet.fuer.immer').catch((e) => { window.abgelehnt = e.message; });"
         "  melden({modul: true}); })"));
  ASSERT_TRUE(waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["modul"].yes() == true) return true;
    }
    return false;
  })) << output();
  kernWrites("exit 1");
  std::optional<std::string> refused;
  ASSERT_TRUE(waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (!z.rJson["abgelehnt"].missing()) refused = z.rJson["abgelehnt"].text();
    }
    return refused.has_value();
  })) << output();
  EXPECT_EQ(*refused, "kernBeendet");
}

TEST_F(E2eDeveloperMode, ShiftF5EndsARunningCoreInOrderAndStartsANewOne) {
  extraEnvironment_.push_back("WIVONOTE_ENTWICKLER=1");
  ASSERT_NO_FATAL_FAILURE(start());
  keys(mainWindow_, {"shift+F5"});
  ASSERT_TRUE(waitUntil([&] { return kernStarts() == 2; })) << output();
  // The first core got its quit line; the page did not reload, and learnt of the new core.
  EXPECT_EQ(zeilen('Q').size(), 1u);
  EXPECT_TRUE(waitForProbe([](const Json& p) { return p["e"].text() == "kernLaeuft"; }))
      << output();
  EXPECT_EQ(loaded(), 1);
  EXPECT_EQ(output().find("the core ended"), std::string::npos) << output();
}

TEST_F(E2eDeveloperMode, FaultsThatWouldPassInSilenceAreNamed) {
  extraEnvironment_.push_back("WIVONOTE_ENTWICKLER=1");
  ASSERT_NO_FATAL_FAILURE(start());
  auto antwort = fensterAufruf("fenster.maximieren", 4);
  ASSERT_TRUE(antwort);
  EXPECT_EQ((*antwort)["ok"].yes(), true);
  kernWrites("U{kein: JSON}");
  EXPECT_TRUE(waitUntil([&] {
    const auto a = output();
    return a.find("wivonote: window call: unknown window command \"fenster.maximieren\"") !=
               std::string::npos &&
           a.find(
               "wivonote: a U line of the core is not one JSON value and was dropped: "
               "U{kein: JSON}\n") != std::string::npos;
  })) << output();
}

TEST_F(E2eDeveloperMode, ACoreThatCannotRunAndAFolderWithoutItsPageAreNamed) {
  const fs::path kern = root_ / "mein-kern";
  writeFile(kern, "#!/bin/sh\n");
  withoutKern();
  extraEnvironment_ = {"WIVONOTE_ENTWICKLER=1", "WIVONOTE_KERN=" + kern.string()};
  host_ = startHost({});
  ASSERT_TRUE(waitForDialog());
  EXPECT_NE(output().find("wivonote: the core " + kern.string() + " is not executable"),
            std::string::npos)
      << output();
}

TEST_F(E2eDeveloperMode, AFolderWithoutIndexHtmlIsNamedAndTheWindowSaysSo) {
  const fs::path emptyIt = root_ / "leer";
  fs::create_directory(emptyIt);
  extraEnvironment_ = {"WIVONOTE_ENTWICKLER=1", "WIVONOTE_UI=" + emptyIt.string()};
  host_ = startHost({});
  ASSERT_TRUE(waitUntil([&] { return kernStarts() == 1; })) << output();
  EXPECT_TRUE(waitUntil([&] {
    return output().find("wivonote: the interface folder " + emptyIt.string() +
                         " has no index.html\n") != std::string::npos;
  })) << output();
  // The plain page is in the window: its title is the window's.
  EXPECT_TRUE(waitUntil([&] { return searchMainWindow(); }));
}

TEST_F(E2eDeveloperMode, AMisspeltWordIsMarkedAndASuggestionFromTheContextMenuReplacesIt) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(
      js("const t = document.createElement('textarea'); t.id = 'feld';"
         "t.style.cssText = 'position:fixed;left:300px;top:200px;width:600px;height:120px;"
         "font:40px sans-serif';"
         "document.body.append(t); t.focus(); melden({feldDa: true})"));
  ASSERT_TRUE(waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["feldDa"].yes() == true) return true;
    }
    return false;
  }));
  auto g = mainGeometry();
  ASSERT_TRUE(g);
  xdo({"mousemove", std::to_string(g->x + 320), std::to_string(g->y + 225)});
  xdo({"click", "1"});
  type(mainWindow_, "Schreibtsich ", 20);

  // The context menu on the word offers the dictionary's suggestions first (for this word
  // "Schreibstich" and "Schreibtisch", in an order that is the dictionary's); the first replaces
  // the word and nothing else.
  xdo({"click", "3"});
  ASSERT_TRUE(waitForDialog()) << "no context menu";
  xdo({"key", "Down", "Return"});
  std::optional<std::string> value;
  EXPECT_TRUE(waitUntil([&] {
    js("melden({wert: document.getElementById('feld').value})");
    for (auto& z : rZeilen()) {
      if (z.rJson["wert"].isText()) value = z.rJson["wert"].text();
    }
    return value == "Schreibstich " || value == "Schreibtisch ";
  })) << (value ? *value : "(none)");
}

}  // namespace
}  // namespace wivo::e2e
