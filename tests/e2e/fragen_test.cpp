// The core's questions answered by the real desktop: a save dialog worked with the keyboard, and a
// link handed to the default browser.

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

class E2eQuestions : public E2eTest {
 protected:
  // The answer to question `hid`, once the core has it.
  std::optional<Json> warteAufA(int hid) {
    std::optional<Json> antwort;
    warteBis([&] {
      for (auto& nutzlast : zeilen('A')) {
        auto json = Json::lesen(nutzlast);
        if (json && json->objekt() && (*json)["hid"].zahl() == hid) {
          EXPECT_EQ(json->objekt()->size(), 2u) << nutzlast;
          antwort = (*json)["d"];
          return true;
        }
      }
      return false;
    });
    return antwort;
  }
};

TEST_F(E2eQuestions, SaveDialogAnswersTheChosenPathOrNothing) {
  ASSERT_NO_FATAL_FAILURE(starten());
  const std::string ziel = (daten_ / "gespeichert.txt").string();

  ASSERT_NO_FATAL_FAILURE(
      kernSchreibt(R"(H{"art":"speichern","p":{"name":"x.txt","titel":"Sichern"},"hid":7})"));
  auto dialog = warteAufDialog();
  ASSERT_TRUE(dialog) << "no save dialog";
  // The name field has the focus: replace the proposed name by a whole path.
  tasten(*dialog, {"ctrl+a"});
  tippen(*dialog, ziel);
  tasten(*dialog, {"Return"});
  const auto antwort = warteAufA(7);
  ASSERT_TRUE(antwort) << "no answer to the save question";
  EXPECT_EQ(antwort->text(), ziel);
  ASSERT_TRUE(warteBis([&] { return sichtbareFenster().size() == 1; })) << "the dialog stayed";

  // Cancelled, the same question answers null.
  ASSERT_NO_FATAL_FAILURE(kernSchreibt(R"(H{"art":"speichern","p":{},"hid":8})"));
  dialog = warteAufDialog();
  ASSERT_TRUE(dialog) << "no second save dialog";
  tasten(*dialog, {"Escape"});
  const auto abgebrochen = warteAufA(8);
  ASSERT_TRUE(abgebrochen) << "no answer to the cancelled question";
  EXPECT_TRUE(abgebrochen->istNull());
  EXPECT_TRUE(laeuft());
}

// With file names in Latin-1, as on an old system, a name typed in the dialog is no UTF-8: the
// question is answered as if the dialog had been cancelled, and the host says why.
TEST_F(E2eQuestions, ASavePathThatIsNotUtf8AnswersAsCancelled) {
  zusatzUmgebung_.push_back("G_FILENAME_ENCODING=ISO-8859-1");
  ASSERT_NO_FATAL_FAILURE(starten());

  ASSERT_NO_FATAL_FAILURE(kernSchreibt(
      R"(H{"art":"speichern","p":{"name":"x.txt","titel":"Notiz exportieren"},"hid":7})"));
  auto dialog = warteAufDialog();
  ASSERT_TRUE(dialog) << "no save dialog";
  // The title names the dialog; the message is a line inside it.
  EXPECT_EQ(xdo({"getwindowname", *dialog}).text, "Sichern\n");
  // Pasted, not typed: xdotool types a key the keymap lacks by remapping a spare key for a moment,
  // which another test typing on the same display at that moment can undo.
  ASSERT_NO_FATAL_FAILURE(ablageSetzen((daten_ / "notiz-ä.txt").string()));
  tasten(*dialog, {"ctrl+a"});
  tasten(*dialog, {"ctrl+v"});
  warteAufRuhe(host_);
  tasten(*dialog, {"Return"});
  const auto antwort = warteAufA(7);
  ASSERT_TRUE(antwort) << "no answer to the save question";
  EXPECT_TRUE(antwort->istNull());
  EXPECT_NE(dateiLesen(wurzel_ / "host.out")
                .find("left out a chosen path that is not UTF-8: " + daten_.string() +
                      "/notiz-\\xe4.txt"),
            std::string::npos);
  EXPECT_TRUE(laeuft());
}

TEST_F(E2eQuestions, OpeningALinkHandsItToTheDefaultBrowser) {
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_NO_FATAL_FAILURE(kernSchreibt(
      R"(H{"art":"oeffnen","p":{"ziel":"https://e2e.invalid/frage?a=1&b=%C3%A4"},"hid":9})"));
  const auto antwort = warteAufA(9);
  ASSERT_TRUE(antwort);
  EXPECT_TRUE(antwort->istNull()) << "the system did not accept the link";
  EXPECT_TRUE(warteBis([&] {
    for (auto& u : urls()) {
      if (u == "https://e2e.invalid/frage?a=1&b=%C3%A4") return true;
    }
    return false;
  })) << "the link did not reach the default browser";
}

// What JSON.parse reads reaches the page and is asked and answered, though the fast reader refuses
// it: a payload with numbers beyond any range and a lone surrogate, and a question whose hid has
// more digits than 64 bits hold.
TEST_F(E2eQuestions, WhatJsonParseReadsIsPassedOnAndAnswered) {
  ASSERT_NO_FATAL_FAILURE(starten());
  ASSERT_NO_FATAL_FAILURE(kernSchreibt(R"x(U{"e":"js","d":"melden({surrogat: '\ud800'.length})",)x"
                                       R"("n":123456789012345678901234567890,"x":1e400})"));
  std::optional<double> laenge;
  ASSERT_TRUE(warteBis([&] {
    for (auto& z : rZeilen()) {
      if (!z.rJson["surrogat"].fehlt()) laenge = z.rJson["surrogat"].zahl();
    }
    return laenge.has_value();
  })) << "the page never got the line";
  EXPECT_EQ(laenge, 1);

  ASSERT_NO_FATAL_FAILURE(
      kernSchreibt(R"(H{"art":"speichern","p":{"titel":"Sichern \udc00","n":-1e400},)"
                   R"("hid":123456789012345678901234567890})"));
  auto dialog = warteAufDialog();
  ASSERT_TRUE(dialog) << "no save dialog";
  tasten(*dialog, {"Escape"});
  const std::string erwartet = R"({"hid":123456789012345678901234567890,"d":null})";
  EXPECT_TRUE(warteBis([&] { return zeilen('A') == std::vector<std::string>{erwartet}; }))
      << "answers: " << ::testing::PrintToString(zeilen('A'));
  EXPECT_TRUE(laeuft());
}

}  // namespace
}  // namespace wivo::e2e
