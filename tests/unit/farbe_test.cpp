#include "window/farbe.h"

#include <gtest/gtest.h>

namespace wivo {
namespace {

Colour rgb(int r, int g, int b) { return Colour{r / 255.0, g / 255.0, b / 255.0, 1.0}; }

TEST(Farbe, ValidTexts) {
  struct Case {
    const char* text;
    Colour expected;
  };
  const Case cases[] = {
      {"#070d16", rgb(7, 13, 22)},
      {"070D16", rgb(7, 13, 22)},
      {"#AbCdEf", rgb(0xab, 0xcd, 0xef)},
      {"#000000", rgb(0, 0, 0)},
      {"  #ffffff\t", rgb(255, 255, 255)},
      // Every space separator counts as a blank: no-break space, ogham mark, en quad, hair space,
      // narrow no-break space, medium mathematical space, ideographic space.
      {"\u00a0#ff0000\u3000", rgb(255, 0, 0)},
      {"\u1680\u2000\u200a#00ff00\u202f\u205f", rgb(0, 255, 0)},
      // The unsigned integer reading takes a sign: "+" reads the five digits after it, "-" is
      // accepted only for zero.
      {"+000ff", rgb(0, 0, 255)},
      {"#+000ff", rgb(0, 0, 255)},
      {"+fffff", rgb(0x0f, 0xff, 0xff)},
      {"-00000", rgb(0, 0, 0)},
  };
  for (const auto& caseIt : cases) {
    auto c = farbe(caseIt.text);
    ASSERT_TRUE(c.has_value()) << caseIt.text;
    EXPECT_EQ(*c, caseIt.expected) << caseIt.text;
  }
}

TEST(Farbe, BuiltInFarbeHatTheExpectedShares) {
  auto c = farbe("#070d16");
  ASSERT_TRUE(c);
  EXPECT_NEAR(c->red, 0.0275, 1e-4);
  EXPECT_NEAR(c->green, 0.0510, 1e-4);
  EXPECT_NEAR(c->blue, 0.0863, 1e-4);
  EXPECT_EQ(c->alpha, 1.0);
}

TEST(Farbe, InvalidTexts) {
  const char* const cases[] = {
      "",
      "#",
      "#fff",
      "#ff000080",
      "#ff0000\n",
      "\r#ff0000",
      "##ff0000",
      "#gg0000",
      "#ff 000",
      "0x0000",
      "#0x0000",
      "-00001",
      "-0000f",
      "+-0000",
      "++0000",
      "+00000f",
      "ff00\u00e90",               // a non-ASCII letter among six characters
      "ff000\uff10",               // a full-width digit
      "#ff000e\u0301",             // six clusters, but the combining mark makes seven scalars
      "#ff0000\u200b",             // zero width space is no space separator
      "\xff\xfe\xfd\xfc\xfb\xfa",  // not UTF-8
      "\u2028#ff0000",             // line separator is category Zl, not Zs
  };
  for (const char* text : cases) {
    EXPECT_EQ(farbe(text), std::nullopt) << text;
  }
}

TEST(HintergrundFrom, EinstellungOrBuiltInFarbe) {
  struct Case {
    const char* name;
    std::optional<std::string> hgFarbe;
    Colour expected;
  };
  const Case cases[] = {
      {"gültige Einstellung", "#102030", rgb(0x10, 0x20, 0x30)},
      {"mit Leerraum", " 102030 ", rgb(0x10, 0x20, 0x30)},
      {"Kurzform", "#fff", rgb(7, 13, 22)},
      {"kein Farbtext", "blau", rgb(7, 13, 22)},
      {"keine Einstellung", std::nullopt, rgb(7, 13, 22)},
  };
  for (const auto& caseIt : cases) {
    EXPECT_EQ(hintergrundFrom(caseIt.hgFarbe), caseIt.expected) << caseIt.name;
  }
}

}  // namespace
}  // namespace wivo
