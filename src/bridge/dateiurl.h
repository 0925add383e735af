#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wivo {

// The absolute, percent-decoded path of a local file URL ("file:///tmp/a%20b.txt" gives
// "/tmp/a b.txt"; "file://localhost/..." and "file:/..." count too). Nothing for any other URL,
// for a file URL on another host, and for one whose escapes are malformed or hide a NUL byte.
std::optional<std::string> dateiPfad(std::string_view url);

}  // namespace wivo
