/*
 * Reads JSON into values the host owns, looks members up in them, and writes texts back as JSON.
 * Reading tries this thread's simdjson parser first, and a text it turns down goes to json_full,
 * whose answer then counts. Members are copied out of the parsed document, so a result outlives
 * the next parse. Writing goes through rapidjson and gives nothing once a text fails its encoding
 * check.
 */
#include "util/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "util/json_backend.h"
#include "util/json_reader.h"

namespace wivo {

simdjson::dom::parser& jsonParser() {
  static thread_local simdjson::dom::parser p;
  return p;
}

namespace {

// 32 MiB, or 33554432 bytes.
constexpr std::size_t kKeepUntil = std::size_t{32} << 20;

// The unchecked getters are allowed because each case has already established the type.
Value valueOf(simdjson::dom::element e) {
  switch (e.type()) {
    case simdjson::dom::element_type::STRING:
      return std::string(std::string_view(e.get_string().value_unsafe()));
    case simdjson::dom::element_type::BOOL:
      return e.get_bool().value_unsafe();
    case simdjson::dom::element_type::INT64:
      return static_cast<long long>(e.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64: {
      const std::uint64_t u = e.get_uint64().value_unsafe();
      // 9223372036854775807 still fits long long; 9223372036854775808 is kept as digits.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) {
        return static_cast<long long>(u);
      }
      return LargeInteger{std::to_string(u)};
    }
    case simdjson::dom::element_type::DOUBLE:
      return e.get_double().value_unsafe();
    default:
      return std::monostate{};
  }
}

JsonObject objectOf(simdjson::dom::object o) {
  JsonObject values;
  // When a name repeats, its last value wins.
  for (auto field : o) values.insert_or_assign(std::string(field.key), valueOf(field.value));
  return values;
}

}  // namespace

std::string textOr(const JsonObject& object, std::string_view name, std::string_view fallback) {
  auto t = textOf(object, name);
  return t ? std::move(*t) : std::string(fallback);
}

std::optional<std::string> textOf(const JsonObject& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&it->second)) return *s;
  return std::nullopt;
}

bool trueOr(const JsonObject& object, std::string_view name, bool fallback) {
  auto it = object.find(name);
  if (it == object.end()) return fallback;
  if (auto* b = std::get_if<bool>(&it->second)) return *b;
  return fallback;
}

std::optional<std::string> integerText(const JsonObject& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  if (auto* n = std::get_if<long long>(&it->second)) return std::to_string(*n);
  if (auto* g = std::get_if<LargeInteger>(&it->second)) return g->digits;
  auto* d = std::get_if<double>(&it->second);
  // The finite test is needed because trunc leaves infinity unchanged, so infinity would pass as
  // integral.
  if (!d || !std::isfinite(*d) || std::trunc(*d) != *d) return std::nullopt;
  // -2^63 and 2^63 are exact doubles; everything in between converts exactly.
  if (*d >= -9223372036854775808.0 && *d < 9223372036854775808.0) {
    return std::to_string(static_cast<long long>(*d));
  }
  // Only doubles outside the long long range get here; 1e20 becomes "1e+20". The shortest form of
  // a double needs at most 24 characters.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, *d);
  return std::string(buffer, result.ptr);
}

std::optional<ReadObject> readObject(std::string_view json) {
  simdjson::dom::element root;
  if (jsonParser().parse(json.data(), json.size()).get(root)) return json_full::readObject(json);
  simdjson::dom::object o;
  if (root.get_object().get(o)) return std::nullopt;
  ReadObject result;
  for (auto field : o) {
    std::string name(field.key);
    simdjson::dom::object inner;
    // `get` returns an error code, so the negation means the member is an object.
    if (!field.value.get_object().get(inner)) {
      result.nested.insert_or_assign(name, objectOf(inner));
    } else {
      // Keeps `nested` in step with `values` for repeated names: in {"a":{"x":1},"a":2} the later
      // 2 must remove the object stored for the first "a".
      result.nested.erase(name);
    }
    result.values.insert_or_assign(std::move(name), valueOf(field.value));
  }
  return result;
}

bool isJsonValue(std::string_view text) {
  simdjson::dom::element root;
  return !jsonParser().parse(text.data(), text.size()).get(root) || json_full::valid(text);
}

static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);

bool isJsonValuePadded(std::string_view text) {
  simdjson::dom::element root;
  auto& p = jsonParser();
  // The false tells simdjson not to copy the text for padding, so it may read past the end; hence
  // the caller's duty to provide kJsonPadding bytes.
  const bool good = !p.parse(text.data(), text.size(), false).get(root);
  // The parser keeps buffers the size of the largest text it has read; after a very large one
  // they are given back rather than held for the rest of the session.
  if (text.size() > kKeepUntil) p = simdjson::dom::parser();
  return good || json_full::valid(text);
}

std::optional<std::string> jsonText(std::string_view text) {
  rapidjson::StringBuffer buffer;
  // Room for the two quotes and some escapes: 80 bytes reserve 80 + 10 + 2 = 92. The buffer still
  // grows if more are escaped.
  buffer.Reserve(text.size() + text.size() / 8 + 2);
  JsonWriter w(buffer);
  if (!w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()))) return std::nullopt;
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::optional<std::string> jsonTextList(const std::vector<std::string>& texts) {
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartArray();
  for (const auto& t : texts) {
    // One invalid text gives up the whole list, never a shortened one; an empty list gives "[]".
    if (!w.String(t.data(), static_cast<rapidjson::SizeType>(t.size()))) return std::nullopt;
  }
  w.EndArray();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace wivo
