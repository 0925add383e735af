// Replays the fuzz targets' seeds and every input the fuzzers found (fuzz/regressions/<target>/)
// through the targets' own checks, so that the ordinary build guards what fuzzing established.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "fuzz/checks/adressen.h"
#include "fuzz/checks/befehlszeile.h"
#include "fuzz/checks/dateiurl.h"
#include "fuzz/checks/einstellungen.h"
#include "fuzz/checks/farbe.h"
#include "fuzz/checks/json_pruefer.h"
#include "fuzz/checks/json_voll.h"
#include "fuzz/checks/line_cutter.h"
#include "fuzz/checks/medien_kopf.h"
#include "fuzz/checks/nachricht.h"
#include "fuzz/checks/router.h"
#include "fuzz/checks/scheme.h"

namespace wivo::fuzz {
namespace {

namespace fs = std::filesystem;

struct Ziel {
  const char* name;
  void (*pruefen)(std::string_view);
};

const Ziel kZiele[] = {
    {"line_cutter", lineCutterPruefen},
    {"router", routerPruefen},
    {"json_pruefer", jsonPrueferPruefen},
    {"nachricht", nachrichtPruefen},
    {"scheme", schemePruefen},
    {"farbe", farbePruefen},
    {"einstellungen", einstellungenOderSprachenPruefen},
    {"dateiurl", dateiUrlPruefen},
    {"befehlszeile", befehlszeilePruefen},
    {"json_voll", jsonVollPruefen},
    {"adressen", adressenPruefen},
    {"medien_kopf", medienKopfPruefen},
};

const fs::path kFuzz = fs::path(WIVO_SOURCE_DIR) / "fuzz";

std::vector<fs::path> dateienIn(const fs::path& ordner) {
  std::vector<fs::path> dateien;
  if (!fs::is_directory(ordner)) return dateien;
  for (const auto& eintrag : fs::directory_iterator(ordner)) {
    if (eintrag.is_regular_file()) dateien.push_back(eintrag.path());
  }
  std::sort(dateien.begin(), dateien.end());
  return dateien;
}

std::string inhalt(const fs::path& datei) {
  std::ifstream ein(datei, std::ios::binary);
  return {std::istreambuf_iterator<char>(ein), {}};
}

class FuzzInputs : public ::testing::TestWithParam<Ziel> {};

TEST_P(FuzzInputs, SeedsAndFindingsPassTheChecks) {
  const fs::path saaten = kFuzz / "corpus" / GetParam().name;
  auto dateien = dateienIn(saaten);
  EXPECT_FALSE(dateien.empty()) << "no seeds in " << saaten;
  for (auto& fund : dateienIn(kFuzz / "regressions" / GetParam().name)) dateien.push_back(fund);
  for (const auto& datei : dateien) {
    try {
      GetParam().pruefen(inhalt(datei));
    } catch (const Verstoss& v) {
      ADD_FAILURE() << datei << ": " << v.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(kZiele),
                         [](const auto& info) { return std::string(info.param.name); });

// A reproducer filed under a misspelt target would never be replayed.
TEST(FuzzFindings, EveryFolderBelongsToATarget) {
  std::set<std::string> namen;
  for (const auto& z : kZiele) namen.insert(z.name);
  const fs::path regressionen = kFuzz / "regressions";
  if (!fs::is_directory(regressionen)) return;
  for (const auto& eintrag : fs::directory_iterator(regressionen)) {
    if (eintrag.is_directory()) {
      EXPECT_TRUE(namen.count(eintrag.path().filename().string())) << eintrag.path();
    }
  }
}

// The checks themselves must be able to fail: an input whose replay breaks an invariant the
// target claims is reported, not swallowed.
TEST(FuzzFindings, AViolationIsReported) {
  EXPECT_THROW(verletzt("x"), Verstoss);
  EXPECT_THROW(seitenAufrufePruefen({"window.wivoEingang && window.wivoEingang(1)"}, {}), Verstoss);
  EXPECT_THROW(seitenAufrufePruefen({}, {"{}"}), Verstoss);
  EXPECT_THROW(antwortPruefen(R"(A{"hid":1,"d":2})"), Verstoss);
  EXPECT_THROW(antwortPruefen(R"(A{"hid":1,"d":null,"x":0})"), Verstoss);
  EXPECT_EQ(antwortPruefen(R"(A{"hid":3,"d":["a"]})"), "3");
  EXPECT_EQ(antwortPruefen(R"(A{"hid":123456789012345678901234567890,"d":null})"),
            "1.2345678901234568e+29");
  EXPECT_THROW(antwortPruefen(R"(A{"hid":1.5,"d":null})"), Verstoss);
  EXPECT_THROW(antwortPruefen(R"(A{"hid":1e400,"d":null})"), Verstoss);
  EXPECT_THROW(anfragePruefen(R"(R{"r":"a","z":null})", "b", std::nullopt), Verstoss);
  EXPECT_THROW(anfragePruefen(R"(R{"r":"a","z":null})", "a", std::vector<std::string>{"/p"}),
               Verstoss);
  EXPECT_NO_THROW(
      anfragePruefen(R"(R{"r":"a","z":{"pfade":["/p"]}})", "a", std::vector<std::string>{"/p"}));
}

// The reference reading takes what JSON.parse takes, and its preparation never makes JSON of a
// text that is none.
TEST(FuzzFindings, TheReferenceReadsWhatJsonParseReads) {
  struct Fall {
    std::string text;
    bool json;
  };
  const std::vector<Fall> faelle = {
      {R"({"a":1e400,"b":-123456789012345678901234567890,"c":"\ud800\udc00\udc00"})", true},
      {R"(["\uDBFF","\ud800\u0041","\\ud800"])", true},
      {"[" + std::string(400, '9') + ",1e-99999999999]", true},
      {R"(["1e400",1e400])", true},
      {"[01]", false},
      {"[1e400.5]", false},
      {"[-]", false},
      {R"(["\ud80"])", false},
      {R"(\ud800)", false},
      {"[1]x1", false},
      {"[\"a\"1e400]", false},
  };
  for (const auto& f : faelle) {
    RefDokument doc;
    EXPECT_EQ(referenzLesen(f.text, doc) == Urteil::json, f.json) << f.text;
  }
  RefDokument doc;
  ASSERT_EQ(referenzLesen(R"({"h":123456789012345678901234567890,"i":-1e400,"t":"x\udc00"})", doc),
            Urteil::json);
  EXPECT_EQ(referenzGanzzahl(letztesMitglied(doc, "h")), "1.2345678901234568e+29");
  EXPECT_EQ(referenzGanzzahl(letztesMitglied(doc, "i")), "0");
  EXPECT_EQ(alsText(*letztesMitglied(doc, "t")), "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace wivo::fuzz
