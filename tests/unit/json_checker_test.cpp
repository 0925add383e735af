// The piecewise JSON check on strings whose escapes lie anywhere against its 64-byte steps: each
// text is fed whole, byte by byte and cut in two at every place (the fuzz target's check), so
// that every escape meets every offset in a step and every cut between pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/checks/json_pruefer.h"

namespace wivo::test {
namespace {

std::vector<std::string> texts() {
  // What may follow a run of backslashes: a valid escape, a \u escape (with hex digits that are
  // wrong or cut short too), a quote that the run may or may not escape, a character no escape
  // allows, and a control character that no escape makes valid.
  const std::vector<std::string> after = {"\"",    "n",   "/", "u00e4", "uD83D\\uDE00",
                                          "u12G4", "u12", "x", "\x01",  "\xc3\xa4"};
  std::vector<std::string> from;
  for (int run = 1; run <= 4; ++run) {
    for (const auto& d : after) {
      for (int before = 0; before <= 70; before += 1) {
        std::string t = "[\"" + std::string(static_cast<std::size_t>(before), 'a');
        t += std::string(static_cast<std::size_t>(run), '\\') + d;
        t += std::string(70, 'b') + "\",{\"k" + std::string(60, 'c') + "\":\"" +
             std::string(66, 'd') + "\"}]";
        from.push_back(std::move(t));
      }
    }
  }
  // A control character or a closing quote on either side of a step's end.
  for (int before = 56; before <= 72; ++before) {
    const std::string a(static_cast<std::size_t>(before), 'a');
    from.push_back("\"" + a + "\t" + std::string(80, 'b') + "\"");
    from.push_back("\"" + a + "\"" + std::string(80, ' '));
    from.push_back("\"" + a + "\" x" + std::string(80, 'b') + "\"");
  }
  return from;
}

TEST(JsonChecker, EscapesAtEveryPlaceOfAStepGiveTheWholeTextsVerdict) {
  std::size_t json = 0;
  for (const auto& text : texts()) {
    try {
      fuzz::checkJsonChecker(text);
    } catch (const fuzz::Violation& v) {
      ADD_FAILURE() << v.what();
    }
    json += isJsonValue(text) ? 1 : 0;
  }
  // Both verdicts occur: the table holds texts that are JSON and texts that are not.
  EXPECT_GT(json, 100u);
  EXPECT_LT(json, texts().size() - 100);
}

}  // namespace
}  // namespace wivo::test
