#pragma once

// Colour texts such as "#070d16" and the window's background colour.

#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace wivo {

// The colour of a colour text, or nothing when the text is not one. Accepted: optional blanks
// around it (tab and the Unicode space separators; line feed and carriage return are not blanks),
// at most one leading "#", then exactly six characters read as the hexadecimal number RRGGBB.
// The number is read like an unsigned integer, which lets "+" followed by five digits through as
// those digits and "-" followed by five digits only when they are all zero. Alpha is always 1.
std::optional<Colour> farbe(std::string_view text);

// The background colour for the `hgFarbe` setting: its colour when it is a valid colour text,
// otherwise the built-in "#070d16".
Colour hintergrundFrom(const std::optional<std::string>& hgFarbe);

}  // namespace wivo
