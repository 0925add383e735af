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

#include "fenster/farbe.h"
#include "fuzz/checks/gemeinsam.h"

namespace wivo::fuzz {

inline std::optional<Colour> referenzFarbe(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (s.starts_with('#')) s.remove_prefix(1);
  if (s.size() != 6) return std::nullopt;
  bool minus = false;
  if (s.front() == '+' || s.front() == '-') {
    minus = s.front() == '-';
    s.remove_prefix(1);
  }
  unsigned long wert = 0;
  for (char c : s) {
    const std::string_view ziffern = "0123456789abcdef";
    const char klein = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    const auto stelle = ziffern.find(klein);
    if (stelle == std::string_view::npos) return std::nullopt;
    wert = wert * 16 + stelle;
  }
  if (minus && wert != 0) return std::nullopt;
  return Colour{static_cast<double>((wert >> 16) & 255) / 255.0,
                static_cast<double>((wert >> 8) & 255) / 255.0,
                static_cast<double>(wert & 255) / 255.0, 1.0};
}

inline std::string farbText(const std::optional<Colour>& c) {
  if (!c) return "nothing";
  return std::to_string(c->red) + "," + std::to_string(c->green) + "," + std::to_string(c->blue) +
         "," + std::to_string(c->alpha);
}

inline void farbePruefen(std::string_view eingabe) {
  const auto c = farbe(eingabe);
  if (c) {
    for (double k : {c->red, c->green, c->blue}) {
      if (k < 0.0 || k > 1.0 || std::round(k * 255.0) != k * 255.0) {
        verletzt("component out of range for " + zeige(eingabe) + ": " + farbText(c));
      }
    }
    if (c->alpha != 1.0) verletzt("alpha is not 1 for " + zeige(eingabe));
  }

  const std::string umrahmt = "\xC2\xA0" + std::string(eingabe) + "\xE3\x80\x80";
  if (farbe(umrahmt) != c) {
    verletzt("blanks around " + zeige(eingabe) + " changed " + farbText(c) + " into " +
             farbText(farbe(umrahmt)));
  }

  bool ascii = true;
  for (char z : eingabe) ascii = ascii && static_cast<unsigned char>(z) < 0x80;
  if (ascii) {
    const auto r = referenzFarbe(eingabe);
    if (c != r) verletzt(zeige(eingabe) + " gives " + farbText(c) + ", expected " + farbText(r));
  }
}

}  // namespace wivo::fuzz
