#include "util/json_pruefer.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstdint>

namespace wivo {
namespace {

bool leerraum(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool ziffer(char c) { return c >= '0' && c <= '9'; }
bool hexZiffer(char c) { return ziffer(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// A byte that ends a run of plain string contents: the closing quote, an escape, or a control
// character, which JSON allows only escaped.
bool besonders(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

// The first byte in [p, ende) that `besonders` holds for, or `ende`.
const char* textEnde(const char* p, const char* ende) {
#ifdef __SSE2__
  const __m128i anf = _mm_set1_epi8('"');
  const __m128i rueck = _mm_set1_epi8('\\');
  const __m128i steuer = _mm_set1_epi8(0x1F);
  while (ende - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i treffer =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, anf), _mm_cmpeq_epi8(v, rueck)),
                     _mm_cmpeq_epi8(_mm_max_epu8(v, steuer), steuer));
    const int maske = _mm_movemask_epi8(treffer);
    if (maske != 0) return p + __builtin_ctz(static_cast<unsigned>(maske));
    p += 16;
  }
#endif
  while (p < ende && !besonders(*p)) ++p;
  return p;
}

#ifdef __SSE2__
// The bytes of 64 bytes at `p` equal to `c`, one bit each, the first byte the lowest bit.
inline std::uint64_t maske(const __m128i (&v)[4], __m128i c) {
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
constexpr bool einfachesEscape(char c) {
  return c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' ||
         c == 't';
}

}  // namespace

void JsonPruefer::nachWert() { zustand_ = Zustand::NachWert; }

void JsonPruefer::zuruecksetzen() {
  zustand_ = Zustand::Wert;
  escape_ = false;
  hex_ = 0;
  offen_.clear();
}

bool JsonPruefer::fertig() {
  bool gut = false;
  if (offen_.empty()) {
    if (zustand_ == Zustand::NachWert) {
      gut = true;
    } else if (zustand_ == Zustand::Zahl) {
      gut = zahl_ == ZahlTeil::Null || zahl_ == ZahlTeil::Ganz || zahl_ == ZahlTeil::Bruch ||
            zahl_ == ZahlTeil::Exponent;
    }
  }
  zuruecksetzen();
  return gut;
}

void JsonPruefer::weiter(std::string_view stueck) {
  const char* p = stueck.data();
  const char* const ende = p + stueck.size();
  while (p < ende) {
    switch (zustand_) {
      case Zustand::Fehler:
        return;
      case Zustand::Text:
        p = text(p, ende);
        continue;
      case Zustand::Zahl:
        p = zahl(p, ende);
        continue;
      case Zustand::Wort:
        if (*p != wort_[wortStelle_]) {
          zustand_ = Zustand::Fehler;
          return;
        }
        ++p;
        if (wort_[++wortStelle_] == '\0') nachWert();
        continue;
      default:
        break;
    }
    const char c = *p++;
    if (leerraum(c)) continue;
    switch (zustand_) {
      case Zustand::WertOderEnde:
        if (c == ']') {
          offen_.pop_back();
          nachWert();
          continue;
        }
        [[fallthrough]];
      case Zustand::Wert:
        switch (c) {
          case '"':
            zustand_ = Zustand::Text;
            schluessel_ = false;
            break;
          case '[':
            offen_.push_back('[');
            zustand_ = Zustand::WertOderEnde;
            break;
          case '{':
            offen_.push_back('{');
            zustand_ = Zustand::SchluesselOderEnde;
            break;
          case 't':
            wort_ = "true";
            break;
          case 'f':
            wort_ = "false";
            break;
          case 'n':
            wort_ = "null";
            break;
          case '-':
            zustand_ = Zustand::Zahl;
            zahl_ = ZahlTeil::Minus;
            break;
          case '0':
            zustand_ = Zustand::Zahl;
            zahl_ = ZahlTeil::Null;
            break;
          default:
            if (c >= '1' && c <= '9') {
              zustand_ = Zustand::Zahl;
              zahl_ = ZahlTeil::Ganz;
            } else {
              zustand_ = Zustand::Fehler;
            }
        }
        if (c == 't' || c == 'f' || c == 'n') {
          zustand_ = Zustand::Wort;
          wortStelle_ = 1;
        }
        continue;
      case Zustand::SchluesselOderEnde:
        if (c == '}') {
          offen_.pop_back();
          nachWert();
          continue;
        }
        [[fallthrough]];
      case Zustand::Schluessel:
        if (c == '"') {
          zustand_ = Zustand::Text;
          schluessel_ = true;
        } else {
          zustand_ = Zustand::Fehler;
        }
        continue;
      case Zustand::Doppelpunkt:
        zustand_ = c == ':' ? Zustand::Wert : Zustand::Fehler;
        continue;
      case Zustand::NachWert:
        // At the top a complete value may be followed by white space only.
        if (!offen_.empty() && c == ',') {
          zustand_ = offen_.back() == '[' ? Zustand::Wert : Zustand::Schluessel;
        } else if (!offen_.empty() && c == (offen_.back() == '[' ? ']' : '}')) {
          offen_.pop_back();
        } else {
          zustand_ = Zustand::Fehler;
        }
        continue;
      default:
        zustand_ = Zustand::Fehler;
        return;
    }
  }
}

const char* JsonPruefer::text(const char* p, const char* ende) {
#ifdef __SSE2__
  // Sixty-four bytes at a time, with no branch on where the escapes lie: the bytes that a
  // backslash escapes are found from the bit mask of the backslashes (an odd run escapes the byte
  // after it), so an escape costs a look at its character, not a turn of the loop below. The
  // string ends at the first quote that is not escaped; a control character before it, or an
  // escape of a character JSON does not allow, is an error. A \u escape is left to the loop below.
  while (hex_ == 0 && ende - p >= 64) {
    __m128i v[4];
    for (int i = 0; i < 4; ++i) v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + i);
    const std::uint64_t rueck = maske(v, _mm_set1_epi8('\\'));
    const std::uint64_t anf = maske(v, _mm_set1_epi8('"'));
    std::uint64_t steuer = 0;
    const __m128i grenze = _mm_set1_epi8(0x1F);
    for (int i = 0; i < 4; ++i) {
      const __m128i treffer = _mm_cmpeq_epi8(_mm_max_epu8(v[i], grenze), grenze);
      steuer |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(treffer)))
                << (16 * i);
    }
    // The escaped bytes: every byte behind an odd run of backslashes (the run may go on from the
    // 64 bytes before, which `escape_` carries): a run's backslashes escape in turn, so the
    // subtraction below marks, from each run's first backslash, every second byte.
    constexpr std::uint64_t kUngerade = 0xAAAAAAAAAAAAAAAAULL;
    const std::uint64_t vorher = escape_ ? 1 : 0;
    const std::uint64_t moeglich = rueck & ~vorher;
    const std::uint64_t codes = (((moeglich << 1) | kUngerade) - moeglich) ^ kUngerade;
    const std::uint64_t maskiert = codes ^ (rueck | vorher);
    const bool uebertrag = ((codes & rueck) >> 63) != 0;
    const std::uint64_t halt = (anf & ~maskiert) | steuer;
    const int stelle = halt ? __builtin_ctzll(halt) : 64;
    const std::uint64_t davor = stelle == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << stelle) - 1;
    bool unicode = false;
    for (std::uint64_t e = maskiert & davor; e != 0; e &= e - 1) {
      const int i = __builtin_ctzll(e);
      if (einfachesEscape(p[i])) continue;
      if (p[i] != 'u') {
        zustand_ = Zustand::Fehler;
        return ende;
      }
      p += i + 1;
      hex_ = 4;
      escape_ = false;
      unicode = true;
      break;
    }
    if (unicode) break;
    if (stelle == 64) {
      escape_ = uebertrag;
      p += 64;
      continue;
    }
    escape_ = false;
    if (steuer >> stelle & 1) {
      zustand_ = Zustand::Fehler;
      return ende;
    }
    zustand_ = schluessel_ ? Zustand::Doppelpunkt : Zustand::NachWert;
    return p + stelle + 1;
  }
#endif
  while (p < ende) {
    if (hex_ > 0) {
      if (!hexZiffer(*p++)) {
        zustand_ = Zustand::Fehler;
        return ende;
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
          zustand_ = Zustand::Fehler;
          return ende;
      }
      continue;
    }
    p = textEnde(p, ende);
    if (p == ende) break;
    const char c = *p++;
    if (c == '"') {
      zustand_ = schluessel_ ? Zustand::Doppelpunkt : Zustand::NachWert;
      return p;
    }
    if (c != '\\') {
      zustand_ = Zustand::Fehler;
      return ende;
    }
    escape_ = true;
  }
  return p;
}

// Returns where the number ended, leaving the byte that ended it to the caller; a number may
// end only where its grammar allows it to.
const char* JsonPruefer::zahl(const char* p, const char* ende) {
  for (; p < ende; ++p) {
    const char c = *p;
    switch (zahl_) {
      case ZahlTeil::Minus:
        if (!ziffer(c)) break;
        zahl_ = c == '0' ? ZahlTeil::Null : ZahlTeil::Ganz;
        continue;
      case ZahlTeil::Null:
      case ZahlTeil::Ganz:
        if (zahl_ == ZahlTeil::Ganz && ziffer(c)) continue;
        if (c == '.') {
          zahl_ = ZahlTeil::Punkt;
          continue;
        }
        if (c == 'e' || c == 'E') {
          zahl_ = ZahlTeil::E;
          continue;
        }
        nachWert();
        return p;
      case ZahlTeil::Punkt:
        if (!ziffer(c)) break;
        zahl_ = ZahlTeil::Bruch;
        continue;
      case ZahlTeil::Bruch:
        if (ziffer(c)) continue;
        if (c == 'e' || c == 'E') {
          zahl_ = ZahlTeil::E;
          continue;
        }
        nachWert();
        return p;
      case ZahlTeil::E:
        if (c == '+' || c == '-') {
          zahl_ = ZahlTeil::ESign;
          continue;
        }
        if (!ziffer(c)) break;
        zahl_ = ZahlTeil::Exponent;
        continue;
      case ZahlTeil::ESign:
        if (!ziffer(c)) break;
        zahl_ = ZahlTeil::Exponent;
        continue;
      case ZahlTeil::Exponent:
        if (ziffer(c)) continue;
        nachWert();
        return p;
    }
    // A byte the number's grammar does not allow here.
    zustand_ = Zustand::Fehler;
    return ende;
  }
  return p;
}

}  // namespace wivo
