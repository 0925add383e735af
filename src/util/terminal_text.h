#pragma once

#include <string>
#include <string_view>

namespace wivo {

// Text from outside (a file name, a page's console, a core's error output) made fit for a
// terminal: it is shown, never obeyed. Control characters (C0 but the tab, DEL, and the C1 range
// U+0080-U+009F, which some terminals obey as CSI or OSC even in UTF-8) become '?'; a byte that is
// not part of valid UTF-8 becomes \xNN, so a name that is not UTF-8 stays recognisable. A newline
// becomes '?' too, so one piece of outside text can never forge a line of its own.
void appendTerminalSafe(std::string& out, std::string_view text);
std::string terminalSafe(std::string_view text);

}  // namespace wivo
