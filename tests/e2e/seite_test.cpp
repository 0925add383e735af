// The page and the core talking through the real host: interface lines, page messages, the wivo:
// scheme, navigation and the recovery of the web content process.

#include <csignal>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

using E2ePage = E2eTest;

TEST_F(E2ePage, LinesReachThePageAndMessagesReachTheCoreUnchanged) {
  ASSERT_NO_FATAL_FAILURE(starten());

  // An interface line arrives as the object the core wrote, line feed and umlaut included.
  ASSERT_NO_FATAL_FAILURE(kernSchreibt(R"(U{"e":"echo","d":{"text":"eins\nzwei ä","n":12}})"));
  const auto echo = warteAufProbe([](const Json& p) { return p["e"].text() == "echo"; });
  ASSERT_TRUE(echo);
  EXPECT_EQ((*echo)["d"]["text"].text(), "eins\nzwei ä");
  EXPECT_EQ((*echo)["d"]["n"].zahl(), 12);

  // A message that is not JSON, and one with a line feed, travel as the text of "r", with "z"
  // null and nothing else in the object.
  ASSERT_NO_FATAL_FAILURE(js("senden('hallo welt'); senden('a\\nb'); senden('#dropnach')"));
  ASSERT_TRUE(warteBis([&] {
    for (auto& z : rZeilen()) {
      if (z.r == "nach") return true;
    }
    return false;
  }));
  std::vector<RZeile> gesendet;
  for (auto& z : rZeilen()) {
    if (z.r == "hallo welt" || z.r == "a\nb" || z.r == "nach") gesendet.push_back(z);
  }
  ASSERT_EQ(gesendet.size(), 3u);
  for (auto& z : gesendet) {
    ASSERT_TRUE(z.objekt.objekt()) << z.r;
    EXPECT_EQ(z.objekt.objekt()->size(), 2u) << z.r;
    EXPECT_TRUE(z.objekt["z"].istNull()) << z.r;
  }
  // The order of the page's messages holds on the way to the core.
  EXPECT_EQ(gesendet[0].r, "hallo welt");
  EXPECT_EQ(gesendet[1].r, "a\nb");
  for (auto& zeile : log()) EXPECT_NE(zeile, "b") << "a line feed broke the R line";

  // A request whose method is not a window call goes to the core whole; the host does not answer.
  ASSERT_NO_FATAL_FAILURE(js("melden({m: 'notiz.laden', id: 31, p: {x: 1}})"));
  ASSERT_TRUE(warteBis([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["m"].text() == "notiz.laden") return true;
    }
    return false;
  }));
  for (auto& z : rZeilen()) {
    if (z.rJson["m"].text() == "notiz.laden") {
      EXPECT_EQ(z.rJson["id"].zahl(), 31);
      EXPECT_EQ(z.rJson["p"]["x"].zahl(), 1);
    }
  }
  EXPECT_EQ(zaehleProben([](const Json& p) { return p["id"].zahl() == 31; }), 0);
}

TEST_F(E2ePage, TheSchemeServesThePackagesFilesWithTheirTypes) {
  ASSERT_NO_FATAL_FAILURE(starten());
  RZeile bericht;
  for (auto& z : rZeilen()) {
    if (z.rJson["geladen"].wahr()) bericht = z;
  }
  const Json& b = bericht.rJson;
  EXPECT_EQ(b["skript"].wahr(), true) << "app.js did not run";
  EXPECT_EQ(b["bild"].text(), "3x2") << "bild.png was not shown";

  EXPECT_EQ(b["js"]["status"].zahl(), 200) << b["js"]["fehler"].text();
  EXPECT_EQ(b["js"]["typ"].text(), "text/javascript; charset=utf-8");
  EXPECT_EQ(b["js"]["laenge"].zahl(), static_cast<double>(fs::file_size(paket_ / "ui/app.js")));
  EXPECT_EQ(b["png"]["status"].zahl(), 200) << b["png"]["fehler"].text();
  EXPECT_EQ(b["png"]["typ"].text(), "image/png");
  EXPECT_EQ(b["png"]["laenge"].zahl(), static_cast<double>(fs::file_size(paket_ / "ui/bild.png")));
  EXPECT_EQ(b["fehlt"]["status"].zahl(), 404) << b["fehlt"]["fehler"].text();
}

// Platform features as a page from the scheme gets them: a module in an .mjs file loads,
// WebAssembly compiles while it streams, storage works, and what needs an http(s) origin or address
// fails.
TEST_F(E2ePage, WhatAPageFromTheSchemeCanUse) {
  // The smallest module there is: the magic number and version 1.
  dateiSchreiben(paket_ / "ui/leer.wasm", std::string("\0asm\1\0\0\0", 8));
  dateiSchreiben(paket_ / "ui/modul.mjs", "export const wert = 42;\n");
  dateiSchreiben(paket_ / "ui/arbeiter.js", "postMessage('vom Worker');\n");
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_NO_FATAL_FAILURE(js(R"((async () => {
    const r = {};
    try { r.modul = (await import('./modul.mjs')).wert; } catch (e) { r.modul = String(e); }
    try {
      await WebAssembly.instantiateStreaming(fetch('leer.wasm'));
      r.wasm = 'ok';
    } catch (e) { r.wasm = String(e); }
    const c = await caches.open('x');
    try { await c.put('eigen.txt', new Response('e')); r.cacheEigen = 'ok'; }
    catch (e) { r.cacheEigen = e.name; }
    try {
      await c.put('https://example.invalid/a', new Response('a'));
      r.cacheHttps = await (await c.match('https://example.invalid/a')).text();
    } catch (e) { r.cacheHttps = e.name; }
    r.arbeiter = await new Promise((fertig) => {
      const w = new Worker('arbeiter.js');
      w.onmessage = (e) => fertig(e.data);
      w.onerror = (e) => fertig('Fehler ' + e.message);
    });
    try { await navigator.serviceWorker.register('sw.js'); r.worker = 'ok'; }
    catch (e) { r.worker = e.name; }
    r.indexedDB = typeof indexedDB;
    melden({funktionen: r});
  })())"));
  Json r;
  ASSERT_TRUE(warteBis([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["funktionen"].objekt()) r = z.rJson["funktionen"];
    }
    return r.objekt() != nullptr;
  }));
  EXPECT_EQ(r["modul"].zahl(), 42) << r["modul"].text();
  EXPECT_EQ(r["wasm"].text(), "ok");
  EXPECT_EQ(r["indexedDB"].text(), "object");
  EXPECT_EQ(r["arbeiter"].text(), "vom Worker");
  // docs/page-api.md tells authors what to use instead of these.
  // The Cache API stores responses under http(s) addresses only, and service workers need such an
  // origin.
  EXPECT_EQ(r["cacheEigen"].text(), "TypeError");
  EXPECT_EQ(r["cacheHttps"].text(), "a");
  EXPECT_EQ(r["worker"].text(), "TypeError");
}

TEST_F(E2ePage, WebLinksGoToTheSystemAndThePageStays) {
  ASSERT_NO_FATAL_FAILURE(starten());

  // A navigation of the page itself.
  ASSERT_NO_FATAL_FAILURE(js("location.href = 'https://e2e.invalid/navigation?x=1'"));
  ASSERT_TRUE(warteBis([&] {
    for (auto& u : urls()) {
      if (u == "https://e2e.invalid/navigation?x=1") return true;
    }
    return false;
  })) << "the link did not reach the default browser";

  // A click on a link that asks for a new window.
  const auto g = hauptGeometrie();
  ASSERT_TRUE(g);
  xdo({"mousemove", std::to_string(g->x + 100), std::to_string(g->y + 50)});
  xdo({"click", "1"});
  ASSERT_TRUE(warteBis([&] {
    for (auto& u : urls()) {
      if (u == "https://e2e.invalid/neues-fenster") return true;
    }
    return false;
  })) << "the new-window link did not reach the default browser";

  // The page is still there and was not loaded again, and no second window was made.
  ASSERT_NO_FATAL_FAILURE(kernSchreibt(R"(U{"e":"nochDa"})"));
  EXPECT_TRUE(warteAufProbe([](const Json& p) { return p["e"].text() == "nochDa"; }));
  EXPECT_EQ(geladen(), 1);
  EXPECT_EQ(sichtbareFenster().size(), 1u);
}

TEST_F(E2ePage, AKilledWebProcessReloadsThePage) {
  ASSERT_NO_FATAL_FAILURE(starten());
  for (int mal = 1; mal <= 2; ++mal) {
    const auto web = nachkommen(host_, "WebKitWebProces");
    ASSERT_FALSE(web.empty()) << "no web content process found";
    for (pid_t pid : web) ::kill(pid, SIGKILL);
    ASSERT_TRUE(warteBis([&] { return geladen() == mal + 1; }))
        << "the page was not loaded again after kill " << mal;
  }
  EXPECT_TRUE(laeuft());
}

// A burst of lines reaches the page as one batch. A call that throws stops neither the calls after
// it nor goes unseen: the page's own error handler, and so its console, gets the error.
TEST_F(E2ePage, ABurstArrivesWholeInOrderAndAThrowingCallStopsNothing) {
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_NO_FATAL_FAILURE(js(
      "window.addEventListener('error', (e) => melden({fehlerGesehen: String(e.message)}));"
      "const bisher = window.wivoEingang;"
      "window.wivoEingang = (m) => { bisher(m); if (m && m.wirf) throw new Error('absichtlich'); };"
      "melden({probe: {e: 'gesetzt'}});"));
  ASSERT_TRUE(warteAufProbe([](const Json& p) { return p["e"].text() == "gesetzt"; }));

  constexpr int kAnzahl = 200;
  std::string stoss;
  for (int n = 0; n < kAnzahl; ++n) {
    if (n > 0) stoss += "\n";
    stoss += "U{\"n\":" + std::to_string(n) + (n % 50 == 10 ? ",\"wirf\":true}" : "}");
  }
  ASSERT_NO_FATAL_FAILURE(kernSchreibt(stoss));
  ASSERT_TRUE(warteAufProbe([](const Json& p) { return p["n"].zahl() == kAnzahl - 1; }));
  std::vector<double> zahlen;
  for (auto& p : proben()) {
    if (auto n = p["n"].zahl()) zahlen.push_back(*n);
  }
  ASSERT_EQ(zahlen.size(), static_cast<std::size_t>(kAnzahl));
  for (int n = 0; n < kAnzahl; ++n) EXPECT_EQ(zahlen[n], n);
  ASSERT_TRUE(warteBis([&] {
    int gesehen = 0;
    for (auto& z : rZeilen()) {
      gesehen += z.rJson["fehlerGesehen"].text().find("absichtlich") != std::string::npos;
    }
    return gesehen == kAnzahl / 50;
  })) << "the page's error handler did not see every thrown error";
}

}  // namespace
}  // namespace wivo::e2e
