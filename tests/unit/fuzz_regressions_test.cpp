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

// The name does three jobs: it is the folder under fuzz/corpus, the folder under fuzz/regressions
// and the suffix of the test's name. GoogleTest therefore limits it to letters, digits and
// underscores, without duplicates.
struct Target {
  const char* name;
  void (*check)(std::string_view);
};

// A new target needs its entry here and at least one seed in its corpus folder, or the replay test
// fails.
const Target kTargets[] = {
    {"line_cutter", checkLineCutter},
    {"router", checkRouter},
    {"json_pruefer", checkJsonChecker},
    {"nachricht", checkMessage},
    {"scheme", checkScheme},
    {"farbe", checkFarbe},
    {"einstellungen", checkEinstellungenOrLanguages},
    {"dateiurl", checkFileUrl},
    {"befehlszeile", checkCommandLine},
    {"json_voll", checkJsonFull},
    {"adressen", checkAddresses},
    {"medien_kopf", checkMediaHead},
};

// Built from a path set at compile time, so the tests find their inputs from any working
// directory.
const fs::path kFuzz = fs::path(WIVO_SOURCE_DIR) / "fuzz";

// A missing folder gives an empty list, which is normal for a target without findings. Subfolders
// are not entered. Sorting gives a fixed replay order, since directory_iterator promises none.
std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Binary mode keeps the bytes as the fuzzer wrote them, with no line-end conversion.
std::string content(const fs::path& file) {
  std::ifstream a(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(a), {}};
}

class FuzzInputs : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzInputs, SeedsAndFindingsPassTheChecks) {
  const fs::path seeds = kFuzz / "corpus" / GetParam().name;
  auto files = filesIn(seeds);
  // Without this check an empty or misnamed seed folder would pass with nothing replayed.
  EXPECT_FALSE(files.empty()) << "no seeds in " << seeds;
  for (auto& fund : filesIn(kFuzz / "regressions" / GetParam().name)) files.push_back(fund);
  for (const auto& file : files) {
    // Caught per file, so one violation does not hide those in later files. Another kind of
    // exception ends the loop and fails the test.
    try {
      // The check gets a view of a temporary string, which lives until the call returns; a check
      // must not keep the view.
      GetParam().check(content(file));
    } catch (const Violation& v) {
      ADD_FAILURE() << file << ": " << v.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

// A reproducer filed under a misspelt target would never be replayed.
TEST(FuzzFindings, EveryFolderBelongsToATarget) {
  std::set<std::string> names;
  for (const auto& z : kTargets) names.insert(z.name);
  const fs::path regressions = kFuzz / "regressions";
  if (!fs::is_directory(regressions)) return;
  for (const auto& entry : fs::directory_iterator(regressions)) {
    // Loose files beside the target folders are ignored.
    if (entry.is_directory()) {
      EXPECT_TRUE(names.count(entry.path().filename().string())) << entry.path();
    }
  }
}

// The checks themselves must be able to fail: an input whose replay breaks an invariant the
// target claims is reported, not swallowed.
TEST(FuzzFindings, AViolationIsReported) {
  EXPECT_THROW(violated("x"), Violation);
  // A call without an expected message is as much a violation as, in the next line, a message
  // without its call.
  EXPECT_THROW(checkSeitenCalls({"window.wivoEingang && window.wivoEingang(1)"}, {}), Violation);
  EXPECT_THROW(checkSeitenCalls({}, {"{}"}), Violation);
  // A number is no valid answer, and in the next line an extra member is not accepted either.
  EXPECT_THROW(checkAntwort(R"(A{"hid":1,"d":2})"), Violation);
  EXPECT_THROW(checkAntwort(R"(A{"hid":1,"d":null,"x":0})"), Violation);
  EXPECT_EQ(checkAntwort(R"(A{"hid":3,"d":["a"]})"), "3");
  // The thirty digits are read as a double and come back in its shortest form. A fraction such as
  // 1.5 or a value beyond the range of a double, such as 1e400, is refused below.
  EXPECT_EQ(checkAntwort(R"(A{"hid":123456789012345678901234567890,"d":null})"),
            "1.2345678901234568e+29");
  EXPECT_THROW(checkAntwort(R"(A{"hid":1.5,"d":null})"), Violation);
  EXPECT_THROW(checkAntwort(R"(A{"hid":1e400,"d":null})"), Violation);
  // The first request has the wrong name; the second has the right one but null where a path is
  // expected.
  EXPECT_THROW(checkRequest(R"(R{"r":"a","z":null})", "b", std::nullopt), Violation);
  EXPECT_THROW(checkRequest(R"(R{"r":"a","z":null})", "a", std::vector<std::string>{"/p"}),
               Violation);
  EXPECT_NO_THROW(
      checkRequest(R"(R{"r":"a","z":{"pfade":["/p"]}})", "a", std::vector<std::string>{"/p"}));
}

// The reference reading takes what JSON.parse takes, and its preparation never makes JSON of a
// text that is none.
TEST(FuzzFindings, TheReferenceReadsWhatJsonParseReads) {
  struct Case {
    std::string text;
    bool json;
  };
  // Huge numbers and lone surrogates are valid JSON by grammar, so the preparation has to cope
  // with them without touching "1e400" inside a string or the escaped backslash before ud800. The
  // false cases hold similar pieces in broken places, such as 1e400.5, which must stay broken.
  const std::vector<Case> cases = {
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
  for (const auto& f : cases) {
    RefDocument doc;
    EXPECT_EQ(readReference(f.text, doc) == Verdict::json, f.json) << f.text;
  }
  RefDocument doc;
  ASSERT_EQ(readReference(R"({"h":123456789012345678901234567890,"i":-1e400,"t":"x\udc00"})", doc),
            Verdict::json);
  // A huge integer is rounded to a double, one that overflows to infinity counts as 0, and a lone
  // surrogate turns into U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(referenceInteger(lastMember(doc, "h")), "1.2345678901234568e+29");
  EXPECT_EQ(referenceInteger(lastMember(doc, "i")), "0");
  EXPECT_EQ(asText(*lastMember(doc, "t")), "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace wivo::fuzz
