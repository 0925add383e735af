#pragma once

// What the two native ends of the benchmark share: the bench core (which stands in for the core
// behind the host) and the floor (a bare WebKitGTK program). Both talk to the same bench page and
// to the same driver, so that every figure compares like with like.
//
// Driver → native end: text lines on the FIFO named by WIVO_BENCH_STEUER.
//   "rtt <n>", "hin <bytes> <n>", "flut <n>", "schema <art> <n>", "seite <file>" (the page opens
//   another page of the folder, which posts "!hallo" in its turn), "tippen" (the editor page
//   reports its own times of the keys typed since the last report): handed to the page as a
//   command;
//   "her <bytes> <n>": the native end itself sends <n> large messages to the page, one at a time.
// Native end → driver: text lines on the FIFO named by WIVO_BENCH_ERGEBNIS, times in nanoseconds
// of CLOCK_MONOTONIC, which every process on the machine shares.
//   "hallo <t>": the page's first message arrived.
//   "rtt <t1> <t2> ...": when each echo message arrived; the differences are round trips.
//   "hin <bytes> <t mark> <t message>": a large page message arrived, just after its mark.
//   "her <bytes> <t sent> <t acknowledged>": a large message went to the page, and its
//   acknowledgement came back.
//   "ergebnis <json>": the page's own report at the end of a step.
// Page → native end: "!hallo", "!mark", "!los", "!da", "!ergebnis <json>"; echo messages begin
// with "e"; large messages begin with "g".
// Native end → page: interface calls with {"b":<command>,...}, {"r":<echo>,"z":null},
// {"b":"ok"} after a large message, {"b":"her","d":<text>} and the flood's {"f":<i>,"x":<text>}.

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wivo::bench {

// A page message at least this long counts as a large one.
inline constexpr std::size_t kLargeAb = 64 * 1024;
// The flood's lines, kind letter included, line feed not.
inline constexpr std::size_t kFloodZeile = 100;

// The window's colour: the host's built-in background, which the floor sets on its window and
// web view too, so that both are timed against the same pixels.
inline constexpr std::uint32_t kWindowFarbe = 0x070d16;
// The block the bench page paints on its first frame (bench/host/seite/index.html): fixed at
// (40, 200), 160 × 160 CSS pixels, in this colour. The driver's screen watch looks for it.
inline constexpr std::uint32_t kMarkFarbe = 0xe0197d;

inline std::int64_t nowNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Writes all of `text`; false once the other end is gone.
inline bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(std::size_t(n));
  }
  return true;
}

// A text as a JSON string, quotes included.
inline std::string jsonString(std::string_view text) {
  std::string from;
  from.reserve(text.size() + text.size() / 8 + 2);
  from += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        from += "\\\"";
        break;
      case '\\':
        from += "\\\\";
        break;
      case '\n':
        from += "\\n";
        break;
      case '\r':
        from += "\\r";
        break;
      case '\t':
        from += "\\t";
        break;
      default:
        if (c < 0x20) {
          char e[8];
          std::snprintf(e, sizeof e, "\\u%04x", c);
          from += e;
        } else {
          from += char(c);
        }
    }
  }
  from += '"';
  return from;
}

// Appends the payload of the i-th flood line: a JSON object of exactly kFloodZeile - 1 bytes. Made
// without a string of its own per line, so that a million of them cost the producer little.
inline void appendFloodPayload(std::string& from, std::int64_t i) {
  char digits[24];
  const auto [endAt, failure] = std::to_chars(digits, digits + sizeof digits, i);
  (void)failure;
  const std::size_t n = std::size_t(endAt - digits);
  static constexpr std::string_view kA = "{\"f\":";
  static constexpr std::string_view kB = ",\"x\":\"";
  static constexpr std::string_view kC = "\"}";
  from += kA;
  from.append(digits, n);
  from += kB;
  from.append(kFloodZeile - 1 - kA.size() - n - kB.size() - kC.size(), 'x');
  from += kC;
}

// The page's part of a driver command: "rtt 2000" becomes {"b":"rtt","n":2000}, "hin 1048576 5"
// {"b":"hin","g":1048576,"n":5}, "flut 1000000" {"b":"flut","n":1000000} and "schema 1m 10"
// {"b":"schema","a":"1m","n":10}, "seite editor.html" {"b":"seite","a":"editor.html"} and "tippen"
// {"b":"tippen"}. Nothing for a command the native end carries out itself or does
// not know.
inline std::optional<std::string> seitenCommand(std::string_view zeile) {
  std::vector<std::string_view> w;
  while (!zeile.empty()) {
    const auto emptyIt = zeile.find(' ');
    if (emptyIt != 0) w.push_back(zeile.substr(0, emptyIt));
    if (emptyIt == std::string_view::npos) break;
    zeile.remove_prefix(emptyIt + 1);
  }
  auto number = [](std::string_view z) {
    for (char c : z) {
      if (c < '0' || c > '9') return std::string("0");
    }
    return z.empty() ? std::string("0") : std::string(z);
  };
  if (w.size() == 2 && (w[0] == "rtt" || w[0] == "flut")) {
    return "{\"b\":\"" + std::string(w[0]) + "\",\"n\":" + number(w[1]) + "}";
  }
  if (w.size() == 3 && w[0] == "hin") {
    return "{\"b\":\"hin\",\"g\":" + number(w[1]) + ",\"n\":" + number(w[2]) + "}";
  }
  if (w.size() == 1 && w[0] == "tippen") return std::string("{\"b\":\"tippen\"}");
  if (w.size() == 2 && w[0] == "seite") {
    return "{\"b\":\"seite\",\"a\":" + jsonString(w[1]) + "}";
  }
  if (w.size() == 3 && w[0] == "schema") {
    return "{\"b\":\"schema\",\"a\":" + jsonString(w[1]) + ",\"n\":" + number(w[2]) + "}";
  }
  return std::nullopt;
}

// A large message from the native end: {"b":"her","d":"..."}, `bytes` long in all, written the
// way a core writes note text: mostly words, with the odd escaped quote and line break.
inline std::string herPayload(std::size_t bytes) {
  static constexpr std::string_view kHead = "{\"b\":\"her\",\"d\":\"";
  static constexpr std::string_view kFuss = "\"}";
  static constexpr std::string_view kPattern =
      "Lorem ipsum dolor sit amet, \\\"consectetur\\\" adipiscing elit, sed do eiusmod.\\n";
  std::string from(kHead);
  const std::size_t target =
      bytes > kHead.size() + kFuss.size() ? bytes - kFuss.size() : from.size();
  from.reserve(bytes);
  while (from.size() + kPattern.size() <= target) from += kPattern;
  from.append(target - from.size(), 'x');
  from += kFuss;
  return from;
}

}  // namespace wivo::bench
