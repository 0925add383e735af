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
struct LargeInteger {
  std::string digits;
  bool operator==(const LargeInteger&) const = default;
};

// A JSON member value as the host reads it leniently: strings, booleans and numbers are kept,
// every other type (null, array, object) reads as "something else". Integers keep all their
// digits, however many, since numbers such as a question's hid must come back exactly as they
// were sent.
using Value = std::variant<std::monostate, bool, double, std::string, long long, LargeInteger>;
using JsonObject = std::map<std::string, Value, std::less<>>;

// The member as a text, or the empty text when it is missing or not a string.
std::string textOr(const JsonObject& object, std::string_view name, std::string_view fallback = {});
std::optional<std::string> textOf(const JsonObject& object, std::string_view name);
bool trueOr(const JsonObject& object, std::string_view name, bool fallback = false);

// An integral JSON number as the JSON text to write it back with: an integer literal keeps all its
// digits, another integral value (5.0, 1e20) is written as the integer it is, beyond 64 bits in
// the shortest form that reads back as the same double. Anything else (a fraction, infinity, no
// number) gives nothing.
std::optional<std::string> integerText(const JsonObject& object, std::string_view name);

// Reads a JSON text whose top level must be an object. Nothing when it is not valid JSON or not an
// object. Every text that JavaScript's JSON.parse reads is valid JSON here (json_leser.h tells
// what its unusual values read as). Members that are objects keep their nested object in
// `nested` under their name.
struct ReadObject {
  JsonObject values;
  std::map<std::string, JsonObject, std::less<>> nested;
};
std::optional<ReadObject> readObject(std::string_view json);

// True when `text` is exactly one JSON value (any type), with optional white space around it.
bool isJsonValue(std::string_view text);
// How many readable bytes must follow a text handed to isJsonValuePadded.
inline constexpr std::size_t kJsonPadding = 64;
// The same for a text followed by kJsonPadding readable bytes: checked where it lies, without a
// copy.
bool isJsonValuePadded(std::string_view text);

// Compact JSON writers. Nothing when a text is not valid UTF-8.
std::optional<std::string> jsonText(std::string_view text);
std::optional<std::string> jsonTextList(const std::vector<std::string>& texts);

}  // namespace wivo
