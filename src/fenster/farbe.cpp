#include "fenster/farbe.h"

#include <cstdint>
#include <vector>

namespace wivo {

namespace {

// The text as Unicode scalar values, or nothing when it is not valid UTF-8.
std::optional<std::vector<char32_t>> zeichen(std::string_view text) {
  std::vector<char32_t> aus;
  aus.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t laenge;
    char32_t c;
    if (b0 < 0x80) {
      laenge = 1;
      c = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      laenge = 2;
      c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      laenge = 3;
      c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      laenge = 4;
      c = b0 & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + laenge > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < laenge; ++k) {
      auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not scalar values.
    if ((laenge == 3 && c < 0x800) || (laenge == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF)) {
      return std::nullopt;
    }
    aus.push_back(c);
    i += laenge;
  }
  return aus;
}

// The tab and the Unicode category Zs (space separators).
bool istLeer(char32_t c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

int hexWert(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// An unsigned integer reading in base 16 of the whole text: digits only, after at most one sign.
// A minus is allowed only where the value is zero, since zero is the one negative number an
// unsigned type can hold.
std::optional<std::uint32_t> hexLesen(const char32_t* anfang, const char32_t* ende) {
  bool minus = false;
  if (anfang != ende && (*anfang == '+' || *anfang == '-')) {
    minus = *anfang == '-';
    ++anfang;
  }
  if (anfang == ende) return std::nullopt;
  std::uint32_t wert = 0;
  for (const char32_t* p = anfang; p != ende; ++p) {
    int ziffer = hexWert(*p);
    if (ziffer < 0 || wert > (UINT32_MAX >> 4)) return std::nullopt;
    wert = (wert << 4) | static_cast<std::uint32_t>(ziffer);
  }
  if (minus && wert != 0) return std::nullopt;
  return wert;
}

}  // namespace

std::optional<Colour> farbe(std::string_view text) {
  auto z = zeichen(text);
  if (!z) return std::nullopt;
  const char32_t* anfang = z->data();
  const char32_t* ende = z->data() + z->size();
  while (anfang != ende && istLeer(*anfang)) ++anfang;
  while (ende != anfang && istLeer(*(ende - 1))) --ende;
  if (anfang != ende && *anfang == '#') ++anfang;

  // Six user-perceived characters are wanted. Counting scalar values gives the same verdict: a
  // cluster of several scalars is either CR LF or holds a non-ASCII scalar, and either fails the
  // reading below, so no text that would pass is counted differently.
  if (ende - anfang != 6) return std::nullopt;
  auto v = hexLesen(anfang, ende);
  if (!v) return std::nullopt;
  return Colour{((*v >> 16) & 255) / 255.0, ((*v >> 8) & 255) / 255.0, (*v & 255) / 255.0, 1.0};
}

Colour hintergrundAus(const std::optional<std::string>& hgFarbe) {
  if (hgFarbe) {
    if (auto c = farbe(*hgFarbe)) return *c;
  }
  return *farbe("#070d16");
}

}  // namespace wivo
