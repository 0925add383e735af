// The page's storage (local storage, IndexedDB, the Cache API) belongs to the application, not to
// the executable's file name, survives a quit and a crash of the web process, and goes with the
// data folder that WIVONOTE_DATEN chooses.

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

// Starts the packaged host, has its page put one text into three kinds of browser storage, and
// reads them back after a crash, a quit or a change of data folder. Test and page meet through
// reports: js() sends a script that ends in melden(...), and newMessage() watches the lines from
// rZeilen() for it. The number of earlier reports has to be taken before the script is sent, or a
// quick answer would count as an old one. A further start must follow beenden(), which waits for
// the exit and releases the bus names that startProgram() recorded.
class E2eStorage : public E2eTest {
 protected:
  // Starts `program` (a host in the package) and waits until its page has loaded.
  void startProgram(const fs::path& program) {
    // Both counts are taken before the launch, so that a second start in the same test is not
    // satisfied by what the first one left.
    const int starts = kernStarts();
    const int loadedBefore = loaded();
    hostStatus_.reset();
    // A later start finds the link in place; create_symlink would throw on an existing name.
    if (!fs::exists(package_ / "wivonote-kern-x64")) {
      fs::create_symlink(fs::path(WIVO_FIXTURE_DIR) / "e2e_kern", package_ / "wivonote-kern-x64");
    }
    host_ = startProcess({program.string()});
    ASSERT_GT(host_, 0);
    // A host that dies early also ends this wait, and the next check then reports how it ended.
    ASSERT_TRUE(waitUntil([&] { return kernStarts() > starts || !runs(); }));
    ASSERT_TRUE(runs()) << endText();
    ASSERT_TRUE(waitUntil([&] { return loaded() > loadedBefore; })) << "the page did not load";
    ASSERT_TRUE(waitUntil([&] { return searchMainWindow(); }));
    rememberBusNames();
  }

  void beenden(int id) {
    js("melden({m: 'fenster.beenden', id: " + std::to_string(id) + "})");
    ASSERT_EQ(waitForEnd(), 0) << endText();
    releaseNames();
  }

  // The last object the page reported under `name`, once a new one has come.
  std::optional<Json> newMessage(const std::string& name, int before) {
    std::optional<Json> value;
    waitUntil([&] {
      int n = 0;
      // Each poll recounts from the first line. With one earlier report `before` is 1, so the wait
      // ends at the second, and `value` holds that one.
      for (auto& z : rZeilen()) {
        if (!z.rJson[name].missing()) {
          ++n;
          value = z.rJson[name];
        }
      }
      return n > before;
    });
    return value;
  }

  int messages(const std::string& name) const {
    int n = 0;
    for (auto& z : rZeilen()) n += !z.rJson[name].missing();
    return n;
  }

  void writeOut(const std::string& value) {
    const int before = messages("geschrieben");
    // The report is sent after the transaction's oncomplete and the cache's put, so the caller may
    // kill the web process as soon as it arrives. An error goes out under the same name, which
    // ends the wait and fails the comparison with its text.
    js("(async () => {"
       "  const w = " +
       jsonString(value) +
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
    const auto r = newMessage("geschrieben", before);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->text(), value);
  }

  // What the page finds in each store: {"ls": ..., "idb": ..., "cache": ...}, null where empty.
  Json readIn() {
    const int before = messages("gelesen");
    // In an empty profile, opening the database creates it, and the store with it, since
    // transaction('s') would throw otherwise. A missing entry comes back as undefined and is
    // turned into null; failures become text, so they cannot pass for an empty store.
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
    return newMessage("gelesen", before).value_or(Json());
  }

  // Without a value, each store must be empty.
  static void expect(const Json& j, const std::optional<std::string>& value) {
    for (const char* memory : {"ls", "idb", "cache"}) {
      if (value) {
        EXPECT_EQ(j[memory].text(), *value) << memory;
      } else {
        EXPECT_TRUE(j[memory].isNull()) << memory << ": " << j[memory].text();
      }
    }
  }
};

TEST_F(E2eStorage, StaysWithTheApplicationThroughACrashAQuitAndANewFileName) {
  // Without WIVONOTE_DATEN: the default data folder, and the storage under the application's id.
  extraEnvironment_ = {"WIVONOTE_DATEN="};
  ASSERT_NO_FATAL_FAILURE(startProgram(package_ / "wivonote"));
  ASSERT_NO_FATAL_FAILURE(writeOut("gemerkt"));

  const int loadedBefore = loaded();
  // Linux keeps 15 characters of a process name, hence the missing last letter.
  for (pid_t pid : descendants(host_, "WebKitWebProces")) ::kill(pid, SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return loaded() > loadedBefore; })) << "the page was not reloaded";
  expect(readIn(), "gemerkt");

  ASSERT_NO_FATAL_FAILURE(beenden(1));
  // The copy lies in the same folder, so the file name is all that differs.
  fs::copy_file(package_ / "wivonote", package_ / "andere-kopie");
  ASSERT_NO_FATAL_FAILURE(startProgram(package_ / "andere-kopie"));
  expect(readIn(), "gemerkt");
  EXPECT_TRUE(fs::exists(root_ / "data/app.wivonote.Desktop"));
}

TEST_F(E2eStorage, EachDataFolderHasStorageOfItsOwn) {
  ASSERT_NO_FATAL_FAILURE(startProgram(package_ / "wivonote"));
  ASSERT_NO_FATAL_FAILURE(writeOut("profil A"));
  ASSERT_NO_FATAL_FAILURE(beenden(1));
  EXPECT_TRUE(fs::is_directory(data_ / "Webspeicher"));

  const fs::path other = root_ / "daten B";
  fs::create_directories(other);
  extraEnvironment_ = {"WIVONOTE_DATEN=" + other.string()};
  ASSERT_NO_FATAL_FAILURE(startProgram(package_ / "wivonote"));
  // Checked before anything is written here: the first folder's text must not show through.
  expect(readIn(), std::nullopt);
  ASSERT_NO_FATAL_FAILURE(writeOut("profil B"));
  ASSERT_NO_FATAL_FAILURE(beenden(2));

  extraEnvironment_.clear();
  ASSERT_NO_FATAL_FAILURE(startProgram(package_ / "wivonote"));
  // Both profiles used the same keys, so finding the first text shows that the second did not
  // overwrite it.
  expect(readIn(), "profil A");
}

}  // namespace
}  // namespace wivo::e2e
