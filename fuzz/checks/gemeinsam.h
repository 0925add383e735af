#pragma once

// What the fuzz targets share: how a check fails, and the reference readings the host's own code is
// compared with. The checks live in headers so that the unit build replays the seeds and every
// reproducer through exactly the code the fuzzers run.

#include <locale.h>
#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <simdjson.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wivo::fuzz {

inline constexpr auto kOk = simdjson::SUCCESS;

// Every text the host hands to the page is the argument of this call.
inline constexpr std::string_view kSeitenCall = "window.wivoEingang(";

// A broken invariant. The fuzzer turns it into a crash; the unit test into a failure that names the
// input file.
struct Violation : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Bytes as a readable, bounded excerpt for a failure message.
inline std::string show(std::string_view bytes, std::size_t limit = 160) {
  std::string from = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\' || c == '"') {
      from += '\\';
      from += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      from += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      from += hex;
    }
  }
  from += bytes.size() > limit ? "\"..." : "\"";
  return from;
}

[[noreturn]] inline void violated(const std::string& was) { throw Violation(was); }

// Runs one check as a fuzz target does: a broken invariant aborts with its description.
template <class Check>
int run(Check check, const std::uint8_t* blob, std::size_t groesse) {
  try {
    check(std::string_view(reinterpret_cast<const char*>(blob), groesse));
  } catch (const Violation& v) {
    std::fprintf(stderr, "invariant broken: %s\n", v.what());
    std::abort();
  }
  return 0;
}

// Strict UTF-8, written independently of the host's validator: no overlong forms, no surrogates,
// nothing beyond U+10FFFF.
inline bool isUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t n;
    unsigned lower = 0x80, upper = 0xBF;  // bounds of the second byte
    if (b0 < 0x80) {
      ++i;
      continue;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      n = 3;
      if (b0 == 0xE0) lower = 0xA0;
      if (b0 == 0xED) upper = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      n = 4;
      if (b0 == 0xF0) lower = 0x90;
      if (b0 == 0xF4) upper = 0x8F;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b1 < lower || b1 > upper) return false;
    for (std::size_t k = 2; k < n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    i += n;
  }
  return true;
}

// The host reads JSON with one library and its own reader for what that one refuses; the
// reference reading uses another library, so that they only agree where the JSON grammar does.
using RefDocument = rapidjson::Document;
using RefValue = rapidjson::Value;

// The reference library refuses two things that JSON.parse reads: numbers beyond a double's range
// and escapes of lone surrogates. Before it reads a text, every number outside strings becomes 0,
// its literal kept aside in order, and every escaped lone surrogate becomes \ufffd, which is what a
// conversion of the script text to UTF-8 makes of it. Neither change turns a text that is no JSON
// into JSON: a number stands where a number stood, an escape where an escape stood.
struct Prepared {
  std::string text;
  std::vector<std::string> numbers;
};

inline bool isNumberLiteral(std::string_view z) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t of = i;
    while (i < z.size() && z[i] >= '0' && z[i] <= '9') ++i;
    return i > of;
  };
  if (i < z.size() && z[i] == '-') ++i;
  if (i < z.size() && z[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < z.size() && z[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < z.size() && (z[i] == 'e' || z[i] == 'E')) {
    ++i;
    if (i < z.size() && (z[i] == '+' || z[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == z.size();
}

inline Prepared prepare(std::string_view t) {
  Prepared v;
  v.text.reserve(t.size());
  auto unit = [&](std::size_t at) -> long {
    if (at + 4 > t.size()) return -1;
    char* endAt = nullptr;
    const std::string vier(t.substr(at, 4));
    if (vier.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return -1;
    return std::strtol(vier.c_str(), &endAt, 16);
  };
  auto numberChar = [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  bool inText = false;
  std::size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (inText && c == '\\' && i + 1 < t.size()) {
      const long high = t[i + 1] == 'u' ? unit(i + 2) : -1;
      if (high >= 0xD800 && high <= 0xDFFF) {
        const bool paar = high <= 0xDBFF && i + 8 <= t.size() && t.substr(i + 6, 2) == "\\u" &&
                          unit(i + 8) >= 0xDC00 && unit(i + 8) <= 0xDFFF;
        if (paar) {
          v.text.append(t.substr(i, 12));
          i += 12;
        } else {
          v.text.append("\\ufffd");
          i += 6;
        }
      } else {
        v.text.append(t.substr(i, 2));
        i += 2;
      }
    } else if (!inText && (c == '-' || (c >= '0' && c <= '9'))) {
      std::size_t endAt = i;
      while (endAt < t.size() && numberChar(t[endAt])) ++endAt;
      const std::string_view run = t.substr(i, endAt - i);
      if (isNumberLiteral(run)) {
        v.numbers.emplace_back(run);
        v.text.push_back('0');
      } else {
        v.text.append(run);
      }
      i = endAt;
    } else {
      if (c == '"') inText = !inText;
      v.text.push_back(c);
      ++i;
    }
  }
  return v;
}

// Hands the reference reading's events to its document, with each number read from its literal as
// JavaScript reads it: an integer literal that fits 64 bits stays an exact integer, every other
// number is read by the C library, which rounds exactly and gives infinity or zero beyond a
// double's range. The library's own fast reading is off in the last place; integral values such as
// a hid would differ.
class ExactNumbers {
 public:
  ExactNumbers(RefDocument& doc, const std::vector<std::string>& numbers)
      : doc_(doc), numbers_(numbers) {}
  bool Null() { return doc_.Null(); }
  bool Bool(bool b) { return doc_.Bool(b); }
  bool Int(int i) { return doc_.Int(i); }
  bool Uint(unsigned u) { return doc_.Uint(u); }
  bool Int64(std::int64_t i) { return doc_.Int64(i); }
  bool Uint64(std::uint64_t u) { return doc_.Uint64(u); }
  bool Double(double d) { return doc_.Double(d); }
  bool RawNumber(const char* number, rapidjson::SizeType length, bool) {
    // Only a text that is no JSON can hold a number that was not set aside.
    if (next_ == numbers_.size()) return false;
    const std::string& text = numbers_[next_++];
    static_cast<void>(number);
    static_cast<void>(length);
    if (text.find_first_of(".eE") == std::string::npos) {
      std::int64_t whole = 0;
      const auto [endAt, failure] = std::from_chars(text.data(), text.data() + text.size(), whole);
      if (failure == std::errc() && endAt == text.data() + text.size()) return doc_.Int64(whole);
    }
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
    return doc_.Double(::strtod_l(text.c_str(), nullptr, c));
  }
  bool String(const char* s, rapidjson::SizeType length, bool duplicate) {
    return doc_.String(s, length, duplicate);
  }
  bool StartObject() { return doc_.StartObject(); }
  bool Key(const char* s, rapidjson::SizeType length, bool duplicate) {
    return doc_.Key(s, length, duplicate);
  }
  bool EndObject(rapidjson::SizeType howMany) { return doc_.EndObject(howMany); }
  bool StartArray() { return doc_.StartArray(); }
  bool EndArray(rapidjson::SizeType howMany) { return doc_.EndArray(howMany); }

 private:
  RefDocument& doc_;
  const std::vector<std::string>& numbers_;
  std::size_t next_ = 0;
};

// What the reference reading makes of a text.
enum class Verdict { json, noJson };

// The bytes are read as they are, so a byte order mark before a JSON text makes it none, as for
// the host's readers (the settings reader removes a mark itself before it reads).
inline Verdict readReference(std::string_view text, RefDocument& doc) {
  // A raw NUL is never valid JSON, but the reference library would take it for the end of input.
  if (text.find('\0') != std::string_view::npos || !isUtf8(text)) return Verdict::noJson;
  const Prepared v = prepare(text);
  constexpr unsigned kArt = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag |
                            rapidjson::kParseNumbersAsStringsFlag;
  rapidjson::MemoryStream stream(v.text.data(), v.text.size());
  rapidjson::Reader reader;
  auto make = [&](RefDocument& target) {
    ExactNumbers numbers(target, v.numbers);
    return !reader.Parse<kArt>(stream, numbers).IsError();
  };
  doc.Populate(make);
  return reader.HasParseError() ? Verdict::noJson : Verdict::json;
}

// The member `name` of an object as a reader that keeps the last of repeated names sees it.
inline const RefValue* lastMember(const RefValue& object, std::string_view name) {
  const RefValue* found = nullptr;
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    if (std::string_view(it->name.GetString(), it->name.GetStringLength()) == name) {
      found = &it->value;
    }
  }
  return found;
}

inline std::string_view asText(const RefValue& value) {
  return {value.GetString(), value.GetStringLength()};
}

// The lenient integer reading of a member, as a key that compares values: "0" for anything that
// is no integral number (JavaScript's Number.isInteger: infinity is none), the integer itself
// within 64 bits, and beyond them the double it reads as.
inline std::string referenceInteger(const RefValue* value) {
  if (value == nullptr || !value->IsNumber()) return "0";
  if (value->IsInt64()) return std::to_string(value->GetInt64());
  const double d = value->GetDouble();
  if (!std::isfinite(d) || std::trunc(d) != d) return "0";
  if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
    return std::to_string(static_cast<long long>(d));
  }
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", d);
  return text;
}

// Splits at every occurrence of `separator`; n separators give n + 1 parts.
inline std::vector<std::string_view> share(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t opening = 0;
  for (;;) {
    const std::size_t endAt = text.find(separator, opening);
    if (endAt == std::string_view::npos) {
      parts.push_back(text.substr(opening));
      return parts;
    }
    parts.push_back(text.substr(opening, endAt - opening));
    opening = endAt + 1;
  }
}

}  // namespace wivo::fuzz
