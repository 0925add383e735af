#include "text.h"

#include <cstdint>

namespace wivo::demo {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The length of the well-formed UTF-8 sequence at `i`, with its code point, or 0 when the bytes
// there are not one.
std::size_t zeichenLaenge(std::string_view b, std::size_t i, char32_t& zeichen) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(b[k]); };
  const unsigned char c = byte(i);
  std::size_t laenge = 0;
  char32_t value = 0;
  char32_t kleinster = 0;
  if (c < 0x80) {
    zeichen = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    laenge = 2, value = c & 0x1F, kleinster = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    laenge = 3, value = c & 0x0F, kleinster = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    laenge = 4, value = c & 0x07, kleinster = 0x10000;
  } else {
    return 0;
  }
  if (i + laenge > b.size()) return 0;
  for (std::size_t k = 1; k < laenge; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  if (value < kleinster || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  zeichen = value;
  return laenge;
}

void anhaengen(std::string& from, char32_t c) {
  if (c < 0x80) {
    from += static_cast<char>(c);
  } else if (c < 0x800) {
    from += static_cast<char>(0xC0 | (c >> 6));
    from += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    from += static_cast<char>(0xE0 | (c >> 12));
    from += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    from += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    from += static_cast<char>(0xF0 | (c >> 18));
    from += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    from += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    from += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool istLeerraum(char32_t c) { return c == ' ' || c == 0xA0 || c == 0x3000; }

// Control characters, C0 and C1 and DEL, and the line and paragraph separators: none of them
// belongs in a file name.
bool istSteuerzeichen(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Cuts `text` to at most `hoechstens` bytes without splitting a character.
std::string_view kuerzen(std::string_view text, std::size_t hoechstens) {
  if (text.size() <= hoechstens) return text;
  std::size_t endAt = hoechstens;
  while (endAt > 0 && (static_cast<unsigned char>(text[endAt]) & 0xC0) == 0x80) --endAt;
  return text.substr(0, endAt);
}

}  // namespace

bool istUtf8(std::string_view bytes) {
  char32_t zeichen = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = zeichenLaenge(bytes, i, zeichen);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool isText(std::string_view bytes) { return bytes.find('\0') == std::string_view::npos; }

std::string alsUtf8(std::string_view bytes) {
  if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  if (istUtf8(bytes)) return std::string(bytes);
  std::string from;
  from.reserve(bytes.size() + bytes.size() / 8);
  for (char c : bytes) anhaengen(from, static_cast<unsigned char>(c));
  return from;
}

std::string dateinameAusTitel(std::string_view titel, std::string_view ersatz) {
  // A title is page input and valid UTF-8; anything else is read the way an imported file is.
  std::string gueltig;
  if (!istUtf8(titel)) {
    gueltig = alsUtf8(titel);
    titel = gueltig;
  }

  std::string name;
  bool blankOffen = false;
  char32_t zeichen = 0;
  for (std::size_t i = 0; i < titel.size();) {
    std::size_t n = zeichenLaenge(titel, i, zeichen);
    std::string_view roh = titel.substr(i, n);
    i += n;
    if (istLeerraum(zeichen) || istSteuerzeichen(zeichen) || zeichen == '\t') {
      blankOffen = !name.empty();
      continue;
    }
    if (zeichen == '.' && name.empty()) continue;
    if (blankOffen) name += ' ';
    blankOffen = false;
    // A slash would make the title a path; a backslash does so on the systems the notes may be
    // synced to.
    if (zeichen == '/' || zeichen == '\\') {
      name += '-';
    } else {
      name += roh;
    }
  }

  // Room is left for a numbering suffix, the extension and the temporary name used while saving,
  // all within the 255 bytes a file name may have.
  name = std::string(kuerzen(name, 120));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) return std::string(ersatz);
  return name;
}

std::string auszug(std::string_view text, std::size_t hoechstens) {
  std::string from;
  bool blankOffen = false;
  for (char c : text) {
    if (from.size() >= hoechstens + 4) break;
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      blankOffen = !from.empty();
      continue;
    }
    if (blankOffen) from += ' ';
    blankOffen = false;
    from += c;
  }
  if (from.size() > hoechstens) from = std::string(kuerzen(from, hoechstens));
  if (!istUtf8(from)) from = alsUtf8(from);
  return from;
}

}  // namespace wivo::demo
