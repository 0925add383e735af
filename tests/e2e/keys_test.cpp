// Keys of the menu against the page's own keys: the page sees every menu key first and keeps the
// ones it takes, except quitting; F10 opens the menu for the keyboard. The page's own clipboard
// API, and the permissions it is given and denied.

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

class E2eKeys : public E2eTest {
 protected:
  // Gives the page a text field and a key listener that reports every key with Ctrl and takes
  // (preventDefault) those in `taken`, written as "h" or "alt+h".
  void prepareSeite(const std::vector<std::string>& taken) {
    std::string list = "[";
    for (auto& t : taken) list += jsonString(t) + ",";
    list += "]";
    js("window.genommen = new Set(" + list +
       ");"
       "document.addEventListener('keydown', (e) => {"
       "  if (!e.ctrlKey) return;"
       "  const k = (e.altKey ? 'alt+' : '') + e.key.toLowerCase();"
       "  if (genommen.has(k)) e.preventDefault();"
       "  melden({taste: k});"
       "}, true);"
       "const feld = document.createElement('textarea');"
       "feld.id = 'feld';"
       "feld.style = 'position:fixed;left:300px;top:300px;width:400px;height:100px';"
       "document.body.appendChild(feld);"
       "melden({vorbereitet: true});");
    ASSERT_TRUE(waitUntil([&] { return prepared(); })) << "the page did not take the script";
  }

  bool prepared() const {
    for (auto& z : rZeilen()) {
      if (z.rJson["vorbereitet"].yes() == true) return true;
    }
    return false;
  }

  int seen(std::string_view taste) const {
    int n = 0;
    for (auto& z : rZeilen()) n += z.rJson["taste"].text() == taste;
    return n;
  }

  // Sets the field's text and selects [anfang, ende) of it.
  void setField(std::string_view text, int opening, int endAt) {
    const int before = values();
    js("feld.value = " + jsonString(text) + "; feld.focus(); feld.setSelectionRange(" +
       std::to_string(opening) + ", " + std::to_string(endAt) + "); melden({wert: feld.value})");
    ASSERT_TRUE(waitUntil([&] { return values() > before; }));
  }

  int values() const {
    int n = 0;
    for (auto& z : rZeilen()) n += z.rJson["wert"].isText();
    return n;
  }

  std::string fieldValue() {
    const int before = values();
    js("melden({wert: feld.value})");
    std::string value = "(keine Antwort)";
    waitUntil([&] {
      if (values() == before) return false;
      for (auto& z : rZeilen()) {
        if (z.rJson["wert"].isText()) value = z.rJson["wert"].text();
      }
      return true;
    });
    return value;
  }

  // A key typed into the window once the page has handled everything before it.
  void taste(const std::string& t) {
    waitForQuiet(host_);
    keys(mainWindow_, {t});
  }

  bool windowVisible() const { return !visibleWindow().empty(); }

  // A second start brings the hidden window back.
  void reshow() {
    const pid_t second = startHost({});
    ASSERT_GT(second, 0);
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(second, nullptr, WNOHANG) == second; }));
    ASSERT_TRUE(waitUntil([&] { return windowVisible(); })) << "the window did not come back";
  }

  int schliessenFragen() const {
    return countSamples([](const Json& p) { return p["e"].text() == "schliessenFragen"; });
  }
};

TEST_F(E2eKeys, KeysThePageTakesDoNotRunTheMenu) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  ASSERT_NO_FATAL_FAILURE(prepareSeite({"h", "m", "alt+h", "x", "c", "v", "q"}));
  ASSERT_NO_FATAL_FAILURE(setClipboard("vorher"));
  ASSERT_NO_FATAL_FAILURE(setField("abc", 0, 3));

  for (const char* t : {"ctrl+h", "ctrl+m", "ctrl+alt+h", "ctrl+x", "ctrl+c", "ctrl+v"}) {
    SCOPED_TRACE(t);
    const std::string name = std::string(t).substr(5);
    taste(t);
    ASSERT_TRUE(waitUntil([&] { return seen(name) == 1; })) << "the page did not get the key";
    waitForQuiet(host_);
    EXPECT_TRUE(windowVisible()) << "the menu item ran as well";
    EXPECT_EQ(fieldValue(), "abc");
    EXPECT_EQ(clipboard(), "vorher");
  }

  // Quitting stays the host's: the page does not get the key, and a ready page is asked.
  taste("ctrl+q");
  ASSERT_TRUE(waitUntil([&] { return schliessenFragen() == 1; })) << "ctrl+q did not ask the page";
  EXPECT_EQ(seen("q"), 0);
}

TEST_F(E2eKeys, KeysThePageLeavesRunTheMenu) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(prepareSeite({}));

  // Copy, paste and cut in the field, each done once.
  ASSERT_NO_FATAL_FAILURE(setField("abc", 0, 3));
  taste("ctrl+c");
  EXPECT_TRUE(waitUntil([&] { return clipboard() == "abc"; })) << clipboard();
  ASSERT_NO_FATAL_FAILURE(setClipboard("neu"));
  ASSERT_NO_FATAL_FAILURE(setField("abc", 3, 3));
  taste("ctrl+v");
  EXPECT_TRUE(waitUntil([&] { return fieldValue() == "abcneu"; })) << fieldValue();
  ASSERT_NO_FATAL_FAILURE(setField("abcneu", 0, 6));
  taste("ctrl+x");
  EXPECT_TRUE(waitUntil([&] { return fieldValue().empty(); })) << fieldValue();
  EXPECT_TRUE(waitUntil([&] { return clipboard() == "abcneu"; })) << clipboard();

  // Minimise and hide: without a window manager the window is withdrawn.
  for (const char* t : {"ctrl+m", "ctrl+h"}) {
    SCOPED_TRACE(t);
    taste(t);
    ASSERT_TRUE(waitUntil([&] { return seen(std::string(t).substr(5)) == 1; }));
    EXPECT_TRUE(waitUntil([&] { return !windowVisible(); })) << "the window stayed";
    ASSERT_NO_FATAL_FAILURE(reshow());
  }
}

// F10 opens the menu at the window; each item is reached with the arrow keys and works from there.
// Zoom is left out: without a window manager nobody carries out a maximise request.
TEST_F(E2eKeys, F10OpensTheMenuAndEveryItemWorksFromThere) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  ASSERT_NO_FATAL_FAILURE(prepareSeite({}));

  // Opens the menu and walks the way to an item, one key at a time.
  auto choose = [&](std::vector<std::string> gone) {
    waitForQuiet(host_);
    keys(mainWindow_, {"F10"});
    ASSERT_TRUE(waitForDialog(kDeadline)) << "F10 showed no menu";
    gone.push_back("Return");
    for (auto& t : gone) {
      waitForQuiet(host_);
      EXPECT_EQ(xdo({"key", t}).status, 0) << t;
    }
  };

  {
    SCOPED_TRACE("Copy");
    ASSERT_NO_FATAL_FAILURE(setField("abc", 0, 3));
    ASSERT_NO_FATAL_FAILURE(choose({"Down", "Right", "Down"}));
    EXPECT_TRUE(waitUntil([&] { return clipboard() == "abc"; })) << clipboard();
  }
  {
    SCOPED_TRACE("Paste");
    ASSERT_NO_FATAL_FAILURE(setClipboard("neu"));
    ASSERT_NO_FATAL_FAILURE(setField("abc", 3, 3));
    ASSERT_NO_FATAL_FAILURE(choose({"Down", "Right", "Down", "Down"}));
    EXPECT_TRUE(waitUntil([&] { return fieldValue() == "abcneu"; })) << fieldValue();
  }
  {
    SCOPED_TRACE("Cut");
    ASSERT_NO_FATAL_FAILURE(setField("abcneu", 0, 3));
    ASSERT_NO_FATAL_FAILURE(choose({"Down", "Right"}));
    EXPECT_TRUE(waitUntil([&] { return fieldValue() == "neu"; })) << fieldValue();
    EXPECT_TRUE(waitUntil([&] { return clipboard() == "abc"; })) << clipboard();
  }
  {
    SCOPED_TRACE("About");
    ASSERT_NO_FATAL_FAILURE(choose({"Right"}));
    std::string name;
    EXPECT_TRUE(waitUntil([&] {
      for (auto& f : visibleWindow()) {
        if (f != mainWindow_) name = xdo({"getwindowname", f}).text;
      }
      return name.find("About") != std::string::npos;
    })) << name;
    xdo({"key", "Escape"});
    EXPECT_TRUE(waitUntil([&] { return visibleWindow().size() == 1; }));
  }
  {
    SCOPED_TRACE("Quit");
    ASSERT_NO_FATAL_FAILURE(choose({"Right", "Down", "Down", "Down"}));
    EXPECT_TRUE(waitUntil([&] { return schliessenFragen() == 1; })) << "the page was not asked";
  }
  for (const auto& [name, gone] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"Hide", {"Right", "Down"}}, {"Minimize", {"Down", "Down", "Right"}}}) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(choose(gone));
    EXPECT_TRUE(waitUntil([&] { return !windowVisible(); })) << "the window stayed";
    ASSERT_NO_FATAL_FAILURE(reshow());
  }
}

// The page reads, on a click, text that another program copied. That program is a GTK one, which
// offers the text under the types desktop programs use (xclip offers only UTF8_STRING, which
// WebKit's clipboard API does not read).
TEST_F(E2eKeys, ThePageReadsTextAnotherProgramCopied) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string text = "von drau\u00dfen";
  startProcess({"/usr/bin/python3", "-c",
                "import gi, sys\n"
                "gi.require_version('Gtk', '3.0')\n"
                "from gi.repository import Gtk, Gdk\n"
                "Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(sys.argv[1], -1)\n"
                "Gtk.main()\n",
                text});
  ASSERT_TRUE(waitUntil([&] { return clipboard() == text; })) << "the program did not copy";
  js("document.addEventListener('click', async () => {"
     "  try { melden({gelesen: await navigator.clipboard.readText()}); }"
     "  catch (f) { melden({gelesen: 'Fehler: ' + f.name}); }"
     "}, {once: true});"
     "melden({vorbereitet: true});");
  ASSERT_TRUE(waitUntil([&] { return prepared(); }));
  const auto g = mainGeometry();
  ASSERT_TRUE(g);
  waitForQuiet(host_);
  xdo({"mousemove", std::to_string(g->x + g->width / 2), std::to_string(g->y + g->height / 2)});
  xdo({"click", "1"});
  std::string readBack;
  EXPECT_TRUE(waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["gelesen"].isText()) readBack = z.rJson["gelesen"].text();
    }
    return !readBack.empty();
  })) << "the page got no answer";
  EXPECT_EQ(readBack, text);
}

// Location, notifications, camera and microphone: no part of the application needs them.
TEST_F(E2eKeys, PermissionsTheApplicationDoesNotNeedAreDenied) {
  ASSERT_NO_FATAL_FAILURE(start());
  js("(async () => {"
     "  const r = {};"
     "  r.ort = await new Promise((fertig) => navigator.geolocation.getCurrentPosition("
     "      () => fertig('erlaubt'), (f) => fertig('Fehler ' + f.code)));"
     "  r.mitteilung = await Notification.requestPermission();"
     "  r.abfrageOrt = (await navigator.permissions.query({name: 'geolocation'})).state;"
     "  melden({erlaubnisse: r});"
     "})().catch((f) => melden({erlaubnisse: String(f)}));");
  std::optional<Json> r;
  ASSERT_TRUE(waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (!z.rJson["erlaubnisse"].missing()) r = z.rJson["erlaubnisse"];
    }
    return r.has_value();
  }));
  EXPECT_EQ((*r)["ort"].text(), "Fehler 1");  // PERMISSION_DENIED
  EXPECT_EQ((*r)["mitteilung"].text(), "denied");
  EXPECT_EQ((*r)["abfrageOrt"].text(), "denied");
}

}  // namespace
}  // namespace wivo::e2e
