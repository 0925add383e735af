// Lines between the host and a real child process, through real pipes and threads.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/corelink/kern_fixture.h"
#include "util/json.h"

namespace wivo::test {
namespace {

using KernLines = KernTest;

// With the main thread reading short lines while the core is quiet, and without (every line
// through the reader thread).
class KernOrder : public KernTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KernOrder, LinesKeepTheirOrderBothWaysAcrossBlocks) {
  queue.direct = GetParam();
  start("kern_script");
  // Lengths up to 300 KiB make lines cross the reader's blocks at every offset and make the writer
  // write one line in several pieces.
  std::mt19937 random(7);
  std::vector<std::string> sent;
  for (int i = 0; i < 3000; ++i) {
    const std::size_t length = i % 100 == 0 ? random() % (300 << 10) : random() % 300;
    sent.push_back("n" + std::to_string(i) + ":" + std::string(length, 'a' + i % 26));
    kern->send(sent.back());
  }
  ASSERT_TRUE(pump([&] { return zeilen.size() >= sent.size(); }));
  ASSERT_EQ(zeilen.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    ASSERT_EQ(zeilen[i], "=" + sent[i]) << "line " << i;
  }
  EXPECT_FALSE(foreignThreads);
}

INSTANTIATE_TEST_SUITE_P(Reading, KernOrder, ::testing::Bool(), [](const auto& info) {
  return info.param ? "MainThreadReadsWhenQuiet" : "ReaderThreadOnly";
});

// Long lines are written from mappings of their own. While the last one is still being written
// (the core pauses, or lines come in a burst), the next takes a new mapping; once it is written,
// the next reuses it. Either way every line arrives whole, in order with the short lines between
// them, with nothing of another line in it.
TEST_F(KernLines, LongMappedLinesArriveWholeAndInOrder) {
  start("kern_script");
  std::vector<std::string> sent;
  auto send = [&](std::size_t length) {
    const auto ch = static_cast<char>('a' + sent.size() % 26);
    std::string zeile = "m" + std::to_string(sent.size()) + ":" + std::string(length, ch);
    MappedText buffer = kern->zeilenBuffer(zeile.size());
    buffer.append(zeile);
    kern->sendLarge(std::move(buffer));
    sent.push_back(std::move(zeile));
    sent.push_back("kurz" + std::to_string(sent.size()));
    kern->send(sent.back());
  };
  auto allThere = [&] { return pump([&] { return zeilen.size() >= sent.size(); }); };

  // The core does not read while the whole of a line that fits the pipe is handed over.
  kern->send("p300");
  send(600000);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  send(600000);
  ASSERT_TRUE(allThere());
  for (int i = 0; i < 4; ++i) send((3 << 20) - i * 100000);
  ASSERT_TRUE(allThere());
  // Shorter and longer than the kept mapping, so that it is reused and grown.
  for (const std::size_t length :
       {std::size_t{1} << 20, std::size_t{5} << 20, std::size_t{600000}}) {
    send(length);
    ASSERT_TRUE(allThere());
  }
  ASSERT_EQ(zeilen.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    ASSERT_TRUE(zeilen[i] == "=" + sent[i])
        << "line " << i << " of " << sent[i].size() << " bytes came back as "
        << zeilen[i].substr(0, 20) << "… of " << zeilen[i].size();
  }
}

// A core may move what it reads on to another pipe by reference (splice, tee): the host's pipe is
// then empty while the core has not yet read the line. The next long line must not change it.
TEST_F(KernLines, LongLinesStayWholeForACoreThatSplicesItsInputOn) {
  start("kern_weiterleiter");
  std::vector<std::string> sent;
  for (const char ch : {'a', 'b'}) {
    std::string zeile = std::string(1, ch) + std::string(400000, ch);
    MappedText buffer = kern->zeilenBuffer(zeile.size());
    buffer.append(zeile);
    kern->sendLarge(std::move(buffer));
    sent.push_back(std::move(zeile));
    // Long enough for the core to have moved the line out of the host's pipe.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(pump([&] { return zeilen.size() >= sent.size(); }));
  ASSERT_EQ(zeilen.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_TRUE(zeilen[i] == "=" + sent[i])
        << "line " << i << " came back as " << zeilen[i].substr(0, 20) << "…";
  }
}

TEST_F(KernLines, LinesFromSeveralThreadsNeverInterleave) {
  start("kern_script");
  constexpr int kThreads = 4;
  constexpr int kPer = 500;
  std::vector<std::thread> sender;
  for (int t = 0; t < kThreads; ++t) {
    sender.emplace_back([this, t] {
      std::mt19937 random(t);
      for (int i = 0; i < kPer; ++i) {
        const std::size_t length = i % 50 == 0 ? 100000 + random() % 100000 : random() % 200;
        kern->send(std::to_string(t) + " " + std::to_string(i) + " " +
                   std::string(length, static_cast<char>('a' + t)));
      }
    });
  }
  for (auto& s : sender) s.join();
  ASSERT_TRUE(pump([&] { return zeilen.size() >= kThreads * kPer; }));
  std::vector<int> next(kThreads, 0);
  for (const auto& zeile : zeilen) {
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(zeile.c_str(), "=%d %d ", &t, &i), 2) << zeile.substr(0, 40);
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(i, next[t]++) << "thread " << t;
    const auto body = zeile.substr(zeile.find(' ', zeile.find(' ') + 1) + 1);
    EXPECT_EQ(body.find_first_not_of(static_cast<char>('a' + t)), std::string::npos)
        << "line of thread " << t << " mixed with another";
  }
}

// Once the core is quiet, a short line is read on the main thread and handed on there, without
// a task posted by the reader thread.
TEST_F(KernLines, AShortLineAfterAQuietMomentNeedsNoPostedTask) {
  start("kern_script");
  bool withoutTask = false;
  for (int i = 0; i < 50 && !withoutTask; ++i) {
    const int before = queue.posted;
    const std::string zeile = "kurz" + std::to_string(i);
    kern->send(zeile);
    ASSERT_TRUE(pump([&] { return hatZeile("=" + zeile); }));
    withoutTask = queue.posted == before;
  }
  EXPECT_TRUE(withoutTask);
  EXPECT_FALSE(foreignThreads);
}

struct Split {
  const char* name;
  std::vector<std::string> pieces;  // each written in its own write, with a pause between
  std::vector<std::string> expected;
};

void PrintTo(const Split& z, std::ostream* os) { *os << z.name; }

class KernSplitting : public KernTest, public ::testing::WithParamInterface<Split> {};

TEST_P(KernSplitting, DeliversTheCompleteValidLines) {
  start("kern_script");
  for (const auto& piece : GetParam().pieces) {
    writeLet(piece);
    kern->send("p30");
  }
  // A last line of its own tells when everything before it has arrived.
  writeLet("ende\n");
  ASSERT_TRUE(pump([&] { return hatZeile("ende"); }));
  zeilen.pop_back();
  EXPECT_EQ(zeilen, GetParam().expected);
}

const std::string kLang(3 << 20, 'l');

INSTANTIATE_TEST_SUITE_P(
    Chunks, KernSplitting,
    ::testing::Values(
        Split{"ThreeLinesInOneChunk", {"eins\nzwei\ndrei\n"}, {"eins", "zwei", "drei"}},
        Split{"LineSplitOverChunks", {"ab", "c\nd", "e\n"}, {"abc", "de"}},
        Split{"CharacterSplitOverChunks", {"gr\xc3", "\xbc\xc3\x9f\n"}, {"gr\xc3\xbc\xc3\x9f"}},
        Split{"CrLfKeepsTheCr", {"abc\r\n"}, {"abc\r"}},
        Split{"LoneCrEndsNoLine", {"a\rb\n"}, {"a\rb"}},
        Split{"EmptyLinesAreDropped", {"\n\na\n\n", "\nb\n"}, {"a", "b"}},
        Split{"InvalidUtf8IsDropped",
              {"\xff\xfe\n", "gut\n", "\xc3\x28\nauch\n\xed\xa0\x80\n", "ok\n"},
              {"gut", "auch", "ok"}},
        Split{"LineLongerThanABlock",
              {kLang.substr(0, 1000), kLang + "\nkurz\n"},
              {kLang.substr(0, 1000) + kLang, "kurz"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A long line is checked as JSON while it is read and comes in a block with room around it, which
// the receiver may write over without touching the line or its neighbours.
struct LongZeile {
  const char* name;
  std::vector<std::string> pieces;  // written in turn; the long line is the one beginning with U
};

void PrintTo(const LongZeile& z, std::ostream* os) { *os << z.name; }

class KernLongLines : public KernTest, public ::testing::WithParamInterface<LongZeile> {};

const std::string kNotiz = [] {
  std::string t = R"({"b":"her","d":")";
  while (t.size() < (3u << 20)) t += R"(Lorem \"ipsum\" dolor\n sit \u00e4met, )";
  return t + "\"}";
}();

// Long enough that its block grows several times while it is read.
const std::string kLongNotiz = [] {
  std::string t = kNotiz.substr(0, kNotiz.size() - 2);
  while (t.size() < (20u << 20)) t += R"(Lorem \"ipsum\" dolor\n sit \u00e4met, )";
  return t + "\"}";
}();

TEST_P(KernLongLines, ComeWithTheirVerdictAndRoomAroundThem) {
  start("kern_script");
  struct Seen {
    std::string text;
    Payload payload;
    bool block;
  };
  std::vector<Seen> seen;
  kern->zeileReceived = [&](const KernZeile& zeile) {
    if (zeile.block) {
      // The room is the receiver's: a call is written around the payload, as the page's is.
      char* front = const_cast<char*>(zeile.text.data()) - kZeilenHeadroom;
      std::memset(front, '#', kZeilenHeadroom);
      const_cast<char*>(zeile.text.data())[zeile.text.size()] = ')';
    }
    seen.push_back({std::string(zeile.text), zeile.payload, zeile.block != nullptr});
  };
  std::string all;
  for (const auto& piece : GetParam().pieces) {
    writeLet(piece);
    all += piece;
    kern->send("p30");
  }
  writeLet("ende\n");
  ASSERT_TRUE(pump([&] { return !seen.empty() && seen.back().text == "ende"; }));
  seen.pop_back();

  std::vector<std::string> expected;
  for (std::size_t of = 0, lf; (lf = all.find('\n', of)) != std::string::npos; of = lf + 1) {
    const std::string zeile = all.substr(of, lf - of);
    if (!zeile.empty() && simdjson::validate_utf8(zeile.data(), zeile.size())) {
      expected.push_back(zeile);
    }
  }
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].text, expected[i]) << "line " << i;
    if (expected[i].size() < (1u << 20)) {
      EXPECT_EQ(seen[i].payload, Payload::Unchecked) << "line " << i;
      continue;
    }
    const bool json = isJsonValue(std::string_view(expected[i]).substr(1));
    EXPECT_EQ(seen[i].payload, json ? Payload::Json : Payload::NoJson) << "line " << i;
    EXPECT_TRUE(seen[i].block) << "line " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, KernLongLines,
    ::testing::Values(
        LongZeile{"AloneAndValid", {"U" + kNotiz + "\n"}},
        LongZeile{"BehindShortLinesAndBeforeOthers", {"kurz\nzwei\nU" + kNotiz + "\ndanach\n"}},
        LongZeile{"InSmallPieces",
                  {"vorher\nU" + kNotiz.substr(0, 300000), kNotiz.substr(300000, 5),
                   kNotiz.substr(300005) + "\nnach", "her\n"}},
        LongZeile{"OneAfterAnother", {"U" + kNotiz + "\nU" + kNotiz + "\nU" + kNotiz + "\n"}},
        LongZeile{"ManyBlocksLongBetweenShorterOnes",
                  {"U" + kNotiz + "\nkurz\nU" + kLongNotiz + "\nU" + kNotiz + "\nnach\n"}},
        LongZeile{"NotJsonAtTheEnd", {"U" + kNotiz + " x\nU" + kNotiz + "\n"}},
        LongZeile{"NotJsonInTheMiddle",
                  {"U" + kNotiz.substr(0, 2000000) + "\x01" + kNotiz.substr(2000000) + "\n"}},
        LongZeile{"NotUtf8IsStillDropped",
                  {"U" + kNotiz.substr(0, 2000000) + "\xff" + kNotiz.substr(2000000) + "\nU" +
                   kNotiz + "\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KernLines, PartOfALineWaitsForItsEnd) {
  start("kern_script");
  writeLet("ganz\nhal");
  ASSERT_TRUE(pump([&] { return hatZeile("ganz"); }));
  pumpFor(0.2);
  EXPECT_EQ(zeilen, std::vector<std::string>{"ganz"});
  writeLet("b\n");
  ASSERT_TRUE(pump([&] { return zeilen.size() == 2; }));
  EXPECT_EQ(zeilen[1], "halb");
}

TEST_F(KernLines, BytesAfterTheLastLineFeedAreNeverDelivered) {
  start("kern_script");
  writeLet("letzte\nohne Ende");
  kern->send("exit0");
  ASSERT_TRUE(pump([&] { return endAll == 1 && hatZeile("letzte"); }));
  pumpFor(0.3);
  EXPECT_EQ(zeilen, std::vector<std::string>{"letzte"});
}

// A core that floods numbered lines of 4000 bytes, 256 MiB in all, far beyond what may wait in
// the channel, and notes how far it has come.
class KernFlood : public KernTest {
 protected:
  static constexpr long kCount = 64 << 10;
  static constexpr std::size_t kLength = 4000;

  void flood() {
    start("kern_flood");
    kern->send(std::to_string(kCount) + " " + std::to_string(kLength) + " nummern melden ende");
  }
  long written() const {
    long stand = 0;
    std::ifstream(package_->folder() + "/fortschritt") >> stand;
    return stand;
  }
  // Waits until the core has written nothing for half a second, with `waitIt` passing the time,
  // and gives how far it came.
  long standstill(const std::function<void()>& waitIt) {
    long stand = -1;
    for (int equal = 0; equal < 5 && stand < kCount;) {
      waitIt();
      const long now = written();
      equal = now == stand ? equal + 1 : 0;
      stand = now;
    }
    return stand;
  }
  // A check of each line: its length, and its number following the one before; `next`
  // counts the lines seen.
  std::function<void(std::string_view)> checker(long& next, bool& allGood) {
    return [&next, &allGood](std::string_view zeile) {
      allGood =
          allGood && zeile.size() == kLength && std::stol(std::string(zeile.substr(0, 10))) == next;
      ++next;
    };
  }
};

// While the main thread does not run, the reader stops, so the core waits in its write; once the
// main thread runs again every line arrives, in order.
TEST_F(KernFlood, AFloodWaitsForTheMainThreadAndLosesNothing) {
  flood();
  const long stand =
      standstill([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
  EXPECT_LT(stand, kCount) << "the core wrote everything while nothing was delivered";

  long next = 0;
  bool allGood = true;
  kern->zeileReceived = checker(next, allGood);
  ASSERT_TRUE(pump([&] { return endAll == 1 && next == kCount; }, 120));
  EXPECT_TRUE(allGood);
  EXPECT_EQ(written(), kCount);
}

// The owner holds the channel from inside a line's callback, as the page's backlog does: no line
// follows, even of the same read, while the main thread keeps running; the core comes to a halt;
// once released, every line arrives in order.
TEST_F(KernFlood, AHeldChannelDeliversNothingUntilReleasedAndThenEverythingInOrder) {
  long next = 0;
  bool allGood = true;
  auto check = checker(next, allGood);
  flood();
  kern->zeileReceived = [&](std::string_view zeile) {
    check(zeile);
    if (next == 1000) kern->hold();
  };
  const long stand = standstill([&] { pumpFor(0.1); });
  EXPECT_EQ(next, 1000);
  EXPECT_LT(stand, kCount) << "the core wrote everything while the channel was held";

  kern->resume();
  ASSERT_TRUE(pump([&] { return endAll == 1 && next == kCount; }, 120));
  EXPECT_TRUE(allGood);
}

// Every write of the core ends at a line feed and comes after the one before has been handed on,
// so each read ends with a whole line and the reader goes on reading into the same block. The owner
// reads each line as the router does, with the padding behind it (under ThreadSanitizer this shows
// that nothing writes there meanwhile).
TEST_F(KernFlood, LinesAreReadWithTheirPaddingWhileTheReaderGoesOn) {
  constexpr long kShort = 40000;
  constexpr std::size_t kShortLength = 63;
  long next = 0;
  bool allGood = true;
  int json = 0;
  unsigned char paddingSeen = 0;
  start("kern_flood");
  kern->zeileReceived = [&](std::string_view zeile) {
    allGood = allGood && zeile.size() == kShortLength &&
              std::stol(std::string(zeile.substr(0, 10))) == next;
    json += isJsonValuePadded(zeile) ? 1 : 0;
    // The JSON reader is not built for ThreadSanitizer; this read of the padding is.
    unsigned char padding = 0;
    for (std::size_t i = 0; i < kZeilenPadding; ++i) {
      padding |= static_cast<unsigned char>(zeile.data()[zeile.size() + i]);
    }
    paddingSeen |= padding;
    ++next;
  };
  kern->send(std::to_string(kShort) + " " + std::to_string(kShortLength) + " nummern langsam ende");
  ASSERT_TRUE(pump([&] { return endAll == 1 && next == kShort; }, 120));
  EXPECT_TRUE(allGood);
  EXPECT_EQ(json, 0) << "a number followed by letters is no JSON value";
  // Behind each line lies its line feed and then the next line's bytes or the zeroed padding.
  EXPECT_NE(paddingSeen, 0);
}

}  // namespace
}  // namespace wivo::test
