#pragma once

#include <optional>
#include <string>

#include "corelink/prozess_ende.h"

namespace wivo {

// The host's line on standard error when the core ended by itself: its exit status, or the signal
// that ended it ("the core ended with exit status 3", "the core was ended by signal 9 (KILL)").
std::string kernEndeZeile(const std::optional<ProzessEnde>& ende);

// The "d" of the page's event "kernBeendet": {"status":3}, {"signal":9}, or null when the host
// cannot tell.
std::string kernEndeDaten(const std::optional<ProzessEnde>& ende);

}  // namespace wivo
