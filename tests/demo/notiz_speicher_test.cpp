/*
 * Checks NotizSpeicher against real files in a temporary folder, comparing what it returns with
 * what then lies on disk. A note is addressed by its id, which is its file name in the folder and
 * can change when it is saved under a new title, so callers go on with the id they get back. The
 * later tests swap single system calls for failing ones and check which kind of failure comes out
 * and that the saved note is untouched. speicher() builds a new store over the same folder, so the
 * files carry the state from one store to the next.
 */
#include "notiz_speicher.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "temp_ordner.h"

namespace wivo::demo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class NotizSpeicherTest : public TempOrdner {
 protected:
  // The base goes first, since it provides wurzel. The folder is created here because several
  // tests put files into it before they build a store. "Notiz" is the name a note gets when its
  // title leaves nothing usable.
  void SetUp() override {
    TempOrdner::SetUp();
    folder = wurzel / "Notizen";
    ASSERT_TRUE(NotizSpeicher(folder.string(), "Notiz").ordnerAnlegen());
  }

  NotizSpeicher speicher(Systemaufrufe sys = Systemaufrufe::echt()) {
    return NotizSpeicher(folder.string(), "Notiz", std::move(sys));
  }

  // Keeps the order of the store's list, so that callers can check the sorting too. A failed list
  // fails the test and gives no ids, as there is no value to read.
  std::vector<std::string> ids(const NotizSpeicher& s) {
    auto list = s.list();
    EXPECT_TRUE(list.ok());
    std::vector<std::string> all;
    if (list) {
      for (const auto& notiz : list.value()) all.push_back(notiz.id);
    }
    return all;
  }

  fs::path folder;
};

// ---- saving and loading ----

TEST_F(NotizSpeicherTest, SpeichertUndLaedtTexteUnveraendert) {
  auto s = speicher();
  // Empty text, mixed line ends, a line break at the end, characters of several bytes and a long
  // text must all come back byte for byte.
  const std::string texts[] = {"", "eine Zeile", "Zeilen\r\nmit CRLF\n\nund Leerzeilen\n",
                               "Ümläute, ß, € und 😀", std::string(300000, 'x')};
  for (const auto& text : texts) {
    auto notiz = s.fresh("Titel", text);
    ASSERT_TRUE(notiz) << notiz.failure().path;
    // All texts share one title, so the file names differ by number and the id has to come from
    // the result. Reading through the store and straight from disk shows that neither writing nor
    // reading alters the text.
    EXPECT_EQ(s.readIn(notiz.value().id).value(), text);
    EXPECT_EQ(readIn(folder / notiz.value().id), text);
    // The size counts bytes, not characters.
    EXPECT_EQ(notiz.value().groesse, text.size());
  }
}

TEST_F(NotizSpeicherTest, SpeichernErsetztDenTextUndBenenntNachDemTitelUm) {
  auto s = speicher();
  auto notiz = s.fresh("Entwurf", "alt").value();

  // An unchanged title keeps the file name, and only the content is replaced.
  auto equal = s.speichern(notiz.id, "Entwurf", "neu");
  ASSERT_TRUE(equal);
  EXPECT_EQ(equal.value().id, "Entwurf.md");
  EXPECT_EQ(readIn(folder / "Entwurf.md"), "neu");

  auto umbenannt = s.speichern(notiz.id, "Bericht", "neuer");
  ASSERT_TRUE(umbenannt);
  EXPECT_EQ(umbenannt.value().id, "Bericht.md");
  EXPECT_EQ(umbenannt.value().titel, "Bericht");
  // The old name is gone, so notiz.id no longer leads to a note after this save.
  EXPECT_THAT(names(folder), ElementsAre("Bericht.md"));
  EXPECT_EQ(readIn(folder / "Bericht.md"), "neuer");
}

TEST_F(NotizSpeicherTest, GleicheTitelBekommenNummernUndNieEinenFremdenPlatz) {
  auto s = speicher();
  EXPECT_EQ(s.fresh("Liste", "1").value().id, "Liste.md");
  EXPECT_EQ(s.fresh("Liste", "2").value().id, "Liste (2).md");
  auto dritte = s.fresh("Andere", "3").value();

  // Renaming onto a taken title numbers the note instead of replacing the other one.
  auto umbenannt = s.speichern(dritte.id, "Liste", "3 neu");
  ASSERT_TRUE(umbenannt);
  // Liste.md and Liste (2).md are taken, so 3 is the first free number.
  EXPECT_EQ(umbenannt.value().id, "Liste (3).md");
  EXPECT_EQ(readIn(folder / "Liste.md"), "1");
  EXPECT_EQ(readIn(folder / "Liste (2).md"), "2");

  // A note whose numbered name is what its title gives keeps that name.
  auto bleibt = s.speichern("Liste (2).md", "Liste", "2 neu");
  ASSERT_TRUE(bleibt);
  EXPECT_EQ(bleibt.value().id, "Liste (2).md");
  // names() lists in byte order, where the space in "Liste (2).md" comes before the dot in
  // "Liste.md".
  EXPECT_THAT(names(folder), ElementsAre("Liste (2).md", "Liste (3).md", "Liste.md"));
}

TEST_F(NotizSpeicherTest, UngewoehnlicheTitelWerdenZuSicherenDateinamen) {
  // 60 two-byte letters fill the 120 bytes a name may take; a 61st is cut off whole.
  std::string langerTitel;
  // 61 letters are 122 bytes. A cut at 120 falls between two letters and leaves 60.
  for (int i = 0; i < 61; ++i) langerTitel += "ä";
  struct Fall {
    std::string titel;
    std::string id;
  };
  // Slashes turn into hyphens and leading dots are dropped: "../../etc/passwd" first becomes
  // "..-..-etc-passwd" and then "-..-etc-passwd". Runs of blanks and control characters shrink to
  // one space. Characters such as * and ? stay, as Linux allows them in file names. A title with
  // nothing left becomes "Notiz".
  const Fall faelle[] = {
      {"a/b", "a-b.md"},
      {"../../etc/passwd", "-..-etc-passwd.md"},
      {"..", "Notiz.md"},
      {".versteckt", "versteckt.md"},
      {"back\\slash", "back-slash.md"},
      {"  viel   Platz  ", "viel Platz.md"},
      {"Zeile\nUmbruch\tund\x01Steuerzeichen", "Zeile Umbruch und Steuerzeichen.md"},
      {"Ümläut 😀 日本語", "Ümläut 😀 日本語.md"},
      {"Preis: 5 € * 2? <ja> | \"nein\"", "Preis: 5 € * 2? <ja> | \"nein\".md"},
      {"", "Notiz.md"},
      {"\u2028\u00a0", "Notiz.md"},
      {langerTitel, langerTitel.substr(0, 120) + ".md"},
  };
  auto s = speicher();
  for (const auto& fall : faelle) {
    auto notiz = s.fresh(fall.titel, "Inhalt von " + fall.id);
    ASSERT_TRUE(notiz) << fall.titel;
    EXPECT_EQ(notiz.value().id, fall.id) << fall.titel;
    EXPECT_EQ(readIn(folder / fall.id), "Inhalt von " + fall.id);
    // Three of the titles end up as Notiz.md. Removing each note frees the name, so the next one
    // gets it without a number.
    ASSERT_TRUE(s.loeschen(notiz.value().id));
  }
  // Nothing was written outside the notes folder.
  EXPECT_THAT(names(wurzel), ElementsAre("Notizen"));
}

TEST_F(NotizSpeicherTest, ListeZeigtNurNotizenDieNeuesteZuerst) {
  schreiben(folder / "alt.md", "a");
  schreiben(folder / "neu.txt", "b");
  schreiben(folder / "Gross.MD", "c");
  schreiben(folder / ".versteckt.md", "d");
  // A hidden name with an ending that is not a note's, as an interrupted write could leave behind.
  schreiben(folder / ".alt.md.tmp-0123456789", "halb");
  schreiben(folder / "bild.png", "e");
  fs::create_directory(folder / "ordner.md");
  // Files written one right after the other may carry nearly the same time, so the order is set by
  // hand. The two entries are the access and the modification time.
  auto zeit = [&](const char* name, time_t sekunden) {
    timespec zeiten[2] = {{sekunden, 0}, {sekunden, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), zeiten, 0), 0);
  };
  zeit("alt.md", 1000);
  zeit("Gross.MD", 2000);
  zeit("neu.txt", 3000);

  auto s = speicher();
  // Hidden files, the picture and the folder named like a note are left out, while the ending
  // counts in capitals too.
  EXPECT_THAT(ids(s), ElementsAre("neu.txt", "Gross.MD", "alt.md"));
  // The file system's time is in seconds, geaendert in milliseconds: 3000 becomes 3000000.
  EXPECT_EQ(s.list().value().front().geaendert, 3000 * 1000);
}

TEST_F(NotizSpeicherTest, FremdeIdsWerdenAbgewiesen) {
  // The file really exists, so an id that were followed out of the folder would find it.
  schreiben(wurzel / "draussen.md", "geheim");
  auto s = speicher();
  // An id has to be a plain, visible file name with a note's ending. The list breaks this with a
  // path, a leading dot, no ending, a foreign ending, an ending without a name and nothing at all.
  for (std::string id : {"../draussen.md", "a/b.md", ".versteckt.md", "ohne", "x.exe", ".md", ""}) {
    EXPECT_FALSE(s.readIn(id)) << id;
    auto gespeichert = s.speichern(id, "t", "überschrieben");
    ASSERT_FALSE(gespeichert) << id;
    EXPECT_EQ(gespeichert.failure().art, Fehlerart::ungueltig) << id;
  }
  EXPECT_EQ(readIn(wurzel / "draussen.md"), "geheim");
  // The refused saves did not create a note under some corrected name either.
  EXPECT_TRUE(names(folder).empty());
}

TEST_F(NotizSpeicherTest, LoeschenLegtDieNotizInDenPapierkorb) {
  auto s = speicher();
  s.fresh("Weg", "1");
  ASSERT_TRUE(s.loeschen("Weg.md"));
  s.fresh("Weg", "2");
  ASSERT_TRUE(s.loeschen("Weg.md"));
  EXPECT_TRUE(ids(s).empty());
  // The trash is a hidden folder inside the notes folder, so its notes do not show in the list.
  // Both notes were called Weg.md, and the second gets a number there instead of replacing the
  // first.
  EXPECT_EQ(readIn(folder / ".papierkorb" / "Weg.md"), "1");
  EXPECT_EQ(readIn(folder / ".papierkorb" / "Weg (2).md"), "2");
  EXPECT_EQ(s.loeschen("Weg.md").failure().art, Fehlerart::nichtGefunden);
}

// ---- failures leave saved notes as they were ----

// Runs `step` against a store whose system calls fail as given, and checks that the saved note
// is unchanged and nothing half-written is left behind.
class SchreibfehlerTest : public NotizSpeicherTest {
 protected:
  // The note is saved with working system calls; a test brings in the failing ones afterwards.
  void SetUp() override {
    NotizSpeicherTest::SetUp();
    ASSERT_TRUE(speicher().fresh("Wichtig", "gespeicherter Text"));
  }
  void unveraendert() {
    EXPECT_EQ(readIn(folder / "Wichtig.md"), "gespeicherter Text");
    EXPECT_THAT(names(folder), ElementsAre("Wichtig.md"));
  }
};

TEST_F(SchreibfehlerTest, VollerDatentraegerBeimSchreiben) {
  auto sys = Systemaufrufe::echt();
  // The disk takes a part of the text, then has no room left.
  sys.schreiben = [](int fd, const void* daten, std::size_t laenge) -> ssize_t {
    // A short write is no error, and the caller has to go on with the rest. Of the 25 bytes saved
    // below, 12, 6 and 3 are taken, and the call for the last 4 fails.
    if (laenge > 4) return ::write(fd, daten, laenge / 2);
    errno = ENOSPC;
    return -1;
  };
  auto s = speicher(sys);
  auto ergebnis = s.speichern("Wichtig.md", "Wichtig", "ein neuer, längerer Text");
  ASSERT_FALSE(ergebnis);
  EXPECT_EQ(ergebnis.failure().art, Fehlerart::voll);
  // The failure names the folder, since it is the place that is full and not one note.
  EXPECT_EQ(ergebnis.failure().path, folder.string());
  unveraendert();

  // These 4 bytes fail at the very first write. The new note must not stay behind as an empty
  // file.
  EXPECT_EQ(s.fresh("Noch eine", "Text").failure().art, Fehlerart::voll);
  unveraendert();
}

TEST_F(SchreibfehlerTest, VollerDatentraegerErstBeimSync) {
  auto sys = Systemaufrufe::echt();
  // The writes succeed and only the sync reports that the quota is used up. The old note survives
  // only if the sync comes before the new text takes its place. An exhausted quota counts as a
  // full disk.
  sys.sync = [](int) {
    errno = EDQUOT;
    return -1;
  };
  auto ergebnis = speicher(sys).speichern("Wichtig.md", "Wichtig", "neu");
  ASSERT_FALSE(ergebnis);
  EXPECT_EQ(ergebnis.failure().art, Fehlerart::voll);
  unveraendert();
}

TEST_F(SchreibfehlerTest, SchreibgeschuetzterDatentraeger) {
  auto sys = Systemaufrufe::echt();
  sys.opened = [](const char*, int, mode_t) {
    errno = EROFS;
    return -1;
  };
  auto s = speicher(sys);
  auto ergebnis = s.speichern("Wichtig.md", "Wichtig", "neu");
  ASSERT_FALSE(ergebnis);
  EXPECT_EQ(ergebnis.failure().art, Fehlerart::schreibgeschuetzt);
  EXPECT_EQ(ergebnis.failure().fehlernummer, EROFS);
  unveraendert();
  // Reading goes on although each call of sys.opened fails, so notes on a read-only disk can still
  // be shown.
  EXPECT_EQ(s.readIn("Wichtig.md").value(), "gespeicherter Text");
}

TEST_F(SchreibfehlerTest, UmbenennenScheitert) {
  auto sys = Systemaufrufe::echt();
  // At this point the new text is already written under another name, which has to be cleaned up
  // when the last step fails.
  sys.umbenennen = [](const char*, const char*, bool) {
    errno = EIO;
    return -1;
  };
  auto ergebnis = speicher(sys).speichern("Wichtig.md", "Wichtig", "neu");
  ASSERT_FALSE(ergebnis);
  // EIO has no kind of its own, so the number kept beside it is what tells the cause.
  EXPECT_EQ(ergebnis.failure().art, Fehlerart::andere);
  EXPECT_EQ(ergebnis.failure().fehlernummer, EIO);
  unveraendert();
}

// The same with a real read-only folder. The superuser writes into any folder, so this case runs
// only for an ordinary user; the seam above covers it everywhere.
TEST_F(SchreibfehlerTest, EchterSchreibgeschuetzterOrdner) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  // Mode 0555 still allows listing and reading but no creating, renaming or removing, so deleting
  // fails below as well.
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  auto s = speicher();
  auto ergebnis = s.speichern("Wichtig.md", "Wichtig", "neu");
  ASSERT_FALSE(ergebnis);
  EXPECT_EQ(ergebnis.failure().art, Fehlerart::schreibgeschuetzt);
  EXPECT_EQ(s.fresh("Neu", "x").failure().art, Fehlerart::schreibgeschuetzt);
  EXPECT_FALSE(s.loeschen("Wichtig.md"));
  ::chmod(folder.c_str(), 0755);
  unveraendert();
}

// ---- import ----

TEST_F(NotizSpeicherTest, ImportNimmtTextdateienAuf) {
  fs::create_directory(wurzel / "aussen");
  // The literal is split because a hex escape takes in every hex digit that follows, and the "e"
  // after \xdf would become part of it.
  schreiben(wurzel / "aussen" / "Brief.txt",
            "Gr\xfc\xdf"
            "e aus K\xf6ln");                                            // Latin-1
  schreiben(wurzel / "aussen" / "Plan.markdown", "\xEF\xBB\xBF# Plan");  // BOM
  schreiben(wurzel / "aussen" / "README", "ohne Endung");
  auto s = speicher();

  auto brief = s.importieren((wurzel / "aussen" / "Brief.txt").string());
  ASSERT_TRUE(brief);
  EXPECT_EQ(brief.value().id, "Brief.txt");
  // The bytes were not valid UTF-8 and were read as Latin-1, so the stored note is UTF-8.
  EXPECT_EQ(s.readIn("Brief.txt").value(), "Grüße aus Köln");
  // The ending is settled on import: .txt stays, .markdown becomes .md, and a file without one
  // gets .txt. The byte order mark is not carried over into the note.
  EXPECT_EQ(s.importieren((wurzel / "aussen" / "Plan.markdown").string()).value().id, "Plan.md");
  EXPECT_EQ(s.readIn("Plan.md").value(), "# Plan");
  EXPECT_EQ(s.importieren((wurzel / "aussen" / "README").string()).value().id, "README.txt");
  // The originals stay where they were.
  EXPECT_THAT(names(wurzel / "aussen"), ElementsAre("Brief.txt", "Plan.markdown", "README"));
}

TEST_F(NotizSpeicherTest, ImportWeistUngeeignetesAb) {
  // The name has a note's ending, so only the content can give the picture away.
  schreiben(wurzel / "bild.md", std::string("\x89PNG\0\0\0", 7));
  { std::ofstream big(wurzel / "gross.txt"); }
  // One byte over the limit. Growing the file this way sets its size without writing the content.
  fs::resize_file(wurzel / "gross.txt", NotizSpeicher::kHoechstGroesse + 1);
  auto s = speicher();
  struct Fall {
    fs::path path;
    Fehlerart art;
  };
  // Each case has its own kind of failure; the last one is a folder and not a file.
  const Fall faelle[] = {
      {wurzel / "bild.md", Fehlerart::keinText},
      {wurzel / "gross.txt", Fehlerart::zuGross},
      {wurzel / "fehlt.txt", Fehlerart::nichtGefunden},
      {wurzel, Fehlerart::ungueltig},
  };
  for (const auto& fall : faelle) {
    auto ergebnis = s.importieren(fall.path.string());
    ASSERT_FALSE(ergebnis) << fall.path;
    EXPECT_EQ(ergebnis.failure().art, fall.art) << fall.path;
  }
  EXPECT_TRUE(names(folder).empty());
}

TEST_F(NotizSpeicherTest, ImportEinerEigenenNotizKopiertNicht) {
  auto s = speicher();
  s.fresh("Schon da", "x");
  // Reached by another spelling of the same folder.
  auto notiz = s.importieren((folder / ".." / "Notizen" / "Schon da.md").string());
  ASSERT_TRUE(notiz);
  EXPECT_EQ(notiz.value().id, "Schon da.md");
  EXPECT_THAT(names(folder), ElementsAre("Schon da.md"));
}

}  // namespace
}  // namespace wivo::demo
