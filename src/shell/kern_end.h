#pragma once

#include <optional>
#include <string>

#include "corelink/process_end.h"

namespace wivo {

// The host's line on standard error when the core ended by itself: its exit status, or the signal
// that ended it ("the core ended with exit status 3", "the core was ended by signal 9 (KILL)").
std::string kernEndZeile(const std::optional<ProcessEnd>& endAt);

// The "d" of the page's event "kernBeendet": {"status":3}, {"signal":9}, or null when the host
// cannot tell.
std::string kernEndData(const std::optional<ProcessEnd>& endAt);

}  // namespace wivo
