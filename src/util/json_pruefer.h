#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace wivo {

// Checks a text that arrives in pieces for being exactly one JSON value with optional white space
// around it, as istJsonWert does for the whole text: the same grammar, numbers of any size, escapes
// of lone surrogates, nesting of any depth. Bytes from 0x80 on are taken as they are inside
// strings and refused outside them; whether they form valid UTF-8 is left to the caller, who
// checks that anyway.
//
// The state between pieces is a few bytes and the stack of open arrays and objects, so a text can
// be checked while it is still being read and the verdict is there as soon as its last byte is.
// String contents are scanned sixteen bytes at a time.
class JsonPruefer {
 public:
  // The next piece of the text.
  void weiter(std::string_view stueck);
  // True when the pieces so far, taken together, are one JSON value. The checker then starts
  // again for another text.
  bool fertig();
  // False once the pieces so far can no longer begin a JSON value; more pieces change nothing.
  bool moeglich() const { return zustand_ != Zustand::Fehler; }

 private:
  enum class Zustand : std::uint8_t {
    Wert,                // a value must come
    WertOderEnde,        // after '[': a value or ']'
    SchluesselOderEnde,  // after '{': a key or '}'
    Schluessel,          // after ',' in an object
    Doppelpunkt,         // after a key
    NachWert,            // after a value: ',', the closing bracket or, at the top, the end
    Text,                // inside a string
    Zahl,                // inside a number (`zahl_` says where)
    Wort,                // inside true, false or null (`wort_`, `wortStelle_`)
    Fehler,
  };
  enum class ZahlTeil : std::uint8_t {
    Minus,     // after '-': a digit must come
    Null,      // after a leading 0: may end
    Ganz,      // in the digits of the integer part: may end
    Punkt,     // after '.': a digit must come
    Bruch,     // in the fraction's digits: may end
    E,         // after 'e': sign or digit
    ESign,     // after the exponent's sign: a digit must come
    Exponent,  // in the exponent's digits: may end
  };

  const char* text(const char* p, const char* ende);
  const char* zahl(const char* p, const char* ende);
  void nachWert();
  void zuruecksetzen();

  Zustand zustand_ = Zustand::Wert;
  ZahlTeil zahl_ = ZahlTeil::Minus;
  bool schluessel_ = false;  // the string being read is an object's key
  bool escape_ = false;      // inside a string, after a backslash
  std::uint8_t hex_ = 0;     // inside a string, the hex digits of a \u escape still to come
  const char* wort_ = nullptr;
  std::uint8_t wortStelle_ = 0;
  std::vector<char> offen_;  // '[' or '{' for each open container
};

}  // namespace wivo
