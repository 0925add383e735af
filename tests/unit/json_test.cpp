#include "util/json.h"

#include <gtest/gtest.h>

#include <cmath>

#include "util/json_reader.h"

namespace wivo {
namespace {

// What JavaScript's JSON.parse reads and refuses; the host's reader must say the same, with the
// fast reader and the fallback each where they apply.
TEST(Json, ReadsWhatJsonParseReads) {
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  struct Case {
    std::string text;
    bool json;
  };
  const std::vector<Case> cases = {
      {"123456789012345678901234567890", true},
      {"-123456789012345678901234567890", true},
      {std::string(400, '9'), true},
      {"1e400", true},
      {"-1e400", true},
      {"1E+400", true},
      {"1e-400", true},
      {"0e99999999999999999999", true},
      {"1.5e308", true},
      {R"("\ud800")", true},
      {R"("\udc00")", true},
      {R"("a\uDBFFb\uDFFF")", true},
      {R"(["\ud800\ud800\udc00"])", true},
      {R"({"\ud800":1})", true},
      {deep, true},
      {"{\"a\":1}\r", true},
      {"\r\n\t {} \r", true},
      // What JSON.parse refuses stays refused, on both roads.
      {"01", false},
      {"1.", false},
      {".5", false},
      {"1e", false},
      {"+1", false},
      {"-", false},
      {"0x10", false},
      {"Infinity", false},
      {"NaN", false},
      {R"("\u12")", false},
      {R"("\ud80")", false},
      {R"("\x41")", false},
      {"\"a\tb\"", false},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"[1 2]", false},
      {"{\"a\" 1}", false},
      {"{1:2}", false},
      {"\"\xff\"", false},
      {"\xEF\xBB\xBF{}", false},
      {"{}\f", false},
      {"{} {}", false},
      {"", false},
      {" ", false},
      {std::string("[1]\0", 4), false},
      {deep.substr(1), false},
      {"[1e400", false},
      {"\"\\ud800", false},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(f.text.substr(0, 60));
    EXPECT_EQ(isJsonValue(f.text), f.json);
    EXPECT_EQ(json_full::valid(f.text), f.json);
  }
}

// Where the host needs the value, a number reads as JavaScript reads it, an integer keeps its
// digits, and a lone surrogate becomes U+FFFD; the fallback reads every text as the fast reader
// does where both read it.
TEST(Json, UnusualValuesReadAsTheHostUsesThem) {
  auto readIn = [](const std::string& text) {
    auto o = readObject(text);
    EXPECT_TRUE(o) << text;
    return o ? o->values : JsonObject{};
  };
  auto a = readIn(R"({"g":123456789012345678901234567890,"u":18446744073709551615,)"
                  R"("i":1e400,"m":-1e400,"z":1e-400,"s":"\ud800x\udc00\ud83d\ude00","b":1})");
  EXPECT_EQ(a["g"], Value(LargeInteger{"123456789012345678901234567890"}));
  EXPECT_EQ(a["u"], Value(LargeInteger{"18446744073709551615"}));
  EXPECT_EQ(a["i"], Value(HUGE_VAL));
  EXPECT_EQ(a["m"], Value(-HUGE_VAL));
  EXPECT_EQ(a["z"], Value(0.0));
  EXPECT_EQ(a["s"], Value(std::string("\xEF\xBF\xBDx\xEF\xBF\xBD\xF0\x9F\x98\x80")));
  EXPECT_EQ(a["b"], Value(1LL));

  // The same object without what the fast reader refuses reads the same on both roads.
  const std::string usual =
      R"({"a":"x\u00e9\n","b":[1,{"c":2}],"p":{"t":"\ud83d\ude00","n":-2.5,"o":{},"l":[]},)"
      R"("d":1,"d":true,"e":null,"f":-0,"h":9223372036854775807,"p2":{"x":1},"p2":2})";
  auto fast = readObject(usual);
  auto full = json_full::readObject(usual);
  ASSERT_TRUE(fast && full);
  EXPECT_EQ(fast->values, full->values);
  EXPECT_EQ(fast->nested, full->nested);
  EXPECT_EQ(full->nested.count("p2"), 0u);
  EXPECT_EQ(full->nested.at("p").at("t"), Value(std::string("\xF0\x9F\x98\x80")));

  EXPECT_FALSE(json_full::readObject(R"(["\ud800"])"));
  EXPECT_FALSE(json_full::readObject(R"("\ud800")"));
}

TEST(Json, IntegralNumbersAreWrittenBackAsTheyWereMeant) {
  struct Case {
    std::string number;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"7", "7"},
      {"-3", "-3"},
      {"5.0", "5"},
      {"-0", "0"},
      {"1e2", "100"},
      {"9007199254740993", "9007199254740993"},
      {"18446744073709551616", "18446744073709551616"},
      {"-123456789012345678901234567890", "-123456789012345678901234567890"},
      {"1e20", "1e+20"},
      {"1e-400", "0"},
      {"5.5", std::nullopt},
      {"1e400", std::nullopt},
      {std::string(400, '9'), std::nullopt},
      {"\"5\"", std::nullopt},
      {"null", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(f.number);
    // Once on the fast road, once with a lone surrogate beside it that sends it to the fallback.
    for (const std::string rest : {"", R"(,"x":"\ud800")"}) {
      auto o = readObject(R"({"hid":)" + f.number + rest + "}");
      ASSERT_TRUE(o);
      EXPECT_EQ(integerText(o->values, "hid"), f.text) << rest;
    }
  }
}

}  // namespace
}  // namespace wivo
