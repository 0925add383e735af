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

#include "tests/kern/kern_fixture.h"
#include "util/json.h"

namespace wivo::test {
namespace {

using KernLines = KernTest;

// With the main thread reading short lines while the core is quiet, and without (every line
// through the reader thread).
class KernOrder : public KernTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KernOrder, LinesKeepTheirOrderBothWaysAcrossBlocks) {
  queue.direkt = GetParam();
  starte("kern_script");
  // Lengths up to 300 KiB make lines cross the reader's blocks at every offset and make the writer
  // write one line in several pieces.
  std::mt19937 zufall(7);
  std::vector<std::string> gesendet;
  for (int i = 0; i < 3000; ++i) {
    const std::size_t laenge = i % 100 == 0 ? zufall() % (300 << 10) : zufall() % 300;
    gesendet.push_back("n" + std::to_string(i) + ":" + std::string(laenge, 'a' + i % 26));
    kern->senden(gesendet.back());
  }
  ASSERT_TRUE(pumpe([&] { return zeilen.size() >= gesendet.size(); }));
  ASSERT_EQ(zeilen.size(), gesendet.size());
  for (std::size_t i = 0; i < gesendet.size(); ++i) {
    ASSERT_EQ(zeilen[i], "=" + gesendet[i]) << "line " << i;
  }
  EXPECT_FALSE(fremdeThreads);
}

INSTANTIATE_TEST_SUITE_P(Reading, KernOrder, ::testing::Bool(), [](const auto& info) {
  return info.param ? "MainThreadReadsWhenQuiet" : "ReaderThreadOnly";
});

// Long lines are written from mappings of their own. While the last one is still being written
// (the core pauses, or lines come in a burst), the next takes a new mapping; once it is written,
// the next reuses it. Either way every line arrives whole, in order with the short lines between
// them, with nothing of another line in it.
TEST_F(KernLines, LongMappedLinesArriveWholeAndInOrder) {
  starte("kern_script");
  std::vector<std::string> gesendet;
  auto senden = [&](std::size_t laenge) {
    const auto zeichen = static_cast<char>('a' + gesendet.size() % 26);
    std::string zeile = "m" + std::to_string(gesendet.size()) + ":" + std::string(laenge, zeichen);
    MappedText puffer = kern->zeilenPuffer(zeile.size());
    puffer.append(zeile);
    kern->sendenGross(std::move(puffer));
    gesendet.push_back(std::move(zeile));
    gesendet.push_back("kurz" + std::to_string(gesendet.size()));
    kern->senden(gesendet.back());
  };
  auto alleDa = [&] { return pumpe([&] { return zeilen.size() >= gesendet.size(); }); };

  // The core does not read while the whole of a line that fits the pipe is handed over.
  kern->senden("p300");
  senden(600000);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  senden(600000);
  ASSERT_TRUE(alleDa());
  for (int i = 0; i < 4; ++i) senden((3 << 20) - i * 100000);
  ASSERT_TRUE(alleDa());
  // Shorter and longer than the kept mapping, so that it is reused and grown.
  for (const std::size_t laenge :
       {std::size_t{1} << 20, std::size_t{5} << 20, std::size_t{600000}}) {
    senden(laenge);
    ASSERT_TRUE(alleDa());
  }
  ASSERT_EQ(zeilen.size(), gesendet.size());
  for (std::size_t i = 0; i < gesendet.size(); ++i) {
    ASSERT_TRUE(zeilen[i] == "=" + gesendet[i])
        << "line " << i << " of " << gesendet[i].size() << " bytes came back as "
        << zeilen[i].substr(0, 20) << "… of " << zeilen[i].size();
  }
}

// A core may move what it reads on to another pipe by reference (splice, tee): the host's pipe is
// then empty while the core has not yet read the line. The next long line must not change it.
TEST_F(KernLines, LongLinesStayWholeForACoreThatSplicesItsInputOn) {
  starte("kern_weiterleiter");
  std::vector<std::string> gesendet;
  for (const char zeichen : {'a', 'b'}) {
    std::string zeile = std::string(1, zeichen) + std::string(400000, zeichen);
    MappedText puffer = kern->zeilenPuffer(zeile.size());
    puffer.append(zeile);
    kern->sendenGross(std::move(puffer));
    gesendet.push_back(std::move(zeile));
    // Long enough for the core to have moved the line out of the host's pipe.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(pumpe([&] { return zeilen.size() >= gesendet.size(); }));
  ASSERT_EQ(zeilen.size(), gesendet.size());
  for (std::size_t i = 0; i < gesendet.size(); ++i) {
    EXPECT_TRUE(zeilen[i] == "=" + gesendet[i])
        << "line " << i << " came back as " << zeilen[i].substr(0, 20) << "…";
  }
}

TEST_F(KernLines, LinesFromSeveralThreadsNeverInterleave) {
  starte("kern_script");
  constexpr int kThreads = 4;
  constexpr int kJe = 500;
  std::vector<std::thread> sender;
  for (int t = 0; t < kThreads; ++t) {
    sender.emplace_back([this, t] {
      std::mt19937 zufall(t);
      for (int i = 0; i < kJe; ++i) {
        const std::size_t laenge = i % 50 == 0 ? 100000 + zufall() % 100000 : zufall() % 200;
        kern->senden(std::to_string(t) + " " + std::to_string(i) + " " +
                     std::string(laenge, static_cast<char>('a' + t)));
      }
    });
  }
  for (auto& s : sender) s.join();
  ASSERT_TRUE(pumpe([&] { return zeilen.size() >= kThreads * kJe; }));
  std::vector<int> naechste(kThreads, 0);
  for (const auto& zeile : zeilen) {
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(zeile.c_str(), "=%d %d ", &t, &i), 2) << zeile.substr(0, 40);
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(i, naechste[t]++) << "thread " << t;
    const auto rumpf = zeile.substr(zeile.find(' ', zeile.find(' ') + 1) + 1);
    EXPECT_EQ(rumpf.find_first_not_of(static_cast<char>('a' + t)), std::string::npos)
        << "line of thread " << t << " mixed with another";
  }
}

// Once the core is quiet, a short line is read on the main thread and handed on there, without
// a task posted by the reader thread.
TEST_F(KernLines, AShortLineAfterAQuietMomentNeedsNoPostedTask) {
  starte("kern_script");
  bool ohneAufgabe = false;
  for (int i = 0; i < 50 && !ohneAufgabe; ++i) {
    const int vorher = queue.gepostet;
    const std::string zeile = "kurz" + std::to_string(i);
    kern->senden(zeile);
    ASSERT_TRUE(pumpe([&] { return hatZeile("=" + zeile); }));
    ohneAufgabe = queue.gepostet == vorher;
  }
  EXPECT_TRUE(ohneAufgabe);
  EXPECT_FALSE(fremdeThreads);
}

struct Zerlegung {
  const char* name;
  std::vector<std::string> stuecke;  // each written in its own write, with a pause between
  std::vector<std::string> erwartet;
};

void PrintTo(const Zerlegung& z, std::ostream* os) { *os << z.name; }

class KernSplitting : public KernTest, public ::testing::WithParamInterface<Zerlegung> {};

TEST_P(KernSplitting, DeliversTheCompleteValidLines) {
  starte("kern_script");
  for (const auto& stueck : GetParam().stuecke) {
    schreibLassen(stueck);
    kern->senden("p30");
  }
  // A last line of its own tells when everything before it has arrived.
  schreibLassen("ende\n");
  ASSERT_TRUE(pumpe([&] { return hatZeile("ende"); }));
  zeilen.pop_back();
  EXPECT_EQ(zeilen, GetParam().erwartet);
}

const std::string kLang(3 << 20, 'l');

INSTANTIATE_TEST_SUITE_P(
    Chunks, KernSplitting,
    ::testing::Values(
        Zerlegung{"ThreeLinesInOneChunk", {"eins\nzwei\ndrei\n"}, {"eins", "zwei", "drei"}},
        Zerlegung{"LineSplitOverChunks", {"ab", "c\nd", "e\n"}, {"abc", "de"}},
        Zerlegung{"CharacterSplitOverChunks", {"gr\xc3", "\xbc\xc3\x9f\n"}, {"gr\xc3\xbc\xc3\x9f"}},
        Zerlegung{"CrLfKeepsTheCr", {"abc\r\n"}, {"abc\r"}},
        Zerlegung{"LoneCrEndsNoLine", {"a\rb\n"}, {"a\rb"}},
        Zerlegung{"EmptyLinesAreDropped", {"\n\na\n\n", "\nb\n"}, {"a", "b"}},
        Zerlegung{"InvalidUtf8IsDropped",
                  {"\xff\xfe\n", "gut\n", "\xc3\x28\nauch\n\xed\xa0\x80\n", "ok\n"},
                  {"gut", "auch", "ok"}},
        Zerlegung{"LineLongerThanABlock",
                  {kLang.substr(0, 1000), kLang + "\nkurz\n"},
                  {kLang.substr(0, 1000) + kLang, "kurz"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A long line is checked as JSON while it is read and comes in a block with room around it, which
// the receiver may write over without touching the line or its neighbours.
struct LangeZeile {
  const char* name;
  std::vector<std::string> stuecke;  // written in turn; the long line is the one beginning with U
};

void PrintTo(const LangeZeile& z, std::ostream* os) { *os << z.name; }

class KernLongLines : public KernTest, public ::testing::WithParamInterface<LangeZeile> {};

const std::string kNotiz = [] {
  std::string t = R"({"b":"her","d":")";
  while (t.size() < (3u << 20)) t += R"(Lorem \"ipsum\" dolor\n sit \u00e4met, )";
  return t + "\"}";
}();

// Long enough that its block grows several times while it is read.
const std::string kLangeNotiz = [] {
  std::string t = kNotiz.substr(0, kNotiz.size() - 2);
  while (t.size() < (20u << 20)) t += R"(Lorem \"ipsum\" dolor\n sit \u00e4met, )";
  return t + "\"}";
}();

TEST_P(KernLongLines, ComeWithTheirVerdictAndRoomAroundThem) {
  starte("kern_script");
  struct Gesehen {
    std::string text;
    Nutzlast nutzlast;
    bool block;
  };
  std::vector<Gesehen> gesehen;
  kern->zeileEmpfangen = [&](const KernZeile& zeile) {
    if (zeile.block) {
      // The room is the receiver's: a call is written around the payload, as the page's is.
      char* vorne = const_cast<char*>(zeile.text.data()) - kZeilenVorraum;
      std::memset(vorne, '#', kZeilenVorraum);
      const_cast<char*>(zeile.text.data())[zeile.text.size()] = ')';
    }
    gesehen.push_back({std::string(zeile.text), zeile.nutzlast, zeile.block != nullptr});
  };
  std::string alles;
  for (const auto& stueck : GetParam().stuecke) {
    schreibLassen(stueck);
    alles += stueck;
    kern->senden("p30");
  }
  schreibLassen("ende\n");
  ASSERT_TRUE(pumpe([&] { return !gesehen.empty() && gesehen.back().text == "ende"; }));
  gesehen.pop_back();

  std::vector<std::string> erwartet;
  for (std::size_t von = 0, lf; (lf = alles.find('\n', von)) != std::string::npos; von = lf + 1) {
    const std::string zeile = alles.substr(von, lf - von);
    if (!zeile.empty() && simdjson::validate_utf8(zeile.data(), zeile.size())) {
      erwartet.push_back(zeile);
    }
  }
  ASSERT_EQ(gesehen.size(), erwartet.size());
  for (std::size_t i = 0; i < erwartet.size(); ++i) {
    EXPECT_EQ(gesehen[i].text, erwartet[i]) << "line " << i;
    if (erwartet[i].size() < (1u << 20)) {
      EXPECT_EQ(gesehen[i].nutzlast, Nutzlast::Ungeprueft) << "line " << i;
      continue;
    }
    const bool json = istJsonWert(std::string_view(erwartet[i]).substr(1));
    EXPECT_EQ(gesehen[i].nutzlast, json ? Nutzlast::Json : Nutzlast::KeinJson) << "line " << i;
    EXPECT_TRUE(gesehen[i].block) << "line " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, KernLongLines,
    ::testing::Values(
        LangeZeile{"AloneAndValid", {"U" + kNotiz + "\n"}},
        LangeZeile{"BehindShortLinesAndBeforeOthers", {"kurz\nzwei\nU" + kNotiz + "\ndanach\n"}},
        LangeZeile{"InSmallPieces",
                   {"vorher\nU" + kNotiz.substr(0, 300000), kNotiz.substr(300000, 5),
                    kNotiz.substr(300005) + "\nnach", "her\n"}},
        LangeZeile{"OneAfterAnother", {"U" + kNotiz + "\nU" + kNotiz + "\nU" + kNotiz + "\n"}},
        LangeZeile{"ManyBlocksLongBetweenShorterOnes",
                   {"U" + kNotiz + "\nkurz\nU" + kLangeNotiz + "\nU" + kNotiz + "\nnach\n"}},
        LangeZeile{"NotJsonAtTheEnd", {"U" + kNotiz + " x\nU" + kNotiz + "\n"}},
        LangeZeile{"NotJsonInTheMiddle",
                   {"U" + kNotiz.substr(0, 2000000) + "\x01" + kNotiz.substr(2000000) + "\n"}},
        LangeZeile{"NotUtf8IsStillDropped",
                   {"U" + kNotiz.substr(0, 2000000) + "\xff" + kNotiz.substr(2000000) + "\nU" +
                    kNotiz + "\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KernLines, PartOfALineWaitsForItsEnd) {
  starte("kern_script");
  schreibLassen("ganz\nhal");
  ASSERT_TRUE(pumpe([&] { return hatZeile("ganz"); }));
  pumpeFuer(0.2);
  EXPECT_EQ(zeilen, std::vector<std::string>{"ganz"});
  schreibLassen("b\n");
  ASSERT_TRUE(pumpe([&] { return zeilen.size() == 2; }));
  EXPECT_EQ(zeilen[1], "halb");
}

TEST_F(KernLines, BytesAfterTheLastLineFeedAreNeverDelivered) {
  starte("kern_script");
  schreibLassen("letzte\nohne Ende");
  kern->senden("exit0");
  ASSERT_TRUE(pumpe([&] { return enden == 1 && hatZeile("letzte"); }));
  pumpeFuer(0.3);
  EXPECT_EQ(zeilen, std::vector<std::string>{"letzte"});
}

// A core that floods numbered lines of 4000 bytes, 256 MiB in all, far beyond what may wait in
// the channel, and notes how far it has come.
class KernFlood : public KernTest {
 protected:
  static constexpr long kAnzahl = 64 << 10;
  static constexpr std::size_t kLaenge = 4000;

  void fluten() {
    starte("kern_flood");
    kern->senden(std::to_string(kAnzahl) + " " + std::to_string(kLaenge) + " nummern melden ende");
  }
  long geschrieben() const {
    long stand = 0;
    std::ifstream(paket_->ordner() + "/fortschritt") >> stand;
    return stand;
  }
  // Waits until the core has written nothing for half a second, with `warten` passing the time,
  // and gives how far it came.
  long stillstand(const std::function<void()>& warten) {
    long stand = -1;
    for (int gleich = 0; gleich < 5 && stand < kAnzahl;) {
      warten();
      const long jetzt = geschrieben();
      gleich = jetzt == stand ? gleich + 1 : 0;
      stand = jetzt;
    }
    return stand;
  }
  // A check of each line: its length, and its number following the one before; `naechste`
  // counts the lines seen.
  std::function<void(std::string_view)> pruefer(long& naechste, bool& alleGut) {
    return [&naechste, &alleGut](std::string_view zeile) {
      alleGut = alleGut && zeile.size() == kLaenge &&
                std::stol(std::string(zeile.substr(0, 10))) == naechste;
      ++naechste;
    };
  }
};

// While the main thread does not run, the reader stops, so the core waits in its write; once the
// main thread runs again every line arrives, in order.
TEST_F(KernFlood, AFloodWaitsForTheMainThreadAndLosesNothing) {
  fluten();
  const long stand =
      stillstand([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
  EXPECT_LT(stand, kAnzahl) << "the core wrote everything while nothing was delivered";

  long naechste = 0;
  bool alleGut = true;
  kern->zeileEmpfangen = pruefer(naechste, alleGut);
  ASSERT_TRUE(pumpe([&] { return enden == 1 && naechste == kAnzahl; }, 120));
  EXPECT_TRUE(alleGut);
  EXPECT_EQ(geschrieben(), kAnzahl);
}

// The owner holds the channel from inside a line's callback, as the page's backlog does: no line
// follows, even of the same read, while the main thread keeps running; the core comes to a halt;
// once released, every line arrives in order.
TEST_F(KernFlood, AHeldChannelDeliversNothingUntilReleasedAndThenEverythingInOrder) {
  long naechste = 0;
  bool alleGut = true;
  auto pruefen = pruefer(naechste, alleGut);
  fluten();
  kern->zeileEmpfangen = [&](std::string_view zeile) {
    pruefen(zeile);
    if (naechste == 1000) kern->anhalten();
  };
  const long stand = stillstand([&] { pumpeFuer(0.1); });
  EXPECT_EQ(naechste, 1000);
  EXPECT_LT(stand, kAnzahl) << "the core wrote everything while the channel was held";

  kern->fortsetzen();
  ASSERT_TRUE(pumpe([&] { return enden == 1 && naechste == kAnzahl; }, 120));
  EXPECT_TRUE(alleGut);
}

// Every write of the core ends at a line feed and comes after the one before has been handed on,
// so each read ends with a whole line and the reader goes on reading into the same block. The owner
// reads each line as the router does, with the padding behind it (under ThreadSanitizer this shows
// that nothing writes there meanwhile).
TEST_F(KernFlood, LinesAreReadWithTheirPaddingWhileTheReaderGoesOn) {
  constexpr long kKurze = 40000;
  constexpr std::size_t kKurzeLaenge = 63;
  long naechste = 0;
  bool alleGut = true;
  int json = 0;
  unsigned char polsterGesehen = 0;
  starte("kern_flood");
  kern->zeileEmpfangen = [&](std::string_view zeile) {
    alleGut = alleGut && zeile.size() == kKurzeLaenge &&
              std::stol(std::string(zeile.substr(0, 10))) == naechste;
    json += istJsonWertGepolstert(zeile) ? 1 : 0;
    // The JSON reader is not built for ThreadSanitizer; this read of the padding is.
    unsigned char polster = 0;
    for (std::size_t i = 0; i < kZeilenPolster; ++i) {
      polster |= static_cast<unsigned char>(zeile.data()[zeile.size() + i]);
    }
    polsterGesehen |= polster;
    ++naechste;
  };
  kern->senden(std::to_string(kKurze) + " " + std::to_string(kKurzeLaenge) +
               " nummern langsam ende");
  ASSERT_TRUE(pumpe([&] { return enden == 1 && naechste == kKurze; }, 120));
  EXPECT_TRUE(alleGut);
  EXPECT_EQ(json, 0) << "a number followed by letters is no JSON value";
  // Behind each line lies its line feed and then the next line's bytes or the zeroed padding.
  EXPECT_NE(polsterGesehen, 0);
}

}  // namespace
}  // namespace wivo::test
