/*
 * Parses JSON with simdjson and copies the result into a tree of Json values that owns its
 * strings, so nothing refers to the parser once readIn returns. Lookups hand out references into
 * that tree or to one shared missing value, which lets them chain; a reference into the tree lasts
 * no longer than the tree. jsonString goes the other way, for a single text.
 */
#include "tests/support/json_dom.h"

#include <simdjson.h>

#include <cstdio>

namespace wivo::support {

namespace {

// A static value, so that a failed lookup can return a reference that outlives the call.
const Json& emptyIt() {
  static const Json nothing;
  return nothing;
}

}  // namespace

struct JsonSetup {
  static Json from(simdjson::dom::element e) {
    Json j;
    switch (e.type()) {
      case simdjson::dom::element_type::ARRAY: {
        Json::List l;
        for (auto kind : e.get_array()) l.push_back(from(kind));
        j.value_ = std::move(l);
        break;
      }
      case simdjson::dom::element_type::OBJECT: {
        Json::Object o;
        for (auto field : e.get_object()) o.emplace_back(std::string(field.key), from(field.value));
        j.value_ = std::move(o);
        break;
      }
      // Integers become doubles too, so beyond 2^53 they may be rounded: 9007199254740993 is held
      // as 9007199254740992.
      case simdjson::dom::element_type::INT64:
        j.value_ = static_cast<double>(e.get_int64().value_unsafe());
        break;
      case simdjson::dom::element_type::UINT64:
        j.value_ = static_cast<double>(e.get_uint64().value_unsafe());
        break;
      case simdjson::dom::element_type::DOUBLE:
        j.value_ = e.get_double().value_unsafe();
        break;
      case simdjson::dom::element_type::STRING:
        j.value_ = std::string(e.get_string().value_unsafe());
        break;
      case simdjson::dom::element_type::BOOL:
        j.value_ = e.get_bool().value_unsafe();
        break;
      case simdjson::dom::element_type::NULL_VALUE:
        // Kept apart from the default monostate, so a member that is null differs from one that is
        // missing.
        j.value_ = nullptr;
        break;
    }
    return j;
  }
};

std::optional<Json> Json::readIn(std::string_view text) {
  simdjson::dom::parser parser;
  // simdjson may read past the end of its input, so it gets a padded copy.
  simdjson::padded_string duplicate(text);
  simdjson::dom::element root;
  if (parser.parse(duplicate).get(root) != simdjson::SUCCESS) return std::nullopt;
  return JsonSetup::from(root);
}

std::optional<double> Json::number() const {
  if (auto* z = std::get_if<double>(&value_)) return *z;
  return std::nullopt;
}

std::optional<bool> Json::yes() const {
  if (auto* b = std::get_if<bool>(&value_)) return *b;
  return std::nullopt;
}

const Json& Json::operator[](std::string_view name) const {
  if (auto* o = object()) {
    // With a duplicate name the first member wins.
    for (auto& [key, value] : *o) {
      if (key == name) return value;
    }
  }
  return emptyIt();
}

const Json& Json::operator[](std::size_t i) const {
  if (auto* l = list(); l && i < l->size()) return (*l)[i];
  return emptyIt();
}

std::optional<std::vector<std::string>> Json::texts() const {
  auto* l = list();
  if (!l) return std::nullopt;
  std::vector<std::string> out;
  for (auto& e : *l) {
    // One element of another type voids the whole result, while an empty list gives an empty
    // vector.
    if (!e.isText()) return std::nullopt;
    out.push_back(e.text());
  }
  return out;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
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
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace wivo::support
