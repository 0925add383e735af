#pragma once

// JSON as the tests read it: a small document tree where a lookup never fails, and texts written
// as JSON strings.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace wivo::support {

// A JSON value as the tests read it: lookups on a missing member or on another type give a value
// that is `missing()`, so a chain of lookups never fails.
class Json {
 public:
  using List = std::vector<Json>;
  using Object = std::vector<std::pair<std::string, Json>>;

  Json() = default;

  static std::optional<Json> readIn(std::string_view text);

  bool missing() const { return std::holds_alternative<std::monostate>(value_); }
  bool isNull() const { return std::holds_alternative<std::nullptr_t>(value_); }
  bool isText() const { return std::holds_alternative<std::string>(value_); }
  std::string text() const { return isText() ? std::get<std::string>(value_) : std::string(); }
  std::optional<double> number() const;
  std::optional<bool> yes() const;
  const Object* object() const { return std::get_if<Object>(&value_); }
  const List* list() const { return std::get_if<List>(&value_); }

  const Json& operator[](std::string_view name) const;
  const Json& operator[](std::size_t i) const;

  // The texts of a list of texts; nothing when this is not one.
  std::optional<std::vector<std::string>> texts() const;

 private:
  friend struct JsonSetup;

  std::variant<std::monostate, std::nullptr_t, bool, double, std::string, List, Object> value_;
};

// A text as a JSON string, quotes included.
std::string jsonString(std::string_view text);

}  // namespace wivo::support
