#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace wivo {

// Checks a text that arrives in pieces for being exactly one JSON value with optional white space
// around it, as isJsonValue does for the whole text: the same grammar, numbers of any size, escapes
// of lone surrogates, nesting of any depth. Bytes from 0x80 on are taken as they are inside
// strings and refused outside them; whether they form valid UTF-8 is left to the caller, who
// checks that anyway.
//
// The state between pieces is a few bytes and the stack of open arrays and objects, so a text can
// be checked while it is still being read and the verdict is there as soon as its last byte is.
// String contents are scanned sixteen bytes at a time.
class JsonChecker {
 public:
  // The next piece of the text.
  void feed(std::string_view piece);
  // True when the pieces so far, taken together, are one JSON value. The checker then starts
  // again for another text.
  bool done();
  // False once the pieces so far can no longer begin a JSON value; more pieces change nothing.
  bool possible() const { return state_ != State::Error; }

 private:
  enum class State : std::uint8_t {
    Value,       // a value must come
    ValueOrEnd,  // after '[': a value or ']'
    KeyOrEnd,    // after '{': a key or '}'
    Key,         // after ',' in an object
    Colon,       // after a key
    AfterValue,  // after a value: ',', the closing bracket or, at the top, the end
    Text,        // inside a string
    Number,      // inside a number (`number_` says where)
    Word,        // inside true, false or null (`word_`, `wordPlace_`)
    Error,
  };
  enum class NumberPart : std::uint8_t {
    Minus,     // after '-': a digit must come
    Null,      // after a leading 0: may end
    Whole,     // in the digits of the integer part: may end
    Point,     // after '.': a digit must come
    Bruch,     // in the fraction's digits: may end
    E,         // after 'e': sign or digit
    ESign,     // after the exponent's sign: a digit must come
    Exponent,  // in the exponent's digits: may end
  };

  const char* text(const char* p, const char* endAt);
  const char* number(const char* p, const char* endAt);
  void afterValue();
  void reset();

  State state_ = State::Value;
  NumberPart number_ = NumberPart::Minus;
  bool key_ = false;      // the string being read is an object's key
  bool escape_ = false;   // inside a string, after a backslash
  std::uint8_t hex_ = 0;  // inside a string, the hex digits of a \u escape still to come
  const char* word_ = nullptr;
  std::uint8_t wordPlace_ = 0;
  std::vector<char> open_;  // '[' or '{' for each open container
};

}  // namespace wivo
