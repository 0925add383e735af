#include "util/terminal_text.h"

#include <cstddef>
#include <cstdint>

namespace wivo {
namespace {

// The length of the valid UTF-8 sequence at the start of `s`, or 0 (overlong forms, surrogates and
// code points past U+10FFFF count as invalid, as they do for the JSON reader).
std::size_t utf8Length(std::string_view s, char32_t& codePoint) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    codePoint = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    len = 2, cp = b0 & 0x1fU, min = 0x80;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    len = 3, cp = b0 & 0x0fU, min = 0x800;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    len = 4, cp = b0 & 0x07U, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xc0U) != 0x80) return 0;
    cp = (cp << 6U) | (b & 0x3fU);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  codePoint = cp;
  return len;
}

}  // namespace

void appendTerminalSafe(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    const std::size_t len = utf8Length(text.substr(i), cp);
    if (len == 0) {
      const auto b = static_cast<unsigned char>(text[i]);
      out.append("\\x").push_back(kHex[b >> 4U]);
      out.push_back(kHex[b & 15U]);
      ++i;
      continue;
    }
    if ((cp < 0x20 && cp != '\t') || (cp >= 0x7f && cp <= 0x9f)) {
      out.push_back('?');
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
}

std::string terminalSafe(std::string_view text) {
  std::string out;
  appendTerminalSafe(out, text);
  return out;
}

}  // namespace wivo
