// What authors of a page and a core get from the host: developer mode (console on standard error,
// reload keys, another interface folder and core) and spell checking with suggestions.

#include <chrono>
#include <thread>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

class E2eDeveloperMode : public E2eTest {
 protected:
  std::string ausgabe() const { return dateiLesen(wurzel_ / "host.out"); }

  // A script file of the page that logs and then throws at known lines.
  void skriptDateiAnlegen(const fs::path& ui) {
    dateiSchreiben(ui / "laut.js",
                   "'use strict';\n"
                   "console.warn('aus der Datei', {n: 1});\n"
                   "nichtDefiniert();\n");
  }
  void skriptLaden() {
    js("const s = document.createElement('script'); s.src = 'laut.js'; document.head.append(s)");
  }
};

TEST_F(E2eDeveloperMode,
       DeveloperModeWritesThePagesConsoleAndErrorsToStandardErrorWithTheirSource) {
  zusatzUmgebung_.push_back("WIVONOTE_ENTWICKLER=1");
  skriptDateiAnlegen(paket_ / "ui");
  ASSERT_NO_FATAL_FAILURE(starten());

  skriptLaden();
  ASSERT_NO_FATAL_FAILURE(js("console.log('hallo', 42, '\\u001b[31mrot')"));
  ASSERT_NO_FATAL_FAILURE(js("Promise.reject(new Error('abgelehnt'))"));
  EXPECT_TRUE(warteBis([&] {
    const auto a = ausgabe();
    return a.find("page console.warn wivo://app/laut.js:2: aus der Datei {\"n\":1}\n") !=
               std::string::npos &&
           a.find("page console.uncaught wivo://app/laut.js:3: ") != std::string::npos &&
           a.find("nichtDefiniert") != std::string::npos &&
           a.find(": hallo 42 ?[31mrot\n") != std::string::npos &&
           a.find("page console.unhandledrejection: Error: abgelehnt\n") != std::string::npos;
  })) << ausgabe();
}

// What the page's receiving function throws reaches standard error once, whether the call came
// alone (a long line, evaluated on its own) or in a batch of short ones.
TEST_F(E2eDeveloperMode, AnErrorThrownByTheReceivingFunctionIsReportedOnceForEveryKindOfCall) {
  zusatzUmgebung_.push_back("WIVONOTE_ENTWICKLER=1");
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_NO_FATAL_FAILURE(js(
      "const vorher = window.wivoEingang;"
      "window.wivoEingang = (m) => {"
      "  if (m && m.wirf) { melden({wirft: m.wirf}); throw new Error('eingang kaputt ' + m.wirf); }"
      "  if (m && m.wirfText) { melden({wirft: m.wirfText}); throw 'nur Text ' + m.wirfText; }"
      "  return vorher(m);"
      "}"));
  kernSchreibt("U{\"wirf\":\"lang\",\"fuellung\":\"" + std::string(700 * 1024, 'x') + "\"}");
  kernSchreibt(R"(U{"wirf":"kurz"})");
  kernSchreibt(R"(U{"wirfText":"kurz"})");
  const auto zaehlen = [&](const std::string& teil) {
    const std::string a = ausgabe();
    int n = 0;
    for (auto i = a.find(teil); i != std::string::npos; i = a.find(teil, i + 1)) ++n;
    return n;
  };
  EXPECT_TRUE(warteBis([&] {
    return zaehlen("Error: eingang kaputt lang\n") == 1 &&
           zaehlen("Error: eingang kaputt kurz\n") == 1 && zaehlen("nur Text kurz\n") == 1;
  })) << ausgabe();
  // Nothing comes a second time later.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(zaehlen("eingang kaputt kurz"), 1) << ausgabe();
  EXPECT_EQ(zaehlen("nur Text kurz"), 1) << ausgabe();
}

TEST_F(E2eDeveloperMode, ANormalRunKeepsTheConsoleToItselfAndDoesNotReloadOnKeys) {
  skriptDateiAnlegen(paket_ / "ui");
  ASSERT_NO_FATAL_FAILURE(starten());
  skriptLaden();
  ASSERT_NO_FATAL_FAILURE(js("console.log('still')"));
  ASSERT_TRUE(warteAufProbe([](const Json& p) { return p["d"].text() == "console.log('still')"; }));

  tasten(hauptfenster_, {"F5", "ctrl+r"});
  // A probe after the keys: once it is back, a reload the keys had caused would have shown.
  ASSERT_NO_FATAL_FAILURE(js("melden({nachTasten: true})"));
  ASSERT_TRUE(warteBis([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["nachTasten"].wahr() == true) return true;
    }
    return false;
  }));
  EXPECT_EQ(geladen(), 1);
  EXPECT_EQ(ausgabe().find("page console"), std::string::npos) << ausgabe();
}

TEST_F(E2eDeveloperMode, F5AndCtrlRReloadThePageInDeveloperMode) {
  zusatzUmgebung_.push_back("WIVONOTE_ENTWICKLER=1");
  ASSERT_NO_FATAL_FAILURE(starten());
  tasten(hauptfenster_, {"F5"});
  EXPECT_TRUE(warteBis([&] { return geladen() == 2; })) << geladen();
  tasten(hauptfenster_, {"ctrl+r"});
  EXPECT_TRUE(warteBis([&] { return geladen() == 3; })) << geladen();
}

TEST_F(E2eDeveloperMode, DeveloperModeServesAnotherFolderAndRunsAnotherCoreInPlace) {
  // The package has no core and its page is not the one served.
  const fs::path quelle = wurzel_ / "quelle";
  fs::copy(paket_ / "ui", quelle, fs::copy_options::recursive);
  dateiSchreiben(quelle / "nur-hier.txt", "aus dem Arbeitsordner");
  dateiSchreiben(wurzel_ / "geheim.txt", "neben dem Ordner");
  ohneKern();
  zusatzUmgebung_ = {"WIVONOTE_ENTWICKLER=1", "WIVONOTE_UI=" + quelle.string(),
                     "WIVONOTE_KERN=" + (fs::path(WIVO_FIXTURE_DIR) / "e2e_kern").string()};
  host_ = hostStarten({});
  ASSERT_TRUE(warteBis([&] { return kernStarts() == 1; })) << endeText() << ausgabe();
  ASSERT_TRUE(warteBis([&] { return geladen() == 1; }));

  ASSERT_NO_FATAL_FAILURE(
      js("Promise.all(['nur-hier.txt', '../geheim.txt', '%2e%2e/geheim.txt'].map(async (p) => {"
         "  try { const r = await fetch(p); return r.ok ? await r.text() : 'status ' + r.status; }"
         "  catch (e) { return 'fehler'; }"
         "})).then((t) => melden({abgerufen: t}))"));
  std::optional<std::vector<std::string>> texte;
  ASSERT_TRUE(warteBis([&] {
    for (auto& z : rZeilen()) {
      if (auto t = z.rJson["abgerufen"].texte()) texte = t;
    }
    return texte.has_value();
  }));
  ASSERT_EQ(texte->size(), 3u);
  EXPECT_EQ((*texte)[0], "aus dem Arbeitsordner");
  // The folder is confined like ui/: nothing beside it is served.
  EXPECT_NE((*texte)[1], "neben dem Ordner");
  EXPECT_NE((*texte)[2], "neben dem Ordner");
}

TEST_F(E2eDeveloperMode, ADevServerElsewhereThanOnLoopbackIsRefusedBeforeAnythingStarts) {
  // A documentation address: never connected to, the refusal comes first.
  zusatzUmgebung_ = {"WIVONOTE_ENTWICKLER=1", "WIVONOTE_UI=http://192.0.2.7:5173/"};
  host_ = hostStarten({});
  ASSERT_TRUE(warteAufDialog()) << ausgabe();
  EXPECT_NE(ausgabe().find("WIVONOTE_UI http://192.0.2.7:5173/ is refused: it is not on the "
                           "loopback interface"),
            std::string::npos)
      << ausgabe();
  EXPECT_EQ(kernStarts(), 0);
  EXPECT_EQ(geladen(), 0);
}

TEST_F(E2eDeveloperMode, WithoutDeveloperModeTheVariablesChangeNothing) {
  ohneKern();
  zusatzUmgebung_ = {"WIVONOTE_UI=/",
                     "WIVONOTE_KERN=" + (fs::path(WIVO_FIXTURE_DIR) / "e2e_kern").string()};
  host_ = hostStarten({});
  // The package's core is missing, and only that counts: the start fails as without the
  // variables.
  ASSERT_TRUE(warteAufDialog());
  EXPECT_EQ(kernStarts(), 0);
  const auto a = ausgabe();
  EXPECT_NE(a.find("WIVONOTE_UI is set and was ignored"), std::string::npos) << a;
  EXPECT_NE(a.find("WIVONOTE_KERN is set and was ignored"), std::string::npos) << a;
}

TEST_F(E2eDeveloperMode, TheCoresErrorsAndItsEndReachTheTerminalAndThePageStartsItAgain) {
  zusatzUmgebung_.push_back("WIVONOTE_ENTWICKLER=1");
  ASSERT_NO_FATAL_FAILURE(starten());
  // When the core has ended, the page asks for it to be started again, and reports once it
  // runs, through the new core.
  ASSERT_NO_FATAL_FAILURE(
      js("const vorher = window.wivoEingang; window.wivoEingang = (m) => { vorher(m);"
         "  if (m && m.e === 'kernBeendet') {"
         "    window.ende = m.d; melden({m: 'fenster.kernNeustarten', id: 9}); }"
         "  if (m && m.e === 'kernLaeuft') melden({wieder: true, ende: window.ende}); };"
         "melden({bereitet: true})"));
  ASSERT_TRUE(warteBis([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["bereitet"].wahr() == true) return true;
    }
    return false;
  }));
  kernSchreibt("stderr \x1b[31mkaputt\tda");
  kernSchreibt("exit 3");
  EXPECT_TRUE(warteBis([&] {
    const auto a = ausgabe();
    return a.find("core: ?[31mkaputt\tda\n") != std::string::npos &&
           a.find("wivonote: the core ended with exit status 3\n") != std::string::npos;
  })) << ausgabe();
  ASSERT_TRUE(warteBis([&] { return kernStarts() == 2; })) << ausgabe();
  std::optional<Json> wieder;
  ASSERT_TRUE(warteBis([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["wieder"].wahr() == true) wieder = z.rJson;
    }
    return wieder.has_value();
  })) << ausgabe();
  EXPECT_EQ((*wieder)["ende"]["status"].zahl(), 3);
  EXPECT_NE(ausgabe().find("developer mode: the core runs again"), std::string::npos);
}

// The bridge module of sdk/page rejects what waits on a core that has ended.
TEST_F(E2eDeveloperMode, TheBridgeModuleFailsTheRequestsOfACoreThatEnded) {
  zusatzUmgebung_.push_back("WIVONOTE_ENTWICKLER=1");
  fs::copy_file(fs::path(WIVO_SOURCE_DIR) / "sdk/page/wivo.mjs", paket_ / "ui/wivo.mjs");
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_NO_FATAL_FAILURE(
      js("import('./wivo.mjs').then(({verbinden}) => {"
         "  const alt = window.wivoEingang; const b = verbinden(); const neu = window.wivoEingang;"
         "  window.wivoEingang = (m) => { neu(m); alt(m);"
         "    if (m && m.e === 'kernBeendet') b.fenster('kernNeustarten');"
         "    if (m && m.e === 'kernLaeuft') melden({abgelehnt: window.abgelehnt || null}); };"
         "  b.anfrage('wartet.fuer.immer').catch((e) => { window.abgelehnt = e.message; });"
         "  melden({modul: true}); })"));
  ASSERT_TRUE(warteBis([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["modul"].wahr() == true) return true;
    }
    return false;
  })) << ausgabe();
  kernSchreibt("exit 1");
  std::optional<std::string> abgelehnt;
  ASSERT_TRUE(warteBis([&] {
    for (auto& z : rZeilen()) {
      if (!z.rJson["abgelehnt"].fehlt()) abgelehnt = z.rJson["abgelehnt"].text();
    }
    return abgelehnt.has_value();
  })) << ausgabe();
  EXPECT_EQ(*abgelehnt, "kernBeendet");
}

TEST_F(E2eDeveloperMode, ShiftF5EndsARunningCoreInOrderAndStartsANewOne) {
  zusatzUmgebung_.push_back("WIVONOTE_ENTWICKLER=1");
  ASSERT_NO_FATAL_FAILURE(starten());
  tasten(hauptfenster_, {"shift+F5"});
  ASSERT_TRUE(warteBis([&] { return kernStarts() == 2; })) << ausgabe();
  // The first core got its quit line; the page did not reload, and learnt of the new core.
  EXPECT_EQ(zeilen('Q').size(), 1u);
  EXPECT_TRUE(warteAufProbe([](const Json& p) { return p["e"].text() == "kernLaeuft"; }))
      << ausgabe();
  EXPECT_EQ(geladen(), 1);
  EXPECT_EQ(ausgabe().find("the core ended"), std::string::npos) << ausgabe();
}

TEST_F(E2eDeveloperMode, FaultsThatWouldPassInSilenceAreNamed) {
  zusatzUmgebung_.push_back("WIVONOTE_ENTWICKLER=1");
  ASSERT_NO_FATAL_FAILURE(starten());
  auto antwort = fensterAufruf("fenster.maximieren", 4);
  ASSERT_TRUE(antwort);
  EXPECT_EQ((*antwort)["ok"].wahr(), true);
  kernSchreibt("U{kein: JSON}");
  EXPECT_TRUE(warteBis([&] {
    const auto a = ausgabe();
    return a.find("wivonote: window call: unknown window command \"fenster.maximieren\"") !=
               std::string::npos &&
           a.find(
               "wivonote: a U line of the core is not one JSON value and was dropped: "
               "U{kein: JSON}\n") != std::string::npos;
  })) << ausgabe();
}

TEST_F(E2eDeveloperMode, ACoreThatCannotRunAndAFolderWithoutItsPageAreNamed) {
  const fs::path kern = wurzel_ / "mein-kern";
  dateiSchreiben(kern, "#!/bin/sh\n");
  ohneKern();
  zusatzUmgebung_ = {"WIVONOTE_ENTWICKLER=1", "WIVONOTE_KERN=" + kern.string()};
  host_ = hostStarten({});
  ASSERT_TRUE(warteAufDialog());
  EXPECT_NE(ausgabe().find("wivonote: the core " + kern.string() + " is not executable"),
            std::string::npos)
      << ausgabe();
}

TEST_F(E2eDeveloperMode, AFolderWithoutIndexHtmlIsNamedAndTheWindowSaysSo) {
  const fs::path leer = wurzel_ / "leer";
  fs::create_directory(leer);
  zusatzUmgebung_ = {"WIVONOTE_ENTWICKLER=1", "WIVONOTE_UI=" + leer.string()};
  host_ = hostStarten({});
  ASSERT_TRUE(warteBis([&] { return kernStarts() == 1; })) << ausgabe();
  EXPECT_TRUE(warteBis([&] {
    return ausgabe().find("wivonote: the interface folder " + leer.string() +
                          " has no index.html\n") != std::string::npos;
  })) << ausgabe();
  // The plain page is in the window: its title is the window's.
  EXPECT_TRUE(warteBis([&] { return hauptfensterSuchen(); }));
}

TEST_F(E2eDeveloperMode, AMisspeltWordIsMarkedAndASuggestionFromTheContextMenuReplacesIt) {
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_NO_FATAL_FAILURE(
      js("const t = document.createElement('textarea'); t.id = 'feld';"
         "t.style.cssText = 'position:fixed;left:300px;top:200px;width:600px;height:120px;"
         "font:40px sans-serif';"
         "document.body.append(t); t.focus(); melden({feldDa: true})"));
  ASSERT_TRUE(warteBis([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["feldDa"].wahr() == true) return true;
    }
    return false;
  }));
  auto g = hauptGeometrie();
  ASSERT_TRUE(g);
  xdo({"mousemove", std::to_string(g->x + 320), std::to_string(g->y + 225)});
  xdo({"click", "1"});
  tippen(hauptfenster_, "Schreibtsich ", 20);

  // The context menu on the word offers the dictionary's suggestions first (for this word
  // "Schreibstich" and "Schreibtisch", in an order that is the dictionary's); the first replaces
  // the word and nothing else.
  xdo({"click", "3"});
  ASSERT_TRUE(warteAufDialog()) << "no context menu";
  xdo({"key", "Down", "Return"});
  std::optional<std::string> wert;
  EXPECT_TRUE(warteBis([&] {
    js("melden({wert: document.getElementById('feld').value})");
    for (auto& z : rZeilen()) {
      if (z.rJson["wert"].istText()) wert = z.rJson["wert"].text();
    }
    return wert == "Schreibstich " || wert == "Schreibtisch ";
  })) << (wert ? *wert : "(none)");
}

}  // namespace
}  // namespace wivo::e2e
