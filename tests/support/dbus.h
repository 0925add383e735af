#pragma once

// The session bus as tests see it, through gdbus: which well-known names a process owns, and
// waiting until they are let go.

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/wait.h"

namespace wivo::support {

// The well-known names on the session bus that the process `pid` owns (the bus's own left out).
std::vector<std::string> busNamesOf(pid_t pid);

// Waits until none of these names has an owner on the session bus any longer.
void waitForFreeNames(const std::vector<std::string>& names, double deadline = kDeadline);

}  // namespace wivo::support
