// The core's questions answered by the real desktop: a save dialog worked with the keyboard, and a
// link handed to the default browser.

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

class E2eQuestions : public E2eTest {
 protected:
  // The answer to question `hid`, once the core has it.
  std::optional<Json> waitForA(int hid) {
    std::optional<Json> antwort;
    waitUntil([&] {
      for (auto& payload : zeilen('A')) {
        auto json = Json::readIn(payload);
        if (json && json->object() && (*json)["hid"].number() == hid) {
          EXPECT_EQ(json->object()->size(), 2u) << payload;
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
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string target = (data_ / "gespeichert.txt").string();

  ASSERT_NO_FATAL_FAILURE(
      kernWrites(R"(H{"art":"speichern","p":{"name":"x.txt","titel":"Sichern"},"hid":7})"));
  auto dialog = waitForDialog();
  ASSERT_TRUE(dialog) << "no save dialog";
  // The name field has the focus: replace the proposed name by a whole path.
  keys(*dialog, {"ctrl+a"});
  type(*dialog, target);
  keys(*dialog, {"Return"});
  const auto antwort = waitForA(7);
  ASSERT_TRUE(antwort) << "no answer to the save question";
  EXPECT_EQ(antwort->text(), target);
  ASSERT_TRUE(waitUntil([&] { return visibleWindow().size() == 1; })) << "the dialog stayed";

  // Cancelled, the same question answers null.
  ASSERT_NO_FATAL_FAILURE(kernWrites(R"(H{"art":"speichern","p":{},"hid":8})"));
  dialog = waitForDialog();
  ASSERT_TRUE(dialog) << "no second save dialog";
  keys(*dialog, {"Escape"});
  const auto cancelled = waitForA(8);
  ASSERT_TRUE(cancelled) << "no answer to the cancelled question";
  EXPECT_TRUE(cancelled->isNull());
  EXPECT_TRUE(runs());
}

// With file names in Latin-1, as on an old system, a name typed in the dialog is no UTF-8: the
// question is answered as if the dialog had been cancelled, and the host says why.
TEST_F(E2eQuestions, ASavePathThatIsNotUtf8AnswersAsCancelled) {
  extraEnvironment_.push_back("G_FILENAME_ENCODING=ISO-8859-1");
  ASSERT_NO_FATAL_FAILURE(start());

  ASSERT_NO_FATAL_FAILURE(kernWrites(
      R"(H{"art":"speichern","p":{"name":"x.txt","titel":"Notiz exportieren"},"hid":7})"));
  auto dialog = waitForDialog();
  ASSERT_TRUE(dialog) << "no save dialog";
  // The title names the dialog; the message is a line inside it.
  EXPECT_EQ(xdo({"getwindowname", *dialog}).text, "Sichern\n");
  // Pasted, not typed: xdotool types a key the keymap lacks by remapping a spare key for a moment,
  // which another test typing on the same display at that moment can undo.
  ASSERT_NO_FATAL_FAILURE(setClipboard((data_ / "notiz-ä.txt").string()));
  keys(*dialog, {"ctrl+a"});
  keys(*dialog, {"ctrl+v"});
  waitForQuiet(host_);
  keys(*dialog, {"Return"});
  const auto antwort = waitForA(7);
  ASSERT_TRUE(antwort) << "no answer to the save question";
  EXPECT_TRUE(antwort->isNull());
  EXPECT_NE(
      readFile(root_ / "host.out")
          .find("left out a chosen path that is not UTF-8: " + data_.string() + "/notiz-\\xe4.txt"),
      std::string::npos);
  EXPECT_TRUE(runs());
}

TEST_F(E2eQuestions, OpeningALinkHandsItToTheDefaultBrowser) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(kernWrites(
      R"(H{"art":"oeffnen","p":{"ziel":"https://e2e.invalid/frage?a=1&b=%C3%A4"},"hid":9})"));
  const auto antwort = waitForA(9);
  ASSERT_TRUE(antwort);
  EXPECT_TRUE(antwort->isNull()) << "the system did not accept the link";
  EXPECT_TRUE(waitUntil([&] {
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
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(kernWrites(R"x(U{"e":"js","d":"melden({surrogat: '\ud800'.length})",)x"
                                     R"("n":123456789012345678901234567890,"x":1e400})"));
  std::optional<double> length;
  ASSERT_TRUE(waitUntil([&] {
    for (auto& z : rZeilen()) {
      if (!z.rJson["surrogat"].missing()) length = z.rJson["surrogat"].number();
    }
    return length.has_value();
  })) << "the page never got the line";
  EXPECT_EQ(length, 1);

  ASSERT_NO_FATAL_FAILURE(
      kernWrites(R"(H{"art":"speichern","p":{"titel":"Sichern \udc00","n":-1e400},)"
                 R"("hid":123456789012345678901234567890})"));
  auto dialog = waitForDialog();
  ASSERT_TRUE(dialog) << "no save dialog";
  keys(*dialog, {"Escape"});
  const std::string expected = R"({"hid":123456789012345678901234567890,"d":null})";
  EXPECT_TRUE(waitUntil([&] { return zeilen('A') == std::vector<std::string>{expected}; }))
      << "answers: " << ::testing::PrintToString(zeilen('A'));
  EXPECT_TRUE(runs());
}

}  // namespace
}  // namespace wivo::e2e
