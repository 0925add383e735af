/*
 * Turns a complete JSON text into either a yes/no verdict or the members of its top-level object.
 * One pass over the bytes drives both: it keeps its own stack of open brackets and reports values
 * to a handler, which is chosen at compile time and either drops them or collects them. Number
 * literals are converted apart from the scan, once their grammar has been checked. A handler may
 * already hold members when the scan fails further on, so its result counts only after the scan
 * has returned true. Each call makes its own handler, so nothing is shared between calls.
 */
#include "util/json_reader.h"

#include <simdjson.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace wivo::json_full {
namespace {

bool whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a byte that is no hex digit, which `unit` passes on as a broken escape.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends to `from`, which is the destination despite its name. The caller has already replaced
// lone surrogates, so none is encoded here. For example 0x20AC takes the three-byte branch and
// becomes E2 82 AC.
void appendUtf8(std::string& from, std::uint32_t c) {
  if (c < 0x80) {
    from.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    from.push_back(static_cast<char>(0xC0 | (c >> 6)));
    from.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    from.push_back(static_cast<char>(0xE0 | (c >> 12)));
    from.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    from.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    from.push_back(static_cast<char>(0xF0 | (c >> 18)));
    from.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    from.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    from.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The value of a number literal that matches the grammar. from_chars leaves the value alone when
// it is out of range; whether it overflowed or underflowed then follows from the decimal exponent
// of its first significant digit.
Value numberValue(std::string_view literal) {
  const char* opening = literal.data();
  const char* endAt = opening + literal.size();
  // Without a point or exponent the literal is tried as a 64-bit integer first, because a double
  // would round integers beyond 2^53.
  const bool integral = literal.find_first_of(".eE") == std::string_view::npos;
  if (integral) {
    long long whole = 0;
    const auto [p, failure] = std::from_chars(opening, endAt, whole);
    if (failure == std::errc() && p == endAt) return whole;
  }
  double d = 0;
  const auto [p, failure] = std::from_chars(opening, endAt, d);
  if (failure == std::errc() && p == endAt) {
    // Digits that read as a finite number are an integer as JavaScript sees it, and keep them all.
    if (integral) return LargeInteger{std::string(literal)};
    return d;
  }

  // Only literals outside a double's range get this far, so the sign of `place` is enough to tell
  // infinity from zero. "1e400" gives 1 + 400 = 401, thus infinity; "0.001e-400" gives -2 - 400 =
  // -402, thus zero.
  const bool negative = literal.front() == '-';
  std::string_view rest = literal.substr(negative ? 1 : 0);
  const std::size_t e = rest.find_first_of("eE");
  const std::string_view mantissa = rest.substr(0, e);
  const std::size_t point = mantissa.find('.');
  const std::string_view integerPart = mantissa.substr(0, point);
  long long place;  // decimal exponent of the first significant digit, plus one
  // The grammar allows no leading zeros, so an integer part other than "0" starts with a
  // significant digit and its length is the place.
  if (integerPart != "0") {
    place = static_cast<long long>(integerPart.size());
  } else {
    const std::string_view bruch =
        point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
    const std::size_t first = bruch.find_first_not_of('0');
    // With no significant digit at all the value is zero, whatever the exponent says.
    if (first == std::string_view::npos) return negative ? -0.0 : 0.0;
    place = -static_cast<long long>(first);
  }
  if (e != std::string_view::npos) {
    std::string_view exponent = rest.substr(e + 1);
    bool minus = false;
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
      minus = exponent.front() == '-';
      exponent.remove_prefix(1);
    }
    long long value = 0;
    for (char c : exponent) {
      value = value * 10 + (c - '0');
      // Stopping here also keeps `value` from overflowing: it is at most 1,000,000,000 before a
      // step, so it never passes 10,000,000,009.
      if (value > 1'000'000'000LL) break;  // far beyond any double either way
    }
    place += minus ? -value : value;
  }
  const double amount = place > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -amount : amount;
}

// Reads `text` and reports what it holds to `h`: objectStart/objectEnd, listStart/listEnd,
// name, and wert for every value that is no container. Strings and numbers are only decoded when
// the handler wants their values. Iterative, so depth costs memory, never the stack.
template <class Handler>
bool readIn(std::string_view text, Handler& h) {
  // Checked once for the whole text, so that the string scan can copy bytes from 0x80 on
  // unchanged.
  if (!simdjson::validate_utf8(text.data(), text.size())) return false;
  const char* p = text.data();
  const char* const endAt = p + text.size();
  // The open containers that have at least one element, '{' or '[' for each, innermost last. Empty
  // ones are closed on the spot and never pushed.
  std::vector<char> batch;
  // Shared by names and string values; the next string overwrites it, so a handler must copy what
  // it wants to keep.
  std::string buffer;

  auto emptyIt = [&] {
    while (p < endAt && whitespace(*p)) ++p;
  };
  // On success `p` stands behind the closing quote. Raw control characters and a text that ends
  // inside the string are refused.
  auto readText = [&]() -> bool {  // at the opening quote
    ++p;
    if constexpr (Handler::kValues) buffer.clear();
    // Start of the plain bytes not yet copied. They are appended in one go at the next escape or
    // at the closing quote: for ab\ncd that is "ab", then the line feed, then "cd".
    const char* run = p;
    for (;;) {
      if (p == endAt) return false;
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c != '\\') {
        ++p;
        continue;
      }
      if constexpr (Handler::kValues) buffer.append(run, p);
      if (endAt - p < 2) return false;
      const char e = p[1];
      p += 2;
      // Stays 0 only for 'u', which is handled after the switch.
      char simple = 0;
      switch (e) {
        case '"':
          simple = '"';
          break;
        case '\\':
          simple = '\\';
          break;
        case '/':
          simple = '/';
          break;
        case 'b':
          simple = '\b';
          break;
        case 'f':
          simple = '\f';
          break;
        case 'n':
          simple = '\n';
          break;
        case 'r':
          simple = '\r';
          break;
        case 't':
          simple = '\t';
          break;
        case 'u':
          break;
        default:
          return false;
      }
      if (e != 'u') {
        if constexpr (Handler::kValues) buffer.push_back(simple);
        run = p;
        continue;
      }
      // Reads four hex digits at `q` without moving `p`, so it can also look ahead at a possible
      // second half. Gives -1 when fewer than four bytes are left or one is no hex digit.
      auto unit = [&](const char* q) -> int {
        if (endAt - q < 4) return -1;
        int value = 0;
        for (int k = 0; k < 4; ++k) {
          const int h4 = hex(q[k]);
          if (h4 < 0) return -1;
          value = value * 16 + h4;
        }
        return value;
      };
      const int first = unit(p);
      if (first < 0) return false;
      p += 4;
      std::uint32_t ch = static_cast<std::uint32_t>(first);
      if (first >= 0xD800 && first <= 0xDBFF) {
        // Only a low surrogate right after completes the pair; anything else leaves this one
        // alone, and what follows is read for itself.
        const int second = endAt - p >= 6 && p[0] == '\\' && p[1] == 'u' ? unit(p + 2) : -1;
        if (second >= 0xDC00 && second <= 0xDFFF) {
          ch = 0x10000 + ((static_cast<std::uint32_t>(first) - 0xD800) << 10) +
               (static_cast<std::uint32_t>(second) - 0xDC00);
          p += 6;
        } else {
          // `p` stays behind the first escape, so an escape that follows is read again by the
          // loop, and refused there if it is malformed.
          ch = 0xFFFD;
        }
      } else if (first >= 0xDC00 && first <= 0xDFFF) {
        ch = 0xFFFD;
      }
      if constexpr (Handler::kValues) appendUtf8(buffer, ch);
      run = p;
    }
    if constexpr (Handler::kValues) buffer.append(run, p);
    ++p;
    return true;
  };
  // Also the place where a byte that can begin no value is refused, since the main loop sends
  // everything it does not recognise here.
  auto readNumber = [&]() -> bool {
    const char* opening = p;
    if (*p == '-') ++p;
    if (p == endAt || !digit(*p)) return false;
    // A leading 0 stands alone. In "01" the number ends after the 0, and the main loop then
    // refuses the 1.
    if (*p == '0') {
      ++p;
    } else {
      while (p < endAt && digit(*p)) ++p;
    }
    if (p < endAt && *p == '.') {
      ++p;
      if (p == endAt || !digit(*p)) return false;
      while (p < endAt && digit(*p)) ++p;
    }
    if (p < endAt && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p < endAt && (*p == '+' || *p == '-')) ++p;
      if (p == endAt || !digit(*p)) return false;
      while (p < endAt && digit(*p)) ++p;
    }
    if constexpr (Handler::kValues) {
      h.value(numberValue(std::string_view(opening, static_cast<std::size_t>(p - opening))));
    }
    return true;
  };
  // Compares only the word's own length; in "truex" the x is refused by the main loop, which wants
  // a comma, a closing bracket or the end after a value.
  auto word = [&](std::string_view w) {
    if (static_cast<std::size_t>(endAt - p) < w.size() || std::string_view(p, w.size()) != w) {
      return false;
    }
    p += w.size();
    return true;
  };
  // After '{' or ',' in an object: a name and its colon.
  auto readName = [&]() -> bool {
    emptyIt();
    if (p == endAt || *p != '"' || !readText()) return false;
    if constexpr (Handler::kValues) h.name(buffer);
    emptyIt();
    if (p == endAt || *p != ':') return false;
    ++p;
    return true;
  };

  // The loop has two states: a value must come, or one has just ended. In an object the name and
  // colon are already consumed whenever a value is expected.
  bool valueExpected = true;
  for (;;) {
    emptyIt();
    if (valueExpected) {
      if (p == endAt) return false;
      switch (*p) {
        case '{':
          ++p;
          h.objectStart();
          emptyIt();
          if (p < endAt && *p == '}') {
            ++p;
            h.objectEnd();
            valueExpected = false;
          } else {
            batch.push_back('{');
            if (!readName()) return false;
          }
          continue;
        case '[':
          ++p;
          h.listStart();
          emptyIt();
          if (p < endAt && *p == ']') {
            ++p;
            h.listEnd();
            valueExpected = false;
          } else {
            // A value is still expected, so "[,1]" and "[1,]" fail in `readNumber`; a closing
            // bracket is accepted without a value only straight after the opening one.
            batch.push_back('[');
          }
          continue;
        case '"':
          if (!readText()) return false;
          if constexpr (Handler::kValues) h.value(Value(buffer));
          break;
        case 't':
          if (!word("true")) return false;
          h.value(Value(true));
          break;
        case 'f':
          if (!word("false")) return false;
          h.value(Value(false));
          break;
        case 'n':
          if (!word("null")) return false;
          h.value(Value());
          break;
        default:
          if (!readNumber()) return false;
      }
      valueExpected = false;
      continue;
    }
    // With no container open the top-level value is complete, and the white space after it has
    // been skipped, so only the end may follow.
    if (batch.empty()) return p == endAt;
    if (p == endAt) return false;
    const char c = *p++;
    if (c == ',') {
      // Reading the name straight after the comma is what refuses a trailing comma as in {"a":1,}.
      if (batch.back() == '{' && !readName()) return false;
      valueExpected = true;
    } else if (c == '}' && batch.back() == '{') {
      batch.pop_back();
      h.objectEnd();
    } else if (c == ']' && batch.back() == '[') {
      batch.pop_back();
      h.listEnd();
    } else {
      return false;
    }
  }
}

// Has no `name`, because `readIn` calls that only under `kValues`. `value` must exist all the
// same: true, false and null are reported without that condition.
struct OnlyCheck {
  static constexpr bool kValues = false;
  void objectStart() {}
  void objectEnd() {}
  void listStart() {}
  void listEnd() {}
  void value(const Value&) {}
};

// Keeps what readObject keeps: the members of the top-level object, and the members of the
// objects among them. A name given twice counts with its last value.
class ObjectCollector {
 public:
  static constexpr bool kValues = true;

  // `depth_` is still that of the surrounding container here and is raised last. At depth 1 the
  // member gets the same empty value as null, and its entry in `nested` marks it as an object. A
  // repeated name starts with a fresh inner object, so {"a":{"x":1},"a":{"y":2}} keeps only y.
  void objectStart() {
    if (depth_ == 0) {
      isObject_ = true;
    } else if (depth_ == 1) {
      result.values.insert_or_assign(name_, Value());
      inner_ = &result.nested.insert_or_assign(name_, JsonObject()).first->second;
    } else if (depth_ == 2 && inner_) {
      inner_->insert_or_assign(innerName_, Value());
    }
    ++depth_;
  }
  // A list leaves only an empty value under its name. Clearing `inner_` makes the list's elements,
  // which arrive at depth 2, go nowhere; erasing from `nested` drops an object that an earlier
  // member of the same name left there.
  void listStart() {
    if (depth_ == 1) {
      result.values.insert_or_assign(name_, Value());
      result.nested.erase(name_);
      inner_ = nullptr;
    } else if (depth_ == 2 && inner_) {
      inner_->insert_or_assign(innerName_, Value());
    }
    ++depth_;
  }
  void objectEnd() { endAt(); }
  void listEnd() { endAt(); }
  // Names at depth 3 and below are ignored, so `innerName_` still belongs to the member being read
  // at depth 2.
  void name(const std::string& n) {
    if (depth_ == 1) {
      name_ = n;
    } else if (depth_ == 2) {
      innerName_ = n;
    }
  }
  void value(Value w) {
    if (depth_ == 1) {
      result.values.insert_or_assign(name_, std::move(w));
      // Without this, {"a":{"x":1},"a":2} would keep the old object beside the new value.
      result.nested.erase(name_);
    } else if (depth_ == 2 && inner_) {
      inner_->insert_or_assign(innerName_, std::move(w));
    }
  }

  // Set only by an object opened at depth 0, so an object inside a top-level list does not count.
  bool isObject() const { return isObject_; }
  ReadObject result;

 private:
  // Closing something deeper, from 3 to 2, keeps `inner_`, because further members of that object
  // may follow.
  void endAt() {
    --depth_;
    if (depth_ == 1) inner_ = nullptr;
  }

  std::size_t depth_ = 0;
  bool isObject_ = false;
  std::string name_;
  std::string innerName_;
  // Points into `result.nested`, which is changed only at depth 1, so the pointer holds for as
  // long as the inner object is open.
  JsonObject* inner_ = nullptr;  // the object being filled at depth 2, if it is one
};

}  // namespace

bool valid(std::string_view text) {
  OnlyCheck h;
  return readIn(text, h);
}

// A text that breaks off or turns invalid late yields nothing, even if members were collected
// before that point.
std::optional<ReadObject> readObject(std::string_view text) {
  ObjectCollector h;
  if (!readIn(text, h) || !h.isObject()) return std::nullopt;
  return std::move(h.result);
}

}  // namespace wivo::json_full
