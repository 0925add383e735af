/*
 * Reads a complete JSON text in one forward pass and hands what it finds to a handler. Both entry
 * points run the same loop in lesen: gueltig's handler throws everything away, objektLesen's
 * gathers the members of the outermost object. The handler's kWerte constant switches decoding on
 * or off at compile time, so a mere check builds no strings and converts no numbers. Handlers are
 * called while reading goes on, so what they gathered counts only once lesen has returned true.
 */
#include "util/json_leser.h"

#include <simdjson.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace wivo::json_voll {
namespace {

bool leerraum(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool ziffer(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for anything that is no hex digit, so callers test the sign before they use the value.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point up to 0x10FFFF that is no surrogate; textLesen replaces lone surrogates
// before it calls this. The top bits go into the lead byte and six bits into each byte after it:
// U+20AC becomes E2 82 AC.
void utf8Anhaengen(std::string& aus, std::uint32_t c) {
  if (c < 0x80) {
    aus.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    aus.push_back(static_cast<char>(0xC0 | (c >> 6)));
    aus.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    aus.push_back(static_cast<char>(0xE0 | (c >> 12)));
    aus.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    aus.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    aus.push_back(static_cast<char>(0xF0 | (c >> 18)));
    aus.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    aus.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    aus.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The value of a number literal that matches the grammar. from_chars leaves the value alone when
// it is out of range; whether it overflowed or underflowed then follows from the decimal exponent
// of its first significant digit.
Wert zahlWert(std::string_view literal) {
  const char* anfang = literal.data();
  const char* ende = anfang + literal.size();
  const bool ganzzahlig = literal.find_first_of(".eE") == std::string_view::npos;
  if (ganzzahlig) {
    long long ganz = 0;
    const auto [p, fehler] = std::from_chars(anfang, ende, ganz);
    if (fehler == std::errc() && p == ende) return ganz;
  }
  // Integers too long for 64 bits come here as well: 18446744073709551616 does not fit long long
  // but is finite as a double, so its digits are kept as text.
  double d = 0;
  const auto [p, fehler] = std::from_chars(anfang, ende, d);
  if (fehler == std::errc() && p == ende) {
    // Digits that read as a finite number are an integer as JavaScript sees it, and keep them all.
    if (ganzzahlig) return GrosseGanzzahl{std::string(literal)};
    return d;
  }

  const bool negativ = literal.front() == '-';
  std::string_view rest = literal.substr(negativ ? 1 : 0);
  const std::size_t e = rest.find_first_of("eE");
  const std::string_view mantisse = rest.substr(0, e);
  const std::size_t punkt = mantisse.find('.');
  const std::string_view ganzteil = mantisse.substr(0, punkt);
  long long stelle;  // decimal exponent of the first significant digit, plus one
  // Without leading zeros the length of the integer part is the position sought: 1e400 gives 1,
  // with the exponent 401, hence infinity.
  if (ganzteil != "0") {
    stelle = static_cast<long long>(ganzteil.size());
  } else {
    const std::string_view bruch =
        punkt == std::string_view::npos ? std::string_view() : mantisse.substr(punkt + 1);
    // Here the zeros after the point count downwards: 0.001e-400 has two before the 1, which gives
    // -2, with the exponent -402, hence zero.
    const std::size_t erste = bruch.find_first_not_of('0');
    if (erste == std::string_view::npos) return negativ ? -0.0 : 0.0;
    stelle = -static_cast<long long>(erste);
  }
  if (e != std::string_view::npos) {
    std::string_view exponent = rest.substr(e + 1);
    bool minus = false;
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
      minus = exponent.front() == '-';
      exponent.remove_prefix(1);
    }
    // Leaving the loop early keeps wert from overflowing on an exponent of many digits; afterwards
    // only the sign of stelle matters.
    long long wert = 0;
    for (char c : exponent) {
      wert = wert * 10 + (c - '0');
      if (wert > 1'000'000'000LL) break;  // far beyond any double either way
    }
    stelle += minus ? -wert : wert;
  }
  const double betrag = stelle > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negativ ? -betrag : betrag;
}

// Reads `text` and reports what it holds to `h`: objektAnfang/objektEnde, listeAnfang/listeEnde,
// name, and wert for every value that is no container. Strings and numbers are only decoded when
// the handler wants their values. Iterative, so depth costs memory, never the stack.
template <class Handler>
bool lesen(std::string_view text, Handler& h) {
  // Checked once for the whole text, so that textLesen can copy raw bytes into puffer without
  // looking at their encoding again.
  if (!simdjson::validate_utf8(text.data(), text.size())) return false;
  const char* p = text.data();
  const char* const ende = p + text.size();
  std::vector<char> stapel;
  // Names and string values share this buffer and the next string overwrites it, so a handler has
  // to copy what it wants to keep.
  std::string puffer;

  auto leer = [&] {
    while (p < ende && leerraum(*p)) ++p;
  };
  auto textLesen = [&]() -> bool {  // at the opening quote
    ++p;
    if constexpr (Handler::kWerte) puffer.clear();
    // Start of the plain bytes not yet copied. They are appended in one piece when an escape or
    // the closing quote ends the run; after an escape lauf must move to p, or the escape's own
    // characters would be copied too.
    const char* lauf = p;
    for (;;) {
      if (p == ende) return false;
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c != '\\') {
        ++p;
        continue;
      }
      if constexpr (Handler::kWerte) puffer.append(lauf, p);
      if (ende - p < 2) return false;
      const char e = p[1];
      p += 2;
      char einfach = 0;
      switch (e) {
        case '"':
          einfach = '"';
          break;
        case '\\':
          einfach = '\\';
          break;
        case '/':
          einfach = '/';
          break;
        case 'b':
          einfach = '\b';
          break;
        case 'f':
          einfach = '\f';
          break;
        case 'n':
          einfach = '\n';
          break;
        case 'r':
          einfach = '\r';
          break;
        case 't':
          einfach = '\t';
          break;
        case 'u':
          break;
        default:
          return false;
      }
      if (e != 'u') {
        if constexpr (Handler::kWerte) puffer.push_back(einfach);
        lauf = p;
        continue;
      }
      // One UTF-16 code unit from four hex digits, or -1 when they are incomplete or malformed. It
      // does not move p, so a second escape can be looked at and still be left unread.
      auto einheit = [&](const char* q) -> int {
        if (ende - q < 4) return -1;
        int wert = 0;
        for (int k = 0; k < 4; ++k) {
          const int h4 = hex(q[k]);
          if (h4 < 0) return -1;
          wert = wert * 16 + h4;
        }
        return wert;
      };
      const int erste = einheit(p);
      if (erste < 0) return false;
      p += 4;
      std::uint32_t zeichen = static_cast<std::uint32_t>(erste);
      if (erste >= 0xD800 && erste <= 0xDBFF) {
        // Only a low surrogate right after completes the pair; anything else leaves this one
        // alone, and what follows is read for itself.
        const int zweite = ende - p >= 6 && p[0] == '\\' && p[1] == 'u' ? einheit(p + 2) : -1;
        if (zweite >= 0xDC00 && zweite <= 0xDFFF) {
          // For D83D followed by DE00: 0x3D shifted by ten bits is 0xF400, the low half adds
          // 0x200, and with 0x10000 the result is 0x1F600.
          zeichen = 0x10000 + ((static_cast<std::uint32_t>(erste) - 0xD800) << 10) +
                    (static_cast<std::uint32_t>(zweite) - 0xDC00);
          p += 6;
        } else {
          zeichen = 0xFFFD;
        }
      } else if (erste >= 0xDC00 && erste <= 0xDFFF) {
        zeichen = 0xFFFD;
      }
      if constexpr (Handler::kWerte) utf8Anhaengen(puffer, zeichen);
      lauf = p;
    }
    if constexpr (Handler::kWerte) puffer.append(lauf, p);
    ++p;
    return true;
  };
  // Checks the grammar, on which zahlWert then relies. A character that can start no value at all
  // also ends up here and fails at the first digit test.
  auto zahlLesen = [&]() -> bool {
    const char* anfang = p;
    if (*p == '-') ++p;
    if (p == ende || !ziffer(*p)) return false;
    // A leading 0 stands alone: for 01 the literal ends after the 0, and the main loop rejects the
    // 1 that is left.
    if (*p == '0') {
      ++p;
    } else {
      while (p < ende && ziffer(*p)) ++p;
    }
    if (p < ende && *p == '.') {
      ++p;
      if (p == ende || !ziffer(*p)) return false;
      while (p < ende && ziffer(*p)) ++p;
    }
    if (p < ende && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p < ende && (*p == '+' || *p == '-')) ++p;
      if (p == ende || !ziffer(*p)) return false;
      while (p < ende && ziffer(*p)) ++p;
    }
    if constexpr (Handler::kWerte) {
      h.wert(zahlWert(std::string_view(anfang, static_cast<std::size_t>(p - anfang))));
    }
    return true;
  };
  auto wort = [&](std::string_view w) {
    if (static_cast<std::size_t>(ende - p) < w.size() || std::string_view(p, w.size()) != w) {
      return false;
    }
    p += w.size();
    return true;
  };
  // After '{' or ',' in an object: a name and its colon.
  auto nameLesen = [&]() -> bool {
    leer();
    if (p == ende || *p != '"' || !textLesen()) return false;
    if constexpr (Handler::kWerte) h.name(puffer);
    leer();
    if (p == ende || *p != ':') return false;
    ++p;
    return true;
  };

  // The loop has two states: a value must come next, or one has just ended and a comma, a closing
  // bracket or the end of the text must follow. For {"a":[1]} stapel grows to '{' and '[' and
  // shrinks again; the text is accepted once stapel is empty and p is at the end.
  bool wertErwartet = true;
  for (;;) {
    leer();
    if (wertErwartet) {
      if (p == ende) return false;
      switch (*p) {
        case '{':
          ++p;
          h.objektAnfang();
          leer();
          if (p < ende && *p == '}') {
            ++p;
            h.objektEnde();
            wertErwartet = false;
          } else {
            stapel.push_back('{');
            if (!nameLesen()) return false;
          }
          continue;
        case '[':
          ++p;
          h.listeAnfang();
          leer();
          if (p < ende && *p == ']') {
            ++p;
            h.listeEnde();
            wertErwartet = false;
          } else {
            stapel.push_back('[');
          }
          continue;
        case '"':
          if (!textLesen()) return false;
          if constexpr (Handler::kWerte) h.wert(Wert(puffer));
          break;
        case 't':
          if (!wort("true")) return false;
          h.wert(Wert(true));
          break;
        case 'f':
          if (!wort("false")) return false;
          h.wert(Wert(false));
          break;
        case 'n':
          if (!wort("null")) return false;
          h.wert(Wert());
          break;
        default:
          if (!zahlLesen()) return false;
      }
      wertErwartet = false;
      continue;
    }
    if (stapel.empty()) return p == ende;
    if (p == ende) return false;
    const char c = *p++;
    if (c == ',') {
      // The next name is read at once, so a comma before '}' fails here; a comma before ']' fails
      // in zahlLesen, because a value is expected.
      if (stapel.back() == '{' && !nameLesen()) return false;
      wertErwartet = true;
    } else if (c == '}' && stapel.back() == '{') {
      stapel.pop_back();
      h.objektEnde();
    } else if (c == ']' && stapel.back() == '[') {
      stapel.pop_back();
      h.listeEnde();
    } else {
      return false;
    }
  }
}

struct NurPruefen {
  static constexpr bool kWerte = false;
  void objektAnfang() {}
  void objektEnde() {}
  void listeAnfang() {}
  void listeEnde() {}
  void wert(const Wert&) {}
};

// Keeps what objektLesen keeps: the members of the top-level object, and the members of the
// objects among them. A name given twice counts with its last value.
class ObjektSammler {
 public:
  static constexpr bool kWerte = true;

  // Acts on the depth before this object opens. At depth 1 the member gets an empty Wert in werte
  // and a fresh JsonObjekt in verschachtelt, which replaces what an earlier member of that name
  // held. At depth 2 a nested object leaves only the empty Wert.
  void objektAnfang() {
    if (tiefe_ == 0) {
      istObjekt_ = true;
    } else if (tiefe_ == 1) {
      ergebnis.werte.insert_or_assign(name_, Wert());
      inneres_ = &ergebnis.verschachtelt.insert_or_assign(name_, JsonObjekt()).first->second;
    } else if (tiefe_ == 2 && inneres_) {
      inneres_->insert_or_assign(innererName_, Wert());
    }
    ++tiefe_;
  }
  void listeAnfang() {
    if (tiefe_ == 1) {
      ergebnis.werte.insert_or_assign(name_, Wert());
      ergebnis.verschachtelt.erase(name_);
      inneres_ = nullptr;
    } else if (tiefe_ == 2 && inneres_) {
      inneres_->insert_or_assign(innererName_, Wert());
    }
    ++tiefe_;
  }
  void objektEnde() { ende(); }
  void listeEnde() { ende(); }
  void name(const std::string& n) {
    if (tiefe_ == 1) {
      name_ = n;
    } else if (tiefe_ == 2) {
      innererName_ = n;
    }
  }
  // For {"a":{"x":1},"a":2} the second value overwrites the entry in werte and erases the inner
  // object, so the two maps agree. Values below depth 2 are dropped.
  void wert(Wert w) {
    if (tiefe_ == 1) {
      ergebnis.werte.insert_or_assign(name_, std::move(w));
      ergebnis.verschachtelt.erase(name_);
    } else if (tiefe_ == 2 && inneres_) {
      inneres_->insert_or_assign(innererName_, std::move(w));
    }
  }

  bool istObjekt() const { return istObjekt_; }
  GelesenesObjekt ergebnis;

 private:
  void ende() {
    --tiefe_;
    // inneres_ is set only while the object it points to is being filled; verschachtelt changes
    // only at depth 1, so the pointer holds until then.
    if (tiefe_ == 1) inneres_ = nullptr;
  }

  // Number of containers open at the moment; one whose start is just being reported is not counted
  // yet.
  std::size_t tiefe_ = 0;
  // Stays false for a list or a plain value on top. What was gathered from such a list means
  // nothing, and objektLesen discards it.
  bool istObjekt_ = false;
  std::string name_;
  std::string innererName_;
  JsonObjekt* inneres_ = nullptr;  // the object being filled at depth 2, if it is one
};

}  // namespace

bool gueltig(std::string_view text) {
  NurPruefen h;
  return lesen(text, h);
}

std::optional<GelesenesObjekt> objektLesen(std::string_view text) {
  ObjektSammler h;
  if (!lesen(text, h) || !h.istObjekt()) return std::nullopt;
  // A plain return would copy the maps, because a member of a local object is not moved
  // implicitly.
  return std::move(h.ergebnis);
}

}  // namespace wivo::json_voll
