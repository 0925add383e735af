#pragma once

// Colour texts.
//
// Input: the text.
//
// Checked: a colour has components in [0, 1] that are whole 255ths and alpha 1; blanks added around
// the text (a no-break space before, an ideographic space after) change nothing; and for ASCII
// texts the result is that of a plain reading: tabs and spaces trimmed, one "#" dropped, then six
// characters read as an unsigned hexadecimal number that may start with a sign, "-" only for zero.

#include <cmath>

#include "fuzz/checks/gemeinsam.h"
#include "window/farbe.h"

namespace wivo::fuzz {

inline std::optional<Colour> referenceFarbe(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (s.starts_with('#')) s.remove_prefix(1);
  if (s.size() != 6) return std::nullopt;
  bool minus = false;
  if (s.front() == '+' || s.front() == '-') {
    minus = s.front() == '-';
    s.remove_prefix(1);
  }
  unsigned long value = 0;
  for (char c : s) {
    const std::string_view digits = "0123456789abcdef";
    const char small = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    const auto place = digits.find(small);
    if (place == std::string_view::npos) return std::nullopt;
    value = value * 16 + place;
  }
  if (minus && value != 0) return std::nullopt;
  return Colour{static_cast<double>((value >> 16) & 255) / 255.0,
                static_cast<double>((value >> 8) & 255) / 255.0,
                static_cast<double>(value & 255) / 255.0, 1.0};
}

inline std::string colourText(const std::optional<Colour>& c) {
  if (!c) return "nothing";
  return std::to_string(c->red) + "," + std::to_string(c->green) + "," + std::to_string(c->blue) +
         "," + std::to_string(c->alpha);
}

inline void checkFarbe(std::string_view input) {
  const auto c = farbe(input);
  if (c) {
    for (double k : {c->red, c->green, c->blue}) {
      if (k < 0.0 || k > 1.0 || std::round(k * 255.0) != k * 255.0) {
        violated("component out of range for " + show(input) + ": " + colourText(c));
      }
    }
    if (c->alpha != 1.0) violated("alpha is not 1 for " + show(input));
  }

  const std::string framed = "\xC2\xA0" + std::string(input) + "\xE3\x80\x80";
  if (farbe(framed) != c) {
    violated("blanks around " + show(input) + " changed " + colourText(c) + " into " +
             colourText(farbe(framed)));
  }

  bool ascii = true;
  for (char z : input) ascii = ascii && static_cast<unsigned char>(z) < 0x80;
  if (ascii) {
    const auto r = referenceFarbe(input);
    if (c != r) violated(show(input) + " gives " + colourText(c) + ", expected " + colourText(r));
  }
}

}  // namespace wivo::fuzz
