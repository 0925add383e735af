#include "window/farbe.h"

#include <cstdint>
#include <vector>

namespace wivo {

namespace {

// The text as Unicode scalar values, or nothing when it is not valid UTF-8.
std::optional<std::vector<char32_t>> ch(std::string_view text) {
  std::vector<char32_t> from;
  from.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t length;
    char32_t c;
    if (b0 < 0x80) {
      length = 1;
      c = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
      c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      c = b0 & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not scalar values.
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF)) {
      return std::nullopt;
    }
    from.push_back(c);
    i += length;
  }
  return from;
}

// The tab and the Unicode category Zs (space separators).
bool isEmpty(char32_t c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

int hexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// An unsigned integer reading in base 16 of the whole text: digits only, after at most one sign.
// A minus is allowed only where the value is zero, since zero is the one negative number an
// unsigned type can hold.
std::optional<std::uint32_t> readHex(const char32_t* opening, const char32_t* endAt) {
  bool minus = false;
  if (opening != endAt && (*opening == '+' || *opening == '-')) {
    minus = *opening == '-';
    ++opening;
  }
  if (opening == endAt) return std::nullopt;
  std::uint32_t value = 0;
  for (const char32_t* p = opening; p != endAt; ++p) {
    int digit = hexValue(*p);
    if (digit < 0 || value > (UINT32_MAX >> 4)) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  if (minus && value != 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Colour> farbe(std::string_view text) {
  auto z = ch(text);
  if (!z) return std::nullopt;
  const char32_t* opening = z->data();
  const char32_t* endAt = z->data() + z->size();
  while (opening != endAt && isEmpty(*opening)) ++opening;
  while (endAt != opening && isEmpty(*(endAt - 1))) --endAt;
  if (opening != endAt && *opening == '#') ++opening;

  // Six user-perceived characters are wanted. Counting scalar values gives the same verdict: a
  // cluster of several scalars is either CR LF or holds a non-ASCII scalar, and either fails the
  // reading below, so no text that would pass is counted differently.
  if (endAt - opening != 6) return std::nullopt;
  auto v = readHex(opening, endAt);
  if (!v) return std::nullopt;
  return Colour{((*v >> 16) & 255) / 255.0, ((*v >> 8) & 255) / 255.0, (*v & 255) / 255.0, 1.0};
}

Colour hintergrundFrom(const std::optional<std::string>& hgFarbe) {
  if (hgFarbe) {
    if (auto c = farbe(*hgFarbe)) return *c;
  }
  return *farbe("#070d16");
}

}  // namespace wivo
