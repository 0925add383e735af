/*
 * Checks how a byte stream that arrives in arbitrary chunks is cut into lines at line feeds, with
 * empty lines and lines of invalid UTF-8 left out. A table of chunks and expected lines is run as
 * written, then again with the same bytes split elsewhere. Further tests cover the partial line
 * carried from one chunk to the next, and the offsets LineCutter gives when its caller changes
 * buffers.
 */
#include "corelink/line_cutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wivo {
namespace {

// One assembler takes the pieces in order, so a partial line carries over between them. The lines
// are copied into strings that outlive the assembler; a rest without a line feed never reaches the
// result.
std::vector<std::string> cutAll(const std::vector<std::string>& pieces) {
  LineAssembler assembler;
  std::vector<std::string> zeilen;
  for (const auto& piece : pieces) {
    assembler.feed(piece, [&](std::string_view zeile) { zeilen.emplace_back(zeile); });
  }
  return zeilen;
}

struct Case {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<std::string> zeilen;
};

// A bad line goes as a whole: in "a\xe2\x82\nb\n" the line feed cuts a three-byte sequence short,
// so the valid "a" is lost too and cutting resumes at "b". The NUL case passes explicit lengths
// because a plain literal would end at the NUL.
const Case kCases[] = {
    // Framing
    {"three lines in one chunk", {"a\nb\nc\n"}, {"a", "b", "c"}},
    {"line split over two chunks", {"ab", "c\n"}, {"abc"}},
    {"line feed alone in a chunk", {"abc", "\n"}, {"abc"}},
    {"chunk ends right after a line feed", {"a\n", "b\n"}, {"a", "b"}},
    {"no final line feed", {"a\nrest"}, {"a"}},
    {"nothing but a partial line", {"ab", "cd"}, {}},
    {"empty chunks change nothing", {"", "a", "", "\n", ""}, {"a"}},
    // A carriage return is an ordinary byte.
    {"CR LF keeps the CR", {"abc\r\n"}, {"abc\r"}},
    {"CR and LF in separate chunks", {"abc\r", "\n"}, {"abc\r"}},
    {"lone CR ends no line", {"a\rb\n"}, {"a\rb"}},
    {"a CR alone is a line", {"\r\n"}, {"\r"}},
    // Empty lines
    {"two line feeds in a row", {"a\n\nb\n"}, {"a", "b"}},
    {"only line feeds", {"\n\n\n"}, {}},
    {"leading line feed", {"\na\n"}, {"a"}},
    // UTF-8
    {"multibyte characters",
     {"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80\n"},
     {"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80"}},
    {"character split over chunks", {"\xe2", "\x82", "\xac\n"}, {"\xe2\x82\xac"}},
    {"invalid byte drops its line only", {"\xff\n", "gut\n"}, {"gut"}},
    {"invalid line amid valid ones in one chunk", {"a\n\xc3\x28\nb\n"}, {"a", "b"}},
    {"truncated sequence before the line feed", {"a\xe2\x82\nb\n"}, {"b"}},
    {"overlong encoding", {"\xc0\xaf\nok\n"}, {"ok"}},
    {"surrogate", {"\xed\xa0\x80\nok\n"}, {"ok"}},
    {"beyond U+10FFFF", {"\xf4\x90\x80\x80\nok\n"}, {"ok"}},
    {"stray continuation byte", {"\x80\nok\n"}, {"ok"}},
    {"NUL is valid", {std::string("a\0b\n", 4)}, {std::string("a\0b", 3)}},
};

TEST(LineCutter, CutsAsTheTableSays) {
  for (const auto& caseIt : kCases) {
    EXPECT_EQ(cutAll(caseIt.pieces), caseIt.zeilen) << caseIt.name;
  }
}

// Where the stream is split must never matter.
TEST(LineCutter, EverySplitOfTheStreamGivesTheSameLines) {
  for (const auto& caseIt : kCases) {
    std::string all;
    for (const auto& piece : caseIt.pieces) all += piece;
    // Both ends are included, so the first and last rounds put an empty chunk before or after the
    // whole stream.
    for (std::size_t at = 0; at <= all.size(); ++at) {
      EXPECT_EQ(cutAll({all.substr(0, at), all.substr(at)}), caseIt.zeilen)
          << caseIt.name << " split at " << at;
    }
    std::vector<std::string> bytes;
    for (char c : all) bytes.emplace_back(1, c);
    EXPECT_EQ(cutAll(bytes), caseIt.zeilen) << caseIt.name << " byte by byte";
  }
}

TEST(LineCutter, LongLineInManySmallPiecesArrivesWhole) {
  const std::string large(1 << 20, 'x');
  std::vector<std::string> pieces;
  // 1048576 bytes make 1048 pieces of 1000 and a last one of 576; the line feed comes in a piece
  // of its own.
  for (std::size_t i = 0; i < large.size(); i += 1000) pieces.push_back(large.substr(i, 1000));
  pieces.push_back("\nkurz\n");
  EXPECT_EQ(cutAll(pieces), (std::vector<std::string>{large, "kurz"}));
}

TEST(LineCutter, KeepsOnlyThePartialLineWaiting) {
  LineAssembler assembler;
  int zeilen = 0;
  assembler.feed("a\nb\nhal", [&](std::string_view) { ++zeilen; });
  EXPECT_EQ(zeilen, 2);
  EXPECT_EQ(assembler.pending(), "hal");
  assembler.feed("b\n", [&](std::string_view) { ++zeilen; });
  EXPECT_EQ(assembler.pending(), "");
}

// The reader moves the partial line to a fresh buffer when the old one is full; the offsets the
// cutter gives afterwards refer to the new buffer.
TEST(LineCutter, OffsetsFollowThePartialLineToANewBuffer) {
  LineCutter cutter;
  std::vector<LineCutter::Span> zeilen;
  std::string alt = "eins\nzw";
  cutter.cut(alt.data(), alt.size(), zeilen);
  ASSERT_EQ(zeilen.size(), 1u);
  EXPECT_EQ(alt.substr(zeilen[0].start, zeilen[0].length), "eins");
  // The rest begins just behind the line feed at index 4.
  EXPECT_EQ(cutter.rest(), 5u);

  // The rest offset refers to the old buffer, so it is used before moved() tells the cutter that
  // offsets now count from the new one.
  std::string fresh = alt.substr(cutter.rest());
  cutter.moved();
  fresh += "ei\ndrei\n";
  zeilen.clear();
  // The size covers the whole new buffer, including the "zw" already seen: 10 bytes, with lines at
  // 0 and 5.
  cutter.cut(fresh.data(), fresh.size(), zeilen);
  ASSERT_EQ(zeilen.size(), 2u);
  EXPECT_EQ(fresh.substr(zeilen[0].start, zeilen[0].length), "zwei");
  EXPECT_EQ(fresh.substr(zeilen[1].start, zeilen[1].length), "drei");
  EXPECT_EQ(cutter.rest(), fresh.size());
}

}  // namespace
}  // namespace wivo
