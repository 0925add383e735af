/*
 * Checks a store that keeps each note as one file in a folder, with the file name serving as the
 * note's id. Each test builds a store over a fresh folder, drives it through its public calls and
 * then compares the folder itself with what the store reported. The failure tests swap single
 * system calls for ones that set errno, and expect an error kind plus an untouched folder. Stores
 * in one test share no object, only the files on disk, so a note saved through one can be used
 * through the next.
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

// The store gets a subfolder of `wurzel` rather than `wurzel` itself, so a test can place files
// beside it and notice anything written outside.
class NotizSpeicherTest : public TempOrdner {
 protected:
  void SetUp() override {
    TempOrdner::SetUp();
    ordner = wurzel / "Notizen";
    ASSERT_TRUE(NotizSpeicher(ordner.string(), "Notiz").ordnerAnlegen());
  }

  NotizSpeicher speicher(Systemaufrufe sys = Systemaufrufe::echt()) {
    return NotizSpeicher(ordner.string(), "Notiz", std::move(sys));
  }

  // Uses EXPECT because gtest's ASSERT macros need a function that returns void. If listing fails,
  // the test is already marked as failed and the result is empty.
  std::vector<std::string> ids(const NotizSpeicher& s) {
    auto liste = s.liste();
    EXPECT_TRUE(liste.ok());
    std::vector<std::string> alle;
    if (liste) {
      for (const auto& notiz : liste.wert()) alle.push_back(notiz.id);
    }
    return alle;
  }

  fs::path ordner;
};

// ---- saving and loading ----

TEST_F(NotizSpeicherTest, SpeichertUndLaedtTexteUnveraendert) {
  auto s = speicher();
  const std::string texte[] = {"", "eine Zeile", "Zeilen\r\nmit CRLF\n\nund Leerzeilen\n",
                               "Ümläute, ß, € und 😀", std::string(300000, 'x')};
  for (const auto& text : texte) {
    // The title repeats in each pass while the earlier notes stay, so the id has to come from the
    // result.
    auto notiz = s.neu("Titel", text);
    ASSERT_TRUE(notiz) << notiz.fehler().pfad;
    EXPECT_EQ(s.lesen(notiz.wert().id).wert(), text);
    EXPECT_EQ(lesen(ordner / notiz.wert().id), text);
    // The size counts bytes, not characters: "ß" adds two.
    EXPECT_EQ(notiz.wert().groesse, text.size());
  }
}

TEST_F(NotizSpeicherTest, SpeichernErsetztDenTextUndBenenntNachDemTitelUm) {
  auto s = speicher();
  auto notiz = s.neu("Entwurf", "alt").wert();

  auto gleich = s.speichern(notiz.id, "Entwurf", "neu");
  ASSERT_TRUE(gleich);
  EXPECT_EQ(gleich.wert().id, "Entwurf.md");
  EXPECT_EQ(lesen(ordner / "Entwurf.md"), "neu");

  // The id is still valid here because the save above kept the title. After this rename it would
  // name a file that is gone.
  auto umbenannt = s.speichern(notiz.id, "Bericht", "neuer");
  ASSERT_TRUE(umbenannt);
  EXPECT_EQ(umbenannt.wert().id, "Bericht.md");
  EXPECT_EQ(umbenannt.wert().titel, "Bericht");
  EXPECT_THAT(namen(ordner), ElementsAre("Bericht.md"));
  EXPECT_EQ(lesen(ordner / "Bericht.md"), "neuer");
}

TEST_F(NotizSpeicherTest, GleicheTitelBekommenNummernUndNieEinenFremdenPlatz) {
  auto s = speicher();
  EXPECT_EQ(s.neu("Liste", "1").wert().id, "Liste.md");
  EXPECT_EQ(s.neu("Liste", "2").wert().id, "Liste (2).md");
  auto dritte = s.neu("Andere", "3").wert();

  // Renaming onto a taken title numbers the note instead of replacing the other one.
  auto umbenannt = s.speichern(dritte.id, "Liste", "3 neu");
  ASSERT_TRUE(umbenannt);
  EXPECT_EQ(umbenannt.wert().id, "Liste (3).md");
  EXPECT_EQ(lesen(ordner / "Liste.md"), "1");
  EXPECT_EQ(lesen(ordner / "Liste (2).md"), "2");

  // A note whose numbered name is what its title gives keeps that name.
  auto bleibt = s.speichern("Liste (2).md", "Liste", "2 neu");
  ASSERT_TRUE(bleibt);
  EXPECT_EQ(bleibt.wert().id, "Liste (2).md");
  // `namen` sorts by byte value, and a space (0x20) comes before a dot (0x2E), hence the numbered
  // names first.
  EXPECT_THAT(namen(ordner), ElementsAre("Liste (2).md", "Liste (3).md", "Liste.md"));
}

TEST_F(NotizSpeicherTest, UngewoehnlicheTitelWerdenZuSicherenDateinamen) {
  // 60 two-byte letters fill the 120 bytes a name may take; a 61st is cut off whole.
  std::string langerTitel;
  for (int i = 0; i < 61; ++i) langerTitel += "ä";
  struct Fall {
    std::string titel;
    std::string id;
  };
  // Slashes become dashes and leading dots go: "../../etc/passwd" turns into "..-..-etc-passwd"
  // and then "-..-etc-passwd". Where nothing usable remains, the name falls back to "Notiz", the
  // second constructor argument.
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
    auto notiz = s.neu(fall.titel, "Inhalt von " + fall.id);
    ASSERT_TRUE(notiz) << fall.titel;
    EXPECT_EQ(notiz.wert().id, fall.id) << fall.titel;
    EXPECT_EQ(lesen(ordner / fall.id), "Inhalt von " + fall.id);
    // Frees the name for the next case. Three titles end up as "Notiz.md", and without this the
    // later ones would be numbered.
    ASSERT_TRUE(s.loeschen(notiz.wert().id));
  }
  // Nothing was written outside the notes folder.
  EXPECT_THAT(namen(wurzel), ElementsAre("Notizen"));
}

TEST_F(NotizSpeicherTest, ListeZeigtNurNotizenDieNeuesteZuerst) {
  schreiben(ordner / "alt.md", "a");
  schreiben(ordner / "neu.txt", "b");
  schreiben(ordner / "Gross.MD", "c");
  schreiben(ordner / ".versteckt.md", "d");
  schreiben(ordner / ".alt.md.tmp-0123456789", "halb");
  schreiben(ordner / "bild.png", "e");
  fs::create_directory(ordner / "ordner.md");
  // Sets the times explicitly, since files written in quick succession may not differ reliably.
  // The chosen order matches neither ascending nor descending names, so sorting by name could not
  // pass.
  auto zeit = [&](const char* name, time_t sekunden) {
    timespec zeiten[2] = {{sekunden, 0}, {sekunden, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (ordner / name).c_str(), zeiten, 0), 0);
  };
  zeit("alt.md", 1000);
  zeit("Gross.MD", 2000);
  zeit("neu.txt", 3000);

  auto s = speicher();
  EXPECT_THAT(ids(s), ElementsAre("neu.txt", "Gross.MD", "alt.md"));
  // `geaendert` is in milliseconds: 3000 s gives 3000000.
  EXPECT_EQ(s.liste().wert().front().geaendert, 3000 * 1000);
}

TEST_F(NotizSpeicherTest, FremdeIdsWerdenAbgewiesen) {
  schreiben(wurzel / "draussen.md", "geheim");
  auto s = speicher();
  // The first id points at a file that really exists, so it must be turned away for its form and
  // not because nothing is there. The others cover a subfolder, a hidden name, a missing or
  // foreign ending, a bare ending and the empty id.
  for (std::string id : {"../draussen.md", "a/b.md", ".versteckt.md", "ohne", "x.exe", ".md", ""}) {
    EXPECT_FALSE(s.lesen(id)) << id;
    auto gespeichert = s.speichern(id, "t", "überschrieben");
    ASSERT_FALSE(gespeichert) << id;
    EXPECT_EQ(gespeichert.fehler().art, Fehlerart::ungueltig) << id;
  }
  EXPECT_EQ(lesen(wurzel / "draussen.md"), "geheim");
  EXPECT_TRUE(namen(ordner).empty());
}

TEST_F(NotizSpeicherTest, LoeschenLegtDieNotizInDenPapierkorb) {
  auto s = speicher();
  s.neu("Weg", "1");
  ASSERT_TRUE(s.loeschen("Weg.md"));
  // The first delete freed the id, so this note is "Weg.md" again. The clash arises only in the
  // trash folder, where the second one is numbered and the first stays intact.
  s.neu("Weg", "2");
  ASSERT_TRUE(s.loeschen("Weg.md"));
  EXPECT_TRUE(ids(s).empty());
  EXPECT_EQ(lesen(ordner / ".papierkorb" / "Weg.md"), "1");
  EXPECT_EQ(lesen(ordner / ".papierkorb" / "Weg (2).md"), "2");
  EXPECT_EQ(s.loeschen("Weg.md").fehler().art, Fehlerart::nichtGefunden);
}

// ---- failures leave saved notes as they were ----

// Runs `schritt` against a store whose system calls fail as given, and checks that the saved note
// is unchanged and nothing half-written is left behind.
class SchreibfehlerTest : public NotizSpeicherTest {
 protected:
  void SetUp() override {
    NotizSpeicherTest::SetUp();
    // Saved with the real system calls, before a test puts a failing one in place.
    ASSERT_TRUE(speicher().neu("Wichtig", "gespeicherter Text"));
  }
  void unveraendert() {
    EXPECT_EQ(lesen(ordner / "Wichtig.md"), "gespeicherter Text");
    // `namen` includes hidden files, so a leftover temporary file fails this check too.
    EXPECT_THAT(namen(ordner), ElementsAre("Wichtig.md"));
  }
};

TEST_F(SchreibfehlerTest, VollerDatentraegerBeimSchreiben) {
  auto sys = Systemaufrufe::echt();
  // The disk takes a part of the text, then has no room left.
  sys.schreiben = [](int fd, const void* daten, std::size_t laenge) -> ssize_t {
    // Forces short writes. For the 25-byte text below, a caller that retries with the whole rest
    // gets 12, 6 and 3 bytes written and then fails on the last 4.
    if (laenge > 4) return ::write(fd, daten, laenge / 2);
    errno = ENOSPC;
    return -1;
  };
  auto s = speicher(sys);
  auto ergebnis = s.speichern("Wichtig.md", "Wichtig", "ein neuer, längerer Text");
  ASSERT_FALSE(ergebnis);
  EXPECT_EQ(ergebnis.fehler().art, Fehlerart::voll);
  EXPECT_EQ(ergebnis.fehler().pfad, ordner.string());
  unveraendert();

  // "Text" is 4 bytes long, so here the very first write fails.
  EXPECT_EQ(s.neu("Noch eine", "Text").fehler().art, Fehlerart::voll);
  unveraendert();
}

TEST_F(SchreibfehlerTest, VollerDatentraegerErstBeimSync) {
  auto sys = Systemaufrufe::echt();
  // Every write succeeds and only the sync reports the problem, so its result must be checked
  // before the old note is replaced. An exceeded quota counts as `voll`, just like a full disk.
  sys.sync = [](int) {
    errno = EDQUOT;
    return -1;
  };
  auto ergebnis = speicher(sys).speichern("Wichtig.md", "Wichtig", "neu");
  ASSERT_FALSE(ergebnis);
  EXPECT_EQ(ergebnis.fehler().art, Fehlerart::voll);
  unveraendert();
}

TEST_F(SchreibfehlerTest, SchreibgeschuetzterDatentraeger) {
  auto sys = Systemaufrufe::echt();
  sys.oeffnen = [](const char*, int, mode_t) {
    errno = EROFS;
    return -1;
  };
  auto s = speicher(sys);
  auto ergebnis = s.speichern("Wichtig.md", "Wichtig", "neu");
  ASSERT_FALSE(ergebnis);
  EXPECT_EQ(ergebnis.fehler().art, Fehlerart::schreibgeschuetzt);
  EXPECT_EQ(ergebnis.fehler().fehlernummer, EROFS);
  unveraendert();
  // Reading through the same store must still work, which requires that it does not depend on the
  // replaced open call.
  EXPECT_EQ(s.lesen("Wichtig.md").wert(), "gespeicherter Text");
}

TEST_F(SchreibfehlerTest, UmbenennenScheitert) {
  auto sys = Systemaufrufe::echt();
  sys.umbenennen = [](const char*, const char*, bool) {
    errno = EIO;
    return -1;
  };
  auto ergebnis = speicher(sys).speichern("Wichtig.md", "Wichtig", "neu");
  ASSERT_FALSE(ergebnis);
  // EIO has no error kind of its own, so the caller can tell it apart only by `fehlernummer`.
  EXPECT_EQ(ergebnis.fehler().art, Fehlerart::andere);
  EXPECT_EQ(ergebnis.fehler().fehlernummer, EIO);
  unveraendert();
}

// The same with a real read-only folder. The superuser writes into any folder, so this case runs
// only for an ordinary user; the seam above covers it everywhere.
TEST_F(SchreibfehlerTest, EchterSchreibgeschuetzterOrdner) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  // 0555 still allows listing and entering the folder but not creating, renaming or removing
  // entries, which is why deleting fails below as well.
  ASSERT_EQ(::chmod(ordner.c_str(), 0555), 0);
  auto s = speicher();
  auto ergebnis = s.speichern("Wichtig.md", "Wichtig", "neu");
  ASSERT_FALSE(ergebnis);
  EXPECT_EQ(ergebnis.fehler().art, Fehlerart::schreibgeschuetzt);
  EXPECT_EQ(s.neu("Neu", "x").fehler().art, Fehlerart::schreibgeschuetzt);
  EXPECT_FALSE(s.loeschen("Wichtig.md"));
  ::chmod(ordner.c_str(), 0755);
  unveraendert();
}

// ---- import ----

TEST_F(NotizSpeicherTest, ImportNimmtTextdateienAuf) {
  fs::create_directory(wurzel / "aussen");
  // The literal is split because a hex escape takes in every hex digit that follows: "\xdfe" would
  // be read as a single escape.
  schreiben(wurzel / "aussen" / "Brief.txt",
            "Gr\xfc\xdf"
            "e aus K\xf6ln");                                            // Latin-1
  schreiben(wurzel / "aussen" / "Plan.markdown", "\xEF\xBB\xBF# Plan");  // BOM
  schreiben(wurzel / "aussen" / "README", "ohne Endung");
  auto s = speicher();

  auto brief = s.importieren((wurzel / "aussen" / "Brief.txt").string());
  ASSERT_TRUE(brief);
  EXPECT_EQ(brief.wert().id, "Brief.txt");
  // The Latin-1 bytes were converted to UTF-8 on import, so the stored note differs from the
  // original file byte for byte.
  EXPECT_EQ(s.lesen("Brief.txt").wert(), "Grüße aus Köln");
  // ".markdown" becomes ".md", while a file without an ending gets ".txt".
  EXPECT_EQ(s.importieren((wurzel / "aussen" / "Plan.markdown").string()).wert().id, "Plan.md");
  EXPECT_EQ(s.lesen("Plan.md").wert(), "# Plan");
  EXPECT_EQ(s.importieren((wurzel / "aussen" / "README").string()).wert().id, "README.txt");
  // The originals stay where they were.
  EXPECT_THAT(namen(wurzel / "aussen"), ElementsAre("Brief.txt", "Plan.markdown", "README"));
}

TEST_F(NotizSpeicherTest, ImportWeistUngeeignetesAb) {
  // The explicit length keeps the three zero bytes; built from the literal alone, the string would
  // end before the first of them.
  schreiben(wurzel / "bild.md", std::string("\x89PNG\0\0\0", 7));
  { std::ofstream gross(wurzel / "gross.txt"); }
  // Grows the empty file to one byte over the limit without having to build that much text in
  // memory.
  fs::resize_file(wurzel / "gross.txt", NotizSpeicher::kHoechstGroesse + 1);
  auto s = speicher();
  struct Fall {
    fs::path pfad;
    Fehlerart art;
  };
  const Fall faelle[] = {
      {wurzel / "bild.md", Fehlerart::keinText},
      {wurzel / "gross.txt", Fehlerart::zuGross},
      {wurzel / "fehlt.txt", Fehlerart::nichtGefunden},
      {wurzel, Fehlerart::ungueltig},
  };
  for (const auto& fall : faelle) {
    auto ergebnis = s.importieren(fall.pfad.string());
    ASSERT_FALSE(ergebnis) << fall.pfad;
    EXPECT_EQ(ergebnis.fehler().art, fall.art) << fall.pfad;
  }
  EXPECT_TRUE(namen(ordner).empty());
}

TEST_F(NotizSpeicherTest, ImportEinerEigenenNotizKopiertNicht) {
  auto s = speicher();
  s.neu("Schon da", "x");
  // Reached by another spelling of the same folder.
  auto notiz = s.importieren((ordner / ".." / "Notizen" / "Schon da.md").string());
  ASSERT_TRUE(notiz);
  EXPECT_EQ(notiz.wert().id, "Schon da.md");
  // A copy would show up here as a second file beside the note.
  EXPECT_THAT(namen(ordner), ElementsAre("Schon da.md"));
}

}  // namespace
}  // namespace wivo::demo
