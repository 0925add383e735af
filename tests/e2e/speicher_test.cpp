// The page's storage (local storage, IndexedDB, the Cache API) belongs to the application, not to
// the executable's file name, survives a quit and a crash of the web process, and goes with the
// data folder that WIVONOTE_DATEN chooses.

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

// Checks that what the page keeps in local storage, IndexedDB and the Cache API is found again by
// a later host, or is absent when that host uses another data folder. Each test starts a host,
// writes one text into all three stores, then kills the web process or quits, and reads the stores
// back. The scripts report through the page's messages, which pile up over a test's starts, so a
// count taken before each step tells a new report from an old one. A host must be ended before the
// next one is started.
class E2eStorage : public E2eTest {
 protected:
  // Starts `programm` (a host in the package) and waits until its page has loaded.
  void programmStarten(const fs::path& programm) {
    // Both counts run on across the starts of a test. After a load and a reload `geladen()` is 2,
    // so the next start has to wait for 3.
    const int starts = kernStarts();
    const int geladenVorher = geladen();
    hostStatus_.reset();
    // The link stays in the package for later starts, and creating it a second time would throw.
    if (!fs::exists(paket_ / "wivonote-kern-x64")) {
      fs::create_symlink(fs::path(WIVO_FIXTURE_DIR) / "e2e_kern", paket_ / "wivonote-kern-x64");
    }
    host_ = prozessStarten({programm.string()});
    ASSERT_GT(host_, 0);
    // A host that dies early also ends the wait, so the next line can report how it ended.
    ASSERT_TRUE(warteBis([&] { return kernStarts() > starts || !laeuft(); }));
    ASSERT_TRUE(laeuft()) << endeText();
    ASSERT_TRUE(warteBis([&] { return geladen() > geladenVorher; })) << "the page did not load";
    ASSERT_TRUE(warteBis([&] { return hauptfensterSuchen(); }));
    busNamenMerken();
  }

  void beenden(int id) {
    js("melden({m: 'fenster.beenden', id: " + std::to_string(id) + "})");
    ASSERT_EQ(warteAufEnde(), 0) << endeText();
    namenFreigeben();
  }

  // The last object the page reported under `name`, once a new one has come.
  std::optional<Json> neueMeldung(const std::string& name, int vorher) {
    // Each poll counts all reports afresh and keeps the last. With `vorher` 1, the wait ends at
    // the second report.
    std::optional<Json> wert;
    warteBis([&] {
      int n = 0;
      for (auto& z : rZeilen()) {
        if (!z.rJson[name].fehlt()) {
          ++n;
          wert = z.rJson[name];
        }
      }
      return n > vorher;
    });
    return wert;
  }

  int meldungen(const std::string& name) const {
    int n = 0;
    for (auto& z : rZeilen()) n += !z.rJson[name].fehlt();
    return n;
  }

  // Reports only once the IndexedDB transaction has completed and the cache entry is put, so the
  // caller may kill or quit right after. A failure is reported under the same name and shows as a
  // wrong text.
  void schreiben(const std::string& wert) {
    const int vorher = meldungen("geschrieben");
    js("(async () => {"
       "  const w = " +
       jsonString(wert) +
       ";"
       "  localStorage.setItem('wert', w);"
       "  await new Promise((ok, nein) => {"
       "    const q = indexedDB.open('db', 1);"
       "    q.onupgradeneeded = () => q.result.createObjectStore('s');"
       "    q.onerror = nein;"
       "    q.onsuccess = () => {"
       "      const t = q.result.transaction('s', 'readwrite');"
       "      t.objectStore('s').put(w, 'k');"
       "      t.oncomplete = () => { q.result.close(); ok(); };"
       "      t.onerror = nein;"
       "    };"
       "  });"
       "  await (await caches.open('c')).put('https://e2e.invalid/x', new Response(w));"
       "  melden({geschrieben: w});"
       "})().catch((f) => melden({geschrieben: 'Fehler ' + f}));");
    const auto r = neueMeldung("geschrieben", vorher);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->text(), wert);
  }

  // What the page finds in each store: {"ls": ..., "idb": ..., "cache": ...}, null where empty.
  Json lesen() {
    const int vorher = meldungen("gelesen");
    // Reading creates the object store too: in a new data folder this open makes the database, and
    // a later `schreiben` at the same version 1 gets no upgrade in which to add it. A missing
    // entry becomes null, whereas an error gives a text that matches no expectation.
    js("(async () => {"
       "  const r = {ls: localStorage.getItem('wert')};"
       "  r.idb = await new Promise((ok) => {"
       "    const q = indexedDB.open('db', 1);"
       "    q.onupgradeneeded = () => q.result.createObjectStore('s');"
       "    q.onerror = () => ok('Fehler');"
       "    q.onsuccess = () => {"
       "      const g = q.result.transaction('s').objectStore('s').get('k');"
       "      g.onsuccess = () => { ok(g.result === undefined ? null : g.result); "
       "q.result.close(); };"
       "      g.onerror = () => ok('Fehler');"
       "    };"
       "  });"
       "  const a = await (await caches.open('c')).match('https://e2e.invalid/x');"
       "  r.cache = a ? await a.text() : null;"
       "  melden({gelesen: r});"
       "})().catch((f) => melden({gelesen: 'Fehler ' + f}));");
    return neueMeldung("gelesen", vorher).value_or(Json());
  }

  // Without `wert`, all three stores must report null.
  static void erwarte(const Json& j, const std::optional<std::string>& wert) {
    for (const char* speicher : {"ls", "idb", "cache"}) {
      if (wert) {
        EXPECT_EQ(j[speicher].text(), *wert) << speicher;
      } else {
        EXPECT_TRUE(j[speicher].istNull()) << speicher << ": " << j[speicher].text();
      }
    }
  }
};

TEST_F(E2eStorage, StaysWithTheApplicationThroughACrashAQuitAndANewFileName) {
  // Without WIVONOTE_DATEN: the default data folder, and the storage under the application's id.
  zusatzUmgebung_ = {"WIVONOTE_DATEN="};
  ASSERT_NO_FATAL_FAILURE(programmStarten(paket_ / "wivonote"));
  ASSERT_NO_FATAL_FAILURE(schreiben("gemerkt"));

  const int geladenVorher = geladen();
  // SIGKILL leaves the web process no chance to save anything on its way out.
  for (pid_t pid : nachkommen(host_, "WebKitWebProces")) ::kill(pid, SIGKILL);
  ASSERT_TRUE(warteBis([&] { return geladen() > geladenVorher; })) << "the page was not reloaded";
  erwarte(lesen(), "gemerkt");

  ASSERT_NO_FATAL_FAILURE(beenden(1));
  // The copy lies in the same package, so only the executable's name differs.
  fs::copy_file(paket_ / "wivonote", paket_ / "andere-kopie");
  ASSERT_NO_FATAL_FAILURE(programmStarten(paket_ / "andere-kopie"));
  erwarte(lesen(), "gemerkt");
  EXPECT_TRUE(fs::exists(wurzel_ / "data/app.wivonote.Desktop"));
}

TEST_F(E2eStorage, EachDataFolderHasStorageOfItsOwn) {
  ASSERT_NO_FATAL_FAILURE(programmStarten(paket_ / "wivonote"));
  ASSERT_NO_FATAL_FAILURE(schreiben("profil A"));
  ASSERT_NO_FATAL_FAILURE(beenden(1));
  EXPECT_TRUE(fs::is_directory(daten_ / "Webspeicher"));

  const fs::path andere = wurzel_ / "daten B";
  fs::create_directories(andere);
  zusatzUmgebung_ = {"WIVONOTE_DATEN=" + andere.string()};
  ASSERT_NO_FATAL_FAILURE(programmStarten(paket_ / "wivonote"));
  // Nothing of "profil A" may show here, before anything is written to the second folder.
  erwarte(lesen(), std::nullopt);
  ASSERT_NO_FATAL_FAILURE(schreiben("profil B"));
  ASSERT_NO_FATAL_FAILURE(beenden(2));

  // Back to the first folder, whose text must have outlived the writing of "profil B".
  zusatzUmgebung_.clear();
  ASSERT_NO_FATAL_FAILURE(programmStarten(paket_ / "wivonote"));
  erwarte(lesen(), "profil A");
}

}  // namespace
}  // namespace wivo::e2e
