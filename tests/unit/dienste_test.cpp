/*
 * Drives the host through the app harness: questions about opening, showing and choosing files,
 * then printing, navigation, permissions and the menu. A question goes into hostFrage with a
 * callback; a dialog is recorded as a sheet on the harness's desktop, endSheet plays the user, and
 * the answer arrives in the callback. Time passes only when a test advances the queue, so the
 * waits in printing are exact. Each harness is launched before the first question or event reaches
 * the app.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/navigation.h"
#include "shell/menue.h"
#include "tests/support/app_harness.h"

namespace wivo::test {
namespace {

// A launched app together with the answers it has given. The tests compare the whole list, so a
// question answered twice or not at all fails just like a wrong answer.
struct Frage {
  AppHarness h;
  std::vector<Antwort> antworten;

  explicit Frage(std::map<std::string, std::string> env = {}) : h(std::move(env)) { h.launched(); }

  // The callback keeps a pointer to this object, which therefore has to stay in place until the
  // last open dialog has been ended.
  void stelle(std::string_view art, const JsonObjekt& p) {
    h.app->hostFrage(art, p, [this](Antwort a) { antworten.push_back(std::move(a)); });
  }
};

// Expected answers: a string here, a list of strings below, and Antwort() for the null answer.
Antwort text(const char* t) { return std::string(t); }
// An empty list is not the null answer: a cancelled choice of files gives the former, a cancelled
// choice of a folder the latter.
Antwort liste(std::vector<std::string> l) { return l; }

// A kind the host does not know is still answered, once and with null, and has no effect on the
// desktop. "zeige" and "ordner " are each one character away from a real kind.
TEST(HostQuestions, KindsAreComparedExactly) {
  for (const char* art : {"Oeffnen", "OEFFNEN", "", "zeige", "ordner "}) {
    Frage f;
    f.stelle(art, {{"ziel", std::string("https://example.org/")}});
    EXPECT_EQ(f.antworten, std::vector<Antwort>{Antwort()}) << art;
    EXPECT_TRUE(f.h.desktop.openedURIs.empty()) << art;
    EXPECT_TRUE(f.h.desktop.sheets.empty()) << art;
  }
}

TEST(HostQuestions, OeffnenHandsLinksAndExistingFilesToTheSystem) {
  // The blank and the ü here, and the semicolon and quotes in the file name, must all be
  // percent-encoded in the URI: ü is the two bytes C3 BC in UTF-8 and becomes %C3%BC.
  const auto dir = std::filesystem::temp_directory_path() / "wivo dienste ü";
  std::filesystem::create_directories(dir);
  const auto datei = dir / "notiz; \"x\".txt";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // first case asks for it.
  std::ofstream(datei) << "x";

  struct Case {
    std::string ziel;
    // Empty when nothing may reach the system.
    std::optional<std::string> geoeffnet;
    Antwort antwort;
  };
  const std::vector<Case> cases = {
      {"https://example.org/a?b=1#c", "https://example.org/a?b=1#c", Antwort()},
      {"http://example.org/", "http://example.org/", Antwort()},
      {"mailto:someone@example.org", "mailto:someone@example.org", Antwort()},
      // Not a valid URL: nothing is opened.
      {"https://example.org/a b", std::nullopt, text("nicht gefunden")},
      // Upper-case schemes and other schemes are file paths, which do not exist.
      {"HTTPS://example.org/", std::nullopt, text("nicht gefunden")},
      {"file:///etc/passwd", std::nullopt, text("nicht gefunden")},
      {"/nonexistent/file.txt", std::nullopt, text("nicht gefunden")},
      {"", std::nullopt, text("nicht gefunden")},
      {datei.string(),
       "file://" + std::string("/tmp/wivo%20dienste%20%C3%BC/notiz%3B%20%22x%22.txt"), Antwort()},
  };
  for (const auto& c : cases) {
    // A new app for each case, so that the lists of opened URIs and answers start empty.
    Frage f;
    f.stelle("oeffnen", {{"ziel", c.ziel}});
    EXPECT_EQ(f.antworten, std::vector<Antwort>{c.antwort}) << c.ziel;
    if (c.geoeffnet) {
      EXPECT_EQ(f.h.desktop.openedURIs, std::vector<std::string>{*c.geoeffnet}) << c.ziel;
    } else {
      EXPECT_TRUE(f.h.desktop.openedURIs.empty()) << c.ziel;
    }
  }
  // The loop uses only EXPECT, which does not leave the test, so a failed check still gets here
  // and the folder is removed.
  std::filesystem::remove_all(dir);
}

TEST(HostQuestions, OeffnenRefusedByTheSystemAnswersNotFoundInTheLanguageOfTheMoment) {
  Frage f(Env{{"LANG", "en_GB.UTF-8"}});
  // Makes the desktop report failure for a link that is valid in itself.
  f.h.desktop.openSucceeds = false;
  f.stelle("oeffnen", {{"ziel", std::string("https://example.org/")}});
  // A number is no target and gets the same answer as a target that cannot be opened.
  f.stelle("oeffnen", {{"ziel", 42.0}});
  EXPECT_EQ(f.antworten, (std::vector<Antwort>{text("not found"), text("not found")}));
}

TEST(HostQuestions, ZeigenAnswersAtOnceWhetherOrNotThePathExists) {
  Frage f;
  f.stelle("zeigen", {{"pfad", std::string("/nonexistent/x y.txt")}});
  // The null answer does not tell whether the path exists; a caller cannot learn it from here.
  EXPECT_EQ(f.antworten, std::vector<Antwort>{Antwort()});
  EXPECT_EQ(f.h.desktop.revealed, std::vector<std::string>{"/nonexistent/x y.txt"});
}

TEST(HostQuestions, DialogSettingsPerKind) {
  Frage f;
  // All three kinds get the same parameters, which shows what each one reads and what it ignores.
  const JsonObjekt p = {{"titel", std::string("Wählen")},
                        {"ordner", std::string("/start")},
                        {"vorschlag", std::string("/vorschlag")},
                        {"mehrere", true},
                        {"name", std::string("a.txt")}};
  f.stelle("ordner", p);
  f.stelle("dateien", p);
  f.stelle("speichern", p);
  // Fatal, because the sheets are taken by index below. The references stay valid since no further
  // question adds a sheet.
  ASSERT_EQ(f.h.desktop.sheets.size(), 3u);
  EXPECT_TRUE(f.antworten.empty());  // the answers wait for the user

  const auto& o = f.h.desktop.sheets[0].settings;
  EXPECT_EQ(o.kind, PanelSettings::Kind::Open);
  EXPECT_EQ(o.message, "Wählen");
  EXPECT_TRUE(o.canChooseDirectories);
  EXPECT_FALSE(o.canChooseFiles);
  EXPECT_TRUE(o.canCreateDirectories);
  // "mehrere" is true in the question, but a folder dialog ignores it.
  EXPECT_FALSE(o.allowsMultipleSelection);
  // For a folder the suggestion goes before "ordner"; the other two dialogs start in "ordner".
  EXPECT_EQ(o.directory, "/vorschlag");

  const auto& d = f.h.desktop.sheets[1].settings;
  EXPECT_EQ(d.kind, PanelSettings::Kind::Open);
  EXPECT_FALSE(d.canChooseDirectories);
  EXPECT_TRUE(d.canChooseFiles);
  EXPECT_TRUE(d.allowsMultipleSelection);
  EXPECT_TRUE(d.showsHiddenFiles);
  EXPECT_EQ(d.directory, "/start");

  const auto& s = f.h.desktop.sheets[2].settings;
  EXPECT_EQ(s.kind, PanelSettings::Kind::Save);
  EXPECT_TRUE(s.canCreateDirectories);
  EXPECT_TRUE(s.showsHiddenFiles);
  EXPECT_EQ(s.nameFieldStringValue, "a.txt");
  EXPECT_FALSE(s.extensionHidden);
  EXPECT_EQ(s.directory, "/start");
}

TEST(HostQuestions, MissingOrMistypedParametersTakeTheirDefaults) {
  Frage f;
  // Each value is unusable in its own way: a number as the title, an empty folder, a boolean as
  // the suggestion, the word "true" instead of the boolean, and null as the name.
  const JsonObjekt p = {{"titel", 3.0},
                        {"ordner", std::string()},
                        {"vorschlag", true},
                        {"mehrere", std::string("true")},
                        {"name", std::monostate{}}};
  f.stelle("ordner", p);
  f.stelle("dateien", p);
  f.stelle("speichern", {});
  for (const auto& sheet : f.h.desktop.sheets) {
    EXPECT_EQ(sheet.settings.message, "");
    // An empty path counts as none, so the dialog gets no starting folder instead of an empty one.
    EXPECT_FALSE(sheet.settings.directory);
  }
  // The string "true" does not switch on multiple selection; only a real boolean does.
  EXPECT_FALSE(f.h.desktop.sheets[1].settings.allowsMultipleSelection);
  EXPECT_EQ(f.h.desktop.sheets[2].settings.nameFieldStringValue, "");
}

// A cancelled dialog ignores the paths that come with it. Confirming without a path answers like
// cancelling: null for a single path, an empty list for files.
TEST(HostQuestions, DialogAnswersForOkAndCancel) {
  struct Case {
    const char* art;
    bool bestaetigt;
    std::vector<std::string> pfade;
    Antwort antwort;
  };
  const std::vector<Case> cases = {
      {"ordner", true, {"/home/a"}, text("/home/a")},
      {"ordner", false, {"/home/a"}, Antwort()},
      {"ordner", true, {}, Antwort()},
      {"speichern", true, {"/home/n.txt"}, text("/home/n.txt")},
      {"speichern", false, {}, Antwort()},
      {"dateien", true, {"/a", "/b", "/c"}, liste({"/a", "/b", "/c"})},
      {"dateien", true, {}, liste({})},
      {"dateien", false, {"/a"}, liste({})},
  };
  for (const auto& c : cases) {
    Frage f;
    f.stelle(c.art, {});
    // Each case opens one dialog in an app of its own, so its sheet has index 0.
    f.h.desktop.endSheet(0, c.bestaetigt, c.pfade);
    EXPECT_EQ(f.antworten, std::vector<Antwort>{c.antwort}) << c.art << " " << c.bestaetigt;
  }
}

// The core reads UTF-8 only: a chosen name that is not is left out, so that the question is
// still answered, and the host says so on standard error.
TEST(HostQuestions, ChosenNamesThatAreNotUtf8AreLeftOutAndTheQuestionIsAnswered) {
  struct Case {
    const char* art;
    std::vector<std::string> pfade;
    // The complete line sent to the core. It repeats the "hid" of the question, by which the
    // answer is matched to it.
    const char* zeile;
    std::size_t ausgelassen;
  };
  // FF occurs nowhere in UTF-8, C3 at the end of a name lacks its second byte, and E4 before a dot
  // lacks its continuation. C3 A4 is a proper ä and passes unchanged.
  const std::vector<Case> cases = {
      {"dateien", {"/a", "/b\xFF", "/c"}, R"(A{"hid":4,"d":["/a","/c"]})", 1},
      {"dateien", {"/b\xFF", "/\xC3"}, R"(A{"hid":4,"d":[]})", 2},
      // A dialog of one path answers as if it had been cancelled.
      {"ordner", {"/ordner\xFF"}, R"(A{"hid":4,"d":null})", 1},
      {"speichern", {"/n\xE4.txt"}, R"(A{"hid":4,"d":null})", 1},
      {"speichern", {"/n\xC3\xA4.txt"}, R"(A{"hid":4,"d":"/nä.txt"})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.art);
    AppHarness h;
    h.launched();
    // Drops what was sent during the launch, so that the answer is the only line left to compare.
    h.sent().clear();
    // The question comes in as a line from the core, not through hostFrage, because the encoding
    // of the answer on its way back is part of what is checked.
    h.kernObjekt->says(std::string(R"(H{"art":")") + c.art + R"(","p":{"mehrere":true},"hid":4})");
    ASSERT_EQ(h.desktop.sheets.size(), 1u);
    h.desktop.endSheet(0, true, c.pfade);
    EXPECT_EQ(h.sent(), std::vector<std::string>{c.zeile});
    // One entry for each name left out: two bad names in one choice give two, even though the list
    // sent is empty.
    EXPECT_EQ(h.fehlerAusgabe.size(), c.ausgelassen);
  }
}

// The parameter "titel" is the message line inside the dialog; the window gets a title of the
// dialog's kind in the language of the moment.
TEST(HostQuestions, TitelIsTheMessageLineAndTheWindowTitleNamesTheKind) {
  for (const char* sprache : {"de_DE.UTF-8", "en_US.UTF-8"}) {
    Frage f(Env{{"LANG", sprache}});
    // The first letter is enough to tell the two locales of the loop apart.
    const bool en = sprache[0] == 'e';
    f.stelle("ordner", {{"titel", std::string("Wohin mit den Notizen?")}});
    f.stelle("dateien", {});
    // "mehrere" also changes the title, from one file to several.
    f.stelle("dateien", {{"mehrere", true}});
    f.stelle("speichern", {{"titel", std::string("Notiz exportieren")}});
    ASSERT_EQ(f.h.desktop.sheets.size(), 4u);
    std::vector<std::string> titel, nachricht;
    for (const auto& sheet : f.h.desktop.sheets) {
      titel.push_back(sheet.settings.title);
      nachricht.push_back(sheet.settings.message);
    }
    // In the order of the four questions above.
    const std::vector<std::string> erwartet =
        en ? std::vector<std::string>{"Choose a Folder", "Open File", "Open Files", "Save"}
           : std::vector<std::string>{"Ordner wählen", "Datei öffnen", "Dateien öffnen", "Sichern"};
    EXPECT_EQ(titel, erwartet);
    // The message is the caller's text and stays the same in both languages; without "titel" it is
    // empty.
    EXPECT_EQ(nachricht,
              (std::vector<std::string>{"Wohin mit den Notizen?", "", "", "Notiz exportieren"}));
  }
}

// The host looks for an attached dialog after 0.6 seconds. At 0.59 nothing has been reported, at
// 0.61 the end has.
TEST(Printing, CompletesAtTheFirstLookWithoutASheet) {
  AppHarness h;
  h.launched();
  int fertig = 0;
  h.app->drucken([&] { ++fertig; });
  ASSERT_EQ(h.web().prints.size(), 1u);
  const PrintSettings& s = h.web().prints[0];
  EXPECT_EQ(s.horizontalPagination, 1);
  EXPECT_EQ(s.verticalPagination, 0);
  EXPECT_FALSE(s.horizontallyCentered);
  EXPECT_FALSE(s.verticallyCentered);
  h.queue.advance(0.59);
  EXPECT_EQ(fertig, 0);
  h.queue.advance(0.02);
  EXPECT_EQ(fertig, 1);
  // Five more seconds must not report the end a second time, so the looking has stopped.
  h.queue.advance(5);
  EXPECT_EQ(fertig, 1);
}

TEST(Printing, WaitsWhileAnyDialogIsAttached) {
  AppHarness h;
  h.launched();
  h.app->hostFrage("dateien", {}, [](Antwort) {});
  // The harness window counts attached sheets. Raising the count by hand stands for the print
  // dialog, in addition to the file dialog opened above.
  h.window().sheets++;  // the print dialog itself
  int fertig = 0;
  h.app->drucken([&] { ++fertig; });
  h.queue.advance(0.6);
  EXPECT_EQ(fertig, 0);
  h.window().sheets--;  // printing done, the file dialog still open
  // The clock is now at 2.6 seconds. Each look so far found a dialog, first two and then one, so
  // the end is still pending.
  h.queue.advance(2.0);
  EXPECT_EQ(fertig, 0);
  h.desktop.endSheet(0, 0, {});
  // Ending the dialog reports nothing by itself; the next look does. None happens up to 2.99
  // seconds and one has by 3.01, which fits looks 0.4 seconds apart after the first at 0.6.
  h.queue.advance(0.39);
  EXPECT_EQ(fertig, 0);
  h.queue.advance(0.02);
  EXPECT_EQ(fertig, 1);
}

TEST(Printing, ThePageGetsItsReplyWhenPrintingEnds) {
  AppHarness h;
  h.launched();
  h.app->didReceiveScriptMessage(R"({"m":"fenster.drucken","id":5})");
  // The reply waits for the end of printing; accepting the request sends nothing to the page.
  EXPECT_TRUE(h.scripts().empty());
  h.queue.advance(0.6);
  // The script first tests that the page has defined its receiver, so a page without one raises no
  // error.
  EXPECT_EQ(h.scripts(),
            std::vector<std::string>{
                R"(window.wivoEingang && window.wivoEingang({"id":5,"ok":true,"d":null}))"});
}

TEST(Navigation, PolicyAndNewWindowTables) {
  struct Case {
    // Empty for a navigation that carries no URL, which is allowed.
    std::optional<std::string> url;
    bool erlauben;
    // The same URL may be treated differently by a link and by a new window: mailto goes to the
    // system from a link but not from a window.
    bool navigationOeffnet;
    bool fensterOeffnet;
  };
  const std::vector<Case> cases = {
      {std::nullopt, true, false, false},
      {"wivo://app/index.html", true, false, false},
      {"wivo://app/sub/x.html?y#z", true, false, false},
      {"https://example.org/", false, true, true},
      {"http://example.org/", false, true, true},
      {"mailto:a@example.org", false, true, false},
      {"about:blank", false, false, false},
      {"data:text/html,hi", false, false, false},
      {"file:///etc/passwd", false, false, false},
      {"javascript:alert(1)", false, false, false},
      {"HTTPS://example.org/", false, false, false},
      {"no-scheme", false, false, false},
  };
  for (const auto& c : cases) {
    AppHarness h;
    h.launched();
    EXPECT_EQ(h.app->decidePolicyForNavigation(c.url), c.erlauben) << c.url.value_or("(none)");
    EXPECT_EQ(h.desktop.openedURIs.size(), c.navigationOeffnet ? 1u : 0u) << c.url.value_or("");
    // Emptied so that the new window is counted from zero and not on top of the navigation before
    // it.
    h.desktop.openedURIs.clear();
    h.app->createWebView(c.url);
    EXPECT_EQ(h.desktop.openedURIs.size(), c.fensterOeffnet ? 1u : 0u) << c.url.value_or("");
    if (c.fensterOeffnet) {
      EXPECT_EQ(h.desktop.openedURIs[0], *c.url);
    }
  }
}

TEST(Navigation, EveryEndOfTheContentProcessReloads) {
  AppHarness h;
  h.launched();
  // Repeated, because a single end would not show whether later ones are still followed by a
  // reload.
  for (int i = 0; i < 3; ++i) h.app->webContentProcessDidTerminate();
  EXPECT_EQ(h.web().reloads, 3);
}

TEST(Permissions, OnlyTheClipboardAndOnlyForTheApplicationsOwnPage) {
  using K = PermissionKind;
  const std::optional<std::string> eigene = "wivo://app/index.html";
  // Besides other sites these include local schemes, an empty URL and none at all: a page that
  // cannot be identified gets no permission.
  const std::vector<std::optional<std::string>> fremde = {"https://example.org/",
                                                          "http://localhost/",
                                                          "about:blank",
                                                          "file:///tmp/x.html",
                                                          "data:text/html,x",
                                                          "",
                                                          std::nullopt};
  for (K art : {K::ClipboardRead, K::ClipboardWrite}) {
    EXPECT_TRUE(erlaubnisEntscheiden(art, eigene)) << int(art);
    for (const auto& url : fremde) {
      EXPECT_FALSE(erlaubnisEntscheiden(art, url)) << int(art) << " " << url.value_or("(none)");
    }
  }
  // These are denied even to the application's own page, so the kind is decisive here and not the
  // URL.
  for (K art : {K::Geolocation, K::Camera, K::Microphone, K::DisplayCapture, K::Notifications,
                K::DeviceInfo, K::PointerLock, K::MediaKeySystem, K::WebsiteDataAccess, K::Other}) {
    EXPECT_FALSE(erlaubnisEntscheiden(art, eigene)) << int(art);
  }

  // The names the page's Permissions API asks about; unknown ones are denied like the rest.
  const std::vector<std::pair<std::string, K>> namen = {{"clipboard-read", K::ClipboardRead},
                                                        {"clipboard-write", K::ClipboardWrite},
                                                        {"geolocation", K::Geolocation},
                                                        {"camera", K::Camera},
                                                        {"microphone", K::Microphone},
                                                        {"notifications", K::Notifications},
                                                        {"push", K::Notifications},
                                                        {"display-capture", K::DisplayCapture},
                                                        {"Clipboard-Read", K::Other},
                                                        {"midi", K::Other},
                                                        {"", K::Other}};
  // Names are compared exactly: "Clipboard-Read" becomes Other and is thereby denied. "push"
  // shares the kind of the notifications.
  for (const auto& [name, art] : namen) EXPECT_EQ(erlaubnisArtVonName(name), art) << name;
}

TEST(Menu, TreeInBothLanguages) {
  // Flattens the tree into one list: menu titles in brackets, separators as "-", items as title,
  // blank and key. An item without a key therefore ends in a blank, as "Zoom " does.
  auto titel = [](const MenuTree& t) {
    std::vector<std::string> out;
    for (const auto& m : t.menus) {
      out.push_back("[" + m.title + "]");
      for (const auto& i : m.items) out.push_back(i.separator ? "-" : i.title + " " + i.key);
    }
    return out;
  };
  EXPECT_EQ(titel(menueBaum(true)),
            (std::vector<std::string>{"[]", "About WIVO Note ", "-", "Hide WIVO Note h",
                                      "Hide Others h", "-", "Quit WIVO Note q", "[Edit]", "Cut x",
                                      "Copy c", "Paste v", "[Window]", "Minimize m", "Zoom "}));
  EXPECT_EQ(titel(menueBaum(false)),
            (std::vector<std::string>{"[]", "Über WIVO Note ", "-", "WIVO Note ausblenden h",
                                      "Andere ausblenden h", "-", "WIVO Note beenden q",
                                      "[Bearbeiten]", "Ausschneiden x", "Kopieren c", "Einsetzen v",
                                      "[Fenster]", "Im Dock ablegen m", "Zoomen "}));
  const MenuTree t = menueBaum(false);
  // Separators count as items, so index 2 is the entry that hides the program and 3 the one that
  // hides the others. Both use the key h and differ only in their modifiers.
  EXPECT_EQ(t.menus[0].items[3].modifiers, 0x180000u);
  EXPECT_EQ(t.menus[0].items[2].modifiers, 0x100000u);
  EXPECT_EQ(t.menus[0].items[5].action, MenuAction::Quit);
  // An index into menus: 2 is the window menu, after the untitled one and the edit menu.
  EXPECT_EQ(t.windowsMenu, 2);
}

TEST(Menu, BuiltOnceInTheLanguageOfTheLaunch) {
  AppHarness h(Env{{"LANG", "en_US.UTF-8"}});
  h.launched();
  ASSERT_TRUE(h.desktop.menu);
  EXPECT_EQ(h.desktop.menu->menus[1].title, "Edit");
  // The desktop's log starts with the menu, so it is installed before the launch does anything
  // else recorded there.
  EXPECT_EQ(h.desktop.log.front(), "menu");
}

}  // namespace
}  // namespace wivo::test
