/*
 * Parses JSON with simdjson and copies the result into a tree of Json values that owns all its
 * data, so nothing refers to the parser once lesen returns. The accessors answer a wrong kind or a
 * missing entry with nullopt or a shared empty value instead of failing. jsonString goes the other
 * way and quotes a text as a JSON string.
 */
#include "tests/support/json_dom.h"

#include <simdjson.h>

#include <cstdio>

namespace wivo::support {

namespace {

// Static, so that the lookups can return a reference to it. A chain such as j["a"][2] needs no
// check in between when "a" is missing.
const Json& leer() {
  static const Json nichts;
  return nichts;
}

}  // namespace

struct JsonAufbau {
  static Json aus(simdjson::dom::element e) {
    Json j;
    switch (e.type()) {
      case simdjson::dom::element_type::ARRAY: {
        Json::Liste l;
        for (auto kind : e.get_array()) l.push_back(aus(kind));
        j.wert_ = std::move(l);
        break;
      }
      case simdjson::dom::element_type::OBJECT: {
        Json::Objekt o;
        // Keeps the order of the fields and also repeated names; lookup by name takes the first,
        // so {"a":1,"a":2} gives 1 for "a".
        for (auto feld : e.get_object()) o.emplace_back(std::string(feld.key), aus(feld.value));
        j.wert_ = std::move(o);
        break;
      }
      case simdjson::dom::element_type::INT64:
        // Numbers of all three kinds become double, which is exact for integers up to 2^53:
        // 9007199254740993 reads as 9007199254740992.
        j.wert_ = static_cast<double>(e.get_int64().value_unsafe());
        break;
      case simdjson::dom::element_type::UINT64:
        j.wert_ = static_cast<double>(e.get_uint64().value_unsafe());
        break;
      case simdjson::dom::element_type::DOUBLE:
        j.wert_ = e.get_double().value_unsafe();
        break;
      case simdjson::dom::element_type::STRING:
        j.wert_ = std::string(e.get_string().value_unsafe());
        break;
      case simdjson::dom::element_type::BOOL:
        j.wert_ = e.get_bool().value_unsafe();
        break;
      case simdjson::dom::element_type::NULL_VALUE:
        j.wert_ = nullptr;
        break;
    }
    return j;
  }
};

std::optional<Json> Json::lesen(std::string_view text) {
  simdjson::dom::parser parser;
  // simdjson reads past the end of its input, so the text is copied into a buffer with the padding
  // it needs.
  simdjson::padded_string kopie(text);
  simdjson::dom::element wurzel;
  if (parser.parse(kopie).get(wurzel) != simdjson::SUCCESS) return std::nullopt;
  return JsonAufbau::aus(wurzel);
}

std::optional<double> Json::zahl() const {
  if (auto* z = std::get_if<double>(&wert_)) return *z;
  return std::nullopt;
}

std::optional<bool> Json::wahr() const {
  if (auto* b = std::get_if<bool>(&wert_)) return *b;
  return std::nullopt;
}

const Json& Json::operator[](std::string_view name) const {
  if (auto* o = objekt()) {
    for (auto& [schluessel, wert] : *o) {
      if (schluessel == name) return wert;
    }
  }
  return leer();
}

const Json& Json::operator[](std::size_t i) const {
  if (auto* l = liste(); l && i < l->size()) return (*l)[i];
  return leer();
}

std::optional<std::vector<std::string>> Json::texte() const {
  auto* l = liste();
  if (!l) return std::nullopt;
  std::vector<std::string> out;
  for (auto& e : *l) {
    // All or nothing: ["a", 1] gives nullopt, while an empty list gives an empty vector.
    if (!e.istText()) return std::nullopt;
    out.push_back(e.text());
  }
  return out;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  // Unsigned, because as a signed char a UTF-8 byte such as 0xC3 would be negative and count as a
  // control character below. Such bytes pass through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char puffer[8];
          std::snprintf(puffer, sizeof puffer, "\\u%04x", c);
          out += puffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace wivo::support
