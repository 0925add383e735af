/*
 * Checks how Fragen answers the questions that the core puts to the host: opening a target,
 * revealing a path, and the dialogs for a folder, files or a place to save. Opening and revealing
 * are answered at once, whereas a dialog question puts a sheet on the window and is answered when
 * endSheet closes it. An answer is empty, a text or a list of paths, and the empty one reaches the
 * core as null. Most tests use Frage, which collects the answers in order; one goes through
 * AppHarness to see the lines exchanged with the core.
 */
#include "services/fragen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/app_harness.h"
#include "tests/support/fake_desktop.h"
#include "window/window_control.h"

namespace wivo::test {
namespace {

// The host questions on the fake desktop, with their window open unless a test says otherwise.
struct Frage {
  // The window is built on the desktop and the questions on both, so the order of these members
  // matters.
  FakeDesktop desktop;
  WindowControl window{desktop};
  // Read through a callback when a text is needed, so a test can switch the language between two
  // questions.
  bool english = false;
  std::vector<std::string> reported;  // the lines for standard error
  // Held by pointer so that a test can destroy the questions while a sheet is still open. The
  // callbacks capture this, so a Frage has to stay at the address where it was built.
  std::unique_ptr<Fragen> fragen = std::make_unique<Fragen>(
      desktop, window, [this] { return english; },
      [this](std::string_view zeile) { reported.emplace_back(zeile); });
  std::vector<Antwort> antworten;

  explicit Frage(bool withWindow = true) {
    if (withWindow) window.opened(WindowSettings{Frame{0, 0, 1400, 880}, "", {}, {}});
  }

  // The callback appends to antworten, at once or when the sheet ends. Comparing the whole vector
  // therefore also shows that a question was answered exactly once.
  void place(std::string_view art, const JsonObject& p) {
    fragen->answer(art, p, [this](Antwort a) { antworten.push_back(std::move(a)); });
  }
};

Antwort text(const char* t) { return std::string(t); }
Antwort list(std::vector<std::string> l) { return l; }

TEST(Fragen, KindsAreComparedExactly) {
  // A different case or a trailing space makes a kind unknown. It still gets one empty answer, so
  // the core is not left waiting, and the valid target is not opened.
  for (const char* art : {"Oeffnen", "OEFFNEN", "", "zeige", "ordner "}) {
    Frage f;
    f.place(art, {{"ziel", std::string("https://example.org/")}});
    EXPECT_EQ(f.antworten, std::vector<Antwort>{Antwort()}) << art;
    EXPECT_TRUE(f.desktop.openedURIs.empty()) << art;
    EXPECT_TRUE(f.desktop.sheets.empty()) << art;
  }
}

TEST(Fragen, OpenHandsLinksAndExistingFilesToTheSystem) {
  // The space, ü, semicolon and quotes in these names have to be percent-encoded in the URI: ü
  // becomes %C3%BC and the semicolon %3B, while the slashes stay. The expected URI spells out
  // /tmp, so the case relies on that being the temporary directory.
  const auto dir = std::filesystem::temp_directory_path() / "wivo dienste ü";
  std::filesystem::create_directories(dir);
  const auto file = dir / "notiz; \"x\".txt";
  std::ofstream(file) << "x";

  struct Case {
    std::string target;
    // Without a value, the desktop must not have been asked to open anything.
    std::optional<std::string> opened;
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
      {file.string(),
       "file://" + std::string("/tmp/wivo%20dienste%20%C3%BC/notiz%3B%20%22x%22.txt"), Antwort()},
  };
  for (const auto& c : cases) {
    Frage f;
    f.place("oeffnen", {{"ziel", c.target}});
    EXPECT_EQ(f.antworten, std::vector<Antwort>{c.antwort}) << c.target;
    if (c.opened) {
      EXPECT_EQ(f.desktop.openedURIs, std::vector<std::string>{*c.opened}) << c.target;
    } else {
      EXPECT_TRUE(f.desktop.openedURIs.empty()) << c.target;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(Fragen, OpenRefusedByTheSystemAnswersNotFoundInTheLanguageOfTheMoment) {
  Frage f;
  // The desktop now refuses valid links too, which gives the same answer as a missing file.
  f.desktop.openSucceeds = false;
  f.english = true;
  f.place("oeffnen", {{"ziel", std::string("https://example.org/")}});
  // A target that is not a string is answered like one that cannot be found.
  f.place("oeffnen", {{"ziel", 42.0}});
  f.english = false;
  f.place("oeffnen", {{"ziel", std::string("https://example.org/")}});
  EXPECT_EQ(f.antworten,
            (std::vector<Antwort>{text("not found"), text("not found"), text("nicht gefunden")}));
}

TEST(Fragen, ShowAnswersAtOnceWhetherOrNotThePathExists) {
  Frage f;
  f.place("zeigen", {{"pfad", std::string("/nonexistent/x y.txt")}});
  EXPECT_EQ(f.antworten, std::vector<Antwort>{Antwort()});
  // The path goes to the desktop as it came, with its space unencoded.
  EXPECT_EQ(f.desktop.revealed, std::vector<std::string>{"/nonexistent/x y.txt"});
}

TEST(Fragen, DialogSettingsPerKind) {
  Frage f;
  // The three kinds get the same full set of parameters, so the checks below show which ones each
  // kind uses and which it ignores.
  const JsonObject p = {{"titel", std::string("Wählen")},
                        {"ordner", std::string("/start")},
                        {"vorschlag", std::string("/vorschlag")},
                        {"mehrere", true},
                        {"name", std::string("a.txt")}};
  f.place("ordner", p);
  f.place("dateien", p);
  f.place("speichern", p);
  ASSERT_EQ(f.desktop.sheets.size(), 3u);
  EXPECT_TRUE(f.antworten.empty());  // the answers wait for the user

  const auto& o = f.desktop.sheets[0].settings;
  EXPECT_EQ(o.kind, PanelSettings::Kind::Open);
  EXPECT_EQ(o.message, "Wählen");
  EXPECT_TRUE(o.canChooseDirectories);
  EXPECT_FALSE(o.canChooseFiles);
  EXPECT_TRUE(o.canCreateDirectories);
  // "mehrere" is true in the question, but a folder dialog still takes one folder.
  EXPECT_FALSE(o.allowsMultipleSelection);
  // For a folder "vorschlag" wins over "ordner"; the two other kinds start in "ordner" although
  // "vorschlag" is given as well.
  EXPECT_EQ(o.directory, "/vorschlag");

  const auto& d = f.desktop.sheets[1].settings;
  EXPECT_EQ(d.kind, PanelSettings::Kind::Open);
  EXPECT_FALSE(d.canChooseDirectories);
  EXPECT_TRUE(d.canChooseFiles);
  EXPECT_TRUE(d.allowsMultipleSelection);
  EXPECT_TRUE(d.showsHiddenFiles);
  EXPECT_EQ(d.directory, "/start");

  const auto& s = f.desktop.sheets[2].settings;
  EXPECT_EQ(s.kind, PanelSettings::Kind::Save);
  EXPECT_TRUE(s.canCreateDirectories);
  EXPECT_TRUE(s.showsHiddenFiles);
  EXPECT_EQ(s.nameFieldStringValue, "a.txt");
  EXPECT_FALSE(s.extensionHidden);
  EXPECT_EQ(s.directory, "/start");
}

TEST(Fragen, MissingOrMistypedParametersTakeTheirDefaults) {
  Frage f;
  // Wrong types are not converted: the number is no title and the text "true" does not switch on
  // multiple selection. An empty "ordner" counts as no directory, so the dialog gets none instead
  // of an empty path.
  const JsonObject p = {{"titel", 3.0},
                        {"ordner", std::string()},
                        {"vorschlag", true},
                        {"mehrere", std::string("true")},
                        {"name", std::monostate{}}};
  f.place("ordner", p);
  f.place("dateien", p);
  f.place("speichern", {});
  for (const auto& sheet : f.desktop.sheets) {
    EXPECT_EQ(sheet.settings.message, "");
    EXPECT_FALSE(sheet.settings.directory);
  }
  EXPECT_FALSE(f.desktop.sheets[1].settings.allowsMultipleSelection);
  EXPECT_EQ(f.desktop.sheets[2].settings.nameFieldStringValue, "");
}

TEST(Fragen, DialogAnswersForOkAndCancel) {
  struct Case {
    const char* art;
    bool confirmed;
    std::vector<std::string> pfade;
    Antwort antwort;
  };
  // Cancelling discards the paths even if the dialog reports some. Confirming without a path
  // equals cancelling. The file dialog answers with a list in each case, an empty one where the
  // other two kinds give an empty answer.
  const std::vector<Case> cases = {
      {"ordner", true, {"/home/a"}, text("/home/a")},
      {"ordner", false, {"/home/a"}, Antwort()},
      {"ordner", true, {}, Antwort()},
      {"speichern", true, {"/home/n.txt"}, text("/home/n.txt")},
      {"speichern", false, {}, Antwort()},
      {"dateien", true, {"/a", "/b", "/c"}, list({"/a", "/b", "/c"})},
      {"dateien", true, {}, list({})},
      {"dateien", false, {"/a"}, list({})},
  };
  for (const auto& c : cases) {
    Frage f;
    // No "mehrere" is given here, yet three confirmed paths come back as three: the answer follows
    // what the dialog returns, not what the question allowed.
    f.place(c.art, {});
    f.desktop.endSheet(0, c.confirmed, c.pfade);
    EXPECT_EQ(f.antworten, std::vector<Antwort>{c.antwort}) << c.art << " " << c.confirmed;
  }
}

// The core reads UTF-8 only: a chosen name that is not is left out, so that the question is
// still answered, and the host says so on standard error.
TEST(Fragen, ChosenNamesThatAreNotUtf8AreLeftOutAndTheCoreStillGetsItsAnswer) {
  struct Case {
    const char* art;
    std::vector<std::string> pfade;
    const char* zeile;
    // One line on standard error per name left out, so two bad names in one selection make two
    // lines.
    std::size_t leftOut;
  };
  // \xE4 alone is ä in Latin-1 and no valid UTF-8, so it is left out; \xC3\xA4 is the same letter
  // in UTF-8 and passes. A lone \xC3 begins a two-byte sequence that never ends.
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
    h.sent().clear();
    // The core asks with an H line, and the A line has to carry the same "hid", here 4, for the
    // answer to find its question.
    h.kernObject->says(std::string(R"(H{"art":")") + c.art + R"(","p":{"mehrere":true},"hid":4})");
    ASSERT_EQ(h.desktop.sheets.size(), 1u);
    h.desktop.endSheet(0, true, c.pfade);
    EXPECT_EQ(h.sent(), std::vector<std::string>{c.zeile});
    EXPECT_EQ(h.errorOutput.size(), c.leftOut);
  }
}

// The parameter "titel" is the message line inside the dialog; the window gets a title of the
// dialog's kind in the language of the moment.
TEST(Fragen, TitleIsTheMessageLineAndTheWindowTitleNamesTheKind) {
  for (const bool en : {false, true}) {
    Frage f;
    f.english = en;
    f.place("ordner", {{"titel", std::string("Wohin mit den Notizen?")}});
    f.place("dateien", {});
    // "mehrere" decides between the singular and the plural title, so the second and third sheets
    // differ in nothing but this parameter.
    f.place("dateien", {{"mehrere", true}});
    f.place("speichern", {{"titel", std::string("Notiz exportieren")}});
    ASSERT_EQ(f.desktop.sheets.size(), 4u);
    std::vector<std::string> title, message;
    for (const auto& sheet : f.desktop.sheets) {
      title.push_back(sheet.settings.title);
      message.push_back(sheet.settings.message);
    }
    const std::vector<std::string> expected =
        en ? std::vector<std::string>{"Choose a Folder", "Open File", "Open Files", "Save"}
           : std::vector<std::string>{"Ordner wählen", "Datei öffnen", "Dateien öffnen", "Sichern"};
    EXPECT_EQ(title, expected);
    EXPECT_EQ(message,
              (std::vector<std::string>{"Wohin mit den Notizen?", "", "", "Notiz exportieren"}));
  }
}

TEST(Fragen, WithoutAWindowADialogQuestionIsAnsweredAtOnce) {
  // There is no window to attach a sheet to, so the answers are those of a cancelled dialog, and
  // the file question still gets a list.
  Frage f(false);
  f.place("ordner", {});
  f.place("dateien", {{"mehrere", true}});
  f.place("speichern", {});
  EXPECT_TRUE(f.desktop.sheets.empty());
  EXPECT_EQ(f.antworten, (std::vector<Antwort>{Antwort(), list({}), Antwort()}));
}

// The core's question is answered even when its dialog ends after the questions are gone (the
// application is being torn down); what is left out is then reported to no one.
TEST(Fragen, ADialogThatEndsAfterTheQuestionsAreGoneStillAnswers) {
  Frage f;
  f.place("dateien", {{"mehrere", true}});
  // The sheet outlives the questions, so what runs at its end must not depend on the Fragen
  // object. The bad name is still filtered out of the answer; just the report is dropped.
  f.fragen.reset();
  f.desktop.endSheet(0, true, {"/a", "/b\xFF"});
  EXPECT_EQ(f.antworten, std::vector<Antwort>{list({"/a"})});
  EXPECT_TRUE(f.reported.empty());
}

TEST(Fragen, LeftOutNamesAreReported) {
  Frage f;
  f.place("dateien", {{"mehrere", true}});
  f.desktop.endSheet(0, true, {"/a\xFF", "/b"});
  EXPECT_EQ(f.antworten, std::vector<Antwort>{list({"/b"})});
  // The byte is written as the four characters \xff, which keeps the reported line itself valid
  // UTF-8.
  EXPECT_EQ(f.reported,
            std::vector<std::string>{"left out a chosen path that is not UTF-8: /a\\xff"});
}

}  // namespace
}  // namespace wivo::test
