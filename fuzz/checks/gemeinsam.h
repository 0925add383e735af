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
inline constexpr std::string_view kSeitenAufruf = "window.wivoEingang(";

// A broken invariant. The fuzzer turns it into a crash; the unit test into a failure that names the
// input file.
struct Verstoss : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Bytes as a readable, bounded excerpt for a failure message.
inline std::string zeige(std::string_view bytes, std::size_t grenze = 160) {
  std::string aus = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < grenze; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\' || c == '"') {
      aus += '\\';
      aus += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      aus += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      aus += hex;
    }
  }
  aus += bytes.size() > grenze ? "\"..." : "\"";
  return aus;
}

[[noreturn]] inline void verletzt(const std::string& was) { throw Verstoss(was); }

// Runs one check as a fuzz target does: a broken invariant aborts with its description.
template <class Pruefung>
int ausfuehren(Pruefung pruefung, const std::uint8_t* daten, std::size_t groesse) {
  try {
    pruefung(std::string_view(reinterpret_cast<const char*>(daten), groesse));
  } catch (const Verstoss& v) {
    std::fprintf(stderr, "invariant broken: %s\n", v.what());
    std::abort();
  }
  return 0;
}

// Strict UTF-8, written independently of the host's validator: no overlong forms, no surrogates,
// nothing beyond U+10FFFF.
inline bool istUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t n;
    unsigned untere = 0x80, obere = 0xBF;  // bounds of the second byte
    if (b0 < 0x80) {
      ++i;
      continue;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      n = 3;
      if (b0 == 0xE0) untere = 0xA0;
      if (b0 == 0xED) obere = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      n = 4;
      if (b0 == 0xF0) untere = 0x90;
      if (b0 == 0xF4) obere = 0x8F;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b1 < untere || b1 > obere) return false;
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
using RefDokument = rapidjson::Document;
using RefWert = rapidjson::Value;

// The reference library refuses two things that JSON.parse reads: numbers beyond a double's range
// and escapes of lone surrogates. Before it reads a text, every number outside strings becomes 0,
// its literal kept aside in order, and every escaped lone surrogate becomes \ufffd, which is what a
// conversion of the script text to UTF-8 makes of it. Neither change turns a text that is no JSON
// into JSON: a number stands where a number stood, an escape where an escape stood.
struct Vorbereitet {
  std::string text;
  std::vector<std::string> zahlen;
};

inline bool istZahlLiteral(std::string_view z) {
  std::size_t i = 0;
  auto ziffern = [&] {
    const std::size_t von = i;
    while (i < z.size() && z[i] >= '0' && z[i] <= '9') ++i;
    return i > von;
  };
  if (i < z.size() && z[i] == '-') ++i;
  if (i < z.size() && z[i] == '0') {
    ++i;
  } else if (!ziffern()) {
    return false;
  }
  if (i < z.size() && z[i] == '.') {
    ++i;
    if (!ziffern()) return false;
  }
  if (i < z.size() && (z[i] == 'e' || z[i] == 'E')) {
    ++i;
    if (i < z.size() && (z[i] == '+' || z[i] == '-')) ++i;
    if (!ziffern()) return false;
  }
  return i == z.size();
}

inline Vorbereitet vorbereiten(std::string_view t) {
  Vorbereitet v;
  v.text.reserve(t.size());
  auto einheit = [&](std::size_t bei) -> long {
    if (bei + 4 > t.size()) return -1;
    char* ende = nullptr;
    const std::string vier(t.substr(bei, 4));
    if (vier.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return -1;
    return std::strtol(vier.c_str(), &ende, 16);
  };
  auto zahlZeichen = [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  bool imText = false;
  std::size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (imText && c == '\\' && i + 1 < t.size()) {
      const long hoch = t[i + 1] == 'u' ? einheit(i + 2) : -1;
      if (hoch >= 0xD800 && hoch <= 0xDFFF) {
        const bool paar = hoch <= 0xDBFF && i + 8 <= t.size() && t.substr(i + 6, 2) == "\\u" &&
                          einheit(i + 8) >= 0xDC00 && einheit(i + 8) <= 0xDFFF;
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
    } else if (!imText && (c == '-' || (c >= '0' && c <= '9'))) {
      std::size_t ende = i;
      while (ende < t.size() && zahlZeichen(t[ende])) ++ende;
      const std::string_view lauf = t.substr(i, ende - i);
      if (istZahlLiteral(lauf)) {
        v.zahlen.emplace_back(lauf);
        v.text.push_back('0');
      } else {
        v.text.append(lauf);
      }
      i = ende;
    } else {
      if (c == '"') imText = !imText;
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
class ExakteZahlen {
 public:
  ExakteZahlen(RefDokument& doc, const std::vector<std::string>& zahlen)
      : doc_(doc), zahlen_(zahlen) {}
  bool Null() { return doc_.Null(); }
  bool Bool(bool b) { return doc_.Bool(b); }
  bool Int(int i) { return doc_.Int(i); }
  bool Uint(unsigned u) { return doc_.Uint(u); }
  bool Int64(std::int64_t i) { return doc_.Int64(i); }
  bool Uint64(std::uint64_t u) { return doc_.Uint64(u); }
  bool Double(double d) { return doc_.Double(d); }
  bool RawNumber(const char* zahl, rapidjson::SizeType laenge, bool) {
    // Only a text that is no JSON can hold a number that was not set aside.
    if (naechste_ == zahlen_.size()) return false;
    const std::string& text = zahlen_[naechste_++];
    static_cast<void>(zahl);
    static_cast<void>(laenge);
    if (text.find_first_of(".eE") == std::string::npos) {
      std::int64_t ganz = 0;
      const auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), ganz);
      if (fehler == std::errc() && ende == text.data() + text.size()) return doc_.Int64(ganz);
    }
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
    return doc_.Double(::strtod_l(text.c_str(), nullptr, c));
  }
  bool String(const char* s, rapidjson::SizeType laenge, bool kopie) {
    return doc_.String(s, laenge, kopie);
  }
  bool StartObject() { return doc_.StartObject(); }
  bool Key(const char* s, rapidjson::SizeType laenge, bool kopie) {
    return doc_.Key(s, laenge, kopie);
  }
  bool EndObject(rapidjson::SizeType anzahl) { return doc_.EndObject(anzahl); }
  bool StartArray() { return doc_.StartArray(); }
  bool EndArray(rapidjson::SizeType anzahl) { return doc_.EndArray(anzahl); }

 private:
  RefDokument& doc_;
  const std::vector<std::string>& zahlen_;
  std::size_t naechste_ = 0;
};

// What the reference reading makes of a text.
enum class Urteil { json, keinJson };

// The bytes are read as they are, so a byte order mark before a JSON text makes it none, as for
// the host's readers (the settings reader removes a mark itself before it reads).
inline Urteil referenzLesen(std::string_view text, RefDokument& doc) {
  // A raw NUL is never valid JSON, but the reference library would take it for the end of input.
  if (text.find('\0') != std::string_view::npos || !istUtf8(text)) return Urteil::keinJson;
  const Vorbereitet v = vorbereiten(text);
  constexpr unsigned kArt = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag |
                            rapidjson::kParseNumbersAsStringsFlag;
  rapidjson::MemoryStream strom(v.text.data(), v.text.size());
  rapidjson::Reader leser;
  auto erzeugen = [&](RefDokument& ziel) {
    ExakteZahlen zahlen(ziel, v.zahlen);
    return !leser.Parse<kArt>(strom, zahlen).IsError();
  };
  doc.Populate(erzeugen);
  return leser.HasParseError() ? Urteil::keinJson : Urteil::json;
}

// The member `name` of an object as a reader that keeps the last of repeated names sees it.
inline const RefWert* letztesMitglied(const RefWert& objekt, std::string_view name) {
  const RefWert* gefunden = nullptr;
  for (auto it = objekt.MemberBegin(); it != objekt.MemberEnd(); ++it) {
    if (std::string_view(it->name.GetString(), it->name.GetStringLength()) == name) {
      gefunden = &it->value;
    }
  }
  return gefunden;
}

inline std::string_view alsText(const RefWert& wert) {
  return {wert.GetString(), wert.GetStringLength()};
}

// The lenient integer reading of a member, as a key that compares values: "0" for anything that
// is no integral number (JavaScript's Number.isInteger: infinity is none), the integer itself
// within 64 bits, and beyond them the double it reads as.
inline std::string referenzGanzzahl(const RefWert* wert) {
  if (wert == nullptr || !wert->IsNumber()) return "0";
  if (wert->IsInt64()) return std::to_string(wert->GetInt64());
  const double d = wert->GetDouble();
  if (!std::isfinite(d) || std::trunc(d) != d) return "0";
  if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
    return std::to_string(static_cast<long long>(d));
  }
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", d);
  return text;
}

// Splits at every occurrence of `trenner`; n separators give n + 1 parts.
inline std::vector<std::string_view> teilen(std::string_view text, char trenner) {
  std::vector<std::string_view> teile;
  std::size_t anfang = 0;
  for (;;) {
    const std::size_t ende = text.find(trenner, anfang);
    if (ende == std::string_view::npos) {
      teile.push_back(text.substr(anfang));
      return teile;
    }
    teile.push_back(text.substr(anfang, ende - anfang));
    anfang = ende + 1;
  }
}

}  // namespace wivo::fuzz
