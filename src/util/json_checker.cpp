#include "util/json_checker.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstdint>

namespace wivo {
namespace {

bool whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool hexDigit(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// A byte that ends a run of plain string contents: the closing quote, an escape, or a control
// character, which JSON allows only escaped.
bool special(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

// The first byte in [p, ende) that `special` holds for, or `endAt`.
const char* textEnd(const char* p, const char* endAt) {
#ifdef __SSE2__
  const __m128i start = _mm_set1_epi8('"');
  const __m128i back = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (endAt - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, start), _mm_cmpeq_epi8(v, back)),
                     _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < endAt && !special(*p)) ++p;
  return p;
}

#ifdef __SSE2__
// The bytes of 64 bytes at `p` equal to `c`, one bit each, the first byte the lowest bit.
inline std::uint64_t mask(const __m128i (&v)[4], __m128i c) {
  std::uint64_t m = 0;
  for (int i = 0; i < 4; ++i) {
    m |= static_cast<std::uint64_t>(
             static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[i], c))))
         << (16 * i);
  }
  return m;
}
#endif

// The characters a backslash may stand before, other than 'u': they end the escape at once.
constexpr bool simpleEscape(char c) {
  return c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' ||
         c == 't';
}

}  // namespace

void JsonChecker::afterValue() { state_ = State::AfterValue; }

void JsonChecker::reset() {
  state_ = State::Value;
  escape_ = false;
  hex_ = 0;
  open_.clear();
}

bool JsonChecker::done() {
  bool good = false;
  if (open_.empty()) {
    if (state_ == State::AfterValue) {
      good = true;
    } else if (state_ == State::Number) {
      good = number_ == NumberPart::Null || number_ == NumberPart::Whole ||
             number_ == NumberPart::Bruch || number_ == NumberPart::Exponent;
    }
  }
  reset();
  return good;
}

void JsonChecker::feed(std::string_view piece) {
  const char* p = piece.data();
  const char* const endAt = p + piece.size();
  while (p < endAt) {
    switch (state_) {
      case State::Error:
        return;
      case State::Text:
        p = text(p, endAt);
        continue;
      case State::Number:
        p = number(p, endAt);
        continue;
      case State::Word:
        if (*p != word_[wordPlace_]) {
          state_ = State::Error;
          return;
        }
        ++p;
        if (word_[++wordPlace_] == '\0') afterValue();
        continue;
      default:
        break;
    }
    const char c = *p++;
    if (whitespace(c)) continue;
    switch (state_) {
      case State::ValueOrEnd:
        if (c == ']') {
          open_.pop_back();
          afterValue();
          continue;
        }
        [[fallthrough]];
      case State::Value:
        switch (c) {
          case '"':
            state_ = State::Text;
            key_ = false;
            break;
          case '[':
            open_.push_back('[');
            state_ = State::ValueOrEnd;
            break;
          case '{':
            open_.push_back('{');
            state_ = State::KeyOrEnd;
            break;
          case 't':
            word_ = "true";
            break;
          case 'f':
            word_ = "false";
            break;
          case 'n':
            word_ = "null";
            break;
          case '-':
            state_ = State::Number;
            number_ = NumberPart::Minus;
            break;
          case '0':
            state_ = State::Number;
            number_ = NumberPart::Null;
            break;
          default:
            if (c >= '1' && c <= '9') {
              state_ = State::Number;
              number_ = NumberPart::Whole;
            } else {
              state_ = State::Error;
            }
        }
        if (c == 't' || c == 'f' || c == 'n') {
          state_ = State::Word;
          wordPlace_ = 1;
        }
        continue;
      case State::KeyOrEnd:
        if (c == '}') {
          open_.pop_back();
          afterValue();
          continue;
        }
        [[fallthrough]];
      case State::Key:
        if (c == '"') {
          state_ = State::Text;
          key_ = true;
        } else {
          state_ = State::Error;
        }
        continue;
      case State::Colon:
        state_ = c == ':' ? State::Value : State::Error;
        continue;
      case State::AfterValue:
        // At the top a complete value may be followed by white space only.
        if (!open_.empty() && c == ',') {
          state_ = open_.back() == '[' ? State::Value : State::Key;
        } else if (!open_.empty() && c == (open_.back() == '[' ? ']' : '}')) {
          open_.pop_back();
        } else {
          state_ = State::Error;
        }
        continue;
      default:
        state_ = State::Error;
        return;
    }
  }
}

const char* JsonChecker::text(const char* p, const char* endAt) {
#ifdef __SSE2__
  // Sixty-four bytes at a time, with no branch on where the escapes lie: the bytes that a
  // backslash escapes are found from the bit mask of the backslashes (an odd run escapes the byte
  // after it), so an escape costs a look at its character, not a turn of the loop below. The
  // string ends at the first quote that is not escaped; a control character before it, or an
  // escape of a character JSON does not allow, is an error. A \u escape is left to the loop below.
  while (hex_ == 0 && endAt - p >= 64) {
    __m128i v[4];
    for (int i = 0; i < 4; ++i) v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + i);
    const std::uint64_t back = mask(v, _mm_set1_epi8('\\'));
    const std::uint64_t start = mask(v, _mm_set1_epi8('"'));
    std::uint64_t control = 0;
    const __m128i limit = _mm_set1_epi8(0x1F);
    for (int i = 0; i < 4; ++i) {
      const __m128i hit = _mm_cmpeq_epi8(_mm_max_epu8(v[i], limit), limit);
      control |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit)))
                 << (16 * i);
    }
    // The escaped bytes: every byte behind an odd run of backslashes (the run may go on from the
    // 64 bytes before, which `escape_` carries): a run's backslashes escape in turn, so the
    // subtraction below marks, from each run's first backslash, every second byte.
    constexpr std::uint64_t kOdd = 0xAAAAAAAAAAAAAAAAULL;
    const std::uint64_t before = escape_ ? 1 : 0;
    const std::uint64_t possible = back & ~before;
    const std::uint64_t codes = (((possible << 1) | kOdd) - possible) ^ kOdd;
    const std::uint64_t masked = codes ^ (back | before);
    const bool carry = ((codes & back) >> 63) != 0;
    const std::uint64_t halt = (start & ~masked) | control;
    const int place = halt ? __builtin_ctzll(halt) : 64;
    const std::uint64_t ahead = place == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << place) - 1;
    bool unicode = false;
    for (std::uint64_t e = masked & ahead; e != 0; e &= e - 1) {
      const int i = __builtin_ctzll(e);
      if (simpleEscape(p[i])) continue;
      if (p[i] != 'u') {
        state_ = State::Error;
        return endAt;
      }
      p += i + 1;
      hex_ = 4;
      escape_ = false;
      unicode = true;
      break;
    }
    if (unicode) break;
    if (place == 64) {
      escape_ = carry;
      p += 64;
      continue;
    }
    escape_ = false;
    if (control >> place & 1) {
      state_ = State::Error;
      return endAt;
    }
    state_ = key_ ? State::Colon : State::AfterValue;
    return p + place + 1;
  }
#endif
  while (p < endAt) {
    if (hex_ > 0) {
      if (!hexDigit(*p++)) {
        state_ = State::Error;
        return endAt;
      }
      // After the escape the string goes on sixty-four bytes at a time, from the caller's loop.
      if (--hex_ == 0) return p;
      continue;
    }
    if (escape_) {
      escape_ = false;
      switch (*p++) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          break;
        case 'u':
          hex_ = 4;
          break;
        default:
          state_ = State::Error;
          return endAt;
      }
      continue;
    }
    p = textEnd(p, endAt);
    if (p == endAt) break;
    const char c = *p++;
    if (c == '"') {
      state_ = key_ ? State::Colon : State::AfterValue;
      return p;
    }
    if (c != '\\') {
      state_ = State::Error;
      return endAt;
    }
    escape_ = true;
  }
  return p;
}

// Returns where the number ended, leaving the byte that ended it to the caller; a number may
// end only where its grammar allows it to.
const char* JsonChecker::number(const char* p, const char* endAt) {
  for (; p < endAt; ++p) {
    const char c = *p;
    switch (number_) {
      case NumberPart::Minus:
        if (!digit(c)) break;
        number_ = c == '0' ? NumberPart::Null : NumberPart::Whole;
        continue;
      case NumberPart::Null:
      case NumberPart::Whole:
        if (number_ == NumberPart::Whole && digit(c)) continue;
        if (c == '.') {
          number_ = NumberPart::Point;
          continue;
        }
        if (c == 'e' || c == 'E') {
          number_ = NumberPart::E;
          continue;
        }
        afterValue();
        return p;
      case NumberPart::Point:
        if (!digit(c)) break;
        number_ = NumberPart::Bruch;
        continue;
      case NumberPart::Bruch:
        if (digit(c)) continue;
        if (c == 'e' || c == 'E') {
          number_ = NumberPart::E;
          continue;
        }
        afterValue();
        return p;
      case NumberPart::E:
        if (c == '+' || c == '-') {
          number_ = NumberPart::ESign;
          continue;
        }
        if (!digit(c)) break;
        number_ = NumberPart::Exponent;
        continue;
      case NumberPart::ESign:
        if (!digit(c)) break;
        number_ = NumberPart::Exponent;
        continue;
      case NumberPart::Exponent:
        if (digit(c)) continue;
        afterValue();
        return p;
    }
    // A byte the number's grammar does not allow here.
    state_ = State::Error;
    return endAt;
  }
  return p;
}

}  // namespace wivo
