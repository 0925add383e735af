/*
 * Reads and writes JSON for the host. Reading tries simdjson first and hands a text it rejects to
 * json_voll, so a rejection by simdjson alone is not the final answer. Parsed values are copied
 * into strings and maps of the host's own, because simdjson's elements point into buffers that the
 * next parse on the same thread overwrites. Writing goes through a rapidjson buffer.
 */
#include "util/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "util/json_backend.h"
#include "util/json_leser.h"

namespace wivo {

// One parser per thread, so its buffers are reused without locking. Finish with an element before
// calling anything else that parses on this thread.
simdjson::dom::parser& jsonParser() {
  static thread_local simdjson::dom::parser p;
  return p;
}

namespace {

// 32 MiB (33554432 bytes), compared with the length of the text just checked.
constexpr std::size_t kBehaltenBis = std::size_t{32} << 20;

// value_unsafe() skips the error check, which is allowed here because each case has already
// established the type.
Wert wertVon(simdjson::dom::element e) {
  switch (e.type()) {
    case simdjson::dom::element_type::STRING:
      return std::string(std::string_view(e.get_string().value_unsafe()));
    case simdjson::dom::element_type::BOOL:
      return e.get_bool().value_unsafe();
    case simdjson::dom::element_type::INT64:
      return static_cast<long long>(e.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64: {
      const std::uint64_t u = e.get_uint64().value_unsafe();
      // 9223372036854775807 still fits long long; 9223372036854775808 does not and is kept as its
      // digits.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) {
        return static_cast<long long>(u);
      }
      return GrosseGanzzahl{std::to_string(u)};
    }
    case simdjson::dom::element_type::DOUBLE:
      return e.get_double().value_unsafe();
    default:
      return std::monostate{};
  }
}

JsonObjekt objektVon(simdjson::dom::object o) {
  JsonObjekt werte;
  // With a repeated key the last value wins, as in JSON.parse.
  for (auto field : o) werte.insert_or_assign(std::string(field.key), wertVon(field.value));
  return werte;
}

}  // namespace

std::string textOder(const JsonObjekt& objekt, std::string_view name, std::string_view vorgabe) {
  auto t = textVon(objekt, name);
  return t ? std::move(*t) : std::string(vorgabe);
}

std::optional<std::string> textVon(const JsonObjekt& objekt, std::string_view name) {
  auto it = objekt.find(name);
  if (it == objekt.end()) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&it->second)) return *s;
  return std::nullopt;
}

bool wahrOder(const JsonObjekt& objekt, std::string_view name, bool vorgabe) {
  auto it = objekt.find(name);
  if (it == objekt.end()) return vorgabe;
  if (auto* b = std::get_if<bool>(&it->second)) return *b;
  // A member of another type gives the default too: the text "true" or the number 1 is not taken
  // as a boolean.
  return vorgabe;
}

std::optional<std::string> ganzzahlText(const JsonObjekt& objekt, std::string_view name) {
  auto it = objekt.find(name);
  if (it == objekt.end()) return std::nullopt;
  if (auto* n = std::get_if<long long>(&it->second)) return std::to_string(*n);
  if (auto* g = std::get_if<GrosseGanzzahl>(&it->second)) return g->ziffern;
  auto* d = std::get_if<double>(&it->second);
  // Only finite doubles without a fraction go on: 5.0 passes and becomes "5" below, 5.5 gives
  // nothing.
  if (!d || !std::isfinite(*d) || std::trunc(*d) != *d) return std::nullopt;
  // -2^63 and 2^63 are exact doubles; everything in between converts exactly.
  if (*d >= -9223372036854775808.0 && *d < 9223372036854775808.0) {
    return std::to_string(static_cast<long long>(*d));
  }
  char puffer[32];
  // The shortest form of a double needs at most 24 characters, so the buffer suffices. 1e20 comes
  // out as "1e+20".
  const auto ergebnis = std::to_chars(puffer, puffer + sizeof puffer, *d);
  return std::string(puffer, ergebnis.ptr);
}

std::optional<GelesenesObjekt> objektLesen(std::string_view json) {
  simdjson::dom::element wurzel;
  // get() returns an error code, so a true condition means failure. Valid JSON with another top
  // level is refused below without a second reading.
  if (jsonParser().parse(json.data(), json.size()).get(wurzel)) return json_voll::objektLesen(json);
  simdjson::dom::object o;
  if (wurzel.get_object().get(o)) return std::nullopt;
  GelesenesObjekt ergebnis;
  for (auto field : o) {
    std::string name(field.key);
    simdjson::dom::object inneres;
    if (!field.value.get_object().get(inneres)) {
      ergebnis.verschachtelt.insert_or_assign(name, objektVon(inneres));
    } else {
      // Keeps both maps in step when a key repeats: for {"a":{"x":1},"a":2} the nested object of
      // the first "a" must go, since `werte` now holds 2.
      ergebnis.verschachtelt.erase(name);
    }
    // The name is moved here, so this must come after its uses above. A nested object appears in
    // `werte` as monostate; objects nested deeper are not kept.
    ergebnis.werte.insert_or_assign(std::move(name), wertVon(field.value));
  }
  return ergebnis;
}

bool istJsonWert(std::string_view text) {
  simdjson::dom::element wurzel;
  return !jsonParser().parse(text.data(), text.size()).get(wurzel) || json_voll::gueltig(text);
}

// The unpadded parse below reads past the end of the text, so the promised bytes must cover what
// simdjson may touch.
static_assert(kJsonPolster >= simdjson::SIMDJSON_PADDING);

bool istJsonWertGepolstert(std::string_view text) {
  simdjson::dom::element wurzel;
  auto& p = jsonParser();
  // false tells simdjson not to make a padded copy. The verdict is stored before the parser may be
  // replaced, as `wurzel` refers to its buffers.
  const bool gut = !p.parse(text.data(), text.size(), false).get(wurzel);
  // The parser keeps buffers the size of the largest text it has read; after a very large one
  // they are given back rather than held for the rest of the session.
  if (text.size() > kBehaltenBis) p = simdjson::dom::parser();
  return gut || json_voll::gueltig(text);
}

std::optional<std::string> jsonText(std::string_view text) {
  rapidjson::StringBuffer puffer;
  // Room for the two quotes and some escapes: 80 bytes reserve 92. The buffer grows if more are
  // needed.
  puffer.Reserve(text.size() + text.size() / 8 + 2);
  JsonWriter w(puffer);
  if (!w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()))) return std::nullopt;
  return std::string(puffer.GetString(), puffer.GetSize());
}

std::optional<std::string> jsonTextListe(const std::vector<std::string>& texte) {
  rapidjson::StringBuffer puffer;
  JsonWriter w(puffer);
  w.StartArray();
  for (const auto& t : texte) {
    // One text that cannot be written voids the whole list; an empty list gives "[]".
    if (!w.String(t.data(), static_cast<rapidjson::SizeType>(t.size()))) return std::nullopt;
  }
  w.EndArray();
  return std::string(puffer.GetString(), puffer.GetSize());
}

}  // namespace wivo
