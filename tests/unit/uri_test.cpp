/*
 * Checks the URI helpers with tables of inputs and expected results, from cutting a URL into parts
 * to turning a file URL into a local path and back. The tests on scheme, split, percent-decoding
 * and well-formedness pin down the single steps; those on file URLs check the combined result,
 * including which host names count as local. Refusal is an empty optional, which is distinct from
 * a present but empty string. The tests share no state, so their order does not matter.
 */
#include "util/uri.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wivo::test {
namespace {

TEST(Uri, SchemeIsAsciiLetterThenSchemeCharactersUpToTheColon) {
  struct Case {
    std::string_view url;
    std::optional<std::string_view> schema;
  };
  // The colon alone is not enough: "/tmp/a:b" has one, but the slash before it cannot be part of a
  // scheme, and "1http" fails on its first character.
  const std::vector<Case> cases = {
      {"wivo://app/index.html", "wivo"},
      {"HTTPS://example.org", "HTTPS"},
      {"mailto:ich@example.org", "mailto"},
      {"a+b-c.d:x", "a+b-c.d"},
      {"x:", "x"},
      {"1http://example.org", std::nullopt},
      {":leer", std::nullopt},
      {"/tmp/a:b", std::nullopt},
      {"ht tp://example.org", std::nullopt},
      // A letter of another script is no scheme letter, whatever the locale says.
      {"\xC3\xA4:x", std::nullopt},
      {"keinDoppelpunkt", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(std::string(f.url));
    // The scheme comes back as written, so "HTTPS" is not lowered here; callers that compare
    // schemes must ignore case themselves.
    EXPECT_EQ(uri::scheme(f.url), f.schema);
  }
}

TEST(Uri, SplitKeepsThePathEncodedAndDropsQueryAndFragment) {
  auto parts = uri::split("wivo://app/a%20b/c.js?x=1#y");
  // Stops the test here on an empty result, since the lines below dereference it.
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->scheme, "wivo");
  EXPECT_EQ(parts->authority, "app");
  EXPECT_EQ(parts->path, "/a%20b/c.js");

  parts = uri::split("wivo://app");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->authority, "app");
  EXPECT_EQ(parts->path, "");

  parts = uri::split("file:/tmp/a#b");
  ASSERT_TRUE(parts);
  EXPECT_FALSE(parts->authority);
  EXPECT_EQ(parts->path, "/tmp/a");

  EXPECT_FALSE(uri::split("/tmp/a"));
}

TEST(Uri, PercentDecodeRefusesMalformedEscapesAndNulBytes) {
  struct Case {
    // A std::string with an explicit length, because a plain literal would end at the NUL byte and
    // the last case would test just "a".
    std::string text;
    std::optional<std::string> clearIt;
  };
  const std::vector<Case> cases = {
      {"a%20b", "a b"},
      {"%2e%2E%2f", "../"},
      {"a+b", "a+b"},
      {"%25", "%"},
      {"%2541", "%41"},  // once, not twice
      {"%C3%BC", "\xC3\xBC"},
      {"%FF", "\xFF"},  // bytes, UTF-8 or not
      {"", ""},
      {"%", std::nullopt},
      {"%2", std::nullopt},
      {"a%2", std::nullopt},
      {"%zz", std::nullopt},
      {"%g0", std::nullopt},
      {"%00", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(f.text);
    // Empty input decodes to a present empty string; only a broken escape or a NUL byte gives
    // nullopt.
    EXPECT_EQ(uri::percentDecode(f.text), f.clearIt);
  }
}

TEST(Uri, FileUrlEscapesAllButUnreservedCharactersAndReadsBackToThePath) {
  EXPECT_EQ(uri::fileUrl("/tmp/a b/Ü~x_y-z.md"), "file:///tmp/a%20b/%C3%9C~x_y-z.md");
  EXPECT_EQ(uri::fileUrl("/a%b?c#d+e"), "file:///a%25b%3Fc%23d%2Be");
  // "/x/%41/" shows why the percent sign itself must be escaped: left alone, it would read back as
  // "/x/A/". "/" must survive although a trailing slash is otherwise dropped.
  for (const std::string path : {"/tmp/a b.txt", "/x/%41/\xFF\xFE", "/?#[]@!$&'()*+,;=", "/"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(uri::filePath(uri::fileUrl(path)), path);
    EXPECT_TRUE(uri::isWellFormed(uri::fileUrl(path)));
  }
}

TEST(Uri, WellFormedUrlsHaveASchemeRfcCharactersAndWholeEscapes) {
  struct Case {
    std::string_view url;
    bool good;
  };
  const std::vector<Case> cases = {
      {"https://example.org/a?b=c&d=e#f", true},
      {"mailto:ich@example.org", true},
      {"https://example.org/%C3%BC", true},
      {"https://[::1]:8080/", true},
      {"https://example.org/a b", false},
      {"https://example.org/\xC3\xBC", false},
      {"https://example.org/%zz", false},
      {"https://example.org/%4", false},
      {"https://example.org/\"", false},
      {"https://example.org/<x>", false},
      {"//example.org/", false},
      {"", false},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(std::string(f.url));
    EXPECT_EQ(uri::isWellFormed(f.url), f.good);
  }
}

// Drops and opened files read their URLs by this one rule.
TEST(Uri, LocalFileUrlsGiveDecodedAbsolutePaths) {
  struct Case {
    std::string url;
    std::optional<std::string> path;
  };
  // Query and fragment are cut off before decoding: "?x=1#y" disappears, while "%3Fb%23c" becomes
  // "?b#c" within the name.
  const std::vector<Case> cases = {
      {"file:///tmp/a%20b.txt", "/tmp/a b.txt"},
      // The host part: empty, localhost or this machine's own name.
      {"file://localhost/tmp/a.txt", "/tmp/a.txt"},
      {"FILE://LocalHost/tmp/a.txt", "/tmp/a.txt"},
      {"file://rechner.example/tmp/a.txt", "/tmp/a.txt"},
      {"file://Rechner.Example/tmp/a.txt", "/tmp/a.txt"},
      {"file://rechner/tmp/a.txt", std::nullopt},
      {"file://rechner.example.org/tmp/a.txt", std::nullopt},
      // Bytes of a name that is not UTF-8 come through as they are; leaving them out is the
      // caller's business.
      {"file:///tmp/%FF%FE.txt", "/tmp/\xFF\xFE.txt"},
      {"file:/tmp/a.txt", "/tmp/a.txt"},
      {"file:///tmp/%C3%BCber%2b%2B.txt", "/tmp/über++.txt"},
      {"file:///tmp/%25.txt", "/tmp/%.txt"},
      {"file:///home/ich/Notizen/", "/home/ich/Notizen"},
      {"file:///", "/"},
      {"file:///tmp/a.txt?x=1#y", "/tmp/a.txt"},
      {"file:///tmp/a%3Fb%23c", "/tmp/a?b#c"},
      // Not a local file, or not a well-formed one.
      {"https://example.org/a.txt", std::nullopt},
      {"mailto:ich@example.org", std::nullopt},
      {"wivo://app/index.html", std::nullopt},
      {"/tmp/a.txt", std::nullopt},
      {"file://server/share/a.txt", std::nullopt},
      {"file://", std::nullopt},
      {"file:", std::nullopt},
      {"file:tmp/a.txt", std::nullopt},
      {"file:///tmp/a%2", std::nullopt},
      {"file:///tmp/a%zz", std::nullopt},
      {"file:///tmp/a%00b", std::nullopt},
      {std::string("file:///tmp/a\0b", 15), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(f.url);
    // The host must match the given name as a whole, ignoring case: "Rechner.Example" passes,
    // while "rechner" and "rechner.example.org" do not.
    EXPECT_EQ(uri::filePath(f.url, "rechner.example"), f.path);
  }
  // Without a name of its own the machine is reached only as localhost.
  EXPECT_FALSE(uri::filePath("file://rechner.example/tmp/a.txt"));
}

}  // namespace
}  // namespace wivo::test
