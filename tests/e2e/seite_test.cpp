// The page and the core talking through the real host: interface lines, page messages, the wivo:
// scheme, navigation and the recovery of the web content process.

#include <csignal>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

using E2ePage = E2eTest;

TEST_F(E2ePage, LinesReachThePageAndMessagesReachTheCoreUnchanged) {
  ASSERT_NO_FATAL_FAILURE(start());

  // An interface line arrives as the object the core wrote, line feed and umlaut included.
  ASSERT_NO_FATAL_FAILURE(kernWrites(R"(U{"e":"echo","d":{"text":"eins\nzwei ä","n":12}})"));
  const auto echo = waitForProbe([](const Json& p) { return p["e"].text() == "echo"; });
  ASSERT_TRUE(echo);
  EXPECT_EQ((*echo)["d"]["text"].text(), "eins\nzwei ä");
  EXPECT_EQ((*echo)["d"]["n"].number(), 12);

  // A message that is not JSON, and one with a line feed, travel as the text of "r", with "z"
  // null and nothing else in the object.
  ASSERT_NO_FATAL_FAILURE(js("senden('hallo welt'); senden('a\\nb'); senden('#dropnach')"));
  ASSERT_TRUE(waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (z.r == "nach") return true;
    }
    return false;
  }));
  std::vector<RZeile> sent;
  for (auto& z : rZeilen()) {
    if (z.r == "hallo welt" || z.r == "a\nb" || z.r == "nach") sent.push_back(z);
  }
  ASSERT_EQ(sent.size(), 3u);
  for (auto& z : sent) {
    ASSERT_TRUE(z.object.object()) << z.r;
    EXPECT_EQ(z.object.object()->size(), 2u) << z.r;
    EXPECT_TRUE(z.object["z"].isNull()) << z.r;
  }
  // The order of the page's messages holds on the way to the core.
  EXPECT_EQ(sent[0].r, "hallo welt");
  EXPECT_EQ(sent[1].r, "a\nb");
  for (auto& zeile : log()) EXPECT_NE(zeile, "b") << "a line feed broke the R line";

  // A request whose method is not a window call goes to the core whole; the host does not answer.
  ASSERT_NO_FATAL_FAILURE(js("melden({m: 'notiz.laden', id: 31, p: {x: 1}})"));
  ASSERT_TRUE(waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["m"].text() == "notiz.laden") return true;
    }
    return false;
  }));
  for (auto& z : rZeilen()) {
    if (z.rJson["m"].text() == "notiz.laden") {
      EXPECT_EQ(z.rJson["id"].number(), 31);
      EXPECT_EQ(z.rJson["p"]["x"].number(), 1);
    }
  }
  EXPECT_EQ(countSamples([](const Json& p) { return p["id"].number() == 31; }), 0);
}

TEST_F(E2ePage, TheSchemeServesThePackagesFilesWithTheirTypes) {
  ASSERT_NO_FATAL_FAILURE(start());
  RZeile reporter;
  for (auto& z : rZeilen()) {
    if (z.rJson["geladen"].yes()) reporter = z;
  }
  const Json& b = reporter.rJson;
  EXPECT_EQ(b["skript"].yes(), true) << "app.js did not run";
  EXPECT_EQ(b["bild"].text(), "3x2") << "bild.png was not shown";

  EXPECT_EQ(b["js"]["status"].number(), 200) << b["js"]["fehler"].text();
  EXPECT_EQ(b["js"]["typ"].text(), "text/javascript; charset=utf-8");
  EXPECT_EQ(b["js"]["laenge"].number(), static_cast<double>(fs::file_size(package_ / "ui/app.js")));
  EXPECT_EQ(b["png"]["status"].number(), 200) << b["png"]["fehler"].text();
  EXPECT_EQ(b["png"]["typ"].text(), "image/png");
  EXPECT_EQ(b["png"]["laenge"].number(),
            static_cast<double>(fs::file_size(package_ / "ui/bild.png")));
  EXPECT_EQ(b["fehlt"]["status"].number(), 404) << b["fehlt"]["fehler"].text();
}

// Platform features as a page from the scheme gets them: a module in an .mjs file loads,
// WebAssembly compiles while it streams, storage works, and what needs an http(s) origin or address
// fails.
TEST_F(E2ePage, WhatAPageFromTheSchemeCanUse) {
  // The smallest module there is: the magic number and version 1.
  writeFile(package_ / "ui/leer.wasm", std::string("\0asm\1\0\0\0", 8));
  writeFile(package_ / "ui/modul.mjs", "export const wert = 42;\n");
  writeFile(package_ / "ui/arbeiter.js", "postMessage('vom Worker');\n");
  ASSERT_NO_FATAL_FAILURE(start());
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
  ASSERT_TRUE(waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["funktionen"].object()) r = z.rJson["funktionen"];
    }
    return r.object() != nullptr;
  }));
  EXPECT_EQ(r["modul"].number(), 42) << r["modul"].text();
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
  ASSERT_NO_FATAL_FAILURE(start());

  // A navigation of the page itself.
  ASSERT_NO_FATAL_FAILURE(js("location.href = 'https://e2e.invalid/navigation?x=1'"));
  ASSERT_TRUE(waitUntil([&] {
    for (auto& u : urls()) {
      if (u == "https://e2e.invalid/navigation?x=1") return true;
    }
    return false;
  })) << "the link did not reach the default browser";

  // A click on a link that asks for a new window.
  const auto g = mainGeometry();
  ASSERT_TRUE(g);
  xdo({"mousemove", std::to_string(g->x + 100), std::to_string(g->y + 50)});
  xdo({"click", "1"});
  ASSERT_TRUE(waitUntil([&] {
    for (auto& u : urls()) {
      if (u == "https://e2e.invalid/neues-fenster") return true;
    }
    return false;
  })) << "the new-window link did not reach the default browser";

  // The page is still there and was not loaded again, and no second window was made.
  ASSERT_NO_FATAL_FAILURE(kernWrites(R"(U{"e":"nochDa"})"));
  EXPECT_TRUE(waitForProbe([](const Json& p) { return p["e"].text() == "nochDa"; }));
  EXPECT_EQ(loaded(), 1);
  EXPECT_EQ(visibleWindow().size(), 1u);
}

TEST_F(E2ePage, AKilledWebProcessReloadsThePage) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (int times = 1; times <= 2; ++times) {
    const auto web = descendants(host_, "WebKitWebProces");
    ASSERT_FALSE(web.empty()) << "no web content process found";
    for (pid_t pid : web) ::kill(pid, SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return loaded() == times + 1; }))
        << "the page was not loaded again after kill " << times;
  }
  EXPECT_TRUE(runs());
}

// A burst of lines reaches the page as one batch. A call that throws stops neither the calls after
// it nor goes unseen: the page's own error handler, and so its console, gets the error.
TEST_F(E2ePage, ABurstArrivesWholeInOrderAndAThrowingCallStopsNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(js(
      "window.addEventListener('error', (e) => melden({fehlerGesehen: String(e.message)}));"
      "const bisher = window.wivoEingang;"
      "window.wivoEingang = (m) => { bisher(m); if (m && m.wirf) throw new Error('absichtlich'); };"
      "melden({probe: {e: 'gesetzt'}});"));
  ASSERT_TRUE(waitForProbe([](const Json& p) { return p["e"].text() == "gesetzt"; }));

  constexpr int kCount = 200;
  std::string stoss;
  for (int n = 0; n < kCount; ++n) {
    if (n > 0) stoss += "\n";
    stoss += "U{\"n\":" + std::to_string(n) + (n % 50 == 10 ? ",\"wirf\":true}" : "}");
  }
  ASSERT_NO_FATAL_FAILURE(kernWrites(stoss));
  ASSERT_TRUE(waitForProbe([](const Json& p) { return p["n"].number() == kCount - 1; }));
  std::vector<double> numbers;
  for (auto& p : samples()) {
    if (auto n = p["n"].number()) numbers.push_back(*n);
  }
  ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kCount));
  for (int n = 0; n < kCount; ++n) EXPECT_EQ(numbers[n], n);
  ASSERT_TRUE(waitUntil([&] {
    int seen = 0;
    for (auto& z : rZeilen()) {
      seen += z.rJson["fehlerGesehen"].text().find("absichtlich") != std::string::npos;
    }
    return seen == kCount / 50;
  })) << "the page's error handler did not see every thrown error";
}

}  // namespace
}  // namespace wivo::e2e
