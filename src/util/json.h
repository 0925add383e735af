#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wivo {

// An integer literal beyond the range of long long, kept as its digits (with its minus sign).
struct GrosseGanzzahl {
  std::string ziffern;
  bool operator==(const GrosseGanzzahl&) const = default;
};

// A JSON member value as the host reads it leniently: strings, booleans and numbers are kept,
// every other type (null, array, object) reads as "something else". Integers keep all their
// digits, however many, since numbers such as a question's hid must come back exactly as they
// were sent.
using Wert = std::variant<std::monostate, bool, double, std::string, long long, GrosseGanzzahl>;
using JsonObjekt = std::map<std::string, Wert, std::less<>>;

// The member as a text, or the empty text when it is missing or not a string.
std::string textOder(const JsonObjekt& objekt, std::string_view name,
                     std::string_view vorgabe = {});
std::optional<std::string> textVon(const JsonObjekt& objekt, std::string_view name);
bool wahrOder(const JsonObjekt& objekt, std::string_view name, bool vorgabe = false);

// An integral JSON number as the JSON text to write it back with: an integer literal keeps all its
// digits, another integral value (5.0, 1e20) is written as the integer it is, beyond 64 bits in
// the shortest form that reads back as the same double. Anything else (a fraction, infinity, no
// number) gives nothing.
std::optional<std::string> ganzzahlText(const JsonObjekt& objekt, std::string_view name);

// Reads a JSON text whose top level must be an object. Nothing when it is not valid JSON or not an
// object. Every text that JavaScript's JSON.parse reads is valid JSON here (json_leser.h tells
// what its unusual values read as). Members that are objects keep their nested object in
// `verschachtelt` under their name.
struct GelesenesObjekt {
  JsonObjekt werte;
  std::map<std::string, JsonObjekt, std::less<>> verschachtelt;
};
std::optional<GelesenesObjekt> objektLesen(std::string_view json);

// True when `text` is exactly one JSON value (any type), with optional white space around it.
bool istJsonWert(std::string_view text);
// How many readable bytes must follow a text handed to istJsonWertGepolstert.
inline constexpr std::size_t kJsonPolster = 64;
// The same for a text followed by kJsonPolster readable bytes: checked where it lies, without a
// copy.
bool istJsonWertGepolstert(std::string_view text);

// Compact JSON writers. Nothing when a text is not valid UTF-8.
std::optional<std::string> jsonText(std::string_view text);
std::optional<std::string> jsonTextListe(const std::vector<std::string>& texte);

}  // namespace wivo
