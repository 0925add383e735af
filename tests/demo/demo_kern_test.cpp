/*
 * Drives DemoKern through its line protocol inside the test process: a test hands lines to zeile()
 * and reads what the core writes back from a vector that the output callback fills. The fixture's
 * start() builds a core over a temporary data folder, anfrage() wraps a request as an R line, and
 * eineZeile() takes the one line written in answer. Answers and events for the page come as U
 * lines and questions to the host as H lines, which a test answers with an A line carrying the
 * same hid. start() has to come before the first request, and zeilen has to be empty before a
 * request whose answer is taken with eineZeile().
 */
#include "demo_kern.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <cerrno>
#include <csignal>
#include <list>
#include <map>
#include <stdexcept>
#include <thread>

#include "temp_ordner.h"

namespace wivo::demo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

using Environment = std::map<std::string, std::string>;

// Counts only what a newline ends: "a\nb" gives just "a". A log entry written without its newline
// would therefore be missing from the counts checked below.
std::vector<std::string> zeilenOf(const std::string& text) {
  std::vector<std::string> zeilen;
  std::size_t anfang = 0;
  for (std::size_t endAt; (endAt = text.find('\n', anfang)) != std::string::npos;
       anfang = endAt + 1) {
    zeilen.push_back(text.substr(anfang, endAt - anfang));
  }
  return zeilen;
}

// The result carries its own quotes, so callers splice it into a line as it is: a"b becomes
// "a\"b". The size goes along because a string_view need not end in a NUL.
std::string jsonText(std::string_view text) {
  rapidjson::StringBuffer puffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(puffer);
  w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return puffer.GetString();
}

// The data folder is wurzel from TempOrdner. It outlives each core, so a second start() in the
// same test plays a restart over the files the first core left.
class DemoKernTest : public TempOrdner {
 protected:
  void start(Environment environment = {{"LANG", "de_DE.UTF-8"}},
             Systemaufrufe sys = Systemaufrufe::echt()) {
    // emplace() leaves an entry that is already there, so a test could name a data folder of its
    // own.
    environment.emplace("WIVONOTE_DATEN", wurzel.string());
    // The old core is destroyed before the new one is built, so that two never work on the same
    // folder. The lines are cleared only after that, which also drops anything the old core wrote
    // on its way out.
    kern.reset();
    zeilen.clear();
    // The environment is captured by value because the core may ask for variables after start()
    // has returned. The output callback captures the fixture instead, so its lines land in the
    // member the tests read.
    kern = std::make_unique<DemoKern>(
        [environment](std::string_view name) -> std::optional<std::string> {
          auto it = environment.find(std::string(name));
          // An unset variable is nullopt, which differs from one set to an empty text.
          if (it == environment.end()) return std::nullopt;
          return it->second;
        },
        [this](std::string_view zeile) { zeilen.emplace_back(zeile); }, std::move(sys));
  }

  // The page's request as the host forwards it: an R line whose "r" holds the request text.
  void anfrage(std::string_view request, const std::vector<std::string>& drop = {}) {
    // "z" carries what the host adds to the request: null without a drop, otherwise an object such
    // as {"pfade":["/a","/b"]}.
    std::string z = "null";
    if (!drop.empty()) {
      z = "{\"pfade\":[";
      // The text ends in '[' only before the first path; later it ends in a closing quote, and a
      // comma is due.
      for (const auto& path : drop) z += (z.back() == '[' ? "" : ",") + jsonText(path);
      z += "]}";
    }
    // The request is JSON text inside a JSON string, so jsonText() escapes it once more. zeile()
    // has to return true here, because false is its answer to Q, the end of the session.
    EXPECT_TRUE(kern->zeile("R{\"r\":" + jsonText(request) + ",\"z\":" + z + "}"));
  }

  // Parses a line's payload; the document lives as long as the test.
  simdjson::dom::element json(std::string_view zeile) {
    // An element points into the document its parser owns, and the next parse with the same parser
    // would overwrite it. A parser for each line keeps earlier answers readable while later ones
    // come in.
    auto& parser = parsers_.emplace_back();
    simdjson::dom::element wurzelElement;
    // substr(1) takes off the kind letter, as in U{"id":1}, and leaves plain JSON.
    EXPECT_EQ(parser.parse(simdjson::padded_string(zeile.substr(1))).get(wurzelElement),
              simdjson::SUCCESS)
        << zeile;
    return wurzelElement;
  }

  // The only line written since the last call, of the kind given.
  simdjson::dom::element eineZeile(char art) {
    // A second line fails the check just as a missing one does, so each use also proves that the
    // core wrote nothing else.
    EXPECT_EQ(zeilen.size(), 1u) << ::testing::PrintToString(zeilen);
    // The check above does not stop the function, and back() on an empty vector is undefined. An
    // empty object lets the caller go on to its own checks.
    if (zeilen.empty()) return json("U{}");
    // Copied before the clear, since the text is still to be parsed. The clear is what lets the
    // next call see only newer lines.
    std::string zeile = zeilen.back();
    zeilen.clear();
    EXPECT_EQ(zeile.front(), art) << zeile;
    return json(zeile);
  }

  // A value that is no string fails the check and yields an empty text. The result is a copy and
  // does not depend on the parser.
  static std::string text(simdjson::dom::element e) {
    std::string_view s;
    EXPECT_EQ(e.get_string().get(s), simdjson::SUCCESS) << simdjson::minify(e);
    return std::string(s);
  }

  // The standard notes folder, used as long as the settings name no other.
  fs::path notizen() const { return wurzel / "Notizen"; }

  std::unique_ptr<DemoKern> kern;
  std::vector<std::string> zeilen;

 private:
  // A list, because growing it does not move the parsers that elements already point into.
  std::list<simdjson::dom::parser> parsers_;
};

// ---- the first answer and the language ----

TEST_F(DemoKernTest, HalloNenntDieSpracheNachDerRegelDesHosts) {
  struct Fall {
    Environment environment;
    std::string einstellungen;  // empty: no file
    std::string sprache;
  };
  // The cases pin the order of precedence. A text under "sprache" in the settings decides first,
  // and one other than "en" means German, so "EN" gives "de" even on an English system. Settings
  // of the wrong shape, a number or an array, are passed over. Then LANGUAGE goes before LANG, so
  // "en:de" gives "en". A system language other than German gives English, and no language at all
  // gives German.
  const Fall faelle[] = {
      {{{"LANG", "de_DE.UTF-8"}}, "", "de"},
      {{{"LANG", "en_GB.UTF-8"}}, "", "en"},
      {{{"LANG", "fr_FR.UTF-8"}}, "", "en"},
      {{}, "", "de"},
      {{{"LANGUAGE", "en:de"}, {"LANG", "de_DE.UTF-8"}}, "", "en"},
      {{{"LANG", "de_DE.UTF-8"}}, R"({"sprache":"en"})", "en"},
      {{{"LANG", "en_US.UTF-8"}}, R"({"sprache":"EN"})", "de"},
      {{{"LANG", "en_US.UTF-8"}}, R"({"sprache":"de"})", "de"},
      {{{"LANG", "en_US.UTF-8"}}, R"({"sprache":1})", "en"},
      {{{"LANG", "de_DE.UTF-8"}}, R"(["en"])", "de"},
  };
  for (const auto& fall : faelle) {
    // The cases share one data folder, so the settings of the case before would otherwise decide
    // this one too.
    fs::remove(wurzel / "einstellungen.json");
    if (!fall.einstellungen.empty()) schreiben(wurzel / "einstellungen.json", fall.einstellungen);
    start(fall.environment);
    anfrage(R"({"m":"kern.hallo","id":1,"p":{}})");
    auto d = eineZeile('U')["d"];
    EXPECT_EQ(text(d["sprache"]), fall.sprache) << fall.einstellungen;
  }
}

TEST_F(DemoKernTest, ErsterStartLegtDenNotizordnerMitEinerWillkommensnotizAn) {
  start();
  // No request has been sent yet: building the core is enough to create the folder and the note.
  ASSERT_TRUE(fs::is_directory(notizen()));
  EXPECT_THAT(names(notizen()), ElementsAre("Willkommen.md"));
  EXPECT_THAT(readIn(notizen() / "Willkommen.md"), HasSubstr("https://example.org"));

  // Once the folder exists, a deleted welcome note stays deleted.
  fs::remove(notizen() / "Willkommen.md");
  // The folder stays while its content changes, so the single entry expected below shows that the
  // second start added no welcome note.
  schreiben(notizen() / "Erste.md", "Hallo\nWelt");
  start();
  anfrage(R"({"m":"kern.hallo","id":"start"})");
  auto antwort = eineZeile('U');
  // The id comes back in the type it was sent in, here a text and in other tests a number.
  EXPECT_EQ(text(antwort["id"]), "start");
  EXPECT_TRUE(antwort["ok"].get_bool().value());
  EXPECT_EQ(text(antwort["d"]["ordner"]), notizen().string());
  EXPECT_EQ(text(antwort["d"]["thema"]), "dunkel");
  // Empty means that no language was chosen in the settings, while "sprache" names the one in
  // effect.
  EXPECT_EQ(text(antwort["d"]["spracheWahl"]), "");
  auto list = antwort["d"]["notizen"].get_array().value();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(text(list.at(0)["id"]), "Erste.md");
  // The excerpt is a single line: the line break in "Hallo\nWelt" has become a space.
  EXPECT_EQ(text(list.at(0)["auszug"]), "Hallo Welt");
}

// ---- drafts are saved at the end ----

TEST_F(DemoKernTest, EntwuerfeWerdenAmEndeGespeichertAusserVerworfene) {
  struct Fall {
    bool mitQ;
    bool verwerfen;
    std::string erwartet;
  };
  // Q and a closed input must save alike. Only an explicit discard keeps the draft out of the
  // file.
  const Fall faelle[] = {
      {true, false, "Entwurf"},
      {false, false, "Entwurf"},  // the host vanished: its end of our input
      {true, true, "gespeichert"},
  };
  for (const auto& fall : faelle) {
    // Without this the note of the case before would still hold Notiz.md, and the new one would
    // get a numbered name.
    fs::remove_all(notizen());
    start();
    anfrage(R"({"m":"notizen.neu","id":1,"p":{"titel":"Notiz","text":"gespeichert"}})");
    anfrage(
        R"({"m":"notizen.entwurf","id":2,"p":{"id":"Notiz.md","titel":"Notiz","text":"Entwurf"}})");
    if (fall.verwerfen) anfrage(R"({"m":"notizen.verwerfen","id":3,"p":{}})");
    // Up to here the draft has not touched the file, whether it was discarded or not.
    EXPECT_EQ(readIn(notizen() / "Notiz.md"), "gespeichert");
    if (fall.mitQ) {
      // False tells the caller to stop reading. The saving is checked through sichern(), which is
      // called with and without Q.
      EXPECT_FALSE(kern->zeile("Q"));
    }
    EXPECT_TRUE(kern->sichern());
    EXPECT_EQ(readIn(notizen() / "Notiz.md"), fall.erwartet);
  }
}

TEST_F(DemoKernTest, LadenGibtDenEntwurfVorDerDatei) {
  start();
  anfrage(R"({"m":"notizen.neu","id":1,"p":{"titel":"A","text":"Datei"}})");
  anfrage(R"({"m":"notizen.entwurf","id":2,"p":{"id":"A.md","titel":"A neu","text":"Entwurf"}})");
  // Drops the answers to the two requests above, since eineZeile() accepts exactly one line.
  zeilen.clear();
  anfrage(R"({"m":"notizen.laden","id":3,"p":{"id":"A.md"}})");
  auto d = eineZeile('U')["d"];
  EXPECT_EQ(text(d["text"]), "Entwurf");
  // The title comes from the draft as well, although the file is still called A.md.
  EXPECT_EQ(text(d["titel"]), "A neu");
  EXPECT_TRUE(d["entwurf"].get_bool().value());
}

// ---- host questions ----

TEST_F(DemoKernTest, ExportFragtDenHostUndPaartAntwortenNachHid) {
  start();
  anfrage(R"({"m":"notizen.neu","id":1,"p":{"titel":"Alpha","text":"a"}})");
  anfrage(R"({"m":"notizen.neu","id":2,"p":{"titel":"Beta","text":"b"}})");
  zeilen.clear();

  anfrage(R"({"m":"notizen.export","id":10,"p":{"id":"Alpha.md"}})");
  auto erste = eineZeile('H');
  // The first question is still open when the second is asked, so the core has to keep both and
  // tell them apart.
  anfrage(R"({"m":"notizen.export","id":11,"p":{"id":"Beta.md"}})");
  auto zweite = eineZeile('H');
  EXPECT_EQ(text(erste["art"]), "speichern");
  EXPECT_EQ(text(erste["p"]["name"]), "Alpha.md");
  EXPECT_EQ(text(zweite["p"]["name"]), "Beta.md");
  const int64_t hid1 = erste["hid"].get_int64().value();
  const int64_t hid2 = zweite["hid"].get_int64().value();
  // With equal numbers the pairing checked below would prove nothing, hence the hard stop.
  ASSERT_NE(hid1, hid2);

  // The answers come in the other order; an answer to no open question is ignored.
  const fs::path target = wurzel / "export.md";
  // An unknown hid is not an error: nothing is written and the core goes on.
  EXPECT_TRUE(kern->zeile("A{\"hid\":999,\"d\":null}"));
  EXPECT_THAT(zeilen, IsEmpty());
  EXPECT_TRUE(kern->zeile("A{\"hid\":" + std::to_string(hid2) +
                          ",\"d\":" + jsonText(target.string()) + "}"));
  auto antwort = eineZeile('U');
  // Id 11 and the text "b" belong to Beta, so the answer was matched by hid and not by the order
  // of asking.
  EXPECT_EQ(antwort["id"].get_int64().value(), 11);
  EXPECT_EQ(text(antwort["d"]["pfad"]), target.string());
  EXPECT_EQ(readIn(target), "b");

  // Cancelled: no file, and the page learns it from d null.
  EXPECT_TRUE(kern->zeile("A{\"d\":null,\"hid\":" + std::to_string(hid1) + "}"));
  antwort = eineZeile('U');
  // In this answer "d" stands before "hid", in the one above after it. The order of the keys must
  // not matter.
  EXPECT_EQ(antwort["id"].get_int64().value(), 10);
  EXPECT_TRUE(antwort["d"].is_null());
  // The exact list also shows that cancelling left no entry in an error log.
  EXPECT_THAT(names(wurzel), ElementsAre("Notizen", "export.md"));
}

TEST_F(DemoKernTest, ImportUeberDenDateidialogUndUeberDenDrop) {
  start();
  schreiben(wurzel / "brief.txt", "Lieber Hans");
  // The length is given because the text ends in a NUL byte, which a plain C string would lose.
  schreiben(wurzel / "bild.png", std::string("\x89PNG\0", 5));
  schreiben(wurzel / "plan.md", "# Plan");

  anfrage(R"({"m":"notizen.import","id":4,"p":{}})");
  auto frage = eineZeile('H');
  EXPECT_EQ(text(frage["art"]), "dateien");
  EXPECT_TRUE(frage["p"]["mehrere"].get_bool().value());
  // For this question "d" is an array of paths, where the export gets a single path as text.
  std::string list = "[" + jsonText((wurzel / "brief.txt").string()) + "," +
                     jsonText((wurzel / "bild.png").string()) + "]";
  kern->zeile("A{\"hid\":" + std::to_string(frage["hid"].get_int64().value()) + ",\"d\":" + list +
              "}");
  auto antwort = eineZeile('U');
  // One usable file out of two is enough for success. The rejected one is named in "meldungen"
  // instead.
  EXPECT_TRUE(antwort["ok"].get_bool().value());
  ASSERT_EQ(antwort["d"]["notizen"].get_array().size(), 1u);
  EXPECT_EQ(text(antwort["d"]["notizen"].at(0)["id"]), "brief.txt");
  EXPECT_THAT(text(antwort["d"]["meldungen"].at(0)), HasSubstr("bild.png"));

  // Dropped files ride on the request marked for them.
  anfrage(R"({"m":"notizen.import_drop","id":5})", {(wurzel / "plan.md").string()});
  // The path travelled in the host's part "z" of the line. The request itself names no file.
  antwort = eineZeile('U');
  EXPECT_EQ(text(antwort["d"]["notizen"].at(0)["id"]), "plan.md");
  EXPECT_EQ(readIn(notizen() / "plan.md"), "# Plan");

  // A drop too old for the host to pass its paths on imports nothing.
  anfrage(R"({"m":"notizen.import_drop","id":6})");
  EXPECT_EQ(eineZeile('U')["d"]["notizen"].get_array().size(), 0u);

  // Nothing importable at all is an error.
  anfrage(R"({"m":"notizen.import_drop","id":7})", {(wurzel / "bild.png").string()});
  antwort = eineZeile('U');
  // The same picture was only a message above, next to a file that could be imported. Alone it
  // turns the whole request into a failure.
  EXPECT_FALSE(antwort["ok"].get_bool().value());
  EXPECT_THAT(text(antwort["fehler"]), HasSubstr("keine Textdatei"));
}

TEST_F(DemoKernTest, GeoeffneteDateienVorUndNachDemErstenHallo) {
  start();
  schreiben(wurzel / "eins.txt", "1");
  schreiben(wurzel / "zwei.txt", "2");

  // Before the page has loaded, nobody would see an event: the notes wait for its first request.
  EXPECT_TRUE(kern->zeile("O[" + jsonText((wurzel / "eins.txt").string()) + "]"));
  EXPECT_THAT(zeilen, IsEmpty());
  anfrage(R"({"m":"kern.hallo","id":1})");
  auto d = eineZeile('U')["d"];
  // The answer to kern.hallo brings the note that was opened while no line could be sent.
  ASSERT_EQ(d["geoeffnet"].get_array().size(), 1u);
  EXPECT_EQ(text(d["geoeffnet"].at(0)["id"]), "eins.txt");

  EXPECT_TRUE(kern->zeile("O[" + jsonText((wurzel / "zwei.txt").string()) + "]"));
  auto ereignis = eineZeile('U');
  // From now on an opened file is reported at once, as an event with "e" in place of an id.
  EXPECT_EQ(text(ereignis["e"]), "notizen.geoeffnet");
  EXPECT_EQ(text(ereignis["d"]["notizen"].at(0)["id"]), "zwei.txt");
}

TEST_F(DemoKernTest, OrdnerWahlWirdGemerktUndBeimNaechstenStartGenommen) {
  start();
  const fs::path anderer = wurzel / "Anderswo";
  fs::create_directory(anderer);
  schreiben(anderer / "Dort.md", "dort");
  // Written after the core has started, so the core has to take in the file as it is now when it
  // stores the folder. Writing back what it knew at the start would lose hgFarbe.
  schreiben(wurzel / "einstellungen.json", R"({"hgFarbe":"#123456"})");

  anfrage(R"({"m":"ordner.waehlen","id":8})");
  auto frage = eineZeile('H');
  EXPECT_EQ(text(frage["art"]), "ordner");
  // The dialog is to open at the folder in use.
  EXPECT_EQ(text(frage["p"]["vorschlag"]), notizen().string());
  kern->zeile("A{\"hid\":" + std::to_string(frage["hid"].get_int64().value()) +
              ",\"d\":" + jsonText(anderer.string()) + "}");
  auto d = eineZeile('U')["d"];
  EXPECT_EQ(text(d["ordner"]), anderer.string());
  EXPECT_EQ(text(d["notizen"].at(0)["id"]), "Dort.md");

  // A new core knows the choice only from the settings file.
  start();
  anfrage(R"({"m":"kern.hallo","id":1})");
  EXPECT_EQ(text(eineZeile('U')["d"]["ordner"]), anderer.string());
  EXPECT_THAT(readIn(wurzel / "einstellungen.json"), HasSubstr(R"("hgFarbe":"#123456")"));

  // The folder is gone at the next start: the standard folder stands in, and the page is told.
  fs::remove_all(anderer);
  start();
  anfrage(R"({"m":"kern.hallo","id":1})");
  d = eineZeile('U')["d"];
  EXPECT_EQ(text(d["ordner"]), notizen().string());
  // The message names the folder that is missing, not the one standing in for it.
  EXPECT_THAT(text(d["meldungen"].at(0)), HasSubstr(anderer.string()));
}

TEST_F(DemoKernTest, LinksUndDateienGehenAlsOeffnenUndZeigenAnDenHost) {
  // English, because the failure text is checked in that language below.
  start({{"LANG", "en_US.UTF-8"}});
  anfrage(R"({"m":"notizen.neu","id":1,"p":{"titel":"N"}})");
  zeilen.clear();

  anfrage(R"({"m":"link.oeffnen","id":2,"p":{"ziel":"https://example.org/a b"}})");
  auto frage = eineZeile('H');
  EXPECT_EQ(text(frage["art"]), "oeffnen");
  EXPECT_EQ(text(frage["p"]["ziel"]), "https://example.org/a b");
  // Here a text in "d" is the reason for a failure and null means success. In the export a text is
  // the chosen path and null means cancelled, so the meaning depends on the question asked.
  kern->zeile("A{\"hid\":" + std::to_string(frage["hid"].get_int64().value()) +
              ",\"d\":\"not found\"}");
  auto antwort = eineZeile('U');
  EXPECT_FALSE(antwort["ok"].get_bool().value());
  EXPECT_THAT(text(antwort["fehler"]), HasSubstr("could not be opened"));

  anfrage(R"({"m":"notizen.zeigen","id":3,"p":{"id":"N.md"}})");
  frage = eineZeile('H');
  EXPECT_EQ(text(frage["art"]), "zeigen");
  // The page knows notes only by id; the host gets the full path.
  EXPECT_EQ(text(frage["p"]["pfad"]), (notizen() / "N.md").string());
  kern->zeile("A{\"hid\":" + std::to_string(frage["hid"].get_int64().value()) + ",\"d\":null}");
  EXPECT_TRUE(eineZeile('U')["ok"].get_bool().value());
}

// ---- failures ----

TEST_F(DemoKernTest, VollerDatentraegerWirdDerSeiteKlarGemeldet) {
  // The functions in sys are handed on to the core, so the flag is shared by pointer. That lets
  // the test fill the disk after the note has been saved and make room again later.
  auto voll = std::make_shared<bool>(false);
  auto sys = Systemaufrufe::echt();
  sys.schreiben = [voll](int fd, const void* daten, std::size_t laenge) -> ssize_t {
    if (!*voll) return ::write(fd, daten, laenge);
    // The core learns the reason from errno, as with the real call.
    errno = ENOSPC;
    return -1;
  };
  start({{"LANG", "de_DE.UTF-8"}}, sys);
  anfrage(R"({"m":"notizen.neu","id":1,"p":{"titel":"Wichtig","text":"alt"}})");
  zeilen.clear();

  *voll = true;
  anfrage(
      R"({"m":"notizen.speichern","id":2,"p":{"id":"Wichtig.md","titel":"Wichtig","text":"neu"}})");
  auto antwort = eineZeile('U');
  EXPECT_EQ(antwort["id"].get_int64().value(), 2);
  EXPECT_FALSE(antwort["ok"].get_bool().value());
  // The code is the same in any language and is what the page can branch on; "fehler" is the text
  // for the reader.
  EXPECT_EQ(text(antwort["code"]), "voll");
  EXPECT_THAT(text(antwort["fehler"]), HasSubstr("nicht gespeichert"));
  EXPECT_THAT(text(antwort["fehler"]), HasSubstr("kein Platz"));
  // The failed save must leave the old text whole, not cut short or empty.
  EXPECT_EQ(readIn(notizen() / "Wichtig.md"), "alt");

  // Once there is room again, the text the page could not save is still there to be saved.
  *voll = false;
  // The request carries no text, so the core must have kept "neu" from the save that failed.
  anfrage(R"({"m":"notizen.alle_speichern","id":3})");
  EXPECT_TRUE(eineZeile('U')["ok"].get_bool().value());
  EXPECT_EQ(readIn(notizen() / "Wichtig.md"), "neu");
}

TEST_F(DemoKernTest, SchreibgeschuetzterOrdnerRettetDenEntwurfAmEnde) {
  // The slash at the end limits the block to paths inside the notes folder. The rescue folder and
  // the log lie beside it in wurzel and stay writable.
  const std::string gesperrt = (wurzel / "Notizen").string() + "/";
  auto sys = Systemaufrufe::echt();
  auto gesperrtAn = std::make_shared<bool>(false);
  // Everything outside the blocked folder goes on to the real open(), and the flag stays off until
  // the note exists.
  sys.opened = [gesperrt, gesperrtAn](const char* path, int flags, mode_t modus) {
    if (*gesperrtAn && std::string_view(path).starts_with(gesperrt)) {
      errno = EROFS;
      return -1;
    }
    return ::open(path, flags, modus);
  };
  start({{"LANG", "en_US.UTF-8"}}, sys);
  anfrage(R"({"m":"notizen.neu","id":1,"p":{"titel":"Wichtig","text":"alt"}})");
  zeilen.clear();
  *gesperrtAn = true;

  anfrage(
      R"({"m":"notizen.speichern","id":2,"p":{"id":"Wichtig.md","titel":"Wichtig","text":"neu"}})");
  auto antwort = eineZeile('U');
  EXPECT_EQ(text(antwort["code"]), "schreibgeschuetzt");
  EXPECT_THAT(text(antwort["fehler"]), HasSubstr("“" + notizen().string() + "” is read-only"));

  EXPECT_FALSE(kern->zeile("Q"));
  // True although the note itself could not be written: the text found another place, so nothing
  // is lost.
  EXPECT_TRUE(kern->sichern());
  EXPECT_EQ(readIn(notizen() / "Wichtig.md"), "alt");
  auto gerettet = names(wurzel / "Gerettet");
  ASSERT_EQ(gerettet.size(), 1u);
  // More follows the title in the file name, so the test takes the full name from the folder
  // listing.
  EXPECT_THAT(gerettet[0], StartsWith("Wichtig "));
  EXPECT_EQ(readIn(wurzel / "Gerettet" / gerettet[0]), "neu");

  // The log in the data folder holds both: the failure the page was told, and where the text went.
  const auto log = zeilenOf(readIn(wurzel / "fehler.log"));
  // One entry for the failed save and one for the rescue.
  ASSERT_EQ(log.size(), 2u) << readIn(wurzel / "fehler.log");
  // MatchesRegex has to match the whole line, hence the .* at its end. The Z marks the time as
  // UTC.
  EXPECT_THAT(log[0],
              ::testing::MatchesRegex(
                  "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z schreibgeschuetzt: .*"));
  EXPECT_THAT(log[0], HasSubstr("is read-only"));
  EXPECT_THAT(log[1], HasSubstr("Rescued to “" + (wurzel / "Gerettet" / gerettet[0]).string()));
}

// Whatever ends the core abnormally leaves its reason in the log before the process ends as it
// would have; a core that never failed leaves no log at all.
TEST_F(DemoKernTest, EinAbsturzHinterlaesstSeinenGrundImFehlerLog) {
  start();
  const fs::path path = wurzel / "fehler.log";
  EXPECT_EQ(kern->fehlerLog().path(), path.string());
  // Building a core must not create the log; only a failure does.
  EXPECT_FALSE(fs::exists(path));

  // EXPECT_DEATH runs its block in a child process, so the core here survives and the handlers set
  // by absturzMelden() are gone afterwards. The log is a file and stays. An exception that leaves
  // a thread's function ends the process through std::terminate, which join() cannot prevent.
  EXPECT_DEATH(
      {
        kern->fehlerLog().absturzMelden();
        std::thread([] { throw std::runtime_error("Speicher\nkaputt"); }).join();
      },
      "");
  // The handlers have to be set again, because the first child took its own with it. This time a
  // signal ends the process instead of an exception.
  EXPECT_DEATH(
      {
        kern->fehlerLog().absturzMelden();
        ::raise(SIGSEGV);
      },
      "");
  const auto log = zeilenOf(readIn(path));
  // Both children appended to the same file, and the line break inside the exception text did not
  // split its entry.
  ASSERT_EQ(log.size(), 2u) << readIn(path);
  EXPECT_THAT(log[0], HasSubstr("Der Kern endet: nicht abgefangene Ausnahme: Speicher kaputt"));
  EXPECT_THAT(log[1], HasSubstr("Der Kern endet: Signal SIGSEGV"));
}

TEST_F(DemoKernTest, UnbekanntesUndKaputtesBleibtOhneFolgen) {
  start();
  struct Fall {
    std::string zeile;
    std::string antwort;  // empty: no line
  };
  // What counts is whether there is a request id to answer to. {"id":4} without a method gets a
  // refusal under id 4, while text that is no JSON, or an array, gets silence. Broken answers,
  // file lists and unknown kinds of line are dropped as well, and so is an empty line.
  const Fall faelle[] = {
      {R"(R{"r":"hallo","z":null})", ""},
      {R"(R{"r":"[1,2]","z":null})", ""},
      {R"(R{"r":"{\"id\":4}","z":null})", R"(U{"id":4,"ok":false,)"},
      {R"(R{"r":"{\"m\":\"gibt.es.nicht\",\"id\":7}","z":null})", R"(U{"id":7,"ok":false,)"},
      {R"(R{"r":"{\"m\":\"notizen.laden\",\"id\":8,\"p\":{\"id\":\"../x.md\"}}","z":null})",
       R"(U{"id":8,"ok":false,)"},
      {"Rkein json", ""},
      {"R", ""},
      {R"(R{"z":null})", ""},
      {R"(A{"hid":"1","d":null})", ""},
      {"O[1,{}]", ""},
      {"Okaputt", ""},
      {"X{}", ""},
      {"", ""},
  };
  // One core takes all the lines in turn, so a broken one must not spoil how the next is handled.
  for (const auto& fall : faelle) {
    EXPECT_TRUE(kern->zeile(fall.zeile)) << fall.zeile;
    if (fall.antwort.empty()) {
      EXPECT_THAT(zeilen, IsEmpty()) << fall.zeile;
    } else {
      ASSERT_EQ(zeilen.size(), 1u) << fall.zeile;
      // Only the start is compared, which leaves the wording of the message free.
      EXPECT_THAT(zeilen[0], StartsWith(fall.antwort));
    }
    zeilen.clear();
  }
}

// ---- settings ----

TEST_F(DemoKernTest, EinstellungenBehaltenFremdeSchluessel) {
  schreiben(wurzel / "einstellungen.json", R"({"sprache":"en","eigen":{"x":[1,"ä"]}})");
  start({{"LANG", "de_DE.UTF-8"}});
  // Neither of the two keys is in the file yet, so they have to be added beside the ones already
  // there.
  anfrage(R"({"m":"einstellungen.setzen","id":1,"p":{"thema":"hell","hgFarbe":"#f4f6fa"}})");
  EXPECT_EQ(text(eineZeile('U')["d"]["sprache"]), "en");
  // json() cuts off the first character as the kind letter, so a blank is put in front to be cut
  // instead.
  auto file = json(" " + readIn(wurzel / "einstellungen.json"));
  EXPECT_EQ(text(file["sprache"]), "en");
  EXPECT_EQ(text(file["thema"]), "hell");
  EXPECT_EQ(text(file["hgFarbe"]), "#f4f6fa");
  // The core has no use for "eigen" in this test, yet its nested value and the ä in it must come
  // through the rewrite unchanged.
  EXPECT_EQ(simdjson::minify(file["eigen"]), R"({"x":[1,"ä"]})");

  // An empty text removes the key, and the system language decides again.
  anfrage(R"({"m":"einstellungen.setzen","id":2,"p":{"sprache":""}})");
  EXPECT_EQ(text(eineZeile('U')["d"]["sprache"]), "de");
  // The key is gone altogether, not stored as an empty text.
  EXPECT_THAT(readIn(wurzel / "einstellungen.json"), ::testing::Not(HasSubstr("sprache")));

  // A file the core cannot read as JSON is someone else's and stays as it is.
  schreiben(wurzel / "einstellungen.json", "sprache = en");
  anfrage(R"({"m":"einstellungen.setzen","id":3,"p":{"thema":"hell"}})");
  auto antwort = eineZeile('U');
  // The page is told of the refusal, as its setting was not stored.
  EXPECT_FALSE(antwort["ok"].get_bool().value());
  EXPECT_EQ(readIn(wurzel / "einstellungen.json"), "sprache = en");
}

}  // namespace
}  // namespace wivo::demo
