// Keys of the menu against the page's own keys: the page sees every menu key first and keeps the
// ones it takes, except quitting; F10 opens the menu for the keyboard. The page's own clipboard
// API, and the permissions it is given and denied.

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

class E2eKeys : public E2eTest {
 protected:
  // Gives the page a text field and a key listener that reports every key with Ctrl and takes
  // (preventDefault) those in `genommen`, written as "h" or "alt+h".
  void seiteVorbereiten(const std::vector<std::string>& genommen) {
    std::string liste = "[";
    for (auto& t : genommen) liste += jsonString(t) + ",";
    liste += "]";
    js("window.genommen = new Set(" + liste +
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
    ASSERT_TRUE(warteBis([&] { return vorbereitet(); })) << "the page did not take the script";
  }

  bool vorbereitet() const {
    for (auto& z : rZeilen()) {
      if (z.rJson["vorbereitet"].wahr() == true) return true;
    }
    return false;
  }

  int gesehen(std::string_view taste) const {
    int n = 0;
    for (auto& z : rZeilen()) n += z.rJson["taste"].text() == taste;
    return n;
  }

  // Sets the field's text and selects [anfang, ende) of it.
  void feldSetzen(std::string_view text, int anfang, int ende) {
    const int vorher = werte();
    js("feld.value = " + jsonString(text) + "; feld.focus(); feld.setSelectionRange(" +
       std::to_string(anfang) + ", " + std::to_string(ende) + "); melden({wert: feld.value})");
    ASSERT_TRUE(warteBis([&] { return werte() > vorher; }));
  }

  int werte() const {
    int n = 0;
    for (auto& z : rZeilen()) n += z.rJson["wert"].istText();
    return n;
  }

  std::string feldWert() {
    const int vorher = werte();
    js("melden({wert: feld.value})");
    std::string wert = "(keine Antwort)";
    warteBis([&] {
      if (werte() == vorher) return false;
      for (auto& z : rZeilen()) {
        if (z.rJson["wert"].istText()) wert = z.rJson["wert"].text();
      }
      return true;
    });
    return wert;
  }

  // A key typed into the window once the page has handled everything before it.
  void taste(const std::string& t) {
    warteAufRuhe(host_);
    tasten(hauptfenster_, {t});
  }

  bool fensterSichtbar() const { return !sichtbareFenster().empty(); }

  // A second start brings the hidden window back.
  void wiederzeigen() {
    const pid_t zweiter = hostStarten({});
    ASSERT_GT(zweiter, 0);
    ASSERT_TRUE(warteBis([&] { return ::waitpid(zweiter, nullptr, WNOHANG) == zweiter; }));
    ASSERT_TRUE(warteBis([&] { return fensterSichtbar(); })) << "the window did not come back";
  }

  int schliessenFragen() const {
    return zaehleProben([](const Json& p) { return p["e"].text() == "schliessenFragen"; });
  }
};

TEST_F(E2eKeys, KeysThePageTakesDoNotRunTheMenu) {
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  ASSERT_NO_FATAL_FAILURE(seiteVorbereiten({"h", "m", "alt+h", "x", "c", "v", "q"}));
  ASSERT_NO_FATAL_FAILURE(ablageSetzen("vorher"));
  ASSERT_NO_FATAL_FAILURE(feldSetzen("abc", 0, 3));

  for (const char* t : {"ctrl+h", "ctrl+m", "ctrl+alt+h", "ctrl+x", "ctrl+c", "ctrl+v"}) {
    SCOPED_TRACE(t);
    const std::string name = std::string(t).substr(5);
    taste(t);
    ASSERT_TRUE(warteBis([&] { return gesehen(name) == 1; })) << "the page did not get the key";
    warteAufRuhe(host_);
    EXPECT_TRUE(fensterSichtbar()) << "the menu item ran as well";
    EXPECT_EQ(feldWert(), "abc");
    EXPECT_EQ(ablage(), "vorher");
  }

  // Quitting stays the host's: the page does not get the key, and a ready page is asked.
  taste("ctrl+q");
  ASSERT_TRUE(warteBis([&] { return schliessenFragen() == 1; })) << "ctrl+q did not ask the page";
  EXPECT_EQ(gesehen("q"), 0);
}

TEST_F(E2eKeys, KeysThePageLeavesRunTheMenu) {
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_NO_FATAL_FAILURE(seiteVorbereiten({}));

  // Copy, paste and cut in the field, each done once.
  ASSERT_NO_FATAL_FAILURE(feldSetzen("abc", 0, 3));
  taste("ctrl+c");
  EXPECT_TRUE(warteBis([&] { return ablage() == "abc"; })) << ablage();
  ASSERT_NO_FATAL_FAILURE(ablageSetzen("neu"));
  ASSERT_NO_FATAL_FAILURE(feldSetzen("abc", 3, 3));
  taste("ctrl+v");
  EXPECT_TRUE(warteBis([&] { return feldWert() == "abcneu"; })) << feldWert();
  ASSERT_NO_FATAL_FAILURE(feldSetzen("abcneu", 0, 6));
  taste("ctrl+x");
  EXPECT_TRUE(warteBis([&] { return feldWert().empty(); })) << feldWert();
  EXPECT_TRUE(warteBis([&] { return ablage() == "abcneu"; })) << ablage();

  // Minimise and hide: without a window manager the window is withdrawn.
  for (const char* t : {"ctrl+m", "ctrl+h"}) {
    SCOPED_TRACE(t);
    taste(t);
    ASSERT_TRUE(warteBis([&] { return gesehen(std::string(t).substr(5)) == 1; }));
    EXPECT_TRUE(warteBis([&] { return !fensterSichtbar(); })) << "the window stayed";
    ASSERT_NO_FATAL_FAILURE(wiederzeigen());
  }
}

// F10 opens the menu at the window; each item is reached with the arrow keys and works from there.
// Zoom is left out: without a window manager nobody carries out a maximise request.
TEST_F(E2eKeys, F10OpensTheMenuAndEveryItemWorksFromThere) {
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_TRUE(fensterAufruf("fenster.bereit", 1));
  ASSERT_NO_FATAL_FAILURE(seiteVorbereiten({}));

  // Opens the menu and walks the way to an item, one key at a time.
  auto waehlen = [&](std::vector<std::string> weg) {
    warteAufRuhe(host_);
    tasten(hauptfenster_, {"F10"});
    ASSERT_TRUE(warteAufDialog(kFrist)) << "F10 showed no menu";
    weg.push_back("Return");
    for (auto& t : weg) {
      warteAufRuhe(host_);
      EXPECT_EQ(xdo({"key", t}).status, 0) << t;
    }
  };

  {
    SCOPED_TRACE("Copy");
    ASSERT_NO_FATAL_FAILURE(feldSetzen("abc", 0, 3));
    ASSERT_NO_FATAL_FAILURE(waehlen({"Down", "Right", "Down"}));
    EXPECT_TRUE(warteBis([&] { return ablage() == "abc"; })) << ablage();
  }
  {
    SCOPED_TRACE("Paste");
    ASSERT_NO_FATAL_FAILURE(ablageSetzen("neu"));
    ASSERT_NO_FATAL_FAILURE(feldSetzen("abc", 3, 3));
    ASSERT_NO_FATAL_FAILURE(waehlen({"Down", "Right", "Down", "Down"}));
    EXPECT_TRUE(warteBis([&] { return feldWert() == "abcneu"; })) << feldWert();
  }
  {
    SCOPED_TRACE("Cut");
    ASSERT_NO_FATAL_FAILURE(feldSetzen("abcneu", 0, 3));
    ASSERT_NO_FATAL_FAILURE(waehlen({"Down", "Right"}));
    EXPECT_TRUE(warteBis([&] { return feldWert() == "neu"; })) << feldWert();
    EXPECT_TRUE(warteBis([&] { return ablage() == "abc"; })) << ablage();
  }
  {
    SCOPED_TRACE("About");
    ASSERT_NO_FATAL_FAILURE(waehlen({"Right"}));
    std::string name;
    EXPECT_TRUE(warteBis([&] {
      for (auto& f : sichtbareFenster()) {
        if (f != hauptfenster_) name = xdo({"getwindowname", f}).text;
      }
      return name.find("About") != std::string::npos;
    })) << name;
    xdo({"key", "Escape"});
    EXPECT_TRUE(warteBis([&] { return sichtbareFenster().size() == 1; }));
  }
  {
    SCOPED_TRACE("Quit");
    ASSERT_NO_FATAL_FAILURE(waehlen({"Right", "Down", "Down", "Down"}));
    EXPECT_TRUE(warteBis([&] { return schliessenFragen() == 1; })) << "the page was not asked";
  }
  for (const auto& [name, weg] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"Hide", {"Right", "Down"}}, {"Minimize", {"Down", "Down", "Right"}}}) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(waehlen(weg));
    EXPECT_TRUE(warteBis([&] { return !fensterSichtbar(); })) << "the window stayed";
    ASSERT_NO_FATAL_FAILURE(wiederzeigen());
  }
}

// The page reads, on a click, text that another program copied. That program is a GTK one, which
// offers the text under the types desktop programs use (xclip offers only UTF8_STRING, which
// WebKit's clipboard API does not read).
TEST_F(E2eKeys, ThePageReadsTextAnotherProgramCopied) {
  ASSERT_NO_FATAL_FAILURE(starten());
  const std::string text = "von drau\u00dfen";
  prozessStarten({"/usr/bin/python3", "-c",
                  "import gi, sys\n"
                  "gi.require_version('Gtk', '3.0')\n"
                  "from gi.repository import Gtk, Gdk\n"
                  "Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(sys.argv[1], -1)\n"
                  "Gtk.main()\n",
                  text});
  ASSERT_TRUE(warteBis([&] { return ablage() == text; })) << "the program did not copy";
  js("document.addEventListener('click', async () => {"
     "  try { melden({gelesen: await navigator.clipboard.readText()}); }"
     "  catch (f) { melden({gelesen: 'Fehler: ' + f.name}); }"
     "}, {once: true});"
     "melden({vorbereitet: true});");
  ASSERT_TRUE(warteBis([&] { return vorbereitet(); }));
  const auto g = hauptGeometrie();
  ASSERT_TRUE(g);
  warteAufRuhe(host_);
  xdo({"mousemove", std::to_string(g->x + g->breite / 2), std::to_string(g->y + g->hoehe / 2)});
  xdo({"click", "1"});
  std::string gelesen;
  EXPECT_TRUE(warteBis([&] {
    for (auto& z : rZeilen()) {
      if (z.rJson["gelesen"].istText()) gelesen = z.rJson["gelesen"].text();
    }
    return !gelesen.empty();
  })) << "the page got no answer";
  EXPECT_EQ(gelesen, text);
}

// Location, notifications, camera and microphone: no part of the application needs them.
TEST_F(E2eKeys, PermissionsTheApplicationDoesNotNeedAreDenied) {
  ASSERT_NO_FATAL_FAILURE(starten());
  js("(async () => {"
     "  const r = {};"
     "  r.ort = await new Promise((fertig) => navigator.geolocation.getCurrentPosition("
     "      () => fertig('erlaubt'), (f) => fertig('Fehler ' + f.code)));"
     "  r.mitteilung = await Notification.requestPermission();"
     "  r.abfrageOrt = (await navigator.permissions.query({name: 'geolocation'})).state;"
     "  melden({erlaubnisse: r});"
     "})().catch((f) => melden({erlaubnisse: String(f)}));");
  std::optional<Json> r;
  ASSERT_TRUE(warteBis([&] {
    for (auto& z : rZeilen()) {
      if (!z.rJson["erlaubnisse"].fehlt()) r = z.rJson["erlaubnisse"];
    }
    return r.has_value();
  }));
  EXPECT_EQ((*r)["ort"].text(), "Fehler 1");  // PERMISSION_DENIED
  EXPECT_EQ((*r)["mitteilung"].text(), "denied");
  EXPECT_EQ((*r)["abfrageOrt"].text(), "denied");
}

}  // namespace
}  // namespace wivo::e2e
