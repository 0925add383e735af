#pragma once

// What the fuzz targets share: how a check fails, and the reference readings the host's own code is
// compared with. The checks live in headers so that the unit build replays the seeds and every
// reproducer through exactly the code the fuzzers run.

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <simdjson.h>

#include <charconv>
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

// The host reads JSON with one library; the reference reading uses another, so that the two only
// agree where the JSON grammar does.
using RefDokument = rapidjson::Document;
using RefWert = rapidjson::Value;

// Whether every name and string in `wert` is UTF-8. The reference library lets an escaped low
// surrogate without its high half through as the bytes of a surrogate; the platform's reader the
// host follows refuses such a text, and so does the host.
inline bool texteGueltig(const RefWert& wert) {
  std::vector<const RefWert*> offen{&wert};
  while (!offen.empty()) {
    const RefWert* w = offen.back();
    offen.pop_back();
    if (w->IsString()) {
      if (!istUtf8({w->GetString(), w->GetStringLength()})) return false;
    } else if (w->IsArray()) {
      for (const auto& e : w->GetArray()) offen.push_back(&e);
    } else if (w->IsObject()) {
      for (auto it = w->MemberBegin(); it != w->MemberEnd(); ++it) {
        offen.push_back(&it->name);
        offen.push_back(&it->value);
      }
    }
  }
  return true;
}

// Hands the reference reading's events to its document, with numbers read as the host reads them:
// an integer literal that fits 64 bits stays an exact integer, every other number is read by the C
// library, which rounds exactly. The library's own fast reading is off in the last place, and its
// exact one misreads a zero with a large exponent; integral values such as a hid would differ.
class ExakteZahlen {
 public:
  explicit ExakteZahlen(RefDokument& doc) : doc_(doc) {}
  bool Null() { return doc_.Null(); }
  bool Bool(bool b) { return doc_.Bool(b); }
  bool Int(int i) { return doc_.Int(i); }
  bool Uint(unsigned u) { return doc_.Uint(u); }
  bool Int64(std::int64_t i) { return doc_.Int64(i); }
  bool Uint64(std::uint64_t u) { return doc_.Uint64(u); }
  bool Double(double d) { return doc_.Double(d); }
  bool RawNumber(const char* zahl, rapidjson::SizeType laenge, bool) {
    const std::string_view text(zahl, laenge);
    if (text.find_first_of(".eE") == std::string_view::npos) {
      std::int64_t ganz = 0;
      const auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), ganz);
      if (fehler == std::errc() && ende == text.data() + text.size()) return doc_.Int64(ganz);
    }
    return doc_.Double(std::strtod(std::string(text).c_str(), nullptr));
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
};

// What the reference reading makes of a text. It cannot tell where the reference library gives up
// on a number: it refuses an exponent beyond the double range even where the number is 0
// ("0e400"), which the grammar allows and the host reads.
enum class Urteil { json, keinJson, offen };

// The bytes are read as they are, so a byte order mark before a JSON text makes it none, as for
// the host's readers (the settings reader removes a mark itself before it reads).
inline Urteil referenzLesen(std::string_view text, RefDokument& doc) {
  // A raw NUL is never valid JSON, but the reference library would take it for the end of input.
  if (text.find('\0') != std::string_view::npos) return Urteil::keinJson;
  constexpr unsigned kArt = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag |
                            rapidjson::kParseNumbersAsStringsFlag;
  rapidjson::MemoryStream strom(text.data(), text.size());
  rapidjson::Reader leser;
  auto erzeugen = [&](RefDokument& ziel) {
    ExakteZahlen zahlen(ziel);
    return !leser.Parse<kArt>(strom, zahlen).IsError();
  };
  doc.Populate(erzeugen);
  if (leser.GetParseErrorCode() == rapidjson::kParseErrorNumberTooBig) return Urteil::offen;
  return !leser.HasParseError() && texteGueltig(doc) ? Urteil::json : Urteil::keinJson;
}

// True when the host's reader refuses `text` for one of its limits rather than for the grammar:
// numbers beyond the 64-bit range (which the reference keeps as doubles) and nesting deeper than
// 1024 levels. Refusing such a text is a choice of limits, not a misreading, so the two readings
// may differ there and nowhere else.
inline bool grenzeDesLesers(std::string_view text) {
  static thread_local simdjson::dom::parser parser;
  simdjson::dom::element e;
  const auto fehler = parser.parse(text.data(), text.size()).get(e);
  return fehler == simdjson::NUMBER_ERROR || fehler == simdjson::DEPTH_ERROR;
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

// The lenient integer reading of a member: an integer gives itself, an integral number its value,
// anything else 0. Nothing where a large number's value is too coarse to compare exactly.
inline std::optional<long long> referenzGanzzahl(const RefWert* wert) {
  if (wert == nullptr || !wert->IsNumber()) return 0;
  if (wert->IsInt64()) return wert->GetInt64();
  const double d = wert->GetDouble();
  if (!std::isfinite(d) || std::trunc(d) != d) return 0;
  if (std::fabs(d) > 9.0e18) return std::nullopt;
  return static_cast<long long>(d);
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
