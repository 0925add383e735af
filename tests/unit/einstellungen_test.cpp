/*
 * Checks how the data and interface folders are found, how one value is read from the settings
 * file, and how the language follows from that value and the locale variables. The tests with a
 * file share a fixture: writeOut puts raw bytes into a temporary folder and readIn asks for one
 * key, reading the file anew. The last test joins both halves by passing what was read to the
 * language rule.
 */
#include "shell/einstellungen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/files.h"

namespace wivo {
namespace {

namespace fs = std::filesystem;

// The lookup owns its map. It tells a variable that is not set from one set to the empty string,
// and the tables below contain both.
Variable environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// A fresh data folder per test, removed afterwards.
class DatenOrdner : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test writes to a path without
  // a folder in front.
  void SetUp() override { ASSERT_FALSE(folder.empty()); }

  // Takes bytes and not text, so that a case can hold any encoding or broken content. The file
  // name has to be the one readEinstellung looks for in the folder.
  void writeOut(const std::string& bytes) {
    support::writeFile(folder / "einstellungen.json", bytes);
  }
  std::optional<std::string> readIn(std::string_view key) {
    return readEinstellung(folder.string(), key);
  }

  // Declared before folder, which is initialised from it: members are set up in the order of their
  // declaration.
  const support::TempFolder temp_{"wivo-einstellungen"};
  const fs::path folder = temp_.path();
};

// ---- data and interface folders ----

TEST(DatenOrdnerDetermine, FollowsEnvironmentAndXdgRules) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;
  };
  // The order is WIVONOTE_DATEN, then an absolute XDG_DATA_HOME, then HOME. The first is the data
  // folder itself, while the other two are bases to which the program's folder is added. An empty
  // variable counts as unset, and a slash at the end of a base is not doubled.
  const Case cases[] = {
      {{{"WIVONOTE_DATEN", "/tmp/x"}, {"HOME", "/home/a"}}, "/tmp/x"},
      // Taken unchanged: relative stays relative, blanks are a name like any other.
      {{{"WIVONOTE_DATEN", "daten/hier"}, {"HOME", "/home/a"}}, "daten/hier"},
      {{{"WIVONOTE_DATEN", "  "}, {"HOME", "/home/a"}}, "  "},
      {{{"WIVONOTE_DATEN", ""}, {"HOME", "/home/a"}}, "/home/a/.local/share/WIVO Note"},
      {{{"HOME", "/home/a"}}, "/home/a/.local/share/WIVO Note"},
      {{{"HOME", "/home/a/"}}, "/home/a/.local/share/WIVO Note"},
      {{{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/a"}}, "/xdg/WIVO Note"},
      {{{"XDG_DATA_HOME", "/xdg/"}, {"HOME", "/home/a"}}, "/xdg/WIVO Note"},
      // A relative XDG_DATA_HOME is invalid by the XDG rules and ignored.
      {{{"XDG_DATA_HOME", "xdg"}, {"HOME", "/home/a"}}, "/home/a/.local/share/WIVO Note"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/a"}}, "/home/a/.local/share/WIVO Note"},
      {{{"WIVONOTE_DATEN", "/d"}, {"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/a"}}, "/d"},
  };
  for (const auto& caseIt : cases) {
    EXPECT_EQ(determineDatenOrdner(environment(caseIt.env)), caseIt.expected) << caseIt.expected;
  }
}

TEST(DatenOrdnerDetermine, WithoutHomeTakesTheEntryOfUsers) {
  std::string folder = determineDatenOrdner(environment({}));
  // The home folder now comes from the system's user entry and differs between machines, so only
  // the start and the end of the path are checked.
  EXPECT_TRUE(folder.starts_with("/")) << folder;
  EXPECT_TRUE(folder.ends_with("/.local/share/WIVO Note")) << folder;
}

TEST(UiFolderDetermine, HangsUiAn) {
  EXPECT_EQ(determineUiFolder("/opt/wivo"), "/opt/wivo/ui");
  EXPECT_EQ(determineUiFolder("/opt/wivo/"), "/opt/wivo/ui");
}

// ---- the settings file ----

std::string utf16(std::u16string_view text, bool largeEndian, bool bom) {
  // Writes each 16-bit unit as two bytes in the chosen order: U+00FC becomes FC 00 in little
  // endian and 00 FC in big endian.
  std::string from;
  auto unit = [&](char16_t c) {
    char high = static_cast<char>(c >> 8), deep = static_cast<char>(c & 0xFF);
    from += largeEndian ? high : deep;
    from += largeEndian ? deep : high;
  };
  // The byte order mark is written like any other unit, so it comes out as FF FE or FE FF and
  // shows the order by itself.
  if (bom) unit(0xFEFF);
  for (char16_t c : text) unit(c);
  return from;
}

// The same for units of four bytes: U+1F600 becomes 00 F6 01 00 in little endian and 00 01 F6 00
// in big endian.
std::string utf32(std::u32string_view text, bool largeEndian, bool bom) {
  std::string from;
  auto unit = [&](char32_t c) {
    for (int k = 0; k < 4; ++k) {
      // Big endian shifts by 24, 16, 8 and 0, little endian by 0, 8, 16 and 24.
      int shift = largeEndian ? 24 - 8 * k : 8 * k;
      from += static_cast<char>((c >> shift) & 0xFF);
    }
  };
  if (bom) unit(0xFEFF);
  for (char32_t c : text) unit(c);
  return from;
}

TEST_F(DatenOrdner, RecognisesEveryUnicodeEncoding) {
  // Non-ASCII and a character beyond the BMP (a surrogate pair in UTF-16) must survive.
  const std::u16string text16 = u" {\"hgFarbe\": \"gr\u00fcn \U0001F600\"}\n";
  const std::u32string text32 = U" {\"hgFarbe\": \"gr\u00fcn \U0001F600\"}\n";
  // The value is returned as UTF-8 whatever the encoding of the file: C3 BC is U+00FC and F0 9F 98
  // 80 is U+1F600.
  const std::string expected = "gr\xc3\xbcn \xf0\x9f\x98\x80";
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Without a mark the encoding shows in where the NUL bytes lie: an ASCII character is one byte
  // plus one NUL in UTF-16, and plus three in UTF-32. The blank in front of the brace checks that
  // this works with another first character too.
  const Case cases[] = {
      {"UTF-8", " {\"hgFarbe\": \"" + expected + "\"}\n"},
      {"UTF-8 mit BOM", "\xEF\xBB\xBF{\"hgFarbe\":\"" + expected + "\"}"},
      {"UTF-16LE", utf16(text16, false, false)},
      {"UTF-16LE mit BOM", utf16(text16, false, true)},
      {"UTF-16BE", utf16(text16, true, false)},
      {"UTF-16BE mit BOM", utf16(text16, true, true)},
      {"UTF-32LE", utf32(text32, false, false)},
      {"UTF-32LE mit BOM", utf32(text32, false, true)},
      {"UTF-32BE", utf32(text32, true, false)},
      {"UTF-32BE mit BOM", utf32(text32, true, true)},
      // Without blanks in front the NUL pattern starts with the brace itself.
      {"UTF-16LE ohne Leerraum", utf16(u"{\"hgFarbe\":\"gr\u00fcn \U0001F600\"}", false, false)},
      {"UTF-32BE ohne Leerraum", utf32(U"{\"hgFarbe\":\"gr\u00fcn \U0001F600\"}", true, false)},
  };
  for (const auto& caseIt : cases) {
    writeOut(caseIt.bytes);
    EXPECT_EQ(readIn("hgFarbe"), expected) << caseIt.name;
  }
}

TEST_F(DatenOrdner, TheContentDecidesTheValue) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Zeichenkette", R"({"sprache":"en","hgFarbe":"#fff"})", "en"},
      {"leere Zeichenkette", R"({"sprache":""})", ""},
      {"Escapes im Schlüssel und Wert", R"({"spr\u0061che":"e\u006e"})", "en"},
      {"doppelter Schlüssel: der spätere gilt", R"({"sprache":"de","sprache":"en"})", "en"},
      {"doppelter Schlüssel, der spätere keine Zeichenkette", R"({"sprache":"en","sprache":1})",
       std::nullopt},
      {"Zahl", R"({"sprache":1})", std::nullopt},
      {"null", R"({"sprache":null})", std::nullopt},
      {"Wahrheitswert", R"({"sprache":true})", std::nullopt},
      {"Liste als Wert", R"({"sprache":["en"]})", std::nullopt},
      {"Schlüssel fehlt", R"({"andere":"en"})", std::nullopt},
      {"nur verschachtelt", R"({"x":{"sprache":"en"}})", std::nullopt},
      {"Schlüssel in anderer Schreibung", R"({"Sprache":"en"})", std::nullopt},
      // What JSON.parse reads anywhere in the file leaves the rest readable.
      {"großer Wert daneben",
       R"({"n":123456789012345678901234567890,"x":[1e400,-1e-400],"sprache":"en"})", "en"},
      {"einzelnes Surrogat daneben", R"({"t":"\ud800","sprache":"en","\udc00":1})", "en"},
      {"tief verschachtelt daneben",
       "{\"sprache\":\"en\",\"x\":" + std::string(2000, '[') + std::string(2000, ']') + "}", "en"},
      {"einzelnes Surrogat im Wert", R"({"sprache":"e\udc00n"})", "e\xEF\xBF\xBDn"},
      {"Liste auf oberster Ebene", R"(["en",{"sprache":"en"}])", std::nullopt},
      {"nackte Zeichenkette", R"("en")", std::nullopt},
      {"abgebrochen", R"({"sprache":)", std::nullopt},
      {"kein JSON", "sprache=en", std::nullopt},
      {"Rest nach dem Objekt", R"({"sprache":"en"} x)", std::nullopt},
      {"leere Datei", "", std::nullopt},
      {"ungültiges UTF-8", "{\"sprache\":\"\xff\"}", std::nullopt},
      {"UTF-16 mit einzelnem hohen Surrogat",
       utf16(u"{\"sprache\":\"\xD800"
             u"en\"}",
             false, false),
       std::nullopt},
      {"UTF-16 mit einzelnem tiefen Surrogat",
       utf16(u"{\"sprache\":\"\xDC00"
             u"en\"}",
             true, false),
       std::nullopt},
      {"UTF-32 jenseits von U+10FFFF", utf32(U"{\"sprache\":\"\x110000\"}", false, false),
       std::nullopt},
      {"UTF-16 mit halber Einheit am Ende", utf16(u"{\"sprache\":\"en\"}", false, false) + "x",
       std::nullopt},
  };
  for (const auto& caseIt : cases) {
    // Replaces the content of the case before.
    writeOut(caseIt.bytes);
    EXPECT_EQ(readIn("sprache"), caseIt.expected) << caseIt.name;
  }
}

TEST_F(DatenOrdner, AMissingFileOrNoFileGivesNothing) {
  EXPECT_EQ(readIn("sprache"), std::nullopt) << "keine Datei";
  EXPECT_EQ(readEinstellung((folder / "fehlt").string(), "sprache"), std::nullopt) << "kein Ordner";
  // Unlike a missing file, a folder can be opened for reading on Linux and fails only at the read
  // itself, so this takes a different path to the same result.
  fs::create_directory(folder / "einstellungen.json");
  EXPECT_EQ(readIn("sprache"), std::nullopt) << "Ordner an Stelle der Datei";
}

TEST_F(DatenOrdner, AnUnreadableFileGivesNothing) {
  // File permissions do not hold root back, so the check below could not succeed there.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  writeOut(R"({"sprache":"en"})");
  // The cleanup still works, since removing a file needs rights on its folder and not on the file.
  fs::permissions(folder / "einstellungen.json", fs::perms::none);
  EXPECT_EQ(readIn("sprache"), std::nullopt);
}

// Nothing is kept between two reads: a changed value, and even the removal of the file, shows at
// the next one.
TEST_F(DatenOrdner, EveryReadSeesTheCurrentContent) {
  writeOut(R"({"sprache":"en"})");
  EXPECT_EQ(readIn("sprache"), "en");
  writeOut(R"({"sprache":"de"})");
  EXPECT_EQ(readIn("sprache"), "de");
  fs::remove(folder / "einstellungen.json");
  EXPECT_EQ(readIn("sprache"), std::nullopt);
}

// ---- languages ----

TEST(PreferredLanguages, FromTheLocaleEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> expected;
  };
  // The codeset after "." and the modifier after "@" are cut off, "_" becomes "-" and the region
  // is put in upper case: de_de.utf8 gives de-DE. The entries of LANGUAGE come before the locale,
  // and empty or repeated ones are dropped, so ":de::en:" with LANG=de gives de and en.
  const Case cases[] = {
      {{{"LANG", "de_DE.UTF-8"}}, {"de-DE"}},
      {{{"LANG", "en_GB@euro"}}, {"en-GB"}},
      {{{"LANG", "sr_RS.UTF-8@latin"}}, {"sr-RS"}},
      {{{"LANG", "fr"}}, {"fr"}},
      {{{"LANG", "de_de.utf8"}}, {"de-DE"}},
      {{}, {}},
      // C and POSIX name no language, with or without a codeset.
      {{{"LANG", "C"}}, {}},
      {{{"LANG", "C.UTF-8"}}, {}},
      {{{"LANG", "POSIX"}}, {}},
      {{{"LANG", "/usr/lib/locale/x"}}, {}},
      // The first set variable decides the locale, an empty one counts as unset.
      {{{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "en_US"}, {"LANG", "de_DE"}}, {"fr-FR"}},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "en_US"}, {"LANG", "de_DE"}}, {"en-US"}},
      {{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, {}},
      // LANGUAGE comes first, in its order, and counts even when the locale is C.
      {{{"LANGUAGE", "fr:de_AT"}, {"LANG", "en_US.UTF-8"}}, {"fr", "de-AT", "en-US"}},
      {{{"LANGUAGE", ":de::en:"}, {"LANG", "de"}}, {"de", "en"}},
      {{{"LANGUAGE", "de"}, {"LC_ALL", "C"}}, {"de"}},
      {{{"LANGUAGE", ""}, {"LANG", "en_US"}}, {"en-US"}},
  };
  for (const auto& caseIt : cases) {
    EXPECT_EQ(preferredLanguages(environment(caseIt.env)), caseIt.expected)
        << ::testing::PrintToString(caseIt.env);
  }
}

// ---- the language rule ----

TEST(EnglishRule, EinstellungBeforeSystemLanguage) {
  struct Case {
    // Empty means that there is no setting; an empty string is a setting and therefore German.
    std::optional<std::string> sprache;
    std::vector<std::string> languages;
    bool english;
  };
  // Without a setting only the first language matters, and any but German leads to English: fr-FR
  // before de-DE gives English. With no language at all it stays German.
  const Case cases[] = {
      // Without a setting the first preferred language decides.
      {std::nullopt, {"de-DE"}, false},
      {std::nullopt, {"de-CH", "en-US"}, false},
      {std::nullopt, {"de"}, false},
      {std::nullopt, {"en-GB"}, true},
      {std::nullopt, {"fr-FR", "de-DE"}, true},
      {std::nullopt, {}, false},
      // A setting decides alone: exactly "en" is English, every other string German.
      {"en", {"de-DE"}, true},
      {"de", {"en-US"}, false},
      {"fr", {"en-US"}, false},
      {"fr", {"fr-FR"}, false},
      {"EN", {"en-US"}, false},
      {"en-US", {"en-US"}, false},
      {" en", {"en-US"}, false},
      {"", {"en-US"}, false},
  };
  for (const auto& caseIt : cases) {
    EXPECT_EQ(englishRule(caseIt.sprache, caseIt.languages), caseIt.english)
        << caseIt.sprache.value_or("(keine)") << " / "
        << (caseIt.languages.empty() ? "(leer)" : caseIt.languages.front());
  }
}

// Unusable content must count as no setting. Taken as a string other than "en" it would mean
// German even on an English system, which the first check would catch; the second shows that the
// result follows the system.
TEST_F(DatenOrdner, AnUnusableSettingLeavesItToTheSystemLanguage) {
  const std::vector<std::string> englishSystem{"en-GB"};
  for (std::string bytes : {R"({"sprache":null})", R"({"sprache":2})", R"(["en"])", "kaputt"}) {
    writeOut(bytes);
    EXPECT_TRUE(englishRule(readIn("sprache"), englishSystem)) << bytes;
    EXPECT_FALSE(englishRule(readIn("sprache"), {"de-DE"})) << bytes;
  }
}

}  // namespace
}  // namespace wivo
