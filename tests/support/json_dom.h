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
// that is `fehlt()`, so a chain of lookups never fails.
class Json {
 public:
  using Liste = std::vector<Json>;
  using Objekt = std::vector<std::pair<std::string, Json>>;

  Json() = default;

  static std::optional<Json> lesen(std::string_view text);

  bool fehlt() const { return std::holds_alternative<std::monostate>(wert_); }
  bool istNull() const { return std::holds_alternative<std::nullptr_t>(wert_); }
  bool istText() const { return std::holds_alternative<std::string>(wert_); }
  std::string text() const { return istText() ? std::get<std::string>(wert_) : std::string(); }
  std::optional<double> zahl() const;
  std::optional<bool> wahr() const;
  const Objekt* objekt() const { return std::get_if<Objekt>(&wert_); }
  const Liste* liste() const { return std::get_if<Liste>(&wert_); }

  const Json& operator[](std::string_view name) const;
  const Json& operator[](std::size_t i) const;

  // The texts of a list of texts; nothing when this is not one.
  std::optional<std::vector<std::string>> texte() const;

 private:
  friend struct JsonAufbau;

  std::variant<std::monostate, std::nullptr_t, bool, double, std::string, Liste, Objekt> wert_;
};

// A text as a JSON string, quotes included.
std::string jsonString(std::string_view text);

}  // namespace wivo::support
