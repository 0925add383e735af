#include "util/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace wivo {
namespace {

TEST(TerminalText, OutsideTextIsShownNeverObeyed) {
  struct Case {
    std::string a;
    std::string from;
  };
  const Case cases[] = {
      {"/home/a/Notizen/über 😀.md", "/home/a/Notizen/über 😀.md"},
      {"tab\tstays", "tab\tstays"},
      // A title change, a clipboard write (OSC 52) and a forged second line.
      {"\x1b]0;pwned\x07name", "?]0;pwned?name"},
      {"\x1b]52;c;ZWNobyBoaQ==\x1b\\", "?]52;c;ZWNobyBoaQ==?\\"},
      {"a.md\nwivonote: all fine\r", "a.md?wivonote: all fine?"},
      {"del\x7f", "del?"},
      // The C1 controls, written as UTF-8 (CSI U+009B, OSC U+009D), which some terminals obey.
      {"\xC2\x9B"
       "2J\xC2\x9D"
       "0;x\xC2\x9C",
       "?2J?0;x?"},
      // Valid control characters next to an invalid byte: each is made harmless on its own.
      {"/a\x1b[31m\xFF\xC3\xA4\xE2\x82/", "/a?[31m\\xffä\\xe2\\x82/"},
      // Overlong forms and surrogates are not UTF-8 either; an overlong ESC must not slip through.
      {"\xC0\x9B\xED\xA0\x80", "\\xc0\\x9b\\xed\\xa0\\x80"},
      {"", ""},
  };
  for (const auto& f : cases) {
    EXPECT_EQ(terminalSafe(f.a), f.from) << f.a;
    // What is already safe stays as it is.
    EXPECT_EQ(terminalSafe(terminalSafe(f.a)), f.from) << f.a;
  }
}

}  // namespace
}  // namespace wivo
